// The single-instance channel over real local sockets in a private runtime
// folder: naming, the message format, delivery and the stored process ID.
#include "ipc/IPC.h"

#include "ipc/communication/IPC.h"
#include "ipc/communication/IPCServer.h"
#include "news/AppUtilsLogger.h"

#include "core/files/PrivateFolder.h"
#include "core/settings/ApplicationSettings.h"

#include "support/Control.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <functional>
#include <random>
#include <vector>

using Tev::Communication::IPC;

namespace {

// Points the runtime and configuration folders of the whole test process at a temporary home, so
// that no test touches the sockets or settings of the user who runs it. GoogleTest calls SetUp
// before the first test and TearDown after the last.
class IpcEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_home = std::make_unique<QTemporaryDir>();
        const QString runtime = m_home->filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        // Owner-only access, because the socket code passes over a runtime folder that is not
        // private; the folder tests below show that.
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home->filePath(QStringLiteral("config")).toUtf8());
    }
    // Destroying the QTemporaryDir deletes the folder with all its contents.
    void TearDown() override { m_home.reset(); }

private:
    std::unique_ptr<QTemporaryDir> m_home;
};

// Registered during static initialisation, hence before the tests run. GoogleTest takes ownership
// of the object, so nothing here deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new IpcEnvironment);

Tev::Core::ISettingsSPtr store()
{
    return Tev::Core::ApplicationSettings::instance().settings(QString());
}

// The process ID keeps parallel test runs apart, and `what` keeps the tests of one run apart:
// process 4242 with "idle" gives "ipc-test-4242-idle".
QString uniqueName(const char* what)
{
    return QStringLiteral("ipc-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(QLatin1String(what));
}

// Runs the main thread's events until `spy` has `count` signals or the time is up.
bool waitFor(QSignalSpy& spy, int count, int milliseconds = 5000)
{
    QDeadlineTimer deadline(milliseconds);
    // The count covers all signals since the spy was made, not just new ones, so a test that has
    // already seen one signal must ask for two. Waiting in slices of 50 ms lets the deadline be
    // checked between them.
    while (spy.count() < count && !deadline.hasExpired())
        spy.wait(50);
    return spy.count() >= count;
}

// The server thread starts listening a moment after registerInstance returns.
bool waitUntilListening(const QString& name)
{
    QDeadlineTimer deadline(5000);
    // Sleeping without running events is enough, since the server's own thread creates the socket
    // file.
    while (!QFile::exists(IPC::socketPath(name)) && !deadline.hasExpired())
        QThread::msleep(10);
    return QFile::exists(IPC::socketPath(name));
}

IPC::TStringListTable tableOf(const QSignalSpy& spy, int index)
{
    // The table is the signal's first argument. Callers check waitFor first, because `index` must
    // name a signal that has arrived.
    return spy.at(index).at(0).value<IPC::TStringListTable>();
}

} // namespace

TEST(IPCMessage, ServerNamesCarryTheDigestAndTheProcessId)
{
    // In hex: printable, and as many bytes as characters in a socket's path.
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayLiteral("1-2"), QCryptographicHash::Md5).toHex());
    // The MD5 digest is 32 hex digits, so this name has 7 + 32 + 5 = 44 characters. That matters
    // because a local socket address holds only 108 bytes on Linux, folder included.
    EXPECT_EQ(Tev::AppUtils::IPC::serverNameFor(QStringLiteral("4242")),
              QStringLiteral("tevipc-") + digest + QStringLiteral("-4242"));
    // A later start works out the server's name from the stored process ID, so two IDs must not
    // share a name.
    EXPECT_NE(Tev::AppUtils::IPC::serverNameFor(QStringLiteral("1")),
              Tev::AppUtils::IPC::serverNameFor(QStringLiteral("2")));
    EXPECT_TRUE(IPC::socketPath(QStringLiteral("x")).startsWith(QString::fromUtf8(qgetenv("XDG_RUNTIME_DIR"))));
}

namespace {

// Runs `plant` as "nobody" in a child process; true when it succeeded.
template <typename Plant>
bool plantAsNobody(Plant plant)
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // The group goes first: once the user ID is given up, the process no longer has the right
        // to change its group. Leaving through _exit keeps the child from running the test
        // program's exit handlers and flushing its copied output buffers.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        ::_exit(plant() ? 0 : 4);
    }
    int status = 0;
    // Codes 3 and 4 and death by a signal all count as failure, so a case cannot go on with
    // nothing planted.
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Sets an environment variable for the life of the object.
class ScopedVariable {
public:
    // A null value unsets the variable, while an empty but non-null one sets it to nothing. The
    // old state is read in the initialiser list, before the body changes it.
    ScopedVariable(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedVariable()
    {
        // qgetenv gives an empty array for an unset variable too, so the flag decides between
        // restoring and unsetting.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

// Another user may make the folder the server would use in the shared
// temporary folder (or a link of that name) before the program starts; a
// server there would hand them the arguments of every later start. Such a
// folder, like a runtime folder that is not private, is refused and the
// user's own private one is used instead.
TEST(IPCFolder, FoldersOtherUsersCanReachAreRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a second user needs root";
    QTemporaryDir home;
    // The other user must reach the shared folder inside.
    ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
    const QString shared = home.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(shared));
    // Like a usual shared temporary folder: everyone may create entries, but the sticky bit keeps
    // users from removing each other's.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString cache = home.filePath(QStringLiteral("cache"));
    // Only root gets past the skip above, so the number at the end is 0.
    const QString ownName = QStringLiteral("sorbexcrucivel-%1").arg(::geteuid());
    const QString planted = QDir(shared).filePath(ownName);
    const QByteArray plantedName = QFile::encodeName(planted);
    const QByteArray theirFolder = QFile::encodeName(QDir(shared).filePath(QStringLiteral("theirs")));
    const QString privateCache = QDir(cache).filePath(ownName);

    struct Case {
        const char* name;
        std::function<bool()> plant;
        QString expected;
    };
    // The modes are set with chmod after mkdir because the umask trims what mkdir asks for: 0777
    // under a umask of 022 becomes 0755. The lambdas hold references to the paths above, which
    // live until the test ends.
    const std::vector<Case> cases{
        {"nothing planted", [] { return true; }, planted},
        {"a folder of another user",
         [&] { return plantAsNobody([&] { return ::mkdir(plantedName.constData(), 0777) == 0
                                              && ::chmod(plantedName.constData(), 0777) == 0; }); },
         privateCache},
        {"a link of another user to their folder",
         [&] {
             // The link's target has mode 0700, so its permission bits alone would look private;
             // what must give it away is the link or the owner.
             return plantAsNobody([&] {
                 return ::mkdir(theirFolder.constData(), 0700) == 0
                        && ::symlink(theirFolder.constData(), plantedName.constData()) == 0;
             });
         },
         privateCache},
        {"an own folder others can write",
         [&] { return ::mkdir(plantedName.constData(), 0700) == 0 && ::chmod(plantedName.constData(), 0777) == 0; },
         privateCache},
    };
    // Set after `home` was created, so `home` itself does not lie in the shared folder, and
    // restored before `home` is removed.
    const ScopedVariable temporary("TMPDIR", QFile::encodeName(shared));
    const ScopedVariable cacheHome("XDG_CACHE_HOME", QFile::encodeName(cache));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case may have made this folder; each case has to start without it.
        Tev::Core::PrivateFolder::removeOwnedTree(privateCache);
        // The System filter also lists links whose target is gone, which would otherwise survive
        // into the next case.
        for (const QFileInfo& entry :
             QDir(shared).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden)) {
            // Links are told apart first, since a recursive removal through one would work on the
            // folder it points to.
            if (entry.isSymLink())
                ASSERT_TRUE(QFile::remove(entry.absoluteFilePath()));
            else
                ASSERT_TRUE(QDir(entry.absoluteFilePath()).removeRecursively());
        }
        ASSERT_TRUE(c.plant());
        {
            // The null array unsets the variable, which leaves the choice to the temporary and
            // cache folders.
            const ScopedVariable runtime("XDG_RUNTIME_DIR", QByteArray());
            EXPECT_EQ(IPC::socketFolder(), c.expected);
        }
        // A runtime folder that is not private is passed over the same way.
        {
            const ScopedVariable runtime("XDG_RUNTIME_DIR", QByteArray("/tmp"));
            EXPECT_EQ(IPC::socketFolder(), c.expected);
        }
        QString problem;
        EXPECT_TRUE(Tev::Core::PrivateFolder::isPrivate(c.expected, problem)) << problem.toStdString();
    }
}

TEST(IPCMessage, IsASerialisedStringList)
{
    // Covers no strings, one string, and a null string between others. The last text has a
    // character that takes two UTF-16 units. QString compares null and empty as equal, so the
    // difference between them is not checked.
    const std::vector<QStringList> cases{{}, {QStringLiteral("/bin/program")},
                                         {QStringLiteral("a"), QString(), QStringLiteral("ü ∑ 𝄞")}};
    for (const QStringList& strings : cases) {
        const QByteArray bytes = IPC::encodeMessage(strings);
        EXPECT_EQ(IPC::decodeMessage(bytes), strings);
        // Big-endian count first.
        ASSERT_GE(bytes.size(), 4);
        // With fewer than 256 strings the whole count sits in the fourth byte: three strings start
        // with 00 00 00 03.
        EXPECT_EQ(static_cast<unsigned char>(bytes[3]), static_cast<unsigned>(strings.size()));
    }
}

TEST(IPCMessage, DamagedMessagesDecodeAsEmptyLists)
{
    const QByteArray good = IPC::encodeMessage({QStringLiteral("program"), QStringLiteral("--flag"),
                                                QStringLiteral("some longer argument text")});
    // Tries every proper prefix, from no bytes to all but the last. The strings read before the
    // cut must not come back as a partial list.
    for (int size = 0; size < good.size(); ++size)
        EXPECT_TRUE(IPC::decodeMessage(good.left(size)).isEmpty()) << size;
    // A fixed seed gives the same damage on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 500; ++round) {
        QByteArray bytes = good;
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < flips; ++i)
            bytes[static_cast<int>(random() % bytes.size())] = static_cast<char>(random());
        const QStringList decoded = IPC::decodeMessage(bytes);
        // A changed byte may fall inside the text and leave a readable message, so the list need
        // not be empty; it just may not grow past the three strings encoded.
        EXPECT_LE(decoded.size(), 3);
    }
    // A huge count with nothing behind it.
    EXPECT_TRUE(IPC::decodeMessage(QByteArray::fromHex("7fffffff")).isEmpty());
    // As signed 32-bit numbers the two counts are 2147483647 and -1, so both signs are tried.
    EXPECT_TRUE(IPC::decodeMessage(QByteArray::fromHex("ffffffff")).isEmpty());
}

TEST(IPCServer, MessagesWaitUntilDeliveryIsOn)
{
    IPC server{QString()};
    QSignalSpy received(&server, &IPC::argumentsReceivedSignal);
    ASSERT_TRUE(server.registerInstance(uniqueName("delivery")));
    EXPECT_EQ(server.serverName(), uniqueName("delivery"));
    ASSERT_TRUE(waitUntilListening(uniqueName("delivery")));

    IPC sender(uniqueName("delivery"));
    EXPECT_TRUE(sender.isServerRunning(QString()));
    EXPECT_TRUE(sender.sendMessage(IPC::encodeMessage({QStringLiteral("first"), QStringLiteral("x")}), QString()));
    EXPECT_TRUE(sender.sendMessage(IPC::encodeMessage({}), QString()));
    // The server reads them while delivery is off and keeps them.
    EXPECT_FALSE(waitFor(received, 1, 600));

    server.enableDelivery();
    ASSERT_TRUE(waitFor(received, 1));
    const IPC::TStringListTable table = tableOf(received, 0);
    // Both waiting messages arrive in one signal, in the order sent, and the empty one keeps its
    // place.
    ASSERT_EQ(table.size(), 2);
    EXPECT_EQ(table[0], (QStringList{QStringLiteral("first"), QStringLiteral("x")}));
    EXPECT_TRUE(table[1].isEmpty());

    // Garbage still counts as a message: an empty list.
    EXPECT_TRUE(sender.sendMessage(QByteArrayLiteral("\x00\x00\x00\x05garbage"), QString()));
    // The count in that message promises five strings, but only seven bytes follow.
    ASSERT_TRUE(waitFor(received, 2));
    EXPECT_EQ(tableOf(received, 1), IPC::TStringListTable{QStringList()});

    // Registering again reports success yet keeps the first name, so the instance stays reachable
    // where others look for it.
    EXPECT_TRUE(server.registerInstance(QStringLiteral("another")));
    EXPECT_EQ(server.serverName(), uniqueName("delivery"));
    EXPECT_TRUE(server.unregisterInstance());
    // The return value tells whether there was a registration to end, so the second call gives
    // false.
    EXPECT_FALSE(server.unregisterInstance());
    EXPECT_FALSE(sender.sendMessage(IPC::encodeMessage({QStringLiteral("late")}), QString()));
}

TEST(IPCServer, AConnectionWithoutDataDoesNotStopTheServer)
{
    IPC server{QString()};
    QSignalSpy received(&server, &IPC::argumentsReceivedSignal);
    ASSERT_TRUE(server.registerInstance(uniqueName("silent")));
    ASSERT_TRUE(waitUntilListening(uniqueName("silent")));
    server.enableDelivery();
    IPC tester(uniqueName("silent"));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(tester.isServerRunning(QString()));
    EXPECT_TRUE(tester.sendMessage(IPC::encodeMessage({QStringLiteral("after")}), QString()));
    // A connection without data must not turn into a message: the table holds just the one list,
    // with no empty lists from the five probes.
    ASSERT_TRUE(waitFor(received, 1));
    EXPECT_EQ(tableOf(received, 0), IPC::TStringListTable{QStringList{QStringLiteral("after")}});
}

// Connections that never send are not kept: past the bound the oldest make
// room at once, and the others go once they have been idle for the limit.
// Senders that do write still get through.
TEST(IPCServer, IdleConnectionsAreBoundedAndDropped)
{
    IPC server{QString()};
    QSignalSpy received(&server, &IPC::argumentsReceivedSignal);
    ASSERT_TRUE(server.registerInstance(uniqueName("idle")));
    ASSERT_TRUE(waitUntilListening(uniqueName("idle")));
    server.enableDelivery();

    constexpr int extra = 8;
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    // Keeping the sockets in the vector holds them open on this side, so any disconnection comes
    // from the server.
    for (std::size_t i = 0; i < Tev::Communication::IPCServer::maxConnections + extra; ++i) {
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(IPC::socketPath(uniqueName("idle")));
        ASSERT_TRUE(idle.back()->waitForConnected(5000)) << i;
    }
    QElapsedTimer clock;
    clock.start();
    Tev::Test::Control control;
    for (int i = 0; i < extra; ++i) {
        // The state is checked first because waitForDisconnected returns false for a socket that
        // is already unconnected.
        EXPECT_TRUE(idle[std::size_t(i)]->state() == QLocalSocket::UnconnectedState
                    || idle[std::size_t(i)]->waitForDisconnected(Tev::Communication::IPCServer::idleTimeoutMs))
            << i;
    }
    control.stop();
    // Less the time the machine kept the process from running.
    EXPECT_LT(control.answered().count(), Tev::Communication::IPCServer::idleTimeoutMs) << control.describe();

    IPC sender(uniqueName("idle"));
    EXPECT_TRUE(sender.sendMessage(IPC::encodeMessage({QStringLiteral("heard")}), QString()));
    ASSERT_TRUE(waitFor(received, 1));
    EXPECT_EQ(tableOf(received, 0), IPC::TStringListTable{QStringList{QStringLiteral("heard")}});

    // These were within the bound, so only the idle limit removes them; three times that limit
    // leaves room for a slow machine.
    for (std::size_t i = extra; i < idle.size(); ++i) {
        EXPECT_TRUE(idle[i]->state() == QLocalSocket::UnconnectedState
                    || idle[i]->waitForDisconnected(3 * Tev::Communication::IPCServer::idleTimeoutMs))
            << i;
    }
    // Guards against dropping them too early. The 1000 ms of slack is there because the
    // connections were already idle before the clock started.
    EXPECT_GE(clock.elapsed(), Tev::Communication::IPCServer::idleTimeoutMs - 1000);
}

TEST(IPCServer, NoServerAnswersForAnUnknownName)
{
    Tev::Test::LogCapture log(Tev::AppUtils::appUtilsLogger());
    IPC tester{QString()};
    EXPECT_FALSE(tester.isServerRunning(uniqueName("nobody")));
    // Stops the test here if the log is empty, as back() on an empty list is undefined.
    ASSERT_FALSE(log.messages().empty());
    EXPECT_EQ(log.messages().back(), "Fail to connect to local server: ServerNotFoundError");
    EXPECT_FALSE(tester.sendMessage(QByteArrayLiteral("x"), uniqueName("nobody")));
}

TEST(AppIPC, TheRunningInstanceStoresItsProcessId)
{
    const QString ownPid = QString::number(QCoreApplication::applicationPid());
    // A made-up ID, so that any change to the stored value shows.
    store()->setValue(Tev::AppUtils::IPC::instancePidKey(), QStringLiteral("777777"));
    {
        Tev::AppUtils::IPC never;
        // Never registered: the stored ID stays.
        EXPECT_FALSE(never.unregisterInstance());
        // Starts with text in it to show that a failed search clears the result.
        QString found = QStringLiteral("stale");
        EXPECT_FALSE(never.findRunningInstance(found));
        EXPECT_TRUE(found.isEmpty());
    }
    // Checked after the scope ends, so it covers the destructor of the unregistered object as
    // well.
    EXPECT_EQ(store()->value(Tev::AppUtils::IPC::instancePidKey()).toString(), QStringLiteral("777777"));

    {
        Tev::AppUtils::IPC running;
        ASSERT_TRUE(running.registerThisInstance());
        ASSERT_TRUE(waitUntilListening(running.serverName()));
        running.enableDelivery();
        EXPECT_EQ(store()->value(Tev::AppUtils::IPC::instancePidKey()).toString(), ownPid);

        Tev::AppUtils::IPC later;
        QString found;
        ASSERT_TRUE(later.findRunningInstance(found));
        // The search turns the stored process ID into a server name, which the caller then passes
        // to sendArguments.
        EXPECT_EQ(found, Tev::AppUtils::IPC::serverNameFor(ownPid));

        // Starts capturing only after the search, since the comparison below is exact and allows
        // no other line.
        Tev::Test::LogCapture log(Tev::AppUtils::appUtilsLogger());
        QSignalSpy received(&running, &IPC::argumentsReceivedSignal);
        later.sendArguments({QStringLiteral("/bin/program"), QStringLiteral("file.vgrar")}, found);
        ASSERT_TRUE(waitFor(received, 1));
        const std::vector<std::string> expected{"Arguments Received:", "  Arguments List 0", "    [0] /bin/program",
                                                "    [1] file.vgrar"};
        EXPECT_EQ(log.messages(), expected);
    }
    // The destructor unregistered the instance.
    EXPECT_FALSE(store()->contains(Tev::AppUtils::IPC::instancePidKey()));
}

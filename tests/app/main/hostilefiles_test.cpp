// The real program meeting another user on the machine and damaged or
// hostile files of the user's own: folders and links planted by "nobody",
// linked documents, FIFOs, devices, huge and absurd values in the documents
// read at start. Each run is the real program in a private home; every start
// must end (or refuse clearly) and keep the user's work.
#include "ProgramProcess.h"

#include "support/CookedDamage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcessEnvironment>
#include <QSettings>
#include <QUrl>

#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using Tev::Test::ProgramHome;
using Tev::Test::ProgramProcess;

namespace {

constexpr int runTimeoutMs = 120000;
constexpr uid_t nobody = 65534;

QString databasePath(const ProgramHome& home)
{
    return QDir(home.dataFolder()).filePath(QStringLiteral("crucivelDatabase.json"));
}

QString settingsPath(const ProgramHome& home)
{
    return QDir(home.dataFolder()).filePath(QStringLiteral("userSettings.json"));
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Runs `plant` as "nobody" in a child process; true when it succeeded there.
// Only system calls run in the child.
bool plantAsNobody(const std::function<bool()>& plant)
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(3);
        ::_exit(plant() ? 0 : 4);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

QStringList withResources(QStringList arguments)
{
    arguments.prepend(ProgramProcess::testResourcesFolder());
    arguments.prepend(QStringLiteral("-r"));
    return arguments;
}

// Runs the program until its test window quits at once; its output.
QString runToTheEnd(ProgramProcess& program, int* exitCode = nullptr)
{
    program.start(withResources({QStringLiteral("quit-after=0")}));
    EXPECT_TRUE(program.waitForExit(runTimeoutMs)) << program.output().toStdString();
    if (exitCode)
        *exitCode = program.exitCode();
    return program.output();
}

QString runToTheEnd(const ProgramHome& home, int* exitCode = nullptr)
{
    ProgramProcess program(home);
    return runToTheEnd(program, exitCode);
}

// A home in which the program ran once, so its documents exist.
void firstRun(const ProgramHome& home)
{
    int exitCode = -1;
    const QString output = runToTheEnd(home, &exitCode);
    ASSERT_EQ(exitCode, 0) << output.right(6000).toStdString();
    ASSERT_TRUE(QFileInfo(databasePath(home)).isFile());
}

// Answers every HTTP request on 127.0.0.1 with `body`, on a thread of its
// own (the test's thread waits on the program meanwhile).
class FeedServer {
public:
    explicit FeedServer(QByteArray body) : m_body(std::move(body))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
            || ::listen(m_listener, 4) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~FeedServer()
    {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }
    int served() const { return m_served; }

private:
    void serve()
    {
        while (!m_stop) {
            const int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection < 0)
                return;
            QByteArray request;
            char buffer[4096];
            while (!request.contains("\r\n\r\n")) {
                const ssize_t count = ::recv(connection, buffer, sizeof(buffer), 0);
                if (count <= 0)
                    break;
                request.append(buffer, int(count));
            }
            // Counted before the answer goes out: the program may read it
            // whole, and the test look at the count, before this thread
            // runs again after its last send.
            ++m_served;
            const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: "
                                      + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body;
            for (qint64 sent = 0; sent < answer.size();) {
                const ssize_t count = ::send(connection, answer.constData() + sent, size_t(answer.size() - sent), MSG_NOSIGNAL);
                if (count <= 0)
                    break;
                sent += count;
            }
            ::close(connection);
        }
    }

    QByteArray m_body;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_served{0};
    std::thread m_thread;
};

} // namespace

// With no private runtime folder, another user who made the program's
// folder in the shared temporary folder first gets nothing: the first start
// listens in the user's own private cache folder, the next one finds it
// there and hands it its arguments, and nothing lands in the other user's
// folder.
TEST(ProgramOtherUser, ASingleInstanceFolderOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a second user needs root";
    ProgramHome home;
    // The other user must reach the shared folder inside.
    ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
    const QString shared = QDir(home.path()).filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString planted = QDir(shared).filePath(QStringLiteral("sorbexcrucivel-%1").arg(::geteuid()));
    const QByteArray plantedName = QFile::encodeName(planted);
    ASSERT_TRUE(plantAsNobody([&] {
        return ::mkdir(plantedName.constData(), 0777) == 0 && ::chmod(plantedName.constData(), 0777) == 0;
    }));

    QProcessEnvironment environment = home.environment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.insert(QStringLiteral("TMPDIR"), shared);
    ProgramProcess first(home);
    first.setEnvironment(environment);
    first.start(withResources({}));
    ASSERT_TRUE(first.waitForOutput(QStringLiteral("test window: Main.qml"), runTimeoutMs)) << first.output().toStdString();
    EXPECT_TRUE(first.output().contains(QStringLiteral("Refusing the folder ") + planted)) << first.output().toStdString();

    ProgramProcess second(home);
    second.setEnvironment(environment);
    second.start(withResources({QStringLiteral("opened by the second start")}));
    ASSERT_TRUE(second.waitForExit(runTimeoutMs)) << second.output().toStdString();
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(second.output().contains(QStringLiteral("test window: Main.qml")));
    ASSERT_TRUE(first.waitForOutput(QStringLiteral("opened by the second start"), runTimeoutMs))
        << first.output().toStdString();

    EXPECT_TRUE(QDir(planted).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden).isEmpty());
    const QString own = QDir(home.path()).filePath(QStringLiteral("cache/sorbexcrucivel-%1").arg(::geteuid()));
    EXPECT_FALSE(QDir(own).entryList(QDir::System | QDir::NoDotAndDotDot).isEmpty());
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(own).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    first.kill();
}

// Every file the program writes in its data folder: the log and the crash
// reporter's fields beside it, the database, the workflows. Another user who
// can change the data folder (or the folder above it) plants links to files
// of the user's in their places, or the whole folder as a link to one of the
// user's: nothing is written through them, and the start says so.
TEST(ProgramOtherUser, NothingIsWrittenThroughWhatAnotherUserPlantsInTheDataFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a second user needs root";
    enum class Plant { LinksInTheFolder, TheFolderAsALink };
    for (const Plant plant : {Plant::LinksInTheFolder, Plant::TheFolderAsALink}) {
        SCOPED_TRACE(plant == Plant::LinksInTheFolder ? "links in the data folder" : "the data folder as a link");
        ProgramHome home;
        ASSERT_NO_FATAL_FAILURE(firstRun(home));
        // The other user must reach the data folder.
        for (QString folder = home.dataFolder(); folder.startsWith(home.path()); folder = QFileInfo(folder).path())
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        const QDir data(home.dataFolder());
        const QString elsewhere = QDir(home.path()).filePath(QStringLiteral("elsewhere"));
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        // The files the user keeps elsewhere, by the names the program writes.
        QMap<QString, QByteArray> kept;
        QDirIterator files(data.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        QStringList written;
        while (files.hasNext())
            written << data.relativeFilePath(files.next());
        ASSERT_TRUE(written.contains(QStringLiteral("log.txt"))) << written.join(QLatin1Char(' ')).toStdString();
        ASSERT_TRUE(written.contains(QStringLiteral("log.txt.json")));
        ASSERT_TRUE(written.contains(QStringLiteral("crucivelDatabase.json")));
        ASSERT_TRUE(written.contains(QStringLiteral("workflows/MetallicRoughness.json")));
        std::vector<std::pair<QByteArray, QByteArray>> links;
        if (plant == Plant::LinksInTheFolder) {
            for (const QString& name : written) {
                const QString target = QDir(elsewhere).filePath(QString(name).replace(QLatin1Char('/'), QLatin1Char('_')));
                ASSERT_TRUE(QFile::rename(data.filePath(name), target));
                kept.insert(target, contentOf(target));
                links.emplace_back(QFile::encodeName(target), QFile::encodeName(data.filePath(name)));
            }
            QDirIterator folders(data.path(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (folders.hasNext())
                ASSERT_EQ(::chmod(QFile::encodeName(folders.next()).constData(), 0777), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(data.path()).constData(), 0777), 0);
        } else {
            const QString moved = QDir(elsewhere).filePath(QStringLiteral("data"));
            ASSERT_TRUE(QFile::rename(data.path(), moved));
            for (const QString& name : written)
                kept.insert(QDir(moved).filePath(name), contentOf(QDir(moved).filePath(name)));
            links.emplace_back(QFile::encodeName(moved), QFile::encodeName(data.path()));
            ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(data.path()).path()).constData(), 0777), 0);
        }
        ASSERT_TRUE(plantAsNobody([&] {
            for (const auto& [target, link] : links) {
                if (::symlink(target.constData(), link.constData()) != 0)
                    return false;
            }
            return true;
        }));

        int exitCode = -1;
        const QString output = runToTheEnd(home, &exitCode);
        EXPECT_EQ(exitCode, 0) << output.right(6000).toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("[WARNING][Log]The log is not written to a file: "))) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("The crash report's fields are not saved: ")));
        EXPECT_TRUE(output.contains(QStringLiteral("Failed to save the asset database: ")));
        for (auto file = kept.cbegin(); file != kept.cend(); ++file)
            EXPECT_EQ(contentOf(file.key()), file.value()) << file.key().toStdString();
        for (const auto& link : links)
            EXPECT_TRUE(QFileInfo(QFile::decodeName(link.second)).isSymLink());
    }
}

// The program's own documents as links: the link gives way to the saved
// document, the file it named stays as it was (another user's here), and
// the run's work is kept.
TEST(ProgramOtherUser, ALinkedDatabaseIsReplacedByTheSavedOneAndItsTargetKept)
{
    ProgramHome home;
    firstRun(home);
    const QString elsewhere = QDir(home.path()).filePath(QStringLiteral("elsewhere.json"));
    ASSERT_TRUE(QFile::rename(databasePath(home), elsewhere));
    const QByteArray before = contentOf(elsewhere);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(elsewhere).constData(), nobody, nobody), 0);
    }
    ASSERT_TRUE(QFile::link(elsewhere, databasePath(home)));

    const QString output = runToTheEnd(home);
    EXPECT_TRUE(output.contains(QStringLiteral(" was a symbolic link: the document was saved in its place")))
        << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("Failed to save the asset database"))) << output.toStdString();
    EXPECT_FALSE(QFileInfo(databasePath(home)).isSymLink());
    EXPECT_TRUE(QFileInfo(databasePath(home)).isFile());
    EXPECT_TRUE(contentOf(databasePath(home)).contains("crucivelworkspace"));
    EXPECT_EQ(contentOf(elsewhere), before);
}

// Documents read at start that are no documents: every start ends, with a
// clear line in the log, and no document is left damaged.
TEST(ProgramDamagedFiles, EveryDocumentReadAtStartMayBeHostile)
{
    const QByteArray deep = QByteArray(200000, '[') + QByteArray(200000, ']');
    struct Case {
        const char* name;
        std::function<void(const ProgramHome&)> damage;
        QString said;
    };
    const auto fifoAt = [](const QString& path) {
        QFile::remove(path);
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    };
    const std::vector<Case> cases{
        {"the database as a FIFO", [&](const ProgramHome& home) { fifoAt(databasePath(home)); },
         QStringLiteral("not a regular file")},
        {"the settings as a FIFO", [&](const ProgramHome& home) { fifoAt(settingsPath(home)); },
         QStringLiteral("is not a regular file")},
        {"the database as a link to a device",
         [](const ProgramHome& home) {
             QFile::remove(databasePath(home));
             ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), databasePath(home)));
         },
         QStringLiteral("was a symbolic link: the document was saved in its place")},
        {"the database nested too deep", [&](const ProgramHome& home) { writeFile(databasePath(home), deep); },
         QStringLiteral("values nested deeper than")},
        {"the database too large",
         [](const ProgramHome& home) {
             QFile file(databasePath(home));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             ASSERT_TRUE(file.resize(300LL * 1024 * 1024));
         },
         QStringLiteral("more than the 268435456 a library may hold")},
        {"the settings as garbage",
         [](const ProgramHome& home) { writeFile(settingsPath(home), QByteArray("\x00\xff{\"\x01", 5).repeated(1000)); },
         QStringLiteral("userSettings.json")},
        {"the settings nested too deep", [&](const ProgramHome& home) { writeFile(settingsPath(home), deep); },
         QStringLiteral("values nested deeper than")},
        {"every workflow as a FIFO",
         [&](const ProgramHome& home) {
             const QDir workflows(QDir(home.dataFolder()).filePath(QStringLiteral("workflows")));
             const QStringList names = workflows.entryList(QDir::Files);
             ASSERT_FALSE(names.isEmpty());
             for (const QString& name : names)
                 fifoAt(workflows.filePath(name));
         },
         QStringLiteral("not a regular file")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramHome home;
        ASSERT_NO_FATAL_FAILURE(firstRun(home));
        ASSERT_NO_FATAL_FAILURE(c.damage(home));
        int exitCode = -1;
        const QString output = runToTheEnd(home, &exitCode);
        EXPECT_EQ(exitCode, 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("test window: "))) << output.toStdString();
        EXPECT_TRUE(output.contains(c.said)) << output.toStdString();
    }
}

// A collection name of many megabytes would reach the window's text layout:
// the database's texts are cut as they are read and the library still loads.
TEST(ProgramDamagedFiles, AHugeTextInTheDatabaseIsCutAndTheLibraryKept)
{
    ProgramHome home;
    ASSERT_NO_FATAL_FAILURE(firstRun(home));
    QJsonDocument document = QJsonDocument::fromJson(contentOf(databasePath(home)));
    QJsonObject root = document.object();
    QJsonObject object = root[QStringLiteral("CrucivelObject")].toObject();
    QJsonObject fields = object[QStringLiteral("Fields")].toObject();
    QJsonObject assetsField = fields[QStringLiteral("assets")].toObject();
    QJsonArray assets = assetsField[QStringLiteral("value")].toArray();
    ASSERT_FALSE(assets.isEmpty());
    bool renamed = false;
    for (int index = 0; index < assets.size() && !renamed; ++index) {
        QJsonObject asset = assets[index].toObject();
        QJsonObject assetFields = asset[QStringLiteral("Fields")].toObject();
        if (!assetFields.contains(QStringLiteral("name")))
            continue;
        QJsonObject name = assetFields[QStringLiteral("name")].toObject();
        name[QStringLiteral("value")] = QString(8 * 1024 * 1024, QLatin1Char('n'));
        assetFields[QStringLiteral("name")] = name;
        asset[QStringLiteral("Fields")] = assetFields;
        assets[index] = asset;
        renamed = true;
    }
    ASSERT_TRUE(renamed);
    assetsField[QStringLiteral("value")] = assets;
    fields[QStringLiteral("assets")] = assetsField;
    object[QStringLiteral("Fields")] = fields;
    root[QStringLiteral("CrucivelObject")] = object;
    writeFile(databasePath(home), QJsonDocument(root).toJson(QJsonDocument::Compact));

    int exitCode = -1;
    const QString output = runToTheEnd(home, &exitCode);
    EXPECT_EQ(exitCode, 0) << output.right(6000).toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("text value(s) longer than 65536 bytes were cut")));
    const QByteArray saved = contentOf(databasePath(home));
    EXPECT_LT(saved.size(), 1024 * 1024);
    EXPECT_TRUE(saved.contains(QByteArray(65536, 'n')));
    EXPECT_FALSE(saved.contains(QByteArray(65537, 'n')));
    EXPECT_TRUE(saved.contains("crucivelworkspace"));
}

// Numbers of the settings file come back inside their range as they are
// read, and the start says which.
TEST(ProgramDamagedFiles, AbsurdSettingsAreClampedAtStart)
{
    ProgramHome home;
    ASSERT_NO_FATAL_FAILURE(firstRun(home));
    writeFile(settingsPath(home),
              R"({"CrucivelObject":{"className":"Tev::Settings::UserSettingsDataObject","classVersion":400,"Fields":{)"
              R"("shaderNumberOfSamples":{"className":"int","value":1000000000},)"
              R"("assetLoadLockerCacheSize":{"className":"int","value":2000000000}}}})");
    int exitCode = -1;
    const QString output = runToTheEnd(home, &exitCode);
    EXPECT_EQ(exitCode, 0) << output.toStdString();
    const int said = output.indexOf(QStringLiteral("the setting shaderNumberOfSamples ("));
    ASSERT_GE(said, 0) << output.toStdString();
    EXPECT_TRUE(output.mid(said, 80).contains(QStringLiteral(") is out of range; 64 is used"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("the setting assetLoadLockerCacheSize")));
}

// The starter materials folder set to the root of the disk: the start reads
// a bounded part of it, says so, and ends.
TEST(ProgramDamagedFiles, AStarterMaterialsFolderAtTheDiskRootIsBounded)
{
    ProgramHome home;
    ASSERT_NO_FATAL_FAILURE(firstRun(home));
    writeFile(settingsPath(home),
              R"({"CrucivelObject":{"className":"Tev::Settings::UserSettingsDataObject","classVersion":400,"Fields":{)"
              R"("defaultMaterialsPath":{"className":"QString","value":"/"}}}})");
    int exitCode = -1;
    const QString output = runToTheEnd(home, &exitCode);
    EXPECT_EQ(exitCode, 0) << output.right(6000).toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("the starter materials folder / holds more than 512 folders")))
        << output.left(4000).toStdString();
    EXPECT_LT(QFileInfo(databasePath(home)).size(), 4 * 1024 * 1024);
}

// The release notes feed the start fetches: one control character let deep
// nesting through to the tree builder, which crashed the update check's
// thread. Refused now with where and why, and the program runs on and ends.
TEST(ProgramDamagedFiles, AHostileNewsFeedIsRefusedAndTheStartGoesOn)
{
    QByteArray feed = "<newsdb version=\"2\"><!--\x1f--><news><textDoc>";
    for (int level = 0; level < 100000; ++level)
        feed += "<list>";
    feed += "</textDoc></news></newsdb>";
    FeedServer server(feed);
    ASSERT_NE(server.port(), 0);
    ProgramHome home;
    // The program's settings group, learnt from the process ID a running
    // program stores in it.
    const QString conf = QDir(home.path()).filePath(QStringLiteral("config/Quorvane/Sorbex Crucivel.conf"));
    QString group;
    {
        ProgramProcess learning(home);
        learning.start(withResources({}));
        ASSERT_TRUE(learning.waitForOutput(QStringLiteral("test window: Main.qml"), runTimeoutMs));
        for (const QString& key : QSettings(conf, QSettings::IniFormat).allKeys()) {
            if (key.endsWith(QLatin1String("session/instancePID")))
                group = key.left(key.size() - int(std::strlen("session/instancePID")));
        }
        learning.kill();
    }
    {
        QSettings settings(conf, QSettings::IniFormat);
        settings.setValue(group + QStringLiteral("onlineServices/changelogHost"),
                          QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    }
    QProcessEnvironment environment = home.environment();
    environment.remove(QStringLiteral("SORBEX_CRUCIVEL_SKIP_CHECK_FOR_UPDATES"));
    ProgramProcess program(home);
    program.setEnvironment(environment);
    program.start(withResources({}));
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("elements are nested more than 256 levels deep"), runTimeoutMs))
        << program.output().toStdString();
    EXPECT_EQ(server.served(), 1);
    // Still running and answering: a second start hands it its arguments.
    ProgramProcess second(home);
    second.setEnvironment(environment);
    second.start(withResources({QStringLiteral("after the feed")}));
    ASSERT_TRUE(second.waitForExit(runTimeoutMs));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(program.waitForOutput(QStringLiteral("after the feed"), runTimeoutMs)) << program.output().toStdString();
    program.kill();
}

// A starter material whose description hides 300,000 start tags in a
// processing instruction right after its declaration: the screening read one
// instruction, the description's parser ended it at its first '>' and
// recursed through the tags until the stack ran out, at every start. The
// archive is refused in words now, and the program runs on.
TEST(ProgramDamagedFiles, AStarterArchiveHidingDeepNestingIsRefusedAndTheStartGoesOn)
{
    ProgramHome home;
    ASSERT_NO_FATAL_FAILURE(firstRun(home));
    const QString starter = QDir(home.path()).filePath(QStringLiteral("starter"));
    ASSERT_TRUE(QDir().mkpath(QDir(starter).filePath(QStringLiteral("Hidden"))));
    const QString hidden = QDir(starter).filePath(QStringLiteral("Hidden/planks.vgrar"));
    ASSERT_TRUE(Tev::Test::writeArchiveWithDescription(
        QStringLiteral(TEV_BINARY_DIR "/bin/Resources/assets/Materials/Basics/planks.vgrar"), hidden,
        [](QByteArray& description) { return Tev::Test::hideNestingInAnInstruction(description, 300000); }));
    writeFile(settingsPath(home),
              R"({"CrucivelObject":{"className":"Tev::Settings::UserSettingsDataObject","classVersion":400,"Fields":{)"
              R"("defaultMaterialsPath":{"className":"QString","value":")"
                  + starter.toUtf8() + R"("}}}})");
    ProgramProcess program(home);
    program.start(withResources({}));
    ASSERT_TRUE(program.waitForOutput(hidden + QStringLiteral(" offers no material: Processing instructions are not "
                                                              "accepted (line 1, column "),
                                      runTimeoutMs))
        << program.output().toStdString();
    // Still running and answering: a second start hands it its arguments.
    ProgramProcess second(home);
    second.start(withResources({QStringLiteral("after the archive")}));
    ASSERT_TRUE(second.waitForExit(runTimeoutMs));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(program.waitForOutput(QStringLiteral("after the archive"), runTimeoutMs))
        << program.output().toStdString();
    program.kill();
}

// Three starter materials that describe themselves in 60 MiB each: the start
// saved a library of 378 MB, which the next start refused as too large, and
// the user's library no longer opened. Their texts are kept at a size the
// window shows, once each, and the next start opens the library with them.
TEST(ProgramDamagedFiles, StarterArchivesOfHugeDescriptionsLeaveALibraryThatOpens)
{
    ProgramHome home;
    ASSERT_NO_FATAL_FAILURE(firstRun(home));
    const QString starter = QDir(home.path()).filePath(QStringLiteral("starter"));
    ASSERT_TRUE(QDir().mkpath(QDir(starter).filePath(QStringLiteral("Huge"))));
    QByteArray huge = "Told by the archive: ";
    while (huge.size() < 60 * 1024 * 1024)
        huge += "Wooden floor planks with grain, ";
    for (int number = 1; number <= 3; ++number) {
        const QString path = QDir(starter).filePath(QStringLiteral("Huge/planks%1.vgrar").arg(number));
        bool replaced = false;
        ASSERT_TRUE(Tev::Test::writeArchiveWithDescription(
            QStringLiteral(TEV_BINARY_DIR "/bin/Resources/assets/Materials/Basics/planks.vgrar"), path,
            [&](QByteArray& description) {
                const QByteArray label = R"(label="Planks")";
                const QByteArray text = R"(description="Wooden floor planks with grain")";
                const int at = description.indexOf(text);
                if (at < 0 || description.indexOf(label) < 0)
                    return false;
                description.replace(at, text.size(), "description=\"" + huge + '"');
                description.replace(description.indexOf(label), label.size(),
                                    "label=\"Planks " + QByteArray::number(number) + '"');
                replaced = true;
                return true;
            }));
        ASSERT_TRUE(replaced);
    }
    huge = QByteArray();
    writeFile(settingsPath(home),
              R"({"CrucivelObject":{"className":"Tev::Settings::UserSettingsDataObject","classVersion":400,"Fields":{)"
              R"("defaultMaterialsPath":{"className":"QString","value":")"
                  + starter.toUtf8() + R"("}}}})");

    {
        ProgramProcess program(home);
        program.start(withResources({}));
        for (int number = 1; number <= 3; ++number)
            ASSERT_TRUE(program.waitForOutput(QStringLiteral(" child(ren) for Planks %1").arg(number), runTimeoutMs))
                << program.output().right(6000).toStdString();
        // Quit, as a user logging out: the library is saved as the program ends.
        ASSERT_EQ(::kill(pid_t(program.pid()), SIGTERM), 0);
        ASSERT_TRUE(program.waitForExit(runTimeoutMs)) << program.output().right(6000).toStdString();
        EXPECT_EQ(program.exitCode(), 0) << program.output().right(6000).toStdString();
    }
    const QByteArray saved = contentOf(databasePath(home));
    EXPECT_LT(saved.size(), 1024 * 1024);
    EXPECT_EQ(saved.count("Told by the archive: "), 3);

    int exitCode = -1;
    const QString output = runToTheEnd(home, &exitCode);
    EXPECT_EQ(exitCode, 0) << output.right(6000).toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("DatabaseFailSafe"))) << output.right(6000).toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("test window: "))) << output.right(6000).toStdString();
    const QByteArray again = contentOf(databasePath(home));
    for (int number = 1; number <= 3; ++number)
        EXPECT_TRUE(again.contains("Planks " + QByteArray::number(number))) << number;
    EXPECT_EQ(again.count("Told by the archive: "), 3);
}

// A settings file without the starter materials folder gives an empty path,
// which must not be read as the working folder.
TEST(ProgramDamagedFiles, AnEmptyStarterMaterialsFolderReadsNothing)
{
    ProgramHome home;
    ASSERT_NO_FATAL_FAILURE(firstRun(home));
    const QString working = QDir(home.path()).filePath(QStringLiteral("working"));
    ASSERT_TRUE(QDir().mkpath(QDir(working).filePath(QStringLiteral("notastarterfolder"))));
    writeFile(settingsPath(home),
              R"({"CrucivelObject":{"className":"Tev::Settings::UserSettingsDataObject","classVersion":400,"Fields":{)"
              R"("defaultMaterialsPath":{"className":"QString","value":""}}}})");
    ProgramProcess program(home);
    program.setWorkingDirectory(working);
    int exitCode = -1;
    const QString output = runToTheEnd(program, &exitCode);
    EXPECT_EQ(exitCode, 0) << output.toStdString();
    EXPECT_FALSE(contentOf(databasePath(home)).contains("notastarterfolder"));
}

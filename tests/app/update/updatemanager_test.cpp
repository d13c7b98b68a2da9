// The update manager against a feed served on 127.0.0.1: what a check stores
// and announces, the ignored version, disabling the check, the worker thread
// and stopping it while it sleeps, waits or downloads.
#include "network/NetworkTestSupport.h"
#include "network/TestHttpServer.h"
#include "news/OnlineServicesTestSupport.h"
#include "settings/SettingsTestSupport.h"

#include "update/CrucGuiLogger.h"
#include "update/UpdateManager.h"

#include "news/AppUtilsLogger.h"

#include "core/BaseUtils.h"
#include "network/NetworkService.h"
#include "settings/UserSettingsController.h"

#include "support/Control.h"
#include "support/QtPrinters.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <mutex>

using Tev::CrucGUI::UpdateManager;
using Tev::NetTest::HttpRequestRecord;
using Tev::NetTest::HttpResponse;
using Tev::NetTest::TestHttpServer;

namespace {

// A version newer than the program's, written with a year-based major.
QString newerVersion()
{
    // The major is the text before the first dot, read as a number: with "5.2.0" it is 5, and 2018
    // + 5 + 1 gives "2024.1.0". Text that is no number reads as 0 and gives "2019.1.0".
    const int major = Tev::CrucBase::versionString().section(QLatin1Char('.'), 0, 0).toInt();
    return QStringLiteral("%1.1.0").arg(2018 + major + 1);
}

// The outer group's title carries the version and the nested group the notes, which a check turns
// into "New\nLine". The version goes in unescaped, so it has to be free of XML's special
// characters.
QByteArray feedFor(const QString& version)
{
    return "<newsdb version=\"2\"><news type=\"info\"><textDoc><title>"
           "<group title=\"" + version.toUtf8() + "\"><group title=\"New\"><list><text>Line</text></list></group></group>"
           "</title></textDoc></news></newsdb>";
}

// What the CrucGUI and AppUtils modules log, from any thread.
class ThreadSafeLog {
public:
    // Copies of both loggers are taken before their functions are replaced, so that the destructor
    // has the earlier state to put back.
    ThreadSafeLog()
        : m_savedGui(Tev::CrucGUI::crucGuiLogger())
        , m_savedApp(Tev::AppUtils::appUtilsLogger())
    {
        // The callback keeps the message text and drops its other two arguments, so tests can tell
        // lines apart by wording but not by severity. It holds `this` and may run on the worker
        // thread, hence the lock.
        const auto record = [this](int, const std::string&, const std::string& message) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_messages.push_back(message);
        };
        Tev::CrucGUI::crucGuiLogger().setFunction(record);
        Tev::AppUtils::appUtilsLogger().setFunction(record);
    }
    // Both loggers still point at this object's callback here; they are restored before the mutex
    // and the list are destroyed.
    ~ThreadSafeLog()
    {
        Tev::CrucGUI::crucGuiLogger() = m_savedGui;
        Tev::AppUtils::appUtilsLogger() = m_savedApp;
    }
    int count(const std::string& message) const
    {
        // The worker may append while the main thread polls this count. Messages are compared as
        // whole strings, so a line that merely contains the text is not counted.
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(std::count(m_messages.begin(), m_messages.end(), message));
    }

private:
    Tev::Logger m_savedGui;
    Tev::Logger m_savedApp;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_messages;
};

// These two have to match the logged text letter for letter. Tests that expect a count of 0 would
// go on passing if the wording drifted apart.
const std::string disabledLine = "Tev::CrucGUI::UpdateManager::runCheckForUpdateThread(): update check disabled";
const std::string failedLine = "Tev::CrucGUI::UpdateManager::checkNewVersion() Error while retireving latest version";

// The manager's change signals in the order they reach the main thread.
class SignalOrder : public QObject {
public:
    // Queued connections run the lambdas in the event loop of this object's thread, even when the
    // worker emits. So `names` needs no lock, keeps the order of emission, and stays empty until
    // the test processes events.
    explicit SignalOrder(UpdateManager& manager)
    {
        const auto add = [this](const char* name) { return [this, name] { names << QString::fromLatin1(name); }; };
        connect(&manager, &UpdateManager::applicationLatestVersionChanged, this, add("version"), Qt::QueuedConnection);
        connect(&manager, &UpdateManager::applicationLatestRNChanged, this, add("notes"), Qt::QueuedConnection);
        connect(&manager, &UpdateManager::applicationHasNewVersionChanged, this, add("flag"), Qt::QueuedConnection);
    }
    QStringList names;
};

const QStringList threeSignals{QStringLiteral("version"), QStringLiteral("notes"), QStringLiteral("flag")};

// Members are destroyed in reverse order: `log` hands the loggers back first and `home` goes last,
// after the settings and the server. A manager local to a test body is gone before TearDown()
// runs.
class UpdateManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A value of 1 inherited from the shell would turn the worker's check off and make the
        // tests that wait for a request time out.
        qunsetenv("SORBEX_CRUCIVEL_SKIP_CHECK_FOR_UPDATES");
        Tev::SettingsTest::declareSettingsOnce();
        holder = std::make_unique<Tev::Settings::UserSettingsSingleton>();
        ASSERT_NE(Tev::NetTest::ensureNetworkService(), nullptr);
        ASSERT_TRUE(server.isListening());
        settings.setChangelogHost(server.origin());
        // By default a newer version is on offer; tests that need another answer call serve()
        // again or hold the requests open.
        serve(feedFor(newerVersion()));
    }
    void TearDown() override
    {
        holder.reset();
        qunsetenv("SORBEX_CRUCIVEL_SKIP_CHECK_FOR_UPDATES");
        // One test destroys the network service, so a service is asked for after every test,
        // whether or not the current one is still there.
        ASSERT_NE(Tev::NetUtils::NetworkService::create(), nullptr);
    }

    void serve(const QByteArray& body, int status = 200)
    {
        // Body and status are captured by value because the handler runs after serve() has
        // returned, when a request arrives.
        server.setHandler([body, status](const HttpRequestRecord&) {
            HttpResponse response;
            response.status = status;
            response.body = body;
            return response;
        });
    }
    void holdRequestsOpen()
    {
        server.setHandler([](const HttpRequestRecord&) {
            HttpResponse response;
            // The request is still counted by the server but gets no answer, which keeps a
            // download pending until the manager gives it up.
            response.silent = true;
            return response;
        });
    }
    Tev::Settings::UserSettingsView& userSettings() { return *Tev::Settings::UserSettingsSingleton::controller()->settings(); }

    // Stops the manager's worker and returns how long that took.
    // The time the stop took while the machine answered: the time a
    // crowded machine kept the process from running (a control's lateness)
    // is left out.
    static qint64 timedStop(UpdateManager& manager)
    {
        // The control is started right before the stop and ended right after it, so that nothing
        // but the stop is measured.
        Tev::Test::Control control;
        manager.stopCheckForUpdateThread();
        control.stop();
        return control.answered().count();
    }

    Tev::SettingsTest::ScopedSettingsHome home;
    std::unique_ptr<Tev::Settings::UserSettingsSingleton> holder;
    TestHttpServer server;
    Tev::NetTest::ScopedApplicationSettings settings;
    ThreadSafeLog log;
};

} // namespace

TEST_F(UpdateManagerTest, ANewerVersionIsStoredAndAnnouncedInOrder)
{
    UpdateManager manager;
    SignalOrder order(manager);
    EXPECT_FALSE(manager.applicationHasNewVersion());
    EXPECT_TRUE(manager.applicationLatestVersion().isEmpty());

    // The check runs on the calling thread: the version, notes and flag can be read as soon as it
    // returns. The recorded signals need the spin below.
    EXPECT_TRUE(manager.checkNewVersion());
    EXPECT_EQ(manager.applicationLatestVersion(), newerVersion());
    // The feed's markup is not shown: its text is, line by line.
    EXPECT_EQ(manager.applicationLatestRN(), QStringLiteral("New\nLine"));
    EXPECT_TRUE(manager.applicationHasNewVersion());
    Tev::NetTest::spin(50);
    EXPECT_EQ(order.names, threeSignals);
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(UpdateManagerTest, TheProgramsOwnVersionIsStoredButNeverAnnounced)
{
    serve(feedFor(Tev::CrucBase::versionString()));
    UpdateManager manager;
    SignalOrder order(manager);
    // Forcing overrides an ignored version, but it must not make an equal version count as newer,
    // so both values are tried.
    for (bool force : {false, true}) {
        EXPECT_TRUE(manager.checkNewVersion(force));
        EXPECT_EQ(manager.applicationLatestVersion(), Tev::CrucBase::versionString());
        EXPECT_FALSE(manager.applicationHasNewVersion());
    }
    // Without this spin the list would be empty even if signals had been emitted, since they would
    // still be queued.
    Tev::NetTest::spin(50);
    EXPECT_TRUE(order.names.isEmpty());
}

TEST_F(UpdateManagerTest, AnIgnoredVersionIsAnnouncedOnlyWhenForced)
{
    userSettings().setLatestIgnoredVersion(newerVersion());
    UpdateManager manager;
    SignalOrder order(manager);
    // The result says that the feed was read, not that something was announced: it is true here
    // although the flag stays down.
    EXPECT_TRUE(manager.checkNewVersion(false));
    EXPECT_EQ(manager.applicationLatestVersion(), newerVersion());
    EXPECT_FALSE(manager.applicationHasNewVersion());
    Tev::NetTest::spin(50);
    EXPECT_TRUE(order.names.isEmpty());

    // The stored version is the same as after the first check, yet all three signals are expected:
    // the announcement does not depend on the stored text changing.
    EXPECT_TRUE(manager.checkNewVersion(true));
    EXPECT_TRUE(manager.applicationHasNewVersion());
    Tev::NetTest::spin(50);
    EXPECT_EQ(order.names, threeSignals);

    // Once raised, the flag stays up whatever later checks find.
    serve(feedFor(Tev::CrucBase::versionString()));
    EXPECT_TRUE(manager.checkNewVersion(true));
    EXPECT_TRUE(manager.applicationHasNewVersion());
    EXPECT_EQ(manager.applicationLatestVersion(), Tev::CrucBase::versionString());
}

TEST_F(UpdateManagerTest, AnUnreadableFeedChangesNothing)
{
    UpdateManager manager;
    // A good check comes first, so that the failures below have a stored version and notes they
    // could spoil.
    ASSERT_TRUE(manager.checkNewVersion());
    const QString notes = manager.applicationLatestRN();

    // The first body is cut off and so is not well-formed XML; the second is well-formed but has
    // format version 3 instead of 2.
    for (const QByteArray& body : {QByteArray("<newsdb version=\"2\"><news>"), QByteArray("<newsdb version=\"3\"/>")}) {
        serve(body);
        EXPECT_FALSE(manager.checkNewVersion(true));
    }
    // The body is a valid feed with a newer version, so the status 500 alone has to make this
    // check fail.
    serve(feedFor(newerVersion()), 500);
    EXPECT_FALSE(manager.checkNewVersion(true));
    EXPECT_EQ(manager.checkOutcome(), QStringLiteral("The release notes could not be read: the log says why."));

    EXPECT_EQ(manager.applicationLatestVersion(), newerVersion());
    EXPECT_EQ(manager.applicationLatestRN(), notes);
    // Two bad bodies and one bad status make three failures, each logged once with both lines; the
    // good check at the start adds none.
    EXPECT_EQ(log.count(failedLine), 3);
    EXPECT_EQ(log.count("No changelog"), 3);
}

// "Look now" tells the user what it found: a newer version, none, or why
// nothing was looked up. No address is set by default, which is no failure
// of the feed: nothing is requested and nothing is logged as an error.
TEST_F(UpdateManagerTest, ACheckAskedForSaysWhatItFound)
{
    UpdateManager manager;
    int changes = 0;
    // The connection is direct and the checks run on this thread, so `changes` is up to date when
    // a check returns, with no spin.
    QObject::connect(&manager, &UpdateManager::checkOutcomeChanged, [&] { ++changes; });
    EXPECT_TRUE(manager.checkOutcome().isEmpty());
    EXPECT_TRUE(manager.checkNewVersion(true));
    EXPECT_EQ(manager.checkOutcome(), QStringLiteral("Version %1 is ready to download.").arg(newerVersion()));
    serve(feedFor(Tev::CrucBase::versionString()));
    EXPECT_TRUE(manager.checkNewVersion(true));
    EXPECT_EQ(manager.checkOutcome(), QStringLiteral("This is the latest version."));
    EXPECT_EQ(changes, 2);

    settings.setChangelogHost(QString());
    // Two checks have reached the server by now; the count has to stay there, which shows that the
    // missing address is noticed before any request is sent.
    const int requests = server.requestCount();
    EXPECT_FALSE(manager.checkNewVersion(true));
    EXPECT_EQ(server.requestCount(), requests);
    EXPECT_EQ(manager.checkOutcome(),
              QStringLiteral("No release-notes address is set: there is nowhere to look for a newer version."));
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(log.count("No release-notes address is set: nothing to check"), 1);
    EXPECT_EQ(log.count(failedLine), 0);
    EXPECT_EQ(log.count("No changelog"), 0);
    EXPECT_EQ(manager.applicationLatestVersion(), Tev::CrucBase::versionString());
}

TEST_F(UpdateManagerTest, TheWorkerChecksAfterStartUpAndStopsAtOnceWhileItSleeps)
{
    UpdateManager manager;
    SignalOrder order(manager);
    manager.runCheckForUpdateThread();
    // Waiting for the third signal rather than for the request makes sure that the worker has
    // stored and announced its result before the values are read.
    ASSERT_TRUE(Tev::NetTest::waitFor([&] { return order.names.size() == 3; }, 10000));
    EXPECT_EQ(order.names, threeSignals);
    EXPECT_TRUE(manager.applicationHasNewVersion());
    EXPECT_EQ(manager.applicationLatestVersion(), newerVersion());
    EXPECT_EQ(server.requestCount(), 1);
    // The worker now sleeps for a day.
    Tev::NetTest::spin(100);
    EXPECT_LT(timedStop(manager), 1000);
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(UpdateManagerTest, AStopWhileTheServerHoldsTheRequestOpenReturnsAtOnce)
{
    holdRequestsOpen();
    UpdateManager manager;
    manager.runCheckForUpdateThread();
    // The stop must hit an open download, not the start-up before it, so the test waits until the
    // request has reached the server.
    ASSERT_TRUE(Tev::NetTest::waitFor([&] { return server.requestCount() == 1; }, 10000));
    Tev::NetTest::spin(100);
    EXPECT_LT(timedStop(manager), 1000);
    EXPECT_FALSE(manager.applicationHasNewVersion());
    EXPECT_TRUE(manager.applicationLatestVersion().isEmpty());
    // A download broken off by the stop is not reported as a failed check.
    EXPECT_EQ(log.count(failedLine), 0);
}

TEST_F(UpdateManagerTest, AStopWhileWaitingForTheNetworkServiceReturnsAtOnce)
{
    // SetUp() has made sure of a service, so it is removed before the worker starts; the worker
    // then has to wait for one and can send nothing.
    Tev::NetUtils::NetworkService::destroy();
    UpdateManager manager;
    manager.runCheckForUpdateThread();
    Tev::NetTest::spin(300);
    EXPECT_LT(timedStop(manager), 1000);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(UpdateManagerTest, WithChecksAtStartUpOffTheWorkerAsksNothing)
{
    userSettings().setCheckUpdatesAtStartup(false);
    UpdateManager manager;
    manager.runCheckForUpdateThread();
    // That nothing is asked can be shown only by giving the worker time to do so. The stop
    // afterwards has to work in this case too.
    Tev::NetTest::spin(500);
    EXPECT_LT(timedStop(manager), 1000);
    EXPECT_EQ(server.requestCount(), 0);
}

// No release-notes address is set by default: the periodic check asks
// nothing and logs no failure (no error, no warning) at every start.
TEST_F(UpdateManagerTest, WithoutAnAddressTheWorkerLogsNoFailure)
{
    settings.setChangelogHost(QString());
    UpdateManager manager;
    manager.runCheckForUpdateThread();
    // No request will arrive to wait for, so the log line is the sign that the worker has reached
    // its check.
    EXPECT_TRUE(Tev::NetTest::waitFor(
        [&] { return log.count("No release-notes address is set: nothing to check") == 1; }, 10000));
    EXPECT_LT(timedStop(manager), 1000);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(log.count(failedLine), 0);
    EXPECT_EQ(log.count("No changelog"), 0);
}

TEST_F(UpdateManagerTest, TheOptionOrTheVariableOneDisablesTheCheck)
{
    struct Case {
        const char* name;
        QStringList arguments;
        const char* variable;
        bool checks;
    };
    // Of the values tried, "1" alone disables the check; "true" and "0" leave it on, so the
    // variable is not read as a general yes or no.
    const Case cases[] = {
        {"option", {QStringLiteral("crucivel"), QStringLiteral("--skip-version-check")}, nullptr, false},
        {"variable 1", {QStringLiteral("crucivel")}, "1", false},
        {"variable true", {QStringLiteral("crucivel")}, "true", true},
        {"variable 0", {QStringLiteral("crucivel")}, "0", true},
        {"neither", {QStringLiteral("crucivel")}, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The variable outlives a pass of the loop: without the unset, "neither" would still run
        // with the "0" of the case before it.
        if (c.variable)
            qputenv("SORBEX_CRUCIVEL_SKIP_CHECK_FOR_UPDATES", c.variable);
        else
            qunsetenv("SORBEX_CRUCIVEL_SKIP_CHECK_FOR_UPDATES");
        QCommandLineParser parser;
        parser.addOption(QCommandLineOption(QStringLiteral("skip-version-check"), QStringLiteral("Skip the check.")));
        // parse() reports an error through its result, whereas process() would end the test
        // program.
        ASSERT_TRUE(parser.parse(c.arguments));
        // Server and log are shared by all cases and their counts add up, so each case is judged
        // by its increase: the second disabled case takes the line count from 1 to 2.
        const int requests = server.requestCount();
        const int disabledLines = log.count(disabledLine);

        UpdateManager manager(&parser);
        manager.runCheckForUpdateThread();
        if (c.checks) {
            EXPECT_TRUE(Tev::NetTest::waitFor([&] { return server.requestCount() == requests + 1; }, 10000));
        } else {
            Tev::NetTest::spin(500);
            EXPECT_EQ(server.requestCount(), requests);
        }
        EXPECT_EQ(log.count(disabledLine) - disabledLines, c.checks ? 0 : 1);
        // The worker is stopped before the next case reads its starting counts, so that a late
        // request or log line is not charged to that case.
        manager.stopCheckForUpdateThread();
    }
}

TEST_F(UpdateManagerTest, QmlCreatesAManagerWithoutAWorker)
{
    // The type has to be registered before the component is compiled, or the import could not
    // resolve it.
    UpdateManager::registerQmlType();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QQCrucivel 1.0\nUpdateManager {}\n", QUrl());
    // The caller owns what create() returns. Being declared after the engine, the object is
    // destroyed before it.
    std::unique_ptr<QObject> object(component.create());
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    EXPECT_NE(qobject_cast<UpdateManager*>(object.get()), nullptr);
    EXPECT_EQ(object->property("applicationHasNewVersion"), QVariant(false));
    EXPECT_EQ(object->property("applicationLatestVersion"), QVariant(QString()));
    Tev::NetTest::spin(200);
    EXPECT_EQ(server.requestCount(), 0);
    // The call goes by name through the meta-object, as from QML. The object lives in this thread,
    // so the call is direct and the flag can be read on the next line.
    EXPECT_TRUE(QMetaObject::invokeMethod(object.get(), "checkNewVersion", Q_ARG(bool, true)));
    EXPECT_EQ(object->property("applicationHasNewVersion"), QVariant(true));
}

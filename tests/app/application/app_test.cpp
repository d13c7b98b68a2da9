// The base application object, built once for the whole program from a
// command line that names an assets folder, in a private data folder.
#include "application/App.h"

#include "core/files/FileUtils.h"

#include "news/AppUtilsLogger.h"

#include "core/BaseUtils.h"
#include "core/Exception.h"

#include "support/FailureReport.h"
#include "support/LogCapture.h"
#include "support/OtherUser.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QTemporaryDir* g_home = nullptr;

QString assetsOption()
{
    return g_home->filePath(QStringLiteral("assets that need not exist"));
}

class TestApp : public Tev::AppUtils::App {
public:
    TestApp(int& argc, char** argv) : App(argc, argv)
    {
        setUpCommandLine();
        applyAssetsOption();
    }
};

void writeLogFile()
{
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    QFile log(Tev::AppUtils::App::logFilePath());
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("===== New Session =====\n");
}

} // namespace

TEST(App, TheAssetsOptionIsTheResourcesPathAsGiven)
{
    auto* app = static_cast<TestApp*>(QCoreApplication::instance());
    EXPECT_EQ(app->applicationResourcesPath(), assetsOption());
    EXPECT_EQ(Tev::AppUtils::App::applicationAssetsPath(), assetsOption());
    // Where the de-lighting plug-in, with its own copy of the core, looks.
    EXPECT_EQ(Tev::CrucBase::publishedApplicationAssetsPath(), assetsOption());
    EXPECT_EQ(app->property("applicationName").toString(), QStringLiteral("Sorbex Crucivel"));
    EXPECT_EQ(app->property("applicationVersion").toString(), Tev::CrucBase::versionString());
    EXPECT_EQ(app->property("applicationBuildNumber").toInt(), 36);
    EXPECT_EQ(app->property("applicationBuildHash").toString().size(), 40);
    EXPECT_FALSE(app->property("distributionVelmora").toBool());
    EXPECT_EQ(app->chinaCountryCode(), QStringLiteral("CN"));
    EXPECT_EQ(app->property("gpuInfo").toStringList().size(), 4);
}

TEST(App, TheDescriptionNamesTheProgram)
{
    auto* app = static_cast<TestApp*>(QCoreApplication::instance());
    const QString description = app->parser().applicationDescription();
    EXPECT_TRUE(description.startsWith(QStringLiteral("\n    # Application assets directory\n\n")));
    // Ends its last line: what a derived program's text adds starts a line.
    EXPECT_TRUE(description.endsWith(QStringLiteral(
        "$ sorbexcrucivel --assets=/path/to/assets # Set the application assets directory to /path/to/assets\n")));
    EXPECT_FALSE(description.contains(QStringLiteral("{{EXECUTABLE_NAME}}")));
}

TEST(App, MissingTextFilesReadAsEmpty)
{
    auto* app = static_cast<TestApp*>(QCoreApplication::instance());
    // This program has no licence notices and no compiled-in user interface.
    EXPECT_EQ(app->property("applicationLicences").toString(), QString());
    EXPECT_EQ(app->property("applicationReleaseNotesLink").toString(), QString());
    EXPECT_TRUE(app->property("applicationLicensesFolder").toString().startsWith(QStringLiteral("file:///")));
}

TEST(App, CountryCodeNotifiesChangesOnly)
{
    auto* app = static_cast<TestApp*>(QCoreApplication::instance());
    EXPECT_EQ(app->countryCode(), QStringLiteral("Unsetted"));
    // The application lives through the whole run: a run that repeats the
    // cases finds it as it was at the start.
    struct Restore {
        TestApp* app;
        ~Restore() { app->setProperty("countryCode", QStringLiteral("Unsetted")); }
    } restore{app};
    QSignalSpy changed(app, &Tev::AppUtils::App::countryCodeChanged);
    app->setProperty("countryCode", QStringLiteral("CN"));
    app->setProperty("countryCode", QStringLiteral("CN"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(app->countryCode(), QStringLiteral("CN"));
}

TEST(App, ExitHooksRunOnceInOrder)
{
    auto* app = static_cast<TestApp*>(QCoreApplication::instance());
    std::vector<int> calls;
    app->addExitHook([&calls] { calls.push_back(1); });
    app->addExitHook([&calls] { calls.push_back(2); });
    // The real way there: the event loop is about to quit.
    QTimer::singleShot(0, app, &QCoreApplication::quit);
    app->exec();
    app->slot_cleanupBeforeExit();
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
}

TEST(App, ExportLogFile)
{
    auto* app = static_cast<TestApp*>(QCoreApplication::instance());
    Tev::Test::LogCapture log(Tev::AppUtils::appUtilsLogger());
    QTemporaryDir target;

    // No log file yet.
    QFile::remove(Tev::AppUtils::App::logFilePath());
    EXPECT_EQ(app->exportLogFileToPath(target.path()),
              QStringLiteral("There is no log file '%1'.").arg(Tev::AppUtils::App::logFilePath()));
    ASSERT_FALSE(log.messages().empty());
    EXPECT_EQ(log.messages().back(), "Log file " + Tev::AppUtils::App::logFilePath().toStdString() + " doesn't exist.");

    writeLogFile();
    // The second copy in the same second has the same name and is refused.
    QString first = app->exportLogFileToPath(target.path());
    QString second = app->exportLogFileToPath(target.path());
    QStringList copies = QDir(target.path()).entryList(QDir::Files);
    if (copies.size() == 2) {
        // The clock turned a second between the two calls: once more.
        for (const QString& copy : copies)
            QFile::remove(QDir(target.path()).filePath(copy));
        first = app->exportLogFileToPath(target.path());
        second = app->exportLogFileToPath(target.path());
        copies = QDir(target.path()).entryList(QDir::Files);
    }
    EXPECT_EQ(first, QString());
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(second, QStringLiteral("'%1' exists already.").arg(target.filePath(copies.first())));
    EXPECT_TRUE(QRegularExpression(QStringLiteral(
                    "^Log_Sorbex_Crucivel_\\d+\\.\\d+\\.\\d+_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.txt$"))
                    .match(copies.first())
                    .hasMatch())
        << copies.first().toStdString();
    QFile copied(target.filePath(copies.first()));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("===== New Session =====\n"));

    // A folder that is not there cannot be written to.
    const QString missing = target.filePath(QStringLiteral("missing"));
    log.clear();
    EXPECT_EQ(app->exportLogFileToPath(missing), QStringLiteral("The folder '%1' cannot be written to.").arg(missing));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].severity, 2);
    EXPECT_EQ(log.messages().back(),
              "Target folder " + missing.toStdString() + " to export the log file don't have the right permissions.");
}

// The folder Export log is given may be anybody's: a folder another user can
// change, or his link in a folder all may add to, leads the copy where he
// wants it (a 0700 folder of the user's own received it). Each is refused in
// the words of the writer every export goes through, and nothing is written
// where his folder or link leads.
TEST(App, ExportLogIsRefusedWhereAnotherUserLeadsIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root and the user \"nobody\": run the test program as root";
    auto* app = static_cast<TestApp*>(QCoreApplication::instance());
    writeLogFile();
    const Tev::Test::LedAwayFolders folders;
    ASSERT_TRUE(folders.isMade());
    for (const Tev::Test::LedAwayFolders::Case& c : folders.cases()) {
        SCOPED_TRACE(c.name);
        const QString failure = app->exportLogFileToPath(c.folder);
        EXPECT_TRUE(failure.contains(c.refusal)) << failure.toStdString();
    }
    for (const QString& folder : folders.mustStayEmpty())
        EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
            << folder.toStdString();
}

TEST(ResolveResourcesRoot, OptionValues)
{
    QTemporaryDir folder;
    struct Case {
        bool given;
        QString value;
        QString defaultRoot;
        QString expected;
    };
    const std::vector<Case> cases{
        {false, QString(), QString(), QString()},
        {false, QStringLiteral("ignored"), folder.path(), folder.path()},
        {true, QStringLiteral("embedded"), folder.path(), QString()},
        {true, folder.path(), QString(), folder.path()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tev::AppUtils::resolveResourcesRoot(c.given, c.value, c.defaultRoot), c.expected)
            << c.value.toStdString();

    Tev::Test::LogCapture log(Tev::AppUtils::appUtilsLogger());
    const QString missing = folder.filePath(QStringLiteral("missing"));
    try {
        Tev::AppUtils::resolveResourcesRoot(true, missing, QString());
        ADD_FAILURE() << "a missing folder was accepted";
    } catch (const Tev::Exception::Exception<1, Tev::Exception::ParameterException>& error) {
        EXPECT_EQ(std::string(error.what()), "directory not found: " + missing.toStdString());
    }
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].tag, "ResourcesTools");
    EXPECT_EQ(log.lines()[0].message, "Exception thrown: directory not found: " + missing.toStdString());
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    Tev::Test::reportCrashesAndHangs();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    g_home = &home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QCoreApplication::setOrganizationName(QStringLiteral("SorbexTests"));
    QCoreApplication::setApplicationName(QStringLiteral("SorbexCrucivelAppTests"));
    QByteArray program(argv[0]);
    QByteArray option("--assets");
    QByteArray value = assetsOption().toUtf8();
    char* arguments[] = {program.data(), option.data(), value.data(), nullptr};
    int count = 3;
    TestApp app(count, arguments);
    return RUN_ALL_TESTS();
}

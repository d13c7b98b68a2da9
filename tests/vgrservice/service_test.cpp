/*
 * Checks the process-wide service: what setting it up registers in the components table, how it
 * cooks a package file into an archive, what it logs on failure, and what its release takes away.
 * Service, table and logger are shared by all tests in the process, so a test borrows the logger
 * through LogCapture and leaves the service running. A test environment releases the services
 * after the last test. The one test of that release runs it in a child process, so the others keep
 * a working service.
 */
#include "core/application/ApplicationVersion.h"
#include "core/commands/CommandManager.h"
#include "core/components/ComponentsTable.h"
#include "core/settings/ApplicationSettings.h"
#include "core/urls/UrlAliases.h"
#include "data/modifications/DataModifierAsync.h"
#include "image/core/CachedSurfaceMgrComponent.h"
#include "image/core/SurfaceCacheDisk.h"
#include "image/font/FontDatabase.h"
#include "sceneload/manager/SceneManager.h"
#include "support/TestSupport.h"
#include "vgrdata/library/OutputUsage.h"
#include "vgrdatacontrol/component/DataDescAccessor.h"
#include "vgrdatacontrol/packages/PackagesListManager.h"
#include "vgrservice/Service.h"
#include "vgrservice/VgrServiceLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The application's exit hook, run while the application object and the
// settings still exist, as the program does.
class ExitHook : public ::testing::Environment {
public:
    void TearDown() override { Tev::Vgr::releaseGlobalServices(); }
};
// The initialiser does the work: it registers the hook before main starts. GoogleTest owns the
// object and deletes it, so nothing here may.
const ::testing::Environment* const kExitHook = ::testing::AddGlobalTestEnvironment(new ExitHook);

// Counts the components of one type, which shows a double registration that firstComponent would
// hide. The lock has to be held until the size has been read, since the list belongs to the shared
// table.
template <class T>
int registeredCount()
{
    Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
    QMutexLocker locker(&record->mutex);
    return record->table.componentList<T>()->components().size();
}

using Message = std::tuple<int, std::string, std::string>;

// While an object of this class lives, the logger calls back into it through a bare this. The
// destructor therefore clears the function, and captures must not be nested.
class LogCapture {
public:
    LogCapture()
    {
        Tev::Vgr::logger().setFunction([this](int severity, const std::string& tag, const std::string& text) {
            messages.emplace_back(severity, tag, text);
        });
    }
    ~LogCapture() { Tev::Vgr::logger().setFunction({}); }
    std::vector<Message> messages;
};

TEST(VgrService, CookerMessagesBecomeWarningsAndErrors)
{
    LogCapture capture;
    // Level 0 becomes a warning (1) and level 1 an error (2). Any other level, here 2 and -1, is
    // an error with the critical mark in front, so an unknown level is never played down.
    for (int level : {0, 1, 2, -1})
        Tev::Vgr::cookerLogCallback(nullptr, level, "text");
    const std::vector<Message> expected = {{1, "VGRAR cooker", "text"},
                                           {2, "VGRAR cooker", "text"},
                                           {2, "VGRAR cooker", "***CRITICAL*** text"},
                                           {2, "VGRAR cooker", "***CRITICAL*** text"}};
    EXPECT_EQ(capture.messages, expected);
}

TEST(VgrService, VersionText)
{
    EXPECT_EQ(Tev::VGRDataControl::PackageVersion({1, 2, 3, 4}).toString(), QStringLiteral("1.2.3.4"));
    EXPECT_EQ(Tev::VGRDataControl::PackageVersion({10, 0, 0, 7}).toString(), QStringLiteral("10.0.0.7"));
    // A version built without numbers is all zeros, which the set-up test uses as the sign of a
    // version that was never filled in.
    EXPECT_EQ(Tev::VGRDataControl::PackageVersion().toString(), QStringLiteral("0.0.0.0"));
}

TEST(VgrService, CookToFileWritesTheArchiveOrNothing)
{
    Tev::Vgr::Service& service = Tev::Vgr::Service::instance();
    EXPECT_EQ(&service, &Tev::Vgr::Service::instance());
    QTemporaryDir folder;
    const QDir dir(folder.path());
    const QString output = dir.filePath(QStringLiteral("out.vgrar"));

    LogCapture capture;
    EXPECT_FALSE(service.cookToFile(dir.filePath(QStringLiteral("missing.vgr")), QStringLiteral("Wall"), output));
    EXPECT_FALSE(QFileInfo::exists(output));
    ASSERT_FALSE(capture.messages.empty());
    // Only the last message is compared, so the cooker may log others before it.
    EXPECT_EQ(capture.messages.back(),
              Message(2, "VGR service", "Failed to add the package to the cooker with error: 6 (package not found)"));

    const QString package = Tev::Test::dataPath(QStringLiteral("cookkit/tinted_levels.vgr"));
    EXPECT_TRUE(service.cookToFile(package, QStringLiteral("Wall"), output));
    EXPECT_GT(QFileInfo(output).size(), 0);

    // An output that cannot be written (here a folder holds its name) is
    // false, named in the log; the folder stays as it was.
    const QString blocked = dir.filePath(QStringLiteral("blocked.vgrar"));
    ASSERT_TRUE(dir.mkdir(QStringLiteral("blocked.vgrar")));
    // Otherwise the message of the first failure could still be the last one and be checked in
    // place of the new one.
    capture.messages.clear();
    EXPECT_FALSE(service.cookToFile(package, QStringLiteral("Other"), blocked));
    ASSERT_FALSE(capture.messages.empty());
    const Message& last = capture.messages.back();
    EXPECT_EQ(std::get<0>(last), 2);
    // The search stops at the path; what follows it in the message is left open.
    EXPECT_NE(std::get<2>(last).find("Failed to write the archive to '" + blocked.toStdString()), std::string::npos)
        << std::get<2>(last);
    EXPECT_TRUE(QFileInfo(blocked).isDir());
}

// The file of a package that failed to cook is read again for the packages it
// names. It is the user's file: one of huge tags (whose attributes the stream
// reader compares pairwise) or deep nesting is refused as any package is,
// where it was read through without a bound.
TEST(VgrService, ThePackagesAFailedCookNamesAreReadThroughTheScreening)
{
    Tev::Vgr::Service& service = Tev::Vgr::Service::instance();
    QFile example(Tev::Test::dataPath(QStringLiteral("cookkit/tinted_levels.vgr")));
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    const QByteArray text = example.readAll();
    // Names a package that is not in the temporary folder, so the cook fails and the file is read
    // a second time. It stands before the oversized part in both cases.
    const QByteArray missing = "<dependency><filename v=\"stone/missing_dep.vgr\"/><uid v=\"3001\"/>"
                               "<type v=\"package\"/><fileUID v=\"0\"/><versionUID v=\"0\"/></dependency>";
    QByteArray wide = "<dependency";
    // The names a0 to a99999 all differ, because a repeated attribute is an XML error of its own
    // and would be refused for that instead. Comparing them pairwise would take about 100000 x
    // 100000 / 2, or five billion, steps.
    for (int index = 0; index < 100000; ++index)
        wide += " a" + QByteArray::number(index) + "=\"1\"";
    wide += "/>";
    // refusal is only the beginning of the expected reason, so the depth limit need not be
    // repeated here.
    struct Case {
        const char* name;
        QByteArray inserted;
        const char* refusal;
    };
    // Both insertions are well formed, with every opened element closed, so their size is the only
    // ground for refusing them.
    const std::vector<Case> cases = {
        {"wide", missing + wide, "Elements with more than 256 attributes"},
        {"deep", missing + QByteArray("<x>").repeated(100000) + QByteArray("</x>").repeated(100000),
         "Elements nested deeper than"},
    };
    QTemporaryDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString package = QDir(folder.path()).filePath(QString::fromLatin1(c.name) + QStringLiteral(".vgr"));
        QByteArray hostile = text;
        // The insertion goes right behind the opening tag, ahead of the example's own
        // dependencies. The rest of the package is unchanged.
        hostile.replace("<dependencies>", "<dependencies>" + c.inserted);
        QFile file(package);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(hostile), hostile.size());
        // Closing writes out what is still buffered, so the service reads the whole file.
        file.close();

        LogCapture capture;
        const QString output = QDir(folder.path()).filePath(QStringLiteral("out.vgrar"));
        EXPECT_FALSE(service.cookToFile(package, QStringLiteral("Wall"), output));
        EXPECT_FALSE(QFileInfo::exists(output));
        ASSERT_FALSE(capture.messages.empty());
        const Message& last = capture.messages.back();
        EXPECT_EQ(std::get<0>(last), 2);
        const std::string refused =
            "The package '" + package.toStdString() + "' could not be read for the packages it names: " + c.refusal;
        // rfind with position 0 can match only at the very start, so this asks whether the message
        // begins with the expected text and lets it go on after that.
        EXPECT_EQ(std::get<2>(last).rfind(refused, 0), 0u) << std::get<2>(last);
    }
}

TEST(VgrService, SetUpRegistersTheHeadlessDataLayerOnce)
{
    Tev::Vgr::Service& service = Tev::Vgr::Service::instance();
    EXPECT_EQ(&service, &Tev::Vgr::Service::instance());
    EXPECT_NE(service.cookerContext, nullptr);
    // Still one after instance() was called twice here and by other tests: only the first call
    // registers.
    EXPECT_EQ(registeredCount<Tev::Core::CommandManager>(), 1);
    const auto commands = Tev::Core::firstComponent<Tev::Core::CommandManager>();
    ASSERT_TRUE(commands);
    EXPECT_TRUE(commands->flags() & Tev::Core::CommandManager::TraceCommands);
    EXPECT_TRUE(Tev::Core::firstComponent<Tev::Core::UrlAliasesMgr>());
    EXPECT_TRUE(Tev::Core::firstComponent<Tev::SceneLoad::SceneManager>());
    EXPECT_TRUE(Tev::Core::firstComponent<Tev::Font::FontDatabase>());
    EXPECT_TRUE(Tev::Core::firstComponent<Tev::Data::DataModifierAsync>());
    EXPECT_TRUE(Tev::Core::firstComponent<Tev::VGRDataControl::PackagesListManager>());

    const auto surfaces = Tev::Core::firstComponent<Tev::Image::Core::CachedSurfaceMgrComponent>();
    ASSERT_TRUE(surfaces && surfaces->manager());
    // 1073741824 is 1024 x 1024 x 1024 bytes, or 1 GiB. The next check makes sure that the limit
    // set on the component has reached the manager that does the caching.
    EXPECT_EQ(surfaces->memoryLimit(), 1073741824u);
    EXPECT_EQ(surfaces->manager()->statistics().maxMemory, 1073741824u);

    // The versions of the newest updater of project files.
    for (const auto& version : {service.formatVersion, service.updaterVersion}) {
        EXPECT_NE(version.toString(), QStringLiteral("0.0.0.0"));
        EXPECT_EQ(version.toString().split(QLatin1Char('.')).size(), 4);
    }
}

TEST(VgrService, CoreVersionNamesTheSettingsGroupAndDataFolderOfVersionTwo)
{
    // Called for its set-up alone, so that the test also works when it is run by itself.
    Tev::Vgr::Service::instance();
    const Tev::Core::ApplicationVersion& version = Tev::Core::ApplicationVersion::instance();
    EXPECT_EQ(version.major(), 2);
    EXPECT_EQ(version.minor(), 1);
    EXPECT_EQ(version.patch(), 0);
    EXPECT_EQ(version.build(), 36);
    // The full identifier of the source revision.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$")).match(version.commit()).hasMatch())
        << version.commit().toStdString();

    Tev::Core::ApplicationSettings& settings = Tev::Core::ApplicationSettings::instance();
    // The group is named after the major version: 2.1.0 gives "2_x", and the data folder below
    // ends in "/2" in the same way.
    EXPECT_EQ(settings.userPreferences()->group(), QStringLiteral("2_x"));
    // The data folder of the organisation and application, version 2's own.
    EXPECT_TRUE(settings.applicationDataDir().absolutePath().endsWith(
        Tev::Core::ApplicationVersion::applicationName() + QStringLiteral("/2")))
        << settings.applicationDataDir().absolutePath().toStdString();

    // Its command trace lies there, never in the working folder.
    const auto commands = Tev::Core::firstComponent<Tev::Core::CommandManager>();
    ASSERT_TRUE(commands);
    EXPECT_EQ(commands->traceFilePath(), settings.applicationDataDir().absoluteFilePath(QStringLiteral("commands.log")));
}

// GoogleTest runs suites whose names end in DeathTest before the others, so the child process
// starts before other tests have started threads.
TEST(VgrServiceDeathTest, ExitHookEmptiesTheTableAndDropsTheDescriptions)
{
    // The statement runs in a child process, so the release does not touch this one's services.
    // The custom usage is added first so that its absence afterwards shows that the old
    // descriptions are gone. The exit code carries the result: 0 if none of the four components is
    // found and the descriptions were dropped, otherwise 1. _Exit skips static destructors and
    // exit handlers, so nothing that runs later can change that code.
    EXPECT_EXIT(
        {
            Tev::Vgr::Service::instance();
            ASSERT_TRUE(Tev::VGRDataControl::DataDescAccessor::instance());
            Tev::VGRData::Desc::OutputUsage::instance()->addEntry(QStringLiteral("customUsage"));
            Tev::Vgr::releaseGlobalServices();
            const bool empty = !Tev::Core::firstComponent<Tev::Core::CommandManager>() &&
                               !Tev::Core::firstComponent<Tev::VGRDataControl::PackagesListManager>() &&
                               !Tev::Core::firstComponent<Tev::Image::Core::CachedSurfaceMgrComponent>() &&
                               !Tev::Core::firstComponent<Tev::Core::UrlAliasesMgr>();
            const bool released = Tev::VGRDataControl::DataDescAccessor::instance() == nullptr &&
                                  !Tev::VGRData::Desc::OutputUsage::instance()->contains(QStringLiteral("customUsage"));
            std::_Exit(empty && released ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

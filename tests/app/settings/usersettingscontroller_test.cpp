// The user settings controller on real files in a private application data
// folder: load and save, the file's form, bad files, resets, the asynchronous
// forms and the process-wide holder.
#include "SettingsTestSupport.h"

#include "settings/UserSettingsController.h"
#include "settings/UserSettingsControllerPrivate.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <limits>

using Tev::Settings::UserSettingsController;
using Tev::Settings::UserSettingsControllerPrivate;
using Tev::Settings::UserSettingsDataObject;
using namespace Tev::SettingsTest;

namespace {

// Each test gets its own application data folder through the home member, which is made before the
// test body and destroyed after it. Controllers are local to the tests, so they end while the
// folder still exists.
class UserSettingsControllerTest : public ::testing::Test {
protected:
    void SetUp() override { declareSettingsOnce(); }

    // A controller whose data objects the test can reach.
    std::unique_ptr<UserSettingsController> makeController(UserSettingsControllerPrivate** privatePart = nullptr)
    {
        // The private part is made here and handed to the controller, which owns it. The pointer
        // given back is not owned and must not be used after the controller is gone.
        auto part = std::make_unique<UserSettingsControllerPrivate>();
        if (privatePart)
            *privatePart = part.get();
        return std::make_unique<UserSettingsController>(std::move(part));
    }

    ScopedSettingsHome home;
};

// The ordered form of the JSON type keeps members as they stand in the file, where the plain one
// would sort them by name; the check of the key order depends on it. Text that is not JSON throws,
// which fails the test that called.
nlohmann::ordered_json fileDocument(const QString& path)
{
    const QByteArray text = readBytes(path);
    return nlohmann::ordered_json::parse(text.constData(), text.constData() + text.size());
}

} // namespace

TEST_F(UserSettingsControllerTest, WithoutAFileTheDefaultsHoldAndTheFirstChangeWritesEveryKey)
{
    // The controller loads while it is constructed, so the capture has to exist before it; this
    // order returns in the tests below that look at the log of a first load.
    LogCapture log;
    auto controller = makeController();
    // A first start has no file yet: no error, one line saying so.
    EXPECT_TRUE(log.startingWith("Error while reading settings : ").empty());
    for (const auto& line : log.lines())
        EXPECT_NE(line.severity, Tev::Logger::Error) << line.message;
    const auto notes = log.startingWith("No settings file yet, the defaults are used: ");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].severity, Tev::Logger::Info);
    EXPECT_EQ(notes[0].tag, "UserSettingsController");
    EXPECT_EQ(notes[0].message, "No settings file yet, the defaults are used: " +
                                    QUrl::fromLocalFile(home.settingsFile()).toString().toStdString());
    EXPECT_EQ(controller->settings()->cameraFov(), 45);
    // Falling back to the defaults writes nothing. The file comes into being with the first
    // change.
    EXPECT_FALSE(QFile::exists(home.settingsFile()));

    // The setter saves before it returns, so the file can be read on the next line without running
    // an event loop.
    controller->settings()->setCameraFov(50);
    ASSERT_TRUE(QFile::exists(home.settingsFile()));
    const nlohmann::ordered_json document = fileDocument(home.settingsFile());
    ASSERT_EQ(document.size(), 1u);
    const nlohmann::ordered_json& object = document.at("CrucivelObject");
    EXPECT_EQ(object.at("className"), "Tev::Settings::UserSettingsDataObject");
    EXPECT_EQ(object.at("classVersion"), 400);
    QStringList keys;
    for (const auto& member : object.at("Fields").items())
        keys << QString::fromStdString(member.key());
    // Compared as lists, so this checks the order in the file as well as that no key is missing or
    // extra, although only one setting was changed.
    EXPECT_EQ(keys, Tev::Settings::userSettingsKeys());
    EXPECT_EQ(object.at("Fields").at("cameraFov").dump(), R"({"className":"int","value":50})");
}

TEST_F(UserSettingsControllerTest, EncodingsRoundTripThroughTheFile)
{
    {
        auto controller = makeController();
        Tev::Settings::UserSettingsView* view = controller->settings();
        view->setTextureRotation(0.2f);
        view->setBackgroundGradientTopColor(QColor(QStringLiteral("#202020")));
        view->setExportFilterId(QByteArray("a b/c"));
        view->setExportFilterDisplayNames({{"id one", QStringLiteral("Name é")}});
        view->setExportChannelEnablementStates({{QStringLiteral("height"), false}});
        view->setTextureScale(QVector2D(2.0f, 0.5f));
    }
    const QByteArray text = readBytes(home.settingsFile());
    // 0.2f has no exact form: widened to a double it is 0.20000000298023224, and that is what is
    // written. Narrowed again on reading it gives the same float, so the values can be compared
    // exactly below.
    EXPECT_TRUE(text.contains(R"("textureRotation":{"className":"float","value":0.20000000298023224})"));
    // The colour was given without alpha; the file always spells it out, in front: #202020 becomes
    // #ff202020.
    EXPECT_TRUE(text.contains(R"("backgroundGradientTopColor":{"className":"QColor","value":"#ff202020"})"));
    // Byte arrays are percent-encoded, since they may hold bytes that are not text: the space
    // becomes %20 and the slash %2F.
    EXPECT_TRUE(text.contains(R"("exportFilter":{"className":"QByteArray","value":"a%20b%2Fc"})"));
    EXPECT_TRUE(text.contains(R"("textureScale":{"className":"QVector2D","x":2.0,"y":0.5})"));
    // A map is written as a list of pairs, each with the members first and second that carry their
    // own class names.
    EXPECT_TRUE(text.contains(R"("exportChannelEnablementStates":{"content":{"className":"QVector","value":[{"first":{"className":"QString","value":"height"},"second":{"className":"bool","value":false}}]}})"));

    auto reloaded = makeController();
    Tev::Settings::UserSettingsView* view = reloaded->settings();
    EXPECT_EQ(view->textureRotation(), 0.2f);
    EXPECT_EQ(view->backgroundGradientTopColor(), QColor(0x20, 0x20, 0x20, 0xff));
    EXPECT_EQ(view->exportFilterId(), QByteArray("a b/c"));
    // The extra parentheses keep the macro from taking the commas inside the braces for separators
    // of its arguments.
    EXPECT_EQ(view->exportFilterDisplayNames(),
              (Tev::Settings::ExportFilterDisplayNames{{"id one", QStringLiteral("Name é")}}));
    EXPECT_EQ(view->exportChannelEnablementStates(),
              (Tev::Settings::ExportChannelEnablementStates{{QStringLiteral("height"), false}}));
    EXPECT_EQ(view->textureScale(), QVector2D(2.0f, 0.5f));
}

TEST_F(UserSettingsControllerTest, ACurrentFileLoadsItsValuesAndEmptyCacheFoldersGetTheirDefaults)
{
    // The file is put in place before the controller is made, because the constructor is what
    // loads it.
    writeBytes(home.settingsFile(), fixture("userSettings_v400.json"));
    auto controller = makeController();
    Tev::Settings::UserSettingsView* view = controller->settings();
    EXPECT_EQ(view->viewportLogResolution(), 12);
    EXPECT_EQ(view->textureOffset(), QVector2D(0.25f, -0.5f));
    EXPECT_EQ(view->textureRotation(), 0.2f);
    EXPECT_EQ(view->backgroundGradientBottomColor(), QColor(0xff, 0, 0, 0x80));
    EXPECT_EQ(view->userMeshPaths(), (QStringList{"/meshes/a.obj", "/meshes/b.fbx"}));
    EXPECT_EQ(view->exportUnselectedFilters(), (QByteArrayList{"x%y", "plain"}));
    // The length is given because the value starts with a zero byte, at which a plain C string
    // would end. The four bytes are 0, 0xff, i and d.
    EXPECT_EQ(view->lastOpenedProjectId(), QByteArray("\0\xffid", 4));
    // The default is 45, so the 0 shows that defaults are not filled in for a file that was
    // loaded. The two cache folders below are the exception.
    EXPECT_EQ(view->cameraFov(), 0);
    EXPECT_EQ(view->meshPath(), QString());
    EXPECT_EQ(view->renderableCacheFolderPath(), Tev::Settings::defaultRenderableCacheFolderPath());
    EXPECT_EQ(view->thumbnailCacheFolderPath(), Tev::Settings::defaultThumbnailCacheFolderPath());
    // Restoring the cache folders is no change: the file is as it was.
    EXPECT_EQ(readBytes(home.settingsFile()), fixture("userSettings_v400.json"));
}

// Each row puts a file of another version at the same path and makes a new controller, whose
// constructor loads it. The values expected are those after the updaters have run, so a change to
// one updater shows in its row and in the rows of older files that pass through it.
TEST_F(UserSettingsControllerTest, OlderFilesLoadThroughTheUpdaters)
{
    struct Case {
        const char* file;
        int cameraFov;
        bool privacy;
    };
    const Case cases[] = {
        {"userSettings_v100.json", 45, true},
        {"userSettings_v110.json", 45, true},
        {"userSettings_v200.json", 60, true},
        {"userSettings_v300.json", 30, false},
        {"userSettings_v400.json", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeBytes(home.settingsFile(), fixture(c.file));
        auto controller = makeController();
        EXPECT_EQ(controller->settings()->cameraFov(), c.cameraFov);
        EXPECT_EQ(controller->settings()->privacySendStatistics(), c.privacy);
        // The cache folders must not be empty whatever the version of the file, as the default is
        // filled in after the update.
        EXPECT_EQ(controller->settings()->renderableCacheFolderPath().isEmpty(), false);
    }
}

TEST_F(UserSettingsControllerTest, BadFilesAreReportedAndTheSettingsStayAsTheyWere)
{
    // A good file is loaded first, so that there are values to lose: 12 is the witness that a
    // failed load leaves the old settings in place.
    writeBytes(home.settingsFile(), fixture("userSettings_v400.json"));
    auto controller = makeController();
    ASSERT_EQ(controller->settings()->viewportLogResolution(), 12);

    struct Case {
        const char* what;
        QByteArray content;
        const char* reason;
    };
    // Opens the root, the CrucivelObject and the Fields. A row that uses it closes its own field
    // and then these three, hence the four braces at the end of the simple ones.
    const QByteArray head = R"({"CrucivelObject":{"className":"Tev::Settings::UserSettingsDataObject","classVersion":400,"Fields":{)";
    // The reasons tell apart where a load stops. 1e300 is a valid double, so it gets through the
    // JSON parser and is refused when it has to become a float, whose largest value is about
    // 3.4e38. 1e999 is too large even for a double and stops in the parser. The version 500 is
    // beyond the 400 written now, so no updater leads from it.
    const Case cases[] = {
        {"not JSON", "this is not json", "load(): error while reading file: "},
        {"empty object", "{}", "load(): unknown error while reading file: "},
        {"no CrucivelObject", R"({"Other": 1})", "deserializeObjectFromSubnode(): Node not found: CrucivelObject"},
        {"no Fields", R"({"CrucivelObject":{"className":"Tev::Settings::UserSettingsDataObject","classVersion":400}})",
         "Malformed file structure: no Fields attribute"},
        {"another class", R"({"CrucivelObject":{"className":"Other","Fields":{}}})", "checkClassInfo(): wrong type"},
        {"a future version", R"({"CrucivelObject":{"className":"Tev::Settings::UserSettingsDataObject","classVersion":500,"Fields":{}}})",
         "checkClassInfo(): Missing updators"},
        {"a wrong class name", head + R"("cameraFov":{"className":"QString","value":"x"}}}})", "checkClassInfo(): wrong type"},
        {"a wrong JSON type", head + R"("cameraFov":{"className":"int","value":"x"}}}})", "type must be number"},
        {"a float too large", head + R"("textureRotation":{"className":"float","value":1e300}}}})",
         "the number 1e+300 is beyond the range of a float"},
        {"a number overflow", head + R"("textureRotation":{"className":"float","value":1e999}}}})",
         "load(): unknown error while reading file: "},
        {"a pair without second", head + R"("exportFilterDisplayNames":{"content":{"className":"QVector","value":[{"first":{"className":"QByteArray","value":"a"}}]}}}}})",
         "deserializeObjectFromSubnode(): Node not found: second"},
        {"a list without value", head + R"("exportUnselectedFilters":{}}}})", "findArraySubnode(): node not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(home.settingsFile(), c.content);
        LogCapture log;
        // The signal is emitted for a failed load too, exactly once, so whoever waits for it is
        // not left waiting by a bad file.
        QSignalSpy finished(controller.get(), &UserSettingsController::loadingFinished);
        EXPECT_FALSE(controller->loadFromDisk());
        EXPECT_EQ(finished.count(), 1);
        const auto errors = log.startingWith("Error while reading settings : ");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].message.find(c.reason), std::string::npos) << errors[0].message;
        // Checked after every row with the same controller: fields that were read before the error
        // must not reach the settings, so a load swaps in its result as a whole or not at all.
        EXPECT_EQ(controller->settings()->viewportLogResolution(), 12);
        EXPECT_EQ(controller->settings()->exportFormat(), "png");
    }
}

TEST_F(UserSettingsControllerTest, AHugeFileIsRefusedBeforeItIsRead)
{
    {
        QFile file(home.settingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(100 * 1024 * 1024));
    }
    LogCapture log;
    auto controller = makeController();
    const auto errors = log.startingWith("Error while reading settings : load(): file too large: ");
    EXPECT_EQ(errors.size(), 1u);
    // A refused file at the first load leaves the defaults, just as a missing one does; only the
    // log differs.
    EXPECT_EQ(controller->settings()->cameraFov(), 45);
}

TEST_F(UserSettingsControllerTest, AFileWithOneKeyLoadsThatKeyAndEmptyValuesElsewhere)
{
    // No file and a file with missing keys are treated differently. Without a file the defaults
    // hold, such as 45 for cameraFov; a key missing from a file gives the empty value of its type:
    // 0, false, an invalid colour.
    writeBytes(home.settingsFile(),
               R"({"CrucivelObject":{"className":"Tev::Settings::UserSettingsDataObject","classVersion":400,)"
               R"("Fields":{"exportFormat":{"className":"QString","value":"tga"},)"
               R"("renderableCacheFolderPath":{"className":"QString","value":""}}}})");
    auto controller = makeController();
    Tev::Settings::UserSettingsView* view = controller->settings();
    EXPECT_EQ(view->exportFormat(), "tga");
    EXPECT_EQ(view->viewportLogResolution(), 0);
    EXPECT_EQ(view->textureScale(), QVector2D(0, 0));
    EXPECT_FALSE(view->checkUpdatesAtStartup());
    EXPECT_FALSE(view->backgroundGradientTopColor().isValid());
    // One cache folder is in the file as an empty string and the other is not there at all. Both
    // end up with their default, since a missing key reads as an empty string.
    EXPECT_EQ(view->renderableCacheFolderPath(), Tev::Settings::defaultRenderableCacheFolderPath());
    EXPECT_EQ(view->thumbnailCacheFolderPath(), Tev::Settings::defaultThumbnailCacheFolderPath());
}

// The file is outside input: each number comes back inside the range the
// program offers for it, with a warning that names it.
TEST_F(UserSettingsControllerTest, NumbersOutOfTheirRangeAreClampedAsTheyAreRead)
{
    // Seven settings, six of them out of range. 1e30 still fits a float, so it is clamped to 6
    // with a warning, where a number no float can hold would make the whole load fail.
    writeBytes(home.settingsFile(),
               R"({"CrucivelObject":{"className":"Tev::Settings::UserSettingsDataObject","classVersion":400,"Fields":{)"
               R"("shaderNumberOfSamples":{"className":"int","value":1000000000},)"
               R"("shaderShadowsNumberPerFrame":{"className":"int","value":-5},)"
               R"("cameraFov":{"className":"int","value":100000},)"
               R"("environmentLogExposure":{"className":"float","value":1e30},)"
               R"("textureScale":{"className":"QVector2D","x":1e9,"y":3.0},)"
               R"("assetLoadLockerCacheSize":{"className":"int","value":2000000000},)"
               R"("viewportLogResolution":{"className":"int","value":11}}}})");
    LogCapture log;
    auto controller = makeController();
    Tev::Settings::UserSettingsView* view = controller->settings();
    // A value goes to the nearer end of its range: 1000000000 comes down to 64, and the -5 below
    // comes up to 1.
    EXPECT_EQ(view->shaderNumberOfSamples(), 64);
    EXPECT_EQ(view->shaderShadowsNumberPerFrame(), 1);
    EXPECT_EQ(view->cameraFov(), 120);
    EXPECT_EQ(view->environmentLogExposure(), 6.0f);
    // Each component is clamped by itself: x goes from 1e9 to 16 while y keeps its 3.
    EXPECT_EQ(view->textureScale(), QVector2D(16, 3));
    EXPECT_EQ(view->viewportLogResolution(), 11);
    const auto warnings = log.startingWith("load(): ");
    // One warning for each setting and not for each component. The asset cache size is counted
    // here although its clamped value is not looked at; the seventh setting, 11, is in range and
    // must not be named.
    EXPECT_EQ(warnings.size(), 6u);
    for (const auto& warning : warnings) {
        EXPECT_NE(warning.message.find("is out of range"), std::string::npos) << warning.message;
        EXPECT_EQ(warning.message.find("viewportLogResolution"), std::string::npos) << warning.message;
    }
}

// The settings file as a link: the save never writes through it, and the
// settings are not lost either. The link gives way to the settings file.
TEST_F(UserSettingsControllerTest, ALinkedFileIsReplacedNotWrittenThrough)
{
    const QString elsewhere = QDir(home.root()).filePath("elsewhere.json");
    writeBytes(elsewhere, "someone else's file");
    // The link stands where the settings file belongs and leads to the other file, so an ordinary
    // open for writing would change that one.
    ASSERT_TRUE(QFile::link(elsewhere, home.settingsFile()));
    LogCapture log;
    auto controller = makeController();
    controller->settings()->setCameraFov(77);
    EXPECT_EQ(readBytes(elsewhere), "someone else's file");
    EXPECT_FALSE(QFileInfo(home.settingsFile()).isSymLink());
    EXPECT_TRUE(readBytes(home.settingsFile()).contains(R"("cameraFov":{"className":"int","value":77})"));
    // Replacing the link is not silent: the save logs one line about it.
    EXPECT_EQ(log.startingWith("save(): ").size(), 1u);
}

TEST_F(UserSettingsControllerTest, AFailedSaveKeepsTheOldFileAndTheNewValues)
{
    // The private part is needed to reach the data object itself.
    UserSettingsControllerPrivate* part = nullptr;
    auto controller = makeController(&part);
    controller->settings()->setCameraFov(33);
    const QByteArray before = readBytes(home.settingsFile());
    ASSERT_TRUE(before.contains(R"("cameraFov":{"className":"int","value":33})"));

    // A value JSON cannot hold, put on the object behind the view's back.
    LogCapture log;
    // An assignment to a field of the data object saves just as a setter of the view does.
    // Infinity has no form in JSON, so the save is refused by name before the old file is touched.
    part->data->shaderShadowsOpacity = std::numeric_limits<float>::infinity();
    EXPECT_EQ(readBytes(home.settingsFile()), before);
    auto errors = log.startingWith("Error while writing settings : ");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].message.find("save(): the setting shaderShadowsOpacity is not a finite number"),
              std::string::npos);
    // The value must be finite again before the next part; otherwise the later saves would fail
    // for this reason and not for the missing folder.
    part->data->shaderShadowsOpacity = 1.0f;

    // A folder that does not exist: nothing is created, the values stay.
    log.clear();
    const QString missing = QDir(home.root()).filePath("missing/userSettings.json");
    controller->setSettingsFilePath(missing);
    // The setter cannot return a failure: the new value stays in memory and the error is only
    // logged. An explicit saveToDisk() reports it by returning false.
    controller->settings()->setCameraFov(34);
    EXPECT_FALSE(QDir(QDir(home.root()).filePath("missing")).exists());
    errors = log.startingWith("Error while writing settings : save(): cannot open file: ");
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(controller->settings()->cameraFov(), 34);
    EXPECT_FALSE(controller->saveToDisk());
}

TEST_F(UserSettingsControllerTest, ResetSavesOncePerChangeAndAnnouncesEverySetting)
{
    UserSettingsControllerPrivate* part = nullptr;
    auto controller = makeController(&part);
    Tev::Settings::UserSettingsView* view = controller->settings();
    // The channel states are set to something recognisable because the reset is expected to leave
    // them alone.
    const Tev::Settings::ExportChannelEnablementStates states{{QStringLiteral("normal"), true}};
    view->setExportChannelEnablementStates(states);
    view->setCameraFov(20);
    view->setExportFormat(QStringLiteral("png"));
    view->setEnvironmentVisible(true);

    // The spies come after the setters, so they count only what the reset does.
    QSignalSpy changes(part->data.get(), &Tev::Data::SerializableData::changed);
    QSignalSpy fov(view, &Tev::Settings::UserSettingsView::cameraFovChanged);
    QSignalSpy states_(view, &Tev::Settings::UserSettingsView::exportChannelEnablementStatesChanged);
    QSignalSpy meshAO(view, &Tev::Settings::UserSettingsView::meshAOPathChanged);
    controller->resetSettings();
    // Four settings were set above but only three change back, as the channel states keep their
    // value. Settings that are already at their default cause no change, and so no save.
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(fov.count(), 1);
    // The view announces more than what changed: the channel states kept their value and the mesh
    // AO path was never set, yet each is announced once. A listener must not take the signal as
    // proof of a new value.
    EXPECT_EQ(states_.count(), 1);
    EXPECT_EQ(meshAO.count(), 1);
    EXPECT_EQ(view->cameraFov(), 45);
    EXPECT_EQ(view->exportChannelEnablementStates(), states);
    const QByteArray text = readBytes(home.settingsFile());
    EXPECT_TRUE(text.contains(R"("cameraFov":{"className":"int","value":45})"));
    EXPECT_TRUE(text.contains(R"("exportFormat":{"className":"QString","value":"vgrar"})"));
}

TEST_F(UserSettingsControllerTest, ARelativeFileNameLivesInTheApplicationDataFolder)
{
    auto controller = makeController();
    QSignalSpy pathChanged(controller.get(), &UserSettingsController::settingsFilePathChanged);
    controller->setSettingsFilePath(QStringLiteral("other.json"));
    // The same name a second time is no change, so the signal is emitted only once.
    controller->setSettingsFilePath(QStringLiteral("other.json"));
    EXPECT_EQ(pathChanged.count(), 1);
    // The path is given back as it was set; only the URL is resolved against the application data
    // folder.
    EXPECT_EQ(controller->settingsFilePath(), "other.json");
    EXPECT_EQ(controller->settingsFileUrl(), QUrl::fromLocalFile(QDir(home.appDataPath()).filePath("other.json")));

    writeBytes(QDir(home.appDataPath()).filePath("other.json"), fixture("userSettings_v200.json"));
    EXPECT_TRUE(controller->loadFromDisk());
    EXPECT_EQ(controller->settings()->cameraFov(), 60);
    // Swapping in a loaded object is no change of its own.
    EXPECT_FALSE(QFile::exists(home.settingsFile()));
    // The next change goes to the new file, so the name set above holds for saving as well as for
    // loading.
    controller->settings()->setCameraFov(61);
    EXPECT_TRUE(readBytes(QDir(home.appDataPath()).filePath("other.json")).contains(R"("value":61)"));
}

TEST_F(UserSettingsControllerTest, TheAsynchronousLoadSwapsOnTheMainThreadLater)
{
    // Made before the file is written, so it starts with the defaults; the 60 seen later can come
    // only from the asynchronous load.
    auto controller = makeController();
    writeBytes(home.settingsFile(), fixture("userSettings_v200.json"));
    QSignalSpy finished(controller.get(), &UserSettingsController::loadingFinished);
    QSignalSpy fov(controller->settings(), &Tev::Settings::UserSettingsView::cameraFovChanged);
    QFuture<bool> future;
    {
        // The operation is destroyed at the end of this block while the load may still be running.
        // It does not wait on destruction, and the future kept outside follows the work to its
        // end.
        Tev::Async::AsyncOperation<bool> operation = controller->loadFromDiskAsync();
        EXPECT_FALSE(operation.waitOnDestruction());
        future = operation.future();
    }
    // Returned before anything was swapped in.
    EXPECT_EQ(controller->settings()->cameraFov(), 45);
    // No event loop has run on this thread since the call, so the result cannot have been swapped
    // in yet, however fast the reading was. That makes the two checks certain rather than a matter
    // of timing.
    EXPECT_EQ(finished.count(), 0);
    // Waits for the signal and not for the future, because the signal tells that the result has
    // arrived in the controller.
    ASSERT_TRUE(Tev::Test::waitUntil([&] { return finished.count() == 1; }));
    EXPECT_TRUE(future.isFinished());
    EXPECT_TRUE(future.result());
    EXPECT_EQ(controller->settings()->cameraFov(), 60);
    EXPECT_EQ(fov.count(), 1);

    // A failed asynchronous load changes nothing.
    writeBytes(home.settingsFile(), "{ broken");
    LogCapture log;
    auto failing = controller->loadFromDiskAsync();
    // The spy is the one from the first load, so the second end brings its count to two.
    ASSERT_TRUE(Tev::Test::waitUntil([&] { return finished.count() == 2; }));
    EXPECT_FALSE(failing.future().result());
    EXPECT_EQ(controller->settings()->cameraFov(), 60);
    EXPECT_EQ(log.startingWith("Error while reading settings : load(): error while reading file: ").size(), 1u);
}

TEST_F(UserSettingsControllerTest, TheAsynchronousSaveWritesWhatWasSetWhenItStarted)
{
    auto controller = makeController();
    const QString path = QDir(home.appDataPath()).filePath("async.json");
    // An absolute path is used as it is; only a relative one is placed in the application data
    // folder.
    controller->setSettingsFilePath(path);
    controller->settings()->setShaderNumberOfSamples(64);
    {
        // The operation starts with 64 samples and the setter below saves 128 while it may still
        // be under way. Whichever finishes first, the file must end with 128: the older state may
        // not be written over the newer one.
        auto operation = controller->saveToDiskAsync();
        // A later change, saved at once on this thread, is never overwritten by it.
        controller->settings()->setShaderNumberOfSamples(128);
        QFuture<bool> future = operation.future();
        // This blocks the thread without running its event loop, so the save must be able to
        // finish without the main thread; otherwise the test would hang here.
        future.waitForFinished();
        // The save reports success even if the newer state was already in the file.
        EXPECT_TRUE(future.result());
    }
    EXPECT_TRUE(readBytes(path).contains(R"("shaderNumberOfSamples":{"className":"int","value":128})"));
    auto again = controller->saveToDiskAsync();
    QFuture<bool> future = again.future();
    future.waitForFinished();
    EXPECT_TRUE(readBytes(path).contains(R"("shaderNumberOfSamples":{"className":"int","value":128})"));
}

TEST_F(UserSettingsControllerTest, TheHolderPublishesItsControllerWhileItLives)
{
    // The holder is the only source of the pointer, so this also requires that no other holder is
    // alive in the test program.
    EXPECT_EQ(Tev::Settings::UserSettingsSingleton::controller(), nullptr);
    {
        Tev::Settings::UserSettingsSingleton holder;
        ASSERT_NE(Tev::Settings::UserSettingsSingleton::controller(), nullptr);
        EXPECT_EQ(Tev::Settings::UserSettingsSingleton::controller()->settings()->cameraFov(), 45);
        // The dispatch of the pre-configuration takes a consumer, so the published controller has
        // to be reachable through that interface by way of Qt's own cast.
        EXPECT_NE(qobject_cast<Tev::Settings::ResourcesPreConfigurationConsumer*>(
                      Tev::Settings::UserSettingsSingleton::controller()),
                  nullptr);
    }
    // The pointer goes back to null with the holder. Code that runs late in the shutdown has to
    // ask again and check, and not keep the pointer.
    EXPECT_EQ(Tev::Settings::UserSettingsSingleton::controller(), nullptr);
}

// The user settings data object: its defaults, its resets, its registration
// and the updaters that bring files of every older version to version 400.
#include "SettingsTestSupport.h"

#include "settings/SettingsPaths.h"
#include "settings/UserSettingsDataObject.h"

#include "data/serialization/ClassRegistry.h"
#include "data/serialization/ObjectSerialization.h"

#include "core/Exception.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

using Tev::Settings::UserSettingsDataObject;
using namespace Tev::SettingsTest;

namespace {

// Gives every test a fresh settings home and compares the data object's fields with literal values
// after construction, a reset, a clone or a load from disk. The home is a member, so it is built
// before SetUp registers the type and goes only after the test's own objects; path defaults are
// expected to match it. Loads of stored files go through loadFixture, which first writes the file
// into that home. Change counts come from spies created after the preparing writes, so those
// writes are not counted.
class UserSettingsDataObjectTest : public ::testing::Test {
protected:
    void SetUp() override { declareSettingsOnce(); }
    ScopedSettingsHome home;
};

// Loads a fixture straight through the data module, as the controller does.
void loadFixture(const ScopedSettingsHome& home, const QString& name, UserSettingsDataObject& object)
{
    // The loader takes a file URL, so the fixture's bytes are first written under the home. An
    // exception from the load is not caught here and fails the calling test.
    const QString path = QDir(home.root()).filePath(name);
    writeBytes(path, fixture(name));
    Tev::Data::loadObjectFromFile(QUrl::fromLocalFile(path), object);
}

} // namespace

TEST_F(UserSettingsDataObjectTest, ANewObjectHoldsTheKeyTableDefaults)
{
    UserSettingsDataObject object;
    EXPECT_EQ(object.viewportLogResolution.value(), 10);
    EXPECT_EQ(object.textureOffset.value(), QVector2D(0, 0));
    EXPECT_EQ(object.textureRotation.value(), 0.0f);
    EXPECT_EQ(object.textureScale.value(), QVector2D(2, 2));
    EXPECT_EQ(object.meshPath.value(), "qrc:/meshes/sphere_normalized.obj");
    EXPECT_FALSE(object.meshChosenByUser.value());
    EXPECT_TRUE(object.meshAOPath.value().isEmpty());
    EXPECT_TRUE(object.userMeshPaths.value().isEmpty());
    EXPECT_EQ(object.meshAOMixingMode.value(), 1);
    EXPECT_EQ(object.meshNormalMixingMode.value(), 1);
    EXPECT_EQ(object.environmentMapPath.value(), "qrc:/hdri/panorama.hdr");
    EXPECT_FALSE(object.environmentVisible.value());
    EXPECT_EQ(object.backgroundGradientTopColor.value(), QColor(0x20, 0x20, 0x20, 0xff));
    EXPECT_EQ(object.backgroundGradientBottomColor.value(), QColor(0x20, 0x20, 0x20, 0xff));
    EXPECT_EQ(object.cameraFov.value(), 45);
    EXPECT_TRUE(object.cameraPerspective.value());
    EXPECT_EQ(object.shaderNumberOfSamples.value(), 16);
    EXPECT_EQ(object.shaderDisplacementMode.value(), 2);
    // Floats are compared without tolerance. The default has to be the float nearest to 0.2, since
    // a double 0.2 would compare unequal to 0.2f.
    EXPECT_EQ(object.shaderDisplacementAmplitude.value(), 0.2f);
    EXPECT_EQ(object.shaderDisplacementQuality.value(), 0.1f);
    EXPECT_EQ(object.shaderShadowsOpacity.value(), 1.0f);
    EXPECT_EQ(object.shaderShadowsNumberPerFrame.value(), 4);
    EXPECT_EQ(object.materialWorkflowType.value(), 0);
    // The cache folders depend on the home, so no literal path can be expected. The checks pin
    // that the path is absolute, its last part and, for the render cache, that it lies in the
    // home's application data.
    EXPECT_TRUE(QDir::isAbsolutePath(object.renderableCacheFolderPath.value()));
    EXPECT_TRUE(object.renderableCacheFolderPath.value().endsWith("/renderCache"));
    EXPECT_TRUE(object.thumbnailCacheFolderPath.value().endsWith("/thumbnailCache"));
    EXPECT_TRUE(object.renderableCacheFolderPath.value().startsWith(home.appDataPath()));
    EXPECT_TRUE(object.privacySendStatistics.value());
    EXPECT_EQ(object.assetLoadLockerCacheSize.value(), 5);
    EXPECT_EQ(object.defaultMaterialsPath.value(), home.materialsPath());
    EXPECT_EQ(object.exportFormat.value(), "vgrar");
    EXPECT_EQ(object.exportLog2Res.value(), -1);
    EXPECT_FALSE(object.exportCreateSubfolder.value());
    EXPECT_TRUE(object.exportCreateSubfolderPerMaterial.value());
    EXPECT_TRUE(object.checkUpdatesAtStartup.value());
    EXPECT_TRUE(object.exportChannelEnablementStates.value().isEmpty());
}

TEST_F(UserSettingsDataObjectTest, TheKeyTableNamesEveryFieldOnce)
{
    UserSettingsDataObject object;
    // Both lists are local copies, so sorting them below leaves the table's own order alone.
    // Comparing them sorted finds a missing, extra or repeated key: a key listed twice would need
    // a field name listed twice to match.
    QStringList keys = Tev::Settings::userSettingsKeys();
    QStringList fields = object.fieldNames();
    EXPECT_EQ(keys.size(), 50);
    keys.sort();
    fields.sort();
    EXPECT_EQ(keys, fields);
    // The order is checked on newly fetched lists, because the local copy has been sorted by now.
    EXPECT_EQ(Tev::Settings::userSettingsKeys().first(), "viewportLogResolution");
    EXPECT_EQ(Tev::Settings::userSettingsKeys().last(), "exportChannelEnablementStates");
}

TEST_F(UserSettingsDataObjectTest, ResetToDefaultsKeepsTheChannelStatesAndNotifiesOnlyChanges)
{
    UserSettingsDataObject object;
    const Tev::Settings::ExportChannelEnablementStates states{{"basecolor", true}, {"normal", false}};
    object.exportChannelEnablementStates = states;
    object.cameraFov = 70;
    object.exportFormat = QStringLiteral("png");
    object.textureScale = QVector2D(1, 1);

    // The spy starts after the four assignments, so it counts just what the reset changes.
    QSignalSpy changes(&object, &Tev::Data::SerializableData::changed);
    object.resetToDefaults();
    // Three fields differ from their defaults and are reset: cameraFov 70 to 45, exportFormat png
    // to vgrar, textureScale (1, 1) to (2, 2). The channel states also differ but are kept, and
    // fields already at their default must stay silent, or the count would rise above 3.
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(object.cameraFov.value(), 45);
    EXPECT_EQ(object.exportFormat.value(), "vgrar");
    EXPECT_EQ(object.textureScale.value(), QVector2D(2, 2));
    EXPECT_EQ(object.exportChannelEnablementStates.value(), states);
}

TEST_F(UserSettingsDataObjectTest, ResetDefaultMaterialsPathChangesOnlyThatSetting)
{
    UserSettingsDataObject object;
    object.defaultMaterialsPath = QStringLiteral("/elsewhere");
    // A second setting away from its default tells the two resets apart: resetToDefaults() would
    // turn this 12 into 45.
    object.cameraFov = 12;
    QSignalSpy changes(&object, &Tev::Data::SerializableData::changed);
    object.resetDefaultMaterialsPath();
    // This must stop the test on a wrong count, since the next line indexes the first recorded
    // signal.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<Tev::Data::FieldEvent>().fieldName, "defaultMaterialsPath");
    EXPECT_EQ(object.defaultMaterialsPath.value(), home.materialsPath());
    EXPECT_EQ(object.cameraFov.value(), 12);
}

TEST_F(UserSettingsDataObjectTest, ASecondRegistrationThrowsAndLeavesTheFirst)
{
    LogCapture log;
    // A try block instead of EXPECT_THROW keeps the exception at hand, so that its exact message
    // can be compared.
    try {
        Tev::Settings::declareType();
        // SetUp has already made sure that the type is declared, so this call is the second one
        // and has to throw. Without an exception, FAIL() ends the test here.
        FAIL() << "no exception";
    } catch (const Tev::Exception::Exception<9, Tev::Exception::Data::SerializationException>& error) {
        EXPECT_STREQ(error.what(), "declareType(): Class Tev::Settings::UserSettingsDataObject already declared.");
    }
    EXPECT_EQ(Tev::Data::getClassVersion(Tev::Settings::userSettingsClassName()), 400);
    // Fatal on purpose: calling front() on an empty result would be undefined behaviour.
    ASSERT_FALSE(log.startingWith("Exception thrown: declareType()").empty());
    EXPECT_EQ(log.startingWith("Exception thrown: declareType()").front().tag, "ClassRegistry");
    // Still creatable by name.
    std::unique_ptr<QObject> created(Tev::Data::newObjectInstance(Tev::Settings::userSettingsClassName()));
    // The cast gives null both for a null result and for an object of another class, so one check
    // covers both. The unique_ptr deletes the instance.
    EXPECT_NE(qobject_cast<UserSettingsDataObject*>(created.get()), nullptr);
}

TEST_F(UserSettingsDataObjectTest, CloneCopiesEverySetting)
{
    UserSettingsDataObject object;
    object.exportFilterDisplayNames = Tev::Settings::ExportFilterDisplayNames{{"id", "Name"}};
    object.shaderShadowsOpacity = 0.5f;
    std::unique_ptr<UserSettingsDataObject> copy(object.clone(nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isEqual(object));
    // Reads one changed field directly, so the test does not rest on isEqual() alone. The default
    // is 1.0, so 0.5 can only have come from the source object.
    EXPECT_EQ(copy->shaderShadowsOpacity.value(), 0.5f);
}

// Each older version receives the updaters from its own version on; members
// the updaters do not write keep the empty value of their type.
TEST_F(UserSettingsDataObjectTest, OlderFilesAreUpdatedToVersion400)
{
    {
        // A new object for each file keeps values loaded from one version from showing up in the
        // checks of the next.
        UserSettingsDataObject object;
        loadFixture(home, "userSettings_v100.json", object);
        // 11 differs from the default 10, so the load itself must have set it.
        EXPECT_EQ(object.viewportLogResolution.value(), 11);
        EXPECT_EQ(object.meshPath.value(), "qrc:/meshes/cube.obj");
        EXPECT_TRUE(object.environmentVisible.value());
        EXPECT_EQ(object.environmentRotation.value(), 0.5f);
        // Supplied by an updater: a field that nobody writes would read 0 after the load, as the
        // sample count below does.
        EXPECT_EQ(object.cameraFov.value(), 45);
        EXPECT_TRUE(object.cameraPerspective.value());
        EXPECT_TRUE(object.privacySendStatistics.value());
        EXPECT_EQ(object.defaultMaterialsPath.value(), home.materialsPath());
        EXPECT_EQ(object.assetLoadLockerCacheSize.value(), 5);
        EXPECT_EQ(object.exportFormat.value(), "vgrar");
        EXPECT_EQ(object.exportLog2Res.value(), -1);
        EXPECT_TRUE(object.exportCreateSubfolderPerMaterial.value());
        EXPECT_TRUE(object.checkUpdatesAtStartup.value());
        // Not written by any updater: the empty value, not the default.
        EXPECT_EQ(object.textureScale.value(), QVector2D(0, 0));
        // A new object holds 1 here and 16 samples below, yet both read 0 after the load. Loading
        // therefore does not fall back on the constructor's defaults for members the file and the
        // updaters leave out.
        EXPECT_EQ(object.meshAOMixingMode.value(), 0);
        EXPECT_EQ(object.shaderNumberOfSamples.value(), 0);
        // The empty value of a QColor is an invalid colour, which is not the same as black.
        EXPECT_FALSE(object.backgroundGradientTopColor.value().isValid());
    }
    {
        UserSettingsDataObject object;
        loadFixture(home, "userSettings_v110.json", object);
        // Version 110 still gets the camera values from an updater, while the version 200 file
        // below keeps its own 60 and false. An updater that ran on too new a file would overwrite
        // them with 45 and true.
        EXPECT_EQ(object.cameraFov.value(), 45);
        EXPECT_TRUE(object.cameraPerspective.value());
        EXPECT_EQ(object.viewportLogResolution.value(), 9);
        EXPECT_EQ(object.shaderNumberOfSamples.value(), 32);
    }
    {
        UserSettingsDataObject object;
        loadFixture(home, "userSettings_v200.json", object);
        EXPECT_EQ(object.cameraFov.value(), 60);
        EXPECT_FALSE(object.cameraPerspective.value());
        EXPECT_EQ(object.textureScale.value(), QVector2D(3.0f, 1.5f));
        EXPECT_TRUE(object.privacySendStatistics.value());
        EXPECT_EQ(object.defaultMaterialsPath.value(), home.materialsPath());
    }
    {
        UserSettingsDataObject object;
        loadFixture(home, "userSettings_v300.json", object);
        EXPECT_EQ(object.cameraFov.value(), 30);
        // The version 200 file ended with true here. At version 300 the setting is the file's own,
        // and false must survive the remaining update.
        EXPECT_FALSE(object.privacySendStatistics.value());
        EXPECT_EQ(object.defaultMaterialsPath.value(), home.materialsPath());
        EXPECT_EQ(object.exportFormat.value(), "vgrar");
    }
    {
        UserSettingsDataObject object;
        loadFixture(home, "userSettings_v400.json", object);
        // No updater runs for a file already at version 400, so nothing supplies 45 and the empty
        // value 0 stays. The materials path and the export format below likewise keep the file's
        // values instead of the updaters'.
        EXPECT_EQ(object.cameraFov.value(), 0);
        EXPECT_FALSE(object.cameraPerspective.value());
        EXPECT_EQ(object.defaultMaterialsPath.value(), "/library/Materials");
        EXPECT_EQ(object.exportFormat.value(), "png");
        EXPECT_EQ(object.exportLog2Res.value(), 0);
        EXPECT_EQ(object.assetLoadLockerCacheSize.value(), 0);
    }
}

TEST_F(UserSettingsDataObjectTest, UpdatersLeaveAnObjectWithoutFieldsAlone)
{
    UserSettingsDataObject object;
    const QString path = QDir(home.root()).filePath("noFields.json");
    // Version 110 is old enough for updaters to apply, but there is no Fields attribute for them
    // to work on. The load has to end in the loader's own malformed structure error.
    writeBytes(path, R"({"CrucivelObject": {"className": "Tev::Settings::UserSettingsDataObject", "classVersion": 110}})");
    // The capture has to be in place before the load, because the message is logged when the
    // exception is thrown.
    LogCapture log;
    EXPECT_THROW(Tev::Data::loadObjectFromFile(QUrl::fromLocalFile(path), object),
                 Tev::Exception::Data::SerializationException);
    EXPECT_FALSE(log.startingWith("Exception thrown: Malformed file structure: no Fields attribute").empty());
}

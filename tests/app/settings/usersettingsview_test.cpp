// The user settings view: one property per setting over the current data
// object, setters that store and announce, and the slot that announces all.
#include "SettingsTestSupport.h"

#include "settings/UserSettingsView.h"

#include <QMetaProperty>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Tev::Settings::UserSettingsDataObject;
using Tev::Settings::UserSettingsView;
using namespace Tev::SettingsTest;

namespace {

// NaN compares unequal even to itself, so a setter's check for an equal value cannot filter it
// out. It takes a separate check to keep it from being stored.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

class UserSettingsViewTest : public ::testing::Test {
protected:
    void SetUp() override { declareSettingsOnce(); }
    ScopedSettingsHome home;
};

// An unknown name gives index -1 and with it an invalid QMetaProperty, not a crash; callers that
// take names from a table check isValid() first.
QMetaProperty property(const QObject& object, const char* name)
{
    const QMetaObject* meta = object.metaObject();
    return meta->property(meta->indexOfProperty(name));
}

// One row of the setter table. The two counts are separate because a setter may announce without
// storing: NaN for an opacity of 1.0 is announced once, changes nothing and reads back as 1.0.
struct SetterCase {
    const char* property;
    QVariant before;   // written to the field first (invalid: leave the default)
    QVariant value;    // passed to the setter
    QVariant stored;   // read back afterwards
    int announcements;
    int changes;       // change notifications of the data object, so saves
};

} // namespace

TEST_F(UserSettingsViewTest, SettersStoreAnnounceAndSkipEqualValues)
{
    // Rotations outside 0 to 1 are wrapped: 1.25 becomes 0.25 and -0.25 becomes 0.75. Whole
    // numbers differ: 1.0 stays, -1.0 becomes 1.0 and 2.0 becomes 0.0. The equality check sees the
    // value before wrapping, so 1.25 over a stored 0.25 is announced but not saved. The 2.0 row
    // starts from 0.5, since from the default 0.0 the wrapped result would be no change.
    const SetterCase cases[] = {
        {"viewportLogResolution", {}, 10, 10, 0, 0},
        {"viewportLogResolution", {}, 12, 12, 1, 1},
        {"cameraFov", {}, -5, -5, 1, 1},
        {"shaderShadowsOpacity", {}, notANumber, 1.0f, 1, 0},
        {"shaderShadowsOpacity", {}, 0.5f, 0.5f, 1, 1},
        {"shaderDisplacementAmplitude", {}, infinity, 0.2f, 1, 0},
        {"environmentRotation", {}, 1.25f, 0.25f, 1, 1},
        {"environmentRotation", 0.25f, 1.25f, 0.25f, 1, 0},
        {"environmentRotation", {}, -0.25f, 0.75f, 1, 1},
        {"environmentRotation", 0.5f, 2.0f, 0.0f, 1, 1},
        {"environmentRotation", {}, 1.0f, 1.0f, 1, 1},
        {"environmentRotation", {}, -1.0f, 1.0f, 1, 1},
        {"environmentRotation", {}, notANumber, 0.0f, 1, 0},
        {"textureScale", {}, QVector2D(notANumber, 2), QVector2D(2, 2), 1, 0},
        {"textureScale", {}, QVector2D(2, 2), QVector2D(2, 2), 0, 0},
        {"textureOffset", {}, QVector2D(0.5f, 0), QVector2D(0.5f, 0), 1, 1},
        {"meshPath", {}, QStringLiteral("qrc:/meshes/sphere_normalized.obj"),
         QStringLiteral("qrc:/meshes/sphere_normalized.obj"), 0, 0},
        {"backgroundGradientTopColor", {}, QColor(Qt::red), QColor(Qt::red), 1, 1},
        {"userMeshPaths", {}, QStringList{"/a.obj"}, QStringList{"/a.obj"}, 1, 1},
        {"exportUnselectedFilters", {}, QVariant::fromValue(QByteArrayList{"f"}),
         QVariant::fromValue(QByteArrayList{"f"}), 1, 1},
        {"cameraPerspectiveEnabled", {}, false, false, 1, 1},
        {"exportFilterId", {}, QByteArray("filter"), QByteArray("filter"), 1, 1},
        {"shaderShadowsNumberPerFrame", {}, 8, 8, 1, 1},
    };
    for (const SetterCase& c : cases) {
        SCOPED_TRACE(std::string(c.property) + " <- " + c.value.toString().toStdString());
        // Every row gets its own data object and view, so a value stored by one row cannot make
        // the next row's value look equal.
        UserSettingsDataObject data;
        UserSettingsView view(&data);
        const QMetaProperty meta = property(view, c.property);
        ASSERT_TRUE(meta.isValid());
        if (c.before.isValid()) {
            // This goes through the property too, so the starting value passes the same setter as
            // the value under test.
            ASSERT_TRUE(meta.write(&view, c.before));
        }
        // Both spies are created after the starting value is written, so they count the tested
        // write alone.
        QSignalSpy announced(&view, meta.notifySignal());
        QSignalSpy changes(&data, &Tev::Data::SerializableData::changed);
        ASSERT_TRUE(meta.write(&view, c.value));
        // A successful write() only says that the setter was called. Whether the value was kept,
        // adjusted or refused shows in this read and the two counts.
        EXPECT_EQ(meta.read(&view), c.stored);
        EXPECT_EQ(announced.count(), c.announcements);
        EXPECT_EQ(changes.count(), c.changes);
    }
}

TEST_F(UserSettingsViewTest, RenamedPropertiesUseTheirFileKeys)
{
    UserSettingsDataObject data;
    UserSettingsView view(&data);
    QSignalSpy changes(&data, &Tev::Data::SerializableData::changed);
    view.setCameraPerspectiveEnabled(false);
    view.setExportFilterId("chosen");
    EXPECT_FALSE(data.cameraPerspective.value());
    EXPECT_EQ(data.exportFilter.value(), QByteArray("chosen"));
    // Stops the test before the indexed reads below if a signal is missing.
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(changes.at(0).at(0).value<Tev::Data::FieldEvent>().fieldName, "cameraPerspective");
    EXPECT_EQ(changes.at(1).at(0).value<Tev::Data::FieldEvent>().fieldName, "exportFilter");
    // Index -1 means that no such property exists, so the file keys are not offered as second
    // names.
    EXPECT_EQ(view.metaObject()->indexOfProperty("cameraPerspective"), -1);
    EXPECT_EQ(view.metaObject()->indexOfProperty("exportFilter"), -1);
    // The one notify signal that does not end in "Changed".
    EXPECT_EQ(property(view, "shaderShadowsNumberPerFrame").notifySignal().name(),
              QByteArray("shaderShadowsComputationNumberPerFrame"));
}

TEST_F(UserSettingsViewTest, EveryPropertyIsAnnouncedOnceAfterALoadOrReset)
{
    UserSettingsDataObject data;
    UserSettingsView view(&data);
    const QMetaObject* meta = view.metaObject();
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    // Starting at propertyOffset() leaves out the properties inherited from the base class, such
    // as QObject's objectName.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        spies.push_back(std::make_unique<QSignalSpy>(&view, meta->property(i).notifySignal()));
    // The same number as the keys in the settings table, so a new setting needs a property here as
    // well.
    ASSERT_EQ(spies.size(), 50u);
    view.emitAllValueChangedSignals();
    // There is a spy per property, not per signal: if two properties shared a signal and it were
    // emitted for both, each would count 2.
    for (std::size_t i = 0; i < spies.size(); ++i)
        EXPECT_EQ(spies[i]->count(), 1) << meta->property(meta->propertyOffset() + int(i)).name();
}

TEST_F(UserSettingsViewTest, TheViewFollowsTheDataObjectItIsGiven)
{
    UserSettingsDataObject first;
    // Held on the heap so that it can be destroyed below while the view still exists.
    auto second = std::make_unique<UserSettingsDataObject>();
    second->cameraFov = 90;
    UserSettingsView view(&first);
    EXPECT_EQ(view.cameraFov(), 45);
    view.setData(second.get());
    EXPECT_EQ(view.cameraFov(), 90);
    view.setCameraFov(10);
    // The write must reach the new object and leave the first one at its default.
    EXPECT_EQ(second->cameraFov.value(), 10);
    EXPECT_EQ(first.cameraFov.value(), 45);
    second.reset();
    // The view has to notice that its data object is gone; a plain pointer would still hold the
    // old address here.
    EXPECT_EQ(view.data(), nullptr);
}

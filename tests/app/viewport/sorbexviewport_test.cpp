/*
 * Shows made-up GPU surfaces to the viewport item and checks what it writes to the materials
 * registered with it. Surfaces are wrapped in views and put into a list model; the model's reset
 * makes the viewport rebuild its map of outputs, keyed by lower-case channel name, and pass
 * texture names, sRGB flags, transparency and the sign of the normal's green channel on to the
 * materials. Channels without a surface read -1. The last test uses a bare viewport and checks its
 * environment path and its answers before an environment exists.
 */
#include "update/CrucGuiLogger.h"
#include "viewport/QQSorbexViewportQt3D.h"
#include "viewport/QQSorbexViewportQt3DPrivate.h"

#include "data/qml/QObjectListModel.h"
#include "renderablebase/CrucSurfaceService.h"
#include "renderablebase/qml/CrucSurfaceView.h"

#include <QSignalSpy>
#include <Qt3DRender/QMaterial>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Tev::CrucGUI::QQSorbexViewportQt3D;
using Tev::QtUtils::QObjectListModel;
using Tev::RenderableBase::CrucSurface;
using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::RenderableBase::CrucSurfaceView;
using Tev::RenderableBase::Usage;

namespace {

// Reaches the outputs the item holds.
class ProbedViewport : public QQSorbexViewportQt3D {
public:
    // A reference to the live map, so its content changes with the next show().
    const std::map<QString, CrucSurfaceSPtr>& heldOutputs() const { return d_base->outputs; }
};

// A GPU surface over a texture name that is never dereferenced here.
CrucSurfaceSPtr gpuSurface(const QString& usage, unsigned texture, int colorSpace)
{
    // The colour space is what steers the checks below: 1 sets a channel's sRGB flag, 2 clears it,
    // and 4 on a normal channel turns the green sign to -1.
    return std::make_shared<CrucSurface>(texture, 4, 4, Usage(usage, usage, 0), 5, colorSpace, false,
                                         GLsync(nullptr), false);
}

// A Qt 3D material as the QML scene declares it: the rendering-parameters
// object and the flags start unset.
struct MaterialUnderTest {
    MaterialUnderTest()
    {
        params.setProperty("transparencyEnabled", false);
        params.setProperty("normalYCoeff", 0.f);
        material.setProperty("renderingParams", QVariant::fromValue<QObject*>(&params));
    }
    // A property that was never written reads 0 here, so a -1 in a test means that the viewport
    // did write it.
    int texture(const char* property) const { return material.property(property).toInt(); }
    // Returned as a QVariant, so that a flag never set can be told from one set to false.
    QVariant flag(const char* property) const { return material.property(property); }
    bool transparent() const { return params.property("transparencyEnabled").toBool(); }
    float normalYCoeff() const { return params.property("normalYCoeff").toFloat(); }

    // Declared before the material, whose property points to it, and so destroyed after it.
    QObject params;
    Qt3DRender::QMaterial material;
};

class ViewportFixture : public ::testing::Test {
protected:
    void SetUp() override { viewport.registerMaterial(&mat.material); }

    // Replaces the model's views by views of `surfaces` (a reset).
    void show(const std::vector<CrucSurfaceSPtr>& surfaces)
    {
        QVector<QObject*> views;
        for (const auto& surface : surfaces)
            views.append(new CrucSurfaceView(surface, &owner));
        // On later calls this reset alone must refresh the viewport, because setOutputs() runs
        // only while another model, or none, is set. The views belong to `owner` and last until
        // the fixture ends.
        model.setObjects(views);
        if (viewport.outputs().value<QObject*>() != &model)
            viewport.setOutputs(QVariant::fromValue(&model));
    }

    Tev::RenderableBase::CrucSurfaceService service; // takes the repeat-wrap requests
    QObject owner;
    QObjectListModel model;
    MaterialUnderTest mat;
    // Declared last and so destroyed first, while the model and the material it works with still
    // exist.
    ProbedViewport viewport;
};

} // namespace

TEST_F(ViewportFixture, ChannelsReachTheMaterialsWithTheirSRGBFlags)
{
    show({gpuSurface("baseColor", 11, 1), gpuSurface("Roughness", 12, 2), gpuSurface("emissive", 13, 1),
          gpuSurface("height", 14, 2)});
    EXPECT_EQ(mat.texture("baseColorTextureId"), 11);
    EXPECT_EQ(mat.flag("baseColorTextureId_isSRGB"), QVariant(true));
    EXPECT_EQ(mat.texture("roughnessTextureId"), 12);
    EXPECT_EQ(mat.flag("roughnessTextureId_isSRGB"), QVariant(false));
    EXPECT_EQ(mat.texture("emissiveTextureId"), 13);
    EXPECT_EQ(mat.flag("emissiveTextureId_isSRGB"), QVariant(true));
    EXPECT_EQ(mat.texture("heightTextureId"), 14);
    // The channels the material lacks show the defaults (not fetched yet: -1).
    EXPECT_EQ(mat.texture("metallicTextureId"), -1);
    EXPECT_FALSE(mat.transparent());
    // The map's own order, sorted by key. "Roughness" was shown with a capital and is held in
    // lower case.
    const std::vector<QString> names{"basecolor", "emissive", "height", "roughness"};
    std::vector<QString> held;
    for (const auto& entry : viewport.heldOutputs())
        held.push_back(entry.first);
    EXPECT_EQ(held, names);
}

TEST_F(ViewportFixture, CaseDifferentNamesFillOneChannelAndTheLaterWins)
{
    show({gpuSurface("BaseColor", 21, 1), gpuSurface("basecolor", 22, 2)});
    EXPECT_EQ(viewport.heldOutputs().size(), 1u);
    EXPECT_EQ(mat.texture("baseColorTextureId"), 22);
    EXPECT_EQ(mat.flag("baseColorTextureId_isSRGB"), QVariant(false));
    // The same two surfaces in the other order, so the result depends on their place in the list
    // and not on the spelling.
    show({gpuSurface("basecolor", 22, 2), gpuSurface("BaseColor", 21, 1)});
    EXPECT_EQ(mat.texture("baseColorTextureId"), 21);
    EXPECT_EQ(mat.flag("baseColorTextureId_isSRGB"), QVariant(true));
}

TEST_F(ViewportFixture, DisplacementIsHeldButShownNowhere)
{
    show({gpuSurface("displacement", 31, 2)});
    EXPECT_EQ(viewport.heldOutputs().count("displacement"), 1u);
    for (const auto& channel : Tev::CrucGUI::viewportChannels())
        EXPECT_EQ(mat.texture(channel.property), -1) << channel.property;
    // The property was not even created on the material, whereas the known channels were set to
    // -1.
    EXPECT_FALSE(mat.material.property("displacementTextureId").isValid());
}

TEST_F(ViewportFixture, OpacitySwitchesTransparencyUntilTheNextRefresh)
{
    show({gpuSurface("opacity", 41, 2)});
    EXPECT_TRUE(mat.transparent());
    EXPECT_EQ(mat.texture("opacityTextureId"), 41);
    // The new list has no opacity, which must clear both the switch and the texture name left by
    // the list before.
    show({gpuSurface("basecolor", 42, 1)});
    EXPECT_FALSE(mat.transparent());
    EXPECT_EQ(mat.texture("opacityTextureId"), -1);
}

// The warm-up's stand-ins go through the transparent passes when asked;
// a material's outputs follow their own opacity meanwhile.
TEST_F(ViewportFixture, StandInTransparencyHoldsOnlyWhileNoMaterialIsShown)
{
    viewport.setStandInTransparency(true);
    EXPECT_TRUE(mat.transparent());
    show({gpuSurface("basecolor", 61, 1)});
    EXPECT_FALSE(mat.transparent()) << "a material without opacity drawn transparent";
    // An empty list counts as no material, so the request made at the start, which was kept
    // meanwhile, applies again.
    show({});
    EXPECT_TRUE(mat.transparent());
    viewport.setStandInTransparency(false);
    EXPECT_FALSE(mat.transparent());
}

TEST_F(ViewportFixture, NormalColourSpaceSetsTheGreenSign)
{
    struct Case {
        int colorSpace;
        float coeff;
    };
    // 4 comes up twice so that the change back from 1 to -1 is tried as well. Only 4 gives -1.
    for (const Case c : {Case{4, -1.f}, Case{5, 1.f}, Case{4, -1.f}, Case{2, 1.f}, Case{0, 1.f}}) {
        show({gpuSurface("Normal", 51, c.colorSpace)});
        EXPECT_EQ(mat.normalYCoeff(), c.coeff) << c.colorSpace;
    }
    show({gpuSurface("normal", 51, 4)});
    // Unlike the texture names, which fall back to -1, the sign is not reset when its channel goes
    // away.
    show({gpuSurface("basecolor", 52, 1)}); // no normal: the last value stays
    EXPECT_EQ(mat.normalYCoeff(), -1.f);
}

TEST_F(ViewportFixture, LateMaterialGetsTheNamesButKeepsItsFlags)
{
    show({gpuSurface("basecolor", 61, 1)});
    MaterialUnderTest late;
    // Set to false beforehand because the base colour on show has colour space 1: had registering
    // written the flags too, this one would now be true.
    late.material.setProperty("baseColorTextureId_isSRGB", false);
    viewport.registerMaterial(&late.material);
    EXPECT_EQ(late.texture("baseColorTextureId"), 61);
    EXPECT_EQ(late.texture("normalTextureId"), -1);
    EXPECT_EQ(late.flag("baseColorTextureId_isSRGB"), QVariant(false));
    // `late` ends with this test body, before the fixture's viewport does, so the viewport must
    // let go of it first.
    viewport.unregisterMaterial(&late.material);
    show({gpuSurface("basecolor", 62, 2)});
    EXPECT_EQ(late.texture("baseColorTextureId"), 61); // no longer registered
    EXPECT_EQ(mat.texture("baseColorTextureId"), 62);
}

TEST_F(ViewportFixture, UnusableSurfacesAreSkipped)
{
    std::vector<std::string> warnings;
    Tev::CrucGUI::crucGuiLogger().setFunction([&warnings](int severity, const std::string& tag, const std::string& m) {
        if (severity == Tev::Logger::Warning)
            warnings.push_back(tag + "|" + m);
    });
    // Three entries give one warning: the null surface is passed over without a word, and the
    // first is refused for want of a channel usage. The metallic one after them still arrives, so
    // an unusable entry does not end the refresh.
    show({gpuSurface("", 71, 2), nullptr, gpuSurface("metallic", 72, 2)});
    // Taken off before the ASSERT below, which may leave the test and end the `warnings` that the
    // function refers to.
    Tev::CrucGUI::crucGuiLogger().setFunction(nullptr);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "QQSorbexViewportQt3D|Tev::CrucGUI::QQSorbexViewportQt3DPrivate::setOutput(): The current "
                           "texture  doesn't have a valid ChannelUsage (no ChannelUse, ChannelUseStr nor Identifier). "
                           "Will not be uploaded to the shader.");
    EXPECT_EQ(viewport.heldOutputs().size(), 1u);
    EXPECT_EQ(mat.texture("metallicTextureId"), 72);

    // Something that is not a list model leaves the viewport without model.
    viewport.setOutputs(QVariant::fromValue<QObject*>(&owner));
    EXPECT_TRUE(viewport.heldOutputs().empty());
    EXPECT_EQ(viewport.outputs().value<QObject*>(), nullptr);
    EXPECT_EQ(mat.texture("metallicTextureId"), -1);
    // Resets the model directly, since show() would set it as the viewport's outputs again and
    // hide whether the old connection is gone.
    model.setObjects({new CrucSurfaceView(gpuSurface("metallic", 73, 2), &owner)});
    EXPECT_EQ(mat.texture("metallicTextureId"), -1); // the old model is disconnected
}

TEST(SorbexViewport, EnvironmentPathAndRays)
{
    QQSorbexViewportQt3D viewport;
    QSignalSpy changed(&viewport, &QQSorbexViewportQt3D::environmentMapPathChanged);
    struct Case {
        const char* written;
        const char* stored;
    };
    // A qrc URL is stored as a resource path with a leading colon and a file URL as a local path;
    // what is already a path stays as written.
    const Case cases[] = {{"qrc:/hdri/panorama.hdr", ":/hdri/panorama.hdr"},
                          {"file:///tmp/sky.hdr", "/tmp/sky.hdr"},
                          {"/tmp/sky.hdr", "/tmp/sky.hdr"},
                          {":/hdri/panorama.hdr", ":/hdri/panorama.hdr"},
                          {"", ""}};
    for (const Case& c : cases) {
        viewport.setEnvironmentMapPath(QString::fromUtf8(c.written));
        EXPECT_EQ(viewport.environmentMapPath(), QString::fromUtf8(c.stored)) << c.written;
    }
    viewport.setEnvironmentMapPath(QString());
    // Five writes in the loop and the one above. The third stores the same /tmp/sky.hdr as the
    // second and still emits.
    EXPECT_EQ(changed.count(), 6); // every write emits, changed or not

    QSignalSpy rotation(&viewport, &QQSorbexViewportQt3D::environmentRotationChanged);
    viewport.setEnvironmentRotation(0.f);
    // A first write of 0 emits here, whereas the orbit camera controller's setter of the same name
    // stays silent for it.
    EXPECT_EQ(rotation.count(), 1);

    EXPECT_EQ(viewport.shadowLightRayCount(), 0);
    // With no rays yet, any index is out of range, a negative one included, and gives the zero
    // vector.
    EXPECT_EQ(viewport.shadowLightRayAt(0), QVector4D(0, 0, 0, 0));
    EXPECT_EQ(viewport.shadowLightRayAt(-1), QVector4D(0, 0, 0, 0));
    EXPECT_EQ(viewport.environmentMap(), -1);
    // A default QMatrix4x4 is the identity, so that is what is read before an environment is
    // loaded, not a zero matrix.
    EXPECT_EQ(viewport.irradianceMatrixRed(), QMatrix4x4());
}

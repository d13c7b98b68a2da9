// "Multiangle To Material": scans rendered on the CPU from a photograph's
// height field, lit from N azimuths at one elevation; the filter's normals
// against the height field's own, and its base colour against the scans'
// mean.
#include "FilterKit.h"
#include "ImageToMaterialReference.h"
#include "MultiangleReference.h"
#include "PhotoReference.h"

#include <epoxy/gl.h>

#include <cmath>

using namespace FilterTest;
using namespace FilterTest::Reference;

// Feeds "Multiangle To Material" sets of scans and judges the result by what is known about each
// set. Scans shaded from a height field must give back its normals, four unrelated photographs
// must average into the base colour, and a single scan must follow the one-photograph formulas.
// Unusual scan counts are only required to give finite values from 0 to 1. Each test sets the scan
// images and the parameters, input_count among them, on the instance before rendering it. Scan
// inputs are numbered from 1, while the vectors that hold the pictures start at 0.
TEST(MultiangleToMaterial, NormalsFromFourAndEightLightsMatchTheHeightField)
{
    FilterRender render("multiangle_to_material.vgrar");
    ASSERT_TRUE(render.ready());
    ASSERT_EQ(render.package().graphs.size(), 1u);
    EXPECT_EQ(userTags(render.package().graphs[0].userTag.c_str())["crucivel::variation::type"], "multi");
    // The side also decides the smoothing below: boxBlur at intensity 2 has a radius of 2 * 256 /
    // 256 - 0.5 = 1.5 pixels, so another side would change the height field and its normals.
    constexpr int kSide = 256;
    // A smoothed photograph as the height field, steep enough to shade.
    const Plane height = boxBlur(luminance(photograph("gravel", kSide)), 2.0);
    // The same normals are used twice: scansOf shades them into the input pictures, and meanAngle
    // compares the rendered normals with them.
    const std::vector<Vec3> normals = surfaceNormals(height, 20.0);
    const std::array<float, 3> albedo = {0.8f, 0.7f, 0.6f};
    struct Case {
        int count;
        double azimuth;
        double elevation;
        int normalFormat;
    };
    // Three lights are the fewest that can settle the three unknowns of a normal scaled by its
    // albedo. The cases also vary the starting azimuth, the elevation and the normal format.
    for (const Case& c : {Case{4, 0.0, 45.0, 0}, Case{8, 30.0, 60.0, 1}, Case{3, 10.0, 50.0, 0}}) {
        SCOPED_TRACE(c.count);
        const std::vector<Picture> scans = scansOf(normals, kSide, c.count, c.azimuth, c.elevation, albedo);
        Nimbra::GraphInstance* instance = render.instance("multiangle_to_material");
        ASSERT_NE(instance, nullptr);
        for (int k = 0; k < c.count; ++k)
            ASSERT_TRUE(render.setImage(*instance, "scan" + std::to_string(k + 1), scans[std::size_t(k)], GL_RGBA8));
        inputNamed<Nimbra::InputInstanceNumerical<int>>(*instance, "input_count")->setValue(c.count);
        // The filter is told the angles the scans were lit with; other values would make it solve
        // for the wrong light directions.
        inputNamed<Nimbra::InputInstanceNumerical<float>>(*instance, "light_azimuth")->setValue(float(c.azimuth));
        inputNamed<Nimbra::InputInstanceNumerical<float>>(*instance, "light_elevation")->setValue(float(c.elevation));
        inputNamed<Nimbra::InputInstanceNumerical<int>>(*instance, "normal_format")->setValue(c.normalFormat);
        const std::map<std::string, Picture> got = render.render(*instance);
        ASSERT_EQ(got.size(), 9u);
        EXPECT_LE(meanAngle(got.at("normal"), normals, c.normalFormat == 1), 2.0);
        // The other normal format reads far off: the surface is not flat.
        EXPECT_GE(meanAngle(got.at("normal"), normals, c.normalFormat != 1), 10.0);
        for (const auto& [name, picture] : got)
            EXPECT_TRUE(finite(picture)) << name;
    }
}

TEST(MultiangleToMaterial, BaseColourIsTheScansMean)
{
    FilterRender render("multiangle_to_material.vgrar");
    ASSERT_TRUE(render.ready());
    const std::vector<std::string> photos = {"brick", "grass", "gravel", "astronaut"};
    Nimbra::GraphInstance* instance = render.instance("multiangle_to_material");
    ASSERT_NE(instance, nullptr);
    Picture mean = photograph(photos[0], 256);
    // The photograph only supplies the size and layout; its pixels are cleared because the loop
    // below adds to them.
    std::fill(mean.rgba.begin(), mean.rgba.end(), 0.0f);
    for (std::size_t k = 0; k < photos.size(); ++k) {
        const Picture scan = photograph(photos[k], 256);
        ASSERT_TRUE(render.setImage(*instance, "scan" + std::to_string(k + 1), scan, GL_RGBA8));
        // Each scan is divided by the count before it is added, so no final division is needed:
        // 0.2, 0.4, 0.6 and 0.8 add up as 0.05 + 0.1 + 0.15 + 0.2 = 0.5.
        for (std::size_t i = 0; i < mean.rgba.size(); ++i)
            mean.rgba[i] += scan.rgba[i] / float(photos.size());
    }
    inputNamed<Nimbra::InputInstanceNumerical<int>>(*instance, "input_count")->setValue(4);
    // Equalizing the light changes the base colour, so the plain mean can be expected only with it
    // turned off.
    inputNamed<Nimbra::InputInstanceNumerical<float>>(*instance, "light_equalization")->setValue(0.0f);
    const std::map<std::string, Picture> got = render.render(*instance);
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(difference(got.at("baseColor"), mean, c).worst, 1.5f / 255) << c;
}

// One scan is a photograph: every channel follows the formulas of "Image to
// Material" with the package's defaults.
TEST(MultiangleToMaterial, OneScanFollowsThePhotographFormulas)
{
    FilterRender render("multiangle_to_material.vgrar");
    ASSERT_TRUE(render.ready());
    Nimbra::GraphInstance* instance = render.instance("multiangle_to_material");
    ASSERT_NE(instance, nullptr);
    const Picture scan = photograph("brick", 256);
    ASSERT_TRUE(render.setImage(*instance, "scan1", scan, GL_RGBA8));
    inputNamed<Nimbra::InputInstanceNumerical<int>>(*instance, "input_count")->setValue(1);
    const std::map<std::string, Picture> got = render.render(*instance);
    // The flat planes stand where the material variant of "Image to Material" passes the roughness
    // and metallic below it: 0.5 and 0 when there is only a photograph.
    expectClose(got, imageToMaterial(scan, flat(scan, 0.5), flat(scan, 0.0), ImageToMaterialParameters()), kBounds);
}

// Two scans go through the one-photograph formulas; fewer scans than
// "input_count" and counts out of range still give defined channels.
TEST(MultiangleToMaterial, FewScansGiveDefinedChannels)
{
    FilterRender render("multiangle_to_material.vgrar");
    ASSERT_TRUE(render.ready());
    // Each pair is the number of scans set and the input_count claimed. {3, 8} promises five scans
    // that are not there, {0, 4} sets no image at all, and {2, 0} claims none although two are
    // set.
    for (const auto& [scans, count] : std::vector<std::pair<int, int>>{{2, 2}, {1, 1}, {3, 8}, {0, 4}, {2, 0}}) {
        SCOPED_TRACE(std::to_string(scans) + " scans, input_count " + std::to_string(count));
        Nimbra::GraphInstance* instance = render.instance("multiangle_to_material");
        ASSERT_NE(instance, nullptr);
        for (int k = 0; k < scans; ++k)
            ASSERT_TRUE(render.setImage(*instance, "scan" + std::to_string(k + 1), photograph("coffee", 256),
                                        GL_RGBA8));
        inputNamed<Nimbra::InputInstanceNumerical<int>>(*instance, "input_count")->setValue(count);
        const std::map<std::string, Picture> got = render.render(*instance);
        ASSERT_EQ(got.size(), 9u);
        for (const auto& [name, picture] : got) {
            SCOPED_TRACE(name);
            // This comes before the range checks because comparisons with NaN are false, which
            // would make the minimum and maximum meaningless.
            ASSERT_TRUE(finite(picture));
            // The range covers the whole pixel array, alpha included.
            EXPECT_GE(*std::min_element(picture.rgba.begin(), picture.rgba.end()), 0.0f);
            EXPECT_LE(*std::max_element(picture.rgba.begin(), picture.rgba.end()), 1.0f);
        }
    }
}

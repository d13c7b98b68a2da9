// "Image to Material": its two graphs (the image variant on "scan1" and the
// material variant on a base colour) against CPU references of each formula,
// on photographs of the skimage data folder.
#include "FilterKit.h"
#include "ImageToMaterialReference.h"
#include "PhotoReference.h"

#include <epoxy/gl.h>

#include <cmath>

using namespace FilterTest;
using namespace FilterTest::Reference;

namespace {

using Parameters = ImageToMaterialParameters;

void setParameters(Nimbra::GraphInstance& instance, const Parameters& p)
{
    using Float = Nimbra::InputInstanceNumerical<float>;
    inputNamed<Float>(instance, "light_equalization")->setValue(p.lightEqualization);
    inputNamed<Float>(instance, "normal_intensity")->setValue(p.normalIntensity);
    inputNamed<Float>(instance, "roughness_contrast")->setValue(p.roughnessContrast);
    inputNamed<Float>(instance, "ao_strength")->setValue(p.aoStrength);
    inputNamed<Nimbra::InputInstanceNumerical<int>>(instance, "normal_format")->setValue(p.normalFormat);
}

// The mean angle, in degrees, between the normals and straight up.
double meanTilt(const Picture& normal)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < normal.rgba.size(); i += 4) {
        const double x = normal.rgba[i] * 2.0 - 1.0, y = normal.rgba[i + 1] * 2.0 - 1.0,
                     z = normal.rgba[i + 2] * 2.0 - 1.0;
        sum += std::acos(std::min(1.0, std::max(-1.0, z / std::max(std::sqrt(x * x + y * y + z * z), 1e-9))));
    }
    return sum / double(normal.rgba.size() / 4) * 180.0 / M_PI;
}

} // namespace

TEST(ImageToMaterial, HasAnImageAndAMaterialVariantUnderOneName)
{
    FilterRender render("image_to_material.vgrar");
    ASSERT_TRUE(render.ready());
    ASSERT_EQ(render.package().graphs.size(), 2u);
    std::map<std::string, std::string> variations;
    for (const Nimbra::GraphDesc& graph : render.package().graphs) {
        EXPECT_EQ(std::string(graph.label.c_str()), "Image to Material");
        auto tags = userTags(graph.userTag.c_str());
        EXPECT_EQ(tags["crucivel::type"], "filter");
        std::vector<std::string> inputs;
        for (const auto& input : graph.inputs)
            inputs.push_back(input->identifier.c_str());
        variations[tags["crucivel::variation::type"]] = ::testing::PrintToString(inputs);
        EXPECT_EQ(graph.outputs.size(), 9u);
    }
    // "multi" files the image variant under "filterImg", the other under
    // "filterMat".
    ASSERT_EQ(variations.size(), 2u);
    EXPECT_NE(variations["multi"].find("\"scan1\""), std::string::npos) << variations["multi"];
    EXPECT_NE(variations["multi"].find("\"input_count\""), std::string::npos) << variations["multi"];
    EXPECT_NE(variations["multi"].find("\"normal_format\""), std::string::npos) << variations["multi"];
    EXPECT_NE(variations["material"].find("\"baseColor\""), std::string::npos) << variations["material"];
}

TEST(ImageToMaterial, ImageVariantMatchesTheFormulasOnPhotographs)
{
    FilterRender render("image_to_material.vgrar");
    ASSERT_TRUE(render.ready());
    struct Case {
        const char* photo;
        Parameters parameters;
        int log2Side;
    };
    Parameters openGl;
    openGl.normalFormat = 1;
    openGl.normalIntensity = 2.0f;
    openGl.lightEqualization = 0.5f;
    openGl.roughnessContrast = -0.5f;
    // The outputs follow "$outputsize", as the stack sets it to the
    // material's size.
    Parameters unequalized;
    unequalized.lightEqualization = 0.0f;
    for (const Case& c : {Case{"brick", Parameters(), 8}, Case{"astronaut", openGl, 9}, Case{"coffee", Parameters(), 7},
                          Case{"grass", unequalized, 8}}) {
        SCOPED_TRACE(c.photo);
        const Picture photo = photograph(c.photo, 1 << c.log2Side);
        ASSERT_FALSE(photo.empty());
        Nimbra::GraphInstance* instance = render.instance("image_to_material_image");
        ASSERT_NE(instance, nullptr);
        ASSERT_TRUE(render.setImage(*instance, "scan1", photo, GL_RGBA8));
        ASSERT_TRUE(setOutputSize(*instance, c.log2Side));
        setParameters(*instance, c.parameters);
        const std::map<std::string, Picture> got = render.render(*instance);
        expectClose(got, imageToMaterial(photo, flat(photo, 0.5), flat(photo, 0.0), c.parameters), kBounds);
    }
}

TEST(ImageToMaterial, MaterialVariantBuildsOnTheChannelsBelow)
{
    FilterRender render("image_to_material.vgrar");
    ASSERT_TRUE(render.ready());
    const Picture colour = photograph("astronaut", 256);
    const Picture below = photograph("gravel", 256);
    ASSERT_FALSE(colour.empty() || below.empty());
    Nimbra::GraphInstance* instance = render.instance("image_to_material_material");
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(render.setImage(*instance, "baseColor", colour, GL_RGBA8));
    ASSERT_TRUE(render.setImage(*instance, "roughness", below, GL_RGBA8));
    ASSERT_TRUE(render.setImage(*instance, "metallic", photograph("grass", 256), GL_RGBA8));
    const Parameters p;
    const std::map<std::string, Picture> got = render.render(*instance);
    expectClose(got, imageToMaterial(colour, channel(below, 0), channel(photograph("grass", 256), 0), p), kBounds);
}

// A photograph with a bright spot of light on it, as a lamp or the sun
// leaves one: with the light equalized, the base colour loses the spot and so
// do the maps made from the same light, the roughness (no glossy patch where
// the light fell) and the height (no bump); without equalization the spot
// stays in all of them.
TEST(ImageToMaterial, MapsMadeFromTheLightFollowItsEqualization)
{
    FilterRender render("image_to_material.vgrar");
    ASSERT_TRUE(render.ready());
    Picture lit = photograph("grass", 256);
    ASSERT_EQ(lit.width, 256);
    ASSERT_EQ(lit.height, 256);
    // A soft spot three times as bright at its middle, in the upper left.
    const double cx = 80.0, cy = 80.0, radius = 40.0;
    const auto inSpot = [&](int x, int y) { return std::hypot(x - cx, y - cy) < radius * 0.5; };
    for (int y = 0; y < lit.height; ++y)
        for (int x = 0; x < lit.width; ++x) {
            const double d = std::hypot(x - cx, y - cy) / radius;
            const double gain = 1.0 + 2.0 * std::exp(-d * d);
            for (int c = 0; c < 3; ++c)
                lit.channel(x, y, c) = float(std::min(1.0, lit.channel(x, y, c) * gain));
        }
    // The mean of channel 0 in the spot against the lower right quarter.
    const auto spotRatio = [&](const Picture& picture, bool luminance) {
        double spot = 0.0, elsewhere = 0.0;
        int spotCount = 0, elsewhereCount = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const auto p = picture.at(x, y);
                const double value = luminance ? kLuma[0] * p[0] + kLuma[1] * p[1] + kLuma[2] * p[2] : p[0];
                if (inSpot(x, y)) {
                    spot += value;
                    ++spotCount;
                } else if (x >= picture.width / 2 && y >= picture.height / 2) {
                    elsewhere += value;
                    ++elsewhereCount;
                }
            }
        return (spot / spotCount) / (elsewhere / elsewhereCount);
    };
    ASSERT_GT(spotRatio(lit, true), 2.0);
    std::map<float, std::map<std::string, Picture>> renders;
    for (float equalization : {0.0f, 1.0f}) {
        SCOPED_TRACE(equalization);
        Nimbra::GraphInstance* instance = render.instance("image_to_material_image");
        ASSERT_NE(instance, nullptr);
        ASSERT_TRUE(render.setImage(*instance, "scan1", lit, GL_RGBA8));
        ASSERT_TRUE(setOutputSize(*instance, 8));
        Parameters p;
        p.lightEqualization = equalization;
        setParameters(*instance, p);
        renders[equalization] = render.render(*instance);
        ASSERT_EQ(renders[equalization].size(), 9u);
    }
    const auto& even = renders[1.0f];
    const auto& asPhotographed = renders[0.0f];
    EXPECT_NEAR(spotRatio(even.at("baseColor"), true), 1.0, 0.15);
    EXPECT_NEAR(spotRatio(even.at("roughness"), false), 1.0, 0.1);
    EXPECT_GT(spotRatio(asPhotographed.at("baseColor"), true), 2.0);
    EXPECT_LT(spotRatio(asPhotographed.at("roughness"), false), 0.7);
}

// Pictures the filter must survive: every output rendered, finite and in
// [0, 1].
TEST(ImageToMaterial, BadPicturesGiveDefinedChannels)
{
    FilterRender render("image_to_material.vgrar");
    ASSERT_TRUE(render.ready());
    Picture single;
    single.width = single.height = 1;
    single.rgba = {0.3f, 0.6f, 0.9f, 1.0f};
    Picture black = photograph("brick", 64);
    std::fill(black.rgba.begin(), black.rgba.end(), 0.0f);
    Picture white = black;
    std::fill(white.rgba.begin(), white.rgba.end(), 1.0f);
    Picture grey = black;
    std::fill(grey.rgba.begin(), grey.rgba.end(), 0.5f);
    // Out of range and negative values, as a float picture may hold them.
    Picture wide = photograph("astronaut", 128);
    for (std::size_t i = 0; i < wide.rgba.size(); ++i)
        wide.rgba[i] = wide.rgba[i] * 6.0f - 2.0f;
    // Half of it fully transparent.
    Picture transparent = photograph("coffee", 128);
    for (int y = 0; y < transparent.height; ++y)
        for (int x = 0; x < transparent.width / 2; ++x)
            transparent.channel(x, y, 3) = 0.0f;
    // 8192 pixels along one side, one along the other.
    const auto strip = [](int width, int height) {
        Picture p;
        p.width = width;
        p.height = height;
        p.rgba.resize(std::size_t(width) * std::size_t(height) * 4);
        for (std::size_t i = 0; i < p.rgba.size(); ++i)
            p.rgba[i] = (i % 4 == 3) ? 1.0f : float((i * 7919) % 251) / 250.0f;
        return p;
    };
    struct Case {
        const char* name;
        Picture picture;
        std::uint32_t format;
        int inputCount;
    };
    const std::vector<Case> cases = {
        {"one pixel", single, GL_RGBA8, 1},
        {"600 x 400, not a power of two", photograph("coffee"), GL_RGBA8, 1},
        {"8192 x 1", strip(8192, 1), GL_RGBA8, 1},
        {"1 x 8192", strip(1, 8192), GL_RGBA8, 1},
        {"black", black, GL_RGBA8, 1},
        {"white", white, GL_RGBA8, 1},
        {"flat grey", grey, GL_RGBA8, 1},
        {"grey, one channel", photograph("gravel", 128), GL_R8, 1},
        {"16-bit", photograph("astronaut", 128), GL_RGBA16, 1},
        {"float, out of range", wide, GL_RGBA32F, 1},
        {"alpha", transparent, GL_RGBA8, 1},
        {"fewer scans than input_count", photograph("brick", 128), GL_RGBA8, 3},
        {"input_count 0", photograph("brick", 128), GL_RGBA8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Nimbra::GraphInstance* instance = render.instance("image_to_material_image");
        ASSERT_NE(instance, nullptr);
        ASSERT_TRUE(render.setImage(*instance, "scan1", c.picture, c.format));
        inputNamed<Nimbra::InputInstanceNumerical<int>>(*instance, "input_count")->setValue(c.inputCount);
        const std::map<std::string, Picture> got = render.render(*instance);
        ASSERT_EQ(got.size(), 9u);
        for (const auto& [name, picture] : got) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(finite(picture));
            EXPECT_GE(*std::min_element(picture.rgba.begin(), picture.rgba.end()), 0.0f);
            EXPECT_LE(*std::max_element(picture.rgba.begin(), picture.rgba.end()), 1.0f);
        }
        if (c.picture.rgba == black.rgba || c.picture.rgba == white.rgba || c.picture.rgba == grey.rgba) {
            // No relief in a flat picture: a flat height, straight normals,
            // no occlusion.
            EXPECT_LE(difference(got.at("height"), asPicture(flat(got.at("height"), 0.5)), 0).worst, 1e-3f);
            EXPECT_LE(difference(got.at("ambientOcclusion"), asPicture(flat(got.at("height"), 1.0)), 0).worst, 1e-3f);
            EXPECT_LE(meanTilt(got.at("normal")), 0.1);
        }
        if (c.inputCount == 0) {
            // No photograph: a flat grey picture, so a flat material.
            const Picture& base = got.at("baseColor");
            EXPECT_LE(difference(base, asPicture(flat(base, 0.5)), 0).worst, 1.0f / 255 + 1e-4f);
            EXPECT_LE(difference(got.at("height"), asPicture(flat(base, 0.5)), 0).worst, 1e-4f);
        }
    }
}

// A photograph of a plain, evenly lit surface holds only a grey level or two
// of noise: the material stays nearly flat instead of the noise blown up to
// the full height range, while a photograph of a rough surface at the same
// size is not flat.
TEST(ImageToMaterial, EvenlyLitPlainSurfaceStaysNearlyFlat)
{
    FilterRender render("image_to_material.vgrar");
    ASSERT_TRUE(render.ready());
    Picture plain = photograph("gravel", 256);
    ASSERT_EQ(plain.width, 256);
    for (std::size_t i = 0; i < plain.rgba.size(); i += 4) {
        const float noise = float(int((i / 4 * 2654435761u) >> 13) % 3 - 1) / 255.0f;
        for (std::size_t c = 0; c < 3; ++c)
            plain.rgba[i + c] = 0.6f + noise;
        plain.rgba[i + 3] = 1.0f;
    }
    struct Case {
        const char* name;
        Picture picture;
        bool rough;
    };
    for (const Case& c : {Case{"plain", plain, false}, Case{"gravel", photograph("gravel", 256), true}}) {
        SCOPED_TRACE(c.name);
        Nimbra::GraphInstance* instance = render.instance("image_to_material_image");
        ASSERT_NE(instance, nullptr);
        ASSERT_TRUE(render.setImage(*instance, "scan1", c.picture, GL_RGBA8));
        const std::map<std::string, Picture> got = render.render(*instance);
        const Picture& height = got.at("height");
        double farthest = 0.0;
        for (std::size_t i = 0; i < height.rgba.size(); i += 4)
            farthest = std::max(farthest, std::abs(double(height.rgba[i]) - 0.5));
        const double tilt = meanTilt(got.at("normal"));
        if (c.rough) {
            EXPECT_GE(farthest, 0.3);
            EXPECT_GE(tilt, 3.0);
        } else {
            EXPECT_LE(farthest, 0.05);
            EXPECT_LE(tilt, 1.5);
        }
    }
}

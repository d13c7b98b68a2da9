// "Base Material": no inputs, six flat channels from its parameters.
#include "FilterKit.h"

#include <cmath>

using namespace FilterTest;

namespace {

// Checks the "Base Material" archive in two stages: first the package's single graph with its
// label, tag and ordered output usages, then the pixels it renders, once with default parameters
// and once with changed ones. Each expected output is written as a Flat, and expectFlat looks up
// the rendered picture by the same name and compares it. The trailing zeros in a one-channel Flat
// are fillers, which the channel count keeps out of the comparison.
struct Flat {
    std::string output;
    std::array<float, 4> value;
    int channels;
};

// Every pixel of the output equals the value on its first `channels`
// channels, within one 8-bit step.
void expectFlat(const std::map<std::string, Picture>& got, const Flat& flat)
{
    SCOPED_TRACE(flat.output);
    const auto it = got.find(flat.output);
    // A fatal assertion leaves only this helper, so the caller's loop still goes on to the next
    // output.
    ASSERT_NE(it, got.end());
    const Picture& picture = it->second;
    ASSERT_FALSE(picture.empty());
    // Keeps the largest deviation over the whole picture, so a wrong output reports one failure
    // instead of one for each pixel.
    float worst = 0.0f;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            for (int c = 0; c < flat.channels; ++c)
                worst = std::max(worst, std::fabs(picture.at(x, y)[std::size_t(c)] - flat.value[std::size_t(c)]));
    // A value of 0.5 stored in 8 bits comes back as 128/255, about 0.502; that error of 0.002 is
    // inside the limit of about 0.004.
    EXPECT_LE(worst, 1.0f / 255.0f + 1e-4f);
}

} // namespace

TEST(BaseMaterial, IsAFilterWithTheChannelsOfBothWorkflows)
{
    FilterRender render("base_material.vgrar");
    ASSERT_TRUE(render.ready());
    ASSERT_EQ(render.package().graphs.size(), 1u);
    const Nimbra::GraphDesc& graph = render.package().graphs[0];
    EXPECT_EQ(std::string(graph.label.c_str()), "Base Material");
    EXPECT_EQ(userTags(graph.userTag.c_str())["crucivel::type"], "filter");
    std::vector<std::string> usages;
    for (const Nimbra::OutputDesc& output : graph.outputs)
        usages.push_back(output.mainChannelName().c_str());
    // Comparing vectors checks the order of the outputs as well as their names and number.
    EXPECT_EQ(usages, (std::vector<std::string>{"baseColor", "normal", "height", "roughness", "metallic",
                                                "ambientOcclusion", "diffuse", "specular", "glossiness"}));
}

TEST(BaseMaterial, RendersFlatChannelsFromItsParameters)
{
    FilterRender render("base_material.vgrar");
    ASSERT_TRUE(render.ready());
    Nimbra::GraphInstance* instance = render.instance("base_material");
    ASSERT_NE(instance, nullptr);

    const std::map<std::string, Picture> defaults = render.render(*instance);
    ASSERT_EQ(defaults.size(), 9u);
    // A dielectric's specular is 0.04 in linear light, 0.2199 in sRGB.
    for (const Flat& flat : {Flat{"baseColor", {0.5f, 0.5f, 0.5f, 1.0f}, 4}, Flat{"normal", {0.5f, 0.5f, 1.0f, 1.0f}, 3},
                             Flat{"height", {0.5f, 0, 0, 0}, 1}, Flat{"roughness", {0.5f, 0, 0, 0}, 1},
                             Flat{"metallic", {0.0f, 0, 0, 0}, 1}, Flat{"ambientOcclusion", {1.0f, 0, 0, 0}, 1},
                             Flat{"diffuse", {0.5f, 0.5f, 0.5f, 1.0f}, 4},
                             Flat{"specular", {0.2199f, 0.2199f, 0.2199f, 1.0f}, 4},
                             Flat{"glossiness", {0.5f, 0, 0, 0}, 1}})
        expectFlat(defaults, flat);

    auto* colour = inputNamed<Nimbra::InputInstanceNumerical<Nimbra::Math::Vector4<float>>>(*instance, "basecolor");
    auto* roughness = inputNamed<Nimbra::InputInstanceNumerical<float>>(*instance, "roughness");
    auto* metallic = inputNamed<Nimbra::InputInstanceNumerical<float>>(*instance, "metallic");
    auto* height = inputNamed<Nimbra::InputInstanceNumerical<float>>(*instance, "height");
    auto* occlusion = inputNamed<Nimbra::InputInstanceNumerical<float>>(*instance, "ambient_occlusion");
    // One fatal check covers the five lookups, because each pointer is dereferenced right below.
    ASSERT_TRUE(colour && roughness && metallic && height && occlusion);
    colour->setValue(Nimbra::Math::Vector4<float>{0.8f, 0.2f, 0.1f, 1.0f});
    roughness->setValue(0.25f);
    // Fully metallic is what turns the expected diffuse black and makes the expected specular
    // equal to the base colour 0.8, 0.2, 0.1.
    metallic->setValue(1.0f);
    height->setValue(0.75f);
    occlusion->setValue(0.4f);
    // The size is given as a power of two: 5 means 2^5 = 32 pixels, the width expected below.
    ASSERT_TRUE(setOutputSize(*instance, 5));
    const std::map<std::string, Picture> set = render.render(*instance);
    for (const auto& [name, picture] : set)
        EXPECT_EQ(picture.width, 32) << name << ": the channels follow the output size";
    // Glossiness has no parameter of its own here: it is expected as 1 - roughness, so 0.25 gives
    // 0.75.
    for (const Flat& flat : {Flat{"baseColor", {0.8f, 0.2f, 0.1f, 1.0f}, 4}, Flat{"height", {0.75f, 0, 0, 0}, 1},
                             Flat{"roughness", {0.25f, 0, 0, 0}, 1}, Flat{"metallic", {1.0f, 0, 0, 0}, 1},
                             Flat{"ambientOcclusion", {0.4f, 0, 0, 0}, 1},
                             // A metal reflects its colour and diffuses nothing.
                             Flat{"diffuse", {0.0f, 0.0f, 0.0f, 1.0f}, 4},
                             Flat{"specular", {0.8f, 0.2f, 0.1f, 1.0f}, 4}, Flat{"glossiness", {0.75f, 0, 0, 0}, 1}})
        expectFlat(set, flat);
}

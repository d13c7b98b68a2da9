// "Color Variation": the base colour through a gradient of color_1 to
// color_n at its luminance; the other channels pass through.
#include "FilterKit.h"
#include "PhotoReference.h"

#include <epoxy/gl.h>

#include <cmath>

using namespace FilterTest;
using namespace FilterTest::Reference;

namespace {

using Colour = std::array<float, 4>;

// Renders "Color Variation" for several colour counts and compares the base colour with a gradient
// computed on the CPU. This palette feeds both sides: the test writes its eight entries to the
// inputs color_1 to color_8, and gradientReference blends between the first n of them. The other
// five channels each get a different photograph and are compared with their own input, so two
// swapped channels would show.
const std::vector<Colour> kPalette = {{0.9f, 0.1f, 0.1f, 1.0f}, {0.1f, 0.8f, 0.2f, 1.0f}, {0.2f, 0.3f, 0.9f, 1.0f},
                                      {1.0f, 1.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f},
                                      {0.5f, 0.2f, 0.7f, 1.0f}, {0.3f, 0.6f, 0.6f, 1.0f}};

// The n colours evenly spaced over luminance 0 to 1; alpha is the picture's.
Picture gradientReference(const Picture& colour, int n)
{
    // With no colours the picture is expected back unchanged. Going on would also make j equal to
    // -1, an index outside the palette.
    if (n <= 0)
        return colour;
    // Starting from a copy keeps the alpha, since the loop below writes only the first three
    // channels.
    Picture out = colour;
    for (int y = 0; y < colour.height; ++y)
        for (int x = 0; x < colour.width; ++x) {
            const auto c = colour.at(x, y);
            const double L = clamp01(kLuma[0] * c[0] + kLuma[1] * c[1] + kLuma[2] * c[2]);
            // n colours span n - 1 intervals. For n = 3 and a luminance of 0.75, p is 1.5, so i =
            // 1, j = 2 and f = 0.5: halfway between the second and third colours.
            const double p = L * std::max(n - 1, 1);
            // The cap matters at full luminance: for n = 3, p is 2 and i stays at 1, so f = 1
            // gives exactly the last colour. For n = 1 both indices are 0, which gives one flat
            // colour.
            const int i = std::min(int(std::floor(p)), std::max(n - 2, 0));
            const int j = std::min(i + 1, n - 1);
            const double f = clamp01(p - i);
            for (int k = 0; k < 3; ++k)
                out.channel(x, y, k) = float(kPalette[std::size_t(i)][std::size_t(k)] * (1 - f) +
                                             kPalette[std::size_t(j)][std::size_t(k)] * f);
        }
    return out;
}

} // namespace

TEST(ColorVariation, MapsTheBaseColourThroughTheColoursAndPassesTheRestThrough)
{
    FilterRender render("color_variation.vgrar");
    ASSERT_TRUE(render.ready());
    ASSERT_EQ(render.package().graphs.size(), 1u);
    EXPECT_EQ(std::string(render.package().graphs[0].label.c_str()), "Color Variation");
    // Filters render at the graph's output size, 256 pixels unless the
    // stack sets another.
    const Picture colour = photograph("astronaut", 256);
    // The keys serve both as the names of the inputs and as the names of the outputs compared
    // later.
    const std::map<std::string, Picture> channels = {
        {"baseColor", colour},
        {"normal", photograph("coffee", 256)},
        {"height", photograph("brick", 256)},
        {"roughness", photograph("gravel", 256)},
        {"metallic", photograph("grass", 256)},
        {"ambientOcclusion", photograph("camera", 256)},
    };
    // 0 leaves the colour alone, 1 has no interval to blend over, 2 has a single one, and 8 uses
    // the whole palette.
    for (int n : {0, 1, 2, 3, 8}) {
        SCOPED_TRACE(n);
        Nimbra::GraphInstance* instance = render.instance("color_variation");
        ASSERT_NE(instance, nullptr);
        for (const auto& [name, picture] : channels)
            ASSERT_TRUE(render.setImage(*instance, name, picture, GL_RGBA8)) << name;
        inputNamed<Nimbra::InputInstanceNumerical<int>>(*instance, "color_count")->setValue(n);
        // All eight colours are set even when n is smaller, so a colour beyond the count that
        // leaked into the result would fail the comparison.
        for (int k = 0; k < 8; ++k) {
            auto* input = inputNamed<Nimbra::InputInstanceNumerical<Nimbra::Math::Vector4<float>>>(
                *instance, "color_" + std::to_string(k + 1));
            ASSERT_NE(input, nullptr);
            const Colour& c = kPalette[std::size_t(k)];
            input->setValue({c[0], c[1], c[2], c[3]});
        }
        const std::map<std::string, Picture> got = render.render(*instance);
        ASSERT_EQ(got.size(), 9u);
        const Picture want = gradientReference(colour, n);
        for (int c = 0; c < 4; ++c) {
            const Difference d = difference(got.at("baseColor"), want, c);
            EXPECT_LE(d.worst, 1.5f / 255) << "channel " << c;
        }
        for (const char* name : {"normal", "height", "roughness", "metallic", "ambientOcclusion"}) {
            // The normal is compared on three channels, the others on their first alone; alpha is
            // not compared here.
            const int count = std::string(name) == "normal" ? 3 : 1;
            for (int c = 0; c < count; ++c)
                EXPECT_LE(difference(got.at(name), channels.at(name), c).worst, 1.0f / 255 + 1e-4f) << name;
        }
    }
}

// The built-in program that fills its target with one colour from its block.
#include "GlEngineFixture.h"
#include "GlPixels.h"

#include "engine/gl/programs.h"
#include "engine/passes/node_pass.h"

#include <gtest/gtest.h>

#include <vector>

using namespace sorbex;

namespace {

using ColourValueProgram = Tev::Test::GlEngineFixture;

TEST_F(ColourValueProgram, FillsTheTargetWithColorValue)
{
    node_header header;
    header.kind = 13;
    header.size = 0x22;
    header.depth = 3;
    const texture_desc target = node_target_desc(header, 1);
    gpu_pass pass;
    // The program takes no input views. The pass must be begun before its uniform is set, and the
    // uniform set before the draw.
    ASSERT_TRUE(pass.begin_views(*render, 37, reinterpret_cast<const uint8_t*>(&header), target, nullptr, 0,
                                 nullptr, 0));
    // These values are exact in binary, so they can be compared for equality; the negative one and
    // the one above 1 would expose a target that clamps.
    const float colour[4] = {0.25f, -0.5f, 1.5f, 0.75f};
    pass.set_uniform("colorValue", colour, 4);
    texture_view* view = keep(pass.draw());
    ASSERT_NE(view, nullptr);
    // Sixteen texels of four channels, zeroed first; no colour component is zero, so an unwritten
    // texel fails.
    std::vector<float> pixels(4 * 16, 0.0f);
    texture_read_back(*render, *view, pixels.data(), Tev::Test::floatRegion(4, 2, 2), 15);
    for (size_t p = 0; p < 16; ++p)
        for (size_t c = 0; c < 4; ++c)
            ASSERT_EQ(pixels[p * 4 + c], colour[c]) << p << " channel " << c;
}

} // namespace

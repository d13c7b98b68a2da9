// A hand-built graph, bitmap -> levels -> blend with a uniform colour ->
// output, linked by the library and rendered by the engine library on the
// test's GL context, against a CPU reference of the same arithmetic.
#include "GraphKit.h"
#include "LinkerLibrary.h"
#include "RenderKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace LinkerTest;

namespace {

// The chain graph's pixel (x, y), as 8-bit intermediate results leave it.
std::array<float, 4> reference(const std::vector<uint8_t>& pixels, unsigned side, unsigned x, unsigned y)
{
    const float uniform[4] = {0.8f, 0.3f, 0.1f, 1.0f};
    std::array<float, 4> out{};
    for (unsigned c = 0; c < 4; ++c) {
        const float v = pixels[(size_t(y) * side + x) * 4 + c] / 255.0f;
        const float t = std::min(std::max((v - 0.1f) / 0.8f, 0.0f), 1.0f);
        const float levelled = quantised8(0.05f + 0.9f * t);
        const float s = quantised8(uniform[c]);
        // Multiply, opacity 0.6, alpha blended like the colour channels.
        out[c] = quantised8(levelled + (s * levelled - levelled) * 0.6f);
    }
    return out;
}

constexpr unsigned log2Size = 5;
constexpr unsigned side = 1u << log2Size;

// Renders the first output of the linker's binary on the engine library.
std::vector<float> renderFirstOutput(LinkerSession& linker)
{
    std::string binary;
    EXPECT_EQ(linker.link(binary), 0);
    return renderBinary(binary, side);
}

TEST(LinkedRender, ChainMatchesTheCpuReference)
{
    ASSERT_TRUE(LinkerLibrary::instance().missing.empty()) << LinkerLibrary::instance().missing;
    LinkerSession linker(12);
    ASSERT_EQ(linker.push(chainGraph(log2Size, 100).build()), 0);
    const std::vector<float> got = renderFirstOutput(linker);
    ASSERT_EQ(got.size(), size_t(side) * side * 4);
    const std::vector<uint8_t> pixels = patternPixels(log2Size);
    EXPECT_LE(worstDifference(got, side, 4, [&](unsigned x, unsigned y) { return reference(pixels, side, x, y); }),
              1.0f / 255.0f + 1e-5f);
}

TEST(LinkedRender, DerivedOutputSwapsChannelsAndLevelsThem)
{
    ASSERT_TRUE(LinkerLibrary::instance().missing.empty());
    LinkerSession linker(12);
    LinkerLibrary& lib = LinkerLibrary::instance();
    ASSERT_EQ(lib.sorbexLinkerHandleSelectOutputs(linker.handle, 2, 0), 0);
    ASSERT_EQ(linker.push(chainGraph(log2Size, 100).build()), 0);
    SorbexLinkerOutputFormat format{};
    format.format = -1;
    format.mipmaps = -1;
    format.remapped = 1;
    format.uid = 100;
    format.channels[0] = {100, 1, 0.0f, 1.0f};
    format.channels[1] = {100, 0, 0.0f, 1.0f};
    format.channels[2] = {0, 0, 0.5f, 0.5f};
    format.channels[3] = {100, 3, 0.0f, 1.0f};
    format.levelled = 1;
    uint32_t uid = 100;
    ASSERT_EQ(lib.sorbexLinkerHandleCreateOutputEx(linker.handle, &uid, &format), 0);
    const std::vector<float> got = renderFirstOutput(linker);
    ASSERT_EQ(got.size(), size_t(side) * side * 4);
    const std::vector<uint8_t> pixels = patternPixels(log2Size);
    EXPECT_LE(worstDifference(got, side, 4,
                              [&](unsigned x, unsigned y) {
                                  const std::array<float, 4> chain = reference(pixels, side, x, y);
                                  return std::array<float, 4>{chain[1], chain[0], quantised8(0.5f), chain[3]};
                              }),
              1.0f / 255.0f + 1e-5f);
}

} // namespace

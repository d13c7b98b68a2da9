// A hand-built graph, bitmap -> levels -> blend with a uniform colour ->
// output, linked by the library and rendered by the engine library on the
// test's GL context, against a CPU reference of the same arithmetic.
#include "DeviceContext.h"
#include "EngineLibrary.h"
#include "GlPixels.h"
#include "GraphKit.h"
#include "LinkerLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace LinkerTest;

namespace {

float quantised(float v)
{
    return std::round(std::min(std::max(v, 0.0f), 1.0f) * 255.0f) / 255.0f;
}

// The chain graph's pixel (x, y), as 8-bit intermediate results leave it.
std::array<float, 4> reference(const std::vector<uint8_t>& pixels, unsigned side, unsigned x, unsigned y)
{
    const float uniform[4] = {0.8f, 0.3f, 0.1f, 1.0f};
    std::array<float, 4> out{};
    for (unsigned c = 0; c < 4; ++c) {
        const float v = pixels[(size_t(y) * side + x) * 4 + c] / 255.0f;
        const float t = std::min(std::max((v - 0.1f) / 0.8f, 0.0f), 1.0f);
        const float levelled = quantised(0.05f + 0.9f * t);
        const float s = quantised(uniform[c]);
        // Multiply, opacity 0.6, alpha blended like the colour channels.
        out[c] = quantised(levelled + (s * levelled - levelled) * 0.6f);
    }
    return out;
}

constexpr unsigned log2Size = 5;
constexpr unsigned side = 1u << log2Size;

// Renders the first output of the linker's binary on the engine library.
std::vector<float> renderFirstOutput(LinkerSession& linker)
{
    Tev::Test::EngineLibrary& engine = Tev::Test::EngineLibrary::instance();
    engine_context* context = nullptr;
    EXPECT_TRUE(Tev::Test::openDeviceContext(context));
    if (!context)
        return {};
    const void* binary = nullptr;
    uint64_t size = 0;
    EXPECT_EQ(LinkerLibrary::instance().sorbexLinkerHandleLink(linker.handle, &binary, &size), 0);
    std::vector<float> pixels;
    engine_handle* handle = nullptr;
    EXPECT_EQ(engine.sorbexHandleInit(&handle, context, binary, size, nullptr), 0u);
    if (handle) {
        EXPECT_EQ(engine.sorbexHandlePushOutputs(handle, 0, nullptr, 0, nullptr), 0u);
        EXPECT_EQ(engine.sorbexHandleStart(handle, 0), 0u);
        uint32_t name = 0;
        EXPECT_EQ(engine.sorbexHandleGetOutputs(handle, 0, 0, 1, &name), 0u);
        if (name)
            pixels = Tev::Test::takeRgbaFloat(name, size_t(side) * side);
        EXPECT_EQ(engine.sorbexHandleRelease(handle), 0u);
    }
    EXPECT_EQ(engine.sorbexContextRelease(context), 0u);
    return pixels;
}

// The largest difference between the pixels and the reference `want` gives.
template <typename Reference>
float worstDifference(const std::vector<float>& got, Reference want)
{
    float worst = 0.0f;
    for (unsigned y = 0; y < side; ++y)
        for (unsigned x = 0; x < side; ++x) {
            const std::array<float, 4> w = want(x, y);
            for (unsigned c = 0; c < 4; ++c)
                worst = std::max(worst, std::fabs(got[(size_t(y) * side + x) * 4 + c] - w[c]));
        }
    return worst;
}

TEST(LinkedRender, ChainMatchesTheCpuReference)
{
    ASSERT_TRUE(LinkerLibrary::instance().missing.empty()) << LinkerLibrary::instance().missing;
    LinkerSession linker(12);
    ASSERT_EQ(linker.push(chainGraph(log2Size, 100).build()), 0);
    const std::vector<float> got = renderFirstOutput(linker);
    ASSERT_EQ(got.size(), size_t(side) * side * 4);
    const std::vector<uint8_t> pixels = patternPixels(log2Size);
    EXPECT_LE(worstDifference(got, [&](unsigned x, unsigned y) { return reference(pixels, side, x, y); }),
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
    EXPECT_LE(worstDifference(got,
                              [&](unsigned x, unsigned y) {
                                  const std::array<float, 4> chain = reference(pixels, side, x, y);
                                  return std::array<float, 4>{chain[1], chain[0], quantised(0.5f), chain[3]};
                              }),
              1.0f / 255.0f + 1e-5f);
}

} // namespace

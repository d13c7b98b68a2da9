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

TEST(LinkedRender, ChainMatchesTheCpuReference)
{
    ASSERT_TRUE(LinkerLibrary::instance().missing.empty()) << LinkerLibrary::instance().missing;
    Tev::Test::EngineLibrary& engine = Tev::Test::EngineLibrary::instance();
    engine_context* context = nullptr;
    ASSERT_TRUE(Tev::Test::openDeviceContext(context));

    constexpr unsigned log2Size = 5;
    constexpr unsigned side = 1u << log2Size;
    LinkerSession linker(12);
    ASSERT_EQ(linker.push(chainGraph(log2Size, 100).build()), 0);
    const void* binary = nullptr;
    uint64_t size = 0;
    ASSERT_EQ(LinkerLibrary::instance().sorbexLinkerHandleLink(linker.handle, &binary, &size), 0);

    engine_handle* handle = nullptr;
    ASSERT_EQ(engine.sorbexHandleInit(&handle, context, binary, size, nullptr), 0u);
    ASSERT_EQ(engine.sorbexHandlePushOutputs(handle, 0, nullptr, 0, nullptr), 0u);
    ASSERT_EQ(engine.sorbexHandleStart(handle, 0), 0u);
    uint32_t name = 0;
    ASSERT_EQ(engine.sorbexHandleGetOutputs(handle, 0, 0, 1, &name), 0u);
    ASSERT_NE(name, 0u);
    const std::vector<float> got = Tev::Test::takeRgbaFloat(name, size_t(side) * side);
    EXPECT_EQ(engine.sorbexHandleRelease(handle), 0u);
    EXPECT_EQ(engine.sorbexContextRelease(context), 0u);

    const std::vector<uint8_t> pixels = patternPixels(log2Size);
    float worst = 0.0f;
    for (unsigned y = 0; y < side; ++y)
        for (unsigned x = 0; x < side; ++x) {
            const std::array<float, 4> want = reference(pixels, side, x, y);
            for (unsigned c = 0; c < 4; ++c)
                worst = std::max(worst, std::fabs(got[(size_t(y) * side + x) * 4 + c] - want[c]));
        }
    EXPECT_LE(worst, 1.0f / 255.0f + 1e-5f);
}

} // namespace

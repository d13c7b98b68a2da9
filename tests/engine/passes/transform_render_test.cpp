// A linked graph whose host image feeds a transform, a blur, an angled blur
// and a coloured distance field, rendered through the library's exports;
// each output is compared with a reference computed here.
#include "ImageInputRecord.h"
#include "BinaryBuilder.h"
#include "DeviceContext.h"
#include "EngineLibrary.h"
#include "GlPixels.h"
#include "GlTestContext.h"

#include "engine/api/SorbexEngine.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace Tev::Test;

namespace {

constexpr int size = 16; // log2 4 both ways

// The callbacks and the test share this record: onLock fills texture and lent when first asked for
// the image, the other two count. lent has to outlive the lock, because the engine is handed its
// address.
struct RenderLog {
    std::vector<float> pixels;
    uint32_t texture = 0;
    SorbexImageInput lent{};
    int outputs = 0;
    int jobs = 0;
};
// The callbacks reach the log through this pointer, so it is set before they are registered and
// cleared after the context is released.
RenderLog* g_render = nullptr;

void onOutput(engine_handle*, uint32_t, void*) { ++g_render->outputs; }
void onJobDone(engine_handle*, void*) { ++g_render->jobs; }
void onLock(engine_handle*, void*, uint32_t, const void** value, uint32_t*)
{
    if (*value)
        return;
    // The texture is made on the first lock and lent again on later ones, which needs a current GL
    // context at that point. The 32-bit float format keeps the pixels unchanged for the exact
    // comparisons.
    if (!g_render->texture) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, size, size, 0, GL_RGBA, GL_FLOAT, g_render->pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        g_render->texture = name;
        g_render->lent = Tev::Test::textureRecord(name);
    }
    *value = &g_render->lent;
}

// A box of fractional radius r along x (dx = 1) or y, edge texels repeated.
std::vector<float> boxBlur(const std::vector<float>& in, double r, bool alongX)
{
    std::vector<float> out(in.size());
    const int whole = int(std::floor(r));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            for (int c = 0; c < 4; ++c) {
                double sum = 0;
                for (int k = -whole - 1; k <= whole + 1; ++k) {
                    // With r = 3.5, offsets -3 to 3 weigh 1 and the two at -4 and 4 weigh 0.5, 8
                    // in all, which is the 2 * r + 1 divided by below. A whole r gives the outer
                    // pair weight 0.
                    const double weight = std::abs(k) <= whole ? 1.0 : r - whole;
                    const int sx = std::clamp(alongX ? x + k : x, 0, size - 1);
                    const int sy = std::clamp(alongX ? y : y + k, 0, size - 1);
                    sum += weight * in[size_t(sy * size + sx) * 4 + size_t(c)];
                }
                out[size_t(y * size + x) * 4 + size_t(c)] = float(sum / (2 * r + 1));
            }
    return out;
}

class TransformRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tev::Test::openDeviceContext(context));
        log.pixels = randomFloats(size_t(4) * size * size, 91);
        g_render = &log;
        // The casts hide the signatures from the compiler, so each function's parameters must
        // match what the engine passes for that slot.
        lib().sorbexContextSetCallback(context, 2, reinterpret_cast<sorbex_callback>(onOutput));
        lib().sorbexContextSetCallback(context, 4, reinterpret_cast<sorbex_callback>(onJobDone));
        lib().sorbexContextSetCallback(context, 9, reinterpret_cast<sorbex_callback>(onLock));
    }
    void TearDown() override
    {
        if (handle) {
            EXPECT_EQ(lib().sorbexHandleRelease(handle), 0u);
        }
        // The texture belongs to the test, which deletes it once the handle that borrowed it is
        // gone and while the context still exists.
        if (log.texture) {
            GLuint name = log.texture;
            glDeleteTextures(1, &name);
        }
        EXPECT_EQ(lib().sorbexContextRelease(context), 0u);
        g_render = nullptr;
    }
    static EngineLibrary& lib() { return EngineLibrary::instance(); }

    engine_context* context = nullptr;
    engine_handle* handle = nullptr;
    RenderLog log;
};

TEST_F(TransformRender, EveryKindRendersFromAHostImageThroughAHandle)
{
    BinaryBuilder b;
    b.initialValues = {0, 0};
    b.inputs.push_back(binaryInput(SORBEX_TYPE_IMAGE, 16, 5, {0}));
    // Node 0: the host image, float RGBA.
    b.nodes.push_back({nodeRecord(33, 4, 4, 0x08, 0xC0, {16}), {}, false});
    // Node 1: a quarter turn, inline matrix, nearest (filtering clear), no
    // level, float.
    b.nodes.push_back({nodeRecord(5, 4, 4, 0x18, 0x04, {0x1Fu, 0, f32(0), f32(1), f32(-1), f32(0)}), {0}, false});
    // Node 2: blur of intensity 56, radii 3 along both axes.
    b.nodes.push_back({nodeRecord(21, 4, 4, 0x00, 0x0B, {0, f32(56.0f)}), {0}, false});
    // Node 3: angled blur along x, intensity 64: radius 3.5 pixels.
    b.nodes.push_back({nodeRecord(23, 4, 4, 0x00, 0xD4, {0, f32(64.0f), f32(0.0f)}), {0}, false});
    // Node 4: distance of the image's bright pixels, coloured by the image.
    b.nodes.push_back({nodeRecord(43, 4, 4, 0x0C, 0x05, {0, 0, f32(100.0f)}), {0}, false});
    // Node 0 is no output, so names[0] below belongs to node 1 and names[3] to node 4.
    for (uint32_t node = 1; node <= 4; ++node)
        b.outputs.push_back({node, 64, 1, false, SORBEX_TYPE_IMAGE, node});

    const AlignedBytes bytes(b.build());
    ASSERT_EQ(lib().sorbexHandleInit(&handle, context, bytes.data(), bytes.size(), nullptr), 0u);
    ASSERT_EQ(lib().sorbexHandlePushOutputs(handle, 0, nullptr, 0, nullptr), 0u);
    ASSERT_EQ(lib().sorbexHandleStart(handle, 0), 0u);
    // Read straight after the start call, so the job must have finished by the time that call
    // returns.
    EXPECT_EQ(log.jobs, 1);
    EXPECT_EQ(log.outputs, 4);
    std::vector<uint32_t> names(4, 0);
    ASSERT_EQ(lib().sorbexHandleGetOutputs(handle, 0, 0, 4, names.data()), 0u);
    for (uint32_t n : names)
        ASSERT_NE(n, 0u);
    const std::vector<float> turned = readRgbaFloat(names[0], size_t(size) * size);
    const std::vector<float> blurred = readRgbaFloat(names[1], size_t(size) * size);
    const std::vector<float> angled = readRgbaFloat(names[2], size_t(size) * size);
    const std::vector<float> distance = readRgbaFloat(names[3], size_t(size) * size);
    // The test deletes the output textures itself, before the comparisons, since a failing ASSERT
    // there would leave the function and skip it.
    for (uint32_t n : names) {
        GLuint name = n;
        glDeleteTextures(1, &name);
    }

    const std::vector<float>& in = log.pixels;
    // A box over a rectangle is one along x followed by one along y, so two passes of the helper
    // suffice.
    const std::vector<float> box = boxBlur(boxBlur(in, 3.0, true), 3.0, false);
    const std::vector<float> along = boxBlur(in, 3.5, true);
    auto mean = [&](int x, int y) {
        const float* p = &in[size_t(y * size + x) * 4];
        return (p[0] + p[1] + p[2]) / 3.0f;
    };
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const size_t at = size_t(y * size + x) * 4;
            // The quarter turn shows input texel (15 - y, x).
            for (int c = 0; c < 4; ++c) {
                ASSERT_EQ(turned[at + size_t(c)], in[size_t(x * size + 15 - y) * 4 + size_t(c)]) << x << "," << y;
                ASSERT_NEAR(blurred[at + size_t(c)], box[at + size_t(c)], 2e-3f) << x << "," << y;
                ASSERT_NEAR(angled[at + size_t(c)], along[at + size_t(c)], 2e-3f) << x << "," << y;
            }
            // The colour of a nearest bright pixel (mean of red, green and
            // blue above one half).
            int best = 1 << 30;
            // Squared distances are integers, so the search below can compare with != and find
            // ties exactly.
            for (int sy = 0; sy < size; ++sy)
                for (int sx = 0; sx < size; ++sx)
                    if (mean(sx, sy) > 0.5f)
                        best = std::min(best, (sx - x) * (sx - x) + (sy - y) * (sy - y));
            // Fails when the image has no bright pixel at all; real squared distances go up to 15
            // * 15 * 2 = 450.
            ASSERT_LT(best, 1 << 30);
            // Several bright pixels can be equally near, such as one at x - 1 and one at x + 1,
            // and the colour of any of them is accepted. The loops stop at the first that fits.
            bool matches = false;
            for (int sy = 0; sy < size && !matches; ++sy)
                for (int sx = 0; sx < size && !matches; ++sx) {
                    if (mean(sx, sy) <= 0.5f || (sx - x) * (sx - x) + (sy - y) * (sy - y) != best)
                        continue;
                    matches = true;
                    // All four channels must be equal, alpha included: the colour is copied from
                    // one pixel, with no falloff and no blending.
                    for (int c = 0; c < 4; ++c)
                        matches = matches && distance[at + size_t(c)] == in[size_t(sy * size + sx) * 4 + size_t(c)];
                }
            ASSERT_TRUE(matches) << "pixel " << x << "," << y << " shows a nearest bright pixel's colour";
        }
}

} // namespace

// Linked graphs rendered through the library's exports: a host image is
// levelled, multiplied with a uniform colour and turned grey; outputs are
// compared with references computed here, and the callbacks are counted.
#include "BinaryBuilder.h"
#include "EngineLibrary.h"
#include "GlPixels.h"
#include "GlTestContext.h"

#include "engine/SorbexEngine.h"
#include "engine/node_decoder.h"
#include "engine/node_scheduler.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

using namespace Tev::Test;

namespace {

// Sizes are log2 values: 3 and 3 mean an 8 x 8 image, and shifting by their sum gives 64 pixels.
constexpr unsigned lw = 3, lh = 3;
constexpr size_t pixelCount = size_t(1) << (lw + lh);

// Copies the bytes because reading a float through a uint32_t pointer would break the aliasing
// rules.
uint32_t bitsOf(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Shifts each float out lowest byte first, so the record does not depend on the host's byte order:
// 1.0f is 0x3F800000 and becomes 00 00 80 3F.
void appendFloats(std::vector<uint8_t>& record, std::initializer_list<float> values)
{
    for (float f : values) {
        const uint32_t u = bitsOf(f);
        for (int i = 0; i < 4; ++i)
            record.push_back(uint8_t(u >> (8 * i)));
    }
}

// The channels reach different parts of the levels curve: mid 0.5 in red gives exponent 1, 0.3 in
// green brightens, 0.7 in blue darkens, and alpha has full ranges with mid 0.5, so it is only
// clamped.
const float levelLow[4] = {0.1f, 0.2f, 0.0f, 0.0f};
const float levelHigh[4] = {0.9f, 0.8f, 1.0f, 1.0f};
const float levelMid[4] = {0.5f, 0.3f, 0.7f, 0.5f};
const float levelOutLow[4] = {0.0f, 0.1f, 0.0f, 0.0f};
const float levelOutHigh[4] = {1.0f, 0.9f, 1.0f, 1.0f};
const float tint[4] = {0.8f, 0.5f, 0.25f, 1.0f};
const float opacity = 0.75f;
const float greyWeights[4] = {0.3f, 0.5f, 0.2f, 0.0f};

// Nodes: 0 host image (value slot 16), 1 levels of 0, 2 uniform colour,
// 3 multiply of 2 onto 1, 4 grey of 3. Outputs: 0 node 4 as 8-bit RGBA,
// 1 node 4 as float RGBA, 2 node 3 as float RGBA.
BinaryBuilder chainGraph()
{
    BinaryBuilder b;
    b.initialValues = {0, 0};
    BinaryInput image;
    image.type = SORBEX_TYPE_IMAGE;
    // Must agree with the 16 in the record of node 0, which is also the node listed in affected.
    image.valueSlot = 16;
    image.uid = 70;
    image.affected = {0};
    b.inputs.push_back(image);

    // Float components everywhere (depth 3).
    b.nodes.push_back({nodeRecord(33, lw, lh, 0x08, 0xC0, {16}), {}, false});

    // The five vectors follow the input word in the order low, high, mid, out low, out high, four
    // floats each.
    std::vector<uint8_t> levels = nodeRecord(31, lw, lh, 0x0C, 0x2B, {0});
    for (const float* v : {levelLow, levelHigh, levelMid, levelOutLow, levelOutHigh})
        appendFloats(levels, {v[0], v[1], v[2], v[3]});
    b.nodes.push_back({levels, {0}, false});

    std::vector<uint8_t> colour = nodeRecord(13, lw, lh, 0x19, 0x00);
    appendFloats(colour, {tint[0], tint[1], tint[2], tint[3]});
    b.nodes.push_back({colour, {}, false});

    // Foreground 2 stands before background 1 in the record and in the input list alike. The
    // product is symmetric but the opacity weighting is not, so swapping them changes the result.
    std::vector<uint8_t> blend = nodeRecord(3, lw, lh, 0x0C, 0x40, {3u << 4, 2, 1});
    appendFloats(blend, {opacity});
    b.nodes.push_back({blend, {2, 1}, false});

    std::vector<uint8_t> grey = nodeRecord(6, lw, lh, 0x0C, 0x40, {3});
    appendFloats(grey, {greyWeights[0], greyWeights[1], greyWeights[2], greyWeights[3]});
    b.nodes.push_back({grey, {3}, false});

    // The last number is the node an output shows. Outputs 0 and 1 share node 4 in different
    // formats, so one computed node has to serve two textures.
    b.outputs.push_back({1, 0, 1, false, SORBEX_TYPE_IMAGE, 4});
    b.outputs.push_back({2, 64, 1, false, SORBEX_TYPE_IMAGE, 4});
    b.outputs.push_back({3, 64, 1, false, SORBEX_TYPE_IMAGE, 3});
    return b;
}

// Green 0.5 as an example: (0.5 - 0.2) / 0.6 = 0.5, exponent 1 / 4.2 = 0.238, power 0.848, result
// 0.1 + 0.8 * 0.848 = 0.778.
float levelsReference(float v, int c)
{
    // Clamped before the power, since a negative base with a fractional exponent gives NaN.
    float x = std::min(std::max((v - levelLow[c]) / (levelHigh[c] - levelLow[c]), 0.0f), 1.0f);
    const float g = (levelMid[c] - 0.5f) * 16.0f;
    // Both branches meet at exponent 1 for mid 0.5. Below it g is negative, so the divisor stays
    // above 1.
    const float exponent = levelMid[c] < 0.5f ? 1.0f / (1.0f - g) : 1.0f + g;
    x = std::pow(x, exponent);
    return levelOutLow[c] + (levelOutHigh[c] - levelOutLow[c]) * x;
}

// Multiply with the tint weighted by opacity; the background keeps its alpha.
std::array<float, 4> blendReference(const float* rgba)
{
    std::array<float, 4> out{};
    for (int c = 0; c < 4; ++c) {
        const float b = levelsReference(rgba[c], c);
        // Red with b = 0.6 gives 0.6 + (0.48 - 0.6) * 0.75 = 0.51.
        out[size_t(c)] = c == 3 ? b : b + (tint[c] * b - b) * opacity;
    }
    return out;
}

// The result is left unclamped; the comparison with the 8-bit output clamps it there.
float greyReference(const float* rgba)
{
    const std::array<float, 4> p = blendReference(rgba);
    float g = 0;
    for (int c = 0; c < 4; ++c)
        g += p[size_t(c)] * greyWeights[c];
    return g;
}

// What the callbacks record for one test. The lent array lives here because onLock hands out its
// address, which has to stay valid after the callback returns.
struct Log {
    std::vector<uint32_t> outputs;
    std::vector<void*> jobs;
    std::map<uint32_t, int> computedNodes;
    int locks = 0;
    uint32_t hostTexture = 0;
    uint32_t lent[2] = {0, 0};
    std::vector<float> pixels;
};
// The callbacks are plain functions without captures, so they reach the running fixture's log
// through this pointer. It is set before they are registered and cleared after the context is
// released.
Log* g_log = nullptr;

void onOutput(engine_handle*, uint32_t output, void*) { g_log->outputs.push_back(output); }
void onJobDone(engine_handle*, void* userData) { g_log->jobs.push_back(userData); }
// Calls with after equal to zero are ignored, so a node reported both before and after its work
// counts once.
void onGpuWork(engine_handle*, void*, uint32_t after, uint32_t node)
{
    if (after)
        ++g_log->computedNodes[node];
}
// Creates the host texture on the first call and lends the same one again later, while locks
// counts each call. This needs the GL context to be current on the calling thread.
void onLock(engine_handle*, void*, uint32_t, const void** value, uint32_t*)
{
    ++g_log->locks;
    if (!g_log->hostTexture) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 1 << lw, 1 << lh, 0, GL_RGBA, GL_FLOAT, g_log->pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        g_log->hostTexture = name;
        g_log->lent[0] = name;
    }
    *value = g_log->lent;
}

// T has to match type, because GL writes four components of that type per pixel into a buffer
// sized for T.
template <typename T>
std::vector<T> readTexture(uint32_t name, GLenum type)
{
    std::vector<T> out(4 * pixelCount);
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, type, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

class NodeScheduling : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lib().missing.empty()) << lib().missing;
        const std::string error = GlTestContext::makeCurrent();
        ASSERT_TRUE(error.empty()) << error;
        static uint8_t device[16] = {};
        ASSERT_EQ(lib().sorbexContextInitImpl(&context, device, 0x10009, -1), 0u);
        log.pixels = randomFloats(4 * pixelCount, 77);
        g_log = &log;
        // The number and the function have to agree: the casts hide the differing signatures from
        // the compiler.
        lib().sorbexContextSetCallback(context, 2, reinterpret_cast<sorbex_callback>(onOutput));
        lib().sorbexContextSetCallback(context, 4, reinterpret_cast<sorbex_callback>(onJobDone));
        lib().sorbexContextSetCallback(context, 9, reinterpret_cast<sorbex_callback>(onLock));
        lib().sorbexContextSetCallback(context, 12, reinterpret_cast<sorbex_callback>(onGpuWork));
    }
    void TearDown() override
    {
        // Handles go first, then the host texture they rendered from, then the context they were
        // created in.
        for (engine_handle* h : handles)
            EXPECT_EQ(lib().sorbexHandleRelease(h), 0u);
        if (log.hostTexture) {
            GLuint name = log.hostTexture;
            glDeleteTextures(1, &name);
        }
        EXPECT_EQ(lib().sorbexContextRelease(context), 0u);
        g_log = nullptr;
    }
    static EngineLibrary& lib() { return EngineLibrary::instance(); }

    engine_handle* load(const AlignedBytes& bytes)
    {
        engine_handle* h = nullptr;
        EXPECT_EQ(lib().sorbexHandleInit(&h, context, bytes.data(), bytes.size(), nullptr), 0u);
        if (h)
            handles.push_back(h);
        return h;
    }
    // Names start at 0, so an output that was not filled in shows up as 0 in the caller's check.
    std::vector<uint32_t> takeOutputs(engine_handle* h, uint32_t count)
    {
        std::vector<uint32_t> names(count, 0);
        EXPECT_EQ(lib().sorbexHandleGetOutputs(h, 0, 0, count, names.data()), 0u);
        return names;
    }
    static void deleteTextures(const std::vector<uint32_t>& names)
    {
        for (uint32_t n : names) {
            GLuint name = n;
            if (name)
                glDeleteTextures(1, &name);
        }
    }

    engine_context* context = nullptr;
    std::vector<engine_handle*> handles;
    Log log;
};

TEST_F(NodeScheduling, ChainRendersOnceWithEveryOutputMatchingTheReference)
{
    const AlignedBytes bytes(chainGraph().build());
    engine_handle* h = load(bytes);
    ASSERT_NE(h, nullptr);
    int jobData = 0;
    // Only the address of jobData matters; it comes back in onJobDone. The outputs are queued
    // before the start call that renders them.
    ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, nullptr, 0, &jobData), 0u);
    ASSERT_EQ(lib().sorbexHandleStart(h, 0), 0u);

    // One entry means the job was reported finished once, and before the start call returned.
    ASSERT_EQ(log.jobs, std::vector<void*>{&jobData});
    std::vector<uint32_t> delivered = log.outputs;
    std::sort(delivered.begin(), delivered.end());
    EXPECT_EQ(delivered, (std::vector<uint32_t>{0, 1, 2})) << "one call per output";
    EXPECT_EQ(log.locks, 1);
    // Node 3 feeds both node 4 and output 2, and node 4 feeds two outputs, so rendering per output
    // would raise these counts. A node that was not reported reads as 0.
    for (uint32_t node = 0; node < 5; ++node)
        EXPECT_EQ(log.computedNodes[node], 1) << "node " << node << " is computed once";

    const std::vector<uint32_t> names = takeOutputs(h, 3);
    for (uint32_t n : names)
        ASSERT_NE(n, 0u);
    EXPECT_NE(names[0], names[1]);
    const std::vector<uint8_t> bytes8 = readTexture<uint8_t>(names[0], GL_UNSIGNED_BYTE);
    const std::vector<float> greyF = readTexture<float>(names[1], GL_FLOAT);
    const std::vector<float> blendF = readTexture<float>(names[2], GL_FLOAT);
    for (size_t p = 0; p < pixelCount; ++p) {
        const float* source = &log.pixels[4 * p];
        const std::array<float, 4> blended = blendReference(source);
        const float grey = greyReference(source);
        for (size_t c = 0; c < 4; ++c)
            ASSERT_NEAR(blendF[4 * p + c], blended[c], 1e-3f) << "pixel " << p << " channel " << c;
        // Grey is expected in the first three channels only; alpha is not compared.
        for (size_t c = 0; c < 3; ++c) {
            ASSERT_NEAR(greyF[4 * p + c], grey, 1e-3f) << "pixel " << p;
            // An 8-bit texture holds 0 to 1, so the reference is clamped. The tolerance is one
            // step of 1/255 plus float slack.
            ASSERT_NEAR(bytes8[4 * p + c] / 255.0f, std::min(std::max(grey, 0.0f), 1.0f), 1.0f / 255.0f + 1e-5f)
                << "pixel " << p;
        }
    }
    deleteTextures(names);
}

} // namespace

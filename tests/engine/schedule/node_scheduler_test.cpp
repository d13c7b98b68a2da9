// Linked graphs rendered through the library's exports: a host image is
// levelled, multiplied with a uniform colour and turned grey; outputs are
// compared with references computed here, and the callbacks are counted.
#include "ImageInputRecord.h"
#include "../../bytecode/ProgramWriter.h"
#include "BinaryBuilder.h"
#include "DeviceContext.h"
#include "EngineLibrary.h"
#include "GlPixels.h"
#include "GlTestContext.h"

#include "bytecode/Value.h"
#include "engine/api/SorbexEngine.h"
#include "engine/handle/engine_handle.h"
#include "engine/binary/node_decoder.h"
#include "engine/schedule/node_scheduler.h"
#include "engine/passes/node_pass.h"
#include "engine/gl/pass_blocks.h"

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

// Sizes are given as log2, as the node records take them: 3 and 3 make an image of 8 x 8 pixels,
// and pixelCount is 1 << 6 = 64. Buffers of RGBA values therefore hold 4 * 64 = 256 elements.
constexpr unsigned lw = 3, lh = 3;
constexpr size_t pixelCount = size_t(1) << (lw + lh);

// Copies the bits through memcpy because reading a float through a uint32_t pointer would break
// the aliasing rules.
uint32_t bitsOf(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Writes each float as four bytes, lowest byte first, by shifting the integer value, so the record
// is the same whatever the byte order of the machine that builds it.
void appendFloats(std::vector<uint8_t>& record, std::initializer_list<float> values)
{
    for (float f : values) {
        const uint32_t u = bitsOf(f);
        for (int i = 0; i < 4; ++i)
            record.push_back(uint8_t(u >> (8 * i)));
    }
}

const float levelLow[4] = {0.1f, 0.2f, 0.0f, 0.0f};
const float levelHigh[4] = {0.9f, 0.8f, 1.0f, 1.0f};
const float levelMid[4] = {0.5f, 0.3f, 0.7f, 0.5f};
const float levelOutLow[4] = {0.0f, 0.1f, 0.0f, 0.0f};
const float levelOutHigh[4] = {1.0f, 0.9f, 1.0f, 1.0f};
// Each colour channel is below 1, so a multiply with the tint visibly darkens the background, and
// the three values differ so that swapped channels show up.
const float tint[4] = {0.8f, 0.5f, 0.25f, 1.0f};
const float opacity = 0.75f;
// The weights sum to 1 and leave alpha out, so the grey value depends on the three colour channels
// alone.
const float greyWeights[4] = {0.3f, 0.5f, 0.2f, 0.0f};

// Nodes: 0 host image (value slot 16), 1 levels of 0, 2 uniform colour,
// 3 multiply of 2 onto 1, 4 grey of 3. Outputs: 0 node 4 as 8-bit RGBA,
// 1 node 4 as float RGBA, 2 node 3 as float RGBA, 3 node 1 as float RGBA.
BinaryBuilder chainGraph(bool switchable = false, float blendOpacity = opacity, unsigned mode = 3,
                         bool inlineTint = false)
{
    // Mode 3 multiplies and mode 7 replaces the background. With switchable set, the blend may
    // show one of its inputs instead of mixing both, which the opacity and mode passed here
    // decide. The defaults give the graph that the reference functions below describe.
    BinaryBuilder b;
    // The first word belongs to slot 16, and the image value takes two words, slots 16 and 17. A
    // test that adds an input at slot 18 has to lengthen this list to match.
    b.initialValues = {0, 0};
    BinaryInput image;
    image.type = SORBEX_TYPE_IMAGE;
    image.valueSlot = 16;
    image.uid = 70;
    // Node 0 is the one node that reads the image directly; the later nodes are reached through
    // their dependency lists.
    image.affected = {0};
    b.inputs.push_back(image);

    // Float components everywhere (depth 3).
    b.nodes.push_back({nodeRecord(33, lw, lh, 0x08, 0xC0, {16}), {}, false});

    // The five groups of four floats, 80 bytes in all, must stay in this order: low, high,
    // midpoint, output low, output high. They carry no tags, so a swap would give a valid record
    // with other levels.
    std::vector<uint8_t> levels = nodeRecord(31, lw, lh, 0x0C, 0x2B, {0});
    for (const float* v : {levelLow, levelHigh, levelMid, levelOutLow, levelOutHigh})
        appendFloats(levels, {v[0], v[1], v[2], v[3]});
    b.nodes.push_back({levels, {0}, false});

    // 0x99 is 0x19 with bit 0x80 added, the bit that marks the node as inline, so that it can be
    // drawn straight into the target of the node reading it.
    std::vector<uint8_t> colour = nodeRecord(13, lw, lh, inlineTint ? 0x99 : 0x19, 0x00);
    appendFloats(colour, {tint[0], tint[1], tint[2], tint[3]});
    b.nodes.push_back({colour, {}, false});

    // The dependency list names the background first.
    std::vector<uint8_t> blend = nodeRecord(3, lw, lh, 0x0C, 0x40, {mode << 4, 2, 1});
    // The opacity is a literal at the end of the record here. The last test replaces the whole
    // record to have it read from an input instead.
    appendFloats(blend, {blendOpacity});
    b.nodes.push_back({blend, {1, 2}, switchable});

    std::vector<uint8_t> grey = nodeRecord(6, lw, lh, 0x0C, 0x40, {3});
    appendFloats(grey, {greyWeights[0], greyWeights[1], greyWeights[2], greyWeights[3]});
    b.nodes.push_back({grey, {3}, false});

    // Tests address an output by its position in this list, not by its first number: the entry
    // starting with 1 is output 0. In the second field 64 asks for float and 0 for 8-bit, and the
    // last field is the node. Tests that append outputs start at index 4.
    b.outputs.push_back({1, 0, 1, false, SORBEX_TYPE_IMAGE, 4});
    b.outputs.push_back({2, 64, 1, false, SORBEX_TYPE_IMAGE, 4});
    b.outputs.push_back({3, 64, 1, false, SORBEX_TYPE_IMAGE, 3});
    b.outputs.push_back({4, 64, 1, false, SORBEX_TYPE_IMAGE, 1});
    return b;
}

// Computes one channel of the levels node on the CPU. For green at 0.5: (0.5 - 0.2) / 0.6 = 0.5,
// the exponent is 1 / 4.2 = 0.238, 0.5 to that power is about 0.848, and 0.1 + 0.8 * 0.848 gives
// about 0.778.
float levelsReference(float v, int c)
{
    // The clamp comes before the power, because std::pow of a negative base with a fractional
    // exponent is NaN.
    float x = std::min(std::max((v - levelLow[c]) / (levelHigh[c] - levelLow[c]), 0.0f), 1.0f);
    const float g = (levelMid[c] - 0.5f) * 16.0f;
    // The two branches meet at exponent 1 for a midpoint of 0.5 and mirror each other around it:
    // 0.3 gives g = -3.2 and 1 / 4.2, while 0.7 gives g = 3.2 and 4.2.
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
        // The blend is a mix from the background towards tint times background. With a red
        // background of 1 and the tint's 0.8, the result is 1 + (0.8 - 1) * 0.75 = 0.85.
        out[size_t(c)] = c == 3 ? b : b + (tint[c] * b - b) * opacity;
    }
    return out;
}

// Runs the whole reference chain for one source pixel, from levels through blend to the weighted
// sum, so callers pass the host image's pixel and not an intermediate result.
float greyReference(const float* rgba)
{
    const std::array<float, 4> p = blendReference(rgba);
    float g = 0;
    for (int c = 0; c < 4; ++c)
        g += p[size_t(c)] * greyWeights[c];
    return g;
}

// What the engine's callbacks report during one test. The callbacks are plain functions registered
// without a pointer to the test, so they reach this record through g_log.
struct Log {
    // Output indices in the order of delivery; tests that don't care about the order sort a copy.
    std::vector<uint32_t> outputs;
    // The user pointers given when the jobs were pushed, in the order of completion. Tests pass
    // the address of a local and compare addresses.
    std::vector<void*> jobs;
    // Reading a node that was not computed inserts it with 0, so tests can compare the count of
    // every node without looking it up first.
    std::map<uint32_t, int> computedNodes;
    // The same events as computedNodes but in sequence, for tests where a node must be computed
    // again at a certain point.
    std::vector<uint32_t> computeOrder;
    int locks = 0;
    // Created at the first lock that finds no image and deleted in TearDown; 0 means that no
    // render has asked for it yet.
    uint32_t hostTexture = 0;
    // Lives in the log because onLock hands out its address, which has to stay valid after the
    // callback returns.
    SorbexImageInput lent{};
    // Content of the lent image and the source of the references. It must be filled before the
    // first lock, since the texture is made from it once and not updated afterwards.
    std::vector<float> pixels;
};
// Points at the running test's log from SetUp to TearDown. The callbacks use it without a check,
// so none of them may be called outside that span.
Log* g_log = nullptr;

void onOutput(engine_handle*, uint32_t output, void*) { g_log->outputs.push_back(output); }
void onJobDone(engine_handle*, void* userData) { g_log->jobs.push_back(userData); }
// Calls with a zero after argument are ignored, so that work reported both before and after a node
// is counted once.
void onGpuWork(engine_handle*, void*, uint32_t after, uint32_t node)
{
    if (after) {
        ++g_log->computedNodes[node];
        g_log->computeOrder.push_back(node);
    }
}
// The caller owns the texture and must pass 256 floats. The 32-bit float format keeps the values
// exact, so the tolerances in the tests cover the rendering and not the upload.
uint32_t makeTexture(const std::vector<float>& pixels)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 1 << lw, 1 << lh, 0, GL_RGBA, GL_FLOAT, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

// Lends the first image unless the host already set one.
void onLock(engine_handle*, void*, uint32_t, const void** value, uint32_t*)
{
    // Counted before the early return, so locks includes the calls that found an image already set
    // by the host.
    ++g_log->locks;
    if (*value)
        return;
    // The texture is made once and the same record is lent again on later locks, so every handle
    // in a test that relies on the lent image sees the same pixels.
    if (!g_log->hostTexture) {
        g_log->hostTexture = makeTexture(g_log->pixels);
        g_log->lent = Tev::Test::textureRecord(g_log->hostTexture);
    }
    *value = &g_log->lent;
}

// T has to match type: uint8_t with GL_UNSIGNED_BYTE, float with GL_FLOAT. The texture must be 8 x
// 8, because glGetTexImage writes the whole level into a buffer sized for 64 pixels. A row takes
// 32 or 128 bytes, so the default pack alignment of 4 adds no padding.
template <typename T>
std::vector<T> readTexture(uint32_t name, GLenum type)
{
    std::vector<T> out(4 * pixelCount);
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, type, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

// Gives each test a device context, a logged set of callbacks and a list of handles to release.
// Tests build a graph, load it, push jobs, start the handle and then take the outputs, whose
// textures they delete themselves.
class NodeScheduling : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here keeps the test body from running, so the tests can use the
        // context without checking it.
        ASSERT_TRUE(Tev::Test::openDeviceContext(context));
        // The seed is fixed to make the references repeatable. A test that needs a different
        // second image uses another seed.
        log.pixels = randomFloats(4 * pixelCount, 77);
        g_log = &log;
        // The numbers select the callback: 2 for a delivered output, 4 for a finished job, 9 for
        // locking an image input, 12 for GPU work. The casts hide the signatures from the
        // compiler, so each function must take exactly the arguments the engine passes for its
        // number.
        lib().sorbexContextSetCallback(context, 2, reinterpret_cast<sorbex_callback>(onOutput));
        lib().sorbexContextSetCallback(context, 4, reinterpret_cast<sorbex_callback>(onJobDone));
        lib().sorbexContextSetCallback(context, 9, reinterpret_cast<sorbex_callback>(onLock));
        lib().sorbexContextSetCallback(context, 12, reinterpret_cast<sorbex_callback>(onGpuWork));
    }
    void TearDown() override
    {
        // Handles go first, as they were initialised on the context, then the lent texture, and
        // the context last. Tests that call sorbexHandleInit themselves add the handle to this
        // list and must not release it as well.
        for (engine_handle* h : handles)
            EXPECT_EQ(lib().sorbexHandleRelease(h), 0u);
        if (log.hostTexture) {
            GLuint name = log.hostTexture;
            glDeleteTextures(1, &name);
        }
        EXPECT_EQ(lib().sorbexContextRelease(context), 0u);
        // Cleared after the releases, so that a callback made while a handle or the context goes
        // away still finds the log.
        g_log = nullptr;
    }
    static EngineLibrary& lib() { return EngineLibrary::instance(); }

    // Returns null on failure after recording it, because EXPECT does not stop the caller; tests
    // check the pointer before they use it. The handle gets no resource settings, so tests with a
    // memory budget initialise theirs directly.
    engine_handle* load(const AlignedBytes& bytes)
    {
        engine_handle* h = nullptr;
        EXPECT_EQ(lib().sorbexHandleInit(&h, context, bytes.data(), bytes.size(), nullptr), 0u);
        if (h)
            handles.push_back(h);
        return h;
    }
    // Takes the outputs 0 to count - 1 in one call. The caller gets the texture names and has to
    // delete them; names the call does not fill stay 0.
    std::vector<uint32_t> takeOutputs(engine_handle* h, uint32_t count)
    {
        std::vector<uint32_t> names(count, 0);
        EXPECT_EQ(lib().sorbexHandleGetOutputs(h, 0, 0, count, names.data()), 0u);
        return names;
    }
    // Takes a single output by its index in the graph's output list, for tests that push just some
    // of the outputs.
    uint32_t takeOutput(engine_handle* h, uint32_t index)
    {
        uint32_t name = 0;
        EXPECT_EQ(lib().sorbexHandleGetOutputs(h, 0, index, 1, &name), 0u) << "output " << index;
        return name;
    }
    static void deleteTextures(const std::vector<uint32_t>& names)
    {
        // A failed take leaves a 0 in the list, so zeros are skipped here and the callers need no
        // check of their own.
        for (uint32_t n : names) {
            GLuint name = n;
            if (name)
                glDeleteTextures(1, &name);
        }
    }

    engine_context* context = nullptr;
    std::vector<engine_handle*> handles;
    // Each test runs on a new fixture object, so counts start at zero. Tests that render several
    // times clear the parts they compare again.
    Log log;
};

TEST_F(NodeScheduling, ChainRendersOnceWithEveryOutputMatchingTheReference)
{
    const AlignedBytes bytes(chainGraph().build());
    engine_handle* h = load(bytes);
    ASSERT_NE(h, nullptr);
    int jobData = 0;
    // A null list with count 0 asks for every output of the graph.
    ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, nullptr, 0, &jobData), 0u);
    ASSERT_EQ(lib().sorbexHandleStart(h, 0), 0u);

    ASSERT_EQ(log.jobs, std::vector<void*>{&jobData});
    std::vector<uint32_t> delivered = log.outputs;
    std::sort(delivered.begin(), delivered.end());
    EXPECT_EQ(delivered, (std::vector<uint32_t>{0, 1, 2, 3})) << "one call per output";
    // Five nodes and four outputs depend on the image or sit beside it, yet the image input is
    // locked a single time for the whole job.
    EXPECT_EQ(log.locks, 1);
    for (uint32_t node = 0; node < 5; ++node)
        EXPECT_EQ(log.computedNodes[node], 1) << "node " << node << " is computed once";

    const std::vector<uint32_t> names = takeOutputs(h, 4);
    for (uint32_t n : names)
        ASSERT_NE(n, 0u);
    // Outputs 0 and 1 show the same node in different formats, so they cannot share a texture.
    EXPECT_NE(names[0], names[1]);
    const std::vector<uint8_t> bytes8 = readTexture<uint8_t>(names[0], GL_UNSIGNED_BYTE);
    const std::vector<float> greyF = readTexture<float>(names[1], GL_FLOAT);
    const std::vector<float> blendF = readTexture<float>(names[2], GL_FLOAT);
    const std::vector<float> levelsF = readTexture<float>(names[3], GL_FLOAT);
    // The float outputs are compared at each stage of the chain. If several stages are wrong, the
    // levels check stops the test first, which points at the earliest node that differs.
    for (size_t p = 0; p < pixelCount; ++p) {
        const float* source = &log.pixels[4 * p];
        for (int c = 0; c < 4; ++c)
            ASSERT_NEAR(levelsF[4 * p + size_t(c)], levelsReference(source[c], c), 1e-3f) << "pixel " << p;
        const std::array<float, 4> blended = blendReference(source);
        const float grey = greyReference(source);
        for (size_t c = 0; c < 4; ++c)
            ASSERT_NEAR(blendF[4 * p + c], blended[c], 1e-3f) << "pixel " << p << " channel " << c;
        // Alpha of the grey node is left unchecked, since the reference gives a value for the
        // colour channels alone.
        for (size_t c = 0; c < 3; ++c) {
            ASSERT_NEAR(greyF[4 * p + c], grey, 1e-3f) << "pixel " << p;
            // An 8-bit channel holds 0..1, hence the clamp of the reference. The tolerance is one
            // step of 1/255 plus a little for float rounding.
            ASSERT_NEAR(bytes8[4 * p + c] / 255.0f, std::min(std::max(grey, 0.0f), 1.0f), 1.0f / 255.0f + 1e-5f)
                << "pixel " << p;
        }
    }
    deleteTextures(names);
}

} // namespace

namespace {

// The second argument is the source image, not a rendered one, so a test that changes the input
// passes the new pixels. A failed ASSERT leaves this helper but not the test that called it.
void expectGrey(const std::vector<float>& greyF, const std::vector<float>& pixels)
{
    for (size_t p = 0; p < pixelCount; ++p)
        for (size_t c = 0; c < 3; ++c)
            ASSERT_NEAR(greyF[4 * p + c], greyReference(&pixels[4 * p]), 1e-3f) << "pixel " << p;
}

// What the host cache holds, by node.
std::map<uint32_t, std::vector<uint8_t>>* g_hostCache = nullptr;
// Counters are globals like g_hostCache, as the callbacks have no other way to reach the test.
// They outlive a test, so each test resets those it checks before rendering.
int g_hostStores = 0;
int g_hostFetches = 0;
int g_budgetCalls = 0;

// Plays the host's side of the cache: flag 1 stores a node's bytes, 6 returns them and drops the
// copy, 4 drops the copy without returning it. Since both 6 and 4 erase, an entry left at the end
// is one the engine lost track of.
void onHostCache(engine_handle*, uint32_t flags, uint32_t node, void* buffer, size_t bytes)
{
    auto& cache = *g_hostCache;
    if (flags == 1) {
        ++g_hostStores;
        const uint8_t* b = static_cast<const uint8_t*>(buffer);
        // A second store for the same node replaces the first, so the map holds one copy per node.
        cache[node].assign(b, b + bytes);
    } else if (flags == 6) {
        ++g_hostFetches;
        // Presence and size are checked before the copy, because a size that differs from the
        // stored one would read past the cached bytes or fill the buffer in part.
        ASSERT_EQ(cache.count(node), 1u);
        ASSERT_EQ(cache[node].size(), bytes);
        std::memcpy(buffer, cache[node].data(), bytes);
        cache.erase(node);
    } else if (flags == 4) {
        cache.erase(node);
    }
}

void onBudget(engine_handle*, uint32_t) { ++g_budgetCalls; }

// Logs the output like onOutput, which it replaces, and then stops the handle from inside the
// callback. Output 2 is the blend, so a second job that needs the blend is still queued when the
// start returns.
void stopAtOutput(engine_handle* h, uint32_t output, void*)
{
    g_log->outputs.push_back(output);
    if (output == 2)
        EngineLibrary::instance().sorbexHandleStop(h, 0);
}

} // namespace

TEST_F(NodeScheduling, KeptResultsServeLaterJobsUntilAnInputChangesThem)
{
    const AlignedBytes bytes(chainGraph().build());
    engine_handle* h = load(bytes);
    ASSERT_NE(h, nullptr);
    const uint32_t blendOutput[1] = {2}, greyOutput[1] = {1};

    // Two jobs on the same values: the blend result kept for the second.
    ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, blendOutput, 1, nullptr), 0u);
    ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, greyOutput, 1, nullptr), 0u);
    ASSERT_EQ(lib().sorbexHandleStart(h, 0), 0u);
    for (uint32_t node = 0; node < 5; ++node)
        EXPECT_EQ(log.computedNodes[node], 1) << "node " << node;
    std::vector<uint32_t> names = {takeOutput(h, 2), takeOutput(h, 1)};
    expectGrey(readTexture<float>(names[1], GL_FLOAT), log.pixels);
    deleteTextures(names);

    // An image change queued between the jobs: the first finds the levels
    // and the colour kept from the last start and computes only the blend;
    // the second recomputes what the image reaches.
    log.computedNodes.clear();
    const std::vector<float> second = randomFloats(4 * pixelCount, 78);
    const uint32_t secondName = makeTexture(second);
    const SorbexImageInput secondRecord = Tev::Test::textureRecord(secondName);
    ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, blendOutput, 1, nullptr), 0u);
    // The change takes its place in the queue like a job. From then on the lock callback finds a
    // value already set and leaves it alone; otherwise it would lend the first image and the grey
    // check against the second would fail.
    ASSERT_EQ(lib().sorbexHandlePushSetInput(h, 0, 0, SORBEX_TYPE_IMAGE, &secondRecord, nullptr), 0u);
    ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, greyOutput, 1, nullptr), 0u);
    ASSERT_EQ(lib().sorbexHandleStart(h, 0), 0u);
    // The blend counts 2: once for the first job from the kept levels and colour, and once after
    // the image changed. Image, levels and grey count once, all for the second job.
    const int expected[5] = {1, 1, 0, 2, 1}; // the uniform colour stays valid
    for (uint32_t node = 0; node < 5; ++node)
        EXPECT_EQ(log.computedNodes[node], expected[node]) << "node " << node;
    names = {takeOutput(h, 2), takeOutput(h, 1)};
    expectGrey(readTexture<float>(names[1], GL_FLOAT), second);
    deleteTextures(names);
    GLuint n = secondName;
    glDeleteTextures(1, &n);
}

TEST_F(NodeScheduling, SmallGraphicsBudgetEvictsToTheHostAndKeepsResultsBitExact)
{
    const AlignedBytes bytes(chainGraph().build());
    const uint32_t wanted[2] = {3, 1}; // levels and grey, both float
    // Renders levels and grey and returns them in one vector, levels first, so a single memcmp can
    // compare both results.
    auto render = [&](engine_handle* h) {
        EXPECT_EQ(lib().sorbexHandlePushOutputs(h, 0, wanted, 2, nullptr), 0u);
        EXPECT_EQ(lib().sorbexHandleStart(h, 0), 0u);
        std::vector<uint32_t> names = {takeOutput(h, 3), takeOutput(h, 1)};
        std::vector<float> levels = readTexture<float>(names[0], GL_FLOAT);
        std::vector<float> grey = readTexture<float>(names[1], GL_FLOAT);
        deleteTextures(names);
        levels.insert(levels.end(), grey.begin(), grey.end());
        return levels;
    };
    // The handle without a budget provides the expected bits. Its grey half, from element 256 on,
    // is checked against the reference first, so the later comparison does not rest on a wrong
    // render.
    engine_handle* unlimited = load(bytes);
    ASSERT_NE(unlimited, nullptr);
    const std::vector<float> expected = render(unlimited);
    expectGrey({expected.begin() + 4 * pixelCount, expected.end()}, log.pixels);

    std::map<uint32_t, std::vector<uint8_t>> cache;
    g_hostCache = &cache;
    g_hostStores = g_budgetCalls = 0;
    lib().sorbexContextSetCallback(context, 3, reinterpret_cast<sorbex_callback>(onBudget));
    resource_settings settings{};
    // One float RGBA result takes 8 x 8 x 16 = 1024 bytes, so 1100 leaves 76 bytes and two results
    // do not fit together. A change of image size or format needs a new number here.
    settings.graphicsMemoryBudget = 1100; // one 8x8 float RGBA result and a little
    struct Case {
        bool hostCache;
    } cases[] = {{true}, {false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostCache ? "with host cache" : "without host cache");
        // Without this callback there is nowhere to move a result, so the engine can just release
        // it or go over the budget. The second case checks that it then reports the budget and
        // still renders the same pixels.
        lib().sorbexContextSetCallback(context, 11, c.hostCache ? reinterpret_cast<sorbex_callback>(onHostCache)
                                                                : nullptr);
        // Reset for each case, otherwise the stores and budget calls of the first would satisfy
        // the checks of the second.
        g_hostStores = g_hostFetches = g_budgetCalls = 0;
        engine_handle* h = nullptr;
        ASSERT_EQ(lib().sorbexHandleInit(&h, context, bytes.data(), bytes.size(), &settings), 0u);
        handles.push_back(h);
        const std::vector<float> got = render(h);
        ASSERT_EQ(got.size(), expected.size());
        // Exact bits are compared because a result that went to the host and back must return
        // unchanged; a tolerance would hide a conversion to a smaller format on the way.
        EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0) << "bit-exact";
        if (c.hostCache) {
            EXPECT_GE(g_hostStores, 1) << "the levels result went to the host";
            EXPECT_GE(g_hostFetches, 1) << "and came back for the blend";
            EXPECT_TRUE(cache.empty()) << "every host copy was taken back or forgotten";
        } else {
            EXPECT_GE(g_budgetCalls, 1) << "the purge could not reach the budget";
        }
    }
    // The cache is a local of this test, while TearDown still releases the handles on this
    // context. Removing the callbacks first keeps a late call from reaching a map that is gone.
    lib().sorbexContextSetCallback(context, 11, nullptr);
    lib().sorbexContextSetCallback(context, 3, nullptr);
    g_hostCache = nullptr;
}

namespace {

// Builds a cache mapping as nine header words followed by the pairs, the values, the conditions
// and the patches. In a value pair the destination slot comes first and the source slot second.
std::vector<uint32_t> mappingRecord(std::vector<std::pair<uint32_t, uint32_t>> pairs,
                                    std::vector<std::pair<uint32_t, uint32_t>> values,
                                    std::vector<uint32_t> conditional, std::vector<uint32_t> patches = {})
{
    // Words 4 and 5 count pairs, while words 7 and 8 are sizes in bytes. One node pair, one value
    // pair and three condition words give 9 + 2 + 2 + 3 = 16 words, with 1, 1 and 12 in words 4, 5
    // and 7.
    std::vector<uint32_t> m = {0x434D4150u, 0x10000u, 1, 0, uint32_t(pairs.size()), uint32_t(values.size()), 0,
                               uint32_t(conditional.size() * 4), uint32_t(patches.size() * 4)};
    for (auto& p : pairs) {
        m.push_back(p.first);
        m.push_back(p.second);
    }
    for (auto& v : values) {
        m.push_back(v.first);
        m.push_back(v.second);
    }
    m.insert(m.end(), conditional.begin(), conditional.end());
    m.insert(m.end(), patches.begin(), patches.end());
    return m;
}

} // namespace

TEST_F(NodeScheduling, CacheTransferMovesKeptResultsUnlessAConditionFails)
{
    const AlignedBytes bytes(chainGraph().build());
    // Both failing conditions name slot 16 and a value it does not hold, as it starts at 0. The
    // first lists node 3 behind the value; the second has 0xFFF in its top bits and lists no node.
    // With the blend moved over, grey is the one node left to compute.
    struct Case {
        const char* name;
        std::vector<uint32_t> conditional;
        std::vector<int> computed; // per node, in the destination
    } cases[] = {
        {"kept blend result reused", {}, {0, 0, 0, 0, 1}},
        {"changed value releases the node and its readers", {(1u << 20) | (1u << 16) | 16u, 0xDEADBEEFu, 3u},
         {1, 1, 1, 1, 1}},
        {"failed global condition drops everything", {0xFFF00000u | (1u << 16) | 16u, 0xDEADBEEFu}, {1, 1, 1, 1, 1}},
    };
    // Replaces onOutput for the whole test. The destination asks for output 1 alone, which does
    // not trigger the stop, so the same callback serves both handles.
    lib().sorbexContextSetCallback(context, 2, reinterpret_cast<sorbex_callback>(stopAtOutput));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine_handle* source = load(bytes);
        engine_handle* destination = load(bytes);
        ASSERT_TRUE(source && destination);
        const uint32_t blendOutput[1] = {2}, greyOutput[1] = {1};
        // The source stops after its first job: the blend result is kept
        // for the second.
        ASSERT_EQ(lib().sorbexHandlePushOutputs(source, 0, blendOutput, 1, nullptr), 0u);
        ASSERT_EQ(lib().sorbexHandlePushOutputs(source, 0, greyOutput, 1, nullptr), 0u);
        ASSERT_EQ(lib().sorbexHandleStart(source, 0), 0u);
        // The delivered texture is deleted before the transfer, so the grey check further down
        // would fail if the kept result relied on it.
        deleteTextures({takeOutput(source, 2)});

        // Maps the blend node onto itself, and the image's slot onto itself, because both handles
        // come from the same graph. The other nodes are not mapped, so a first case that works
        // leaves them uncomputed.
        const std::vector<uint32_t> mapping = mappingRecord({{3, 3}}, {{16, 16}}, c.conditional);
        // The source's render was counted in the same log, and so were earlier cases. Clearing
        // here leaves the destination's work alone in the counts.
        log.computedNodes.clear();
        ASSERT_EQ(lib().sorbexHandleTransferCache(destination, source, mapping.data()), 0u);
        ASSERT_EQ(lib().sorbexHandlePushOutputs(destination, 0, greyOutput, 1, nullptr), 0u);
        ASSERT_EQ(lib().sorbexHandleStart(destination, 0), 0u);
        for (uint32_t node = 0; node < 5; ++node)
            EXPECT_EQ(log.computedNodes[node], c.computed[node]) << "node " << node;
        const std::vector<uint32_t> names = {takeOutput(destination, 1)};
        expectGrey(readTexture<float>(names[0], GL_FLOAT), log.pixels);
        deleteTextures(names);
    }

    // Bad records change nothing.
    engine_handle* a = load(bytes);
    engine_handle* b = load(bytes);
    // The helper writes a valid header and the test then spoils one word of it. A version word of
    // 0x20000 is refused with 28, a 0 in word 2 with 29, so the two errors can be told apart.
    std::vector<uint32_t> wrongVersion = mappingRecord({}, {}, {});
    wrongVersion[1] = 0x20000u;
    EXPECT_EQ(lib().sorbexHandleTransferCache(a, b, wrongVersion.data()), 28u);
    std::vector<uint32_t> empty = mappingRecord({}, {}, {});
    empty[2] = 0;
    EXPECT_EQ(lib().sorbexHandleTransferCache(a, b, empty.data()), 29u);
}

// The image input's value is a host pointer that the next render follows:
// a mapping record may move it only from the old handle's image input, never
// put a number, half a value or a patch there.
TEST_F(NodeScheduling, CacheTransferNeverPlantsAHostPointer)
{
    BinaryBuilder graph = chainGraph();
    // Four words now: 16 and 17 for the image pointer, 18 and 19 for the added pair of floats. The
    // two inputs lie side by side, which lets a mapping cross from one to the other.
    graph.initialValues = {0, 0, 0, 0};
    graph.inputs.push_back(binaryInput(SORBEX_TYPE_FLOAT2, 18, 71));
    const AlignedBytes bytes(graph.build());
    // Value pairs read destination first: {16, 18} would put the source's number into the image
    // slot, and {17, 18} would touch just the pointer's second word. The patch case addresses slot
    // 16 with two words of its own.
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> values;
        std::vector<uint32_t> patches;
        bool moves; // the source's image pointer arrives
    } cases[] = {
        {"a number onto the pointer", {{16, 18}}, {}, false},
        {"a value overlapping the pointer's second word", {{17, 18}}, {}, false},
        {"the pointer onto a number", {{18, 16}}, {}, false},
        {"a patch of the pointer", {}, {(2u << 16) | 16u, 0xDEAD0000u, 0x7FFFu}, false},
        {"the old image input's pointer", {{16, 16}}, {}, true},
    };
    // The two halves of a made-up 64-bit address, one per slot. Nothing lies there, so no render
    // may follow it.
    const uint32_t hostAddress[2] = {0x12345678u, 0x7F00u};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine_handle* source = load(bytes);
        engine_handle* destination = load(bytes);
        ASSERT_TRUE(source && destination);
        // What the host pushed on the old handle: an address for the image,
        // a pair of numbers that read as one.
        source->pushed_values[16] = hostAddress[0];
        source->pushed_values[17] = hostAddress[1];
        source->pushed_values[18] = 0xDEAD0000u;
        source->pushed_values[19] = 0x7FFFu;
        const std::vector<uint32_t> mapping = mappingRecord({}, c.values, {}, c.patches);
        // The refused entries do not make the call fail: it returns 0 in every case, and the test
        // has to look at the slots to see what was moved.
        ASSERT_EQ(lib().sorbexHandleTransferCache(destination, source, mapping.data()), 0u);
        EXPECT_EQ(destination->pushed_values[16], c.moves ? hostAddress[0] : 0u);
        EXPECT_EQ(destination->pushed_values[17], c.moves ? hostAddress[1] : 0u);
        // In the case that moves the pointer, the destination now holds the made-up address, so
        // rendering it would read invalid memory. The other cases go on to render, which shows
        // that the image slot is still usable.
        if (c.moves)
            continue;
        EXPECT_EQ(destination->pushed_values[18], 0u);
        // Without a host image the input renders as transparent black.
        const uint32_t greyOutput[1] = {1};
        ASSERT_EQ(lib().sorbexHandlePushOutputs(destination, 0, greyOutput, 1, nullptr), 0u);
        ASSERT_EQ(lib().sorbexHandleStart(destination, 0), 0u);
        const uint32_t name = takeOutput(destination, 1);
        EXPECT_NE(name, 0u);
        deleteTextures({name});
    }
}

TEST_F(NodeScheduling, SwitchableBlendComputesOnlyTheInputItShows)
{
    // The counts cover nodes 0 to 3, as grey is not requested. At opacity 0 the colour (2) is left
    // out; the full replacing blend leaves out the image (0) and levels (1); a partial opacity
    // needs all of them.
    struct Case {
        const char* name;
        float opacity;
        unsigned mode;
        std::vector<int> computed;
        bool showsTint;
    } cases[] = {
        {"opacity 0 shows the background", 0.0f, 3, {1, 1, 0, 1}, false},
        {"full replacing blend shows the foreground", 1.0f, 7, {0, 0, 1, 1}, true},
        {"partial opacity reads both", 0.75f, 3, {1, 1, 1, 1}, false},
    };
    const uint32_t blendOutput[1] = {2};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AlignedBytes bytes(chainGraph(true, c.opacity, c.mode).build());
        engine_handle* h = load(bytes);
        ASSERT_NE(h, nullptr);
        // The log is shared by all cases of the test, so each one starts counting afresh.
        log.computedNodes.clear();
        ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, blendOutput, 1, nullptr), 0u);
        ASSERT_EQ(lib().sorbexHandleStart(h, 0), 0u);
        for (uint32_t node = 0; node < 4; ++node)
            EXPECT_EQ(log.computedNodes[node], c.computed[node]) << "node " << node;
        const uint32_t name = takeOutput(h, 2);
        const std::vector<float> got = readTexture<float>(name, GL_FLOAT);
        for (size_t p = 0; p < pixelCount; ++p)
            for (int ch = 0; ch < 4; ++ch) {
                const float* source = &log.pixels[4 * p];
                const float b = levelsReference(source[ch], ch);
                // The shown input passes through with its own alpha: the tint's in the replacing
                // case, the background's otherwise. The next condition changes the three colour
                // channels for the partial case and leaves alpha as the background's.
                float expected = c.showsTint ? tint[ch] : b;
                if (c.opacity > 0.0f && c.opacity < 1.0f && ch < 3)
                    expected = b + (tint[ch] * b - b) * c.opacity;
                ASSERT_NEAR(got[4 * p + size_t(ch)], expected, 1e-3f) << "pixel " << p << " channel " << ch;
            }
        deleteTextures({name});
    }
}

// The purge orders results by their size class, whichever way the node got
// its result: its own pass, a copy of the input it shows, or the pass of an
// inline input forwarded into its target.
TEST_F(NodeScheduling, EveryComputedNodeHasItsSizeClass)
{
    struct Case {
        const char* name;
        float opacity;
        unsigned mode;
        bool inlineTint;
    } cases[] = {
        {"own pass", 0.75f, 3, false},
        {"copy of the shown input", 1.0f, 7, false},
        {"inline input forwarded", 1.0f, 7, true},
    };
    const uint32_t blendOutput[1] = {2};
    // Collected over the loop and compared after it, with the blend's own pass at index 0 as the
    // measure for the other two.
    std::vector<uint16_t> classes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AlignedBytes bytes(chainGraph(true, c.opacity, c.mode, c.inlineTint).build());
        engine_handle* h = load(bytes);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, blendOutput, 1, nullptr), 0u);
        ASSERT_EQ(lib().sorbexHandleStart(h, 0), 0u);
        // Read after the render from node 3 in every case, though in the last two the blend draws
        // no pass of its own. A path that skipped recording the class would leave a different
        // value here.
        classes.push_back(h->nodes[3].size_class);
        deleteTextures({takeOutput(h, 2)});
    }
    // log2 8 + log2 8, and 2 for four channels at least.
    EXPECT_GE(classes[0], lw + lh + 2);
    EXPECT_EQ(classes[1], classes[0]);
    EXPECT_EQ(classes[2], classes[0]);
}

// An error the host's own calls left on its context before the render is
// the host's to read: the render neither fails on it nor swallows it.
TEST_F(NodeScheduling, HostGlErrorsAreLeftAsTheHostLeftThem)
{
    const AlignedBytes bytes(chainGraph().build());
    struct Case {
        const char* name;
        GLenum error;
        // Lambdas without captures convert to this plain function pointer. Each one makes a call
        // that GL defines to raise exactly the listed error.
        void (*provoke)();
    } cases[] = {
        {"invalid enum", GL_INVALID_ENUM, [] { glEnable(0xFFFF); }},
        {"invalid value", GL_INVALID_VALUE, [] { glLineWidth(-1.0f); }},
        {"invalid operation", GL_INVALID_OPERATION, [] { glEndQuery(GL_SAMPLES_PASSED); }},
        {"invalid framebuffer operation", GL_INVALID_FRAMEBUFFER_OPERATION,
         [] {
             // A framebuffer without attachments is incomplete, so clearing it raises the error.
             // The earlier binding is put back before the deletion, so that the error is all that
             // stays behind on the context.
             GLint previous = 0;
             glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
             GLuint empty = 0;
             glGenFramebuffers(1, &empty);
             glBindFramebuffer(GL_DRAW_FRAMEBUFFER, empty);
             glClear(GL_COLOR_BUFFER_BIT);
             glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previous));
             glDeleteFramebuffers(1, &empty);
         }},
    };
    const uint32_t greyOutput[1] = {1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // GL can hold several error flags and glGetError returns and clears one per call, so it
        // takes a loop to empty them. A leftover from the case before would otherwise be read as
        // this one's.
        while (glGetError() != GL_NO_ERROR) {
        }
        engine_handle* h = load(bytes);
        ASSERT_NE(h, nullptr);
        // Raised after the load and right before the job is pushed, so that the error is pending
        // when the render begins.
        c.provoke();
        ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, greyOutput, 1, nullptr), 0u);
        ASSERT_EQ(lib().sorbexHandleStart(h, 0), 0u);
        // The first read returns the host's error and clears it. The second must find nothing,
        // which shows that the render added no error of its own.
        EXPECT_EQ(glGetError(), c.error);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const uint32_t name = takeOutput(h, 1);
        EXPECT_NE(name, 0u) << "the host's error failed the render";
        deleteTextures({name});
    }
}

// A node whose result alone is larger than the graphics budget is never
// allocated (the purge could not make room for it anyway): it fails with the
// budget report, and the rest of the graph renders.
TEST_F(NodeScheduling, ANodeLargerThanTheBudgetFailsAndTheOthersRender)
{
    BinaryBuilder b;
    // Two uniform colours that do not depend on each other, 8 x 8 and 2048 x 2048, so the failure
    // of the large one cannot spread to the small one through a dependency.
    for (uint8_t log2 : {uint8_t(lw), uint8_t(11)}) {
        std::vector<uint8_t> colour = nodeRecord(13, log2, log2, 0x19, 0x00);
        appendFloats(colour, {tint[0], tint[1], tint[2], tint[3]});
        b.nodes.push_back({colour, {}, false});
    }
    b.outputs.push_back({1, 64, 1, false, SORBEX_TYPE_IMAGE, 0});
    b.outputs.push_back({2, 64, 1, false, SORBEX_TYPE_IMAGE, 1});
    const AlignedBytes bytes(b.build());
    resource_settings settings{};
    // The large float result would take 2048 x 2048 x 16 bytes = 64 MiB against a budget of 1 MiB,
    // while the small one needs 1024 bytes.
    settings.graphicsMemoryBudget = 1 << 20; // far less than 2048 x 2048 pixels
    engine_handle* h = nullptr;
    ASSERT_EQ(lib().sorbexHandleInit(&h, context, bytes.data(), bytes.size(), &settings), 0u);
    handles.push_back(h);
    g_budgetCalls = 0;
    lib().sorbexContextSetCallback(context, 3, reinterpret_cast<sorbex_callback>(onBudget));
    ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, nullptr, 0, nullptr), 0u);
    // The start itself returns 0 although one node fails. The failure shows in the budget callback
    // and in the refused output below.
    ASSERT_EQ(lib().sorbexHandleStart(h, 0), 0u);
    lib().sorbexContextSetCallback(context, 3, nullptr);
    EXPECT_GE(g_budgetCalls, 1);
    uint32_t large = 0;
    EXPECT_NE(lib().sorbexHandleGetOutputs(h, 0, 1, 1, &large), 0u);
    EXPECT_EQ(large, 0u);
    // A budget report alone could also follow an allocation that was made anyway; the usage figure
    // tells the two apart.
    EXPECT_LE(h->usage[1], settings.graphicsMemoryBudget) << "the large result was made";
    const uint32_t small = takeOutput(h, 0);
    ASSERT_NE(small, 0u);
    const std::vector<float> got = readTexture<float>(small, GL_FLOAT);
    for (size_t p = 0; p < pixelCount; ++p)
        for (int c = 0; c < 4; ++c)
            ASSERT_NEAR(got[4 * p + size_t(c)], tint[c], 1e-3f) << "pixel " << p;
    deleteTextures({small});
}

// A switchable node with a region that shows one input shows it only inside
// its region, whether it copies the input's result or has an inline input
// drawn into its target: every texture the pool could hand out for the
// result holds a marker from an earlier render, which must not show outside.
TEST_F(NodeScheduling, ASwitchableNodeKeepsToItsRegion)
{
    // Covers x from 1 to 5 and y from 2 to 4, which is 15 of the 64 pixels. The region touches no
    // edge, so there are pixels outside it on all four sides.
    const uint16_t region[4] = {1, 2, 5, 3}; // x, y, width, height
    // Differs from the 0 expected outside the region by far more than the tolerance, so old
    // content showing through cannot pass as empty.
    const float marker = 0.25f;
    for (bool inlineLevels : {false, true}) {
        SCOPED_TRACE(inlineLevels ? "inline input forwarded" : "input copied");
        // Opacity 0 makes the switchable blend show its background, the levels node, which is
        // copied or drawn inline depending on the flag set below.
        BinaryBuilder graph = chainGraph(true, 0.0f, 3);
        if (inlineLevels)
            graph.nodes[1].record[2] = uint8_t(graph.nodes[1].record[2] | 0x80);
        // The blend's region bit is bit 0 of byte 2; the region follows the
        // fixed fields (16 bytes), before the opacity.
        std::vector<uint8_t>& blend = graph.nodes[3].record;
        blend[2] = uint8_t(blend[2] | 0x01);
        const uint8_t words[8] = {uint8_t(region[0]), 0, uint8_t(region[1]), 0,
                                  uint8_t(region[2]), 0, uint8_t(region[3]), 0};
        // Four 16-bit words, low byte first, go in front of the opacity, which moves back by eight
        // bytes. The insertion may reallocate the record, but blend refers to the vector itself
        // and stays valid.
        blend.insert(blend.begin() + 16, std::begin(words), std::end(words));
        const AlignedBytes bytes(graph.build());
        engine_handle* h = load(bytes);
        ASSERT_NE(h, nullptr);

        // Decodes the blend as the engine would, to get the header from which the target's
        // description is made. The marked textures then have the size and format the render will
        // ask the pool for.
        sorbex::decoded_node decoded;
        ASSERT_TRUE(sorbex::decode_node(*h, h->render_frame, 3, decoded));
        sorbex::node_header header;
        std::memcpy(&header, decoded.bytes, sizeof header);
        // Makes sure the bytes patched above are read as a region; otherwise the test would go on
        // with a node that has none.
        ASSERT_EQ(header.region_flag, 16);
        sorbex::gl_render_context& render = context->gl.render;
        sorbex::pass_target marked[4];
        // All four targets are held at the same time before any is released. Releasing inside this
        // loop could hand out the same texture again and mark just that one.
        for (sorbex::pass_target& m : marked) {
            ASSERT_TRUE(sorbex::acquire_pass_target(m, render, sorbex::node_target_desc(header, 1), nullptr, 0));
            sorbex::bind_target(m);
            glClearColor(marker, marker, marker, marker);
            glClear(GL_COLOR_BUFFER_BIT);
            sorbex::finish_target(m);
        }
        // Back in the pool the textures keep their content, so the render that follows can be
        // given one that is still filled with the marker.
        for (sorbex::pass_target& m : marked)
            sorbex::texture_pool_release(*render.textures, m.view);

        const uint32_t blendOutput[1] = {2};
        ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, blendOutput, 1, nullptr), 0u);
        ASSERT_EQ(lib().sorbexHandleStart(h, 0), 0u);
        const uint32_t name = takeOutput(h, 2);
        ASSERT_NE(name, 0u);
        const std::vector<float> got = readTexture<float>(name, GL_FLOAT);
        deleteTextures({name});
        for (size_t p = 0; p < pixelCount; ++p) {
            // Pixels are stored row by row, eight to a row: p = 17 gives x = 17 % 8 = 1 and y = 17
            // >> 3 = 2, the first pixel inside the region.
            const unsigned x = unsigned(p) % (1u << lw), y = unsigned(p) >> lw;
            const bool inside = x >= region[0] && x < unsigned(region[0] + region[2]) && y >= region[1] &&
                                y < unsigned(region[1] + region[3]);
            for (int c = 0; c < 4; ++c) {
                const float expected = inside ? levelsReference(log.pixels[4 * p + size_t(c)], c) : 0.0f;
                ASSERT_NEAR(got[4 * p + size_t(c)], expected, 1e-3f) << x << "," << y << " channel " << c;
            }
        }
    }
}

TEST_F(NodeScheduling, SrgbOutputsAreEncodedOnlyInEightBitFormats)
{
    BinaryBuilder graph = chainGraph();
    graph.outputs.push_back({5, 0x20, 1, false, SORBEX_TYPE_IMAGE, 4}); // output 4: 8-bit RGBA, sRGB
    graph.outputs.push_back({6, 0x60, 1, false, SORBEX_TYPE_IMAGE, 4}); // output 5: float with sRGB: refused
    const AlignedBytes bytes(graph.build());
    engine_handle* h = load(bytes);
    ASSERT_NE(h, nullptr);
    const uint32_t wanted[2] = {4, 5};
    ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, wanted, 2, nullptr), 0u);
    ASSERT_EQ(lib().sorbexHandleStart(h, 0), 0u);
    // The start succeeds even though one of the requested outputs is refused, so the refusal has
    // to be read from the callbacks and from the failing take.
    EXPECT_EQ(log.outputs, std::vector<uint32_t>{4}) << "no callback for the refused output";
    uint32_t refused = 0;
    EXPECT_NE(lib().sorbexHandleGetOutputs(h, 0, 5, 1, &refused), 0u);

    const uint32_t name = takeOutput(h, 4);
    ASSERT_NE(name, 0u);
    const std::vector<uint8_t> encoded = readTexture<uint8_t>(name, GL_UNSIGNED_BYTE);
    for (size_t p = 0; p < pixelCount; ++p) {
        const float linear = std::min(std::max(greyReference(&log.pixels[4 * p]), 0.0f), 1.0f);
        // The sRGB curve is linear near black and a power above 0.0031308. A linear 0.5 becomes
        // 1.055 * 0.5^(1/2.4) - 0.055, about 0.735, so an output left unencoded would miss by far
        // more than one 8-bit step.
        const float srgb =
            linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
        // The first channel stands for the pixel, as the grey node gives the same value in all
        // three colour channels.
        ASSERT_NEAR(encoded[4 * p] / 255.0f, srgb, 1.0f / 255.0f + 1e-5f) << "pixel " << p;
    }
    deleteTextures({name});
}

TEST_F(NodeScheduling, AnOutputWhoseNodeYieldsNothingStaysNotComputed)
{
    // A blend asking for a shape-list mask draws nothing in this engine.
    BinaryBuilder graph = chainGraph();
    // Overwrites one byte of the finished record, 0x40 before, so the graph keeps its shape and
    // the levels below the blend can still be delivered.
    graph.nodes[3].record[3] = 0x48;
    const AlignedBytes bytes(graph.build());
    engine_handle* h = load(bytes);
    ASSERT_NE(h, nullptr);
    const uint32_t wanted[2] = {2, 3};
    int jobData = 0;
    ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, wanted, 2, &jobData), 0u);
    ASSERT_EQ(lib().sorbexHandleStart(h, 0), 0u);
    EXPECT_EQ(log.outputs, std::vector<uint32_t>{3}) << "only the levels output is delivered";
    // The job completes and returns its user pointer although one of its outputs was not made, so
    // a host waiting for the end of the job is not left hanging.
    EXPECT_EQ(log.jobs, std::vector<void*>{&jobData});
    uint32_t name = 0;
    EXPECT_NE(lib().sorbexHandleGetOutputs(h, 0, 2, 1, &name), 0u);
    deleteTextures({takeOutput(h, 3)});
}

TEST_F(NodeScheduling, APurgeForTheCurrentOutputSendsTheJobBackForWhatItReleased)
{
    // Outputs in node order: levels (1), uniform colour (2), grey (4). While
    // the colour is computed, the kept levels result is not needed for that
    // output and is released; the grey output needs it computed again.
    BinaryBuilder graph = chainGraph();
    graph.outputs.push_back({7, 64, 1, false, SORBEX_TYPE_IMAGE, 2}); // output 4
    const AlignedBytes bytes(graph.build());
    resource_settings settings{};
    // One 1024-byte float result fits and a second does not. No host cache callback is registered
    // in this test, so a released result can come back solely by being computed again.
    settings.graphicsMemoryBudget = 1100;
    engine_handle* h = nullptr;
    ASSERT_EQ(lib().sorbexHandleInit(&h, context, bytes.data(), bytes.size(), &settings), 0u);
    handles.push_back(h);
    const uint32_t wanted[3] = {3, 4, 1};
    ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, wanted, 3, nullptr), 0u);
    ASSERT_EQ(lib().sorbexHandleStart(h, 0), 0u);
    // Image and levels count 2: once for the levels output, and again for grey after the levels
    // result was released. The colour is computed once and serves both its own output and the
    // blend.
    const int expected[5] = {2, 2, 1, 1, 1};
    for (uint32_t node = 0; node < 5; ++node)
        EXPECT_EQ(log.computedNodes[node], expected[node]) << "node " << node;
    std::vector<uint32_t> delivered = log.outputs;
    std::sort(delivered.begin(), delivered.end());
    EXPECT_EQ(delivered, (std::vector<uint32_t>{1, 3, 4}));
    const std::vector<uint32_t> names = {takeOutput(h, 1), takeOutput(h, 3), takeOutput(h, 4)};
    expectGrey(readTexture<float>(names[0], GL_FLOAT), log.pixels);
    deleteTextures(names);
}

TEST_F(NodeScheduling, UnderPressureTheJobFinishesItsCurrentOutputBeforeComputingReleasedResultsAgain)
{
    // Node 5 greys the host image (node 0). While the colour (2) is computed
    // for the grey output (4), the kept image result only node 5 reads is
    // released; it is computed again only after output 4 is delivered, so
    // the blend and grey never share memory with it.
    BinaryBuilder graph = chainGraph();
    std::vector<uint8_t> grey = nodeRecord(6, lw, lh, 0x0C, 0x40, {0});
    appendFloats(grey, {greyWeights[0], greyWeights[1], greyWeights[2], greyWeights[3]});
    graph.nodes.push_back({grey, {0}, false});
    graph.outputs.push_back({8, 64, 1, false, SORBEX_TYPE_IMAGE, 5}); // output 4
    const AlignedBytes bytes(graph.build());
    resource_settings settings{};
    settings.graphicsMemoryBudget = 1100; // one 8x8 float RGBA result and a little
    engine_handle* h = nullptr;
    ASSERT_EQ(lib().sorbexHandleInit(&h, context, bytes.data(), bytes.size(), &settings), 0u);
    handles.push_back(h);
    // The request names output 4 first, but output 1 is delivered before it: its node 4 comes
    // before node 5 in the graph.
    const uint32_t wanted[2] = {4, 1};
    ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, wanted, 2, nullptr), 0u);
    ASSERT_EQ(lib().sorbexHandleStart(h, 0), 0u);
    // The second 0 comes after node 4 and right before node 5. Recomputing the image as soon as it
    // was missed would place it earlier in the sequence.
    EXPECT_EQ(log.computeOrder, (std::vector<uint32_t>{0, 1, 2, 3, 4, 0, 5}));
    EXPECT_EQ(log.outputs, (std::vector<uint32_t>{1, 4}));

    const std::vector<uint32_t> names = {takeOutput(h, 1), takeOutput(h, 4)};
    expectGrey(readTexture<float>(names[0], GL_FLOAT), log.pixels);
    const std::vector<float> imageGrey = readTexture<float>(names[1], GL_FLOAT);
    for (size_t i = 0; i < pixelCount; ++i) {
        float expected = 0;
        // Node 5 reads the image itself, so this reference applies the weights to the source
        // pixels and skips levels and blend.
        for (size_t c = 0; c < 4; ++c)
            expected += log.pixels[4 * i + c] * greyWeights[c];
        ASSERT_NEAR(imageGrey[4 * i], expected, 1e-3f) << "pixel " << i;
    }
    deleteTextures(names);
}

TEST_F(NodeScheduling, ANewOutputTextureMakesRoomByReleasingWhatOnlyALaterJobReads)
{
    // The first job delivers the levels (node 1) as 8-bit RGBA: a new
    // texture while the image result (node 0) is kept for the second job's
    // grey of the image (node 5). The kept result goes to make room, and
    // the second job computes it again.
    BinaryBuilder graph = chainGraph();
    std::vector<uint8_t> grey = nodeRecord(6, lw, lh, 0x0C, 0x40, {0});
    appendFloats(grey, {greyWeights[0], greyWeights[1], greyWeights[2], greyWeights[3]});
    graph.nodes.push_back({grey, {0}, false});
    graph.outputs.push_back({8, 64, 1, false, SORBEX_TYPE_IMAGE, 5}); // output 4
    graph.outputs.push_back({9, 0, 1, false, SORBEX_TYPE_IMAGE, 1});  // output 5
    const AlignedBytes bytes(graph.build());
    resource_settings settings{};
    // The new 8-bit texture takes 8 x 8 x 4 = 256 bytes. Together with the kept image result of
    // 1024 bytes that is 1280, over the budget even before the levels result is counted.
    settings.graphicsMemoryBudget = 1100; // one 8x8 float RGBA result and a little
    engine_handle* h = nullptr;
    ASSERT_EQ(lib().sorbexHandleInit(&h, context, bytes.data(), bytes.size(), &settings), 0u);
    handles.push_back(h);
    const uint32_t first[1] = {5}, second[1] = {4};
    ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, first, 1, nullptr), 0u);
    ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, second, 1, nullptr), 0u);
    ASSERT_EQ(lib().sorbexHandleStart(h, 0), 0u);
    // Node 0 appears twice: the first job reads it for the levels, and the second has to compute
    // it again for node 5. With the image result kept, the sequence would be 0, 1, 5.
    EXPECT_EQ(log.computeOrder, (std::vector<uint32_t>{0, 1, 0, 5}));
    // The jobs are delivered in the order they were pushed, so output 5 comes before output 4.
    EXPECT_EQ(log.outputs, (std::vector<uint32_t>{5, 4}));

    const std::vector<uint32_t> names = {takeOutput(h, 5), takeOutput(h, 4)};
    const std::vector<uint8_t> levels = readTexture<uint8_t>(names[0], GL_UNSIGNED_BYTE);
    const std::vector<float> imageGrey = readTexture<float>(names[1], GL_FLOAT);
    for (size_t i = 0; i < pixelCount; ++i) {
        float expected = 0;
        for (int c = 0; c < 4; ++c) {
            expected += log.pixels[4 * i + size_t(c)] * greyWeights[c];
            // No clamp is needed here, unlike for grey: the reference clamps its input and its
            // output range lies within 0..1, which an 8-bit channel can hold.
            ASSERT_NEAR(levels[4 * i + size_t(c)] / 255.0f, levelsReference(log.pixels[4 * i + size_t(c)], c),
                        1.0f / 255.0f + 1e-4f)
                << "pixel " << i << " channel " << c;
        }
        ASSERT_NEAR(imageGrey[4 * i], expected, 1e-3f) << "pixel " << i;
    }
    deleteTextures(names);
}

namespace {

// Queues a second job for the levels (output 3) once the first delivers
// it, and notes whether the image result is still kept when the first job
// delivers the image's grey (output 4).
struct QueuedWhileKept {
    // Output 3 is delivered by both jobs. Without this flag the second delivery would queue a
    // third job, and so on without end.
    bool pushed = false;
    // 1 if the image result was still there at output 4, 0 if it was gone. The starting -1 remains
    // when output 4 is not delivered, so that cannot pass for a released result.
    int imageKeptAtGrey = -1;
};
// Used by the callback without a null check, so the test sets it before the start and the callback
// may not run without it.
QueuedWhileKept* g_queued = nullptr;

void queueWhileKept(engine_handle* h, uint32_t output, void*)
{
    // Takes over the logging as well, because this callback stands in for onOutput in slot 2.
    g_log->outputs.push_back(output);
    if (output == 3 && !g_queued->pushed) {
        g_queued->pushed = true;
        const uint32_t levels[1] = {3};
        EXPECT_EQ(EngineLibrary::instance().sorbexHandlePushOutputs(h, 0, levels, 1, nullptr), 0u);
    }
    if (output == 4)
        g_queued->imageKeptAtGrey = h->nodes[0].result != nullptr ? 1 : 0;
}

} // namespace

TEST_F(NodeScheduling, AJobQueuedWhileAResultIsKeptPlansDownToThatResultOnly)
{
    // The first job delivers levels (node 1), blend (3) and the grey of the
    // image (5). The second job, queued after the levels are delivered,
    // finds the levels result kept: it reads that result and nothing below
    // it, so the image result (node 0) is released once node 5 has read it
    // instead of being held for the second job.
    BinaryBuilder graph = chainGraph();
    std::vector<uint8_t> grey = nodeRecord(6, lw, lh, 0x0C, 0x40, {0});
    appendFloats(grey, {greyWeights[0], greyWeights[1], greyWeights[2], greyWeights[3]});
    graph.nodes.push_back({grey, {0}, false});
    graph.outputs.push_back({8, 64, 1, false, SORBEX_TYPE_IMAGE, 5}); // output 4
    const AlignedBytes bytes(graph.build());
    // Loaded without a budget, so a missing image result at output 4 comes from the plan of the
    // second job and not from a purge.
    engine_handle* h = load(bytes);
    ASSERT_NE(h, nullptr);
    QueuedWhileKept queued;
    g_queued = &queued;
    lib().sorbexContextSetCallback(context, 2, reinterpret_cast<sorbex_callback>(queueWhileKept));
    const uint32_t wanted[3] = {3, 2, 4};
    ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, wanted, 3, nullptr), 0u);
    ASSERT_EQ(lib().sorbexHandleStart(h, 0), 0u);
    g_queued = nullptr;

    EXPECT_TRUE(queued.pushed);
    EXPECT_EQ(queued.imageKeptAtGrey, 0);
    // The second job was pushed from inside the running start and still ran in it: output 3
    // appears again at the end, and two jobs are reported.
    EXPECT_EQ(log.outputs, (std::vector<uint32_t>{3, 2, 4, 3}));
    // Nothing is computed for the second job, as it delivers the kept levels. Node 4 is missing
    // because no requested output shows it.
    EXPECT_EQ(log.computeOrder, (std::vector<uint32_t>{0, 1, 2, 3, 5}));
    EXPECT_EQ(log.jobs.size(), 2u);

    const uint32_t levelsName = takeOutput(h, 3);
    const std::vector<float> levels = readTexture<float>(levelsName, GL_FLOAT);
    ASSERT_EQ(levels.size(), 4 * pixelCount);
    for (size_t i = 0; i < 4 * pixelCount; ++i)
        ASSERT_NEAR(levels[i], levelsReference(log.pixels[i], int(i % 4)), 1e-3f) << "value " << i;
    deleteTextures({levelsName, takeOutput(h, 2), takeOutput(h, 4)});
}

namespace {

// Which results are still kept when the first job delivers output 2.
struct KeptAtFirstOutput {
    // 1 for kept, 0 for released; -1 stays when output 2 was not delivered, so the test's check
    // for 0 also proves that the callback ran.
    int image = -1, levels = -1;
};
KeptAtFirstOutput* g_keptAtFirst = nullptr;

void recordKeptAtFirstOutput(engine_handle* h, uint32_t output, void* userData)
{
    // Passes the call on to onOutput so that the log stays complete, and then looks at the
    // results. It tolerates a null g_keptAtFirst and merely logs in that case.
    onOutput(h, output, userData);
    if (output == 2 && g_keptAtFirst) {
        g_keptAtFirst->image = h->nodes[0].result != nullptr ? 1 : 0;
        g_keptAtFirst->levels = h->nodes[1].result != nullptr ? 1 : 0;
    }
}

} // namespace

TEST_F(NodeScheduling, AJobKeepsTheSwitchableInputChosenWhenItWasQueued)
{
    // The replacing blend's opacity is an input (slot 18, starting at 0).
    // The first job is queued at opacity 0 and shows the levels; the change
    // to opacity 1 queued behind it belongs to the second job only, which
    // shows the colour. Neither job holds the input the other one shows.
    BinaryBuilder graph = chainGraph(true, 0.0f, 7);
    // The third word is slot 18, where the opacity starts at 0; slots 16 and 17 stay with the
    // image.
    graph.initialValues = {0, 0, 0};
    BinaryInput opacityInput;
    opacityInput.type = SORBEX_TYPE_FLOAT;
    opacityInput.valueSlot = 18;
    opacityInput.uid = 71;
    // The opacity reaches the blend alone, so changing it leaves the results of the image, levels
    // and colour valid.
    opacityInput.affected = {3};
    graph.inputs.push_back(opacityInput);
    // The program reads the input by its uid, 71, which has to match the one set above.
    ProgramWriter readOpacity;
    readOpacity.input(71, Tev::Bytecode::TypeFloat1);
    const uint32_t program = graph.addProgram(readOpacity.bytes());
    // The new record refers to the program where the old one carried a literal, so 0x80 replaces
    // 0x40 and no opacity is appended. Dependencies and the switchable mark of the node stay as
    // chainGraph set them.
    graph.nodes[3].record = nodeRecord(3, lw, lh, 0x0C, 0x80, {7u << 4, 2, 1, program});
    // A second output on the same node lets each job deliver to its own index, so both pictures
    // can be taken after the start.
    graph.outputs.push_back({8, 64, 1, false, SORBEX_TYPE_IMAGE, 3}); // output 4, the blend again
    const AlignedBytes bytes(graph.build());
    engine_handle* h = load(bytes);
    ASSERT_NE(h, nullptr);

    int first = 0, second = 0;
    const uint32_t firstOutputs[1] = {2}, secondOutputs[1] = {4};
    const float full = 1.0f;
    ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, firstOutputs, 1, &first), 0u);
    // Input 1 is the opacity, as it was added behind the image. Its place between the two pushes
    // is what the test is about.
    ASSERT_EQ(lib().sorbexHandlePushSetInput(h, 0, 1, SORBEX_TYPE_FLOAT, &full, nullptr), 0u);
    ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, secondOutputs, 1, &second), 0u);
    KeptAtFirstOutput kept;
    g_keptAtFirst = &kept;
    lib().sorbexContextSetCallback(context, 2, reinterpret_cast<sorbex_callback>(recordKeptAtFirstOutput));
    ASSERT_EQ(lib().sorbexHandleStart(h, 0), 0u);
    g_keptAtFirst = nullptr;

    // The second job was planned for the colour alone, so the image and
    // the levels are let go as soon as the first job has read them.
    EXPECT_EQ(kept.image, 0);
    EXPECT_EQ(kept.levels, 0);
    EXPECT_EQ(log.outputs, (std::vector<uint32_t>{2, 4}));
    // The queued input change is reported as finished too, between the two jobs, which makes three
    // entries.
    ASSERT_EQ(log.jobs.size(), 3u);
    EXPECT_EQ(log.jobs.front(), &first);
    EXPECT_EQ(log.jobs.back(), &second);
    // The blend is computed once per job. Image and levels serve the first job, the colour serves
    // the second, and grey is not requested.
    const int computed[5] = {1, 1, 1, 2, 0};
    for (uint32_t node = 0; node < 5; ++node)
        EXPECT_EQ(log.computedNodes[node], computed[node]) << "node " << node;

    const uint32_t shownFirst = takeOutput(h, 2), shownSecond = takeOutput(h, 4);
    const std::vector<float> background = readTexture<float>(shownFirst, GL_FLOAT);
    const std::vector<float> foreground = readTexture<float>(shownSecond, GL_FLOAT);
    for (size_t i = 0; i < 4 * pixelCount; ++i) {
        const int ch = int(i % 4);
        // At opacity 0 the first picture is the plain levels result, and at opacity 1 the second
        // is the plain tint, so a job that used the other's opacity fails in its own check.
        ASSERT_NEAR(background[i], levelsReference(log.pixels[i], ch), 1e-3f) << "first job, value " << i;
        ASSERT_NEAR(foreground[i], tint[ch], 1e-3f) << "second job, value " << i;
    }
    deleteTextures({shownFirst, shownSecond});
}

// Results a handle keeps between two starts, driven through the library's
// exports the way the framework drives them: input changes, the requested
// outputs, then the hinted inputs and outputs, then a start on this thread.
// Node passes are counted with the GPU-work callback; outputs are compared
// bit for bit with a fresh handle given the same inputs.
#include "ImageInputRecord.h"
#include "../../bytecode/ProgramWriter.h"
#include "BinaryBuilder.h"
#include "CpuReferences.h"
#include "DeviceContext.h"
#include "EngineLibrary.h"
#include "GlPixels.h"
#include "OpacityChainGraph.h"

#include "bytecode/Instruction.h"
#include "bytecode/Value.h"
#include "engine/api/SorbexEngine.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Tev::Test;

namespace {

constexpr unsigned side = 16;
constexpr size_t pixelCount = size_t(side) * side;

struct CacheLog {
    int passes = 0;
    SorbexImageInput lent{};
};
CacheLog* g_cache = nullptr;

void countPass(engine_handle*, void*, uint32_t after, uint32_t)
{
    if (after)
        ++g_cache->passes;
}

// An image input pushed without a value reads the first host image.
void lendImage(engine_handle*, void*, uint32_t, const void** value, uint32_t*)
{
    if (!*value)
        *value = &g_cache->lent;
}

GLuint makeImage(unsigned seed)
{
    const std::vector<float> pixels = randomFloats(4 * pixelCount, seed);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, side, side, 0, GL_RGBA, GL_FLOAT, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

// Texture names GL knows; names are small integers handed out from 1.
size_t liveTextures()
{
    size_t live = 0;
    for (uint32_t n = 1; n <= 65536; ++n)
        live += glIsTexture(n) ? 1 : 0;
    return live;
}

class ResultCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(openDeviceContext(context));
        g_cache = &log;
        images[0] = makeImage(41);
        images[1] = makeImage(42);
        log.lent = Tev::Test::textureRecord(images[0]);
        lib().sorbexContextSetCallback(context, 9, reinterpret_cast<sorbex_callback>(lendImage));
        lib().sorbexContextSetCallback(context, 12, reinterpret_cast<sorbex_callback>(countPass));
    }
    void TearDown() override
    {
        for (GLuint& name : images)
            glDeleteTextures(1, &name);
        if (context) {
            EXPECT_EQ(lib().sorbexContextRelease(context), 0u);
        }
        g_cache = nullptr;
    }
    static EngineLibrary& lib() { return EngineLibrary::instance(); }

    engine_handle* load(const AlignedBytes& bytes, uint64_t graphicsBudget = 0)
    {
        resource_settings settings{};
        settings.graphicsMemoryBudget = graphicsBudget;
        engine_handle* h = nullptr;
        EXPECT_EQ(lib().sorbexHandleInit(&h, context, bytes.data(), bytes.size(), &settings), 0u);
        return h;
    }

    // What the framework's push batch sends after the values and requests
    // of one pass: every input and every requested output as a hint.
    void pushHints(engine_handle* h, const std::vector<uint8_t>& inputTypes, const std::vector<uint32_t>& outputs)
    {
        for (uint32_t i = 0; i < inputTypes.size(); ++i)
            ASSERT_EQ(lib().sorbexHandlePushSetInput(h, SORBEX_HINT, i, inputTypes[i], nullptr, nullptr), 0u);
        ASSERT_EQ(lib().sorbexHandlePushOutputs(h, SORBEX_HINT, outputs.data(), uint32_t(outputs.size()), nullptr),
                  0u);
    }

    // The float RGBA pixels of a computed output, taken and deleted.
    std::vector<float> take(engine_handle* h, uint32_t output, size_t pixels = pixelCount)
    {
        uint32_t name = 0;
        EXPECT_EQ(lib().sorbexHandleGetOutputs(h, 0, output, 1, &name), 0u) << "output " << output;
        return name ? takeRgbaFloat(name, pixels, -7.0f) : std::vector<float>();
    }

    engine_context* context = nullptr;
    GLuint images[2] = {0, 0};
    CacheLog log;
};

struct ReuseCase {
    const char* name;
    bool hints;
    int passesAfterChange; // of the 30 nodes
};

// The framework's road: the hint output job queued behind the request keeps
// what the next request reads, and the opacity change reaches the last blend
// only. Without hints nothing is left for the next start.
TEST_F(ResultCache, AChangeReachingOneNodeRecomputesOnlyThatNodeAcrossStarts)
{
    const uint32_t nodes = 30;
    const AlignedBytes bytes(opacityChainGraph(nodes, 4).build());
    const std::vector<uint32_t> outputs = {0};
    for (const ReuseCase c : {ReuseCase{"with hints", true, 1}, ReuseCase{"without hints", false, int(nodes)}}) {
        SCOPED_TRACE(c.name);
        engine_handle* cached = load(bytes);
        ASSERT_NE(cached, nullptr);
        float opacity = 0.5f;
        for (int round = 0; round < 3; ++round) {
            if (round > 0) {
                opacity += 0.125f;
                ASSERT_EQ(lib().sorbexHandlePushSetInput(cached, 0, 0, SORBEX_TYPE_FLOAT, &opacity, nullptr), 0u);
            }
            ASSERT_EQ(lib().sorbexHandlePushOutputs(cached, 0, outputs.data(), 1, nullptr), 0u);
            if (c.hints)
                pushHints(cached, {SORBEX_TYPE_FLOAT}, outputs);
            log.passes = 0;
            ASSERT_EQ(lib().sorbexHandleStart(cached, 0), 0u);
            EXPECT_EQ(log.passes, round == 0 ? int(nodes) : c.passesAfterChange) << "round " << round;
            const std::vector<float> got = take(cached, 0);

            engine_handle* fresh = load(bytes);
            ASSERT_NE(fresh, nullptr);
            ASSERT_EQ(lib().sorbexHandlePushSetInput(fresh, 0, 0, SORBEX_TYPE_FLOAT, &opacity, nullptr), 0u);
            ASSERT_EQ(lib().sorbexHandlePushOutputs(fresh, 0, nullptr, 0, nullptr), 0u);
            ASSERT_EQ(lib().sorbexHandleStart(fresh, 0), 0u);
            const std::vector<float> want = take(fresh, 0);
            EXPECT_EQ(lib().sorbexHandleRelease(fresh), 0u);
            ASSERT_EQ(got.size(), want.size());
            EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * 4), 0) << "round " << round;
        }
        EXPECT_EQ(lib().sorbexHandleRelease(cached), 0u);
    }
}

// A budget of a few megabytes holds a handful of the chain's results: the
// handle purges what it keeps at every new texture, and each render after
// an opacity change still matches a fresh handle bit for bit.
TEST_F(ResultCache, AFewMegabytesBudgetKeepsTheLongChainExact)
{
    const uint32_t nodes = 60;
    const unsigned log2Size = 7; // 256 KB a node
    const size_t pixels = size_t(1) << (2 * log2Size);
    const AlignedBytes bytes(opacityChainGraph(nodes, log2Size).build());
    const std::vector<uint32_t> outputs = {0};
    engine_handle* cached = load(bytes, 2u << 20);
    ASSERT_NE(cached, nullptr);
    for (const float opacity : {0.5f, 0.0f, 0.75f, 1.0f}) {
        SCOPED_TRACE("opacity " + std::to_string(opacity));
        ASSERT_EQ(lib().sorbexHandlePushSetInput(cached, 0, 0, SORBEX_TYPE_FLOAT, &opacity, nullptr), 0u);
        ASSERT_EQ(lib().sorbexHandlePushOutputs(cached, 0, outputs.data(), 1, nullptr), 0u);
        pushHints(cached, {SORBEX_TYPE_FLOAT}, outputs);
        log.passes = 0;
        ASSERT_EQ(lib().sorbexHandleStart(cached, 0), 0u);
        EXPECT_GE(log.passes, 1);
        EXPECT_LE(log.passes, int(nodes));
        const std::vector<float> got = take(cached, 0, pixels);

        engine_handle* fresh = load(bytes);
        ASSERT_NE(fresh, nullptr);
        ASSERT_EQ(lib().sorbexHandlePushSetInput(fresh, 0, 0, SORBEX_TYPE_FLOAT, &opacity, nullptr), 0u);
        ASSERT_EQ(lib().sorbexHandlePushOutputs(fresh, 0, nullptr, 0, nullptr), 0u);
        ASSERT_EQ(lib().sorbexHandleStart(fresh, 0), 0u);
        const std::vector<float> want = take(fresh, 0, pixels);
        EXPECT_EQ(lib().sorbexHandleRelease(fresh), 0u);
        ASSERT_EQ(got.size(), 4 * pixels);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * 4), 0);
    }
    EXPECT_EQ(lib().sorbexHandleRelease(cached), 0u);
}

// Changing the node size limit makes every kept result stale: they were
// drawn within the old limit.
TEST_F(ResultCache, ANewNodeSizeLimitComputesEveryNodeAgain)
{
    const AlignedBytes bytes(opacityChainGraph(6, 4).build());
    engine_handle* h = load(bytes);
    ASSERT_NE(h, nullptr);
    const std::vector<uint32_t> outputs = {0};
    for (unsigned limit : {15u, 3u}) {
        ASSERT_EQ(lib().sorbexHandleSetMaxNodeSize(h, limit, limit), 0u);
        ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, outputs.data(), 1, nullptr), 0u);
        pushHints(h, {SORBEX_TYPE_FLOAT}, outputs);
        log.passes = 0;
        ASSERT_EQ(lib().sorbexHandleStart(h, 0), 0u);
        EXPECT_EQ(log.passes, 6) << "limit " << limit;
        const size_t pixels = size_t(1) << (2 * std::min(limit, 4u));
        EXPECT_EQ(take(h, 0, pixels).size(), 4 * pixels);
    }
    EXPECT_EQ(lib().sorbexHandleRelease(h), 0u);
}

// A handle given a second output job before it starts delivers each output
// twice; the first texture of each was never the host's and must not stay
// alive, neither while the context lives nor after it is released.
TEST_F(ResultCache, SupersededOutputTexturesAreDeleted)
{
    const AlignedBytes bytes(opacityChainGraph(5, 4).build());
    const size_t atStart = liveTextures();
    size_t early = 0;
    for (int round = 0; round < 40; ++round) {
        engine_handle* h = load(bytes);
        ASSERT_NE(h, nullptr);
        const float opacity = 0.25f + 0.01f * float(round);
        ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, nullptr, 0, nullptr), 0u);
        if (round % 2) {
            ASSERT_EQ(lib().sorbexHandlePushSetInput(h, 0, 0, SORBEX_TYPE_FLOAT, &opacity, nullptr), 0u);
        }
        ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, nullptr, 0, nullptr), 0u);
        ASSERT_EQ(lib().sorbexHandleStart(h, 0), 0u);
        uint32_t name = 0;
        ASSERT_EQ(lib().sorbexHandleGetOutputs(h, 0, 0, 1, &name), 0u);
        GLuint n = name;
        glDeleteTextures(1, &n);
        EXPECT_EQ(lib().sorbexHandleRelease(h), 0u);
        if (round == 9)
            early = liveTextures();
    }
    // The pool holds what it held after the first rounds, no more; without
    // it, nothing of the rounds is left.
    EXPECT_LE(liveTextures(), early);
    EXPECT_EQ(lib().sorbexContextRelease(context), 0u);
    context = nullptr;
    EXPECT_LE(liveTextures(), atStart);
}


// One node of every kind the passes draw, with the parameters of the kind
// table of the render tests. In the words, `A` names the node it reads
// first (the chain so far) and `B` the second host image; `D` is replaced
// by the offset of the kind's bytes in the constant data.
constexpr uint32_t A = 0xA0000000u, B = 0xB0000000u, D = 0xD0000000u;

struct KindNode {
    unsigned kind;
    uint8_t byte2, byte3;
    std::vector<uint32_t> words;
    std::vector<uint8_t> data;
};

std::vector<KindNode> kindNodes()
{
    std::vector<uint8_t> greyCurve, colourCurve;
    Cpu::appendCurve(greyCurve, {{0.0f, 0.2f}, {1.0f, 0.8f}});
    Cpu::appendCurve(colourCurve, {{0.0f, 0.2f}, {1.0f, 0.8f}});
    for (int i = 0; i < 3; ++i)
        Cpu::appendCurve(colourCurve, {});
    Cpu::appendCurve(colourCurve, {{0.0f, 1.0f}, {1.0f, 0.0f}});
    std::vector<uint32_t> levels = {A};
    for (float v : {0.1f, 0.2f, 0.0f, 0.0f, 0.9f, 0.8f, 1.0f, 0.5f, 0.5f, 0.53125f, 0.25f, 0.5f, 1.0f, 0.8f, 0.6f, 1.0f})
        levels.push_back(f32(v));
    return {
        {0, 0x0C, 0x00, {A, 2 | (3u << 16), D}, Cpu::floatBytes({0.0f, 0.2f, -1.0f, 1.0f, 0.9f, -1.0f})},
        {1, 0x0C, 0x10, {A, 2 | (1u << 16), D}, {0, 0, 255, 0, 51, 255, 0, 0x80, 0xFF, 0xFF, 0, 204, 102, 0, 0, 0x80}},
        {2, 0x0C, 0x00, {0x10, A, B}, {}},
        {3, 0x0C, 0x60, {0x30, A, B, f32(0.6f)}, {}},
        {4, 0x18, 0x04, {0x1Fu, A, f32(0), f32(1), f32(-1), f32(0)}, {}},
        {5, 0x18, 0x04, {0x1Fu, A, f32(1), f32(0), f32(0), f32(1)}, {}},
        {6, 0x0D, 0x50, {A, f32(0.2f), f32(0.3f), f32(0.4f), f32(0.1f), f32(0.5f)}, {}},
        {7, 0x0C, 0x00, {0x03060504u, A, B}, {}},
        {8, 0x18, 0x10, {0, 0, f32(0.4f)}, {}},
        {9, 0x18, 0x30, {0, 0, A}, {}},
        {10, 0x18, 0x20, {0, f32(0.3f)}, {}},
        {11, 0x18, 0x60, {0, A}, {}},
        {12, 0x19, 0x00, {f32(0.7f)}, {}},
        {13, 0x1F, 0x00, {3 | (5u << 16), 9 | (2u << 16), 0x80402010u}, {}},
        {14, 0x0C, 0x11, {A, B, f32(1.5f), f32(0.5f), f32(2.0f)}, {}},
        {15, 0x0F, 0x51, {A, B, f32(1.0f), f32(1.0f), 0xDEADBEEFu, 0xDEADBEEFu, f32(24.0f)}, {}},
        {15, 0x0C, 0x91, {A, B, 4 | (4u << 16), 8 | (8u << 16), f32(1.5f), f32(0.5f), f32(2.0f)}, {}},
        {16, 0x0C, 0x00, {0x55, A, B, f32(40.0f), f32(0.125f), f32(0.9f), f32(0.2f)}, {}},
        {17, 0x0C, 0x00, {0x1D, A, B, f32(0.3f), 0xFF336699u, f32(0.1f), f32(0.5f), f32(0.7f), f32(1.0f)}, {}},
        {18, 0x01, 0x6A, {A, B, f32(0.75f), f32(1.25f), f32(30.0f), f32(0.2f)}, {}},
        {19, 0x18, 0x60, {A, B}, {}},
        {20, 0x00, 0x0B, {A, f32(24.0f)}, {}},
        {21, 0x00, 0x0B, {A, f32(56.0f)}, {}},
        {22, 0x00, 0xD4, {A, f32(64.0f), f32(0.25f)}, {}},
        {23, 0x00, 0xD4, {A, f32(64.0f), f32(0.1f)}, {}},
        {23, 0x10, 0xD4, {A, f32(64.0f), f32(0.2f)}, {}},
        {24, 0x0C, 0x01, {A, B, f32(20.0f), f32(0.1f)}, {}},
        {25, 0x0C, 0x11, {A, B, f32(2.0f), f32(0.5f), f32(30.0f), f32(0.6f)}, {}},
        {26, 0x0C, 0x22, {A, f32(0.5f), f32(1.0f), f32(0.8f)}, {}},
        {27, 0x0C, 0x00, {A}, {}},
        {29, 0x0C, 0x2A, {A, f32(0.5f + 1.0f / 12.0f), f32(0.6f), f32(0.4f)}, {}},
        {30, 0x0C, 0x00, {A, f32(0.25f), f32(0.75f)}, {}},
        {31, 0x0C, 0x23, levels, {}},
        {34, 0x18, 0x40, {0, 0, 0, f32(0.35f)}, {}},
        {35, 0x18, 0x40, {0, 0, 0, f32(0.1f), f32(0.2f), f32(0.3f), f32(0.4f)}, {}},
        {37, 0x0C, 0x06, {0x01, A, f32(3.0f)}, {}},
        {38, 0x0C, 0x10, {A, B, f32(1.0f / 3.0f)}, {}},
        {39, 0x0C, 0x58, {A, B, f32(0.6f)}, {}},
        {42, 0x0C, 0x01, {A, f32(100.0f)}, {}},
        {43, 0x0C, 0x05, {A, B, f32(100.0f)}, {}},
        {44, 0x0C, 0x00, {A, uint32_t(greyCurve.size()), D}, greyCurve},
        {45, 0x0C, 0x00, {A, uint32_t(colourCurve.size()), D}, colourCurve},
    };
}

constexpr uint32_t opacityInputs = 6;
constexpr uint32_t firstOpacityInput = 2;

// Nodes 0 and 1 read the host images (inputs 0 and 1). Then, per kind, in
// turn on one of three chains that all start at image a: the kind's node
// (every third one inline) reading the chain so far and image b, and a
// switchable colour blend of it over the chain, whose opacity one of six
// float inputs drives (two per chain): that blend is the chain's next node.
// Outputs: every fifth blend, the end of each chain (the first as 8-bit
// too), and two kind nodes.
BinaryBuilder kindChainGraph(uint32_t dataAt)
{
    using namespace Tev::Bytecode;
    BinaryBuilder b;
    b.initialValues = {0, 0, 0, 0};
    for (uint32_t i = 0; i < opacityInputs; ++i)
        b.initialValues.push_back(f32(0.5f));
    for (uint32_t i = 0; i < 2; ++i) {
        b.inputs.push_back(binaryInput(SORBEX_TYPE_IMAGE, uint16_t(16 + 2 * i), 1 + i, {i}));
        b.nodes.push_back({nodeRecord(33, 4, 4, 0x08, 0xC0, {16 + 2 * i}), {}, false});
    }
    std::vector<uint32_t> programs;
    for (uint32_t i = 0; i < opacityInputs; ++i) {
        b.inputs.push_back(binaryInput(SORBEX_TYPE_FLOAT, uint16_t(20 + i), 10 + i));
        ProgramWriter read;
        read.emit(OpReadSlot, TypeFloat1, {}, {uint16_t(20 + i)});
        programs.push_back(b.addProgram(read.bytes()));
    }
    const std::vector<KindNode> kinds = kindNodes();
    uint32_t chains[3] = {0, 0, 0};
    uint32_t outputUid = 100;
    for (size_t k = 0; k < kinds.size(); ++k) {
        const KindNode& kind = kinds[k];
        uint32_t& chain = chains[k % 3];
        std::vector<uint32_t> words = kind.words;
        std::vector<uint32_t> reads;
        for (uint32_t& w : words) {
            if (w == A || w == B) {
                w = w == A ? chain : 1;
                reads.push_back(w);
            } else if (w == D) {
                w = dataAt + uint32_t(b.constantData.size());
            }
        }
        b.constantData.insert(b.constantData.end(), kind.data.begin(), kind.data.end());
        while (b.constantData.size() % 4)
            b.constantData.push_back(0);
        const bool inlined = k % 3 == 2;
        const uint32_t node = uint32_t(b.nodes.size());
        b.nodes.push_back({nodeRecord(kind.kind, 4, 4, uint8_t(kind.byte2 | (inlined ? 0x80 : 0)), kind.byte3, words),
                           reads, false});
        const uint32_t input = uint32_t(k % opacityInputs);
        const uint32_t mode = k % 3 == 0 ? 7 : k % 3 == 1 ? 3 : 0;
        const uint32_t blend = node + 1;
        b.nodes.push_back(
            {nodeRecord(3, 4, 4, 0x0C, 0x80, {mode << 4, node, chain, programs[input]}), {chain, node}, true});
        b.inputs[firstOpacityInput + input].affected.push_back(blend);
        if (k == 4 || k == 12)
            b.outputs.push_back({outputUid++, uint8_t((kind.kind & 1) ? 64 : 76), 1, false, SORBEX_TYPE_IMAGE, node});
        chain = blend;
        if (k % 5 == 4 || k + 3 >= kinds.size())
            b.outputs.push_back({outputUid++, 64, 1, false, SORBEX_TYPE_IMAGE, chain});
    }
    b.outputs.push_back({outputUid++, 0, 1, false, SORBEX_TYPE_IMAGE, chains[0]});
    return b;
}

struct Inputs {
    uint32_t image = 0; // which host image input 0 shows
    float opacity[opacityInputs] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
};

struct DifferentialCase {
    const char* name;
    uint64_t graphicsBudget;
};

// A long seeded run of input changes and requests on one handle that keeps
// its results, each request also rendered by a fresh handle: every output
// agrees bit for bit. Opacities of 0 and 1 switch the blends to one input,
// image changes reach most of the graph, some requests are superseded by a
// second one before the start and some come without hints; a small budget
// makes the handle purge what it keeps all along.
TEST_F(ResultCache, EveryOutputMatchesAFreshHandleThroughRandomInputChanges)
{
    const std::vector<uint8_t> probe = kindChainGraph(0).build();
    const BinaryBuilder graph = kindChainGraph(constantDataOffset(probe));
    const AlignedBytes bytes(graph.build());
    const uint32_t outputCount = uint32_t(graph.outputs.size());
    std::vector<uint8_t> inputTypes = {SORBEX_TYPE_IMAGE, SORBEX_TYPE_IMAGE};
    inputTypes.insert(inputTypes.end(), opacityInputs, SORBEX_TYPE_FLOAT);
    std::vector<uint32_t> everyOutput(outputCount);
    for (uint32_t o = 0; o < outputCount; ++o)
        everyOutput[o] = o;
    const SorbexImageInput imageRecords[2] = {Tev::Test::textureRecord(images[0]), Tev::Test::textureRecord(images[1])};

    for (const DifferentialCase c : {DifferentialCase{"unlimited", 0}, DifferentialCase{"40 KB", 40u << 10}}) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(20270101);
        engine_handle* cached = load(bytes, c.graphicsBudget);
        ASSERT_NE(cached, nullptr);
        Inputs now;
        ASSERT_EQ(lib().sorbexHandlePushSetInput(cached, 0, 1, SORBEX_TYPE_IMAGE, &imageRecords[1], nullptr), 0u);
        int cachedPasses = 0, freshPasses = 0;
        for (int step = 0; step < 60; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const int changes = step == 0 ? 1 : 1 + int(random() % 3);
            for (int i = 0; i < changes; ++i) {
                if (step == 0 || random() % 6 == 0) {
                    now.image = step == 0 ? 0 : uint32_t(random() % 2);
                    ASSERT_EQ(lib().sorbexHandlePushSetInput(cached, 0, 0, SORBEX_TYPE_IMAGE, &imageRecords[now.image],
                                                             nullptr),
                              0u);
                    continue;
                }
                const uint32_t which = uint32_t(random() % opacityInputs);
                const float choices[4] = {0.0f, 1.0f, 0.5f, float(random() % 1000) / 1000.0f};
                now.opacity[which] = choices[random() % 4];
                ASSERT_EQ(lib().sorbexHandlePushSetInput(cached, 0, firstOpacityInput + which, SORBEX_TYPE_FLOAT,
                                                         &now.opacity[which], nullptr),
                          0u);
            }
            std::vector<uint32_t> requested;
            if (random() % 2) {
                requested = everyOutput;
            } else {
                for (uint32_t o = 0; o < outputCount; ++o)
                    if (random() % 3 == 0)
                        requested.push_back(o);
                if (requested.empty())
                    requested.push_back(uint32_t(random() % outputCount));
            }
            if (random() % 10 == 0) {
                ASSERT_EQ(lib().sorbexHandlePushOutputs(cached, 0, nullptr, 0, nullptr), 0u);
            }
            ASSERT_EQ(lib().sorbexHandlePushOutputs(cached, 0, requested.data(), uint32_t(requested.size()), nullptr),
                      0u);
            if (random() % 8 != 0) {
                pushHints(cached, inputTypes, requested);
            }
            log.passes = 0;
            ASSERT_EQ(lib().sorbexHandleStart(cached, 0), 0u);
            cachedPasses += log.passes;

            engine_handle* fresh = load(bytes);
            ASSERT_NE(fresh, nullptr);
            for (uint32_t i = 0; i < 2; ++i)
                ASSERT_EQ(lib().sorbexHandlePushSetInput(fresh, 0, i, SORBEX_TYPE_IMAGE,
                                                         &imageRecords[i == 0 ? now.image : 1], nullptr),
                          0u);
            for (uint32_t i = 0; i < opacityInputs; ++i)
                ASSERT_EQ(lib().sorbexHandlePushSetInput(fresh, 0, firstOpacityInput + i, SORBEX_TYPE_FLOAT,
                                                         &now.opacity[i], nullptr),
                          0u);
            ASSERT_EQ(lib().sorbexHandlePushOutputs(fresh, 0, requested.data(), uint32_t(requested.size()), nullptr),
                      0u);
            log.passes = 0;
            ASSERT_EQ(lib().sorbexHandleStart(fresh, 0), 0u);
            freshPasses += log.passes;
            for (uint32_t o : requested) {
                const std::vector<float> got = take(cached, o);
                const std::vector<float> want = take(fresh, o);
                ASSERT_EQ(got.size(), want.size()) << "output " << o;
                ASSERT_EQ(std::memcmp(got.data(), want.data(), got.size() * 4), 0) << "output " << o;
            }
            EXPECT_EQ(lib().sorbexHandleRelease(fresh), 0u);
        }
        EXPECT_EQ(lib().sorbexHandleRelease(cached), 0u);
        if (c.graphicsBudget == 0) {
            EXPECT_LT(cachedPasses, freshPasses) << "the kept results are used";
        }
    }
}

} // namespace

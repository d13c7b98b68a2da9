// Hostile and extreme binaries through the library's exports on a context
// with a graphics device: planted host pointers, graphs deeper than any
// thread's stack, and nodes GL cannot compute.
#include "../../bytecode/ProgramWriter.h"
#include "BinaryBuilder.h"
#include "DeviceContext.h"
#include "EngineLibrary.h"
#include "GlPixels.h"

#include "bytecode/Instruction.h"
#include "bytecode/Value.h"
#include "engine/handle/engine_handle.h"
#include "engine/schedule/node_scheduler.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using Tev::Test::AlignedBytes;
using Tev::Test::BinaryBuilder;
using Tev::Test::binaryInput;
using Tev::Test::BinaryOutput;
using Tev::Test::EngineLibrary;
using Tev::Test::nodeRecord;

namespace {

class EngineSafety : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Tev::Test::openDeviceContext(context)); }
    void TearDown() override
    {
        if (context) {
            EXPECT_EQ(lib().sorbexContextRelease(context), 0u);
        }
    }
    static EngineLibrary& lib() { return EngineLibrary::instance(); }

    uint32_t init(const AlignedBytes& bytes, engine_handle*& h)
    {
        h = nullptr;
        return lib().sorbexHandleInit(&h, context, bytes.data(), bytes.size(), nullptr);
    }

    // Loads the binary and runs its first job; null when it would not load.
    engine_handle* run(const AlignedBytes& bytes)
    {
        engine_handle* h = nullptr;
        EXPECT_EQ(init(bytes, h), 0u);
        if (h) {
            EXPECT_EQ(lib().sorbexHandlePushOutputs(h, 0, nullptr, 0, nullptr), 0u);
            EXPECT_EQ(lib().sorbexHandleStart(h, 0), 0u);
        }
        return h;
    }

    engine_context* context = nullptr;
};

// An image input node (host-input flag) reading `slot`, as the one output.
BinaryBuilder imageNodeReading(uint32_t slot)
{
    BinaryBuilder b;
    b.nodes.push_back({nodeRecord(33, 2, 2, 0x08, 0x40, {slot}), {}, false});
    b.outputs.push_back({1, 64, 1, false, SORBEX_TYPE_IMAGE, 0});
    return b;
}

// A text node reading its string from `slot`.
BinaryBuilder textNodeReading(uint32_t slot)
{
    BinaryBuilder b;
    b.nodes.push_back({nodeRecord(35, 4, 4, 0, 0, {0x08u, slot, 0}), {}, false});
    b.outputs.push_back({1, 64, 1, false, SORBEX_TYPE_IMAGE, 0});
    return b;
}

// Node 0 a red colour read only inline by node 2, a two-input amount at
// intensity 0 whose result is its first input: node 2 draws node 0's pass
// straight into its own target. Node 1 green, node 3 grey of node 2.
BinaryBuilder forwardingGraph(unsigned log2Side)
{
    using Tev::Test::f32;
    BinaryBuilder b;
    b.nodes.push_back({nodeRecord(13, 1, 1, 0x81, 0, {f32(1), 0, 0, f32(1)}), {}, false});
    b.nodes.push_back({nodeRecord(13, 1, 1, 0x01, 0, {0, f32(1), 0, f32(1)}), {}, false});
    b.nodes.push_back({nodeRecord(15, log2Side, log2Side, 0x0C, 0x01, {0, 1, f32(0.0f)}), {0, 1}, true});
    b.nodes.push_back({nodeRecord(6, 1, 1, 0x0C, 0, {2}), {2}, false});
    b.outputs.push_back({1, 64, 1, false, SORBEX_TYPE_IMAGE, 2});
    b.outputs.push_back({2, 64, 1, false, SORBEX_TYPE_IMAGE, 3});
    b.outputs.push_back({3, 64, 1, false, SORBEX_TYPE_IMAGE, 1});
    return b;
}

// A colour, `inlined` inline nodes each reading the one before, and a grey of
// the last as the one output. The inline nodes are greys, or with
// `forwarding` every second one a switchable node at intensity 0 that draws
// the pass of the grey below it into its own target.
BinaryBuilder inlineChain(uint32_t inlined, bool forwarding)
{
    using Tev::Test::f32;
    BinaryBuilder b;
    b.nodes.push_back({nodeRecord(13, 0, 0, 0x01, 0, {f32(0.25f), f32(0.5f), f32(0.75f), f32(1.0f)}), {}, false});
    for (uint32_t i = 1; i <= inlined; ++i) {
        if (forwarding && i % 2 == 0)
            b.nodes.push_back({nodeRecord(15, 0, 0, 0x80, 0x01, {i - 1, 0, f32(0.0f)}), {i - 1, 0}, true});
        else
            b.nodes.push_back({nodeRecord(6, 0, 0, 0x80, 0, {i - 1}), {i - 1}, false});
    }
    b.nodes.push_back({nodeRecord(6, 0, 0, 0x00, 0, {inlined}), {inlined}, false});
    b.outputs.push_back({1, 64, 1, false, SORBEX_TYPE_IMAGE, inlined + 1});
    return b;
}

bool anyNodeInProgress(const engine_handle* h)
{
    for (uint32_t i = 0; i < h->binary.node_count; ++i)
        if (h->nodes[i].flags & sorbex::node_in_progress)
            return true;
    return false;
}


} // namespace

TEST_F(EngineSafety, RecordsNamingSlotsWithoutAHostPointerNeverLoad)
{
    struct Case {
        const char* what;
        BinaryBuilder builder;
    };
    std::vector<Case> cases;
    {
        BinaryBuilder b = imageNodeReading(20); // no input at all there
        b.initialValues = {0, 0, 0, 0, 0x1000, 0}; // slot 20: an address
        cases.push_back({"image node on a slot the initial values fill", b});
    }
    {
        BinaryBuilder b = imageNodeReading(20);
        b.inputs = {binaryInput(SORBEX_TYPE_FLOAT2, 20, 7, {0})}; // the host writes numbers there
        cases.push_back({"image node on a float2 input", b});
    }
    {
        BinaryBuilder b = imageNodeReading(20);
        b.inputs = {binaryInput(SORBEX_TYPE_STRING, 20, 7, {0})};
        cases.push_back({"image node on a string input", b});
    }
    {
        BinaryBuilder b = textNodeReading(24);
        b.inputs = {binaryInput(SORBEX_TYPE_IMAGE, 24, 7, {0})};
        cases.push_back({"text node on an image input", b});
    }
    {
        BinaryBuilder b = textNodeReading(24);
        b.initialValues.assign(10, 0x2000);
        cases.push_back({"text node on a slot the initial values fill", b});
    }
    {
        BinaryBuilder b = imageNodeReading(20);
        b.inputs = {binaryInput(SORBEX_TYPE_IMAGE, 20, 7, {0}), binaryInput(SORBEX_TYPE_FLOAT4, 18, 8, {0})};
        cases.push_back({"image input whose words a float4 input also writes", b});
    }
    {
        BinaryBuilder b = imageNodeReading(14);
        b.inputs = {binaryInput(SORBEX_TYPE_IMAGE, 14, 7, {0})};
        cases.push_back({"image input among the engine's own slots", b});
    }
    for (uint32_t slot : {20u, 21u}) {
        // A function that stores a number over the image input's pointer.
        BinaryBuilder b = imageNodeReading(20);
        b.inputs = {binaryInput(SORBEX_TYPE_IMAGE, 20, 7, {0})};
        Tev::Test::ProgramWriter w;
        const uint16_t value = w.constantFloat({4096.0f});
        w.emit(Tev::Bytecode::OpStoreSlot, Tev::Bytecode::TypeFloat1, {value}, {uint16_t(slot)});
        b.addProgram(w.bytes());
        cases.push_back({slot == 20 ? "program storing into an image input's first word"
                                    : "program storing into an image input's second word",
                         b});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AlignedBytes bytes(c.builder.build());
        engine_handle* h = nullptr;
        EXPECT_EQ(init(bytes, h), uint32_t(SORBEX_INVALID_ARGUMENT));
        EXPECT_EQ(h, nullptr);
        if (h)
            lib().sorbexHandleRelease(h);
    }

    // The same shapes with sound slots load and render.
    BinaryBuilder sound = imageNodeReading(20);
    sound.inputs = {binaryInput(SORBEX_TYPE_IMAGE, 20, 7, {0}), binaryInput(SORBEX_TYPE_FLOAT2, 22, 8, {0})};
    sound.initialValues.assign(8, 0x1000); // planted over slots 16-23: cleared for the pointer
    Tev::Test::ProgramWriter w;
    w.emit(Tev::Bytecode::OpStoreSlot, Tev::Bytecode::TypeFloat1, {w.constantFloat({1.0f})}, {22});
    sound.addProgram(w.bytes());
    const AlignedBytes bytes(sound.build());
    engine_handle* h = run(bytes);
    ASSERT_NE(h, nullptr);
    uint32_t name = 0;
    ASSERT_EQ(lib().sorbexHandleGetOutputs(h, 0, 0, 1, &name), 0u);
    for (float v : Tev::Test::takeRgbaFloat(name, 16))
        EXPECT_EQ(v, 0.0f); // no image given: transparent black
    EXPECT_EQ(lib().sorbexHandleRelease(h), 0u);
}

TEST_F(EngineSafety, ChainsLongerThanAStackRenderOrFailCleanly)
{
    // 200,000 nodes, each reading the one before: a 2.4 MB binary whose
    // needed nodes are found from the last one down.
    {
        BinaryBuilder b;
        const uint32_t count = 200000;
        b.nodes.reserve(count);
        b.nodes.push_back({nodeRecord(13, 0, 0, 0x01, 0, {0, 0, 0, 0}), {}, false});
        for (uint32_t i = 1; i < count; ++i)
            b.nodes.push_back({nodeRecord(0x7E, 0, 0, 0, 0), {i - 1}, false}); // a kind without a pass
        b.outputs.push_back({1, 64, 1, false, SORBEX_TYPE_IMAGE, count - 1});
        const AlignedBytes bytes(b.build());
        engine_handle* h = run(bytes);
        ASSERT_NE(h, nullptr);
        uint32_t name = 0;
        EXPECT_EQ(lib().sorbexHandleGetOutputs(h, 0, 0, 1, &name), uint32_t(SORBEX_OUTPUT_NOT_AVAILABLE));
        EXPECT_EQ(lib().sorbexHandleRelease(h), 0u);
    }
    // 60,000 inline nodes computed for one output: each is computed when
    // the node above it is.
    {
        const AlignedBytes bytes(inlineChain(60000, false).build());
        engine_handle* h = run(bytes);
        ASSERT_NE(h, nullptr);
        uint32_t name = 0;
        ASSERT_EQ(lib().sorbexHandleGetOutputs(h, 0, 0, 1, &name), 0u);
        const std::vector<float> pixel = Tev::Test::takeRgbaFloat(name, 1, -1.0f);
        // Grey of grey of the colour: every link of the chain was drawn.
        EXPECT_NEAR(pixel[0], 0.5f, 0.01f);
        EXPECT_NEAR(pixel[0], pixel[1], 1e-6f);
        EXPECT_NEAR(pixel[0], pixel[2], 1e-6f);
        EXPECT_EQ(lib().sorbexHandleRelease(h), 0u);
    }
    // 40,000 inline nodes, every other one a switchable node at intensity 0
    // that draws the pass of the inline grey node below it into its own
    // target.
    {
        const AlignedBytes bytes(inlineChain(40000, true).build());
        engine_handle* h = run(bytes);
        ASSERT_NE(h, nullptr);
        EXPECT_FALSE(anyNodeInProgress(h));
        uint32_t name = 0;
        ASSERT_EQ(lib().sorbexHandleGetOutputs(h, 0, 0, 1, &name), 0u);
        const std::vector<float> pixel = Tev::Test::takeRgbaFloat(name, 1, -1.0f);
        EXPECT_NEAR(pixel[0], 0.5f, 0.01f);
        EXPECT_EQ(lib().sorbexHandleRelease(h), 0u);
    }
}

TEST_F(EngineSafety, NodesGlCannotComputeFailWithWhatReadsThem)
{
    // A 16384 x 16384 float node needs 4 GiB, more than the GL driver gives
    // one texture; the node reading it fails with it, an unrelated output of
    // the same job is still delivered.
    BinaryBuilder b;
    b.nodes.push_back({nodeRecord(13, 14, 14, 0x19, 0, {0, 0, 0, 0}), {}, false});
    b.nodes.push_back({nodeRecord(6, 14, 14, 0x0C, 0, {0}), {0}, false});
    b.nodes.push_back({nodeRecord(13, 1, 1, 0x01, 0, {Tev::Test::f32(1), 0, 0, Tev::Test::f32(1)}), {}, false});
    b.outputs.push_back({1, 64, 1, false, SORBEX_TYPE_IMAGE, 0});
    b.outputs.push_back({2, 64, 1, false, SORBEX_TYPE_IMAGE, 1});
    b.outputs.push_back({3, 64, 1, false, SORBEX_TYPE_IMAGE, 2});
    const AlignedBytes bytes(b.build());
    engine_handle* h = run(bytes);
    ASSERT_NE(h, nullptr);
    uint32_t name = 0;
    EXPECT_EQ(lib().sorbexHandleGetOutputs(h, 0, 0, 1, &name), uint32_t(SORBEX_GRAPHICS_FAILED));
    EXPECT_EQ(lib().sorbexHandleGetOutputs(h, 0, 1, 1, &name), uint32_t(SORBEX_GRAPHICS_FAILED));
    output_summary summary;
    summary.state = 0xABCD;
    ASSERT_EQ(lib().sorbexHandleGetOutputDesc(h, 0, &summary), 0u);
    EXPECT_EQ(summary.state, 0xABCDu); // none of not computed, computed, taken
    ASSERT_EQ(lib().sorbexHandleGetOutputs(h, 0, 2, 1, &name), 0u);
    EXPECT_NE(name, 0u);
    glDeleteTextures(1, &name);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)); // the engine left no error for the host
    EXPECT_EQ(lib().sorbexHandleRelease(h), 0u);
}

TEST_F(EngineSafety, ForwardedNodesFailWhenGlFailsTheirInlineInputsPass)
{
    struct Case {
        const char* name;
        unsigned log2Side;
        uint32_t forwardedResult; // of node 2 and of node 3 reading it
    } cases[] = {
        {"drawn at 2 x 2", 1, 0},
        // 16384 x 16384 floats: more than the GL driver gives one texture.
        {"drawn at 16384 x 16384", 14, uint32_t(SORBEX_GRAPHICS_FAILED)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AlignedBytes bytes(forwardingGraph(c.log2Side).build());
        engine_handle* h = run(bytes);
        ASSERT_NE(h, nullptr);
        EXPECT_FALSE(anyNodeInProgress(h));
        uint32_t names[3] = {};
        EXPECT_EQ(lib().sorbexHandleGetOutputs(h, 0, 0, 1, &names[0]), c.forwardedResult);
        EXPECT_EQ(lib().sorbexHandleGetOutputs(h, 0, 1, 1, &names[1]), c.forwardedResult);
        ASSERT_EQ(lib().sorbexHandleGetOutputs(h, 0, 2, 1, &names[2]), 0u);
        if (c.forwardedResult == 0) {
            const std::vector<float> pixels = Tev::Test::readRgbaFloat(names[0], 4, -1.0f);
            for (size_t p = 0; p < 4; ++p)
                EXPECT_EQ((std::vector<float>(pixels.begin() + 4 * p, pixels.begin() + 4 * p + 4)),
                          (std::vector<float>{1, 0, 0, 1}))
                    << "pixel " << p;
        }
        for (uint32_t name : names)
            if (name)
                glDeleteTextures(1, &name);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(lib().sorbexHandleRelease(h), 0u);
    }
}


/*
 * Builds small binaries in memory and checks what loading them and decoding node sizes leave in an
 * engine handle. The first four tests go from BinaryBuilder through load to the handle, then look
 * at its tables, list links or value slots. The slots are shared state: decode_node_size runs a
 * node's size function over their current contents and writes the size back to slots 1 to 4. The
 * platform test parses a binary into a view and needs no handle, while the last test passes
 * damaged copies straight to handle_init.
 */
#include "../../bytecode/ProgramWriter.h"
#include "EngineFixture.h"

#include "bytecode/Instruction.h"
#include "engine/binary/byte_reader.h"
#include "engine/threads/cpu_features.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace Tev::Test;
using namespace Tev::Bytecode;

namespace {

// One uniform-colour node whose size is the float2 input (uid 100, slot 16).
BinaryBuilder sizeFromInput()
{
    BinaryBuilder b;
    // The initial values start at slot 16, so these two words are the float2 in slots 16 and 17.
    b.initialValues = {0, 0};
    ProgramWriter w;
    w.input(100, TypeFloat2);
    const uint32_t program = b.addProgram(w.bytes());
    // With 0x80 in byte 3 the size comes from the named program, not from the 4 by 4 in the
    // record.
    b.nodes.push_back({nodeRecord(13, 4, 4, 0, 0x80, {program}), {}, false});
    BinaryInput in;
    in.type = 1;
    in.valueSlot = 16;
    in.uid = 100;
    in.affected = {0};
    b.inputs.push_back(in);
    b.outputs.push_back({1, 0, 1, true, 5, 0});
    return b;
}

using LinkedBinary = EngineFixture;

} // namespace

TEST_F(LinkedBinary, DynamicSizeIsRoundedAndClamped)
{
    engine_handle* h = load(sizeFromInput());
    ASSERT_NE(h, nullptr);
    struct Case {
        float width, height;
        unsigned expectedWidth, expectedHeight;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {20.0f, 3.4f, 15, 3},  // above the range: 15
        {7.5f, 7.49f, 8, 7},   // rounding by adding 0.5
        {14.5f, 0.0f, 15, 0},
        {-3.0f, 0.2f, 0, 0},   // below the range: 0
        {nan, 15.6f, 0, 15},   // not a number reads as the lowest size
    };
    // One load serves all rows because the size function reads slots 16 and 17 afresh on each
    // decode. Adding 0.5 and dropping the fraction takes 7.5 to 8, but 7.49 to 7.99 and so to 7;
    // 15.6 becomes 16.1, which the upper limit brings down to 15.
    for (const Case& c : cases) {
        h->pushed_values[16] = f32(c.width);
        h->pushed_values[17] = f32(c.height);
        const sorbex::node_size size = sorbex::decode_node_size(*h, h->render_frame, 0);
        EXPECT_EQ(size.log2_width, c.expectedWidth) << c.width;
        EXPECT_EQ(size.log2_height, c.expectedHeight) << c.height;
        // Functions of the node then see its size in slots 1 to 4.
        float slots[4];
        std::memcpy(slots, &h->pushed_values[1], sizeof slots);
        EXPECT_EQ(slots[0], float(1u << c.expectedWidth));
        EXPECT_EQ(slots[3], float(c.expectedHeight));
    }

    // The handle's maximum node size applies last.
    h->render_max_log2_width = 10;
    h->render_max_log2_height = 9;
    h->pushed_values[16] = f32(12.0f);
    h->pushed_values[17] = f32(12.0f);
    // 12 lies within 0 to 15, so the cuts to 10 and 9 can come only from the handle's own limits.
    const sorbex::node_size clamped = sorbex::decode_node_size(*h, h->render_frame, 0);
    EXPECT_EQ(clamped.log2_width, 10);
    EXPECT_EQ(clamped.log2_height, 9);
}

TEST_F(LinkedBinary, DynamicSizeFromALogarithmOfAnInputAndTheNodeSize)
{
    // width = log2(input), height = the record's own log2 height - 1.
    BinaryBuilder b;
    b.initialValues = {f32(1000.0f)};
    ProgramWriter w;
    const uint16_t in = w.input(200, TypeFloat1);
    const uint16_t lg = w.emit(OpLog2, TypeFloat1, {in});
    // Static variable 3 yields the log2 size given by the record, here (2, 12). Swizzle 1 takes
    // the height, and 12 - 1 = 11 is the expected result.
    const uint16_t sizeLog2 = w.emit(OpStaticVariable, TypeFloat2, {}, {3});
    const uint16_t height = w.emit(OpSwizzle, TypeFloat1, {sizeLog2}, {1});
    const uint16_t one = w.constantFloat({1.0f});
    const uint16_t smaller = w.emit(OpSub, TypeFloat1, {height, one});
    w.emit(OpConcat, TypeFloat2, {lg, smaller});
    const uint32_t program = b.addProgram(w.bytes());
    b.nodes.push_back({nodeRecord(12, 2, 12, 0, 0x80, {program}), {}, false});
    BinaryInput input;
    input.type = 0;
    input.valueSlot = 16;
    input.uid = 200;
    input.affected = {0};
    b.inputs.push_back(input);
    engine_handle* h = load(b);
    ASSERT_NE(h, nullptr);
    const sorbex::node_size size = sorbex::decode_node_size(*h, h->render_frame, 0);
    EXPECT_EQ(size.log2_width, unsigned(std::log2(1000.0) + 0.5)); // 9.97 -> 10
    EXPECT_EQ(size.log2_height, 11u);
}

TEST_F(LinkedBinary, TablesAreBuiltFromTheRecords)
{
    BinaryBuilder b;
    b.nodes.push_back({nodeRecord(12, 1, 1, 0, 0), {}, false});
    b.nodes.push_back({nodeRecord(12, 1, 1, 0, 0), {}, false});
    // The input lists make nodes 2 and 3 consumers of node 0, and node 3 the consumer of node 2.
    // Only this node is switchable, so it gets slot 0 and node 3 gets -1.
    b.nodes.push_back({nodeRecord(3, 1, 1, 0, 0, {0, 0, 1}), {0, 1}, true});
    b.nodes.push_back({nodeRecord(3, 1, 1, 0, 0, {0, 2, 0}), {2, 0}, false});
    BinaryInput all;
    all.type = 4;
    all.valueSlot = 16;
    all.uid = 1;
    all.everyNode = true;
    BinaryInput some;
    some.type = 0;
    some.valueSlot = 17;
    some.uid = 2;
    some.affected = {1, 3};
    b.inputs = {all, some};
    b.constantData = std::vector<uint8_t>(32, 0);
    for (size_t i = 0; i < 32; ++i)
        b.constantData[i] = uint8_t(i * 3);
    b.constantPadding = 4; // not a multiple of 16

    engine_handle* h = load(b);
    ASSERT_NE(h, nullptr);
    // An input record affecting every node is 8 bytes long.
    EXPECT_EQ(h->input_records[1] - h->input_records[0], 8);
    sorbex::input_record second;
    // The reader takes an offset from the start of the input records, so the stored pointer is
    // turned back into one.
    sorbex::read_input_record(h->binary, size_t(h->input_records[1] - h->binary.input_records), second);
    EXPECT_EQ(second.uid, 2u);
    EXPECT_EQ(second.affected_count, 2);
    // Consumers in ascending order; switchable nodes numbered in turn.
    ASSERT_EQ(h->nodes[0].consumer_count, 2u);
    EXPECT_EQ(h->nodes[0].consumers[0], 2u);
    EXPECT_EQ(h->nodes[0].consumers[1], 3u);
    ASSERT_EQ(h->nodes[2].consumer_count, 1u);
    EXPECT_EQ(h->nodes[2].consumers[0], 3u);
    EXPECT_EQ(h->nodes[3].consumer_count, 0u);
    EXPECT_EQ(h->nodes[2].switchable_slot, 0);
    EXPECT_EQ(h->nodes[3].switchable_slot, -1);
    // The constant data is used through an aligned copy.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h->constant_data) % 16, 0u);
    EXPECT_NE(h->constant_data, h->binary.start + h->binary.code.constant_data_offset);
    EXPECT_EQ(std::memcmp(h->constant_data, b.constantData.data(), 32), 0);
    // Value area: slot 0 zero, slots 1 and 2 one.
    float one;
    std::memcpy(&one, &h->pushed_values[1], 4);
    EXPECT_EQ(h->pushed_values[0], 0u);
    EXPECT_EQ(one, 1.0f);
}

TEST_F(LinkedBinary, HandlesJoinTheContextListNewestFirst)
{
    BinaryBuilder b;
    engine_handle* first = load(b);
    engine_handle* second = load(b);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(context->handles, second);
    EXPECT_EQ(second->next, first);
    // Releasing the older handle removes the tail: the list head stays, and the newer handle's
    // link must become null instead of pointing at the released one.
    release(first);
    EXPECT_EQ(context->handles, second);
    EXPECT_EQ(second->next, nullptr);
}

TEST(LinkedBinaryPlatform, ChecksOnlyMadeWithAGraphicsDevice)
{
    BinaryBuilder b;
    const AlignedBytes bytes(b.build());
    sorbex::binary_view view;
    ASSERT_EQ(sorbex::parse_binary(static_cast<const uint8_t*>(bytes.data()), bytes.size(), view), 0u);
    const uint32_t all = 0xFFFFFFFFu;
    // The unchanged view passes first. After that each field is altered alone and put back before
    // the next, so each code has one cause: 3 for the platform, 32 for the architecture, 33 for
    // the record version.
    EXPECT_EQ(sorbex::check_platform(view, all), 0u);
    view.platform = 5;
    EXPECT_EQ(sorbex::check_platform(view, all), 3u);
    view.platform = 12;
    view.code.architecture = 2;
    EXPECT_EQ(sorbex::check_platform(view, all), 32u);
    view.code.architecture = 1;
    view.code.record_version = 2;
    EXPECT_EQ(sorbex::check_platform(view, all), 33u);
    view.code.record_version = 3;
    view.code.instruction_set_level = 1;
    EXPECT_EQ(sorbex::check_platform(view, sorbex::cpu_sse2), 33u) << "level 1 needs SSE4.1";
    EXPECT_EQ(sorbex::check_platform(view, sorbex::cpu_sse41), 0u);
    view.code.instruction_set_level = 0;
    EXPECT_EQ(sorbex::check_platform(view, sorbex::cpu_sse), 33u) << "other levels need SSE2";
}

// Mutated binaries that still load have only validated programs: decoding the
// size of every node, which runs them, never faults.
TEST_F(LinkedBinary, MutatedBinariesThatLoadEvaluateSafely)
{
    BinaryBuilder b = sizeFromInput();
    ProgramWriter w;
    const uint16_t slot = w.emit(OpReadSlot, TypeFloat2, {}, {16});
    const uint16_t half = w.constantFloat({0.5f, 0.5f});
    const uint16_t scaled = w.emit(OpMul, TypeFloat2, {slot, half});
    // Halves slots 16 and 17, (3, 4) to (1.5, 2), and stores the pair at slot 40, so flipped bits
    // can also hit the slot numbers of a read and a write.
    w.emit(OpStoreSlot, TypeFloat2, {scaled}, {40});
    const uint32_t second = b.addProgram(w.bytes());
    b.nodes.push_back({nodeRecord(20, 3, 3, 0, 0x04, {0, second}), {0}, false}); // blur, dynamic size
    b.nodes.push_back({nodeRecord(40, 3, 3, 0x10, 0, {second, 0}), {1}, false}); // pixel processor
    b.initialValues = {0x40400000u, 0x40800000u}; // (3, 4)
    const std::vector<uint8_t> original = b.build();
    std::mt19937 rng(99);
    int evaluated = 0;
    for (int round = 0; round < 600; ++round) {
        // A fresh copy each round keeps damage from piling up, and the fixed seed repeats the same
        // flips on each run.
        std::vector<uint8_t> bytes = original;
        const int flips = 1 + int(rng() % 3);
        for (int i = 0; i < flips; ++i)
            bytes[rng() % bytes.size()] ^= uint8_t(1u << (rng() % 8));
        // Declared outside the handle's use so that the bytes outlive it: the handle is released
        // before this copy goes out of scope.
        const AlignedBytes aligned(bytes);
        engine_handle* h = nullptr;
        if (sorbex::handle_init(context, &h, aligned.data(), aligned.size(), nullptr) != 0)
            continue;
        // The count is read from the loaded binary, since a flipped bit may have changed it.
        for (uint32_t n = 0; n < h->binary.node_count; ++n) {
            const sorbex::node_size size = sorbex::decode_node_size(*h, h->render_frame, n);
            EXPECT_LE(size.log2_width, 15);
            EXPECT_LE(size.log2_height, 15);
            ++evaluated;
        }
        EXPECT_EQ(sorbex::handle_release(h), 0u);
    }
    // Without this the test would pass even if each mutant were refused and no size were decoded.
    EXPECT_GT(evaluated, 0);
}

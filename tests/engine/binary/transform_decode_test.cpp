// Node records of the transform, blur, angled blur and distance kinds read
// from linked binaries: flag bits, parameter forms and defaults, damaged and
// mutated records, and a graph of all four rendered through a handle.
#include "../../bytecode/ProgramWriter.h"
#include "BinaryBuilder.h"
#include "EngineFixture.h"
#include "MutatedRecords.h"

#include "engine/handle/engine_handle.h"
#include "engine/binary/node_decoder.h"
#include "engine/passes/transform_passes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace Tev::Test;
using sorbex::decode_node;
using sorbex::decoded_node;

namespace {

std::vector<float> floats(const float* f, size_t n) { return std::vector<float>(f, f + n); }

class TransformDecoding : public EngineFixture {
protected:
    // Decodes the last node of a binary whose first two nodes are plain
    // sources.
    bool decode(std::vector<uint8_t> record, decoded_node& out, std::vector<uint8_t> code = {},
                uint32_t* codeOffset = nullptr)
    {
        BinaryBuilder b;
        if (!code.empty()) {
            const uint32_t at = b.addProgram(code);
            if (codeOffset)
                *codeOffset = at;
        }
        b.nodes.push_back({nodeRecord(12, 2, 2, 0, 0), {}, false});
        b.nodes.push_back({nodeRecord(12, 2, 2, 0, 0), {}, false});
        b.nodes.push_back({std::move(record), {0}, false});
        engine_handle* h = load(b);
        return h && decode_node(*h, h->render_frame, 2, out);
    }
    template <typename Record>
    static Record as(const decoded_node& d)
    {
        Record r;
        std::memcpy(&r, d.bytes, sizeof r);
        return r;
    }
};

TEST_F(TransformDecoding, TransformFormsOfMatrixOffsetBackgroundAndLevel)
{
    // Colour kind, 16-bit (b2 bits 3-4 = 1), repeat in u and v (b2 bits 1-2),
    // a region (b2 bit 0); inline matrix (b3 bits 2-4 = 1), filtering
    // (b3 bit 1), inline background (b3 bits 5-6 = 1); explicit level 3
    // (byte 4 bits 0-4) and an inline offset (byte 4 bits 5-6 = 1).
    std::vector<uint8_t> full = nodeRecord(
        5, 4, 3, 0x0F, 0x26,
        {0x23u, 1, 0x00020001u, 0x00040003u, f32(0.5f), f32(-1.0f), f32(2.0f), f32(0.25f), f32(0.1f), f32(-0.2f),
         f32(0.3f), f32(0.4f), f32(0.5f), f32(0.6f)});
    decoded_node d;
    ASSERT_TRUE(decode(full, d));
    sorbex::transform_record r = as<sorbex::transform_record>(d);
    EXPECT_EQ(r.header.kind, 5);
    EXPECT_EQ(r.header.size, 0x43);
    EXPECT_EQ(r.header.depth, 1);
    EXPECT_EQ(r.header.region_flag, 16);
    EXPECT_EQ(r.wrap, 3);
    EXPECT_EQ(r.filtering, 1);
    EXPECT_EQ(r.explicit_level, 1);
    EXPECT_EQ(r.level, 3);
    EXPECT_EQ(floats(r.matrix, 4), (std::vector<float>{0.5f, -1.0f, 2.0f, 0.25f}));
    EXPECT_EQ(floats(r.offset, 2), (std::vector<float>{0.1f, -0.2f}));
    EXPECT_EQ(floats(r.background, 4), (std::vector<float>{0.3f, 0.4f, 0.5f, 0.6f}));
    ASSERT_EQ(d.input_count, 1u);
    EXPECT_EQ(d.inputs[0], 1u);

    // Powers of two on the diagonal, negated by b3 bits 2 and 3 (mode 7);
    // background white (b3 0x80 to 0x9F); no level (31); offset as two
    // log2 values negated by byte 4 bits 5 and 6.
    struct Case {
        const char* name;
        unsigned kind;
        uint8_t b3;
        std::vector<uint32_t> words;
        std::vector<float> matrix, offset, background;
        bool explicitLevel;
    } cases[] = {
        {"log2 diagonal, white", 4, 0x9C, {0xFF0100BFu, 0, 0x0003FFFEu}, {-2, 0, 0, -0.5f}, {-0.25f, 8},
         {1, 1, 1, 1}, false},
        {"positive log2 diagonal, black", 5, 0xB0, {0x0201001Fu, 0}, {2, 0, 0, 4}, {0, 0}, {0, 0, 0, 1}, false},
        {"two-float diagonal, grey background replicated", 4, 0x2C,
         {0x0000001Fu, 0, f32(3.0f), f32(-1.0f), f32(0.75f)}, {3, 0, 0, -1}, {0, 0},
         {0.75f, 0.75f, 0.75f, 0.75f}, false},
        {"defaults", 5, 0x00, {0x00000000u, 0}, {1, 0, 0, 1}, {0, 0}, {0, 0, 0, 0}, true},
        {"packed background bytes", 5, 0x60, {0x0000001Fu, 1, 0xFF804000u}, {1, 0, 0, 1}, {0, 0},
         {0, 64 / 255.0f, 128 / 255.0f, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(decode(nodeRecord(c.kind, 3, 3, 0x00, c.b3, c.words), d));
        r = as<sorbex::transform_record>(d);
        EXPECT_EQ(floats(r.matrix, 4), c.matrix);
        EXPECT_EQ(floats(r.offset, 2), c.offset);
        EXPECT_EQ(floats(r.background, 4), c.background);
        EXPECT_EQ(r.explicit_level != 0, c.explicitLevel);
        EXPECT_EQ(r.level, 0);
    }
}

TEST_F(TransformDecoding, LevelFromAFunctionIsRoundedAndClamped)
{
    for (auto [value, level] : {std::pair<float, int>{2.6f, 3}, {300.0f, 255}, {-4.0f, 0}, {7.49f, 7}}) {
        SCOPED_TRACE(value);
        ProgramWriter writer;
        writer.constantFloat({value});
        // The code block starts at offset 0: the function's offset is 0.
        decoded_node d;
        ASSERT_TRUE(decode(nodeRecord(4, 3, 3, 0, 0, {30u, 0, 0}), d, writer.bytes()));
        const sorbex::transform_record r = as<sorbex::transform_record>(d);
        EXPECT_EQ(r.explicit_level, 1);
        EXPECT_EQ(r.level, level);
    }
}

TEST_F(TransformDecoding, BlurAngledBlurAndDistanceFields)
{
    decoded_node d;
    // Blur: inline pair (b2 bits 0-1), wrap 2 (b2 bits 3-4), float (b3
    // bits 0-1), inline radius (b3 bits 3-4).
    ASSERT_TRUE(decode(nodeRecord(21, 5, 4, 0x11, 0x0B, {1, f32(0.5f), f32(2.0f), f32(7.0f)}), d));
    const sorbex::blur_record blur = as<sorbex::blur_record>(d);
    EXPECT_EQ(blur.header.depth, 3);
    EXPECT_EQ(blur.x_scale, 0.5f);
    EXPECT_EQ(blur.y_scale, 2.0f);
    EXPECT_EQ(blur.wrap, 2);
    EXPECT_EQ(blur.intensity, 7.0f);
    EXPECT_EQ(d.inputs[0], 1u);
    ASSERT_TRUE(decode(nodeRecord(20, 5, 4, 0x00, 0x01, {0}), d));
    const sorbex::blur_record defaults = as<sorbex::blur_record>(d);
    EXPECT_EQ(defaults.x_scale, 1.0f);
    EXPECT_EQ(defaults.y_scale, 1.0f);
    EXPECT_EQ(defaults.intensity, 10.0f);
    EXPECT_EQ(defaults.header.depth, 1);

    // Angled blur: wrap 1 (b2 bit 3), half float (b3 bits 6-7), inline
    // intensity (b3 bits 4-5) and angle (b3 bits 2-3), default pair.
    ASSERT_TRUE(decode(nodeRecord(23, 4, 4, 0x08, 0x94, {0, f32(30.0f), f32(0.125f)}), d));
    const sorbex::angled_blur_record angled = as<sorbex::angled_blur_record>(d);
    EXPECT_EQ(angled.header.depth, 2);
    EXPECT_EQ(angled.wrap, 1);
    EXPECT_EQ(angled.intensity, 30.0f);
    EXPECT_EQ(angled.angle, 0.125f);
    EXPECT_EQ(angled.x_scale, 1.0f);
    ASSERT_TRUE(decode(nodeRecord(22, 4, 4, 0x00, 0x00, {0}), d));
    EXPECT_EQ(as<sorbex::angled_blur_record>(d).intensity, 10.0f);
    EXPECT_EQ(as<sorbex::angled_blur_record>(d).angle, 0.0f);

    // Distance: tiling 2 (b2 bits 0-1), float (b2 bits 2-3); colour input
    // (b3 bit 2), mask (b3 bit 3), inline pair (b3 bits 4-5) and distance
    // (b3 bits 0-1).
    ASSERT_TRUE(decode(nodeRecord(43, 6, 6, 0x0E, 0x1D, {1, 0, f32(2.0f), f32(3.0f), f32(25.0f)}), d));
    const sorbex::distance_record distance = as<sorbex::distance_record>(d);
    EXPECT_EQ(distance.header.depth, 3);
    EXPECT_EQ(distance.tiling, 2);
    EXPECT_EQ(distance.colour, 1);
    EXPECT_EQ(distance.mask, 1);
    EXPECT_EQ(distance.x_scale, 2.0f);
    EXPECT_EQ(distance.y_scale, 3.0f);
    EXPECT_EQ(distance.max_distance, 25.0f);
    ASSERT_EQ(d.input_count, 2u);
    EXPECT_EQ(d.inputs[0], 1u);
    EXPECT_EQ(d.inputs[1], 0u);
    ASSERT_TRUE(decode(nodeRecord(42, 6, 6, 0x00, 0x00, {0}), d));
    EXPECT_EQ(as<sorbex::distance_record>(d).max_distance, 10.0f);
    EXPECT_EQ(as<sorbex::distance_record>(d).colour, 0);
    EXPECT_EQ(d.input_count, 1u);
}

TEST_F(TransformDecoding, DamagedRecordsAreRefused)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> record;
    } cases[] = {
        {"transform ends inside its matrix", nodeRecord(5, 3, 3, 0, 0x04, {0x1Fu, 0, f32(1), f32(0)})},
        {"grey background as packed bytes", nodeRecord(4, 3, 3, 0, 0x60, {0x1Fu, 0, 0xFFFFFFFFu})},
        {"background with both high bits", nodeRecord(5, 3, 3, 0, 0xC0, {0x1Fu, 0})},
        {"level function without code", nodeRecord(5, 3, 3, 0, 0, {0x1Eu, 0, 0})},
        {"transform input is the node itself", nodeRecord(5, 3, 3, 0, 0, {0x1Fu, 2})},
        {"blur pair as packed bytes", nodeRecord(21, 3, 3, 0x03, 0, {0, 0x01020304u})},
        {"blur ends before its radius", nodeRecord(21, 3, 3, 0x01, 0x08, {0, f32(1), f32(1)})},
        {"angled blur input after the node", nodeRecord(23, 3, 3, 0, 0, {5})},
        {"angled blur angle as packed bytes", nodeRecord(23, 3, 3, 0, 0x0C, {0, 0x01020304u})},
        {"distance colour input after the node", nodeRecord(43, 3, 3, 0, 0x04, {0, 9})},
        {"distance ends before its maximum", nodeRecord(42, 3, 3, 0, 0x01, {0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        decoded_node d;
        EXPECT_FALSE(decode(c.record, d));
    }
}

TEST_F(TransformDecoding, MutatedRecordsNeverReadOutsideTheBinary)
{
    BinaryBuilder b;
    ProgramWriter writer;
    writer.constantFloat({1.5f, 0.5f, 0.25f, 2.0f});
    const uint32_t function = b.addProgram(writer.bytes());
    b.nodes.push_back({nodeRecord(13, 3, 3, 0x01, 0, {f32(1), f32(0), f32(0), f32(1)}), {}, false});
    b.nodes.push_back({nodeRecord(5, 3, 3, 0x1F, 0x2A,
                                  {0x3Eu, 0, 0x00020001u, 0x00040003u, function, function, f32(0.5f), f32(0.5f),
                                   f32(0.1f), f32(0.2f), f32(0.3f), f32(0.4f)}),
                       {0},
                       false});
    b.nodes.push_back({nodeRecord(21, 3, 3, 0x15, 0x13, {1, 0x00010001u, 0x00010001u, f32(1), f32(2), function}),
                       {1},
                       false});
    b.nodes.push_back(
        {nodeRecord(23, 3, 3, 0x0D, 0xD4, {2, 0x00010001u, 0x00010001u, f32(1), f32(2), f32(9), function}),
         {2},
         false});
    b.nodes.push_back(
        {nodeRecord(43, 3, 3, 0x0F, 0x9E, {3, 0, 0x00010001u, 0x00010001u, f32(1), f32(4), function}), {3, 0}, false});
    const std::vector<uint8_t> clean = b.build();
    size_t recordBytes = 0;
    for (const BinaryNode& n : b.nodes)
        recordBytes += n.record.size();
    // The node records are the last bytes of the binary.
    const size_t recordsAt = clean.size() - recordBytes;
    const int decoded = decodeMutants(context, clean, recordsAt, recordBytes, 800, 4321);
    EXPECT_GT(decoded, 400) << "many mutants still decode some nodes";
}

} // namespace

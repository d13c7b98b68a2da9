// Node records decoded into the records the passes read: parameter slot
// selectors, defaults, replication, regions and named inputs, and damaged
// records that must be refused without reading past the binary.
#include "BinaryBuilder.h"
#include "EngineFixture.h"
#include "MutatedRecords.h"

#include "engine/handle/engine_handle.h"
#include "engine/binary/node_decoder.h"
#include "engine/passes/blend_pass.h"
#include "engine/passes/colour_passes.h"
#include "engine/passes/node_pass.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace Tev::Test;
using sorbex::decode_node;
using sorbex::decoded_node;

namespace {

class NodeDecoder : public EngineFixture {
protected:
    // Decodes node `index` of a binary whose first node is a plain source.
    bool decode(std::vector<uint8_t> record, std::vector<uint32_t> inputs, decoded_node& out)
    {
        BinaryBuilder b;
        b.nodes.push_back({nodeRecord(12, 2, 2, 0, 0), {}, false});
        b.nodes.push_back({nodeRecord(12, 2, 2, 0, 0), {}, false});
        b.nodes.push_back({std::move(record), std::move(inputs), false});
        engine_handle* h = load(b);
        if (!h)
            return false;
        return decode_node(*h, h->render_frame, 2, out);
    }
    static void colourOf(const decoded_node& d, float out[4])
    {
        std::memcpy(out, d.bytes + sorbex::node_fields_offset, 16);
    }
};

TEST_F(NodeDecoder, UniformColourSelectorsDefaultsAndReplication)
{
    struct Case {
        unsigned kind;
        uint8_t byte2;
        std::vector<uint32_t> words;
        float expected[4];
    } cases[] = {
        {13, 0x01, {f32(0.1f), f32(0.2f), f32(0.3f), f32(0.4f)}, {0.1f, 0.2f, 0.3f, 0.4f}},
        {13, 0x03, {0x80FF4000u}, {0.0f, 64 / 255.0f, 1.0f, 128 / 255.0f}},
        {13, 0x00, {}, {0, 0, 0, 1}},
        {12, 0x01, {f32(0.25f)}, {0.25f, 0.25f, 0.25f, 0.25f}},
        {12, 0x00, {}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " byte2 " << int(c.byte2));
        decoded_node d;
        ASSERT_TRUE(decode(nodeRecord(c.kind, 3, 2, c.byte2, 0, c.words), {}, d));
        sorbex::node_header header;
        std::memcpy(&header, d.bytes, sizeof header);
        EXPECT_EQ(header.kind, c.kind);
        EXPECT_EQ(header.size, 0x32);
        float colour[4];
        colourOf(d, colour);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(colour[i], c.expected[i]) << i;
    }
}

TEST_F(NodeDecoder, BlendRegionOpacityMaskInputAndFlags)
{
    // Mode 3, foreground 1, background 0; region (1, 2, 3, 4); b3: opacity
    // inline (0x40), mask input (0x10), mask mode 1 (0x04) with an inline
    // rectangle selector (0x01); b2: component type 3, alpha switch.
    std::vector<uint8_t> record =
        nodeRecord(3, 2, 2, 0x0F, 0x55, {3u << 4, 1, 0, 0x00020001u, 0x00040003u, 0, f32(0.5f), 0x00200010u, 0x00400030u});
    decoded_node d;
    ASSERT_TRUE(decode(record, {1, 0, 0}, d));
    sorbex::blend_record r;
    std::memcpy(&r, d.bytes, sizeof r);
    EXPECT_EQ(r.mode, 3);
    EXPECT_EQ(r.header.depth, 3);
    EXPECT_EQ(r.header.region_flag, 16);
    // Stored as x 1, y 2, width 3, height 4; decoded as corners.
    EXPECT_EQ((std::vector<int32_t>{r.header.region, r.header.region + 4}), (std::vector<int32_t>{1, 2, 4, 6}));
    EXPECT_FLOAT_EQ(r.opacity, 0.5f);
    EXPECT_EQ(r.flags & sorbex::blend_alpha_switch, sorbex::blend_alpha_switch);
    EXPECT_EQ(r.flags & sorbex::blend_mask_input, sorbex::blend_mask_input);
    EXPECT_EQ((r.flags & sorbex::blend_mask_mode_mask) >> 2, 1u);
    EXPECT_EQ((std::vector<uint32_t>{r.mask_rect, r.mask_rect + 4}), (std::vector<uint32_t>{0x10, 0x20, 0x30, 0x40}));
    ASSERT_EQ(d.input_count, 3u);
    EXPECT_EQ((std::vector<uint32_t>{d.inputs, d.inputs + 3}), (std::vector<uint32_t>{1, 0, 0}));
}

TEST_F(NodeDecoder, BlendAlphaModeTakesItsHighBitFromByteFour)
{
    // Byte 3 bit 5 is the alpha mode's low bit, byte 4 bit 0 its high bit:
    // all four modes reach the pass.
    for (unsigned mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        const uint8_t b3 = uint8_t(0x40 | (mode & 1) << 5);
        decoded_node d;
        ASSERT_TRUE(decode(nodeRecord(3, 2, 2, 0, b3, {3u << 4 | (mode >> 1), 1, 0, f32(1.0f)}), {1, 0}, d));
        sorbex::blend_record r;
        std::memcpy(&r, d.bytes, sizeof r);
        EXPECT_EQ(r.mode, 3);
        EXPECT_EQ(unsigned(r.flags & sorbex::blend_alpha_mode_mask) >> 5, mode);
    }
}

TEST_F(NodeDecoder, LevelsOfAGreyNodeReplicateAndDefault)
{
    // The first two values are always stored; the rest take their defaults.
    decoded_node d;
    ASSERT_TRUE(decode(nodeRecord(30, 2, 2, 0, 0x01, {0, f32(0.2f), f32(0.7f)}), {0}, d));
    sorbex::levels_record r;
    std::memcpy(&r, d.bytes, sizeof r);
    for (int c = 0; c < 4; ++c) {
        EXPECT_FLOAT_EQ(r.input_low[c], 0.2f);
        EXPECT_FLOAT_EQ(r.input_high[c], 0.7f);
        EXPECT_FLOAT_EQ(r.mid[c], 0.5f);
        EXPECT_FLOAT_EQ(r.output_low[c], 0.0f);
        EXPECT_FLOAT_EQ(r.output_high[c], 1.0f);
    }
    EXPECT_EQ(r.clamp, 1);
}

TEST_F(NodeDecoder, DamagedRecordsAreRefused)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> record;
        std::vector<uint32_t> inputs;
    } cases[] = {
        {"levels ends before its values", nodeRecord(31, 2, 2, 0, 0, {0, f32(0.1f)}), {0}},
        {"input is the node itself", nodeRecord(6, 2, 2, 0, 0, {2}), {0}},
        {"input after the node", nodeRecord(6, 2, 2, 0, 0, {7}), {0}},
        {"grey colour with packed bytes", nodeRecord(12, 2, 2, 0x03, 0, {0}), {}},
        {"kind that does not exist", nodeRecord(28, 2, 2, 0, 0, {0, 0, 0}), {}},
        {"function selector without code", nodeRecord(13, 2, 2, 0x02, 0, {0}), {}},
        // Mask shapes from a value slot whose number would wrap past zero.
        {"blend mask slot at the end of the number range",
         nodeRecord(3, 2, 2, 0, 0x03, {3u << 4, 1, 0, 0xFFFFFFFFu}), {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        decoded_node d;
        // The last record of the binary: nothing lies after it to read.
        EXPECT_FALSE(decode(c.record, c.inputs, d));
    }
}

TEST_F(NodeDecoder, MutatedBinariesNeverReadOutsideTheirRecords)
{
    BinaryBuilder b;
    b.nodes.push_back({nodeRecord(13, 2, 2, 0x01, 0, {f32(1), f32(0), f32(0), f32(1)}), {}, false});
    std::vector<uint8_t> levels = nodeRecord(31, 2, 2, 0x0C, 0x2B, {0});
    for (int i = 0; i < 20; ++i)
        for (int k = 0; k < 4; ++k)
            levels.push_back(uint8_t(i * 7 + k));
    b.nodes.push_back({levels, {0}, false});
    b.nodes.push_back({nodeRecord(3, 2, 2, 0x0D, 0x5F, {0x30, 1, 0, 0x00010001u, 5, 7, f32(0.5f), 1, 2}), {1, 0}, false});
    b.nodes.push_back({nodeRecord(6, 2, 2, 0x0C, 0x70, {2, f32(0.3f)}), {2}, false});
    const std::vector<uint8_t> clean = b.build();
    // Node records sit at the end of the binary; mutate and cut there.
    const size_t recordsAt = clean.size() - 200;
    const int decoded = decodeMutants(context, clean, recordsAt, 200, 600, 1234);
    EXPECT_GT(decoded, 0) << "some mutants still decode";
}

} // namespace

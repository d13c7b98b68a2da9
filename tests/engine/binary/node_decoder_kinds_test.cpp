// Records of the gradient, curve, channel, colour-adjustment and
// neighbourhood kinds: switches and values given by functions, values
// spread over the lanes of a grey kind, and damaged records refused.
#include "../../bytecode/ProgramWriter.h"
#include "BinaryBuilder.h"
#include "EngineFixture.h"

#include "bytecode/Instruction.h"
#include "bytecode/Value.h"
#include "engine/handle/engine_handle.h"
#include "engine/binary/node_decoder.h"
#include "engine/passes/lookup_passes.h"
#include "engine/passes/neighbourhood_passes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Tev::Test;
using namespace Tev::Bytecode;
using sorbex::decode_node;
using sorbex::decoded_node;

namespace {

// Wraps one record under test in a three-node binary, loads it and decodes it, so that the tests
// state just the record's bytes and the fields they expect.
class KindDecoding : public EngineFixture {
protected:
    // Decodes the last node of `b` after two plain source nodes; `words`
    // may name the programs 0 (result 0.0) and 1 (result 1.0) by the
    // placeholders 0xF0 and 0xF1, and the constant data by 0xDA.
    bool decode(unsigned kind, uint8_t byte2, uint8_t byte3, std::vector<uint32_t> words, decoded_node& out,
                const std::vector<uint8_t>& data = {})
    {
        BinaryBuilder b;
        for (float value : {0.0f, 1.0f}) {
            ProgramWriter w;
            w.constantFloat({value});
            const uint32_t at = b.addProgram(w.bytes());
            // Placeholders are matched as whole words, so a test cannot use 0xF0, 0xF1 or 0xDA as
            // an ordinary value.
            for (uint32_t& word : words)
                if (word == (value == 0.0f ? 0xF0u : 0xF1u))
                    word = at;
        }
        b.constantData = data;
        b.nodes.push_back({nodeRecord(12, 2, 2, 0, 0), {}, false});
        b.nodes.push_back({nodeRecord(12, 2, 2, 0, 0), {}, false});
        b.nodes.push_back({nodeRecord(kind, 2, 2, byte2, byte3, words), {0, 1}, false});
        // The offset of the constant data is known only once the binary is laid out, so it is
        // built once with the placeholder in place. Swapping one word for another keeps the
        // record's length, so the offset still holds when load builds it again.
        const uint32_t dataAt = constantDataOffset(b.build());
        for (uint32_t& word : words)
            if (word == 0xDA)
                word = dataAt;
        b.nodes.back().record = nodeRecord(kind, 2, 2, byte2, byte3, words);
        engine_handle* h = load(b);
        // False means either that the binary did not load or that the decoder refused the record.
        return h && decode_node(*h, h->render_frame, 2, out);
    }
    template <typename Record>
    static Record recordOf(const decoded_node& d)
    {
        // The caller must name the record type that the decoded kind produces; nothing here checks
        // it.
        Record r;
        std::memcpy(static_cast<void*>(&r), d.bytes, sizeof r);
        return r;
    }
};

TEST_F(KindDecoding, NormalMapSwitchesAndAlphaModeFromFunctions)
{
    struct Case {
        uint8_t byte3, byte4;
        std::vector<uint32_t> params;
        int32_t first, second, alpha;
    } cases[] = {
        {0x00, 0x00, {}, 0, 0, 0},
        {0x01, 0x03, {}, 1, 0, 3},
        {0x02, 0x01, {}, 1, 1, 1},
        {0x03, 0x02, {0xF1, 0xF0}, 1, 1, 0},
        {0x03, 0x02, {0xF0, 0xF1}, 1, 0, 1},
    };
    // In these rows any nonzero byte 3 turns the first switch on; 0x02 turns the second on too,
    // and 0x03 takes it from a function. Byte 4 is the alpha mode itself, except that 0x02 takes
    // it from a function. The second switch's function comes first, so {0xF1, 0xF0} gives second 1
    // and alpha 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "byte3 " << int(c.byte3) << " byte4 " << int(c.byte4));
        std::vector<uint32_t> words = {c.byte4, 0};
        words.insert(words.end(), c.params.begin(), c.params.end());
        decoded_node d;
        ASSERT_TRUE(decode(37, 0x00, c.byte3, words, d));
        const auto r = recordOf<sorbex::one_to_color_record>(d);
        EXPECT_EQ(r.switches[0], c.first);
        EXPECT_EQ(r.switches[1], c.second);
        EXPECT_EQ(r.alpha_mode, c.alpha);
        EXPECT_FLOAT_EQ(r.intensity, 1.0f);
    }
}

TEST_F(KindDecoding, GreyEmbossSpreadsItsColoursAndColourEmbossDropsHighlightAlpha)
{
    decoded_node d;
    ASSERT_TRUE(decode(16, 0x02, 0x00, {0x05, 0, 1, f32(0.7f), f32(0.2f)}, d));
    auto grey = recordOf<sorbex::emboss_record>(d);
    EXPECT_FLOAT_EQ(grey.intensity, 5.0f);
    EXPECT_EQ(grey.shared.wrap, 2);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(grey.highlight[i], 0.7f);
        EXPECT_FLOAT_EQ(grey.shadow[i], 0.2f);
    }
    // 0x04 announces only the highlight, so the shadow falls back to 0, whereas 0x05 above
    // announced both, highlight first. The stored alpha of 0.9 must come out as 0.
    ASSERT_TRUE(decode(17, 0x00, 0x00, {0x04, 0, 1, f32(0.1f), f32(0.2f), f32(0.3f), f32(0.9f)}, d));
    const auto colour = recordOf<sorbex::emboss_record>(d);
    EXPECT_FLOAT_EQ(colour.highlight[0], 0.1f);
    EXPECT_FLOAT_EQ(colour.highlight[2], 0.3f);
    EXPECT_FLOAT_EQ(colour.highlight[3], 0.0f);
    EXPECT_FLOAT_EQ(colour.shadow[0], 0.0f);
}

TEST_F(KindDecoding, OffsetIntensityIsAlwaysStoredInlineOrAsAFunction)
{
    decoded_node d;
    // 0x01 announces the angle only, yet the intensity word still comes before it. With 0x04 the
    // intensity is the result of a function, 1.0, and the angle defaults to 0.
    ASSERT_TRUE(decode(25, 0x00, 0x01, {0, 1, f32(7.0f), f32(0.25f)}, d));
    auto r = recordOf<sorbex::angled_amount_record>(d);
    EXPECT_FLOAT_EQ(r.intensity, 7.0f);
    EXPECT_FLOAT_EQ(r.angle, 0.25f);
    ASSERT_TRUE(decode(25, 0x00, 0x04, {0, 1, 0xF1}, d));
    r = recordOf<sorbex::angled_amount_record>(d);
    EXPECT_FLOAT_EQ(r.intensity, 1.0f);
    EXPECT_FLOAT_EQ(r.angle, 0.0f);
    // A record that ends before its intensity.
    EXPECT_FALSE(decode(25, 0x00, 0x00, {0, 1}, d));
}

TEST_F(KindDecoding, DamagedRecordsAreRefused)
{
    const std::vector<uint8_t> sixteen(16, 0);
    struct Case {
        std::string what;
        unsigned kind;
        uint8_t byte2, byte3;
        std::vector<uint32_t> words;
    } cases[] = {
        {"gradient keys past the binary", 1, 0, 0, {0, 1000 | (3u << 16), 0xDA}},
        {"unknown key encoding", 1, 0, 0, {0, 1 | (7u << 16), 0xDA}},
        {"curve data past the binary", 45, 0, 0, {0, 0x100000, 0xDA}},
        {"a scalar as packed bytes", 14, 0, 0x03, {0, 1, 0x01020304u}},
        {"a pair as packed bytes", 26, 0, 0x60, {0, 0x01020304u}},
        {"an input that is not before the node", 7, 0, 0, {0x03020100u, 0, 2}},
        {"a switch function that is missing", 37, 0, 0x03, {0, 0}},
        {"a hue given by no function", 29, 0, 0x40, {0, 0x7777}},
        {"the two unread words missing", 15, 0, 0x40, {0, 1, 0}},
    };
    // The decoded node has index 2, so only inputs 0 and 1 come before it. In the gradient rows
    // the low half of the word is the key count and the high half the encoding: 1000 keys cannot
    // fit in 16 bytes.
    for (const Case& c : cases) {
        decoded_node d;
        EXPECT_FALSE(decode(c.kind, c.byte2, c.byte3, c.words, d, sixteen)) << c.what;
    }
    // The same records without the damage.
    decoded_node d;
    // These show that the refusals above come from the damage: one key with encoding 3, a curve
    // length of 16 and input 1 are all accepted.
    EXPECT_TRUE(decode(1, 0, 0, {0, 1 | (3u << 16), 0xDA}, d, std::vector<uint8_t>(24, 0)));
    EXPECT_TRUE(decode(45, 0, 0, {0, 16, 0xDA}, d, sixteen));
    EXPECT_TRUE(decode(7, 0, 0, {0x03020100u, 0, 1}, d));
}

} // namespace

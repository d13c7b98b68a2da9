/*
 * Checks text nodes in two stages: how a packed record in a binary decodes into a text_record, and
 * what the text pass draws from such a record. The decoding tests build a binary in memory, load
 * it as an engine handle and compare the decoded fields, including records that must be refused at
 * load or at decode. The drawing tests skip the binary: they fill a text_record by hand, run one
 * node through run_node_pass and read the pixels back. For them the font must already be in the
 * handle's cache, because the hand-made records carry just its hash.
 */
#include "../../bytecode/ProgramWriter.h"
#include "EngineFixture.h"
#include "GlEngineFixture.h"
#include "GlPixels.h"

#include "engine/text/font_cache.h"
#include "engine/binary/node_decoder.h"
#include "engine/passes/text_pass.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

using namespace sorbex;
using Tev::Test::f32;
using Tev::Test::constantDataOffset;
using Tev::Test::AlignedBytes;
using Tev::Test::BinaryBuilder;
using Tev::Test::BinaryInput;
using Tev::Test::nodeRecord;

namespace {

// Reads as many floats from actual as the list holds, so the list must not be longer than the
// array. The index advances inside the assertion, so the message takes one off to name the element
// that failed.
void expectFloats(const float* actual, std::initializer_list<float> expected, const char* what)
{
    size_t i = 0;
    for (float e : expected)
        EXPECT_FLOAT_EQ(actual[i++], e) << what << " [" << i - 1 << "]";
}

class TextNodeDecoder : public Tev::Test::EngineFixture {
protected:
    // Copies the front of the decoded bytes into out before the result is looked at, so out
    // changes even when decoding fails and means something only after true. Pass whole to see what
    // the record itself lacks, such as the node's input list.
    bool decode(engine_handle* h, uint32_t node, text_record& out, decoded_node* whole = nullptr)
    {
        decoded_node decoded;
        const bool ok = decode_node(*h, h->render_frame, node, decoded);
        std::memcpy(&out, decoded.bytes, sizeof out);
        if (whole)
            *whole = decoded;
        return ok;
    }

    // Bytes 4-7 of a text record: byte 4 flags, bytes 6-7 the face index.
    static uint32_t head(uint8_t b4, uint16_t face = 0) { return uint32_t(b4) | (uint32_t(face) << 16); }
};

} // namespace

// The fifth argument of nodeRecord holds four two-bit selectors, from the top: background, text
// colour, transform, position. Here 0 means the default, with no word stored, 1 means inline
// floats, and 3 means packed bytes for the text colour but an input for the background. Node 0 has
// 0x75, binary 01 11 01 01: inline background, packed colour, inline transform and position, with
// their words in that order.
TEST_F(TextNodeDecoder, SelectorsDefaultsAndGreyReplication)
{
    BinaryBuilder b;
    // Colour node: background inline, text colour as packed bytes, transform
    // and position inline, size inline, right alignment, tiling both ways.
    b.nodes.push_back({nodeRecord(35, 6, 5, 0x00, 0x75,
                                  {head(0x63, 3), 0, 0, f32(0.1f), f32(0.2f), f32(0.3f), f32(0.4f), 0x80FF4000u,
                                   f32(2.0f), f32(0.0f), f32(0.5f), f32(1.0f), f32(0.25f), f32(-0.125f),
                                   f32(0.5f)}),
                       {}, false});
    // Grey node: one word each for background and text colour.
    b.nodes.push_back({nodeRecord(34, 4, 4, 0x00, 0x50, {head(0x10), 0, 0, f32(0.6f), f32(0.3f)}), {}, false});
    // Nothing stored: every default.
    b.nodes.push_back({nodeRecord(35, 4, 4, 0x00, 0x00, {head(0), 0, 0}), {}, false});
    // A grey node cannot take packed colour bytes.
    b.nodes.push_back({nodeRecord(34, 4, 4, 0x00, 0x30, {head(0), 0, 0, 0x11223344u}), {}, false});
    // The background from node 0.
    b.nodes.push_back({nodeRecord(35, 4, 4, 0x00, 0xC0, {head(0), 0, 0, 0}), {}, false});
    engine_handle* h = load(b);
    ASSERT_NE(h, nullptr);

    text_record r;
    ASSERT_TRUE(decode(h, 0, r));
    EXPECT_EQ(r.header.kind, 35);
    EXPECT_EQ(r.header.size, 0x65);
    // The flag byte 0x63 is binary 0110 0011: the low two bits give tiling 3, bits 4 and 5 give
    // alignment 2, and bit 6 goes with the stored size.
    EXPECT_EQ(r.tiling, 3);
    expectFloats(r.background, {0.1f, 0.2f, 0.3f, 0.4f}, "background");
    // Packed colours are read from the lowest byte up: 0x80FF4000 gives 0x00, 0x40, 0xFF and 0x80,
    // hence 0, 64/255, 1 and 128/255.
    expectFloats(r.foreground, {0.0f, 64.0f / 255.0f, 1.0f, 128.0f / 255.0f}, "foreground");
    expectFloats(r.transform, {2.0f, 0.0f, 0.5f, 1.0f}, "transform");
    expectFloats(r.position, {0.25f, -0.125f}, "position");
    EXPECT_EQ(r.size, 0.5f);
    EXPECT_EQ(r.alignment, 2);
    EXPECT_EQ(r.text, nullptr);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.font_hash, 0) << "no font named";
    EXPECT_EQ(r.flags, 0);

    ASSERT_TRUE(decode(h, 1, r));
    expectFloats(r.background, {0.6f, 0.6f, 0.6f, 1.0f}, "grey background");
    expectFloats(r.foreground, {0.3f, 0.3f, 0.3f, 1.0f}, "grey text");
    EXPECT_EQ(r.alignment, 1);
    EXPECT_EQ(r.tiling, 0);

    ASSERT_TRUE(decode(h, 2, r));
    expectFloats(r.background, {0, 0, 0, 1}, "default background");
    expectFloats(r.foreground, {1, 1, 1, 1}, "default text");
    expectFloats(r.transform, {1, 0, 0, 1}, "default transform");
    expectFloats(r.position, {0, 0}, "default position");
    EXPECT_EQ(r.size, 0.25f);
    EXPECT_EQ(r.alignment, 0);

    EXPECT_FALSE(decode(h, 3, r));

    decoded_node whole;
    ASSERT_TRUE(decode(h, 4, r, &whole));
    // A background taken from a node shows as a flag in the record, while the node's index is
    // found in the input list of the decoded node.
    EXPECT_EQ(r.flags, text_background_input);
    EXPECT_EQ(whole.input_count, 1u);
    EXPECT_EQ(whole.inputs[0], 0u);
}

TEST_F(TextNodeDecoder, AlignmentFromAFunctionIsRoundedAndLimited)
{
    struct Case {
        float value;
        int32_t alignment;
    };
    // 1.6 tells rounding from truncation, which would give 1. 7 and -3 fall outside the range 0 to
    // 2 and must end at its nearer limit.
    const Case cases[] = {{1.6f, 2}, {1.2f, 1}, {0.4f, 0}, {7.0f, 2}, {-3.0f, 0}};
    BinaryBuilder b;
    for (const Case& c : cases) {
        Tev::Test::ProgramWriter writer;
        writer.constantFloat({c.value});
        const uint32_t program = b.addProgram(writer.bytes());
        // 0x30 sets both alignment bits, value 3, which makes the word after the two zero fields
        // the program to evaluate instead of a fixed alignment.
        b.nodes.push_back({nodeRecord(34, 4, 4, 0, 0, {head(0x30), 0, 0, program}), {}, false});
    }
    engine_handle* h = load(b);
    ASSERT_NE(h, nullptr);
    // Node i was built from cases[i], so this limit has to follow the length of the table.
    for (uint32_t i = 0; i < 5; ++i) {
        text_record r;
        ASSERT_TRUE(decode(h, i, r));
        EXPECT_EQ(r.alignment, cases[i].alignment) << cases[i].value;
    }
}

TEST_F(TextNodeDecoder, EmbeddedAndInputTextsAndFontsAreFoundAndChecked)
{
    const std::vector<uint8_t> fontBytes = {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't', '!', 1, 2, 3};
    BinaryBuilder b;
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.constantData.push_back(uint8_t(v >> (8 * i)));
    };
    // A text is a character count followed by one 32-bit word per character, here 12 bytes, so the
    // font starts at base + 12. The font is its byte length, a zero word, then its bytes.
    put(2);
    put('H');
    put('i');
    put(uint32_t(fontBytes.size()));
    put(0);
    b.constantData.insert(b.constantData.end(), fontBytes.begin(), fontBytes.end());
    const uint32_t hugeAt = uint32_t(b.constantData.size());
    // As a character count this needs 4 * 0x40000000 bytes, which is 2^32 and wraps to 0 in 32
    // bits, so a range check done in that width would accept it.
    put(0x40000000u);
    BinaryInput font, string;
    font.type = 7;
    font.valueSlot = 20;
    font.uid = 5;
    string.type = 6;
    string.valueSlot = 24;
    string.uid = 6;
    b.inputs = {font, string};
    // Placeholder records fix the layout first, since the offsets written into the real records
    // depend on it. The replacements below have the same three words each, so base and size stay
    // valid.
    b.nodes.assign(5, {nodeRecord(35, 4, 4, 0, 0, {head(0), 0, 0}), {}, false});
    const uint32_t base = constantDataOffset(b.build());
    const uint32_t size = uint32_t(b.build().size());
    b.nodes[0].record = nodeRecord(35, 4, 4, 0, 0, {head(0, 3), base, base + 12});
    // 0x0C is 0x08 for the text plus 0x04 for the font: both fields now hold value slots, 24 and
    // 20, instead of offsets. The face 3 given here must lose to the one the host pushes.
    b.nodes[1].record = nodeRecord(35, 4, 4, 0, 0, {head(0x0C, 3), 24, 20});
    b.nodes[2].record = nodeRecord(35, 4, 4, 0, 0, {head(0), size - 2, 0});       // text header leaves the binary
    b.nodes[3].record = nodeRecord(35, 4, 4, 0, 0, {head(0), base + hugeAt, 0});  // count runs past the end
    b.nodes[4].record = nodeRecord(35, 4, 4, 0, 0, {head(0), 0, base + hugeAt});  // font size likewise
    engine_handle* h = load(b);
    ASSERT_NE(h, nullptr);
    // Records that name a slot holding no input of their type never load.
    for (const std::vector<uint32_t>& words : {std::vector<uint32_t>{head(0x08), 20, 0},       // font slot as text
                                               std::vector<uint32_t>{head(0x04), 0, 24},       // string slot as font
                                               std::vector<uint32_t>{head(0x04), 0, 0xFFFFFFFFu}}) {
        BinaryBuilder bad = b;
        bad.nodes.push_back({nodeRecord(35, 4, 4, 0, 0, words), {}, false});
        const AlignedBytes bytes(bad.build());
        engine_handle* refused = nullptr;
        EXPECT_EQ(sorbex::handle_init(context, &refused, bytes.data(), bytes.size(), nullptr), 16u);
        EXPECT_EQ(refused, nullptr);
    }

    text_record r;
    ASSERT_TRUE(decode(h, 0, r));
    ASSERT_EQ(r.count, 2);
    uint32_t chars[2];
    std::memcpy(chars, r.text, sizeof chars);
    EXPECT_EQ(chars[0], uint32_t('H'));
    EXPECT_EQ(chars[1], uint32_t('i'));
    ASSERT_NE(r.font_bytes, nullptr);
    EXPECT_EQ(r.font_length, fontBytes.size());
    EXPECT_EQ(std::memcmp(r.font_bytes, fontBytes.data(), fontBytes.size()), 0);
    EXPECT_EQ(uint32_t(r.font_hash), font_hash(fontBytes.data(), fontBytes.size()));
    EXPECT_EQ(r.face_index, 3);

    // Inputs: the font's hash and face, and the host's zero-ended string.
    const std::vector<uint32_t> host = {'a', 'b', 'c', 0, 'd'};
    // The host's string arrives as a 64-bit address split over two slots, low half first. The font
    // takes two slots as well, its hash and then its face.
    const uint64_t pointer = uint64_t(reinterpret_cast<uintptr_t>(host.data()));
    h->pushed_values[20] = 0xDEADBEEFu;
    h->pushed_values[21] = 2;
    h->pushed_values[24] = uint32_t(pointer);
    h->pushed_values[25] = uint32_t(pointer >> 32);
    ASSERT_TRUE(decode(h, 1, r));
    // The record points straight at the host's array, and the count of 3 stops before the zero, so
    // 'd' is left out.
    EXPECT_EQ(r.text, host.data());
    EXPECT_EQ(r.count, 3);
    EXPECT_EQ(uint32_t(r.font_hash), 0xDEADBEEFu);
    EXPECT_EQ(r.face_index, 2);
    EXPECT_EQ(r.font_bytes, nullptr);
    // A null string is not an error: decoding succeeds with no text.
    h->pushed_values[24] = h->pushed_values[25] = 0;
    ASSERT_TRUE(decode(h, 1, r));
    EXPECT_EQ(r.text, nullptr);
    EXPECT_EQ(r.count, 0);

    // These nodes did not stop the binary from loading, so their offsets and lengths must be
    // checked when they are decoded.
    for (uint32_t damaged = 2; damaged <= 4; ++damaged)
        EXPECT_FALSE(decode(h, damaged, r)) << "node " << damaged;
}

TEST_F(TextNodeDecoder, MutatedTextRecordsNeverReadOutsideTheBinary)
{
    BinaryBuilder b;
    for (uint32_t c : {3u, uint32_t('a'), uint32_t('b'), uint32_t('c'), 8u, 0u, 0x11223344u, 0x55667788u})
        for (int i = 0; i < 4; ++i)
            b.constantData.push_back(uint8_t(c >> (8 * i)));
    b.log2ValueSlots = 5;
    b.nodes.push_back({nodeRecord(35, 4, 4, 0, 0, {head(0), 0, 0}), {}, false});
    const uint32_t base = constantDataOffset(b.build());
    // The fixed seed makes each run try the same records.
    std::mt19937 random(34);
    unsigned decoded = 0;
    for (int round = 0; round < 400; ++round) {
        // Mostly embedded texts and fonts at word offsets of the data, now
        // and then anywhere, and now and then the value-slot kinds.
        auto field = [&]() {
            switch (random() % 4) {
            case 0: return 0u;
            // The data is eight words long, so indices 8 and 9 point at its end or beyond.
            case 1: return base + 4 * uint32_t(random() % 10);
            case 2: return base + uint32_t(random() % 48) - 8;
            default: return uint32_t(random());
            }
        };
        // The mask 0x63 clears the slot bits 0x0C, and also bit 4, so the alignment is 0 or 2 and
        // never a program. One round in eight lets every bit through.
        const uint8_t b4 = uint8_t(random() & (round % 8 == 0 ? 0xFF : 0x63));
        std::vector<uint32_t> words = {head(b4), field(), field()};
        // Sixteen words cover the longest inline set, 4 + 4 + 4 + 2 + 1 = 15. Every third round
        // appends 0 to 15 words, so a record may end before the values its selectors ask for.
        const int params = round % 3 == 0 ? int(random() % 16) : 16;
        for (int i = 0; i < params; ++i)
            words.push_back(random() % 4 == 0 ? uint32_t(random() % 40) : uint32_t(random()));
        // 0x55 keeps the low bit of each selector, leaving default or inline; one round in eight
        // allows the other kinds too.
        const uint8_t b3 = uint8_t(random() & (round % 8 == 1 ? 0xFF : 0x55));
        b.nodes[0].record = nodeRecord(35, 4, 4, uint8_t(random() & 0xE4), b3, words);
        // A record naming a slot without a string or font input never loads.
        const AlignedBytes bytes(b.build());
        engine_handle* h = nullptr;
        if (sorbex::handle_init(context, &h, bytes.data(), bytes.size(), nullptr) != 0) {
            EXPECT_TRUE(b4 & 0x0C);
            continue;
        }
        handles.push_back(h);
        text_record r;
        if (decode(h, 0, r)) {
            ++decoded;
            if (r.text && r.font_bytes == nullptr && (r.header.kind & 1)) {
                // A text from the binary lies inside it.
                const auto* start = static_cast<const uint8_t*>(h->binary.start);
                const auto* text = reinterpret_cast<const uint8_t*>(r.text);
                EXPECT_GE(text, start);
                EXPECT_LE(text + 4 * size_t(r.count), start + h->binary.size);
            }
        }
        release(h);
    }
    // Without this the test could pass with nearly every record refused and hardly any bounds
    // compared.
    EXPECT_GT(decoded, 20u);
}

namespace {

// The text pass on its own, with a handle that holds only its font cache.
class TextPass : public Tev::Test::GlEngineFixture {
protected:
    // The context comes from the base class, so it is set up first. An unreadable font file gives
    // an empty vector, which the size check catches before the cache is filled with face 0 under
    // this hash.
    void SetUp() override
    {
        GlEngineFixture::SetUp();
        handle.context = context;
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        font.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_GT(font.size(), 100000u);
        hash = font_hash(font.data(), font.size());
        ASSERT_NE(font_cache_get(handle.fonts, *context, font.data(), font.size(), false, hash, 0), nullptr);
    }
    void TearDown() override
    {
        // The cache needs the context to release its contents, so it goes before the base class
        // teardown.
        font_cache_release(handle.fonts, *context);
        GlEngineFixture::TearDown();
    }

    text_record record(uint8_t kind, const std::vector<uint32_t>& text)
    {
        text_record r{};
        r.header.kind = kind;
        // Width and height share a byte as powers of two: 7 and 6 give 0x76, an image of 128 x 64.
        r.header.size = uint8_t(lw << 4 | lh);
        r.header.depth = 3;
        r.text = text.empty() ? nullptr : text.data();
        r.count = int32_t(text.size());
        r.font_hash = int32_t(hash);
        return r;
    }

    // Runs the record as a single node and returns its pixels, four floats each for odd kinds and
    // one for even. The buffer starts at -1, so a missing result cannot pass for a drawn one, and
    // the result's view goes back to the pool once read.
    std::vector<float> run(text_record& r, texture_view* input = nullptr)
    {
        scheduler_node node;
        node.params = reinterpret_cast<uint8_t*>(&r);
        if (input)
            node.inputs[0] = {input_slot_result, 0, input};
        node_result results[1];
        node_pass_state state{context, &handle, results};
        run_node_pass(state, node, 0);
        const unsigned channels = (r.header.kind & 1) ? 4 : 1;
        std::vector<float> out(size_t(channels) << (lw + lh), -1.0f);
        if (!results[0].view) {
            ADD_FAILURE() << "no result";
            return out;
        }
        texture_read_back(*render, *results[0].view, out.data(), Tev::Test::floatRegion(channels, lw, lh),
                          channels == 4 ? 15 : 1);
        texture_pool_release(*render->textures, results[0].view);
        return out;
    }

    static constexpr unsigned lw = 7, lh = 6;
    engine_handle handle;
    std::vector<uint8_t> font;
    uint32_t hash = 0;
    const std::vector<uint32_t> word = {'T', 'e', 'x', 't'};
};

} // namespace

TEST_F(TextPass, WithoutTextOrFontOnlyTheBackgroundIsDrawn)
{
    struct Case {
        const char* name;
        bool text;
        uint32_t hash;
    };
    // A hash of 1 is a marker for keeping the loaded font's hash; the other values replace it.
    const Case cases[] = {{"empty text", false, 1}, {"zero font hash", true, 0}, {"font never loaded", true, 12345}};
    for (const Case& c : cases) {
        text_record r = record(35, c.text ? word : std::vector<uint32_t>{});
        if (c.hash != 1)
            r.font_hash = int32_t(c.hash);
        const float background[4] = {0.2f, 0.4f, 0.6f, 0.8f};
        std::memcpy(r.background, background, sizeof background);
        const std::vector<float> out = run(r);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], background[i % 4]) << c.name << " at " << i;
    }
    // The text itself is drawn once a loaded font and characters are there.
    text_record r = record(35, word);
    const std::vector<float> out = run(r);
    size_t lit = 0;
    for (size_t i = 0; i < out.size(); i += 4)
        lit += out[i] == 1.0f;
    EXPECT_GT(lit, 30u);
}

TEST_F(TextPass, GreyTextOverAnInputImage)
{
    // The coverage of the text, from a colour node drawing white on black.
    text_record coverageNode = record(35, word);
    // White over black makes each channel 0 * (1 - c) + 1 * c, so the red value read back is the
    // coverage c itself.
    const float black[4] = {0, 0, 0, 0}, white[4] = {1, 1, 1, 1};
    std::memcpy(coverageNode.background, black, sizeof black);
    std::memcpy(coverageNode.foreground, white, sizeof white);
    const std::vector<float> coverage = run(coverageNode);

    const std::vector<float> pixels = Tev::Test::randomFloats(size_t(1) << (lw + lh), 9);
    // With its mip chain, like every node result.
    texture_view* input = keep(texture_upload(*render, 0x46, pixels.data(), Tev::Test::floatRegion(1, lw, lh), 1));
    ASSERT_NE(input, nullptr);

    // Without text the input comes through as it is.
    text_record copy = record(34, {});
    copy.flags = text_background_input;
    const std::vector<float> copied = run(copy, input);
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_FLOAT_EQ(copied[i], pixels[i]) << i;

    // With text: the input where there is none, the text value where the
    // glyphs cover, blended by coverage at the edges.
    text_record over = record(34, word);
    over.flags = text_background_input;
    over.foreground[0] = over.foreground[1] = over.foreground[2] = 0.75f;
    const std::vector<float> out = run(over, input);
    size_t covered = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Coverage has four floats per pixel and the grey output one, hence the different indices.
        // With c = 0.25 and an input of 0.4 the result is 0.4 * 0.75 + 0.75 * 0.25 = 0.4875.
        const float c = coverage[4 * i];
        covered += c > 0.99f;
        ASSERT_NEAR(out[i], pixels[i] * (1.0f - c) + 0.75f * c, 1e-5f) << i;
    }
    // If no glyph were drawn, c would be 0 everywhere and the loop would merely compare the input
    // with itself.
    EXPECT_GT(covered, 30u);
}

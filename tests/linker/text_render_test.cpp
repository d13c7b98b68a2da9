// Text records with an embedded font (a real TrueType file) and text, linked
// and drawn by the engine. The glyph coverage comes from a white-on-black
// colour node; a grey node of the same text must be its background and
// foreground mixed by that coverage.
#include "GraphKit.h"
#include "RenderKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace LinkerTest;

namespace {

// Nodes state their size as an exponent while the pixel loops need the edge length, so both come
// from one number: 6 gives 1 << 6 = 64 pixels.
constexpr unsigned log2Size = 6;
constexpr unsigned side = 1u << log2Size;

// A file that cannot be opened gives an empty vector and no error, so the callers check the size
// before they use the font.
std::vector<uint8_t> fontFile()
{
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The cooker's text block: UTF-16 code units as words after their count.
std::vector<uint8_t> textBlock(const std::u16string& text)
{
    // Every word goes out low byte first, so 0x41 becomes 41 00 00 00. The count is of UTF-16
    // units, not characters: "A\U0001F600b" is stored as 4 units, 0x41 0xD83D 0xDE00 0x62.
    std::vector<uint8_t> out;
    auto put = [&out](uint32_t w) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(w >> (8 * i)));
    };
    put(uint32_t(text.size()));
    for (char16_t c : text)
        put(c);
    return out;
}

// The cooker's font block: hash, length, bytes.
std::vector<uint8_t> fontBlock(const std::vector<uint8_t>& font)
{
    // The hash is fixed and not computed from the bytes, so blocks of different fonts would carry
    // the same one.
    std::vector<uint8_t> out = {0x11, 0x22, 0x33, 0x44};
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(font.size() >> (8 * i)));
    out.insert(out.end(), font.begin(), font.end());
    return out;
}

// Background and front colour inline, "position" (0, 0) and "fontsize"
// inline, "matrix22" the default, centred.
std::vector<Item> textNode(const std::u16string& text, const std::vector<uint8_t>& font, bool colour,
                           float background, float front)
{
    // The low two bits select where the text comes from. They stay 0 here for text stored in the
    // node; boundTextNode sets them to 2 for a string input.
    const uint32_t textWord = 1u << 2 | 1u << 4 | 1u << 6 | 1u << 8 | 1u << 12;
    // Other code patches this list by index: item 1 is the text word and item 3 the text block. An
    // item added before them would make boundTextNode and the refusal test overwrite the wrong
    // one. The record kind is 35 for colour and 34 for grey.
    std::vector<Item> r = {word(recordHeader(34 + (colour ? 1 : 0), log2Size, log2Size)), word(textWord), word(0),
                           data(textBlock(text)), data(fontBlock(font))};
    // A colour node takes four floats with alpha held at 1, so a background of 0 becomes 0, 0, 0,
    // 1; a grey node takes one float. The front colour below follows the same rule.
    for (unsigned i = 0; i < (colour ? 4u : 1u); ++i)
        r.push_back(floatWord(i == 3 ? 1.0f : background));
    for (unsigned i = 0; i < (colour ? 4u : 1u); ++i)
        r.push_back(floatWord(i == 3 ? 1.0f : front));
    r.push_back(floatWord(0.0f));
    r.push_back(floatWord(0.0f));
    r.push_back(floatWord(0.5f));
    return r;
}

// Links the node as the only output of a graph and draws it. A failed link is recorded as a test
// failure and gives an empty vector, so callers must check the size before they index the pixels.
std::vector<float> renderText(const std::vector<Item>& node)
{
    AssemblyBuilder b;
    b.outputs.push_back({100, 0x01, b.addNode(node)});
    // Starting at -1 keeps a link that never writes its status from passing as a success, which is
    // 0.
    int result = -1;
    const std::string binary = linkAlone(b.build(), &result);
    EXPECT_EQ(result, 0);
    return result == 0 ? renderBinary(binary, side) : std::vector<float>();
}

// Draws the text white on black, takes the red channel as the coverage c of each pixel, then
// predicts the grey node as 0.2 * (1 - c) + 0.75 * c. A pixel with c = 0.5 must come out near
// 0.475.
TEST(TextRender, GreyTextMixesItsColoursByTheGlyphCoverage)
{
    ASSERT_TRUE(LinkerLibrary::instance().missing.empty()) << LinkerLibrary::instance().missing;
    const std::vector<uint8_t> font = fontFile();
    // Stops a missing or cut-off font here, before it can show up as a confusing link or drawing
    // failure.
    ASSERT_GT(font.size(), 100000u);
    const std::vector<float> coverage = renderText(textNode(u"Ag", font, true, 0.0f, 1.0f));
    ASSERT_EQ(coverage.size(), size_t(side) * side * 4);
    size_t inked = 0, bare = 0;
    for (size_t i = 0; i < coverage.size(); i += 4) {
        inked += coverage[i] == 1.0f;
        bare += coverage[i] == 0.0f;
        // Both colours have alpha 1, so any mix of them has alpha 1 too.
        ASSERT_EQ(coverage[i + 3], 1.0f);
    }
    // An all-black or all-white picture would make the grey comparison below prove little. These
    // limits ask for more than 40 fully covered pixels and more than 2048 untouched ones out of
    // 4096.
    EXPECT_GT(inked, 40u);
    EXPECT_GT(bare, side * side / 2);

    const std::vector<float> grey = renderText(textNode(u"Ag", font, false, 0.2f, 0.75f));
    ASSERT_EQ(grey.size(), coverage.size());
    // The tolerance is one step of an 8-bit channel plus a little room for float rounding.
    EXPECT_LE(worstDifference(grey, side, 1,
                              [&](unsigned x, unsigned y) -> std::array<float, 4> {
                                  const float c = coverage[(size_t(y) * side + x) * 4];
                                  return {0.2f * (1.0f - c) + 0.75f * c, 0, 0, 0};
                              }),
              1.0f / 255.0f + 1e-5f);
}

// Only links and reads the binary back, never draws, so seven arbitrary bytes can stand as the
// font.
TEST(TextRecord, CodePointsAndFontAreStoredAsTheEngineReadsThem)
{
    const std::vector<uint8_t> font = {1, 2, 3, 4, 5, 6, 7};
    AssemblyBuilder b;
    // The middle character needs a surrogate pair, so four stored units must come out of the
    // linker as the three code points checked below.
    b.outputs.push_back({100, 0x01, b.addNode(textNode(u"A\U0001F600b", font, true, 0.0f, 1.0f))});
    int result = -1;
    const std::string binary = linkAlone(b.build(), &result);
    ASSERT_EQ(result, 0);
    const ParsedBinary parsed(binary);
    ASSERT_TRUE(parsed.ok);
    const uint8_t* record = parsed.lastOfKind(35);
    ASSERT_NE(record, nullptr);
    // The words at record + 8 and record + 12 are offsets from the start of the binary's view, to
    // the text and to the font.
    const uint8_t* text = parsed.view.start + sorbex::read_u32(record + 8);
    ASSERT_EQ(sorbex::read_u32(text), 3u);
    EXPECT_EQ(sorbex::read_u32(text + 4), 0x41u);
    EXPECT_EQ(sorbex::read_u32(text + 8), 0x1F600u);
    EXPECT_EQ(sorbex::read_u32(text + 12), 0x62u);
    const uint8_t* fontAt = parsed.view.start + sorbex::read_u32(record + 12);
    // The linked layout differs from the cooker's block: the length comes first, where the block
    // has its hash, and the font bytes begin at offset 8.
    EXPECT_EQ(sorbex::read_u32(fontAt), 7u);
    EXPECT_EQ(std::vector<uint8_t>(fontAt + 8, fontAt + 15), font);
    EXPECT_EQ(record[3], 0x40 | 0x10 | 0x01); // background, front colour and position inline
    EXPECT_EQ(record[4], 0x40 | 0x10);        // font size inline, centred
}

// The code points of `text` as a host hands a string input to the engine,
// ended by a 0.
std::vector<uint32_t> hostString(const std::u32string& text)
{
    std::vector<uint32_t> points(text.begin(), text.end());
    points.push_back(0);
    return points;
}

constexpr uint32_t kLabelUid = 31;

// A text node that shows the string input kLabelUid.
std::vector<Item> boundTextNode(const std::vector<uint8_t>& font)
{
    // The empty text only fills item 3 until the input's uid replaces it; the colours match the
    // constant text that the test compares with.
    std::vector<Item> node = textNode(u"", font, false, 0.2f, 0.75f);
    // The same flags as in textNode with 2 in the low two bits, so 0x1154 becomes 0x1156.
    node[1] = word(2u | 1u << 2 | 1u << 4 | 1u << 6 | 1u << 8 | 1u << 12);
    node[3] = word(kLabelUid);
    return node;
}

// A string input lands in a value slot of its own; the text record names
// that slot and the engine draws the host's text as it draws a stored one.
TEST(TextRender, TextBoundToAStringInputDrawsTheHostsText)
{
    ASSERT_TRUE(LinkerLibrary::instance().missing.empty()) << LinkerLibrary::instance().missing;
    const std::vector<uint8_t> font = fontFile();
    ASSERT_GT(font.size(), 100000u);
    AssemblyBuilder b;
    // Type 6 is the string type; the same 6 is passed when the host sets the value.
    b.inputs.push_back({kLabelUid, 6, {}});
    b.outputs.push_back({100, 0x01, b.addNode(boundTextNode(font))});
    int result = -1;
    const std::string binary = linkAlone(b.build(), &result);
    ASSERT_EQ(result, 0);

    const ParsedBinary parsed(binary);
    ASSERT_TRUE(parsed.ok);
    ASSERT_EQ(parsed.view.input_count, 1u);
    sorbex::input_record input{};
    ASSERT_NE(sorbex::read_input_record(parsed.view, 0, input), 0u);
    EXPECT_EQ(input.uid, kLabelUid);
    EXPECT_EQ(input.type, 6u);
    ASSERT_EQ(input.affected_count, 1u);
    const uint8_t* record = parsed.lastOfKind(34);
    ASSERT_NE(record, nullptr);
    // With this flag set, the word at record + 8 is a value slot number; without it, as in the
    // stored-text test, that word is an offset to the text.
    EXPECT_EQ(record[4] & 0x08, 0x08) << "the text comes from a value slot";
    EXPECT_EQ(sorbex::read_u32(record + 8), input.value_slot);

    // Two texts of different length go through the same linked binary, so the glyphs can only come
    // from what the host sets.
    for (const std::u32string text : {U"Ag", U"xyz"}) {
        // Copying code points one by one into UTF-16 units works because these texts are plain
        // ASCII; a character above 0xFFFF would be cut short.
        const std::u16string stored(text.begin(), text.end());
        const std::vector<float> constant = renderText(textNode(stored, font, false, 0.2f, 0.75f));
        const std::vector<uint32_t> points = hostString(text);
        HandleOnDevice device;
        ASSERT_TRUE(device.open(binary));
        // No length is passed with the pointer, so the 0 that hostString appends marks the end.
        // The input is pushed before the outputs are requested and the run is started, so that
        // this run draws it.
        ASSERT_EQ(device.engine.sorbexHandlePushSetInput(device.handle, 0, 0, 6, points.data(), nullptr), 0u);
        ASSERT_EQ(device.engine.sorbexHandlePushOutputs(device.handle, 0, nullptr, 0, nullptr), 0u);
        ASSERT_EQ(device.engine.sorbexHandleStart(device.handle, 0), 0u);
        uint32_t name = 0;
        ASSERT_EQ(device.engine.sorbexHandleGetOutputs(device.handle, 0, 0, 1, &name), 0u);
        // A name of 0 means no texture came back; the empty vector then fails the size check
        // below.
        const std::vector<float> bound = name ? Tev::Test::takeRgbaFloat(name, size_t(side) * side) : std::vector<float>();
        ASSERT_EQ(bound.size(), constant.size());
        ASSERT_FALSE(bound.empty());
        float worst = 0.0f, spread = 0.0f;
        for (size_t i = 0; i < bound.size(); i += 4) {
            worst = std::max(worst, std::fabs(bound[i] - constant[i]));
            // Measures how far the brightest pixel rises above the 0.2 background. Full coverage
            // gives 0.75 - 0.2 = 0.55, so passing 0.5 needs a pixel more than about 91% covered.
            // Without this, two blank pictures would agree and pass.
            spread = std::max(spread, bound[i] - 0.2f);
        }
        EXPECT_LE(worst, 1.0f / 255.0f + 1e-5f);
        EXPECT_GT(spread, 0.5f) << "some glyph is drawn";
    }
}

// Every graph here must be turned down by the linker with a bad-assembly result, and nothing is
// drawn. The first loop varies the text source and the declared inputs, and the last part corrupts
// a stored text's count.
TEST(TextRecord, TextsOfOtherSourcesAndBrokenBlocksAreRefused)
{
    struct Case {
        const char* name;
        uint32_t source;
        std::vector<AsmInput> inputs;
    };
    const std::vector<Case> cases = {
        {"a string input the graph lacks", 2, {}},
        {"an input that is no string", 2, {{kLabelUid, 0, {0}}}},
        {"text source 1", 1, {{kLabelUid, 6, {}}}},
        {"text source 3", 3, {{kLabelUid, 6, {}}}},
    };
    for (const Case& c : cases) {
        AssemblyBuilder b;
        b.inputs = c.inputs;
        std::vector<Item> node = boundTextNode({1, 2, 3});
        node[1] = word(c.source | 1u << 2);
        b.outputs.push_back({100, 0x01, b.addNode(node)});
        int result = -1;
        linkAlone(b.build(), &result);
        EXPECT_EQ(result, SORBEX_LINKER_BAD_ASSEMBLY) << c.name;
    }

    AssemblyBuilder c;
    std::vector<Item> broken = textNode(u"x", {1, 2, 3}, true, 0.0f, 1.0f);
    // The block claims 0x0FFFFFFF units and holds none. Four times that count is 0x3FFFFFFC, which
    // still fits in 32 bits, so the refusal has to come from comparing the count with the data
    // present, not from an overflow.
    broken[3] = data({0xFF, 0xFF, 0xFF, 0x0F});
    c.outputs.push_back({100, 0x01, c.addNode(broken)});
    int result = -1;
    linkAlone(c.build(), &result);
    EXPECT_EQ(result, SORBEX_LINKER_BAD_ASSEMBLY);
}

} // namespace

namespace {

// Links two texts of one font into a single binary. One node is colour and one grey so that
// lastOfKind can find each record by its own kind.
TEST(TextRecord, TextsOfOneFontShareItsBytes)
{
    const std::vector<uint8_t> font = fontFile();
    ASSERT_GT(font.size(), 100000u);
    AssemblyBuilder b;
    b.outputs.push_back({100, 0x01, b.addNode(textNode(u"one", font, true, 0.0f, 1.0f))});
    b.outputs.push_back({101, 0x01, b.addNode(textNode(u"two", font, false, 0.0f, 1.0f))});
    int result = -1;
    const std::string binary = linkAlone(b.build(), &result);
    ASSERT_EQ(result, 0);
    const ParsedBinary parsed(binary);
    ASSERT_TRUE(parsed.ok);
    const uint8_t* colour = parsed.lastOfKind(35);
    const uint8_t* grey = parsed.lastOfKind(34);
    ASSERT_TRUE(colour && grey);
    EXPECT_EQ(sorbex::read_u32(colour + 12), sorbex::read_u32(grey + 12));
    EXPECT_NE(sorbex::read_u32(colour + 8), sorbex::read_u32(grey + 8));
    // The font is over 100000 bytes, so a second copy of it would go far past the 4096 bytes
    // allowed for everything else.
    EXPECT_LT(binary.size(), font.size() + 4096);
}

} // namespace

// One case per row of the linker's mapping table: an assembly record as the
// cooker writes it, and the engine record the linker must make of it.
#include "GraphKit.h"
#include "LinkerLibrary.h"

#include "../bytecode/ProgramWriter.h"
#include "engine/binary/byte_reader.h"
#include "engine/binary/linked_binary.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace LinkerTest;

namespace {

// Header bytes go in as given and each word low byte first: f(0.1f) is 0x3DCCCCCD and becomes CD
// CC CC 3D.
std::vector<uint8_t> bytesOf(std::initializer_list<uint8_t> header, std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> r(header);
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            r.push_back(uint8_t(w >> (8 * i)));
    return r;
}

uint32_t f(float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
}

std::vector<uint8_t> floatProgram(std::initializer_list<float> values)
{
    Tev::Test::ProgramWriter p;
    p.constantFloat(values);
    return p.bytes();
}

// `graph` runs later, on an empty builder, so the literal node indices in the rows count from 0.
// `expected` may be shorter than the engine record: the test compares as many bytes as it holds,
// four header bytes and then words.
struct MappingCase {
    const char* name;
    // Fills the graph; returns the node whose record is checked (it is the output).
    std::function<uint32_t(AssemblyBuilder&)> graph;
    std::vector<uint8_t> expected;
};

std::vector<MappingCase> mappingCases()
{
    std::vector<MappingCase> cases;
    cases.push_back({"uniform colour, inline",
                     [](AssemblyBuilder& b) { return b.addNode(uniformNode({0.1f, 0.2f, 0.3f, 0.4f}, 2)); },
                     bytesOf({13, 0x22, 0x01, 0x00}, {f(0.1f), f(0.2f), f(0.3f), f(0.4f)})});
    // The cooked record holds no value, yet the engine record must have one, so the default 0.0 is
    // written out. The format argument 2 adds 0x10 to the 0x01 that the inline uniform above has
    // in byte 2.
    cases.push_back({"uniform grey, default, half float",
                     [](AssemblyBuilder& b) { return b.addNode({word(recordHeader(12, 2, 2, 2))}); },
                     bytesOf({12, 0x22, 0x11, 0x00}, {f(0.0f)})});
    cases.push_back({"levels grey: constant, default, program, default, constant; no clamp",
                     [](AssemblyBuilder& b) {
                         b.addNode({word(recordHeader(12, 2, 2))});
                         // Two bits per parameter, 0 for default, 1 for inline and 2 for program,
                         // give 0x521 with the no-clamp bit 0x400. Defaults take no room in the
                         // cooked record but one word each in the engine's, here 1.0 and 0.0. The
                         // third parameter's word is 0, the offset of its program.
                         const uint32_t w = 1 | 0 << 2 | 2 << 4 | 0 << 6 | 1 << 8 | 0x400;
                         return b.addNode({word(recordHeader(30, 2, 2)), word(w), word(0), floatWord(0.2f),
                                           program(floatProgram({0.7f})), floatWord(0.9f)});
                     },
                     bytesOf({30, 0x22, 0x00, 0x4A}, {0, f(0.2f), f(1.0f), 0, f(0.0f), f(0.9f)})});
    cases.push_back({"blend colour: overlay, opacity input, rectangle mask, source alpha",
                     [](AssemblyBuilder& b) {
                         b.addNode(uniformNode({1, 0, 0, 1}, 3));
                         b.addNode(uniformNode({0, 1, 0, 1}, 3));
                         b.addNode(uniformNode({0.5f}, 3, false));
                         // Mode 9 becomes 8, stored from bit 4 of the engine's first word. The
                         // cooked record names node 1 before node 0, and the engine record has
                         // them the other way round. The rectangle's four halves pack in pairs,
                         // the earlier one in the low 16 bits: 1000 | 2000 << 16.
                         const uint32_t w = 9 | 3 << 4 | 1 << 9 | 1 << 6 | 0 << 11;
                         return b.addNode({word(recordHeader(3, 3, 3)), word(w), word(1), word(0), word(2),
                                           floatWord(0.7f), half(1000), half(2000), half(30000), half(31000)});
                     },
                     bytesOf({3, 0x33, 0x02, 0x55},
                             {8 << 4, 0, 1, 2, f(0.7f), 1000 | 2000u << 16, 30000 | 31000u << 16})});
    cases.push_back({"blend grey: soft light, switch-free, alpha blending off",
                     [](AssemblyBuilder& b) {
                         b.addNode(uniformNode({0.3f}, 2, false));
                         b.addNode(uniformNode({0.6f}, 2, false));
                         // With 0 in the opacity bits no float follows, so the engine record gets
                         // the default 1.0.
                         const uint32_t w = 11 | 0 << 4 | 1 << 11;
                         return b.addNode({word(recordHeader(2, 2, 2)), word(w), word(1), word(0)});
                     },
                     bytesOf({2, 0x22, 0x00, 0x40}, {9 << 4, 0, 1, f(1.0f)})});
    cases.push_back({"blend grey: divide is the engine's mode 12",
                     [](AssemblyBuilder& b) {
                         b.addNode(uniformNode({0.3f}, 2, false));
                         b.addNode(uniformNode({0.6f}, 2, false));
                         // Cooked modes don't map by a fixed offset: 8 becomes 12 here, while 9
                         // becomes 8 and 11 becomes 9 above. A cooked 12 is another matter: the
                         // last test expects the link to refuse it.
                         const uint32_t w = 8 | 0 << 4 | 1 << 11;
                         return b.addNode({word(recordHeader(2, 2, 2)), word(w), word(1), word(0)});
                     },
                     bytesOf({2, 0x22, 0x00, 0x40}, {12 << 4, 0, 1, f(1.0f)})});
    cases.push_back({"transformation colour: tiling 1, bilinear, inline matrix, offset program, default matte",
                     [](AssemblyBuilder& b) {
                         b.addNode(uniformNode({1, 1, 1, 1}, 3));
                         // The low five bits pass through, 31 as 0x1F. Bilinear adds 0x40, making
                         // 0x5F, where the nearest row below adds 0x20 and gets 0x3E. The offset
                         // program yields two floats but takes a single word, its offset 0; the
                         // four zeros after it are the default matte.
                         const uint32_t w = 31 | 1 << 5 | 1 << 6 | 2u << 25;
                         return b.addNode({word(recordHeader(5, 3, 3, 1, 1u << 24)), word(w), word(0),
                                           floatWord(0.5f), floatWord(0), floatWord(0), floatWord(2.0f),
                                           program(floatProgram({0.25f, 0.5f}))});
                     },
                     bytesOf({5, 0x33, 0x2A, 0x26}, {0x5F, 0, f(0.5f), 0, 0, f(2.0f), 0, 0, 0, 0, 0})});
    cases.push_back({"transformation grey: tiling 3, mip level program, nearest",
                     [](AssemblyBuilder& b) {
                         b.addNode(uniformNode({0.5f}, 3, false));
                         // The cooked record has no matrix and no offset, so the engine record
                         // spells out the identity, 1 0 0 1, and then 0 0. The mip level program's
                         // word comes before them, right after the input.
                         const uint32_t w = 30;
                         return b.addNode({word(recordHeader(4, 3, 3, 0, 3u << 24)), word(w), word(0),
                                           program(floatProgram({2.0f}))});
                     },
                     bytesOf({4, 0x33, 0x66, 0x04}, {0x3E, 0, 0, f(1), 0, 0, f(1), f(0), f(0)})});
    cases.push_back({"grayscale conversion: weights inline, matte level default, alpha multiply",
                     [](AssemblyBuilder& b) {
                         b.addNode(uniformNode({1, 1, 1, 1}, 2));
                         return b.addNode({word(recordHeader(6, 2, 2, 0, 1u << 24 | 1u << 28)), word(0),
                                           floatWord(0.2f), floatWord(0.7f), floatWord(0.1f), floatWord(0)});
                     },
                     bytesOf({6, 0x22, 0x01, 0x50}, {0, f(0.2f), f(0.7f), f(0.1f), 0, f(1.0f)})});
    // Sizes are powers of two, so 1 means 2 and the 12 bytes are 2 by 2 pixels of three channels.
    // The record keeps an index, not the pixels, which the next test looks at.
    cases.push_back({"bitmap colour, raw RGB pixels: resource 0",
                     [](AssemblyBuilder& b) {
                         return b.addNode({word(recordHeader(33, 1, 1, 0, 2u << 24)),
                                           data({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})});
                     },
                     bytesOf({33, 0x11, 0x00, 0x00}, {0})});
    // Lacking data is no error: the link succeeds, and 0xFFFFFFFF stands where an index would be,
    // since 0 is a valid one.
    cases.push_back({"bitmap colour without usable data: no resource",
                     [](AssemblyBuilder& b) { return b.addNode({word(recordHeader(33, 1, 1, 0, 3u << 24)), word(0)}); },
                     bytesOf({33, 0x11, 0x00, 0x00}, {0xFFFFFFFFu})});
    // The word that holds a resource index in the two rows above is a value slot here, and byte 2
    // has 0x08 set, which those rows lack.
    cases.push_back({"bitmap grey of a graph image input: its value slot",
                     [](AssemblyBuilder& b) {
                         b.inputs.push_back({44, 5, {}});
                         return b.addNode(inputBitmapNode(44, 2, false));
                     },
                     bytesOf({32, 0x22, 0x08, 0x00}, {16})});
    cases.push_back({"blend colour: straight alpha is alpha mode 2, its high bit in byte 4",
                     [](AssemblyBuilder& b) {
                         b.addNode(uniformNode({1, 0, 0, 1}, 2));
                         b.addNode(uniformNode({0, 1, 0, 1}, 2));
                         // The alpha mode is split: its high bit is bit 0 of the first word, its
                         // low bit is 0x20 of byte 3. Mode 2 therefore gives 3 << 4 | 1 with byte
                         // 3 at 0x40, and mode 3 in the next row gives 1 with 0x60.
                         const uint32_t w = 3 | 1 << 4 | 1 << 8 | 2 << 11;
                         return b.addNode({word(recordHeader(3, 2, 2)), word(w), word(1), word(0), floatWord(0.5f)});
                     },
                     bytesOf({3, 0x22, 0x00, 0x40}, {3 << 4 | 1, 0, 1, f(0.5f)})});
    cases.push_back({"blend colour: premultiplied is alpha mode 3 whatever alpha blending says",
                     [](AssemblyBuilder& b) {
                         b.addNode(uniformNode({1, 0, 0, 1}, 2));
                         b.addNode(uniformNode({0, 1, 0, 1}, 2));
                         return b.addNode({word(recordHeader(3, 2, 2)), word(1 << 4 | 3 << 11), word(1), word(0),
                                           floatWord(0.5f)});
                     },
                     bytesOf({3, 0x22, 0x00, 0x60}, {1, 0, 1, f(0.5f)})});
    // The size program's word goes ahead of the input, the reverse of the cooked order, so the two
    // leading zeros are its offset and node 0. The pixel size 1, 2 is copied, and the intensity
    // that is left out becomes 10.0.
    cases.push_back({"blur colour: dynamic size, pixel size, tiling 2, default intensity",
                     [](AssemblyBuilder& b) {
                         b.addNode(uniformNode({1, 1, 1, 1}, 2));
                         return b.addNode({word(recordHeader(21, 2, 2, 0, 0x10000 | 2u << 24 | 1u << 26)), word(0),
                                           program(floatProgram({3.0f, 4.0f})), floatWord(1.0f), floatWord(2.0f)});
                     },
                     bytesOf({21, 0x22, 0x51, 0x0C}, {0, 0, f(1.0f), f(2.0f), f(10.0f)})});
    // The engine record has no selector word: the choices go into byte 3, where the fade accounts
    // for the 0x08 that the next row lacks.
    cases.push_back({"distance colour: source copied and faded with the distance, tiling 1",
                     [](AssemblyBuilder& b) {
                         b.addNode(uniformNode({1}, 2, false));
                         b.addNode(uniformNode({0, 1, 0, 1}, 2));
                         return b.addNode({word(recordHeader(43, 2, 2, 0, 1u << 24)), word(3 | 1 << 2), word(0),
                                           word(1), floatWord(7.0f)});
                     },
                     bytesOf({43, 0x22, 0x21, 0x0D}, {0, 1, f(7.0f)})});
    cases.push_back({"distance grey: a source without combining copies it, no fade",
                     [](AssemblyBuilder& b) {
                         b.addNode(uniformNode({1}, 2, false));
                         b.addNode(uniformNode({0.5f}, 2, false));
                         return b.addNode({word(recordHeader(42, 2, 2)), word(1), word(0), word(1)});
                     },
                     bytesOf({42, 0x22, 0x00, 0x05}, {0, 1, f(10.0f)})});
    // A key count of 0 has to link like any other gradient, not be refused.
    cases.push_back({"gradient grey without keys: no data",
                     [](AssemblyBuilder& b) {
                         b.addNode(uniformNode({1}, 2, false));
                         return b.addNode({word(recordHeader(0, 2, 2)), word(0), word(0), word(0)});
                     },
                     bytesOf({0, 0x22, 0x00, 0x00}, {0, 0, 0})});
    cases.push_back({"normal: inverted y from a program, height in alpha, default intensity",
                     [](AssemblyBuilder& b) {
                         b.addNode(uniformNode({1}, 2, false));
                         return b.addNode({word(recordHeader(37, 2, 2)), word(2 << 2 | 1 << 4), word(0),
                                           program(floatProgram({1.0f}))});
                     },
                     bytesOf({37, 0x22, 0x00, 0x07}, {1, 0, f(1.0f), 0})});
    return cases;
}

class NodeMapping : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so the tests below don't go on to
    // call the library.
    void SetUp() override { ASSERT_TRUE(LinkerLibrary::instance().missing.empty()); }

    // The view points into `binary`, so the string belongs to the caller and has to stay unchanged
    // while the view is used; the session may end here. `node` is added to `b` as output 1, after
    // outputs the test has already put there. The checks are EXPECTs since ASSERT can't be used in
    // a function that returns a value.
    sorbex::binary_view link(AssemblyBuilder& b, uint32_t node, std::string& binary)
    {
        b.outputs.push_back({1, 0x01, node});
        LinkerSession session;
        EXPECT_EQ(session.push(b.build()), 0);
        EXPECT_EQ(session.link(binary), 0);
        sorbex::binary_view view;
        EXPECT_EQ(sorbex::parse_binary(reinterpret_cast<const uint8_t*>(binary.data()), binary.size(), view), 0u);
        return view;
    }
};

TEST_F(NodeMapping, EveryRowMakesItsEngineRecord)
{
    for (const MappingCase& c : mappingCases()) {
        AssemblyBuilder b;
        const uint32_t node = c.graph(b);
        std::string binary;
        const sorbex::binary_view view = link(b, node, binary);
        ASSERT_GT(view.output_count, 0u) << c.name;
        // Finding the node through its output spares the rows from relying on how the linker
        // numbers it.
        const uint32_t index = view.output(0).node;
        // Guards the copy below, which takes as many bytes as are expected.
        ASSERT_GE(view.node_bytes_available(index), c.expected.size()) << c.name;
        const std::vector<uint8_t> got(view.node_record(index), view.node_record(index) + c.expected.size());
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST_F(NodeMapping, RawPixelsAreWidenedToTheNodeChannels)
{
    AssemblyBuilder b;
    const uint32_t node = b.addNode({word(recordHeader(33, 1, 1, 0, 2u << 24)), data({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})});
    std::string binary;
    const sorbex::binary_view view = link(b, node, binary);
    // The table entry is an offset from the start of the resource area, not of the binary.
    const uint64_t entry = sorbex::read_u32(view.start + view.code.resource_table_offset);
    const uint8_t* pixels = view.start + view.code.resource_area_offset + entry;
    const std::vector<uint8_t> got(pixels, pixels + 16);
    // Four pixels of three bytes become 16 bytes, with 255 as the fourth channel.
    EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}));
}

TEST_F(NodeMapping, JpegBitmapsCarryTheirStreamsWithLengths)
{
    auto jpeg = [](Qt::GlobalColor colour) {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(image.save(&buffer, "JPG"));
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    // A compressed block: the stream's byte count, then the stream.
    auto block = [](const std::vector<uint8_t>& stream, uint32_t count) {
        // `count` is a separate argument so that a block can claim a length its stream doesn't
        // have, as one of the broken blocks does.
        std::vector<uint8_t> bytes{uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24)};
        bytes.insert(bytes.end(), stream.begin(), stream.end());
        return bytes;
    };
    const std::vector<uint8_t> colour = jpeg(Qt::red), alpha = jpeg(Qt::gray);
    ASSERT_GT(colour.size(), 100u);
    AssemblyBuilder b;
    // 8 in the top byte goes with one stream, as in the broken records below; the added 1 goes
    // with the second data item, the alpha stream. Size 3 means 8, the width and height of the
    // encoded images.
    const uint32_t node = b.addNode({word(recordHeader(33, 3, 3, 0, 9u << 24)),
                                     data(block(colour, uint32_t(colour.size()))),
                                     data(block(alpha, uint32_t(alpha.size())))});
    std::string binary;
    const sorbex::binary_view view = link(b, node, binary);
    const uint8_t* record = view.node_record(view.output(0).node);
    EXPECT_EQ(record[2] & 0x03, 2) << "an alpha stream follows";
    EXPECT_EQ(record[3] & 0x3F, 4) << "embedded JPEG";
    const uint64_t entry = sorbex::read_u32(view.start + view.code.resource_table_offset);
    const uint8_t* resource = view.start + view.code.resource_area_offset + entry;
    // The linked layout differs from the cooked one: both lengths come first, then the streams
    // back to back, so alpha starts at 8 plus the colour length. The lengths are asserted because
    // the comparisons below read that far.
    ASSERT_EQ(sorbex::read_u32(resource), colour.size());
    ASSERT_EQ(sorbex::read_u32(resource + 4), alpha.size());
    EXPECT_TRUE(std::equal(colour.begin(), colour.end(), resource + 8));
    EXPECT_TRUE(std::equal(alpha.begin(), alpha.end(), resource + 8 + colour.size()));

    // Broken blocks are broken assemblies: a stream without its end marker,
    // a count past the data, a bare stream with no count.
    const std::vector<uint8_t> cutStream(colour.begin(), colour.end() - 2);
    // The bare stream starts with FF D8 FF, which read as a count, low byte first, is over 16
    // million and far more than the data holds.
    const std::vector<std::vector<uint8_t>> broken = {block(cutStream, uint32_t(cutStream.size())),
                                                      block(colour, uint32_t(colour.size()) + 64), colour};
    for (const std::vector<uint8_t>& bytes : broken) {
        AssemblyBuilder bad;
        bad.addNode({word(recordHeader(33, 3, 3, 0, 8u << 24)), data(bytes)});
        bad.outputs.push_back({1, 0x01, 0});
        LinkerSession session;
        EXPECT_EQ(session.push(bad.build()), SORBEX_LINKER_BAD_ASSEMBLY);
    }
}

TEST_F(NodeMapping, MipLevelOfATransformMarksItsInputAndDynamicSizesBecomeFloats)
{
    AssemblyBuilder b;
    b.addNode(uniformNode({1, 1, 1, 1}, 3));
    b.addNode({word(recordHeader(5, 3, 3, 0, 3u << 24)), word(4), word(0)});
    Tev::Test::ProgramWriter size;
    size.constantInt({5, 6});
    const uint32_t dynamic = b.addNode({word(recordHeader(13, 0, 0, 0, 0x10000 | 1u << 24)), program(size.bytes()),
                                        floatWord(1), floatWord(1), floatWord(1), floatWord(1)});
    // Pushed before link() adds output 1, yet read back as view.output(1): the linked outputs are
    // expected in id order, 1 then 2.
    b.outputs.push_back({2, 0x01, 1});
    std::string binary;
    const sorbex::binary_view view = link(b, dynamic, binary);
    ASSERT_EQ(view.output_count, 2u);
    const sorbex::output_record transform = view.output(1);
    // The input's index sits at byte 8, after the header and the options word. The transform's mip
    // level sets 0x80 in the type byte of the node it reads, turning 13 into 0x8D, so a node's
    // record can depend on its reader.
    const uint32_t input = sorbex::read_u32(view.node_record(transform.node) + 8);
    EXPECT_EQ(view.node_record(input)[0], 13 | 0x80) << "sampled with a fixed mip level";
    const uint8_t* uniform = view.node_record(view.output(0).node);
    EXPECT_EQ(uniform[3] & 0x80, 0x80) << "dynamic size";
    // With a dynamic size, the first word after the header is the program's offset within the code
    // area.
    const uint32_t program = sorbex::read_u32(uniform + 4);
    const uint8_t* code = view.start + view.code.code_offset + program;
    ASSERT_EQ(sorbex::read_u16(code), 2u) << "the cooked constant and one conversion";
    // Instruction 1 follows the count word and the 10 bytes of the constant.
    const uint16_t convert = sorbex::read_u16(code + 12);
    EXPECT_EQ(convert & 0x3F, 17);
    EXPECT_EQ((convert >> 6) & 0xF, 5) << "two floats";
}

TEST_F(NodeMapping, RecordsTheLinkerCannotLinkAreNamedOnlyWhenNeeded)
{
    struct Refused {
        const char* name;
        std::vector<Item> record;
    };
    // The pushes accept all three records; the refusal comes at the link, and then just if a
    // selected output needs the node.
    const std::vector<Refused> refused = {
        {"blend mode 12", {word(recordHeader(3, 2, 2)), word(12), word(0), word(0)}},
        {"an opcode no filter type has", {word(recordHeader(46, 2, 2)), word(0)}},
        {"no record", {}},
    };
    const LinkerLibrary& lib = LinkerLibrary::instance();
    AssemblyBuilder sound;
    sound.addNode(uniformNode({1, 1, 1, 1}, 2));
    sound.outputs.push_back({3, 0x01, 0});
    for (const Refused& r : refused) {
        AssemblyBuilder b;
        b.addNode(uniformNode({1, 1, 1, 1}, 2));
        b.addNode(r.record);
        // Output 1 needs the sound node 0 and output 2 the refused node 1, so the choice of
        // outputs decides whether the bad record matters.
        b.outputs.push_back({1, 0x01, 0});
        b.outputs.push_back({2, 0x01, 1});
        LinkerSession session;
        uint32_t graph = 0;
        ASSERT_EQ(session.push(sound.build(), 5), 0);
        ASSERT_EQ(session.push(b.build(), 7), 0) << r.name;
        std::string binary;
        // This call leaves no output selected, so the link has nothing to do and no graph is to
        // blame.
        EXPECT_EQ(lib.sorbexLinkerHandleSelectOutputs(session.handle, 2, 0), 0);
        EXPECT_EQ(session.link(binary), SORBEX_LINKER_NOTHING_TO_LINK);
        EXPECT_EQ(lib.sorbexLinkerHandleGetLastFailureGraph(session.handle, &graph), SORBEX_LINKER_NOT_FOUND)
            << "a link refused for no one graph names none";
        ASSERT_EQ(session.push(sound.build(), 5), 0);
        ASSERT_EQ(session.push(b.build(), 7), 0) << r.name;
        EXPECT_EQ(lib.sorbexLinkerHandleSelectOutputs(session.handle, 0, 0), 0);
        EXPECT_EQ(session.link(binary), SORBEX_LINKER_UNSUPPORTED) << r.name;
        EXPECT_EQ(lib.sorbexLinkerHandleGetLastFailureGraph(session.handle, &graph), 0) << r.name;
        EXPECT_EQ(graph, 7u) << r.name << ": the graph pushed with the record, not the sound one";
        // These calls pick outputs 1 and 3 by id. There is no new push before this link, so the
        // refused one has to leave both graphs in place.
        EXPECT_EQ(lib.sorbexLinkerHandleSelectOutputs(session.handle, 1, 1), 0);
        EXPECT_EQ(lib.sorbexLinkerHandleSelectOutputs(session.handle, 1, 3), 0);
        EXPECT_EQ(session.link(binary), 0) << r.name << ": not needed by outputs 1 and 3";
    }
    EXPECT_EQ(lib.sorbexLinkerHandleGetLastFailureGraph(nullptr, nullptr), SORBEX_LINKER_NULL_ARGUMENT);
}

} // namespace

// Damaged assemblies of the records that carry constant data (pixel
// processor programs, FX-map trees, vector shapes, texts and fonts): every
// one ends in a result code, never a crash, and whatever links parses.
#include "../bytecode/ProgramWriter.h"
#include "GraphKit.h"
#include "LinkerLibrary.h"

#include "bytecode/Instruction.h"
#include "bytecode/Value.h"
#include "engine/binary/linked_binary.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace LinkerTest;
using namespace Tev::Bytecode;

namespace {

// Builds one valid assembly whose four output nodes carry programs, trees, shapes, text and font
// bytes, then feeds 500 damaged copies of it to the linker. The intact assembly must push and link
// first, so that later refusals can be put down to the damage. Each copy gets a session of its
// own, and a binary that links must also parse.
std::string constantKindsAssembly()
{
    AssemblyBuilder b;
    // Both programs below read this input by its id 9.
    b.inputs.push_back({9, 0, {0x3F000000}});
    const uint32_t bitmap = b.addNode(bitmapNode(patternPixels(2), 2));

    // Samples the bitmap and multiplies the colour by input 9; emit returns the register that
    // later instructions take as operand.
    Tev::Test::ProgramWriter perPixel;
    const uint16_t pos = perPixel.emit(OpStaticVariable, TypeFloat2, {}, {8});
    const uint16_t texel = perPixel.emit(OpSampleCol, TypeFloat4, {pos}, {0});
    const uint16_t v = perPixel.input(9, TypeFloat1);
    perPixel.emit(OpMul, TypeFloat4, {texel, v});
    const uint32_t processor = b.addNode({word(recordHeader(41, 2, 2, 0, 1u << 22)), word(1), word(bitmap),
                                          word(7), program(perPixel.bytes())});

    Tev::Test::ProgramWriter opacity;
    const uint16_t r = opacity.emit(OpRand, TypeFloat1, {opacity.input(9, TypeFloat1)});
    opacity.emit(OpFloat4FromScalars, TypeFloat4, {r, r, r, r});
    const std::vector<Item> leaf = {word(1u << 6 | 3u << 8 | 2u << 19 | 1u << 25),
                                    block({program(opacity.bytes()), floatWord(0.5f), floatWord(0.5f)})};
    const std::vector<Item> image = {word(2u << 6 | 0x80000000u | 1u << 25), word(0x4),
                                     block({floatWord(0.5f), floatWord(0.5f)})};
    // The tree nests three deep: root holds add and three leaves, add holds a leaf and the image,
    // so leaf and its opacity program are used four times.
    const std::vector<Item> add = {word(3u | 0x40u | 2u << 8), block(leaf), block(image)};
    const std::vector<Item> root = {word(1u << 6 | 1u << 16), block(add), block(leaf), block(leaf), block(leaf)};
    const uint32_t fxmap = b.addNode({word(recordHeader(9, 2, 2, 0, 1u << 22)), word(1u | 1u << 10), block(root),
                                      word(bitmap), word(3), floatWord(0.1f), floatWord(0.2f), floatWord(0.3f),
                                      floatWord(1.0f)});

    // A counted record keeps its tag in the low three bits and the count above them: 1 | 3 << 3 is
    // 25, a strip, and three points of four bytes each follow its first word.
    std::vector<uint8_t> shapes = {3, 0xFF, 0x07, 0,          // colour
                                   1 | 3 << 3, 0, 0, 0,       // strip of three points
                                   0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF,
                                   4 | 2 << 3, 0, 0, 0,       // gradient of two keys
                                   0, 0, 0xFF, 0, 0, 0xFF, 0, 0x80, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0x80,
                                   5, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, // fill with it
                                   2 | 2 << 3, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                   0, 0, 0, 0};
    const uint32_t svg = b.addNode({word(recordHeader(11, 2, 2, 0, 1u << 25)), data(shapes), floatWord(0.1f),
                                    floatWord(0.2f), floatWord(0.3f), floatWord(1.0f)});

    // A count of 2, then one little-endian 32-bit code per character.
    std::vector<uint8_t> text = {2, 0, 0, 0, 'h', 0, 0, 0, 'i', 0, 0, 0};
    // The 6 is the length of the bytes after it, from 't' to the final 1.
    std::vector<uint8_t> font = {1, 2, 3, 4, 6, 0, 0, 0, 't', 'r', 'u', 'e', 0, 1};
    const uint32_t label = b.addNode({word(recordHeader(34, 2, 2)), word(1u << 2 | 1u << 8), word(0), data(text),
                                      data(font), floatWord(0.5f), floatWord(0.25f)});
    for (uint32_t node : {processor, fxmap, svg, label})
        b.outputs.push_back({20 + node, 0x01, node});
    return b.build();
}

// Picks one kind of damage for the whole copy and applies it one to six times. The length never
// changes, and the original must be longer than 52 bytes for the modulo below to work.
std::string mutate(const std::string& original, std::mt19937& random)
{
    std::string s = original;
    const unsigned how = random() % 3;
    const unsigned changes = 1 + random() % 6;
    for (unsigned i = 0; i < changes && !s.empty(); ++i) {
        const size_t at = 52 + random() % (s.size() - 52); // past the header: damage the records
        if (how == 0) {
            s[at] = char(s[at] ^ (1 << (random() % 8)));
        } else if (how == 1) {
            // May draw the value already there, so a change can leave the byte as it was.
            s[at] = char(random());
        } else {
            static const uint32_t extremes[] = {0, 1, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFu, 52, 4096};
            const uint32_t v = extremes[random() % 8];
            // Rounds down to a whole word: 55 becomes 52 and 58 becomes 56. As 52 is itself a
            // multiple of four, this never reaches back into the header.
            const size_t word = at & ~size_t(3);
            for (size_t k = 0; k < 4 && word + k < s.size(); ++k)
                s[word + k] = char(v >> (8 * k));
        }
    }
    return s;
}

TEST(MutatedConstantKinds, DamagedRecordsEndInCodes)
{
    ASSERT_TRUE(LinkerLibrary::instance().missing.empty());
    const std::string original = constantKindsAssembly();
    {
        LinkerSession session;
        ASSERT_EQ(session.push(original), 0);
        std::string binary;
        ASSERT_EQ(session.link(binary), 0);
    }
    // The fixed seed gives the same damage on every run, so the case number in a failure message
    // is enough to find it again.
    std::mt19937 random(4313);
    int refused = 0, linked = 0;
    for (int i = 0; i < 500; ++i) {
        const std::string damaged = mutate(original, random);
        LinkerSession session;
        const int pushed = session.push(damaged);
        if (pushed != 0) {
            EXPECT_LT(pushed, 15) << "case " << i;
            ++refused;
            continue;
        }
        std::string binary;
        const int result = session.link(binary);
        // A link may refuse too; such a case counts in neither tally, so the two need not add up
        // to 500.
        EXPECT_LT(result, 15) << "case " << i;
        if (result != 0)
            continue;
        sorbex::binary_view view;
        EXPECT_EQ(sorbex::parse_binary(reinterpret_cast<const uint8_t*>(binary.data()), binary.size(), view), 0u)
            << "case " << i;
        ++linked;
    }
    // Guards against a hollow pass: the damage must be hard enough for at least 51 refused pushes
    // and mild enough for at least 11 linked binaries.
    EXPECT_GT(refused, 50);
    EXPECT_GT(linked, 10);
}

} // namespace

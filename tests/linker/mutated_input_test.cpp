// Damaged cooked archives and assemblies: every one ends in a result code,
// never a crash, and whatever still links is a binary the engine accepts.
#include "GraphKit.h"
#include "LinkerLibrary.h"

#include "../bytecode/ProgramWriter.h"
#include "engine/binary/linked_binary.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace LinkerTest;

namespace {

// A graph that touches every reader: pixels, programs, inputs and their
// defaults, an image input, every linked kind.
std::string richAssembly()
{
    AssemblyBuilder b;
    // 0x3F000000 is the bit pattern of 0.5f. Input 4 is the image that `shown` reads and has no
    // default words.
    b.inputs.push_back({3, 0, {0x3F000000}});
    b.inputs.push_back({4, 5, {}});
    b.inputs.push_back({6, 9, {1, 2, 3}});
    const uint32_t bitmap = b.addNode(bitmapNode(patternPixels(2), 2));
    const uint32_t shown = b.addNode(inputBitmapNode(4, 2));
    Tev::Test::ProgramWriter p;
    const uint16_t v = p.input(3, 4);
    p.emit(15, 7, {v, v, v, v});
    // The selector word holds two bits per parameter. Here 0x2 | 1 << 8 is 0x102: the first of
    // five parameters comes from the program, the fifth is inline and takes four floats on a
    // colour node. The three between are zero, so they use defaults and take no room in the
    // record.
    const uint32_t levels = b.addNode({word(recordHeader(31, 2, 2)), word(0x2 | 1 << 8), word(bitmap),
                                       program(p.bytes()), floatWord(0.9f), floatWord(0.9f), floatWord(0.9f),
                                       floatWord(0.9f)});
    const uint32_t blend = b.addNode(blendNode(levels, shown, 2, 5, 0.5f));
    const uint32_t grey = b.addNode({word(recordHeader(6, 2, 2)), word(blend)});
    b.addNode({word(recordHeader(4, 2, 2, 0, 1u << 24)), word(31 | 1 << 6), word(grey), floatWord(0.5f),
               floatWord(0), floatWord(0), floatWord(0.5f)});
    // Output 10 shows the transformation just added, whose index was not kept. Nodes count from 0
    // in the order they are added, so the five before it are 0 to 4 and it is 5. Adding a node
    // above means changing this number.
    b.outputs.push_back({10, 0x01, 5});
    b.outputs.push_back({11, 0x01, blend});
    return b.build();
}

// A graph of the filter types with data and programs of their own: gradient
// keys, curves, shuffles, every neighbourhood filter with pixel sizes and
// program values, hsl, normals, dynamic gradients and distances.
std::string filterAssembly()
{
    AssemblyBuilder b;
    b.inputs.push_back({3, 0, {0x3F000000}});
    Tev::Test::ProgramWriter scalar; // the float input's value
    scalar.input(3, 4);
    Tev::Test::ProgramWriter pair;
    pair.constantFloat({1.0f, 2.0f});
    const uint32_t image = b.addNode(bitmapNode(patternPixels(2), 2));
    const uint32_t other = b.addNode(uniformNode({0.2f, 0.4f, 0.6f, 1.0f}, 2));
    const std::vector<uint8_t> keys = {0, 0, 255, 0, 51, 255, 0x00, 0x80, 0xFF, 0xFF, 0, 204, 102, 0, 0x00, 0x80};
    std::vector<uint8_t> curve;
    // A point is a 4-byte word and six floats, 28 bytes, so five points make 140. The curve record
    // gives its count as word(5), which has to match this loop, just as word(2) goes with the 16
    // bytes of keys.
    for (unsigned k = 0; k < 5; ++k) {
        const uint32_t one = 1;
        const float point[6] = {0.5f, 0.5f, 0.4f, 0.4f, 0.6f, 0.6f};
        curve.insert(curve.end(), reinterpret_cast<const uint8_t*>(&one), reinterpret_cast<const uint8_t*>(&one) + 4);
        curve.insert(curve.end(), reinterpret_cast<const uint8_t*>(point),
                     reinterpret_cast<const uint8_t*>(point) + sizeof point);
    }
    const std::vector<std::vector<Item>> records = {
        {word(recordHeader(1, 2, 2, 0, 1u << 24)), word(image), word(2), data(keys)},
        {word(recordHeader(7, 2, 2, 0, 1u << 24)), word(0x03060504u), word(image), word(other)},
        {word(recordHeader(15, 2, 2, 0, 2u << 26 | 2u << 29)), word(image), word(other), program(pair.bytes()),
         program(scalar.bytes())},
        {word(recordHeader(17, 2, 2)), word(0xAA), word(image), word(other), floatWord(4), floatWord(0.1f),
         floatWord(1), floatWord(1), floatWord(1), floatWord(1), floatWord(0), floatWord(0), floatWord(0), floatWord(0)},
        {word(recordHeader(19, 2, 2, 0, 1u << 26)), word(2 | 1 << 2), word(image), word(other), floatWord(1),
         floatWord(1), program(scalar.bytes()), floatWord(0.3f)},
        {word(recordHeader(21, 2, 2, 0, 0x10000 | 2u << 28)), word(image), program(pair.bytes()),
         program(scalar.bytes())},
        {word(recordHeader(23, 2, 2)), word(1 | 2 << 2), word(image), floatWord(8), program(scalar.bytes())},
        {word(recordHeader(25, 2, 2)), word(2 << 1), word(image), word(other), program(scalar.bytes())},
        {word(recordHeader(27, 2, 2, 0, 1u << 28)), word(image), floatWord(0.5f)},
        {word(recordHeader(29, 2, 2, 0, 1u << 24 | 2u << 26)), word(image), floatWord(0.5f), program(scalar.bytes())},
        {word(recordHeader(37, 2, 2)), word(1 | 2 << 2 | 2 << 4), word(image), floatWord(2), program(scalar.bytes()),
         program(scalar.bytes())},
        {word(recordHeader(39, 2, 2, 0, 1u << 25)), word(image), word(other), floatWord(0.5f)},
        {word(recordHeader(43, 2, 2)), word(3 | 1 << 2), word(image), word(other), floatWord(20)},
        {word(recordHeader(45, 2, 2, 0, 1u << 24)), word(image), word(5), data(curve)},
    };
    // No record here reads another one's result, and a link covers just what its outputs need, so
    // each node gets an output of its own. With image and other as nodes 0 and 1, the output ids
    // run from 102 to 115.
    for (const std::vector<Item>& r : records) {
        const uint32_t node = b.addNode(r);
        b.outputs.push_back({100 + node, 0x01, node});
    }
    return b.build();
}

// A copy with a few bytes or words changed, or cut short.
std::string mutate(const std::string& original, std::mt19937& random)
{
    std::string s = original;
    const unsigned how = random() % 4;
    // The new length is at most size - 1, so a cut removes at least one byte and may leave none. A
    // string too short to cut goes on to the changes below, where kind 0 falls into the word
    // branch.
    if (how == 0 && s.size() > 1) {
        s.resize(random() % s.size());
        return s;
    }
    // One to six changes, at places that may repeat. Two flips of the same bit cancel and a byte
    // can be replaced by itself, so a copy may equal the original.
    const unsigned changes = 1 + random() % 6;
    for (unsigned i = 0; i < changes && !s.empty(); ++i) {
        const size_t at = random() % s.size();
        if (how == 1) {
            s[at] = char(s[at] ^ (1 << (random() % 8)));
        } else if (how == 2) {
            s[at] = char(random());
        } else {
            static const uint32_t extremes[] = {0, 1, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFu, 52, 4096};
            const uint32_t v = extremes[random() % 8];
            // Rounds down to a multiple of 4, so position 10 replaces bytes 8 to 11, low byte
            // first. If the string ends inside that word, at 11 bytes for example, just bytes 8 to
            // 10 are written.
            const size_t word = at & ~size_t(3);
            for (size_t k = 0; k < 4 && word + k < s.size(); ++k)
                s[word + k] = char(v >> (8 * k));
        }
    }
    return s;
}

// Links what a push accepted; a binary that comes out must parse. True
// when a binary came out.
bool expectSoundLink(LinkerSession& session, const std::string& context)
{
    std::string binary;
    const int result = session.link(binary);
    if (result != 0) {
        EXPECT_TRUE(binary.empty()) << context;
        return false;
    }
    sorbex::binary_view view;
    EXPECT_EQ(sorbex::parse_binary(reinterpret_cast<const uint8_t*>(binary.data()), binary.size(), view), 0u)
        << context;
    // Also reached when the parse failed: EXPECT_EQ records the failure but does not return.
    return true;
}

void ignoreFile(SorbexLinkerHandle*, const char16_t*, const void*, uint64_t) {}

// Filled through a reference because the ASSERT macros need a function returning void. A copy that
// the push accepts and the link refuses counts in neither field, so the two may add up to less
// than the number of cases.
struct DamageCounts {
    int refused = 0;
    int linked = 0;
};

// Checks that `original` links, then pushes `cases` damaged copies of it:
// each push ends in a result code and whatever it accepts links soundly.
void pushDamagedCopies(const std::string& original, uint32_t seed, int cases, DamageCounts& counts)
{
    {
        // If the undamaged graph failed, the refusals below would prove nothing, so these checks
        // are fatal.
        LinkerSession session;
        ASSERT_EQ(session.push(original), 0);
        ASSERT_TRUE(expectSoundLink(session, "the undamaged graph"));
    }
    std::mt19937 random(seed);
    for (int i = 0; i < cases; ++i) {
        const std::string damaged = mutate(original, random);
        // A fresh session per copy keeps state left by one damaged push from changing the next
        // result.
        LinkerSession session;
        const int pushed = session.push(damaged);
        if (pushed != 0) {
            EXPECT_LT(pushed, 15) << "case " << i;
            ++counts.refused;
            continue;
        }
        counts.linked += expectSoundLink(session, "case " + std::to_string(i));
    }
}

TEST(MutatedInput, DamagedAssembliesEndInCodes)
{
    ASSERT_TRUE(LinkerLibrary::instance().missing.empty());
    DamageCounts counts;
    // A fatal failure inside the helper ends just the helper; this macro makes it end the test
    // too. The fixed seed makes std::mt19937 repeat its sequence, so a case number from a failure
    // can be replayed.
    ASSERT_NO_FATAL_FAILURE(pushDamagedCopies(richAssembly(), 20261218, 250, counts));
    EXPECT_GT(counts.refused, 50) << "most damage is noticed at the push";
    EXPECT_GT(counts.linked, 10) << "damage to pixels and values still links";
}

TEST(MutatedInput, DamagedFilterRecordsEndInCodes)
{
    ASSERT_TRUE(LinkerLibrary::instance().missing.empty());
    DamageCounts counts;
    ASSERT_NO_FATAL_FAILURE(pushDamagedCopies(filterAssembly(), 4313, 300, counts));
    // If no copy were refused, or none linked, one of the helper's two paths would go unchecked.
    EXPECT_GT(counts.refused, 50);
    EXPECT_GT(counts.linked, 10);
}

TEST(MutatedInput, DamagedArchivesEndInCodes)
{
    ASSERT_TRUE(LinkerLibrary::instance().missing.empty());
    LinkerLibrary& lib = LinkerLibrary::instance();
    const std::string assembly = richAssembly();
    const std::string archive = cookedArchive(assembly, "<package/>", {{QStringLiteral("a.png"), QByteArray(300, 'p')}});
    std::mt19937 random(777);
    int refused = 0;
    for (int i = 0; i < 250; ++i) {
        // Half damage the container, half carry a damaged assembly in a sound one.
        const std::string damaged = i % 2 ? mutate(archive, random) : cookedArchive(mutate(assembly, random), "<p/>");
        LinkerSession session;
        lib.sorbexLinkerContextSetCallback(session.context, 5, reinterpret_cast<SorbexLinkerCallback>(ignoreFile));
        // Nothing is linked here; the code that the push returns is what counts.
        const int result = lib.sorbexLinkerHandlePushAssemblyMemory(session.handle, damaged.data(), damaged.size());
        EXPECT_LT(result, 15) << "case " << i;
        refused += result != 0;
    }
    EXPECT_GT(refused, 50);
}

} // namespace

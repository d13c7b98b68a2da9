// The stored nearest-neighbour field: a real field written by a run reads
// back equal; truncated, foreign and mutated streams are refused with a text
// and never read out of bounds.
#include "PmTestSupport.h"

#include "kir/pm/RunSynthesis.h"

#include "vlmrpm/FieldStream.h"
#include "vlmrpm/PMException.h"

#include <cstring>
#include <random>

using namespace PmTests;
using namespace Velmora;

namespace {

// Tests take genuine bytes from realField, spoil them in some way and pass them to readText, which
// turns a refusal into a string that can be compared.
class FieldStreamTest : public PmTest {
protected:
    // The bytes of a real field, and the images it belongs to.
    std::vector<std::uint8_t> realField()
    {
        auto image = makePeriodic(96, 80, 11, 7, 3);
        auto mask = makeMask(96, 80, {40, 30, 56, 46});
        PM::SynthesisParameters parameters;
        // Colour and geometry are both adapted, with rotation, scale, mirroring, gain and bias all
        // given a range, so the entries are not limited to plain shifts.
        parameters.compareMethod = PM::PatchCompareMethod::ColorAndGeometric;
        parameters.maxRotation = 0.4f;
        parameters.scaleRange = 0.1f;
        parameters.allowMirror = 1;
        parameters.positionPrecision = 1;
        parameters.gainMin = 0.8f;
        parameters.gainMax = 1.25f;
        parameters.biasMin = -0.05f;
        parameters.biasMax = 0.05f;
        PM::SamplerViews views;
        views.source0 = &image->view;
        views.holeMask = &mask->view;
        MemoryStream stream;
        PM::SimpleInputImageParams params(views, &allocator, &stream, 1, {});
        params.applyCrop({});
        PM::DefaultClientProgressAbort progress;
        {
            // The director must end before the scope does, hence the inner block and this order of
            // declaration.
            PM::LibraryAllocatorScope scope(&allocator, nullptr);
            PM::RecompositionDirectorInterface director(&params, progress, parameters.compareMethod, nullptr);
            director.setSynthesisParameters(parameters);
            director.direct(PM::RunFullResolution);
        }
        allocator.resetCounters();
        return stream.bytes;
    }

    // The text of the refusal, or "" when the bytes were read.
    static std::string readText(const std::vector<std::uint8_t>& bytes)
    {
        MemoryStream stream;
        stream.bytes = bytes;
        PM::FieldEntries entries;
        // Only the library's own exception counts as a refusal; any other type leaves this
        // function and fails the test.
        try {
            PM::readField(stream, entries);
        } catch (const PM::Exception& error) {
            return error.text();
        }
        return "";
    }
};

TEST_F(FieldStreamTest, RealFieldReadsBackAsWritten)
{
    const std::vector<std::uint8_t> bytes = realField();
    MemoryStream stream;
    stream.bytes = bytes;
    PM::FieldEntries entries;
    const PM::FieldGeometry geometry = PM::readField(stream, entries);
    EXPECT_EQ(geometry.targetWidth, 96u);
    EXPECT_EQ(geometry.sourceHeight, 80u);
    // The box is the hole widened by the patch radius, here 3: 40 - 3 = 37 on the left and 46 + 3
    // = 49 below. It spans 22 x 22 pixels.
    EXPECT_EQ(geometry.box.x0, 37);
    EXPECT_EQ(geometry.box.y1, 49);
    EXPECT_EQ(geometry.compareMethod, 3);
    ASSERT_EQ(entries.size(), geometry.entryCount());
    // The stream is an 88-byte header followed by the entries exactly as they lie in memory, with
    // nothing after them. The other tests use this offset to reach the entries.
    EXPECT_EQ(bytes.size(), 88 + entries.size() * sizeof(PM::FieldEntry));
    EXPECT_EQ(std::memcmp(bytes.data() + 88, entries.data(), entries.size() * sizeof(PM::FieldEntry)), 0);
}

TEST_F(FieldStreamTest, TruncatedForeignAndMutatedStreamsAreRefusedWithAText)
{
    const std::vector<std::uint8_t> bytes = realField();
    // The untouched bytes must be accepted first, or the refusals below would prove nothing.
    ASSERT_EQ(readText(bytes), "");

    // Every length short of the whole (a step through the entries).
    std::size_t refused = 0;
    // Lengths 0 to 199 are tried one by one, which covers every cut within the 88-byte header;
    // from 200 on the step is 97 bytes.
    for (std::size_t length = 0; length < bytes.size(); length += length < 200 ? 1 : 97) {
        const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(length));
        const std::string text = readText(cut);
        ASSERT_FALSE(text.empty()) << length;
        // Adds one when the text starts with the prefix; the assertion above asks only that there
        // is some text.
        refused += text.find("ERROR: ") == 0;
    }
    // The short lengths give at most 200, so passing needs properly worded refusals from cuts
    // among the entries too.
    EXPECT_GT(refused, 250u);

    // At 4096 bytes the stream is longer than a header, so it is refused for its content and not
    // its length. The PNG signature below is padded to 400 bytes for the same reason.
    EXPECT_EQ(readText(std::vector<std::uint8_t>(4096, 'x')),
              "ERROR: The stream does not hold a nearest-neighbour field.\n");
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.resize(400, 0);
    EXPECT_EQ(readText(png), "ERROR: The stream does not hold a nearest-neighbour field.\n");

    // Random mutations of one to four bytes anywhere.
    std::mt19937 random(11);
    for (int round = 0; round < 600; ++round) {
        std::vector<std::uint8_t> mutated = bytes;
        const int changes = 1 + int(random() % 4);
        // The XOR value lies between 1 and 255, never 0, so each step really changes its byte.
        for (int k = 0; k < changes; ++k)
            mutated[random() % mutated.size()] ^= std::uint8_t(1 + random() % 255);
        // Two steps can hit the same byte with the same value and cancel out; the field is then
        // intact and would rightly be read.
        if (mutated == bytes)
            continue;
        ASSERT_FALSE(readText(mutated).empty()) << "round " << round;
    }
}

// Mutations that keep the checksums right (as a hostile writer would) still
// cannot make an entry read outside the source.
TEST_F(FieldStreamTest, EntriesPointingOutsideTheSourceAreRefusedEvenWithGoodChecksums)
{
    const std::vector<std::uint8_t> bytes = realField();
    // Changes one entry and then repairs both checksums, so that a refusal can come only from the
    // check of the entry itself.
    const auto withEntry = [&](const std::function<void(PM::FieldEntry&)>& spoil) {
        std::vector<std::uint8_t> mutated = bytes;
        PM::FieldEntry* entries = reinterpret_cast<PM::FieldEntry*>(mutated.data() + 88);
        const std::size_t count = (mutated.size() - 88) / sizeof(PM::FieldEntry);
        std::size_t i = 0;
        // Looks for an entry that holds a match, since the cases below spoil a match. It relies on
        // the real field having at least one.
        while (i < count && !entries[i].active())
            ++i;
        spoil(entries[i]);
        // The order matters: the checksum of the entries is stored at byte 80, inside the 84 bytes
        // that the header's checksum covers, so it must be in place before that one is computed.
        const std::uint32_t entriesCrc = PM::crc32(entries, count * sizeof(PM::FieldEntry));
        std::memcpy(mutated.data() + 80, &entriesCrc, 4);
        const std::uint32_t headerCrc = PM::crc32(mutated.data(), 84);
        std::memcpy(mutated.data() + 84, &headerCrc, 4);
        return readText(mutated);
    };
    const std::string outside = "ERROR: The nearest-neighbour field holds a match outside the source.\n";
    EXPECT_EQ(withEntry([](PM::FieldEntry& e) { e.sourceX = -40.0f; }), outside);
    EXPECT_EQ(withEntry([](PM::FieldEntry& e) { e.sourceY = 1e9f; }), outside);
    // NaN makes every ordered comparison false, so a check that only looks for values too small or
    // too large would let it through.
    EXPECT_EQ(withEntry([](PM::FieldEntry& e) { e.sourceX = std::nanf(""); }), outside);
    // A patch of radius 3 enlarged 40 times reaches 120 pixels from its centre, more than the 96 x
    // 80 source can hold.
    EXPECT_EQ(withEntry([](PM::FieldEntry& e) { e.scale = 40.0f; }), outside);
    // The centre is inside the image, but a patch of radius 3 around column 2 reaches past the
    // left border: the whole patch has to fit, not just its centre.
    EXPECT_EQ(withEntry([](PM::FieldEntry& e) { e.sourceX = 2.0f; e.angle = 0.5f; }), outside);
    EXPECT_EQ(withEntry([](PM::FieldEntry& e) { e.flags = 0x80; }), outside);
    // The control case: with nothing spoiled the recomputed checksums are accepted, so the
    // refusals above are due to the entries.
    EXPECT_EQ(withEntry([](PM::FieldEntry&) {}), "");
}

// A reading run refuses a field that does not fit its images or its hole,
// and mutated fields, with a text.
TEST_F(FieldStreamTest, ReadingRunRefusesFieldsThatDoNotFit)
{
    const std::vector<std::uint8_t> bytes = realField();
    // Runs a synthesis that takes its matches from `field` and returns the text of the refusal, or
    // "" when it went through. The image and mask are built anew for each call, as a run changes
    // its image.
    const auto readingRun = [&](const std::vector<std::uint8_t>& field, std::uint32_t width, const KIR::Rect& hole) {
        auto image = makePeriodic(width, 80, 11, 7, 3);
        auto mask = makeMask(width, 80, hole);
        MemoryStream stream;
        stream.bytes = field;
        PM::SynthesisRequest request;
        request.allocator = &allocator;
        request.stream = &stream;
        // Mode 0 reads the field from the stream; realField passes 1 to have it written.
        request.streamMode = 0;
        PM::SynthesisParameters parameters;
        try {
            PM::RunSynthesis(parameters, image->view, mask->view, request);
        } catch (const PM::Exception& error) {
            return std::string(error.text());
        }
        return std::string();
    };
    EXPECT_EQ(readingRun(bytes, 96, {40, 30, 56, 46}), "");
    EXPECT_EQ(readingRun(bytes, 97, {40, 30, 56, 46}),
              "ERROR: The stored field was made for images of another size.\n");
    // A hole starting at column 20 lies left of the stored box, which starts at column 37.
    EXPECT_EQ(readingRun(bytes, 96, {20, 30, 56, 46}), "ERROR: The hole lies outside the stored field.\n");

    std::mt19937 random(5);
    for (int round = 0; round < 150; ++round) {
        std::vector<std::uint8_t> mutated = bytes;
        mutated[random() % mutated.size()] ^= std::uint8_t(1 + random() % 255);
        // About one round in three also cuts the stream. The remainder is always below the old
        // size, so it gets shorter, possibly down to nothing.
        if (random() % 3 == 0)
            mutated.resize(random() % mutated.size());
        ASSERT_NE(readingRun(mutated, 96, {40, 30, 56, 46}), "") << "round " << round;
    }
}

} // namespace

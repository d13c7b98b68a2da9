// Pixel and value processors: the band arithmetic, the program record and
// node record readers (on memory followed by an unreadable page), the
// graph-program cache, and whole linked graphs rendered through the
// library's exports on the GPU and CPU paths, each compared with a CPU
// reference written here.
#include "ImageInputRecord.h"
#include "../../bytecode/ProgramWriter.h"
#include "BinaryBuilder.h"
#include "DeviceContext.h"
#include "EngineFixture.h"
#include "EngineLibrary.h"
#include "GlEngineFixture.h"
#include "GlPixels.h"
#include "GlTestContext.h"

#include "bytecode/Instruction.h"
#include "bytecode/Value.h"
#include "engine/api/SorbexEngine.h"
#include "engine/handle/engine_handle.h"
#include "engine/gl/graph_program_cache.h"
#include "engine/binary/node_decoder.h"
#include "engine/passes/processor_passes.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Tev::Test;
using namespace Tev::Bytecode;

namespace {

// The low byte goes out first, so the record has the same bytes on any host: 0x01010011 is stored
// as 11 00 01 01.
void putWord(std::vector<uint8_t>& out, uint32_t w)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(w >> (8 * i)));
}

// Copies the bit pattern, not the value. The memcpy avoids reading an integer through a float
// pointer, which the language does not allow.
float bitsFloat(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// A program record laid out field by field: flags, parameter count, input
// count, key, text length, text with its zero byte padded to four, the
// parameter and input descriptors, the fall-back function's offset.
std::vector<uint8_t> programRecord(uint32_t flags, const std::vector<uint32_t>& parameters,
                                   const std::vector<uint32_t>& inputs, const std::array<uint32_t, 4>& key,
                                   const std::string& text, uint32_t fallback)
{
    std::vector<uint8_t> out;
    // Eight words come before the text: flags at byte 0, the parameter count at 4, the input count
    // at 8, the key at 12 to 27 and the text length at 28. The mutation tests below write to
    // offsets 4, 8 and 28, so a change of order here must be carried over there.
    putWord(out, flags);
    putWord(out, uint32_t(parameters.size()));
    putWord(out, uint32_t(inputs.size()));
    for (uint32_t k : key)
        putWord(out, k);
    putWord(out, uint32_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    // The stored length leaves out this zero byte, yet the byte counts towards the padding. The
    // text starts at byte 32, so a text of 3 bytes needs no padding after its zero, while one of 4
    // bytes takes 5 with the zero and is padded to 8.
    out.push_back(0);
    while (out.size() % 4)
        out.push_back(0);
    for (uint32_t p : parameters)
        putWord(out, p);
    for (uint32_t d : inputs)
        putWord(out, d);
    putWord(out, fallback);
    return out;
}

// Bytes placed so that the last one sits right before a page that cannot be
// read: a read past the end crashes the test instead of passing unseen. The
// bytes are padded with zeros to 16 so the start stays 16-byte aligned.
class GuardedBytes {
public:
    // The vector is taken by value because the padding is added to it before the copy. If mmap
    // fails, data() stays null and size() stays 0.
    explicit GuardedBytes(std::vector<uint8_t> bytes)
    {
        while (bytes.size() % 16)
            bytes.push_back(0);
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        // Rounds the bytes up to whole pages and adds one page for the guard. With pages of 4096,
        // 5000 bytes are padded to 5008 and take 8192 + 4096 = 12288; the data then starts at 8192
        // - 5008 = 3184, a multiple of 16.
        m_span = (bytes.size() + page - 1) / page * page + page;
        void* base = mmap(nullptr, m_span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            return;
        m_base = static_cast<uint8_t*>(base);
        // The last page loses its access rights before the data is placed, and the data ends
        // exactly where that page begins. For an empty vector the span is the guard page alone, so
        // data() points straight at it and reading even one byte crashes.
        mprotect(m_base + m_span - page, page, PROT_NONE);
        m_data = m_base + m_span - page - bytes.size();
        if (!bytes.empty())
            std::memcpy(m_data, bytes.data(), bytes.size());
        // The size includes the padding. Tests that depend on the exact length pass their own byte
        // count instead of size().
        m_size = bytes.size();
    }
    ~GuardedBytes()
    {
        if (m_base)
            munmap(m_base, m_span);
    }
    // A copy would unmap the same pages a second time in its destructor, so copying is ruled out.
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    const uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    uint8_t* m_base = nullptr;
    uint8_t* m_data = nullptr;
    size_t m_span = 0;
    size_t m_size = 0;
};

// ---------------------------------------------------------------------------
// Band arithmetic

// Rows per band: the most rows (a power of two, at least one, at most the
// height) whose float pixels fit in 32 KiB; jobs: the most (a power of two)
// that neither exceeds the usable workers nor the bands.
sorbex::band_layout referenceLayout(unsigned channels, unsigned log2w, unsigned log2h, unsigned workers)
{
    sorbex::band_layout l;
    // The multiplication binds before the shift, so this is (channels * 4) << log2w: four channels
    // at log2w 10 give 16 << 10 = 16384 bytes.
    l.row_bytes = channels * 4u << log2w;
    uint32_t rows = 1;
    // The search starts at one row, so a row that is larger than 32 KiB by itself still gets a
    // band. One channel at width 1 has rows of 4 bytes: with a height of 32768 the doubling ends
    // at 8192 rows, which fill 32768 bytes exactly and leave 4 bands.
    while (rows * 2 <= (1u << log2h) && uint64_t(rows) * 2 * l.row_bytes <= 32768)
        rows *= 2;
    // Both numbers are powers of two and rows is at most the height, so the division is exact and
    // gives at least one band.
    const uint32_t bands = (1u << log2h) / rows;
    uint32_t jobs = 1;
    // Worker counts that are not powers of two round down: 7 workers give 4 jobs if there are at
    // least 4 bands. With fewer bands than workers the bands set the limit, so each job has at
    // least one band.
    while (jobs * 2 <= workers && jobs * 2 <= bands)
        jobs *= 2;
    // This loop and the two after it count up to the exponent of a number already known to be a
    // power of two, so they end on an exact match.
    for (l.log2_band_rows = 0; (1u << l.log2_band_rows) < rows;)
        ++l.log2_band_rows;
    for (l.log2_jobs = 0; (1u << l.log2_jobs) < jobs;)
        ++l.log2_jobs;
    for (l.log2_job_bands = 0; (1u << l.log2_job_bands) < bands / jobs;)
        ++l.log2_job_bands;
    return l;
}

// Two layouts are checked against numbers worked out by hand, then a wide grid of sizes is
// compared with referenceLayout. The hand-made numbers keep an error shared by both calculations
// from passing unseen.
TEST(ProcessorBands, RowsBandsAndJobsFollowTheWorkedExamples)
{
    // Four channels, 1024 x 1024, 8 workers: rows of 16 KiB, bands of 2
    // rows, 8 jobs of 64 bands.
    const sorbex::band_layout big = sorbex::processor_band_layout(4, 10, 10, 8);
    EXPECT_EQ(big.row_bytes, 16384u);
    EXPECT_EQ(1u << big.log2_band_rows, 2u);
    EXPECT_EQ(1u << big.log2_jobs, 8u);
    EXPECT_EQ(1u << big.log2_job_bands, 64u);
    // One channel, 8192 wide: rows of 32 KiB, bands of one row.
    const sorbex::band_layout wide = sorbex::processor_band_layout(1, 13, 4, 8);
    EXPECT_EQ(wide.row_bytes, 32768u);
    EXPECT_EQ(wide.log2_band_rows, 0u);
    EXPECT_EQ(1u << wide.log2_jobs, 8u);
    EXPECT_EQ(1u << wide.log2_job_bands, 2u);

    // The sweep takes in sizes of one pixel, rows far above 32 KiB, and worker counts just under
    // and just over powers of two (7, 17, 33), where the rounding down of the jobs shows.
    for (unsigned channels : {1u, 4u})
        for (unsigned log2w = 0; log2w <= 15; ++log2w)
            for (unsigned log2h = 0; log2h <= 15; log2h += 3)
                for (unsigned workers : {1u, 2u, 3u, 7u, 8u, 17u, 33u}) {
                    const sorbex::band_layout got = sorbex::processor_band_layout(channels, log2w, log2h, workers);
                    const sorbex::band_layout want = referenceLayout(channels, log2w, log2h, workers);
                    const std::string where = std::to_string(channels) + "ch " + std::to_string(log2w) + "x" +
                                              std::to_string(log2h) + " workers " + std::to_string(workers);
                    ASSERT_EQ(got.row_bytes, want.row_bytes) << where;
                    ASSERT_EQ(got.log2_band_rows, want.log2_band_rows) << where;
                    ASSERT_EQ(got.log2_jobs, want.log2_jobs) << where;
                    ASSERT_EQ(got.log2_job_bands, want.log2_job_bands) << where;
                }
}

TEST(ProcessorUniforms, NamesAreALetterAndFourUpperCaseHexDigits)
{
    // Six bytes hold the letter, four digits and the terminating zero that EXPECT_STREQ needs.
    char name[6];
    // Index 10 shows both the zero padding and the upper case (000A), and 0xBEEF fills all four
    // digits.
    const struct {
        char letter;
        unsigned index;
        const char* want;
    } cases[] = {{'s', 10, "s000A"}, {'g', 0, "g0000"}, {'z', 0xBEEF, "zBEEF"}, {'u', 255, "u00FF"}};
    for (const auto& c : cases) {
        sorbex::graph_uniform_name(c.letter, c.index, name);
        EXPECT_STREQ(name, c.want);
    }
}

// ---------------------------------------------------------------------------
// Program record reader

TEST(ProcessorProgramRecord, FieldsAfterTheTextFollowItsPaddedLength)
{
    const std::array<uint32_t, 4> key = {1, 2, 3, 4};
    // Lengths 1 to 9 go through each remainder modulo four at least twice, so each amount of
    // padding after the text is met, including none (lengths 3 and 7).
    for (size_t length = 1; length <= 9; ++length) {
        const std::string text(length, 'x');
        // The filler is not zero, so a reader that ignored the start offset would take 0xEEEEEEEE
        // for the flags and the counts.
        std::vector<uint8_t> bytes(8, 0xEE); // the record starts 8 bytes in
        const std::vector<uint8_t> record =
            programRecord(1, {0x01010011u, 0x03040012u}, {7}, key, text, 0xABCD0000u + uint32_t(length));
        bytes.insert(bytes.end(), record.begin(), record.end());
        const GuardedBytes block(bytes);
        sorbex::processor_program p;
        ASSERT_TRUE(sorbex::read_processor_program(block.data(), bytes.size(), 8, p)) << length;
        EXPECT_EQ(p.flags, 1u);
        EXPECT_EQ(p.parameter_count, 2u);
        EXPECT_EQ(p.input_count, 1u);
        EXPECT_EQ(p.key[3], 4u);
        // The text record begins at the length word, hence 4 + length. The zero byte and the
        // padding after the text are not counted.
        EXPECT_EQ(p.text_record_bytes, 4 + length);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.text_record + 4), length), text);
        // The descriptors are exposed as byte pointers, so their words are copied out instead of
        // being read through a cast.
        uint32_t first = 0, input = 0;
        std::memcpy(&first, p.parameters, 4);
        std::memcpy(&input, p.inputs, 4);
        EXPECT_EQ(first, 0x01010011u);
        EXPECT_EQ(input, 7u);
        // The offset is the last word of the record and differs for each length. It comes out
        // right only if the text, its padding and both descriptor lists were stepped over
        // correctly.
        EXPECT_EQ(p.fallback_offset, 0xABCD0000u + length) << length;

        // Any shorter block cuts something off.
        for (size_t cut = 8; cut < bytes.size(); ++cut) {
            // The cuts run from a block that ends where the record would start up to one that
            // lacks just the final byte. The exact cut is passed as the size, because the guarded
            // block rounds its own size up to 16.
            const GuardedBytes shorter(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut)));
            ASSERT_FALSE(sorbex::read_processor_program(shorter.data(), cut, 8, p)) << length << " cut " << cut;
        }
    }
    sorbex::processor_program p;
    // With a null block of size zero the reader has to refuse before it reads anything.
    EXPECT_FALSE(sorbex::read_processor_program(nullptr, 0, 0, p));
}

TEST(ProcessorProgramRecord, MutatedRecordsNeverReachPastTheBlock)
{
    const std::array<uint32_t, 4> key = {9, 9, 9, 9};
    // This record takes 64 bytes: 32 before the text, 13 characters with the zero byte padded to
    // 16, one parameter at 48, two inputs at 52 and the fall-back offset at 60.
    const std::vector<uint8_t> original = programRecord(1, {0x01010011u}, {3, 5}, key, "void main(){}", 0);
    // The generator is seeded with a constant, so each run damages the same bytes and a failing
    // round can be repeated.
    std::mt19937 rng(124);
    unsigned accepted = 0;
    for (int round = 0; round < 600; ++round) {
        std::vector<uint8_t> bytes = original;
        if (round % 3 == 0) {
            // The remainder is below the full size, so at least one byte is always lost, and the
            // block can even be empty.
            bytes.resize(rng() % bytes.size());
        } else {
            // Counts and lengths get any value, other bytes a bit flip.
            const size_t fields[] = {4, 8, 28};
            const size_t at = fields[rng() % 3];
            // Odd rounds draw from the full 32-bit range, which provokes overflow when a count is
            // multiplied by four. Even rounds stay below 64, where a damaged count is more likely
            // to fit the block and be accepted.
            const uint32_t v = round % 2 ? uint32_t(rng()) : uint32_t(rng() % 64);
            std::memcpy(bytes.data() + at, &v, 4);
            bytes[rng() % bytes.size()] ^= uint8_t(1u << (rng() % 8));
        }
        const GuardedBytes block(bytes);
        const size_t size = bytes.size();
        sorbex::processor_program p;
        if (!sorbex::read_processor_program(block.data(), size, 0, p))
            continue;
        ++accepted;
        // Everything it points at is readable.
        uint32_t sum = 0;
        // The reads are the check here: a pointer or a count that leads past the block runs into
        // the unreadable page and crashes the test.
        for (size_t i = 0; i < p.text_record_bytes; ++i)
            sum += p.text_record[i];
        for (size_t i = 0; i < 4 * size_t(p.parameter_count); ++i)
            sum += p.parameters[i];
        // The extra four bytes are the fall-back offset, which follows the input list directly.
        for (size_t i = 0; i < 4 * size_t(p.input_count) + 4; ++i)
            sum += p.inputs[i];
        // This compares with the unpadded size, so it also catches a reach into the padding zeros,
        // which the unreadable page would let through. Printing the sum makes use of the loops'
        // result, which keeps a compiler from dropping the reads.
        EXPECT_LE(p.inputs + 4 * size_t(p.input_count) + 4, block.data() + size) << sum;
    }
    // Without this check a reader that refused each record would pass the loop above.
    EXPECT_GT(accepted, 0u);
}

// ---------------------------------------------------------------------------
// Graph-program cache

std::string graphText(int variant)
{
    return "#version 330 core\nin vec2 uv;\nout vec4 colour;\nvoid main() { colour = vec4(uv, " +
           std::to_string(variant) + ".0, 1.0); }\n";
}

// The same form as the text_record of a program record: a length word and then the characters,
// without zero byte or padding.
std::vector<uint8_t> textRecord(const std::string& text)
{
    std::vector<uint8_t> out;
    putWord(out, uint32_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

using GraphProgramCache = GlEngineFixture;

// Fills the cache to its limit, touches the oldest entry with a hit, then adds one more program
// and finally a broken one. Each step relies on the order of use left by the step before, so the
// calls cannot be rearranged.
TEST_F(GraphProgramCache, The257thProgramEvictsTheLeastRecentlyUsed)
{
    sorbex::graph_program_cache& cache = context->graph_programs;
    sorbex::small_object_pool& entries = context->small_objects;
    sorbex::program_cache& programs = *render->programs;
    // The first word alone makes the keys distinct. All the programs are built from one text, so
    // entries can only be told apart by their key.
    auto keyOf = [](uint32_t i) { return std::array<uint32_t, 4>{i, 0x51u, i * 7u, 0xFFFFFFFFu - i}; };
    const std::vector<uint8_t> text = textRecord(graphText(0));

    std::vector<uint32_t> names;
    for (uint32_t i = 0; i < 256; ++i) {
        const sorbex::program_slot* slot =
            sorbex::graph_program_get(cache, entries, programs, keyOf(i).data(), text.data(), text.size());
        ASSERT_NE(slot, nullptr) << i;
        // The names are kept by value, because the slot of an evicted program must not be looked
        // at afterwards.
        names.push_back(slot->name);
    }
    EXPECT_EQ(cache.count, 256u);
    // A hit returns the same program without building another and makes it
    // the most recently used.
    const sorbex::program_slot* again =
        sorbex::graph_program_get(cache, entries, programs, keyOf(0).data(), nullptr, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->name, names[0]);
    EXPECT_EQ(cache.count, 256u);

    // Program 1 is now the one unused longest.
    const sorbex::program_slot* fresh =
        sorbex::graph_program_get(cache, entries, programs, keyOf(256).data(), text.data(), text.size());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(cache.count, 256u);
    EXPECT_EQ(sorbex::graph_program_find(cache, keyOf(1).data()), nullptr);
    // A driver may give the freed name to the next program it creates.
    EXPECT_TRUE(!glIsProgram(names[1]) || fresh->name == names[1]) << "the evicted program is deleted";
    EXPECT_NE(sorbex::graph_program_find(cache, keyOf(0).data()), nullptr);
    // Program 2 is by now the oldest. It is looked up here and still expected at the tail below,
    // so a find must not count as a use the way a get does.
    EXPECT_NE(sorbex::graph_program_find(cache, keyOf(2).data()), nullptr);
    EXPECT_TRUE(glIsProgram(names[0]));
    EXPECT_EQ(cache.head, sorbex::graph_program_find(cache, keyOf(256).data()));

    // The order of the list is the order of use.
    unsigned walked = 0;
    // Following next from the head must meet exactly as many entries as the counter says, which
    // shows that moving an entry to the front and evicting one left no broken or looping link.
    for (const sorbex::graph_program_entry* e = cache.head; e; e = e->next)
        ++walked;
    EXPECT_EQ(walked, 256u);
    // From head to tail the order is now 256, 0, 255, 254 and so on down to 2: program 0 was moved
    // forward by its hit and program 1 is gone.
    EXPECT_EQ(cache.tail, sorbex::graph_program_find(cache, keyOf(2).data()));

    // A text that does not compile leaves nothing behind.
    const std::vector<uint8_t> broken = textRecord("#version 330 core\nvoid main() { nonsense; }\n");
    // Room is made before the text is compiled, so a failed build still costs an entry: the count
    // drops from 256 to 255 and program 2, the tail, is the one lost.
    EXPECT_EQ(sorbex::graph_program_get(cache, entries, programs, keyOf(999).data(), broken.data(), broken.size()),
              nullptr);
    EXPECT_EQ(sorbex::graph_program_find(cache, keyOf(999).data()), nullptr);
    EXPECT_EQ(cache.count, 255u) << "the least recently used made room for the failed build";
    EXPECT_EQ(sorbex::graph_program_find(cache, keyOf(2).data()), nullptr);
    // glGetError reports one recorded error per call, so it is repeated until nothing is left and
    // no error carries over into later checks.
    while (glGetError() != GL_NO_ERROR) {
    }
}

// ---------------------------------------------------------------------------
// Node records and value processors through the internal units

uint16_t sampleInput0(ProgramWriter& w, unsigned opcode, unsigned type, uint16_t position, bool nearest)
{
    // The first word after the operands is the index of the input. A second word of 1 asks for
    // nearest sampling; without it the sample is bilinear.
    if (nearest)
        return w.emit(opcode, type, {position}, {0, 1});
    return w.emit(opcode, type, {position}, {0});
}

class ProcessorDecoding : public EngineFixture {
};

// Node 0 uniform colour; node 1 a pixel processor reading node 0 with a
// set-up function; node 2 a value processor without inputs whose float3
// output is its values.
BinaryBuilder decodingGraph(uint32_t setupSeed)
{
    BinaryBuilder b;
    // Initial values fill the value slots from 16 on, so the read of slot 16 further down starts
    // at 2.5.
    b.initialValues = {f32(2.5f), f32(4.0f), f32(8.0f)};
    ProgramWriter setup;
    // The set-up program is a single constant, and the result of its last instruction becomes the
    // node's seed.
    setup.constantInt({int32_t(setupSeed)});
    const uint32_t setupAt = b.addProgram(setup.bytes());
    ProgramWriter values;
    const uint16_t slots = values.emit(OpReadSlot, TypeFloat4, {}, {16});
    const uint16_t bias = values.constantFloat({1.5f, -2.0f, 0.25f, 100.0f});
    // The sums are 4, 2 and 8.25. A fourth is computed too, but the float3 output leaves it out.
    values.emit(OpAdd, TypeFloat4, {slots, bias});
    const uint32_t valuesAt = b.addProgram(values.bytes());

    std::vector<uint8_t> colour = nodeRecord(13, 2, 2, 0x19, 0x00);
    for (float f : {0.2f, 0.4f, 0.6f, 0.8f})
        putWord(colour, f32(f));
    b.nodes.push_back({colour, {}, false});
    // Bits 0 and 1 of the byte 0x0F say which optional words follow the function offset, and the
    // bits from 2 up hold the depth, here 3. Bit 0 brings the input count and the input indices
    // (1, then node 0), bit 1 the set-up function's offset.
    b.nodes.push_back({nodeRecord(41, 3, 2, 0x0F, 0xE0, {0x40, 1, 0, setupAt}), {0}, false});
    b.nodes.push_back({nodeRecord(40, 0, 0, 0x00, 0x00, {valuesAt}), {}, false});
    b.outputs.push_back({1, 64, 1, false, SORBEX_TYPE_IMAGE, 1});
    // Output type 2 is float3 and the last field is the node that delivers it. This output is what
    // gives node 2 its count of three words.
    b.outputs.push_back({2, 0, 1, false, 2, 2});
    return b;
}

sorbex::processor_record recordOf(const sorbex::decoded_node& d)
{
    // Copying lets the fields be read whatever the alignment of the decoded bytes. Pointers in the
    // copy, such as input_list, still lead into the binary, so the copy must not be used after the
    // binary is gone.
    sorbex::processor_record r;
    std::memcpy(static_cast<void*>(&r), d.bytes, sizeof r);
    return r;
}

TEST_F(ProcessorDecoding, RecordsCarryInputsFunctionSeedAndWhetherTheyMakeValues)
{
    engine_handle* h = load(decodingGraph(424242));
    ASSERT_NE(h, nullptr);
    sorbex::decoded_node d;
    ASSERT_TRUE(sorbex::decode_node(*h, h->render_frame, 1, d));
    sorbex::processor_record r = recordOf(d);
    EXPECT_EQ(r.header.kind, 41);
    // The size byte holds the width's exponent in its upper half and the height's in its lower
    // half: 3 and 2 make 0x32.
    EXPECT_EQ(r.header.size, 0x32);
    EXPECT_EQ(r.header.depth, 3);
    EXPECT_EQ(r.input_count, 1u);
    ASSERT_NE(r.input_list, nullptr);
    // Starts at 1 because the expected index is 0, so a copy that did nothing would be noticed.
    uint32_t first = 1;
    std::memcpy(&first, r.input_list, 4);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(r.function_offset, 0x40u);
    EXPECT_EQ(r.seed, 424242u) << "the set-up function's result is the seed";
    EXPECT_EQ(r.output_count, 0u) << "an image output makes a pixel processor";
    EXPECT_FALSE(sorbex::is_value_processor(d.bytes));
    ASSERT_EQ(d.input_count, 1u);
    EXPECT_EQ(d.inputs[0], 0u);

    ASSERT_TRUE(sorbex::decode_node(*h, h->render_frame, 2, d));
    r = recordOf(d);
    EXPECT_EQ(r.output_count, 3u) << "a float3 output takes three words";
    EXPECT_EQ(r.input_count, 0u);
    EXPECT_EQ(r.seed, 0u);
    EXPECT_TRUE(sorbex::is_value_processor(d.bytes));
}

// A processor that feeds no output: its record's b3 bits 5-7 decide, so a
// value processor whose values only reach a value slot still runs once.
TEST_F(ProcessorDecoding, AProcessorFeedingNoOutputTakesItsRecordsWordCount)
{
    // The count is the top three bits of the byte, limited to 4: 0x60 >> 5 is 3, while 0xE0 >> 5
    // is 7 and becomes 4. A count of zero makes the node a pixel processor.
    const struct {
        uint8_t b3;
        uint32_t words;
    } cases[] = {{0x00, 0}, {0x20, 1}, {0x60, 3}, {0x80, 4}, {0xE0, 4}};
    for (const auto& c : cases) {
        BinaryBuilder b = decodingGraph(1);
        b.nodes[2].record[3] = c.b3;
        // Drops the float3 output of node 2. As long as it exists, its type decides the word count
        // and the record's bits would not be seen.
        b.outputs.pop_back();
        engine_handle* h = load(b);
        ASSERT_NE(h, nullptr);
        sorbex::decoded_node d;
        ASSERT_TRUE(sorbex::decode_node(*h, h->render_frame, 2, d));
        EXPECT_EQ(recordOf(d).output_count, c.words) << "b3 " << unsigned(c.b3);
        EXPECT_EQ(sorbex::is_value_processor(d.bytes), c.words > 0) << "b3 " << unsigned(c.b3);
    }
}

TEST_F(ProcessorDecoding, AValueProcessorWritesExactlyItsOutputCountOfWords)
{
    engine_handle* h = load(decodingGraph(1));
    ASSERT_NE(h, nullptr);
    sorbex::decoded_node d;
    ASSERT_TRUE(sorbex::decode_node(*h, h->render_frame, 2, d));
    sorbex::scheduler_node node;
    node.params = d.bytes;
    sorbex::node_pass_state state;
    state.context = context;
    state.handle = h;
    // The buffer is longer than the three words expected and filled with a pattern, so a write of
    // the fourth computed value or anything beyond it shows up.
    uint32_t destination[8];
    std::fill(std::begin(destination), std::end(destination), 0xA5A5A5A5u);
    sorbex::value_processor_run(state, node, destination);
    EXPECT_FLOAT_EQ(bitsFloat(destination[0]), 2.5f + 1.5f);
    EXPECT_FLOAT_EQ(bitsFloat(destination[1]), 4.0f - 2.0f);
    EXPECT_FLOAT_EQ(bitsFloat(destination[2]), 8.0f + 0.25f);
    for (int i = 3; i < 8; ++i)
        EXPECT_EQ(destination[i], 0xA5A5A5A5u) << "word " << i << " is not the node's";
    // The address of the input records takes 8 bytes, that is two value slots. The variable starts
    // at 1 so that the zero checked below must have come from the slot.
    uint64_t records = 1;
    std::memcpy(&records, &h->render_frame.value_area[sorbex::image_records_slot], 8);
    EXPECT_EQ(records, 0u) << "no input records without inputs";
}

TEST_F(ProcessorDecoding, DamagedRecordsYieldNoNode)
{
    // An input that does not come before the node.
    {
        BinaryBuilder b = decodingGraph(1);
        // The list names node 1 as its own input. The smallest index that is not allowed is the
        // node's own, so this tests the exact limit.
        b.nodes[1].record = nodeRecord(41, 3, 2, 0x0D, 0, {0x40, 1, 1});
        engine_handle* h = load(b);
        ASSERT_NE(h, nullptr);
        sorbex::decoded_node d;
        EXPECT_FALSE(sorbex::decode_node(*h, h->render_frame, 1, d));
    }
    // A set-up offset where no program starts.
    {
        BinaryBuilder b = decodingGraph(1);
        b.nodes[1].record = nodeRecord(41, 3, 2, 0x0E, 0, {0x40, 3});
        engine_handle* h = load(b);
        ASSERT_NE(h, nullptr);
        sorbex::decoded_node d;
        EXPECT_FALSE(sorbex::decode_node(*h, h->render_frame, 1, d));
    }
    // An input count running past the end of the binary (the last record).
    {
        BinaryBuilder b = decodingGraph(1);
        // The count 0x7FFF asks for 32767 * 4 = 131068 bytes of indices where two words are left.
        // The binary lies against the unreadable page, so a decoder that followed the count would
        // crash.
        b.nodes[2].record = nodeRecord(40, 0, 0, 0x01, 0, {0, 0x7FFF, 0, 1});
        const std::vector<uint8_t> bytes = b.build();
        // The handle's records point into this block rather than into a copy, so the block has to
        // outlive the handle. That is why the release comes before the end of the scope.
        const GuardedBytes block(bytes);
        engine_handle* h = nullptr;
        ASSERT_EQ(sorbex::handle_init(context, &h, block.data(), block.size(), nullptr), 0u);
        sorbex::decoded_node d;
        EXPECT_FALSE(sorbex::decode_node(*h, h->render_frame, 2, d));
        EXPECT_EQ(sorbex::handle_release(h), 0u);
    }
}

TEST_F(ProcessorDecoding, MutatedNodeRecordsStayInsideTheBinary)
{
    const BinaryBuilder base = decodingGraph(7);
    std::mt19937 rng(4141);
    for (int round = 0; round < 400; ++round) {
        BinaryBuilder b = base;
        std::vector<uint8_t>& record = b.nodes[2].record;
        // Grow it with input indices and flags, then damage it.
        record = nodeRecord(40, 0, 0, uint8_t(rng()), uint8_t(rng()),
                            {uint32_t(rng() % 64), uint32_t(rng() % 8), 0, 1, uint32_t(rng() % 64)});
        // Keeps the 4-byte header and between none and five of the words after it, so the optional
        // parts announced by the random flag bits are often cut short.
        record.resize(4 + 4 * (rng() % 6));
        if (!record.empty())
            record[rng() % record.size()] ^= uint8_t(1u << (rng() % 8));
        // The kind is set after the damage, so the record still goes to the processor decoder
        // whichever bit was flipped.
        record[0] = uint8_t(40 + (rng() & 1));
        const GuardedBytes block(b.build());
        engine_handle* h = nullptr;
        // Damage may already be refused at this stage. There is no handle to release then, and the
        // round counts as passed.
        if (sorbex::handle_init(context, &h, block.data(), block.size(), nullptr) != 0)
            continue;
        sorbex::decoded_node d;
        if (sorbex::decode_node(*h, h->render_frame, 2, d)) {
            const sorbex::processor_record r = recordOf(d);
            if (r.input_count) {
                // Both ends of the list must lie inside the block: the start is not before its
                // first byte, and the last index ends no later than the block does.
                ASSERT_GE(r.input_list, block.data());
                ASSERT_LE(r.input_list + 4 * size_t(r.input_count), block.data() + block.size());
            }
        }
        EXPECT_EQ(sorbex::handle_release(h), 0u);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Whole graphs through the library's exports

namespace {

// The graph, the shader, the bytecode and the CPU reference share these constants. The host image
// measures 8 x 8.
constexpr unsigned inLog = 3;
constexpr uint32_t seed = 12345;
constexpr float parameter = 0.75f;
constexpr int32_t integerParameter = 3;

struct HostImage {
    uint32_t texture = 0;
    SorbexImageInput lent{};
    std::vector<float> pixels;
};
// The callback finds the fixture's image through this pointer. It is set before the callback is
// registered and cleared after the context is released, because the callback uses it without a
// null test.
HostImage* g_host = nullptr;

void onLock(engine_handle*, void*, uint32_t, const void** value, uint32_t*)
{
    // An input that already has a value keeps it; only an empty one is lent the host image.
    if (*value)
        return;
    // The texture is made on the first request and used again by later renders of the same test.
    // Its 32-bit float format keeps the random pixels exact, which the narrow tolerances depend
    // on.
    if (!g_host->texture) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 1 << inLog, 1 << inLog, 0, GL_RGBA, GL_FLOAT,
                     g_host->pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        g_host->texture = name;
        g_host->lent = Tev::Test::textureRecord(name);
    }
    *value = &g_host->lent;
}

// The function both forms compute at a pixel centre (x, y) with the input
// texel t (nearest sampling):
// t * (p, k, 0, x) + (x, y, r, y), r the seed's first random value.
float seedRandom()
{
    // Unsigned arithmetic wraps at 2^32, just as uint does in the shader. For seed 12345 the
    // wrapped sum is 87628868; its upper 24 bits are 342300, and divided by 2^24 that gives about
    // 0.0204. A float holds 24 bits exactly, so no rounding comes in.
    const uint32_t s = seed * 1664525u + 1013904223u;
    return float(s >> 8) / 16777216.0f;
}

std::array<float, 4> reference(const std::vector<float>& input, float x, float y)
{
    const unsigned size = 1u << inLog;
    // Truncation picks the texel that contains the point, and the minimum keeps a coordinate of
    // 1.0 inside the image. The centre of pixel 8 of 16 is 0.53125, times 8 is 4.25, which gives
    // texel 4.
    const unsigned tx = std::min(unsigned(x * float(size)), size - 1);
    const unsigned ty = std::min(unsigned(y * float(size)), size - 1);
    const float* t = &input[4 * (ty * size + tx)];
    // The third factor is zero, so the blue channel carries the random value alone and shows a
    // wrong seed directly.
    const float a[4] = {parameter, float(integerParameter), 0.0f, x};
    const float b[4] = {x, y, seedRandom(), y};
    std::array<float, 4> out{};
    for (int c = 0; c < 4; ++c)
        out[size_t(c)] = t[c] * a[c] + b[c];
    return out;
}

// The uniform names must match what the program record implies: s0000 for input 0, u0000 and u0001
// for the two parameters in order, and useed for the seed. The arithmetic has to stay in step with
// reference() and fallbackProgram().
const char* const matchingText = R"(#version 330 core
uniform sampler2D s0000;
uniform float u0000;
uniform int u0001;
uniform uint useed;
in vec2 uv;
out vec4 colour;
void main()
{
    vec4 t = texture(s0000, uv);
    uint s = useed * 1664525u + 1013904223u;
    float r = float(s >> 8u) * (1.0 / 16777216.0);
    colour = t * vec4(u0000, float(u0001), 0.0, uv.x) + vec4(uv.x, uv.y, r, uv.y);
}
)";

// The undefined name makes the compilation fail, which is how the tests send a node down the CPU
// path.
const char* const brokenText = "#version 330 core\nout vec4 colour;\nvoid main() { colour = undefined_thing; }\n";

// The bytecode form of the same function.
std::vector<uint8_t> fallbackProgram(bool wrong = false)
{
    ProgramWriter w;
    // The wrong form writes -1 to each channel, so an image drawn by the bytecode would not match
    // the reference.
    if (wrong) {
        w.constantFloat({-1.0f, -1.0f, -1.0f, -1.0f});
        return w.bytes();
    }
    // Slot 8 read as a float2 gives the whole position. The same slots are read one at a time
    // below, x from 8 and y from 9.
    const uint16_t position = w.emit(OpStaticVariable, TypeFloat2, {}, {8});
    const uint16_t t = sampleInput0(w, OpSampleCol, TypeFloat4, position, true);
    const uint16_t x = w.emit(OpStaticVariable, TypeFloat1, {}, {8});
    const uint16_t y = w.emit(OpStaticVariable, TypeFloat1, {}, {9});
    // Slots 18 and 19 are the ones named by the parameter descriptors in pixelGraph, so the shader
    // and the bytecode get the same two values. The integer is converted here because the
    // arithmetic is done in floats.
    const uint16_t p = w.emit(OpReadSlot, TypeFloat1, {}, {18});
    const uint16_t k = w.emit(OpConvert, TypeFloat1, {w.emit(OpReadSlot, TypeInteger1, {}, {19})});
    const uint16_t zero = w.constantFloat({0.0f});
    const uint16_t one = w.constantFloat({1.0f});
    const uint16_t r = w.emit(OpRand, TypeFloat1, {one});
    const uint16_t a = w.emit(OpFloat4FromScalars, TypeFloat4, {p, k, zero, x});
    const uint16_t b = w.emit(OpFloat4FromScalars, TypeFloat4, {x, y, r, y});
    // The last instruction's value is the pixel, so nothing may be emitted after this addition.
    // The inner multiplication is emitted first, since an argument is evaluated before the call
    // that takes it.
    w.emit(OpAdd, TypeFloat4, {w.emit(OpMul, TypeFloat4, {t, a}), b});
    return w.bytes();
}

// The defaults describe a 16 x 16 colour node with float pixels whose shader compiles. Depths 0 to
// 3 stand for 8-bit, 16-bit, half float and float; an odd kind has four channels and an even one a
// single channel.
struct PixelGraph {
    std::string text = matchingText;
    // Compiled programs are cached under this key, so graphs with different texts in one test need
    // different keys. With a repeated key the earlier program would be found and the new text not
    // compiled.
    std::array<uint32_t, 4> key = {1, 2, 3, 4};
    // Bit 0 asks for the seed uniform to be set.
    uint32_t flags = 1;
    uint32_t inputDescriptor = 1 | 4; // nearest, with the channel mask
    unsigned kind = 41;
    uint8_t depth = 3;
    unsigned log2w = 4, log2h = 4;
    bool wrongFallback = false;
};

// Node 0 the host image (value slot 20), node 1 the pixel processor.
BinaryBuilder pixelGraph(const PixelGraph& g)
{
    BinaryBuilder b;
    // The first value belongs to slot 16, so the parameters at positions 2 and 3 land in slots 18
    // and 19. The last two entries begin at slot 20, the slot of the image input.
    b.initialValues = {0, 0, f32(parameter), uint32_t(integerParameter), 0, 0};
    BinaryInput image;
    image.type = SORBEX_TYPE_IMAGE;
    image.valueSlot = 20;
    image.uid = 70;
    image.affected = {0};
    b.inputs.push_back(image);
    b.nodes.push_back({nodeRecord(33, inLog, inLog, 0x08, 0xC0, {20}), {}, false});
    const uint32_t fallback = b.addProgram(fallbackProgram(g.wrongFallback));
    ProgramWriter setup;
    setup.constantInt({int32_t(seed)});
    const uint32_t setupAt = b.addProgram(setup.bytes());
    // Each parameter descriptor holds its value slot in the low half and its type in the high
    // half: 0x101 belongs to the float u0000 and 0x301 to the int u0001. The shift binds before
    // the bitwise or.
    b.constantData = programRecord(g.flags, {18u | 0x101u << 16, 19u | 0x301u << 16}, {g.inputDescriptor}, g.key,
                                   g.text, fallback);
    // Function offset 0 is the program record at the start of the constant data. The low bits 0x03
    // announce both optional parts, the list with node 0 and the set-up function, and the depth
    // sits above them: depth 3 gives 0x0F.
    b.nodes.push_back(
        {nodeRecord(g.kind, g.log2w, g.log2h, uint8_t(0x03 | (g.depth << 2)), 0, {0, 1, 0, setupAt}), {0}, false});
    // 8-bit nodes to an 8-bit output, the others to float.
    b.outputs.push_back({1, uint8_t(g.depth == 0 ? 0 : 64), 1, false, SORBEX_TYPE_IMAGE, 1});
    return b;
}

class ProcessorRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tev::Test::openDeviceContext(context));
        // 4 << 6 is 256 floats, four for each of the 64 texels of the host image.
        host.pixels = randomFloats(4u << (2 * inLog), 31);
        g_host = &host;
        lib().sorbexContextSetCallback(context, 9, reinterpret_cast<sorbex_callback>(onLock));
    }
    void TearDown() override
    {
        // The texture exists only if the callback ran. It is deleted before the context is
        // released, while GL calls can still be made.
        if (host.texture) {
            GLuint name = host.texture;
            glDeleteTextures(1, &name);
        }
        EXPECT_EQ(lib().sorbexContextRelease(context), 0u);
        g_host = nullptr;
    }
    static EngineLibrary& lib() { return EngineLibrary::instance(); }

    // Renders output 0 of a binary and reads it as RGBA floats; empty when
    // nothing was delivered.
    // With `inspect`, the handle is shown to it before it is released.
    template <typename Inspect>
    std::vector<float> render(const void* data, size_t size, unsigned log2w, unsigned log2h,
                              const resource_settings* settings, Inspect inspect)
    {
        engine_handle* h = nullptr;
        // A refused binary gives an empty result and no test failure, because the mutation test
        // passes damaged binaries through here.
        if (lib().sorbexHandleInit(&h, context, data, size, settings) != 0 || !h)
            return {};
        // The limit is at least 256 x 256 and grows with the requested size, so the 1024 x 1024
        // node is not held back by it.
        lib().sorbexHandleSetMaxNodeSize(h, std::max(8u, log2w), std::max(8u, log2h));
        std::vector<float> pixels;
        EXPECT_EQ(lib().sorbexHandlePushOutputs(h, 0, nullptr, 0, nullptr), 0u);
        EXPECT_EQ(lib().sorbexHandleStart(h, 0), 0u);
        uint32_t name = 0;
        // The texture handed out here belongs to the caller, so it is deleted below once it has
        // been read.
        if (lib().sorbexHandleGetOutputs(h, 0, 0, 1, &name) == 0 && name) {
            pixels.resize(size_t(4) << (log2w + log2h));
            glBindTexture(GL_TEXTURE_2D, name);
            GLint w = 0, hgt = 0;
            // The real size is checked before the read-back. glGetTexImage writes the whole
            // texture, and one larger than expected would run past the end of the vector.
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &hgt);
            if (w == (1 << log2w) && hgt == (1 << log2h))
                glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, pixels.data());
            else
                pixels.clear();
            glBindTexture(GL_TEXTURE_2D, 0);
            GLuint n = name;
            glDeleteTextures(1, &n);
        }
        // The handle is shown after the render and before the release, because the worker frames a
        // caller may want to look at belong to it.
        inspect(*h);
        EXPECT_EQ(lib().sorbexHandleRelease(h), 0u);
        return pixels;
    }
    std::vector<float> render(const void* data, size_t size, unsigned log2w, unsigned log2h)
    {
        return render(data, size, log2w, log2h, nullptr, [](engine_handle&) {});
    }
    std::vector<float> render(const PixelGraph& g)
    {
        const AlignedBytes bytes(pixelGraph(g).build());
        return render(bytes.data(), bytes.size(), g.log2w, g.log2h);
    }

    // Every pixel against the reference: all four channels of a colour
    // node, the first of a grey one; 8-bit results quantised and clamped.
    void expectReference(const std::vector<float>& pixels, const PixelGraph& g, const char* path)
    {
        // A render that failed returns an empty vector, so this line also reports that nothing was
        // delivered.
        ASSERT_EQ(pixels.size(), size_t(4) << (g.log2w + g.log2h)) << path;
        const unsigned w = 1u << g.log2w, hgt = 1u << g.log2h;
        const unsigned channels = (g.kind & 1) ? 4 : 1;
        // Indexed by depth. The integer formats may be off by half a step plus a small slack. The
        // entry for half floats is not used, since their tolerance grows with the value and is
        // worked out for each pixel.
        const float tolerances[4] = {0.5f / 255.0f + 1e-4f, 0.5f / 65535.0f + 1e-5f, 0.0f, 1e-5f};
        for (unsigned py = 0; py < hgt; ++py)
            for (unsigned px = 0; px < w; ++px) {
                const std::array<float, 4> want =
                    reference(host.pixels, (float(px) + 0.5f) / float(w), (float(py) + 0.5f) / float(hgt));
                for (unsigned c = 0; c < channels; ++c) {
                    float v = want[c];
                    const float levels = g.depth == 0 ? 255.0f : 65535.0f;
                    // Integer formats clamp to 0..1 and round to the nearest level: 0.75 at 8 bits
                    // is 191.25 steps and becomes 191 / 255.
                    if (g.depth < 2)
                        v = std::round(std::min(std::max(v, 0.0f), 1.0f) * levels) / levels;
                    // Half floats keep 11 significant bits.
                    const float tolerance = g.depth == 2 ? std::fabs(v) / 1024.0f + 1e-6f : tolerances[g.depth];
                    ASSERT_NEAR(pixels[4 * (py * w + px) + c], v, tolerance)
                        << path << " pixel " << px << "," << py << " channel " << c;
                }
            }
    }

    engine_context* context = nullptr;
    HostImage host;
};

TEST_F(ProcessorRender, GpuAndCpuPathsGiveTheSameImageAsTheReference)
{
    struct Case {
        unsigned kind;
        uint8_t depth;
        unsigned log2w, log2h;
    };
    // Colour and grey float nodes, an 8-bit colour node, and a node large
    // enough for the CPU path to share its bands among several jobs.
    const Case cases[] = {{41, 3, 4, 4}, {40, 3, 4, 3}, {41, 0, 4, 4}, {41, 1, 3, 4}, {40, 2, 4, 4}, {41, 3, 8, 7}};
    // All the renders here share one context and its program cache, so each new text gets a fresh
    // key.
    uint32_t key = 100;
    for (const Case& c : cases) {
        PixelGraph gpu;
        gpu.kind = c.kind;
        gpu.depth = c.depth;
        gpu.log2w = c.log2w;
        gpu.log2h = c.log2h;
        gpu.key = {key++, 0, 0, 0};
        const std::vector<float> viaGpu = render(gpu);
        expectReference(viaGpu, gpu, "GPU");
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "every uniform is set with the call of its type";

        // A text that does not compile sends the node to the bytecode.
        PixelGraph cpu = gpu;
        cpu.text = brokenText;
        cpu.key = {key++, 0, 0, 0};
        const std::vector<float> viaCpu = render(cpu);
        expectReference(viaCpu, cpu, "CPU");
        ASSERT_EQ(viaGpu.size(), viaCpu.size());
        const unsigned channels = (c.kind & 1) ? 4 : 1;
        // The two paths may round a value lying between two levels in opposite directions, so
        // integer formats are allowed one whole step of difference here.
        const float step = c.depth == 0 ? 1.0f / 255.0f : c.depth == 1 ? 1.0f / 65535.0f : 0.0f;
        for (size_t i = 0; i < viaGpu.size(); ++i) {
            // A grey node is compared in its red channel alone.
            if (i % 4 < channels) {
                const float tolerance = step + (c.depth == 2 ? std::fabs(viaCpu[i]) / 1024.0f : 0.0f) + 1e-5f;
                ASSERT_NEAR(viaGpu[i], viaCpu[i], tolerance) << i;
            }
        }

        // With a program that builds, the bytecode is not what draws.
        PixelGraph onlyGpu = gpu;
        // The key and text of the first render are kept and only the bytecode is replaced. The
        // image matches the reference only if the shader drew it.
        onlyGpu.wrongFallback = true;
        expectReference(render(onlyGpu), onlyGpu, "GPU with a wrong fall-back");
    }
}

TEST_F(ProcessorRender, EightWorkersShareALargeCpuNodeInEightJobsOfSixtyFourBands)
{
    PixelGraph g;
    g.text = brokenText;
    g.key = {800, 0, 0, 0};
    // Rows of 16 KiB make bands of 2 rows, so this node has 512 bands to hand out.
    g.log2w = g.log2h = 10;
    const AlignedBytes bytes(pixelGraph(g).build());
    // Members 8 and up may not be used.
    resource_settings settings{};
    std::fill(std::begin(settings.workerExcluded) + 8, std::end(settings.workerExcluded), uint8_t(1));
    std::vector<float> lastY;
    unsigned workers = 0;
    const std::vector<float> pixels =
        render(bytes.data(), bytes.size(), 10, 10, &settings, [&](engine_handle& h) {
            const unsigned members = h.context->pool.size();
            // The first eight members count as usable, and so do those from 32 up: a pool of 40
            // gives 8 + 8 = 16.
            workers = std::min(members, 8u) + (members > 32 ? members - 32 : 0);
            // Member 0 has no worker frame, so frame i belongs to member i + 1 and at most seven
            // frames are read. The test on worker_frames covers a handle that has none.
            for (unsigned i = 0; h.worker_frames && i + 1 < members && i < 7; ++i)
                lastY.push_back(bitsFloat(h.worker_frames[i].value_area[9]));
        });
    expectReference(pixels, g, "CPU, 1024 x 1024");
    // Eight jobs where the machine has eight pool members (fewer elsewhere):
    // job k (pool member k, worker frame k - 1) ends with the last row of
    // its bands of 2 rows; the job queued first (the highest member) takes
    // the first bands.
    unsigned jobs = 1;
    while (jobs * 2 <= workers)
        jobs *= 2;
    const unsigned jobRows = 1024 / jobs;
    if (workers >= 8) {
        EXPECT_EQ(jobRows, 128u) << "64 bands of 2 rows";
    }
    ASSERT_GE(lastY.size(), size_t(jobs - 1));
    for (unsigned k = 1; k < jobs; ++k) {
        // With 8 jobs of 128 rows, job 1 gets the share with index 6 and ends at row 6 * 128 + 127
        // = 895, so its y is 895.5 / 1024. Job 7 has the first share and ends at row 127. Job 0 is
        // left out because it has no worker frame.
        const unsigned lastRow = (jobs - 1 - k) * jobRows + jobRows - 1;
        EXPECT_FLOAT_EQ(lastY[k - 1], (float(lastRow) + 0.5f) / 1024.0f) << "job " << k;
    }
}

TEST_F(ProcessorRender, SamplerMaskSizeAndSeedUniformsFollowTheRecord)
{
    // The weights put several uniform components into one channel so that each still shows: 100
    // sets the width apart from the height, and 1, 2, 4 and 8 give each mask component its own
    // bit. The sample is multiplied by zero, so it uses the sampler without changing the result.
    const std::string text = R"(#version 330 core
uniform sampler2D s0000;
uniform vec4 g0000;
uniform vec4 z0000;
uniform uint useed;
in vec2 uv;
out vec4 colour;
void main()
{
    float keep = texture(s0000, uv).r * 0.0;
    colour = vec4(z0000.x + 100.0 * z0000.y + keep, z0000.z + 10.0 * z0000.w, dot(g0000, vec4(1.0, 2.0, 4.0, 8.0)),
                  float(useed));
}
)";
    struct Case {
        uint32_t descriptor, flags;
        float want[4];
    };
    // For the 8 x 8 input, red should be 8 + 800 = 808 and green 1/8 + 10/8 = 1.375. A uniform
    // that is not set keeps GL's initial value of zero, which is what the other expectations rely
    // on.
    const float size = float(1u << inLog);
    const Case cases[] = {
        // Kind 3 adds the size, bit 2 the channel mask of an RGBA view.
        {3 | 4, 1, {size + 100.0f * size, 1.0f / size + 10.0f / size, 15.0f, float(seed)}},
        {3, 1, {size + 100.0f * size, 1.0f / size + 10.0f / size, 0.0f, float(seed)}},
        {1 | 4, 1, {0.0f, 0.0f, 15.0f, float(seed)}},
        // Without the flag the seed is not set, though the text declares it.
        {3 | 4, 0, {size + 100.0f * size, 1.0f / size + 10.0f / size, 15.0f, 0.0f}},
    };
    // The text is the same for all cases, but the flags and descriptor differ, so each case gets a
    // program record with a key of its own.
    uint32_t key = 500;
    for (const Case& c : cases) {
        PixelGraph g;
        g.text = text;
        g.key = {key++, 1, 1, 1};
        g.flags = c.flags;
        g.inputDescriptor = c.descriptor;
        g.log2w = g.log2h = 2;
        const std::vector<float> pixels = render(g);
        ASSERT_EQ(pixels.size(), 64u);
        for (size_t p = 0; p < 16; ++p)
            for (size_t ch = 0; ch < 4; ++ch)
                ASSERT_NEAR(pixels[4 * p + ch], c.want[ch], 1e-4f)
                    << "descriptor " << c.descriptor << " flags " << c.flags << " channel " << ch;
    }
}

TEST_F(ProcessorRender, AValueProcessorDeliversItsThreeValuesAsANumericOutput)
{
    // Node 0 a uniform colour; node 1 a value processor sampling it and
    // adding three input values; output float3 of node 1.
    BinaryBuilder b;
    // The fourth value has no place in a float3 output and must not turn up in the result. The
    // three delivered are 1.2, -1.6 and 1.1.
    b.initialValues = {f32(1.0f), f32(-2.0f), f32(0.5f), f32(9.0f)};
    ProgramWriter w;
    // The input has one colour throughout, so the position does not affect the result.
    const uint16_t at = w.constantFloat({0.3f, 0.6f});
    const uint16_t t = w.emit(OpSampleCol, TypeFloat4, {at}, {0});
    w.emit(OpAdd, TypeFloat4, {t, w.emit(OpReadSlot, TypeFloat4, {}, {16})});
    const uint32_t function = b.addProgram(w.bytes());
    std::vector<uint8_t> colour = nodeRecord(13, 2, 2, 0x19, 0x00);
    const float rgba[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    for (float f : rgba)
        putWord(colour, f32(f));
    b.nodes.push_back({colour, {}, false});
    b.nodes.push_back({nodeRecord(40, 0, 0, 0x01, 0x00, {function, 1, 0}), {0}, false});
    b.outputs.push_back({1, 0, 1, false, 2, 1});
    const AlignedBytes bytes(b.build());

    engine_handle* h = nullptr;
    ASSERT_EQ(lib().sorbexHandleInit(&h, context, bytes.data(), bytes.size(), nullptr), 0u);
    ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, nullptr, 0, nullptr), 0u);
    ASSERT_EQ(lib().sorbexHandleStart(h, 0), 0u);
    // Filled with 7 so that a write to the fourth word would be noticed.
    uint32_t values[4] = {7, 7, 7, 7};
    ASSERT_EQ(lib().sorbexHandleGetOutputs(h, SORBEX_READ_NUMERIC, 0, 1, values), 0u);
    const float initial[3] = {1.0f, -2.0f, 0.5f};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(bitsFloat(values[i]), rgba[i] + initial[i], 1e-6f) << i;
    EXPECT_EQ(values[3], 7u) << "a float3 output reads three words";
    uint32_t name = 0;
    EXPECT_NE(lib().sorbexHandleGetOutputs(h, 0, 0, 1, &name), 0u) << "a numeric output has no texture";
    EXPECT_EQ(lib().sorbexHandleRelease(h), 0u);
}

TEST_F(ProcessorRender, SamplesReadTheInputRecordsBilinearOrNearestAndRepeat)
{
    // Node 0 the host image, nodes 1 and 2 grey uniform colours; value
    // processors 3 to 7 sample them, each delivered as an output.
    BinaryBuilder b;
    b.initialValues = {0, 0, 0, 0, 0, 0};
    BinaryInput image;
    image.type = SORBEX_TYPE_IMAGE;
    image.valueSlot = 20;
    image.uid = 70;
    image.affected = {0};
    b.inputs.push_back(image);
    b.nodes.push_back({nodeRecord(33, inLog, inLog, 0x08, 0xC0, {20}), {}, false});
    for (float grey : {0.35f, 0.9f}) {
        std::vector<uint8_t> r = nodeRecord(12, 2, 2, 0x19, 0x00);
        putWord(r, f32(grey));
        b.nodes.push_back({r, {}, false});
    }
    // Adds a program that takes one sample at a fixed position and returns its offset. The words
    // are the input's index and, if given, 1 for nearest sampling.
    auto sampler = [&b](unsigned opcode, unsigned type, std::initializer_list<float> at,
                        std::initializer_list<uint16_t> words) {
        ProgramWriter w;
        const uint16_t position = w.constantFloat(at);
        w.emit(opcode, type, {position}, words);
        return b.addProgram(w.bytes());
    };
    // Bilinear at the corner: the four corner texels, wrapped.
    const uint32_t corner = sampler(OpSampleCol, TypeFloat4, {0.0f, 0.0f}, {0});
    // Nearest, two periods away: texel (3, 5); grey of colour is the mean.
    const uint32_t lum = sampler(OpSampleLum, TypeFloat1, {2.0f + 3.2f / 8, -1.0f + 5.9f / 8}, {0, 1});
    // Index 1 is the second entry of the node's own input list, which is node 2 (0.9). Index 0 in
    // the next program is node 1 (0.35): indices count within the list, not through the graph.
    const uint32_t greyColour = sampler(OpSampleCol, TypeFloat4, {0.5f, 0.5f}, {1});
    const uint32_t greyLum = sampler(OpSampleLum, TypeFloat1, {0.1f, 0.7f}, {0});
    // The node has two inputs, 0 and 1, so index 2 is the first one that does not exist.
    const uint32_t missing = sampler(OpSampleCol, TypeFloat4, {0.5f, 0.5f}, {2});
    // The order must match the types below and the checks at the end: entry i becomes node 3 + i
    // and output i. Type 3 is float4 and type 0 a single float.
    const uint32_t functions[5] = {corner, lum, greyColour, greyLum, missing};
    const uint8_t types[5] = {3, 0, 3, 0, 3};
    for (unsigned i = 0; i < 5; ++i) {
        const bool fromImage = i < 2;
        std::vector<uint32_t> words = {functions[i], fromImage ? 1u : 2u};
        if (fromImage)
            words.push_back(0);
        else
            words.insert(words.end(), {1, 2});
        // The inputs are given twice, in the record's words and in the builder's own list, and the
        // two must agree.
        b.nodes.push_back({nodeRecord(40, 0, 0, 0x01, 0x00, words),
                           fromImage ? std::vector<uint32_t>{0} : std::vector<uint32_t>{1, 2}, false});
        b.outputs.push_back({10 + i, 0, 1, false, types[i], 3 + i});
    }
    const AlignedBytes bytes(b.build());
    engine_handle* h = nullptr;
    ASSERT_EQ(lib().sorbexHandleInit(&h, context, bytes.data(), bytes.size(), nullptr), 0u);
    ASSERT_EQ(lib().sorbexHandlePushOutputs(h, 0, nullptr, 0, nullptr), 0u);
    ASSERT_EQ(lib().sorbexHandleStart(h, 0), 0u);
    std::array<std::array<float, 4>, 5> got{};
    for (uint32_t i = 0; i < 5; ++i) {
        // Cleared for each output, since a single float fills just the first word.
        uint32_t v[4] = {0, 0, 0, 0};
        ASSERT_EQ(lib().sorbexHandleGetOutputs(h, SORBEX_READ_NUMERIC, i, 1, v), 0u) << i;
        for (int c = 0; c < 4; ++c)
            got[i][size_t(c)] = bitsFloat(v[c]);
    }
    EXPECT_EQ(lib().sorbexHandleRelease(h), 0u);

    const unsigned n = 1u << inLog;
    auto texel = [&](unsigned x, unsigned y, unsigned c) { return host.pixels[4 * (y * n + x) + c]; };
    for (unsigned c = 0; c < 4; ++c) {
        // The point (0, 0) lies half a texel from the centres of the first and last texels in both
        // directions once the image repeats, so each of the four corners weighs a quarter.
        const float mean = (texel(0, 0, c) + texel(n - 1, 0, c) + texel(0, n - 1, c) + texel(n - 1, n - 1, c)) / 4;
        EXPECT_NEAR(got[0][c], mean, 1e-5f) << "corner channel " << c;
    }
    // Without the whole periods the position is 0.4 and 0.7375; times 8 this is 3.2 and 5.9, so
    // the sample falls in texel (3, 5). Alpha is not part of the mean.
    EXPECT_NEAR(got[1][0], (texel(3, 5, 0) + texel(3, 5, 1) + texel(3, 5, 2)) / 3, 1e-5f);
    const float second[4] = {0.9f, 0.9f, 0.9f, 1.0f};
    for (unsigned c = 0; c < 4; ++c)
        EXPECT_FLOAT_EQ(got[2][c], second[c]) << "a grey input reads as grey with opaque alpha";
    EXPECT_FLOAT_EQ(got[3][0], 0.35f);
    for (unsigned c = 0; c < 4; ++c)
        EXPECT_EQ(got[4][c], 0.0f) << "an input the node does not have reads black";
}

TEST_F(ProcessorRender, MutatedProgramAndNodeRecordsRenderOrFailCleanly)
{
    PixelGraph g;
    g.log2w = g.log2h = 3;
    const std::vector<uint8_t> original = pixelGraph(g).build();
    // Where the program record and the processor's node record lie.
    const std::vector<uint8_t> record = programRecord(g.flags, {18u | 0x101u << 16, 19u | 0x301u << 16},
                                                      {g.inputDescriptor}, g.key, g.text, 0);
    // The search uses the first 28 bytes, from the flags to the end of the key. The whole record
    // would not match, because this copy has 0 as its fall-back offset and not the real one.
    const auto found = std::search(original.begin(), original.end(), record.begin(), record.begin() + 28);
    ASSERT_NE(found, original.end());
    const size_t programAt = size_t(found - original.begin());
    const size_t programBytes = record.size();
    const size_t nodeAt = original.size() - 20; // the last record: header and four words

    std::mt19937 rng(7124);
    unsigned rendered = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes = original;
        const bool program = round % 2 == 0;
        const size_t base = program ? programAt : nodeAt;
        const size_t span = program ? programBytes : 20;
        const int flips = 1 + int(rng() % 3);
        for (int i = 0; i < flips; ++i) {
            const size_t at = base + rng() % span;
            // One change in four replaces the whole byte and the others flip a single bit, so both
            // small and large deviations occur.
            if (rng() % 4 == 0)
                bytes[at] = uint8_t(rng());
            else
                bytes[at] ^= uint8_t(1u << (rng() % 8));
        }
        // Other kinds have readers of their own.
        bytes[nodeAt] = original[nodeAt];
        if (program && rng() % 3 == 0) {
            // A count or length of any size.
            const size_t fields[] = {4, 8, 28};
            // Overwrites the parameter count, the input count or the text length with a full
            // 32-bit value, which bit flips in single bytes would rarely produce.
            const uint32_t v = uint32_t(rng());
            std::memcpy(bytes.data() + programAt + fields[rng() % 3], &v, 4);
        }
        // The binary ends at the unreadable page, so an offset or count that leads past its end
        // crashes the test. The block lives until the round is over, longer than the handle made
        // from it.
        const GuardedBytes block(bytes);
        // An empty result is accepted here. What counts is that no round crashes and that the
        // calls checked inside render() still succeed once a handle exists.
        if (!render(block.data(), block.size(), 3, 3).empty())
            ++rendered;
        // Damaged shaders and uniforms may leave GL errors behind; they are cleared so that each
        // round starts without any.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    // At least one damaged binary must still draw, otherwise the rounds would have tested nothing
    // but the refusal.
    EXPECT_GT(rendered, 0u);
}

} // namespace

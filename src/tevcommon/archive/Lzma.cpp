/*
 * Compresses and decompresses raw LZMA streams through liblzma and computes checksums with zlib.
 * An encoder goes through start, any number of code calls and finish, appending to the caller's
 * string; compress runs that sequence in one go and can put a small header in front. A decoder is
 * started with the stream's properties and its unpacked size, then pulls input from a callback
 * whenever decode needs more. Encoder and decoder objects can be started again for another stream.
 */
#include "archive/Lzma.h"

#include <lzma.h>
#include <zlib.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <unordered_map>

namespace Tev::Archive {

namespace {

// Releases the coder's memory however the coding ends.
class LzmaStream {
public:
    LzmaStream() = default;
    ~LzmaStream() { lzma_end(&m_stream); }
    // A copy would share liblzma's internal state, and both destructors would free it.
    LzmaStream(const LzmaStream&) = delete;
    LzmaStream& operator=(const LzmaStream&) = delete;
    lzma_stream* get() { return &m_stream; }

private:
    // With this initial value lzma_end() has nothing to free, so a stream that was never started
    // can be destroyed as well.
    lzma_stream m_stream = LZMA_STREAM_INIT;
};

// Lowest byte first: 0x0102 in four bytes is 02 01 00 00.
void appendLittleEndian(std::string& output, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        output.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void encodeProperties(const LzmaEncoderSettings& settings, uint8_t properties[5])
{
    // Packs three small numbers into one byte. Position bits 2, literal position bits 0 and
    // literal context bits 3 give (2 * 5 + 0) * 9 + 3 = 93; the largest values allowed by
    // encoderOptions give 224, which still fits.
    properties[0] = static_cast<uint8_t>(
        (settings.positionBits * 5 + settings.literalPositionBits) * 9 + settings.literalContextBits);
    const auto dictionary = static_cast<uint32_t>(settings.dictionarySize);
    for (int i = 0; i < 4; ++i)
        properties[1 + i] = static_cast<uint8_t>(dictionary >> (8 * i));
}

// 64 KiB: the size of the decoder's input buffer and the least room the encoder's output gains
// when it grows.
constexpr size_t kChunk = 1 << 16;

// The encoder's match-finder tables are hit at random all over; on huge pages
// they cost far fewer TLB misses, which is a good part of the coding time with
// large dictionaries. Small blocks stay on the ordinary heap.
constexpr size_t kHugePage = size_t(2) << 20;

// The memory of one encoder. Large tables are mapped on their own and
// unmapped when the encoder lets them go: from the heap, tables of the many
// sizes that entries' dictionaries take would stay resident after they were
// freed, and the process's peak would grow with the archive, not with the
// largest table. Used by one thread at a time, as its encoder.
class CoderMemory {
public:
    CoderMemory() = default;
    ~CoderMemory()
    {
        for (const auto& mapping : m_mapped)
            munmap(mapping.first, mapping.second);
    }
    CoderMemory(const CoderMemory&) = delete;
    CoderMemory& operator=(const CoderMemory&) = delete;

    // Returns null on failure, as liblzma expects of an allocator; it then reports a memory error.
    void* allocate(size_t count, size_t size)
    {
        // Checked by division, because count * size could already have wrapped round.
        if (size != 0 && count > std::numeric_limits<size_t>::max() / size)
            return nullptr;
        const size_t bytes = count * size;
        if (bytes < kHugePage)
            return std::malloc(bytes);
        // Leaves headroom for the rounding and the additional huge page added below.
        if (bytes > std::numeric_limits<size_t>::max() - 2 * kHugePage)
            return nullptr;
        const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
        // One huge page more than needed, so that an aligned start lies inside; the rest goes back.
        const size_t mappedSize = rounded + kHugePage;
        void* mapped = mmap(nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return nullptr;
        const uintptr_t first = reinterpret_cast<uintptr_t>(mapped);
        // With a request of 3 MiB, 4 MiB are kept and 6 MiB mapped. If the mapping starts at 5
        // MiB, the aligned start is 6 MiB: 1 MiB goes back in front and 1 MiB behind.
        const uintptr_t aligned = (first + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
        if (aligned > first)
            munmap(mapped, aligned - first);
        const size_t tail = mappedSize - (aligned - first) - rounded;
        if (tail > 0)
            munmap(reinterpret_cast<void*>(aligned + rounded), tail);
        void* memory = reinterpret_cast<void*>(aligned);
        madvise(memory, rounded, MADV_HUGEPAGE); // advice only: without it the memory still works
        try {
            m_mapped.emplace(memory, rounded);
        } catch (const std::bad_alloc&) {
            munmap(memory, rounded);
            return nullptr;
        }
        return memory;
    }

    void release(void* memory)
    {
        // The map tells the two kinds of memory apart: an address not found here came from malloc,
        // or is null, which free() accepts.
        const auto found = m_mapped.find(memory);
        if (found == m_mapped.end()) {
            std::free(memory);
            return;
        }
        munmap(found->first, found->second);
        m_mapped.erase(found);
    }

private:
    // Start address to rounded length, the length that munmap needs.
    std::unordered_map<void*, size_t> m_mapped;
};

void* allocateCoderMemory(void* opaque, size_t count, size_t size)
{
    return static_cast<CoderMemory*>(opaque)->allocate(count, size);
}

void freeCoderMemory(void* opaque, void* memory)
{
    static_cast<CoderMemory*>(opaque)->release(memory);
}

} // namespace

LzmaEncoderSettings sevenZipLzmaSettings()
{
    return LzmaEncoderSettings{};
}

// Picks the smallest size of the form 2^n or 1.5 * 2^n that holds the data, capped at `largest`; a
// window bigger than the data would gain nothing. A size of 5000 exceeds 4096 but fits 6144; 7000
// exceeds 6144 and gets 8192. Above 1.5 GiB the answer is `largest`.
int32_t lzmaDictionaryFor(uint64_t size, int32_t largest)
{
    const auto floor = static_cast<int32_t>(LZMA_DICT_SIZE_MIN);
    if (largest <= floor)
        return largest;
    for (int bit = 12; bit < 31; ++bit) {
        const uint64_t power = uint64_t(1) << bit;
        if (size <= power)
            return int32_t(std::min<uint64_t>(power, uint64_t(largest)));
        if (size <= power + power / 2)
            return int32_t(std::min<uint64_t>(power + power / 2, uint64_t(largest)));
    }
    return largest;
}

namespace {

bool encoderOptions(const LzmaEncoderSettings& settings, lzma_options_lzma& options)
{
    // The bit counts become part of a packed byte, so they are rejected rather than clamped.
    // liblzma further limits the sum of the two literal values to 4; a pair above that passes here
    // and makes start() fail.
    if (settings.literalContextBits < 0 || settings.literalContextBits > 8 || settings.literalPositionBits < 0
        || settings.literalPositionBits > 4 || settings.positionBits < 0 || settings.positionBits > 4
        || settings.dictionarySize < static_cast<int32_t>(LZMA_DICT_SIZE_MIN))
        return false;
    // The preset fills in the whole structure, so it must come before the individual settings. It
    // returns true on failure.
    if (lzma_lzma_preset(&options, static_cast<uint32_t>(std::clamp(settings.level, 0, 9))))
        return false;
    options.dict_size = static_cast<uint32_t>(settings.dictionarySize);
    options.lc = static_cast<uint32_t>(settings.literalContextBits);
    options.lp = static_cast<uint32_t>(settings.literalPositionBits);
    options.pb = static_cast<uint32_t>(settings.positionBits);
    options.nice_len = static_cast<uint32_t>(std::clamp(settings.fastBytes, 5, 273));
    options.ext_flags = 0; // no end marker: the size is recorded beside the stream
    // Both halves with every bit set mean that the size is not known in advance.
    options.ext_size_low = UINT32_MAX;
    options.ext_size_high = UINT32_MAX;
    return true;
}

} // namespace

// An estimate made without allocating the tables. Zero stands for settings that cannot be used.
uint64_t lzmaEncoderMemory(const LzmaEncoderSettings& settings)
{
    lzma_options_lzma options;
    if (!encoderOptions(settings, options))
        return 0;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    const uint64_t memory = lzma_raw_encoder_memusage(filters);
    return memory == UINT64_MAX ? 0 : memory;
}

class LzmaEncoder::Impl_ {
public:
    Impl_() { stream.get()->allocator = &allocator; }
    // Before the stream, which frees into it when it ends.
    CoderMemory memory;
    // liblzma keeps a pointer to this allocator, and the allocator one to `memory`, so neither may
    // move while the stream exists.
    const lzma_allocator allocator{&allocateCoderMemory, &freeCoderMemory, &memory};
    LzmaStream stream;
};

LzmaEncoder::LzmaEncoder()
    : m_impl(std::make_unique<Impl_>())
{
}

LzmaEncoder::~LzmaEncoder() = default;

namespace {

// Runs the coder until it has taken all its input (and, when finishing, until
// the stream ends), writing straight into the output's spare room.
lzma_ret drainEncoder(lzma_stream* strm, lzma_action action, std::string& output)
{
    lzma_ret result = LZMA_OK;
    do {
        // Grows by half or by 64 KiB, whichever is more: a full string of 100000 bytes goes to at
        // least 165536. Growing in proportion keeps the number of reallocations low for long
        // outputs.
        if (output.capacity() - output.size() < kChunk / 4)
            output.reserve(std::max(output.capacity() * 3 / 2, output.size() + kChunk));
        const size_t before = output.size();
        const size_t room = output.capacity() - before;
        // The string must really have the size that liblzma writes into; it is cut back to the
        // bytes produced right after the call, before errors are looked at.
        output.resize(output.capacity());
        strm->next_out = reinterpret_cast<uint8_t*>(&output[before]);
        strm->avail_out = room;
        result = lzma_code(strm, action);
        output.resize(before + (room - strm->avail_out));
        if (result != LZMA_OK && result != LZMA_STREAM_END)
            return result;
    } while (strm->avail_in > 0 || (action == LZMA_FINISH && result != LZMA_STREAM_END));
    return result;
}

} // namespace

// Has to succeed before code() or finish(). The five property bytes go to the caller, because a
// raw stream does not contain them and the decoder needs them.
bool LzmaEncoder::start(uint8_t properties[5], const LzmaEncoderSettings& settings)
{
    lzma_options_lzma options;
    if (!encoderOptions(settings, options))
        return false;
    encodeProperties(settings, properties);
    // Initialising the same stream again keeps the match finder's buffers
    // when their sizes do not change.
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    return lzma_raw_encoder(m_impl->stream.get(), filters) == LZMA_OK;
}

// The encoder may hold data back, so the output can lag behind the input until finish().
bool LzmaEncoder::code(const void* data, size_t size, std::string& output)
{
    lzma_stream* strm = m_impl->stream.get();
    strm->next_in = static_cast<const uint8_t*>(data);
    strm->avail_in = size;
    const lzma_ret result = drainEncoder(strm, LZMA_RUN, output);
    return result == LZMA_OK || result == LZMA_STREAM_END;
}

// Writes out what the encoder still holds. After this the stream is over, and start() is needed
// before more data is coded.
bool LzmaEncoder::finish(std::string& output)
{
    lzma_stream* strm = m_impl->stream.get();
    strm->next_in = nullptr;
    strm->avail_in = 0;
    return drainEncoder(strm, LZMA_FINISH, output) == LZMA_STREAM_END;
}

// Appends to the output and never clears it; on failure, bytes already appended stay there. Mode 0
// writes the bare stream and hands the properties back separately. Mode 1 puts the five property
// bytes in front, mode 2 a four-byte size before them, mode 3 an eight-byte size. Two buffers of
// 10 and 20 bytes in mode 2 begin with 1E 00 00 00.
bool LzmaEncoder::compress(int mode, std::string& output, uint8_t properties[5],
                           const std::vector<LzmaInputBuffer>& buffers, const LzmaEncoderSettings& settings)
{
    lzma_options_lzma options;
    if (mode < 0 || mode > 3 || !encoderOptions(settings, options))
        return false;

    // Kept apart from the caller's array, which is written in mode 0 only.
    uint8_t encoded[5];
    if (!start(encoded, settings))
        return false;

    uint64_t totalSize = 0;
    for (const LzmaInputBuffer& buffer : buffers)
        totalSize += buffer.second;

    if (mode == 0)
        std::copy(encoded, encoded + 5, properties);
    if (mode == 2)
        appendLittleEndian(output, totalSize, 4);
    if (mode == 3)
        appendLittleEndian(output, totalSize, 8);
    if (mode != 0)
        output.append(reinterpret_cast<const char*>(encoded), 5);

    for (const LzmaInputBuffer& buffer : buffers) {
        if (!code(buffer.first, buffer.second, output))
            return false;
    }
    return finish(output);
}

bool lzmaCompressBuffers(int mode, std::string& output, uint8_t properties[5],
                         const std::vector<LzmaInputBuffer>& buffers, const LzmaEncoderSettings& settings)
{
    // Sets up the tables anew on each call; code with many streams can keep one LzmaEncoder and
    // reuse its memory.
    LzmaEncoder encoder;
    return encoder.compress(mode, output, properties, buffers, settings);
}

bool lzmaCompressBuffer(int mode, std::string& output, uint8_t properties[5], const void* data, size_t size,
                        const LzmaEncoderSettings& settings)
{
    return lzmaCompressBuffers(mode, output, properties, {LzmaInputBuffer(data, size)}, settings);
}

class LzmaDecoder::Impl_ {
public:
    LzmaStream stream;
    // Input that one decode() call leaves unused stays here for the next, with the stream's
    // next_in pointing into it.
    std::vector<uint8_t> input = std::vector<uint8_t>(kChunk);
    uint64_t unpackSize = 0;
    uint64_t produced = 0;
    bool inputEnded = false;
    // False before a successful start() and after a failure; decode() then returns -1 until the
    // next successful start().
    bool ready = false;
};

LzmaDecoder::LzmaDecoder()
    : m_impl(std::make_unique<Impl_>())
{
}

LzmaDecoder::~LzmaDecoder() = default;

// Prepares a raw decoder for one stream. LZMA1 takes five property bytes, the packed byte and the
// dictionary size; LZMA2 takes one byte that codes the dictionary size.
bool LzmaDecoder::start(LzmaMethod method, const uint8_t* properties, size_t propertiesSize, uint64_t unpackSize)
{
    Impl_& d = *m_impl;
    d.ready = false;
    d.unpackSize = unpackSize;
    d.produced = 0;
    d.inputEnded = false;

    lzma_options_lzma lzma1Options;
    lzma_filter filters[2] = {{LZMA_VLI_UNKNOWN, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    void* decodedOptions = nullptr;
    if (method == LzmaMethod::Lzma1) {
        if (propertiesSize != 5 || properties[0] >= 9 * 5 * 5)
            return false;
        lzma_lzma_preset(&lzma1Options, 0);
        uint32_t p = properties[0];
        // Undoes encodeProperties: 93 gives 93 % 9 = 3, then 10 % 5 = 0 and 10 / 5 = 2.
        lzma1Options.lc = p % 9;
        p /= 9;
        lzma1Options.lp = p % 5;
        lzma1Options.pb = p / 5;
        uint32_t dictionary = 0;
        for (int i = 0; i < 4; ++i)
            dictionary |= uint32_t(properties[1 + i]) << (8 * i);
        // The window never needs to exceed the output; a hostile header cannot
        // make us reserve more.
        const uint64_t needed = std::max<uint64_t>(unpackSize, LZMA_DICT_SIZE_MIN);
        // A header asking for 64 MiB with an unpacked size of 1 MiB gets a window of 1 MiB.
        lzma1Options.dict_size = static_cast<uint32_t>(std::clamp<uint64_t>(dictionary, LZMA_DICT_SIZE_MIN, needed));
        // Accepts streams with an end marker too, although the known size is enough to find the
        // end.
        lzma1Options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        lzma1Options.ext_size_low = static_cast<uint32_t>(unpackSize);
        lzma1Options.ext_size_high = static_cast<uint32_t>(unpackSize >> 32);
        filters[0] = {LZMA_FILTER_LZMA1EXT, &lzma1Options};
    } else {
        if (propertiesSize != 1 || properties[0] > 40)
            return false;
        filters[0].id = LZMA_FILTER_LZMA2;
        if (lzma_properties_decode(&filters[0], nullptr, properties, 1) != LZMA_OK)
            return false;
        // Allocated by liblzma with malloc, as no allocator was passed. The guard below frees it
        // on each way out, after lzma_raw_decoder has read it.
        decodedOptions = filters[0].options;
        auto* options = static_cast<lzma_options_lzma*>(decodedOptions);
        options->dict_size = static_cast<uint32_t>(
            std::min<uint64_t>(options->dict_size, std::max<uint64_t>(unpackSize, LZMA_DICT_SIZE_MIN)));
    }

    struct OptionsRelease {
        void* options;
        ~OptionsRelease() { free(options); }
    } release{decodedOptions};

    lzma_stream* strm = d.stream.get();
    // Drops input left over from an earlier stream.
    strm->next_in = nullptr;
    strm->avail_in = 0;
    if (lzma_raw_decoder(strm, filters) != LZMA_OK)
        return false;
    d.ready = true;
    return true;
}

// Fills the buffer as far as the stream allows and returns the byte count, 0 once the whole size
// has been delivered, or -1 on failure. The source returns how many bytes it stored, 0 at its end
// and a negative number on error. It is asked for up to 64 KiB at a time, which may reach beyond
// this stream, so it has to know its own limit.
int64_t LzmaDecoder::decode(uint8_t* buffer, size_t capacity, LzmaInputSource source, void* sourceContext)
{
    Impl_& d = *m_impl;
    if (!d.ready)
        return -1;
    lzma_stream* strm = d.stream.get();
    const size_t wanted = size_t(std::min<uint64_t>(capacity, d.unpackSize - d.produced));
    size_t written = 0;
    while (written < wanted) {
        if (strm->avail_in == 0 && !d.inputEnded) {
            const int64_t count = source(sourceContext, d.input.data(), d.input.size());
            // A failing source gives -1 at once, even if this call has already written bytes.
            if (count < 0) {
                d.ready = false;
                return -1;
            }
            d.inputEnded = count == 0;
            strm->next_in = d.input.data();
            strm->avail_in = static_cast<size_t>(count);
        }
        strm->next_out = buffer + written;
        strm->avail_out = wanted - written;
        // LZMA_FINISH tells the decoder that no more input will come, so that a truncated stream
        // shows as an error instead of a wait for more.
        const lzma_ret result = lzma_code(strm, d.inputEnded ? LZMA_FINISH : LZMA_RUN);
        const size_t step = (wanted - written) - strm->avail_out;
        written += step;
        d.produced += step;
        if (result == LZMA_STREAM_END) {
            // The stream ended before the announced size was reached, which is treated like
            // damaged data.
            if (d.produced != d.unpackSize) {
                d.ready = false;
                return written > 0 ? int64_t(written) : -1;
            }
            break;
        }
        if (result != LZMA_OK || (step == 0 && d.inputEnded && strm->avail_in == 0)) {
            // What came out before the damage is still the stream's; the
            // failure is the next call's answer.
            d.ready = false;
            return written > 0 ? int64_t(written) : -1;
        }
    }
    return int64_t(written);
}

uint64_t LzmaDecoder::decodedSize() const
{
    return m_impl->produced;
}

uint64_t LzmaDecoder::unpackSize() const
{
    return m_impl->unpackSize;
}

// Appends the unpacked data to `output`, and on failure cuts it back to its former length. An
// unpacked size of 0 succeeds without reading from the source, provided the properties are valid.
bool lzmaDecode(LzmaMethod method, const uint8_t* properties, size_t propertiesSize, uint64_t unpackSize,
                LzmaInputSource source, void* sourceContext, QByteArray& output)
{
    // QByteArray counts in int here, so the old and new bytes together must stay just below that
    // limit.
    const uint64_t room = static_cast<uint64_t>(std::numeric_limits<int>::max() - 64) - uint64_t(output.size());
    if (unpackSize > room)
        return false;
    LzmaDecoder decoder;
    if (!decoder.start(method, properties, propertiesSize, unpackSize))
        return false;
    const int start = output.size();
    uint64_t produced = 0;
    while (produced < unpackSize) {
        // Grow with the data that really comes out, a chunk at a time.
        const uint64_t step = std::min<uint64_t>(unpackSize - produced, 1 << 20);
        const int before = output.size();
        output.resize(before + static_cast<int>(step));
        const int64_t written =
            decoder.decode(reinterpret_cast<uint8_t*>(output.data()) + before, size_t(step), source, sourceContext);
        if (written <= 0) {
            output.truncate(start);
            return false;
        }
        // A short result is kept; if it came from damage, the next round gets -1 and the whole
        // output is undone.
        output.resize(before + static_cast<int>(written));
        produced += uint64_t(written);
    }
    return true;
}

// For data in pieces, pass 0 first and then each result as `previous`. zlib answers a null pointer
// with its initial value, which would discard the running checksum.
uint32_t crc32(const void* data, size_t size, uint32_t previous)
{
    // zlib's, not liblzma's: it runs about twice as fast here, and every
    // byte that goes in or out of a container passes through it.
    return uint32_t(::crc32_z(previous, static_cast<const Bytef*>(data), size));
}

} // namespace Tev::Archive

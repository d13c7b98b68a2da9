// Raw LZMA1 coding of memory buffers and the CRC-32 of 7z containers,
// shared by the 7z container writer and reader and by package reading.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Tev::Archive {

struct LzmaEncoderSettings {
    int32_t level = 5;
    int32_t dictionarySize = 0x1000000;
    int32_t literalContextBits = 3;
    int32_t literalPositionBits = 0;
    int32_t positionBits = 2;
    int32_t fastBytes = 32;
    int32_t threadCount = 2;
};

// The settings of every stream in our 7z containers (properties 5D 00 00 00 01).
LzmaEncoderSettings sevenZipLzmaSettings();

using LzmaInputBuffer = std::pair<const void*, size_t>;

// Compresses the concatenation of `buffers` as one raw LZMA stream without end
// marker and appends it to `output`.
//   mode 0: the 5 property bytes go to `properties`, only the stream to `output`;
//   mode 1: `output` receives the property bytes, then the stream;
//   mode 2 / 3: `output` receives the total size (LE u32 / u64), the property
//   bytes, then the stream.
// Returns false when the encoder cannot be created or fails (`output` may then
// hold a partial stream).
bool lzmaCompressBuffers(int mode, std::string& output, uint8_t properties[5],
                         const std::vector<LzmaInputBuffer>& buffers, const LzmaEncoderSettings& settings);
bool lzmaCompressBuffer(int mode, std::string& output, uint8_t properties[5], const void* data, size_t size,
                        const LzmaEncoderSettings& settings);

// Pulls up to `capacity` bytes of packed input; returns the count, 0 at the end
// of the input, or -1 on a read error.
using LzmaInputSource = int64_t (*)(void* context, uint8_t* buffer, size_t capacity);

enum class LzmaMethod { Lzma1, Lzma2 };

// Decodes a raw LZMA1 (5 property bytes) or LZMA2 (1 property byte) stream
// whose decoded size is known, appending exactly `unpackSize` bytes to
// `output`. Memory grows with the data actually decoded, never with the
// declared size alone. Returns false (with `output` as it was) on bad
// properties, corrupt or short input, or an output that would not fit.
bool lzmaDecode(LzmaMethod method, const uint8_t* properties, size_t propertiesSize, uint64_t unpackSize,
                LzmaInputSource source, void* sourceContext, QByteArray& output);

// The smallest dictionary that still covers `size` bytes of input: a power of
// two or three times one, at least the format's minimum of 4 KiB and at most
// `largest`. A small entry then costs a small match finder, not a large one.
int32_t lzmaDictionaryFor(uint64_t size, int32_t largest);

// The memory an encoder with these settings takes, in bytes; 0 for settings
// that the encoder refuses.
uint64_t lzmaEncoderMemory(const LzmaEncoderSettings& settings);

// A raw LZMA1 encoder kept across streams: consecutive streams of the same
// dictionary size reuse the match finder's memory instead of allocating and
// faulting it in again. One encoder is used by one thread at a time.
class LzmaEncoder {
public:
    LzmaEncoder();
    ~LzmaEncoder();
    LzmaEncoder(const LzmaEncoder&) = delete;
    LzmaEncoder& operator=(const LzmaEncoder&) = delete;

    // Compresses the concatenation of `buffers` as in lzmaCompressBuffers.
    bool compress(int mode, std::string& output, uint8_t properties[5], const std::vector<LzmaInputBuffer>& buffers,
                  const LzmaEncoderSettings& settings);

    // One raw stream fed piece by piece: start gives the 5 property bytes,
    // code and finish append the stream's bytes to `output`, which the caller
    // may empty between calls. All three return false when the encoder fails.
    bool start(uint8_t properties[5], const LzmaEncoderSettings& settings);
    bool code(const void* data, size_t size, std::string& output);
    bool finish(std::string& output);

private:
    class Impl_;
    std::unique_ptr<Impl_> m_impl;
};

// Decodes one raw LZMA1 or LZMA2 stream of known decoded size piece by piece,
// so that a caller can stop anywhere (and skip what it does not need) without
// holding the whole output. One decoder is used by one thread at a time.
class LzmaDecoder {
public:
    LzmaDecoder();
    ~LzmaDecoder();
    LzmaDecoder(const LzmaDecoder&) = delete;
    LzmaDecoder& operator=(const LzmaDecoder&) = delete;

    // Prepares a new stream; false on bad properties. Input left over from the
    // previous stream is dropped.
    bool start(LzmaMethod method, const uint8_t* properties, size_t propertiesSize, uint64_t unpackSize);
    // Fills `buffer` with up to `capacity` decoded bytes, pulling packed input
    // from `source` as needed. Returns the count, 0 only when the stream is
    // complete, or -1 on corrupt or short input (the decoder must then be
    // started again). The bytes decoded before such input are returned
    // first, whatever the capacity: the call after them returns -1.
    int64_t decode(uint8_t* buffer, size_t capacity, LzmaInputSource source, void* sourceContext);
    uint64_t decodedSize() const;
    uint64_t unpackSize() const;

private:
    class Impl_;
    std::unique_ptr<Impl_> m_impl;
};

uint32_t crc32(const void* data, size_t size, uint32_t previous = 0);

} // namespace Tev::Archive

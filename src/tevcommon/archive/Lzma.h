// Raw LZMA1 coding of memory buffers and the CRC-32 of 7z containers,
// shared by the 7z container writer and reader and by package reading.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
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

uint32_t crc32(const void* data, size_t size, uint32_t previous = 0);

} // namespace Tev::Archive

#include "image/codecs/header/DecodedPixelCount.h"

#include "image/codecs/header/ExrHeader.h"

#include <QByteArray>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace Tev::Image::Plugins {

namespace {

// Restores the device position when a check returns.
class PositionKeeper {
public:
    explicit PositionKeeper(QIODevice& device) : m_device(device), m_position(device.pos()) {}
    ~PositionKeeper() { m_device.seek(m_position); }
    PositionKeeper(const PositionKeeper&) = delete;
    PositionKeeper& operator=(const PositionKeeper&) = delete;

private:
    QIODevice& m_device;
    qint64 m_position;
};

// Sequential reads in blocks, so that a walk over millions of small packets
// does not make a device call for each.
class BlockReader {
public:
    explicit BlockReader(QIODevice& device) : m_device(device) {}

    bool byte(uint8_t& value)
    {
        if (m_next == m_block.size() && !refill())
            return false;
        value = uint8_t(m_block[m_next++]);
        return true;
    }

    bool skip(qint64 count)
    {
        const qint64 buffered = std::min<qint64>(count, m_block.size() - m_next);
        m_next += int(buffered);
        count -= buffered;
        if (count == 0)
            return true;
        const qint64 target = m_device.pos() + count;
        if (target > m_device.size())
            return false;
        return m_device.seek(target);
    }

private:
    bool refill()
    {
        m_block = m_device.read(64 * 1024);
        m_next = 0;
        return !m_block.isEmpty();
    }

    QIODevice& m_device;
    QByteArray m_block;
    int m_next = 0;
};

uint32_t littleEndian(const uint8_t* p, int bytes)
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

uint64_t littleEndian64(const uint8_t* p)
{
    return uint64_t(littleEndian(p, 4)) | uint64_t(littleEndian(p + 4, 4)) << 32;
}

bool readExactly(QIODevice& device, uint8_t* into, qint64 count)
{
    return device.read(reinterpret_cast<char*>(into), count) == count;
}


// Whether a zlib stream inflates to exactly `expected` bytes. The output
// buffer holds one byte more, so a stream that would give more stops there
// instead of making us allocate for it.
bool inflatesTo(const QByteArray& stream, uint64_t expected, std::vector<uint8_t>& output)
{
    output.resize(size_t(expected) + 1);
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.constData()));
    z.avail_in = uInt(stream.size());
    z.next_out = output.data();
    z.avail_out = uInt(output.size());
    const int result = inflate(&z, Z_FINISH);
    const uint64_t produced = z.total_out;
    inflateEnd(&z);
    return result == Z_STREAM_END && produced == expected;
}

uint32_t bytesOfType(int32_t pixelType)
{
    return pixelType == 1 ? 2 : 4;
}

} // namespace

PixelCoverage rleTgaCoverage(QIODevice& device)
{
    const PositionKeeper keeper(device);
    uint8_t header[18];
    if (!readExactly(device, header, sizeof header))
        return PixelCoverage::Short;
    const uint8_t imageType = header[2];
    if (imageType != 9 && imageType != 10 && imageType != 11)
        return PixelCoverage::NotChecked;
    const uint32_t idLength = header[0];
    const uint32_t colourMapLength = header[1] == 1 ? littleEndian(header + 5, 2) : 0;
    const uint32_t colourMapEntryBytes = (uint32_t(header[7]) + 7) / 8;
    const uint64_t width = littleEndian(header + 12, 2);
    const uint64_t height = littleEndian(header + 14, 2);
    const uint32_t pixelBytes = (uint32_t(header[16]) + 7) / 8;
    if (pixelBytes == 0 || pixelBytes > 4)
        return PixelCoverage::NotChecked; // the decoder refuses such depths itself

    BlockReader reader(device);
    if (!reader.skip(qint64(idLength) + qint64(colourMapLength) * colourMapEntryBytes))
        return PixelCoverage::Short;
    const uint64_t pixels = width * height;
    uint64_t delivered = 0;
    while (delivered < pixels) {
        uint8_t packet = 0;
        if (!reader.byte(packet))
            return PixelCoverage::Short;
        const uint64_t count = uint64_t(packet & 0x7F) + 1;
        const qint64 stored = (packet & 0x80) ? pixelBytes : qint64(count * pixelBytes);
        if (!reader.skip(stored))
            return PixelCoverage::Short;
        delivered += count;
    }
    // A packet may go on to the next row, never past the last one: the
    // decoder writes the whole packet, beyond the image's memory.
    return delivered == pixels ? PixelCoverage::Whole : PixelCoverage::Overrun;
}

PixelCoverage gifBlockCoverage(QIODevice& device)
{
    const PositionKeeper keeper(device);
    BlockReader reader(device);
    uint8_t screen[13];
    for (uint8_t& byte : screen)
        if (!reader.byte(byte))
            return PixelCoverage::NotChecked; // the decoder refuses it
    const auto colourTable = [&reader](uint8_t packed) {
        return (packed & 0x80) == 0 || reader.skip(qint64(3) << ((packed & 7) + 1));
    };
    // Data sub-blocks: a size byte, that many bytes, until a size of zero.
    const auto subBlocks = [&reader] {
        for (;;) {
            uint8_t size = 0;
            if (!reader.byte(size))
                return false;
            if (size == 0)
                return true;
            if (!reader.skip(size))
                return false;
        }
    };
    if (!colourTable(screen[10]))
        return PixelCoverage::Short;
    for (;;) {
        uint8_t introducer = 0;
        if (!reader.byte(introducer))
            return PixelCoverage::Short; // no trailer
        if (introducer == 0x3B)
            return PixelCoverage::NotChecked;
        if (introducer == 0x21) {
            uint8_t label = 0;
            if (!reader.byte(label) || !subBlocks())
                return PixelCoverage::Short;
        } else if (introducer == 0x2C) {
            uint8_t descriptor[10]; // position, size, flags, then the LZW code size
            for (int i = 0; i < 9; ++i)
                if (!reader.byte(descriptor[i]))
                    return PixelCoverage::Short;
            if (!colourTable(descriptor[8]) || !reader.byte(descriptor[9]) || !subBlocks())
                return PixelCoverage::Short;
        } else {
            return PixelCoverage::NotChecked; // the decoder stops at what it does not know
        }
    }
}

PixelCoverage exrChunkCoverage(QIODevice& device)
{
    const PositionKeeper keeper(device);
    const ExrHeader layout = readExrHeader(device);
    // Tiled, deep and multi-part files keep other chunk layouts.
    if (!layout.fits || !layout.singleScanLineImage || layout.channels.empty() || !device.seek(device.pos() + layout.end))
        return PixelCoverage::NotChecked;
    // Lines per chunk by compression; the sizes of chunks are checked for
    // none and ZIP only, the others' data being counted by their decoders.
    static const int perChunk[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
    if (layout.compression >= sizeof(perChunk) / sizeof(perChunk[0]))
        return PixelCoverage::NotChecked;
    const int linesPerChunk = perChunk[layout.compression];
    const int64_t width = int64_t(layout.box[2]) - layout.box[0] + 1;
    const int64_t height = int64_t(layout.box[3]) - layout.box[1] + 1;
    if (width <= 0 || height <= 0)
        return PixelCoverage::NotChecked;
    bool sizesChecked = layout.compression <= 3 && layout.compression != 1;
    uint64_t lineBytes = 0;
    for (const ExrChannel& channel : layout.channels) {
        sizesChecked = sizesChecked && channel.xSampling == 1 && channel.ySampling == 1;
        lineBytes += uint64_t(width) * bytesOfType(channel.pixelType);
    }

    const int64_t chunkCount = (height + linesPerChunk - 1) / linesPerChunk;
    if (chunkCount * 8 > device.size() - device.pos())
        return PixelCoverage::Short;
    const QByteArray table = device.read(chunkCount * 8);
    if (table.size() != chunkCount * 8)
        return PixelCoverage::Short;
    const auto* entries = reinterpret_cast<const uint8_t*>(table.constData());
    std::vector<uint64_t> offsets(static_cast<size_t>(chunkCount));
    // An entry that points before the first chunk can start or past the end
    // of the file makes the reader rebuild the table from the chunks
    // themselves, one after the other from the end of the table (it then
    // reads on to the end of the file to find no chunk after the last); it
    // starts there only when the first entry is zero or good, and with any
    // other first entry it finds no chunk at all and leaves every pixel
    // unwritten.
    const uint64_t tableEnd = uint64_t(device.pos());
    bool tableWhole = true;
    for (int64_t chunk = 0; chunk < chunkCount; ++chunk) {
        const uint64_t offset = littleEndian64(entries + 8 * chunk);
        offsets[size_t(chunk)] = offset;
        const bool inFile = offset >= tableEnd && offset < uint64_t(device.size());
        if (chunk == 0 && !inFile && offset != 0)
            return PixelCoverage::Unrecoverable;
        tableWhole = tableWhole && inFile;
    }
    if (tableWhole && !sizesChecked)
        return PixelCoverage::NotChecked;
    // A chunk of the rebuilt table that is not in the file makes it short.
    if (!tableWhole) {
        qint64 position = qint64(tableEnd);
        for (int64_t chunk = 0; chunk < chunkCount; ++chunk) {
            uint8_t chunkHeader[8];
            if (!device.seek(position) || !readExactly(device, chunkHeader, 8))
                return PixelCoverage::Short;
            const int64_t dataSize = int32_t(littleEndian(chunkHeader + 4, 4));
            if (dataSize < 0 || dataSize > device.size() - device.pos())
                return PixelCoverage::Short;
            offsets[size_t(chunk)] = uint64_t(position);
            position += 8 + dataSize;
        }
    }
    std::vector<bool> seen(size_t(chunkCount), false);
    std::vector<uint8_t> inflated;
    for (int64_t chunk = 0; chunk < chunkCount; ++chunk) {
        const uint64_t offset = offsets[size_t(chunk)];
        uint8_t chunkHeader[8];
        if (offset > uint64_t(device.size()) || !device.seek(qint64(offset)) || !readExactly(device, chunkHeader, 8))
            return PixelCoverage::Short;
        const int64_t firstLine = int32_t(littleEndian(chunkHeader, 4));
        const int64_t dataSize = int32_t(littleEndian(chunkHeader + 4, 4));
        const int64_t index = (firstLine - layout.box[1]) / linesPerChunk;
        if (firstLine < layout.box[1] || firstLine > layout.box[3] || (firstLine - layout.box[1]) % linesPerChunk != 0
            || seen[size_t(index)])
            return PixelCoverage::Short;
        seen[size_t(index)] = true;
        const int64_t lines = std::min<int64_t>(linesPerChunk, int64_t(layout.box[3]) - firstLine + 1);
        const uint64_t expected = lineBytes * uint64_t(lines);
        if (dataSize < 0 || dataSize > device.size() - device.pos())
            return PixelCoverage::Short;
        // Data of the full size is stored as it is, whatever the compression.
        if (!sizesChecked || uint64_t(dataSize) >= expected)
            continue;
        if (layout.compression == 0 || expected > uint64_t(INT32_MAX))
            return PixelCoverage::Short;
        const QByteArray stream = device.read(dataSize);
        if (stream.size() != dataSize || !inflatesTo(stream, expected, inflated))
            return PixelCoverage::Short;
    }
    return PixelCoverage::Whole;
}

PixelCoverage pngChunkCoverage(QIODevice& device)
{
    const PositionKeeper keeper(device);
    const qint64 start = device.pos();
    if (device.read(8) != QByteArray("\x89PNG\r\n\x1A\n", 8))
        return PixelCoverage::NotChecked;
    qint64 position = start + 8;
    bool imageDataPassed = false;
    for (;;) {
        uint8_t chunkHeader[8];
        if (!device.seek(position) || !readExactly(device, chunkHeader, 8))
            return PixelCoverage::Short;
        const uint64_t length = uint64_t(chunkHeader[0]) << 24 | uint64_t(chunkHeader[1]) << 16
            | uint64_t(chunkHeader[2]) << 8 | chunkHeader[3];
        const bool imageData = std::memcmp(chunkHeader + 4, "IDAT", 4) == 0;
        // The chunk's data and its 4-byte checksum.
        if (length > uint64_t(INT32_MAX) || qint64(length) + 4 > device.size() - position - 8)
            return imageDataPassed && !imageData ? PixelCoverage::Overlong : PixelCoverage::Short;
        imageDataPassed = imageDataPassed || imageData;
        if (std::memcmp(chunkHeader + 4, "IEND", 4) == 0)
            return PixelCoverage::Whole;
        position += 8 + qint64(length) + 4;
    }
}

namespace {

// libpng's bound on what it inflates of one chunk (its default
// user_chunk_malloc_max): past it the chunk is dropped.
constexpr uint64_t PngInflatedChunkLimit = 8000000;

// The bytes a zlib stream read from the device inflates to, counted up to
// `limit` (one more than it when the stream goes on past it) without keeping
// them; what inflated before the stream broke for a damaged one.
uint64_t inflatedBytes(QIODevice& device, qint64 streamBytes, uint64_t limit)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return 0;
    std::vector<uint8_t> input(64 * 1024);
    std::vector<uint8_t> output(256 * 1024);
    uint64_t total = 0;
    int result = Z_OK;
    while (result == Z_OK && total <= limit) {
        if (z.avail_in == 0) {
            const qint64 wanted = std::min<qint64>(streamBytes, qint64(input.size()));
            if (wanted <= 0 || !readExactly(device, input.data(), wanted))
                break;
            streamBytes -= wanted;
            z.next_in = input.data();
            z.avail_in = uInt(wanted);
        }
        z.next_out = output.data();
        z.avail_out = uInt(output.size());
        result = inflate(&z, Z_NO_FLUSH);
        total += output.size() - z.avail_out;
        if (result == Z_BUF_ERROR && z.avail_in != 0)
            break;
        if (result == Z_BUF_ERROR)
            result = Z_OK;
    }
    inflateEnd(&z);
    return std::min(total, limit + 1);
}

// Where a compressed chunk's zlib stream starts within its data: after the
// keyword's zero byte and the compression method of zTXt and iCCP, and of
// iTXt after its flag, method, language tag and translated keyword; -1 for a
// chunk stored without compression or whose fields do not read.
qint64 compressedStreamStart(const char type[4], const QByteArray& head)
{
    const int keywordEnd = head.indexOf('\0');
    if (keywordEnd < 0)
        return -1;
    if (std::memcmp(type, "zTXt", 4) == 0 || std::memcmp(type, "iCCP", 4) == 0)
        return keywordEnd + 2;
    if (std::memcmp(type, "iTXt", 4) != 0 || head.size() < keywordEnd + 3 || head[keywordEnd + 1] != 1)
        return -1;
    const int languageEnd = head.indexOf('\0', keywordEnd + 3);
    const int translatedEnd = languageEnd < 0 ? -1 : head.indexOf('\0', languageEnd + 1);
    return translatedEnd < 0 ? -1 : translatedEnd + 1;
}

} // namespace

uint64_t pngKeptMetadataBytes(QIODevice& device, uint64_t limit)
{
    const PositionKeeper keeper(device);
    const qint64 start = device.pos();
    if (device.read(8) != QByteArray("\x89PNG\r\n\x1A\n", 8))
        return 0;
    qint64 position = start + 8;
    uint64_t total = 0;
    while (total <= limit) {
        uint8_t chunkHeader[8];
        if (!device.seek(position) || !readExactly(device, chunkHeader, 8))
            break;
        const qint64 length = qint64(chunkHeader[0]) << 24 | qint64(chunkHeader[1]) << 16
            | qint64(chunkHeader[2]) << 8 | chunkHeader[3];
        const char* type = reinterpret_cast<const char*>(chunkHeader + 4);
        if (length > INT32_MAX || length + 4 > device.size() - position - 8 || std::memcmp(type, "IEND", 4) == 0)
            break;
        if (std::memcmp(type, "IDAT", 4) != 0) {
            // A keyword has at most 79 bytes; iTXt's language tag and
            // translated keyword have no bound but the chunk's.
            const QByteArray head = device.peek(std::min<qint64>(length, 64 * 1024));
            const qint64 stream = compressedStreamStart(type, head);
            // A chunk that inflates past libpng's bound is dropped, but only
            // once libpng inflated that much of it.
            if (stream >= 0 && stream <= length && device.seek(position + 8 + stream))
                total += inflatedBytes(device, length - stream, PngInflatedChunkLimit);
            else
                total += uint64_t(length);
        }
        position += 8 + length + 4;
    }
    return total;
}

} // namespace Tev::Image::Plugins

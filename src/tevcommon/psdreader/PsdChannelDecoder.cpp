/*
 * Turns the stored bytes of image planes into plain rows of samples, for raw, PackBits, zip and
 * zip-with-prediction data. decodePlanes() is the entry: it checks depth and total size and then
 * picks a decoder, and the decoders rely on those checks for their casts to int. Both compressed
 * paths compare the stored size with the least it could be before they allocate the output. Bad
 * input ends in a PsdFormatError, not in a partial result.
 */
#include "psdreader/PsdChannelDecoder.h"

#include <cstring>
#include <string>

namespace PsdParse {

namespace {

// zlib cannot expand more than about 1032 to 1; a larger claim is a lie
// that would only make us allocate for nothing.
constexpr uint64_t DeflateMaximumRatio = 1032;

// A PackBits run expands at most 128 bytes from 2; refusing anything
// shorter keeps a tiny hostile file from asking for gigabytes.
uint64_t minimumPackedRowBytes(uint64_t rowBytes)
{
    // Rounds up to whole runs: 300 bytes need runs of 128, 128 and 44, so (300 + 127) / 128 * 2 =
    // 6. An empty row needs 0.
    return (rowBytes + 127) / 128 * 2;
}

void requireBytes(uint64_t available, uint64_t needed, const char* what)
{
    if (needed > available)
        throw PsdFormatError(std::string("channel data is truncated (") + what + ")");
}

// PackBits, row by row: the row lengths of every row of every plane come first.
QByteArray decodeRle(const uint8_t* data, uint64_t size, const PlaneGeometry& geometry)
{
    const uint64_t rows = uint64_t(geometry.height) * geometry.planes;
    const uint64_t rowBytes = geometry.rowBytes();
    const uint64_t lengthBytes = geometry.rowLengthBytes;
    if (lengthBytes != 2 && lengthBytes != 4)
        throw PsdFormatError("unsupported row length width");
    // Lengths are big-endian: the bytes 0x01 0x2C give 300. The lambda does no bounds check, so it
    // may be called only after the whole length table has been checked below.
    const auto rowLength = [&](uint64_t row) {
        const uint8_t* p = data + row * lengthBytes;
        uint64_t length = 0;
        for (uint64_t i = 0; i < lengthBytes; ++i)
            length = (length << 8) | p[i];
        return length;
    };
    requireBytes(size, rows * lengthBytes, "row lengths");
    const uint64_t minimumRowBytes = minimumPackedRowBytes(rowBytes);
    uint64_t packedTotal = 0;
    // A first pass over the lengths alone, so that a bad table is refused before the output is
    // allocated.
    for (uint64_t row = 0; row < rows; ++row) {
        const uint64_t length = rowLength(row);
        if (length < minimumRowBytes)
            throw PsdFormatError("a compressed row is too short for its width");
        packedTotal += length;
    }
    // The subtraction cannot wrap, because the length table was already found to fit in size. Once
    // this passes, the end of each row lies inside the data.
    requireBytes(size - rows * lengthBytes, packedTotal, "compressed rows");

    // The buffer may start uninitialised because each row must be filled exactly, or the function
    // throws.
    QByteArray result(static_cast<int>(geometry.totalBytes()), Qt::Uninitialized);
    auto* out = reinterpret_cast<uint8_t*>(result.data());
    const uint8_t* in = data + rows * lengthBytes;
    for (uint64_t row = 0; row < rows; ++row) {
        const uint64_t length = rowLength(row);
        const uint8_t* end = in + length;
        uint8_t* rowOut = out + row * rowBytes;
        uint64_t written = 0;
        while (in < end) {
            const int8_t header = static_cast<int8_t>(*in++);
            if (header >= 0) {
                // A header of 0 to 127 copies the next 1 to 128 bytes as they are.
                const uint64_t count = uint64_t(header) + 1;
                if (uint64_t(end - in) < count || written + count > rowBytes)
                    throw PsdFormatError("a compressed row overruns its bounds");
                std::memcpy(rowOut + written, in, count);
                in += count;
                written += count;
            } else if (header != -128) {
                // A header of −1 to −127 repeats one byte 2 to 128 times: 0xFE is −2 and gives 3
                // copies. The value −128 does nothing and falls through both branches.
                const uint64_t count = uint64_t(1 - header);
                // The end test comes before the read of the repeated byte, which may be missing
                // when a header is the last byte of a row.
                if (in == end || written + count > rowBytes)
                    throw PsdFormatError("a compressed row overruns its bounds");
                std::memset(rowOut + written, *in++, count);
                written += count;
            }
        }
        // Here `in` equals `end` exactly, as no run may pass it, so the next row starts at the
        // right place.
        if (written != rowBytes)
            throw PsdFormatError("a compressed row does not fill its width");
    }
    return result;
}

// Turns differences back into samples in place, starting afresh on each row. The last branch takes
// depth as 32, since decodePlanes() lets through just 8, 16 and 32.
void undoPrediction(QByteArray& bytes, const PlaneGeometry& geometry)
{
    const uint64_t rows = uint64_t(geometry.height) * geometry.planes;
    const uint64_t rowBytes = geometry.rowBytes();
    auto* base = reinterpret_cast<uint8_t*>(bytes.data());
    QByteArray scratch(static_cast<int>(rowBytes), Qt::Uninitialized);
    auto* tmp = reinterpret_cast<uint8_t*>(scratch.data());
    for (uint64_t row = 0; row < rows; ++row) {
        uint8_t* p = base + row * rowBytes;
        if (geometry.depth == 8) {
            for (uint64_t i = 1; i < rowBytes; ++i)
                p[i] = uint8_t(p[i] + p[i - 1]);
        } else if (geometry.depth == 16) {
            // Adds whole big-endian samples so that a carry reaches the high byte: 0x00FF plus a
            // difference of 0x0001 gives 0x0100. Adding byte by byte would lose it.
            for (uint64_t i = 2; i + 1 < rowBytes; i += 2) {
                const uint16_t previous = uint16_t((p[i - 2] << 8) | p[i - 1]);
                const uint16_t value = uint16_t(((p[i] << 8) | p[i + 1]) + previous);
                p[i] = uint8_t(value >> 8);
                p[i + 1] = uint8_t(value);
            }
        } else {
            // 32-bit rows are stored as four byte planes (high bytes first),
            // delta coded across the whole row.
            for (uint64_t i = 1; i < rowBytes; ++i)
                p[i] = uint8_t(p[i] + p[i - 1]);
            // Gathers the four bytes of each pixel: with a width of 2, pixel 0 takes bytes 0, 2,
            // 4, 6 and pixel 1 takes 1, 3, 5, 7. The scratch row is needed because this order
            // cannot be written over its own source.
            const uint64_t width = geometry.width;
            for (uint64_t x = 0; x < width; ++x)
                for (uint64_t b = 0; b < 4; ++b)
                    tmp[x * 4 + b] = p[b * width + x];
            std::memcpy(p, tmp, rowBytes);
        }
    }
}

QByteArray decodeZip(const uint8_t* data, uint64_t size, uint16_t compression, const PlaneGeometry& geometry)
{
    const uint64_t expected = geometry.totalBytes();
    // Leaves room for the four-byte prefix within the int size of a QByteArray.
    if (size > uint64_t(INT32_MAX) - 4)
        throw PsdFormatError("compressed channel data is too large");
    if (size < leastStoredBytes(compression, geometry))
        throw PsdFormatError("zip-compressed channel data is too short for its size");
    // qUncompress wants the expected size in front of the zlib stream.
    QByteArray packed(static_cast<int>(size) + 4, Qt::Uninitialized);
    packed[0] = char(expected >> 24);
    packed[1] = char(expected >> 16);
    packed[2] = char(expected >> 8);
    packed[3] = char(expected);
    std::memcpy(packed.data() + 4, data, size);
    QByteArray result = qUncompress(packed);
    // qUncompress() gives an empty array for a corrupt stream. The expected size is never 0 here,
    // as decodePlanes() returns earlier for that, so this test catches corruption as well as a
    // wrong length.
    if (uint64_t(result.size()) != expected)
        throw PsdFormatError("zip-compressed channel data does not decompress to its size");
    if (compression == CompressionZipPredicted)
        undoPrediction(result, geometry);
    return result;
}

} // namespace

// A lower bound that can be checked before any decoding. An unknown compression yields 0, meaning
// no bound; decodePlanes() is what rejects it.
uint64_t leastStoredBytes(uint16_t compression, const PlaneGeometry& geometry)
{
    const uint64_t rows = uint64_t(geometry.height) * geometry.planes;
    switch (compression) {
    case CompressionRaw:
        return geometry.totalBytes();
    case CompressionRle:
        return rows * (geometry.rowLengthBytes + minimumPackedRowBytes(geometry.rowBytes()));
    case CompressionZip:
    case CompressionZipPredicted:
        // Rounds up: 1032 bytes need at least 1 stored byte, 1033 need 2.
        return (geometry.totalBytes() + DeflateMaximumRatio - 1) / DeflateMaximumRatio;
    default:
        return 0;
    }
}

QByteArray decodePlanes(const uint8_t* data, uint64_t size, uint16_t compression, const PlaneGeometry& geometry)
{
    if (geometry.depth != 8 && geometry.depth != 16 && geometry.depth != 32)
        throw PsdFormatError("unsupported bits per channel");
    if (geometry.totalBytes() > uint64_t(INT32_MAX))
        throw PsdFormatError("an image plane is too large to decode");
    // Comes before the switch, so an empty plane gives an empty array whatever its compression
    // value.
    if (geometry.totalBytes() == 0)
        return QByteArray();
    switch (compression) {
    case CompressionRaw: {
        // Bytes beyond the expected size are ignored, and the samples keep their stored byte
        // order.
        requireBytes(size, geometry.totalBytes(), "raw samples");
        return QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(geometry.totalBytes()));
    }
    case CompressionRle:
        return decodeRle(data, size, geometry);
    case CompressionZip:
    case CompressionZipPredicted:
        return decodeZip(data, size, compression, geometry);
    default:
        throw PsdFormatError("unknown channel compression " + std::to_string(compression));
    }
}

} // namespace PsdParse

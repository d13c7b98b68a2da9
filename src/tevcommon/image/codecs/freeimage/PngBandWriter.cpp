/*
 * Writes a bitmap as a PNG file, compressing bands of rows in parallel. canWrite first settles
 * whether the bitmap and flags suit this writer; write then cuts the rows into bands, and each
 * band is filtered and deflated on its own into a piece that joins the others as one zlib stream.
 * Only when all bands are done are the chunks written in order through ChunkWriter, which
 * remembers the first failure. Tasks share the bitmap and the layout for reading and write to
 * their own band alone.
 */
#include "image/codecs/freeimage/PngBandWriter.h"

#include <tbb/parallel_for.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace Tev::Image::Plugins {

namespace {

constexpr int PngInterlaced = 0x0200;
constexpr int PngNoCompression = 0x0100;
// The reach of deflate's back references; a longer dictionary would never be used.
constexpr uInt DictionaryBytes = 32768;

// How the bitmap's rows become PNG rows.
enum class Source { Gray8, Rgb8, Rgba8, Gray16, Rgb16, Rgba16 };

// Describes the PNG side of the bitmap. It is valid only after layoutOf has returned true, which
// may give up with some fields already set.
struct Layout {
    unsigned width = 0;
    unsigned height = 0;
    Source source = Source::Gray8;
    int channels = 1;
    int depth = 8; // bits per sample
    uint8_t colourType = 0;

    // Also the distance the filters look to the left: 1 byte for 8-bit grey, 8 bytes for 16-bit
    // RGBA.
    std::size_t pixelBytes() const { return std::size_t(channels) * std::size_t(depth / 8); }
    std::size_t rowBytes() const { return std::size_t(width) * pixelBytes(); }
};

bool layoutOf(FIBITMAP* bitmap, Layout& layout)
{
    if (!bitmap || !FreeImage_HasPixels(bitmap))
        return false;
    layout.width = FreeImage_GetWidth(bitmap);
    layout.height = FreeImage_GetHeight(bitmap);
    // PNG stores its sizes in four bytes but allows no more than 31 bits, and no zero.
    if (layout.width == 0 || layout.height == 0 || layout.width > 0x7fffffffu || layout.height > 0x7fffffffu)
        return false;
    switch (FreeImage_GetImageType(bitmap)) {
    case FIT_BITMAP:
        switch (FreeImage_GetBPP(bitmap)) {
        case 8:
            // Palettes, inverted greys and transparency tables are turned down, because this
            // writer emits no PLTE or tRNS chunk to carry them.
            if (FreeImage_GetColorType(bitmap) != FIC_MINISBLACK || FreeImage_IsTransparent(bitmap))
                return false;
            layout.source = Source::Gray8;
            layout.channels = 1;
            break;
        case 24:
            layout.source = Source::Rgb8;
            layout.channels = 3;
            break;
        case 32:
            layout.source = Source::Rgba8;
            layout.channels = 4;
            break;
        default:
            return false;
        }
        layout.depth = 8;
        break;
    case FIT_UINT16:
        layout.source = Source::Gray16;
        layout.channels = 1;
        layout.depth = 16;
        break;
    case FIT_RGB16:
        layout.source = Source::Rgb16;
        layout.channels = 3;
        layout.depth = 16;
        break;
    case FIT_RGBA16:
        layout.source = Source::Rgba16;
        layout.channels = 4;
        layout.depth = 16;
        break;
    default:
        return false;
    }
    // Three channels give type 2 and four give type 6. Entries 0 and 2 only fill the table, as no
    // layout above has that many channels.
    static constexpr std::array<uint8_t, 5> colourTypes = {0, 0, 0, 2, 6}; // by channel count
    layout.colourType = colourTypes[std::size_t(layout.channels)];
    return true;
}

// The PNG row `row` (top first) of the bitmap, samples in PNG order and byte order.
void readRow(FIBITMAP* bitmap, const Layout& layout, unsigned row, uint8_t* out)
{
    const BYTE* in = FreeImage_GetScanLine(bitmap, int(layout.height - 1 - row));
    const unsigned width = layout.width;
    switch (layout.source) {
    case Source::Gray8:
        std::memcpy(out, in, width);
        break;
    case Source::Rgb8:
        // The byte order of FreeImage's 8-bit colours depends on the platform; the FI_RGBA
        // constants hide this, and the output is red, green, blue everywhere.
        for (unsigned x = 0; x < width; ++x, in += 3, out += 3) {
            out[0] = in[FI_RGBA_RED];
            out[1] = in[FI_RGBA_GREEN];
            out[2] = in[FI_RGBA_BLUE];
        }
        break;
    case Source::Rgba8:
        for (unsigned x = 0; x < width; ++x, in += 4, out += 4) {
            out[0] = in[FI_RGBA_RED];
            out[1] = in[FI_RGBA_GREEN];
            out[2] = in[FI_RGBA_BLUE];
            out[3] = in[FI_RGBA_ALPHA];
        }
        break;
    case Source::Gray16:
    case Source::Rgb16:
    case Source::Rgba16: {
        // FreeImage keeps 16-bit samples in the machine's order, red first.
        const std::size_t samples = std::size_t(width) * std::size_t(layout.channels);
        for (std::size_t i = 0; i < samples; ++i) {
            // PNG wants the high byte first. Shifting the value instead of swapping its bytes
            // gives 0x12, 0x34 for 0x1234 on any machine.
            uint16_t value;
            std::memcpy(&value, in + 2 * i, 2);
            out[2 * i] = uint8_t(value >> 8);
            out[2 * i + 1] = uint8_t(value & 0xff);
        }
        break;
    }
    }
}

// Picks the neighbour (a left, b above, c above left) nearest to a + b - c. For 10, 20 and 12 the
// estimate is 18, the distances are 8, 2 and 6, and the result is 20. Ties go to a, then b; a
// decoder repeats this choice, so the order is part of the format. The estimate can leave the byte
// range, hence the int arithmetic.
uint8_t paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

// One row filtered with `type` into out[1..]; out[0] holds the type. The
// first pixel, which has no left neighbour, is done apart so that the loops
// over the rest have no branch.
void filterRow(int type, const uint8_t* row, const uint8_t* above, std::size_t bytes, std::size_t bpp, uint8_t* out)
{
    // Both input rows must be unfiltered. Differences wrap modulo 256, and the decoder's addition
    // wraps back: 5 - 250 is stored as 11, and 250 + 11 gives 5 again.
    out[0] = uint8_t(type);
    uint8_t* o = out + 1;
    const std::size_t lead = std::min(bpp, bytes);
    switch (type) {
    case 0:
        std::memcpy(o, row, bytes);
        break;
    case 1:
        std::memcpy(o, row, lead);
        for (std::size_t i = lead; i < bytes; ++i)
            o[i] = uint8_t(row[i] - row[i - bpp]);
        break;
    case 2:
        for (std::size_t i = 0; i < bytes; ++i)
            o[i] = uint8_t(row[i] - above[i]);
        break;
    case 3:
        for (std::size_t i = 0; i < lead; ++i)
            o[i] = uint8_t(row[i] - (above[i] >> 1));
        for (std::size_t i = lead; i < bytes; ++i)
            o[i] = uint8_t(row[i] - ((unsigned(row[i - bpp]) + unsigned(above[i])) >> 1));
        break;
    default:
        for (std::size_t i = 0; i < lead; ++i)
            o[i] = uint8_t(row[i] - above[i]); // Paeth of (0, b, 0) is b
        for (std::size_t i = lead; i < bytes; ++i)
            o[i] = uint8_t(row[i] - paeth(row[i - bpp], above[i], above[i - bpp]));
        break;
    }
}

// The filter of least sum of absolute (signed) differences, as PNG encoders
// choose it, written into out; without compression rows stay unfiltered.
void filterBest(const uint8_t* row, const uint8_t* above, std::size_t bytes, std::size_t bpp, int level,
                uint8_t* out, std::vector<uint8_t>& scratch)
{
    if (level == 0) {
        filterRow(0, row, above, bytes, bpp, out);
        return;
    }
    scratch.resize(bytes + 1);
    // Counts a byte as its distance from zero in either direction, so 255, which stands for -1,
    // costs 1 and not 255. The type byte at index 0 is left out.
    const auto cost = [bytes](const uint8_t* filtered) {
        uint64_t sum = 0;
        for (std::size_t i = 1; i <= bytes; ++i)
            sum += uint64_t(std::abs(int(int8_t(filtered[i]))));
        return sum;
    };
    filterRow(0, row, above, bytes, bpp, out);
    uint64_t best = cost(out);
    for (int type = 1; type < 5; ++type) {
        filterRow(type, row, above, bytes, bpp, scratch.data());
        const uint64_t sum = cost(scratch.data());
        // Only a strictly smaller sum replaces the row in out, so on a tie the lower filter number
        // stays. The choice depends on nothing but the two rows and the level, which lets
        // deflateBand reproduce another band's bytes.
        if (sum < best) {
            best = sum;
            std::memcpy(out, scratch.data(), bytes + 1);
        }
    }
}

// The filtered bytes of rows [first, end), each row with its type byte first.
std::vector<uint8_t> filteredRows(FIBITMAP* bitmap, const Layout& layout, unsigned first, unsigned end, int level)
{
    const std::size_t bytes = layout.rowBytes();
    const std::size_t bpp = layout.pixelBytes();
    std::vector<uint8_t> filtered((bytes + 1) * (end - first));
    std::vector<uint8_t> above(bytes, 0);
    std::vector<uint8_t> row(bytes);
    std::vector<uint8_t> scratch;
    // A band's first row is filtered against the real row above it, as if the image had not been
    // cut. For the top of the image the zeros stay, which is what PNG prescribes there.
    if (first > 0)
        readRow(bitmap, layout, first - 1, above.data());
    for (unsigned y = first; y < end; ++y) {
        readRow(bitmap, layout, y, row.data());
        filterBest(row.data(), above.data(), bytes, bpp, level, filtered.data() + (bytes + 1) * (y - first), scratch);
        // The row just handled becomes the one above without a copy; the old buffer is overwritten
        // whole by the next readRow.
        std::swap(row, above);
    }
    return filtered;
}

// One task's share of the rows, from first up to but not including end, and its result. A band
// starts as not ok, so an early return counts as a failure.
struct Band {
    unsigned first = 0;
    unsigned end = 0;
    std::vector<uint8_t> deflated;
    uLong adler = 1;
    uLong length = 0;
    bool ok = false;
};

void deflateBand(FIBITMAP* bitmap, const Layout& layout, int level, Band& band, bool last)
{
    const std::vector<uint8_t> data = filteredRows(bitmap, layout, band.first, band.end, level);
    band.length = uLong(data.size());
    // The checksum covers the filtered bytes before compression, as zlib requires. It is kept per
    // band with the length, from which write combines the total.
    band.adler = adler32(1L, data.data(), uInt(data.size()));

    z_stream stream{};
    // Negative window bits mean raw deflate without header or checksum; write adds those once for
    // the whole stream.
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    if (band.first > 0) {
        // The previous band's last bytes, filtered as that band filtered them,
        // let this band refer back across the join as one deflate would.
        const std::size_t rowBytes = layout.rowBytes() + 1;
        // Takes as many rows as are needed to fill the window, rounded up, but no more than exist.
        // With 3001 bytes per filtered row that is 11 rows or 33011 bytes, of which the last 32768
        // are used.
        const unsigned rows = unsigned(std::min<std::size_t>(band.first, (DictionaryBytes + rowBytes - 1) / rowBytes));
        const std::vector<uint8_t> before = filteredRows(bitmap, layout, band.first - rows, band.first, level);
        const std::size_t take = std::min<std::size_t>(before.size(), DictionaryBytes);
        deflateSetDictionary(&stream, before.data() + before.size() - take, uInt(take));
    }
    band.deflated.resize(deflateBound(&stream, uLong(data.size())) + 16);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = uInt(data.size());
    stream.next_out = band.deflated.data();
    stream.avail_out = uInt(band.deflated.size());
    // A sync flush ends the band on a byte boundary without marking the end of the stream, so the
    // next band can follow directly. Only the last band may finish it; a decoder would stop there.
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    int status = Z_OK;
    for (;;) {
        status = deflate(&stream, flush);
        // For a band that is not last, spare output room shows that the flush is complete; a full
        // buffer may mean that bytes are still waiting.
        if (status == Z_STREAM_END || (status == Z_OK && stream.avail_in == 0 && stream.avail_out > 0 && !last))
            break;
        if (status != Z_OK && status != Z_BUF_ERROR)
            break;
        // The buffer may move when it grows, so the write position is kept as an offset and the
        // pointer is set anew.
        const std::size_t used = band.deflated.size() - stream.avail_out;
        band.deflated.resize(band.deflated.size() * 2);
        stream.next_out = band.deflated.data() + used;
        stream.avail_out = uInt(band.deflated.size() - used);
    }
    band.ok = last ? status == Z_STREAM_END : (status == Z_OK && stream.avail_in == 0);
    band.deflated.resize(band.deflated.size() - stream.avail_out);
    band.deflated.shrink_to_fit(); // the bands wait for the file in their compressed size
    deflateEnd(&stream);
}

void putBigEndian(std::string& out, uint32_t value)
{
    out.push_back(char(value >> 24));
    out.push_back(char((value >> 16) & 0xff));
    out.push_back(char((value >> 8) & 0xff));
    out.push_back(char(value & 0xff));
}

class ChunkWriter {
public:
    ChunkWriter(FreeImageIO* io, fi_handle handle) : m_io(io), m_handle(handle) {}

    bool raw(const void* data, std::size_t size)
    {
        // After one failed write nothing more is sent, so callers may ignore the results in
        // between and look at the last one.
        m_ok = m_ok && (size == 0 || m_io->write_proc(const_cast<void*>(data), 1, unsigned(size), m_handle) == size);
        return m_ok;
    }
    // A chunk whose data is the concatenation of the parts.
    bool chunk(const char type[4], std::initializer_list<std::pair<const uint8_t*, std::size_t>> parts)
    {
        std::size_t length = 0;
        for (const auto& part : parts)
            length += part.second;
        // PNG limits a chunk's length to 31 bits. The check comes before the first byte, so no
        // chunk is begun that cannot be described.
        if (length > 0x7fffffffu)
            return m_ok = false;
        std::string head;
        putBigEndian(head, uint32_t(length));
        head.append(type, 4);
        // The checksum covers the type and the data but not the length.
        uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type), 4);
        raw(head.data(), head.size());
        for (const auto& part : parts) {
            crc = crc32(crc, part.first, uInt(part.second));
            raw(part.first, part.second);
        }
        std::string tail;
        putBigEndian(tail, uint32_t(crc));
        return raw(tail.data(), tail.size());
    }
    bool chunk(const char type[4], const std::string& data)
    {
        return chunk(type, {{reinterpret_cast<const uint8_t*>(data.data()), data.size()}});
    }

private:
    FreeImageIO* m_io;
    fi_handle m_handle;
    bool m_ok = true;
};

// The text of an ASCII tag, up to its first zero byte.
std::string tagText(FITAG* tag)
{
    const char* value = static_cast<const char*>(FreeImage_GetTagValue(tag));
    if (!value)
        return std::string();
    const std::size_t length = FreeImage_GetTagLength(tag);
    // The tag's length bounds the search, so a value without a closing zero byte is not read past
    // its end.
    return std::string(value, strnlen(value, length));
}

// Comments as tEXt chunks and the XMP packet as an iTXt chunk, as FreeImage
// writes them.
bool writeMetadata(FIBITMAP* bitmap, ChunkWriter& writer)
{
    FITAG* tag = nullptr;
    if (FIMETADATA* search = FreeImage_FindFirstMetadata(FIMD_XMP, bitmap, &tag)) {
        do {
            // In a do-while loop, continue goes on to the condition, so a skipped tag still moves
            // the search forward.
            if (std::strcmp(FreeImage_GetTagKey(tag), "XMLPacket") != 0)
                continue;
            std::string data("XML:com.adobe.xmp");
            data.append(3, '\0'); // keyword end, not compressed, method
            data.append(2, '\0'); // no language, no translated keyword
            data += tagText(tag);
            writer.chunk("iTXt", data);
        } while (FreeImage_FindNextMetadata(search, &tag));
        FreeImage_FindCloseMetadata(search);
    }
    if (FIMETADATA* search = FreeImage_FindFirstMetadata(FIMD_COMMENTS, bitmap, &tag)) {
        do {
            std::string key = FreeImage_GetTagKey(tag);
            // PNG keywords have 1 to 79 bytes; comments with other keys are left out.
            if (key.empty() || key.size() > 79)
                continue;
            std::string data = key;
            data.push_back('\0');
            data += tagText(tag);
            writer.chunk("tEXt", data);
        } while (FreeImage_FindNextMetadata(search, &tag));
        FreeImage_FindCloseMetadata(search);
    }
    // Writes nothing and only reports whether all writes so far have succeeded.
    return writer.raw(nullptr, 0);
}

} // namespace

// The flag for no compression wins over the level in the low four bits. Otherwise 1 to 9 are taken
// as they are, and 0 or 10 to 15 mean 6.
int PngBandWriter::compressionLevel(int flags)
{
    if (flags & PngNoCompression)
        return 0;
    const int level = flags & 0x0f;
    return level >= 1 && level <= 9 ? level : 6; // FreeImage's default is zlib's, level 6
}

bool PngBandWriter::canWrite(FIBITMAP* bitmap, int flags)
{
    Layout layout;
    if ((flags & PngInterlaced) || !layoutOf(bitmap, layout))
        return false;
    // A background colour or an ICC profile would need a chunk that write does not produce. Such
    // bitmaps are refused here so that the information is not dropped unnoticed.
    if (FreeImage_HasBackgroundColor(bitmap))
        return false;
    const FIICCPROFILE* profile = FreeImage_GetICCProfile(bitmap);
    return !profile || profile->size == 0;
}

// A false result before the first raw call leaves the output untouched; after that, part of the
// file may already have been written.
bool PngBandWriter::write(FIBITMAP* bitmap, int flags, FreeImageIO* io, fi_handle handle)
{
    Layout layout;
    if (!io || !canWrite(bitmap, flags) || !layoutOf(bitmap, layout))
        return false;
    const int level = compressionLevel(flags);

    const std::size_t rowBytes = layout.rowBytes() + 1;
    // A row longer than BandBytes would give zero rows, so a band holds at least one. The band
    // count is rounded up: 1000 rows at 300 per band make 4 bands, the last with 100 rows.
    const unsigned rowsPerBand = unsigned(std::max<std::size_t>(1, BandBytes / rowBytes));
    std::vector<Band> bands((layout.height + rowsPerBand - 1) / rowsPerBand);
    for (std::size_t i = 0; i < bands.size(); ++i) {
        bands[i].first = unsigned(i) * rowsPerBand;
        bands[i].end = std::min(layout.height, bands[i].first + rowsPerBand);
    }
    tbb::parallel_for(std::size_t(0), bands.size(), [&](std::size_t i) {
        deflateBand(bitmap, layout, level, bands[i], i + 1 == bands.size());
    });
    uLong adler = 1;
    // Stops before anything is written if a band failed. The checksums are joined in row order,
    // since the result depends on it.
    for (const Band& band : bands) {
        if (!band.ok)
            return false;
        adler = adler32_combine(adler, band.adler, z_off_t(band.length));
    }

    ChunkWriter writer(io, handle);
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    writer.raw(signature, sizeof signature);
    std::string header;
    putBigEndian(header, layout.width);
    putBigEndian(header, layout.height);
    header.push_back(char(layout.depth));
    header.push_back(char(layout.colourType));
    header.append(3, '\0'); // deflate, adaptive filtering, not interlaced
    writer.chunk("IHDR", header);

    const unsigned dotsX = FreeImage_GetDotsPerMeterX(bitmap);
    const unsigned dotsY = FreeImage_GetDotsPerMeterY(bitmap);
    // The resolution is written only when both directions are known; zero means it is not set.
    if (dotsX > 0 && dotsY > 0) {
        std::string physical;
        putBigEndian(physical, dotsX);
        putBigEndian(physical, dotsY);
        physical.push_back('\1'); // per metre
        writer.chunk("pHYs", physical);
    }
    writeMetadata(bitmap, writer);

    // The zlib header: a 32 KiB window and the level's class, then the
    // bands as one IDAT each, the checksum of all rows closing the last.
    const int levelClass = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    uint8_t zlibHeader[2] = {0x78, uint8_t(levelClass << 6)};
    // The header, read as one 16-bit number, must be a multiple of 31. For level 6 it starts as
    // 0x7880, which leaves 3, so 28 is added and the second byte becomes 0x9c. The outer remainder
    // turns 31 into 0 when the number already fits.
    zlibHeader[1] = uint8_t(zlibHeader[1] + (31 - ((zlibHeader[0] << 8) + zlibHeader[1]) % 31) % 31);
    const uint8_t checksum[4] = {uint8_t(adler >> 24), uint8_t((adler >> 16) & 0xff), uint8_t((adler >> 8) & 0xff),
                                 uint8_t(adler & 0xff)};
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const bool first = i == 0;
        const bool last = i + 1 == bands.size();
        // Parts not wanted have length 0 but still a real pointer: crc32 restarts from its initial
        // value when given a null one. An image of a single band gets the header and the checksum
        // in the same chunk.
        writer.chunk("IDAT", {{zlibHeader, first ? 2u : 0u},
                              {bands[i].deflated.data(), bands[i].deflated.size()},
                              {checksum, last ? 4u : 0u}});
    }
    // The writer keeps any earlier failure, so this result speaks for the whole file.
    return writer.chunk("IEND", std::string());
}

} // namespace Tev::Image::Plugins

/*
 * Turns one plane of a surface into big-endian channel bytes, either raw or packed row by row.
 * ImageData chooses the path: dataLength() and write() both ask compressionMethod(), so they agree
 * on the method even when packing has to be given up. Packing is done once and its result kept in
 * the compressor, where those calls share it until a setter changes the surface, plane, rectangle,
 * depth or method. Both paths build their samples with appendSample().
 */
#include "psd/PsdImageData.h"

#include "psd/PsdStream.h"

#include "image/core/Half.h"

#include <QIODevice>

#include <cstring>

namespace Tev::Archive::Psd {

using namespace Tev::Surfaces;

namespace {

void appendBigEndian16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// Copies the bit pattern and sends the highest byte first: 1.0 is 0x3F800000 and becomes 3F 80 00
// 00.
void appendBigEndianFloat(std::vector<uint8_t>& out, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(bits >> shift));
}

// Appends one sample at `depth` bits; false when the source cannot be written
// at that depth.
bool appendSample(std::vector<uint8_t>& out, const uint8_t* component, uint32_t type, uint32_t depth)
{
    switch (type) {
    case CT_U8: {
        const uint8_t v = *component;
        // Multiplying by 257 repeats the byte, so 128 (0x80) becomes 32896 (0x8080) and 255
        // becomes 65535, the full 16-bit value.
        if (depth == 8)
            out.push_back(v);
        else if (depth == 16)
            appendBigEndian16(out, static_cast<uint16_t>(v * 257));
        else if (depth == 32)
            appendBigEndianFloat(out, static_cast<float>(v) / 255.0f);
        else
            return false;
        return true;
    }
    case CT_U16: {
        uint16_t v = 0;
        std::memcpy(&v, component, sizeof v);
        if (depth == 16)
            appendBigEndian16(out, v);
        else if (depth == 32)
            appendBigEndianFloat(out, static_cast<float>(v) / 65535.0f);
        else
            return false;
        return true;
    }
    case CT_HALF: {
        TevHalf16 h = 0;
        std::memcpy(&h, component, sizeof h);
        if (depth == 16)
            appendBigEndian16(out, halfToUInt16(h));
        else if (depth == 32)
            appendBigEndianFloat(out, halfToFloat(h));
        else
            return false;
        return true;
    }
    case CT_FLOAT: {
        float f = 0.0f;
        std::memcpy(&f, component, sizeof f);
        appendBigEndianFloat(out, f);
        return true;
    }
    default:
        return false;
    }
}

// Byte offset of `plane` inside a pixel, or -1 when the pixel has no such plane.
int planeOffset(uint32_t format, uint32_t plane)
{
    const uint32_t channels = channelCount(format);
    if (channels == 0)
        return -1;
    uint32_t position = plane;
    // A surface with one channel answers for whatever plane is asked, so a grey surface can supply
    // red, green and blue alike.
    if (channels == 1)
        position = 0;
    else if (plane >= channels)
        return -1;
    // In BGR order the first and third components trade places, while green and alpha stay. Plane
    // 0 of an 8-bit BGRA pixel is therefore at byte 2. Alpha must be left out, since 2 - 3 would
    // wrap around in unsigned arithmetic.
    if (isBGRFormat(format) && position != 1 && position != 3)
        position = 2 - position;
    return static_cast<int>(position * bytesPerComponent(format));
}

QRect surfaceBounds(const Surface& surface)
{
    return QRect(0, 0, static_cast<int>(surface.width()), static_cast<int>(surface.height()));
}

} // namespace

// Writes each run as a header byte of 1 - length and the value: 7 7 7 9 becomes FE 07 00 09. A
// header of 0 stands for one literal byte, so a row without repeats doubles in size. Runs stop at
// 127, which gives a header of -126 and keeps clear of -128, the PackBits no-operation. An empty
// row gives no bytes.
std::vector<uint8_t> packBitsRow(const uint8_t* bytes, size_t count)
{
    std::vector<uint8_t> packed;
    if (count == 0)
        return packed;
    auto appendRun = [&packed](uint8_t value, int length) {
        packed.push_back(static_cast<uint8_t>(1 - length));
        packed.push_back(value);
    };
    uint8_t value = bytes[0];
    int length = 1;
    for (size_t i = 1; i < count; ++i) {
        if (bytes[i] == value && length < 127) {
            ++length;
        } else {
            appendRun(value, length);
            value = bytes[i];
            length = 1;
        }
    }
    appendRun(value, length);
    return packed;
}

// Writes only the part of the rectangle that lies on the surface. Nothing to write, through an
// empty overlap or a plane the format lacks, counts as success; missing pixels, a sample that
// cannot be written at this depth or a failed device write give false.
bool writeRawChannel(QIODevice& device, const Surface& surface, uint32_t plane, const QRect& rectangle,
                     uint32_t depth)
{
    const uint32_t format = surface.pixelFormat();
    const uint32_t type = componentType(format);
    if (!surface.hasPixels() || type == CT_NONE)
        return false;
    const QRect clipped = rectangle.intersected(surfaceBounds(surface));
    const int offset = planeOffset(format, plane);
    if (clipped.isEmpty() || offset < 0)
        return true;
    const size_t pixelBytes = bytesPerPixel(format);
    std::vector<uint8_t> row;
    row.reserve(static_cast<size_t>(clipped.width()) * 4);
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        row.clear();
        const uint8_t* pixel = surface.row(static_cast<uint32_t>(y)) + static_cast<size_t>(clipped.left()) * pixelBytes;
        for (int x = 0; x < clipped.width(); ++x, pixel += pixelBytes) {
            if (!appendSample(row, pixel + offset, type, depth))
                return false;
        }
        if (!writeBytes(device, row))
            return false;
    }
    return true;
}

uint64_t PSDSurfaceRLECompressor::CompressionResult::size()
{
    if (mSize == 0) {
        uint64_t sum = 0;
        for (const auto& row : mPackedRows)
            sum += row.size();
        // Two bytes of length per row, the packed rows, and a padding byte if their sum is odd:
        // rows of 4, 2 and 5 bytes take 6 + 11 + 1 = 18. The value is kept, so the rows must be
        // complete before the first call.
        mSize = 2 * mPackedRows.size() + sum + (sum % 2);
    }
    return mSize;
}

const std::vector<uint8_t>& PSDSurfaceRLECompressor::CompressionResult::serialize()
{
    if (mSerialized.empty() && !mPackedRows.empty()) {
        mSerialized.reserve(size());
        // The lengths of all rows come before the first row's data. Each must fit 16 bits;
        // ImageData does not get here with a longer row, because compressionMethod() then answers
        // PsdRaw.
        for (const auto& row : mPackedRows)
            appendBigEndian16(mSerialized, static_cast<uint16_t>(row.size()));
        for (const auto& row : mPackedRows)
            mSerialized.insert(mSerialized.end(), row.begin(), row.end());
        if (mSerialized.size() % 2 != 0)
            mSerialized.push_back(0);
    }
    return mSerialized;
}

// Setting the same surface again keeps the packed result, so pixels changed in place are not
// noticed.
void PSDSurfaceRLECompressor::setSurface(const SurfaceSPtr& surface)
{
    if (surface != m_surface) {
        m_surface = surface;
        m_result.reset();
    }
}

void PSDSurfaceRLECompressor::setPlane(uint32_t plane)
{
    if (plane != m_plane) {
        m_plane = plane;
        m_result.reset();
    }
}

void PSDSurfaceRLECompressor::setRectangle(const QRect& rectangle)
{
    if (rectangle != m_rectangle) {
        m_rectangle = rectangle;
        m_result.reset();
    }
}

void PSDSurfaceRLECompressor::setDepth(uint32_t depth)
{
    if (depth != m_depth) {
        m_depth = depth;
        m_result.reset();
    }
}

// Packs on first use. A null outcome is not remembered, so the next call tries again.
PSDSurfaceRLECompressor::CompressionResultSPtr PSDSurfaceRLECompressor::result()
{
    if (!m_result)
        m_result = compress();
    return m_result;
}

// Crops, then extracts the plane, then converts the depth, so that each step handles only what the
// one before it left. The local surfaces stay alive to the end because `current` points at the
// latest of them.
PSDSurfaceRLECompressor::CompressionResultSPtr PSDSurfaceRLECompressor::compress() const
{
    if (!m_surface || !m_surface->hasPixels())
        return nullptr;
    const uint32_t targetFormat = m_depth == 8 ? uint32_t(PF_LUM8) : m_depth == 16 ? uint32_t(PF_LUM16) : m_depth == 32 ? uint32_t(PF_LUM32F) : 0u;
    if (targetFormat == 0)
        return nullptr;

    const Surface* current = m_surface.data();
    Surface cropped;
    // The rectangle must lie wholly on the surface. One that reaches past the edge gives null
    // here, whereas the raw path clips it.
    if (m_rectangle != surfaceBounds(*current)) {
        if (m_rectangle.isEmpty() || !surfaceBounds(*current).contains(m_rectangle))
            return nullptr;
        cropped = current->copyRegion(static_cast<uint32_t>(m_rectangle.x()), static_cast<uint32_t>(m_rectangle.y()),
                                      static_cast<uint32_t>(m_rectangle.width()),
                                      static_cast<uint32_t>(m_rectangle.height()));
        current = &cropped;
    }
    Surface plane;
    if (channelCount(current->pixelFormat()) >= 2) {
        current->extractChannel(plane, m_plane);
        current = &plane;
    }
    Surface converted;
    if (bitsPerComponent(current->pixelFormat()) != m_depth) {
        current->convertTo(converted, targetFormat);
        current = &converted;
    }
    if (!current->hasPixels() || current->pixelFormat() != targetFormat)
        return nullptr;

    auto result = std::make_shared<CompressionResult>();
    result->mPackedRows.reserve(current->height());
    std::vector<uint8_t> bigEndian;
    for (uint32_t y = 0; y < current->height(); ++y) {
        bigEndian.clear();
        const uint8_t* row = current->row(y);
        for (uint32_t x = 0; x < current->width(); ++x)
            appendSample(bigEndian, row + x * (m_depth / 8), componentType(targetFormat), m_depth);
        result->mPackedRows.push_back(packBitsRow(bigEndian.data(), bigEndian.size()));
        // A row's length field has two bytes, but packing can double a row: 40000 bytes without
        // repeats become 80000. The flag lets ImageData fall back to raw data.
        if (result->mPackedRows.back().size() > 0xFFFF)
            result->mRowTooLong = true;
    }
    return result;
}

ImageData::ImageData(const SurfaceSPtr& surface, uint32_t plane, const QRect& rectangle, uint32_t depth)
    : m_surface(surface), m_plane(plane), m_rectangle(rectangle), m_depth(depth)
{
    m_compressor.setSurface(surface);
    m_compressor.setPlane(plane);
    m_compressor.setRectangle(rectangle);
    m_compressor.setDepth(depth);
}

void ImageData::setCompressionMethod(uint32_t method)
{
    if (method != mCompressionMethod) {
        mCompressionMethod = method;
        m_compressor.dropResult();
    }
}

// The depth is held here for the raw path and in the compressor for the packed one, so both must
// change together.
void ImageData::setDepth(uint32_t depth)
{
    m_depth = depth;
    m_compressor.setDepth(depth);
}

void ImageData::setRectangle(const QRect& rectangle)
{
    m_rectangle = rectangle;
    m_compressor.setRectangle(rectangle);
}

// May pack the whole channel to find the answer, since only the packed rows show whether their
// lengths fit. One row that is too long makes the entire channel raw.
uint32_t ImageData::compressionMethod()
{
    if (mCompressionMethod == PsdRLE && hasPixels()) {
        const auto result = m_compressor.result();
        if (result && result->mRowTooLong)
            return PsdRaw;
    }
    return mCompressionMethod;
}

QRect ImageData::clippedRectangle() const
{
    return m_rectangle.intersected(surfaceBounds(*m_surface));
}

// Leaves out the two bytes of the compression field. A raw area of 100 x 50 pixels at 16 bits
// gives 2 * 100 * 50 = 10000; the factors are widened to 64 bits first, so that large surfaces do
// not overflow.
uint64_t ImageData::dataLength()
{
    if (!hasPixels())
        return 0;
    if (compressionMethod() == PsdRLE) {
        const auto result = m_compressor.result();
        return result ? result->size() : 0;
    }
    const QRect clipped = clippedRectangle();
    if (clipped.isEmpty())
        return 0;
    return uint64_t(m_depth / 8) * uint64_t(clipped.width()) * uint64_t(clipped.height());
}

bool ImageData::write(QIODevice& device)
{
    const uint32_t method = compressionMethod();
    bool ok = true;
    if (m_writeCompressionField)
        ok = writeUInt16(device, static_cast<uint16_t>(method));
    if (!hasPixels())
        return ok;
    if (method == PsdRaw)
        return writeRawChannel(device, *m_surface, m_plane, m_rectangle, m_depth) && ok;
    const auto result = m_compressor.result();
    // Without a packed result only the compression field, if enabled, goes out, which matches the
    // length of 0 from dataLength().
    if (!result)
        return ok;
    return writeBytes(device, result->serialize()) && ok;
}

} // namespace Tev::Archive::Psd

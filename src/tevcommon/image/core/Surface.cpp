/*
 * Implements a pixel surface: a pointer to row 0, a description with a signed pitch, and an
 * optional deleter that marks ownership. Regions and views share the pixels of their parent
 * without a deleter, and most copying is built from them: a region is cut out and copyPixelsTo
 * moves its rows. A negative pitch means the rows run towards lower addresses, so code that needs
 * the whole block starts from blockStart instead of the data pointer. Unusable sizes raise
 * parameter exceptions through the image logger, while several operations simply return when there
 * are no pixels.
 */
#include "image/core/Surface.h"

#include "image/core/Half.h"
#include "image/core/ImageLogger.h"
#include "image/core/PixelLoop.h"

#include "core/Exception.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace Tev::Surfaces {

using namespace Detail;

namespace {

// Negates in unsigned arithmetic, since the lowest int64_t has no positive counterpart and
// negating it directly would overflow.
uint64_t absolute(int64_t value)
{
    return value < 0 ? static_cast<uint64_t>(0) - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

} // namespace

Surface::Surface() = default;

// Without a deleter the surface only refers to the memory, which must stay valid for as long as
// the surface is used.
Surface::Surface(void* data, const SurfaceDescription& description)
    : m_data(static_cast<uint8_t*>(data))
    , m_description(description)
{
}

Surface::Surface(void* data, const SurfaceDescription& description, Deleter deleter)
    : m_data(static_cast<uint8_t*>(data))
    , m_description(description)
    , m_deleter(std::move(deleter))
{
}

Surface::Surface(Surface&& other) noexcept
    : m_data(other.m_data)
    , m_description(other.m_description)
    , m_deleter(std::move(other.m_deleter))
{
    // Clearing both leaves the source without pixels or ownership; a deleter left behind could
    // free the block a second time.
    other.m_data = nullptr;
    other.m_deleter = nullptr;
}

Surface& Surface::operator=(Surface&& other) noexcept
{
    if (this != &other) {
        Surface previous(std::move(*this));
        m_data = other.m_data;
        m_description = other.m_description;
        m_deleter = std::move(other.m_deleter);
        other.m_data = nullptr;
        other.m_deleter = nullptr;
        // `previous` releases the old contents after the new ones are in place.
    }
    return *this;
}

Surface::~Surface()
{
    release();
}

// A pitch of 0 asks for rows without padding, and a negative one for bottom-up storage. Size
// errors are thrown before the old pixels are released, so the surface is then unchanged; if the
// memory request itself fails, the old pixels are already gone and the surface is left empty.
void Surface::allocate(const SurfaceDescription& description, size_t alignment)
{
    const uint64_t rowSize = static_cast<uint64_t>(description.width) * bytesPerPixel(description.pixelFormat);
    const uint64_t pitchSize = absolute(description.pitch);
    if (pitchSize != 0 && pitchSize < rowSize) {
        Tev::Exception::throwParameterException<1>(
            Tev::Image::imageLogger(), "Surface",
            "Tev::Surfaces::Surface::allocate(): pitch of " + std::to_string(description.pitch) +
                " bytes is smaller than a row of " + std::to_string(rowSize) + " bytes");
    }
    const uint64_t stride = pitchSize != 0 ? pitchSize : rowSize;
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) / 2;
    // Dividing the limit avoids multiplying first, because stride x height could wrap in 64 bits
    // and pass as a small number.
    if (description.height != 0 && stride > limit / description.height) {
        Tev::Exception::throwParameterException<2>(
            Tev::Image::imageLogger(), "Surface",
            "Tev::Surfaces::Surface::allocate(): " + std::to_string(description.width) + " x " +
                std::to_string(description.height) + " pixels with rows of " + std::to_string(stride) +
                " bytes are too large");
    }
    const uint64_t total = stride * description.height;

    reset();
    m_description = description;
    m_description.pitch = description.pitch < 0 ? -static_cast<int64_t>(stride) : static_cast<int64_t>(stride);
    // A surface with zero width or height keeps its description but has no pixels, and this is not
    // an error.
    if (total == 0)
        return;

    const std::align_val_t align{std::max<size_t>(alignment, alignof(std::max_align_t))};
    void* block = ::operator new(static_cast<size_t>(total), align, std::nothrow);
    if (!block) {
        m_description.init();
        Tev::Exception::throwParameterException<3>(Tev::Image::imageLogger(), "Surface",
                                                   "Tev::Surfaces::Surface::allocate(): cannot allocate " +
                                                       std::to_string(total) + " bytes of pixels");
    }
    // Captures the block address, not m_data, which may point at the last row in memory or be
    // moved by flipVertical. The alignment must be the one given to operator new.
    m_deleter = [block, align]() { ::operator delete(block, align); };
    m_data = static_cast<uint8_t*>(block);
    // Row 0 of a bottom-up surface is the last in memory: with 4 rows and a stride of 16, m_data
    // starts 48 bytes into the block.
    if (description.pitch < 0)
        m_data += stride * (description.height - 1);
}

// Ownership travels with the pixels, so nothing is released or copied.
void Surface::swap(Surface& other) noexcept
{
    std::swap(m_data, other.m_data);
    std::swap(m_description, other.m_description);
    std::swap(m_deleter, other.m_deleter);
}

void Surface::release()
{
    if (m_deleter) {
        // The member is emptied before the call, so the deleter cannot run twice even if it
        // reaches this surface again. m_data is left as it was; reset clears it.
        Deleter deleter = std::move(m_deleter);
        m_deleter = nullptr;
        deleter();
    }
}

void Surface::reset()
{
    release();
    m_data = nullptr;
    m_description.init();
}

// Pixel bytes of one row without padding, whereas byteSize counts the full pitch of each row.
size_t Surface::rowBytes() const
{
    return static_cast<size_t>(bytesPerPixel(m_description.pixelFormat)) * m_description.width;
}

size_t Surface::byteSize() const
{
    return static_cast<size_t>(absolute(m_description.pitch) * m_description.height);
}

// The lowest address of the pixels. With a pitch of -16 and 4 rows it lies 48 bytes below m_data.
uint8_t* Surface::blockStart() const
{
    if (!m_data || m_description.pitch >= 0 || m_description.height == 0)
        return m_data;
    return m_data + m_description.pitch * static_cast<int64_t>(m_description.height - 1);
}

// The result shares the pixels and pitch and owns nothing, so it must not outlive this surface's
// memory. The rectangle is not checked against the size; callers must keep it inside.
Surface Surface::region(uint32_t x, uint32_t y, uint32_t width, uint32_t height) const
{
    if (!m_data)
        return Surface();
    SurfaceDescription description = m_description;
    description.width = width;
    description.height = height;
    uint8_t* start = m_data + static_cast<int64_t>(x) * bytesPerPixel(m_description.pixelFormat) +
                     static_cast<int64_t>(y) * m_description.pitch;
    return Surface(start, description);
}

Surface Surface::view() const
{
    return region(0, 0, m_description.width, m_description.height);
}

// The right and bottom edges are exclusive: left 2 and right 5 give a width of 3. Right must not
// be less than left, nor bottom less than top, or the unsigned difference wraps.
Surface Surface::regionOfBox(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) const
{
    return region(left, top, right - left, bottom - top);
}

// Moves no pixels: row 0 becomes the old last row and the pitch changes sign. Calling it twice
// restores the surface, and the deleter still frees the right block.
void Surface::flipVertical()
{
    if (m_description.height > 0)
        m_data += m_description.pitch * static_cast<int64_t>(m_description.height - 1);
    m_description.pitch = -m_description.pitch;
}

void Surface::copyPixelsTo(Surface& destination) const
{
    if (!m_data || m_description.width == 0 || m_description.height == 0)
        return;
    // Only the pixel size must match, not the format, because bytes are copied without conversion.
    // A larger destination is accepted and filled from its top left corner.
    if (!destination.m_data || destination.width() < width() || destination.height() < height() ||
        bytesPerPixel(destination.pixelFormat()) != bytesPerPixel(pixelFormat())) {
        Tev::Exception::throwParameterException<4>(
            Tev::Image::imageLogger(), "Surface",
            "Tev::Surfaces::Surface::copyPixelsTo(): destination of " + std::to_string(destination.width()) + " x " +
                std::to_string(destination.height()) + " " + pixelFormatName(destination.pixelFormat()) +
                " cannot take " + std::to_string(width()) + " x " + std::to_string(height()) + " " +
                pixelFormatName(pixelFormat()));
    }
    const size_t bytes = rowBytes();
    // Copies row by row because the two pitches may differ in size and sign. The rows must not
    // overlap, as memcpy requires.
    for (uint32_t y = 0; y < m_description.height; ++y)
        std::memcpy(destination.row(y), row(y), bytes);
}

Surface Surface::copyRegion(uint32_t x, uint32_t y, uint32_t width, uint32_t height) const
{
    const Surface source = region(x, y, width, height);
    if (!source.m_data || width == 0 || height == 0)
        return Surface();
    SurfaceDescription description = source.m_description;
    // The copy does not inherit the parent's stride, which could be far wider than the region; the
    // sign of the old pitch is passed on for the row direction.
    description.pitch = packedPitch(width, description.pixelFormat, m_description.pitch >= 0);
    Surface copy;
    copy.allocate(description, SurfaceAlignment);
    source.copyPixelsTo(copy);
    return copy;
}

// All or nothing: a source that does not fit completely is silently not pasted. The sums are
// 64-bit so that a large x or y cannot wrap and seem to fit.
void Surface::pasteInto(Surface& destination, uint32_t x, uint32_t y) const
{
    const uint64_t right = static_cast<uint64_t>(x) + width();
    const uint64_t bottom = static_cast<uint64_t>(y) + height();
    if (width() == 0 || height() == 0 || x >= destination.width() || y >= destination.height() ||
        right > destination.width() || bottom > destination.height() || !destination.m_data || !m_data)
        return;
    Surface target = destination.region(x, y, width(), height());
    copyPixelsTo(target);
}

// Copies only the part that falls inside the destination. A source 100 wide at x = -30 in a
// destination 50 wide gives left 0 and right 50, so 50 columns are taken, starting at source
// column 30.
void Surface::pasteIntoClipped(Surface& destination, int32_t x, int32_t y) const
{
    if (!m_data || !destination.m_data)
        return;
    // 64-bit arithmetic: sizes near 2^31 cannot wrap.
    const int64_t right = std::min<int64_t>(destination.width(), static_cast<int64_t>(x) + width());
    const int64_t left = std::max<int64_t>(x, 0);
    if (right < left)
        return;
    const int64_t bottom = std::min<int64_t>(destination.height(), static_cast<int64_t>(y) + height());
    const int64_t top = std::max<int64_t>(y, 0);
    if (bottom < top)
        return;
    const uint32_t sizeX = static_cast<uint32_t>(right - left);
    const uint32_t sizeY = static_cast<uint32_t>(bottom - top);
    if (sizeX == 0 || sizeY == 0)
        return;
    // Widening before the negation matters for the lowest int32_t, which cannot be negated in 32
    // bits.
    const Surface source = region(x < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(x)) : 0,
                                  y < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(y)) : 0, sizeX, sizeY);
    Surface target = destination.region(static_cast<uint32_t>(left), static_cast<uint32_t>(top), sizeX, sizeY);
    source.copyPixelsTo(target);
}

// Encodes the colour once into the first pixel, repeats that pixel along the first row, then
// copies this row to the others. Padding after each row is left alone.
void Surface::fill(float c0, float c1, float c2, float c3)
{
    const uint32_t format = pixelFormat();
    if (!m_data || format == PF_UNKNOWN || width() == 0 || height() == 0)
        return;
    const float colour[4] = {c0, c1, c2, c3};
    const uint32_t channels = channelCount(format);
    uint8_t* first = m_data;
    for (uint32_t c = 0; c < channels; ++c) {
        switch (componentType(format)) {
        case CT_U8:
            first[c] = floatToUInt8(colour[c]);
            break;
        case CT_U16:
            store<uint16_t>(first + 2 * c, floatToUInt16(colour[c]));
            break;
        case CT_HALF:
            store<TevHalf16>(first + 2 * c, floatToHalf(colour[c]));
            break;
        case CT_FLOAT:
            store<float>(first + 4 * c, colour[c]);
            break;
        }
    }
    // The colour arrives in red, green, blue order. The swap exchanges single bytes, so it depends
    // on BGR formats having 8-bit components.
    if (isBGRFormat(format))
        std::swap(first[0], first[2]);
    const size_t pixelSize = bytesPerPixel(format);
    for (uint32_t x = 1; x < width(); ++x)
        std::memcpy(first + x * pixelSize, first, pixelSize);
    const size_t bytes = rowBytes();
    for (uint32_t y = 1; y < height(); ++y)
        std::memcpy(row(y), first, bytes);
}

// Starts at the lowest address so that bottom-up surfaces are covered too; the bytes between the
// rows are zeroed as well.
void Surface::clearPixels()
{
    if (m_data)
        std::memset(blockStart(), 0, byteSize());
}

void Surface::extractChannel(Surface& destination, uint32_t channelIndex) const
{
    const uint32_t format = pixelFormat();
    const uint32_t channels = channelCount(format);
    if (!m_data || channels == 0)
        return;
    // An index past the end selects the last channel, so 3 on a two-channel format reads channel
    // 1. For BGR formats the indices 0 and 2 are exchanged, so 0 still means red.
    uint32_t position = std::min(channelIndex, channels - 1);
    if (isBGRFormat(format)) {
        if (channelIndex == 0)
            position = 2;
        else if (channelIndex == 2)
            position = 0;
    }
    const uint32_t type = componentType(format);
    // An empty destination is allocated here with one channel of the same component type; an
    // existing one is reused.
    if (!destination.m_data) {
        SurfaceDescription description(width(), height(), formatFor(type, 1));
        description.alphaFormat = AF_OPAQUE;
        description.colorSpace = colorSpace();
        destination.allocate(description, SurfaceAlignment);
        if (!destination.m_data)
            return;
    }
    const uint32_t target = destination.pixelFormat();
    // A destination with another channel count or component type is left untouched and no error is
    // raised, unlike one that is too small, which throws.
    if (channelCount(target) != 1 || componentType(target) != type)
        return;
    checkSameSize(destination, "extractChannel");
    const size_t componentSize = bytesPerComponent(format);
    const size_t offset = position * componentSize;
    forEachPixel(*this, destination,
                 [offset, componentSize](const uint8_t* s, uint8_t* d) { std::memcpy(d, s + offset, componentSize); });
}

// Stops at the first pixel whose alpha is not exactly opaque. Formats without four channels report
// false.
bool Surface::hasTransparency() const
{
    const uint32_t format = pixelFormat();
    if (!m_data || channelCount(format) != 4)
        return false;
    const uint32_t type = componentType(format);
    const size_t pixelSize = bytesPerPixel(format);
    const size_t alphaOffset = 3 * bytesPerComponent(format);
    for (uint32_t y = 0; y < height(); ++y) {
        const uint8_t* p = row(y) + alphaOffset;
        for (uint32_t x = 0; x < width(); ++x, p += pixelSize) {
            switch (type) {
            case CT_U8:
                if (*p != 255)
                    return true;
                break;
            case CT_U16:
                if (load<uint16_t>(p) != 65535)
                    return true;
                break;
            case CT_HALF:
                // 0x3C00 is the half for 1.0.
                if (load<TevHalf16>(p) != 0x3C00)
                    return true;
                break;
            default:
                // Written as a negated equality; NaN and values above 1 therefore count as
                // transparent too.
                if (!(load<float>(p) == 1.0f))
                    return true;
                break;
            }
        }
    }
    return false;
}

// Despite the name, a larger destination passes; only a smaller width or height throws.
void Surface::checkSameSize(const Surface& destination, const char* method) const
{
    if (destination.width() < width() || destination.height() < height()) {
        Tev::Exception::throwParameterException<5>(
            Tev::Image::imageLogger(), "Surface",
            std::string("Tev::Surfaces::Surface::") + method + "(): destination of " +
                std::to_string(destination.width()) + " x " + std::to_string(destination.height()) +
                " is smaller than the source of " + std::to_string(width()) + " x " + std::to_string(height()));
    }
}

SurfaceSPtr newSurfaceSPtr()
{
    return SurfaceSPtr::create();
}

SurfaceSPtr makeSurfaceSPtr(Surface& surface)
{
    if (!surface.hasPixels())
        return SurfaceSPtr();
    SurfaceSPtr result = SurfaceSPtr::create();
    // Takes the pixels out of the argument, which is left with the new surface's initial contents.
    // Without pixels the argument is untouched and the result is an empty pointer.
    result->swap(surface);
    return result;
}

} // namespace Tev::Surfaces

// The CPU pixel buffer of the whole system: pixels in one of 18 formats, owned
// or viewed, with explicit copies, conversions, colour transfer and resizing.
// A surface carries no lock: one thread uses it at a time.
#pragma once

#include "image/core/SurfaceDescription.h"

#include <QSharedPointer>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

namespace Tev::Surfaces {

// Every surface the system allocates is aligned like this.
constexpr size_t SurfaceAlignment = 64;

class Surface {
public:
    using Deleter = std::function<void()>;

    Surface();
    // A view over memory owned elsewhere: it must not outlive that memory.
    Surface(void* data, const SurfaceDescription& description);
    // Takes over memory owned elsewhere, released through `deleter`.
    Surface(void* data, const SurfaceDescription& description, Deleter deleter);
    Surface(Surface&& other) noexcept;
    Surface& operator=(Surface&& other) noexcept;
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    ~Surface();

    // Replaces the contents by new, uninitialised pixels. A zero width or height
    // leaves no pixels; a pitch smaller than a row, or a size no process can
    // hold, throws a ParameterException.
    void allocate(const SurfaceDescription& description, size_t alignment = SurfaceAlignment);
    void swap(Surface& other) noexcept;
    void release();
    void reset();

    uint8_t* data() const { return m_data; }
    bool hasPixels() const { return m_data != nullptr; }
    const SurfaceDescription& description() const { return m_description; }
    uint32_t width() const { return m_description.width; }
    uint32_t height() const { return m_description.height; }
    int64_t pitch() const { return m_description.pitch; }
    uint32_t pixelFormat() const { return m_description.pixelFormat; }
    uint32_t alphaFormat() const { return m_description.alphaFormat; }
    uint32_t colorSpace() const { return m_description.colorSpace; }
    uint32_t flags() const { return m_description.flags; }
    bool ownsPixels() const { return static_cast<bool>(m_deleter); }

    // Bytes of pixels in one row (not the pitch).
    size_t rowBytes() const;
    // |pitch| x height.
    size_t byteSize() const;
    uint8_t* row(uint32_t y) const { return m_data + static_cast<int64_t>(y) * m_description.pitch; }
    // The lowest address of the pixel block (the last image row when bottom-up).
    uint8_t* blockStart() const;

    // Views; no bounds check: callers keep the rectangle inside.
    Surface region(uint32_t x, uint32_t y, uint32_t width, uint32_t height) const;
    Surface view() const;
    Surface regionOfBox(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) const;
    void flipVertical();

    // Copies every row into `destination`, which must be at least as large and
    // have the same bytes per pixel (else a ParameterException).
    void copyPixelsTo(Surface& destination) const;
    Surface copyRegion(uint32_t x, uint32_t y, uint32_t width, uint32_t height) const;
    void pasteInto(Surface& destination, uint32_t x, uint32_t y) const;
    void pasteIntoClipped(Surface& destination, int32_t x, int32_t y) const;
    void fill(float c0, float c1, float c2, float c3);
    void clearPixels();
    void extractChannel(Surface& destination, uint32_t channelIndex) const;
    bool hasTransparency() const;

    // Pixel format conversion.
    void convertTo(Surface& destination, uint32_t pixelFormat, uint8_t ditherMask = 0) const;
    // `destination` must have this surface's size (else a ParameterException).
    void convertInto(Surface& destination, uint8_t ditherMask = 0) const;
    void swapRedBlue(Surface& destination) const;
    void swapRedBlueInto(Surface& destination) const;
    void convertChannels(Surface& destination, uint32_t channelCount) const;
    void toLuminance(Surface& destination) const { convertChannels(destination, 1); }
    void toLuminanceAlpha(Surface& destination) const { convertChannels(destination, 2); }
    void toRGB(Surface& destination) const { convertChannels(destination, 3); }
    void toRGBA(Surface& destination) const { convertChannels(destination, 4); }
    void convertComponentType(Surface& destination, uint32_t componentType, uint8_t ditherMask = 0) const;
    void convertToU8(Surface& destination, uint8_t ditherMask = 0) const;
    void convertToU16(Surface& destination, uint8_t ditherMask = 0) const;
    void convertToHalf(Surface& destination, uint8_t ditherMask = 0) const;
    void convertToFloat(Surface& destination, uint8_t ditherMask = 0) const;

    // Colour transfer; alpha is copied, never transformed.
    void toSRGB(Surface& destination) const;
    void toLinear(Surface& destination) const;
    void premultiply(Surface& destination) const;

    // Resizing: mode 1 filters linearly, any other mode with a box.
    void resize(Surface& destination, std::pair<uint32_t, uint32_t> size, int mode) const;
    void resize(Surface& destination, uint32_t width, uint32_t height, int mode) const;
    void resizeToFit(Surface& destination, std::pair<uint32_t, uint32_t> box, int mode) const;
    void resizeToFit(Surface& destination, uint32_t boxWidth, uint32_t boxHeight, int mode) const;

private:
    void checkSameSize(const Surface& destination, const char* method) const;
    // convertInto on one piece of the surface, on the calling thread.
    void convertBand(Surface& destination, uint8_t ditherMask = 0) const;
    void transfer(Surface& destination, bool encode) const;

    uint8_t* m_data = nullptr;
    SurfaceDescription m_description;
    Deleter m_deleter;
};

using SurfaceSPtr = QSharedPointer<Surface>;

SurfaceSPtr newSurfaceSPtr();
// Null when `surface` has no pixels (then it is untouched); else takes its contents.
SurfaceSPtr makeSurfaceSPtr(Surface& surface);

} // namespace Tev::Surfaces

namespace Tev::Image::Core {
using Surface = Tev::Surfaces::Surface;
using SurfaceSPtr = Tev::Surfaces::SurfaceSPtr;
} // namespace Tev::Image::Core

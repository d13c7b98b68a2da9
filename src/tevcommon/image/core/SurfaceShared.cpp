/*
 * Runs surface operations on a destination held by shared pointer. The simple cases hand
 * ensure(destination) to a method of Surface, and several of them then call dropIfEmpty, so that a
 * caller can tell an empty result from the pointer alone. The paste and sRGB paths instead give a
 * target without pixels the source's description before they write. A destination object passed in
 * is written to rather than replaced, so other holders of it see the change; resizeIntoShared is
 * the exception.
 */
#include "image/core/SurfaceShared.h"

#include "image/core/ColorTransfer.h"
#include "image/core/Half.h"
#include "image/core/PixelLoop.h"

#include <cmath>

namespace Tev::Surfaces {

using namespace Detail;

namespace {

// The reference lasts only while some pointer holds the surface, so it must not be used after
// dropIfEmpty.
Surface& ensure(SurfaceSPtr& destination)
{
    if (!destination)
        destination = newSurfaceSPtr();
    return *destination;
}

// Resets this pointer even when the caller passed in a surface of its own; other holders keep that
// surface, now without pixels.
void dropIfEmpty(SurfaceSPtr& destination)
{
    if (destination && !destination->hasPixels())
        destination.reset();
}

// Component c is read and written at the same offset, so both surfaces need components of type T
// and the same channel count. With four 16-bit channels the offsets are 0, 2, 4 and 6.
template <class T, class Encode>
void encodeAll(const Surface& source, Surface& destination, Encode encode)
{
    const uint32_t channels = channelCount(source.pixelFormat());
    forEachPixel(source, destination, [=](const uint8_t* s, uint8_t* d) {
        for (uint32_t c = 0; c < channels; ++c)
            store<T>(d + c * sizeof(T), encode(load<T>(s + c * sizeof(T))));
    });
}

} // namespace

void toLuminanceIntoShared(const Surface& source, SurfaceSPtr& destination)
{
    source.toLuminance(ensure(destination));
    dropIfEmpty(destination);
}

void toRGBIntoShared(const Surface& source, SurfaceSPtr& destination)
{
    source.toRGB(ensure(destination));
    dropIfEmpty(destination);
}

void toRGBAIntoShared(const Surface& source, SurfaceSPtr& destination)
{
    source.toRGBA(ensure(destination));
    dropIfEmpty(destination);
}

SurfaceSPtr cloneSurface(const Surface& source)
{
    // A description with a size but no pixels behind it gives null too, as there is nothing to
    // copy.
    if (source.width() == 0 || source.height() == 0 || !source.hasPixels())
        return SurfaceSPtr();
    SurfaceSPtr copy = newSurfaceSPtr();
    copy->allocate(source.description(), SurfaceAlignment);
    source.copyPixelsTo(*copy);
    return copy;
}

SurfaceSPtr copyRegionShared(const Surface& source, const QRect& rectangle)
{
    // QRect is signed. The test has to come before the casts below, which would turn an x of -1
    // into 4294967295.
    if (rectangle.x() < 0 || rectangle.y() < 0 || rectangle.width() <= 0 || rectangle.height() <= 0)
        return SurfaceSPtr();
    Surface copy = source.copyRegion(static_cast<uint32_t>(rectangle.x()), static_cast<uint32_t>(rectangle.y()),
                                     static_cast<uint32_t>(rectangle.width()),
                                     static_cast<uint32_t>(rectangle.height()));
    return makeSurfaceSPtr(copy);
}

void copyIntoShared(const Surface& source, SurfaceSPtr& destination)
{
    if (!destination) {
        // Allocated in a local first, so that the pointer stays null when no pixels could be had.
        Surface copy;
        copy.allocate(source.description(), SurfaceAlignment);
        if (!copy.hasPixels())
            return;
        destination = makeSurfaceSPtr(copy);
    }
    source.copyPixelsTo(*destination);
}

void flippedCopyIntoShared(const Surface& source, SurfaceSPtr& destination)
{
    if (!destination) {
        SurfaceDescription description = source.description();
        // The source's pitch may be padded or negative, so it cannot be taken over for a packed
        // top-down copy.
        description.pitch = packedPitch(description.width, description.pixelFormat, true);
        destination = newSurfaceSPtr();
        destination->allocate(description, SurfaceAlignment);
    }
    // `source` is const, so the flip is applied to a view of it and the copy then follows the
    // view's row order.
    Surface flipped = source.view();
    flipped.flipVertical();
    flipped.copyPixelsTo(*destination);
}

void pasteIntoShared(const Surface& source, SurfaceSPtr& destination, const QPoint& point)
{
    Surface& target = ensure(destination);
    // A target without pixels takes the source's size, not size plus offset: a source 100 wide
    // pasted at x = 10 keeps 90 columns.
    if (!target.hasPixels())
        target.allocate(source.description(), SurfaceAlignment);
    source.pasteIntoClipped(target, point.x(), point.y());
}

bool srgbEncodeIntoShared(const Surface& source, SurfaceSPtr& destination)
{
    const uint32_t format = source.pixelFormat();
    // Refused before ensure runs, so a null destination stays null for these sources.
    if (componentType(format) == CT_NONE || channelCount(format) == 2 || !source.hasPixels())
        return false;
    Surface& target = ensure(destination);
    if (!target.hasPixels())
        target.allocate(source.description(), SurfaceAlignment);
    if (!target.hasPixels())
        return false;
    switch (componentType(format)) {
    case CT_U8:
        encodeAll<uint8_t>(source, target, [](uint8_t v) {
            // roundf picks the nearest step: an encoded 0.7367 becomes 187.86 and is stored as
            // 188, where the cast alone would give 187.
            return static_cast<uint8_t>(std::roundf(srgbEncode(v / 255.0f) * 255.0f));
        });
        break;
    case CT_U16:
        encodeAll<uint16_t>(source, target, [](uint16_t v) {
            return static_cast<uint16_t>(std::roundf(srgbEncode(v / 65535.0f) * 65535.0f));
        });
        break;
    case CT_HALF:
        // Half and float components are encoded as they are, with no scaling to an integer range.
        encodeAll<TevHalf16>(source, target, [](TevHalf16 v) { return floatToHalf(srgbEncode(halfToFloat(v))); });
        break;
    default:
        encodeAll<float>(source, target, [](float v) { return srgbEncode(v); });
        break;
    }
    return true;
}

void premultiplyIntoShared(const Surface& source, SurfaceSPtr& destination)
{
    source.premultiply(ensure(destination));
}

bool swapRedBlueIntoShared(const Surface& source, SurfaceSPtr& destination)
{
    source.swapRedBlue(ensure(destination));
    return true;
}

void convertIntoExisting(const Surface& source, Surface& destination, std::optional<uint8_t> ditherMask)
{
    // An absent mask and a mask of 0 mean the same to the conversion.
    source.convertInto(destination, ditherMask.value_or(0));
}

void convertIntoShared(const Surface& source, SurfaceSPtr& destination, uint32_t pixelFormat,
                       std::optional<uint8_t> ditherMask)
{
    source.convertTo(ensure(destination), pixelFormat, ditherMask.value_or(0));
    dropIfEmpty(destination);
}

void extractChannelIntoShared(const Surface& source, SurfaceSPtr& destination, uint32_t channelIndex)
{
    source.extractChannel(ensure(destination), channelIndex);
    dropIfEmpty(destination);
}

void resizeIntoShared(const Surface& source, SurfaceSPtr& destination, uint32_t width, uint32_t height, int mode)
{
    // The old surface is released here, before `source` is read, so `source` must not be a surface
    // that only `destination` keeps alive.
    destination = newSurfaceSPtr();
    source.resize(*destination, width, height, mode);
}

} // namespace Tev::Surfaces

// Surface operations that write into a SurfaceSPtr, creating the destination
// surface when the pointer is null.
#pragma once

#include "image/core/Surface.h"

#include <QPoint>
#include <QRect>

#include <optional>

namespace Tev::Surfaces {

void toLuminanceIntoShared(const Surface& source, SurfaceSPtr& destination);
void toRGBIntoShared(const Surface& source, SurfaceSPtr& destination);
void toRGBAIntoShared(const Surface& source, SurfaceSPtr& destination);

// Null when the source's description has no size.
SurfaceSPtr cloneSurface(const Surface& source);
// Null when the copy is empty.
SurfaceSPtr copyRegionShared(const Surface& source, const QRect& rectangle);
void copyIntoShared(const Surface& source, SurfaceSPtr& destination);
// The destination holds the source's rows in reverse order, packed top-down.
void flippedCopyIntoShared(const Surface& source, SurfaceSPtr& destination);
void pasteIntoShared(const Surface& source, SurfaceSPtr& destination, const QPoint& point);
// Encodes every component, alpha included; false for two-channel and unknown formats.
bool srgbEncodeIntoShared(const Surface& source, SurfaceSPtr& destination);
void premultiplyIntoShared(const Surface& source, SurfaceSPtr& destination);
bool swapRedBlueIntoShared(const Surface& source, SurfaceSPtr& destination);
void convertIntoExisting(const Surface& source, Surface& destination, std::optional<uint8_t> ditherMask = {});
void convertIntoShared(const Surface& source, SurfaceSPtr& destination, uint32_t pixelFormat,
                       std::optional<uint8_t> ditherMask = {});
void extractChannelIntoShared(const Surface& source, SurfaceSPtr& destination, uint32_t channelIndex);
// Always replaces what the pointer held by a new surface.
void resizeIntoShared(const Surface& source, SurfaceSPtr& destination, uint32_t width, uint32_t height, int mode);

} // namespace Tev::Surfaces

// What the patch-match filter does with surfaces before and around a
// synthesis: a surface becomes a channel (a CPU buffer in a chosen pixel
// format and a plane viewing those very pixels), the channels of a material
// are stacked into the reference channel that is synthesised first, and the
// hole of a mask plane is measured and cropped. Log lines go to the filters
// log under "PatchMatchUtils".
#pragma once

#include "renderablebase/CrucSurface.h"
#include "renderablebase/Usage.h"

#include "image/core/Surface.h"
#include "image/core/SurfaceDescription.h"

#include "kir/CPUAlignedPlanes.h"
#include "kir/EndosymbiontPlane.h"
#include "kir/Geometry.h"

#include <cstdint>
#include <memory>

namespace Tev::Filters {

// One image taking part in a fill. The plane is `ownedPlanes` when set (the
// reference channel), else `surfacePlane`, which views the pixels of
// `surface`: writing through it changes the surface, which therefore is only
// ever moved while the plane exists. Members are declared so that the planes
// go before the pixels they may view.
struct PatchMatchChannel {
    Tev::Surfaces::Surface surface;
    std::unique_ptr<Velmora::KIR::CPUAlignedRecycledPlanes> ownedPlanes;
    std::unique_ptr<Velmora::KIR::EndosymbiontPlane> surfacePlane;
    Tev::Surfaces::SurfaceDescription description;
    Tev::RenderableBase::Usage usage;
    int32_t colorSpace = 0;
    bool isGrayScale = false;
    uint32_t inputId = 0;

    PatchMatchChannel() = default;
    PatchMatchChannel(const PatchMatchChannel&) = delete;
    PatchMatchChannel& operator=(const PatchMatchChannel&) = delete;
    ~PatchMatchChannel();

    // Null for a channel without plane (an invalid one).
    Velmora::KIR::BasePlanes* plane() const;
};

namespace PatchMatchUtils {

// A CPU surface larger than 32 pixels both ways, itself and its CPU buffer;
// a refusal is a warning.
bool isUsableSurface(const Tev::RenderableBase::CrucSurfaceSPtr& surface);

// A channel no layer below makes: the small constant image a stack stands in
// for it (32 pixels or less a side, itself or its CPU buffer). There is
// nothing in it to fill, and a stack usually has some: a material fill
// leaves them out without a word, where `isUsableSurface` would warn at
// every stroke of the mask.
bool isStandIn(const Tev::RenderableBase::CrucSurfaceSPtr& surface);

// Fills `channel` from the surface converted to `pixelFormat`, resized first
// when width and height are both non-zero and both differ from its size.
// False (channel unchanged) for a surface `isUsableSurface` refuses.
bool channelFromSurface(const Tev::RenderableBase::CrucSurfaceSPtr& surface, uint32_t inputId,
                        PatchMatchChannel& channel, uint32_t pixelFormat, uint32_t width, uint32_t height);

// Makes the plane view the surface's pixels (nothing copied).
void exportSurfaceToPlane(const Tev::Surfaces::Surface& pixels, Velmora::KIR::EndosymbiontPlane& plane);

// The baseColor, ambientOcclusion, height and roughness inputs (at least
// three of them, in the map's order) stacked into one interleaved 16-bit
// plane of the usage "mask". Inputs of another size than the last stacked
// one are resized to it, so the stacking never reads outside a buffer.
bool buildReferenceChannel(const Tev::RenderableBase::Results& inputs, PatchMatchChannel& channel);

// The half-open box of the bytes of the (one byte a pixel) mask that differ
// from `background`, and their number; {0, 0, 0, 0} with an error without any.
Velmora::KIR::Rect holeBoundingBox(const Velmora::KIR::BasePlanes& plane, uint8_t background,
                                   uint64_t& pixelCount);
Velmora::KIR::Rect holeBoundingBox(const Velmora::KIR::BasePlanes& plane, uint8_t background);

// Copies the mask's pixels inside `rect` into `destination`, made to the
// rectangle's size; SubViewResetError for a rectangle not inside the mask.
void cropMaskToRect(const Velmora::KIR::BasePlanes& mask, const Velmora::KIR::Rect& rect,
                    Velmora::KIR::CPUAlignedRecycledPlanes& destination);

} // namespace PatchMatchUtils

} // namespace Tev::Filters

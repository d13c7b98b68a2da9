/*
 * Turns input surfaces into the planes that the patch-match synthesis reads, and measures and
 * crops hole masks. A channel holds its pixels in one of two ways: a converted surface with a
 * plane viewing it, made from one input, or planes of its own, stacked from several inputs. Both
 * builders pass their inputs through the same usability test and touch the channel only once the
 * new pixels are ready. On the mask side, the rectangle found around a hole has exclusive right
 * and bottom edges, the form the crop expects.
 */
#include "filters/patchmatch/PatchMatchUtils.h"

#include "filters/FiltersLogger.h"
#include "filters/patchmatch/PatchMatchFilter.h"

#include "image/codecs/SurfacesIOService.h"

#include "kir/KIRException.h"
#include "kir/SampleRange.h"

#include <opencv2/core.hpp>

#include <vector>

namespace Tev::Filters {

using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::RenderableBase::Results;
using Tev::RenderableBase::Usage;
using Tev::Surfaces::Surface;

namespace {

const char* const kTag = "PatchMatchUtils";

} // namespace

PatchMatchChannel::~PatchMatchChannel()
{
    // The planes first: one of them views the surface's pixels.
    surfacePlane.reset();
    ownedPlanes.reset();
    surface.release();
}

// Owned planes win over the surface view, so a builder that fills one kind must reset the other.
// The pointer stays the channel's property and is null while neither is set.
Velmora::KIR::BasePlanes* PatchMatchChannel::plane() const
{
    if (ownedPlanes)
        return ownedPlanes.get();
    return surfacePlane.get();
}

namespace PatchMatchUtils {

// Both sides must exceed 32 pixels: 33 x 33 passes, 32 x 2048 does not. Each refusal logs a
// warning, so callers that expect small surfaces ask isStandIn first.
bool isUsableSurface(const CrucSurfaceSPtr& surface)
{
    if (!surface) {
        filtersLogger().warning(kTag) << "Given surface is null.";
        return false;
    }
    const QString& name = surface->getUsage().resolvedName();
    if (!surface->isCPU()) {
        filtersLogger().warning(kTag) << "Given surface (" << name << ") is not on CPU.";
        return false;
    }
    if (surface->getWidth() <= 32 || surface->getHeight() <= 32) {
        filtersLogger().warning(kTag) << "Given surface (" << name << ") is empty (default value).";
        return false;
    }
    // The CPU pixels are measured too, because they, not the size the outer surface reports, are
    // what the callers convert.
    const Surface& pixels = surface->getCPUSurface();
    if (pixels.width() <= 32 || pixels.height() <= 32) {
        filtersLogger().warning(kTag) << "Given CPU surface (" << name << ") is empty (default value).";
        return false;
    }
    return true;
}

bool isStandIn(const CrucSurfaceSPtr& surface)
{
    if (!surface)
        return false;
    if (surface->getWidth() <= 32 || surface->getHeight() <= 32)
        return true;
    if (!surface->isCPU())
        return false;
    const Surface& pixels = surface->getCPUSurface();
    return pixels.width() <= 32 || pixels.height() <= 32;
}

// A zero width or height turns resizing off. When this returns false, the channel keeps its former
// contents.
bool channelFromSurface(const CrucSurfaceSPtr& surface, uint32_t inputId, PatchMatchChannel& channel,
                        uint32_t pixelFormat, uint32_t width, uint32_t height)
{
    if (!isUsableSurface(surface))
        return false;
    const Surface& pixels = surface->getCPUSurface();
    Surface converted;
    if (width != 0 && height != 0 && width != pixels.width() && height != pixels.height()) {
        Surface resized;
        pixels.resize(resized, width, height, 1);
        resized.convertTo(converted, pixelFormat, 0);
    } else {
        pixels.convertTo(converted, pixelFormat, 0);
    }
    auto plane = std::make_unique<Velmora::KIR::EndosymbiontPlane>();
    exportSurfaceToPlane(converted, *plane);

    // The old view goes before the surface it reads is replaced, and the owned planes must go
    // because plane() would prefer them to the new view.
    channel.surfacePlane.reset();
    channel.ownedPlanes.reset();
    // The new plane already views these pixels, so the surface has to be moved: a copy would leave
    // the plane on a buffer that dies with this function.
    channel.surface = std::move(converted);
    channel.surfacePlane = std::move(plane);
    channel.description = channel.surface.description();
    channel.usage = surface->getUsage();
    channel.colorSpace = surface->getColorSpace();
    channel.isGrayScale = surface->isGrayScale();
    channel.inputId = inputId;
    return true;
}

// Problems are only logged, and a negative pitch leaves the plane as it was passed in. A caller
// that must know the outcome can ask the plane's isValid().
void exportSurfaceToPlane(const Surface& pixels, Velmora::KIR::EndosymbiontPlane& plane)
{
    if (pixels.pitch() < 0) {
        filtersLogger().error(kTag) << "Pitch must be positive. Current pitch is " << pixels.pitch();
        return;
    }
    cv::Mat matrix;
    Tev::SurfacesUtils::surfaceToMat(matrix, pixels);
    PatchMatchFilter::wrapMatrixAsPlane(matrix, plane);
    if (!plane.isValid())
        filtersLogger().error(kTag) << "Current plane to export is not valid.";
}

// Each accepted input becomes one 16-bit luminance sample, base colour included, and the samples
// are interleaved per pixel in the iteration order of the inputs.
bool buildReferenceChannel(const Results& inputs, PatchMatchChannel& channel)
{
    std::vector<Surface> buffers;
    for (const auto& entry : inputs) {
        const CrucSurfaceSPtr& surface = entry.second;
        if (!surface)
            continue;
        const uint8_t kind = surface->getUsage().baseUsage();
        if (kind != Usage::BaseColor && kind != Usage::AmbientOcclusion && kind != Usage::Height
            && kind != Usage::Roughness)
            continue;
        if (isStandIn(surface) || !isUsableSurface(surface))
            continue;
        Surface converted;
        surface->getCPUSurface().convertTo(converted, Tev::Surfaces::PF_LUM16, 0);
        buffers.push_back(std::move(converted));
    }
    if (buffers.size() < 3) {
        filtersLogger().error(kTag) << "Material PatchMatch needs at last 3 of the following: Base Color, Height, "
                                       "Roughness and Ambient Occlusion channel.";
        return false;
    }
    const uint32_t w = buffers.back().width();
    const uint32_t h = buffers.back().height();
    // Channels of another size are brought to the last one's, so that the
    // stacking below reads inside every buffer.
    for (Surface& buffer : buffers) {
        if (buffer.width() == w && buffer.height() == h)
            continue;
        Surface resized;
        buffer.resize(resized, w, h, 1);
        buffer = std::move(resized);
    }
    const std::size_t n = buffers.size();
    auto planes = std::make_unique<Velmora::KIR::CPUAlignedRecycledPlanes>();
    planes->alignment = 32;
    // The stride is in bytes: with four channels a pixel takes 8 bytes, 2 for each sample.
    planes->allocate(Velmora::KIR::PlaneLayout::Interleaved, {w, h}, Velmora::KIR::SampleRange::forInteger(65535),
                     2 * n, 2, n, false, {}, {}, {0, 0}, Velmora::KIR::BasePlanes::DefaultGuardBytes, true);
    const Velmora::KIR::View& view = planes->view;
    for (uint32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(view.rowAt(y, 0));
        for (std::size_t c = 0; c < n; ++c) {
            const auto* source = reinterpret_cast<const uint16_t*>(buffers[c].row(y));
            // The index counts 16-bit samples, not bytes: with n = 4, channel 2 of pixel 5 lands
            // at row[22].
            for (uint32_t x = 0; x < w; ++x)
                row[std::size_t(x) * n + c] = source[x];
        }
    }
    channel.surfacePlane.reset();
    channel.ownedPlanes = std::move(planes);
    channel.usage = Usage("pm_mask", "pm_mask", "PM Mask", Usage::Mask);
    return true;
}

// Compares only the first byte of each pixel with the background. Hole pixels at x 10 to 19 on row
// 5 give {10, 5, 20, 6} and a count of 10; the count covers hole pixels, not the area of the box.
Velmora::KIR::Rect holeBoundingBox(const Velmora::KIR::BasePlanes& plane, uint8_t background, uint64_t& pixelCount)
{
    pixelCount = 0;
    const Velmora::KIR::View& view = plane.view;
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = -1, maxY = -1;
    for (uint32_t y = 0; y < view.height; ++y) {
        const uint8_t* row = view.rowAt(y, 0);
        for (uint32_t x = 0; x < view.width; ++x) {
            if (row[std::size_t(x) * view.pixelStride] == background)
                continue;
            ++pixelCount;
            minX = std::min(minX, int32_t(x));
            maxX = std::max(maxX, int32_t(x));
            minY = std::min(minY, int32_t(y));
            maxY = std::max(maxY, int32_t(y));
        }
    }
    // Without this exit the untouched start values would leave as a rectangle beginning at
    // INT32_MAX.
    if (pixelCount == 0) {
        filtersLogger().error(kTag) << "There is no bounding box for the current hole mask.";
        return {0, 0, 0, 0};
    }
    return {minX, minY, maxX + 1, maxY + 1};
}

Velmora::KIR::Rect holeBoundingBox(const Velmora::KIR::BasePlanes& plane, uint8_t background)
{
    uint64_t count = 0;
    return holeBoundingBox(plane, background, count);
}

void cropMaskToRect(const Velmora::KIR::BasePlanes& mask, const Velmora::KIR::Rect& rect,
                    Velmora::KIR::CPUAlignedRecycledPlanes& destination)
{
    const Velmora::KIR::View& view = mask.view;
    // Checked before the destination is allocated, so a bad rectangle leaves it unchanged. An edge
    // equal to the width or height is allowed, since x1 and y1 are exclusive.
    if (rect.x0 < 0 || rect.y0 < 0 || rect.x1 < rect.x0 || rect.y1 < rect.y0 || int64_t(rect.x1) > int64_t(view.width)
        || int64_t(rect.y1) > int64_t(view.height))
        throw Velmora::KIR::SubViewResetError();
    const uint32_t w = uint32_t(rect.x1 - rect.x0);
    const uint32_t h = uint32_t(rect.y1 - rect.y0);
    destination.allocate(view.layout, {w, h}, view.range, view.pixelStride, view.bytesPerSample, view.channelCount(),
                         false, {}, {}, {0, 0}, Velmora::KIR::BasePlanes::DefaultGuardBytes, true);
    // The {0, 0, 0, 0} of a mask without a hole passes the check and ends here, with a 0 x 0
    // destination and nothing to copy.
    if (w == 0 || h == 0)
        return;
    destination.view.copyPixels(view.subView(rect), false);
}

} // namespace PatchMatchUtils

} // namespace Tev::Filters

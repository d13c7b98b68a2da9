/*
 * Prepares up to three roles for one surface and hands them to a document that does the writing.
 * The base is the surface itself or its integer copy; the layer is the base, without alpha where
 * it had some to drop; the mask reads its alpha from the base. Preparation and writing share one
 * try block, so a standard exception from either is logged and becomes false.
 */
#include "psd/PsdSurfaceWriter.h"

#include "psd/PsdDocument.h"

#include "image/core/ImageLogger.h"

#include <QString>

#include <exception>

namespace Tev::Archive {

using namespace Tev::Surfaces;

namespace {

// Half floats have no PSD depth of their own: they go out as 16-bit integers.
uint32_t integerFormatForHalf(uint32_t format)
{
    // The caller uses the result as a condition, so skipping the conversion for other formats
    // relies on `PF_UNKNOWN` being zero.
    switch (format) {
    case PF_LUM16F: return PF_LUM16;
    case PF_LUMALPHA16F: return PF_LUMALPHA16;
    case PF_RGB16F: return PF_RGB16;
    case PF_RGBA16F: return PF_RGBA16;
    default: return PF_UNKNOWN;
    }
}

SurfaceSPtr converted(const Surface& source, uint32_t format, uint8_t ditherMask)
{
    Surface target;
    source.convertTo(target, format, ditherMask);
    return makeSurfaceSPtr(target);
}

} // namespace

bool writeSurfaceAsPsd(QIODevice& device, const SurfaceSPtr& surface)
{
    if (!surface || !surface->hasPixels())
        return false;
    try {
        auto document = PsdDocument::create();

        SurfaceSPtr base = surface;
        if (const uint32_t integer = integerFormatForHalf(surface->pixelFormat()))
            base = converted(*surface, integer, 0xFF);
        if (!base)
            return false;

        const bool transparent = base->alphaFormat() != AF_OPAQUE;
        // `base` is kept beside `layer` because the mask and the merged image still need the
        // alpha. A PF_RGBA16F surface becomes a PF_RGBA16 base, and its layer takes that format's
        // opaque counterpart.
        SurfaceSPtr layer = base;
        if (transparent && opaqueFormat(base->pixelFormat()) != base->pixelFormat())
            layer = converted(*base, opaqueFormat(base->pixelFormat()), 0);
        if (!layer)
            return false;

        const uint32_t id = document->addLayer(QStringLiteral("Layer"));
        if (id == 0)
            return false;
        document->setLayerSurface(id, layer);
        // Only a fourth channel can become the mask; grey alpha stays the
        // layer's own transparency.
        if (transparent && channelCount(base->pixelFormat()) == 4)
            document->setLayerMask(id, base, 3);
        document->setMergedSurface(base);
        return document->write(device);
    } catch (const std::exception& error) {
        Tev::Image::imageLogger().warning("PSD") << "Tev::Archive::writeSurfaceAsPsd(): " << error.what();
        return false;
    }
}

} // namespace Tev::Archive

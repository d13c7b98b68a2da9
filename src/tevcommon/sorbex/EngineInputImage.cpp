/*
 * Turns a surface into an image input for the engines, either by naming its OpenGL texture or by
 * handing over its pixels. The CPU path first translates the surface format with
 * enginePixelFormatOf, then brings the rows into the packed layout the engines read. Failures come
 * back as a null input, which GraphInstance answers by resetting the input.
 */
#include "sorbex/EngineInputImage.h"

#include "engine/api/SorbexEngine.h"

namespace Tev::Sorbex {

// On false, pixelFormat is left untouched while channelOrder has already been set to RGBA.
bool enginePixelFormatOf(uint32_t surfaceFormat, uint8_t& pixelFormat, uint8_t& channelOrder)
{
    channelOrder = SORBEX_CHANNEL_ORDER_RGBA;
    switch (surfaceFormat) {
    case 5: pixelFormat = 0; return true;
    case 6: pixelFormat = 0; channelOrder = SORBEX_CHANNEL_ORDER_BGRA; return true;
    case 1: pixelFormat = 12; return true;
    case 10: pixelFormat = 16; return true;
    case 7: pixelFormat = 28; return true;
    case 18: pixelFormat = 64; return true;
    case 15: pixelFormat = 76; return true;
    case 14: pixelFormat = 80; return true;
    case 11: pixelFormat = 92; return true;
    default: return false;
    }
}

Nimbra::InputImageSPtr makeEngineInputImageFromGPU(const RenderableBase::CrucSurfaceSPtr& surface)
{
    if (!surface || !surface->isGPU())
        return {};
    // Only the texture id is passed on, so nothing here keeps the surface alive; GraphInstance
    // holds it in its bindings.
    return Nimbra::InputImage::create(Nimbra::TextureInputDescription::openGl(surface->getTextureId()));
}

Nimbra::InputImageSPtr makeEngineInputImageFromCPU(const RenderableBase::CrucSurfaceSPtr& surface)
{
    if (!surface || !surface->isCPU())
        return {};
    const Tev::Surfaces::Surface& pixels = surface->getCPUSurface();
    Nimbra::CpuTexture texture;
    // Sizes are stored in 16 bits: a width of 65536 would wrap to 0, so it is refused here.
    if (!enginePixelFormatOf(pixels.pixelFormat(), texture.pixelFormat, texture.passedOn13) ||
        pixels.width() > 0xFFFFu || pixels.height() > 0xFFFFu || !pixels.hasPixels())
        return {};
    texture.width = uint16_t(pixels.width());
    texture.height = uint16_t(pixels.height());
    texture.mipmaps = 1;
    // The engines read tightly packed top-down rows; any other layout is
    // packed first (the framework copies the pixels either way).
    const int64_t rowBytes = int64_t(pixels.rowBytes());
    // A pitch of 0 also means packed rows. With 100 pixels of 4 bytes, a pitch of 400 is used
    // directly and 448 is repacked.
    if (pixels.pitch() == 0 || pixels.pitch() == rowBytes) {
        texture.pixels = pixels.data();
        return Nimbra::InputImage::create(texture, uint64_t(rowBytes) * pixels.height());
    }
    Tev::Surfaces::Surface packed;
    packed.allocate(Tev::Surfaces::SurfaceDescription(pixels.width(), pixels.height(), pixels.pixelFormat()));
    pixels.copyPixelsTo(packed);
    texture.pixels = packed.data();
    return Nimbra::InputImage::create(texture, uint64_t(rowBytes) * pixels.height());
}

} // namespace Tev::Sorbex

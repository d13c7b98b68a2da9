/*
 * Routes a file to a decoder by its FreeImage format. Callers ask ownDecoderTakes first, since
 * decodeWithOwnDecoder does not repeat that test. Both switches must list the same formats, or an
 * accepted file would end in a null bitmap with no reason.
 */
#include "image/codecs/decoders/OwnDecoders.h"

#include "image/codecs/decoders/bmp/BmpMaskDecoder.h"
#include "image/codecs/decoders/bmp/BmpPaletteDecoder.h"
#include "image/codecs/decoders/tiff/LibtiffDecoder.h"
#include "image/codecs/decoders/pnm/PnmDecoder.h"
#include "image/codecs/decoders/tga/TgaGreyAlphaDecoder.h"
#include "image/codecs/decoders/webp/WebpDecoder.h"

namespace Tev::Image::Plugins {

bool ownDecoderTakes(FREE_IMAGE_FORMAT format, QIODevice& device)
{
    // Sequential devices cannot seek, so they are turned down before any probe runs.
    if (device.isSequential())
        return false;
    switch (format) {
    case FIF_TIFF:
        return libtiffTakesLayout(device);
    case FIF_BMP:
        return bmpPaletteDecoderTakes(device) || bmpMaskDecoderTakes(device);
    case FIF_TARGA:
        return tgaGreyAlphaDecoderTakes(device);
    case FIF_PBM:
    case FIF_PBMRAW:
    case FIF_PGM:
    case FIF_PGMRAW:
    case FIF_PPM:
    case FIF_PPMRAW:
        return pnmDecoderTakes(device);
    case FIF_WEBP:
        return webpDecoderTakes(device);
    default:
        return false;
    }
}

FIBITMAP* decodeWithOwnDecoder(FREE_IMAGE_FORMAT format, QIODevice& device, QString& reason)
{
    switch (format) {
    case FIF_TIFF:
        return decodeWithLibtiff(device, reason);
    // A yes for BMP does not say which decoder gave it, so the palette test runs again; as in
    // ownDecoderTakes, it goes first.
    case FIF_BMP:
        return bmpPaletteDecoderTakes(device) ? decodeBmpWithPalette(device, reason)
                                              : decodeBmpWithMasks(device, reason);
    case FIF_TARGA:
        return decodeTgaGreyAlpha(device, reason);
    case FIF_PBM:
    case FIF_PBMRAW:
    case FIF_PGM:
    case FIF_PGMRAW:
    case FIF_PPM:
    case FIF_PPMRAW:
        return decodePnm(device, reason);
    case FIF_WEBP:
        return decodeWebp(device, reason);
    default:
        return nullptr;
    }
}

} // namespace Tev::Image::Plugins

/*
 * Translates engine output formats, user tags and pixel buffers into the application's surface
 * formats, colour-space codes and surfaces. The functions share no state; what links them is the
 * bit layout of the engine format, where bits 2-3 give the channel layout and bits 4 and 6 the
 * component type.
 */
#include "sorbex/EngineResultConversion.h"

#include <QStringList>

#include <cstring>
#include <stdexcept>

namespace Tev::Sorbex {

uint32_t surfaceFormatOfOutputFormat(int32_t engineFormat)
{
    static const uint32_t table[3][4] = {
        {5, 10, 18, 14}, // RGBA
        {3, 9, 17, 13},  // RGBx or RGB
        {1, 7, 15, 11},  // luminance
    };
    const int layout = (engineFormat >> 2) & 3;
    // Layouts 1 and 2 share the middle row. Format 28 (0x1C) has layout 3 and bit 4 set, so it
    // gives row 2, column 1 and surface format 7.
    const int row = layout == 0 ? 0 : layout == 3 ? 2 : 1;
    const bool bit4 = engineFormat & 0x10;
    const bool bit6 = engineFormat & 0x40;
    const int column = bit4 && bit6 ? 3 : bit6 ? 2 : bit4 ? 1 : 0;
    return table[row][column];
}

bool isFloatOutputFormat(int32_t engineFormat)
{
    return engineFormat & 0x40;
}

bool isGrayScaleOutputFormat(int32_t engineFormat)
{
    return (engineFormat & 0x0C) != 0;
}

int outputColorSpace(uint8_t baseUsage, const QString& userTag, bool isFloat)
{
    // 0 stands for no choice by the tag and leads to the usage switch below.
    int written = 0;
    for (const QString& part : userTag.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList pieces = part.split(QLatin1Char('='));
        // An item with no equals sign or more than one is skipped, as is any other key.
        // "ColorSpace = sRGB" matches, since case and outer spaces are dropped.
        if (pieces.size() != 2 || pieces[0].trimmed().toLower() != QLatin1String("colorspace"))
            continue;
        const QString value = pieces[1].trimmed().toLower();
        if (value == QLatin1String("auto"))
            written = 0;
        else if (value == QLatin1String("linear") || value == QLatin1String("passthru"))
            written = 2;
        else if (value == QLatin1String("srgb"))
            written = 1;
        else if (value == QLatin1String("snorm"))
            written = 3;
        else if (value == QLatin1String("normalxyzleft"))
            written = 4;
        else if (value == QLatin1String("normalxyzright"))
            written = 5;
        else
            continue;
        // The first recognised value ends the search, "auto" included; an unknown value goes on to
        // the next item instead.
        break;
    }
    if (written == 1)
        return isFloat ? 2 : 1;
    if (written != 0)
        return written;
    switch (baseUsage) {
    case 0: case 1: case 3: case 11: case 17: return isFloat ? 2 : 1;
    case 7: return 4;
    case 9: case 10: return 3;
    default: return 2;
    }
}

Tev::Surfaces::Surface surfaceFromEngineTexture(const SorbexTexture& texture)
{
    uint32_t format = 0;
    // The mask keeps bits 2, 3, 4 and 6 only. Layout 1 shares the four-channel format of layout 0,
    // while layout 2 (8, 24, 72, 88) has no case and throws.
    switch (texture.pixelFormat & 0x5C) {
    case 0:
    case 4: format = texture.channelOrder == SORBEX_CHANNEL_ORDER_BGRA ? 6 : 5; break;
    case 12: format = 1; break;
    case 16:
    case 20: format = 10; break;
    case 28: format = 7; break;
    case 64:
    case 68: format = 18; break;
    case 76: format = 15; break;
    case 80:
    case 84: format = 14; break;
    case 92: format = 11; break;
    default: throw std::invalid_argument("no surface format for engine pixel format " +
                                         std::to_string(int(texture.pixelFormat)));
    }
    // An empty texture may come without pixels; it returns below as a surface of zero bytes.
    if (!texture.pixels && texture.width && texture.height)
        throw std::invalid_argument("engine texture without pixels");
    Tev::Surfaces::Surface surface;
    surface.allocate(Tev::Surfaces::SurfaceDescription(texture.width, texture.height, format), 64);
    const size_t bytes = size_t(texture.width) * texture.height * Tev::Surfaces::bytesPerPixel(format);
    if (bytes == 0)
        return surface;
    const auto* source = static_cast<const uint8_t*>(texture.pixels);
    uint8_t* destination = surface.data();
    if ((texture.pixelFormat & 0x0F) == 0 && texture.channelOrder != SORBEX_CHANNEL_ORDER_BGRA &&
        texture.channelOrder != SORBEX_CHANNEL_ORDER_RGBA) {
        const size_t count = size_t(texture.width) * texture.height;
        for (size_t p = 0; p < count; ++p)
            for (unsigned i = 0; i < 4; ++i)
                destination[p * 4 + i] = source[p * 4 + ((texture.channelOrder >> (2 * i)) & 3)];
    } else {
        // One copy covers the whole image, which relies on both buffers having tightly packed
        // rows.
        std::memcpy(destination, source, bytes);
    }
    return surface;
}

} // namespace Tev::Sorbex

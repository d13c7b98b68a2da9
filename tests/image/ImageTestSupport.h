// Fixtures of the image tests: the landscape photograph as an rgba8 surface,
// and a reading of any pixel as straight RGBA floats written independently of
// the conversion code.
#pragma once

#include "image/core/Half.h"
#include "image/core/Surface.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <cstring>

namespace Tev::Test {

// The 160 x 120 photograph, copied into an owning rgba8 surface by plain row copies.
inline Tev::Surfaces::Surface landscapeRgba8()
{
    const QImage image = QImage(dataPath("image/landscape_rgba.png")).convertToFormat(QImage::Format_RGBA8888);
    Tev::Surfaces::Surface surface;
    if (image.isNull())
        return surface;
    surface.allocate(Tev::Surfaces::SurfaceDescription(static_cast<uint32_t>(image.width()),
                                                       static_cast<uint32_t>(image.height()), Tev::Surfaces::PF_RGBA8));
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(surface.row(static_cast<uint32_t>(y)), image.constScanLine(y), surface.rowBytes());
    return surface;
}

inline float referenceComponent(const uint8_t* p, uint32_t type)
{
    switch (type) {
    case Tev::Surfaces::CT_U8:
        return *p / 255.0f;
    case Tev::Surfaces::CT_U16: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v / 65535.0f;
    }
    case Tev::Surfaces::CT_HALF: {
        // Decoded from the bit fields, not through the library's rule.
        uint16_t h;
        std::memcpy(&h, p, 2);
        const int exponent = (h >> 10) & 0x1F;
        const int mantissa = h & 0x3FF;
        const float magnitude = exponent == 0 ? std::ldexp(static_cast<float>(mantissa), -24)
                                              : std::ldexp(1.0f + mantissa / 1024.0f, exponent - 15);
        return (h & 0x8000) ? -magnitude : magnitude;
    }
    default: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

// Straight RGBA of pixel (x, y): luminance fills R, G and B; a missing alpha is 1.
inline std::array<float, 4> referencePixel(const Tev::Surfaces::Surface& surface, uint32_t x, uint32_t y)
{
    using namespace Tev::Surfaces;
    const uint32_t format = surface.pixelFormat();
    const uint32_t channels = channelCount(format);
    const uint32_t type = componentType(format);
    const uint32_t size = bytesPerComponent(format);
    const uint8_t* p = surface.row(y) + x * bytesPerPixel(format);
    float c[4] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < channels; ++i)
        c[i] = referenceComponent(p + i * size, type);
    if (channels <= 2)
        return {c[0], c[0], c[0], channels == 2 ? c[1] : 1.0f};
    if (isBGRFormat(format))
        std::swap(c[0], c[2]);
    return {c[0], c[1], c[2], channels == 4 ? c[3] : 1.0f};
}

// `bytes` as the file `name` of the folder (a file of that name replaced).
inline QString written(const QTemporaryDir& folder, const char* name, const QByteArray& bytes)
{
    const QString path = folder.filePath(QString::fromLatin1(name));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

} // namespace Tev::Test

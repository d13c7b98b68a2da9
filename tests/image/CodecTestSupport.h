// Fixtures of the codec tests: image files written straight through FreeImage
// (never through the codecs under test) into a temporary folder.
#pragma once

#include <FreeImage.h>
#include <lcms2.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstring>
#include <functional>

namespace Tev::Test {

// Keeps FreeImage initialised for the fixture writers.
struct FreeImageSession {
    FreeImageSession() { FreeImage_Initialise(FALSE); }
    ~FreeImageSession() { FreeImage_DeInitialise(); }
};

// Fills every pixel through `setPixel(bits of the pixel, x, top-down y)` and saves.
inline bool writeFixture(const QString& path, FREE_IMAGE_FORMAT format, FREE_IMAGE_TYPE type, int width, int height,
                         int bpp, const std::function<void(uint8_t*, int, int)>& setPixel, int flags = 0,
                         const std::function<void(FIBITMAP*)>& decorate = {})
{
    FIBITMAP* bitmap = FreeImage_AllocateT(type, width, height, bpp);
    if (!bitmap)
        return false;
    const unsigned bytes = FreeImage_GetBPP(bitmap) / 8;
    for (int y = 0; y < height; ++y) {
        uint8_t* line = FreeImage_GetScanLine(bitmap, height - 1 - y);
        for (int x = 0; x < width; ++x)
            setPixel(line + x * bytes, x, y);
    }
    if (decorate)
        decorate(bitmap);
    const bool saved = FreeImage_Save(format, bitmap, QFile::encodeName(path).constData(), flags) != FALSE;
    FreeImage_Unload(bitmap);
    return saved;
}

// A wide-gamut RGB profile (not sRGB), so that converting to sRGB moves colours.
inline QByteArray wideGamutProfile()
{
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(static_cast<int>(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

} // namespace Tev::Test

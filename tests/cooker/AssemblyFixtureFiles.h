// The image, drawing and font files the every-filter package reads, written
// into its resources folder, and the codecs that write and read them.
#pragma once

#include "support/TestSupport.h"
#include "image/codecs/freeimage/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/SurfaceCodecManager.h"
#include "image/core/Surface.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

namespace Tev::Cooker::Test {

inline void registerCodecs()
{
    static bool registered = false;
    if (!registered) {
        Tev::Image::Codec::SurfaceCodecManager::instance().registerFactory(
            Tev::Image::Codec::SurfaceCodecFactorySPtr(new Tev::Image::Plugins::FreeimageSurfaceCodecFactory));
        registered = true;
    }
}

// An RGBA PNG with a transparent half, a 16-bit PNG, a float EXR, two SVG
// drawings and a TrueType font, beside `assembly_fixture.vgr` in `packageDir`.
inline void writeAssemblyFixtureFiles(const QString& packageDir)
{
    const QDir folder(QDir(packageDir).filePath(QStringLiteral("assembly_fixture.resources")));
    EXPECT_TRUE(folder.mkpath(QStringLiteral(".")));
    registerCodecs();
    QImage rgba(8, 8, QImage::Format_RGBA8888);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            rgba.setPixelColor(x, y, QColor(x * 30, y * 30, 90, x < 4 ? 0 : 255));
    EXPECT_TRUE(rgba.save(folder.filePath(QStringLiteral("rgba.png"))));
    Tev::Surfaces::Surface deep;
    deep.allocate(Tev::Surfaces::SurfaceDescription(8, 8, Tev::Surfaces::PF_RGBA16));
    deep.fill(0.25f, 0.5f, 0.75f, 1.0f);
    EXPECT_TRUE(Tev::Image::Codec::SurfaceCodecManager::instance().save(Tev::Surfaces::makeSurfaceSPtr(deep),
                                                                      folder.filePath(QStringLiteral("deep.png"))));
    Tev::Surfaces::Surface hdr;
    hdr.allocate(Tev::Surfaces::SurfaceDescription(8, 8, Tev::Surfaces::PF_RGB32F));
    hdr.fill(2.0f, 0.5f, 0.25f, 1.0f);
    EXPECT_TRUE(Tev::Image::Codec::SurfaceCodecManager::instance().save(Tev::Surfaces::makeSurfaceSPtr(hdr),
                                                                      folder.filePath(QStringLiteral("float.exr"))));
    EXPECT_TRUE(QFile::copy(Tev::Test::dataPath(QStringLiteral("cooker/svg/paths.svg")),
                            folder.filePath(QStringLiteral("drawing.svg"))));
    EXPECT_TRUE(QFile::copy(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
                            folder.filePath(QStringLiteral("DejaVuSans.ttf"))));
    // One filled rectangle on pixel edges of a 32-pixel node.
    QFile square(folder.filePath(QStringLiteral("square.svg")));
    EXPECT_TRUE(square.open(QIODevice::WriteOnly));
    square.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\">"
                 "<rect x=\"4\" y=\"8\" width=\"20\" height=\"12\" fill=\"rgb(255,128,0)\"/></svg>");
}

} // namespace Tev::Cooker::Test

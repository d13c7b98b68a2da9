// A JPEG's header is read by the decoder's own marker reading for what the
// program takes from it before decoding, read through the codec manager as
// the photograph import reads a file.
#include "image/codecs/freeimage/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/SurfaceCodecManager.h"

#include "CodecTestSupport.h"
#include "ImageTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <array>

using namespace Tev::Image::Codec;

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An APP1 segment of EXIF data whose first directory holds Orientation 6.
QByteArray exifOrientationSix()
{
    const QByteArray tiff = QByteArray::fromHex("49492a0008000000" // header, directory at 8
                                                "0100"             // one entry
                                                "1201030001000000" "06000000" // Orientation, SHORT, 6
                                                "00000000");       // no next directory
    const QByteArray data = QByteArray("Exif\0\0", 6) + tiff;
    const int length = data.size() + 2;
    return QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + data;
}

} // namespace

// A photograph whose EXIF block says its rows are stored on their side is
// turned upright wherever its markers place the block as the decoder reads
// them: after fill bytes (0xFF runs, which the format allows before any
// marker) the walk of our own had taken the fill for a marker and found no
// block, and the photograph came in sideways.
TEST(JpegFrameHeaderReading, TheExifOrientationIsFoundWhereTheDecoderFindsTheMarkers)
{
    const Tev::Test::FreeImageSession session;
    SurfaceCodecManager manager;
    manager.registerFactory(SurfaceCodecFactorySPtr(new Tev::Image::Plugins::FreeimageSurfaceCodecFactory));
    QTemporaryDir folder;
    // 16 x 8 pixels as stored: its left half red, its right half blue.
    const QString stored = folder.filePath(QStringLiteral("stored.jpg"));
    ASSERT_TRUE(Tev::Test::writeFixture(stored, FIF_JPEG, FIT_BITMAP, 16, 8, 24, [](uint8_t* p, int x, int) {
        p[FI_RGBA_RED] = x < 8 ? 255 : 0;
        p[FI_RGBA_GREEN] = 0;
        p[FI_RGBA_BLUE] = x < 8 ? 0 : 255;
    }));
    const QByteArray jpeg = fileBytes(stored);
    ASSERT_TRUE(jpeg.startsWith("\xFF\xD8\xFF\xE0"));
    const int afterApp0 = 4 + (int(uint8_t(jpeg[4])) << 8 | uint8_t(jpeg[5]));
    const QByteArray exif = exifOrientationSix();
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"after the start of image", jpeg.left(2) + exif + jpeg.mid(2)},
        {"after fill bytes", jpeg.left(2) + QByteArray(3, '\xFF') + exif + jpeg.mid(2)},
        {"after fill bytes behind another segment", jpeg.left(afterApp0) + '\xFF' + exif + jpeg.mid(afterApp0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QStringLiteral("turned.jpg"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        QString reason;
        const Tev::Surfaces::SurfaceSPtr surface = manager.load(path, &reason);
        ASSERT_TRUE(surface) << reason.toStdString();
        // A quarter turn clockwise: the stored left half is the top.
        EXPECT_EQ(surface->width(), 8u);
        EXPECT_EQ(surface->height(), 16u);
        if (surface->width() != 8 || surface->height() != 16)
            continue;
        const std::array<float, 4> top = Tev::Test::referencePixel(*surface, 4, 2);
        const std::array<float, 4> bottom = Tev::Test::referencePixel(*surface, 4, 13);
        EXPECT_GT(top[0], 0.9f);
        EXPECT_LT(top[2], 0.1f);
        EXPECT_LT(bottom[0], 0.1f);
        EXPECT_GT(bottom[2], 0.9f);
    }
}

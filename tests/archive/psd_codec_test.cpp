// One surface written as a layered PSD file: the layer, its mask, the merged
// image and the depth, checked in the bytes and through psd-tools.
#include "psd/PsdSurfaceWriter.h"

#include "image/core/Half.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Tev::Archive;
using namespace Tev::Surfaces;

namespace {

// Folds the bytes in from the most significant down, so 00 00 01 02 gives 258. The cast to uint8_t
// matters where char is signed: a byte of 0x80 or more would otherwise be sign-extended and set
// the bits above it. Nothing checks bounds, so offset + 3 must lie inside the array.
uint32_t be32(const QByteArray& bytes, int offset)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<uint8_t>(bytes[offset + i]);
    return value;
}

uint16_t be16(const QByteArray& bytes, int offset)
{
    return static_cast<uint16_t>((static_cast<uint8_t>(bytes[offset]) << 8) | static_cast<uint8_t>(bytes[offset + 1]));
}

// Skips the 26-byte header, then steps over three sections by their own 4-byte lengths. What
// remains is the merged image, still led by its two-byte compression code, which callers must
// include in what they expect.
QByteArray imageDataOf(const QByteArray& file)
{
    int offset = 26;
    for (int section = 0; section < 3; ++section)
        offset += 4 + static_cast<int>(be32(file, offset));
    return file.mid(offset);
}

// A surface whose pixel i has the components of `values`, cycling.
SurfaceSPtr surfaceOf(uint32_t width, uint32_t height, uint32_t format, uint32_t alpha,
                      const std::vector<float>& values)
{
    SurfaceDescription description(width, height, format);
    description.alphaFormat = alpha;
    Surface rgba;
    rgba.allocate(SurfaceDescription(width, height, PF_RGBA32F));
    // The counter runs on from row to row. With the 11 values of `colours`, pixel 0 gets 0.2, 0.4,
    // 0.6, 0.8, pixel 1 gets 1.0, 0.0, 0.2, 0.4, and pixel 2 gets 0.6, 0.8, 1.0 and then wraps to
    // 0.2.
    size_t next = 0;
    for (uint32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<float*>(rgba.row(y));
        for (uint32_t i = 0; i < width * 4; ++i)
            row[i] = values[next++ % values.size()];
    }
    Surface surface;
    rgba.convertTo(surface, format);
    SurfaceSPtr shared = makeSurfaceSPtr(surface);
    // convertTo is given the pixel format alone, so the alpha format is set on the finished shared
    // surface, whose description is otherwise const.
    const_cast<SurfaceDescription&>(shared->description()).alphaFormat = alpha;
    return shared;
}

QByteArray writeToBytes(const SurfaceSPtr& surface)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    // An EXPECT rather than an ASSERT, because GoogleTest's fatal assertions return void and
    // cannot stand in a function that returns a value.
    EXPECT_TRUE(writeSurfaceAsPsd(buffer, surface));
    return buffer.data();
}

QJsonObject writeAndRead(const SurfaceSPtr& surface, const QTemporaryDir& folder, const QString& name)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_TRUE(writeSurfaceAsPsd(file, surface));
    // QFile buffers its writes, so the file has to be closed before another process opens the
    // path, or the script could see a truncated document.
    file.close();
    QProcess process;
    process.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                     : QStringLiteral("python3"),
                  {QStringLiteral(TEV_TEST_DATA_DIR "/archive/psd_dump.py"), path});
    // Turns false when the interpreter cannot be started as well as when it runs past one minute.
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

// The dump is nested by row, then pixel, then channel, so y is indexed before x.
double sample(const QJsonValue& array, int x, int y, int c = 0)
{
    return array.toArray()[y].toArray()[x].toArray()[c].toDouble();
}

// Eleven values do not divide by four channels, so neighbouring pixels differ and a swapped plane
// or row shows up.
const std::vector<float> colours = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f};

} // namespace

TEST(PsdSurfaceWriter, TransparentSurfaceGetsItsAlphaAsLayerMask)
{
    const SurfaceSPtr surface = surfaceOf(3, 2, PF_RGBA8, AF_STRAIGHT, colours);
    const QByteArray file = writeToBytes(surface);
    EXPECT_EQ(be16(file, 12), 4) << "channels";
    EXPECT_EQ(be16(file, 22), 8) << "depth";
    EXPECT_EQ(be16(file, 24), 3) << "RGB";
    // Merged image: the surface's four planes, raw.
    QByteArray planes = QByteArray::fromHex("0000");
    // A PSD stores planes one after another while the surface interleaves them, hence the plane
    // loop outside and the 4 * x + plane index inside. For 3 x 2 pixels that makes 24 bytes after
    // the two zero bytes that mean raw data.
    for (int plane = 0; plane < 4; ++plane) {
        for (uint32_t y = 0; y < 2; ++y) {
            for (uint32_t x = 0; x < 3; ++x)
                planes += static_cast<char>(surface->row(y)[4 * x + plane]);
        }
    }
    EXPECT_EQ(imageDataOf(file), planes);

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QJsonObject read = writeAndRead(surface, folder, QStringLiteral("straight.psd"));
    const QJsonArray layers = read[QStringLiteral("layers")].toArray();
    ASSERT_EQ(layers.size(), 1);
    const QJsonObject layer = layers[0].toObject();
    EXPECT_EQ(layer[QStringLiteral("name")].toString(), QStringLiteral("Layer"));
    EXPECT_EQ(layer[QStringLiteral("bbox")].toArray(), (QJsonArray{0, 0, 3, 2}));
    ASSERT_TRUE(layer.contains(QStringLiteral("mask")));
    EXPECT_TRUE(layer[QStringLiteral("alpha")].isNull()) << "no transparency channel";
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            const uint8_t* pixel = surface->row(static_cast<uint32_t>(y)) + 4 * x;
            // The tolerance of 1e-3 is below one 8-bit step (1/255, about 0.0039), so a sample off
            // by a single level fails.
            EXPECT_NEAR(sample(layer[QStringLiteral("mask")], x, y), pixel[3] / 255.0, 1e-3);
            EXPECT_NEAR(sample(layer[QStringLiteral("color")], x, y, 1), pixel[1] / 255.0, 1e-3);
        }
    }
}

// The counterpart of the straight-alpha case: with AF_OPAQUE the fourth channel is still written,
// but as the layer's transparency channel and not as a mask.
TEST(PsdSurfaceWriter, OpaqueSurfaceKeepsAlphaAsTransparency)
{
    const SurfaceSPtr surface = surfaceOf(3, 2, PF_BGRA8, AF_OPAQUE, colours);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QJsonObject read = writeAndRead(surface, folder, QStringLiteral("opaque.psd"));
    EXPECT_EQ(read[QStringLiteral("channels")].toInt(), 4);
    const QJsonObject layer = read[QStringLiteral("layers")].toArray()[0].toObject();
    EXPECT_FALSE(layer.contains(QStringLiteral("mask")));
    // The last pixel of the 3 x 2 image. Its source components are 0.8, 1.0, 0.2 and 0.4, so red
    // and blue differ and an unswapped BGRA order would be noticed.
    const uint8_t* pixel = surface->row(1) + 4 * 2;
    EXPECT_NEAR(sample(layer[QStringLiteral("alpha")], 2, 1), pixel[3] / 255.0, 1e-3);
    EXPECT_NEAR(sample(layer[QStringLiteral("color")], 2, 1, 0), pixel[2] / 255.0, 1e-3) << "red of a BGRA pixel";
}

TEST(PsdSurfaceWriter, HalfFloatsAreWrittenAtSixteenBits)
{
    const SurfaceSPtr surface = surfaceOf(4, 2, PF_RGBA16F, AF_STRAIGHT, colours);
    const QByteArray file = writeToBytes(surface);
    EXPECT_EQ(be16(file, 22), 16);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QJsonObject read = writeAndRead(surface, folder, QStringLiteral("half.psd"));
    EXPECT_EQ(read[QStringLiteral("depth")].toInt(), 16);
    const QJsonObject layer = read[QStringLiteral("layers")].toArray()[0].toObject();
    // Compared as values and not bit for bit, since a 16-bit PSD sample is an integer fraction of
    // full scale and not a half float. The first pixel is 0.2, 0.4, 0.6 with alpha 0.8, and that
    // alpha comes back as the mask.
    EXPECT_NEAR(sample(layer[QStringLiteral("color")], 0, 0, 0), 0.2, 1e-3);
    EXPECT_NEAR(sample(layer[QStringLiteral("mask")], 0, 0), 0.8, 1e-3);
}

TEST(PsdSurfaceWriter, ThreeChannelSurfacesGetNoMask)
{
    const SurfaceSPtr surface = surfaceOf(2, 2, PF_RGB16, AF_STRAIGHT, colours);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QJsonObject read = writeAndRead(surface, folder, QStringLiteral("rgb16.psd"));
    const QJsonObject layer = read[QStringLiteral("layers")].toArray()[0].toObject();
    EXPECT_FALSE(layer.contains(QStringLiteral("mask")));
    // surfaceOf consumes four values per pixel even for a format without alpha, so blue of pixel 1
    // is value 6 of the list, 0.2.
    EXPECT_NEAR(sample(layer[QStringLiteral("color")], 1, 0, 2), 0.2, 1e-3);
}

TEST(PsdSurfaceWriter, GreySurfaceMakesAGreyDocument)
{
    // Equal red, green and blue keep the expected grey independent of which channel the conversion
    // picks. The list holds two pixels, so the third wraps round to 0.2 again.
    const SurfaceSPtr surface = surfaceOf(3, 1, PF_LUM8, AF_STRAIGHT, {0.2f, 0.2f, 0.2f, 1.0f, 0.6f, 0.6f, 0.6f, 1.0f});
    const QByteArray file = writeToBytes(surface);
    EXPECT_EQ(be16(file, 24), 1) << "Grayscale";
    EXPECT_EQ(be16(file, 12), 1);
    EXPECT_EQ(imageDataOf(file), QByteArray::fromHex("0000") +
                                     QByteArray(reinterpret_cast<const char*>(surface->row(0)), 3));
}

TEST(PsdSurfaceWriter, FailuresAreReported)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    // The device is writable here, so the null surface alone must cause the refusal; the second
    // half turns this round with a good surface and a device that rejects writes.
    EXPECT_FALSE(writeSurfaceAsPsd(buffer, nullptr));
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    EXPECT_FALSE(writeSurfaceAsPsd(readOnly, surfaceOf(2, 2, PF_RGBA8, AF_STRAIGHT, colours)));
}

/*
 * Drives the FreeImage codec by three routes: through a SurfaceCodecManager that loads and saves
 * by path, through a codec made by the factory on an open device, and through static helpers and
 * the context called directly. Most tests write a file, read it back and compare pixels; the
 * reading side of the comparison is often FreeImage, libtiff or Little CMS itself, so an error
 * made alike by the codec's reader and writer cannot cancel out. Pixels are compared as raw
 * channel bytes in memory order or as normalised reference pixels. The tests on the fixture share
 * one FreeImage session, one temporary folder and one manager, all rebuilt for each test.
 */
#include "image/codecs/freeimage/FreeimageContext.h"
#include "image/codecs/freeimage/FreeimageSurfaceCodec.h"
#include "image/codecs/freeimage/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/SurfaceCodecManager.h"

#include "CodecTestSupport.h"
#include "ImageTestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QSizeF>
#include <QTemporaryDir>

#include <tiffio.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <thread>
#include <vector>

using namespace Tev::Image::Codec;
using namespace Tev::Surfaces;
using Tev::Image::Plugins::FreeimageContext;
using Tev::Image::Plugins::FreeimageSurfaceCodec;
using Tev::Image::Plugins::FreeimageSurfaceCodecFactory;

namespace {

// Gives each test its own folder and a manager to which this class registers just the FreeImage
// factory. File names can therefore repeat between tests without clashing.
class FreeimageCodecTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no test runs with an unusable
        // folder.
        ASSERT_TRUE(folder.isValid());
        manager.registerFactory(SurfaceCodecFactorySPtr(new FreeimageSurfaceCodecFactory));
    }
    QString path(const QString& name) const { return folder.filePath(name); }

    // Declared first on purpose of lifetime: members are destroyed in reverse order, so the
    // manager and its factory go before the session does. Keep it above them when adding members.
    Tev::Test::FreeImageSession session;
    QTemporaryDir folder;
    SurfaceCodecManager manager;
};

// Reads one channel sample by its position in memory, not by colour: in PF_BGRA8 channel 0 is blue
// and channel 2 is red, while in PF_RGBA16 channel 0 is red. T must have the size of one sample,
// since the channel offset is counted in sizeof(T). For PF_RGBA16, pixel x = 3 and channel 1 give
// byte 3 * 8 + 1 * 2 = 26 of the row. Coordinates are not range-checked.
template <typename T>
T at(const Surface& surface, uint32_t x, uint32_t y, uint32_t channel)
{
    T value;
    // Copying the bytes avoids any demand on the alignment of the row and works for float and
    // integer samples alike.
    std::memcpy(&value, surface.row(y) + x * bytesPerPixel(surface.pixelFormat()) + channel * sizeof(T), sizeof(T));
    return value;
}

// Makes the standard test picture: red grows with x, green with y, blue stays 200 and alpha 255.
// The products are cut to eight bits, so red at x = 15 is 240 and starts again from 0 at x = 16.
// Expected values elsewhere in the tests, such as 48 for the red of column 3, come from this
// formula.
SurfaceSPtr gradientRgba8(uint32_t width, uint32_t height, bool transparentPixel)
{
    auto surface = SurfaceSPtr::create();
    surface->allocate(SurfaceDescription(width, height, PF_RGBA8));
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = surface->row(y) + 4 * x;
            p[0] = static_cast<uint8_t>(x * 16);
            p[1] = static_cast<uint8_t>(y * 16);
            p[2] = 200;
            p[3] = 255;
        }
    // One pixel with alpha 10 at the top-left is enough to make the picture count as having alpha:
    // the export tests expect 32 bits a pixel with it and 24 without it in BMP and TGA.
    if (transparentPixel)
        surface->row(0)[3] = 10;
    return surface;
}

// The defaults double as the result of a failed load: FIT_UNKNOWN and width 0 match no expectation
// in the tests, so an unreadable file shows up as a mismatch.
struct FileFacts {
    FREE_IMAGE_TYPE type = FIT_UNKNOWN;
    unsigned bpp = 0;
    FREE_IMAGE_COLOR_TYPE colour = FIC_MINISBLACK;
    unsigned width = 0;
    unsigned dotsPerMeterX = 0;
    unsigned dotsPerMeterY = 0;
    QByteArray xmp;
    QByteArray description;
};

// Reads a written file back through FreeImage itself.
FileFacts factsOf(const QString& file)
{
    FileFacts facts;
    const QByteArray name = QFile::encodeName(file);
    // The format is taken from the file's content first, so the name's suffix does not have to
    // agree with what was written.
    FIBITMAP* bitmap = FreeImage_Load(FreeImage_GetFileType(name.constData()), name.constData());
    if (!bitmap)
        return facts;
    facts.type = FreeImage_GetImageType(bitmap);
    facts.bpp = FreeImage_GetBPP(bitmap);
    facts.colour = FreeImage_GetColorType(bitmap);
    facts.width = FreeImage_GetWidth(bitmap);
    facts.dotsPerMeterX = FreeImage_GetDotsPerMeterX(bitmap);
    facts.dotsPerMeterY = FreeImage_GetDotsPerMeterY(bitmap);
    FITAG* tag = nullptr;
    // The tag and its value belong to the bitmap, so they are copied into byte arrays before the
    // bitmap is unloaded. The packet is copied by its stated length, the description below as a C
    // string up to its terminator.
    if (FreeImage_GetMetadata(FIMD_XMP, bitmap, "XMLPacket", &tag) && tag)
        facts.xmp = QByteArray(static_cast<const char*>(FreeImage_GetTagValue(tag)), int(FreeImage_GetTagLength(tag)));
    if (FreeImage_GetMetadata(FIMD_COMMENTS, bitmap, "Description", &tag) && tag)
        facts.description = QByteArray(static_cast<const char*>(FreeImage_GetTagValue(tag)));
    FreeImage_Unload(bitmap);
    return facts;
}

} // namespace

// Writes one small file per kind of source bitmap, then loads each through the manager and checks
// the chosen pixel format and a few samples. The 5 x 3 size makes rows that end off a four-byte
// boundary (5 pixels of 3 bytes are 15), so a reader that ignores row padding fails.
TEST_F(FreeimageCodecTest, ReadsEachKindOfBitmapIntoItsPixelFormat)
{
    using Tev::Test::writeFixture;
    // 8-bit palette: entry i is (i, 255 - i, 7).
    ASSERT_TRUE(writeFixture(path("palette.png"), FIF_PNG, FIT_BITMAP, 5, 3, 8, [](uint8_t* p, int x, int y) { *p = uint8_t(x + 10 * y); },
                             0, [](FIBITMAP* b) {
                                 // RGBQUAD starts with blue on little-endian platforms, so this
                                 // fills blue 7, green 255 - i and red i.
                                 RGBQUAD* palette = FreeImage_GetPalette(b);
                                 for (int i = 0; i < 256; ++i)
                                     palette[i] = RGBQUAD{7, BYTE(255 - i), BYTE(i), 0};
                             }));
    // Qt writes this file and the grey one, which keeps FreeImage's own writer out of these two
    // cases.
    QImage rgba(5, 3, QImage::Format_RGBA8888);
    rgba.fill(QColor(10, 20, 30, 40));
    ASSERT_TRUE(rgba.save(path("rgba.png")));
    QImage grey(5, 3, QImage::Format_Grayscale8);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            grey.scanLine(y)[x] = uint8_t(50 * y + x);
    ASSERT_TRUE(grey.save(path("grey.png")));
    // FreeImage keeps 16-bit and float colour in red, green, blue order, unlike its 8-bit bitmaps,
    // so the arrays are copied straight in.
    ASSERT_TRUE(writeFixture(path("rgb16.tif"), FIF_TIFF, FIT_RGB16, 5, 3, 48, [](uint8_t* p, int x, int y) {
        const uint16_t rgb[3] = {uint16_t(1000 * x), uint16_t(20000 + y), 65000};
        std::memcpy(p, rgb, 6);
    }));
    // The negative blue checks that float samples are neither clamped to zero nor cut at one on
    // the way in. EXR_FLOAT makes FreeImage store full floats in place of its default half floats.
    ASSERT_TRUE(writeFixture(path("float.exr"), FIF_EXR, FIT_RGBF, 5, 3, 96, [](uint8_t* p, int x, int y) {
        const float rgb[3] = {0.5f * x, 2.0f + y, -1.0f};
        std::memcpy(p, rgb, 12);
    }, EXR_FLOAT));
    ASSERT_TRUE(writeFixture(path("signed.tif"), FIF_TIFF, FIT_INT16, 5, 3, 16, [](uint8_t* p, int x, int) {
        const int16_t v = int16_t(-100 * x);
        std::memcpy(p, &v, 2);
    }));
    // These values lie far below 2^24, so each is exact as a float and the conversion to PF_LUM32F
    // can be checked without a loss of its own.
    ASSERT_TRUE(writeFixture(path("int32.tif"), FIF_TIFF, FIT_UINT32, 5, 3, 32, [](uint8_t* p, int x, int) {
        const uint32_t v = uint32_t(1000 * x);
        std::memcpy(p, &v, 4);
    }));
    // The FI_RGBA constants give the position of each colour in an 8-bit bitmap on the current
    // platform. Lossless mode is needed because the samples are compared exactly below.
    ASSERT_TRUE(writeFixture(path("lossless.webp"), FIF_WEBP, FIT_BITMAP, 5, 3, 24, [](uint8_t* p, int x, int y) {
        p[FI_RGBA_RED] = uint8_t(40 * x);
        p[FI_RGBA_GREEN] = uint8_t(80 * y);
        p[FI_RGBA_BLUE] = 33;
    }, WEBP_LOSSLESS));

    const SurfaceSPtr palette = manager.load(path("palette.png"));
    ASSERT_TRUE(palette);
    EXPECT_EQ(palette->pixelFormat(), uint32_t(PF_BGRA8));
    EXPECT_EQ(palette->alphaFormat(), uint32_t(AF_OPAQUE));
    // First row is the top row: pixel (2, 1) has index 12, BGRA (7, 243, 12, 255).
    EXPECT_EQ(at<uint8_t>(*palette, 2, 1, 0), 7);
    EXPECT_EQ(at<uint8_t>(*palette, 2, 1, 1), 243);
    EXPECT_EQ(at<uint8_t>(*palette, 2, 1, 2), 12);
    EXPECT_EQ(at<uint8_t>(*palette, 2, 1, 3), 255);

    const SurfaceSPtr straight = manager.load(path("rgba.png"));
    ASSERT_TRUE(straight);
    EXPECT_EQ(straight->pixelFormat(), uint32_t(PF_BGRA8));
    EXPECT_EQ(straight->alphaFormat(), uint32_t(AF_STRAIGHT));
    // Premultiplying by alpha 40 would have turned blue 30 into about 5.
    EXPECT_EQ(at<uint8_t>(*straight, 4, 2, 0), 30);
    EXPECT_EQ(at<uint8_t>(*straight, 4, 2, 3), 40); // never premultiplied

    const SurfaceSPtr lum = manager.load(path("grey.png"));
    ASSERT_TRUE(lum);
    EXPECT_EQ(lum->pixelFormat(), uint32_t(PF_LUM8));
    // From the fill formula: 50 * 2 + 3 = 103. A picture read upside down would give 3 here.
    EXPECT_EQ(at<uint8_t>(*lum, 3, 2, 0), 103);
    EXPECT_EQ(at<uint8_t>(*lum, 1, 0, 0), 1);

    const SurfaceSPtr rgb16 = manager.load(path("rgb16.tif"));
    ASSERT_TRUE(rgb16);
    EXPECT_EQ(rgb16->pixelFormat(), uint32_t(PF_RGBA16));
    // The file has three samples a pixel but the surface has four, so the reader fills in alpha at
    // full scale, 65535, and reports the surface as opaque.
    EXPECT_EQ(rgb16->alphaFormat(), uint32_t(AF_OPAQUE));
    EXPECT_EQ(at<uint16_t>(*rgb16, 3, 2, 0), 3000);
    EXPECT_EQ(at<uint16_t>(*rgb16, 3, 2, 1), 20002);
    EXPECT_EQ(at<uint16_t>(*rgb16, 3, 2, 3), 65535);

    const SurfaceSPtr hdr = manager.load(path("float.exr"));
    ASSERT_TRUE(hdr);
    EXPECT_EQ(hdr->pixelFormat(), uint32_t(PF_RGBA32F));
    // Pixel (3, 1) was written as 0.5 * 3 = 1.5 and 2 + 1 = 3; the alpha of 1.0 is added by the
    // reader.
    EXPECT_FLOAT_EQ(at<float>(*hdr, 3, 1, 0), 1.5f);
    EXPECT_FLOAT_EQ(at<float>(*hdr, 3, 1, 1), 3.0f);
    EXPECT_FLOAT_EQ(at<float>(*hdr, 3, 1, 2), -1.0f);
    EXPECT_FLOAT_EQ(at<float>(*hdr, 3, 1, 3), 1.0f);

    const SurfaceSPtr signed16 = manager.load(path("signed.tif"));
    ASSERT_TRUE(signed16);
    EXPECT_EQ(signed16->pixelFormat(), uint32_t(PF_LUM16));
    // Signed samples share PF_LUM16 with unsigned ones and are told apart by this flag alone. The
    // bits stay as they were, which is why reading them as int16_t gives -200.
    EXPECT_EQ(signed16->flags() & SurfaceFlagSigned16, SurfaceFlagSigned16);
    EXPECT_EQ(at<int16_t>(*signed16, 2, 0, 0), -200);

    const SurfaceSPtr int32 = manager.load(path("int32.tif"));
    ASSERT_TRUE(int32);
    EXPECT_EQ(int32->pixelFormat(), uint32_t(PF_LUM32F));
    EXPECT_FLOAT_EQ(at<float>(*int32, 4, 0, 0), 4000.0f);
    EXPECT_FLOAT_EQ(at<float>(*int32, 2, 0, 0), 2000.0f);

    const SurfaceSPtr webp = manager.load(path("lossless.webp"));
    ASSERT_TRUE(webp);
    EXPECT_EQ(webp->pixelFormat(), uint32_t(PF_BGRA8));
    // Red is 40 * 3 = 120 and green 80 * 2 = 160, found at channels 2 and 1 because the surface is
    // BGRA.
    EXPECT_EQ(at<uint8_t>(*webp, 3, 2, 2), 120);
    EXPECT_EQ(at<uint8_t>(*webp, 3, 2, 1), 160);
}

// Loading must apply the embedded profile. JPEG is lossy, so the expected colour is not taken from
// the fill values but from the pixel FreeImage decodes, converted to sRGB here and compared with
// what the codec returns.
TEST_F(FreeimageCodecTest, EmbeddedRgbProfileIsConvertedToSrgb)
{
    const QByteArray profile = Tev::Test::wideGamutProfile();
    const auto withProfile = [&profile](FIBITMAP* b) {
        FreeImage_CreateICCProfile(b, const_cast<char*>(profile.constData()), profile.size());
    };
    // A single flat colour over the whole picture leaves no edges for JPEG to blur, so one pixel
    // can stand for all of them.
    const auto fill = [](uint8_t* p, int, int) {
        p[FI_RGBA_RED] = 40;
        p[FI_RGBA_GREEN] = 200;
        p[FI_RGBA_BLUE] = 90;
    };
    ASSERT_TRUE(Tev::Test::writeFixture(path("wide.jpg"), FIF_JPEG, FIT_BITMAP, 8, 8, 24, fill, JPEG_QUALITYSUPERB, withProfile));

    // The reference: the decoded pixel pushed through Little CMS by the test itself.
    FIBITMAP* raw = FreeImage_Load(FIF_JPEG, QFile::encodeName(path("wide.jpg")).constData());
    ASSERT_TRUE(raw);
    // Without this the test could not tell a profile that was never stored from one that was never
    // applied.
    ASSERT_GT(FreeImage_GetICCProfile(raw)->size, 0);
    const uint8_t* decoded = FreeImage_GetScanLine(raw, 7);
    // Reordered to red, green, blue, the layout that TYPE_RGB_8 announces to Little CMS.
    uint8_t source[3] = {decoded[FI_RGBA_RED], decoded[FI_RGBA_GREEN], decoded[FI_RGBA_BLUE]};
    FreeImage_Unload(raw);
    cmsHPROFILE wide = cmsOpenProfileFromMem(profile.constData(), cmsUInt32Number(profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(wide, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    uint8_t expected[3];
    cmsDoTransform(transform, source, expected, 1);
    cmsDeleteTransform(transform);
    cmsCloseProfile(wide);
    cmsCloseProfile(srgb);
    // Guards the test itself: if the conversion hardly moved the colour, an unconverted picture
    // would pass the tolerance of 1 below. With no conversion red and green could differ by at
    // most 2 together, and this demands more than 4.
    ASSERT_GT(std::abs(int(expected[1]) - int(source[1])) + std::abs(int(expected[0]) - int(source[0])), 4);

    const SurfaceSPtr surface = manager.load(path("wide.jpg"));
    ASSERT_TRUE(surface);
    EXPECT_NEAR(at<uint8_t>(*surface, 0, 0, 2), expected[0], 1);
    EXPECT_NEAR(at<uint8_t>(*surface, 0, 0, 1), expected[1], 1);
    EXPECT_NEAR(at<uint8_t>(*surface, 0, 0, 0), expected[2], 1);
    EXPECT_EQ(at<uint8_t>(*surface, 0, 0, 3), 255);
}

// The factory hands out a codec for any content here; the refusal comes from read, which returns
// false and leaves the output pointer null. The second round shows that a known extension does not
// make up for content that cannot be decoded.
TEST_F(FreeimageCodecTest, UnidentifiedContentAndEmptyExtensionGiveFalse)
{
    FreeimageSurfaceCodecFactory factory;
    QBuffer garbage;
    garbage.setData("this is not an image at all, just some text");
    garbage.open(QIODevice::ReadOnly);
    SurfaceSPtr out;
    EXPECT_FALSE(factory.create(&garbage, "")->read(out, nullptr));
    EXPECT_FALSE(out);
    // The first attempt may have moved the device, so it is rewound to offer the same bytes again.
    garbage.seek(0);
    EXPECT_FALSE(factory.create(&garbage, "png")->read(out, nullptr));
    EXPECT_FALSE(out);
}

// These callbacks take the QIODevice itself as their handle, and follow the C stdio rules
// FreeImage expects: seek gives 0 on success and something else on failure, tell gives the
// absolute position.
TEST(FreeimageDeviceIO, SeeksRelativeToEachOrigin)
{
    QBuffer buffer;
    buffer.setData(QByteArray(100, 'x'));
    buffer.open(QIODevice::ReadOnly);
    FreeImageIO io = FreeimageSurfaceCodec::makeDeviceIO();
    EXPECT_EQ(io.seek_proc(&buffer, -10, SEEK_END), 0);
    EXPECT_EQ(io.tell_proc(&buffer), 90);
    EXPECT_EQ(io.seek_proc(&buffer, 5, SEEK_CUR), 0);
    EXPECT_EQ(io.tell_proc(&buffer), 95);
    EXPECT_EQ(io.seek_proc(&buffer, 7, SEEK_SET), 0);
    EXPECT_EQ(io.tell_proc(&buffer), 7);
    // A target before the start of the device has to be reported as a failure.
    EXPECT_NE(io.seek_proc(&buffer, -1, SEEK_SET), 0);
    char bytes[8];
    // The result counts whole items, not bytes: eight bytes read as two items of four give 2.
    EXPECT_EQ(io.read_proc(bytes, 4, 2, &buffer), 2u);
}

// A decoder may ask for more bytes than the buffer it passes holds (the PICT
// loader did, with a row length from the file); the decode's input hands over
// the file's bytes only and leaves the rest of the buffer as it was, where it
// once filled up to 64 KiB of zeros past the end of the file.
TEST(FreeimageDeviceIO, TrackedReadsWriteOnlyTheBytesTheFileHolds)
{
    QBuffer buffer;
    buffer.setData(QByteArray("0123456789", 10));
    buffer.open(QIODevice::ReadOnly);
    // The tracked callbacks expect a TrackedInput as the handle, not the device. Passing the
    // device here would make them read the wrong object, so the two sets of callbacks are not
    // interchangeable.
    FreeimageSurfaceCodec::TrackedInput input;
    input.device = &buffer;
    FreeImageIO io = FreeimageSurfaceCodec::makeTrackedIO();
    std::array<char, 64> bytes;
    // The marker byte does not occur in the data, so any byte written beyond what the file holds
    // can be seen.
    bytes.fill('#');
    EXPECT_EQ(io.read_proc(bytes.data(), 1, 4, &input), 4u);
    // Four of ten bytes were asked for and there, so neither flag has a reason to change yet.
    EXPECT_FALSE(input.readPastEnd);
    // Six bytes are left: they come in whole items of four, the rest untouched.
    EXPECT_EQ(io.read_proc(bytes.data(), 4, 16, &input), 1u);
    EXPECT_EQ(QByteArray(bytes.data(), 8), QByteArray("456789##"));
    // Bytes 0 to 5 hold the data and the other 58 of 64 must still be markers, although the call
    // asked for all 64.
    EXPECT_EQ(QByteArray(bytes.data() + 6, 58), QByteArray(58, '#'));
    // The two flags separate two events. A read that starts inside the data and asks for more than
    // is left sets readPastEnd; readAfterEnd needs a read that starts when nothing is left, as the
    // next one does.
    EXPECT_TRUE(input.readPastEnd);
    EXPECT_FALSE(input.readAfterEnd);
    bytes.fill('#');
    EXPECT_EQ(io.read_proc(bytes.data(), 1, 64, &input), 0u);
    EXPECT_TRUE(input.readAfterEnd);
    EXPECT_EQ(QByteArray(bytes.data(), 64), QByteArray(64, '#'));
    // Running into the end is not final: after a seek back to 10 - 3 = 7 the last three bytes can
    // be read again.
    EXPECT_EQ(io.seek_proc(&input, -3, SEEK_END), 0);
    EXPECT_EQ(io.tell_proc(&input), 7);
    EXPECT_EQ(io.read_proc(bytes.data(), 1, 64, &input), 3u);
    EXPECT_EQ(QByteArray(bytes.data(), 4), QByteArray("789#"));
}

TEST(FreeimageContext, ChoosesTheExportFormatByPriority)
{
    FreeimageContext context;
    // Here type is the FreeImage bitmap type to create and target the surface's pixel format to
    // convert to. The two need not have the same number of channels: HDR pairs FIT_RGBF with
    // PF_RGBA32F.
    struct Case {
        int format;
        uint32_t pixelFormat;
        bool found;
        int type;
        uint32_t target;
    };
    // The rows show the preferences: PNG takes floats down to 16 bits, JPEG takes everything to 8,
    // and EXR takes everything up to 32-bit float. Grey with alpha becomes four-channel colour,
    // which keeps the alpha. The zeros in the last row are placeholders, as its results are not
    // compared.
    const Case cases[] = {
        {FIF_PNG, PF_RGBA32F, true, FIT_RGBA16, PF_RGBA16},
        {FIF_PNG, PF_RGB16F, true, FIT_RGB16, PF_RGB16},
        {FIF_PNG, PF_RGBA8, true, FIT_BITMAP, PF_BGRA8},
        {FIF_PNG, PF_LUM32F, true, FIT_UINT16, PF_LUM16},
        {FIF_JPEG, PF_RGBA16, true, FIT_BITMAP, PF_BGRA8},
        {FIF_JPEG, PF_RGB32F, true, FIT_BITMAP, PF_BGR8},
        {FIF_JPEG, PF_LUM16, true, FIT_BITMAP, PF_LUM8},
        {FIF_EXR, PF_RGBA16, true, FIT_RGBAF, PF_RGBA32F},
        {FIF_EXR, PF_RGB8, true, FIT_RGBF, PF_RGB32F},
        {FIF_EXR, PF_LUM8, true, FIT_FLOAT, PF_LUM32F},
        {FIF_HDR, PF_RGBA32F, true, FIT_RGBF, PF_RGBA32F},
        {FIF_PNG, PF_LUMALPHA8, true, FIT_BITMAP, PF_BGRA8},
        {FIF_PNG, PF_LUMALPHA16, true, FIT_RGBA16, PF_RGBA16},
        {FIF_EXR, PF_LUMALPHA16F, true, FIT_RGBAF, PF_RGBA32F},
        {FIF_JPEG, PF_LUMALPHA32F, true, FIT_BITMAP, PF_BGRA8},
        {FIF_KOALA, PF_RGBA8, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.pixelFormat);
        // Starting from -7, which is no FREE_IMAGE_TYPE, exposes a call that reports success
        // without setting its result.
        int32_t type = -7;
        uint32_t target = 99;
        EXPECT_EQ(context.findExportFormat(c.format, c.pixelFormat, type, target), c.found);
        if (c.found) {
            EXPECT_EQ(type, c.type);
            EXPECT_EQ(target, c.target);
        }
    }
}

// Option values become the flag bits that FreeImage_Save takes. The expected numbers are written
// out as literals, so a change in how names map to flags is noticed.
TEST(FreeimageSaveFlags, FollowTheOptionValues)
{
    const auto flags = [](int format, const SurfaceCodecOptions::Values& values) {
        SurfaceCodecOptions options;
        options.values = values;
        return FreeimageSurfaceCodec::freeImageSaveFlags(format, &options);
    };
    // No options at all is a valid call and means the format's default flags.
    EXPECT_EQ(FreeimageSurfaceCodec::freeImageSaveFlags(FIF_PNG, nullptr), 0);
    // PNG_Z_BEST_SPEED is 1 and PNG_INTERLACED is 0x200; the flags are combined into 0x201.
    EXPECT_EQ(flags(FIF_PNG, {{"png_compression", "best_speed"}, {"png_interlaced", true}}), 0x201);
    // The ratio selects a named setting and is not passed on as a zlib level: 2 gives
    // PNG_Z_DEFAULT_COMPRESSION, which is 6, and 0 gives PNG_Z_NO_COMPRESSION, which is 0x100.
    EXPECT_EQ(flags(FIF_PNG, {{"CompressionRatio", 2}}), 6);
    EXPECT_EQ(flags(FIF_PNG, {{"CompressionRatio", 0}}), 0x100);
    EXPECT_EQ(flags(FIF_PNG, {{"png_compression", "none"}}), 0x100);
    EXPECT_EQ(flags(FIF_PNG, {}), 0);
    // Quality is held to at most 100, since higher numbers would run into other bits of the same
    // flag word.
    EXPECT_EQ(flags(FIF_JPEG, {{"jpg_quality", 150}}), 100);
    // When both names are present, Quality wins over jpg_quality.
    EXPECT_EQ(flags(FIF_JPEG, {{"Quality", 20}, {"jpg_quality", 90}}), 20);
    // A quality that is not a number adds nothing, yet the other options in the same map still
    // count.
    EXPECT_EQ(flags(FIF_JPEG, {{"jpg_quality", "abc"}, {"jpg_progressive", true}, {"jpg_optimize", true}}),
              0x2000 | 0x20000);
    // The sum of EXR_FLOAT 0x1, EXR_B44 0x20 and EXR_LC 0x40.
    EXPECT_EQ(flags(FIF_EXR, {{"exr_use_float", true}, {"exr_compression", "b44"}, {"exr_lc", true}}), 0x61);
    EXPECT_EQ(flags(FIF_TIFF, {{"tif_compression", "LZW"}}), 0);
    EXPECT_EQ(flags(FIF_TIFF, {{"tif_compression", "velmora-deflate"}}), 0x400);
    EXPECT_EQ(flags(FIF_BMP, {{"bmp_compression", "rle"}}), 1);
    EXPECT_EQ(flags(FIF_TARGA, {{"tga_compression", "rle"}}), 2);
    // The negative quality is raised to 0 and so leaves just the lossless bit, 0x100. Unclamped,
    // -5 would set nearly every bit of the word.
    EXPECT_EQ(flags(FIF_WEBP, {{"webp_quality", -5}, {"webp_lossless", true}}), 0x100);
    EXPECT_EQ(flags(FIF_GIF, {{"Quality", 50}}), 0);
}

// Saves one picture per row through the manager and lets FreeImage report what landed in the file.
// Type and depth show both the format chosen for the surface and whether alpha was kept or
// dropped.
TEST_F(FreeimageCodecTest, WritesEveryExportFormatWithItsOptions)
{
    struct Case {
        const char* name;
        SurfaceSPtr surface;
        SurfaceCodecOptions::Values values;
        FREE_IMAGE_TYPE type;
        unsigned bpp;
    };
    auto rgba32f = SurfaceSPtr::create();
    gradientRgba8(16, 8, true)->convertTo(*rgba32f, PF_RGBA32F);
    auto lum16 = SurfaceSPtr::create();
    gradientRgba8(16, 8, false)->convertTo(*lum16, PF_LUM16);
    // Alpha is written where a pixel needs it: the same RGBA8 gradient gives 24 bits when fully
    // opaque and 32 with its one transparent pixel. JPEG and HDR have no place for alpha and give
    // three channels even for the transparent source.
    const Case cases[] = {
        {"opaque.bmp", gradientRgba8(16, 8, false), {{"bmp_compression", "rle"}}, FIT_BITMAP, 24},
        {"alpha.bmp", gradientRgba8(16, 8, true), {}, FIT_BITMAP, 32},
        {"opaque.tga", gradientRgba8(16, 8, false), {{"tga_compression", "rle"}}, FIT_BITMAP, 24},
        {"alpha.tga", gradientRgba8(16, 8, true), {}, FIT_BITMAP, 32},
        {"grey.tga", lum16, {}, FIT_BITMAP, 8},
        {"float.jpg", rgba32f, {{"jpg_quality", 95}, {"jpg_progressive", true}}, FIT_BITMAP, 24},
        {"deep.png", rgba32f, {{"png_compression", "best_compression"}, {"png_interlaced", true}}, FIT_RGBA16, 64},
        {"grey16.png", lum16, {}, FIT_UINT16, 16},
        {"deflate.tif", rgba32f, {{"tif_compression", "deflate"}}, FIT_RGBAF, 128},
        {"half.exr", rgba32f, {{"exr_compression", "zip"}}, FIT_RGBAF, 128},
        {"picture.webp", gradientRgba8(16, 8, true), {{"webp_lossless", true}}, FIT_BITMAP, 32},
        {"drop.hdr", rgba32f, {}, FIT_RGBF, 96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied because the shared options below are added to it while the table stays constant.
        SurfaceCodecOptions::Values values = c.values;
        // The size is in centimetres, and differs per axis in pixels per centimetre so that
        // swapped axes would be noticed.
        values.insert("physical_size", QSizeF(1.6, 0.4));
        // The two escaped bytes are one accented letter in UTF-8, which shows that the text is not
        // reduced to ASCII or Latin-1.
        values.insert("Description", QString::fromUtf8("Brick wall \xC3\xA9"));
        ASSERT_TRUE(manager.save(c.surface, path(c.name), &values));
        const FileFacts facts = factsOf(path(c.name));
        EXPECT_EQ(facts.type, c.type);
        EXPECT_EQ(facts.bpp, c.bpp);
        EXPECT_EQ(facts.width, 16u);
    }
    // Resolution, comment and XMP packet survive where the format stores them.
    const FileFacts png = factsOf(path("deep.png"));
    EXPECT_EQ(png.dotsPerMeterX, 1000u); // 16 px over 1.6 cm
    EXPECT_EQ(png.dotsPerMeterY, 2000u); // 8 px over 0.4 cm
    // 10 and 20 pixels per centimetre: 25.4 and 50.8 dots per inch, rounded.
    EXPECT_TRUE(png.xmp.contains("<tiff:XResolution>25</tiff:XResolution>"));
    EXPECT_TRUE(png.xmp.contains("<tiff:YResolution>51</tiff:YResolution>"));
    EXPECT_TRUE(png.xmp.contains("<exif:PixelXDimension>16</exif:PixelXDimension>"));
    EXPECT_EQ(png.description, QByteArray("Brick wall \xC3\xA9"));
    SurfaceCodecOptions metadata;
    // Opened as a device and read through the codec, because the options object passed to read is
    // also where it returns the metadata it found.
    QFile file(path("deep.png"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    SurfaceSPtr back;
    ASSERT_TRUE(FreeimageSurfaceCodecFactory().create(&file, "png")->read(back, &metadata));
    EXPECT_EQ(metadata.values.value("Description").toString(), QString::fromUtf8("Brick wall \xC3\xA9"));
    EXPECT_EQ(back->pixelFormat(), uint32_t(PF_RGBA16));
    // Going from 8 to 16 bits multiplies by 257, as 65535 = 255 * 257, so alpha 10 becomes 2570.
    EXPECT_EQ(at<uint16_t>(*back, 0, 0, 3), 10 * 257); // the transparent pixel, top-left
    EXPECT_EQ(at<uint16_t>(*back, 3, 5, 0), 48 * 257);

    EXPECT_EQ(factsOf(path("half.exr")).type, FIT_RGBAF);
    const SurfaceSPtr jpeg = manager.load(path("float.jpg"));
    ASSERT_TRUE(jpeg);
    // Column 15 has red 15 * 16 = 240; the margin of 8 allows for JPEG loss.
    EXPECT_NEAR(at<uint8_t>(*jpeg, 15, 7, 2), 240, 8);
}

// The suffix has to match regardless of case, and a save without options must reach the codec as
// no options, not as an empty set that would bring a resolution and an XMP packet with it.
TEST_F(FreeimageCodecTest, UpperCaseSuffixSavesWithTheCodecsDefaults)
{
    ASSERT_TRUE(manager.save(gradientRgba8(4, 4, false), path("caps.PNG")));
    const FileFacts facts = factsOf(path("caps.PNG"));
    EXPECT_EQ(facts.width, 4u);
    EXPECT_NE(facts.dotsPerMeterX, 2834u); // the resolution written with options
    EXPECT_TRUE(facts.xmp.isEmpty()); // no options reached the codec
}

// Three refusals: a surface that has no pixels, a null surface, and a suffix that cannot be saved.
// The first two aim at an existing file, which must keep its content.
TEST_F(FreeimageCodecTest, RefusedWritesLeaveTheOldFile)
{
    QFile old(path("keep.png"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Plain text and not a PNG, so even a valid image written over it would be noticed.
    old.write("old bytes");
    old.close();
    EXPECT_FALSE(manager.save(SurfaceSPtr::create(), path("keep.png"))); // a surface without pixels
    EXPECT_FALSE(manager.save(SurfaceSPtr(), path("keep.png")));
    EXPECT_FALSE(manager.save(gradientRgba8(4, 4, false), path("keep.psd")));
    QFile check(path("keep.png"));
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("old bytes"));
    // A refused save must not leave its temporary file beside the target either.
    EXPECT_FALSE(QFile::exists(path("keep.png.tmp")));
}

// The inner scope destroys the factory while the codec lives on. Both calls then have to return
// false instead of using something that went away with the factory.
TEST_F(FreeimageCodecTest, CodecOutlivingItsFactoryFailsCleanly)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    SurfaceCodecSPtr codec;
    {
        FreeimageSurfaceCodecFactory factory;
        codec = factory.create(&buffer, "png");
    }
    EXPECT_FALSE(codec->write(gradientRgba8(4, 4, false), nullptr));
    SurfaceSPtr out;
    EXPECT_FALSE(codec->read(out, nullptr));
}

// lockForLoading returns a null pointer for formats that need no lock, and for EXR an owner that
// holds the lock until it is released. A second EXR request waits, which is why it runs on a
// thread of its own.
TEST(FreeimageContext, SerialisesOnlyExrLoads)
{
    FreeimageContext context;
    EXPECT_FALSE(context.lockForLoading(FIF_TIFF));
    std::shared_ptr<void> held = context.lockForLoading(FIF_EXR);
    // The last fatal check before the thread starts. From there on the test uses EXPECT, because
    // returning early would destroy a joinable std::thread and end the process.
    ASSERT_TRUE(held);
    std::atomic<bool> secondGotIt{false};
    std::thread second([&] {
        const std::shared_ptr<void> lock = context.lockForLoading(FIF_EXR);
        secondGotIt = true;
    });
    // Other formats never wait.
    EXPECT_FALSE(context.lockForLoading(FIF_PNG));
    // Gives the second thread time to reach the lock. If it starts late the check below still
    // passes, so a slow machine cannot make the test fail, only make it weaker.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(secondGotIt.load());
    // Has to come before join: the second thread waits for this release, and join waits for the
    // second thread.
    held.reset();
    second.join();
    EXPECT_TRUE(secondGotIt.load());
}

// Rows stored bottom-up, as every surface this codec reads has them, can go to
// the writer as they are; the file must be the one a top-down copy of the
// same pixels gives, and the surface must be left as it was.
TEST_F(FreeimageCodecTest, BottomUpRowsWriteTheSameFileAsATopDownCopy)
{
    struct Case {
        uint32_t format;
        const char* name;
    };
    const Case cases[] = {{PF_RGBA32F, "float.exr"}, {PF_RGBA32F, "float.tif"}, {PF_RGBA32F, "float.hdr"},
                          {PF_BGRA8, "alpha.png"},   {PF_BGRA8, "alpha.bmp"},   {PF_BGRA8, "alpha.tga"},
                          {PF_BGRA8, "alpha.webp"},  {PF_BGRA8, "flat.jpg"},    {PF_RGBA16, "deep.png"},
                          {PF_LUM8, "grey.png"},     {PF_LUM16, "grey16.png"},  {PF_LUM32F, "greyf.tif"}};
    // Each save gets the same options; the setting concerns WebP.
    const SurfaceCodecOptions::Values values{{"webp_lossless", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto topDown = SurfaceSPtr::create();
        gradientRgba8(16, 8, true)->convertTo(*topDown, c.format);
        const int64_t rowBytes = int64_t(16) * bytesPerPixel(c.format);
        // The buffer below is laid out with rows of exactly this length, so the surface must have
        // no padding between its rows.
        ASSERT_EQ(topDown->pitch(), rowBytes);

        // The same pixels with the last row first in memory.
        std::vector<uint8_t> memory(static_cast<size_t>(rowBytes) * 8);
        // Row 0 lands in the last slot, at 7 * rowBytes, and row 7 at the start of the buffer.
        for (uint32_t y = 0; y < 8; ++y)
            std::memcpy(&memory[static_cast<size_t>(rowBytes) * (7 - y)], topDown->row(y), static_cast<size_t>(rowBytes));
        // Taken before the view is flipped, so the comparison at the end covers the flip as well
        // as the save: neither may move a byte.
        const std::vector<uint8_t> before = memory;
        SurfaceDescription description(16, 8, c.format);
        description.pitch = rowBytes;
        // Carried over so that the two surfaces differ in row order alone; a different alpha
        // format could by itself lead to a different file.
        description.alphaFormat = topDown->alphaFormat();
        Surface view(memory.data(), description);
        // Unflipped, the view would show the picture upside down, because the first row in memory
        // is the bottom one. Flipping makes row 0 the last row in memory.
        view.flipVertical();
        const SurfaceSPtr bottomUp = makeSurfaceSPtr(view);
        ASSERT_TRUE(bottomUp);

        ASSERT_TRUE(manager.save(topDown, path(QString("top_") + c.name), &values));
        ASSERT_TRUE(manager.save(bottomUp, path(QString("bottom_") + c.name), &values));
        QFile top(path(QString("top_") + c.name));
        QFile bottom(path(QString("bottom_") + c.name));
        ASSERT_TRUE(top.open(QIODevice::ReadOnly));
        ASSERT_TRUE(bottom.open(QIODevice::ReadOnly));
        const QByteArray topBytes = top.readAll();
        // Two empty files would compare as equal, so there must be something to compare.
        EXPECT_GT(topBytes.size(), 0);
        EXPECT_TRUE(topBytes == bottom.readAll());
        EXPECT_EQ(memory, before);
    }
}

// 24-bit images are widened to four bytes a pixel, several pixels at a step
// with the last few of each row one at a time: every width must give every
// pixel its bytes and an opaque alpha.
TEST_F(FreeimageCodecTest, TwentyFourBitPixelsWidenToOpaqueBgra)
{
    // Each of these widths also leaves padding at the end of a row: 5 pixels take 15 of 16 bytes,
    // 7 take 21 of 24 and 37 take 111 of 112. Bytes taken from the padding would show as wrong
    // colours.
    for (int width : {1, 5, 6, 7, 37}) {
        SCOPED_TRACE(width);
        // Varies with column, row and channel so that shifted or repeated pixels do not match. For
        // x = 4, y = 1, c = 2 the sum is 148 + 101 + 106 = 355, the xor with 1 makes it 354, and
        // the low eight bits are 98.
        const auto colour = [](int x, int y, int c) { return static_cast<uint8_t>((x * 37 + y * 101 + c * 53) ^ (x >> 2)); };
        const QString file = path(QString("wide%1.bmp").arg(width));
        ASSERT_TRUE(Tev::Test::writeFixture(file, FIF_BMP, FIT_BITMAP, width, 3, 24, [&](uint8_t* p, int x, int y) {
            for (int c = 0; c < 3; ++c)
                p[c] = colour(x, y, c);
        }));
        const SurfaceSPtr surface = manager.load(file);
        ASSERT_TRUE(surface);
        ASSERT_EQ(surface->pixelFormat(), uint32_t(PF_BGRA8));
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < width; ++x) {
                // Channel c of the file is compared with channel c of the surface, as 24-bit
                // bitmaps and PF_BGRA8 hold the colours in the same order.
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(at<uint8_t>(*surface, x, y, c), colour(x, y, c)) << x << "," << y << " channel " << c;
                ASSERT_EQ(at<uint8_t>(*surface, x, y, 3), 255) << x << "," << y;
            }
        }
    }
}

// Grey with alpha has no file layout of its own: every format still saves
// it, keeping the alpha where the format has a place for it.
TEST_F(FreeimageCodecTest, GreyWithAlphaSavesInEveryFormat)
{
    auto source = SurfaceSPtr::create();
    source->allocate(SurfaceDescription(6, 4, PF_LUMALPHA8));
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 6; ++x) {
            // The largest grey is 5 * 40 + 3 * 10 = 230, so nothing wraps. Alpha falls from 255 to
            // 105 and never reaches 0, so no pixel is so transparent that a format may discard its
            // colour.
            source->row(y)[2 * x] = uint8_t(x * 40 + y * 10);
            source->row(y)[2 * x + 1] = uint8_t(255 - x * 30);
        }
    // The lossless field picks the tolerance and describes a save with default options, not the
    // format as such: EXR and WebP are marked false although both can also store samples exactly.
    struct Case {
        const char* suffix;
        bool keepsAlpha;
        bool lossless;
    };
    const Case files[] = {{"png", true, true},   {"tif", true, true},  {"exr", true, false}, {"tga", true, true},
                          {"bmp", true, true},   {"webp", true, false}, {"jpg", false, false}};
    for (uint32_t format : {PF_LUMALPHA8, PF_LUMALPHA16, PF_LUMALPHA16F, PF_LUMALPHA32F}) {
        auto surface = SurfaceSPtr::create();
        source->convertTo(*surface, format);
        for (const Case& file : files) {
            SCOPED_TRACE(std::string(pixelFormatName(format)) + " as " + file.suffix);
            // The name is the same for all four pixel formats, so each round overwrites the files
            // of the one before.
            const QString name = path(QStringLiteral("grey-alpha.") + QLatin1String(file.suffix));
            ASSERT_TRUE(manager.save(surface, name));
            const SurfaceSPtr back = manager.load(name);
            ASSERT_TRUE(back);
            ASSERT_EQ(back->width(), 6u);
            ASSERT_EQ(back->height(), 4u);
            // Narrowing to 8 bits may round one step either way; half floats
            // and the lossy formats change the samples a little more.
            const float tolerance = file.lossless ? 1.01f / 255 : 6.0f / 255;
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 6; ++x) {
                    const auto pixel = Tev::Test::referencePixel(*back, x, y);
                    const float grey = float(x * 40 + y * 10) / 255;
                    // JPEG has no alpha to compare, and a wide margin on one channel is enough to
                    // show that the grey was not multiplied by alpha: at x = 5, y = 3 grey is
                    // 0.90, while the product with alpha 105 / 255 would be 0.37.
                    if (!file.keepsAlpha) {
                        EXPECT_NEAR(pixel[1], grey, 0.1f);
                        continue;
                    }
                    for (int c = 0; c < 3; ++c)
                        ASSERT_NEAR(pixel[size_t(c)], grey, tolerance) << x << "," << y << " channel " << c;
                    ASSERT_NEAR(pixel[3], float(255 - x * 30) / 255, tolerance) << x << "," << y;
                }
        }
    }
}

namespace {

// A run-length encoded 24-bit TGA of 5 x 3 pixels as other programs write
// it: runs and raw packets, one run crossing a row, no footer, so the last
// packet ends the file.
QByteArray wholeRunLengthTga()
{
    // An 18-byte header in which all fields not set below stay zero, including the high bytes of
    // width and height.
    QByteArray tga(18, '\0');
    tga[2] = 10; // RLE true colour
    tga[12] = 5;
    tga[14] = 3;
    tga[16] = 24;
    tga[17] = 0x20; // first row at the top
    // The high bit of a packet's first byte marks a run, and the low seven bits hold the pixel
    // count minus one. The counts 4 + 3 + 6 + 2 make exactly the 15 pixels of the picture, which
    // is why losing any byte leaves it incomplete.
    const char packets[] = {
        char(0x83), 10, 20, 30,                         // four pixels of (30, 20, 10)
        0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9,                // three stored pixels
        char(0x85), char(200), char(150), char(100),    // six pixels over the row end
        0x01, 11, 12, 13, 14, 15, 16,                   // the last two
    };
    tga.append(packets, sizeof packets);
    return tga;
}

} // namespace

// Covers three things in turn: a hand-built file decodes to known pixels, the codec's own
// run-length output survives a round trip, and every truncated copy is refused.
TEST_F(FreeimageCodecTest, WholeRunLengthTgaFilesRead)
{
    QFile file(path("whole.tga"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(wholeRunLengthTga());
    file.close();
    const SurfaceSPtr read = manager.load(path("whole.tga"));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->width(), 5u);
    ASSERT_EQ(read->height(), 3u);
    struct Expected {
        uint32_t x, y;
        uint8_t red, green, blue;
    };
    // Counted along the rows, the second run covers pixels 7 to 12, so (2, 1) and (2, 2) are its
    // first and last pixel. They show that the run carries on over the row end and stops in time.
    const Expected pixels[] = {{0, 0, 30, 20, 10}, {3, 0, 30, 20, 10}, {4, 0, 3, 2, 1}, {1, 1, 9, 8, 7},
                               {2, 1, 100, 150, 200}, {2, 2, 100, 150, 200}, {3, 2, 13, 12, 11}, {4, 2, 16, 15, 14}};
    for (const Expected& e : pixels) {
        const auto pixel = Tev::Test::referencePixel(*read, e.x, e.y);
        EXPECT_EQ(int(std::lround(pixel[0] * 255)), e.red) << e.x << "," << e.y;
        EXPECT_EQ(int(std::lround(pixel[1] * 255)), e.green) << e.x << "," << e.y;
        EXPECT_EQ(int(std::lround(pixel[2] * 255)), e.blue) << e.x << "," << e.y;
    }

    // The codec's own run-length output reads back as it was written.
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "with alpha" : "opaque");
        // Wider and higher than 16, so the gradient wraps in both directions.
        const SurfaceSPtr written = gradientRgba8(33, 17, alpha);
        SurfaceCodecOptions::Values rle{{"tga_compression", "rle"}};
        ASSERT_TRUE(manager.save(written, path("own.tga"), &rle));
        const SurfaceSPtr back = manager.load(path("own.tga"));
        ASSERT_TRUE(back);
        for (uint32_t y = 0; y < 17; ++y)
            for (uint32_t x = 0; x < 33; ++x)
                ASSERT_EQ(Tev::Test::referencePixel(*back, x, y), Tev::Test::referencePixel(*written, x, y))
                    << x << "," << y;
    }

    // Every shorter copy, the bare header included, is refused.
    const QByteArray whole = wholeRunLengthTga();
    // Whole file is 18 + 25 = 43 bytes, so sizes 18 to 42 are tried; the longest copy lacks just
    // the last byte of the last pixel.
    for (int size = 18; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        QFile cut(path("cut.tga"));
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly | QIODevice::Truncate));
        cut.write(whole.left(size));
        cut.close();
        EXPECT_FALSE(manager.load(path("cut.tga")));
    }
}

namespace {

// An unopened file leaves the defaults in place, though warned may still be set. An empty extra
// means that the file stores no such tag.
struct TiffSamples {
    bool opened = false;
    uint16_t samplesPerPixel = 0;
    uint16_t photometric = 0;
    uint16_t bitsPerSample = 0;
    uint16_t sampleFormat = 0;
    uint16_t compression = 0;
    std::vector<uint16_t> extra;
    QByteArray xmp;
    bool warned = false;
};

// libtiff's warning handler is a plain function without room for user data, so it can report only
// through a global.
std::atomic<bool> tiffWarned{false};

void noteTiffWarning(const char*, const char*, va_list)
{
    tiffWarned = true;
}

// What libtiff itself says each sample of a written file is.
TiffSamples tiffSamplesOf(const QString& file)
{
    TiffSamples facts;
    // Cleared for each file, so a warning about an earlier one does not count against this one.
    tiffWarned = false;
    // The handler is set for the whole process, so it is swapped in just around the open and the
    // previous one put back at once. Opening reads the first directory, and warnings about its
    // tags are the ones recorded.
    const TIFFErrorHandler previous = TIFFSetWarningHandler(&noteTiffWarning);
    TIFF* tiff = TIFFOpen(QFile::encodeName(file).constData(), "r");
    TIFFSetWarningHandler(previous);
    facts.warned = tiffWarned;
    if (!tiff)
        return facts;
    facts.opened = true;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &facts.samplesPerPixel);
    // Photometric has no default in libtiff, so it is read plainly and stays 0 if the tag is
    // absent. The neighbouring fields do have defaults and use the call that supplies them.
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &facts.photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &facts.bitsPerSample);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &facts.sampleFormat);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &facts.compression);
    // For this tag and the XMP packet libtiff returns pointers into memory the handle owns, so
    // both are copied out before TIFFClose.
    uint16_t count = 0;
    uint16_t* values = nullptr;
    // Only what the file stores: libtiff's own guess for a missing tag does
    // not count.
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &values) && values)
        facts.extra.assign(values, values + count);
    uint32_t length = 0;
    void* packet = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_XMLPACKET, &length, &packet) && packet)
        facts.xmp = QByteArray(static_cast<const char*>(packet), int(length));
    TIFFClose(tiff);
    return facts;
}

} // namespace

// Every layout the export writes as TIFF says what each of its samples is:
// a fourth (or second) sample is the straight alpha, and readers must not
// have to guess it.
TEST_F(FreeimageCodecTest, TiffFilesNameTheirAlphaSample)
{
    struct Case {
        uint32_t format;
        uint16_t samples;
        uint16_t bits;
        uint16_t sampleFormat;
        uint16_t photometric;
        bool alpha;
    };
    // Three conversions show in the table: grey with alpha is written as four RGB samples, half
    // floats are stored as 32-bit floats, and formats without alpha must have no extra sample.
    const Case cases[] = {
        {PF_LUM8, 1, 8, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, false},
        {PF_LUMALPHA8, 4, 8, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, true},
        {PF_RGB8, 3, 8, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, false},
        {PF_RGBA8, 4, 8, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, true},
        {PF_LUM16, 1, 16, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, false},
        {PF_RGB16, 3, 16, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, false},
        {PF_RGBA16, 4, 16, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, true},
        {PF_RGBA16F, 4, 32, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_RGB, true},
        {PF_LUM32F, 1, 32, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_MINISBLACK, false},
        {PF_RGB32F, 3, 32, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_RGB, false},
        {PF_RGBA32F, 4, 32, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_RGB, true},
    };
    const SurfaceSPtr source = gradientRgba8(16, 8, true);
    for (const Case& c : cases) {
        for (const char* compression : {"lzw", "none"}) {
            SCOPED_TRACE(std::string(pixelFormatName(c.format)) + " " + compression);
            auto surface = SurfaceSPtr::create();
            source->convertTo(*surface, c.format);
            const QString name = path("samples.tif");
            const SurfaceCodecOptions::Values values{{"tif_compression", compression},
                                                     {"physical_size", QSizeF(1.6, 0.4)}};
            ASSERT_TRUE(manager.save(surface, name, &values));

            const TiffSamples facts = tiffSamplesOf(name);
            ASSERT_TRUE(facts.opened);
            // A file whose tags do not agree with its sample count makes libtiff complain on
            // opening, so silence is part of the expectation.
            EXPECT_FALSE(facts.warned);
            EXPECT_EQ(facts.samplesPerPixel, c.samples);
            EXPECT_EQ(facts.bitsPerSample, c.bits);
            EXPECT_EQ(facts.sampleFormat, c.sampleFormat);
            EXPECT_EQ(facts.photometric, c.photometric);
            EXPECT_EQ(facts.compression, std::strcmp(compression, "lzw") == 0 ? COMPRESSION_LZW : COMPRESSION_NONE);
            // Compared as a whole list: one unassociated alpha entry where alpha exists, and no
            // tag at all otherwise.
            EXPECT_EQ(facts.extra, c.alpha ? std::vector<uint16_t>{EXTRASAMPLE_UNASSALPHA} : std::vector<uint16_t>{});
            EXPECT_TRUE(facts.xmp.contains("<exif:PixelXDimension>16</exif:PixelXDimension>"));
            // 10 and 20 pixels per centimetre, stored as whole dots per inch.
            const FileFacts metadata = factsOf(name);
            // 10 pixels per centimetre are 25.4 dots per inch, stored as 25, and 25 / 0.0254 is
            // 984. The other axis is 50.8, stored as 51, which gives 2008. The exact values would
            // be 1000 and 2000.
            EXPECT_EQ(metadata.dotsPerMeterX, 984u);
            EXPECT_EQ(metadata.dotsPerMeterY, 2008u);

            // Our own readers see the same pixels as before.
            const SurfaceSPtr back = manager.load(name);
            ASSERT_TRUE(back);
            ASSERT_EQ(back->width(), 16u);
            // Eight-bit samples may be off by one step of 1 / 255, with a little room for float
            // rounding; deeper ones have to come much closer.
            const float tolerance = c.bits == 8 ? 1.01f / 255 : 1e-3f;
            for (uint32_t y = 0; y < 8; ++y)
                for (uint32_t x = 0; x < 16; ++x) {
                    // The reference is the converted surface, not the RGBA8 source, so the loss of
                    // that conversion is not counted against the TIFF.
                    const auto want = Tev::Test::referencePixel(*surface, x, y);
                    const auto got = Tev::Test::referencePixel(*back, x, y);
                    for (size_t k = 0; k < 4; ++k)
                        ASSERT_NEAR(got[k], want[k], tolerance) << x << "," << y << " channel " << k;
                }
        }
    }
}

// A device the codec cannot read back gets the same file.
TEST_F(FreeimageCodecTest, TiffWrittenToAWriteOnlyDeviceNamesItsAlphaSample)
{
    auto surface = SurfaceSPtr::create();
    gradientRgba8(16, 8, true)->convertTo(*surface, PF_RGBA32F);
    QFile file(path("write-only.tif"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Opening truncates the file, so the junk is all it holds; the codec has to write over these
    // four bytes from position 0 and not after them.
    ASSERT_TRUE(file.write("junk", 4) == 4 && file.seek(0)); // the file starts where the device stands
    SurfaceCodecOptions options;
    options.values.insert("tif_compression", "deflate");
    // The temporary factory lives until the end of the full expression, so it is still there while
    // write runs. Keeping the codec and letting the factory go first would make the write return
    // false.
    ASSERT_TRUE(FreeimageSurfaceCodecFactory().create(&file, "tif")->write(surface, &options));
    // Closing flushes what QFile still buffers, which must happen before the file is opened again
    // by name.
    file.close();

    const TiffSamples facts = tiffSamplesOf(path("write-only.tif"));
    ASSERT_TRUE(facts.opened);
    EXPECT_FALSE(facts.warned);
    EXPECT_EQ(facts.compression, COMPRESSION_DEFLATE); // the identifier FreeImage writes
    EXPECT_EQ(facts.extra, std::vector<uint16_t>{EXTRASAMPLE_UNASSALPHA});
    const SurfaceSPtr back = manager.load(path("write-only.tif"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelFormat(), uint32_t(PF_RGBA32F));
    // Alpha 10 of the top-left pixel and red 3 * 16 = 48 of column 3, each over 255, come back as
    // floats.
    EXPECT_FLOAT_EQ(at<float>(*back, 0, 0, 3), 10.0f / 255);
    EXPECT_FLOAT_EQ(at<float>(*back, 3, 5, 0), 48.0f / 255);
}

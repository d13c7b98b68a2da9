/*
 * Checks sRGB encoding, decoding and premultiplication on 8-bit, 16-bit, half and float
 * components. Surface tests build a one-row source from a list of components, convert it into a
 * separate output surface and compare the raw components read back. The inputs are small enough to
 * work out each expected number by hand.
 */
#include "image/core/ColorTransfer.h"
#include "image/core/Half.h"
#include "image/core/Surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace Tev::Surfaces;

namespace {

// T must be the component type of the format, because the bytes are copied unconverted, and the
// count a multiple of its channels: eight values of PF_RGBA8 make a surface two pixels wide.
template <class T>
Surface pixels(uint32_t format, std::vector<T> values, uint32_t alphaFormat = AF_STRAIGHT)
{
    SurfaceDescription description(static_cast<uint32_t>(values.size() / channelCount(format)), 1, format);
    description.alphaFormat = alphaFormat;
    description.colorSpace = CS_LINEAR;
    Surface surface;
    surface.allocate(description);
    std::memcpy(surface.data(), values.data(), values.size() * sizeof(T));
    return surface;
}

template <class T>
std::vector<T> values(const Surface& surface)
{
    // One row's bytes are the whole image here, because pixels() builds surfaces of height 1.
    std::vector<T> result(surface.rowBytes() / sizeof(T));
    std::memcpy(result.data(), surface.data(), surface.rowBytes());
    return result;
}

// Every entry of the 8-bit tables is the sRGB curve (or its inverse) at that
// code, rounded to the nearest code; the curve is written out here from its
// two pieces, independently of the library.
TEST(ColorTransfer, EightBitTablesAreTheRoundedSrgbCurve)
{
    const auto encode = [](double linear) {
        return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
    };
    const auto decode = [](double encoded) {
        return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
    };
    const uint8_t* encodeTable = srgbEncodeTable8();
    const uint8_t* decodeTable = srgbDecodeTable8();
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(int(encodeTable[code]), int(std::lround(255.0 * encode(code / 255.0)))) << "encode " << code;
        EXPECT_EQ(int(decodeTable[code]), int(std::lround(255.0 * decode(code / 255.0)))) << "decode " << code;
    }
}

TEST(ColorTransfer, StraightValuesOfEachComponentType)
{
    Surface out;
    // Code 1 is 0.0039, just past the 0.0031308 knee, so the power piece gives 12.7, which rounds
    // to 13.
    pixels<uint8_t>(PF_LUM8, {1, 128}).toSRGB(out);
    EXPECT_EQ(values<uint8_t>(out), (std::vector<uint8_t>{13, 188}));
    EXPECT_EQ(out.colorSpace(), CS_SRGB);

    Surface linear;
    // The source is tagged linear, but that does not stop toLinear from decoding it. Code 10 falls
    // on the straight piece: 10 / 12.92 = 0.77 rounds to 1.
    pixels<uint8_t>(PF_LUM8, {188, 10}).toLinear(linear);
    EXPECT_EQ(values<uint8_t>(linear), (std::vector<uint8_t>{128, 1}));
    EXPECT_EQ(linear.colorSpace(), CS_LINEAR);

    Surface sixteen;
    pixels<uint16_t>(PF_LUM16, {65535, 0}).toSRGB(sixteen);
    EXPECT_EQ(values<uint16_t>(sixteen), (std::vector<uint16_t>{65535, 0}));

    Surface floats;
    // Floats are not clamped to 0..1: 2 follows the power piece and -1 the straight one.
    pixels<float>(PF_LUM32F, {2.0f, -1.0f}).toSRGB(floats);
    const auto f = values<float>(floats);
    EXPECT_FLOAT_EQ(f[0], std::pow(2.0f, 0.41666666f) * 1.055f - 0.055f);
    EXPECT_FLOAT_EQ(f[1], -12.92f);

    Surface halves;
    pixels<uint16_t>(PF_LUM16F, {0x3800}).toSRGB(halves);
    EXPECT_EQ(values<uint16_t>(halves)[0], floatToHalf(std::pow(0.5f, 0.41666666f) * 1.055f - 0.055f));
}

TEST(ColorTransfer, AlphaIsCopiedBitForBit)
{
    const Surface source = pixels<uint16_t>(PF_RGBA16, {1000, 30000, 65535, 12345});
    for (bool encode : {true, false}) {
        Surface out;
        encode ? source.toSRGB(out) : source.toLinear(out);
        EXPECT_EQ(values<uint16_t>(out)[3], 12345);
        // Shows that the colour did change, so a plain copy of the pixel cannot pass.
        EXPECT_NE(values<uint16_t>(out)[0], 1000);
    }
}

TEST(ColorTransfer, PremultipliedPixelsAreUnpremultipliedForTheCurve)
{
    Surface out;
    // 64 / 128 = 0.5 encodes to 0.735, which times alpha 128 gives 94; encoding 64 directly would
    // give 137. The second pixel has alpha 0, so its colour cannot be divided out and comes back
    // as 0.
    pixels<uint8_t>(PF_RGBA8, {64, 64, 64, 128, 200, 17, 3, 0}, AF_PREMULT).toSRGB(out);
    EXPECT_EQ(values<uint8_t>(out), (std::vector<uint8_t>{94, 94, 94, 128, 0, 0, 0, 0}));

    // Formats without alpha take the straight path even when marked premultiplied.
    Surface lum;
    pixels<uint8_t>(PF_LUM8, {1}, AF_PREMULT).toSRGB(lum);
    EXPECT_EQ(values<uint8_t>(lum)[0], 13);
}

TEST(ColorTransfer, PremultiplyRoundsPerComponentType)
{
    Surface eight;
    // 128 * 128 / 255 = 64.25 rounds to 64. The output keeps the straight tag although its colours
    // are now multiplied.
    pixels<uint8_t>(PF_RGBA8, {255, 128, 0, 128}).premultiply(eight);
    EXPECT_EQ(values<uint8_t>(eight), (std::vector<uint8_t>{128, 64, 0, 128}));
    EXPECT_EQ(eight.alphaFormat(), AF_STRAIGHT);

    Surface sixteen;
    pixels<uint16_t>(PF_LUMALPHA16, {65535, 32768}).premultiply(sixteen);
    EXPECT_EQ(values<uint16_t>(sixteen), (std::vector<uint16_t>{32768, 32768}));

    Surface floats;
    pixels<float>(PF_RGBA32F, {0.5f, 2.0f, -1.0f, 0.25f}).premultiply(floats);
    EXPECT_EQ(values<float>(floats), (std::vector<float>{0.125f, 0.5f, -0.25f, 0.25f}));

    Surface halves;
    // As halves, 0x3C00 is 1, 0x3800 is 0.5 and 0x3400 is 0.25.
    pixels<uint16_t>(PF_RGBA16F, {0x3C00, 0x3800, 0, 0x3800}).premultiply(halves);
    EXPECT_EQ(values<uint16_t>(halves), (std::vector<uint16_t>{0x3800, 0x3400, 0, 0x3800}));
}

TEST(ColorTransfer, PremultiplyOfAFormatWithoutAlphaOnlyAllocates)
{
    Surface out;
    pixels<uint8_t>(PF_RGB8, {1, 2, 3}).premultiply(out);
    EXPECT_TRUE(out.hasPixels());
    EXPECT_EQ(out.pixelFormat(), PF_RGB8);
}

} // namespace

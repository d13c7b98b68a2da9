// What the engine service makes of engine outputs: surface formats of engine
// output formats, colour spaces, and CPU copies of engine pixel buffers in
// their channel orders.
#include "sorbex/EngineResultConversion.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace Tev::Sorbex;

TEST(EngineResults, OutputFormatsMapToSurfaceFormats)
{
    // Layout in bits 2-3 (RGBA, RGBx, RGB, luminance); component in bits 4
    // and 6 (8-bit, 16-bit, float, half float).
    struct Case {
        // For example 0x58 has layout bits 10, RGB, and both component bits set, half float, which
        // gives surface format 13. RGBx and RGB share a surface format: 0x04 and 0x08 both give 3.
        int32_t engineFormat;
        uint32_t surfaceFormat;
        // In these rows false for layout 0 alone; isFloat follows bit 6.
        bool grey;
        bool isFloat;
    } cases[] = {
        {0x00, 5, false, false},  {0x10, 10, false, false}, {0x40, 18, false, true}, {0x50, 14, false, true},
        {0x04, 3, true, false},   {0x08, 3, true, false},   {0x18, 9, true, false},  {0x48, 17, true, true},
        {0x58, 13, true, true},   {0x0C, 1, true, false},   {0x1C, 7, true, false},  {0x4C, 15, true, true},
        {0x5C, 11, true, true},
    };
    for (const Case& c : cases) {
        // The message prints the engine format in decimal, so a failure at 0x5C shows 92.
        EXPECT_EQ(surfaceFormatOfOutputFormat(c.engineFormat), c.surfaceFormat) << c.engineFormat;
        EXPECT_EQ(isGrayScaleOutputFormat(c.engineFormat), c.grey) << c.engineFormat;
        EXPECT_EQ(isFloatOutputFormat(c.engineFormat), c.isFloat) << c.engineFormat;
    }
}

TEST(EngineResults, ColourSpacesComeFromTheTagElseTheUsage)
{
    // Without a tag the first argument decides. For 1 the last argument turns the result from 1
    // into 2.
    EXPECT_EQ(outputColorSpace(1, QString(), false), 1);
    EXPECT_EQ(outputColorSpace(1, QString(), true), 2);
    EXPECT_EQ(outputColorSpace(7, QString(), false), 4);
    EXPECT_EQ(outputColorSpace(9, QString(), false), 3);
    EXPECT_EQ(outputColorSpace(14, QString(), false), 2);
    // The key and the value match in any letter case with the spaces around them dropped, and the
    // tag wins over the usage: 14 alone gave 2.
    EXPECT_EQ(outputColorSpace(14, QStringLiteral(" ColorSpace = SRGB ;other=1"), false), 1);
    // The last argument still applies to a tagged srgb, giving 2 instead of 1.
    EXPECT_EQ(outputColorSpace(14, QStringLiteral("colorspace=srgb"), true), 2);
    // An unknown value does not end the search: the later snorm entry decides and gives 3.
    EXPECT_EQ(outputColorSpace(1, QStringLiteral("colorspace=bogus;colorspace=snorm"), false), 3);
    EXPECT_EQ(outputColorSpace(1, QStringLiteral("colorspace=passthru"), false), 2);
    EXPECT_EQ(outputColorSpace(1, QStringLiteral("colorspace=normalxyzright"), false), 5);
}

TEST(EngineResults, PixelBuffersAreCopiedInRgbaOrder)
{
    const std::vector<uint8_t> source = {1, 2, 3, 4, 5, 6, 7, 8};
    SorbexTexture texture{};
    // The texture borrows the vector's bytes, so the vector has to outlive each conversion below.
    // The cast is needed because the field is a pointer to non-const.
    texture.pixels = const_cast<uint8_t*>(source.data());
    texture.width = 2;
    texture.height = 1;
    texture.pixelFormat = 0;

    // Two bits for each output byte, lowest first, name the source byte to take. The first output
    // byte takes source byte 3, so 1, 2, 3, 4 becomes 4, 3, 2, 1.
    texture.channelOrder = 0x1B; // fields 3, 2, 1, 0
    Tev::Surfaces::Surface reversed = surfaceFromEngineTexture(texture);
    ASSERT_EQ(reversed.pixelFormat(), 5u);
    EXPECT_EQ(std::vector<uint8_t>(reversed.data(), reversed.data() + 8), (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));

    // This order is not shuffled into RGBA: the bytes stay as they are and surface format 6
    // records the order.
    texture.channelOrder = SORBEX_CHANNEL_ORDER_BGRA;
    Tev::Surfaces::Surface bgra = surfaceFromEngineTexture(texture);
    EXPECT_EQ(bgra.pixelFormat(), 6u);
    EXPECT_EQ(std::vector<uint8_t>(bgra.data(), bgra.data() + 8), source);

    texture.channelOrder = SORBEX_CHANNEL_ORDER_RGBA;
    texture.pixelFormat = 12; // luminance 8-bit
    // One byte a pixel now, so a width of 8 covers the same eight source bytes.
    texture.width = 8;
    Tev::Surfaces::Surface grey = surfaceFromEngineTexture(texture);
    EXPECT_EQ(grey.pixelFormat(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(grey.data(), grey.data() + 8), source);

    texture.pixelFormat = 8; // RGB: no surface format
    EXPECT_THROW(surfaceFromEngineTexture(texture), std::invalid_argument);
    // Back to a format that converts, so that the null pixel pointer is what causes the second
    // refusal.
    texture.pixelFormat = 0;
    texture.pixels = nullptr;
    EXPECT_THROW(surfaceFromEngineTexture(texture), std::invalid_argument);
}

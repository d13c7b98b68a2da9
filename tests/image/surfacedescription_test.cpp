/*
 * Checks the pixel format helpers against a literal table, then the surface description built on
 * them. One loop passes every table row through the lookup functions, so a new format needs only a
 * new row as long as the id-based conditions in the loop still hold. Later tests cover the error
 * path for the unknown format, the default field values and the packed pitch.
 */
#include "image/core/DebugListener.h"
#include "image/core/SurfaceDescription.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace Tev::Surfaces;

namespace {

// The promoted and opaque columns hold format ids, not flags. The component column holds the id of
// the single-channel format that starts the family: 1, 7, 11 or 15.
struct FormatRow {
    uint32_t id;
    const char* name;
    uint32_t channels;
    uint32_t component;
    uint32_t bits;
    uint32_t bytesPerPixel;
    uint32_t promoted;
    uint32_t opaque;
};

// The format table, written out independently of the implementation.
const FormatRow s_table[] = {
    {0, "unknown", 0, 0, 0, 0, 0, 0},       {1, "lum8", 1, 1, 8, 1, 7, 1},
    {2, "lumalpha8", 2, 1, 8, 2, 8, 2},     {3, "rgb8", 3, 1, 8, 3, 9, 3},
    {4, "bgr8", 3, 1, 8, 3, 9, 4},          {5, "rgba8", 4, 1, 8, 4, 10, 3},
    {6, "bgra8", 4, 1, 8, 4, 10, 4},        {7, "lum16", 1, 7, 16, 2, 15, 7},
    {8, "lumalpha16", 2, 7, 16, 4, 16, 8},  {9, "rgb16", 3, 7, 16, 6, 17, 9},
    {10, "rgba16", 4, 7, 16, 8, 18, 9},     {11, "lum16f", 1, 11, 16, 2, 15, 11},
    {12, "lumalpha16f", 2, 11, 16, 4, 16, 12}, {13, "rgb16f", 3, 11, 16, 6, 17, 13},
    {14, "rgba16f", 4, 11, 16, 8, 18, 13},  {15, "lum32f", 1, 15, 32, 4, 15, 15},
    {16, "lumalpha32f", 2, 15, 32, 8, 16, 16}, {17, "rgb32f", 3, 15, 32, 12, 17, 17},
    {18, "rgba32f", 4, 15, 32, 16, 18, 17},
};

TEST(PixelFormat, HelpersFollowTheFormatTable)
{
    for (const FormatRow& row : s_table) {
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(pixelFormatName(row.id), row.name);
        EXPECT_EQ(channelCount(row.id), row.channels);
        EXPECT_EQ(componentType(row.id), row.component);
        EXPECT_EQ(bitsPerComponent(row.id), row.bits);
        EXPECT_EQ(bytesPerPixel(row.id), row.bytesPerPixel);
        EXPECT_EQ(opaqueFormat(row.id), row.opaque);
        // Promoting the unknown format reports an error, so that case has its own test with a
        // listener.
        if (row.id != 0) {
            EXPECT_EQ(promotedFormat(row.id), row.promoted);
        }
        EXPECT_EQ(hasAlpha(row.id), row.channels == 2 || row.channels == 4);
        EXPECT_EQ(isBGRFormat(row.id), row.id == 4 || row.id == 6);
        EXPECT_EQ(isColorFormat(row.id), row.channels >= 3);
        // The unknown format has 0 channels and therefore counts as grayscale.
        EXPECT_EQ(isGrayscaleFormat(row.id), row.channels <= 2);
        EXPECT_EQ(isFloatingPointFormat(row.id), row.id >= 11);
        EXPECT_EQ(packedPitch(10, row.id, true), 10 * static_cast<int64_t>(row.bytesPerPixel));
        // The cast to a signed type matters here: -10 times an unsigned 32-bit value would wrap.
        // For rgb16 the two pitches are 60 and -60.
        EXPECT_EQ(packedPitch(10, row.id, false), -10 * static_cast<int64_t>(row.bytesPerPixel));
        // The lookup never yields blue-first formats, so they do not round-trip.
        if (row.id != 0 && row.id != 4 && row.id != 6) {
            EXPECT_EQ(formatFor(row.component, row.channels), row.id);
        }
    }
    // No channels, a number that starts no component family, and too many channels must each fall
    // back to the unknown format.
    EXPECT_EQ(formatFor(1, 0), PF_UNKNOWN);
    EXPECT_EQ(formatFor(3, 2), PF_UNKNOWN);
    EXPECT_EQ(formatFor(15, 5), PF_UNKNOWN);
}

TEST(PixelFormat, PromotingUnknownReportsAnErrorAndGoesOn)
{
    std::ostringstream out;
    Tev::DebugListenerOStream listener(out);
    EXPECT_EQ(promotedFormat(PF_UNKNOWN), 0u);
    // The whole line is compared, so the location text and the trailing newline are part of the
    // expected output.
    EXPECT_EQ(out.str(), "Error :: tevcommon/image/core/src/surfacedescription,l68 :: Unknown format\n");
}

TEST(SurfaceDescription, DefaultsAndPackedConstructor)
{
    const SurfaceDescription empty;
    EXPECT_EQ(empty.width, 0u);
    EXPECT_EQ(empty.pitch, 0);
    EXPECT_EQ(empty.pixelFormat, PF_UNKNOWN);
    EXPECT_EQ(empty.alphaFormat, AF_STRAIGHT);
    EXPECT_EQ(empty.colorSpace, CS_SRGB);

    const SurfaceDescription rgb16(3, 2, PF_RGB16);
    // 3 pixels of 6 bytes each, with no row padding.
    EXPECT_EQ(rgb16.pitch, 18);
    EXPECT_EQ(SurfaceDescription(QSize(3, 2), PF_RGB16), rgb16);
    SurfaceDescription other = rgb16;
    // Equality must take the flags into account, not just size and format.
    other.flags = SurfaceFlagSigned16;
    EXPECT_NE(other, rgb16);
}

} // namespace

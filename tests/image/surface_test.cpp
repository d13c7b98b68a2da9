/*
 * Exercises Surface, a block of pixels described by size, format and pitch that either owns its
 * memory or is a view of memory held elsewhere. Much depends on row order: with a negative pitch
 * the first image row lies last in memory, so data() points there while blockStart() stays at the
 * lowest address. Most tests build a surface with allocated(), give it known bytes or a fill
 * colour, and compare addresses and samples with values worked out by hand.
 */
#include "image/core/Surface.h"

#include "core/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace Tev::Surfaces;

namespace {

Surface allocated(uint32_t width, uint32_t height, uint32_t format, int64_t pitch = 0)
{
    SurfaceDescription description(width, height, format);
    // A pitch of 0 leaves the row length to allocate(), which packs the rows: three RGB16 pixels
    // give 3 * 6 = 18 bytes.
    description.pitch = pitch;
    Surface surface;
    surface.allocate(description, SurfaceAlignment);
    return surface;
}

// Fills each byte with its offset from the lowest address of the block.
void numberBytes(Surface& surface)
{
    uint8_t* start = surface.blockStart();
    for (size_t i = 0; i < surface.byteSize(); ++i)
        start[i] = static_cast<uint8_t>(i);
}

TEST(Surface, AllocateStoresPitchAndPointsBottomUpDataAtTheLastRow)
{
    Surface packed = allocated(3, 2, PF_RGB16);
    EXPECT_EQ(packed.pitch(), 18);
    EXPECT_EQ(packed.byteSize(), 36u);
    EXPECT_TRUE(packed.ownsPixels());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(packed.data()) % 64, 0u);

    // Rows of 20 bytes, two more than the pixels need. The first image row is the second in
    // memory, so data() lies 20 bytes above the block's start.
    Surface bottomUp = allocated(3, 2, PF_RGB16, -20);
    EXPECT_EQ(bottomUp.pitch(), -20);
    EXPECT_EQ(bottomUp.byteSize(), 40u);
    EXPECT_EQ(bottomUp.data() - bottomUp.blockStart(), 20);
}

TEST(Surface, RejectsPitchesShorterThanARowAndImpossibleSizes)
{
    Surface surface;
    // Four RGBA8 pixels take 16 bytes, so a pitch of 15 is one short.
    EXPECT_THROW(surface.allocate([] {
        SurfaceDescription d(4, 4, PF_RGBA8);
        d.pitch = 15;
        return d;
    }()), Tev::Exception::ParameterException);
    // Nearly 2^64 pixels of 16 bytes come to about 2^68 bytes, more than 64 bits can hold. A size
    // that wrapped around would look small and be allocated.
    EXPECT_THROW(surface.allocate(SurfaceDescription(0xFFFFFFFFu, 0xFFFFFFFFu, PF_RGBA32F)),
                 Tev::Exception::ParameterException);
    EXPECT_FALSE(surface.hasPixels());

    // Zero sizes give a surface without pixels that every operation accepts.
    surface.allocate(SurfaceDescription(0, 5, PF_RGBA8));
    EXPECT_FALSE(surface.hasPixels());
    surface.fill(1, 1, 1, 1);
    Surface converted;
    surface.convertTo(converted, PF_RGBA32F);
    EXPECT_FALSE(converted.hasPixels());
}

TEST(Surface, CopyPixelsToRejectsASmallerOrDifferentDestination)
{
    Surface source = allocated(4, 4, PF_RGBA8);
    Surface small = allocated(3, 4, PF_RGBA8);
    Surface other = allocated(4, 4, PF_RGB8);
    EXPECT_THROW(source.copyPixelsTo(small), Tev::Exception::ParameterException);
    EXPECT_THROW(source.copyPixelsTo(other), Tev::Exception::ParameterException);
    Surface converted = allocated(2, 2, PF_RGBA32F);
    EXPECT_THROW(source.convertInto(converted), Tev::Exception::ParameterException);
}

TEST(Surface, MoveLeavesTheSourceWithoutPixelsAndReleasesOnce)
{
    // Counts the calls of the release function. It must stay 0 while the pixels pass from owner to
    // moved to assigned, and reach 1 when an empty surface replaces them. The counter and the
    // memory are declared first so that they outlive the surfaces.
    int released = 0;
    std::vector<uint8_t> memory(16);
    Surface owner(memory.data(), SurfaceDescription(4, 1, PF_RGBA8), [&released] { ++released; });
    Surface moved(std::move(owner));
    EXPECT_FALSE(owner.hasPixels());
    EXPECT_FALSE(owner.ownsPixels());
    Surface assigned;
    assigned = std::move(moved);
    EXPECT_EQ(released, 0);
    assigned = Surface();
    EXPECT_EQ(released, 1);
}

TEST(Surface, FlipVerticalTwiceRestoresAndClearPixelsStaysInsideTheBlock)
{
    // Three rows of 8 bytes with a guard byte at either end.
    std::vector<uint8_t> memory(3 * 8 + 2, 0xAB);
    SurfaceDescription description(2, 3, PF_RGBA8);
    description.pitch = -8;
    // The first image row is the third in memory, 2 * 8 = 16 bytes beyond the block's start at
    // offset 1.
    Surface bottomUp(memory.data() + 1 + 16, description);
    EXPECT_EQ(bottomUp.blockStart(), memory.data() + 1);
    bottomUp.clearPixels();
    EXPECT_EQ(memory.front(), 0xAB);
    EXPECT_EQ(memory.back(), 0xAB);
    for (size_t i = 1; i + 1 < memory.size(); ++i)
        EXPECT_EQ(memory[i], 0);

    uint8_t* data = bottomUp.data();
    // The flip shows in the description: data() moves from offset 17 to offset 1 and the pitch
    // changes sign. The second flip undoes both.
    bottomUp.flipVertical();
    EXPECT_EQ(bottomUp.pitch(), 8);
    EXPECT_EQ(bottomUp.data(), memory.data() + 1);
    bottomUp.flipVertical();
    EXPECT_EQ(bottomUp.data(), data);
    EXPECT_EQ(bottomUp.pitch(), -8);
}

TEST(Surface, RegionsAreViewsAndCopiesKeepRowOrder)
{
    Surface surface = allocated(4, 4, PF_RGBA8);
    const Surface region = surface.region(1, 1, 2, 2);
    // One row of 16 bytes and one pixel of 4 make 20. The view keeps the pitch of the whole
    // surface, not that of its own two pixels.
    EXPECT_EQ(region.data(), surface.data() + 20);
    EXPECT_EQ(region.pitch(), 16);
    EXPECT_FALSE(region.ownsPixels());
    // regionOfBox takes the right and bottom edges, which lie outside the region, in place of a
    // width and height.
    EXPECT_EQ(surface.regionOfBox(1, 1, 3, 3).data(), region.data());

    Surface bottomUp = allocated(4, 4, PF_LUM8, -4);
    numberBytes(bottomUp);
    Surface copy = bottomUp.copyRegion(1, 1, 2, 2);
    EXPECT_EQ(copy.pitch(), -2);
    // Image row 1 of a bottom-up block is memory row 2.
    EXPECT_EQ(copy.row(0)[0], 9);
    // Image row 2 is memory row 1, and column 2 there holds 1 * 4 + 2 = 6.
    EXPECT_EQ(copy.row(1)[1], 6);
    EXPECT_FALSE(Surface().copyRegion(0, 0, 1, 1).hasPixels());
}

TEST(Surface, PasteIntoRequiresAFullFit)
{
    Surface destination = allocated(3, 3, PF_LUM8);
    destination.fill(0, 0, 0, 0);
    Surface source = allocated(2, 2, PF_LUM8);
    source.fill(1, 0, 0, 0);
    // At x = 3 the source lies wholly outside, and at x = 2 just one of its two columns would fit.
    // Neither call may write even the part that fits.
    source.pasteInto(destination, 3, 0);
    source.pasteInto(destination, 2, 1);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 3; ++x)
            EXPECT_EQ(destination.row(y)[x], 0);
    source.pasteInto(destination, 1, 1);
    EXPECT_EQ(destination.row(2)[2], 255);
    EXPECT_EQ(destination.row(0)[0], 0);
}

TEST(Surface, PasteIntoClippedCopiesTheOverlap)
{
    Surface source = allocated(3, 3, PF_LUM8);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 3; ++x)
            source.row(y)[x] = static_cast<uint8_t>(10 * y + x);
    Surface destination = allocated(3, 3, PF_LUM8);
    destination.fill(1, 0, 0, 0);
    // Destination pixel (x, y) takes source pixel (x + 1, y + 1), so (0, 0) becomes 11. The last
    // row and column are not reached and keep 255.
    source.pasteIntoClipped(destination, -1, -1);
    EXPECT_EQ(destination.row(0)[0], 11);
    EXPECT_EQ(destination.row(0)[1], 12);
    EXPECT_EQ(destination.row(1)[0], 21);
    EXPECT_EQ(destination.row(1)[1], 22);
    EXPECT_EQ(destination.row(2)[2], 255);
    EXPECT_EQ(destination.row(0)[2], 255);

    source.pasteIntoClipped(destination, 2, 2);
    EXPECT_EQ(destination.row(2)[2], 0);
    // Far outside, in either direction: nothing happens.
    source.pasteIntoClipped(destination, std::numeric_limits<int32_t>::min(), 0);
    // The right edge, 2147483647 + 3, does not fit in int32_t and would wrap to a negative number
    // if worked out there.
    source.pasteIntoClipped(destination, std::numeric_limits<int32_t>::max(), 0);
    EXPECT_EQ(destination.row(1)[1], 22);
}

TEST(Surface, FillConvertsTheColourOnce)
{
    struct Case {
        uint32_t format;
        float c[4];
        std::vector<uint8_t> bytes;
    };
    auto half = [](uint16_t h) { return std::vector<uint8_t>{static_cast<uint8_t>(h & 0xFF), static_cast<uint8_t>(h >> 8)}; };
    // Integer formats clamp to 0..1, then scale and round: 0.5 * 255 = 127.5 gives 128, and 0.5 *
    // 65535 gives 0x8000, stored low byte first. Half floats keep -2 as it is. For PF_LUMALPHA8
    // the second argument of fill is the alpha.
    const Case cases[] = {
        {PF_BGRA8, {1, 0, 0, 1}, {0, 0, 255, 255}},
        {PF_LUMALPHA8, {0.5f, 1, 0, 0}, {128, 255}},
        {PF_RGB8, {-1, 2, 0.2f, 0}, {0, 255, 51}},
        {PF_LUM16, {0.5f, 0, 0, 0}, {0x00, 0x80}},
        {PF_LUM16F, {1.0f, 0, 0, 0}, half(0x3C00)},
        {PF_LUM16F, {-2.0f, 0, 0, 0}, half(0xC000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(pixelFormatName(c.format));
        // Three pixels take at most 12 of these 64 bytes, so a fill that ignored the pitch would
        // miss the second row.
        Surface surface = allocated(3, 2, c.format, 64);
        surface.fill(c.c[0], c.c[1], c.c[2], c.c[3]);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 3; ++x)
                EXPECT_EQ(std::vector<uint8_t>(surface.row(y) + x * c.bytes.size(),
                                               surface.row(y) + (x + 1) * c.bytes.size()),
                          c.bytes);
    }
    Surface floats = allocated(2, 2, PF_RGBA32F);
    floats.fill(-0.5f, 2.0f, 0.25f, 1.0f);
    float pixel[4];
    // Row 1 plus 16 bytes is the second pixel of the second row. Float formats are not clamped.
    std::memcpy(pixel, floats.row(1) + 16, sizeof pixel);
    EXPECT_EQ(pixel[0], -0.5f);
    EXPECT_EQ(pixel[1], 2.0f);
}

TEST(Surface, ExtractChannelReadsBlueFirstFormatsInRedFirstOrder)
{
    Surface bgr = allocated(2, 1, PF_BGR8);
    const uint8_t pixels[] = {1, 2, 3, 4, 5, 6};
    std::memcpy(bgr.data(), pixels, sizeof pixels);
    // Index 5 is past the three channels and gives red, just as 0 does. Red is the third byte of a
    // pixel here, hence 3 and 6.
    for (uint32_t index : {0u, 5u}) {
        Surface red;
        bgr.extractChannel(red, index);
        ASSERT_TRUE(red.hasPixels());
        EXPECT_EQ(red.pixelFormat(), PF_LUM8);
        EXPECT_EQ(red.alphaFormat(), AF_OPAQUE);
        EXPECT_EQ(red.row(0)[0], 3);
        EXPECT_EQ(red.row(0)[1], 6);
    }
    Surface green;
    bgr.extractChannel(green, 1);
    EXPECT_EQ(green.row(0)[1], 5);

    Surface rgba16 = allocated(1, 1, PF_RGBA16);
    rgba16.fill(0, 0, 0, 0.5f);
    Surface alpha;
    rgba16.extractChannel(alpha, 3);
    EXPECT_EQ(alpha.pixelFormat(), PF_LUM16);
    uint16_t value;
    std::memcpy(&value, alpha.data(), 2);
    EXPECT_EQ(value, 32768);
}

TEST(Surface, HasTransparencyLooksAtFourChannelAlphaOnly)
{
    Surface lumAlpha = allocated(2, 2, PF_LUMALPHA8);
    lumAlpha.fill(1, 0, 0, 0);
    EXPECT_FALSE(lumAlpha.hasTransparency());

    Surface floats = allocated(3, 2, PF_RGBA32F);
    floats.fill(0, 0, 0, 1);
    EXPECT_FALSE(floats.hasTransparency());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Alpha of the last pixel: two pixels of 16 bytes, then three floats. NaN differs from 1 but
    // is not less than 1, so a check for alpha < 1 would overlook it.
    std::memcpy(floats.row(1) + 2 * 16 + 12, &nan, 4);
    EXPECT_TRUE(floats.hasTransparency());

    for (uint32_t format : {PF_RGBA8, PF_BGRA8, PF_RGBA16, PF_RGBA16F}) {
        Surface surface = allocated(4, 3, format);
        surface.fill(0.2f, 0.3f, 0.4f, 1.0f);
        EXPECT_FALSE(surface.hasTransparency()) << pixelFormatName(format);
        // Flips the lowest bit of the last pixel's alpha, the smallest step away from opaque: 255
        // becomes 254, while the half float 0x3C00 becomes 0x3C01, just above 1. A difference in
        // either direction counts.
        surface.row(2)[3 * bytesPerPixel(format) + 3 * bytesPerComponent(format)] ^= 1;
        EXPECT_TRUE(surface.hasTransparency()) << pixelFormatName(format);
    }
}

TEST(Surface, MakeSurfaceSPtrTakesPixelsOnly)
{
    Surface empty;
    EXPECT_TRUE(makeSurfaceSPtr(empty).isNull());
    Surface full = allocated(2, 2, PF_LUM8);
    uint8_t* data = full.data();
    // The pixels are moved, not copied: the address stays the same and the argument is left empty.
    // An empty argument gives a null pointer, unlike newSurfaceSPtr(), which gives a surface
    // without pixels.
    SurfaceSPtr shared = makeSurfaceSPtr(full);
    ASSERT_FALSE(shared.isNull());
    EXPECT_EQ(shared->data(), data);
    EXPECT_FALSE(full.hasPixels());
    EXPECT_FALSE(newSurfaceSPtr()->hasPixels());
}

} // namespace

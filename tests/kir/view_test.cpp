// View operations: addressing, copies between layouts, fills, margins,
// comparisons and sub-views.
#include "KirTestSupport.h"

#include "kir/CPUAlignedPlanes.h"
#include "kir/ColorSpace.h"
#include "kir/KIRException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace KirTests;

namespace {

using ViewTest = KirTest;

TEST_F(ViewTest, AddressesGoThroughTheOriginAndTheOffset)
{
    CPUAlignedRecycledPlanes planes;
    allocateInterleaved(planes, 10, 8, 3, 1, {2, 1}, {0, 0});
    View& view = planes.view;
    view.originX = 100;
    view.originY = -4;
    EXPECT_EQ(view.pixelAddress(100, -4, 0), planes.plane[0]);
    EXPECT_EQ(view.pixelAddress(103, -2, 0), planes.plane[0] + 2 * planes.rowStride + 9);
    EXPECT_EQ(view.rowAddress(-3, 0), planes.plane[0] + planes.rowStride);
    EXPECT_EQ(view.marginCorner(0), planes.allocation[0]);
    const View sub = view.subView({1, 2, 5, 6});
    EXPECT_EQ(sub.pixelAddress(0, 0, 0), view.pixelAddress(101, -2, 0));
    EXPECT_EQ(sub.marginCorner(0), planes.allocation[0] + sub.byteOffset);
}

TEST_F(ViewTest, ColorSpaceNamesTheFormatOfTheView)
{
    struct Case {
        PlaneLayout layout;
        std::size_t channels;
        std::size_t bytes;
        std::uint64_t maximum;
        ColorSpace expected;
    };
    const Case cases[] = {
        {PlaneLayout::Interleaved, 1, 1, 255, CS_Luminance_8u},
        {PlaneLayout::Interleaved, 3, 1, 255, CS_RGB_8u},
        {PlaneLayout::Interleaved, 4, 1, 255, CS_CMYK_8u},
        {PlaneLayout::Interleaved, 3, 2, 65535, CS_RGB_16u},
        {PlaneLayout::Interleaved, 3, 2, 0x8000, CS_RGB_16u_ps},
        {PlaneLayout::Interleaved, 4, 2, 0x8000, CS_CMYK_16u_ps},
        {PlaneLayout::Interleaved, 1, 4, 0, CS_Luminance_32f},
        {PlaneLayout::Interleaved, 4, 4, 0, CS_CMYK_32f},
        {PlaneLayout::Interleaved, 2, 1, 255, -1},
        {PlaneLayout::Interleaved, 3, 8, 0, -1},
        {PlaneLayout::Planar, 3, 1, 255, CS_Luminance_8u},
        {PlaneLayout::Planar, 4, 2, 0x8000, CS_Luminance_16u},
        {PlaneLayout::Planar, 2, 4, 0, CS_Luminance_32f},
    };
    for (const Case& c : cases) {
        View view;
        view.layout = c.layout;
        view.bytesPerSample = c.bytes;
        view.samplesPerPixel = c.layout == PlaneLayout::Planar ? 1 : c.channels;
        view.planeCount = c.layout == PlaneLayout::Planar ? c.channels : 1;
        view.range.maxValue = c.maximum;
        EXPECT_EQ(view.colorSpace(), c.expected) << c.channels << " x " << c.bytes;
    }
}

TEST_F(ViewTest, CopiesTheRowsOfEveryPlaneBetweenDifferentStrides)
{
    CPUAlignedRecycledPlanes source;
    CPUAlignedRecycledPlanes target;
    allocatePlanar(source, 300, 90, 3, 2);
    allocatePlanar(target, 300, 90, 3, 2, {4, 3}, {5, 2});
    ASSERT_NE(source.rowStride, target.rowStride);
    fillPattern(source.view, 5);
    target.view.copyPixels(source.view, false);
    EXPECT_EQ(viewBytes(target.view), viewBytes(source.view));

    // A sub-view copies into a sub-view of another set.
    CPUAlignedRecycledPlanes small;
    allocatePlanar(small, 7, 5, 3, 2);
    small.view.copyPixels(source.view.subView({10, 20, 17, 25}), false);
    EXPECT_EQ(sampleAt<std::uint16_t>(small.view, 6, 4, 2), sampleAt<std::uint16_t>(source.view, 16, 24, 2));
}

TEST_F(ViewTest, CopiesRefuseMismatchedGeometryBeforeWriting)
{
    CPUAlignedRecycledPlanes source;
    allocateInterleaved(source, 8, 8, 3);
    fillPattern(source.view);
    struct Case {
        const char* name;
        std::uint32_t width, height;
        std::size_t channels, bytes;
    };
    const Case cases[] = {{"width", 7, 8, 3, 1}, {"height", 8, 9, 3, 1}, {"channels", 8, 8, 4, 1}, {"depth", 8, 8, 3, 2}};
    for (const Case& c : cases) {
        CPUAlignedRecycledPlanes target;
        allocateInterleaved(target, c.width, c.height, c.channels, c.bytes);
        target.view.fillBytes(0x11);
        EXPECT_THROW(target.view.copyPixels(source.view, false), MismatchedImageCopyPixelsError) << c.name;
        const std::vector<std::uint8_t> bytes = viewBytes(target.view);
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0x11; })) << c.name;
    }
    // Multi-channel data does not change layout: the pixel strides differ.
    CPUAlignedRecycledPlanes planar;
    allocatePlanar(planar, 8, 8, 3);
    EXPECT_THROW(planar.view.copyPixels(source.view, false), MismatchedImageCopyPixelsError);
}

TEST_F(ViewTest, OneChannelDataMovesBetweenInterleavedAndPlanarLayouts)
{
    CPUAlignedRecycledPlanes interleaved;
    CPUAlignedRecycledPlanes planar;
    CPUAlignedRecycledPlanes back;
    allocateInterleaved(interleaved, 33, 9, 1, 2);
    allocatePlanar(planar, 33, 9, 1, 2, {1, 1}, {1, 1});
    allocateInterleaved(back, 33, 9, 1, 2);
    fillPattern(interleaved.view, 77);
    planar.view.copyPixels(interleaved.view, false);
    EXPECT_EQ(viewBytes(planar.view), viewBytes(interleaved.view));
    back.view.copyPixels(planar.view, false);
    EXPECT_EQ(viewBytes(back.view), viewBytes(interleaved.view));
}

TEST_F(ViewTest, CopyingWithMarginsBordersTheTargetWithTheSourcesFirstMarginPixel)
{
    CPUAlignedRecycledPlanes source;
    CPUAlignedRecycledPlanes target;
    allocateInterleaved(source, 6, 5, 2, 1, {2, 1}, {2, 1});
    allocateInterleaved(target, 6, 5, 2, 1, {2, 1}, {2, 1});
    source.fillPlanes(0, true);
    fillPattern(source.view);
    source.plane[0][-std::ptrdiff_t(source.originOffset)] = 0x21;
    source.plane[0][-std::ptrdiff_t(source.originOffset) + 1] = 0x43;
    target.view.copyPixels(source.view, true);
    EXPECT_EQ(viewBytes(target.view), viewBytes(source.view));
    const std::uint8_t border[2] = {0x21, 0x43};
    EXPECT_TRUE(target.view.marginsEqual(border));

    // Without margins the interior is copied, then the copy is refused.
    CPUAlignedRecycledPlanes bareSource;
    CPUAlignedRecycledPlanes bareTarget;
    allocateInterleaved(bareSource, 6, 5, 2);
    allocateInterleaved(bareTarget, 6, 5, 2);
    fillPattern(bareSource.view, 40);
    EXPECT_THROW(bareTarget.view.copyPixels(bareSource.view, true), MismatchedImageCopyPixelsError);
    EXPECT_EQ(viewBytes(bareTarget.view), viewBytes(bareSource.view));
}

TEST_F(ViewTest, FillsReachEveryPixelOfEveryPlane)
{
    CPUAlignedRecycledPlanes rgb;
    allocateInterleaved(rgb, 17, 3, 3, 2);
    const std::uint16_t pixel[3] = {0x1234, 0xABCD, 0x0F0F};
    rgb.view.fillPixels(pixel);
    EXPECT_TRUE(rgb.view.isUniform(pixel));
    rgb.view.fillChannelBytes(0x00, 1);
    const std::uint16_t cleared[3] = {0x1234, 0x0000, 0x0F0F};
    EXPECT_TRUE(rgb.view.isUniform(cleared));
    rgb.view.fillBytes(0x7F);
    const std::uint16_t bytes[3] = {0x7F7F, 0x7F7F, 0x7F7F};
    EXPECT_TRUE(rgb.view.isUniform(bytes));
    EXPECT_FALSE(rgb.view.isUniform(pixel));

    CPUAlignedRecycledPlanes planar;
    allocatePlanar(planar, 9, 4, 3, 4);
    const float value = 0.25f;
    planar.view.fillPixels(&value);
    planar.view.fillChannelBytes(0xFF, 2);
    for (std::uint32_t y = 0; y < 4; ++y) {
        EXPECT_EQ(sampleAt<float>(planar.view, 8, y, 0), 0.25f);
        EXPECT_EQ(sampleAt<float>(planar.view, 8, y, 1), 0.25f);
        EXPECT_EQ(sampleAt<std::uint32_t>(planar.view, 0, y, 2), 0xFFFFFFFFu);
    }
}

// The plane's bytes as a grid of pixels, margins included.
std::vector<std::uint32_t> planePixels(const CPUAlignedRecycledPlanes& planes)
{
    std::vector<std::uint32_t> pixels;
    const std::uint8_t* corner = planes.plane[0] - planes.originOffset;
    const std::size_t width = planes.marginLeft + planes.view.width + planes.marginRight;
    const std::size_t height = planes.marginTop + planes.view.height + planes.marginBottom;
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x) {
            std::uint32_t value = 0;
            std::memcpy(&value, corner + y * planes.rowStride + x * 4, 4);
            pixels.push_back(value);
        }
    return pixels;
}

TEST_F(ViewTest, ExtendingMarginsRepeatsTheNearestEdgePixel)
{
    CPUAlignedRecycledPlanes planes;
    allocateInterleaved(planes, 5, 4, 4, 1, {3, 2}, {2, 3});
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 5; ++x)
            setSample<std::uint32_t>(planes.view, x, y, 0, 1000 * y + x);
    planes.view.extendMargins();
    const std::vector<std::uint32_t> pixels = planePixels(planes);
    const int width = 3 + 5 + 2;
    for (int y = 0; y < 2 + 4 + 3; ++y)
        for (int x = 0; x < width; ++x) {
            const int sourceX = std::clamp(x - 3, 0, 4);
            const int sourceY = std::clamp(y - 2, 0, 3);
            EXPECT_EQ(pixels[std::size_t(y * width + x)], std::uint32_t(1000 * sourceY + sourceX)) << x << "," << y;
        }

    const std::uint8_t border[4] = {9, 8, 7, 6};
    EXPECT_FALSE(planes.view.marginsEqual(border));
    planes.view.fillMargins(border);
    EXPECT_TRUE(planes.view.marginsEqual(border));
    EXPECT_EQ(sampleAt<std::uint32_t>(planes.view, 4, 3, 0), 3004u);
}

TEST_F(ViewTest, FillingMarginsOfASetWithoutMarginsWritesNothing)
{
    CPUAlignedRecycledPlanes planes;
    allocateInterleaved(planes, 6, 3, 1);
    fillPattern(planes.view);
    const std::vector<std::uint8_t> before = viewBytes(planes.view);
    const std::uint8_t value = 0xEE;
    planes.view.fillMargins(&value);
    planes.view.extendMargins();
    EXPECT_EQ(viewBytes(planes.view), before);
    EXPECT_TRUE(planes.view.marginsEqual(&value));
}

TEST_F(ViewTest, ComparisonsHonourInversionAndMasks)
{
    CPUAlignedRecycledPlanes a;
    CPUAlignedRecycledPlanes b;
    CPUAlignedRecycledPlanes mask;
    allocateInterleaved(a, 8, 4, 3);
    allocateInterleaved(b, 8, 4, 3);
    allocateInterleaved(mask, 8, 4, 1);
    fillPattern(a.view, 1);
    b.view.copyPixels(a.view, false);
    EXPECT_TRUE(a.view.equals(b.view));
    setSample<std::uint8_t>(b.view, 5, 2, 1, std::uint8_t(~sampleAt<std::uint8_t>(a.view, 5, 2, 1)));
    EXPECT_FALSE(a.view.equals(b.view));
    mask.view.fillBytes(1);
    setSample<std::uint8_t>(mask.view, 5, 2, 0, 0);
    EXPECT_TRUE(a.view.equals(b.view, false, &mask.view, 1));
    EXPECT_FALSE(a.view.equals(b.view, false, &mask.view, 0));

    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 8; ++x)
            for (std::size_t c = 0; c < 3; ++c)
                setSample<std::uint8_t>(b.view, x, y, c, std::uint8_t(~sampleAt<std::uint8_t>(a.view, x, y, c)));
    EXPECT_TRUE(a.view.equals(b.view, true));
    EXPECT_FALSE(a.view.equals(b.view, false));
    EXPECT_FALSE(a.view.equals(b.view.subView({0, 0, 8, 3}), true));
}

TEST_F(ViewTest, ReadColumnPacksOneColumn)
{
    CPUAlignedRecycledPlanes planes;
    allocateInterleaved(planes, 4, 6, 2);
    for (std::uint32_t y = 0; y < 6; ++y) {
        setSample<std::uint8_t>(planes.view, 2, y, 0, std::uint8_t(y));
        setSample<std::uint8_t>(planes.view, 2, y, 1, std::uint8_t(100 + y));
    }
    std::uint8_t column[12] = {};
    planes.view.readColumn(2, column);
    for (std::uint8_t y = 0; y < 6; ++y) {
        EXPECT_EQ(column[2 * y], y);
        EXPECT_EQ(column[2 * y + 1], 100 + y);
    }
}

TEST_F(ViewTest, SubViewsShareMemoryAndTrackTheirPositions)
{
    CPUAlignedRecycledPlanes planes;
    allocateInterleaved(planes, 20, 10, 3);
    planes.view.originX = 7;
    const View& full = planes.view;

    const View same = full.subView({2, 3, 2, 3});
    EXPECT_EQ(same.width, 20u);
    EXPECT_EQ(same.originX, 7);
    const View thin = full.subView({2, 3, 2, 5});
    EXPECT_EQ(thin.width, 0u);
    EXPECT_EQ(thin.height, 2u);

    const View outer = full.subView({4, 2, 14, 9});
    const View inner = outer.subView({1, 3, 5, 6});
    EXPECT_EQ(inner.parentX, 1);
    EXPECT_EQ(inner.rootX, 5);
    EXPECT_EQ(inner.rootY, 5);
    EXPECT_EQ(inner.originX, 0);
    EXPECT_EQ(inner.byteOffset, std::int64_t(5 * planes.rowStride + 5 * 3));
    EXPECT_EQ(inner.planes, &planes);
    setSample<std::uint8_t>(inner, 0, 0, 2, 0x5A);
    EXPECT_EQ(sampleAt<std::uint8_t>(full, 5, 5, 2), 0x5A);

    const Rect bad[] = {{0, 0, 21, 10}, {-1, 0, 4, 4}, {0, 0, 4, 11}, {6, 0, 2, 4}};
    for (const Rect& rect : bad)
        EXPECT_THROW(full.subView(rect), SubViewResetError) << rect.x0 << "," << rect.x1;
}

TEST_F(ViewTest, ResetToSubViewMakesAPrivateCopyOfARectangle)
{
    CPUAlignedRecycledPlanes planes;
    allocateInterleaved(planes, 20, 10, 3, 1, {1, 1}, {1, 1});
    fillPattern(planes.view, 2);
    View view = planes.view;
    const View expected = planes.view.subView({3, 2, 11, 7});

    CPUAlignedRecycledPlanes storage;
    view.resetToSubView({0, 0, 20, 10}, storage);
    EXPECT_EQ(view.planes, &planes);
    EXPECT_FALSE(storage.isValid());

    view.resetToSubView({3, 2, 11, 7}, storage);
    EXPECT_EQ(view.planes, &storage);
    EXPECT_EQ(view.width, 8u);
    EXPECT_EQ(storage.marginLeft, 1u);
    EXPECT_EQ(viewBytes(view), viewBytes(expected));

    View untouched = planes.view;
    CPUAlignedRecycledPlanes other;
    EXPECT_THROW(untouched.resetToSubView({15, 0, 25, 4}, other), SubViewResetError);
    EXPECT_EQ(untouched.planes, &planes);
    EXPECT_EQ(untouched.width, 20u);
    EXPECT_TRUE(other.isValid()); // re-created before the rectangle was checked
}

TEST_F(ViewTest, SwapKeepsEmbeddedViewsOnTheirPlaneSets)
{
    CPUAlignedRecycledPlanes first;
    CPUAlignedRecycledPlanes second;
    allocateInterleaved(first, 4, 4, 1);
    allocateInterleaved(second, 9, 2, 3);
    first.view.swap(second.view);
    EXPECT_EQ(first.view.planes, &first);
    EXPECT_EQ(first.view.width, 9u);
    EXPECT_EQ(second.view.planes, &second);

    View a = first.view.subView({0, 0, 2, 2});
    View b = second.view.subView({0, 0, 1, 1});
    a.swap(b);
    EXPECT_EQ(a.planes, &second);
    EXPECT_EQ(b.planes, &first);
    first.view.swap(second.view); // back, so each set frees what it allocated
}

} // namespace

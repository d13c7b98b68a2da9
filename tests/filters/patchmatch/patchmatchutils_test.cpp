// The channel operations of the patch-match filter: the refusal of
// surfaces too small or not on the CPU, conversion with and without resize
// into pixels the plane views, the stacked reference channel, the hole box
// and the mask crop.
#include "filters/FiltersLogger.h"
#include "filters/patchmatch/PatchMatchUtils.h"

#include "renderablebase/SurfaceFactory.h"

#include "kir/KIRException.h"

#include "support/LogCapture.h"

#include "../FiltersTestKit.h"
#include "PatchMatchTestKit.h"

#include <gtest/gtest.h>

using FiltersTest::builtInUsage;
using Tev::Filters::PatchMatchChannel;
using Tev::RenderableBase::CrucSurfaceSPtr;
namespace Utils = Tev::Filters::PatchMatchUtils;

namespace {

// Gives a one-byte-per-pixel surface in which every pixel equals `value`. Because the picture is
// uniform, the tests can read a single pixel and know what it must be, whatever resizing went
// before.
CrucSurfaceSPtr grey(uint32_t w, uint32_t h, const char* usage, uint8_t value = 100)
{
    Tev::Surfaces::Surface surface;
    surface.allocate(Tev::Surfaces::SurfaceDescription(w, h, Tev::Surfaces::PF_LUM8));
    // Fills through `row(y)`, `w` bytes at a time, so nothing is assumed about padding between
    // rows.
    for (uint32_t y = 0; y < h; ++y)
        std::fill(surface.row(y), surface.row(y) + w, value);
    return std::make_shared<Tev::RenderableBase::CrucSurface>(std::move(surface), builtInUsage(usage), 0, true);
}

} // namespace

TEST(PatchMatchUtils, SurfacesRefusedWithTheirWarning)
{
    struct Case {
        CrucSurfaceSPtr surface;
        const char* warning; // null: accepted
    };
    // The decision hangs on size, not on pixel content: each grey surface here is filled with 100,
    // yet the small ones are called empty. 32x32 is refused and 33x33 accepted, and 33x20 shows
    // that one short side is enough for a refusal.
    const Case cases[] = {
        {nullptr, "Given surface is null."},
        {grey(32, 32, "height"), "Given surface (height) is empty (default value)."},
        {grey(33, 20, "height"), "Given surface (height) is empty (default value)."},
        {grey(33, 33, "height"), nullptr},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, so that the line counts below concern this surface alone.
        Tev::Test::LogCapture log(Tev::Filters::filtersLogger());
        EXPECT_EQ(Utils::isUsableSurface(c.surface), c.warning == nullptr);
        if (!c.warning) {
            EXPECT_TRUE(log.lines().empty());
            continue;
        }
        // Stops the test on a wrong count, since the next lines index the first entry.
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].severity, 1);
        EXPECT_EQ(log.lines()[0].tag, "PatchMatchUtils");
        EXPECT_EQ(log.lines()[0].message, c.warning);
    }
}

TEST(PatchMatchUtils, ChannelSizeAndPixelsTheirPlaneViews)
{
    // The value 200 is what the 16-bit check at the end of the loop is computed from.
    const CrucSurfaceSPtr source = grey(1024, 1024, "roughness", 200);
    struct Case {
        uint32_t w, h, expectedW, expectedH;
    };
    // A request of 0x0 keeps the source size. 512x256 is taken as given, although it changes the
    // proportions of the square source. 1024x512 leaves the surface at 1024x1024, even though the
    // height asked for is smaller.
    const Case cases[] = {{0, 0, 1024, 1024}, {512, 256, 512, 256}, {1024, 512, 1024, 1024}};
    for (const Case& c : cases) {
        PatchMatchChannel channel;
        ASSERT_TRUE(Utils::channelFromSurface(source, 5, channel, Tev::Surfaces::PF_RGBA16, c.w, c.h));
        EXPECT_EQ(channel.surface.width(), c.expectedW);
        EXPECT_EQ(channel.surface.height(), c.expectedH);
        EXPECT_EQ(channel.description.pixelFormat, uint32_t(Tev::Surfaces::PF_RGBA16));
        EXPECT_EQ(channel.inputId, 5u);
        EXPECT_EQ(channel.usage.resolvedName(), QStringLiteral("roughness"));
        EXPECT_TRUE(channel.isGrayScale);
        ASSERT_NE(channel.plane(), nullptr);
        const Velmora::KIR::View& view = channel.plane()->view;
        EXPECT_EQ(view.width, c.expectedW);
        // The source has one 8-bit channel; the requested format alone makes it four channels of
        // two bytes.
        EXPECT_EQ(view.channelCount(), 4u);
        EXPECT_EQ(view.bytesPerSample, 2u);
        // The plane views the surface itself.
        EXPECT_EQ(view.rowAt(7, 0), channel.surface.row(7));
        // Widening from 8 to 16 bits multiplies by 257, which maps 255 to exactly 65535. Here 200
        // becomes 51400. Resizing a uniform picture doesn't alter the value, so one check serves
        // all three cases.
        EXPECT_EQ(reinterpret_cast<const uint16_t*>(view.rowAt(7, 0))[0], 200 * 257);
    }
    PatchMatchChannel untouched;
    // A refused surface must leave the caller's channel without a plane, so a null plane can be
    // tested for afterwards.
    EXPECT_FALSE(Utils::channelFromSurface(grey(20, 20, "height"), 0, untouched, 1, 0, 0));
    EXPECT_EQ(untouched.plane(), nullptr);
}

TEST(PatchMatchUtils, ReferenceChannelStacksThreeOrFourKinds)
{
    struct Case {
        std::vector<const char*> usages;
        std::size_t channels; // 0: refused
    };
    // Normal and metallic inputs don't count towards the minimum of three. The second case has
    // three inputs but just one that counts, and the last has five of which four are stacked.
    const Case cases[] = {
        {{"baseColor", "height"}, 0},
        {{"baseColor", "normal", "metallic"}, 0},
        {{"baseColor", "roughness", "ambientOcclusion"}, 3},
        {{"baseColor", "roughness", "ambientOcclusion", "height", "normal"}, 4},
    };
    for (const Case& c : cases) {
        Tev::RenderableBase::Results inputs;
        uint8_t value = 10;
        // The increment happens before the call, so the inputs get 30, 50, 70 and so on. Distinct
        // values make a swapped or repeated channel visible.
        for (std::size_t i = 0; i < c.usages.size(); ++i)
            inputs[uint32_t(i)] = grey(64, 48, c.usages[i], value += 20);
        Tev::Test::LogCapture log(Tev::Filters::filtersLogger());
        PatchMatchChannel channel;
        EXPECT_EQ(Utils::buildReferenceChannel(inputs, channel), c.channels != 0);
        if (c.channels == 0) {
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_EQ(log.lines()[0].message,
                      "Material PatchMatch needs at last 3 of the following: Base Color, Height, Roughness and "
                      "Ambient Occlusion channel.");
            EXPECT_EQ(channel.plane(), nullptr);
            continue;
        }
        ASSERT_NE(channel.plane(), nullptr);
        const Velmora::KIR::View& view = channel.plane()->view;
        EXPECT_EQ(view.channelCount(), c.channels);
        // The stride is in bytes: samples are interleaved at two bytes each, giving 6 for three
        // channels and 8 for four.
        EXPECT_EQ(view.pixelStride, 2 * c.channels);
        EXPECT_EQ(view.width, 64u);
        EXPECT_EQ(view.height, 48u);
        EXPECT_EQ(channel.usage.resolvedName(), QStringLiteral("mask"));
        EXPECT_EQ(channel.usage.label(), QStringLiteral("PM Mask"));
        EXPECT_EQ(channel.usage.baseUsage(), Tev::RenderableBase::Usage::Mask);
        // Each stacked channel holds its input, in the map's order.
        std::vector<uint16_t> expected;
        // Walks the same container that was passed in and skips the two kinds that are not
        // stacked, so the expected order follows its iteration order.
        for (const auto& entry : inputs) {
            const uint8_t kind = entry.second->getUsage().baseUsage();
            if (kind != Tev::RenderableBase::Usage::Normal && kind != Tev::RenderableBase::Usage::Metallic)
                expected.push_back(uint16_t(entry.second->getCPUSurface().row(0)[0] * 257));
        }
        // Looks at the last pixel of the 64x48 plane, row 47 and column 63. The pointer counts
        // 16-bit samples, so with three channels the offset is 189 samples.
        const auto* pixel = reinterpret_cast<const uint16_t*>(view.rowAt(47, 0)) + 63 * c.channels;
        for (std::size_t k = 0; k < c.channels; ++k)
            EXPECT_EQ(pixel[k], expected[k]) << k;
    }
}

TEST(PatchMatchUtils, ReferenceChannelOfMixedSizesStaysInsideEveryBuffer)
{
    // The first input is larger than the other two, so the size of the stacked plane depends on
    // which input sets it.
    Tev::RenderableBase::Results inputs{{0, grey(200, 100, "baseColor", 40)},
                                        {1, grey(64, 48, "height", 80)},
                                        {2, grey(64, 48, "roughness", 120)}};
    PatchMatchChannel channel;
    ASSERT_TRUE(Utils::buildReferenceChannel(inputs, channel));
    const Velmora::KIR::View& view = channel.plane()->view;
    CrucSurfaceSPtr last;
    // Leaves `last` at the final entry visited, whose size the stacked plane must have. Taking it
    // from the iteration avoids writing the order into the test.
    for (const auto& entry : inputs)
        last = entry.second;
    EXPECT_EQ(view.width, uint32_t(last->getWidth()));
    EXPECT_EQ(view.height, uint32_t(last->getHeight()));
}

TEST(PatchMatchUtils, HoleBoxAndMaskCrop)
{
    PatchMatchChannel mask;
    // The hole is the single pixel at column 5, row 7: the rectangle's right and lower edges are
    // exclusive.
    ASSERT_TRUE(Utils::channelFromSurface(PatchMatchTest::maskSurface(64, 40, {5, 7, 6, 8}), 0, mask, 1, 0, 0));
    uint64_t count = 0;
    const Velmora::KIR::Rect box = Utils::holeBoundingBox(*mask.plane(), 0, count);
    EXPECT_EQ(box.x0, 5);
    EXPECT_EQ(box.y0, 7);
    EXPECT_EQ(box.x1, 6);
    EXPECT_EQ(box.y1, 8);
    EXPECT_EQ(count, 1u);

    Velmora::KIR::CPUAlignedRecycledPlanes crop;
    // The crop is 20 - 4 = 16 wide and 30 - 6 = 24 high. The hole pixel (5, 7) moves to column 5 -
    // 4 = 1 and row 7 - 6 = 1, and its neighbours to the left and above stay 0.
    Utils::cropMaskToRect(*mask.plane(), {4, 6, 20, 30}, crop);
    EXPECT_EQ(crop.view.width, 16u);
    EXPECT_EQ(crop.view.height, 24u);
    EXPECT_EQ(crop.view.rowAt(1, 0)[1], 255);
    EXPECT_EQ(crop.view.rowAt(1, 0)[0], 0);
    EXPECT_EQ(crop.view.rowAt(0, 0)[1], 0);
    // On the 64x40 mask these go one column too far right, start one column too far left, and go
    // one row too far down. Each must throw rather than be clipped.
    for (const Velmora::KIR::Rect& outside :
         {Velmora::KIR::Rect{0, 0, 65, 40}, Velmora::KIR::Rect{-1, 0, 10, 10}, Velmora::KIR::Rect{0, 0, 64, 41}})
        EXPECT_THROW(Utils::cropMaskToRect(*mask.plane(), outside, crop), Velmora::KIR::SubViewResetError);

    PatchMatchChannel empty;
    ASSERT_TRUE(Utils::channelFromSurface(PatchMatchTest::maskSurface(64, 40, {}), 0, empty, 1, 0, 0));
    Tev::Test::LogCapture log(Tev::Filters::filtersLogger());
    // `count` still holds 1 from the first mask, so the zero expected below shows that the call
    // writes it even when no hole is found.
    const Velmora::KIR::Rect none = Utils::holeBoundingBox(*empty.plane(), 0, count);
    // The OR is zero only when all four edges are zero.
    EXPECT_EQ(none.x0 | none.y0 | none.x1 | none.y1, 0);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].severity, 2);
    EXPECT_EQ(log.lines()[0].message, "There is no bounding box for the current hole mask.");
}

// The parameter object the library reads: crops of every kind of view, the
// views it lists, the simple-hole rule and the output it prepares.
#include "PmTestSupport.h"

#include "kir/pm/SimpleInputImageParams.h"

#include "kir/KIRException.h"

using namespace PmTests;
using namespace Velmora;

namespace {

// Drives the parameter object directly, without a synthesis run. Each test gathers pointers to its
// images in a SamplerViews and builds the object with the hole's rectangle. It then calls
// applyCrop, where an empty rectangle keeps the whole image, and selectOriginals, which makes the
// cropped views current. Preparing the output or the scaled views comes after these two steps.
class SimpleInputImageParamsTest : public PmTest {};

TEST_F(SimpleInputImageParamsTest, ScaledViewsAreCroppedByTheirPowerOfTwo)
{
    auto image = makeImage(256, 192, 3);
    auto mask = makeMask(256, 192, {100, 80, 140, 120});
    auto half = makeImage(128, 96, 1);
    auto quarter = makeImage(64, 48, 1);
    auto odd = makeImage(200, 170, 1);
    PM::SamplerViews views;
    views.source0 = &image->view;
    views.holeMask = &mask->view;
    views.scaled0 = &half->view;
    views.scaled1 = &quarter->view;
    views.scaled2 = &odd->view;
    PM::SimpleInputImageParams params(views, &allocator, nullptr, 2, {100, 80, 140, 120});
    // The crop is 128 x 128 at (64, 32). In the half-size view it starts at x = 32 and is 64 wide;
    // in the quarter-size view it starts at y = 8 and is 32 high.
    params.applyCrop({64, 32, 192, 160});
    params.selectOriginals();

    ASSERT_NE(params.views[PM::ViewScaled0], nullptr);
    EXPECT_EQ(params.views[PM::ViewScaled0]->rootX, 32);
    EXPECT_EQ(params.views[PM::ViewScaled0]->width, 64u);
    EXPECT_EQ(params.views[PM::ViewScaled1]->rootY, 8);
    EXPECT_EQ(params.views[PM::ViewScaled1]->height, 32u);
    // Not a power of two: the full-size rectangle.
    EXPECT_EQ(params.views[PM::ViewScaled2]->rootX, 64);
    EXPECT_EQ(params.views[PM::ViewScaled2]->width, 128u);
    // The hole mask is a private copy of the crop; the box moved with it.
    EXPECT_EQ(params.views[PM::ViewHoleMask]->planes, &params.holeStorage);
    // The box is now relative to the crop: 100 - 64 = 36 and 120 - 32 = 88.
    EXPECT_EQ(params.holeBounds().x0, 36);
    EXPECT_EQ(params.holeBounds().y1, 88);
    EXPECT_EQ(params.sourceSize().x, 128u);
    EXPECT_EQ(params.views[PM::ViewOutputWindow], nullptr);

    // The right edge of 300 lies beyond the 256-pixel image, so applyCrop throws instead of
    // cutting the rectangle to fit.
    PM::SimpleInputImageParams outside(views, &allocator, nullptr, 2, {});
    EXPECT_THROW(outside.applyCrop({0, 0, 300, 100}), KIR::SubViewResetError);
}

TEST_F(SimpleInputImageParamsTest, HoleOfOnlyZeroAnd255IsWrittenInPlace)
{
    auto image = makePeriodic(64, 64, 11, 7, 3);
    struct Case {
        std::uint8_t value;
        bool inPlace;
    };
    // A hole value of 128 is neither 0 nor 255, so the hole is not simple and the output must be
    // separate from the source.
    for (const Case& c : {Case{255, true}, Case{128, false}}) {
        auto mask = makeMask(64, 64, {20, 20, 30, 30}, c.value);
        PM::SamplerViews views;
        views.source0 = &image->view;
        views.holeMask = &mask->view;
        PM::SimpleInputImageParams params(views, &allocator, nullptr, 2, {20, 20, 30, 30});
        params.applyCrop({});
        params.selectOriginals();
        EXPECT_EQ(params.isSimpleHole(), c.inPlace);
        ASSERT_EQ(params.prepareOutput(), 0);
        EXPECT_EQ(params.output == &params.sources[0], c.inPlace);
        if (!c.inPlace) {
            // A separate output must already hold the source's pixels outside the hole.
            EXPECT_EQ(differingPixels(*params.output, image->view, mask->view, false), 0u);
        }
    }
}

TEST_F(SimpleInputImageParamsTest, OutputSubViewIsMovedAndChecked)
{
    auto image = makePeriodic(64, 48, 11, 7, 3);
    auto mask = makeMask(64, 48, {20, 20, 30, 30});
    PM::SamplerViews views;
    views.source0 = &image->view;
    views.holeMask = &mask->view;
    PM::SimpleInputImageParams params(views, &allocator, nullptr, 2, {20, 20, 30, 30});
    params.applyCrop({});
    params.selectOriginals();
    ASSERT_EQ(params.prepareOutput(), 0);

    KIR::View out;
    // A stale width shows whether the call resets the view it is given.
    out.width = 5;
    EXPECT_EQ(params.outputSubView(out, {0, 0, 10, 10}, false), 0);
    EXPECT_EQ(out.width, 0u) << "without force or outputAlways the view is fresh";
    params.offsetX = 8;
    params.offsetY = 4;
    EXPECT_EQ(params.outputSubView(out, {0, 0, 10, 10}, true), 0);
    EXPECT_EQ(out.width, 10u);
    EXPECT_EQ(out.rootX, 8);
    // Equal addresses prove that the sub-view points into the image itself, moved by the offsets,
    // and is not a copy.
    EXPECT_EQ(out.rowAt(0, 0), pixel8(image->view, 8, 4));
    // The offset counts in the check: 60 + 8 = 68 passes the width of 64. The failure is a return
    // value of 1, not an exception.
    EXPECT_EQ(params.outputSubView(out, {50, 0, 60, 10}, true), 1) << "outside the output";
}

TEST_F(SimpleInputImageParamsTest, PrepareScaledResamplesAtTheLevelsSizes)
{
    auto image = makePeriodic(100, 60, 11, 7, 3);
    auto mask = makeMask(100, 60, {40, 20, 60, 40});
    PM::SamplerViews views;
    views.source0 = &image->view;
    views.holeMask = &mask->view;
    PM::SimpleInputImageParams params(views, &allocator, nullptr, 2, {40, 20, 60, 40});
    params.applyCrop({});
    params.selectOriginals();
    // A quarter of 100 x 60 gives the 25 x 15 expected below.
    params.scale = 0.25f;
    params.sizeRectA = {0, 0, 100, 60};
    params.sizeRectB = {0, 0, 100, 60};
    ASSERT_EQ(params.prepareScaled(), 0);
    ASSERT_EQ(params.selectScaled(), 0);
    EXPECT_EQ(params.views[PM::ViewSource0]->width, 25u);
    EXPECT_EQ(params.views[PM::ViewSource0]->height, 15u);
    EXPECT_EQ(params.views[PM::ViewHoleMask]->width, 25u);
    // Box filter: the hole's inside stays 255, its outside 0.
    EXPECT_EQ(*pixel8(*params.views[PM::ViewHoleMask], 12, 7), 255);
    // Scaled pixel (2, 2) covers x and y from 8 to 12, well clear of the hole that begins at (40,
    // 20). Pixel (12, 7) covers x 48 to 52 and y 28 to 32, wholly inside it.
    EXPECT_EQ(*pixel8(*params.views[PM::ViewHoleMask], 2, 2), 0);
    // The run's allocator is installed again afterwards.
    EXPECT_EQ(&PM::libraryAllocator(), static_cast<KIR::LimitedByteMemoryAllocatorBase*>(&allocator));
    // The full-size views are kept beside the scaled ones, so switching back needs no new
    // preparation.
    params.selectOriginals();
    EXPECT_EQ(params.views[PM::ViewSource0]->width, 100u);
}

} // namespace

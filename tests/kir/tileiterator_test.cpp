// Walking views in tiles: the order and cut of tiles, in-place access, and
// tiles converted to another layout and written back.
#include "KirTestSupport.h"

#include "kir/CPUAlignedPlanes.h"
#include "kir/KIRException.h"
#include "kir/TileIterator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

using namespace KirTests;

namespace {

using TileIteratorTest = KirTest;

// Collects tile rectangles with the loop that the other tests repeat: obtainIfAny makes the
// current tile ready or reports the end, the tile is used, and next moves on. Later tests read
// pixels through a tile's data pointer and row stride, first where tiles address the view
// directly, then where another layout puts them in a conversion buffer. Changes to a converted
// tile reach the view only when the iterator was created with WriteBack. The last test steps with
// advance and obtains no tile.
std::vector<std::tuple<int, int, int, int>> walk(const View& view, const Rect& region, std::uint32_t tileWidth,
                                                 std::uint32_t tileHeight, std::vector<bool>* last = nullptr)
{
    std::vector<std::tuple<int, int, int, int>> tiles;
    auto iterator = view.createTileIterator(region, 0, tileWidth, tileHeight, 0, view.layout);
    while (iterator->obtainIfAny()) {
        const Rect& r = iterator->tile().rect;
        tiles.emplace_back(r.x0, r.y0, r.x1, r.y1);
        if (last)
            last->push_back(iterator->isLastTile());
        iterator->next();
    }
    EXPECT_TRUE(iterator->isDone());
    return tiles;
}

TEST_F(TileIteratorTest, TilesGoLeftToRightThenDownAndAreCutAtTheRegion)
{
    CPUAlignedRecycledPlanes planes;
    allocateInterleaved(planes, 10, 7, 1);
    std::vector<bool> last;
    // 10 splits into 4 + 4 + 2 and 7 into 4 + 3, which makes three columns and two rows of tiles.
    const auto tiles = walk(planes.view, {0, 0, 10, 7}, 4, 4, &last);
    const std::vector<std::tuple<int, int, int, int>> expected = {
        {0, 0, 4, 4}, {4, 0, 8, 4}, {8, 0, 10, 4}, {0, 4, 4, 7}, {4, 4, 8, 7}, {8, 4, 10, 7}};
    EXPECT_EQ(tiles, expected);
    EXPECT_EQ(last, (std::vector<bool>{false, false, false, false, false, true}));
}

TEST_F(TileIteratorTest, TileSizesDefaultToTheRegionAndAreCutToTheView)
{
    CPUAlignedRecycledPlanes planes;
    allocateInterleaved(planes, 6, 5, 3);
    using Tiles = std::vector<std::tuple<int, int, int, int>>;
    // A tile size of 0 stands for the region's full extent on that axis, so this walk has a single
    // tile.
    EXPECT_EQ(walk(planes.view, {1, 1, 5, 4}, 0, 0), (Tiles{{1, 1, 5, 4}}));
    EXPECT_EQ(walk(planes.view, {0, 0, 6, 5}, 50, 50), (Tiles{{0, 0, 6, 5}}));
    // Zero width with a height of 2 gives full-width strips. Five rows split into 2 + 2 + 1, so
    // the last strip is one row high.
    EXPECT_EQ(walk(planes.view, {0, 0, 6, 5}, 0, 2), (Tiles{{0, 0, 6, 2}, {0, 2, 6, 4}, {0, 4, 6, 5}}));
}

TEST_F(TileIteratorTest, EmptyRegionsAreDoneAndInvertedOnesThrow)
{
    CPUAlignedRecycledPlanes planes;
    allocateInterleaved(planes, 6, 5, 1);
    // Equal edges on either axis make the region empty. Such an iterator is done from the start,
    // and creating it is no error.
    EXPECT_TRUE(planes.view.createTileIterator({2, 0, 2, 5}, 0, 0, 0, 0, PlaneLayout::Interleaved)->isDone());
    EXPECT_TRUE(planes.view.createTileIterator({0, 3, 6, 3}, 0, 4, 4, 0, PlaneLayout::Interleaved)->isDone());
    // An end before its start is refused when the iterator is created, on x here and on y below,
    // whichever layout is asked for.
    EXPECT_THROW(planes.view.createTileIterator({4, 0, 2, 5}, 0, 0, 0, 0, PlaneLayout::Interleaved),
                 PlaneTileIteratorError);
    EXPECT_THROW(planes.view.createTileIterator({0, 5, 6, 1}, 0, 0, 0, 0, PlaneLayout::Planar), PlaneTileIteratorError);
}

TEST_F(TileIteratorTest, InPlaceTilesAddressTheViewThroughItsOrigin)
{
    CPUAlignedRecycledPlanes planes;
    allocateInterleaved(planes, 23, 11, 3, 2, {2, 2}, {2, 2});
    fillPattern(planes.view, 17);
    // Regions are given in coordinates that include the origin: with (-10, 5), the point (-8, 6)
    // is column 2, row 1 of the view.
    planes.view.originX = -10;
    planes.view.originY = 5;

    // Reassemble the region from the tiles' addresses and row strides.
    const Rect region{-8, 6, 9, 16};
    // Room for 17 x 10 pixels, packed without padding, at 6 bytes each: three samples of two
    // bytes.
    std::vector<std::uint8_t> assembled(std::size_t(17 * 10 * 6));
    auto iterator = planes.view.createTileIterator(region, 0, 5, 3, 0, PlaneLayout::Interleaved);
    int count = 0;
    while (iterator->obtainIfAny()) {
        // The tile's data points at its own first pixel, so source rows count from tile.rect.y0,
        // while the place in the assembled buffer counts from the region's corner.
        const TileBase& tile = iterator->tile();
        EXPECT_EQ(iterator->tilePlanes().view.width, std::uint32_t(tile.rect.x1 - tile.rect.x0));
        EXPECT_EQ(iterator->pixelStride(), 6u);
        for (int y = tile.rect.y0; y < tile.rect.y1; ++y)
            std::memcpy(&assembled[std::size_t((y - region.y0) * 17 + (tile.rect.x0 - region.x0)) * 6],
                        tile.data + std::size_t(y - tile.rect.y0) * tile.rowStride,
                        std::size_t(tile.rect.x1 - tile.rect.x0) * 6);
        // The tile's own plane set reads the same pixels.
        EXPECT_EQ(sampleAt<std::uint16_t>(iterator->tilePlanes().view, 0, 0, 2),
                  sampleAt<std::uint16_t>(planes.view, std::uint32_t(tile.rect.x0 + 10), std::uint32_t(tile.rect.y0 - 5), 2));
        iterator->next();
        ++count;
    }
    // 17 columns in fives give 5 + 5 + 5 + 2, and 10 rows in threes give 3 + 3 + 3 + 1.
    EXPECT_EQ(count, 4 * 4);
    // The sub-view is given without the origin: -8 + 10 = 2, 6 - 5 = 1, 9 + 10 = 19 and 16 - 5 =
    // 11.
    EXPECT_EQ(assembled, viewBytes(planes.view.subView({2, 1, 19, 11})));
}

TEST_F(TileIteratorTest, ConvertedTilesAreReadFromTheBufferAndWrittenBack)
{
    CPUAlignedRecycledPlanes planes;
    allocatePlanar(planes, 70, 9, 1, 2, {1, 1}, {1, 1});
    fillPattern(planes.view, 3);
    const std::vector<std::uint8_t> original = viewBytes(planes.view);

    // The 70 x 9 region is not a multiple of 32 x 4, so the walk also converts cut tiles: a last
    // column 6 wide and a last row 1 high.
    auto iterator = planes.view.createTileIterator({0, 0, 70, 9}, 0, 32, 4, PlaneTileIteratorBase::WriteBack,
                                                   PlaneLayout::Interleaved);
    // A single channel is no exception: differing layouts are enough to bring in the conversion
    // buffer.
    ASSERT_TRUE(iterator->needsConversion());
    std::vector<std::uint8_t> assembled(70 * 9 * 2);
    while (iterator->obtainIfAny()) {
        TileBase& tile = iterator->tile();
        EXPECT_TRUE(tile.writeBack);
        EXPECT_EQ(iterator->tilePlanes().view.layout, PlaneLayout::Interleaved);
        const std::size_t rowBytes = std::size_t(tile.rect.x1 - tile.rect.x0) * 2;
        for (int y = tile.rect.y0; y < tile.rect.y1; ++y) {
            std::uint8_t* row = tile.data + std::size_t(y - tile.rect.y0) * tile.rowStride;
            // The row is saved before it is inverted, so the assembled buffer records what was
            // read and the view afterwards shows what was written.
            std::memcpy(&assembled[std::size_t(y * 70 + tile.rect.x0) * 2], row, rowBytes);
            // Inverting changes every byte whatever its value, so a byte that is not written back
            // cannot pass the final comparison.
            for (std::size_t b = 0; b < rowBytes; ++b)
                row[b] = std::uint8_t(~row[b]);
        }
        iterator->next();
    }
    EXPECT_EQ(assembled, original);
    // The iterator still exists here, so the write-back must be complete when the loop ends and
    // may not wait for its destruction.
    const std::vector<std::uint8_t> written = viewBytes(planes.view);
    ASSERT_EQ(written.size(), original.size());
    for (std::size_t i = 0; i < written.size(); ++i)
        ASSERT_EQ(written[i], std::uint8_t(~original[i])) << i;
}

TEST_F(TileIteratorTest, ReadOnlyConvertedTilesLeaveTheViewAlone)
{
    CPUAlignedRecycledPlanes planes;
    allocatePlanar(planes, 12, 6, 1);
    fillPattern(planes.view, 8);
    const std::vector<std::uint8_t> original = viewBytes(planes.view);
    auto iterator = planes.view.createTileIterator({0, 0, 12, 6}, 0, 5, 5, 0, PlaneLayout::Interleaved);
    while (iterator->obtainIfAny()) {
        // With flags of 0 this store stays in the conversion buffer. One byte is enough to touch a
        // tile of any size.
        std::memset(iterator->tile().data, 0, 1);
        iterator->next();
    }
    EXPECT_EQ(viewBytes(planes.view), original);
}

TEST_F(TileIteratorTest, AdvanceMovesByAnyStepAndWrapsAtTheRowEnd)
{
    CPUAlignedRecycledPlanes planes;
    allocateInterleaved(planes, 10, 10, 1);
    auto iterator = planes.view.createTileIterator({0, 0, 10, 10}, 0, 4, 4, 0, PlaneLayout::Interleaved);
    // The step need not be a multiple of the tile size: the 4-wide tile now spans x from 2 to 6.
    iterator->advance(2, 0);
    EXPECT_EQ(iterator->tile().rect.x0, 2);
    EXPECT_EQ(iterator->tile().rect.x1, 6);
    // 2 + 8 = 10 reaches the right edge, so x returns to 0 and only then does the second argument
    // move y, from 0 to 3.
    iterator->advance(8, 3);
    EXPECT_EQ(iterator->tile().rect.x0, 0);
    EXPECT_EQ(iterator->tile().rect.y0, 3);
    EXPECT_EQ(iterator->tile().rect.y1, 7);
    // The right edge is reached again, and 3 + 10 = 13 lies below the region's last row, which
    // ends the walk.
    iterator->advance(10, 10);
    EXPECT_TRUE(iterator->isDone());
}

} // namespace

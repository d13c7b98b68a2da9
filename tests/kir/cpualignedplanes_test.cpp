// Storage sizing, aligned allocation and recycling of CPU plane sets.
#include "KirTestSupport.h"

#include "kir/CPUAlignedPlanes.h"
#include "kir/KIRException.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

using namespace KirTests;

namespace {

using CPUAlignedPlanesTest = KirTest;

// Checks the memory behind CPU plane sets, from the size formula to the return of blocks. The
// formula is first compared with hand-worked byte counts; later tests find the same strides,
// offsets and capacities in sets that really allocate. The byte count of the current allocator is
// the second witness: it shows whether a block was reused, replaced or given back. A set starts
// empty, takes a geometry, may be locked to its block, and after a reset or a failed allocation is
// empty again.
std::uintptr_t address(const void* pointer)
{
    return reinterpret_cast<std::uintptr_t>(pointer);
}

// Guard rows are counted from the unrounded row length, doubled until it passes the guard size.
// With a guard of 63, a 20-byte row gives 20, 40, 80 and so three rows, each stored at the full
// aligned stride of 32 bytes.
TEST_F(CPUAlignedPlanesTest, BytesNeededFollowsTheSizingRule)
{
    const CPUAlignedRecycledPlanes planes;
    struct Case {
        const char* name;
        PlaneLayout layout;
        Size2 size;
        std::size_t channels;
        Margins2 lo, hi;
        std::size_t guard;
        std::size_t expected;
    };
    const Case cases[] = {
        // A 4-byte row is aligned to 32 and takes five guard rows (4, 8, 16, 32, 64).
        {"narrow row", PlaneLayout::Interleaved, {4, 3}, 1, {}, {}, 63, (3 + 5) * 32},
        // A row of 64 bytes or more takes exactly one guard row.
        {"wide row", PlaneLayout::Interleaved, {64, 3}, 1, {}, {}, 63, (3 + 1) * 64},
        {"no guard", PlaneLayout::Interleaved, {4, 3}, 1, {}, {}, 0, 3 * 32},
        {"zero width", PlaneLayout::Interleaved, {0, 3}, 3, {}, {}, 63, 0},
        {"zero height", PlaneLayout::Planar, {5, 0}, 3, {}, {}, 63, 0},
        // Margins pad every row and add rows: (2 + 10 + 2) x 3 = 42 -> 64 bytes, 1 + 5 + 2 rows
        // and two guard rows (42 -> 84).
        {"margins", PlaneLayout::Interleaved, {10, 5}, 3, {2, 1}, {2, 2}, 63, (8 + 2) * 64},
        // Three single-sample planes stacked in one allocation, guard rows once.
        {"planar contiguous", PlaneLayout::Planar, {20, 4}, 3, {}, {}, 63, (3 * 4 + 3) * 32},
    };
    // The channel count goes in twice, as bytes per pixel and as number of channels, because
    // samples are one byte here. The planar case still expects 32-byte rows: its 20 samples stand
    // alone in a row, where 20 x 3 = 60 bytes would have needed 64.
    for (const Case& c : cases)
        EXPECT_EQ(planes.bytesNeeded(c.layout, c.size, c.channels, 1, c.channels, c.lo, c.hi, c.guard, true),
                  c.expected)
            << c.name;
    // Separate planes each carry their own guard rows.
    EXPECT_EQ(planes.bytesNeeded(PlaneLayout::Planar, {20, 4}, 1, 1, 3, {}, {}, 63, false), 3 * (4 + 3) * 32u);
}

TEST_F(CPUAlignedPlanesTest, InterleavedStorageIsAlignedAndCountsItsGeometry)
{
    CPUAlignedRecycledPlanes planes;
    allocateInterleaved(planes, 10, 5, 3, 1, {2, 1}, {3, 2});
    ASSERT_TRUE(planes.isValid());
    EXPECT_EQ(planes.rowStride, 64u); // (2 + 10 + 3) x 3 = 45 bytes, rounded up to 32
    EXPECT_EQ(planes.planeBytes, (1 + 5 + 2) * 64u);
    // The first pixel lies behind one top margin row and two left margin pixels of three bytes, at
    // byte 70 of the block.
    EXPECT_EQ(planes.originOffset, 64u + 2 * 3);
    // The mirror value counts from the last pixel to the end of the plane: two bottom rows and
    // three right pixels, 137 bytes. Guard rows are not part of it.
    EXPECT_EQ(planes.endOffset, 2 * 64u + 3 * 3);
    EXPECT_EQ(address(planes.allocation[0]) % 32, 0u);
    EXPECT_EQ(planes.plane[0], planes.allocation[0] + planes.originOffset);
    EXPECT_EQ(planes.planeOffset[0], planes.originOffset);
    EXPECT_EQ(planes.plane[1], nullptr);
    // Capacity includes the two guard rows (45 -> 90), so it is 640 bytes against 512 in
    // planeBytes. totalBytes below leaves the guard out.
    EXPECT_EQ(planes.capacity[0], (8 + 2) * 64u);
    EXPECT_EQ(planes.capacityBytes(), planes.requestedBytes());
    EXPECT_EQ(planes.spareBytes(), 0u);
    EXPECT_EQ(planes.totalBytes(), planes.planeBytes);
    EXPECT_EQ(defaultAllocator().used(), planes.capacity[0]);
    EXPECT_EQ(planes.view.width, 10u);
    EXPECT_EQ(planes.view.pixelStride, 3u);
    EXPECT_EQ(planes.view.samplesPerPixel, 3u);
    EXPECT_EQ(planes.view.planeCount, 1u);
    EXPECT_EQ(planes.marginLeft, 2u);
    EXPECT_EQ(planes.marginBottom, 2u);

    // The guard rows after the last row are writable memory of the set.
    std::uint8_t* end = planes.allocation[0] + planes.capacity[0];
    end[-1] = 1;
    // Stepping back by originOffset reaches the first byte of the block, so this write and the one
    // above touch both of its ends. The cast comes before the minus sign to keep the negative
    // index signed.
    planes.plane[0][-std::ptrdiff_t(planes.originOffset)] = 2;
}

TEST_F(CPUAlignedPlanesTest, PlanarContiguousStorageStacksThePlanes)
{
    CPUAlignedRecycledPlanes planes;
    allocatePlanar(planes, 20, 4, 3);
    EXPECT_EQ(planes.view.layout, PlaneLayout::Planar);
    EXPECT_EQ(planes.view.planeCount, 3u);
    EXPECT_EQ(planes.view.samplesPerPixel, 1u);
    EXPECT_EQ(planes.plane[1], planes.plane[0] + planes.planeBytes);
    EXPECT_EQ(planes.plane[2], planes.plane[1] + planes.planeBytes);
    EXPECT_EQ(planes.plane[3], nullptr);
    // One block holds all three planes, so the later allocation slots stay null although the plane
    // pointers are set.
    EXPECT_EQ(planes.allocation[1], nullptr);
    EXPECT_EQ(planes.capacity[0], (3 * 4 + 3) * 32u);
    EXPECT_EQ(planes.totalBytes(), 3 * planes.planeBytes);
    EXPECT_EQ(planes.usedPlaneCount(), 3u);
}

TEST_F(CPUAlignedPlanesTest, SeparatePlanesAreAllocatedOneByOne)
{
    CPUAlignedRecycledPlanes planes;
    // The last argument asks for one block per plane. Without margins each plane starts at its
    // block's first byte, and each block pays for its own three guard rows: 3 x 224 = 672 bytes,
    // where the stacked form takes 480.
    planes.allocate(PlaneLayout::Planar, {20, 4}, range8(), 1, 1, 3, false, {}, {}, {0, 0}, 63, false);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(planes.allocation[i], nullptr);
        EXPECT_EQ(planes.plane[i], planes.allocation[i]);
        EXPECT_EQ(planes.capacity[i], (4 + 3) * 32u);
    }
    EXPECT_EQ(defaultAllocator().used(), 3 * (4 + 3) * 32u);
}

TEST_F(CPUAlignedPlanesTest, ConversionBuffersAlignTheirRowsTo64Bytes)
{
    // The constructor argument replaces the 32-byte row alignment of the recycled sets, so a
    // 10-byte row now takes 64 bytes.
    CPUAlignedPlanes planes(64);
    allocateInterleaved(planes, 10, 2, 1);
    EXPECT_EQ(planes.rowStride, 64u);
    EXPECT_EQ(address(planes.plane[0]) % 64, 0u);
}

TEST_F(CPUAlignedPlanesTest, ALockedRecycledSetIsReCreatedInPlaceButNeverReallocated)
{
    CPUAlignedRecycledPlanes planes;
    // The first geometry fixes the capacity that the lock then holds on to: 192-byte rows, 32 of
    // them and one guard row, 6336 bytes.
    allocateInterleaved(planes, 64, 32, 3);
    planes.lock();
    ASSERT_TRUE(planes.isLocked());
    std::uint8_t* const block = planes.allocation[0];
    const std::size_t capacity = planes.capacity[0];
    const std::uint64_t used = defaultAllocator().used();

    // The smaller geometry needs (1 + 16 + 1) x 3 = 54 -> 64 bytes a row and 10 + 2 rows, 768
    // bytes in all. It fits, so the block stays and the other 5568 bytes become spare.
    allocateInterleaved(planes, 16, 8, 3, 1, {1, 1}, {1, 1});
    EXPECT_EQ(planes.allocation[0], block);
    EXPECT_EQ(planes.capacity[0], capacity);
    EXPECT_EQ(defaultAllocator().used(), used);
    EXPECT_EQ(planes.rowStride, 64u);
    EXPECT_EQ(planes.plane[0], block + planes.rowStride + 3);
    EXPECT_LT(planes.requestedBytes(), planes.capacityBytes());
    EXPECT_EQ(planes.spareBytes(), planes.capacityBytes() - planes.requestedBytes());
    EXPECT_EQ(planes.view.width, 16u);
    EXPECT_TRUE(planes.isLocked());

    // Taken before the refused call, to show that a request too large for the locked block changes
    // neither the block nor the geometry in use.
    const std::size_t requested = planes.requestedBytes();
    EXPECT_THROW(allocateInterleaved(planes, 200, 200, 3), StoragePlanesRecreateError);
    EXPECT_EQ(planes.allocation[0], block);
    EXPECT_EQ(planes.view.width, 16u);
    EXPECT_EQ(planes.requestedBytes(), requested);

    planes.reset(true);
    EXPECT_FALSE(planes.isLocked());
    EXPECT_EQ(planes.allocation[0], nullptr);
    EXPECT_EQ(planes.view.width, 0u);
    EXPECT_EQ(defaultAllocator().used(), 0u);
}

TEST_F(CPUAlignedPlanesTest, AnUnlockedRecycledSetGrowsByReallocating)
{
    CPUAlignedRecycledPlanes planes;
    allocateInterleaved(planes, 8, 8, 1);
    allocateInterleaved(planes, 300, 100, 4);
    EXPECT_EQ(planes.capacity[0], planes.requested[0]);
    // The counter equals the new capacity alone, so the first, smaller block has gone back to the
    // allocator.
    EXPECT_EQ(defaultAllocator().used(), planes.capacity[0]);
    EXPECT_EQ(planes.view.samplesPerPixel, 4u);
}

TEST_F(CPUAlignedPlanesTest, ADerivedGeometryKeepsTheSourceFormat)
{
    CPUAlignedRecycledPlanes source;
    allocateInterleaved(source, 12, 7, 3, 2, {2, 2}, {2, 2}, SampleRange::forInteger(65535));
    source.view.originX = -5;
    // Locked on purpose, because createLike takes over the lock state along with format, margins
    // and origin.
    source.lock();

    CPUAlignedRecycledPlanes like;
    like.createLike(source.view);
    EXPECT_EQ(like.view.width, 12u);
    EXPECT_EQ(like.view.bytesPerSample, 2u);
    EXPECT_EQ(like.view.range.maxValue, 65535u);
    EXPECT_EQ(like.marginLeft, 2u);
    EXPECT_EQ(like.view.originX, -5);
    EXPECT_TRUE(like.isLocked()); // the source set's lock state

    CPUAlignedRecycledPlanes planar;
    // createFor takes sample format and channel count from the view but its size, layout and
    // margins from the arguments. Three 2-byte channels become three planes with a pixel stride of
    // 2, and the origin of -5 is not carried over.
    planar.createFor(PlaneLayout::Planar, source.view, {6, 3}, false, {}, {});
    EXPECT_EQ(planar.view.pixelStride, 2u);
    EXPECT_EQ(planar.view.planeCount, 3u);
    EXPECT_EQ(planar.view.originX, 0);

    // The lock has to go first. The new rows take (2 + 30 + 2) x 6 = 204 bytes instead of 96,
    // which outgrows the block, and a locked set may not replace it.
    like.unlock();
    like.resize({30, 4});
    EXPECT_EQ(like.view.width, 30u);
    EXPECT_EQ(like.view.height, 4u);
    EXPECT_EQ(like.view.pixelStride, 6u);
    EXPECT_EQ(like.marginTop, 2u);

    fillPattern(source.view, 9);
    CPUAlignedRecycledPlanes copy;
    copy.createFrom(source.view, false);
    EXPECT_EQ(viewBytes(copy.view), viewBytes(source.view));
}

TEST_F(CPUAlignedPlanesTest, CreateSetsOnlyTheGeometryOfTheView)
{
    CPUAlignedRecycledPlanes planes;
    // No layout is passed. One byte per pixel with two one-byte channels yields two planes stacked
    // in one block.
    planes.create({9, 4}, 1, 1, 2, true, {1, 0}, {0, 1}, {3, 4});
    EXPECT_TRUE(planes.isLocked());
    EXPECT_EQ(planes.view.width, 9u);
    EXPECT_EQ(planes.view.originX, 3);
    EXPECT_EQ(planes.plane[1], planes.plane[0] + planes.planeBytes);
}

TEST_F(CPUAlignedPlanesTest, AFailedAllocationLeavesTheSetEmptyAndGivesEverythingBack)
{
    // Declared before the plane set, so it is destroyed after it and can still take blocks back
    // from the set's destructor.
    LimitedAlignedByteMemoryAllocator pool;
    setCurrentAllocator(&pool);
    CPUAlignedRecycledPlanes planes;
    allocateInterleaved(planes, 10, 10, 1);
    const std::uint64_t one = pool.used();
    // One set of this size takes (10 + 4) x 32 = 448 bytes, so the limit is 1120: room for two
    // planes, while three need 1344.
    pool.setLimit(one * 2 + one / 2, "refused");
    // Separate planes: the third allocation passes the limit, the first two go back.
    EXPECT_THROW(planes.allocate(PlaneLayout::Planar, {10, 10}, range8(), 1, 1, 3, false, {}, {}, {0, 0}, 63, false),
                 LimitedByteAllocatorException);
    EXPECT_EQ(pool.used(), 0u);
    EXPECT_FALSE(planes.isValid());
    EXPECT_EQ(planes.allocation[0], nullptr);
    // Rows of 2^31 x 16 bytes times 2^31 rows make 2^66 bytes, more than 64 bits can count. The
    // request must end in std::bad_alloc and not in a small block of the wrapped size.
    EXPECT_THROW(allocateInterleaved(planes, 1u << 31, 1u << 31, 4, 4), std::bad_alloc);
    // The pool is a local object, so it must stop being the current allocator before the test
    // returns.
    setCurrentAllocator(nullptr);
}

TEST_F(CPUAlignedPlanesTest, WholePlaneCopiesNeedEqualMargins)
{
    CPUAlignedRecycledPlanes source;
    CPUAlignedRecycledPlanes target;
    allocateInterleaved(source, 6, 4, 2, 1, {1, 1}, {1, 1});
    allocateInterleaved(target, 6, 4, 2, 1, {1, 1}, {1, 1});
    source.fillPlanes(0x3C, true);
    target.copyPlanesFrom(source, true);
    // Reads the very first margin byte, which a copy of the pixels alone would have left out.
    EXPECT_EQ(target.plane[0][-std::ptrdiff_t(target.originOffset)], 0x3C);
    const std::uint8_t value[2] = {0x3C, 0x3C};
    EXPECT_TRUE(target.view.isUniform(value));

    CPUAlignedRecycledPlanes bare;
    allocateInterleaved(bare, 6, 4, 2);
    // A copy with margins needs the same margins on both sides. Without them, as in the next call,
    // equal pixel sizes are enough; the 5-pixel-wide set below fails even then.
    EXPECT_THROW(bare.copyPlanesFrom(source, true), MismatchedImageCopyPixelsError);
    bare.copyPlanesFrom(source, false);
    EXPECT_TRUE(bare.view.isUniform(value));
    CPUAlignedRecycledPlanes other;
    allocateInterleaved(other, 5, 4, 2);
    EXPECT_THROW(other.copyPlanesFrom(source, false), MismatchedImageCopyPixelsError);
}

} // namespace

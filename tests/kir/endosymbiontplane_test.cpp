// Plane sets without memory of their own: placement in a host's spare room,
// wrapped buffers and the operations they refuse.
#include "KirTestSupport.h"

#include "kir/CPUAlignedPlanes.h"
#include "kir/EndosymbiontPlane.h"
#include "kir/KIRException.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

using namespace KirTests;

namespace {

using EndosymbiontPlaneTest = KirTest;

// Covers plane sets that use memory belonging to someone else. A guest is placed in the spare
// bytes a recycled host leaves behind its own requested bytes; a wrapped set points at buffers of
// the caller. In both cases the allocator's count shows that nothing new was allocated, and the
// owner of the bytes has to outlive the set. Calls that would allocate, free, lock or report
// capacity throw instead.
TEST_F(EndosymbiontPlaneTest, LivesRightBehindTheBytesItsHostUses)
{
    CPUAlignedRecycledPlanes host;
    allocateInterleaved(host, 64, 64, 4); // 64 x 4 = 256-byte rows, 65 rows
    // The block keeps its 65 x 256 = 16640 bytes while the new geometry requests 17 x 64 = 1088,
    // which leaves 15552 spare.
    allocateInterleaved(host, 16, 16, 4); // recycled: the rest is spare
    const std::size_t spare = host.spareBytes();
    ASSERT_GT(spare, 0u);
    fillPattern(host.view, 3);
    // Snapshot taken before the guest exists, so that any overlap of the two shows up in the
    // comparison further down.
    const std::vector<std::uint8_t> hostBytes = viewBytes(host.view);

    EndosymbiontPlane guest;
    EXPECT_FALSE(guest.hasHost());
    guest.createInHost(&host, PlaneLayout::Interleaved, {20, 10}, range8(), 3, 1, 3, {1, 1}, {1, 1}, {0, 0});
    EXPECT_TRUE(guest.hasHost());
    // Guest rows are packed: (1 + 20 + 1) x 3 = 66 bytes, with no rounding to the host's 32-byte
    // alignment.
    EXPECT_EQ(guest.rowStride, 22u * 3);
    // The first guest pixel follows the host's requested bytes, one margin row and one margin
    // pixel: 1088 + 66 + 3 = byte 1157 of the host's block.
    EXPECT_EQ(guest.plane[0], host.allocation[0] + host.planeRequested(0) + guest.rowStride + 3);
    EXPECT_EQ(guest.bytesNeeded(PlaneLayout::Interleaved, {20, 10}, 3, 1, 3, {1, 1}, {1, 1}, 63, true),
              guest.requested[0]);
    EXPECT_LE(guest.plane[0] - host.allocation[0] + std::ptrdiff_t(guest.planeBytes),
              std::ptrdiff_t(host.capacity[0]));
    EXPECT_EQ(guest.view.width, 20u);
    EXPECT_EQ(guest.view.planes, &guest);

    // Writing the guest, margins included, leaves the host's pixels alone.
    guest.view.fillBytes(0xEE);
    const std::uint8_t border[3] = {1, 2, 3};
    guest.view.fillMargins(border);
    EXPECT_EQ(viewBytes(host.view), hostBytes);
    EXPECT_EQ(defaultAllocator().used(), host.capacity[0]); // nothing allocated for the guest

    EndosymbiontPlane tooLarge;
    // 64 x 64 x 4 = 16384 bytes exceed the 15552 spare ones. The guest cannot grow its host, so
    // the request fails.
    EXPECT_THROW(tooLarge.createInHost(&host, PlaneLayout::Interleaved, {64, 64}, range8(), 4, 1, 4, {}, {}, {0, 0}),
                 std::bad_alloc);
}

TEST_F(EndosymbiontPlaneTest, WrapsOutsideBuffersWithoutAllocating)
{
    std::vector<std::uint8_t> red(12 * 5, 10), green(12 * 5, 20);
    std::uint8_t* planes[] = {red.data(), green.data()};
    EndosymbiontPlane wrapped;
    // The rows are 12 bytes apart but 10 pixels wide, so two bytes at the end of each row lie
    // outside the view. The final false says that the planes are separate buffers.
    wrapped.wrap(planes, 12, 12 * 5, PlaneLayout::Planar, {10, 5}, range8(), 1, 1, 2, false);
    EXPECT_FALSE(wrapped.hasHost());
    EXPECT_EQ(wrapped.plane[0], red.data());
    EXPECT_EQ(wrapped.plane[1], green.data());
    EXPECT_EQ(wrapped.plane[2], nullptr);
    EXPECT_EQ(wrapped.guardBytes, 0u);
    EXPECT_EQ(wrapped.view.planeCount, 2u);
    EXPECT_EQ(wrapped.view.samplesPerPixel, 1u);
    EXPECT_EQ(wrapped.totalBytes(), 2u * 12 * 5);
    // Last pixel of the second plane, at byte 4 x 12 + 9 = 57 of 60. A stride mistaken for the
    // width would still read 20 here, as the buffer is uniform.
    EXPECT_EQ(sampleAt<std::uint8_t>(wrapped.view, 9, 4, 1), 20);
    EXPECT_EQ(defaultAllocator().used(), 0u);
}

TEST_F(EndosymbiontPlaneTest, RefusesEveryOperationThatWouldManageMemory)
{
    EndosymbiontPlane plane;
    // A copy of the empty view, there to give the two calls that need a source something to work
    // on.
    const View view = plane.view;
    EXPECT_THROW(plane.reset(true), SymbioticPlaneInvalidOperationError);
    EXPECT_THROW(plane.lock(), SymbioticPlaneInvalidOperationError);
    EXPECT_THROW(plane.unlock(), SymbioticPlaneInvalidOperationError);
    EXPECT_THROW(plane.resize({4, 4}), SymbioticPlaneInvalidOperationError);
    EXPECT_THROW(plane.createLike(view), SymbioticPlaneInvalidOperationError);
    EXPECT_THROW(plane.createFrom(view, false), SymbioticPlaneInvalidOperationError);
    EXPECT_THROW(plane.create({4, 4}, 1, 1, 1, false, {}, {}, {0, 0}), SymbioticPlaneInvalidOperationError);
    EXPECT_THROW(allocateInterleaved(plane, 4, 4, 1), SymbioticPlaneInvalidOperationError);
    EXPECT_THROW(plane.spareBytes(), SymbioticPlaneInvalidOperationError);
    EXPECT_THROW(plane.planeCapacity(0), SymbioticPlaneInvalidOperationError);
    // The refused calls must not leave traces: after the failed lock the set is still unlocked,
    // and it still has no planes.
    EXPECT_FALSE(plane.isLocked());
    EXPECT_FALSE(plane.isValid());
}

} // namespace

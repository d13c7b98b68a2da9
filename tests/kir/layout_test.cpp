// The record layouts the patch-match library is compiled against: sizes and
// field offsets of views, plane sets and allocators.
#include "kir/CPUAlignedPlanes.h"
#include "kir/EndosymbiontPlane.h"
#include "kir/MemoryAllocator.h"
#include "kir/View.h"

#include <gtest/gtest.h>

#include <cstddef>

using namespace Velmora::KIR;

namespace {

// Fixes the binary layout of views and plane sets by measuring real objects, because code compiled
// separately reads these fields at set offsets. offsetIn takes the distance in bytes between an
// object and one of its fields, which also works for nested fields and for types with virtual
// functions, where offsetof is not guaranteed. The numbers assume 8-byte pointers and sizes.
// Adding, reordering or resizing a field shifts those behind it and fails here.
template <typename Object, typename Field>
std::ptrdiff_t offsetIn(const Object& object, const Field& field)
{
    return reinterpret_cast<const char*>(&field) - reinterpret_cast<const char*>(&object);
}

TEST(LayoutTest, ViewAndSampleRangeFields)
{
    const View view;
    EXPECT_EQ(sizeof(View), 120u);
    EXPECT_EQ(offsetIn(view, view.layout), 0);
    EXPECT_EQ(offsetIn(view, view.range), 8);
    // The nested fields are measured from the start of the view, so minValue at 16 lies 8 bytes
    // into the range.
    EXPECT_EQ(offsetIn(view, view.range.minValue), 16);
    EXPECT_EQ(offsetIn(view, view.range.maxValueF), 24);
    EXPECT_EQ(offsetIn(view, view.range.isFloat), 32);
    EXPECT_EQ(offsetIn(view, view.range.hasFloatRange), 33);
    // The flags end at byte 34, and the pointer is aligned to 8, which leaves six bytes of padding
    // before it.
    EXPECT_EQ(offsetIn(view, view.planes), 40);
    EXPECT_EQ(offsetIn(view, view.bytesPerSample), 56);
    EXPECT_EQ(offsetIn(view, view.samplesPerPixel), 64);
    EXPECT_EQ(offsetIn(view, view.planeCount), 72);
    // The fields from here to rootY are 4 bytes wide; the checks name the second of each pair,
    // which also fixes the room in front of it.
    EXPECT_EQ(offsetIn(view, view.height), 84);
    EXPECT_EQ(offsetIn(view, view.parentY), 92);
    EXPECT_EQ(offsetIn(view, view.rootY), 100);
    EXPECT_EQ(offsetIn(view, view.byteOffset), 104);
    EXPECT_EQ(offsetIn(view, view.originY), 116);
}

TEST(LayoutTest, PlaneSetFields)
{
    const CPUAlignedRecycledPlanes planes;
    EXPECT_EQ(offsetIn(planes, planes.plane), 8);
    // The pointer arrays have six entries: (56 - 8) / 8. The same spacing of 48 bytes returns for
    // planeOffset, capacity and requested.
    EXPECT_EQ(offsetIn(planes, planes.allocation), 56);
    EXPECT_EQ(offsetIn(planes, planes.planeOffset), 104);
    EXPECT_EQ(offsetIn(planes, planes.guardBytes), 152);
    EXPECT_EQ(offsetIn(planes, planes.rowStride), 160);
    EXPECT_EQ(offsetIn(planes, planes.planeBytes), 168);
    EXPECT_EQ(offsetIn(planes, planes.contiguous), 176);
    EXPECT_EQ(offsetIn(planes, planes.marginLeft), 180);
    EXPECT_EQ(offsetIn(planes, planes.marginTop), 184);
    EXPECT_EQ(offsetIn(planes, planes.marginRight), 188);
    EXPECT_EQ(offsetIn(planes, planes.marginBottom), 192);
    EXPECT_EQ(offsetIn(planes, planes.originOffset), 200);
    EXPECT_EQ(offsetIn(planes, planes.endOffset), 208);
    EXPECT_EQ(offsetIn(planes, planes.capacity), 216);
    EXPECT_EQ(offsetIn(planes, planes.requested), 264);
    EXPECT_EQ(offsetIn(planes, planes.rowSlack), 312);
    EXPECT_EQ(offsetIn(planes, planes.view), 320);
    // 320 + 120 = 440: the embedded view fills the gap exactly, so a change in the size of View
    // also moves the fields after it.
    EXPECT_EQ(offsetIn(planes, planes.alignment), 440);
    EXPECT_EQ(offsetIn(planes, planes.locked), 448);
    EXPECT_EQ(sizeof(CPUAlignedRecycledPlanes), 456u);

    const EndosymbiontPlane endosymbiont;
    // The host pointer takes the offset at which the recycled set keeps its alignment.
    EXPECT_EQ(offsetIn(endosymbiont, endosymbiont.host), 440);
    EXPECT_EQ(sizeof(EndosymbiontPlane), 448u);
}

TEST(LayoutTest, AFreshPlaneSetIsEmptyWithItsViewPointingBack)
{
    const CPUAlignedRecycledPlanes planes;
    EXPECT_FALSE(planes.isValid());
    EXPECT_TRUE(planes.contiguous);
    EXPECT_FALSE(planes.locked);
    EXPECT_EQ(planes.alignment, 32u);
    // The view points back at the set that contains it, so the address of the set matters: a
    // bytewise copy would still refer to the old object. A view made on its own has no set, as the
    // last check shows.
    EXPECT_EQ(planes.view.planes, &planes);
    EXPECT_EQ(planes.view.layout, PlaneLayout::Interleaved);
    EXPECT_EQ(planes.view.width, 0u);
    EXPECT_EQ(planes.plane[0], nullptr);
    EXPECT_EQ(planes.totalBytes(), 0u);
    EXPECT_EQ(View().planes, nullptr);
}

} // namespace

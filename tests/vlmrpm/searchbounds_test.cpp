// The search rectangle proposed around a hole.
#include "vlmrpm/SearchBounds.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Velmora;

namespace {

TEST(SearchBoundsTest, RectangleGrowsWithTheFactorInsideTheMask)
{
    struct Case {
        const char* name;
        KIR::Point2<unsigned int> size;
        KIR::Rect hole;
        float factor;
        KIR::Rect expected;
    };
    // A margin of (factor - 1) / 2 times the hole's larger side goes on all four sides: factor 4
    // on a 100 x 100 hole gives 150, so 400 becomes 250 and 500 becomes 650. Below 16 pixels, or
    // when the factor is not a number, the margin is 16.
    const Case cases[] = {
        {"factor 4: 1.5 sides", {1000, 800}, {400, 300, 500, 400}, 4.0f, {250, 150, 650, 550}},
        {"factor 2.5: 0.75 sides", {1000, 800}, {400, 300, 500, 400}, 2.5f, {325, 225, 575, 475}},
        {"larger side rules", {1000, 800}, {400, 300, 500, 340}, 2.0f, {350, 250, 550, 390}},
        {"at least the minimum margin", {1000, 800}, {400, 300, 410, 310}, 1.0f, {384, 284, 426, 326}},
        {"clamped to the mask", {200, 100}, {10, 80, 60, 100}, 4.0f, {0, 5, 135, 100}},
        {"empty hole", {200, 100}, {0, 0, 0, 0}, 4.0f, {0, 0, 0, 0}},
        {"hole outside the mask", {200, 100}, {300, 300, 310, 310}, 4.0f, {200, 100, 200, 100}},
        {"not a number", {1000, 800}, {400, 300, 500, 400}, std::nanf(""), {384, 284, 516, 416}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KIR::Rect r = PM::ProposeSearchBounds(c.size, c.hole, c.factor);
        EXPECT_EQ(r.x0, c.expected.x0);
        EXPECT_EQ(r.y0, c.expected.y0);
        EXPECT_EQ(r.x1, c.expected.x1);
        EXPECT_EQ(r.y1, c.expected.y1);
        // Degenerate holes must still give ordered corners: a hole past the mask collapses to the
        // empty rectangle at (200, 100), not to an inverted one.
        EXPECT_LE(r.x0, r.x1);
        EXPECT_LE(r.y0, r.y1);
    }
}

} // namespace

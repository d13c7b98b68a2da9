/*
 * Parses transform lists into matrices and checks them by where they send points and ellipses, not
 * by matrix entries. Each parser is built from one string and parsed before its matrix is read.
 * Refused input is checked too: a bad list must report failure, and a bad ellipse must leave the
 * output alone.
 */
#include "cooker/svg/SvgTransformParser.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Tev::Cooker::Detail::Svg;

namespace {

struct TransformCase {
    const char* text;
    bool ok;
    SvgPoint in;
    SvgPoint out; // where `in` lands when the text parses
};

} // namespace

TEST(SvgTransform, ParsesListsAndMapsPoints)
{
    // The rightmost transform acts first: rotate(90) takes (1, 0) to (0, 1), then the translation
    // gives (10, 21). With a centre, (5, 0) is (0, -5) from (5, 5), turns to (5, 0) and lands on
    // (10, 5). Blank text means identity. A space or one comma may separate transforms, but a
    // newline, a doubled comma or no separator is refused.
    const TransformCase cases[] = {
        {"translate(10)", true, {1, 2}, {11, 2}},
        {"scale(2)", true, {1, 2}, {2, 4}},
        {"scale(2, 3)", true, {1, 2}, {2, 6}},
        {"rotate(90, 5, 5)", true, {5, 0}, {10, 5}},
        {"translate(10,20) rotate(90)", true, {1, 0}, {10, 21}},
        {"translate(10 , 20)", true, {0, 0}, {10, 20}},
        {"translate(10,20),scale(2)", true, {1, 1}, {12, 22}},
        {"\t matrix(1 0 0 1 5 5)  ", true, {1, 1}, {6, 6}},
        {"matrix(2,0,0,2,-1e1,+.5)", true, {1, 1}, {-8, 2.5f}},
        {"skewX(45)", true, {0, 2}, {2, 2}},
        {"skewY(45)", true, {2, 0}, {2, 2}},
        {"   ", true, {3, 4}, {3, 4}},
        {"", true, {3, 4}, {3, 4}},
        {"translate(10,,20)", false, {}, {}},
        {"matrix(1 0 0 1 5)", false, {}, {}},
        {"translate(10)rotate(5)", false, {}, {}},
        {"translate(10)\nscale(2)", false, {}, {}},
        {"translate(10", false, {}, {}},
        {"Translate(10)", false, {}, {}},
        {"rotate(45 5)", false, {}, {}},
        {"scale()", false, {}, {}},
    };
    for (const TransformCase& c : cases) {
        SvgTransformParser parser(c.text);
        EXPECT_EQ(parser.parse(), c.ok) << c.text;
        EXPECT_EQ(parser.ok(), c.ok) << c.text;
        if (c.ok) {
            const SvgPoint p = mapPoint(c.in, parser.matrix());
            EXPECT_NEAR(p.x, c.out.x, 1e-4) << c.text;
            EXPECT_NEAR(p.y, c.out.y, 1e-4) << c.text;
        }
    }
}

TEST(SvgTransform, MapEllipseFoldsTheMatrixIntoRadiiAndAxis)
{
    // Every case maps onto an axis-aligned ellipse with extents ex, ey around (cx, cy).
    struct Case {
        const char* transform;
        SvgEllipse in;
        // Half-widths along x and y, not radii in the ellipse's own axes.
        float ex, ey, cx, cy;
    } cases[] = {
        {"", {2, 2, 1, 1, 1, 0}, 2, 2, 1, 1},
        {"scale(3, 1)", {2, 2, 1, 1, 1, 0}, 6, 2, 3, 1},
        {"", {4, 2, 0, 0, 1, 0}, 4, 2, 0, 0},
        {"", {2, 4, 0, 0, 1, 0}, 2, 4, 0, 0},
        {"rotate(90)", {4, 2, 1, 0, 1, 0}, 2, 4, 0, 1},
        {"translate(5, 6) scale(2)", {1, 3, 0, 0, 1, 0}, 2, 6, 5, 6},
        {"", {4, 2, 0, 0, 0, 1}, 2, 4, 0, 0}, // the ellipse's own axis turned by 90 degrees
        // A circle turned by an odd angle and scaled stays a circle.
        {"rotate(33) scale(1.5)", {7, 7, 0, 0, 1, 0}, 10.5f, 10.5f, 0, 0},
    };
    for (const Case& c : cases) {
        SvgTransformParser parser(c.transform);
        ASSERT_TRUE(parser.parse());
        SvgEllipse out;
        ASSERT_TRUE(mapEllipse(c.in, parser.matrix(), out)) << c.transform;
        EXPECT_NEAR(out.cx, c.cx, 1e-4) << c.transform;
        EXPECT_NEAR(out.cy, c.cy, 1e-4) << c.transform;
        // The axis is kept as a cosine and sine, which must stay a unit pair; any scaling belongs
        // in the radii.
        EXPECT_NEAR(out.ca * out.ca + out.sa * out.sa, 1.0f, 1e-4) << c.transform;
        // Sixteen steps of pi/8 go once round the outline. Points are tested because one ellipse
        // has several forms: radii 4 and 2 on the x axis equal radii 2 and 4 on an axis turned by
        // 90 degrees.
        for (int step = 0; step < 16; ++step) {
            const float u = step * 3.1415927f / 8;
            const float x = out.cx + std::cos(u) * out.rx * out.ca - std::sin(u) * out.ry * out.sa;
            const float y = out.cy + std::cos(u) * out.rx * out.sa + std::sin(u) * out.ry * out.ca;
            const float dx = (x - c.cx) / c.ex;
            const float dy = (y - c.cy) / c.ey;
            EXPECT_NEAR(dx * dx + dy * dy, 1.0f, 1e-3) << c.transform << " at " << step;
        }
    }
    // A zero or negative radius is refused, and the 9s show whether the output was written anyway.
    SvgEllipse untouched{9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(mapEllipse({0, 2, 0, 0, 1, 0}, identityMatrix(), untouched));
    EXPECT_FALSE(mapEllipse({2, -1, 0, 0, 1, 0}, identityMatrix(), untouched));
    EXPECT_FLOAT_EQ(untouched.rx, 9.0f);
}

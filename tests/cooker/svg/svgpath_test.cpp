#include "SvgTestSupport.h"

#include "cooker/svg/SvgPathTokens.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace Tev::Cooker::Detail::Svg;
using Tev::Test::SvgReadFixture;
using Tev::Test::svgDocument;

namespace {

QByteArray path(const QByteArray& d, const QByteArray& extra = {})
{
    return svgDocument("<path fill='none' " + extra + " d='" + d + "'/>");
}

void expectPoint(const SvgPoint& p, float x, float y, float tolerance = 1e-3f)
{
    EXPECT_NEAR(p.x, x, tolerance);
    EXPECT_NEAR(p.y, y, tolerance);
}

} // namespace

TEST(SvgPath, TokeniserSplitsNumbersAndCommands)
{
    struct Case {
        const char* text;
        QStringList tokens;
    } cases[] = {
        {"M10,20L-5-6", {"M", "10", "20", "L", "-5", "-6"}},
        {"0.5.5.5", {"0.5", ".5", ".5"}},
        {"1e-5 2", {"1e-5", "2"}},
        {"1E-5", {"1E", "-5"}},
        {"m1\t2\r\n3", {"m", "1", "2", "3"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SvgPathTokens(QString::fromLatin1(c.text)).tokens(), c.tokens) << c.text;
    }
    SvgPathTokens tokens("3 4 x");
    SvgPoint p = tokens.readPoint(false, true);
    expectPoint(p, 3, 4);
    EXPECT_FALSE(tokens.error());
    p = tokens.readPoint(true, false);
    EXPECT_TRUE(tokens.error());
    expectPoint(p, 3, 4); // x and the missing y read as 0, plus the last point
}

TEST(SvgPath, LinesMovesAndCloses)
{
    SvgReadFixture lines(path("M 0 0 L 10 0 10 10 Z m 10 10 20 0 h 5 V 3 l 1 1 z"));
    ASSERT_EQ(lines.document().shapes().size(), 1u);
    const auto& contours = lines.shape(0).contours();
    ASSERT_EQ(contours.size(), 2u);
    EXPECT_EQ(contours[0].points.size(), 3u);
    EXPECT_TRUE(contours[0].closed);
    // After z the relative move starts from the last point read, (10, 10).
    ASSERT_EQ(contours[1].points.size(), 5u);
    expectPoint(contours[1].points[0], 20, 20);
    expectPoint(contours[1].points[1], 40, 20);
    expectPoint(contours[1].points[2], 45, 20);
    expectPoint(contours[1].points[3], 45, 3);
    expectPoint(contours[1].points[4], 46, 4);
    EXPECT_TRUE(contours[1].closed);
    EXPECT_TRUE(lines.messages().isEmpty());
}

TEST(SvgPath, CurvesAreFlattenedByTheStep)
{
    // Control polygon 3 long with step 4: one straight segment.
    SvgReadFixture shortCubic(path("M0 0 C 1 0 2 0 3 0"));
    ASSERT_EQ(shortCubic.shape(0).contours()[0].points.size(), 2u);
    expectPoint(shortCubic.shape(0).contours()[0].points[1], 3, 0);

    // Control polygon 60 long: n = 15, fourteen points after the start.
    SvgReadFixture cubic(path("M0 0 C 0 20 20 20 20 0"));
    const auto& points = cubic.shape(0).contours()[0].points;
    ASSERT_EQ(points.size(), 15u);
    expectPoint(points[7], 10, 15);
    expectPoint(points.back(), 20, 0);
    expectPoint(points[0], 0, 0);

    // s reflects the last control point; q and t draw quadratics as cubics.
    SvgReadFixture smooth(path("M0 0 C 0 10 10 10 10 0 S 20 -10 20 0 Q 25 10 30 0 T 40 0"), 1.0f);
    const auto& smoothPoints = smooth.shape(0).contours()[0].points;
    expectPoint(smoothPoints.back(), 40, 0);
    float lowestS = 0.0f;
    float highestQ = 0.0f;
    float lowestT = 0.0f;
    for (const SvgPoint& p : smoothPoints) {
        if (p.x > 10 && p.x < 20) {
            lowestS = std::min(lowestS, p.y);
        }
        if (p.x > 20 && p.x < 30) {
            highestQ = std::max(highestQ, p.y);
        }
        if (p.x > 30 && p.x < 40) {
            lowestT = std::min(lowestT, p.y);
        }
    }
    EXPECT_NEAR(lowestS, -7.5f, 0.3f);  // s mirrors (10, 10) to (10, -10)
    EXPECT_NEAR(highestQ, 5.0f, 0.1f);  // a quadratic peaks halfway to its control (25, 10)
    EXPECT_NEAR(lowestT, -5.0f, 0.1f);  // t mirrors (25, 10) to (35, -10)
    EXPECT_TRUE(smooth.messages().isEmpty());

    // After a line there is no control point to mirror: s and t start from
    // the current point, and these two segments stay on the axis.
    SvgReadFixture afterLine(path("M0 0 C 0 20 20 20 20 0 L 30 0 S 50 0 50 0 Q 60 20 70 0 L 80 0 T 100 0"), 1.0f);
    for (const SvgPoint& p : afterLine.shape(0).contours()[0].points) {
        if ((p.x > 30 && p.x <= 50) || p.x > 80) {
            EXPECT_FLOAT_EQ(p.y, 0.0f) << p.x;
        }
    }
}

TEST(SvgPath, ArcsFollowTheSweepFlag)
{
    SvgReadFixture above(path("M0 0 a 25 25 0 0 1 50 0"));
    SvgReadFixture below(path("M0 0 a 25 25 0 0 0 50 0"));
    for (auto* fixture : {&above, &below}) {
        const auto& points = fixture->shape(0).contours()[0].points;
        ASSERT_GT(points.size(), 10u);
        expectPoint(points.back(), 50, 0, 1e-2f);
        for (const SvgPoint& p : points) {
            EXPECT_NEAR(std::hypot(p.x - 25, p.y), 25.0f, 1e-2);
        }
    }
    const auto& top = above.shape(0).contours()[0].points;
    EXPECT_LT(top[top.size() / 2].y, -20.0f);
    const auto& bottom = below.shape(0).contours()[0].points;
    EXPECT_GT(bottom[bottom.size() / 2].y, 20.0f);

    // A zero radius draws a straight line to the end point.
    SvgReadFixture flat(path("M0 0 A 0 5 0 0 1 50 10"));
    ASSERT_EQ(flat.shape(0).contours()[0].points.size(), 2u);
    expectPoint(flat.shape(0).contours()[0].points[1], 50, 10);

    // Radii too small to reach the end point are grown: finite points that end on it.
    SvgReadFixture small(path("M0 0 A 5 5 0 0 1 50 0"));
    for (const SvgPoint& p : small.shape(0).contours()[0].points) {
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
    expectPoint(small.shape(0).contours()[0].points.back(), 50, 0, 1e-2f);
}

TEST(SvgPath, ReportsBadPathData)
{
    struct Case {
        const char* d;
        QStringList messages;
    } cases[] = {
        {"", {"W: SVG Path ('path') is empty ('d')"}},
        {"10 10 L 5 5", {"W: SVG Path ('path') does not begin with a mode character",
                         "W: SVG Path ('path') does not begin with a mode character"}},
        {"M L 1 1", {"E: SVG Path ('path') : Not enough parameters inan 'm' command"}},
        {"M 0 0 X 1 2 L 3 3", {"W: SVG Path ('path'): command mode 'X' not understood"}},
        {"M 0 0 L 3", {"E: SVG Path ('path') : errors in tokenizer"}},
        // 1E-5 is cut in two: "1E" ends the line's numbers, and none of
        // "1E", "-5", "1" is a command letter.
        {"M 0 0 L 1E-5 1", {"W: SVG Path ('path') does not begin with a mode character",
                            "W: SVG Path ('path') does not begin with a mode character",
                            "W: SVG Path ('path') does not begin with a mode character"}},
    };
    for (const Case& c : cases) {
        SvgReadFixture fixture(path(c.d));
        EXPECT_EQ(fixture.messages(), c.messages) << c.d;
        EXPECT_EQ(fixture.document().shapes().size(), std::strlen(c.d) ? 1u : 0u) << c.d;
    }
}

TEST(SvgPath, BasicShapes)
{
    SvgReadFixture fixture(svgDocument("<rect x='10px' y='5' width='20' height='10' rx='5'/>"
                                       "<rect width='0' height='10'/>"
                                       "<circle cx='50' cy='50' r='20' rx='3'/>"
                                       "<circle cx='50' cy='50' r='10px'/>"
                                       "<ellipse cx='50' cy='50' rx='20' ry='-1'/>"
                                       "<ellipse cx='0' cy='0' rx='8' ry='4' transform='translate(10 10)'/>"
                                       "<polygon points='0,0 10,0 10,10'/>"
                                       "<polyline points='0,0 10,0 10,10'/>"
                                       "<polyline points='0,0 10,0 10'/>"
                                       "<polygon points=''/><polygon/>"
                                       "<polyline points='0,0 1,1 word 3,3'/>"
                                       "<polygon points='x 1'/>"));
    EXPECT_EQ(fixture.messages(), (QStringList{"W: SVG Rectangle ('rx','ry') : Unsupported attributes",
                                               "W: SVG polygon is empty ('points');",
                                               "E: SVG Polyline: cannot parse 'points'",
                                               "E: SVG Polygon: cannot parse 'points'"}));
    const auto& shapes = fixture.document().shapes();
    ASSERT_EQ(shapes.size(), 7u);
    // rect: the x with a unit reads as 0, the corners stay square.
    const auto& rect = shapes[0]->contours()[0];
    ASSERT_EQ(rect.points.size(), 4u);
    EXPECT_TRUE(rect.closed);
    expectPoint(rect.points[0], 0, 5);
    expectPoint(rect.points[2], 20, 15);
    // circle of radius 20 with step 4: 31 points, the last on the first, not closed.
    const auto& circle = shapes[1]->contours()[0];
    EXPECT_EQ(circle.points.size(), 31u);
    EXPECT_FALSE(circle.closed);
    expectPoint(circle.points.front(), 70, 50);
    expectPoint(circle.points.back(), 70, 50);
    // ellipse under a transform
    const auto& ellipse = shapes[2]->contours()[0];
    expectPoint(ellipse.points.front(), 18, 10);
    for (const SvgPoint& p : ellipse.points) {
        EXPECT_NEAR((p.x - 10) * (p.x - 10) / 64 + (p.y - 10) * (p.y - 10) / 16, 1.0f, 1e-3);
    }
    const auto& polygon = shapes[3]->contours()[0];
    EXPECT_EQ(polygon.points.size(), 4u);
    EXPECT_TRUE(polygon.closed);
    const auto& polyline = shapes[4]->contours()[0];
    EXPECT_EQ(polyline.points.size(), 3u);
    EXPECT_FALSE(polyline.closed);
    // An odd count of numbers gives the last point y 0.
    expectPoint(shapes[5]->contours()[0].points.back(), 10, 0);
    // The point list stops at the word.
    EXPECT_EQ(shapes[6]->contours()[0].points.size(), 2u);
}

TEST(SvgPath, HugeCurvesStayBounded)
{
    // Every arc would flatten into billions of points without the bounds.
    QByteArray d = "M0 0";
    for (int i = 0; i < 400; ++i) {
        d += " A 1e6 1e6 0 0 1 " + QByteArray(i % 2 ? "0" : "2e6") + " 0";
    }
    SvgReadFixture fixture(path(d), 4.0f, false);
    EXPECT_LE(fixture.document().shapes()[0]->pointCount(), SvgDocument::MaxPoints + MaxCurveSegments);
    EXPECT_TRUE(fixture.messages().contains("E: Too many points in SVG geometric object"));
}

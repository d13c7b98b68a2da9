#include "SvgTestSupport.h"

#include "cooker/svg/SvgTesselator.h"
#include "cooker/svg/TriangleStrips.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cmath>

using namespace Tev::Cooker::Detail::Svg;
using Tev::Test::SvgReadFixture;
using Tev::Test::svgDocument;

namespace {

using Triangle = std::array<std::uint16_t, 3>;

std::vector<Triangle> stripTriangles(const std::vector<std::uint16_t>& strip)
{
    std::vector<Triangle> triangles;
    for (std::size_t k = 2; k < strip.size(); ++k) {
        Triangle t{strip[k - 2], strip[k - 1], strip[k]};
        if (t[0] != t[1] && t[1] != t[2] && t[0] != t[2]) {
            std::sort(t.begin(), t.end());
            triangles.push_back(t);
        }
    }
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

// Area the strip of a shape covers, in document units.
double stripArea(const SvgGeometricPolygon& shape)
{
    const auto& strip = shape.stripIndices();
    const auto& v = shape.vertices();
    double area = 0.0;
    for (std::size_t k = 2; k < strip.size(); ++k) {
        const SvgPoint& a = v.at(strip[k - 2]);
        const SvgPoint& b = v.at(strip[k - 1]);
        const SvgPoint& c = v.at(strip[k]);
        area += std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2.0;
    }
    return area;
}

bool stripCovers(const SvgGeometricPolygon& shape, float x, float y)
{
    const auto& strip = shape.stripIndices();
    const auto& v = shape.vertices();
    for (std::size_t k = 2; k < strip.size(); ++k) {
        const SvgPoint& a = v.at(strip[k - 2]);
        const SvgPoint& b = v.at(strip[k - 1]);
        const SvgPoint& c = v.at(strip[k]);
        const float d1 = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
        const float d2 = (c.x - b.x) * (y - b.y) - (c.y - b.y) * (x - b.x);
        const float d3 = (a.x - c.x) * (y - c.y) - (a.y - c.y) * (x - c.x);
        const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
        const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
        if (!(negative && positive) && (d1 != 0 || d2 != 0 || d3 != 0)) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST(SvgTessellation, SquareIsOneStripOfTwoTriangles)
{
    SvgReadFixture fixture(svgDocument("<rect x='10' y='10' width='20' height='20'/>"));
    const SvgGeometricPolygon& square = fixture.shape(0);
    EXPECT_EQ(square.stripIndices().size(), 4u);
    EXPECT_EQ(square.vertices().size(), 4u);
    EXPECT_NEAR(stripArea(square), 400.0, 1e-3);
    EXPECT_TRUE(fixture.messages().isEmpty());
}

TEST(SvgTessellation, FillRuleDecidesHoles)
{
    const QByteArray squares = "d='M0 0 L40 0 L40 40 L0 40 Z M10 10 L30 10 L30 30 L10 30 Z'";
    SvgReadFixture fixture(svgDocument("<path " + squares + "/><path fill-rule='evenodd' " + squares + "/>"));
    const SvgGeometricPolygon& nonZero = fixture.shape(0);
    const SvgGeometricPolygon& evenOdd = fixture.shape(1);
    EXPECT_NEAR(stripArea(nonZero), 1600.0, 1e-2);
    EXPECT_NEAR(stripArea(evenOdd), 1200.0, 1e-2);
    EXPECT_TRUE(stripCovers(nonZero, 20, 20));
    EXPECT_FALSE(stripCovers(evenOdd, 20, 20));
    EXPECT_TRUE(stripCovers(evenOdd, 5, 20));
}

TEST(SvgTessellation, CrossingsGetCombinedVertices)
{
    // A figure eight: the two lobes cross at (10, 10).
    SvgReadFixture fixture(svgDocument("<path d='M0 0 L20 20 L20 0 L0 20 Z'/>"));
    const SvgGeometricPolygon& eight = fixture.shape(0);
    EXPECT_EQ(eight.contours()[0].points.size(), 4u);
    EXPECT_EQ(eight.vertices().size(), 5u);
    EXPECT_NEAR(eight.vertices().back().x, 10.0f, 1e-4);
    EXPECT_NEAR(eight.vertices().back().y, 10.0f, 1e-4);
    EXPECT_NEAR(stripArea(eight), 200.0, 1e-2);
    EXPECT_TRUE(fixture.messages().isEmpty());
}

TEST(SvgTessellation, ShortContoursAndUnfilledShapesGetNoStrip)
{
    SvgReadFixture fixture(svgDocument("<polyline points='0,0 10,10' stroke='red'/>"
                                       "<rect width='10' height='10' fill='none' stroke='red'/>"
                                       "<path d='M0 0 L 10 0 L 20 0 Z'/>"));
    ASSERT_EQ(fixture.document().shapes().size(), 3u);
    EXPECT_TRUE(fixture.shape(0).stripIndices().empty());
    EXPECT_TRUE(fixture.shape(1).stripIndices().empty());
    EXPECT_TRUE(fixture.shape(1).vertices().empty());
    EXPECT_TRUE(fixture.shape(2).stripIndices().empty()); // collinear: nothing to fill
    EXPECT_TRUE(fixture.messages().isEmpty());
}

TEST(SvgTessellation, SecondLiveTesselatorIsReported)
{
    SvgImportJob job;
    {
        SvgTesselator first(job);
        SvgTesselator second(job);
        EXPECT_EQ(job.messages.size(), 1u);
    }
    ASSERT_EQ(job.messages.size(), 1u);
    EXPECT_EQ(job.messages[0].text, "Multiple instances of 'SvgTesselator'");
    EXPECT_TRUE(job.failed);
    SvgImportJob later;
    SvgTesselator third(later);
    EXPECT_TRUE(later.messages.empty());
}

TEST(SvgTessellation, StripCoversExactlyTheGivenTriangles)
{
    QRandomGenerator random(7);
    for (int round = 0; round < 200; ++round) {
        // Triangles of a random grid mesh with some left out, plus strays.
        const int columns = 1 + random.bounded(12);
        const int rows = 1 + random.bounded(12);
        std::vector<std::uint16_t> indices;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                const auto at = [&](int rr, int cc) { return std::uint16_t(rr * (columns + 1) + cc); };
                if (random.bounded(5) != 0) {
                    indices.insert(indices.end(), {at(r, c), at(r, c + 1), at(r + 1, c)});
                }
                if (random.bounded(5) != 0) {
                    indices.insert(indices.end(), {at(r, c + 1), at(r + 1, c + 1), at(r + 1, c)});
                }
            }
        }
        indices.insert(indices.end(), {500, 501, 502, 7, 7, 8});
        std::vector<PrimitiveGroup> groups;
        ASSERT_TRUE(GenerateStrips(indices.data(), unsigned(indices.size()), groups, true));
        ASSERT_EQ(groups.size(), 1u);
        std::vector<std::uint16_t> withoutDegenerate(indices.begin(), indices.end() - 3);
        std::vector<Triangle> expected;
        for (std::size_t i = 0; i < withoutDegenerate.size(); i += 3) {
            Triangle t{withoutDegenerate[i], withoutDegenerate[i + 1], withoutDegenerate[i + 2]};
            std::sort(t.begin(), t.end());
            expected.push_back(t);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(stripTriangles(groups[0].indices), expected);
    }
    std::vector<PrimitiveGroup> groups;
    const std::uint16_t broken[] = {1, 2, 3, 4};
    EXPECT_FALSE(GenerateStrips(broken, 4, groups));
    const std::uint16_t flat[] = {1, 1, 2};
    EXPECT_TRUE(GenerateStrips(flat, 3, groups));
    EXPECT_TRUE(groups.empty());
}

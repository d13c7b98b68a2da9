#include "SvgTestSupport.h"

#include "cooker/svg/SvgTesselator.h"
#include "cooker/svg/TriangleStrips.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <thread>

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

namespace {

// Reads and resolves the document in a child process and tells whether it
// ended within the bound, so that a document the import cannot finish fails
// the test instead of hanging it.
bool resolvesWithin(const QByteArray& svg, std::chrono::seconds bound)
{
    const pid_t child = fork();
    if (child == 0) {
        SvgReadFixture fixture(svg);
        std::_Exit(0);
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Two cubics whose control polygons are 300000 long: each flattens into the
// most segments a curve gets, together more points than one shape may have.
const QByteArray kLongCurves = "C 0 100000 100000 100000 100000 0 C 100000 -100000 0 -100000 0 0";

} // namespace

// Inputs a fuzzing run found the import spending minutes on: curves folded
// onto one line and curves of thousands of points, in documents of about a
// kilobyte. Each ends in well under the bound, refused or resolved.
TEST(SvgWorkBound, FoundDocumentsEndQuickly)
{
    const QDir found(QStringLiteral(TEV_TEST_DATA_DIR "/../../fuzz/regressions/svg"));
    const QStringList names = found.entryList(QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        const QByteArray svg = fileBytes(found.filePath(name));
        ASSERT_FALSE(svg.isEmpty()) << name.toStdString();
        EXPECT_TRUE(resolvesWithin(svg, std::chrono::seconds(10))) << name.toStdString();
    }
}

// A curve whose controls lie on its chord flattens into points on one line,
// folded back over each other; they enclose nothing, so the shape keeps only
// the curve's ends and fills as drawn with straight lines.
TEST(SvgWorkBound, CurveFoldedOntoALineKeepsItsEndsAndItsFill)
{
    const QByteArray folded = svgDocument("<path d='M0 0 C 100000 0 -100000 0 40 0 L 40 40 L 0 40 Z'/>");
    ASSERT_TRUE(resolvesWithin(folded, std::chrono::seconds(10)));
    SvgReadFixture fixture(folded);
    const SvgGeometricPolygon& square = fixture.shape(0);
    ASSERT_EQ(square.contours().size(), 1u);
    EXPECT_LE(square.pointCount(), 5u);
    EXPECT_NEAR(stripArea(square), 1600.0, 1e-2);
    EXPECT_TRUE(stripCovers(square, 20, 20));
    // Curves off the line keep every point of their flattening.
    SvgReadFixture round(svgDocument("<path d='M0 0 C 0 40 40 40 40 0 Z'/>", 100, 100), 1.0f);
    EXPECT_GT(round.shape(0).pointCount(), 50u);
}

// A shape of more vertices than 16-bit indices name is refused before it is
// tessellated; a document asks for at most as many points as its size allows,
// however many shapes flatten into them.
TEST(SvgWorkBound, ShapesAndDocumentsPastTheirPointsAreRefused)
{
    const QByteArray oneHugeShape = svgDocument("<path d='M0 0 " + kLongCurves + " Z'/>");
    ASSERT_TRUE(resolvesWithin(oneHugeShape, std::chrono::seconds(10)));
    SvgReadFixture huge(oneHugeShape);
    EXPECT_GT(huge.shape(0).pointCount(), MaxShapeVertices);
    EXPECT_TRUE(huge.shape(0).stripIndices().empty());
    EXPECT_TRUE(huge.messages().contains("E: Too many points in SVG geometric object"));

    // Circles of 40000 points each, in a document of a few kilobytes.
    QByteArray circles;
    for (int i = 0; i < 40; ++i) {
        circles += "<circle cx='0' cy='" + QByteArray::number(i) + "' r='25465'/>";
    }
    const QByteArray manyShapes = svgDocument(circles);
    ASSERT_TRUE(resolvesWithin(manyShapes, std::chrono::seconds(10)));
    SvgReadFixture many(manyShapes);
    EXPECT_LE(many.document().pointCount(), SvgDocument::MinPointBound + MaxCurveSegments);
    EXPECT_LT(many.document().shapes().size(), 40u);
    EXPECT_TRUE(many.messages().contains("E: Too many points in SVG geometric object"));

    // The same circles in a document padded past a megabyte are all kept.
    const QByteArray padded = svgDocument("<desc>" + QByteArray(1 << 20, 'x') + "</desc>" + circles);
    SvgReadFixture large(padded, 4.0f, false);
    EXPECT_EQ(large.document().shapes().size(), 40u);
    EXPECT_FALSE(large.messages().contains("E: Too many points in SVG geometric object"));
}

// Documents of a megabyte or two that cost the import minutes: a path of
// 300,000 moves (every command asked each contour for its points), one of
// a million numbers glued by their points (each cut copied the rest), 40,000
// unfilled circles that each flatten into 65536 points (flattened before the
// document's bound threw them away) and one element of 200,000 attributes
// (the stream reader compares each with every one before it). Each ends in
// well under the bound; the attributes are refused with their line.
TEST(SvgWorkBound, ManyContoursShapesAndAttributesEndQuickly)
{
    const QByteArray moves = svgDocument("<path d='" + QByteArray("M1 1 ").repeated(300000) + "'/>");
    EXPECT_TRUE(resolvesWithin(moves, std::chrono::seconds(10)));
    const QByteArray glued = svgDocument("<path d='M" + QByteArray(".1").repeated(1000000) + "'/>");
    EXPECT_TRUE(resolvesWithin(glued, std::chrono::seconds(10)));

    const QByteArray circles = svgDocument(QByteArray("<circle fill='none' r='1e38'/>").repeated(40000));
    const bool circlesEnded = resolvesWithin(circles, std::chrono::seconds(10));
    EXPECT_TRUE(circlesEnded);
    if (circlesEnded) {
        SvgReadFixture bounded(circles);
        EXPECT_LE(bounded.document().pointCount(), SvgDocument::MaxPoints + MaxCurveSegments);
        EXPECT_EQ(bounded.messages().count("E: Too many points in SVG geometric object"), 1);
    }

    QByteArray attributes;
    for (int index = 0; index < 200000; ++index)
        attributes += " a" + QByteArray::number(index) + "='1'";
    const QByteArray crowded = svgDocument("\n<rect width='1' height='1'" + attributes + "/>");
    const bool attributesEnded = resolvesWithin(crowded, std::chrono::seconds(10));
    EXPECT_TRUE(attributesEnded);
    if (attributesEnded) {
        SvgReadFixture refused(crowded);
        EXPECT_TRUE(refused.document().shapes().empty());
        EXPECT_TRUE(refused.messages().contains("E: SVG : an element at line 2 has more than 256 attributes"));
    }
    // As many attributes as the bound, one of them a value full of '=', are read.
    const QByteArray most = svgDocument("<rect width='1' height='1' d='" + QByteArray(5000, '=') + "'" +
                                        attributes.left(attributes.indexOf(" a253=")) + "/>");
    SvgReadFixture kept(most);
    EXPECT_EQ(kept.document().shapes().size(), 1u);
    EXPECT_FALSE(kept.messages().join(QLatin1Char('\n')).contains(QLatin1String("attributes")));
}

// The one-line description of an image and the small geometry functions.
#include "graphics/Geometry.h"
#include "graphics/GraphicsLogger.h"
#include "graphics/ImageInfo.h"

#include "core/Exception.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>

namespace Tev::Graphics::Test {
namespace {

namespace S = Tev::Surfaces;

TEST(ImageInfoTest, DescribesSizeFormatNameAndBits)
{
    struct Case {
        uint32_t format;
        int bits;
        const char* name;
    };
    // The bit count is for one channel, not for the whole pixel: format 5 has four channels and
    // still gives 8. The half and float formats carry the HDR suffix, while 16-bit integers do
    // not. Formats 2, 8, 12 and 16 are left out; format 8 is tried further down.
    const Case cases[] = {
        {1, 8, "Grayscale"},      {3, 8, "RGB"},       {4, 8, "RGB"},       {5, 8, "RGBA"},
        {6, 8, "RGBA"},           {7, 16, "Grayscale"}, {9, 16, "RGB"},     {10, 16, "RGBA"},
        {11, 16, "Grayscale HDR"}, {13, 16, "RGB HDR"}, {14, 16, "RGBA HDR"}, {15, 32, "Grayscale HDR"},
        {17, 32, "RGB HDR"},      {18, 32, "RGBA HDR"},
    };
    for (const Case& c : cases) {
        // A new record for each case, because a format without a name keeps the old one and could
        // hide a missing entry.
        ImageInfo info;
        describeSurface(info, S::SurfaceDescription(1024, 512, c.format));
        EXPECT_EQ(info.width, 1024) << c.format;
        EXPECT_EQ(info.height, 512) << c.format;
        EXPECT_EQ(info.bitsPerComponent, c.bits) << c.format;
        EXPECT_EQ(info.formatName, QString::fromLatin1(c.name)) << c.format;
    }
    ImageInfo info;
    describeSurface(info, S::SurfaceDescription(1024, 512, 18));
    EXPECT_EQ(info.toString(), QStringLiteral("1024 x 512 (RGBA HDR, 32bpc)"));
    info.computing = true;
    EXPECT_EQ(info.toString(), QStringLiteral("1024 x 512 (RGBA HDR, 32bpc) Computing..."));
    // A two-channel format keeps the previous name.
    describeSurface(info, S::SurfaceDescription(64, 64, 8));
    EXPECT_EQ(info.formatName, QStringLiteral("RGBA HDR"));
    // describeSurface leaves the computing flag alone, so whoever set it has to clear it.
    EXPECT_TRUE(info.computing);
}

TEST(ImageInfoTest, NamelessFormatsAndEmptyRecords)
{
    ImageInfo fresh;
    // The same format 8 on a new record has no earlier name to keep, so the text has nothing
    // before the comma. Width, height and bits are still filled in.
    describeSurface(fresh, S::SurfaceDescription(64, 64, 8));
    EXPECT_EQ(fresh.bitsPerComponent, 16);
    EXPECT_EQ(fresh.toString(), QStringLiteral("64 x 64 (, 16bpc)"));

    ImageInfo untouched;
    // Format 0 leaves the whole record as it was, even though the description has a valid size.
    describeSurface(untouched, S::SurfaceDescription(64, 64, 0));
    EXPECT_TRUE(untouched.isEmpty());
    EXPECT_EQ(untouched.toString(), QString());
    // The flag alone doesn't make a record count as filled, so the text stays empty and shows no
    // "Computing..." either.
    untouched.computing = true;
    EXPECT_TRUE(untouched.isEmpty());
    EXPECT_EQ(untouched.toString(), QString());
}

TEST(GeometryTest, BoundingBoxesAndTheEmptySet)
{
    QVector3D min, max;
    // A single point is both corners of its box.
    Tev::Geometry::getBBox({QVector3D(1, 2, 3)}, min, max);
    EXPECT_EQ(min, QVector3D(1, 2, 3));
    EXPECT_EQ(max, QVector3D(1, 2, 3));
    // The corners are found for each component by itself: the lowest x and z come from the second
    // point, the lowest y from the first. Neither corner is one of the given points.
    Tev::Geometry::getBBox({QVector3D(1, -2, 3), QVector3D(-4, 5, 0.5f)}, min, max);
    EXPECT_EQ(min, QVector3D(-4, -2, 0.5f));
    EXPECT_EQ(max, QVector3D(1, 5, 3));

    QStringList logged;
    // The callback holds a reference to the local list, so it is taken off again right after the
    // call that logs.
    graphicsLogger().setFunction([&](int, const std::string& tag, const std::string& message) {
        logged << QString::fromStdString(tag + ": " + message);
    });
    QVector3D untouched(7, 7, 7);
    using EmptySet = Tev::Exception::Exception<1, Tev::Exception::ParameterException>;
    // The same vector is passed for both results; its old value afterwards shows that the empty
    // set is refused before either result is written.
    EXPECT_THROW(Tev::Geometry::getBBox({}, untouched, untouched), EmptySet);
    graphicsLogger().setFunction({});
    EXPECT_EQ(untouched, QVector3D(7, 7, 7));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged.first(), QStringLiteral("Geometry: Exception thrown: getBBox(): Point set is empty !"));
}

TEST(GeometryTest, FramesMatricesAndInversion)
{
    // A frame turned a quarter about z and moved to (1, 2, 3).
    QVector3D o(1, 2, 3), x(0, 1, 0), y(-1, 0, 0), z(0, 0, 1);
    QMatrix4x4 m;
    Tev::Geometry::frameToMatrix(o, x, y, z, m);
    // The axes are the columns of the matrix, so (1, 0, 0) maps to o + x = (1, 3, 3). Were they
    // the rows, the result would be (1, 1, 3).
    EXPECT_EQ(m.map(QVector3D(1, 0, 0)), QVector3D(1, 3, 3));
    QVector3D o2, x2, y2, z2;
    Tev::Geometry::matrixToFrame(m, o2, x2, y2, z2);
    EXPECT_EQ(o2, o);
    EXPECT_EQ(x2, x);
    EXPECT_EQ(y2, y);
    EXPECT_EQ(z2, z);

    QVector3D origin(1, 2, 3), ux(1, 0, 0), uy(0, 1, 0), uz(0, 0, 1);
    // Works in place on all four vectors. With unturned axes the inverse is just the opposite
    // shift.
    Tev::Geometry::invertFrame(origin, ux, uy, uz);
    EXPECT_EQ(origin, QVector3D(-1, -2, -3));
    EXPECT_EQ(ux, QVector3D(1, 0, 0));
    // A zero y axis makes the frame impossible to invert. The result is then the identity frame,
    // with its origin at zero and y back at (0, 1, 0), not a negated origin.
    QVector3D so(4, 4, 4), sx(1, 0, 0), sy(0, 0, 0), sz(0, 0, 1);
    Tev::Geometry::invertFrame(so, sx, sy, sz);
    EXPECT_EQ(so, QVector3D(0, 0, 0));
    EXPECT_EQ(sy, QVector3D(0, 1, 0));

    QVector3D fx, fy, fz;
    // The first vector is scaled to length 1 and gives x. The second loses its part along x, so
    // (1, 1, 0) becomes (0, 1, 0), and z is perpendicular to both.
    EXPECT_TRUE(Tev::Geometry::orthonormalizeFrame(QVector3D(2, 0, 0), QVector3D(1, 1, 0), fx, fy, fz));
    EXPECT_EQ(fx, QVector3D(1, 0, 0));
    EXPECT_EQ(fy, QVector3D(0, 1, 0));
    EXPECT_EQ(fz, QVector3D(0, 0, 1));
    // Opposite vectors lie on one line and span no plane, so no frame can be built.
    EXPECT_FALSE(Tev::Geometry::orthonormalizeFrame(QVector3D(2, 0, 0), QVector3D(-3, 0, 0), fx, fy, fz));
}

TEST(GeometryTest, RotationsComparisonsAndUpAxes)
{
    QVector3D out;
    // Angles are in radians and positive ones turn x towards y around z. The comparison needs a
    // tolerance because the cosine of a rounded pi / 2 is not exactly zero.
    Tev::Geometry::rotateAroundAxis(QVector3D(1, 0, 0), M_PI / 2, QVector3D(0, 0, 0), QVector3D(0, 0, 1), out);
    EXPECT_TRUE(Tev::Geometry::fuzzyEqual(out, QVector3D(0, 1, 0), 1e-6f));
    QVector3D onAxis(5, 5, 5);
    // Input and output are the same object, and the axis direction has length 3. The axis runs
    // through (5, 5, 0) along z, so the point lies on it and must not move.
    Tev::Geometry::rotateAroundAxis(onAxis, 1.0, QVector3D(5, 5, 0), QVector3D(0, 0, 3), onAxis);
    EXPECT_EQ(onAxis, QVector3D(5, 5, 5));
    QVector3D v(0, 2, 0);
    Tev::Geometry::rotateVectorAroundAxis(v, M_PI, QVector3D(1, 0, 0), v);
    EXPECT_TRUE(Tev::Geometry::fuzzyEqual(v, QVector3D(0, -2, 0), 1e-6f));

    // The limit itself is excluded: a difference of exactly 0.5 is not within 0.5. pointsClose
    // below treats its distance the same way.
    EXPECT_FALSE(Tev::Geometry::fuzzyEqual(1.0f, 1.5f, 0.5f));
    EXPECT_TRUE(Tev::Geometry::fuzzyEqual(1.0f, 1.4f, 0.5f));
    EXPECT_TRUE(Tev::Geometry::fuzzyEqual(std::vector<QVector3D>{}, std::vector<QVector3D>{}, 0.1f));
    // Lists of different lengths are unequal whatever the tolerance.
    EXPECT_FALSE(Tev::Geometry::fuzzyEqual(std::vector<QVector3D>{QVector3D()}, std::vector<QVector3D>{}, 0.1f));
    EXPECT_FALSE(Tev::Geometry::pointsClose(QVector3D(0, 0, 0), QVector3D(1, 0, 0), 1.0f));
    // One close pair is enough. Here it is the first and third points, 0.05 apart.
    EXPECT_TRUE(Tev::Geometry::hasCoincidentPoints(QVector3D(0, 0, 0), QVector3D(5, 0, 0), QVector3D(0, 0.05f, 0),
                                                   0.1f));
    QVector3D tiny(0.0001f, 0, 0);
    // A vector this short is refused and left unscaled, so the caller has to look at the result
    // before using it as a direction.
    EXPECT_FALSE(Tev::Geometry::normalizeChecked(tiny));
    EXPECT_EQ(tiny, QVector3D(0.0001f, 0, 0));
    QVector3D longer(3, 0, 4);
    EXPECT_TRUE(Tev::Geometry::normalizeChecked(longer));
    EXPECT_EQ(longer, QVector3D(0.6f, 0, 0.8f));

    QVector3D up(0, 1, 0);
    Tev::Geometry::yUpToZUp(up);
    EXPECT_EQ(up, QVector3D(0, 0, 1));
    Tev::Geometry::zUpToYUp(up);
    EXPECT_EQ(up, QVector3D(0, 1, 0));
    std::vector<QVector3D> points{QVector3D(1, 2, 3)};
    Tev::Geometry::yUpToZUp(points);
    // (x, y, z) becomes (x, -z, y), which turns the axes without mirroring them. The list version
    // changes its points in place.
    EXPECT_EQ(points[0], QVector3D(1, -3, 2));
}

} // namespace
} // namespace Tev::Graphics::Test

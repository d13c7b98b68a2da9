/*
 * Works purely on the vectors and matrices passed in and keeps no state between calls. Frames are
 * inverted by a round trip through a matrix whose columns are the three axes and the origin.
 * Normalising goes through one helper with a shared minimum length, and rotation uses the same
 * limit to recognise points on the axis. The comparisons build on each other, from floats to
 * vectors to lists.
 */
#include "graphics/Geometry.h"

#include "core/Exception.h"
#include "graphics/GraphicsLogger.h"

#include <cmath>
#include <limits>

namespace Tev::Geometry {

namespace {

// An absolute length, so what counts as too short depends on the units of the caller's data.
constexpr float LengthThreshold = 0.001f;

// A length of exactly the threshold is still accepted.
bool normalizeInPlace(QVector3D& v)
{
    const float length = v.length();
    if (length < LengthThreshold)
        return false;
    v /= length;
    return true;
}

} // namespace

void getBBox(const std::vector<QVector3D>& points, QVector3D& min, QVector3D& max)
{
    if (points.empty())
        Tev::Exception::throwParameterException<1>(Tev::Graphics::graphicsLogger(), "Geometry",
                                                   "getBBox(): Point set is empty !");
    const float largest = std::numeric_limits<float>::max();
    // Starts as an inside-out box, so the first point replaces both corners: (1, 5, 0) and (3, 2,
    // -1) give (1, 2, -1) and (3, 5, 0). A NaN coordinate fails both comparisons and leaves the
    // box as it was.
    QVector3D low(largest, largest, largest);
    QVector3D high(-largest, -largest, -largest);
    for (const QVector3D& p : points) {
        low = QVector3D(std::min(low.x(), p.x()), std::min(low.y(), p.y()), std::min(low.z(), p.z()));
        high = QVector3D(std::max(high.x(), p.x()), std::max(high.y(), p.y()), std::max(high.z(), p.z()));
    }
    min = low;
    max = high;
}

void frameToMatrix(const QVector3D& origin, const QVector3D& xAxis, const QVector3D& yAxis,
                   const QVector3D& zAxis, QMatrix4x4& out)
{
    // The constructor takes its values row by row, which puts the axes in the columns: the matrix
    // maps (1, 0, 0) to origin + xAxis.
    out = QMatrix4x4(xAxis.x(), yAxis.x(), zAxis.x(), origin.x(), //
                     xAxis.y(), yAxis.y(), zAxis.y(), origin.y(), //
                     xAxis.z(), yAxis.z(), zAxis.z(), origin.z(), //
                     0.f, 0.f, 0.f, 1.f);
}

void matrixToFrame(const QMatrix4x4& m, QVector3D& origin, QVector3D& xAxis, QVector3D& yAxis, QVector3D& zAxis)
{
    origin = m.column(3).toVector3D();
    xAxis = m.column(0).toVector3D();
    yAxis = m.column(1).toVector3D();
    zAxis = m.column(2).toVector3D();
}

// The matrix holds a copy of the frame, so the arguments can be overwritten. With the standard
// axes, origin (5, 0, 0) becomes (-5, 0, 0).
void invertFrame(QVector3D& origin, QVector3D& xAxis, QVector3D& yAxis, QVector3D& zAxis)
{
    QMatrix4x4 matrix;
    frameToMatrix(origin, xAxis, yAxis, zAxis, matrix);
    matrixToFrame(matrix.inverted(), origin, xAxis, yAxis, zAxis);
}

bool orthonormalizeFrame(const QVector3D& a, const QVector3D& b, QVector3D& xOut, QVector3D& yOut, QVector3D& zOut)
{
    // With a = (2, 0, 0) and b = (1, 1, 0), z is (0, 0, 2), y is (0, 4, 0) and x is (8, 0, 0),
    // parallel to a. `a` is read again after zOut is written, so zOut must not be the same object
    // as `a`.
    zOut = QVector3D::crossProduct(a, b);
    yOut = QVector3D::crossProduct(zOut, a);
    xOut = QVector3D::crossProduct(yOut, zOut);
    // The threshold applies to the products, not the inputs: perpendicular a and b of length 0.1
    // give an x of length 0.00001 and are refused. After a failure the outputs may be partly
    // normalised and should not be used.
    return normalizeInPlace(xOut) && normalizeInPlace(yOut) && normalizeInPlace(zOut);
}

// Splits the point into its foot on the axis and a radius, then turns the radius in the plane
// spanned by u and w. A quarter turn of (1, 0, 0) about the z axis gives (0, 1, 0).
void rotateAroundAxis(const QVector3D& point, double angle, const QVector3D& axisPoint,
                      const QVector3D& axisDirection, QVector3D& out)
{
    const QVector3D n = axisDirection.normalized();
    const float t = QVector3D::dotProduct(n, point - axisPoint);
    const QVector3D foot = axisPoint + t * n;
    const QVector3D r = point - foot;
    const float length = r.length();
    // A point on the axis does not move, and its radius is too short to divide by.
    if (length < LengthThreshold) {
        out = point;
        return;
    }
    const QVector3D u = r / length;
    const QVector3D w = QVector3D::crossProduct(n, u);
    const float c = float(std::cos(angle));
    const float s = float(std::sin(angle));
    out = foot + u * (c * length) + w * (s * length);
}

void rotateVectorAroundAxis(const QVector3D& point, double angle, const QVector3D& axisDirection, QVector3D& out)
{
    rotateAroundAxis(point, angle, QVector3D(0.f, 0.f, 0.f), axisDirection, out);
}

// A tolerance of 0 makes even identical values unequal, and NaN equals nothing.
bool fuzzyEqual(float a, float b, const float& tolerance) { return tolerance > std::abs(a - b); }

// Compares each coordinate on its own, so it is looser than pointsClose(): an offset of (0.9, 0.9,
// 0.9) passes with tolerance 1, though the distance is about 1.56.
bool fuzzyEqual(const QVector3D& a, const QVector3D& b, const float& tolerance)
{
    return fuzzyEqual(a.x(), b.x(), tolerance) && fuzzyEqual(a.y(), b.y(), tolerance)
           && fuzzyEqual(a.z(), b.z(), tolerance);
}

// Compares by position, so the same points in another order differ; two empty lists are equal.
bool fuzzyEqual(const std::vector<QVector3D>& a, const std::vector<QVector3D>& b, const float& tolerance)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!fuzzyEqual(a[i], b[i], tolerance))
            return false;
    }
    return true;
}

bool pointsClose(const QVector3D& a, const QVector3D& b, const float& tolerance)
{
    return tolerance > a.distanceToPoint(b);
}

bool hasCoincidentPoints(const QVector3D& a, const QVector3D& b, const QVector3D& c, const float& tolerance)
{
    return pointsClose(a, b, tolerance) || pointsClose(b, c, tolerance) || pointsClose(a, c, tolerance);
}

bool normalizeChecked(QVector3D& v) { return normalizeInPlace(v); }

bool lessThan(float a, float b) { return a < b; }

// A quarter turn about x that takes up (0, 1, 0) to (0, 0, 1); zUpToYUp() undoes it. The new
// vector is complete before `p` is overwritten.
void yUpToZUp(QVector3D& p) { p = QVector3D(p.x(), -p.z(), p.y()); }

void yUpToZUp(std::vector<QVector3D>& points)
{
    for (QVector3D& p : points)
        yUpToZUp(p);
}

void zUpToYUp(QVector3D& p) { p = QVector3D(p.x(), p.z(), -p.y()); }

void zUpToYUp(std::vector<QVector3D>& points)
{
    for (QVector3D& p : points)
        zUpToYUp(p);
}

} // namespace Tev::Geometry

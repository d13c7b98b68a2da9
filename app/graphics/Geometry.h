// Small 3D tasks on points and frames (origin plus three axes): bounding
// boxes, frames as matrices and their inverse, orthonormal frames, rotations
// about an axis, tolerance comparisons and the swap between Y-up and Z-up.
// Angles are radians; tolerance comparisons are strict.
#pragma once

#include <QMatrix4x4>
#include <QVector3D>

#include <vector>

namespace Tev::Geometry {

// Throws a ParameterException (code 1) for an empty set; min and max are then untouched.
void getBBox(const std::vector<QVector3D>& points, QVector3D& min, QVector3D& max);
void frameToMatrix(const QVector3D& origin, const QVector3D& xAxis, const QVector3D& yAxis,
                   const QVector3D& zAxis, QMatrix4x4& out);
void matrixToFrame(const QMatrix4x4& m, QVector3D& origin, QVector3D& xAxis, QVector3D& yAxis, QVector3D& zAxis);
// A frame whose matrix cannot be inverted becomes the identity frame.
void invertFrame(QVector3D& origin, QVector3D& xAxis, QVector3D& yAxis, QVector3D& zAxis);
// A right-handed orthonormal frame with x along `a` and `b` in the xy plane;
// false when a vector is too short to normalise (parallel or null input).
bool orthonormalizeFrame(const QVector3D& a, const QVector3D& b, QVector3D& xOut, QVector3D& yOut, QVector3D& zOut);
// `out` may be `point`.
void rotateAroundAxis(const QVector3D& point, double angle, const QVector3D& axisPoint,
                      const QVector3D& axisDirection, QVector3D& out);
void rotateVectorAroundAxis(const QVector3D& point, double angle, const QVector3D& axisDirection, QVector3D& out);

bool fuzzyEqual(float a, float b, const float& tolerance);
bool fuzzyEqual(const QVector3D& a, const QVector3D& b, const float& tolerance);
bool fuzzyEqual(const std::vector<QVector3D>& a, const std::vector<QVector3D>& b, const float& tolerance);
bool pointsClose(const QVector3D& a, const QVector3D& b, const float& tolerance);
bool hasCoincidentPoints(const QVector3D& a, const QVector3D& b, const QVector3D& c, const float& tolerance);
// False, and `v` unchanged, when `v` is too short.
bool normalizeChecked(QVector3D& v);
bool lessThan(float a, float b);

// (x, y, z) -> (x, -z, y), in place.
void yUpToZUp(QVector3D& p);
void yUpToZUp(std::vector<QVector3D>& points);
// (x, y, z) -> (x, z, -y), in place.
void zUpToYUp(QVector3D& p);
void zUpToYUp(std::vector<QVector3D>& points);

} // namespace Tev::Geometry

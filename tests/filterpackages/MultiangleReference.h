// Scans for "Multiangle To Material" made on the CPU: Lambert shading of a
// height field's normals under N lights around one elevation, and the mean
// angle between rendered normals and the field's own.
#pragma once

#include "PhotoReference.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace FilterTest::Reference {

constexpr double kPi = 3.14159265358979323846;

struct Vec3 {
    double x, y, z;
};

// Unit normals of a height field, y towards the picture's top.
inline std::vector<Vec3> surfaceNormals(const Plane& h, double slope)
{
    std::vector<Vec3> n(h.values.size());
    for (int y = 0; y < h.height; ++y)
        for (int x = 0; x < h.width; ++x) {
            const double gx = (h.at(x + 1, y) - h.at(x - 1, y)) * 0.5 * slope;
            const double gy = (h.at(x, y + 1) - h.at(x, y - 1)) * 0.5 * slope;
            // Rows run down the picture: up is minus the row gradient.
            Vec3 v{-gx, gy, 1.0};
            const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            n[std::size_t(y) * std::size_t(h.width) + std::size_t(x)] = {v.x / length, v.y / length, v.z / length};
        }
    return n;
}

// Lambert scans of albedo `albedo` lit from the N azimuths.
inline std::vector<Picture> scansOf(const std::vector<Vec3>& normals, int side, int count, double azimuth0Deg,
                             double elevationDeg, const std::array<float, 3>& albedo)
{
    std::vector<Picture> scans;
    const double e = elevationDeg * kPi / 180.0;
    for (int k = 0; k < count; ++k) {
        const double phi = azimuth0Deg * kPi / 180.0 + 2.0 * kPi * k / count;
        const Vec3 l{std::cos(e) * std::cos(phi), std::cos(e) * std::sin(phi), std::sin(e)};
        Picture scan;
        scan.width = scan.height = side;
        scan.rgba.assign(std::size_t(side) * std::size_t(side) * 4, 1.0f);
        for (std::size_t i = 0; i < normals.size(); ++i) {
            const double shade = std::max(0.0, normals[i].x * l.x + normals[i].y * l.y + normals[i].z * l.z);
            for (int c = 0; c < 3; ++c)
                scan.rgba[i * 4 + std::size_t(c)] = float(std::round(albedo[std::size_t(c)] * shade * 255.0) / 255.0);
        }
        scans.push_back(std::move(scan));
    }
    return scans;
}

// Mean angle, in degrees, between the rendered normals (DirectX or OpenGL
// encoding) and the surface's.
inline double meanAngle(const Picture& got, const std::vector<Vec3>& want, bool openGl)
{
    if (got.empty() || std::size_t(got.width) * std::size_t(got.height) != want.size())
        return 180.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        Vec3 n{got.rgba[i * 4] * 2.0 - 1.0, got.rgba[i * 4 + 1] * 2.0 - 1.0, got.rgba[i * 4 + 2] * 2.0 - 1.0};
        if (!openGl)
            n.y = -n.y;
        const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        const double cosine = (n.x * want[i].x + n.y * want[i].y + n.z * want[i].z) / std::max(length, 1e-9);
        sum += std::acos(std::min(1.0, std::max(-1.0, cosine))) * 180.0 / kPi;
    }
    return sum / double(want.size());
}

} // namespace FilterTest::Reference

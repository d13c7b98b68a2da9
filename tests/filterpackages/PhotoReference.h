// CPU references of the photograph filters' formulas, on float pictures that
// tile both ways (every blur of these packages wraps around the edges).
#pragma once

#include "FilterKit.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace FilterTest::Reference {

constexpr float kLuma[3] = {0.2126f, 0.7152f, 0.0722f};

// A one-channel picture.
struct Plane {
    int width = 0;
    int height = 0;
    std::vector<double> values;
    double at(int x, int y) const
    {
        x = ((x % width) + width) % width;
        y = ((y % height) + height) % height;
        return values[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
    double& operator()(int x, int y) { return values[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

inline Plane plane(int width, int height)
{
    Plane p;
    p.width = width;
    p.height = height;
    p.values.assign(std::size_t(width) * std::size_t(height), 0.0);
    return p;
}

inline Plane luminance(const Picture& picture)
{
    Plane p = plane(picture.width, picture.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const auto c = picture.at(x, y);
            p(x, y) = kLuma[0] * c[0] + kLuma[1] * c[1] + kLuma[2] * c[2];
        }
    return p;
}

inline Plane channel(const Picture& picture, int c)
{
    Plane p = plane(picture.width, picture.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            p(x, y) = picture.at(x, y)[std::size_t(c)];
    return p;
}

// The blur's box: radius intensity * side / 256 - 1/2 pixels, the outer taps
// weighted by the fraction, wrapping; along x, then along y.
inline Plane boxBlur(const Plane& in, double intensity)
{
    const auto pass = [](const Plane& source, double r, bool alongX) {
        Plane out = plane(source.width, source.height);
        const int whole = int(std::floor(r));
        for (int y = 0; y < source.height; ++y)
            for (int x = 0; x < source.width; ++x) {
                double sum = 0.0;
                for (int k = -whole - 1; k <= whole + 1; ++k) {
                    const double weight = std::abs(k) <= whole ? 1.0 : r - whole;
                    sum += weight * (alongX ? source.at(x + k, y) : source.at(x, y + k));
                }
                out(x, y) = sum / (2 * r + 1);
            }
        return out;
    };
    const double rx = std::max(0.0, intensity * in.width / 256.0 - 0.5);
    const double ry = std::max(0.0, intensity * in.height / 256.0 - 0.5);
    return pass(pass(in, rx, true), ry, false);
}

inline double mean(const Plane& p)
{
    double sum = 0.0;
    for (double v : p.values)
        sum += v;
    return sum / double(p.values.size());
}

inline double clamp01(double v)
{
    return std::min(std::max(v, 0.0), 1.0);
}

// What a plane holds, in channel c of a picture of its size.
inline Picture asPicture(const Plane& p)
{
    Picture out;
    out.width = p.width;
    out.height = p.height;
    out.rgba.assign(std::size_t(p.width) * std::size_t(p.height) * 4, 0.0f);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < 4; ++c)
                out.channel(x, y, c) = float(p.at(x, y));
    return out;
}

// Tangent-space normal of a height plane: central differences (half the
// step of the neighbours), scaled by intensity * side / 256; DirectX keeps y
// pointing down the picture.
inline Picture normals(const Plane& h, double intensity, bool openGl)
{
    Picture out;
    out.width = h.width;
    out.height = h.height;
    out.rgba.assign(std::size_t(h.width) * std::size_t(h.height) * 4, 1.0f);
    const double s = intensity * h.width / 256.0;
    for (int y = 0; y < h.height; ++y)
        for (int x = 0; x < h.width; ++x) {
            const double gx = (h.at(x + 1, y) - h.at(x - 1, y)) * 0.5;
            const double gy = (h.at(x, y + 1) - h.at(x, y - 1)) * 0.5;
            double n[3] = {-gx * s, (openGl ? gy : -gy) * s, 1.0};
            const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            for (int c = 0; c < 3; ++c)
                out.channel(x, y, c) = float(n[c] / length * 0.5 + 0.5);
        }
    return out;
}

} // namespace FilterTest::Reference

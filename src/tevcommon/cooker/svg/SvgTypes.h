// The small value types that every stage of the SVG import passes around:
// colours, points, 3 x 3 matrices and the messages of one import.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Tev::Cooker::Detail::Svg {

struct SvgColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    bool operator==(const SvgColor& other) const
    {
        return red == other.red && green == other.green && blue == other.blue;
    }
    bool operator!=(const SvgColor& other) const { return !(*this == other); }
};

struct SvgPoint {
    float x = 0.0f;
    float y = 0.0f;
};

// Row by row (m0 m1 m2 / m3 m4 m5 / m6 m7 m8), acting on column vectors (x, y, 1).
using SvgMatrix = std::array<float, 9>;

constexpr SvgMatrix identityMatrix() { return {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}; }

// P x M in float arithmetic.
SvgMatrix multiply(const SvgMatrix& p, const SvgMatrix& m);

// Maps a point of an element's own coordinates into document coordinates,
// projective divide included.
SvgPoint mapPoint(const SvgPoint& point, const SvgMatrix& m);

struct SvgMessage {
    enum Level { Warning = 0, Error = 1 };
    int level = Warning;
    std::string text;
};

} // namespace Tev::Cooker::Detail::Svg

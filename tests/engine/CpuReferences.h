// CPU references of the node kinds, over two float host images of 16 x 16
// pixels: bilinear sampling as the samplers do it, heights and their central
// differences, the box used by the blurs and the references several kinds
// share. The engine's kind table and the linker's filter mapping check their
// renders against the same formulas.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace Tev::Test::Cpu {

constexpr int imageSize = 16; // both host images, log2 4 both ways
constexpr float twoPi = 6.28318530717958647692f;
constexpr float neighbourhoodUnit = 1.0f / 16.0f; // 2^(log2 16 - 8)

using Vec4 = std::array<float, 4>;

struct Image {
    std::vector<float> pixels; // RGBA rows, top row first as uploaded

    Vec4 texel(int x, int y, bool repeatU, bool repeatV) const
    {
        x = repeatU ? ((x % imageSize) + imageSize) % imageSize : std::clamp(x, 0, imageSize - 1);
        y = repeatV ? ((y % imageSize) + imageSize) % imageSize : std::clamp(y, 0, imageSize - 1);
        const float* p = &pixels[size_t(y * imageSize + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    // Linear filtering at (u, v) as the samplers do it.
    Vec4 sample(float u, float v, unsigned wrap = 0) const
    {
        const bool ru = (wrap & 1) != 0, rv = (wrap & 2) != 0;
        const double x = double(u) * imageSize - 0.5, y = double(v) * imageSize - 0.5;
        const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        const double fx = x - x0, fy = y - y0;
        const Vec4 a = texel(x0, y0, ru, rv), b = texel(x0 + 1, y0, ru, rv);
        const Vec4 c = texel(x0, y0 + 1, ru, rv), d = texel(x0 + 1, y0 + 1, ru, rv);
        Vec4 out;
        for (size_t i = 0; i < 4; ++i)
            out[i] = float((a[i] * (1 - fx) + b[i] * fx) * (1 - fy) + (c[i] * (1 - fx) + d[i] * fx) * fy);
        return out;
    }

    float height(float u, float v, unsigned wrap = 0) const
    {
        const Vec4 t = sample(u, v, wrap);
        return (t[0] + t[1] + t[2]) / 3.0f;
    }

    // Central differences of the height over one texel each way.
    std::array<float, 2> gradient(float u, float v, unsigned wrap = 0) const
    {
        const float d = 1.0f / imageSize;
        return {(height(u + d, v, wrap) - height(u - d, v, wrap)) * 0.5f,
                (height(u, v + d, wrap) - height(u, v - d, wrap)) * 0.5f};
    }
};

struct Inputs {
    Image a, b;
};

// The pixel (u, v) of a node, from the two images.
using Reference = std::function<Vec4(float u, float v, const Inputs& in)>;

inline float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

inline int texelOf(float u) { return int(std::floor(u * imageSize)); }

inline Vec4 mix(const Vec4& a, const Vec4& b, float t)
{
    Vec4 out;
    for (size_t i = 0; i < 4; ++i)
        out[i] = a[i] + (b[i] - a[i]) * t;
    return out;
}

// A box of radius r (the outer texels weighted by its fraction) along x or
// y of `image`'s texel (x, y), edge texels repeated.
inline Vec4 box(const std::function<Vec4(int, int)>& image, int x, int y, double r, bool alongX)
{
    const int whole = int(std::floor(r));
    double sum[4] = {0, 0, 0, 0};
    for (int k = -whole - 1; k <= whole + 1; ++k) {
        const double weight = std::abs(k) <= whole ? 1.0 : r - whole;
        const Vec4 t = image(std::clamp(alongX ? x + k : x, 0, imageSize - 1),
                             std::clamp(alongX ? y : y + k, 0, imageSize - 1));
        for (size_t c = 0; c < 4; ++c)
            sum[c] += weight * t[c];
    }
    Vec4 out;
    for (size_t c = 0; c < 4; ++c)
        out[c] = float(sum[c] / (2 * r + 1));
    return out;
}

// Image b sampled along one axis by input a's mean, as the gradient-from-an-
// image program does it.
inline Vec4 imageGradient(float u, float v, const Inputs& in, unsigned axis, float position, bool repeat)
{
    const float t = 1.0f / imageSize;
    float grm[4];
    const unsigned k = axis, o = 1 - axis;
    grm[k] = 1.0f - t;
    grm[o] = 0.0f;
    grm[2 + k] = t / 2.0f;
    grm[3 - k] = (1.0f - t) * position + t / 2.0f;
    const float value = in.a.height(u, v);
    return in.b.sample(value * grm[0] + grm[2], value * grm[1] + grm[3], repeat ? 1u + axis : 0u);
}

// Hue turned, saturation and lightness moved by the filter's offsets from
// one half (hue by a whole turn, saturation towards 1 or 0, lightness
// scaled down or towards 1).
inline Vec4 hslReference(const Vec4& t, float hue, float saturation, float lightness)
{
    const float hi = std::max({t[0], t[1], t[2]}), lo = std::min({t[0], t[1], t[2]});
    float l = (hi + lo) * 0.5f, d = hi - lo, sat = 0, h = 0;
    if (d > 0) {
        sat = l < 0.5f ? d / (hi + lo) : d / (2.0f - hi - lo);
        if (hi == t[0])
            h = (t[1] - t[2]) / d;
        else if (hi == t[1])
            h = (t[2] - t[0]) / d + 2.0f;
        else
            h = (t[0] - t[1]) / d + 4.0f;
        h /= 6.0f;
    }
    const float dh = 2.0f * hue - 1.0f, ds = 2.0f * saturation - 1.0f, dl = 2.0f * lightness - 1.0f;
    h += dh;
    sat = clamp01(ds >= 0 ? sat + (1.0f - sat) * ds : sat * (1.0f + ds));
    l = clamp01(dl >= 0 ? l + (1.0f - l) * dl : l * (1.0f + dl));
    const float q = l < 0.5f ? l * (1.0f + sat) : l + sat - l * sat, p = 2.0f * l - q;
    auto channel = [&](float x) {
        x -= std::floor(x);
        if (x < 1.0f / 6.0f)
            return p + (q - p) * 6.0f * x;
        if (x < 0.5f)
            return q;
        if (x < 2.0f / 3.0f)
            return p + (q - p) * (2.0f / 3.0f - x) * 6.0f;
        return p;
    };
    return Vec4{channel(h + 1.0f / 3.0f), channel(h), channel(h - 1.0f / 3.0f), t[3]};
}

// Input a blurred with a box of `radius` along x, then along y.
inline Reference blurred(double radius)
{
    return [=](float u, float v, const Inputs& in) {
        const auto rows = [&](int x, int y) {
            return box([&](int tx, int ty) { return in.a.texel(tx, ty, false, false); }, x, y, radius, true);
        };
        return box(rows, texelOf(u), texelOf(v), radius, false);
    };
}

// Input a read at an offset along b's slope turned by an angle.
inline Reference turnedWarp(float xs, float ys, float intensity, float angle, unsigned wrap)
{
    return [=](float u, float v, const Inputs& in) {
        const auto g = in.b.gradient(u, v, wrap);
        const float c = std::cos(twoPi * angle), sn = std::sin(twoPi * angle);
        const float tx = g[0] * c - g[1] * sn, ty = g[0] * sn + g[1] * c;
        const float d = 1.0f / imageSize;
        const float s = neighbourhoodUnit;
        return in.a.sample(u + intensity * xs * s * d * tx, v + intensity * ys * s * d * ty, wrap);
    };
}

// Input a offset by b's height in a direction.
inline Reference directionalWarp(float xs, float ys, float intensity, float angle)
{
    return [=](float u, float v, const Inputs& in) {
        const float h = in.b.height(u, v);
        const float ax = std::cos(twoPi * angle) * intensity * xs / 256.0f;
        const float ay = std::sin(twoPi * angle) * intensity * ys / 256.0f;
        return in.a.sample(u + ax * h, v + ay * h);
    };
}

// A blend of source a over destination b by `mode` (per colour channel:
// source, destination), straight colours merged by the source's alpha times
// `opacity` times the mask at (u, v).
inline Reference straightAlphaBlend(float opacity, const std::function<float(float s, float b)>& mode,
                                    const std::function<float(float u, float v)>& mask)
{
    return [=](float u, float v, const Inputs& in) {
        const Vec4 a = in.a.sample(u, v), b = in.b.sample(u, v);
        const float k = opacity * mask(u, v) * a[3];
        Vec4 out;
        for (size_t c = 0; c < 3; ++c)
            out[c] = b[c] + (mode(a[c], b[c]) - b[c]) * k;
        out[3] = k + b[3] * (1.0f - k);
        return out;
    };
}

// Multiply blend of source a over destination b, straight colours merged by
// the source's alpha times `opacity`.
inline Reference multiplyStraightAlpha(float opacity)
{
    return straightAlphaBlend(
        opacity, [](float s, float b) { return s * b; }, [](float, float) { return 1.0f; });
}

// A mask of 1 on the texels x0 <= x < x1, y0 <= y < y1 of the node, else 0.
inline std::function<float(float, float)> texelBox(int x0, int x1, int y0, int y1)
{
    return [=](float u, float v) {
        const int x = texelOf(u), y = texelOf(v);
        return x >= x0 && x < x1 && y >= y0 && y < y1 ? 1.0f : 0.0f;
    };
}

// Input a lit by the slope of input b.
inline Reference emboss(float intensity, float angle, Vec4 light, Vec4 shadow)
{
    return [=](float u, float v, const Inputs& in) {
        const auto g = in.b.gradient(u, v);
        const float ax = std::cos(twoPi * angle) * intensity * neighbourhoodUnit;
        const float ay = std::sin(twoPi * angle) * intensity * neighbourhoodUnit;
        const float e = g[0] * ax + g[1] * ay;
        Vec4 t = in.a.sample(u, v);
        for (size_t c = 0; c < 3; ++c) {
            t[c] *= 1.0f - (1.0f - shadow[c]) * clamp01(-e);
            t[c] = 1.0f - (1.0f - t[c]) * (1.0f - light[c] * clamp01(e));
        }
        return t;
    };
}

// Sharpen of input a.
inline Reference sharpen(float ax, float ay)
{
    return [=](float u, float v, const Inputs& in) {
        const float d = 1.0f / imageSize;
        const Vec4 t = in.a.sample(u, v);
        const Vec4 l = in.a.sample(u - d, v), r = in.a.sample(u + d, v);
        const Vec4 up = in.a.sample(u, v - d), dn = in.a.sample(u, v + d);
        Vec4 out;
        for (size_t c = 0; c < 4; ++c)
            out[c] = t[c] + ax * (t[c] - 0.5f * (l[c] + r[c])) + ay * (t[c] - 0.5f * (up[c] + dn[c]));
        return out;
    };
}

// The colour distance takes, at each pixel, image b's colour at one of the
// nearest seeds of image a (several may lie at the same distance). Empty when
// every pixel of `pixels` (RGBA rows) is such a colour, else the first pixel
// that is not.
inline std::string nearestSeedColours(const std::vector<float>& pixels, const Inputs& in)
{
    const auto seed = [&](int x, int y) {
        const Vec4 t = in.a.texel(x, y, false, false);
        return (t[0] + t[1] + t[2]) / 3.0f > 0.5f;
    };
    for (int y = 0; y < imageSize; ++y)
        for (int x = 0; x < imageSize; ++x) {
            int best = 1 << 30;
            for (int sy = 0; sy < imageSize; ++sy)
                for (int sx = 0; sx < imageSize; ++sx)
                    if (seed(sx, sy))
                        best = std::min(best, (sx - x) * (sx - x) + (sy - y) * (sy - y));
            bool matches = false;
            for (int sy = 0; sy < imageSize && !matches; ++sy)
                for (int sx = 0; sx < imageSize && !matches; ++sx) {
                    if (!seed(sx, sy) || (sx - x) * (sx - x) + (sy - y) * (sy - y) != best)
                        continue;
                    const Vec4 want = in.b.texel(sx, sy, false, false);
                    matches = true;
                    for (size_t ch = 0; ch < 4; ++ch)
                        matches = matches && std::fabs(pixels[size_t(y * imageSize + x) * 4 + ch] - want[ch]) < 1e-3f;
                }
            if (!matches)
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + " is no nearest seed's colour";
        }
    return {};
}

// Floats as the binary stores them.
inline std::vector<uint8_t> floatBytes(const std::vector<float>& values)
{
    std::vector<uint8_t> out(values.size() * 4);
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

// A curve as the binary stores it: point count, then x, y and both handles
// of each point; the handles sit on the point, so every segment is straight.
inline void appendCurve(std::vector<uint8_t>& out, const std::vector<std::array<float, 2>>& points)
{
    const uint32_t count = uint32_t(points.size());
    out.insert(out.end(), reinterpret_cast<const uint8_t*>(&count), reinterpret_cast<const uint8_t*>(&count) + 4);
    for (const auto& p : points) {
        const std::vector<uint8_t> b = floatBytes({p[0], p[1], p[0], p[1], p[0], p[1]});
        out.insert(out.end(), b.begin(), b.end());
    }
}

} // namespace Tev::Test::Cpu

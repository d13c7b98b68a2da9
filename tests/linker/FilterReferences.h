// CPU references of the filters the linker maps, over two float host images
// of 16 x 16 pixels: bilinear sampling as the samplers do it, heights and
// their central differences, and the box used by the blurs.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace LinkerTest {

constexpr int imageSize = 16;
constexpr float twoPi = 6.28318530717958647692f;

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

// A box of radius r (outer texels weighted by its fraction) along x or y,
// edge texels repeated.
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

// Image b sampled along one axis at the place input a's height gives.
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

} // namespace LinkerTest

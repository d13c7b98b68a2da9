// CPU references of the seven blend modes: the mask m each mode computes from
// its inputs, and every channel's mix(below, layer, m * opacity) with the
// normals renormalised. The pictures are any type with `width`, `height` and
// `at(x, y)` giving four floats.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace BlendReference {

using Texel = std::array<float, 4>;

inline double clamp01(double v)
{
    return std::min(std::max(v, 0.0), 1.0);
}

inline double luminance(const Texel& c)
{
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}

template <class Picture>
bool onBorder(const Picture& picture, int x, int y)
{
    return x == 0 || y == 0 || x == picture.width - 1 || y == picture.height - 1;
}

// Height: smoothstep over the layer's height + offset - the height below.
template <class Picture>
double heightMask(const Picture& below, const Picture& layer, int x, int y, double offset, double transition)
{
    const double t = clamp01((layer.at(x, y)[0] + offset - below.at(x, y)[0]) / transition);
    return t * t * (3.0 - 2.0 * t);
}

// Ambient occlusion: the darkness of the occlusion below.
template <class Picture>
double aoMask(const Picture& occlusionBelow, int x, int y)
{
    return 1.0 - occlusionBelow.at(x, y)[0];
}

// Curvature: the divergence of the normals below; zero on the border, where
// the neighbourhood is the sampler's.
template <class Picture>
double curvatureMask(const Picture& normalBelow, int x, int y, double intensity)
{
    if (onBorder(normalBelow, x, y))
        return 0.0;
    const double divergence = (normalBelow.at(x + 1, y)[0] - normalBelow.at(x - 1, y)[0]) +
                              (normalBelow.at(x, y + 1)[1] - normalBelow.at(x, y - 1)[1]);
    return clamp01(intensity * divergence);
}

// Colour ID: the distance of the map's colour to the chosen one.
inline double colourDistance(const Texel& colour, const Texel& chosen)
{
    double sum = 0.0;
    for (std::size_t c = 0; c < 3; ++c)
        sum += std::pow(double(colour[c]) - chosen[c], 2.0);
    return std::sqrt(sum);
}

// One texel of a channel blended at t = m * opacity, clamped like an 8-bit
// target; a normal map's vector renormalised (flat when it vanishes).
inline std::array<double, 4> mix(const Texel& below, const Texel& layer, double t, bool normal)
{
    std::array<double, 4> want{};
    for (std::size_t c = 0; c < 4; ++c)
        want[c] = below[c] + (double(layer[c]) - below[c]) * t;
    if (normal) {
        double v[3], length = 0.0;
        for (std::size_t c = 0; c < 3; ++c) {
            v[c] = want[c] * 2.0 - 1.0;
            length += v[c] * v[c];
        }
        length = std::sqrt(length);
        for (std::size_t c = 0; c < 3; ++c)
            want[c] = length < 1e-6 ? (c == 2 ? 1.0 : 0.5) : v[c] / length * 0.5 + 0.5;
    }
    for (double& v : want)
        v = clamp01(v);
    return want;
}

// The tolerances a render keeps to the reference: 8-bit channels round half
// a step, a renormalised normal one step. On average a channel whose values
// spread evenly over the steps rounds by a quarter step, so the mean bound
// leaves a little over that.
inline float worstTolerance(bool normal)
{
    return (normal ? 1.0f : 0.5f) / 255 + 2e-4f;
}
constexpr double kMeanTolerance = 0.3 / 255;

// Pictures of 8 bits a channel, as the graphs' image inputs hold them.
inline float eightBit(float v)
{
    return std::round(v * 255.0f) / 255.0f;
}

} // namespace BlendReference

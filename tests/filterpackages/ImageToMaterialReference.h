// The formulas of "Image to Material" on the CPU: every channel of the filter
// from a colour picture, a roughness and a metallic plane, and the bounds
// within which an 8-bit render of the filter matches them.
#pragma once

#include "PhotoReference.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace FilterTest::Reference {

struct ImageToMaterialParameters {
    float lightEqualization = 1.0f;
    float normalIntensity = 1.0f;
    float roughnessContrast = 0.5f;
    float aoStrength = 3.0f;
    int normalFormat = 0;
};

// Every channel of the filter from colour C, roughness r and metallic m.
struct ImageToMaterialChannels {
    Picture baseColor, normal, height, roughness, metallic, ambientOcclusion;
};

inline ImageToMaterialChannels imageToMaterial(const Picture& colour, const Plane& r, const Plane& m,
                                               const ImageToMaterialParameters& p)
{
    const Plane photographed = luminance(colour);
    const Plane low = boxBlur(photographed, 16.0);
    const double mu = mean(photographed);
    ImageToMaterialChannels out;
    out.baseColor = colour;
    // The luminance every other map is made of, evened out as the base colour.
    Plane L = photographed;
    for (int y = 0; y < colour.height; ++y)
        for (int x = 0; x < colour.width; ++x) {
            const double scale = mu / std::max(low.at(x, y), 1.0 / 512.0);
            for (int c = 0; c < 3; ++c) {
                const double v = colour.at(x, y)[std::size_t(c)];
                out.baseColor.channel(x, y, c) = float(clamp01(v + (v * scale - v) * p.lightEqualization));
            }
            out.baseColor.channel(x, y, 3) = 1.0f;
            const double l = photographed.at(x, y);
            L(x, y) = l + (l * scale - l) * p.lightEqualization;
        }
    const Plane high = boxBlur(L, 8.0);
    // The high-pass over three of its standard deviations (at least 1/32)
    // through tanh.
    double variance = 0.0;
    for (std::size_t i = 0; i < L.values.size(); ++i)
        variance += (L.values[i] - high.values[i]) * (L.values[i] - high.values[i]);
    const double deviation = std::max(std::sqrt(variance / double(L.values.size())), 1.0 / 32.0);
    Plane h = plane(L.width, L.height);
    for (std::size_t i = 0; i < L.values.size(); ++i)
        h.values[i] = clamp01(0.5 + 0.5 * std::tanh((L.values[i] - high.values[i]) / (3.0 * deviation)));
    out.height = asPicture(h);
    out.normal = normals(h, p.normalIntensity, p.normalFormat == 1);
    Plane rough = plane(L.width, L.height), ao = plane(L.width, L.height);
    const Plane cavity = boxBlur(h, 8.0);
    for (std::size_t i = 0; i < L.values.size(); ++i) {
        rough.values[i] = clamp01(r.values[i] + p.roughnessContrast * (0.5 - L.values[i]));
        const double depth = p.aoStrength * std::max(cavity.values[i] - h.values[i], 0.0);
        ao.values[i] = 1.0 / (1.0 + depth * depth);
    }
    out.roughness = asPicture(rough);
    out.ambientOcclusion = asPicture(ao);
    out.metallic = asPicture(m);
    return out;
}

inline Plane flat(const Picture& like, double value)
{
    Plane p = plane(like.width, like.height);
    std::fill(p.values.begin(), p.values.end(), value);
    return p;
}

// Bounds of one channel: the largest and the mean difference allowed.
struct Bound {
    const char* output;
    int channels;
    float worst;
    float mean;
};

inline void expectClose(const std::map<std::string, Picture>& got, const ImageToMaterialChannels& want,
                        const std::vector<Bound>& bounds)
{
    const std::map<std::string, const Picture*> reference = {
        {"baseColor", &want.baseColor}, {"normal", &want.normal},     {"height", &want.height},
        {"roughness", &want.roughness}, {"metallic", &want.metallic}, {"ambientOcclusion", &want.ambientOcclusion}};
    for (const Bound& bound : bounds) {
        SCOPED_TRACE(bound.output);
        const auto it = got.find(bound.output);
        ASSERT_NE(it, got.end());
        ASSERT_TRUE(finite(it->second));
        for (int c = 0; c < bound.channels; ++c) {
            const Difference d = difference(it->second, *reference.at(bound.output), c);
            EXPECT_LE(d.worst, bound.worst) << "channel " << c;
            EXPECT_LE(d.mean, bound.mean) << "channel " << c;
        }
    }
}

// 8-bit outputs: a step of rounding on every one; the normals and the
// occlusion differentiate the height and take its rounding with them.
inline const std::vector<Bound> kBounds = {
    {"baseColor", 4, 3.0f / 255, 0.5f / 255}, {"height", 1, 3.0f / 255, 0.5f / 255},
    {"normal", 3, 3.0f / 255, 0.5f / 255},    {"roughness", 1, 2.0f / 255, 0.5f / 255},
    {"metallic", 1, 1.0f / 255, 0.5f / 255},  {"ambientOcclusion", 1, 3.0f / 255, 0.5f / 255},
};

} // namespace FilterTest::Reference

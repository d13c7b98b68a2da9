// Every node kind of the pass table, decoded from a linked binary built here
// and rendered through the library's exports from two host images; each
// result is compared with a reference computed on the CPU from the same
// images, with the programs' formulas and the sampler's bilinear rule.
#include "ImageInputRecord.h"
#include "../../bytecode/ProgramWriter.h"
#include "BinaryBuilder.h"
#include "CpuReferences.h"
#include "DeviceContext.h"
#include "EngineLibrary.h"
#include "GlPixels.h"
#include "GlTestContext.h"

#include "bytecode/Instruction.h"
#include "bytecode/Value.h"
#include "engine/api/SorbexEngine.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Tev::Test;
using namespace Tev::Test::Cpu;

namespace {

struct KindCase {
    std::string name;
    unsigned kind;
    unsigned log2Size;
    uint8_t byte2, byte3;
    std::vector<uint32_t> words; // after the header; node 0 is image a, node 1 image b
    Reference reference;
    std::vector<uint8_t> data;   // placed in the binary; its offset replaces words[dataWord]
    int dataWord = -1;
    std::array<int, 4> region = {0, 0, 0, 0}; // x, y, width, height; width 0: none
    float tolerance = 1e-3f;
};

struct RenderLog {
    Inputs inputs;
    uint32_t textures[2] = {0, 0};
    SorbexImageInput lent[2] = {};
    int locks[2] = {0, 0};
    std::vector<uint32_t> computed; // nodes the GPU-work callback announced
};
RenderLog* g_log = nullptr;

void onLock(engine_handle*, void*, uint32_t input, const void** value, uint32_t*)
{
    if (input > 1)
        return;
    ++g_log->locks[input];
    if (*value)
        return;
    if (!g_log->textures[input]) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        const Image& image = input == 0 ? g_log->inputs.a : g_log->inputs.b;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, imageSize, imageSize, 0, GL_RGBA, GL_FLOAT, image.pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        g_log->textures[input] = name;
        g_log->lent[input] = Tev::Test::textureRecord(name);
    }
    *value = &g_log->lent[input];
}

void onGpuWork(engine_handle*, void*, uint32_t after, uint32_t node)
{
    if (!after)
        g_log->computed.push_back(node);
}

// An angled blur at an angle off the axes of a node of `side` pixels square,
// input a not tiling across the blur (wrap 0, or 2 for y when the blur runs
// mainly along y): the input is sheared so that the blur runs along the
// rows of a blur image (rows along x when the blur runs mainly along x),
// once with the shear's rows lined up at one edge and once at the other;
// each is blurred with a box along its rows, and each pixel reads, through
// the inverse shear, the one whose column lies nearer the middle. Without
// tiling, rows beyond the ends repeat the end row; tiling along the blur,
// they come round from the other end, one turn moving the column by the
// shear.
struct AngledBlur {
    int side;
    float intensity, angle;
    unsigned wrap;

    Vec4 operator()(float u, float v, const Inputs& in) const
    {
        const float w = float(side);
        const float length = intensity / 256.0f;
        const float lx = std::max(length - 0.5f / w, 0.0f), ly = std::max(length - 0.5f / w, 0.0f);
        const float dx = std::cos(twoPi * angle) * lx, dy = std::sin(twoPi * angle) * ly;
        const bool horizontal = std::fabs(dy) < std::fabs(dx);
        const double radius = std::min(double(std::fabs((horizontal ? dx : dy) * w)), double(side));
        const double f = horizontal ? -dy / dx : dx / dy;
        const double c = 0.5 - (f + 1) / 2;
        // (x', y') = (u, v, 1) x rows.
        const double shear[9] = {1, 0, 0, f, 1, 0, -f / 2, 0, 1};
        const double shearBack[9] = {1, 0, 0, -f, 1, 0, f / 2, 0, 1};
        const double across[9] = {0, 1, 0, -1, f, 0, 1, c, 1};
        const double acrossBack[9] = {f, -1, 0, 1, 0, 0, c, 1, 1};
        const double* s = horizontal ? across : shear;
        const double* t = horizontal ? acrossBack : shearBack;
        const bool tilesAlong = horizontal ? (wrap & 1) != 0 : (wrap & 2) != 0;

        // Texel (i, j) of the sheared image of round k, i clamped to it.
        auto sheared = [&](int k, int i, int j) {
            i = std::clamp(i, 0, side - 1);
            const double bu = (i + 0.5) / side - (k == 0 ? 1 : -1) * std::fabs(f) / 2, bv = (j + 0.5) / side;
            return in.a.sample(float(bu * s[0] + bv * s[3] + s[6]), float(bu * s[1] + bv * s[4] + s[7]), wrap);
        };
        // Row j of round k at column position bu, linear between texels.
        auto row = [&](int k, double bu, int j) {
            const double x = bu * side - 0.5;
            const int i = int(std::floor(x));
            return mix(sheared(k, i, j), sheared(k, i + 1, j), float(x - i));
        };
        // The box along the rows around row j; `part` picks the rows inside
        // (0), those past the first row (1) or past the last (2).
        auto box = [&](int k, double bu, int j, int part) {
            const int whole = int(std::floor(radius));
            double sum[4] = {0, 0, 0, 0};
            for (int d = -whole - 1; d <= whole + 1; ++d) {
                const double weight = std::abs(d) <= whole ? 1.0 : radius - whole;
                int at = j + d;
                const int where = at < 0 ? 1 : at >= side ? 2 : 0;
                if (!(weight > 0) || (tilesAlong ? where != part : part != 0))
                    continue;
                at = tilesAlong ? (at + side) % side : std::clamp(at, 0, side - 1);
                const Vec4 r = row(k, bu, at);
                for (size_t ch = 0; ch < 4; ++ch)
                    sum[ch] += weight * r[ch];
            }
            Vec4 out;
            for (size_t ch = 0; ch < 4; ++ch)
                out[ch] = float(sum[ch] / (2 * radius + 1));
            return out;
        };
        const double bu = u * t[0] + v * t[3] + t[6], bv = u * t[1] + v * t[4] + t[7];
        const int j = int(std::floor(bv * side));
        const double first = bu + std::fabs(f) / 2, second = bu - std::fabs(f) / 2;
        const bool useFirst = std::fabs(first - 0.5) <= std::fabs(second - 0.5);
        Vec4 out = box(useFirst ? 0 : 1, useFirst ? first : second, j, 0);
        if (tilesAlong) {
            const Vec4 top = box(f > 0 ? 0 : 1, (f > 0 ? first : second) - f, j, 1);
            const Vec4 bottom = box(f > 0 ? 1 : 0, (f > 0 ? second : first) + f, j, 2);
            for (size_t ch = 0; ch < 4; ++ch)
                out[ch] += top[ch] + bottom[ch];
        }
        return out;
    }
};

std::vector<KindCase> kindCases()
{
    const float s = 1.0f / 16.0f; // 2^(log2 16 - 8)
    std::vector<KindCase> cases;

    // Gradient maps: two float keys of linear interpolation (grey), two
    // packed 8-bit keys of linear interpolation (colour).
    cases.push_back({"gradient map grey", 0, 4, 0x0C, 0x00, {0, 2 | (3u << 16), 0},
                     [](float u, float v, const Inputs& in) {
                         const float g = 0.2f + 0.7f * in.a.height(u, v);
                         return Vec4{g, g, g, g};
                     },
                     floatBytes({0.0f, 0.2f, -1.0f, 1.0f, 0.9f, -1.0f}), 2});
    {
        const std::vector<uint8_t> keys = {0x00, 0x00, 255, 0, 51, 255, 0x00, 0x80,
                                           0xFF, 0xFF, 0, 204, 102, 0, 0x00, 0x80};
        cases.push_back({"gradient map colour", 1, 4, 0x0C, 0x10, {0, 2 | (1u << 16), 0},
                         [](float u, float v, const Inputs& in) {
                             const float k = 0.003921569f;
                             return mix({255 * k, 0, 51 * k, 255 * k}, {0, 204 * k, 102 * k, 0}, in.a.height(u, v));
                         },
                         keys, 2});
    }

    cases.push_back({"channel mix", 7, 4, 0x0C, 0x00, {0x03060504u, 0, 1}, [](float u, float v, const Inputs& in) {
                         const Vec4 a = in.a.sample(u, v), b = in.b.sample(u, v);
                         return Vec4{b[0], b[1], b[2], a[3]};
                     }});

    // Slope warps: input a read at an offset along b's slope.
    cases.push_back({"slope warp grey", 14, 4, 0x0C, 0x11, {0, 1, f32(1.5f), f32(0.5f), f32(2.0f)},
                     [s](float u, float v, const Inputs& in) {
                         const auto g = in.b.gradient(u, v);
                         const float d = 1.0f / imageSize;
                         return in.a.sample(u + 2.0f * 1.5f * s * d * g[0], v + 2.0f * 0.5f * s * d * g[1]);
                     }});
    cases.push_back({"slope warp colour, repeating, two unread words", 15, 4, 0x0F, 0x51,
                     {0, 1, f32(1.0f), f32(1.0f), 0xDEADBEEFu, 0xDEADBEEFu, f32(24.0f)},
                     [s](float u, float v, const Inputs& in) {
                         const auto g = in.b.gradient(u, v, 3);
                         const float d = 1.0f / imageSize;
                         return in.a.sample(u + 24.0f * s * d * g[0], v + 24.0f * s * d * g[1], 3);
                     }});

    // Emboss: the grey kind spreads its highlight and shadow values.
    cases.push_back({"emboss grey", 16, 4, 0x0C, 0x00, {0x55, 0, 1, f32(40.0f), f32(0.125f), f32(0.9f), f32(0.2f)},
                     [s](float u, float v, const Inputs& in) {
                         const auto g = in.b.gradient(u, v);
                         const float ax = std::cos(twoPi * 0.125f) * 40.0f * s, ay = std::sin(twoPi * 0.125f) * 40.0f * s;
                         const float e = g[0] * ax + g[1] * ay;
                         Vec4 t = in.a.sample(u, v);
                         for (size_t c = 0; c < 3; ++c) {
                             t[c] *= 1.0f - 0.8f * clamp01(-e);
                             t[c] = 1.0f - (1.0f - t[c]) * (1.0f - 0.9f * clamp01(e));
                         }
                         return t;
                     }});
    cases.push_back({"emboss colour, packed highlight", 17, 4, 0x0C, 0x00,
                     {0x1D, 0, 1, f32(0.3f), 0xFF336699u, f32(0.1f), f32(0.5f), f32(0.7f), f32(1.0f)},
                     [s](float u, float v, const Inputs& in) {
                         const auto g = in.b.gradient(u, v);
                         const float ax = std::cos(twoPi * 0.3f) * 5.0f * s, ay = std::sin(twoPi * 0.3f) * 5.0f * s;
                         const float e = g[0] * ax + g[1] * ay;
                         const float shadow[3] = {0.9f, 0.5f, 0.3f}; // one minus the shadow colour
                         const float light[3] = {0x99 / 255.0f, 0x66 / 255.0f, 0x33 / 255.0f};
                         Vec4 t = in.a.sample(u, v);
                         for (size_t c = 0; c < 3; ++c) {
                             t[c] *= 1.0f - shadow[c] * clamp01(-e);
                             // Screened with the highlight, whose stored alpha is 0.
                             t[c] = 1.0f - (1.0f - t[c]) * (1.0f - light[c] * clamp01(e));
                         }
                         return t;
                     }});

    // Warps along b's slope turned by an angle.
    cases.push_back({"warp grey", 18, 4, 0x01, 0x6A, {0, 1, f32(0.75f), f32(1.25f), f32(30.0f), f32(0.2f)},
                     turnedWarp(0.75f, 1.25f, 30.0f, 0.2f, 0)});
    cases.push_back({"warp colour, defaults, repeating", 19, 4, 0x18, 0x60, {0, 1}, turnedWarp(1, 1, 1, 0, 3)});

    // Offsets by b's height in a direction.
    cases.push_back({"offset grey", 24, 4, 0x0C, 0x01, {0, 1, f32(20.0f), f32(0.1f)}, directionalWarp(1, 1, 20.0f, 0.1f)});
    cases.push_back({"offset colour", 25, 4, 0x0C, 0x11, {0, 1, f32(2.0f), f32(0.5f), f32(30.0f), f32(0.6f)},
                     directionalWarp(2.0f, 0.5f, 30.0f, 0.6f)});

    cases.push_back({"sharpen grey", 26, 4, 0x0C, 0x22, {0, f32(0.5f), f32(1.0f), f32(0.8f)}, sharpen(0.4f, 0.8f)});
    cases.push_back({"sharpen colour, defaults", 27, 4, 0x0C, 0x00, {0}, sharpen(1.0f, 1.0f)});

    cases.push_back({"hue, saturation and lightness", 29, 4, 0x0C, 0x2A,
                     {0, f32(0.5f + 1.0f / 12.0f), f32(0.6f), f32(0.4f)}, [](float u, float v, const Inputs& in) {
                         return hslReference(in.a.sample(u, v), 0.5f + 1.0f / 12.0f, 0.6f, 0.4f);
                     }});

    // Normal map of a's height, both switches on (y flipped), height in alpha.
    cases.push_back({"normal map", 37, 4, 0x0C, 0x06, {0x01, 0, f32(3.0f)}, [s](float u, float v, const Inputs& in) {
                         const auto g = in.a.gradient(u, v);
                         float n[3] = {-g[0] * 3.0f * s, g[1] * 3.0f * s, 1.0f};
                         const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                         return Vec4{n[0] / len * 0.5f + 0.5f, n[1] / len * 0.5f + 0.5f, n[2] / len * 0.5f + 0.5f,
                                     in.a.height(u, v)};
                     }});

    cases.push_back({"gradient from an image grey", 38, 4, 0x0C, 0x10, {0, 1, f32(1.0f / 3.0f)},
                     [](float u, float v, const Inputs& in) { return imageGradient(u, v, in, 0, 1.0f / 3.0f, false); }});
    cases.push_back({"gradient from an image colour, along y, repeating", 39, 4, 0x0C, 0x58, {0, 1, f32(0.6f)},
                     [](float u, float v, const Inputs& in) { return imageGradient(u, v, in, 1, 0.6f, true); }});

    {
        std::vector<uint8_t> one;
        appendCurve(one, {{0.0f, 0.2f}, {1.0f, 0.8f}});
        cases.push_back({"curve grey", 44, 4, 0x0C, 0x00, {0, uint32_t(one.size()), 0},
                         [](float u, float v, const Inputs& in) {
                             const float c = 0.2f + 0.6f * in.a.sample(u, v)[0];
                             return Vec4{c, c, c, c};
                         },
                         one, 2});
        // Master, then red, green and blue straight, and alpha inverted.
        std::vector<uint8_t> five;
        appendCurve(five, {{0.0f, 0.2f}, {1.0f, 0.8f}});
        for (int i = 0; i < 3; ++i)
            appendCurve(five, {});
        appendCurve(five, {{0.0f, 1.0f}, {1.0f, 0.0f}});
        cases.push_back({"curve colour", 45, 4, 0x0C, 0x00, {0, uint32_t(five.size()), 0},
                         [](float u, float v, const Inputs& in) {
                             const Vec4 t = in.a.sample(u, v);
                             return Vec4{0.2f + 0.6f * t[0], 0.2f + 0.6f * t[1], 0.2f + 0.6f * t[2], 1.0f - t[3]};
                         },
                         five, 2});
    }
    // Kinds whose readers came first, so the table covers the whole pass table.
    cases.push_back({"blend grey, add", 2, 4, 0x0C, 0x00, {0x10, 0, 1}, [](float u, float v, const Inputs& in) {
                         const Vec4 a = in.a.sample(u, v), b = in.b.sample(u, v);
                         return Vec4{a[0] + b[0], 0, 0, 0};
                     }});
    cases.push_back({"blend colour, multiply at 0.6", 3, 4, 0x0C, 0x60, {0x30, 0, 1, f32(0.6f)},
                     [](float u, float v, const Inputs& in) {
                         const Vec4 a = in.a.sample(u, v), b = in.b.sample(u, v);
                         Vec4 out;
                         for (size_t c = 0; c < 4; ++c)
                             out[c] = b[c] + (a[c] * b[c] - b[c]) * 0.6f;
                         return out;
                     }});
    cases.push_back({"transform grey, quarter turn", 4, 4, 0x18, 0x04, {0x1Fu, 0, f32(0), f32(1), f32(-1), f32(0)},
                     [](float u, float v, const Inputs& in) { return in.a.sample(1.0f - v, u); }});
    cases.push_back({"transform colour, identity", 5, 4, 0x18, 0x04, {0x1Fu, 0, f32(1), f32(0), f32(0), f32(1)},
                     [](float u, float v, const Inputs& in) { return in.a.sample(u, v); }});
    cases.push_back({"grey-scale, weights and value", 6, 4, 0x0D, 0x50,
                     {0, f32(0.2f), f32(0.3f), f32(0.4f), f32(0.1f), f32(0.5f)}, [](float u, float v, const Inputs& in) {
                         const Vec4 t = in.a.sample(u, v);
                         const float g = (0.2f * t[0] + 0.3f * t[1] + 0.4f * t[2] + 0.1f * t[3]) * 0.5f;
                         return Vec4{g, g, g, g};
                     }});
    cases.push_back({"uniform grey", 12, 4, 0x19, 0x00, {f32(0.7f)},
                     [](float, float, const Inputs&) { return Vec4{0.7f, 0.7f, 0.7f, 0.7f}; }});
    {
        const float k = 1.0f / 255.0f;
        KindCase c{"uniform colour, packed, in a region", 13, 4, 0x1F, 0x00, {3 | (5u << 16), 9 | (2u << 16), 0x80402010u},
                   [k](float, float, const Inputs&) { return Vec4{0x10 * k, 0x20 * k, 0x40 * k, 0x80 * k}; }};
        c.region = {3, 5, 9, 2};
        cases.push_back(c);
    }
    cases.push_back({"blur grey, radius 1", 20, 4, 0x00, 0x0B, {0, f32(24.0f)}, blurred(1.0)});
    cases.push_back({"blur colour, radius 3", 21, 4, 0x00, 0x0B, {0, f32(56.0f)}, blurred(3.0)});
    cases.push_back({"angled blur grey, along y", 22, 4, 0x00, 0xD4, {0, f32(64.0f), f32(0.25f)},
                     [](float u, float v, const Inputs& in) {
                         return box([&](int tx, int ty) { return in.a.texel(tx, ty, false, false); }, texelOf(u),
                                    texelOf(v), 3.5, false);
                     }});
    cases.push_back({"angled blur colour, along x", 23, 4, 0x00, 0xD4, {0, f32(64.0f), f32(0.0f)},
                     [](float u, float v, const Inputs& in) {
                         return box([&](int tx, int ty) { return in.a.texel(tx, ty, false, false); }, texelOf(u),
                                    texelOf(v), 3.5, true);
                     }});
    // Angled blurs off the axes, through the two sheared rounds.
    cases.push_back({"angled blur colour, mainly along x", 23, 4, 0x00, 0xD4, {0, f32(64.0f), f32(0.1f)},
                     AngledBlur{16, 64.0f, 0.1f, 0}});
    cases.push_back({"angled blur grey, mainly along y backwards", 22, 4, 0x00, 0xD4, {0, f32(64.0f), f32(0.3f)},
                     AngledBlur{16, 64.0f, 0.3f, 0}});
    cases.push_back({"angled blur colour, mainly along y, tiling along it", 23, 4, 0x10, 0xD4,
                     {0, f32(64.0f), f32(0.2f)}, AngledBlur{16, 64.0f, 0.2f, 2}});
    {
        KindCase c{"angled blur colour, 8-bit", 23, 4, 0x00, 0x14, {0, f32(64.0f), f32(0.1f)},
                   AngledBlur{16, 64.0f, 0.1f, 0}};
        // Three 8-bit roundings: the sheared copy, its blur (whose results
        // the box blur lifts by half a step, so that a truncating
        // conversion would round them) and the composition.
        c.tolerance = 2.0f / 255.0f;
        cases.push_back(c);
    }
    {
        KindCase c{"angled blur colour in a region, steep shear", 23, 5, 0x04, 0xD4,
                   {0, 10 | (6u << 16), 16 | (12u << 16), f32(80.0f), f32(0.62f)}, AngledBlur{32, 80.0f, 0.62f, 0}};
        c.region = {10, 6, 16, 12};
        cases.push_back(c);
    }
    {
        // Input low and high always stored; mid and output high inline,
        // output low by default; clamped to [0, 1].
        const Vec4 lo = {0.1f, 0.2f, 0.0f, 0.0f}, hi = {0.9f, 0.8f, 1.0f, 0.5f};
        const Vec4 exponent = {1.0f, 1.5f, 0.2f, 1.0f}, outHigh = {1.0f, 0.8f, 0.6f, 1.0f};
        std::vector<uint32_t> words = {0};
        for (const Vec4* v : {&lo, &hi})
            for (float f : *v)
                words.push_back(f32(f));
        for (float f : {0.5f, 0.53125f, 0.25f, 0.5f})
            words.push_back(f32(f));
        for (float f : outHigh)
            words.push_back(f32(f));
        cases.push_back({"levels colour", 31, 4, 0x0C, 0x23, words, [=](float u, float v, const Inputs& in) {
                             const Vec4 t = in.a.sample(u, v);
                             Vec4 out;
                             for (size_t c = 0; c < 4; ++c) {
                                 const float x = clamp01((t[c] - lo[c]) / (hi[c] - lo[c]));
                                 out[c] = outHigh[c] * std::pow(x, exponent[c]);
                             }
                             return out;
                         }});
        cases.push_back({"levels grey, unclamped", 30, 4, 0x0C, 0x00, {0, f32(0.25f), f32(0.75f)},
                         [](float u, float v, const Inputs& in) {
                             const float x = (in.a.sample(u, v)[0] - 0.25f) * 2.0f;
                             return Vec4{x, x, x, x};
                         }});
    }
    // Distance to the nearest pixel of a whose mean is above one half, in
    // 1/256 of the node per unit, mapped to 1 at a seed and 0 at 100.
    cases.push_back({"distance grey", 42, 4, 0x0C, 0x01, {0, f32(100.0f)}, [](float u, float v, const Inputs& in) {
                         const int x = texelOf(u), y = texelOf(v);
                         double best = 1e30;
                         for (int sy = 0; sy < imageSize; ++sy)
                             for (int sx = 0; sx < imageSize; ++sx) {
                                 const Vec4 t = in.a.texel(sx, sy, false, false);
                                 if ((t[0] + t[1] + t[2]) / 3.0f > 0.5f)
                                     best = std::min(best, std::hypot(double(sx - x), double(sy - y)));
                             }
                         const float d = float(1.0 - best * 16.0 / 100.0);
                         return Vec4{d, d, d, d};
                     }});

    // Pattern, shape and text nodes with nothing to draw show their
    // background, inline or from input a.
    const auto constant = [](Vec4 c) { return [c](float, float, const Inputs&) { return c; }; };
    const auto imageA = [](float u, float v, const Inputs& in) { return in.a.sample(u, v); };
    cases.push_back({"pattern grey, no tree", 8, 4, 0x18, 0x10, {0, 0, f32(0.4f)}, constant({0.4f, 0, 0, 0})});
    cases.push_back({"pattern colour, no tree, background input", 9, 4, 0x18, 0x30, {0, 0, 0}, imageA});
    cases.push_back({"shape grey, no shapes", 10, 4, 0x18, 0x20, {0, f32(0.3f)}, constant({0.3f, 0, 0, 0})});
    cases.push_back({"shape colour, no shapes, background input", 11, 4, 0x18, 0x60, {0, 0}, imageA});
    cases.push_back({"text grey, no text", 34, 4, 0x18, 0x40, {0, 0, 0, f32(0.35f)}, constant({0.35f, 0, 0, 0})});
    cases.push_back({"text colour, no text", 35, 4, 0x18, 0x40, {0, 0, 0, f32(0.1f), f32(0.2f), f32(0.3f), f32(0.4f)},
                     constant({0.1f, 0.2f, 0.3f, 0.4f})});
    cases.push_back({"host image grey", 32, 4, 0x08, 0xC0, {16},
                     [](float u, float v, const Inputs& in) { return Vec4{in.a.sample(u, v)[0], 0, 0, 0}; }});
    cases.push_back({"host image colour", 33, 4, 0x08, 0xC0, {16},
                     [](float u, float v, const Inputs& in) { return in.a.sample(u, v); }});

    // A region away from the origin limits the drawing to x, y, width and
    // height; the node is larger than its inputs.
    {
        const auto warp = [s](float u, float v, const Inputs& in) {
            const auto g = in.b.gradient(u, v);
            const float d = 1.0f / imageSize;
            return in.a.sample(u + 2.0f * 1.5f * s * d * g[0], v + 2.0f * 0.5f * s * d * g[1]);
        };
        KindCase square{"slope warp colour in a region", 15, 5, 0x0C, 0x91,
                        {0, 1, 8 | (8u << 16), 16 | (16u << 16), f32(1.5f), f32(0.5f), f32(2.0f)}, warp};
        square.region = {8, 8, 16, 16};
        cases.push_back(square);
        KindCase tall{"slope warp colour in a tall region", 15, 5, 0x0C, 0x91,
                      {0, 1, 20 | (8u << 16), 8 | (16u << 16), f32(1.5f), f32(0.5f), f32(2.0f)}, warp};
        tall.region = {20, 8, 8, 16};
        cases.push_back(tall);
    }
    return cases;
}

// The nodes a kind reads, as the dependency list names them.
std::vector<uint32_t> inputsOf(unsigned kind)
{
    switch (kind) {
    case 2: case 3: case 7: case 14: case 15: case 16: case 17: case 18: case 19: case 24: case 25: case 38:
    case 39: case 43:
        return {0, 1};
    case 8: case 10: case 12: case 13: case 32: case 33: case 34: case 35:
        return {};
    default:
        return {0};
    }
}

class NodeKindRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(openDeviceContext(context));
        log.inputs.a.pixels = randomFloats(size_t(4) * imageSize * imageSize, 17);
        log.inputs.b.pixels = randomFloats(size_t(4) * imageSize * imageSize, 29);
        g_log = &log;
        lib().sorbexContextSetCallback(context, 9, reinterpret_cast<sorbex_callback>(onLock));
    }
    void TearDown() override
    {
        for (uint32_t& name : log.textures)
            if (name) {
                GLuint n = name;
                glDeleteTextures(1, &n);
            }
        EXPECT_EQ(lib().sorbexContextRelease(context), 0u);
        g_log = nullptr;
    }
    static EngineLibrary& lib() { return EngineLibrary::instance(); }

    // The binary of one case: nodes 0 and 1 the host images, node 2 the
    // case's node, its output float.
    static BinaryBuilder binaryOf(const KindCase& c, uint32_t dataOffset)
    {
        BinaryBuilder b;
        b.initialValues = {0, 0, 0, 0};
        for (uint32_t i = 0; i < 2; ++i) {
            BinaryInput image;
            image.type = SORBEX_TYPE_IMAGE;
            image.valueSlot = uint16_t(16 + 2 * i);
            image.uid = 1 + i;
            image.affected = {i};
            b.inputs.push_back(image);
            b.nodes.push_back({nodeRecord(33, 4, 4, 0x08, 0xC0, {16 + 2 * i}), {}, false});
        }
        std::vector<uint32_t> words = c.words;
        if (c.dataWord >= 0)
            words[size_t(c.dataWord)] = dataOffset;
        std::vector<uint8_t> record = nodeRecord(c.kind, c.log2Size, c.log2Size, c.byte2, c.byte3, words);
        b.nodes.push_back({record, inputsOf(c.kind), false});
        b.constantData = c.data;
        const bool colour = (c.kind & 1) != 0;
        b.outputs.push_back({7, uint8_t(colour ? 64 : 76), 1, false, SORBEX_TYPE_IMAGE, 2});
        return b;
    }

    static std::vector<uint8_t> bytesOf(const KindCase& c)
    {
        uint32_t dataOffset = 0;
        if (c.dataWord >= 0)
            dataOffset = constantDataOffset(binaryOf(c, 0).build());
        return binaryOf(c, dataOffset).build();
    }

    // Renders the case's node; its pixels as RGBA floats, or empty.
    std::vector<float> render(const KindCase& c, uint32_t* result = nullptr)
    {
        const AlignedBytes bytes(bytesOf(c));
        engine_handle* handle = nullptr;
        EXPECT_EQ(lib().sorbexHandleInit(&handle, context, bytes.data(), bytes.size(), nullptr), 0u);
        if (!handle)
            return {};
        EXPECT_EQ(lib().sorbexHandlePushOutputs(handle, 0, nullptr, 0, nullptr), 0u);
        EXPECT_EQ(lib().sorbexHandleStart(handle, 0), 0u);
        uint32_t name = 0;
        const uint32_t got = lib().sorbexHandleGetOutputs(handle, 0, 0, 1, &name);
        if (result)
            *result = got;
        std::vector<float> pixels;
        if (got == 0 && name) {
            const size_t side = size_t(1) << c.log2Size;
            pixels = takeRgbaFloat(name, side * side);
        }
        EXPECT_EQ(lib().sorbexHandleRelease(handle), 0u);
        return pixels;
    }

    void expectMatches(const KindCase& c)
    {
        uint32_t result = ~0u;
        const std::vector<float> pixels = render(c, &result);
        ASSERT_EQ(result, 0u) << c.name << ": the output is computed";
        ASSERT_FALSE(pixels.empty()) << c.name;
        const int side = 1 << c.log2Size;
        const bool colour = (c.kind & 1) != 0;
        const bool region = c.region[2] > 0;
        int checked = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                if (region && (x < c.region[0] || y < c.region[1] || x >= c.region[0] + c.region[2] ||
                               y >= c.region[1] + c.region[3]))
                    continue;
                const Vec4 want = c.reference((x + 0.5f) / float(side), (y + 0.5f) / float(side), log.inputs);
                const float* got = &pixels[size_t(y * side + x) * 4];
                for (int ch = 0; ch < (colour ? 4 : 1); ++ch)
                    ASSERT_NEAR(got[ch], want[size_t(ch)], c.tolerance)
                        << c.name << " pixel " << x << "," << y << " channel " << ch;
                ++checked;
            }
        EXPECT_GT(checked, 0) << c.name;
    }

    engine_context* context = nullptr;
    RenderLog log;
};

// With TEV_WRITE_ENGINE_VALUE_SEEDS naming a folder, each case's binary that
// rendered to its reference is also written there: the seeds of the engine's
// value fuzz target (fuzz/corpus/engine_values).
TEST_F(NodeKindRender, EveryKindMatchesItsReference)
{
    const char* seeds = std::getenv("TEV_WRITE_ENGINE_VALUE_SEEDS");
    for (const KindCase& c : kindCases()) {
        SCOPED_TRACE(c.name);
        expectMatches(c);
        if (!seeds || HasFailure())
            continue;
        std::string file;
        for (char ch : c.name)
            file += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        const std::vector<uint8_t> bytes = bytesOf(c);
        std::FILE* out = std::fopen((std::string(seeds) + "/" + file + ".bin").c_str(), "wb");
        ASSERT_TRUE(out) << seeds;
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
        std::fclose(out);
    }
}

// The image of `size` texels a reference function gives at texel centres.
Image imageOf(const std::function<Vec4(float, float)>& f)
{
    Image out;
    out.pixels.resize(size_t(4) * imageSize * imageSize);
    for (int y = 0; y < imageSize; ++y)
        for (int x = 0; x < imageSize; ++x) {
            const Vec4 t = f((x + 0.5f) / imageSize, (y + 0.5f) / imageSize);
            std::memcpy(&out.pixels[size_t(y * imageSize + x) * 4], t.data(), sizeof t);
        }
    return out;
}

// Node 2 warps image a along image b's slope by an intensity that a function
// reads from input 2; node 3 sharpens node 2 by twice input 3. The warp is
// switchable: at intensity 0 it shows image a and image b is never read.
TEST_F(NodeKindRender, ChainWithFunctionParametersFollowsInputChanges)
{
    using namespace Tev::Bytecode;
    BinaryBuilder b = binaryOf({"", 33, 4, 0x08, 0xC0, {16}, nullptr}, 0);
    b.nodes.pop_back();
    b.outputs.clear();
    b.initialValues = {0, 0, 0, 0, f32(0.0f), f32(0.25f)};
    for (uint32_t i = 0; i < 2; ++i) {
        BinaryInput value;
        value.type = SORBEX_TYPE_FLOAT;
        value.valueSlot = uint16_t(20 + i);
        value.uid = 10 + i;
        value.affected = {2 + i};
        b.inputs.push_back(value);
    }
    ProgramWriter warpIntensity;
    warpIntensity.emit(OpReadSlot, TypeFloat1, {}, {20});
    const uint32_t warpAt = b.addProgram(warpIntensity.bytes());
    ProgramWriter sharpenIntensity;
    const uint16_t read = sharpenIntensity.emit(OpReadSlot, TypeFloat1, {}, {21});
    sharpenIntensity.emit(OpMul, TypeFloat1, {read, sharpenIntensity.constantFloat({2.0f})});
    const uint32_t sharpenAt = b.addProgram(sharpenIntensity.bytes());
    b.nodes.push_back({nodeRecord(15, 4, 4, 0x0C, 0x12, {0, 1, f32(1.5f), f32(0.5f), warpAt}), {0, 1}, true});
    b.nodes.push_back({nodeRecord(27, 4, 4, 0x0C, 0x04, {2, sharpenAt}), {2}, false});
    b.outputs.push_back({7, 64, 1, false, SORBEX_TYPE_IMAGE, 3});
    const AlignedBytes bytes(b.build());
    engine_handle* handle = nullptr;
    ASSERT_EQ(lib().sorbexHandleInit(&handle, context, bytes.data(), bytes.size(), nullptr), 0u);

    const auto renderOutput = [&]() {
        const size_t pixelCount = size_t(imageSize) * imageSize;
        EXPECT_EQ(lib().sorbexHandlePushOutputs(handle, 0, nullptr, 0, nullptr), 0u);
        EXPECT_EQ(lib().sorbexHandleStart(handle, 0), 0u);
        uint32_t name = 0;
        EXPECT_EQ(lib().sorbexHandleGetOutputs(handle, 0, 0, 1, &name), 0u);
        return name ? takeRgbaFloat(name, pixelCount, -1.0f) : std::vector<float>(4 * pixelCount, -1.0f);
    };
    const auto expectSharpened = [&](const std::vector<float>& got, const Image& warped, float amount,
                                     const char* step) {
        const float d = 1.0f / imageSize;
        for (int y = 0; y < imageSize; ++y)
            for (int x = 0; x < imageSize; ++x) {
                const float u = (x + 0.5f) * d, v = (y + 0.5f) * d;
                const Vec4 t = warped.sample(u, v);
                const Vec4 l = warped.sample(u - d, v), r = warped.sample(u + d, v);
                const Vec4 up = warped.sample(u, v - d), dn = warped.sample(u, v + d);
                for (size_t c = 0; c < 4; ++c) {
                    const float want = t[c] + amount * (t[c] - 0.5f * (l[c] + r[c])) +
                                       amount * (t[c] - 0.5f * (up[c] + dn[c]));
                    ASSERT_NEAR(got[size_t(y * imageSize + x) * 4 + c], want, 1e-3f)
                        << step << " pixel " << x << "," << y << " channel " << c;
                }
            }
    };
    const Inputs& in = log.inputs;
    const auto warpedBy = [&](float intensity) {
        return imageOf([&](float u, float v) {
            const auto g = in.b.gradient(u, v);
            const float k = intensity / 16.0f / imageSize;
            return in.a.sample(u + 1.5f * k * g[0], v + 0.5f * k * g[1]);
        });
    };

    expectSharpened(renderOutput(), in.a, 0.5f, "intensity 0");
    EXPECT_EQ(log.locks[1], 0) << "a warp of intensity 0 does not read its second input";

    const float intensity = 24.0f;
    ASSERT_EQ(lib().sorbexHandlePushSetInput(handle, 0, 2, SORBEX_TYPE_FLOAT, &intensity, nullptr), 0u);
    expectSharpened(renderOutput(), warpedBy(24.0f), 0.5f, "intensity 24");
    EXPECT_GT(log.locks[1], 0);

    const float amount = 0.1f;
    ASSERT_EQ(lib().sorbexHandlePushSetInput(handle, 0, 3, SORBEX_TYPE_FLOAT, &amount, nullptr), 0u);
    expectSharpened(renderOutput(), warpedBy(24.0f), 0.2f, "sharpen 0.2");
    EXPECT_EQ(lib().sorbexHandleRelease(handle), 0u);
}

// A switchable warp of intensity 0 whose first input is an inline curve
// node: the curve is drawn straight into the warp's larger target rather
// than computed on its own and copied.
TEST_F(NodeKindRender, SwitchableNodeForwardsToItsInlineInput)
{
    lib().sorbexContextSetCallback(context, 12, reinterpret_cast<sorbex_callback>(onGpuWork));
    BinaryBuilder b = binaryOf({"", 33, 4, 0x08, 0xC0, {16}, nullptr}, 0);
    b.nodes.pop_back();
    b.outputs.clear();
    // A curve with a corner at 0.5, so that drawing it at 16 x 16 and
    // scaling up differs from drawing it at 32 x 32.
    std::vector<uint8_t> curve;
    appendCurve(curve, {{0.0f, 0.0f}, {0.5f, 0.9f}, {1.0f, 1.0f}});
    b.constantData = curve;
    const auto build = [&](uint32_t dataAt) {
        BinaryBuilder g = b;
        g.nodes.push_back({nodeRecord(44, 4, 4, 0x8C, 0x00, {0, uint32_t(curve.size()), dataAt}), {0}, false});
        g.nodes.push_back({nodeRecord(14, 5, 5, 0x0C, 0x01, {2, 1, f32(0.0f)}), {2, 1}, true});
        g.outputs.push_back({7, 76, 1, false, SORBEX_TYPE_IMAGE, 3});
        return g.build();
    };
    const AlignedBytes bytes(build(constantDataOffset(build(0))));
    engine_handle* handle = nullptr;
    ASSERT_EQ(lib().sorbexHandleInit(&handle, context, bytes.data(), bytes.size(), nullptr), 0u);
    ASSERT_EQ(lib().sorbexHandlePushOutputs(handle, 0, nullptr, 0, nullptr), 0u);
    ASSERT_EQ(lib().sorbexHandleStart(handle, 0), 0u);
    uint32_t name = 0;
    ASSERT_EQ(lib().sorbexHandleGetOutputs(handle, 0, 0, 1, &name), 0u);
    const int side = 32;
    const std::vector<float> pixels = takeRgbaFloat(name, size_t(side) * side);
    EXPECT_EQ(lib().sorbexHandleRelease(handle), 0u);

    EXPECT_EQ(log.computed, (std::vector<uint32_t>{0, 3})) << "the image, then the warp drawing the curve";
    EXPECT_EQ(log.locks[1], 0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const float t = log.inputs.a.sample((x + 0.5f) / side, (y + 0.5f) / side)[0];
            const float want = t < 0.5f ? 1.8f * t : 0.8f + 0.2f * t;
            ASSERT_NEAR(pixels[size_t(y * side + x) * 4], want, 1e-3f) << x << "," << y;
        }
}

// Gradient keys as anyone may write them: the table's pairs are placed by
// signed texel arithmetic, so a key left of 0 ends before the first unwritten
// texel and writes nothing, its colour still reaching the pair after it; a
// key without a position is passed over. Each grey float result is a
// straight ramp of the height, value = at0 + (at1 - at0) x height.
TEST_F(NodeKindRender, GradientKeysOutsideTheirRangeFollowTheTableRule)
{
    const float nan = std::nanf("");
    const float inf = HUGE_VALF;
    struct KeyCase {
        const char* name;
        std::vector<float> keys; // position, value, interpolation (-1: linear)
        float at0, at1;
    };
    const std::vector<KeyCase> cases = {
        // The virtual key at 0 and the key at -0.5 write nothing; the pair
        // from -0.5 to 1 starts at texel 0 as if its left key were at 0:
        // s(k) = k / (c x 1.5).
        {"a key at -0.5", {-0.5f, 0.2f, -1.0f, 1.0f, 0.9f, -1.0f}, 0.2f, 0.2f + 0.7f / 1.5f},
        {"a key at 0", {0.0f, 0.2f, -1.0f, 1.0f, 0.9f, -1.0f}, 0.2f, 0.9f},
        {"a key at 1.5", {0.0f, 0.2f, -1.0f, 1.5f, 0.9f, -1.0f}, 0.2f, 0.2f + 0.7f / 1.5f},
        {"every key left of 0", {-0.5f, 0.3f, -1.0f, -0.2f, 0.6f, -1.0f}, 0.6f, 0.6f},
        // From minus infinity the step is 0: the left key's value throughout.
        {"a key at minus infinity", {-inf, 0.2f, -1.0f, 1.0f, 0.9f, -1.0f}, 0.2f, 0.2f},
        {"a key at -1e30", {-1e30f, 0.2f, -1.0f, 1.0f, 0.9f, -1.0f}, 0.2f, 0.2f},
        // The virtual key at 0 takes the first key's value all the same.
        {"a key without a position", {nan, 0.5f, -1.0f, 1.0f, 0.9f, -1.0f}, 0.5f, 0.9f},
    };
    for (const KeyCase& k : cases) {
        SCOPED_TRACE(k.name);
        const uint32_t count = uint32_t(k.keys.size() / 3);
        const KindCase c{k.name, 0, 4, 0x0C, 0x00, {0, count | (3u << 16), 0},
                         [&k](float u, float v, const Inputs& in) {
                             const float g = k.at0 + (k.at1 - k.at0) * in.a.height(u, v);
                             return Vec4{g, g, g, g};
                         },
                         floatBytes(k.keys), 2};
        expectMatches(c);
    }
}

// The colour distance takes, at each pixel, image b's colour at one of the
// nearest seeds of image a (several may lie at the same distance).
TEST_F(NodeKindRender, ColourDistanceShowsTheColourOfANearestSeed)
{
    const KindCase c{"distance colour", 43, 4, 0x0C, 0x05, {0, 1, f32(100.0f)}, nullptr};
    uint32_t result = ~0u;
    const std::vector<float> pixels = render(c, &result);
    ASSERT_EQ(result, 0u);
    ASSERT_EQ(pixels.size(), size_t(4) * imageSize * imageSize);
    EXPECT_EQ(nearestSeedColours(pixels, log.inputs), "");
}


// Blurs and distances draw whole textures and then keep to the node's
// region: inside it a node shows what it shows without one, outside it
// nothing, whatever the pooled target held before (the renders before this
// one leave their textures in the pool).
TEST_F(NodeKindRender, BlursAndDistancesKeepToTheirRegion)
{
    const uint32_t at = 3 | (5u << 16), extent = 9 | (7u << 16);
    struct RegionCase {
        KindCase whole, limited;
    };
    const auto pair = [&](const std::string& name, unsigned kind, uint8_t byte2, uint8_t byte3, uint8_t regionByte2,
                          uint8_t regionByte3, std::vector<uint32_t> inputs, std::vector<uint32_t> params) {
        std::vector<uint32_t> words = inputs, regioned = inputs;
        regioned.push_back(at);
        regioned.push_back(extent);
        words.insert(words.end(), params.begin(), params.end());
        regioned.insert(regioned.end(), params.begin(), params.end());
        return RegionCase{{name, kind, 4, byte2, byte3, words, nullptr},
                          {name + " in a region", kind, 4, uint8_t(byte2 | regionByte2), uint8_t(byte3 | regionByte3),
                           regioned, nullptr}};
    };
    const std::vector<RegionCase> cases = {
        pair("blur grey", 20, 0x00, 0x0B, 0x04, 0, {0}, {f32(24.0f)}),
        pair("blur colour", 21, 0x00, 0x0B, 0x04, 0, {0}, {f32(56.0f)}),
        pair("angled blur grey", 22, 0x00, 0xD4, 0x04, 0, {0}, {f32(64.0f), f32(0.25f)}),
        pair("angled blur colour", 23, 0x00, 0xD4, 0x04, 0, {0}, {f32(64.0f), f32(0.1f)}),
        pair("distance grey", 42, 0x0C, 0x01, 0, 0x80, {0}, {f32(100.0f)}),
        pair("distance colour", 43, 0x0C, 0x05, 0, 0x80, {0, 1}, {f32(100.0f)}),
    };
    const int x0 = 3, y0 = 5, x1 = 3 + 9, y1 = 5 + 7;
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(c.limited.name);
        const std::vector<float> whole = render(c.whole);
        const std::vector<float> limited = render(c.limited);
        ASSERT_EQ(whole.size(), size_t(4) * imageSize * imageSize);
        ASSERT_EQ(limited.size(), whole.size());
        const int channels = (c.whole.kind & 1) ? 4 : 1;
        for (int y = 0; y < imageSize; ++y)
            for (int x = 0; x < imageSize; ++x) {
                const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
                for (int ch = 0; ch < channels; ++ch) {
                    const size_t i = size_t(y * imageSize + x) * 4 + size_t(ch);
                    ASSERT_NEAR(limited[i], inside ? whole[i] : 0.0f, 1e-6f) << "pixel " << x << "," << y;
                }
            }
    }
}

} // namespace

// Small builders of texture requests, float pixel regions and random
// pixels shared by the GPU pass tests, and the read-back of their results.
#pragma once

#include "engine/gl/pixel_format.h"

#include <epoxy/gl.h>

#include <random>
#include <vector>

namespace Tev::Test {

inline sorbex::texture_desc desc(uint8_t format, unsigned log2w, unsigned log2h, uint8_t usage = 0x03)
{
    sorbex::texture_desc d;
    d.log2_width = uint8_t(log2w);
    d.log2_height = uint8_t(log2h);
    d.format = format;
    d.usage = usage;
    d.mip_count = 1;
    return d;
}

// Tightly packed 32-bit float pixels of one or four channels.
inline sorbex::pixel_region floatRegion(unsigned channels, unsigned log2w, unsigned log2h)
{
    sorbex::pixel_region r;
    r.log2_width = uint8_t(log2w);
    r.log2_height = uint8_t(log2h);
    r.format = channels == 4 ? sorbex::format_rgba32f : sorbex::format_r32f;
    r.row_pitch = size_t(channels) * 4 << log2w;
    return r;
}

// Uniform values in [0, 1).
inline std::vector<float> randomFloats(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<float> v(count);
    for (auto& f : v)
        f = value(random);
    return v;
}

// Level 0 of a 2D texture as float RGBA; `fill` stays where GL writes nothing.
inline std::vector<float> readRgbaFloat(GLuint name, size_t pixelCount, float fill = 0.0f)
{
    std::vector<float> out(4 * pixelCount, fill);
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

// An output texture the engine handed over is the caller's: read it back,
// then delete it.
inline std::vector<float> takeRgbaFloat(GLuint name, size_t pixelCount, float fill = 0.0f)
{
    std::vector<float> out = readRgbaFloat(name, pixelCount, fill);
    glDeleteTextures(1, &name);
    return out;
}

} // namespace Tev::Test

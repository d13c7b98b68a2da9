// Test images for block-compressed and mip-chain outputs, the CPU box
// reduction they are checked against, and OpenGL's own decoder of S3TC and
// RGTC blocks as the independent reader of encoded levels.
#pragma once

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace Tev::Test {

// 8-bit RGBA pixels, red first.
struct RgbaImage {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<uint8_t> pixels;
    uint8_t at(unsigned x, unsigned y, unsigned c) const { return pixels[(size_t(y) * width + x) * 4 + c]; }
};

// A smooth gradient with noise, a hard-edged disc and hard stripes, and an
// alpha ramp: what a photograph-like output gives the encoder.
inline RgbaImage naturalImage(unsigned width, unsigned height, unsigned seed)
{
    RgbaImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 4.0f);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            const float u = (x + 0.5f) / width, v = (y + 0.5f) / height;
            float rgb[3] = {40 + 170 * u, 60 + 120 * v, 200 - 150 * u * v};
            const float dx = u - 0.6f, dy = v - 0.4f;
            if (dx * dx + dy * dy < 0.04f) {
                rgb[0] = 230;
                rgb[1] = 40 + 30 * u;
                rgb[2] = 30;
            }
            if (int(u * 10) % 3 == 0 && v > 0.7f) {
                rgb[0] *= 0.3f;
                rgb[1] *= 0.3f;
                rgb[2] *= 0.3f;
            }
            uint8_t* p = &image.pixels[(size_t(y) * width + x) * 4];
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t(std::clamp(rgb[c] + noise(random), 0.0f, 255.0f) + 0.5f);
            p[3] = uint8_t(std::clamp(80 + 175 * v + noise(random), 0.0f, 255.0f) + 0.5f);
        }
    }
    return image;
}

// The next mip level: the rounded average of each 2x2 (or 2x1) group.
inline RgbaImage boxReduce(const RgbaImage& level)
{
    RgbaImage next;
    next.width = std::max(level.width / 2, 1u);
    next.height = std::max(level.height / 2, 1u);
    next.pixels.resize(size_t(next.width) * next.height * 4);
    const unsigned fx = level.width > 1 ? 2 : 1, fy = level.height > 1 ? 2 : 1;
    for (unsigned y = 0; y < next.height; ++y)
        for (unsigned x = 0; x < next.width; ++x)
            for (unsigned c = 0; c < 4; ++c) {
                unsigned sum = 0;
                for (unsigned j = 0; j < fy; ++j)
                    for (unsigned i = 0; i < fx; ++i)
                        sum += level.at(x * fx + i, y * fy + j, c);
                const unsigned n = fx * fy;
                next.pixels[(size_t(y) * next.width + x) * 4 + c] = uint8_t((sum + n / 2) / n);
            }
    return next;
}

inline std::vector<RgbaImage> boxChain(const RgbaImage& top, unsigned levels)
{
    std::vector<RgbaImage> chain{top};
    while (chain.size() < levels)
        chain.push_back(boxReduce(chain.back()));
    return chain;
}

// Peak signal-to-noise ratio over the channels of the mask (bit 0 red).
inline double psnr(const RgbaImage& a, const RgbaImage& b, unsigned mask)
{
    double sum = 0;
    size_t count = 0;
    for (size_t p = 0; p < a.pixels.size() / 4; ++p)
        for (unsigned c = 0; c < 4; ++c)
            if (mask & (1u << c)) {
                const double d = double(a.pixels[p * 4 + c]) - double(b.pixels[p * 4 + c]);
                sum += d * d;
                ++count;
            }
    const double mse = sum / double(count ? count : 1);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}
// A GL_RGBA8 texture holding the image, as a host lends it to the engine.
inline GLuint uploadImage(const RgbaImage& image)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(image.width), GLsizei(image.height), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, image.pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}


inline RgbaImage readLevel(GLuint name, unsigned level)
{
    RgbaImage image;
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, GLint(level), GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, GLint(level), GL_TEXTURE_HEIGHT, &h);
    image.width = unsigned(w);
    image.height = unsigned(h);
    image.pixels.resize(size_t(w) * size_t(h) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (!image.pixels.empty())
        glGetTexImage(GL_TEXTURE_2D, GLint(level), GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return image;
}

// Hands encoded block bytes to OpenGL as a compressed level and reads the
// decoded pixels back.
inline RgbaImage decodeBlocks(GLenum internalFormat, unsigned width, unsigned height, const uint8_t* bytes,
                              size_t size)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, internalFormat, GLsizei(width), GLsizei(height), 0, GLsizei(size),
                           bytes);
    RgbaImage image = readLevel(name, 0);
    glDeleteTextures(1, &name);
    return image;
}

} // namespace Tev::Test

// Block-compressed outputs: sample offsets and grids, atlas layouts, small
// images repeated across their one block, levels placed through the atlas,
// and photograph-like outputs delivered through the library. Every encoded
// level is decoded by OpenGL's own S3TC and RGTC readers.
#include "ImageInputRecord.h"
#include "BinaryBuilder.h"
#include "BlockImages.h"
#include "DeviceContext.h"
#include "EngineLibrary.h"
#include "GlEngineFixture.h"
#include "GlTestContext.h"

#include "engine/api/SorbexEngine.h"
#include "engine/gl/block_compression.h"
#include "engine/gl/pass_blocks.h"
#include "engine/gl/texture_pool.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace Tev::Test;
using namespace sorbex;

namespace {

GLenum glFormatOf(uint8_t format)
{
    // The premultiplied formats share the block layout of their plain partners and differ only in
    // the colours stored, so they decode under the same OpenGL format. Anything not listed, BC5
    // included, falls to the two-channel reader.
    switch (format) {
    case format_bc1: return GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
    case format_dxt2:
    case format_bc2: return GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
    case format_dxt4:
    case format_bc3: return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    case format_bc4: return GL_COMPRESSED_RED_RGTC1;
    default: return GL_COMPRESSED_RG_RGTC2;
    }
}

// The channels each format keeps, bit 0 red.
unsigned keptChannels(uint8_t format)
{
    // BC1 is decoded as RGBA, but its alpha is left out of the comparisons. The default covers the
    // BC2, BC3, DXT2 and DXT4 formats, which hold all four channels.
    switch (format) {
    case format_bc1: return 7;
    case format_bc4: return 1;
    case format_bc5: return 3;
    default: return 15;
    }
}

// Each 4x4 block (or the whole of a smaller image) filled with its mean.
RgbaImage blockMeans(const RgbaImage& image)
{
    // Serves as the quality floor for small levels: an encoder that wrote one colour per block
    // could do no better than this image.
    RgbaImage flat = image;
    for (unsigned by = 0; by < image.height; by += 4)
        for (unsigned bx = 0; bx < image.width; bx += 4)
            for (unsigned c = 0; c < 4; ++c) {
                // The count n advances together with x, so a block cut off by a small image is
                // averaged over the pixels it really has: 16 for a full block, 2 for a 2x1 image.
                unsigned sum = 0, n = 0;
                for (unsigned y = by; y < std::min(by + 4, image.height); ++y)
                    for (unsigned x = bx; x < std::min(bx + 4, image.width); ++x, ++n)
                        sum += image.at(x, y, c);
                // Adding n / 2 before the division rounds to nearest: values 1 and 2 sum to 3, and
                // (3 + 1) / 2 gives 2.
                for (unsigned y = by; y < std::min(by + 4, image.height); ++y)
                    for (unsigned x = bx; x < std::min(bx + 4, image.width); ++x)
                        flat.pixels[(size_t(y) * image.width + x) * 4 + c] = uint8_t((sum + n / 2) / n);
            }
    return flat;
}

} // namespace

TEST(BlockLayout, SampleOffsetsAddressPixelCentresAndGridsKeepOneBlock)
{
    const float sizes[3][2] = {{1.0f, 1.0f}, {0.25f, 0.5f}, {1.0f / 64, 1.0f / 32}};
    for (const auto& size : sizes) {
        float offsets[32];
        block_sample_offsets(size[0], size[1], offsets);
        for (unsigned i = 0; i < 16; ++i) {
            const unsigned x = i % 4, y = i / 4;
            // The centre of pixel x among four is (x + 0.5) / 4, written as (2x + 1) / 8 and
            // scaled by the block's extent. For extent 0.25 and x = 3 that is 0.25 * 7 / 8 =
            // 0.21875.
            EXPECT_FLOAT_EQ(offsets[2 * i], size[0] * (2 * x + 1) / 8.0f) << "pixel " << i;
            EXPECT_FLOAT_EQ(offsets[2 * i + 1], size[1] * (2 * y + 1) / 8.0f) << "pixel " << i;
        }
    }
    // Each row holds log2 width and height of the image, then those of its grid with one pixel per
    // 4x4 block. 1024x16 pixels need 256x4 blocks, so 10 and 4 become 8 and 2; sides of 4 pixels
    // or fewer stay at one block, log2 0.
    const unsigned grids[][4] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 2, 0, 0}, {3, 2, 1, 0}, {10, 4, 8, 2}};
    for (const auto& g : grids) {
        const texture_desc grid = block_grid_desc(g[0], g[1]);
        EXPECT_EQ(grid.log2_width, g[2]) << g[0] << "x" << g[1];
        EXPECT_EQ(grid.log2_height, g[3]) << g[0] << "x" << g[1];
        EXPECT_EQ(grid.format, format_rgba8);
    }
}

TEST(BlockLayout, AtlasRectanglesFitApartAndAlignToTheirLevels)
{
    for (unsigned b = 0; b <= 12; ++b) {
        for (unsigned c = 0; c <= 12; ++c) {
            // Asking for 255 levels must be cut to the full chain, which ends at 1x1: the larger
            // log2 side plus one.
            const mip_atlas_layout layout = plan_mip_atlas(b, c, 255);
            ASSERT_EQ(layout.levels, std::max(b, c) + 1);
            // The atlas has the size of its mode: half the width when both
            // sides exceed 8, else one side doubled for chains of more than
            // three levels; small images whose 4x4 rectangles do not fit
            // that size get the least power of two that holds them.
            const unsigned n = layout.levels;
            // No side may be below 4 pixels, the width of one block. For example 256x8 has 9
            // levels and a height of at most 8, so its width doubles to 512 and its height stays
            // 8.
            unsigned expectW = std::max(b, 2u), expectH = std::max(c, 2u);
            if (b > 3 && c > 3)
                expectW = b - 1;
            else if (c <= 3)
                expectW += n > 3 ? 1 : 0;
            else
                expectH += n > 3 ? 1 : 0;
            int32_t extentX = 0, extentY = 0;
            // Level 0 has no rectangle in the atlas, so the loops over rectangles start at 1. A
            // 1x1 image has no lower level at all, keeps extents of 0 and still expects a 4x4
            // atlas.
            for (unsigned i = 1; i < n; ++i) {
                extentX = std::max(extentX, layout.corner[i][0] + int32_t(std::max(layout.level_size[i][0], 4u)));
                extentY = std::max(extentY, layout.corner[i][1] + int32_t(std::max(layout.level_size[i][1], 4u)));
            }
            // Images beyond 8 pixels always fit the size of their mode.
            if (std::max(b, c) > 3) {
                // This has to be tested before the sides are grown below, or the growth would hide
                // a large image whose levels overflow the size of its mode.
                EXPECT_LE(extentX, int32_t(1) << expectW) << b << "," << c;
                EXPECT_LE(extentY, int32_t(1) << expectH) << b << "," << c;
            }
            // Only small images get here with something left to grow. A 4x4 image has levels of
            // 2x2 and 1x1, each taking a whole 4x4 rectangle, so a 4x4 atlas cannot hold both and
            // one side must reach 8.
            while ((int32_t(1) << expectW) < extentX)
                ++expectW;
            while ((int32_t(1) << expectH) < extentY)
                ++expectH;
            EXPECT_EQ(layout.log2_width, expectW) << b << "," << c;
            EXPECT_EQ(layout.log2_height, expectH) << b << "," << c;
            const int32_t aw = int32_t(1) << layout.log2_width, ah = int32_t(1) << layout.log2_height;
            struct Rect {
                int32_t x0, y0, x1, y1;
            };
            std::vector<Rect> rects;
            for (unsigned i = 1; i < layout.levels; ++i) {
                // Halving runs past zero on the shorter side, so each side is held at 1: level 3
                // of a 16x2 image is 2x1.
                const uint32_t wi = std::max((1u << b) >> i, 1u), hi = std::max((1u << c) >> i, 1u);
                ASSERT_EQ(layout.level_size[i][0], wi);
                ASSERT_EQ(layout.level_size[i][1], hi);
                const Rect r{layout.corner[i][0], layout.corner[i][1],
                             layout.corner[i][0] + int32_t(std::max(wi, 4u)),
                             layout.corner[i][1] + int32_t(std::max(hi, 4u))};
                EXPECT_TRUE(r.x0 >= 0 && r.y0 >= 0 && r.x1 <= aw && r.y1 <= ah)
                    << b << "," << c << " level " << i << " outside the atlas";
                // Repeating the source must start each rectangle at the
                // level's first pixel, and blocks must not straddle levels.
                EXPECT_EQ(r.x0 % int32_t(std::max(wi, 4u)), 0) << b << "," << c << " level " << i;
                EXPECT_EQ(r.y0 % int32_t(std::max(hi, 4u)), 0) << b << "," << c << " level " << i;
                // The rectangles are half open, so two that merely share an edge do not count as
                // overlapping; only an overlap on both axes at once is an error.
                for (const Rect& o : rects)
                    EXPECT_FALSE(r.x0 < o.x1 && o.x0 < r.x1 && r.y0 < o.y1 && o.y0 < r.y1)
                        << b << "," << c << " level " << i << " overlaps";
                rects.push_back(r);
            }
        }
    }
    // Fixed sizes that pin the three modes apart from the formula above: a 1024x1024 image gets a
    // 512x1024 atlas, 256x16 alternates between stepping down and stepping right, and 256x8 lays
    // its levels out in one row.
    const mip_atlas_layout square = plan_mip_atlas(10, 10, 11);
    EXPECT_EQ(square.log2_width, 9);
    EXPECT_EQ(square.log2_height, 10);
    const mip_atlas_layout alternating = plan_mip_atlas(8, 4, 255);
    EXPECT_GT(alternating.corner[2][1], 0) << "level 1 moves the next one down";
    EXPECT_GT(alternating.corner[3][0], 0) << "level 2 moves the next one right";
    const mip_atlas_layout row = plan_mip_atlas(8, 3, 255);
    for (unsigned i = 1; i < row.levels; ++i)
        EXPECT_EQ(row.corner[i][1], 0) << "level " << i;
}

// Gives the encoding tests a way to put an image on the GPU and to get back the decoded pixels of
// each level encoded from it. The textures go through the fixture's keep, and the encoded blocks
// are read straight from the CPU memory of the output.
class BlockEncoding : public GlEngineFixture {
protected:
    // The image must measure exactly 2^log2w by 2^log2h and be tightly packed, because the row
    // pitch is derived from log2w and not from the image: 4 << 5 = 128 bytes for 32 pixels.
    texture_view* upload(const RgbaImage& image, unsigned log2w, unsigned log2h)
    {
        pixel_region region;
        region.log2_width = uint8_t(log2w);
        region.log2_height = uint8_t(log2h);
        region.format = format_rgba8;
        region.row_pitch = size_t(4) << log2w;
        region.channel_order = channel_order_identity;
        return keep(texture_upload(*render, usage_render_target | usage_sampled, image.pixels.data(), region, 15));
    }
    // Encodes every asked level into a CPU texture and decodes each level.
    std::vector<RgbaImage> encode(uint8_t format, const texture_view& source, unsigned log2w, unsigned log2h,
                                  unsigned levels, uint8_t colourSpace = 0)
    {
        texture_desc d;
        d.log2_width = uint8_t(log2w);
        d.log2_height = uint8_t(log2h);
        d.format = format;
        // The decoding loop below reads the blocks through the texture's memory pointer, so the
        // output has to live in CPU memory.
        d.usage = usage_cpu_memory;
        // A count of 0 asks for the full chain; the loop below therefore goes by the texture's own
        // level count and not by this argument.
        d.mip_count = uint8_t(levels);
        d.colour_space = colourSpace;
        texture_view* out = keep(texture_pool_acquire(*render->textures, d, 4 | channel_request_exclusive, nullptr, 0));
        EXPECT_NE(out, nullptr);
        // A fatal assertion cannot be used in a function that returns a value, so a failed acquire
        // returns an empty list and the callers stop on their check of its size.
        if (!out)
            return {};
        // The channel mask travels beside the texture, which lets a view narrowed to one channel
        // encode that channel from a four-channel texture.
        EXPECT_TRUE(finish_compressed_output(*render, *out->texture, 15, nullptr, *source.texture, source.channel_mask));
        std::vector<RgbaImage> decoded;
        for (unsigned n = 0; n < out->texture->desc.levels(); ++n) {
            const unsigned w = std::max((1u << log2w) >> n, 1u), h = std::max((1u << log2h) >> n, 1u);
            const size_t bytes = level_bytes(format, log2w, log2h, n);
            // A level takes whole blocks, rounded up: sides of 1, 2 and 4 pixels need one block, a
            // side of 8 needs two.
            EXPECT_EQ(bytes, size_t(block_bytes(format)) * ((w + 3) / 4) * ((h + 3) / 4));
            decoded.push_back(decodeBlocks(glFormatOf(format), w, h,
                                           out->texture->memory + level_offset(format, log2w, log2h, n), bytes));
        }
        return decoded;
    }
};

// Images of at most two colours and two alphas per block, all exact in
// 5:6:5 and in 4 bits, are encoded without loss; an image smaller than a
// block must appear at the block's first pixels.
TEST_F(BlockEncoding, ImagesSmallerThanABlockRepeatAcrossItsPixels)
{
    const uint8_t formats[] = {format_bc1, format_bc2, format_bc3, format_bc4, format_bc5};
    const unsigned sizes[][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 2}, {2, 2}, {3, 1}};
    // Each value survives its quantisation: red 0x84 keeps its top five bits, 16, which expand to
    // 16 * 8 + 16 / 4 = 132 = 0x84 again, and green 0xCB keeps 50, which expands to 50 * 4 + 50 /
    // 16 = 203. The alphas repeat one hex digit and so fit 4 bits.
    const uint8_t colours[2][4] = {{0xFF, 0x00, 0x84, 0x11}, {0x21, 0xCB, 0x10, 0xEE}};
    std::mt19937 random(5);
    for (const auto& size : sizes) {
        RgbaImage image{1u << size[0], 1u << size[1], {}};
        for (unsigned p = 0; p < image.width * image.height; ++p) {
            // Colour and alpha are drawn separately, so a block can hold all four pairings and an
            // encoder that tied alpha to colour would fail. The fixed seed gives the same pixels
            // on each run.
            const auto& colour = colours[random() & 1];
            const auto& alpha = colours[random() & 1];
            image.pixels.insert(image.pixels.end(), {colour[0], colour[1], colour[2], alpha[3]});
        }
        const texture_view* source = upload(image, size[0], size[1]);
        ASSERT_NE(source, nullptr);
        for (uint8_t format : formats) {
            const std::vector<RgbaImage> decoded = encode(format, *source, size[0], size[1], 1);
            ASSERT_EQ(decoded.size(), 1u);
            const unsigned mask = keptChannels(format);
            for (unsigned p = 0; p < image.width * image.height; ++p) {
                for (unsigned c = 0; c < 4; ++c) {
                    if (mask & (1u << c)) {
                        ASSERT_NEAR(decoded[0].pixels[p * 4 + c], image.pixels[p * 4 + c], 1)
                            << "format " << int(format) << " size " << image.width << "x" << image.height
                            << " pixel " << p << " channel " << c;
                    }
                }
            }
        }
    }
}

// Colour split left and right, alpha split top and bottom: every level of
// two or more pixels keeps two exact values per block, so a level drawn
// into the wrong place of the atlas or copied from the wrong blocks shows.
TEST_F(BlockEncoding, LowerLevelsComeFromTheirPlaceInTheAtlas)
{
    const unsigned sizes[][2] = {{10, 10}, {8, 4}, {8, 3}, {2, 2}, {3, 5}, {4, 0}, {0, 3}};
    for (const auto& size : sizes) {
        RgbaImage image{1u << size[0], 1u << size[1], {}};
        for (unsigned y = 0; y < image.height; ++y)
            for (unsigned x = 0; x < image.width; ++x) {
                // On a side of one pixel the middle is 0 and the comparison alone would hold for
                // its only pixel, so the size test keeps such sides at the first value.
                const bool right = x >= image.width / 2 && image.width > 1;
                const bool low = y >= image.height / 2 && image.height > 1;
                image.pixels.insert(image.pixels.end(), {uint8_t(right ? 0x21 : 0xFF), uint8_t(right ? 0xCB : 0x00),
                                                         uint8_t(right ? 0x10 : 0x84), uint8_t(low ? 0x22 : 0xDD)});
            }
        const texture_view* plain = upload(image, size[0], size[1]);
        ASSERT_NE(plain, nullptr);
        // A float source with a GPU chain of its own is read as it is.
        texture_desc chained = plain->texture->desc;
        // Changes only the copied description: half-float pixels, a chain on the GPU, and a level
        // count of 0, which must yield the full chain as asserted below.
        chained.format = format_rgba16f;
        chained.usage = usage_render_target | usage_sampled | usage_gpu_mips;
        chained.mip_count = 0;
        const texture_view* mipped = keep(copy_to_new_target(*render, chained, *plain->texture, 15));
        ASSERT_NE(mipped, nullptr);
        ASSERT_EQ(mipped->texture->desc.levels(), std::max(size[0], size[1]) + 1);
        for (uint8_t format : {format_bc3, format_bc1, format_bc5}) {
            const unsigned levels = std::max(size[0], size[1]) + 1;
            // BC1 is encoded from the float texture with its own levels, the other two from the
            // single-level upload, so both kinds of source go through the atlas.
            const texture_view* source = format == format_bc1 ? mipped : plain;
            const std::vector<RgbaImage> decoded = encode(format, *source, size[0], size[1], 0);
            ASSERT_EQ(decoded.size(), levels);
            // The 1x1 level averages the halves and is no longer exact. Red becomes (255 + 33) / 2
            // = 144, while the nearest five-bit values are 140 and 148, 4 away on either side; the
            // tolerance of 6 leaves room for that.
            const std::vector<RgbaImage> reference = boxChain(image, levels);
            const unsigned mask = keptChannels(format);
            for (unsigned n = 0; n < levels; ++n) {
                for (size_t p = 0; p < reference[n].pixels.size() / 4; ++p) {
                    for (unsigned c = 0; c < 4; ++c) {
                        if (mask & (1u << c)) {
                            ASSERT_NEAR(decoded[n].pixels[p * 4 + c], reference[n].pixels[p * 4 + c], 6)
                                << "format " << int(format) << " size " << image.width << "x" << image.height
                                << " level " << n << " pixel " << p << " channel " << c;
                        }
                    }
                }
            }
        }
    }
}

TEST_F(BlockEncoding, GreyViewsAndPremultipliedFormatsReadTheRightValues)
{
    const RgbaImage image = naturalImage(32, 16, 3);
    const texture_view* source = upload(image, 5, 4);
    ASSERT_NE(source, nullptr);
    // BC4 of a four-channel source reads red; of a one-channel view, that channel.
    const std::vector<RgbaImage> red = encode(format_bc4, *source, 5, 4, 1);
    ASSERT_EQ(red.size(), 1u);
    EXPECT_GE(psnr(red[0], image, 1), 35.0);
    // A copy of the view over the same texture; only its mask is narrowed, to bit 1, which is
    // green, so the source stays usable with all its channels for the tests below.
    texture_view green = *source;
    green.channel_mask = 2;
    const std::vector<RgbaImage> fromGreen = encode(format_bc4, green, 5, 4, 1);
    ASSERT_EQ(fromGreen.size(), 1u);
    // The one-channel reader returns its values in red, so the expected green is moved there
    // before comparing under mask 1.
    RgbaImage greenAsRed = image;
    for (size_t p = 0; p < image.pixels.size() / 4; ++p)
        greenAsRed.pixels[p * 4] = image.pixels[p * 4 + 1];
    EXPECT_GE(psnr(fromGreen[0], greenAsRed, 1), 35.0);

    // DXT2 and DXT4 hold colour premultiplied by alpha.
    RgbaImage premultiplied = image;
    // Adding 127 rounds the product to nearest: 201 * 128 = 25728 gives 25855 / 255 = 101, where
    // plain division would give 100.
    for (size_t p = 0; p < image.pixels.size() / 4; ++p)
        for (unsigned c = 0; c < 3; ++c)
            premultiplied.pixels[p * 4 + c] = uint8_t((image.pixels[p * 4 + c] * image.pixels[p * 4 + 3] + 127) / 255);
    for (uint8_t format : {format_dxt2, format_dxt4}) {
        const std::vector<RgbaImage> decoded = encode(format, *source, 5, 4, 1);
        ASSERT_EQ(decoded.size(), 1u);
        EXPECT_GE(psnr(decoded[0], premultiplied, 7), 28.0) << int(format);
        // The absolute limit alone might also pass for colour left unmultiplied in opaque areas.
        // Being 6 dB nearer to the premultiplied image means about a quarter of the squared error,
        // and alpha is checked on its own under mask 8.
        EXPECT_GT(psnr(decoded[0], premultiplied, 7), psnr(decoded[0], image, 7) + 6.0) << int(format);
        EXPECT_GE(psnr(decoded[0], image, 8), 30.0) << int(format);
    }
}

// Decoded under the plain format, an sRGB output shows the encoded values.
TEST_F(BlockEncoding, SrgbOutputsHoldEncodedColourAtEveryLevel)
{
    const RgbaImage image = naturalImage(32, 32, 6);
    const texture_view* source = upload(image, 5, 5);
    ASSERT_NE(source, nullptr);
    // Takes the image by value and returns the changed copy. Alpha, each fourth byte, is skipped
    // because it has no transfer curve. A linear 128 becomes about 0.737 and is stored as 188.
    auto srgbOf = [](RgbaImage linear) {
        for (size_t i = 0; i < linear.pixels.size(); ++i) {
            if (i % 4 == 3)
                continue;
            const float v = linear.pixels[i] / 255.0f;
            const float srgb = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
            linear.pixels[i] = uint8_t(srgb * 255.0f + 0.5f);
        }
        return linear;
    };
    const RgbaImage encoded = srgbOf(image);
    for (uint8_t format : {format_bc1, format_bc3}) {
        const std::vector<RgbaImage> decoded = encode(format, *source, 5, 5, 2, 1);
        ASSERT_EQ(decoded.size(), 2u);
        EXPECT_GE(psnr(decoded[0], encoded, 7), 30.0) << int(format);
        // The upper limit against the linear image catches an output that skipped the encoding,
        // which a lower limit alone would not show as clearly.
        EXPECT_LT(psnr(decoded[0], image, 7), 25.0) << int(format) << ": colour left linear";
        // Lower levels average in linear light before encoding.
        EXPECT_GE(psnr(decoded[1], srgbOf(boxReduce(image)), 7), 28.0) << int(format);
    }
}

namespace {

// What the test lends to the engine and what it hears back. It lives on the test's stack, and the
// callbacks reach it through g_host, so that pointer must be set before the handle is started and
// cleared before the struct goes away.
struct Host {
    GLuint texture = 0;
    SorbexImageInput lent{};
    std::vector<uint32_t> computed;
};
Host* g_host = nullptr;

// Fills in the lent image only when no value is there yet; one that is already set is left alone.
void lendImage(engine_handle*, void*, uint32_t, const void** value, uint32_t*)
{
    if (!*value)
        *value = &g_host->lent;
}
void outputComputed(engine_handle*, uint32_t output, void*) { g_host->computed.push_back(output); }

} // namespace

// A photograph-like 256x256 image lent by the host and delivered as BC1,
// BC2, BC3, BC4 and BC5 outputs with full mip chains.
TEST(BlockOutputs, PhotographLikeOutputsDecodeCloseToTheirSourceAtEveryLevel)
{
    EngineLibrary& lib = EngineLibrary::instance();
    ASSERT_TRUE(lib.missing.empty()) << lib.missing;
    // A GL context must be current before the image is uploaded and before the device context is
    // opened on it.
    const std::string error = GlTestContext::makeCurrent();
    ASSERT_TRUE(error.empty()) << error;
    constexpr unsigned log2Size = 8;
    const RgbaImage image = naturalImage(1u << log2Size, 1u << log2Size, 11);
    Host host;
    g_host = &host;
    host.texture = uploadImage(image);
    host.lent = Tev::Test::textureRecord(host.texture);

    engine_context* context = nullptr;
    ASSERT_TRUE(Tev::Test::openDeviceContext(context));
    // Both callbacks have to be in place before the handle starts, since that is when the image is
    // lent and the outputs are reported. The casts are needed because functions of different
    // signatures are registered through one pointer type.
    lib.sorbexContextSetCallback(context, 2, reinterpret_cast<sorbex_callback>(outputComputed));
    lib.sorbexContextSetCallback(context, 9, reinterpret_cast<sorbex_callback>(lendImage));

    BinaryBuilder graph;
    graph.initialValues = {0, 0};
    BinaryInput input;
    input.type = SORBEX_TYPE_IMAGE;
    input.valueSlot = 16;
    input.uid = 70;
    input.affected = {0};
    graph.inputs.push_back(input);
    graph.nodes.push_back({nodeRecord(33, log2Size, log2Size, 0x08, 0x00, {16}), {}, false});
    struct Wanted {
        uint8_t apiFormat;
        GLenum glFormat;
        unsigned mask;
    };
    // Pairs the format number written into the binary with the OpenGL format that must decode the
    // result and the channels worth comparing. The order matters: outputs are matched to these
    // rows by index.
    const Wanted wanted[] = {{1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 7},
                             {9, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 15},
                             {17, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 15},
                             {25, GL_COMPRESSED_RED_RGTC1, 1},
                             {21, GL_COMPRESSED_RG_RGTC2, 3}};
    for (uint32_t i = 0; i < 5; ++i)
        graph.outputs.push_back({100 + i, wanted[i].apiFormat, 0, false, SORBEX_TYPE_IMAGE, 0});
    const AlignedBytes bytes(graph.build());
    engine_handle* h = nullptr;
    ASSERT_EQ(lib.sorbexHandleInit(&h, context, bytes.data(), bytes.size(), nullptr), 0u);
    const uint32_t outputs[5] = {0, 1, 2, 3, 4};
    ASSERT_EQ(lib.sorbexHandlePushOutputs(h, 0, outputs, 5, nullptr), 0u);
    ASSERT_EQ(lib.sorbexHandleStart(h, 0), 0u);
    // Each output must be reported exactly once, in the order in which it was pushed.
    EXPECT_EQ(host.computed, std::vector<uint32_t>({0, 1, 2, 3, 4}));

    const std::vector<RgbaImage> reference = boxChain(image, log2Size + 1);
    for (uint32_t i = 0; i < 5; ++i) {
        uint32_t name = 0;
        ASSERT_EQ(lib.sorbexHandleGetOutputs(h, 0, i, 1, &name), 0u);
        ASSERT_NE(name, 0u) << "output " << i;
        glBindTexture(GL_TEXTURE_2D, name);
        GLint compressed = 0, size = 0, maxLevel = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &compressed);
        // The buffer below is sized from this query. A 256x256 BC1 level has 64 * 64 blocks of 8
        // bytes, 32768 in all; if the query fails, size stays 0 and the buffer is empty.
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &maxLevel);
        EXPECT_EQ(compressed, GL_TRUE) << "output " << i;
        EXPECT_EQ(maxLevel, GLint(log2Size)) << "output " << i;
        // The block bytes themselves, handed to OpenGL under the published
        // format, must decode to the source.
        std::vector<uint8_t> blocks(size_t(std::max(size, 0)));
        glGetCompressedTexImage(GL_TEXTURE_2D, 0, blocks.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        const RgbaImage top =
            decodeBlocks(wanted[i].glFormat, 1u << log2Size, 1u << log2Size, blocks.data(), blocks.size());
        EXPECT_GE(psnr(top, image, wanted[i].mask), 30.0) << "output " << i;
        // Lower levels hold the edges of ever more of the image in each
        // block: large ones keep the same quality, small ones must still
        // beat blocks of one flat colour clearly.
        for (unsigned n = 1; n <= log2Size; ++n) {
            const RgbaImage level = readLevel(name, n);
            ASSERT_EQ(level.width, reference[n].width) << "output " << i << " level " << n;
            const double quality = psnr(level, reference[n], wanted[i].mask);
            // With a 256-pixel image the fixed limit covers widths 128, 64, 32 and 1, the relative
            // one 16, 8, 4 and 2. The 1x1 level cannot use the relative limit: its block mean is
            // the level itself, and nothing can beat a perfect match by 3 dB.
            if (reference[n].width >= 32 || reference[n].width == 1) {
                EXPECT_GE(quality, 30.0) << "output " << i << " level " << n;
            } else {
                EXPECT_GT(quality, psnr(blockMeans(reference[n]), reference[n], wanted[i].mask) + 3.0)
                    << "output " << i << " level " << n;
            }
        }
        // The texture name handed out by the engine is deleted here by the test, once its last
        // level has been read.
        GLuint owned = name;
        glDeleteTextures(1, &owned);
    }
    // Teardown runs from the inside out: the handle before its context, and the lent texture only
    // after both, so the engine does not outlive an image it was given.
    EXPECT_EQ(lib.sorbexHandleRelease(h), 0u);
    EXPECT_EQ(lib.sorbexContextRelease(context), 0u);
    glDeleteTextures(1, &host.texture);
    g_host = nullptr;
}

// The embedded JPEG decoder against libjpeg-turbo: streams are written here
// with libjpeg-turbo's compressor (4:4:4, 4:2:0, grey, with and without
// restart markers) and the engine's decode of the same bytes must match
// libjpeg-turbo's own decode within 2 per channel (within what its integer
// transform's rounding allows when that one is used). Broken, unsupported
// and mutated streams must fail cleanly.
#include "GlEngineFixture.h"
#include "GlPixels.h"

#include "engine/gl/cpu_kernels.h"
#include "engine/gl/texture_pool.h"
#include "engine/jpeg/jpeg_decoder.h"
#include "engine/threads/worker_pool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace sorbex;

namespace jpeg_test {

// A picture with smooth gradients, a hard-edged disc and noise, so that the
// stream has both low and high frequencies (and byte stuffing).
std::vector<uint8_t> testPicture(int width, int height, int components, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-12, 12);
    std::vector<uint8_t> p(size_t(width) * size_t(height) * size_t(components));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double dx = x - width * 0.6, dy = y - height * 0.4;
            const bool disc = dx * dx + dy * dy < double(width * height) / 12.0;
            for (int c = 0; c < components; ++c) {
                double v = c == 0 ? 255.0 * x / width : c == 1 ? 255.0 * y / height : 128 + 100 * std::sin(x * 0.2);
                if (disc)
                    v = 255 - v * 0.5;
                v += noise(random);
                p[(size_t(y) * size_t(width) + size_t(x)) * size_t(components) + size_t(c)] =
                    uint8_t(std::clamp(int(std::lround(v)), 0, 255));
            }
        }
    return p;
}

// Compresses RGB or grey pixels; lumaH x lumaV are the luma sampling factors
// (chroma stays 1 x 1), restart intervals in MCUs.
std::vector<uint8_t> encodeJpeg(const std::vector<uint8_t>& pixels, int width, int height, int components, int lumaH,
                                int lumaV, unsigned restartInterval, int quality, bool progressive)
{
    jpeg_compress_struct c;
    jpeg_error_mgr error;
    c.err = jpeg_std_error(&error);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = components;
    c.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    if (components == 3) {
        c.comp_info[0].h_samp_factor = lumaH;
        c.comp_info[0].v_samp_factor = lumaV;
        for (int i = 1; i < 3; ++i)
            c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    }
    c.restart_interval = restartInterval;
    if (progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    const size_t stride = size_t(width) * size_t(components);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + c.next_scanline * stride);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&c);
    std::free(buffer);
    return out;
}

// libjpeg-turbo's decode with the given inverse DCT and chroma replicated
// (no smoothing), as RGB or grey.
std::vector<uint8_t> referenceDecodeWith(J_DCT_METHOD method, const std::vector<uint8_t>& jpeg, int& width,
                                         int& height, int& components)
{
    jpeg_decompress_struct d;
    jpeg_error_mgr error;
    d.err = jpeg_std_error(&error);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d, TRUE);
    d.dct_method = method;
    d.do_fancy_upsampling = FALSE;
    d.out_color_space = d.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&d);
    width = int(d.output_width);
    height = int(d.output_height);
    components = d.output_components;
    std::vector<uint8_t> out(size_t(width) * size_t(height) * size_t(components));
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = out.data() + size_t(d.output_scanline) * size_t(width) * size_t(components);
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return out;
}

// libjpeg-turbo's most exact decode: its floating-point inverse DCT.
std::vector<uint8_t> referenceDecode(const std::vector<uint8_t>& jpeg, int& width, int& height, int& components)
{
    return referenceDecodeWith(JDCT_FLOAT, jpeg, width, height, components);
}

} // namespace jpeg_test

namespace {

using jpeg_test::encodeJpeg;
using jpeg_test::referenceDecode;
using jpeg_test::referenceDecodeWith;
using jpeg_test::testPicture;

void* poolAllocate(void*, size_t size, size_t alignment)
{
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
void poolRelease(void*, void* block) { std::free(block); }

unsigned log2Ceil(int v)
{
    unsigned n = 0;
    while ((1 << n) < v)
        ++n;
    return std::max(n, 4u);
}

// Decoded pixels in a plane of the image's power-of-two size, followed by
// guard bytes that no decode may touch.
struct Plane {
    static constexpr size_t guard = 4096;
    unsigned log2Width = 0, log2Height = 0, bytesPerPixel = 4;
    std::vector<uint8_t> bytes;

    Plane(unsigned lw, unsigned lh, unsigned bpp) : log2Width(lw), log2Height(lh), bytesPerPixel(bpp)
    {
        bytes.assign((size_t(bpp) << (lw + lh)) + guard, 0xA5);
    }
    plane_desc desc()
    {
        plane_desc p;
        p.base = bytes.data();
        p.log2_width = uint8_t(log2Width);
        p.log2_height = uint8_t(log2Height);
        p.format = bytesPerPixel == 4 ? 34 : 33;
        return p;
    }
    const uint8_t* pixel(int x, int y) const
    {
        return bytes.data() + ((size_t(y) << log2Width) + size_t(x)) * bytesPerPixel;
    }
    bool guardIntact() const
    {
        return std::all_of(bytes.end() - guard, bytes.end(), [](uint8_t b) { return b == 0xA5; });
    }
};

class JpegDecoder : public ::testing::Test {
protected:
    void SetUp() override { startPool(4); }
    void TearDown() override { pool.stop(); }
    void startPool(unsigned members)
    {
        pool_allocator allocator;
        allocator.allocate = poolAllocate;
        allocator.release = poolRelease;
        pool.start(members, allocator);
    }

    // The engine's decode of `jpeg` into a plane of its own size.
    uint32_t decode(const std::vector<uint8_t>& jpeg, Plane& plane, unsigned selector = 0)
    {
        uint32_t w = 0, h = 0, n = 0;
        jpeg_find_frame(jpeg.data(), jpeg.size(), w, h, n);
        std::vector<uint8_t> scratch(std::max<size_t>(jpeg_scratch_bytes(std::max(w, 8u), std::max(h, 8u)), 1));
        const plane_desc desc = plane.desc();
        return decode_jpeg_into(pool, jpeg.data(), jpeg.size(), scratch.data(), scratch.size(), selector, desc);
    }

    worker_pool pool;
};

struct StreamCase {
    const char* name;
    int width, height, components, lumaH, lumaV;
    unsigned restartInterval;
};

const StreamCase streamCases[] = {
    {"4:4:4, a restart every MCU row", 200, 120, 3, 1, 1, 25},
    {"4:2:0, restarts every 3 MCUs across row ends", 150, 100, 3, 2, 2, 3},
    {"grey, a restart every 2 MCUs", 97, 130, 1, 1, 1, 2},
    {"4:4:4 without restart markers", 75, 53, 3, 1, 1, 0},
    {"4:2:0 without restart markers", 64, 64, 3, 2, 2, 0},
    {"4:2:0 of odd size, a restart every MCU row", 203, 117, 3, 2, 2, 13},
    {"grey of width 8", 8, 40, 1, 1, 1, 1},
};

// The largest difference per byte of the plane (blue, green, red, alpha)
// between the engine's decode of every stream case and libjpeg-turbo's decode
// with the given transform, plus the share of grey samples that differ.
struct Differences {
    int worst[4] = {0, 0, 0, 0};
    size_t beyondTwo = 0, pixels = 0; // pixels with a channel more than 2 off
    size_t greyDiffering = 0, greySamples = 0;
};

class JpegAgainstReference : public JpegDecoder {
protected:
    void compareEveryCase(J_DCT_METHOD method, const std::function<void(const StreamCase&, const Differences&)>& check)
    {
        for (const StreamCase& c : streamCases) {
            SCOPED_TRACE(c.name);
            const std::vector<uint8_t> jpeg =
                encodeJpeg(testPicture(c.width, c.height, c.components, 7), c.width, c.height, c.components, c.lumaH,
                           c.lumaV, c.restartInterval, 90, false);
            int w = 0, h = 0, n = 0;
            const std::vector<uint8_t> reference = referenceDecodeWith(method, jpeg, w, h, n);
            ASSERT_EQ(w, c.width);
            Plane plane(log2Ceil(w), log2Ceil(h), 4);
            ASSERT_EQ(decode(jpeg, plane), 2u);
            Differences found;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint8_t* ref = reference.data() + (size_t(y) * size_t(w) + size_t(x)) * size_t(n);
                    const uint8_t* got = plane.pixel(x, y);
                    const int expected[4] = {ref[n == 3 ? 2 : 0], ref[n == 3 ? 1 : 0], ref[0], 255};
                    int worst = 0;
                    for (int k = 0; k < 4; ++k) {
                        const int difference = std::abs(int(got[k]) - expected[k]);
                        found.worst[k] = std::max(found.worst[k], difference);
                        worst = std::max(worst, difference);
                    }
                    found.beyondTwo += worst > 2;
                    ++found.pixels;
                    if (n == 1) {
                        found.greyDiffering += got[0] != ref[0];
                        ++found.greySamples;
                    }
                }
            check(c, found);
            // Outside the image the plane is not written.
            if (w < (1 << plane.log2Width)) {
                EXPECT_EQ(plane.pixel(w, 0)[3], 0xA5);
            }
            if (h < (1 << plane.log2Height)) {
                EXPECT_EQ(plane.pixel(0, h)[3], 0xA5);
            }
            EXPECT_TRUE(plane.guardIntact());
        }
    }
};

TEST_F(JpegAgainstReference, TheFloatingPointDecodeIsMatchedWithinTwoEverywhere)
{
    // libjpeg-turbo's floating-point transform is exact to far below a
    // sample, so its luma and chroma are the exact values rounded (error at
    // most 1/2), and its colour conversion adds the rounded chroma term to
    // the rounded luma: at most 1/2 + 1.772 x 1/2 + 1/2 = 1.886 from the exact
    // blue, less for red and green. This decoder rounds each channel once
    // from (nearly) exact values, at most 1/2 off, so the two differ by less
    // than 3 in every channel. Grey has only the two roundings of one value:
    // at most 1.
    compareEveryCase(JDCT_FLOAT, [](const StreamCase& c, const Differences& d) {
        for (int k = 0; k < 3; ++k)
            EXPECT_LE(d.worst[k], c.components == 1 ? 1 : 2) << "byte " << k;
        EXPECT_EQ(d.worst[3], 0) << "opaque";
        // Both round the same value computed two ways a few thousandths
        // apart, so they differ only where it lies that close to a half:
        // well under one sample in a hundred.
        if (c.components == 1) {
            EXPECT_LT(double(d.greyDiffering), 0.01 * double(d.greySamples));
        }
    });
}

TEST_F(JpegAgainstReference, TheIntegerDecodeIsMatchedWithinItsTransformsRounding)
{
    // libjpeg-turbo's accurate integer transform may be 1 off the rounded
    // exact value (the accuracy it is built to, peak error 1), so its luma
    // and chroma are up to 3/2 off the exact values. With its colour
    // conversion's own rounding that is up to 3/2 + 1.402 x 3/2 + 1/2 = 4.1
    // in red, 3/2 + (0.344 + 0.714) x 3/2 + 1/2 = 3.6 in green and
    // 3/2 + 1.772 x 3/2 + 1/2 = 4.66 in blue; this decoder adds at most 1/2.
    // Grey: 3/2 + 1/2. The integer differences are bounded accordingly.
    compareEveryCase(JDCT_ISLOW, [](const StreamCase& c, const Differences& d) {
        const int colourBound[3] = {5, 4, 4}; // blue, green, red
        for (int k = 0; k < 3; ++k)
            EXPECT_LE(d.worst[k], c.components == 1 ? 2 : colourBound[k]) << "byte " << k;
        EXPECT_EQ(d.worst[3], 0) << "opaque";
        // Where none of a pixel's luma and chroma samples is off, the bound
        // of the floating-point comparison (2) holds. That accuracy allows a
        // mean square error of at most 0.02 per sample, so at most 2% of the
        // samples are off, and at most 3 x 2% of the pixels can go beyond 2.
        EXPECT_LE(double(d.beyondTwo), 0.06 * double(d.pixels));
    });
}

TEST_F(JpegDecoder, TheStreamsHaveWhatTheCasesClaim)
{
    // Restart markers and stuffed FF bytes are present where expected, so the
    // comparisons above exercise them.
    for (const StreamCase& c : streamCases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> jpeg =
            encodeJpeg(testPicture(c.width, c.height, c.components, 7), c.width, c.height, c.components, c.lumaH,
                       c.lumaV, c.restartInterval, 90, false);
        size_t restarts = 0, stuffed = 0;
        for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
            restarts += jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7;
            stuffed += jpeg[i] == 0xFF && jpeg[i + 1] == 0x00;
        }
        EXPECT_EQ(restarts > 0, c.restartInterval > 0);
        if (c.width * c.height > 1000) {
            EXPECT_GT(stuffed, 0u);
        }
    }
}

TEST_F(JpegDecoder, BandsDecodeTheSameAsOneBand)
{
    for (const StreamCase& c : streamCases) {
        if (!c.restartInterval)
            continue;
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> jpeg =
            encodeJpeg(testPicture(c.width, c.height, c.components, 3), c.width, c.height, c.components, c.lumaH,
                       c.lumaV, c.restartInterval, 85, false);
        std::vector<uint8_t> huffman(jpeg_huffman_bytes);
        std::vector<uint32_t> segments(jpeg_segment_capacity_for(uint32_t(c.width), uint32_t(c.height)));
        jpeg_decoder d;
        d.huffman = reinterpret_cast<uint16_t*>(huffman.data());
        d.segments = segments.data();
        d.segment_capacity = uint32_t(segments.size());
        ASSERT_EQ(jpeg_parse_header(d, jpeg.data(), jpeg.size()), 0);
        jpeg_index_restarts(d);
        const uint32_t mcus = d.frame.mcu_columns * d.frame.mcu_rows;
        EXPECT_EQ(d.segment_count, (mcus + c.restartInterval - 1) / c.restartInterval);

        auto decodeInParts = [&](uint32_t parts, bool reverse) {
            std::vector<uint8_t> pixels(size_t(c.width) * size_t(c.height) * 4, 0);
            jpeg_target t;
            t.pixels = pixels.data();
            t.row_pitch = size_t(c.width) * 4;
            t.width = uint32_t(c.width);
            t.height = uint32_t(c.height);
            for (uint32_t i = 0; i < parts; ++i) {
                const uint32_t part = reverse ? parts - 1 - i : i;
                jpeg_decode_band(d, t, part, part + 1, parts);
            }
            EXPECT_FALSE(d.failed.load());
            return pixels;
        };
        const std::vector<uint8_t> whole = decodeInParts(1, false);
        for (uint32_t parts : {2u, 3u, 8u, 16u})
            EXPECT_EQ(decodeInParts(parts, true), whole) << parts << " bands";
    }
}

TEST_F(JpegDecoder, OneWorkerAndFourGiveTheSamePixels)
{
    const std::vector<uint8_t> jpeg = encodeJpeg(testPicture(256, 256, 3, 5), 256, 256, 3, 2, 2, 4, 80, false);
    Plane four(8, 8, 4);
    ASSERT_EQ(decode(jpeg, four), 2u);
    pool.stop();
    startPool(1);
    Plane one(8, 8, 4);
    ASSERT_EQ(decode(jpeg, one), 2u);
    EXPECT_EQ(four.bytes, one.bytes);
}

TEST_F(JpegDecoder, GreyGoesToSixteenBitsAndAlphaToTheFourthByte)
{
    const int w = 120, h = 72;
    const std::vector<uint8_t> grey = encodeJpeg(testPicture(w, h, 1, 9), w, h, 1, 1, 1, 3, 90, false);
    int rw = 0, rh = 0, rn = 0;
    const std::vector<uint8_t> reference = referenceDecode(grey, rw, rh, rn);

    Plane sixteen(7, 7, 2);
    ASSERT_EQ(decode(grey, sixteen), 2u);
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint16_t v;
            std::memcpy(&v, sixteen.pixel(x, y), 2);
            EXPECT_EQ(v % 257, 0) << "an 8-bit value widened exactly";
            worst = std::max(worst, std::abs(int(v / 257) - reference[size_t(y) * size_t(w) + size_t(x)]));
        }
    // Grey against the floating-point reference: two roundings of one value.
    EXPECT_LE(worst, 1);

    // Colour first, then the grey image as alpha: colour bytes stay.
    const std::vector<uint8_t> colour = encodeJpeg(testPicture(w, h, 3, 2), w, h, 3, 1, 1, 0, 90, false);
    Plane rgba(7, 7, 4);
    ASSERT_EQ(decode(colour, rgba), 2u);
    const std::vector<uint8_t> colourOnly = rgba.bytes;
    ASSERT_EQ(decode(grey, rgba, 1), 2u);
    worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t at = size_t(rgba.pixel(x, y) - rgba.bytes.data());
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(rgba.bytes[at + size_t(k)], colourOnly[at + size_t(k)]);
            worst = std::max(worst, std::abs(int(rgba.bytes[at + 3]) - reference[size_t(y) * size_t(w) + size_t(x)]));
        }
    EXPECT_LE(worst, 1);
}

TEST_F(JpegDecoder, ImagesLargerThanThePlaneAreClipped)
{
    // An alpha image larger than the colour texture writes only what fits.
    const std::vector<uint8_t> big = encodeJpeg(testPicture(100, 90, 3, 4), 100, 90, 3, 2, 2, 5, 90, false);
    Plane small(5, 4, 4);
    ASSERT_EQ(decode(big, small), 2u);
    EXPECT_TRUE(small.guardIntact());
    int w = 0, h = 0, n = 0;
    const std::vector<uint8_t> reference = referenceDecode(big, w, h, n);
    EXPECT_NEAR(small.pixel(31, 15)[2], reference[(15 * size_t(w) + 31) * 3], 2);
}

TEST_F(JpegDecoder, UnsupportedStreamsAreRefused)
{
    std::vector<uint8_t> huffman(jpeg_huffman_bytes);
    auto parse = [&](const std::vector<uint8_t>& jpeg) {
        jpeg_decoder d;
        d.huffman = reinterpret_cast<uint16_t*>(huffman.data());
        return jpeg_parse_header(d, jpeg.data(), jpeg.size());
    };
    EXPECT_EQ(parse(encodeJpeg(testPicture(8, 8, 1, 1), 8, 8, 1, 1, 1, 0, 90, false)), 0);
    EXPECT_EQ(parse(encodeJpeg(testPicture(7, 8, 1, 1), 7, 8, 1, 1, 1, 0, 90, false)), -1) << "width 7";
    EXPECT_EQ(parse(encodeJpeg(testPicture(32, 32, 3, 1), 32, 32, 3, 2, 1, 0, 90, false)), -1) << "4:2:2";
    EXPECT_EQ(parse(encodeJpeg(testPicture(32, 32, 3, 1), 32, 32, 3, 1, 2, 0, 90, false)), -1) << "4:4:0";
    const std::vector<uint8_t> progressive = encodeJpeg(testPicture(32, 32, 3, 1), 32, 32, 3, 1, 1, 0, 90, true);
    EXPECT_EQ(parse(progressive), -1) << "progressive";
    EXPECT_EQ(parse({0xFF, 0xD9, 0xFF, 0xD8}), -1) << "no start of image";
    uint32_t w = 0, h = 0, n = 0;
    EXPECT_FALSE(jpeg_find_frame(progressive.data(), progressive.size(), w, h, n));
    Plane plane(5, 5, 4);
    EXPECT_EQ(decode(progressive, plane), 0u);
}

TEST_F(JpegDecoder, FrameHeadersAreFoundPastOtherSegments)
{
    const std::vector<uint8_t> jpeg = encodeJpeg(testPicture(300, 200, 3, 1), 300, 200, 3, 2, 2, 0, 75, false);
    // A comment that itself holds the bytes of a frame header comes first.
    std::vector<uint8_t> withComment(jpeg.begin(), jpeg.begin() + 2);
    const uint8_t comment[] = {0xFF, 0xFE, 0x00, 0x0D, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x10, 0x03, 0x00};
    withComment.insert(withComment.end(), comment, comment + sizeof comment);
    withComment.insert(withComment.end(), jpeg.begin() + 2, jpeg.end());
    uint32_t w = 0, h = 0, n = 0;
    ASSERT_TRUE(jpeg_find_frame(withComment.data(), withComment.size(), w, h, n));
    EXPECT_EQ(w, 300u);
    EXPECT_EQ(h, 200u);
    EXPECT_EQ(n, 3u);
    Plane plane(9, 8, 4);
    EXPECT_EQ(decode(withComment, plane), 2u);
}

TEST_F(JpegDecoder, TruncatedAndMutatedStreamsFailCleanly)
{
    const std::vector<uint8_t> sources[] = {
        encodeJpeg(testPicture(64, 48, 3, 11), 64, 48, 3, 2, 2, 2, 80, false),
        encodeJpeg(testPicture(40, 40, 3, 12), 40, 40, 3, 1, 1, 0, 80, false),
        encodeJpeg(testPicture(56, 32, 1, 13), 56, 32, 1, 1, 1, 1, 80, false),
    };
    std::mt19937 random(2024);
    int decoded = 0, refused = 0;
    for (int i = 0; i < 500; ++i) {
        const std::vector<uint8_t>& source = sources[size_t(i) % 3];
        std::vector<uint8_t> mutated = source;
        const int how = i % 5;
        if (how == 0) {
            mutated.resize(std::uniform_int_distribution<size_t>(0, source.size() - 1)(random));
        } else if (how == 1 || how == 2) {
            const int flips = 1 + int(random() % 8);
            for (int f = 0; f < flips; ++f)
                mutated[random() % mutated.size()] = uint8_t(random());
        } else if (how == 3) {
            // Damage inside the headers, where lengths and counts live.
            const size_t at = 2 + random() % std::min<size_t>(600, mutated.size() - 2);
            mutated[at] = uint8_t(random() % 2 ? 0xFF : random());
        } else {
            const size_t at = random() % mutated.size();
            mutated.insert(mutated.begin() + long(at), {0xFF, uint8_t(0xC0 + random() % 64)});
        }
        // An exactly sized copy, so any read past the end is caught by the
        // address sanitizer.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[std::max<size_t>(mutated.size(), 1)]);
        std::memcpy(exact.get(), mutated.data(), mutated.size());
        Plane plane(6, 6, i % 7 == 0 ? 2 : 4);
        std::vector<uint8_t> scratch(jpeg_scratch_bytes(64, 64));
        const uint32_t result = decode_jpeg_into(pool, exact.get(), mutated.size(), scratch.data(), scratch.size(),
                                                 unsigned(i % 11 == 0), plane.desc());
        ASSERT_TRUE(result == 0 || result == 2) << i;
        ASSERT_TRUE(plane.guardIntact()) << i;
        if (how == 0 && mutated.size() < 200) {
            EXPECT_EQ(result, 0u) << "a stream cut inside its headers, " << mutated.size() << " bytes";
        }
        (result == 2 ? decoded : refused) += 1;
    }
    EXPECT_GT(refused, 100);
    EXPECT_GT(decoded, 0);
}

class JpegTexture : public Tev::Test::GlEngineFixture {
protected:
    // The texture's level 0 as float RGBA.
    std::vector<float> readBack(const texture_view& view)
    {
        const texture_desc& d = view.texture->desc;
        std::vector<float> out(size_t(4) << (d.log2_width + d.log2_height), -1.0f);
        texture_read_back(*render, view, out.data(), Tev::Test::floatRegion(4, d.log2_width, d.log2_height), 15);
        return out;
    }
};

TEST_F(JpegTexture, ColourWithAlphaBecomesAnEightBitTextureOfThePowerOfTwoSize)
{
    const int w = 300, h = 200;
    const std::vector<uint8_t> colour = encodeJpeg(testPicture(w, h, 3, 21), w, h, 3, 2, 2, 19, 90, false);
    const std::vector<uint8_t> alpha = encodeJpeg(testPicture(w, h, 1, 22), w, h, 1, 1, 1, 0, 90, false);
    int rw = 0, rh = 0, rn = 0;
    const std::vector<uint8_t> rgb = referenceDecode(colour, rw, rh, rn);
    const std::vector<uint8_t> grey = referenceDecode(alpha, rw, rh, rn);

    texture_view* view = nullptr;
    ASSERT_EQ(jpeg_input_to_texture(*render, colour.data(), colour.size(), alpha.data(), alpha.size(), &view), 2u);
    ASSERT_NE(keep(view), nullptr);
    const texture_desc& d = view->texture->desc;
    EXPECT_EQ(d.log2_width, 9);
    EXPECT_EQ(d.log2_height, 8);
    EXPECT_EQ(d.format, format_rgba8);
    EXPECT_TRUE(d.usage & usage_sampled);
    EXPECT_FALSE(is_cpu_only(d.usage));
    const std::vector<float> pixels = readBack(*view);
    float worstColour = 0, worstAlpha = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 512; ++x) {
            const float* p = pixels.data() + (size_t(y) * 512 + size_t(x)) * 4;
            if (x >= w || y >= h) {
                ASSERT_EQ(p[0] + p[1] + p[2] + p[3], 0.0f) << "transparent black beyond the image";
                continue;
            }
            const size_t at = size_t(y) * size_t(w) + size_t(x);
            for (int c = 0; c < 3; ++c)
                worstColour = std::max(worstColour, std::abs(p[c] * 255 - rgb[at * 3 + size_t(c)]));
            worstAlpha = std::max(worstAlpha, std::abs(p[3] * 255 - grey[at]));
        }
    // Against libjpeg-turbo's floating-point decode, see
    // TheFloatingPointDecodeIsMatchedWithinTwoEverywhere.
    EXPECT_LE(worstColour, 2.01f);
    EXPECT_LE(worstAlpha, 1.01f);
}

TEST_F(JpegTexture, GreyBecomesSixteenBitsAndUndecodableStreamsNothing)
{
    const int w = 40, h = 24;
    const std::vector<uint8_t> grey = encodeJpeg(testPicture(w, h, 1, 23), w, h, 1, 1, 1, 1, 90, false);
    int rw = 0, rh = 0, rn = 0;
    const std::vector<uint8_t> reference = referenceDecode(grey, rw, rh, rn);
    texture_view* view = nullptr;
    ASSERT_EQ(jpeg_input_to_texture(*render, grey.data(), grey.size(), nullptr, 0, &view), 2u);
    ASSERT_NE(keep(view), nullptr);
    EXPECT_EQ(view->texture->desc.format, format_r16);
    EXPECT_EQ(view->texture->desc.log2_width, 6);
    EXPECT_EQ(view->texture->desc.log2_height, 5);
    const std::vector<float> pixels = readBack(*view);
    float worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            worst = std::max(worst, std::abs(pixels[(size_t(y) * 64 + size_t(x)) * 4] * 255 -
                                             reference[size_t(y) * size_t(w) + size_t(x)]));
    EXPECT_LE(worst, 1.01f);

    std::vector<uint8_t> truncated = encodeJpeg(testPicture(64, 64, 3, 24), 64, 64, 3, 1, 1, 0, 90, false);
    truncated.resize(truncated.size() / 2);
    const std::vector<uint8_t> progressive = encodeJpeg(testPicture(32, 32, 3, 1), 32, 32, 3, 1, 1, 0, 90, true);
    for (const std::vector<uint8_t>* broken : {&std::as_const(truncated), &progressive}) {
        texture_view* none = reinterpret_cast<texture_view*>(&view);
        EXPECT_EQ(jpeg_input_to_texture(*render, broken->data(), broken->size(), nullptr, 0, &none), 0u);
        EXPECT_EQ(none, nullptr);
    }
}

// A stream far too short for the frame it declares is refused before any
// texture memory is asked for (a cooked material of 1,698 bytes whose JPEG
// declared 16384 x 16384 pixels made the program take a gigabyte for a black
// texture), whichever the frame; a whole stream of that size still reads.
TEST_F(JpegTexture, AStreamTooShortForItsFrameIsRefusedBeforeAnyTextureMemory)
{
    struct Asked {
        uint64_t bytes = 0;
    } asked;
    render->textures->before_allocation = [](void* owner, unsigned, uint64_t bytes) {
        static_cast<Asked*>(owner)->bytes += bytes;
    };
    render->textures->allocation_owner = &asked;
    const std::shared_ptr<void> unhook(nullptr, [this](void*) {
        render->textures->before_allocation = nullptr;
        render->textures->allocation_owner = nullptr;
    });
    const auto declare = [](std::vector<uint8_t> stream, uint32_t width, uint32_t height) {
        for (size_t i = 0; i + 8 < stream.size(); ++i)
            if (stream[i] == 0xFF && stream[i + 1] == 0xC0) {
                stream[i + 5] = uint8_t(height >> 8);
                stream[i + 6] = uint8_t(height);
                stream[i + 7] = uint8_t(width >> 8);
                stream[i + 8] = uint8_t(width);
                return stream;
            }
        ADD_FAILURE() << "no frame header";
        return stream;
    };
    const std::vector<uint8_t> colour = encodeJpeg(testPicture(64, 64, 3, 31), 64, 64, 3, 2, 2, 0, 90, false);
    const std::vector<uint8_t> grey = encodeJpeg(testPicture(64, 64, 1, 32), 64, 64, 1, 1, 1, 0, 90, false);
    for (const std::vector<uint8_t>& stream : {declare(colour, 4096, 4096), declare(grey, 4096, 2048),
                                               declare(colour, 16384, 16384)}) {
        texture_view* view = nullptr;
        EXPECT_EQ(jpeg_input_to_texture(*render, stream.data(), stream.size(), nullptr, 0, &view), 0u);
        EXPECT_EQ(view, nullptr);
    }
    EXPECT_EQ(asked.bytes, 0u) << "texture memory asked for a stream that cannot fill it";

    texture_view* view = nullptr;
    ASSERT_EQ(jpeg_input_to_texture(*render, colour.data(), colour.size(), nullptr, 0, &view), 2u);
    ASSERT_NE(keep(view), nullptr);
    EXPECT_GT(asked.bytes, 0u);
}

TEST(JpegInverseDct, MatchesTheTransformDefinition)
{
    // Random coefficients, sparse as in photographs and dense over the whole
    // range of 8-bit samples, against the direct sum of the inverse DCT. The
    // unrounded samples must be within 1/64 of the definition: close enough
    // that the colour conversion's single rounding keeps the decode within 2
    // of any decoder that rounds the exact values (1.886 + (1 + 1.772) / 64
    // + 1/2 < 3). The 8-bit samples are then that value rounded.
    std::mt19937 random(5);
    const double pi = std::acos(-1.0);
    int clamped = 0;
    for (int round = 0; round < 200; ++round) {
        const bool dense = round % 2 == 1;
        int32_t coefficients[64] = {};
        for (int i = 0; i < 64; ++i) {
            if (dense)
                coefficients[i] = int32_t(random() % 2048) - 1024;
            else
                coefficients[i] =
                    i == 0 ? int32_t(random() % 1024) - 512 : (random() % 4 == 0 ? int32_t(random() % 101) - 50 : 0);
        }
        uint8_t out[64];
        float samples[8 * 9];
        sorbex::jpeg_inverse_dct(coefficients, out, 8);
        sorbex::jpeg_inverse_dct_samples(coefficients, samples, 9); // a pitch other than the width
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                double sum = 0;
                for (int v = 0; v < 8; ++v)
                    for (int u = 0; u < 8; ++u) {
                        const double cu = u ? 1.0 : std::sqrt(0.5), cv = v ? 1.0 : std::sqrt(0.5);
                        sum += cu * cv * coefficients[v * 8 + u] * std::cos((2 * x + 1) * u * pi / 16) *
                               std::cos((2 * y + 1) * v * pi / 16);
                    }
                const double expected = std::clamp(sum / 4 + 128, 0.0, 255.0);
                clamped += expected == 0.0 || expected == 255.0;
                ASSERT_LE(std::abs(double(samples[y * 9 + x]) - expected), 1.0 / 64) << round << " " << x << "," << y;
                ASSERT_LE(std::abs(out[y * 8 + x] - expected), 0.5 + 1.0 / 64) << round << " " << x << "," << y;
            }
    }
    // The dense blocks push samples past 0 and 255, so the clamp was tested.
    EXPECT_GT(clamped, 100);
}

} // namespace

/*
 * Encodes small synthetic images into JPEG blocks and checks both the raw bytes and the decoded
 * picture. A block is a four-byte length followed by a JPEG stream, so the helpers that look
 * inside the stream start at byte 4. The tests build pixels, let the encoder fill a vector, then
 * take that vector apart with the helpers and libjpeg's own decoder. The last test covers the
 * failure path, where no block comes out.
 */
#include "cooker/assembly/JpegBlockEncoder.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace Tev::Cooker::Detail {
namespace {

// Lowest byte first: 2C 01 00 00 gives 300. The block must hold at least four bytes.
uint32_t lengthField(const std::vector<uint8_t>& block)
{
    return uint32_t(block[0]) | uint32_t(block[1]) << 8 | uint32_t(block[2]) << 16 | uint32_t(block[3]) << 24;
}

// The restart interval of the stream's DRI marker; 0 when there is none.
int restartInterval(const std::vector<uint8_t>& block)
{
    for (size_t i = 4; i + 5 < block.size(); ++i) {
        // A DRI segment is the marker, two length bytes, then the interval with its high byte
        // first: FF DD 00 04 00 02 gives 2.
        if (block[i] == 0xFF && block[i + 1] == 0xDD)
            return block[i + 4] << 8 | block[i + 5];
        if (block[i] == 0xFF && block[i + 1] == 0xDA)
            break;
    }
    return 0;
}

struct Decoded {
    int width = 0;
    int height = 0;
    int components = 0;
    std::vector<uint8_t> pixels;
};

Decoded decode(const std::vector<uint8_t>& block)
{
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    // The standard handler exits the process on a fatal error, so a broken stream ends the whole
    // run instead of failing one test.
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, block.data() + 4, static_cast<unsigned long>(block.size() - 4));
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    Decoded out{int(info.output_width), int(info.output_height), info.output_components, {}};
    out.pixels.resize(size_t(out.width) * out.height * out.components);
    while (info.output_scanline < info.output_height) {
        // Each read advances output_scanline, so the row address is worked out anew; rows are
        // stored without padding.
        JSAMPROW row = out.pixels.data() + size_t(info.output_scanline) * out.width * out.components;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return out;
}

// The pitch must be at least width * components, or the last row runs past the vector. Bytes
// between rows keep the 0xAB filler.
std::vector<uint8_t> gradient(int width, int height, int components, size_t pitch)
{
    std::vector<uint8_t> pixels(pitch * height, 0xAB);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                pixels[y * pitch + x * components + c] = static_cast<uint8_t>(c == 0 ? x * 8 : c == 1 ? y * 8 : 128);
    return pixels;
}

TEST(JpegBlockEncoder, BlockIsTheLengthFollowedByABaselineStream)
{
    const auto pixels = gradient(16, 16, 3, 48);
    JpegBlockEncoder encoder({0, 16, 16, 48, 90});
    // Starts non-empty to show that encoding replaces old contents; after an append, the length
    // would not be at byte 0.
    std::vector<uint8_t> block{1, 2, 3};
    ASSERT_TRUE(encoder.encode(block, pixels.data()));
    ASSERT_GT(block.size(), 8u);
    EXPECT_EQ(lengthField(block), block.size() - 4);
    EXPECT_EQ(block[4], 0xFF);
    EXPECT_EQ(block[5], 0xD8);
    EXPECT_EQ(block[block.size() - 2], 0xFF);
    EXPECT_EQ(block[block.size() - 1], 0xD9);

    const Decoded decoded = decode(block);
    EXPECT_EQ(decoded.width, 16);
    EXPECT_EQ(decoded.height, 16);
    EXPECT_EQ(decoded.components, 3);
    int worst = 0;
    // JPEG is lossy, so values are compared within a tolerance. The pitch of 48 is exactly 16 * 3,
    // so both buffers share the same indexes.
    for (size_t i = 0; i < pixels.size(); ++i)
        worst = std::max(worst, std::abs(int(pixels[i]) - int(decoded.pixels[i])));
    EXPECT_LT(worst, 12);
}

TEST(JpegBlockEncoder, RowsArePickedByPitch)
{
    // The bytes past each row's pixels must not reach the stream.
    const auto packed = gradient(24, 10, 1, 24);
    const auto padded = gradient(24, 10, 1, 40);
    std::vector<uint8_t> fromPacked, fromPadded;
    ASSERT_TRUE(JpegBlockEncoder({1, 24, 10, 24, 75}).encode(fromPacked, packed.data()));
    ASSERT_TRUE(JpegBlockEncoder({1, 24, 10, 40, 75}).encode(fromPadded, padded.data()));
    EXPECT_EQ(fromPacked, fromPadded);
    EXPECT_EQ(decode(fromPadded).components, 1);
}

TEST(JpegBlockEncoder, RestartMarkersFollowTheImageHeight)
{
    // One 8x8 MCU per row of a gray image 8 pixels wide.
    struct Case {
        uint16_t height;
        // Counted in MCUs, here the same as MCU rows. Heights 4095 and 4096 both give 512 rows,
        // yet the interval differs, so the pixel height decides it.
        int interval;
    } cases[] = {{64, 1}, {4095, 1}, {4096, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        const std::vector<uint8_t> pixels(8u * c.height, 128);
        std::vector<uint8_t> block;
        ASSERT_TRUE(JpegBlockEncoder({1, 8, c.height, 8, 75}).encode(block, pixels.data()));
        EXPECT_EQ(restartInterval(block), c.interval);
    }
}

TEST(JpegBlockEncoder, BufferGrowsPastItsFirstGuess)
{
    // Noise at full quality needs more than the half byte a pixel reserved.
    std::vector<uint8_t> noise(64 * 64 * 3);
    // The fixed seed gives the same noise on every run.
    uint32_t state = 12345;
    for (uint8_t& byte : noise) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 16);
    }
    std::vector<uint8_t> block;
    ASSERT_TRUE(JpegBlockEncoder({0, 64, 64, 192, 100}).encode(block, noise.data()));
    // Half a byte for each of 4096 pixels is 2048 bytes, so this size is over twice the
    // reservation.
    EXPECT_GT(block.size(), 4096u);
    EXPECT_EQ(lengthField(block), block.size() - 4);
    EXPECT_EQ(decode(block).width, 64);
}

TEST(JpegBlockEncoder, CodecFailureComesBackAsFalse)
{
    // An empty image is a fatal codec error; the process must go on.
    const uint8_t pixel = 0;
    JpegBlockEncoder encoder({1, 0, 0, 1, 75});
    // Stale bytes show that a failed encode also clears the output.
    std::vector<uint8_t> block{9, 9};
    EXPECT_FALSE(encoder.encode(block, &pixel));
    EXPECT_TRUE(block.empty());
    EXPECT_FALSE(encoder.lastError().empty());
}

} // namespace
} // namespace Tev::Cooker::Detail

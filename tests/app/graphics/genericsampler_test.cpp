// Nearest reads of every pixel format: bottom-left addressing, channel
// orders, normalisation of integers, halves and floats as stored, padded
// rows, and the formats and pitches that give no sampler.
#include "graphics/GenericSampler.h"
#include "image/core/Half.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace Tev::Surfaces {
namespace {

// A surface over bytes the test owns, with `pitch` bytes a row.
struct Pixels {
    // Declared before surface because the constructor hands bytes.data() to it. The surface refers
    // to this storage, so resizing the vector afterwards, or copying the struct and dropping the
    // original, would leave it pointing at freed memory.
    std::vector<uint8_t> bytes;
    Surface surface;
    Pixels(uint32_t width, uint32_t height, uint32_t format, int64_t pitch)
        : bytes(size_t(std::abs(pitch)) * height, 0)
    {
        SurfaceDescription description(width, height, format);
        description.pitch = pitch;
        surface = Surface(bytes.data(), description);
    }
    // Writes raw channel values in memory order: row 0 is the first row in the buffer, which a
    // sampler counts as the highest y. T has to be the stored channel type, since the copy is
    // values.size() * sizeof(T) bytes with no conversion and no range check.
    template <class T>
    void set(uint32_t row, uint32_t column, std::initializer_list<T> values)
    {
        const size_t pixel = bytesPerPixel(surface.pixelFormat());
        // With a pitch of 8 and 4 bytes a pixel, row 1, column 1 starts at 8 + 4 = 12. The pitch
        // is cast to an unsigned type, so this helper is for positive pitches.
        std::memcpy(bytes.data() + row * size_t(surface.pitch()) + column * pixel, values.begin(),
                    values.size() * sizeof(T));
    }
};

void expectColour(const SamplerColor& c, float r, float g, float b, float a)
{
    EXPECT_FLOAT_EQ(c.r, r);
    EXPECT_FLOAT_EQ(c.g, g);
    EXPECT_FLOAT_EQ(c.b, b);
    EXPECT_FLOAT_EQ(c.a, a);
}

// Memory row 0 is red and row 1 blue, so a blue result at y = 0 proves that y runs upwards from
// the last row.
TEST(GenericSamplerTest, RowsAreCountedFromTheBottom)
{
    Pixels p(2, 2, PF_RGBA8, 8);
    p.set<uint8_t>(0, 0, {255, 0, 0, 255});
    p.set<uint8_t>(0, 1, {255, 0, 0, 255});
    p.set<uint8_t>(1, 0, {0, 0, 255, 255});
    p.set<uint8_t>(1, 1, {0, 0, 255, 255});
    std::unique_ptr<IGenericSampler> sampler(createGenericSampler(p.surface));
    ASSERT_TRUE(sampler);
    expectColour(sampler->fetch(0, 0), 0, 0, 1, 1);
    expectColour(sampler->sample(0, 0), 0, 0, 1, 1);
    expectColour(sampler->fetch(0, 1), 1, 0, 0, 1);
    // 0.5 of a height of 2 is exactly 1, the first coordinate that belongs to the upper row.
    expectColour(sampler->sample(0, 0.5f), 1, 0, 0, 1);
    // 0.99 * 2 = 1.98 falls in column 1, row 1. A filtering read would mix in some blue here; a
    // nearest read gives pure red.
    expectColour(sampler->sample(0.99f, 0.99f), 1, 0, 0, 1);
}

TEST(GenericSamplerTest, EveryFormatReadsItsOwnLayout)
{
    const uint16_t two = 0x4000, negativeZero = 0x8000, infinity = 0x7C00, nan = 0x7E00, half = 0x3800;
    struct Case {
        uint32_t format;
        std::vector<uint8_t> pixel;
        float r, g, b, a;
    };
    // The braced list makes all arguments of one call share a type, and that type sets the width
    // of each channel. Hence the uint16_t casts in the table: a plain 0 would be an int and add
    // four bytes instead of two.
    auto bytesOf = [](auto... values) {
        std::vector<uint8_t> out;
        for (auto v : {values...}) {
            const auto* b = reinterpret_cast<const uint8_t*>(&v);
            out.insert(out.end(), b, b + sizeof(v));
        }
        return out;
    };
    // Integers are divided by their largest value: 51 / 255 and 13107 / 65535 are both 0.2. Halves
    // and floats come through unclamped, so 2, 7 and -1 stay as they are. One- and two-channel
    // formats repeat the first channel in r, g and b, and formats with no alpha read as 1. Formats
    // 4 and 6 store the first and third channels swapped.
    const std::vector<Case> cases = {
        {1, {51}, 0.2f, 0.2f, 0.2f, 1},
        {2, {128, 255}, 128 / 255.f, 128 / 255.f, 128 / 255.f, 1},
        {3, {10, 20, 30}, 10 / 255.f, 20 / 255.f, 30 / 255.f, 1},
        {4, {10, 20, 30}, 30 / 255.f, 20 / 255.f, 10 / 255.f, 1},
        {5, {10, 20, 30, 40}, 10 / 255.f, 20 / 255.f, 30 / 255.f, 40 / 255.f},
        {6, {10, 20, 30, 40}, 30 / 255.f, 20 / 255.f, 10 / 255.f, 40 / 255.f},
        {7, bytesOf(uint16_t(65535)), 1, 1, 1, 1},
        {8, bytesOf(uint16_t(0), uint16_t(65535)), 0, 0, 0, 1},
        {9, bytesOf(uint16_t(65535), uint16_t(0), uint16_t(13107)), 1, 0, 0.2f, 1},
        {10, bytesOf(uint16_t(0), uint16_t(65535), uint16_t(0), uint16_t(13107)), 0, 1, 0, 0.2f},
        {11, bytesOf(two), 2, 2, 2, 1},
        {12, bytesOf(two, negativeZero), 2, 2, 2, -0.f},
        {13, bytesOf(half, two, half), 0.5f, 2, 0.5f, 1},
        {14, bytesOf(two, half, two, half), 2, 0.5f, 2, 0.5f},
        {15, bytesOf(3.5f), 3.5f, 3.5f, 3.5f, 1},
        {16, bytesOf(-1.f, 7.f), -1, -1, -1, 7},
        {17, bytesOf(1.f, 2.f, 3.f), 1, 2, 3, 1},
        {18, bytesOf(1.f, 2.f, 3.f, 4.f), 1, 2, 3, 4},
    };
    for (const Case& c : cases) {
        const uint32_t pixel = bytesPerPixel(c.format);
        // Has to stop the test on a mismatch, because the memcpy below reads this many bytes from
        // the case's vector.
        ASSERT_EQ(c.pixel.size(), pixel) << c.format;
        // Two rows of three pixels with two pixels of padding; the pixel at
        // column 1 of the top row is the one under test.
        Pixels p(3, 2, c.format, int64_t(pixel) * 5);
        // An offset of one pixel is column 1 of the first row in memory, which fetch(1, 1) reaches
        // in a surface two rows high. All other bytes are zero, so a read from a wrong column or
        // row shows up as zeros.
        std::memcpy(p.bytes.data() + pixel, c.pixel.data(), pixel);
        std::unique_ptr<IGenericSampler> sampler(createGenericSampler(p.surface));
        ASSERT_TRUE(sampler) << c.format;
        const SamplerColor colour = sampler->fetch(1, 1);
        EXPECT_FLOAT_EQ(colour.r, c.r) << c.format;
        EXPECT_FLOAT_EQ(colour.g, c.g) << c.format;
        EXPECT_FLOAT_EQ(colour.b, c.b) << c.format;
        EXPECT_FLOAT_EQ(colour.a, c.a) << c.format;
        // EXPECT_FLOAT_EQ treats 0 and -0 as equal. The sign is compared separately so that the
        // negative zero of format 12 can't lose it unnoticed.
        EXPECT_EQ(std::signbit(colour.a), std::signbit(c.a)) << c.format;
        // This is about the address of the sampler object itself, which has to be a multiple of 16
        // for each format's sampler.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(sampler.get()) % 16, 0u);
    }
    // NaN equals nothing, itself included, so it can't go through the table's comparisons. One
    // pixel of format 12 holds both special halves.
    Pixels special(1, 1, 12, 4);
    special.set<uint16_t>(0, 0, {infinity, nan});
    std::unique_ptr<IGenericSampler> sampler(createGenericSampler(special.surface));
    ASSERT_TRUE(sampler);
    EXPECT_TRUE(std::isinf(sampler->fetch(0, 0).r));
    EXPECT_TRUE(std::isnan(sampler->fetch(0, 0).a));
}

TEST(GenericSamplerTest, BottomUpRowsAreFollowed)
{
    // Negative pitch: the first row in the view is the last in memory.
    std::vector<uint8_t> bytes = {1, 2, 3, 4};
    SurfaceDescription description(1, 2, PF_LUMALPHA8);
    description.pitch = -2;
    // The surface's pointer is to its first row, here the bytes 3 and 4. Adding the pitch of -2
    // leads to the second row, bytes 1 and 2, which is y = 0 for the sampler.
    Surface view(bytes.data() + 2, description);
    std::unique_ptr<IGenericSampler> sampler(createGenericSampler(view));
    ASSERT_TRUE(sampler);
    EXPECT_FLOAT_EQ(sampler->fetch(0, 1).r, 3 / 255.f); // the top row
    EXPECT_FLOAT_EQ(sampler->fetch(0, 0).r, 1 / 255.f);
}

TEST(GenericSamplerTest, BadSurfacesGiveNoSampler)
{
    // The fixed seed gives the same 400 combinations on every run, so a failure can be repeated.
    std::mt19937 random(7);
    int made = 0;
    for (int i = 0; i < 400; ++i) {
        // 0 to 23 covers formats 1 to 18 and also numbers on both sides of them that must be
        // refused.
        const uint32_t format = random() % 24;
        const uint32_t width = random() % 5, height = random() % 5;
        // Gives -10 to 69. The cast comes before the subtraction, which would otherwise wrap
        // around in unsigned arithmetic.
        const int64_t pitch = int64_t(random() % 80) - 10;
        std::vector<uint8_t> bytes(size_t(std::abs(pitch) + 16) * (height + 1), 0);
        SurfaceDescription description(width, height, format);
        description.pitch = pitch;
        // A negative pitch needs the pointer at the last row in memory. With a pitch of -8 and a
        // height of 3 it starts at byte 16, and the rows lie at 16, 8 and 0. A height of 0 is kept
        // from wrapping to a huge offset.
        Surface view(bytes.data() + (pitch < 0 ? size_t(-pitch) * (height ? height - 1 : 0) : 0), description);
        std::unique_ptr<IGenericSampler> sampler(createGenericSampler(view));
        const uint32_t pixel = (format >= 1 && format <= 18) ? bytesPerPixel(format) : 0;
        // pixel is tested first so that an unknown format never divides by zero. The remainder
        // keeps its sign: -8 fits a 4-byte pixel, but not a 16-byte one. Size plays no part, so an
        // empty surface still gets a sampler.
        const bool usable = pixel != 0 && (pitch == 0 || pitch % pixel == 0);
        EXPECT_EQ(bool(sampler), usable) << format << " " << pitch;
        // A sampler can exist for a pitch shorter than a row, or for no pixels at all. Reads are
        // made only where a row holds all its pixels, so that they stay inside the buffer.
        if (sampler && width > 0 && height > 0 && std::abs(pitch) >= int64_t(pixel) * width) {
            sampler->fetch(int32_t(width - 1), int32_t(height - 1));
            sampler->fetch(0, 0);
            ++made;
        }
    }
    // Without this the loop could pass while never reading a pixel.
    EXPECT_GT(made, 10);
    EXPECT_EQ(createGenericSampler(Surface()), nullptr);
}

} // namespace
} // namespace Tev::Surfaces

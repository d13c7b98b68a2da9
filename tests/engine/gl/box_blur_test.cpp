/*
 * Blurs random single-channel images along their rows on the GL device and compares the texels
 * read back with box filters computed on the CPU in double precision. The GPU tests follow one
 * path: upload an image, bind it through a pass_input, run a blur, read the result back and check
 * it against a reference within a tolerance suited to the path and format. One reference covers
 * small radii, one covers large radii with clamped or wrapping rows, and one covers the tiling
 * types and edge bands. The edge band test also joins two of them, since the main blur plus both
 * bands must equal the wrapped box. The two layout tests at the end need no device and check only
 * the level count and the tap offset.
 */
#include "GlEngineFixture.h"
#include "GlPixels.h"

#include "engine/gl/box_blur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

using namespace sorbex;
using Tev::Test::desc;
using Tev::Test::floatRegion;
using Tev::Test::randomFloats;

namespace {

using BoxBlur = Tev::Test::GlEngineFixture;

// Box filter of fractional radius along rows, edges clamped: the centre and
// every neighbour within the radius weigh 1, the next one the fraction.
std::vector<float> referenceBlur(const std::vector<float>& in, unsigned w, unsigned h, float radius)
{
    std::vector<float> out(in.size());
    // The last neighbour row that can carry any weight; at radius 0 it is 0, so the loop over d
    // never runs and the texel comes back unchanged.
    const int reach = int(std::ceil(radius));
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            double sum = in[y * w + x];
            for (int d = 1; d <= reach; ++d) {
                // At radius 1.5 the row at distance 1 gets clamp(1.5) = 1 and the row at distance
                // 2 gets 0.5.
                const double weight = std::clamp(double(radius) - d + 1.0, 0.0, 1.0);
                // The signed casts matter: with unsigned arithmetic, row 0 minus 1 would become a
                // huge index instead of being held at 0.
                const int up = std::max(int(y) - d, 0);
                const int down = std::min(int(y) + d, int(h) - 1);
                sum += weight * (in[size_t(up) * w + x] + in[size_t(down) * w + x]);
            }
            // The divisor equals the total weight, so a constant image stays constant: at radius
            // 1.5 that is 1 + 2 * (1 + 0.5) = 4.
            out[y * w + x] = float(sum / (2.0 * radius + 1.0));
        }
    return out;
}

TEST_F(BoxBlur, SmallBoxBlurMatchesACpuBoxFilter)
{
    // Sizes are given as base 2 logarithms because desc and floatRegion take them in that form.
    const unsigned lw = 3, lh = 4; // 8 x 16
    const unsigned w = 1u << lw, h = 1u << lh;
    const std::vector<float> image = randomFloats(size_t(w) * h, 11);
    texture_view* source = keep(texture_upload(*render, 0x03, image.data(), floatRegion(1, lw, lh), 1));
    ASSERT_NE(source, nullptr);
    pass_input input;
    input.sampler = copy_sampler();
    input.view = source;
    input.channels[0] = 1;
    input.channels[3] = 0;
    // Up to radius 2 the box reaches at most two neighbours on each side. The list covers no
    // neighbour, one and two, each with whole and fractional weights where they exist.
    for (float radius : {0.0f, 0.5f, 1.0f, 1.5f, 2.0f}) {
        SCOPED_TRACE(radius);
        texture_view* blurred = keep(box_blur(*render, radius, desc(format_r32f, lw, lh), input, nullptr, 0));
        ASSERT_NE(blurred, nullptr);
        // Radius 0 is included here, so even a blur that changes nothing has to return a texture
        // of its own and not hand back the source.
        EXPECT_NE(blurred->texture, source->texture);
        std::vector<float> out(image.size());
        texture_read_back(*render, *blurred, out.data(), floatRegion(1, lw, lh), 1);
        const std::vector<float> expected = referenceBlur(image, w, h, radius);
        // Linear filtering weights carry 8 fractional bits on llvmpipe.
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], expected[i], 4e-3f) << i;
    }
    // Negative and NaN radii count as 0: a copy.
    texture_view* copy = keep(box_blur(*render, std::nanf(""), desc(format_r32f, lw, lh), input, nullptr, 0));
    ASSERT_NE(copy, nullptr);
    std::vector<float> out(image.size());
    texture_read_back(*render, *copy, out.data(), floatRegion(1, lw, lh), 1);
    // The bound is far tighter than in the loop above, because a plain copy mixes no rows and so
    // has no filtering error.
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR(out[i], image[i], 1e-6f);
}

// The same box with rows beyond the edges either repeating the edge row or
// wrapping around.
std::vector<float> referenceLargeBlur(const std::vector<float>& in, unsigned w, unsigned h, float radius, bool wrap)
{
    // The radius is capped at the image height, so 40 on 32 rows acts as 32. The cap also feeds
    // the divisor below, which keeps weights and normalisation in step.
    const double r = std::min(double(radius), double(h));
    const int reach = int(std::ceil(r));
    std::vector<float> out(in.size());
    // Maps a row outside the image to one inside. The remainder is taken twice because in C++ it
    // keeps the sign of the dividend: for y = -1 and h = 32 it gives -1, then adding 32 yields 31.
    // Clamping instead sends -1 to 0 and 32 to 31.
    auto row = [&](int y) {
        if (wrap)
            return ((y % int(h)) + int(h)) % int(h);
        return std::clamp(y, 0, int(h) - 1);
    };
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            double sum = in[y * w + x];
            for (int d = 1; d <= reach; ++d) {
                // Radius 5.25 gives weight 1 to distances 1 to 5 and 0.25 to distance 6, a total
                // of 1 + 2 * 5.25 = 11.5, which is the divisor used below.
                const double weight = std::clamp(r - d + 1.0, 0.0, 1.0);
                sum += weight * (in[size_t(row(int(y) - d)) * w + x] + in[size_t(row(int(y) + d)) * w + x]);
            }
            out[y * w + x] = float(sum / (2.0 * r + 1.0));
        }
    return out;
}

TEST_F(BoxBlur, LargeBoxBlurFromTheRowPyramidMatchesACpuBoxFilter)
{
    const unsigned lw = 2, lh = 5; // 4 x 32
    const unsigned w = 1u << lw, h = 1u << lh;
    const std::vector<float> image = randomFloats(size_t(w) * h, 23);
    texture_view* source = keep(texture_upload(*render, 0x03, image.data(), floatRegion(1, lw, lh), 1));
    ASSERT_NE(source, nullptr);
    pass_input input;
    input.sampler = sampler_desc{0, 0x00, 2, 0, {}}; // nearest: the pyramid must average by itself
    input.view = source;
    input.channels[0] = 1;
    input.channels[3] = 0;
    // The clamped pass has to come first: the wrapped pass changes input.sampler and nothing sets
    // it back.
    for (bool wrap : {false, true}) {
        // Whole and fractional radii are mixed, and 40 is larger than the 32 rows, so the cap on
        // the radius is tested too.
        for (float radius : {2.5f, 3.0f, 5.25f, 7.0f, 12.0f, 40.0f}) {
            SCOPED_TRACE(::testing::Message() << "radius " << radius << (wrap ? " wrapped" : " clamped"));
            if (wrap)
                input.sampler.wrap = 3;
            // Wrapping is asked for in two places, the sampler's wrap member set above and the
            // flag passed here.
            texture_view* blurred = keep(box_blur(*render, radius, desc(format_r32f, lw, lh), input, nullptr,
                                                  wrap ? box_blur_wrap_rows : 0u));
            ASSERT_NE(blurred, nullptr);
            std::vector<float> out(image.size());
            texture_read_back(*render, *blurred, out.data(), floatRegion(1, lw, lh), 1);
            const std::vector<float> expected = referenceLargeBlur(image, w, h, radius, wrap);
            for (size_t i = 0; i < out.size(); ++i)
                EXPECT_NEAR(out[i], expected[i], 1e-4f) << i;
        }
    }
}

// The band blur's box, written from what its members describe: rows wrap
// with a shift of `shift` texels per wrap when the image tiles both ways
// (type 3); otherwise rows beyond an edge repeat the edge row, or count as
// zero for type 2. A non-zero edge keeps only the rows beyond the first
// (edge > 0) or last (edge < 0) row, within ceil(r) rows of that edge, and is
// zero elsewhere; for type 2, whose image tiles along the rows only, those
// rows come round from the other edge in the same column. Full results
// carry the quantisation bias.
std::vector<float> referenceBand(const std::vector<float>& in, unsigned w, unsigned h, float radius, unsigned type,
                                 int shift, float edge, float bias)
{
    // Since reach never exceeds H, a sampled row lies between -H and 2H - 1, so it is at most one
    // image height away and a single wrap is enough for the type 2 bands.
    const double r = std::min(double(radius), double(h));
    const int reach = int(std::ceil(r));
    const int H = int(h), W = int(w);
    std::vector<float> out(in.size(), 0.0f);
    // Returns the contribution of one row and column, where y may lie outside the image but x is
    // always a valid column.
    auto sample = [&](int y, int x) -> double {
        if (type == 3) {
            // Counts how many times the row has wrapped, rounding down for negative rows too. With
            // H = 32, rows -1 and -32 both give -1, rows 0 to 31 give 0 and row 32 gives 1.
            const int period = y >= 0 ? y / H : -((H - 1 - y) / H);
            // Each wrap slides the column, and the second remainder keeps it from going negative:
            // with W = 8 and shift 3, column 0 one period above reads column 5, and column 6 one
            // period below reads column 1.
            const int column = (((x + period * shift) % W) + W) % W;
            return in[size_t(y - period * H) * w + size_t(column)];
        }
        // A band holds only what comes from beyond its edge, so rows inside the image count as
        // zero there. That is what lets the bands be added to the main blur without counting a row
        // twice.
        if (y >= 0 && y < H)
            return edge == 0.0f ? in[size_t(y) * w + size_t(x)] : 0.0;
        const bool before = y < 0;
        // Only rows past the chosen edge count, taken from the opposite end: for the top band and
        // H = 16, row -1 reads row 15.
        if (type == 2 && edge != 0.0f)
            return (edge > 0.0f) == before ? in[size_t(before ? y + H : y - H) * w + size_t(x)] : 0.0;
        // With edge 0 this is 0 for type 2, so the box darkens towards the borders, and 1 for the
        // other types, which repeat the edge row.
        const double weight = edge > 0.0f ? (before ? 1.0 : 0.0)
                              : edge < 0.0f ? (before ? 0.0 : 1.0)
                                            : (type == 2 ? 0.0 : 1.0);
        return weight * in[size_t(before ? 0 : H - 1) * w + size_t(x)];
    };
    for (int y = 0; y < H; ++y) {
        // Rows whose box never crosses the edge keep the zero they were filled with. For H = 16
        // and radius 2.5 the reach is 3, so the top band fills rows 0 to 2 and the bottom band
        // rows 13 to 15.
        if ((edge > 0.0f && y >= reach) || (edge < 0.0f && y < H - reach))
            continue;
        for (int x = 0; x < W; ++x) {
            double sum = sample(y, x);
            for (int d = 1; d <= reach; ++d) {
                const double weight = std::clamp(r - d + 1.0, 0.0, 1.0);
                sum += weight * (sample(y - d, x) + sample(y + d, x));
            }
            // The divisor is the full box width even where some rows counted as zero, so the main
            // blur and the bands share one scale.
            out[size_t(y) * w + size_t(x)] = float(sum / (2.0 * r + 1.0) + (edge == 0.0f ? bias : 0.0));
        }
    }
    return out;
}

// One blur to try; reduce chooses between the row pyramid and reading the source rows directly.
struct BandCase {
    float radius;
    unsigned type;
    bool reduce;
};

TEST_F(BoxBlur, BandBlurOfEachTilingTypeMatchesACpuBoxFilter)
{
    const unsigned lw = 3, lh = 5; // 8 x 32
    const unsigned w = 1u << lw, h = 1u << lh;
    const std::vector<float> image = randomFloats(size_t(w) * h, 37);
    texture_view* source = keep(texture_upload(*render, 0x03, image.data(), floatRegion(1, lw, lh), 1));
    ASSERT_NE(source, nullptr);
    pass_input input;
    input.sampler = sampler_desc{3, 0x00, 2, 0, {}};
    input.view = source;
    input.channels[0] = 1;
    input.channels[3] = 0;
    const int shiftTexels = 3; // a wrap of the rows moves u by 3 / 8
    // The list pairs each tiling type with both sources and includes radius 0 as well as 40, which
    // exceeds the 32 rows.
    const BandCase cases[] = {{0.0f, 0, false}, {1.5f, 0, false}, {3.0f, 1, true}, {5.25f, 0, true},
                              {2.75f, 2, false}, {6.0f, 2, true}, {40.0f, 2, true}, {1.25f, 3, false},
                              {5.5f, 3, true}, {40.0f, 3, true}, {12.0f, 1, false}};
    for (const BandCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "radius " << c.radius << " type " << c.type
                                          << (c.reduce ? " from the pyramid" : " from the rows"));
        // Zero levels makes the blur work from the rows themselves, so the same reference checks
        // both routes.
        const unsigned levels = c.reduce ? box_blur_levels(c.radius, lh) : 0;
        // All slots start as null, which is how the checks below can tell a slot that was left
        // alone from one that was filled.
        texture_view* results[4] = {};
        // The last argument has a different role per type: for type 3 it is the shift as a
        // fraction of the width, 3 / 8 = 0.375, while for type 2 only its sign is relevant here,
        // as it picks the edge band.
        ASSERT_TRUE(box_blur_two_sided(*render, results, 1, c.radius, desc(format_r32f, lw, lh), input, levels,
                                       c.type, float(shiftTexels) / float(w)));
        // Null slots are passed to keep as well, so it has to accept them.
        for (texture_view* view : results)
            keep(view);
        EXPECT_EQ(results[0], nullptr);
        ASSERT_NE(results[1], nullptr);
        std::vector<float> out(image.size());
        texture_read_back(*render, *results[1], out.data(), floatRegion(1, lw, lh), 1);
        // The float target is not quantised, hence a bias of 0.
        const std::vector<float> expected = referenceBand(image, w, h, c.radius, c.type, shiftTexels, 0.0f, 0.0f);
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], expected[i], 1e-4f) << i;
        // Only the type whose rows stop at the edges gets an edge band: for
        // slot 1 with a positive edge parameter, the bottom one.
        EXPECT_EQ(results[3], nullptr);
        EXPECT_EQ(results[2] != nullptr, c.type == 2);
    }
}

TEST_F(BoxBlur, EdgeBandsHoldTheRowsThatComeRoundPastTheirEdgeAndCompleteTheWrappedBox)
{
    const unsigned lw = 2, lh = 4; // 4 x 16
    const unsigned w = 1u << lw, h = 1u << lh;
    const std::vector<float> image = randomFloats(size_t(w) * h, 41);
    texture_view* source = keep(texture_upload(*render, 0x03, image.data(), floatRegion(1, lw, lh), 1));
    ASSERT_NE(source, nullptr);
    pass_input input;
    input.sampler = sampler_desc{0, 0x00, 2, 0, {}};
    input.view = source;
    input.channels[0] = 1;
    input.channels[3] = 0;
    auto read = [&](texture_view* view) {
        std::vector<float> out(image.size());
        texture_read_back(*render, *view, out.data(), floatRegion(1, lw, lh), 1);
        return out;
    };
    // Slot and edge parameter pick the side: index + (parameter > 0) == 1
    // gives the top band in slot 3, anything else the bottom band in slot 2.
    const std::tuple<unsigned, float, unsigned, float> sides[] = {
        {0, 0.5f, 3, 1.0f}, {1, -0.5f, 3, 1.0f}, {0, -0.5f, 2, -1.0f}, {1, 0.5f, 2, -1.0f}};
    // Radius 16 equals the image height, so there the bands are no longer confined to a few rows
    // but fill the whole image.
    for (float radius : {2.5f, 7.0f, 16.0f}) {
        const unsigned levels = box_blur_levels(radius, lh);
        // Each entry holds the slot index, the parameter, the slot where the band is expected and
        // the edge sign for the reference. For {1, -0.5} the sum is 1 + 0 = 1, so the top band is
        // expected in slot 3; for {1, 0.5} it is 2, so the bottom band goes to slot 2.
        for (auto [index, parameter, slot, edge] : sides) {
            SCOPED_TRACE(::testing::Message() << "radius " << radius << " slot " << index << " parameter "
                                              << parameter);
            texture_view* results[4] = {};
            ASSERT_TRUE(box_blur_two_sided(*render, results, index, radius, desc(format_r32f, lw, lh), input, levels,
                                           2, parameter));
            for (texture_view* view : results)
                keep(view);
            ASSERT_NE(results[index], nullptr);
            ASSERT_NE(results[slot], nullptr);
            // A single call produces one edge band, so the other band's slot must still be null.
            EXPECT_EQ(results[slot == 3 ? 2 : 3], nullptr);
            const std::vector<float> band = read(results[slot]);
            const std::vector<float> expected = referenceBand(image, w, h, radius, 2, 0, edge, 0.0f);
            for (size_t i = 0; i < band.size(); ++i)
                EXPECT_NEAR(band[i], expected[i], 1e-4f) << i;
        }
        // The main blur and both bands add up to the box with rows wrapping
        // round.
        texture_view* results[4] = {};
        // Both calls write into one array without clashing: index 0 with a positive parameter
        // fills slots 0 and 3, then index 1 fills slots 1 and 2.
        ASSERT_TRUE(box_blur_two_sided(*render, results, 0, radius, desc(format_r32f, lw, lh), input, levels, 2,
                                       0.5f));
        ASSERT_TRUE(box_blur_two_sided(*render, results, 1, radius, desc(format_r32f, lw, lh), input, levels, 2,
                                       0.5f));
        for (texture_view* view : results)
            keep(view);
        for (texture_view* view : results)
            ASSERT_NE(view, nullptr);
        // The main blur treats outside rows as zero and the bands hold just those rows, all
        // divided by the same 2r + 1, so a plain sum gives the wrapped box.
        const std::vector<float> inner = read(results[0]), top = read(results[3]), bottom = read(results[2]);
        const std::vector<float> wrapped = referenceLargeBlur(image, w, h, radius, true);
        for (size_t i = 0; i < inner.size(); ++i)
            EXPECT_NEAR(inner[i] + top[i] + bottom[i], wrapped[i], 1e-4f) << i;
    }
}

TEST_F(BoxBlur, BandBlurInto8And16BitTargetsRoundsWithTheQuantisationBias)
{
    const unsigned lw = 2, lh = 4;
    const unsigned w = 1u << lw, h = 1u << lh;
    const std::vector<float> image = randomFloats(size_t(w) * h, 43);
    texture_view* source = keep(texture_upload(*render, 0x03, image.data(), floatRegion(1, lw, lh), 1));
    ASSERT_NE(source, nullptr);
    pass_input input;
    input.sampler = sampler_desc{0, 0x00, 2, 0, {}};
    input.view = source;
    input.channels[0] = 1;
    input.channels[3] = 0;
    const std::tuple<uint8_t, float, float> targets[] = {
        {format_r8, 0.001953125f, 1.0f / 255.0f}, {format_r16, 0.0000061035157f, 1.0f / 65535.0f}};
    // The 8-bit bias is 1 / 512, just under half a step of 1 / 255; the 16-bit bias is about 0.4
    // of its step.
    for (auto [format, bias, step] : targets) {
        SCOPED_TRACE(int(format));
        texture_view* blurred = keep(box_blur_band(*render, 3.5f, desc(format, lw, lh), input, *source, 0, 0, 0.0f,
                                                   0.0f));
        ASSERT_NE(blurred, nullptr);
        std::vector<float> out(image.size());
        texture_read_back(*render, *blurred, out.data(), floatRegion(1, lw, lh), 1);
        const std::vector<float> expected = referenceBand(image, w, h, 3.5f, 0, 0, 0.0f, bias);
        // Storing to the nearest step can be off by half a step. The expected value already
        // includes the bias, so a blur that left it out would often miss by more than that.
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], expected[i], 0.5f * step + 1e-6f) << i;
    }
}

TEST_F(BoxBlur, CpuRowPyramidMatchesTheGpuPyramidAndFeedsTheLargeBlur)
{
    const unsigned lw = 2, lh = 5; // 4 x 32
    const unsigned w = 1u << lw, h = 1u << lh;
    const std::vector<float> image = randomFloats(size_t(w) * h, 53);
    texture_view* source = keep(texture_upload(*render, 0x03, image.data(), floatRegion(1, lw, lh), 1));
    ASSERT_NE(source, nullptr);
    pass_input input;
    input.sampler = sampler_desc{0, 0x00, 2, 0, {}};
    input.view = source;
    input.channels[0] = 1;
    input.channels[3] = 0;
    for (uint8_t format : {uint8_t(format_r32f), uint8_t(format_rgba16f)}) {
        // Five levels is the full pyramid for 32 rows: 16 + 8 + 4 + 2 + 1 = 31 rows, which still
        // fits in a target of the source's height.
        for (unsigned levels : {2u, 3u, 5u}) {
            SCOPED_TRACE(::testing::Message() << "format " << int(format) << " levels " << levels);
            // Without the sampled bit the levels after the first come from the CPU.
            texture_view* gpu = keep(reduce_rows(*render, levels, desc(format, lw, lh, 0x03), input, nullptr));
            texture_view* cpu = keep(reduce_rows(*render, levels, desc(format, lw, lh, 0x01), input, nullptr));
            ASSERT_NE(gpu, nullptr);
            ASSERT_NE(cpu, nullptr);
            // Four channels are read whatever the format, so one indexing scheme serves both; only
            // the first channel is compared.
            std::vector<float> fromGpu(size_t(4) * w * h), fromCpu(size_t(4) * w * h);
            texture_read_back(*render, *gpu, fromGpu.data(), floatRegion(4, lw, lh), 15);
            texture_read_back(*render, *cpu, fromCpu.data(), floatRegion(4, lw, lh), 15);
            // Level i starts at row h - h / 2^(i-1) and averages 2^i input rows.
            const float tolerance = format == format_r32f ? 1e-5f : 2e-3f;
            unsigned offset = 0;
            // The offset must grow before rows is halved. With h = 32 the levels start at rows 0,
            // 16, 24, 28 and 30.
            for (unsigned level = 1, rows = h / 2; level <= levels; offset += rows, rows /= 2, ++level)
                for (unsigned y = 0; y < rows; ++y)
                    for (unsigned x = 0; x < w; ++x) {
                        double mean = 0.0;
                        // Level 2, row 1 averages input rows 4 to 7. The mean is taken from the
                        // original image and not from the previous level, so errors that build up
                        // between levels show.
                        for (unsigned k = 0; k < (1u << level); ++k)
                            mean += image[size_t(y * (1u << level) + k) * w + x];
                        mean /= double(1u << level);
                        const size_t at = (size_t(offset + y) * w + x) * 4;
                        EXPECT_NEAR(fromCpu[at], fromGpu[at], tolerance) << "level " << level << " row " << y;
                        EXPECT_NEAR(fromCpu[at], mean, tolerance) << "level " << level << " row " << y;
                    }
        }
    }
    // The descriptor has the same 0x01 flags as the CPU pyramid above, which sends the large blur
    // down that route.
    texture_view* blurred = keep(box_blur(*render, 9.5f, desc(format_r32f, lw, lh, 0x01), input, nullptr, 0));
    ASSERT_NE(blurred, nullptr);
    std::vector<float> out(image.size());
    texture_read_back(*render, *blurred, out.data(), floatRegion(1, lw, lh), 1);
    const std::vector<float> expected = referenceLargeBlur(image, w, h, 9.5f, false);
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR(out[i], expected[i], 1e-4f) << i;
}

TEST(BoxBlurLayout, PyramidLevelsFollowTheRadius)
{
    // The expected counts fit floor(log2(radius)) + 1, limited by the image's own log2 height: 9
    // gives 3 + 1 = 4, while 100 would give 7 but is held to 5.
    const std::tuple<float, unsigned, unsigned> cases[] = {
        {2.5f, 8, 2}, {3.0f, 8, 2}, {4.5f, 8, 3}, {9.0f, 8, 4}, {100.0f, 5, 5}, {40.0f, 3, 3}};
    for (auto [radius, log2, levels] : cases)
        EXPECT_EQ(box_blur_levels(radius, log2), levels) << radius;
}

TEST(BoxBlurLayout, SmallBlurSideTapsSitBetweenTheFirstAndSecondNeighbour)
{
    // Up to radius 1 only the first neighbour has weight, so the tap sits exactly one row away,
    // and 2^4 rows make that 1 / 16.
    EXPECT_FLOAT_EQ(small_blur_offset(0.5f, 4), 1.0f / 16.0f);
    EXPECT_FLOAT_EQ(small_blur_offset(2.0f, 4), 1.5f / 16.0f);
    // One linear tap stands for two neighbours by sitting at their weighted centre: weights 1 and
    // 0.5 put it 0.5 / 1.5 = 1 / 3 of the way from the first to the second.
    EXPECT_FLOAT_EQ(small_blur_offset(1.5f, 3), (1.0f / 3.0f + 1.0f) / 8.0f);
}
} // namespace

// The blur worked out in CPU memory for drivers that rasterise on the
// processor: the running-sum kernel against a box filter summed tap by tap,
// the blur node through it against the same filter and against the drawn
// blur, a large image checked in regions far from the origin, and the inputs
// it leaves to the drawn blur.
#include "GlEngineFixture.h"
#include "GlPixels.h"

#include "engine/gl/box_blur_cpu.h"
#include "engine/passes/transform_passes.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace sorbex;
using Tev::Test::floatRegion;
using Tev::Test::randomFloats;

namespace {

// Pixels of `channels` floats per pixel, w x h, row by row.
struct Plane {
    int w = 0, h = 0, channels = 4;
    std::vector<float> pixels;
    // Rows follow one another with the channels interleaved, so on a 16-wide, four-channel plane
    // channel 2 of pixel (9, 5) is float (5 * 16 + 9) * 4 + 2 = 358. Nothing is range-checked
    // here; boxAt maps the coordinate it moves along through edgeIndex first.
    float at(int x, int y, int c) const { return pixels[(size_t(y) * w + x) * channels + c]; }
};

// The remainder is taken twice because it is negative for a negative k in C++: on 16 pixels -1
// wraps to 15. Without wrapping -1 becomes 0 and 16 becomes 15, which repeats the border pixel. n
// must be above zero.
int edgeIndex(int k, int n, bool wrap) { return wrap ? ((k % n) + n) % n : std::clamp(k, 0, n - 1); }

// One box tap by tap along x (dx = 1) or y: radius clamped to [0, n], the
// pixels within floor(r) weigh 1 and the two beyond the fraction.
double boxAt(const Plane& p, int x, int y, int c, double r, bool alongX, bool wrap)
{
    const int n = alongX ? p.w : p.h;
    r = std::clamp(r, 0.0, double(n));
    const int whole = int(std::floor(r));
    double sum = 0;
    // For a radius of 3.25, k runs from -4 to 4: seven taps of weight 1 and two of 0.25 add up to
    // 7.5, the 2 * r + 1 that the sum is divided by.
    for (int k = -whole - 1; k <= whole + 1; ++k) {
        const double weight = std::abs(k) <= whole ? 1.0 : r - whole;
        // A whole radius gives the two outer taps no weight. They must be skipped rather than
        // multiplied, since zero times an infinite pixel is NaN and would spoil a box that does
        // not reach that pixel.
        if (weight == 0)
            continue;
        sum += weight * (alongX ? p.at(edgeIndex(x + k, n, wrap), y, c) : p.at(x, edgeIndex(y + k, n, wrap), c));
    }
    return sum / (2 * r + 1);
}

// The separable blur (x, then y) of the pixels in [x0, x1) x [y0, y1).
std::vector<double> referenceBlur(const Plane& p, double rx, double ry, bool wrapX, bool wrapY, int x0, int y0, int x1,
                                  int y1)
{
    // Only the rows the y box reaches need the x box.
    const int reach = int(std::floor(std::clamp(ry, 0.0, double(p.h)))) + 1;
    // Rows outside the reach and columns outside [x0, x1) keep the unblurred input. That does no
    // harm, because the y box stays within its column and reads just the rows prepared here.
    Plane across = p;
    std::vector<bool> done(size_t(p.h), false);
    for (int y = y0 - reach; y < y1 + reach; ++y) {
        const int row = edgeIndex(y, p.h, wrapY);
        // Near an edge several values of y clamp or wrap to the same row. The x box reads p and
        // writes across, so a repeat would give the same row again and merely cost time.
        if (done[size_t(row)])
            continue;
        done[size_t(row)] = true;
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < p.channels; ++c)
                across.pixels[(size_t(row) * p.w + x) * p.channels + c] = float(boxAt(p, x, row, c, rx, true, wrapX));
    }
    // Values are appended by row, then pixel, then channel, the order in which expectRegionNear
    // counts through them.
    std::vector<double> out;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < p.channels; ++c)
                out.push_back(boxAt(across, x, y, c, ry, false, wrapY));
    return out;
}

// `expected` holds the region alone while `result` is the whole image, hence the separate counter
// i. A failed ASSERT leaves this function but not its caller, so a test goes on to its next case.
void expectRegionNear(const Plane& result, const std::vector<double>& expected, int x0, int y0, int x1, int y1,
                      double tolerance)
{
    size_t i = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < result.channels; ++c, ++i)
                ASSERT_NEAR(result.at(x, y, c), expected[i], tolerance) << "pixel " << x << "," << y << " channel " << c;
}

Plane randomPlane(int w, int h, int channels, unsigned seed)
{
    Plane p;
    p.w = w;
    p.h = h;
    p.channels = channels;
    p.pixels = randomFloats(size_t(w) * h * channels, seed);
    return p;
}

// Sends one blur record through run_node_pass with the rasteriser flag forced either way, so that
// a test can compare both routes on the same input.
class BlurOnCpu : public Tev::Test::GlEngineFixture {
protected:
    // The blur node over `input` (kind 21 for four channels, 20 for one,
    // float) with the drawing or the CPU route; the result read back.
    Plane runNode(const Plane& input, unsigned lw, unsigned lh, float intensity, float xScale, float yScale, int wrap,
                  bool cpu)
    {
        // The copy supplies the size and channel count for the read-back. If a step fails the
        // caller gets the input back along with a recorded failure, because ASSERT cannot be used
        // in a function that returns a value.
        Plane out = input;
        texture_view* view = keep(texture_upload(*render, 0x42, input.pixels.data(),
                                                 floatRegion(unsigned(input.channels), lw, lh),
                                                 input.channels == 4 ? 15 : 1));
        if (!view) {
            ADD_FAILURE() << "upload";
            return out;
        }
        blur_record r;
        r.header.kind = input.channels == 4 ? 21 : 20;
        // The upper four bits hold the log2 width and the lower four the log2 height: 64 x 32 (6
        // and 5) packs to 0x65. Both must stay below 16.
        r.header.size = uint8_t(lw << 4 | lh);
        r.header.depth = 3;
        r.intensity = intensity;
        r.x_scale = xScale;
        r.y_scale = yScale;
        r.wrap = wrap;
        scheduler_node node;
        // The node points at the record on this stack frame, so it can be run only before this
        // function returns.
        node.params = reinterpret_cast<uint8_t*>(&r);
        node.inputs[0] = {input_slot_result, 0, view};
        node_result results[1];
        node_pass_state pass{context, nullptr, results};
        // The flag belongs to the render state and not to the node, so the old value is saved and
        // put back once the pass has run.
        const bool software = render->cpu_rasteriser;
        render->cpu_rasteriser = cpu;
        run_node_pass(pass, node, 0);
        render->cpu_rasteriser = software;
        texture_view* result = keep(results[0].view);
        if (!result) {
            ADD_FAILURE() << "no result";
            return out;
        }
        texture_read_back(*render, *result, out.pixels.data(), floatRegion(unsigned(input.channels), lw, lh),
                          input.channels == 4 ? 15 : 1);
        return out;
    }

    // Describes a target that blur_on_cpu accepts when size and channels agree with the input; the
    // refusal test then changes one property at a time.
    texture_desc floatTarget(unsigned lw, unsigned lh, unsigned channels) const
    {
        texture_desc desc;
        desc.log2_width = uint8_t(lw);
        desc.log2_height = uint8_t(lh);
        desc.format = channels == 4 ? format_rgba32f : format_r32f;
        desc.usage = usage_render_target | usage_sampled;
        desc.mip_count = 1;
        return desc;
    }
};

} // namespace

// The null case matters because glGetString returns null on an error, and the caller passes its
// result on unchecked.
TEST(CpuRasteriser, RecognisedFromTheRendererString)
{
    EXPECT_TRUE(renderer_rasterises_on_cpu("llvmpipe (LLVM 15.0.6, 256 bits)"));
    EXPECT_TRUE(renderer_rasterises_on_cpu("softpipe"));
    EXPECT_FALSE(renderer_rasterises_on_cpu("Mesa Intel(R) UHD Graphics 630 (CFL GT2)"));
    EXPECT_FALSE(renderer_rasterises_on_cpu(""));
    EXPECT_FALSE(renderer_rasterises_on_cpu(nullptr));
}

TEST_F(BlurOnCpu, ContextKnowsItsRasteriser)
{
    EXPECT_EQ(render->cpu_rasteriser,
              renderer_rasterises_on_cpu(reinterpret_cast<const char*>(glGetString(GL_RENDERER))));
}

TEST_F(BlurOnCpu, KernelIsTheBoxFilterForEveryRadiusAndEdge)
{
    struct Case {
        int w, h, channels;
        float rx, ry;
        bool wrapX, wrapY;
        unsigned jobs;
    } cases[] = {
        {32, 16, 4, 3.25f, 2.5f, false, false, 33},
        {32, 16, 4, 5.0f, 5.0f, true, true, 4},
        {16, 64, 1, 0.75f, 15.5f, true, false, 3},
        {64, 8, 4, 0.0f, 1.0f, false, true, 1},
        {8, 8, 4, 20.5f, 9.0f, false, false, 7},  // radii past the image: clamped to its size
        {8, 16, 1, 12.25f, 40.0f, true, true, 5}, // boxes that wrap round more than once
        {4, 2, 4, 1.5f, 0.5f, true, false, 33},   // fewer lines than jobs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " radii " << c.rx << "," << c.ry << " wrap "
                                          << c.wrapX << c.wrapY << " jobs " << c.jobs);
        const Plane input = randomPlane(c.w, c.h, c.channels, 7);
        const std::vector<double> expected = referenceBlur(input, c.rx, c.ry, c.wrapX, c.wrapY, 0, 0, c.w, c.h);
        // Both vector widths where the processor has the wider one.
        for (bool wide : {false, processor_has_avx()}) {
            // The kernel blurs in place, so each vector width starts from a fresh copy of the
            // input. Without AVX both rounds run the narrow version.
            Plane p = input;
            std::vector<float> scratch(p.pixels.size());
            const float_plane plane{p.pixels.data(), uint32_t(c.w), uint32_t(c.h), unsigned(c.channels)};
            // The case's job count is cut to the size of the pool but stays at least 1: with a
            // pool of 8, 33 becomes 8, and an empty pool still gives one job.
            const unsigned jobs = std::min(c.jobs, std::max(1u, context->pool.size()));
            ASSERT_TRUE(separable_box_blur_cpu(context->pool, jobs, plane, scratch.data(), c.rx, c.ry, c.wrapX,
                                               c.wrapY, wide));
            expectRegionNear(p, expected, 0, 0, c.w, c.h, 1e-5);
        }
    }
}

// A running sum that has taken in an infinity or a NaN cannot shed it again, as infinity minus
// infinity is NaN. The kernel therefore has to report false for such an image, and blur_on_cpu
// gives no result for one.
TEST_F(BlurOnCpu, KernelRefusesPixelsThatAreNotFinite)
{
    for (float bad : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        Plane p = randomPlane(16, 16, 4, 3);
        // Spoils a single value out of 1024, channel 2 of pixel (9, 5), away from the edges and
        // from the start of a row.
        p.pixels[(5 * 16 + 9) * 4 + 2] = bad;
        std::vector<float> scratch(p.pixels.size());
        const float_plane plane{p.pixels.data(), 16, 16, 4};
        for (bool wide : {false, processor_has_avx()})
            EXPECT_FALSE(separable_box_blur_cpu(context->pool, context->pool.size(), plane, scratch.data(), 2.5f, 2.5f,
                                                false, false, wide));
    }
}

// Radii rx = intensity x scale x 2^(log2 size - 8) - 0.5: on a 64 x 32 image
// a quarter and an eighth of intensity x scale.
TEST_F(BlurOnCpu, BlurNodeMatchesTheBoxFilterAndTheDrawnBlur)
{
    ASSERT_TRUE(render->cpu_rasteriser) << "the tests run on a software rasteriser";
    const unsigned lw = 6, lh = 5;
    struct Case {
        int channels;
        float intensity, xScale, yScale;
        int wrap;
    } cases[] = {
        {4, 10.0f, 1.0f, 1.0f, 0},    // 2 and 0.75
        {4, 18.0f, 1.0f, 2.0f, 3},    // 4 and 4
        {4, 64.0f, 1.0f, 2.0f, 1},    // 15.5 and 15.5
        {4, 130.0f, 1.0f, 1.0f, 2},   // 32 and 15.75
        {1, 258.0f, 1.0f, 0.25f, 0},  // 64 (the whole width) and 7.5625
        {1, 40.0f, 0.25f, 4.0f, 3},   // 2 and 19.5
        {4, 0.0f, 1.0f, 1.0f, 0},     // no blur
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "channels " << c.channels << " intensity " << c.intensity << " wrap "
                                          << c.wrap);
        const Plane input = randomPlane(1 << lw, 1 << lh, c.channels, 11);
        // Intensity 130 at scale 1 gives 130 / 4 - 0.5 = 32 across and 130 / 8 - 0.5 = 15.75 down.
        // Intensity 0 would give -0.5, so the radius stops at 0, where the box is the pixel
        // itself.
        const double rx = std::max(c.intensity * c.xScale / 4.0 - 0.5, 0.0);
        const double ry = std::max(c.intensity * c.yScale / 8.0 - 0.5, 0.0);
        const Plane cpu = runNode(input, lw, lh, c.intensity, c.xScale, c.yScale, c.wrap, true);
        // Bit 0 of wrap makes x wrap and bit 1 makes y wrap, so 3 wraps both ways.
        expectRegionNear(cpu, referenceBlur(input, rx, ry, c.wrap & 1, c.wrap & 2, 0, 0, input.w, input.h), 0, 0,
                         input.w, input.h, 1e-5);
        const Plane drawn = runNode(input, lw, lh, c.intensity, c.xScale, c.yScale, c.wrap, false);
        // The drawn blur is held to a tolerance ten times wider than the one between the CPU route
        // and the reference.
        for (size_t i = 0; i < cpu.pixels.size(); ++i)
            ASSERT_NEAR(cpu.pixels[i], drawn.pixels[i], 1e-4) << "value " << i;
    }
}

TEST_F(BlurOnCpu, LargeImageIsRightFarFromTheOrigin)
{
    // The node's formula gives 2 * 1 * 2^3 - 0.5 = 15.5 across and 2 * 8.03125 * 2^2 - 0.5 = 63.75
    // down for this size.
    const unsigned lw = 11, lh = 10;
    const Plane input = randomPlane(1 << lw, 1 << lh, 4, 5);
    struct Region {
        // The boxes of the first region stay inside the image, so both wrap modes must give it the
        // same pixels. The second ends at the bottom right corner, where clamping and wrapping
        // differ. Small regions keep the tap-by-tap reference affordable.
        int x0, y0, x1, y1;
    } regions[] = {{1500, 600, 1540, 640}, {2000, 990, 2048, 1024}};
    for (int wrap : {0, 3}) {
        // Radius 15.5 along x (2048 wide) and 63.75 along y (1024 high).
        const Plane out = runNode(input, lw, lh, 2.0f, 1.0f, 8.03125f, wrap, true);
        for (const Region& g : regions) {
            SCOPED_TRACE(::testing::Message() << "region " << g.x0 << "," << g.y0 << " wrap " << wrap);
            expectRegionNear(out, referenceBlur(input, 15.5, 63.75, wrap & 1, wrap & 2, g.x0, g.y0, g.x1, g.y1),
                             g.x0, g.y0, g.x1, g.y1, 1e-4);
        }
    }
}

TEST_F(BlurOnCpu, LeavesOtherInputsToTheDrawnBlur)
{
    const unsigned lw = 4, lh = 4;
    Plane p = randomPlane(16, 16, 4, 9);
    texture_view* input = keep(texture_upload(*render, 0x42, p.pixels.data(), floatRegion(4, lw, lh), 15));
    ASSERT_TRUE(input);
    // No result array is needed: blur_on_cpu returns its view directly, and null means that the
    // drawn blur has to do the work.
    node_pass_state pass{context, nullptr, nullptr};

    texture_desc bytes = floatTarget(lw, lh, 4);
    bytes.format = format_rgba8;
    EXPECT_EQ(blur_on_cpu(pass, *input, bytes, 3.0f, 3.0f, 0), nullptr) << "8-bit target";
    EXPECT_EQ(blur_on_cpu(pass, *input, floatTarget(lw + 1, lh, 4), 3.0f, 3.0f, 0), nullptr) << "other size";
    EXPECT_EQ(blur_on_cpu(pass, *input, floatTarget(lw, lh, 1), 3.0f, 3.0f, 0), nullptr) << "fewer channels";

    // Value 17 is channel 1 of pixel (4, 0). The change is made after the first upload, so `input`
    // stays finite for the accepted call below.
    p.pixels[17] = std::numeric_limits<float>::infinity();
    texture_view* broken = keep(texture_upload(*render, 0x42, p.pixels.data(), floatRegion(4, lw, lh), 15));
    ASSERT_TRUE(broken);
    EXPECT_EQ(blur_on_cpu(pass, *broken, floatTarget(lw, lh, 4), 3.0f, 3.0f, 0), nullptr) << "infinite pixel";
    // The same target and radii as in the refused call, now with the finite input: it is the
    // infinite pixel that makes the difference.
    texture_view* taken = blur_on_cpu(pass, *input, floatTarget(lw, lh, 4), 3.0f, 3.0f, 0);
    ASSERT_NE(keep(taken), nullptr);

    // The node still blurs the image with the infinite pixel, by drawing:
    // boxes that do not reach it stay finite. Intensity 56 gives radius 3.
    const Plane drawn = runNode(p, lw, lh, 56.0f, 1.0f, 1.0f, 0, true);
    // From column and row 10 a radius of 3 reaches back to 7, clear of the infinity at column 4 of
    // row 0.
    const std::vector<double> far = referenceBlur(p, 3.0, 3.0, false, false, 10, 10, 16, 16);
    expectRegionNear(drawn, far, 10, 10, 16, 16, 1e-4);
}

TEST_F(BlurOnCpu, ReadsInputsOfOtherComponentTypes)
{
    const unsigned lw = 5, lh = 4;
    std::vector<uint8_t> bytes(size_t(4) << (lw + lh));
    // The i / 7 term breaks up a pattern that would otherwise repeat after 256 bytes, which is two
    // rows of this 32-wide image.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t((i * 37 + i / 7) & 0xFF);
    pixel_region region;
    region.log2_width = uint8_t(lw);
    region.log2_height = uint8_t(lh);
    region.format = format_rgba8;
    texture_view* input = keep(texture_upload(*render, 0x42, bytes.data(), region, 15));
    ASSERT_TRUE(input);
    // The random values merely size the plane and are overwritten by the read-back. Taking the
    // reference from what the texture reads as keeps the conversion from bytes to floats out of
    // the comparison.
    Plane seen = randomPlane(1 << lw, 1 << lh, 4, 1);
    texture_read_back(*render, *input, seen.pixels.data(), floatRegion(4, lw, lh), 15);

    node_pass_state pass{context, nullptr, nullptr};
    texture_view* out = keep(blur_on_cpu(pass, *input, floatTarget(lw, lh, 4), 4.5f, 2.25f, 1));
    ASSERT_TRUE(out);
    Plane result = seen;
    texture_read_back(*render, *out, result.pixels.data(), floatRegion(4, lw, lh), 15);
    expectRegionNear(result, referenceBlur(seen, 4.5, 2.25, true, false, 0, 0, seen.w, seen.h), 0, 0, seen.w, seen.h,
                     1e-5);
}

// The blur and angled blur passes against box filters computed here along
// lines of the image: separable blurs with clamped and tiling edges, and
// angled blurs along the axes, at a steep and at a shallow angle (through the
// shear), and short ones.
#include "GlEngineFixture.h"
#include "GlPixels.h"

#include "engine/passes/transform_passes.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

using namespace sorbex;
using Tev::Test::floatRegion;
using Tev::Test::randomFloats;

namespace {

constexpr double pi = 3.14159265358979323846;

// One channel of an image read at texture point (u, v) with bilinear
// filtering; each axis tiles or clamps to its edge texels.
struct Image {
    int w = 0, h = 0;
    std::vector<float> pixels; // RGBA
    bool tileX = false, tileY = false;

    float texel(int x, int y, int k) const
    {
        x = tileX ? ((x % w) + w) % w : std::clamp(x, 0, w - 1);
        y = tileY ? ((y % h) + h) % h : std::clamp(y, 0, h - 1);
        return pixels[size_t(y * w + x) * 4 + size_t(k)];
    }
    double sample(double u, double v, int k) const
    {
        const double x = u * w - 0.5, y = v * h - 0.5;
        const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        const double fx = x - x0, fy = y - y0;
        return (1 - fy) * ((1 - fx) * texel(x0, y0, k) + fx * texel(x0 + 1, y0, k)) +
               fy * ((1 - fx) * texel(x0, y0 + 1, k) + fx * texel(x0 + 1, y0 + 1, k));
    }
};

// Box of fractional radius r along a line: samples at k steps of (su, sv)
// texture units for |k| <= floor(r) weigh 1, the two at floor(r) + 1 the
// fraction, all divided by 2r + 1. With stopAxis 0 (x) or 1 (y) a line that
// leaves the image across that axis's ends, which do not tile, stops there:
// the samples beyond repeat the point where it crosses the last texel
// centre.
std::vector<float> lineBlur(const Image& image, double su, double sv, double r, int stopAxis = -1)
{
    std::vector<float> out(image.pixels.size());
    const int whole = int(std::floor(r));
    for (int y = 0; y < image.h; ++y)
        for (int x = 0; x < image.w; ++x) {
            const double u = (x + 0.5) / image.w, v = (y + 0.5) / image.h;
            for (int c = 0; c < 4; ++c) {
                double sum = 0;
                for (int k = -whole - 1; k <= whole + 1; ++k) {
                    const double weight = std::abs(k) <= whole ? 1.0 : r - whole;
                    if (!(weight > 0))
                        continue;
                    double pu = u + k * su, pv = v + k * sv;
                    if (stopAxis == 0 && !image.tileX) {
                        const double end = std::clamp(pu, 0.5 / image.w, 1 - 0.5 / image.w);
                        pv += (end - pu) * sv / su;
                        pu = end;
                    } else if (stopAxis == 1 && !image.tileY) {
                        const double end = std::clamp(pv, 0.5 / image.h, 1 - 0.5 / image.h);
                        pu += (end - pv) * su / sv;
                        pv = end;
                    }
                    sum += weight * image.sample(pu, pv, c);
                }
                out[size_t(y * image.w + x) * 4 + size_t(c)] = float(sum / (2 * r + 1));
            }
        }
    return out;
}

class BlurPasses : public Tev::Test::GlEngineFixture {
protected:
    template <typename Record>
    std::vector<float> run(Record& r, unsigned kind, const Image& image, unsigned lw, unsigned lh)
    {
        texture_view* input =
            keep(texture_upload(*render, 0x42, image.pixels.data(), floatRegion(4, lw, lh), 15));
        std::vector<float> out(image.pixels.size());
        if (!input) {
            ADD_FAILURE() << "upload";
            return out;
        }
        r.header.kind = uint8_t(kind);
        r.header.size = uint8_t(lw << 4 | lh);
        r.header.depth = 3;
        scheduler_node node;
        node.params = reinterpret_cast<uint8_t*>(&r);
        node.inputs[0] = {input_slot_result, 0, input};
        node_result results[1];
        node_pass_state state{context, nullptr, results};
        run_node_pass(state, node, 0);
        texture_view* view = keep(results[0].view);
        if (!view) {
            ADD_FAILURE() << "no result";
            return out;
        }
        EXPECT_EQ(view->texture->desc.log2_width, lw);
        EXPECT_EQ(view->texture->desc.log2_height, lh);
        texture_read_back(*render, *view, out.data(), floatRegion(4, lw, lh), 15);
        return out;
    }

    static Image randomImage(unsigned lw, unsigned lh, unsigned seed)
    {
        Image image;
        image.w = 1 << lw;
        image.h = 1 << lh;
        image.pixels = randomFloats(size_t(4) * image.w * image.h, seed);
        return image;
    }

    // Waves that repeat across the image, so that resampling it costs
    // little accuracy and tiling joins without a seam.
    static Image smoothImage(unsigned lw, unsigned lh)
    {
        Image image;
        image.w = 1 << lw;
        image.h = 1 << lh;
        image.pixels.resize(size_t(4) * image.w * image.h);
        for (int y = 0; y < image.h; ++y)
            for (int x = 0; x < image.w; ++x) {
                const double u = (x + 0.5) / image.w, v = (y + 0.5) / image.h;
                float* p = &image.pixels[size_t(y * image.w + x) * 4];
                p[0] = float(0.5 + 0.4 * std::sin(2 * pi * (u + 2 * v)));
                p[1] = float(0.5 + 0.4 * std::cos(2 * pi * (2 * u - v)));
                p[2] = float(0.5 + 0.2 * std::sin(2 * pi * 2 * u) + 0.2 * std::cos(2 * pi * 2 * v));
                p[3] = float(0.5 + 0.4 * std::sin(2 * pi * (u - v)));
            }
        return image;
    }

    static void expectNear(const std::vector<float>& out, const std::vector<float>& expected, int w, float tolerance,
                           int margin = 0)
    {
        const int h = int(out.size() / 4) / w;
        for (int y = margin; y < h - margin; ++y)
            for (int x = margin; x < w - margin; ++x)
                for (int c = 0; c < 4; ++c) {
                    const size_t i = size_t(y * w + x) * 4 + size_t(c);
                    ASSERT_NEAR(out[i], expected[i], tolerance) << "pixel " << x << "," << y << " channel " << c;
                }
    }
    static float largestChange(const std::vector<float>& a, const std::vector<float>& b)
    {
        float most = 0;
        for (size_t i = 0; i < a.size(); ++i)
            most = std::max(most, std::fabs(a[i] - b[i]));
        return most;
    }
};

TEST_F(BlurPasses, SeparableBlurIsABoxAlongXThenAlongY)
{
    const unsigned lw = 5, lh = 4; // 32 x 16: radii scale by 1/8 and 1/16
    struct Case {
        float intensity, xScale, yScale;
        int wrap;
    } cases[] = {
        {30.0f, 1.0f, 1.6f, 0},  // radii 3.25 and 2.5
        {44.0f, 1.0f, 2.0f, 3},  // 5 and 5, tiling both ways
        {60.0f, 0.5f, 3.0f, 1},  // 3.25 and 10.75, tiling in x only
        {40.0f, 1.25f, 1.5f, 2}, // 5.75 and 3.25, tiling in y only
        {20.0f, 0.5f, 1.2f, 0},  // 0.75 and 1.0, short boxes
        {28.0f, 0.5f, 1.0f, 3},  // 1.25 and 1.25, short boxes, tiling
    };
    const Image image = randomImage(lw, lh, 21);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "intensity " << c.intensity << " wrap " << c.wrap);
        blur_record r;
        r.intensity = c.intensity;
        r.x_scale = c.xScale;
        r.y_scale = c.yScale;
        r.wrap = c.wrap;
        const std::vector<float> out = run(r, 21, image, lw, lh);
        const double rx = std::max(c.intensity * c.xScale / 8.0 - 0.5, 0.0);
        const double ry = std::max(c.intensity * c.yScale / 16.0 - 0.5, 0.0);
        Image across = image;
        across.tileX = c.wrap & 1;
        across.tileY = c.wrap & 2;
        across.pixels = lineBlur(across, 1.0 / across.w, 0.0, rx);
        const std::vector<float> expected = lineBlur(across, 0.0, 1.0 / across.h, ry);
        expectNear(out, expected, image.w, 2e-3f);
    }
}

// With a region the blur shows only inside it: every texture the pool could
// hand out for the result holds a marker of an earlier render, which must
// not show outside.
TEST_F(BlurPasses, BlurKeepsToTheNodesRegion)
{
    const unsigned lw = 5, lh = 4;
    const Image image = randomImage(lw, lh, 23);
    blur_record whole;
    whole.intensity = 30.0f;
    whole.wrap = 3;
    const std::vector<float> expected = run(whole, 21, image, lw, lh);

    blur_record r = whole;
    r.header.kind = 21;
    r.header.size = uint8_t(lw << 4 | lh);
    r.header.depth = 3;
    r.header.region_flag = 16;
    const int32_t region[4] = {5, 3, 27, 11}; // x0, y0, x1, y1
    std::memcpy(r.header.region, region, sizeof region);
    const float marker = 0.25f;
    const texture_desc target = node_target_desc(r.header, 1);
    pass_target marked[3];
    for (pass_target& m : marked) {
        ASSERT_TRUE(acquire_pass_target(m, *render, target, nullptr, 0));
        bind_target(m);
        glClearColor(marker, marker, marker, marker);
        glClear(GL_COLOR_BUFFER_BIT);
        finish_target(m);
    }
    for (pass_target& m : marked)
        texture_pool_release(*render->textures, m.view);

    const std::vector<float> out = run(r, 21, image, lw, lh);
    for (int y = 0; y < int(image.h); ++y)
        for (int x = 0; x < int(image.w); ++x) {
            const bool inside = x >= region[0] && x < region[2] && y >= region[1] && y < region[3];
            for (int c = 0; c < 4; ++c) {
                const size_t i = size_t(y * int(image.w) + x) * 4 + size_t(c);
                if (inside)
                    ASSERT_NEAR(out[i], expected[i], 1e-6f) << x << "," << y;
                else
                    ASSERT_EQ(out[i], 0.0f) << x << "," << y;
            }
        }
}

TEST_F(BlurPasses, BlurOfIntensityZeroKeepsTheImage)
{
    const Image image = randomImage(4, 4, 22);
    blur_record r;
    r.intensity = 0.0f;
    const std::vector<float> out = run(r, 21, image, 4, 4);
    expectNear(out, image.pixels, image.w, 1e-5f);
}

TEST_F(BlurPasses, EightBitNodesAndMipChainsOfTheResult)
{
    // An 8-bit colour node with three levels: level 0 within a step of the
    // float reference (the intermediate is 8-bit too), level 1 the means of
    // level 0's 2 x 2 blocks.
    const unsigned lw = 4, lh = 4;
    const Image image = randomImage(lw, lh, 24);
    texture_view* input = keep(texture_upload(*render, 0x42, image.pixels.data(), floatRegion(4, lw, lh), 15));
    ASSERT_NE(input, nullptr);
    blur_record r;
    r.header.kind = 21;
    r.header.size = 0x44;
    r.header.depth = 0;
    r.intensity = 72.0f; // radius 4 both ways
    scheduler_node node;
    node.params = reinterpret_cast<uint8_t*>(&r);
    node.mip_count = 3;
    node.inputs[0] = {input_slot_result, 0, input};
    node_result results[1];
    node_pass_state state{context, nullptr, results};
    run_node_pass(state, node, 0);
    texture_view* view = keep(results[0].view);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->texture->desc.usage & usage_gpu_mips, usage_gpu_mips);
    std::vector<uint8_t> level0(4 * 16 * 16), level1(4 * 8 * 8);
    glBindTexture(GL_TEXTURE_2D, view->texture->name);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, level0.data());
    glGetTexImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, level1.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    Image across = image;
    across.pixels = lineBlur(across, 1.0 / 16, 0.0, 4.0);
    const std::vector<float> expected = lineBlur(across, 0.0, 1.0 / 16, 4.0);
    for (size_t i = 0; i < level0.size(); ++i)
        ASSERT_NEAR(level0[i] / 255.0f, expected[i], 2.5f / 255.0f) << "pixel " << i / 4 << " channel " << i % 4;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 4; ++c) {
                double mean = 0;
                for (int j = 0; j < 2; ++j)
                    for (int i = 0; i < 2; ++i)
                        mean += level0[size_t(((2 * y + j) * 16 + 2 * x + i) * 4 + c)] / 4.0;
                ASSERT_NEAR(level1[size_t((y * 8 + x) * 4 + c)], mean, 1.01) << x << "," << y << " " << c;
            }
}

struct AngledCase {
    const char* name;
    float intensity, angle;
    int wrap;
    angled_blur_shape::way path;
    bool horizontal;
    unsigned lw = 6, lh = 6;
};

TEST_F(BlurPasses, AngledBlurFollowsItsDirectionOnEveryPath)
{
    const AngledCase cases[] = {
        {"steep, tiling", 40.0f, 0.2f, 3, angled_blur_shape::sheared, false},
        {"shallow, tiling", 40.0f, 0.07f, 3, angled_blur_shape::sheared, true},
        {"steep backwards, tiling", 36.0f, 0.33f, 3, angled_blur_shape::sheared, false},
        {"shallow, clamped", 40.0f, 0.45f, 0, angled_blur_shape::sheared, true},
        {"steep, clamped", 40.0f, 0.7f, 0, angled_blur_shape::sheared, false},
        {"steep, clamped, long", 90.0f, 0.3f, 0, angled_blur_shape::sheared, false},
        {"steep, tiling along it", 40.0f, 0.2f, 2, angled_blur_shape::sheared, false},
        {"steep backwards, tiling along it, long", 90.0f, 0.7f, 2, angled_blur_shape::sheared, false},
        {"shallow, tiling along it", 40.0f, 0.45f, 1, angled_blur_shape::sheared, true},
        {"shallow, tiling across", 40.0f, 0.07f, 2, angled_blur_shape::sheared, true},
        {"steep, clamped, wide", 40.0f, 0.7f, 0, angled_blur_shape::sheared, false, 6, 5},
        {"shallow, tiling along it, tall", 40.0f, 0.45f, 1, angled_blur_shape::sheared, true, 5, 6},
        {"along x", 50.0f, 0.0f, 0, angled_blur_shape::axis_aligned, true},
        {"along x, tiling", 50.0f, 0.5f, 1, angled_blur_shape::axis_aligned, true},
        {"along y", 30.0f, 0.25f, 2, angled_blur_shape::axis_aligned, false},
        {"short", 3.0f, 0.25f, 0, angled_blur_shape::short_blur, false},
    };
    for (const AngledCase& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned lw = c.lw, lh = c.lh;
        angled_blur_record r;
        r.intensity = c.intensity;
        r.angle = c.angle;
        r.wrap = uint8_t(c.wrap);
        // The direction: a length of intensity / 256 of the image less half
        // a pixel, turned by the angle; in pixels along each axis.
        const double w = 1 << lw, h = 1 << lh;
        const double length = c.intensity / 256.0;
        const double lx = std::max(length - 0.5 / w, 0.0), ly = std::max(length - 0.5 / h, 0.0);
        const double dx = std::cos(2 * pi * c.angle) * lx, dy = std::sin(2 * pi * c.angle) * ly;
        const angled_blur_shape shape = angled_blur_shape_of(r, lw, lh);
        ASSERT_EQ(shape.path, c.path);
        ASSERT_EQ(shape.horizontal, c.horizontal);

        Image image = smoothImage(lw, lh);
        image.tileX = c.wrap & 1;
        image.tileY = c.wrap & 2;
        const std::vector<float> out = run(r, 23, image, lw, lh);
        // One box step moves a pixel along the main axis and the matching
        // fraction along the other.
        double su, sv, radius;
        if (c.horizontal) {
            su = 1 / w;
            sv = dx == 0 ? 0 : (dy / dx) / w;
            radius = std::fabs(dx * w);
        } else {
            su = dy == 0 ? 0 : (dx / dy) / h;
            sv = 1 / h;
            radius = std::fabs(dy * h);
        }
        if (c.path == angled_blur_shape::short_blur) {
            su = 0; // the short blur runs along y whatever the angle
            radius = std::max(std::fabs(dx * w), std::fabs(dy * h));
        }
        const std::vector<float> expected =
            lineBlur(image, su, sv, radius, c.path == angled_blur_shape::sheared ? (c.horizontal ? 0 : 1) : -1);
        // The shear resamples the image twice (the second time between the
        // sheared columns, which smooths the bend where a line meets a
        // clamped side most), with 8-bit filter weights, and rows that wrap
        // are read between columns once more.
        expectNear(out, expected, image.w, c.path == angled_blur_shape::sheared ? 1.5e-2f : 2e-3f);
        if (c.path != angled_blur_shape::short_blur) {
            EXPECT_GT(largestChange(expected, image.pixels), 0.05f) << "the blur changes the image";
        }
    }
}

TEST_F(BlurPasses, AngledBlurOfNoiseMatchesTheBoxAlongTheAxes)
{
    // Texel for texel where the blur needs no resampling.
    const unsigned lw = 5, lh = 5;
    Image image = randomImage(lw, lh, 23);
    for (float angle : {0.0f, 0.25f}) {
        SCOPED_TRACE(angle);
        angled_blur_record r;
        r.intensity = 60.0f;
        r.angle = angle;
        const std::vector<float> out = run(r, 23, image, lw, lh);
        const double radius = 60.0 / 256.0 * 32 - 0.5;
        const std::vector<float> expected =
            lineBlur(image, angle == 0.0f ? 1.0 / 32 : 0.0, angle == 0.0f ? 0.0 : 1.0 / 32, radius);
        expectNear(out, expected, image.w, 2e-3f);
    }
}

} // namespace

#include "EngineFixture.h"

#include "GlPixels.h"

#include "engine/text/font_cache.h"
#include "engine/binary/node_decoder.h"
#include "engine/passes/text_pass.h"
#include "engine/text/text_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

// The plain library, compiled into this file only, is the independent
// reference for metrics and rasterisation.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

using namespace sorbex;
using Tev::Test::f32;
using Tev::Test::constantDataOffset;

namespace {

const char* const dejaVuPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::vector<uint32_t> codepoints(const char* text)
{
    std::vector<uint32_t> out;
    for (const char* c = text; *c; ++c)
        out.push_back(uint8_t(*c));
    return out;
}

// Layout quantities of the plain library, in font units.
struct Reference {
    stbtt_fontinfo info{};
    int ascent = 0, descent = 0, gap = 0;

    int glyph(uint32_t c) const { return stbtt_FindGlyphIndex(&info, int(c)); }
    int advance(int g) const
    {
        int a = 0, lsb = 0;
        stbtt_GetGlyphHMetrics(&info, g, &a, &lsb);
        return a;
    }
    int kern(int a, int b) const { return stbtt_GetGlyphKernAdvance(&info, a, b); }
    void box(int g, int& x0, int& x1) const
    {
        x0 = x1 = 0;
        int y0, y1;
        stbtt_GetGlyphBox(&info, g, &x0, &y0, &x1, &y1);
    }
    // Pen positions of each character of one line and its right end.
    std::vector<int> pens(const std::vector<uint32_t>& line, int& rightEnd) const
    {
        std::vector<int> out;
        int pen = 0;
        for (size_t i = 0; i < line.size(); ++i) {
            out.push_back(pen);
            if (i + 1 < line.size())
                pen += advance(glyph(line[i])) + kern(glyph(line[i]), glyph(line[i + 1]));
        }
        int x0, x1;
        box(glyph(line.back()), x0, x1);
        rightEnd = pen + x1;
        return out;
    }
    int width(const std::vector<uint32_t>& line) const
    {
        int right, x0, x1;
        pens(line, right);
        box(glyph(line.front()), x0, x1);
        return right - x0;
    }

    // The coverage of one line drawn with the given pixel scales, pen start
    // and baseline, glyph by glyph with the library's own rasteriser; the
    // larger coverage wins where glyphs meet.
    void drawLine(std::vector<uint8_t>& image, int w, int h, const std::vector<uint32_t>& line, double scaleX,
                  double scaleY, double penX, double baseY) const
    {
        int right;
        const std::vector<int> at = pens(line, right);
        for (size_t i = 0; i < line.size(); ++i) {
            const double x = penX + at[i] * scaleX;
            const double fx = std::floor(x), fy = std::floor(baseY);
            const float sx = float(x - fx), sy = float(baseY - fy);
            int ix0, iy0, ix1, iy1;
            const int g = glyph(line[i]);
            stbtt_GetGlyphBitmapBoxSubpixel(&info, g, float(scaleX), float(scaleY), sx, sy, &ix0, &iy0, &ix1, &iy1);
            const int gw = ix1 - ix0, gh = iy1 - iy0;
            if (gw <= 0 || gh <= 0)
                continue;
            std::vector<uint8_t> bitmap(size_t(gw) * size_t(gh));
            stbtt_MakeGlyphBitmapSubpixel(&info, bitmap.data(), gw, gh, gw, float(scaleX), float(scaleY), sx, sy, g);
            for (int y = 0; y < gh; ++y)
                for (int xx = 0; xx < gw; ++xx) {
                    const int px = int(fx) + ix0 + xx, py = int(fy) + iy0 + y;
                    if (px >= 0 && py >= 0 && px < w && py < h) {
                        uint8_t& p = image[size_t(py) * size_t(w) + size_t(px)];
                        p = std::max(p, bitmap[size_t(y) * size_t(gw) + size_t(xx)]);
                    }
                }
        }
    }
};

class TextLayout : public Tev::Test::EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        std::ifstream in(dejaVuPath, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_GT(bytes.size(), 100000u) << "the test needs " << dejaVuPath << " (package fonts-dejavu-core)";
        font = font_cache_get(cache, *context, bytes.data(), bytes.size(), false, font_hash(bytes.data(), bytes.size()),
                              0);
        ASSERT_NE(font, nullptr);
        ASSERT_EQ(stbtt_InitFont(&ref.info, bytes.data(), 0), 1);
        stbtt_GetFontVMetrics(&ref.info, &ref.ascent, &ref.descent, &ref.gap);
    }
    void TearDown() override
    {
        font_cache_release(cache, *context);
        EngineFixture::TearDown();
    }

    // The layout of a default node (size 0.25, no transform, at the centre)
    // on a target of this size.
    text_layout layoutFor(uint32_t w, uint32_t h, int32_t alignment = 0)
    {
        text_record node{};
        node.alignment = alignment;
        text_layout layout;
        text_transform(layout, node, w, h);
        return layout;
    }

    std::vector<uint8_t> bytes;
    font_cache cache;
    const font_entry* font = nullptr;
    Reference ref;
};

} // namespace

TEST_F(TextLayout, LineWidthFollowsAdvancesKerningAndGlyphBoxes)
{
    for (const char* text : {"Hello", "AVATAR", "To", "l", " x "}) {
        const std::vector<uint32_t> line = codepoints(text);
        EXPECT_EQ(text_line_width(*font, line.data(), int32_t(line.size())), ref.width(line)) << text;
    }
    // Kerning counts: "AV" is narrower than its glyphs' advances say.
    const std::vector<uint32_t> av = codepoints("AV");
    int a0, a1, v0, v1;
    ref.box(ref.glyph('A'), a0, a1);
    ref.box(ref.glyph('V'), v0, v1);
    EXPECT_EQ(text_line_width(*font, av.data(), 2), -a0 + ref.advance(ref.glyph('A')) - 131 + v1);
    EXPECT_EQ(text_line_width(*font, av.data(), 0), 0);
}

TEST_F(TextLayout, BoundsOfOneLineForEachAlignment)
{
    // 512 x 128 target, size 0.25: font units scale by 128 / 2384 across and
    // 32 / 2384 down, the baseline at (256, 64). Vertically every alignment
    // covers the ascent 1901 above and the descent 483 below:
    // 64 - 25.52 = 38.48 and 64 + 6.48 = 70.48.
    const std::vector<uint32_t> hello = codepoints("Hello");
    int right;
    ref.pens(hello, right);
    int left, unused;
    ref.box(ref.glyph('H'), left, unused);
    const double sx = 128.0 / 2384.0;
    struct Case {
        int32_t alignment;
        int lo, hi; // font-unit span across
    };
    const int shift = (right - left + 1) / 2;
    const Case cases[] = {
        {0, left, right},
        {1, left - shift, right - shift},
        {2, 2 * left - right, left},
    };
    for (const Case& c : cases) {
        text_rect rect;
        ASSERT_TRUE(text_bounds(*font, rect, layoutFor(512, 128, c.alignment), hello.data(), 5));
        EXPECT_EQ(rect.x0, int32_t(std::floor(256.0 + c.lo * sx))) << c.alignment;
        EXPECT_EQ(rect.x1, int32_t(std::ceil(256.0 + c.hi * sx))) << c.alignment;
        EXPECT_EQ(rect.y0, 38);
        EXPECT_EQ(rect.y1, 71);
    }
    // "H" alone, left-aligned: x from 256 + 201 x 128 / 2384 = 266.79.
    text_rect h;
    ASSERT_TRUE(text_bounds(*font, h, layoutFor(512, 128), hello.data(), 1));
    EXPECT_EQ(h.x0, 266);
}

TEST_F(TextLayout, BoundsOfSeveralLinesAndOfTextsWithoutCharacters)
{
    // Two lines: the widest line sets the right end; the height grows by one
    // line (2384 units) below the first.
    const std::vector<uint32_t> two = codepoints("Hi\nHello");
    int rightHello, rightHi;
    ref.pens(codepoints("Hello"), rightHello);
    ref.pens(codepoints("Hi"), rightHi);
    ASSERT_GT(rightHello, rightHi);
    text_rect rect;
    ASSERT_TRUE(text_bounds(*font, rect, layoutFor(512, 128), two.data(), int32_t(two.size())));
    EXPECT_EQ(rect.x1, int32_t(std::ceil(256.0 + rightHello * 128.0 / 2384.0)));
    EXPECT_EQ(rect.y0, 38);
    EXPECT_EQ(rect.y1, int32_t(std::ceil(64.0 + (2 * 2384 - 1901) * 32.0 / 2384.0))); // 102.48
    // A trailing line feed adds an empty line.
    const std::vector<uint32_t> trailing = codepoints("Hi\n");
    ASSERT_TRUE(text_bounds(*font, rect, layoutFor(512, 128), trailing.data(), 3));
    EXPECT_EQ(rect.y1, 103);

    // No characters, or only line feeds: nothing is covered.
    const std::vector<uint32_t> feeds = codepoints("\n\n");
    for (int32_t count : {0, 2}) {
        rect = text_rect{1, 2, 3, 4};
        EXPECT_FALSE(text_bounds(*font, rect, layoutFor(512, 128), feeds.data(), count));
        EXPECT_EQ(rect.x0, 0);
        EXPECT_EQ(rect.x1, 0);
        EXPECT_EQ(rect.y1, 0);
    }
    EXPECT_FALSE(text_bounds(*font, rect, layoutFor(512, 128), nullptr, 5));

    // A size far out of range gives the out-of-range marker, not garbage.
    text_layout huge = layoutFor(512, 128);
    huge.size = 1e30f;
    ASSERT_TRUE(text_bounds(*font, rect, huge, two.data(), int32_t(two.size())));
    EXPECT_EQ(rect.x1, INT32_MIN);
    EXPECT_EQ(rect.y0, INT32_MIN);
}

TEST(TextTransform, InvertsTheNodeMatrixAndScalesItsColumnsByTheTarget)
{
    struct Case {
        float transform[4];
        float position[2];
        uint32_t w, h;
        float matrix[4];
        float translation[2];
    };
    const Case cases[] = {
        {{1, 0, 0, 1}, {0, 0}, 256, 128, {256, 0, 0, 128}, {128, 64}},
        // diag(2, 4) inverts to diag(0.5, 0.25).
        {{2, 0, 0, 4}, {0.25f, -0.5f}, 256, 128, {128, 0, 0, 32}, {192, 0}},
        // A quarter turn: columns (0, 1) and (-1, 0) invert to (0, -1), (1, 0).
        {{0, 1, -1, 0}, {0, 0}, 64, 32, {0, -64, 32, 0}, {32, 16}},
        // A shear: [1 1; 0 1] inverts to [1 -1; 0 1].
        {{1, 0, 1, 1}, {0, 0}, 16, 16, {16, 0, -16, 16}, {8, 8}},
        // Determinant exactly 0: the identity.
        {{1, 2, 2, 4}, {0.5f, 0.5f}, 32, 64, {32, 0, 0, 64}, {32, 64}},
    };
    for (const Case& c : cases) {
        text_record node{};
        std::memcpy(node.transform, c.transform, sizeof node.transform);
        std::memcpy(node.position, c.position, sizeof node.position);
        node.size = 0.75f;
        node.alignment = 2;
        text_layout out;
        text_transform(out, node, c.w, c.h);
        EXPECT_EQ(out.size, 0.75f);
        EXPECT_EQ(out.alignment, 2);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(out.matrix[i], c.matrix[i]) << "case " << (&c - cases) << " element " << i;
        EXPECT_FLOAT_EQ(out.translation[0], c.translation[0]);
        EXPECT_FLOAT_EQ(out.translation[1], c.translation[1]);
    }
}

TEST(ClampTextRect, TilingAxesMoveBackByWholeSizesOthersAreClamped)
{
    struct Case {
        text_rect in;
        int32_t tiling;
        text_rect out;
        float shift[2]; // subtracted from the translation
    };
    // A 256 x 64 target.
    const Case cases[] = {
        {{300, -10, 420, 50}, 0, {256, 0, 256, 50}, {0, 0}},
        {{300, -10, 420, 50}, 1, {44, 0, 164, 50}, {256, 0}},
        {{300, -10, 420, 50}, 2, {256, 54, 256, 114}, {0, -64}},
        {{-10, 70, 20, 200}, 3, {246, 6, 276, 136}, {-256, 64}},
        {{0, 0, 256, 64}, 3, {0, 0, 256, 64}, {0, 0}},
        {{512, 128, 600, 130}, 3, {0, 0, 88, 2}, {512, 128}},
    };
    for (const Case& c : cases) {
        text_rect r = c.in;
        text_layout layout;
        layout.translation[0] = 1000.0f;
        layout.translation[1] = 2000.0f;
        clamp_text_rect(r, layout, 8, 6, c.tiling);
        const int index = int(&c - cases);
        EXPECT_EQ(r.x0, c.out.x0) << index;
        EXPECT_EQ(r.y0, c.out.y0) << index;
        EXPECT_EQ(r.x1, c.out.x1) << index;
        EXPECT_EQ(r.y1, c.out.y1) << index;
        EXPECT_EQ(layout.translation[0], 1000.0f - c.shift[0]) << index;
        EXPECT_EQ(layout.translation[1], 2000.0f - c.shift[1]) << index;
    }
}

TEST(GlyphImageLayout, CoversTheRectangleOrTheWholeWrappedAxis)
{
    struct Case {
        int32_t x0, y0, x1, y1;
        bool drawn;
        int32_t offset[2];
        unsigned log2[2];
    };
    // A 1024 x 256 target.
    const Case cases[] = {
        {10, 20, 310, 60, true, {10, 20}, {9, 6}}, // 300 x 40 -> 512 x 64
        {0, 0, 1, 1, true, {0, 0}, {0, 0}},
        {0, 0, 1024, 256, true, {0, 0}, {10, 8}},
        {900, 200, 1100, 300, true, {0, 0}, {10, 8}}, // wraps on both axes
        {900, 10, 1100, 30, true, {0, 10}, {10, 5}},
        {5, 5, 5, 30, false, {0, 0}, {0, 0}},
        {256, 0, 256, 0, false, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        int32_t offset[2] = {-1, -1};
        unsigned log2[2] = {99, 99};
        const bool drawn = glyph_image_layout(c.x0, c.y0, c.x1, c.y1, 10, 8, offset, log2);
        EXPECT_EQ(drawn, c.drawn) << c.x0 << "," << c.y0;
        if (drawn && c.drawn) {
            EXPECT_EQ(offset[0], c.offset[0]);
            EXPECT_EQ(offset[1], c.offset[1]);
            EXPECT_EQ(log2[0], c.log2[0]);
            EXPECT_EQ(log2[1], c.log2[1]);
        }
    }
}

TEST_F(TextLayout, RenderedGlyphsMatchThePlainRasteriser)
{
    // "Hello" on a 256 x 256 target at the default layout, drawn into a glyph
    // image that starts at the covered rectangle. (The plain library
    // flattens curves to a tolerance in its smaller scale, so the reference
    // is only as exact as this when both scales are equal.)
    const std::vector<uint32_t> hello = codepoints("Hello");
    text_layout layout = layoutFor(256, 256);
    text_rect rect;
    ASSERT_TRUE(text_bounds(*font, rect, layout, hello.data(), 5));
    clamp_text_rect(rect, layout, 8, 8, 0);
    const int w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
    ASSERT_GT(w, 40);
    ASSERT_GT(h, 10);
    std::vector<uint8_t> drawn(size_t(w) * size_t(h), 0);
    text_tile_target tile;
    tile.pixels = drawn.data();
    tile.pitch = size_t(w);
    tile.width = w;
    tile.height = h;
    tile.offset_x = rect.x0;
    tile.offset_y = rect.y0;
    text_render(*font, tile, rect, layout, hello.data(), 5);

    const double s = 0.25 / 2384.0;
    std::vector<uint8_t> expected(drawn.size(), 0);
    ref.drawLine(expected, w, h, hello, s * 256, s * 256, 128.0 - rect.x0, 128.0 - rect.y0);
    int worst = 0;
    long covered = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
        worst = std::max(worst, std::abs(int(drawn[i]) - int(expected[i])));
        covered += expected[i] > 128;
    }
    EXPECT_GT(covered, 100);
    // Same rasteriser, vertices placed in floats rather than scaled shorts.
    EXPECT_LE(worst, 3);
}

TEST_F(TextLayout, CentredLinesStartHalfTheirOwnWidthLeftOfTheOrigin)
{
    const std::vector<uint32_t> two = codepoints("Hi\nHello");
    const int w = 256, h = 256;
    text_layout layout = layoutFor(w, h, 1);
    text_rect rect;
    ASSERT_TRUE(text_bounds(*font, rect, layout, two.data(), int32_t(two.size())));
    clamp_text_rect(rect, layout, 8, 8, 0);
    std::vector<uint8_t> drawn(size_t(w) * size_t(h), 0);
    text_tile_target tile;
    tile.pixels = drawn.data();
    tile.pitch = size_t(w);
    tile.width = w;
    tile.height = h;
    text_render(*font, tile, text_rect{0, 0, w, h}, layout, two.data(), int32_t(two.size()));

    const double sx = 0.25 / 2384.0 * w, sy = 0.25 / 2384.0 * h;
    std::vector<uint8_t> expected(drawn.size(), 0);
    const std::vector<uint32_t> hi = codepoints("Hi"), hello = codepoints("Hello");
    ref.drawLine(expected, w, h, hi, sx, sy, 128.0 - 0.5 * ref.width(hi) * sx, 128.0);
    ref.drawLine(expected, w, h, hello, sx, sy, 128.0 - 0.5 * ref.width(hello) * sx, 128.0 + 2384 * sy);
    int worst = 0;
    for (size_t i = 0; i < drawn.size(); ++i)
        worst = std::max(worst, std::abs(int(drawn[i]) - int(expected[i])));
    EXPECT_LE(worst, 3);
    // Every drawn pixel lies inside the bounds.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (drawn[size_t(y) * w + x] != 0) {
                ASSERT_GE(x, rect.x0);
                ASSERT_LT(x, rect.x1);
                ASSERT_GE(y, rect.y0);
                ASSERT_LT(y, rect.y1);
            }
}

TEST_F(TextLayout, TextPastTheRightEdgeOfATilingTargetWrapsToTheLeftEdge)
{
    // The same text drawn once on a wide plain image and once on a 128-wide
    // tiling target, placed so it crosses x = 128: the tiled image is the
    // wide one folded at 128.
    const std::vector<uint32_t> text = codepoints("Wrap");
    const int w = 128, h = 64;
    text_layout layout = layoutFor(w, h);
    layout.translation[0] = 100.0f;
    text_rect rect;
    ASSERT_TRUE(text_bounds(*font, rect, layout, text.data(), 4));
    ASSERT_LT(rect.x0, w);
    ASSERT_GT(rect.x1, w);
    text_layout plainLayout = layout;

    clamp_text_rect(rect, layout, 7, 6, 1);
    int32_t offset[2];
    unsigned log2[2];
    ASSERT_TRUE(glyph_image_layout(rect.x0, rect.y0, rect.x1, rect.y1, 7, 6, offset, log2));
    ASSERT_EQ(offset[0], 0);
    ASSERT_EQ(log2[0], 7u);
    std::vector<uint8_t> tiled(size_t(1) << (log2[0] + log2[1]), 0);
    text_tile_target tile;
    tile.pixels = tiled.data();
    tile.pitch = size_t(1) << log2[0];
    tile.width = 1 << log2[0];
    tile.height = 1 << log2[1];
    tile.offset_x = offset[0];
    tile.offset_y = offset[1];
    text_render(*font, tile, rect, layout, text.data(), 4);

    std::vector<uint8_t> wide(size_t(2 * w) * size_t(tile.height), 0);
    text_tile_target plain = tile;
    plain.pixels = wide.data();
    plain.pitch = size_t(2 * w);
    plain.width = 2 * w;
    text_render(*font, plain, text_rect{0, rect.y0, 2 * w, rect.y1}, plainLayout, text.data(), 4);

    int worst = 0;
    long wrapped = 0;
    for (int y = 0; y < tile.height; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t folded = std::max(wide[size_t(y) * 2 * w + x], wide[size_t(y) * 2 * w + x + w]);
            worst = std::max(worst, std::abs(int(tiled[size_t(y) * w + x]) - int(folded)));
            wrapped += x < 20 && tiled[size_t(y) * w + x] > 128;
        }
    EXPECT_GT(wrapped, 20) << "the end of the text appears at the left edge";
    EXPECT_LE(worst, 2);
}

namespace {

// A text node on the GPU, decoded from a linked binary and drawn by its
// pass; the plain library's rasterisation of the same text is the
// reference.
class TextOnTheGpu : public TextLayout {
protected:
    void SetUp() override
    {
        withGraphicsDevice = true;
        TextLayout::SetUp();
    }

    // A 256 x 256 float colour node (kind 35) drawing `text` from (32, 128)
    // in `foreground`
    // over `background`; text and font embedded in the binary unless
    // `fromInputs`, when string and font inputs at value slots 20 and 24
    // supply them.
    Tev::Test::BinaryBuilder textGraph(const std::vector<uint32_t>& text, const float background[4],
                                       const float foreground[4], bool fromInputs)
    {
        Tev::Test::BinaryBuilder b;
        std::vector<uint8_t>& data = b.constantData;
        auto put = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                data.push_back(uint8_t(v >> (8 * i)));
        };
        put(uint32_t(text.size()));
        for (uint32_t c : text)
            put(c);
        const uint32_t fontAt = uint32_t(data.size());
        put(uint32_t(bytes.size()));
        put(0);
        data.insert(data.end(), bytes.begin(), bytes.end());

        const uint8_t b4 = fromInputs ? 0x0C : 0x00;
        auto record = [&](uint32_t textField, uint32_t fontField) {
            std::vector<uint32_t> words = {uint32_t(b4), textField, fontField};
            for (int i = 0; i < 4; ++i)
                words.push_back(f32(background[i]));
            for (int i = 0; i < 4; ++i)
                words.push_back(f32(foreground[i]));
            // At x = (-0.375 + 0.5) x 256 = 32, so the text fits.
            words.push_back(f32(-0.375f));
            words.push_back(f32(0.0f));
            return Tev::Test::nodeRecord(35, 8, 8, 0x18, 0x51, words);
        };
        if (fromInputs) {
            Tev::Test::BinaryInput font;
            font.type = 7;
            font.valueSlot = 20;
            font.uid = 1;
            font.affected = {0};
            Tev::Test::BinaryInput string;
            string.type = 6;
            string.valueSlot = 24;
            string.uid = 2;
            string.affected = {0};
            b.inputs = {font, string};
            b.nodes.push_back({record(24, 20), {}, false});
            return b;
        }
        b.nodes.push_back({record(0, 0), {}, false});
        const uint32_t base = constantDataOffset(b.build());
        b.nodes[0].record = record(base, base + fontAt);
        return b;
    }

    // Decodes node 0 and runs its pass; the RGBA float pixels.
    std::vector<float> render(engine_handle* h)
    {
        decoded_node decoded;
        EXPECT_TRUE(decode_node(*h, h->render_frame, 0, decoded));
        scheduler_node node;
        node.params = decoded.bytes;
        node_result results[1];
        node_pass_state state{context, h, results};
        run_node_pass(state, node, 0);
        std::vector<float> out(4u << 16, -1.0f);
        if (!results[0].view) {
            ADD_FAILURE() << "no result";
            return out;
        }
        texture_read_back(context->gl.render, *results[0].view, out.data(), Tev::Test::floatRegion(4, 8, 8), 15);
        texture_pool_release(*context->gl.render.textures, results[0].view);
        return out;
    }

    // Largest colour difference from the reference text image.
    float compare(const std::vector<float>& out, const std::vector<uint32_t>& text, const float background[4],
                  const float foreground[4])
    {
        const double k = 0.25 / 2384.0 * 256.0;
        std::vector<uint8_t> coverage(size_t(1) << 16, 0);
        ref.drawLine(coverage, 256, 256, text, k, k, 32.0, 128.0);
        float worst = 0.0f;
        for (size_t i = 0; i < coverage.size(); ++i)
            for (int c = 0; c < 4; ++c) {
                const float expected = background[c] + (foreground[c] - background[c]) * float(coverage[i]) / 255.0f;
                worst = std::max(worst, std::fabs(out[4 * i + size_t(c)] - expected));
            }
        return worst;
    }
};

} // namespace

TEST_F(TextOnTheGpu, HelloWithAnEmbeddedFontLandsInItsBoxInTheForegroundColour)
{
    const std::vector<uint32_t> hello = codepoints("Hello");
    const float background[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    const float foreground[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    engine_handle* h = load(textGraph(hello, background, foreground, false));
    ASSERT_NE(h, nullptr);
    const std::vector<float> out = render(h);

    // The ink box from the glyph boxes: x from the H's left side bearing to
    // the o's right side at its pen position, y from the tallest glyph top
    // to the lowest bottom, around the baseline-left origin (32, 128).
    const double k = 0.25 / 2384.0 * 256.0;
    int right;
    const std::vector<int> pens = ref.pens(hello, right);
    int left, unused;
    ref.box(ref.glyph('H'), left, unused);
    int top = 0, bottom = 0;
    for (uint32_t c : hello) {
        int x0, y0, x1, y1;
        stbtt_GetGlyphBox(&ref.info, ref.glyph(c), &x0, &y0, &x1, &y1);
        top = std::max(top, y1);
        bottom = std::min(bottom, y0);
    }
    int inkX0 = 256, inkY0 = 256, inkX1 = -1, inkY1 = -1;
    long full = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const float* p = &out[4 * (size_t(y) * 256 + size_t(x))];
            if (std::fabs(p[0] - background[0]) > 1e-4f) {
                inkX0 = std::min(inkX0, x);
                inkX1 = std::max(inkX1, x);
                inkY0 = std::min(inkY0, y);
                inkY1 = std::max(inkY1, y);
            }
            if (p[0] == 1.0f && p[1] == 0.5f && p[2] == 0.0f && p[3] == 1.0f)
                ++full;
        }
    EXPECT_NEAR(inkX0, std::floor(32.0 + left * k), 1.0);
    EXPECT_NEAR(inkX1 + 1, std::ceil(32.0 + right * k), 1.0);
    EXPECT_NEAR(inkY0, std::floor(128.0 - top * k), 1.0);
    EXPECT_NEAR(inkY1 + 1, std::ceil(128.0 - bottom * k), 1.0);
    EXPECT_GT(full, 150) << "glyph interiors take the foreground colour";
    // Outside the ink: the background, exactly.
    EXPECT_EQ(out[0], background[0]);
    EXPECT_EQ(out[4 * 65535 + 2], background[2]);
    EXPECT_LE(compare(out, hello, background, foreground), 4.0f / 255.0f);
}

TEST_F(TextOnTheGpu, FontAndStringInputsDrawTheSameAsEmbeddedOnes)
{
    const std::vector<uint32_t> text = codepoints("AVery");
    const float background[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float foreground[4] = {0.25f, 1.0f, 0.75f, 0.5f};
    engine_handle* h = load(textGraph(text, background, foreground, true));
    ASSERT_NE(h, nullptr);

    // The host's side of pushing the font: the cache keeps its own copy, so
    // the caller's bytes may go at once.
    std::vector<uint8_t> hostFont = bytes;
    const uint32_t hash = font_hash(hostFont.data(), hostFont.size());
    {
        std::lock_guard<std::mutex> guard(h->font_lock);
        ASSERT_NE(font_cache_get(h->fonts, *context, hostFont.data(), hostFont.size(), true, hash, 0), nullptr);
    }
    hostFont.assign(hostFont.size(), 0);
    std::vector<uint32_t> string = text;
    string.push_back(0);
    const uint64_t pointer = uint64_t(reinterpret_cast<uintptr_t>(string.data()));
    h->pushed_values[20] = hash;
    h->pushed_values[21] = 0;
    h->pushed_values[24] = uint32_t(pointer);
    h->pushed_values[25] = uint32_t(pointer >> 32);
    EXPECT_LE(compare(render(h), text, background, foreground), 4.0f / 255.0f);

    // No font pushed yet (hash 0), or a font the handle never loaded: only
    // the background.
    for (uint32_t missing : {0u, hash ^ 0x5A5Au}) {
        h->pushed_values[20] = missing;
        for (float v : render(h))
            ASSERT_EQ(v, 0.0f) << "hash " << missing;
    }
    // An empty string likewise.
    h->pushed_values[20] = hash;
    string.assign(1, 0);
    const uint64_t empty = uint64_t(reinterpret_cast<uintptr_t>(string.data()));
    h->pushed_values[24] = uint32_t(empty);
    h->pushed_values[25] = uint32_t(empty >> 32);
    for (float v : render(h))
        ASSERT_EQ(v, 0.0f);
}

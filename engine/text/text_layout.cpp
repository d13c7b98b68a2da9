/*
 * Turns 32-bit characters into measured and drawn lines of text, using the font cache's checked
 * glyph access. text_transform fills the layout, text_bounds derives a pixel rectangle from it,
 * and clamp_text_rect fits that rectangle to the target, moving the layout along with it when an
 * axis tiles. text_render therefore needs the rectangle and the layout as they stand after
 * clamping; it cuts the rectangle into tiles and has text_render_tile draw each one. Pen positions
 * stay in font units until the scale, the size and the matrix are applied, and no state is kept
 * between calls.
 */
#include "engine/text/text_layout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace sorbex {

namespace {

constexpr uint32_t line_feed = 10;
constexpr unsigned max_render_tiles = 64;

uint32_t char_at(const uint32_t* chars, int32_t i)
{
    // Copying the bytes lets the characters sit at an address that is not aligned for uint32_t.
    uint32_t c;
    std::memcpy(&c, chars + i, sizeof c);
    return c;
}

// End of the line that starts at `start`: the next line feed or the end.
int32_t line_end(const uint32_t* chars, int32_t start, int32_t count)
{
    int32_t end = start;
    while (end < count && char_at(chars, end) != line_feed)
        ++end;
    return end;
}

// Rounds towards minus infinity where plain division rounds towards zero: -10 / 256 gives 0 with
// remainder -10, so the quotient drops to -1. Tile numbers left of or above the origin depend on
// this.
int64_t floor_div(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

int32_t to_pixel(double value)
{
    // The negated test also catches NaN. Values out of range on either side give INT32_MIN,
    // because casting them would be undefined.
    if (!(value >= double(INT32_MIN) && value <= double(INT32_MAX)))
        return INT32_MIN;
    return int32_t(value);
}

int32_t clamp_to_int32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

int64_t line_height(const font_entry& font)
{
    return int64_t(font.ascent) - font.descent + font.line_gap;
}

} // namespace

// Width from the left edge of the first glyph's box to the right edge of the last one's, in font
// units. With a first x0 of 50, an advance of 600, kerning of -20 and a last x1 of 550 it is -50 +
// 580 + 550 = 1080. Line feeds are not split here, so callers pass a single line.
int32_t text_line_width(const font_entry& font, const uint32_t* chars, int32_t count)
{
    if (!chars || count <= 0)
        return 0;
    int64_t width = -int64_t(font_glyph_box(font, font_glyph_index(font, char_at(chars, 0))).x0);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t glyph = font_glyph_index(font, char_at(chars, i));
        if (i + 1 < count)
            width += font_advance(font, glyph) + font_kern(font, glyph, font_glyph_index(font, char_at(chars, i + 1)));
        else
            width += font_glyph_box(font, glyph).x1;
    }
    return clamp_to_int32(width);
}

bool text_bounds(const font_entry& font, text_rect& out, const text_layout& layout, const uint32_t* chars,
                 int32_t count)
{
    out = text_rect{};
    if (!chars || count <= 0)
        return false;
    int64_t left = INT64_MAX, right = INT64_MIN;
    int64_t lines = 0;
    // Running while start equals count makes a trailing line feed open one more, empty line: "a"
    // is one line, "a" plus a line feed is two.
    for (int32_t start = 0; start <= count; ++lines) {
        const int32_t end = line_end(chars, start, count);
        if (end > start) {
            uint32_t glyph = font_glyph_index(font, char_at(chars, start));
            left = std::min<int64_t>(left, font_glyph_box(font, glyph).x0);
            int64_t pen = 0;
            for (int32_t i = start; i + 1 < end; ++i) {
                const uint32_t next = font_glyph_index(font, char_at(chars, i + 1));
                pen += font_advance(font, glyph) + font_kern(font, glyph, next);
                glyph = next;
            }
            right = std::max<int64_t>(right, pen + font_glyph_box(font, glyph).x1);
        }
        start = end + 1;
    }
    // Still unset when the text holds nothing but line feeds; the rectangle then stays all zero.
    if (left == INT64_MAX)
        return false;

    // Distance from the first baseline down to the bottom of the last line. Ascent 800, descent
    // -200, no gap and two lines give 2000 - 800 = 1200.
    const int64_t height = lines * line_height(font) - font.ascent;
    if (layout.alignment == 1) {
        const int64_t shift = (right - left + 1) / 2;
        left -= shift;
        right -= shift;
    } else if (layout.alignment == 2) {
        // Mirrors the box about its left edge, so 50..1130 becomes -1030..50. This matches
        // text_render_tile, which moves the line back by its full width of 1080.
        const int64_t newLeft = 2 * left - right;
        right = left;
        left = newLeft;
    }
    const double s = double(font.scale) * double(layout.size);
    const double xs[2] = {double(left), double(right)};
    const double ys[2] = {-double(font.ascent), double(height)};
    // A rotated or skewed matrix can put any corner outermost, so all four are transformed. fmin
    // and fmax pass over NaN; if no corner is usable, the infinities turn into an empty rectangle
    // in to_pixel.
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    for (double x : xs) {
        for (double y : ys) {
            const double px = s * (double(layout.matrix[0]) * x + double(layout.matrix[2]) * y) + layout.translation[0];
            const double py = s * (double(layout.matrix[1]) * x + double(layout.matrix[3]) * y) + layout.translation[1];
            minX = std::fmin(minX, px);
            maxX = std::fmax(maxX, px);
            minY = std::fmin(minY, py);
            maxY = std::fmax(maxY, py);
        }
    }
    out.x0 = to_pixel(std::floor(minX));
    out.y0 = to_pixel(std::floor(minY));
    out.x1 = to_pixel(std::ceil(maxX));
    out.y1 = to_pixel(std::ceil(maxY));
    return true;
}

void clamp_text_rect(text_rect& rect, text_layout& layout, unsigned log2Width, unsigned log2Height, int32_t tiling)
{
    int32_t* ends[2][2] = {{&rect.x0, &rect.x1}, {&rect.y0, &rect.y1}};
    const int64_t sizes[2] = {int64_t(1) << log2Width, int64_t(1) << log2Height};
    for (unsigned axis = 0; axis < 2; ++axis) {
        int32_t& first = *ends[axis][0];
        int32_t& last = *ends[axis][1];
        const int64_t size = sizes[axis];
        // Bit 0 of tiling stands for x and bit 1 for y.
        if (tiling & (1 << axis)) {
            // Shifts by whole target sizes until the first edge lies in [0, size), and moves the
            // translation equally so the text stays in place within the rectangle. For size 256,
            // -10..30 becomes 246..286 and the translation grows by 256. The last edge may pass
            // the size; text_render wraps that part.
            const int64_t start = floor_div(first, size) * size;
            first = clamp_to_int32(first - start);
            last = clamp_to_int32(int64_t(last) - start);
            layout.translation[axis] = float(double(layout.translation[axis]) - double(start));
        } else {
            first = int32_t(std::clamp<int64_t>(first, 0, size));
            last = int32_t(std::clamp<int64_t>(last, 0, size));
        }
    }
}

void text_transform(text_layout& out, const text_record& node, uint32_t width, uint32_t height)
{
    out.size = node.size;
    out.alignment = node.alignment;
    const float* t = node.transform;
    const float det = t[0] * t[3] - t[2] * t[1];
    float inverse[4] = {1, 0, 0, 1};
    // A singular transform has no inverse, so the identity set above stays in use.
    if (det != 0.0f) {
        inverse[0] = t[3] / det;
        inverse[1] = -t[1] / det;
        inverse[2] = -t[2] / det;
        inverse[3] = t[0] / det;
    }
    out.matrix[0] = inverse[0] * float(width);
    out.matrix[1] = inverse[1] * float(width);
    out.matrix[2] = inverse[2] * float(height);
    out.matrix[3] = inverse[3] * float(height);
    // Position 0 is the middle of the target: 0.25 on a width of 512 gives 384.
    out.translation[0] = (node.position[0] + 0.5f) * float(width);
    out.translation[1] = (node.position[1] + 0.5f) * float(height);
}

void text_render(const font_entry& font, const text_tile_target& target, const text_rect& rect,
                 const text_layout& layout, const uint32_t* chars, int32_t count)
{
    if (!target.pixels || target.width <= 0 || target.height <= 0 || rect.x0 >= rect.x1 || rect.y0 >= rect.y1)
        return;
    const int64_t firstRow = floor_div(int64_t(rect.y0) - target.offset_y, target.height);
    // The rectangle's far edges are excluded, hence the -1; otherwise an edge exactly on a tile
    // border would add a tile with an empty clip.
    const int64_t lastRow = floor_div(int64_t(rect.y1) - 1 - target.offset_y, target.height);
    const int64_t firstColumn = floor_div(int64_t(rect.x0) - target.offset_x, target.width);
    const int64_t lastColumn = floor_div(int64_t(rect.x1) - 1 - target.offset_x, target.width);
    unsigned tiles = 0;
    for (int64_t row = firstRow; row <= lastRow; ++row) {
        for (int64_t column = firstColumn; column <= lastColumn; ++column) {
            // Bounds the work for a huge rectangle over a small target: after 64 tiles the rest
            // stays undrawn.
            if (++tiles > max_render_tiles)
                return;
            const int64_t tileX = target.offset_x + column * target.width;
            const int64_t tileY = target.offset_y + row * target.height;
            // The part of the rectangle in this tile, relative to the tile's corner. For width 256
            // and offset 0, 246..286 gives 246..256 in column 0 and 0..30 in column 1.
            const int32_t clip[4] = {
                int32_t(std::max<int64_t>(rect.x0, tileX) - tileX),
                int32_t(std::max<int64_t>(rect.y0, tileY) - tileY),
                int32_t(std::min<int64_t>(rect.x1, tileX + target.width) - tileX),
                int32_t(std::min<int64_t>(rect.y1, tileY + target.height) - tileY),
            };
            // Every tile draws into the same pixels, which is what wraps tiled text round to the
            // opposite edge.
            text_render_tile(font, layout, chars, count, target.pixels, target.pitch, clip, tileX, tileY);
        }
    }
}

// Walks the whole text for each tile and leaves the cutting to the clip. The clip must lie inside
// the pixel buffer, as font_draw_glyph has no other limit to go by.
void text_render_tile(const font_entry& font, const text_layout& layout, const uint32_t* chars, int32_t count,
                      uint8_t* pixels, size_t pitch, const int32_t clip[4], int64_t tileX, int64_t tileY)
{
    if (!chars || count <= 0 || !font.valid)
        return;
    const double s = double(font.scale) * double(layout.size);
    const double across[2] = {s * layout.matrix[0], s * layout.matrix[1]};
    const double down[2] = {s * layout.matrix[2], s * layout.matrix[3]};
    // Glyph outlines run up, the layout runs down.
    const float glyphMatrix[4] = {float(across[0]), float(across[1]), float(-down[0]), float(-down[1])};
    const double lineStep = double(line_height(font));
    int64_t line = 0;
    for (int32_t start = 0; start <= count; ++line) {
        const int32_t end = line_end(chars, start, count);
        // Each line starts from the translation rather than from the previous line, so rounding
        // does not add up, and the step follows the matrix when the text is rotated.
        double x = layout.translation[0] + double(line) * lineStep * down[0] - double(tileX);
        double y = layout.translation[1] + double(line) * lineStep * down[1] - double(tileY);
        if (end > start && (layout.alignment == 1 || layout.alignment == 2)) {
            const double back = text_line_width(font, chars + start, end - start) * (layout.alignment == 1 ? 0.5 : 1.0);
            x -= back * across[0];
            y -= back * across[1];
        }
        double pen = 0.0;
        for (int32_t i = start; i < end; ++i) {
            const uint32_t glyph = font_glyph_index(font, char_at(chars, i));
            const double origin[2] = {x + pen * across[0], y + pen * across[1]};
            font_draw_glyph(font, glyph, glyphMatrix, origin, pixels, pitch, clip);
            // Kerning needs a following glyph on the same line, and nothing reads the pen after
            // the last one.
            if (i + 1 < end)
                pen += font_advance(font, glyph) + font_kern(font, glyph, font_glyph_index(font, char_at(chars, i + 1)));
        }
        // Steps over the line feed; at the end of the text this gives count + 1 and ends the loop.
        start = end + 1;
    }
}

} // namespace sorbex

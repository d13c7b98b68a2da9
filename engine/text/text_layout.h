// Where a text node's glyphs land on its target: line widths in font units,
// the pixel rectangle the text covers, its wrapping on tiling targets, the
// layout parameters of one node and target, and the tile-by-tile CPU
// rasterisation into the glyph image. Render thread only; the font entry is
// only read.
#pragma once

#include "engine/text/font_cache.h"
#include "engine/passes/text_pass.h"

#include <cstddef>
#include <cstdint>

namespace sorbex {

// From font units to target pixels: pixel = s (M p) + translation, with s
// the font's scale factor times `size` and M in columns (0, 1) and (2, 3).
// Font units here run right and down, the first baseline at y = 0.
struct text_layout {
    float size = 0.0f;
    int32_t alignment = 0; // 0 left, 1 centre, 2 right
    float matrix[4] = {1, 0, 0, 1};
    float translation[2] = {0, 0};
};

struct text_rect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The glyph image being drawn: `width` x `height` pixels of one byte at
// `pixels`, whose pixel (0, 0) is target pixel (offset_x, offset_y).
struct text_tile_target {
    uint8_t* pixels = nullptr;
    size_t pitch = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t offset_x = 0;
    int32_t offset_y = 0;
};

// Width of one line (no line feeds) in font units.
int32_t text_line_width(const font_entry& font, const uint32_t* chars, int32_t count);
// The pixel rectangle the text covers; false (and an all-zero rectangle)
// for a text without any character to draw.
bool text_bounds(const font_entry& font, text_rect& out, const text_layout& layout, const uint32_t* chars,
                 int32_t count);
// Per axis: a tiling axis (tiling bit 0 across, bit 1 down) moves the
// rectangle and the translation back by whole target sizes so it starts
// inside the target; another axis is clamped to it.
void clamp_text_rect(text_rect& rect, text_layout& layout, unsigned log2Width, unsigned log2Height, int32_t tiling);
void text_transform(text_layout& out, const text_record& node, uint32_t width, uint32_t height);
// Draws the characters into the glyph image, splitting the rectangle at
// whole multiples of the image size (so text past a tiling edge wraps
// around), at most 64 tiles.
void text_render(const font_entry& font, const text_tile_target& target, const text_rect& rect,
                 const text_layout& layout, const uint32_t* chars, int32_t count);
// One tile: target pixel (tileX, tileY) is the tile's pixel (0, 0); only
// the tile's pixels inside clip (x0, y0, x1, y1, tile pixels) are written.
void text_render_tile(const font_entry& font, const text_layout& layout, const uint32_t* chars, int32_t count,
                      uint8_t* pixels, size_t pitch, const int32_t clip[4], int64_t tileX, int64_t tileY);

} // namespace sorbex

// Text pass: glyphs rasterised on the CPU, tinted by a program over a background colour or image. Render thread only.
#pragma once

#include "engine/passes/node_pass.h"

#include <cstdint>

namespace sorbex {

enum : uint8_t { text_background_input = 0x02 };

// Decoded record of kinds 34 and 35.
struct text_record {
    node_header header;
    int32_t tiling = 0; // bit 0 across, bit 1 down
    float background[4] = {0, 0, 0, 1};
    float foreground[4] = {1, 1, 1, 1};
    const uint32_t* text = nullptr; // code points, read with memcpy (may be unaligned)
    int32_t count = 0;
    const uint8_t* font_bytes = nullptr; // embedded font, or null for a font input
    int32_t font_hash = 0;
    int32_t face_index = 0;
    uint8_t flags = 0; // text_background_input
    uint32_t font_length = 0;
    float transform[4] = {1, 0, 0, 1}; // columns: (0, 1) and (2, 3)
    float position[2] = {0, 0};
    float size = 0.25f;
    int32_t alignment = 0; // 0 left, 1 centre, 2 right
};

// Where the glyph image of a covered rectangle (already clamped or wrapped)
// sits on a target of that size: per axis the rectangle itself when it ends
// within the target, else the whole axis (a wrapping text); each side
// rounded up to a power of two. False when the rectangle is empty.
bool glyph_image_layout(int32_t x0, int32_t y0, int32_t x1, int32_t y1, unsigned log2Width, unsigned log2Height,
                        int32_t offset[2], unsigned log2Size[2]);

texture_view* text_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target);

} // namespace sorbex

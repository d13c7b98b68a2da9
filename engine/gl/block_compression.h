// Encodes output images into the 4x4 block formats (BC1 to BC5 and the
// premultiplied DXT2 and DXT4) on the GPU: passes over a grid of one texel
// per block, a packing pass, a read-back into the output's CPU memory, and
// an atlas that carries the lower mip levels through the same passes.
// Render thread only.
#pragma once

#include "engine/gl/texture_pool.h"

#include <cstdint>

namespace sorbex {

constexpr unsigned max_atlas_levels = 16;

// Whether a format is one of the block formats this encoder writes.
bool is_block_format(uint8_t format);
// Bytes of one encoded 4x4 block: 8 for BC1 and BC4, 16 for the others.
unsigned block_bytes(uint8_t format);

// The 16 sample offsets (two floats each, row by row, x fastest) that
// address the centres of the pixels of a block of the given size in texture
// coordinates.
void block_sample_offsets(float blockWidth, float blockHeight, float offsets[32]);

// The grid of an image: one texel per 4x4 block, at least one texel.
texture_desc block_grid_desc(unsigned log2Width, unsigned log2Height);

// Where the levels 1 to levels - 1 of an image of log2 size (b, c) sit in
// one mip atlas. Rectangles are never below 4x4 pixels so that each holds
// whole blocks; corners are in pixels, row 0 first.
struct mip_atlas_layout {
    uint8_t log2_width = 0;
    uint8_t log2_height = 0;
    unsigned levels = 0; // levels of the image, level 0 included
    int32_t corner[max_atlas_levels][2] = {};
    uint32_t level_size[max_atlas_levels][2] = {}; // pixels of the level itself
};
mip_atlas_layout plan_mip_atlas(unsigned log2Width, unsigned log2Height, unsigned levels);

// Draws levels 1 and below of the source into one render target; `desc`
// (format and usage of the atlas, log2 size of the source) is updated to the
// atlas size. Null when a target or program is missing.
texture_view* build_mip_atlas(gl_render_context& render, texture_desc& desc, gpu_texture& source,
                              unsigned sourceMask);

// Encodes one image into the output's CPU memory: level 0 from the source
// when `levels` asks for one level, else levels 1 to n - 1 from an atlas
// built by build_mip_atlas for an image of the levels' log2 size.
bool encode_blocks(gl_render_context& render, gpu_texture& output, const texture_desc& levels, gpu_texture& source,
                   unsigned sourceMask);

// Encodes every level of a block-format output (its descriptor, or
// `override` when given) from the source into the output's CPU memory.
bool finish_compressed_output(gl_render_context& render, gpu_texture& output, unsigned channelMask,
                              const texture_desc* override, gpu_texture& source, unsigned sourceMask);

} // namespace sorbex

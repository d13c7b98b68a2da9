// The passes that need more than one draw: affine transform, blur, angled blur
// and distance field, with the decoded records they read and the size rules
// they follow. Render thread only.
#pragma once

#include "engine/gl/box_blur.h"
#include "engine/passes/node_pass.h"

#include <cstdint>

namespace sorbex {

// Kinds 4 and 5.
struct transform_record {
    node_header header;
    uint8_t wrap = 0;            // bit 0 repeat in u, bit 1 repeat in v
    uint8_t explicit_level = 0;  // switch: take `level` instead of measuring
    uint8_t filtering = 0;       // switch: linear filtering and output-size reduction
    uint8_t reserved = 0;
    int16_t level = 0;
    int16_t reserved2 = 0;
    float matrix[4] = {1, 0, 0, 1}; // m00, m01, m10, m11
    float offset[2] = {0, 0};
    float background[4] = {0, 0, 0, 0};
};

// Kinds 20 and 21.
struct blur_record {
    node_header header;
    float x_scale = 1;
    float y_scale = 1;
    int32_t wrap = 0; // bit 0 repeat in u, bit 1 repeat in v
    float intensity = 0;
};

// Kinds 22 and 23.
struct angled_blur_record {
    node_header header;
    float x_scale = 1;
    float y_scale = 1;
    uint8_t wrap = 0;
    uint8_t reserved[3] = {0, 0, 0};
    float intensity = 0;
    float angle = 0; // in turns
};

// Kinds 42 and 43.
struct distance_record {
    node_header header;
    float x_scale = 1;
    float y_scale = 1;
    int32_t tiling = 0;      // bit 0 tiles in x, bit 1 in y
    int32_t colour = 0;      // non-zero: the colour of the nearest seed from input 1
    int32_t mask = 0;
    float max_distance = 0;
};

// Flips and quarter turns without offset: sampled texel for texel.
bool transform_is_exact(const float matrix[4], const float offset[2]);
// The mip level the transform's minification calls for (may be negative).
int transform_mip_level(const float matrix[4], int inputLog2Width, int inputLog2Height, int outputLog2Width,
                        int outputLog2Height);
// The log2 size of the image the transform samples, per axis.
struct source_size {
    int log2_width;
    int log2_height;
};
source_size transform_source_size(const transform_record& record, int inputLog2Width, int inputLog2Height,
                                  int outputLog2Width, int outputLog2Height);
// The three rows of program 36's transform about the image centre: a point
// (u, v, 1) of the target times these rows gives the sampled point.
void transform_rows(const float matrix[4], const float offset[2], float rows[9]);

// The input reduced (or enlarged) one level per step to (log2Width,
// log2Height), drawn with `sampler`; null when a step fails. The input is
// left alone.
texture_view* downsample_to_level(gl_render_context& render, const texture_desc& wanted, int log2Width,
                                  int log2Height, texture_view& input, const sampler_desc& sampler);

// How an angled blur of the node's size runs: its direction (dx, dy) in
// texture units, its lengths in pixels, and which of three ways it takes.
struct angled_blur_shape {
    enum way { short_blur, axis_aligned, sheared };
    float dx = 0, dy = 0;
    float ax = 0, ay = 0;
    bool horizontal = false; // mainly along x
    way path = short_blur;
    float radius = 0;        // of the box blur, in pixels
    float shear = 0;         // rows shift by this much per unit along the blur
};
angled_blur_shape angled_blur_shape_of(const angled_blur_record& record, unsigned log2Width, unsigned log2Height);
// The shear that lines the blur direction up with the target's v, and its
// inverse, as rows (x', y', 1) = (u, v, 1) x rows.
void shear_rows(float shear, bool horizontal, float rows[9], float inverse[9]);

// The jump-flooding plan of a distance pass of the given log2 size: flood
// pixel format, number of flood draws and the step after them.
struct distance_plan {
    uint8_t flood_format;
    unsigned flood_draws;
    float final_step;
};
distance_plan distance_plan_for(unsigned log2Width, unsigned log2Height);

// What the passes of this family share. Transforms are written as three rows
// (x', y', 1) = (u, v, 1) x rows; engine_rows_of turns them into the form the
// box blur and copy programs read (one row per output coordinate).
extern const float quarter_turn[9];      // the image's x along the target's v
extern const float quarter_turn_back[9]; // its inverse
void engine_rows_of(const float rows[9], float out[9]);
// The description with width and height exchanged, one level, no mip chain.
texture_desc transposed(const texture_desc& desc);
// Clamp or repeat per wrap bit (3 when both repeat), no mipmapping.
sampler_desc wrap_sampler(unsigned wrap, uint8_t filter);

// box_blur of the input seen through `rows` (a turn or flip), with the
// target's v as the blur direction; null when a draw fails.
texture_view* turned_box_blur(gl_render_context& render, float radius, const texture_desc& target,
                             const pass_input& input, const float rows[9], uint32_t flags);

// Releases an intermediate view at the end of a pass.
struct view_holder {
    explicit view_holder(gl_render_context& render) : render(render) {}
    view_holder(const view_holder&) = delete;
    view_holder& operator=(const view_holder&) = delete;
    ~view_holder()
    {
        if (view)
            texture_pool_release(*render.textures, view);
    }
    gl_render_context& render;
    texture_view* view = nullptr;
};

// A pooled texture in CPU memory of the target's size, as float pixels;
// released with the holder.
struct cpu_plane {
    cpu_plane(gl_render_context& render, const texture_desc& target, uint8_t format) : holder(render)
    {
        texture_desc desc = target;
        desc.format = format;
        desc.usage = usage_cpu_memory;
        desc.mip_count = 1;
        desc.colour_space = 0;
        holder.view = texture_pool_acquire(*render.textures, desc, channel_count(format) | channel_request_exclusive,
                                           nullptr, 0);
    }
    float* pixels() const
    {
        return holder.view ? reinterpret_cast<float*>(holder.view->texture->memory) : nullptr;
    }
    view_holder holder;
};

// The separable blur of `input` (radii along x and y, wrap bit 0 tiles x,
// bit 1 y) worked out in CPU memory on the context's worker pool and
// uploaded into a target of the description; for drivers that rasterise on
// the processor. Null, with nothing drawn, when the input or target is not
// one it takes: four- or one-channel 32-bit float targets of the input's
// size, read with all the input's channels, and finite pixels.
texture_view* blur_on_cpu(node_pass_state& state, texture_view& input, const texture_desc& target, float rx,
                          float ry, unsigned wrap);

texture_view* transform_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target);
texture_view* blur_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target);
texture_view* angled_blur_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target);
texture_view* distance_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target);

} // namespace sorbex

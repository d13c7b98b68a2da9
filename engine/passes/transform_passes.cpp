/*
 * Draws a node's affine transform or its two-axis blur, and supplies matrix, sampler and turning
 * helpers that the angled blur uses too. transform_pass picks a source size, brings the input to
 * it in steps when it differs, then samples it once through the matrix. blur_pass blurs along x
 * into a transposed texture, then along y while turning back, unless the CPU path delivers a
 * result. Matrices are written for row vectors (u, v, 1) and are transposed by engine_rows_of
 * before a turned box blur gets them, while gpu_pass takes them as they are.
 */
#include "engine/passes/transform_passes.h"

#include "engine/handle/engine_context.h"
#include "engine/gl/box_blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sorbex {

namespace {
const float identity_rows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
} // namespace

// Takes (u, v) to (1 - v, u), and quarter_turn_back undoes it: (0.1, 0.3) becomes (0.7, 0.1) and
// then (0.1, 0.3) again. The two must change together.
const float quarter_turn[9] = {0, 1, 0, -1, 0, 0, 1, 0, 1};
const float quarter_turn_back[9] = {0, -1, 0, 1, 0, 0, 0, 1, 1};

texture_desc transposed(const texture_desc& desc)
{
    texture_desc out = desc;
    std::swap(out.log2_width, out.log2_height);
    out.usage = uint8_t(out.usage & ~usage_gpu_mips);
    out.mip_count = 1;
    return out;
}

// True just for flips, half turns and quarter turns without an offset, where output pixels line up
// with the source grid. The comparisons have no tolerance: a scale of 0.9999 counts as inexact.
bool transform_is_exact(const float matrix[4], const float offset[2])
{
    if (offset[0] != 0.0f || offset[1] != 0.0f)
        return false;
    const float m00 = matrix[0], m01 = matrix[1], m10 = matrix[2], m11 = matrix[3];
    if (m01 == 0.0f && m10 == 0.0f)
        return std::fabs(m00) == 1.0f && std::fabs(m11) == 1.0f;
    if (m00 == 0.0f && m11 == 0.0f)
        return std::fabs(m01) == 1.0f && std::fabs(m10) == 1.0f;
    return false;
}

int transform_mip_level(const float matrix[4], int a, int b, int c, int d)
{
    const double m00 = matrix[0], m01 = matrix[1], m10 = matrix[2], m11 = matrix[3];
    // g1 is the squared distance in input texels that v moves per output pixel, and g2 the same
    // for u; a and b are the log2 sizes of the input, c and d those of the output. The larger one
    // decides.
    const double g1 = std::pow(std::ldexp(m11, b - d), 2.0) + std::pow(std::ldexp(m01, b - c), 2.0);
    const double g2 = std::pow(std::ldexp(m10, a - d), 2.0) + std::pow(std::ldexp(m00, a - c), 2.0);
    const double g = std::max(g1, g2);
    // A zero matrix has no logarithm to take and counts as level 0.
    if (!(g > 0.0))
        return 0;
    // Fixed point with 9 fraction bits, rounded to the nearest level; a
    // degenerate matrix measures as an enormous minification, not overflow.
    const double scaled = std::min(std::log2(g) * 512.0 + 0.5, 1.0e6);
    // The logarithm of a squared distance is twice the level, hence the shift by 10 rather than 9.
    // A 512 input on a 256 output with the identity has g = 4, so t is 1024 and the level is 1.
    // Magnification gives a negative level.
    const int t = int(std::max(scaled, -1.0e6));
    return (t + 512) >> 10;
}

source_size transform_source_size(const transform_record& r, int a, int b, int c, int d)
{
    const bool exact = transform_is_exact(r.matrix, r.offset);
    if (r.explicit_level || !exact || !r.filtering) {
        int level = r.explicit_level ? int(r.level) : transform_mip_level(r.matrix, a, b, c, d);
        level = std::max(level, 0);
        // Each axis stops at a single texel: level 5 on log2 sizes 8 and 3 gives 3 and 0.
        return {a - std::min(level, a), b - std::min(level, b)};
    }
    // An exact transform with filtering samples a source about the output's
    // size, one level larger when the input has the detail for it.
    const bool turned = r.matrix[0] == 0.0f;
    auto axis = [](int input, int output) {
        // Against an output of 8, an input of 6 or 7 gives 7, an input of 8 gives 8 and an input
        // of 10 gives 9. The two steps cannot both apply.
        int n = output;
        if (input < n)
            n -= 1;
        if (n < input)
            n += 1;
        return n;
    };
    return {axis(a, turned ? d : c), axis(b, turned ? c : d)};
}

void transform_rows(const float matrix[4], const float offset[2], float rows[9])
{
    // The last row keeps the centre in place before the offset is added. Doubling u puts -0.5
    // there, so 0.5 maps to 0.5 while 0 and 1 map to -0.5 and 1.5.
    const float m00 = matrix[0], m01 = matrix[1], m10 = matrix[2], m11 = matrix[3];
    const float out[9] = {m00, m01, 0.0f, m10, m11, 0.0f, 0.5f - (m00 + m10) * 0.5f + offset[0],
                          0.5f - (m01 + m11) * 0.5f + offset[1], 1.0f};
    std::memcpy(rows, out, sizeof out);
}

// Transposes the matrix. The two arrays must not overlap, because out is written while rows is
// still being read.
void engine_rows_of(const float rows[9], float out[9])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[3 * i + j] = rows[3 * j + i];
}

sampler_desc wrap_sampler(unsigned wrap, uint8_t filter)
{
    sampler_desc sampler = copy_sampler();
    // When both axes tile, bit 2 is dropped, so 7 gives 3; otherwise it is kept, so 5 stays 5.
    sampler.wrap = (wrap & 3) == 3 ? 3 : uint8_t(wrap & 7);
    sampler.filter = filter;
    return sampler;
}

// Halves or doubles each side once per step until both arrive: log2 sizes 10 by 8 reach 7 by 7
// through 9 by 7 and 8 by 7. The caller owns the result. Null means failure but also that no step
// was needed, so compare the sizes before calling.
texture_view* downsample_to_level(gl_render_context& render, const texture_desc& wanted, int log2Width,
                                  int log2Height, texture_view& input, const sampler_desc& sampler)
{
    int w = input.texture->desc.log2_width, h = input.texture->desc.log2_height;
    texture_view* previous = &input;
    const int steps = std::max(std::abs(w - log2Width), std::abs(h - log2Height));
    for (int step = 0; step < steps; ++step) {
        w += (log2Width > w) - (log2Width < w);
        h += (log2Height > h) - (log2Height < h);
        texture_desc desc = wanted;
        desc.log2_width = uint8_t(w);
        desc.log2_height = uint8_t(h);
        desc.usage = uint8_t(desc.usage & ~usage_gpu_mips);
        desc.mip_count = 1;
        pass_target target;
        texture_view* exclusions[2] = {previous, &input};
        const bool acquired = acquire_pass_target(target, render, desc, exclusions, 2);
        // Channels are remapped for a partial view and to spread one channel
        // over a wider target; otherwise the texture is copied as it is and
        // the target's colour mask keeps what it holds.
        const unsigned mask = previous->channel_mask & 15;
        const bool single = mask && !(mask & (mask - 1));
        const bool widens = single && acquired && channel_count(target.texture->desc.format) > 1;
        const bool remap = (mask != 1 && mask != 15) || widens;
        const bool drawn = acquired && draw_copy_pass(render, target, *previous->texture,
                                                      remap ? mask : target.colour_mask,
                                                      remap ? identity_rows : nullptr, &sampler);
        // An intermediate is released as soon as it has been read, even after a failed draw; the
        // node's input is not ours to release.
        if (previous != &input)
            texture_pool_release(*render.textures, previous);
        if (!drawn) {
            if (target.view)
                texture_pool_release(*render.textures, target.view);
            return nullptr;
        }
        previous = target.view;
    }
    return previous == &input ? nullptr : previous;
}

texture_view* turned_box_blur(gl_render_context& render, float radius, const texture_desc& target,
                             const pass_input& input, const float rows[9], uint32_t flags)
{
    float engineRows[9];
    engine_rows_of(rows, engineRows);
    return box_blur(render, radius, target, input, engineRows, flags);
}

texture_view* transform_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target)
{
    gl_render_context& render = state.context->gl.render;
    transform_record r = read_record<transform_record>(node.params);
    texture_view* input = resolve_input(node, 0);
    if (!input)
        return nullptr;
    const int a = input->texture->desc.log2_width, b = input->texture->desc.log2_height;
    const source_size size = transform_source_size(r, a, b, target.log2_width, target.log2_height);
    const bool exact = transform_is_exact(r.matrix, r.offset);
    const bool ownSize = size.log2_width == a && size.log2_height == b;

    view_holder reduced(render);
    texture_view* source = input;
    if (!ownSize) {
        reduced.view = downsample_to_level(render, target, size.log2_width, size.log2_height, *input,
                                           wrap_sampler(r.wrap, 0x11));
        if (!reduced.view)
            return nullptr;
        source = reduced.view;
    }

    // Bit 2 is set only for an inexact transform, since an exact one samples inside the image. A
    // resized source keeps filter 0x11 even when filtering is off.
    sampler_desc sampler = wrap_sampler(r.wrap | (exact ? 0u : 4u), (!r.filtering && ownSize) ? 0x00 : 0x11);
    std::memcpy(sampler.border, r.background, sizeof sampler.border);
    float rows[9];
    transform_rows(r.matrix, r.offset, rows);
    const float w = std::ldexp(1.0f, source->texture->desc.log2_width);
    const float h = std::ldexp(1.0f, source->texture->desc.log2_height);
    const float snap[4] = {w, h, 1.0f / w, 1.0f / h};
    const float none[4] = {-1.0f, -1.0f, -1.0f, -1.0f};

    gpu_pass pass;
    texture_view* exclusions[2] = {source, input};
    if (!pass.begin_views(render, 36, node.params, target, &source, 1, exclusions, 2))
        return nullptr;
    pass.set_sampler(0, sampler);
    pass.set_uniform("s", r.filtering ? none : snap, 4);
    pass.set_matrix("t", rows);
    return pass.draw();
}

texture_view* blur_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target)
{
    gl_render_context& render = state.context->gl.render;
    blur_record r = read_record<blur_record>(node.params);
    texture_view* input = resolve_input(node, 0);
    if (!input)
        return nullptr;
    // The radius in target pixels grows with the target: intensity 16 at scale 1 gives 15.5 on a
    // width of 256 and 63.5 on 1024, so the blur covers about the same share of the image. Less
    // than half a pixel ends at 0.
    const float rx = std::max(r.intensity * r.x_scale * std::ldexp(1.0f, int(target.log2_width) - 8) - 0.5f, 0.0f);
    const float ry = std::max(r.intensity * r.y_scale * std::ldexp(1.0f, int(target.log2_height) - 8) - 0.5f, 0.0f);
    const unsigned wrap = unsigned(r.wrap) & 0xFF;

    // The box blur draws whole textures: with a region, its result is copied
    // into a target limited to the region, so that the pass writes nothing
    // outside it. That target is taken once the blur is drawn and never
    // shares a texture with it: a grey target may be another channel of a
    // texture the blur draws into, and the copy would read what it writes.
    const auto finished = [&](texture_view* whole) -> texture_view* {
        if (!whole || r.header.region_flag < 16)
            return whole ? fix_target_usage(render, target, whole) : nullptr;
        view_holder blurred(render);
        blurred.view = whole;
        return copy_into_node_region(render, target, r.header, *whole->texture, whole->channel_mask, whole);
    };

    // A null result from the CPU path is not an error: the GPU blur below takes over.
    if (render.cpu_rasteriser)
        if (texture_view* done = blur_on_cpu(state, *input, target, rx, ry, wrap))
            return finished(done);

    // Along x first, through a transposed intermediate so that the box blur's
    // v runs along the image's x; then back along y.
    view_holder first(render);
    first.view = turned_box_blur(render, rx, transposed(target), input_of(render, input, wrap_sampler(wrap, 0x11)),
                                 quarter_turn, (wrap & 1) ? box_blur_wrap_rows : 0);
    if (!first.view)
        return nullptr;
    // In the turned image u runs along the original y, so the y tiling, bit 1 of wrap, moves to
    // bit 0 of the sampler. The holder keeps the first blur until the second has been drawn.
    return finished(turned_box_blur(render, ry, target,
                                    input_of(render, first.view, wrap_sampler(wrap >> 1 & 1, 0x11)),
                                    quarter_turn_back, wrap & box_blur_wrap_rows));
}

} // namespace sorbex

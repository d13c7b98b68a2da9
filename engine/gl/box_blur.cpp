/*
 * Blurs textures along v with a box of 2 * radius + 1 rows, in passes drawn into targets taken
 * from the texture pool. box_blur sends a radius of up to 2 to a single pass over the input; a
 * larger one first goes through reduce_rows, which stacks successively halved row averages in one
 * texture, then through a pass that reads both that texture and the input. box_blur_two_sided
 * follows a similar route through box_blur_band and adds an edge strip in one mode. Each draw
 * reserves a uniform slot, fills it, binds its textures and only then draws. Returned views belong
 * to the caller, who releases them to the pool.
 */
#include "engine/gl/box_blur.h"

#include "engine/gl/programs.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace sorbex {

namespace {

// Row by row, with the translation in the third element of each row. Stands in wherever a caller
// passes a null transform.
const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Binds the input on unit 0 with its sampler.
void bind_input(gl_render_context& render, const pass_input& input, int32_t location)
{
    // glUniform1i acts on the program in use, so begin_program_draw has to run before this. The
    // input's channels are not handled here; each pass writes them into its uniform slot.
    glUniform1i(location, 0);
    state_active_texture(*render.state, GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, input.view->texture->name);
    apply_sampler(GL_TEXTURE_2D, input.sampler, input.view->texture->sampler);
}

// Last step of every pass: the uniform slot is bound after the caller has filled it.
// target_skip_mips works for one draw only, since it is cleared here in place of the finish_target
// call.
void draw_and_finish(gl_render_context& render, pass_target& target, program_slot& program)
{
    bind_uniform_slot(program);
    draw_triangle(*render.state);
    if (target.flags & target_skip_mips)
        target.flags &= ~target_skip_mips;
    else
        finish_target(target);
}

// Inner half-width and end-row weight of a box of radius r over o rows.
void box_members(float r, float o, float bk0[4])
{
    // In all three branches bk0[1] + 2 * bk0[3] equals 2r + 1, the total weight that the callers
    // divide out through bk1[3]. bk0[1] counts the full rows and bk0[3] is the weight of the end
    // row on each side.
    const float w = std::floor(r);
    if (r > w) {
        // For r = 2.5, w is 2: five full rows plus 0.5 at each end make 6. bk0[2] lies 2 + 0.5 /
        // 1.5 = 2.33 rows out, where a linear fetch mixes rows 2 and 3 in the ratio 1 : 0.5.
        bk0[0] = w / o;
        bk0[1] = 2.0f * w + 1.0f;
        bk0[2] = ((r - w) / (r - w + 1.0f)) / o + w / o;
        bk0[3] = r - w;
    } else if (r >= 1.0f) {
        // A whole radius is the fractional form with w = r - 1 and an end weight of 1. For r = 3
        // that gives 5 + 2 * 1 = 7 rows, with bk0[2] at 2.5 rows, midway between rows 2 and 3.
        bk0[0] = (r - 1.0f) / o;
        bk0[1] = 2.0f * r - 1.0f;
        bk0[2] = 0.5f / o + (r - 1.0f) / o;
        bk0[3] = 1.0f;
    } else {
        // Radius 0: the integer form would add both neighbours at full
        // weight; the box is the centre row alone.
        bk0[0] = 0.0f;
        bk0[1] = 1.0f;
        bk0[2] = 0.0f;
        bk0[3] = 0.0f;
    }
}

// Lifts blurred values by a fraction of the target's step so that they round
// rather than truncate; float targets need none.
float quantisation_bias(uint8_t format)
{
    switch (component_of(format)) {
    // This is 1/512, just under half of the 1/255 step of an 8-bit target.
    case component_unorm8: return 0.001953125f;
    case component_unorm16: {
        const uint32_t bits = 0x36CCCCCDu;
        float bias;
        // memcpy reinterprets the bit pattern as a float without breaking the aliasing rules.
        std::memcpy(&bias, &bits, sizeof bias);
        return bias;
    }
    default: return 0.0f;
    }
}

} // namespace

float small_blur_offset(float radius, unsigned log2Height)
{
    // Offset of the single fetch on each side, in texture coordinates. Up to radius 1 it is
    // exactly one row. Radius 2 gives 1.5 rows, where a linear fetch takes rows 1 and 2 equally;
    // radius 1.5 gives 1.33 rows, a 1 : 0.5 mix.
    const float c = std::max(radius - 1.0f, 0.0f);
    return (c / (c + 1.0f) + 1.0f) / float(1u << log2Height);
}

unsigned box_blur_levels(float radius, unsigned log2Height)
{
    // The result is the largest count with 2^levels <= 2 * ceil(radius) - 2, so one row of the
    // last level never averages more input rows than that. Radius 3 allows 4 rows and gives 2
    // levels; radius 10 allows 18 and gives 4. log2Height caps the count, and a radius of 1 or
    // less gives 0.
    const float r = std::ceil(radius);
    unsigned levels = 0;
    while (levels < log2Height && float(2u << levels) <= 2.0f * r - 2.0f)
        ++levels;
    return levels;
}

texture_view* box_blur(gl_render_context& render, float radius, const texture_desc& target, const pass_input& input,
                       const float* transform, uint32_t flags)
{
    if (!(radius > 0.0f))
        radius = 0.0f; // also NaN
    if (radius <= 2.0f)
        return box_blur_small(render, radius, target, input, transform, small_blur_offset(radius, target.log2_height));
    const unsigned levels = box_blur_levels(radius, target.log2_height);
    texture_view* reduced = reduce_rows(render, levels, target, input, transform);
    if (!reduced)
        return nullptr;
    // The reduced texture is needed only for this pass, so it is released whether or not the pass
    // succeeded.
    texture_view* result = box_blur_large(render, radius, target, input, transform, *reduced, levels, flags);
    texture_pool_release(*render.textures, reduced);
    return result;
}

// All levels share one texture of the target's size: level k fills height >> k rows, directly
// after level k - 1. With 16 rows, level 1 takes rows 0 to 7, level 2 rows 8 to 11 and level 3
// rows 12 and 13. The bands together stay below the full height, so they always fit.
texture_view* reduce_rows(gl_render_context& render, unsigned levels, const texture_desc& targetDesc,
                          const pass_input& input, const float* transform)
{
    texture_desc desc = targetDesc;
    desc.mip_count = 1;
    desc.usage = uint8_t((desc.usage & ~usage_gpu_mips) | usage_render_target | usage_sampled);
    pass_target pyramid;
    // The input is read while the pyramid is drawn, so the two must not be the same texture.
    texture_view* exclusions[1] = {input.view};
    if (!acquire_pass_target(pyramid, render, desc, exclusions, 1))
        return nullptr;
    const int32_t width = int32_t(1) << desc.log2_width;
    const int32_t height = int32_t(1) << desc.log2_height;
    const float* m = transform ? transform : identity;

    // Level 1: the input through the caller's transform with v doubled, so
    // each row samples midway between two input rows.
    const float doubled[9] = {m[0], m[1] * 2.0f, m[2], m[3], m[4] * 2.0f, m[5], m[6], m[7] * 2.0f, m[8]};
    int32_t offset = 0;
    int32_t rows = height / 2;
    // The scissor holds edges, not sizes: left, first row, right, and the row after the last. It
    // keeps each pass inside its own band, as the triangle would otherwise overwrite the others.
    pyramid.scissor[0] = 0;
    pyramid.scissor[1] = 0;
    pyramid.scissor[2] = width;
    pyramid.scissor[3] = rows;
    // Row pairs are averaged by the linear filter, whatever the pass reads
    // the input with.
    pass_input firstInput = input;
    firstInput.sampler.filter = 0x11;
    if (levels >= 1 && !transformed_copy(render, pyramid, firstInput, doubled)) {
        texture_pool_release(*render.textures, pyramid.view);
        return nullptr;
    }
    // A target that is not meant for sampling has its further levels averaged on the CPU.
    // reduce_rows_cpu takes over the pyramid, in which only level 1 is filled so far, and releases
    // it itself.
    if (levels >= 2 && !(targetDesc.usage & usage_sampled)) {
        state_scissor(*render.state, 0, 0, 0, 0);
        return reduce_rows_cpu(render, levels, pyramid.view);
    }

    pass_input rowsInput;
    rowsInput.sampler = sampler_desc{0, 0x11, 2, 0, {0, 0, 0, 0}};
    rowsInput.channels[0] = rowsInput.channels[1] = rowsInput.channels[2] = 0.0f;
    rowsInput.channels[3] = 1.0f;
    for (unsigned level = 2; level <= levels && rows > 1; ++level) {
        // Copy level - 1 out, then average its row pairs into the next band.
        texture_desc tempDesc = desc;
        // Exactly as high as the band being copied: level 2 copies level 1, which has half the
        // rows. The copy is needed because OpenGL leaves sampling a texture that is also being
        // drawn to undefined.
        tempDesc.log2_height = uint8_t(desc.log2_height - (level - 1));
        pass_target temp;
        if (!acquire_pass_target(temp, render, tempDesc, nullptr, 0)) {
            texture_pool_release(*render.textures, pyramid.view);
            return nullptr;
        }
        // Maps v from 0 to 1 in the temporary onto the band at `offset`. Rows map one to one and
        // are sampled at their centres, so the linear filter leaves them unchanged.
        const float out[9] = {1, 0, 0, 0, float(rows) / float(height), float(offset) / float(height), 0, 0, 1};
        rowsInput.view = pyramid.view;
        const bool copied = transformed_copy(render, temp, rowsInput, out);
        const int32_t next = offset + rows;
        // Maps the next band back onto the whole temporary. With height 16, rows 8 and next 8, v
        // becomes 4v - 2: the band from 0.5 to 0.75 covers 0 to 1, and the centre of row 8 lands
        // on 1/8, the border between the temporary's rows 0 and 1, so both count equally.
        const float in[9] = {1, 0, 0, 0, 2.0f * float(height) / float(rows), -2.0f * float(next) / float(rows),
                             0, 0, 1};
        pyramid.scissor[1] = next;
        pyramid.scissor[3] = next + rows / 2;
        rowsInput.view = temp.view;
        const bool reduced = copied && transformed_copy(render, pyramid, rowsInput, in);
        texture_pool_release(*render.textures, temp.view);
        if (!reduced) {
            texture_pool_release(*render.textures, pyramid.view);
            return nullptr;
        }
        offset = next;
        rows /= 2;
    }
    pyramid.scissor[3] = 0;
    state_scissor(*render.state, 0, 0, 0, 0);
    return pyramid.view;
}

texture_view* reduce_rows_cpu(gl_render_context& render, unsigned levels, texture_view* pyramid)
{
    const texture_desc& desc = pyramid->texture->desc;
    pixel_region region;
    region.log2_width = desc.log2_width;
    region.log2_height = desc.log2_height;
    region.format = desc.format;
    const size_t pitch = level_row_pitch(desc.format, desc.log2_width, 0);
    region.row_pitch = pitch;
    const size_t pixel = bytes_per_unit(desc.format);
    std::vector<uint8_t> pixels(pitch << desc.log2_height);
    // The whole texture is read, but only the level 1 band holds data yet; the loop below fills
    // the following bands in this buffer.
    texture_read_back(render, *pyramid, pixels.data(), region, 15);
    texture_pool_release(*render.textures, pyramid);

    // The downsampler halves both axes of what it is given, so each column
    // goes through it as an image one pixel wide: rows are averaged in pairs
    // and the width is kept.
    const uint32_t height = 1u << desc.log2_height;
    const uint32_t width = 1u << desc.log2_width;
    uint32_t offset = 0;
    uint32_t rows = height / 2;
    for (unsigned level = 2; level <= levels && rows > 1; ++level) {
        pixel_region column;
        column.log2_height = uint8_t(desc.log2_height - (level - 1));
        column.format = desc.format;
        // The pitch of the full image steps from one row to the next within the same column.
        column.row_pitch = pitch;
        pixel_region half = column;
        half.log2_height = uint8_t(column.log2_height - 1);
        const uint32_t next = offset + rows;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* from = pixels.data() + pitch * offset + pixel * x;
            // Source and destination share the buffer but do not overlap, because the source band
            // ends at `next`, where the destination begins.
            uint8_t* to = pixels.data() + pitch * next + pixel * x;
            if (!downsample_level(to, half, from, column, 15))
                return nullptr;
        }
        offset = next;
        rows /= 2;
    }
    // The result is a new texture with the same band layout, usable for sampling only, which the
    // caller releases like a drawn pyramid.
    return texture_upload(render, usage_sampled, pixels.data(), region, 15);
}

// The first steps of every draw here: the target bound, the program in use and
// a uniform slot reserved for it.
static bool begin_program_draw(gl_render_context& render, pass_target& target, program_slot& program)
{
    // The program must be in use before any sampler uniform is set, and the slot must be reserved
    // before any write to ring_slot. On false nothing has been drawn and the caller still owns the
    // target.
    bind_target(target);
    state_use_program(*render.state, program.name);
    return prepare_uniform_slot(program);
}

texture_view* box_blur_large(gl_render_context& render, float radius, const texture_desc& targetDesc,
                             const pass_input& input, const float* transform, texture_view& reduced, unsigned levels,
                             uint32_t flags)
{
    program_slot* program = get_program(*render.programs, 0, 14);
    if (!program)
        return nullptr;
    pass_target target;
    texture_view* exclusions[2] = {input.view, &reduced};
    if (!acquire_pass_target(target, render, targetDesc, exclusions, 2))
        return nullptr;
    if (!begin_program_draw(render, target, *program)) {
        texture_pool_release(*render.textures, target.view);
        return nullptr;
    }
    const float o = float(1u << reduced.texture->desc.log2_height);
    // The radius is capped at the number of rows.
    const float r = std::min(o, radius);
    float bk0[4];
    box_members(r, o, bk0);
    // The sign of the first value carries the wrap flag and its magnitude the row count. The last
    // value normalises the box: radius 10 gives 1/21.
    const float bk1[4] = {(flags & box_blur_wrap_rows) ? o : -o, 1.0f / o, float(levels), 1.0f / (2.0f * r + 1.0f)};
    const program_layout& layout = layout_of(14);
    write_uniform_vec(program->ring_slot, layout.offsets[0], input.channels, 4);
    write_uniform_mat3(program->ring_slot, layout.offsets[1], transform ? transform : identity);
    write_uniform_vec(program->ring_slot, layout.offsets[2], bk0, 4);
    write_uniform_vec(program->ring_slot, layout.offsets[3], bk1, 4);

    bind_input(render, input, layout.samplers[0]);
    glUniform1i(layout.samplers[1], 1);
    state_active_texture(*render.state, GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, reduced.texture->name);
    apply_sampler(GL_TEXTURE_2D, sampler_desc{0, 0x00, 2, 0, {0, 0, 0, 0}}, reduced.texture->sampler);
    draw_and_finish(render, target, *program);
    return target.view;
}

texture_view* box_blur_small(gl_render_context& render, float radius, const texture_desc& targetDesc,
                             const pass_input& input, const float* transform, float offsetV)
{
    program_slot* program = get_program(*render.programs, 0, 13);
    if (!program)
        return nullptr;
    pass_target target;
    texture_view* exclusions[1] = {input.view};
    if (!acquire_pass_target(target, render, targetDesc, exclusions, 1))
        return nullptr;
    if (!begin_program_draw(render, target, *program)) {
        texture_pool_release(*render.textures, target.view);
        return nullptr;
    }
    const program_layout& layout = layout_of(13);
    // Weights of the centre row and of one fetch on each side; centre plus twice the side is 1.
    // Radius 2 gives 1/5 and 2/5, and the side fetch at 1.5 rows spreads its 2/5 evenly over two
    // rows. Radius 0 gives 1 and 0, a plain copy.
    const float weights[2] = {1.0f / (2.0f * radius + 1.0f), radius / (2.0f * radius + 1.0f)};
    const float offset[2] = {0.0f, offsetV};
    write_uniform_vec(program->ring_slot, layout.offsets[0], input.channels, 4);
    write_uniform_mat3(program->ring_slot, layout.offsets[1], transform ? transform : identity);
    write_uniform_vec(program->ring_slot, layout.offsets[2], weights, 2);
    write_uniform_vec(program->ring_slot, layout.offsets[3], offset, 2);
    bind_input(render, input, layout.samplers[0]);
    draw_and_finish(render, target, *program);
    return target.view;
}

// Draws the input through the transform into the target as the caller prepared it, scissor
// included. False means nothing was drawn; the target is not released here, so callers must do
// that.
bool transformed_copy(gl_render_context& render, pass_target& target, const pass_input& input, const float* transform)
{
    program_slot* program = get_program(*render.programs, 0, 1);
    if (!program)
        return false;
    if (!begin_program_draw(render, target, *program))
        return false;
    const program_layout& layout = layout_of(1);
    write_uniform_vec(program->ring_slot, layout.offsets[0], input.channels, 4);
    write_uniform_mat3(program->ring_slot, layout.offsets[1], transform ? transform : identity);
    bind_input(render, input, layout.samplers[0]);
    draw_and_finish(render, target, *program);
    return true;
}

// Takes the same steps as transformed_copy with another program and two extra weights, and leaves
// the target with the caller in the same way.
bool weighted_copy(gl_render_context& render, pass_target& target, const pass_input& input, const float weights[2],
                   const float* transform)
{
    program_slot* program = get_program(*render.programs, 0, 24);
    if (!program)
        return false;
    if (!begin_program_draw(render, target, *program))
        return false;
    const program_layout& layout = layout_of(24);
    write_uniform_vec(program->ring_slot, layout.offsets[0], input.channels, 4);
    write_uniform_mat3(program->ring_slot, layout.offsets[1], transform ? transform : identity);
    write_uniform_vec(program->ring_slot, layout.offsets[2], weights, 2);
    bind_input(render, input, layout.samplers[0]);
    draw_and_finish(render, target, *program);
    return true;
}

// An edgeValue of 0 draws the whole target. Otherwise only a strip of ceil(radius) rows is drawn:
// the first rows for a positive value, the last ones for a negative value.
texture_view* box_blur_band(gl_render_context& render, float radius, const texture_desc& targetDesc,
                            const pass_input& input, texture_view& source, unsigned levels, uint32_t type,
                            float edgeParam, float edgeValue)
{
    program_slot* program = get_program(*render.programs, 0, 23);
    if (!program)
        return nullptr;
    pass_target target;
    texture_view* exclusions[2] = {input.view, &source};
    if (!acquire_pass_target(target, render, targetDesc, exclusions, 2))
        return nullptr;
    if (!(radius > 0.0f))
        radius = 0.0f; // also NaN
    const unsigned log2Height = source.texture->desc.log2_height;
    const float o = float(1u << log2Height);
    const float r = std::min(o, radius);
    if (edgeValue != 0.0f) {
        const int32_t n = int32_t(std::ceil(r));
        const int32_t rows = int32_t(1) << log2Height;
        // Rows outside the strip would keep whatever the pooled texture held, so the whole target
        // is cleared first. glClear obeys the scissor, which is why that is reset beforehand. A
        // strip as high as the source needs no clear.
        if (n != rows) {
            bind_target(target);
            state_scissor(*render.state, 0, 0, 0, 0);
            glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        target.scissor[0] = 0;
        // With 256 rows and radius 2.5, n is 3: the strip covers rows 0 to 2 for a positive
        // edgeValue and rows 253 to 255 for a negative one.
        target.scissor[1] = edgeValue >= 0.0f ? 0 : rows - n;
        target.scissor[2] = int32_t(1) << targetDesc.log2_width;
        target.scissor[3] = edgeValue > 0.0f ? n : rows;
    }
    if (!begin_program_draw(render, target, *program)) {
        state_scissor(*render.state, 0, 0, 0, 0);
        texture_pool_release(*render.textures, target.view);
        return nullptr;
    }
    const bool wrapBoth = (type & 3) == 3;
    float bk0[4];
    box_members(r, o, bk0);
    const float bk1[4] = {wrapBoth ? o : -o, 1.0f / o, edgeValue, 1.0f / (2.0f * r + 1.0f)};
    // edgeParam reaches the program only when both low bits of `type` are set. The bias depends on
    // the format of the acquired target.
    const float bk2[4] = {wrapBoth ? edgeParam : 0.0f, (type & 3) != 2 ? 1.0f : 0.0f,
                          quantisation_bias(target.texture->desc.format), float(levels)};
    const program_layout& layout = layout_of(23);
    write_uniform_vec(program->ring_slot, layout.offsets[0], input.channels, 4);
    write_uniform_vec(program->ring_slot, layout.offsets[1], bk0, 4);
    write_uniform_vec(program->ring_slot, layout.offsets[2], bk1, 4);
    write_uniform_vec(program->ring_slot, layout.offsets[3], bk2, 4);

    bind_input(render, input, layout.samplers[0]);
    glUniform1i(layout.samplers[1], 1);
    state_active_texture(*render.state, GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, source.texture->name);
    apply_sampler(GL_TEXTURE_2D, sampler_desc{0, 0x00, 2, 0, {0, 0, 0, 0}}, source.texture->sampler);
    draw_and_finish(render, target, *program);
    state_scissor(*render.state, 0, 0, 0, 0);
    return target.view;
}

// Writes the blur to results[index] and, when type & 3 is 2, a strip to slot 2 or 3. An index of 0
// or 1 keeps the two apart.
bool box_blur_two_sided(gl_render_context& render, texture_view* results[4], unsigned index, float radius,
                        const texture_desc& targetDesc, const pass_input& input, unsigned levels, uint32_t type,
                        float edgeParam)
{
    texture_view* reduced = nullptr;
    if (levels) {
        reduced = reduce_rows(render, levels, targetDesc, input, nullptr);
        if (!reduced)
            return false;
    }
    // Without levels the band pass reads the input itself as its second texture.
    texture_view& source = reduced ? *reduced : *input.view;
    // Both entries start as `index`, so the clean-up below touches the strip's slot only if a
    // strip was attempted.
    unsigned written[2] = {index, index};
    results[index] = box_blur_band(render, radius, targetDesc, input, source, levels, type, edgeParam, 0.0f);
    bool ok = results[index] != nullptr;
    if (ok && (type & 3) == 2) {
        // For a given edgeParam, indices 0 and 1 choose opposite edges, so two calls fill slots 2
        // and 3 without a clash. If edgeParam is positive, index 0 takes the first rows and slot
        // 3, index 1 the last rows and slot 2; otherwise this is swapped.
        const bool top = index + (edgeParam > 0.0f ? 1u : 0u) == 1;
        written[1] = top ? 3 : 2;
        results[written[1]] =
            box_blur_band(render, radius, targetDesc, input, source, levels, type, edgeParam, top ? 1.0f : -1.0f);
        ok = results[written[1]] != nullptr;
    }
    if (reduced)
        texture_pool_release(*render.textures, reduced);
    if (!ok)
        for (unsigned slot : written)
            if (results[slot]) {
                texture_pool_release(*render.textures, results[slot]);
                // Cleared so that a slot listed twice is not released twice and the caller finds
                // no stale view.
                results[slot] = nullptr;
            }
    return ok;
}

} // namespace sorbex

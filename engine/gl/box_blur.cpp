#include "engine/gl/box_blur.h"

#include "engine/gl/programs.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>

namespace sorbex {

namespace {

const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Binds the input on unit 0 with its sampler.
void bind_input(gl_render_context& render, const pass_input& input, int32_t location)
{
    glUniform1i(location, 0);
    state_active_texture(*render.state, GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, input.view->texture->name);
    apply_sampler(GL_TEXTURE_2D, input.sampler, input.view->texture->sampler);
}

void draw_and_finish(gl_render_context& render, pass_target& target, program_slot& program)
{
    bind_uniform_slot(program);
    draw_triangle(*render.state);
    if (target.flags & target_skip_mips)
        target.flags &= ~target_skip_mips;
    else
        finish_target(target);
}

} // namespace

float small_blur_offset(float radius, unsigned log2Height)
{
    const float c = std::max(radius - 1.0f, 0.0f);
    return (c / (c + 1.0f) + 1.0f) / float(1u << log2Height);
}

texture_view* box_blur(gl_render_context& render, float radius, const texture_desc& target, const pass_input& input,
                       const float* transform, uint32_t flags)
{
    (void)flags;
    if (!(radius > 0.0f))
        radius = 0.0f; // also NaN
    if (radius <= 2.0f)
        return box_blur_small(render, radius, target, input, transform, small_blur_offset(radius, target.log2_height));
    return nullptr;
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
    bind_target(target);
    state_use_program(*render.state, program->name);
    if (!prepare_uniform_slot(*program)) {
        texture_pool_release(*render.textures, target.view);
        return nullptr;
    }
    const program_layout& layout = layout_of(13);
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

bool transformed_copy(gl_render_context& render, pass_target& target, const pass_input& input, const float* transform)
{
    program_slot* program = get_program(*render.programs, 0, 1);
    if (!program)
        return false;
    bind_target(target);
    state_use_program(*render.state, program->name);
    if (!prepare_uniform_slot(*program))
        return false;
    const program_layout& layout = layout_of(1);
    write_uniform_vec(program->ring_slot, layout.offsets[0], input.channels, 4);
    write_uniform_mat3(program->ring_slot, layout.offsets[1], transform ? transform : identity);
    bind_input(render, input, layout.samplers[0]);
    draw_and_finish(render, target, *program);
    return true;
}

bool weighted_copy(gl_render_context& render, pass_target& target, const pass_input& input, const float weights[2],
                   const float* transform)
{
    program_slot* program = get_program(*render.programs, 0, 24);
    if (!program)
        return false;
    bind_target(target);
    state_use_program(*render.state, program->name);
    if (!prepare_uniform_slot(*program))
        return false;
    const program_layout& layout = layout_of(24);
    write_uniform_vec(program->ring_slot, layout.offsets[0], input.channels, 4);
    write_uniform_mat3(program->ring_slot, layout.offsets[1], transform ? transform : identity);
    write_uniform_vec(program->ring_slot, layout.offsets[2], weights, 2);
    bind_input(render, input, layout.samplers[0]);
    draw_and_finish(render, target, *program);
    return true;
}

} // namespace sorbex

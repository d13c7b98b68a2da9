#include "engine/passes/blend_pass.h"

#include "engine/handle/engine_context.h"
#include "engine/handle/engine_handle.h"
#include "engine/passes/shape_pass.h"

#include <epoxy/gl.h>

#include <cstring>

namespace sorbex {

namespace {

// The mask input of the mask programs on unit 0, with its channel vector
// written into the program's uniform slot.
void bind_mask_input(gl_state_cache& state, program_slot& slot, const program_layout& layout,
                     texture_view& maskInput)
{
    float vector[4];
    input_channel_vector(maskInput.channel_mask, vector);
    write_uniform_vec(slot.ring_slot, layout.offsets[0], vector, 4);
    glUniform1i(layout.samplers[0], 0);
    state_active_texture(state, GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, maskInput.texture->name);
    apply_sampler(GL_TEXTURE_2D, copy_sampler(), maskInput.texture->sampler);
}

// The mask drawn into a one-channel target: the mask input's channel, or
// ones, limited to the rectangle for mask mode 1.
texture_view* draw_mask(gl_render_context& render, const blend_record& record, const texture_desc& target,
                        texture_view* maskInput)
{
    texture_desc desc = target;
    desc.format = uint8_t((target.format & 0x18) | 1);
    pass_target mask;
    texture_view* exclusions[1] = {maskInput};
    if (!acquire_pass_target(mask, render, desc, maskInput ? exclusions : nullptr, maskInput ? 1 : 0))
        return nullptr;
    const unsigned program = maskInput ? 2 : 3;
    program_slot* slot = get_program(*render.programs, 0, program);
    if (!slot || !prepare_uniform_slot(*slot)) {
        texture_pool_release(*render.textures, mask.view);
        return nullptr;
    }
    bind_target(mask);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    blend_mask_scissor(record.mask_rect, target.log2_width, target.log2_height, mask.scissor);
    bind_target(mask);
    gl_state_cache& state = *render.state;
    state_use_program(state, slot->name);
    const program_layout& layout = layout_of(program);
    if (maskInput) {
        bind_mask_input(state, *slot, layout, *maskInput);
    } else {
        const float ones[4] = {1, 1, 1, 1};
        write_uniform_vec(slot->ring_slot, layout.offsets[0], ones, 4);
    }
    bind_uniform_slot(*slot);
    draw_triangle(state);
    finish_target(mask);
    return fix_target_usage(render, desc, mask.view);
}

// Blend key that multiplies what is drawn with what the target holds:
// add, source factor destination colour, destination factor zero.
constexpr uint32_t multiply_blend_key = 1u | (6u << 8) | (1u << 12);

// The mask drawn from the shape list: ones inside the shapes, zero outside,
// then multiplied by the mask input's channel when one is connected. The
// list is bounded by the binary of the handle that renders it; a list that
// is missing, not inside that binary, or faulty yields no mask.
texture_view* draw_shape_mask(node_pass_state& state, const blend_record& record, const texture_desc& target,
                              texture_view* maskInput)
{
    gl_render_context& render = state.context->gl.render;
    // A shape-list mask without a list is a damaged record, not an empty
    // mask.
    shape_list list;
    if (!record.mask_shapes || !state.handle ||
        !shape_list_in_binary(state.handle->binary, record.mask_shapes, list))
        return nullptr;
    if (check_shape_list(list) != shape_list_ok)
        return nullptr;
    program_slot* input = nullptr;
    if (maskInput) {
        input = get_program(*render.programs, 0, 2);
        if (!input)
            return nullptr;
    }
    texture_desc desc = target;
    desc.format = uint8_t((target.format & 0x18) | 1);
    pass_target mask;
    texture_view* exclusions[1] = {maskInput};
    if (!acquire_pass_target(mask, render, desc, maskInput ? exclusions : nullptr, maskInput ? 1 : 0))
        return nullptr;
    bind_target(mask);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    blend_state_apply(render, 0);
    const shape_caller_program geometry; // ones, as the plain mask program draws them
    if (draw_shape_list(*state.context, mask, &geometry, list, false) != shape_list_ok) {
        texture_pool_release(*render.textures, mask.view);
        return nullptr;
    }
    if (maskInput) {
        gl_state_cache& gl = *render.state;
        state_use_program(gl, input->name);
        if (!prepare_uniform_slot(*input)) {
            texture_pool_release(*render.textures, mask.view);
            return nullptr;
        }
        bind_mask_input(gl, *input, layout_of(2), *maskInput);
        bind_uniform_slot(*input);
        // The full-screen triangle with blending on: draw_triangle would
        // turn it off.
        blend_state_apply(render, multiply_blend_key);
        if (gl.bound_vertex_array != gl.vertex_array) {
            glBindVertexArray(gl.vertex_array);
            gl.bound_vertex_array = gl.vertex_array;
        }
        glDrawArrays(GL_TRIANGLES, 0, 3);
        blend_state_apply(render, 0);
    }
    finish_target(mask);
    return fix_target_usage(render, desc, mask.view);
}

bool of_target_size(const texture_view& view, const texture_desc& target)
{
    const texture_desc& desc = view.texture->desc;
    return desc.log2_width == target.log2_width && desc.log2_height == target.log2_height;
}

// Where the driver rasterises on the processor every filtered sample is
// four texel reads and their weighting done in software. The blend programs
// sample at the pixel centres of the target, where an input of the target's
// size gives the texel itself: such inputs are read with nearest sampling,
// the same values for a fraction of the work. Inputs of another size keep
// their filtering.
void sample_inputs_at_texels(gpu_pass& pass, const gl_render_context& render, const texture_desc& target,
                             texture_view* const* views, unsigned count)
{
    if (!render.cpu_rasteriser)
        return;
    static const sampler_desc nearest{0, 0x00, 2, 0, {0, 0, 0, 0}};
    for (unsigned i = 0; i < count; ++i)
        if (of_target_size(*views[i], target))
            pass.set_sampler(i, nearest);
}

// Whether the blend programs read a view as its four channels, not one
// channel in all four.
bool read_whole(const texture_view& view)
{
    float vector[4];
    input_channel_vector(view.channel_mask, vector);
    return vector[0] == 0.0f && vector[1] == 0.0f && vector[2] == 0.0f && vector[3] == 1.0f;
}

// The programs of the linear modes that fetch texels instead of sampling:
// any of them, and normal blending of inputs read whole without the
// foreground's alpha in the weight.
constexpr unsigned linear_blend_texel_program = 62;
constexpr unsigned normal_blend_texel_program = 63;

unsigned texel_program(const blend_mode_entry& entry, const float flags0[4], const texture_view& foreground,
                       const texture_view& background)
{
    const float* c = entry.coefficients;
    const bool normal = c[0] == 1.0f && c[1] == 0.0f && c[2] == 0.0f && c[3] == 0.0f;
    const bool alphaWeighs = flags0[3] > 0.5f;
    return normal && !alphaWeighs && read_whole(foreground) && read_whole(background) ? normal_blend_texel_program
                                                                                      : linear_blend_texel_program;
}

} // namespace

blend_mode_entry blend_mode_of(int32_t mode, unsigned alphaMode)
{
    static const blend_mode_entry table[13] = {
        {7, {1, 0, 0, 0}},  {7, {1, 1, 0, 0}},  {7, {-1, 1, 0, 0}}, {7, {0, 0, 1, 0}},
        {7, {2, 1, 0, -1}}, {8, {1, 0, 0, 0}},  {8, {-1, 0, 0, 0}}, {6, {0, 0, 0, 0}},
        {9, {0, 0, 0, 0}},  {10, {0, 0, 0, 0}}, {7, {1, 1, -1, 0}}, {11, {0, 0, 0, 0}},
        {8, {0, 0, 0, 0}},
    };
    if (mode < 0 || mode > 12)
        return {0, {0, 0, 0, 0}};
    blend_mode_entry entry = table[mode];
    if (mode == 0 && alphaMode == 3)
        entry.program = 6;
    return entry;
}

void blend_mask_scissor(const uint32_t rect[4], unsigned log2Width, unsigned log2Height, int32_t out[4])
{
    const unsigned sx = 15 - (log2Width > 15 ? 15 : log2Width);
    const unsigned sy = 15 - (log2Height > 15 ? 15 : log2Height);
    out[0] = int32_t(rect[0] >> sx);
    out[1] = int32_t(rect[1] >> sy);
    out[2] = int32_t(rect[2] >> sx);
    out[3] = int32_t(rect[3] >> sy);
}

texture_view* blend_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target)
{
    gl_render_context& render = state.context->gl.render;
    blend_record record = read_record<blend_record>(node.params);
    const bool colour = (record.header.kind & 1) != 0;
    const unsigned alphaMode = (record.flags & blend_alpha_mode_mask) >> 5;
    const unsigned maskMode = (record.flags & blend_mask_mode_mask) >> 2;
    const bool maskInput = (record.flags & blend_mask_input) != 0;
    const blend_mode_entry entry = blend_mode_of(record.mode, alphaMode);
    // Mask mode 3 is not one the linker writes: nothing rather than a guess.
    if (entry.program == 0 || maskMode == 3)
        return nullptr;

    const float opacity = clamp_unit(record.opacity);
    texture_view* foreground = resolve_input(node, 0);
    texture_view* background = resolve_input(node, 1);
    texture_view* third = maskInput ? resolve_input(node, 2) : background;
    if (!foreground || !background || !third)
        return nullptr;

    texture_view* mask = nullptr;
    if (maskMode == 1 || maskMode == 2) {
        mask = maskMode == 1 ? draw_mask(render, record, target, maskInput ? third : nullptr)
                             : draw_shape_mask(state, record, target, maskInput ? third : nullptr);
        if (!mask)
            return nullptr;
        third = mask;
    }
    const float maskFlag = (maskInput || maskMode) ? 1.0f : 0.0f;
    const bool merge = colour && record.mode != 7 && alphaMode == 2;

    float flags0[4] = {opacity, maskFlag, 0.0f, 0.0f};
    if (colour) {
        flags0[2] = alphaMode == 0 ? 1.0f : 0.0f;
        flags0[3] = (record.flags & blend_alpha_switch) ? 1.0f : 0.0f;
    }
    if (merge) {
        flags0[0] = 1.0f;
        flags0[1] = 0.0f;
    }

    texture_view* result = nullptr;
    const bool mainDraw = !(merge && record.mode == 0);
    if (mainDraw) {
        texture_view* views[3] = {foreground, background, third};
        // The software rasteriser pays for every sample, scaled coordinates
        // and filtering included, and also for the mask read in a branch
        // that is not taken. A linear mode whose draw has no mask (the merge
        // applies it after) and whose inputs are of the target's size goes
        // to the program that fetches their texels and reads no mask.
        const bool maskedDraw = flags0[1] > 0.5f;
        const bool texels = render.cpu_rasteriser && entry.program == 7 && !maskedDraw &&
                            of_target_size(*foreground, target) && of_target_size(*background, target);
        const unsigned program = texels ? texel_program(entry, flags0, *foreground, *background) : entry.program;
        const unsigned inputs = texels ? 2 : 3;
        gpu_pass pass;
        if (pass.begin_views(render, program, node.params, target, views, inputs, views, 3)) {
            if (!texels)
                sample_inputs_at_texels(pass, render, target, views, 3);
            if (entry.program == 6) {
                pass.set_uniform("flags0", flags0, 2);
                pass.set_uniform("flags1", entry.coefficients[0]);
            } else {
                pass.set_uniform("flags0", flags0, 4);
                if (entry.program == 7)
                    pass.set_uniform("flags1", entry.coefficients, 4);
                else if (entry.program == 8)
                    pass.set_uniform("flags1", entry.coefficients[0]);
            }
            result = pass.draw();
        }
    }

    if (merge && mainDraw && !result) {
        if (mask)
            texture_pool_release(*render.textures, mask);
        return nullptr;
    }
    if (merge) {
        // Without a main draw the blended colour of mode 0 is the foreground
        // itself.
        texture_view* blended = result ? result : foreground;
        texture_view* views[4] = {foreground, background, third, blended};
        texture_view* merged = nullptr;
        gpu_pass pass;
        if (pass.begin_views(render, 12, node.params, target, views, 4, views, 4)) {
            sample_inputs_at_texels(pass, render, target, views, 4);
            const float mergeFlags[2] = {opacity, maskFlag};
            pass.set_uniform("flags0", mergeFlags, 2);
            merged = pass.draw();
        }
        if (result)
            texture_pool_release(*render.textures, result);
        result = merged;
    }
    if (mask)
        texture_pool_release(*render.textures, mask);
    return result;
}

} // namespace sorbex

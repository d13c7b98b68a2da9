/*
 * Draws a list of vector shapes over a cleared colour or over a copy of the node's first input.
 * The list is checked before a target is taken; then the background goes into the target and the
 * shapes on top of it. From then on the function holds the target itself, so a failed background
 * copy or shape draw gives it back to the pool and returns null.
 */
#include "engine/passes/shape_pass.h"

#include "engine/handle/engine_context.h"
#include "engine/gl/box_blur.h"

#include <epoxy/gl.h>

#include <cstring>

namespace sorbex {

texture_view* shape_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target)
{
    gl_render_context& render = state.context->gl.render;
    shape_record record = read_record<shape_record>(node.params);
    // Bit 0 of the kind picks colour: of the two kinds, 11 draws in colour and 10 does not.
    const bool colour = (record.header.kind & 1) != 0;
    shape_list list;
    list.data = record.shapes;
    list.bytes = size_t(record.shape_bytes);
    // A faulty list yields nothing, before any texture is taken for it.
    if (check_shape_list(list) != shape_list_ok)
        return nullptr;

    texture_view* background = nullptr;
    if (record.background_input) {
        background = resolve_input(node, 0);
        if (!background)
            return nullptr;
    }
    pass_target pass;
    texture_view* exclusions[1] = {background};
    if (!acquire_pass_target(pass, render, target, background ? exclusions : nullptr, background ? 1 : 0))
        return nullptr;
    apply_node_region(pass, record.header);

    if (background) {
        const pass_input input = input_of(render, background, copy_sampler());
        // The shapes are drawn into the same target; mips come after them.
        pass.flags |= target_skip_mips;
        if (!transformed_copy(render, pass, input, nullptr)) {
            texture_pool_release(*render.textures, pass.view);
            return nullptr;
        }
    } else {
        // The cleared target is not finished here: draw_shape_list does that after the shapes, as
        // it gets no caller program.
        bind_target(pass);
        glClearColor(record.background[0], record.background[1], record.background[2], record.background[3]);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    if (draw_shape_list(*state.context, pass, nullptr, list, colour) != shape_list_ok) {
        texture_pool_release(*render.textures, pass.view);
        return nullptr;
    }
    return fix_target_usage(render, target, pass.view);
}

} // namespace sorbex

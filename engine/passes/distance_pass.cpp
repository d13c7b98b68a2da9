/*
 * Computes a distance image by jump flooding: one draw makes seeds from input 0, a series of draws
 * spreads them with a step that halves each time, and a last draw turns the result into the
 * output, with colours from input 1 when the record asks for them. Each flood draw reads the
 * texture the previous one wrote, so their order is fixed. The flood textures stay internal; only
 * the last draw uses the node's own target description and header.
 */
#include "engine/passes/transform_passes.h"

#include "engine/handle/engine_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sorbex {

distance_plan distance_plan_for(unsigned log2Width, unsigned log2Height)
{
    const unsigned larger = std::max(log2Width, log2Height);
    distance_plan plan;
    plan.flood_format = larger <= 10 ? format_rg16f : format_rg32f;
    plan.flood_draws = larger - std::min(larger, 2u);
    // The count is converted to int before the minus, as negating an unsigned value would wrap.
    // For a larger side of 2048 there are 9 draws and the step ends at 0.25 / 512 = 1/2048, one
    // texel; at log2 size 2 or less there are no draws and it stays 0.25.
    plan.final_step = std::ldexp(0.25f, -int(plan.flood_draws));
    return plan;
}

namespace {

// Flood targets cover the whole node: seeds outside its region still reach
// the pixels inside.
struct whole_target_header {
    explicit whole_target_header(const uint8_t* params)
    {
        // Copied because the node's parameters are const and only this copy may lose its region.
        std::memcpy(&header, params, sizeof header);
        header.region_flag = 0;
    }
    // Points into this object, which therefore has to outlive the passes given the pointer.
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(&header); }
    node_header header;
};

float per_unit(float scale)
{
    // A zero scale becomes 0.0001, giving a large finite factor of 2560000 instead of infinity.
    return 256.0f / (scale == 0.0f ? 0.0001f : scale);
}

} // namespace

texture_view* distance_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target)
{
    gl_render_context& render = state.context->gl.render;
    distance_record r = read_record<distance_record>(node.params);
    texture_view* input = resolve_input(node, 0);
    texture_view* colours = r.colour ? resolve_input(node, 1) : nullptr;
    if (!input || (r.colour && !colours))
        return nullptr;

    const distance_plan plan = distance_plan_for(target.log2_width, target.log2_height);
    texture_desc flood = target;
    flood.format = plan.flood_format;
    flood.usage = usage_render_target | usage_sampled;
    flood.mip_count = 1;
    const float pxsizetile[4] = {per_unit(r.x_scale), per_unit(r.y_scale), (r.tiling & 1) ? 0.5f : 0.0f,
                                 (r.tiling & 2) ? 0.5f : 0.0f};
    const whole_target_header whole(node.params);

    view_holder seeds(render);
    {
        gpu_pass pass;
        if (!pass.begin_views(render, 21, whole.bytes(), flood, &input, 1, &input, 1))
            return nullptr;
        pass.set_sampler(0, wrap_sampler(3, 0x11));
        pass.set_uniform("pxsizetile", pxsizetile, 4);
        seeds.view = pass.draw();
        if (!seeds.view)
            return nullptr;
    }

    const sampler_desc nearest = wrap_sampler(unsigned(r.tiling) & 3, 0x00);
    float step[2] = {0.25f, 0.25f};
    for (unsigned draw = 0; draw < plan.flood_draws; ++draw) {
        gpu_pass pass;
        if (!pass.begin_views(render, 18, whole.bytes(), flood, &seeds.view, 1, &seeds.view, 1))
            return nullptr;
        pass.set_sampler(0, nearest);
        pass.set_uniform("uvstep", step, 2);
        pass.set_uniform("pxsizetile", pxsizetile, 4);
        texture_view* next = pass.draw();
        if (!next)
            return nullptr;
        // Released only after the draw that sampled it; seeds then holds the newest result for the
        // next draw.
        texture_pool_release(*render.textures, seeds.view);
        seeds.view = next;
        step[0] *= 0.5f;
        step[1] *= 0.5f;
    }

    // A zero maximum would make every seed pixel 0 x infinity.
    const float disttr[2] = {-1.0f / (r.max_distance == 0.0f ? 0.0001f : r.max_distance), 1.0f};
    gpu_pass pass;
    texture_view* views[2] = {seeds.view, colours};
    // Without colour the second view is null, so the count must stay 1. The node's own parameters
    // are passed here, so its region applies again.
    if (!pass.begin_views(render, r.colour ? 20 : 19, node.params, target, views, r.colour ? 2 : 1, views,
                          r.colour ? 2 : 1))
        return nullptr;
    pass.set_sampler(0, nearest);
    pass.set_uniform("uvstep", step, 2);
    pass.set_uniform("disttr", disttr, 2);
    pass.set_uniform("pxsizetile", pxsizetile, 4);
    if (r.colour) {
        float mask[4] = {0, 0, 0, 0};
        // At most one component is set: the fourth when bit 0 of the kind is set, otherwise the
        // first.
        if (r.mask)
            mask[(r.header.kind & 1) ? 3 : 0] = 1.0f;
        pass.set_uniform("distmsk", mask, 4);
    }
    return pass.draw();
}

} // namespace sorbex

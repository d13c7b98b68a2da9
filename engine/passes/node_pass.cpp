/*
 * Takes a graph node from its record to a result. run_node_pass limits the size, works out the
 * target, follows forwarding links and calls the pass for the kind. A pass can use gpu_pass, which
 * resolves inputs and acquires a pooled target in begin, then takes samplers and uniforms, and
 * gives the finished texture away in draw; a target that was not drawn goes back to the pool in
 * the destructor. The blend state cache skips GL calls for settings already in force.
 */
#include "engine/passes/node_pass.h"

#include "engine/passes/blend_pass.h"
#include "engine/passes/colour_passes.h"
#include "engine/passes/input_image_pass.h"
#include "engine/passes/lookup_passes.h"
#include "engine/passes/neighbourhood_passes.h"
#include "engine/passes/pattern_pass.h"
#include "engine/passes/processor_passes.h"
#include "engine/passes/shape_pass.h"
#include "engine/passes/text_pass.h"
#include "engine/passes/transform_passes.h"

#include "engine/handle/engine_context.h"

#include <epoxy/gl.h>

#include <cstring>

namespace sorbex {

namespace {

// The position in the name list also indexes the layout's offsets, so both have to keep the same
// order. -1 means the program has no such member.
int member_index(unsigned program, const char* name)
{
    const program_interface& names = interface_of(program);
    for (int i = 0; i < int(max_program_members) && names.members[i]; ++i)
        if (std::strcmp(names.members[i], name) == 0)
            return i;
    return -1;
}

// Entries 0 and 5 to 7 are not GL equations, so an equation that gets sent has to be 1 to 4.
const GLenum blend_equations[8] = {0, GL_FUNC_ADD, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX, 0, 0, 0};
const GLenum blend_factors[16] = {GL_ONE,       GL_ZERO,           GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                                  GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR,
                                  GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_ONE,       GL_ONE,
                                  GL_ONE,       GL_ONE,            GL_ONE,       GL_ONE};

GLenum factor(uint32_t key, unsigned shift) { return blend_factors[(key >> shift) & 15]; }

void enable_blending(gl_state_cache& state)
{
    if (state.blending_enabled)
        return;
    glEnable(GL_BLEND);
    state.blending_enabled = 1;
}

} // namespace

// Expects the kind without the top bit of the record's first byte. A kind with no entry, such as
// 28 or 36, gives null and leaves the node without a texture.
node_pass_fn pass_for_kind(unsigned kind)
{
    switch (kind) {
    case 0:
    case 1:
        return gradient_map_pass;
    case 32:
    case 33:
        return input_image_pass;
    case 38:
    case 39:
        return dynamic_gradient_pass;
    case 44:
    case 45:
        return curve_pass;
    case 2:
    case 3:
        return blend_pass;
    case 6:
        return grayscale_pass;
    case 7:
        return channel_mix_pass;
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 24:
    case 25:
    case 26:
    case 27:
    case 37:
        return neighbourhood_pass;
    case 29:
        return hsl_pass;
    case 30:
    case 31:
        return levels_pass;
    case 12:
    case 13:
        return uniform_color_pass;
    case 4:
    case 5:
        return transform_pass;
    case 20:
    case 21:
        return blur_pass;
    case 22:
    case 23:
        return angled_blur_pass;
    case 42:
    case 43:
        return distance_pass;
    case 40:
    case 41:
        return pixel_processor_pass;
    case 8:
    case 9:
        return pattern_pass;
    case 10:
    case 11:
        return shape_pass;
    case 34:
    case 35:
        return text_pass;
    default:
        return nullptr;
    }
}

uint8_t clamp_size_byte(uint8_t size, int32_t maxTextureLevel)
{
    // The byte holds the log2 width in its high four bits and the log2 height in its low four, so
    // the limit stops at 15. Each is cut separately: with limit 11, 0xC9 (4096 by 512) becomes
    // 0xB9 (2048 by 512).
    const int32_t limit = maxTextureLevel < 0 ? 0 : (maxTextureLevel > 15 ? 15 : maxTextureLevel);
    int32_t w = size >> 4, h = size & 15;
    if (w > limit)
        w = limit;
    if (h > limit)
        h = limit;
    return uint8_t((w << 4) | h);
}

texture_desc node_target_desc(const node_header& header, uint8_t mipCount)
{
    // Grayscale and colour formats in pairs for depths 0 to 3, where an odd kind means colour.
    // Kind 1 at depth 1 gives index 3, format 12. From depth 2 on, the formats carry the bit 0x10
    // that clamp_for_format tests.
    static const uint8_t formats[8] = {1, 4, 9, 12, 17, 20, 25, 28};
    texture_desc desc;
    desc.log2_width = uint8_t(header.size >> 4);
    desc.log2_height = uint8_t(header.size & 15);
    desc.dimension = 2;
    desc.format = formats[(header.depth & 3) * 2 + (header.kind & 1)];
    desc.usage = mipCount == 1 ? 0x42 : 0x46;
    desc.mip_count = mipCount;
    return desc;
}

const scheduler_node& forwarded_node(const scheduler_node& node)
{
    const scheduler_node* at = &node;
    // A link cycle in a damaged graph must not hang the render thread.
    for (unsigned hops = 0; hops < 4096; ++hops) {
        if (!(at->flags & node_forward) || at->inputs[0].kind != input_slot_node || !at->inputs[0].pointer)
            break;
        at = static_cast<const scheduler_node*>(at->inputs[0].pointer);
    }
    return *at;
}

texture_view* resolve_input(const scheduler_node& node, unsigned slot)
{
    // Follows the slot's link, then slot 0 of each node on the way, until a finished result turns
    // up. An empty slot, a null link or 4096 hops give null, so callers have to check.
    const scheduler_input* input = &node.inputs[slot];
    for (unsigned hops = 0; hops < 4096; ++hops) {
        if (input->kind == input_slot_result)
            return static_cast<texture_view*>(input->pointer);
        if (input->kind != input_slot_node || !input->pointer)
            return nullptr;
        input = &static_cast<const scheduler_node*>(input->pointer)->inputs[0];
    }
    return nullptr;
}

pass_input input_of(gl_render_context& render, texture_view* view, const sampler_desc& sampler)
{
    pass_input input;
    input.sampler = sampler;
    input.state = render.state;
    input.view = view;
    input_channel_vector(view->channel_mask, input.channels);
    return input;
}

void input_channel_vector(unsigned channelMask, float out[4])
{
    const unsigned mask = channelMask & 15;
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    // mask & (mask - 1) drops the lowest set bit, so it is 0 for a single channel. Mask 4 gives 0,
    // 0, 1, 0, while an empty mask or several channels, such as 15, give 0, 0, 0, 1.
    if (mask && !(mask & (mask - 1))) {
        for (unsigned i = 0; i < 4; ++i)
            if (mask == (1u << i))
                out[i] = 1.0f;
    } else {
        out[3] = 1.0f;
    }
}

void apply_node_region(pass_target& target, const node_header& header)
{
    if (header.region_flag < 16)
        return;
    // A pooled texture keeps the pixels of its last use (another graph,
    // another handle): what the region leaves out must read as nothing.
    std::memset(target.scissor, 0, sizeof target.scissor);
    // The zeroed scissor lets the clear reach the whole texture. The region is stored only
    // afterwards, so the target has to be bound again before drawing for it to take effect.
    bind_target(target);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    std::memcpy(target.scissor, header.region, sizeof target.scissor);
}

texture_view* copy_into_node_region(gl_render_context& render, const texture_desc& target, const node_header& header,
                                    gpu_texture& source, unsigned sourceMask, texture_view* exclusion)
{
    pass_target pass;
    texture_view* exclusions[1] = {exclusion};
    if (!acquire_pass_target(pass, render, target, exclusion ? exclusions : nullptr, exclusion ? 1u : 0u))
        return nullptr;
    apply_node_region(pass, header);
    if (!draw_copy_pass(render, pass, source, sourceMask, nullptr, nullptr)) {
        texture_pool_release(*render.textures, pass.view);
        return nullptr;
    }
    return fix_target_usage(render, target, pass.view);
}

float clamp_unit(float value)
{
    // Written as a negation so that a NaN gives 0.
    if (!(value > 0.0f))
        return 0.0f;
    return value >= 1.0f ? 1.0f : value;
}

float clamp_for_format(float value, uint8_t format)
{
    return (format & 0x10) ? value : clamp_unit(value);
}

uint32_t run_node_pass(node_pass_state& state, scheduler_node& node, uint32_t index)
{
    node_result& result = state.results[index];
    result.view = nullptr;
    if (!node.params)
        return 0;
    node_header header = read_record<node_header>(node.params);
    header.size = clamp_size_byte(header.size, state.context->gl.state.max_texture_level);
    // The limited size goes back into the record, so later readers of this node see the size its
    // target is given.
    node.params[1] = header.size;
    // Size and format come from this node even when the pass below runs on the node it forwards
    // to.
    const texture_desc target = node_target_desc(header, node.mip_count);

    const scheduler_node& source = forwarded_node(node);
    if (!source.params)
        return 0;
    // A value processor's result is its values, not a texture.
    const unsigned kind = source.params[0] & 0x7F;
    if ((kind == 40 || kind == 41) && is_value_processor(source.params)) {
        std::memset(result.values, 0, sizeof result.values);
        value_processor_run(state, source, result.values);
        return 0;
    }
    const node_pass_fn pass = pass_for_kind(source.params[0] & 0x7F);
    if (pass)
        result.view = pass(state, source, target);
    return 0;
}

void blend_state_apply(gl_render_context& render, uint32_t wanted)
{
    // Bits 0 to 2 hold the colour equation and 4 to 6 the alpha equation; from bit 8 on, four bits
    // each hold the source and destination factors for colour, then for alpha. 0x505411 adds in
    // both, with source alpha and one minus source alpha for colour, one and one minus source
    // alpha for alpha.
    const uint32_t cached = render.blend_key;
    if (wanted == cached)
        return;
    gl_state_cache& state = *render.state;
    if (wanted & 0x70) {
        enable_blending(state);
        if ((wanted & 0xFF) != (cached & 0xFF))
            glBlendEquationSeparate(blend_equations[wanted & 7], blend_equations[(wanted >> 4) & 7]);
        // If the cached key had no alpha equation, glBlendFunc may have set the alpha factors to
        // the colour ones, so the cached alpha bits cannot be relied on and the factors are sent
        // again.
        if (((wanted ^ cached) & 0xFFFF00) || !(cached & 0x70))
            glBlendFuncSeparate(factor(wanted, 8), factor(wanted, 12), factor(wanted, 16), factor(wanted, 20));
        render.blend_key = wanted;
    } else if (wanted & 7) {
        enable_blending(state);
        if ((wanted & 0xFF) != (cached & 0xFF))
            glBlendEquation(blend_equations[wanted & 7]);
        if ((wanted ^ cached) & 0xFFF0)
            glBlendFunc(factor(wanted, 8), factor(wanted, 12));
        render.blend_key = wanted;
    } else {
        if (state.blending_enabled) {
            glDisable(GL_BLEND);
            state.blending_enabled = 0;
        }
        // GL keeps its factors while blending is off, so they stay in the key, and the cleared low
        // bits force the equation to be sent next time. After 0x5401 the key is 0x5400; asking for
        // 0x5401 again sends the equation but not the factors.
        render.blend_key = cached & 0x00FFFFF0u;
    }
}

gpu_pass::~gpu_pass()
{
    if (target_.view && render_)
        texture_pool_release(*render_->textures, target_.view);
}

bool gpu_pass::begin(gl_render_context& render, unsigned program, const scheduler_node& node,
                     const texture_desc& target, unsigned inputCount)
{
    if (inputCount > 3)
        return false;
    texture_view* views[3] = {};
    for (unsigned i = 0; i < inputCount; ++i) {
        views[i] = resolve_input(node, i);
        if (!views[i])
            return false;
    }
    // The inputs double as exclusions for the target, since GL leaves sampling a texture that is
    // being drawn into undefined.
    return begin_views(render, program, node.params, target, views, inputCount, views, inputCount);
}

bool gpu_pass::begin_views(gl_render_context& render, unsigned program, const uint8_t* params,
                           const texture_desc& target, texture_view* const* views, unsigned count,
                           texture_view* const* exclusions, unsigned exclusionCount)
{
    render_ = &render;
    index_ = program;
    program_ = get_program(*render.programs, 0, program);
    if (!program_ || count > max_program_samplers)
        return false;
    input_count_ = count;
    for (unsigned i = 0; i < count; ++i) {
        inputs_[i] = views[i];
        if (!inputs_[i])
            return false;
    }
    if (!acquire_pass_target(target_, render, target, exclusions, exclusionCount))
        return false;
    const node_header header = read_record<node_header>(params);
    apply_node_region(target_, header);
    bind_target(target_);
    gl_state_cache& state = *render.state;
    // The program has to be in use before the loop, because glUniform1i writes to the current
    // program.
    state_use_program(state, program_->name);
    const program_layout& layout = layout_of(program);
    static const char* const vectors[4] = {"in0m", "in1m", "in2m", "in3m"};
    for (unsigned i = 0; i < count; ++i) {
        glUniform1i(layout.samplers[i], GLint(i));
        state_active_texture(state, GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, inputs_[i]->texture->name);
        apply_sampler(GL_TEXTURE_2D, copy_sampler(), inputs_[i]->texture->sampler);
        float vector[4];
        input_channel_vector(inputs_[i]->channel_mask, vector);
        set_uniform(vectors[i], vector, 4);
    }
    return true;
}

void gpu_pass::set_sampler(unsigned unit, const sampler_desc& sampler)
{
    if (unit >= input_count_)
        return;
    // begin leaves the last input's unit active, so the unit is selected and its texture bound
    // again before the sampler changes.
    state_active_texture(*render_->state, GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, inputs_[unit]->texture->name);
    apply_sampler(GL_TEXTURE_2D, sampler, inputs_[unit]->texture->sampler);
}

void gpu_pass::bind_table(unsigned unit, texture_view& table, const sampler_desc& sampler)
{
    if (unit >= max_program_samplers)
        return;
    // Needs begin to have put the program in use. The table takes a unit past the inputs, because
    // GL refuses a draw whose 1D and 2D samplers share a unit.
    glUniform1i(layout_of(index_).samplers[unit], GLint(unit));
    state_active_texture(*render_->state, GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_1D, table.texture->name);
    apply_sampler(GL_TEXTURE_1D, sampler, table.texture->sampler);
}

void gpu_pass::set_uniform(const char* member, const float* values, unsigned count)
{
    const int i = member_index(index_, member);
    if (i < 0 || !program_)
        return;
    if (!prepare_uniform_slot(*program_)) {
        // A draw without this value would give a wrong image, so the loss is remembered and draw
        // returns null.
        uniforms_lost_ = true;
        return;
    }
    write_uniform_vec(program_->ring_slot, layout_of(index_).offsets[i], values, count);
}

void gpu_pass::set_matrix(const char* member, const float* rows)
{
    // Handles unknown names and a lost slot like set_uniform, but writes a 3 by 3 matrix.
    const int i = member_index(index_, member);
    if (i < 0 || !program_)
        return;
    if (!prepare_uniform_slot(*program_)) {
        uniforms_lost_ = true;
        return;
    }
    write_uniform_mat3(program_->ring_slot, layout_of(index_).offsets[i], rows);
}

texture_view* gpu_pass::draw()
{
    if (!target_.view || uniforms_lost_)
        return nullptr; // the destructor gives the target back
    if (program_->ring_slot)
        bind_uniform_slot(*program_);
    draw_triangle(*render_->state);
    finish_target(target_);
    texture_view* view = target_.view;
    // The view now passes to the caller. Clearing it keeps the destructor from releasing it as
    // well, and makes a second draw return null.
    target_.view = nullptr;
    return fix_target_usage(*render_, target_.requested, view);
}

texture_view* fix_target_usage(gl_render_context& render, const texture_desc& requested, texture_view* view)
{
    // Tests for usage bits that were asked for but are absent: 0x46 against 0x42 leaves 0x04, so
    // ensure_usage has to provide another texture. If it cannot, the view is returned as it is.
    if (!view || !(requested.usage & ~view->texture->desc.usage))
        return view;
    texture_view* fixed = ensure_usage(render, requested.usage, *view);
    if (!fixed)
        return view;
    texture_pool_release(*render.textures, view);
    return fixed;
}

texture_view* uniform_color_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target)
{
    gl_render_context& render = state.context->gl.render;
    float colour[4];
    std::memcpy(colour, node.params + node_fields_offset, sizeof colour);
    // Depths 0 and 1 have no float format, so the colour is limited to 0 to 1 and stored back in
    // the record.
    if ((node.params[2] & 15) < 2) {
        for (float& c : colour)
            c = clamp_for_format(c, 0);
        std::memcpy(node.params + node_fields_offset, colour, sizeof colour);
    }
    pass_target pass;
    if (!acquire_pass_target(pass, render, target, nullptr, 0))
        return nullptr;
    node_header header = read_record<node_header>(node.params);
    apply_node_region(pass, header);
    bind_target(pass);
    // Has to follow apply_node_region, which may set a clear colour of its own. glClear obeys the
    // scissor, so it fills just the region, and no program or triangle is needed.
    glClearColor(colour[0], colour[1], colour[2], colour[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    finish_target(pass);
    return fix_target_usage(render, target, pass.view);
}

} // namespace sorbex

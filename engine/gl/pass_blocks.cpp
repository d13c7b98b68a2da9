/*
 * Draws full-screen copies between pooled textures and uses them to change a texture's format,
 * channels or usage bits. A pass takes a view from the pool, attaches its texture to the
 * framebuffer, draws one triangle that samples the source, and then builds mipmaps if the target's
 * usage asks for them. The context's gl_state_cache and the sampler cache of each texture mirror
 * GL state so that repeated settings can be skipped; GL calls that bypass them leave them stale.
 * Views returned to a caller must go back through texture_pool_release, while the functions here
 * release what they acquired when a later step fails.
 */
#include "engine/gl/pass_blocks.h"

#include "engine/gl/programs.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <bitset>

namespace sorbex {

namespace {

const sampler_desc g_default_sampler{3, 0x11, 0, 255, {0, 0, 0, 0}};
// Samples level 0 with clamped edges and no mipmapping, so a copy needs no mipmap chain in the
// source and does not blend opposite borders.
const sampler_desc g_copy_sampler{0, 0x11, 2, 0, {0, 0, 0, 0}};

unsigned mask_bits(unsigned mask)
{
    return unsigned(std::bitset<4>(mask & 15).count());
}

// glTexParameteri acts on the texture bound to glTarget, so the caller binds that texture first
// and passes the cache that belongs to it. Another texture's cache would suppress calls that are
// needed.
void set_parameter(uint32_t glTarget, GLenum parameter, int32_t value, int32_t& cached)
{
    if (cached == value)
        return;
    glTexParameteri(glTarget, parameter, value);
    cached = value;
}

const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

} // namespace

const sampler_desc& default_sampler()
{
    return g_default_sampler;
}

const sampler_desc& copy_sampler()
{
    return g_copy_sampler;
}

void state_bind_framebuffer_texture(gl_state_cache& state, uint32_t texture)
{
    // Acts on the framebuffer bound at the time and attaches level 0 only; further levels are
    // filled later by finish_target.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    state.attached_texture = texture;
}

bool acquire_pass_target(pass_target& target, gl_render_context& render, const texture_desc& requested,
                         texture_view* const* exclusions, unsigned exclusionCount)
{
    // Resetting first drops the scissor and flags of an earlier pass. It also means that a false
    // return leaves no view for the caller to release.
    target = pass_target{};
    target.render = &render;
    target.requested = requested;
    texture_desc desc = requested;
    desc.usage = uint8_t(requested.usage | usage_render_target);
    const uint8_t picked = pick_supported_format(render.caps, desc);
    if (picked) {
        // The format was chosen with the full usage; bits 3 and 4 are dropped only afterwards, for
        // the pool request. copy_to_new_target checks later whether a requested bit is absent from
        // the texture.
        desc.usage &= 0xE7;
    } else {
        // No format carries the full usage, so bits 3, 4 and 6 are dropped and the choice is made
        // again with the weaker demand.
        desc.usage &= 0xA7;
        const uint8_t fallback = pick_supported_format(render.caps, desc);
        if (!fallback)
            return false;
        desc.format = fallback;
    }
    if (picked)
        desc.format = picked;
    // The channel count comes from the requested format, not from the picked one, which may have a
    // different number of channels.
    target.view = texture_pool_acquire(*render.textures, desc, channel_count(requested.format), exclusions,
                                       exclusionCount);
    if (!target.view)
        return false;
    target.texture = target.view->texture;
    target.colour_mask = target.view->channel_mask;
    return true;
}

void bind_target(pass_target& target)
{
    gl_state_cache& state = *target.render->state;
    // The flag is trusted without looking at state.attached_texture, so a target still marked as
    // attached must not be drawn to again after another one was bound in between.
    if (!(target.flags & target_attached)) {
        target.flags |= target_attached;
        state_bind_framebuffer_texture(state, target.texture->name);
        state_viewport(state, int32_t(1) << target.texture->desc.log2_width,
                       int32_t(1) << target.texture->desc.log2_height);
        state_colour_mask(state, target.colour_mask);
    }
    // Applied on every bind, outside the attached check, because the rectangle may change between
    // two draws to the same target.
    state_scissor(state, target.scissor[0], target.scissor[1], target.scissor[2], target.scissor[3]);
}

void finish_target(pass_target& target)
{
    if (target.texture->desc.usage & usage_gpu_mips) {
        glBindTexture(GL_TEXTURE_2D, target.texture->name);
        // glGenerateMipmap works between the base and maximum level of the texture. The default
        // sampler opens that range from 0 to the level limit; a range left at level 0 by a copy
        // would produce no further levels.
        apply_sampler(GL_TEXTURE_2D, default_sampler(), target.texture->sampler);
        glGenerateMipmap(GL_TEXTURE_2D);
    }
    // Makes the next bind_target attach the texture and set viewport and colour mask again.
    target.flags &= ~target_attached;
}

void apply_sampler(uint32_t glTarget, const sampler_desc& sampler, sampler_cache& cache)
{
    static const int32_t min_filters[6] = {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST,
                                           GL_NEAREST_MIPMAP_LINEAR,  GL_LINEAR_MIPMAP_LINEAR,
                                           GL_NEAREST,                GL_LINEAR};
    // Exactly 1 in the high nibble means linear. A filter of 0x11 with mip_mode 0 gives index 0 *
    // 2 + 1, GL_LINEAR_MIPMAP_NEAREST; with mip_mode 2 it gives index 5, GL_LINEAR.
    const unsigned minification = (sampler.filter >> 4) == 1 ? 1u : 0u;
    const unsigned mode = sampler.mip_mode <= 2 ? sampler.mip_mode : 2u;
    set_parameter(glTarget, GL_TEXTURE_MIN_FILTER, min_filters[mode * 2 + minification], cache.min_filter);
    set_parameter(glTarget, GL_TEXTURE_MAG_FILTER, (sampler.filter & 15) == 1 ? GL_LINEAR : GL_NEAREST,
                  cache.mag_filter);
    // The border bit only replaces edge clamping, and a repeat bit wins over it: wrap 5 repeats
    // along S and uses the border colour along T.
    const int32_t edge = (sampler.wrap & 4) ? GL_CLAMP_TO_BORDER : GL_CLAMP_TO_EDGE;
    set_parameter(glTarget, GL_TEXTURE_WRAP_S, (sampler.wrap & 1) ? GL_REPEAT : edge, cache.wrap_s);
    if (sampler.wrap & 4) {
        bool differs = false;
        for (int i = 0; i < 4; ++i)
            differs |= cache.border[i] != sampler.border[i];
        if (differs) {
            glTexParameterfv(glTarget, GL_TEXTURE_BORDER_COLOR, sampler.border);
            for (int i = 0; i < 4; ++i)
                cache.border[i] = sampler.border[i];
        }
    }
    // Both ends of the level range stay within the limit, and a negative limit counts as 0. With
    // limit 2, level 255 gives 0 to 2 and level 3 gives 2 to 2; without mipmapping the range is 0
    // to 0 whatever the level.
    const int32_t limit = cache.level_limit < 0 ? 0 : cache.level_limit;
    const int32_t base = std::min<int32_t>((mode == 2 || sampler.level == 255) ? 0 : sampler.level, limit);
    const int32_t max = std::min<int32_t>(mode == 2 ? 0 : sampler.level == 255 ? 1000 : sampler.level, limit);
    set_parameter(glTarget, GL_TEXTURE_BASE_LEVEL, base, cache.base_level);
    set_parameter(glTarget, GL_TEXTURE_MAX_LEVEL, max, cache.max_level);
    if (glTarget == GL_TEXTURE_2D)
        set_parameter(glTarget, GL_TEXTURE_WRAP_T, (sampler.wrap & 2) ? GL_REPEAT : edge, cache.wrap_t);
}

void draw_triangle(gl_state_cache& state)
{
    // Program, textures and target must be bound already; only the vertex array and blending are
    // settled here.
    if (state.bound_vertex_array != state.vertex_array) {
        glBindVertexArray(state.vertex_array);
        state.bound_vertex_array = state.vertex_array;
    }
    state_blend_off(state);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

void remap_channel_vector(unsigned sourceMask, unsigned targetMask, float out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = 0.0f;
    // An incomplete source is read through its highest channel: mask 4 gives {0, 0, 1, 0}, and an
    // empty mask falls back to channel 0. A full source selects channel 3 for a full target and
    // otherwise averages the first three channels.
    if ((sourceMask & 15) != 15) {
        int highest = 0;
        for (int bit = 0; bit < 4; ++bit)
            if (sourceMask & (1u << bit))
                highest = bit;
        out[highest] = 1.0f;
    } else if ((targetMask & 15) == 15) {
        out[3] = 1.0f;
    } else {
        out[0] = out[1] = out[2] = 1.0f / 3.0f;
    }
}

bool draw_copy_pass(gl_render_context& render, pass_target& target, gpu_texture& source, unsigned sourceMask,
                    const float* transform, const sampler_desc* sampler)
{
    gl_state_cache& state = *render.state;
    // Differing masks or a transform need the program with uniforms. With equal masks and no
    // transform the plain program is enough.
    const bool remap = (sourceMask & 15) != (target.colour_mask & 15) || transform != nullptr;
    const unsigned index = remap ? 1 : 0;
    program_slot* program = get_program(*render.programs, 0, index);
    if (!program)
        return false;
    bind_target(target);
    // Has to precede glUniform1i, which writes to the program in use.
    state_use_program(state, program->name);
    const program_layout& layout = layout_of(index);
    if (remap) {
        // A failure here leaves the target attached and its view unreleased; the caller that
        // acquired the view gives it back.
        if (!prepare_uniform_slot(*program))
            return false;
        float channels[4];
        remap_channel_vector(sourceMask, target.colour_mask, channels);
        glUniform1i(layout.samplers[0], 0);
        write_uniform_mat3(program->ring_slot, layout.offsets[1], transform ? transform : identity);
        write_uniform_vec(program->ring_slot, layout.offsets[0], channels, 4);
    } else {
        glUniform1i(layout.samplers[0], 0);
    }
    state_active_texture(state, GL_TEXTURE0);
    // Must come before apply_sampler, whose parameters go to the bound texture and are recorded in
    // source.sampler.
    glBindTexture(GL_TEXTURE_2D, source.name);
    apply_sampler(GL_TEXTURE_2D, sampler ? *sampler : copy_sampler(), source.sampler);
    bind_uniform_slot(*program);
    draw_triangle(state);
    // The flag holds for one draw. Skipping finish_target also leaves the target attached, so a
    // following draw does not attach it again.
    if (target.flags & target_skip_mips)
        target.flags &= ~target_skip_mips;
    else
        finish_target(target);
    return true;
}

texture_view* copy_to_new_target(gl_render_context& render, const texture_desc& requested, gpu_texture& source,
                                 unsigned sourceMask)
{
    pass_target target;
    if (!acquire_pass_target(target, render, requested, nullptr, 0))
        return nullptr;
    if (!draw_copy_pass(render, target, source, sourceMask, nullptr, nullptr)) {
        texture_pool_release(*render.textures, target.view);
        return nullptr;
    }
    // Bits that were asked for but that the acquired texture lacks: requested 0x0A with 0x02
    // present leaves 0x08.
    const uint8_t missing = uint8_t(requested.usage & ~target.texture->desc.usage);
    if (missing) {
        // A second copy tries to supply them. The first view is released only once that has
        // succeeded; otherwise it is returned as it is, without the missing bits.
        texture_view* fixed = ensure_usage(render, requested.usage, *target.view);
        if (fixed) {
            texture_pool_release(*render.textures, target.view);
            return fixed;
        }
    }
    return target.view;
}

void park_context(gl_render_context& render)
{
    texture_desc desc;
    desc.dimension = 2;
    desc.format = format_rgba8;
    desc.usage = usage_render_target | usage_sampled;
    desc.mip_count = 1;
    texture_pool& pool = *render.textures;
    texture_view* source = texture_pool_acquire(pool, desc, 4 | channel_request_exclusive, nullptr, 0);
    if (!source)
        return;
    pass_target target;
    // Passing the source as an exclusion keeps the pool from handing it out as the target, which
    // would make the draw read the texture it writes.
    if (acquire_pass_target(target, render, desc, &source, 1)) {
        target.flags |= target_skip_mips;
        // The result is ignored because the pixels are not used; the draw matters only for the
        // bindings it replaces.
        draw_copy_pass(render, target, *source->texture, source->channel_mask, nullptr, nullptr);
        texture_pool_release(pool, target.view);
    }
    texture_pool_release(pool, source);
}

texture_view* ensure_usage(gl_render_context& render, uint8_t wanted, texture_view& view)
{
    const gpu_texture& old = *view.texture;
    texture_desc desc = old.desc;
    // Clears bit 4 and sets bit 3 of the format before a supported one is looked up. If the view
    // has fewer channels than that format, the low three bits are then replaced by 1.
    desc.format = uint8_t((desc.format & 0xEF) | 0x08);
    const unsigned channels = view_channel_count(view);
    if (channels < channel_count(desc.format))
        desc.format = uint8_t((desc.format & 0x18) | 1);
    desc.usage = uint8_t((wanted & 0xDF) | usage_render_target);
    desc.format = pick_supported_format(render.caps, desc);
    if (!desc.format)
        return nullptr;
    texture_view* exclusions[1] = {&view};
    texture_view* fixed = texture_pool_acquire(*render.textures, desc, channels, exclusions, 1);
    if (!fixed)
        return nullptr;
    pass_target target;
    // Filled in by hand because acquire_pass_target would strip usage bits 3 and 4, which may be
    // the ones wanted. The input view stays with the caller.
    target.render = &render;
    target.requested = desc;
    target.view = fixed;
    target.texture = fixed->texture;
    target.colour_mask = fixed->channel_mask;
    if (!draw_copy_pass(render, target, *view.texture, view.channel_mask, nullptr, nullptr)) {
        texture_pool_release(*render.textures, fixed);
        return nullptr;
    }
    return fixed;
}

texture_view* convert_for_read_back(gl_render_context& render, const texture_view& view,
                                    const pixel_region& destination, unsigned destinationMask)
{
    const gpu_texture& texture = *view.texture;
    const unsigned n = mask_bits(destinationMask);
    const bool sampled = (texture.desc.usage & usage_sampled) != 0;
    const bool renderTarget = (texture.desc.usage & usage_render_target) != 0;
    texture_desc desc = texture.desc;
    desc.usage = usage_render_target | usage_sampled;
    desc.mip_count = 1;
    // A mask that does not cover the destination's channel count keeps the component bits 0x18 and
    // sets the low bits to 1.
    desc.format = n != channel_count(destination.format) ? uint8_t((destination.format & 0x18) | 1)
                                                          : destination.format;
    uint8_t picked = 0;
    if (sampled)
        picked = pick_supported_format(render.caps, desc);
    const unsigned destinationType = component_of(destination.format);
    // A direct read will do when the channel count fits, the texture can be attached, and drawing
    // would bring no gain: no format was found, the found one misses the destination's type, or
    // the texture has that type already. A half-float view read into 8-bit pixels is therefore
    // converted if an 8-bit format was picked.
    if (view_channel_count(view) == n && renderTarget &&
        (!picked || !sampled || component_of(picked) != destinationType ||
         component_of(texture.desc.format) == destinationType))
        return nullptr;
    if (!picked)
        return nullptr; // nothing to draw into; the caller reads what it has
    desc.format = picked;
    texture_view* converted = texture_pool_acquire(*render.textures, desc, n | channel_request_exclusive, nullptr, 0);
    // Failure also returns null, so the caller cannot tell it from a conversion that was not
    // needed.
    if (!converted)
        return nullptr;
    pass_target target;
    target.render = &render;
    target.requested = desc;
    target.view = converted;
    target.texture = converted->texture;
    target.colour_mask = converted->channel_mask;
    if (!draw_copy_pass(render, target, *view.texture, view.channel_mask, nullptr, nullptr)) {
        texture_pool_release(*render.textures, converted);
        return nullptr;
    }
    return converted;
}

} // namespace sorbex

/*
 * Box-blurs a one- or four-channel float image on the worker pool instead of drawing it. The input
 * is read back into a float plane, blurred there with a second plane as scratch, and uploaded into
 * a texture from the pool. A null result covers both a request this path does not take and a
 * failure on the way, so it says nothing about which happened.
 */
#include "engine/handle/engine_context.h"
#include "engine/handle/engine_handle.h"
#include "engine/gl/box_blur_cpu.h"
#include "engine/passes/transform_passes.h"

#include <epoxy/gl.h>

#include <algorithm>

namespace sorbex {

texture_view* blur_on_cpu(node_pass_state& state, texture_view& input, const texture_desc& target, float rx, float ry,
                          unsigned wrap)
{
    gl_render_context& render = state.context->gl.render;
    const unsigned channels = channel_count(target.format);
    const unsigned fullMask = (1u << channels) - 1;
    const texture_desc& source = input.texture->desc;
    // Nothing below resamples or changes the channel count, so the input has to match the target
    // in size and channels and be read whole: fullMask is 15 for four channels and 1 for one.
    const bool takes = (channels == 4 || channels == 1) && component_of(target.format) == component_float &&
                       !is_compressed(target.format) && target.dimension == 2 && target.colour_space == 0 &&
                       !is_compressed(source.format) && source.dimension == 2 &&
                       channel_count(source.format) == channels && (input.channel_mask & 15) == fullMask &&
                       source.log2_width == target.log2_width && source.log2_height == target.log2_height;
    if (!takes)
        return nullptr;

    const uint8_t format = channels == 4 ? format_rgba32f : format_r32f;
    cpu_plane image(render, target, format);
    cpu_plane scratch(render, target, format);
    if (!image.pixels() || !scratch.pixels())
        return nullptr;
    pixel_region region;
    region.log2_width = target.log2_width;
    region.log2_height = target.log2_height;
    region.format = format;
    // Bytes per row, as the product is taken before the shift: four channels at log2 width 10 give
    // 16 << 10 = 16384.
    region.row_pitch = size_t(channels) * 4 << target.log2_width;
    if (source.format == format) {
        // The texture's own layout: copied out as it is, without the
        // framebuffer read's conversions.
        glBindTexture(GL_TEXTURE_2D, input.texture->name);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glGetTexImage(GL_TEXTURE_2D, 0, channels == 4 ? GL_RGBA : GL_RED, GL_FLOAT, image.pixels());
    } else {
        texture_read_back(render, input, image.pixels(), region, fullMask);
    }

    worker_pool& pool = state.context->pool;
    const unsigned members = std::max(1u, pool.size());
    const unsigned jobs = state.handle ? std::min(members, usable_worker_count(*state.handle)) : members;
    const float_plane plane{image.pixels(), 1u << target.log2_width, 1u << target.log2_height, channels};
    if (!separable_box_blur_cpu(pool, jobs, plane, scratch.pixels(), rx, ry, (wrap & 1) != 0, (wrap & 2) != 0))
        return nullptr;

    // Acquired only once the blur has succeeded, so the earlier returns have no target to give
    // back. The input is excluded.
    pass_target out;
    texture_view* exclusions[1] = {&input};
    if (!acquire_pass_target(out, render, target, exclusions, 1))
        return nullptr;
    // The upload writes texels directly, where a framebuffer colour mask has no effect, so a
    // target of another format or channel mask cannot be filled correctly and goes back to the
    // pool.
    if (out.texture->desc.format != target.format || (out.colour_mask & 15) != fullMask) {
        texture_pool_release(*render.textures, out.view);
        return nullptr;
    }
    glBindTexture(GL_TEXTURE_2D, out.texture->name);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(plane.width), GLsizei(plane.height),
                    channels == 4 ? GL_RGBA : GL_RED, GL_FLOAT, plane.pixels);
    finish_target(out);
    return out.view;
}

} // namespace sorbex

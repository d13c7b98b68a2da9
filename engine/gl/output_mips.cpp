/*
 * Builds an output's mip chain in its CPU memory. Level 0 comes from a texture read-back or,
 * failing a usable OpenGL texture, from a CPU conversion; each later level is then reduced from
 * the one just written, so the levels must be made in ascending order. A false return can leave
 * the earlier levels already filled.
 */
#include "engine/gl/output_mips.h"

#include <algorithm>

namespace sorbex {

namespace {

pixel_region level_region(const texture_desc& desc, unsigned level)
{
    pixel_region region;
    region.log2_width = uint8_t(std::max(int(desc.log2_width) - int(level), 0));
    // Each side stops at one pixel: a 16x4 texture is 2x1 at level 3.
    region.log2_height = uint8_t(std::max(int(desc.log2_height) - int(level), 0));
    region.format = desc.format;
    region.colour_space = desc.colour_space;
    region.row_pitch = level_row_pitch(desc.format, desc.log2_width, level);
    return region;
}

} // namespace

bool finish_cpu_output(gl_render_context& render, gpu_texture& output, const texture_view& source,
                       unsigned sourceMask)
{
    const texture_desc& desc = output.desc;
    const gpu_texture& from = *source.texture;
    if (!output.memory || is_compressed(desc.format) || is_compressed(from.desc.format) ||
        desc.log2_width != from.desc.log2_width || desc.log2_height != from.desc.log2_height)
        return false;
    const unsigned fullMask = channel_count(desc.format) == 4 ? 15u : 1u;
    const pixel_region top = level_region(desc, 0);
    // A texture that can be rendered to or sampled is read from OpenGL even if it also has CPU
    // memory.
    if (from.name != no_gl_name && (from.desc.usage & (usage_render_target | usage_sampled))) {
        texture_view view = source;
        view.channel_mask = uint8_t(sourceMask);
        texture_read_back(render, view, output.memory, top, fullMask);
    } else {
        if (!from.memory)
            return false;
        pixel_region cpu = level_region(from.desc, 0);
        if (!convert_pixels(output.memory, top, fullMask, from.memory, cpu, sourceMask))
            return false;
    }
    const unsigned levels = desc.levels();
    // Both offsets are computed from the level 0 size, since the levels share one allocation.
    for (unsigned n = 1; n < levels; ++n) {
        const pixel_region above = level_region(desc, n - 1);
        const pixel_region below = level_region(desc, n);
        if (!downsample_level(output.memory + level_offset(desc.format, desc.log2_width, desc.log2_height, n), below,
                              output.memory + level_offset(desc.format, desc.log2_width, desc.log2_height, n - 1),
                              above, 15))
            return false;
    }
    return true;
}

} // namespace sorbex

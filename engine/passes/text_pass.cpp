/*
 * Rasterises text into a one-channel image on the CPU, copies that to the GPU and lets program 34
 * or 35 blend the foreground over an input image or a plain colour. text_pass gets the image from
 * glyph_image, together with its place on the target, which it hands on to the program. When there
 * is no image, for lack of text or because a step failed, background_only produces the node's
 * result instead. The glyph image is temporary and returns to the pool once the pass has drawn.
 */
#include "engine/passes/text_pass.h"

#include "engine/handle/engine_handle.h"
#include "engine/gl/box_blur.h"
#include "engine/text/text_layout.h"

#include <epoxy/gl.h>

#include <cstring>
#include <mutex>

namespace sorbex {

namespace {

// Counts up to the first power of two that is not below value: 5 and 8 both give 3, and 1 or less
// gives 0. The 64-bit shift leaves room for a full 32-bit extent.
unsigned ceil_log2(int64_t value)
{
    unsigned log2 = 0;
    while ((int64_t(1) << log2) < value)
        ++log2;
    return log2;
}

// The glyph image of the node on the GPU, or null when nothing is drawn.
// offset and log2Size receive where the image sits on the target.
texture_view* glyph_image(node_pass_state& state, const text_record& r, const texture_desc& target, int32_t offset[2],
                          unsigned log2Size[2])
{
    if (r.font_hash == 0 || !r.text || r.count <= 0 || !state.handle)
        return nullptr;
    const font_entry* font = nullptr;
    {
        engine_handle& handle = *state.handle;
        std::lock_guard<std::mutex> guard(handle.font_lock);
        font = font_cache_get(handle.fonts, *state.context, r.font_bytes, r.font_length, false,
                              uint32_t(r.font_hash), uint32_t(r.face_index));
    }
    if (!font)
        return nullptr;
    const int64_t sizes[2] = {int64_t(1) << target.log2_width, int64_t(1) << target.log2_height};
    text_layout layout;
    text_transform(layout, r, uint32_t(sizes[0]), uint32_t(sizes[1]));
    text_rect rect;
    if (!text_bounds(*font, rect, layout, r.text, r.count))
        return nullptr;
    // Clamping comes before the layout, because glyph_image_layout expects a rectangle already
    // limited to the target or wrapped.
    clamp_text_rect(rect, layout, target.log2_width, target.log2_height, r.tiling);
    if (!glyph_image_layout(rect.x0, rect.y0, rect.x1, rect.y1, target.log2_width, target.log2_height, offset,
                            log2Size))
        return nullptr;

    gl_render_context& render = state.context->gl.render;
    texture_desc desc;
    desc.log2_width = uint8_t(log2Size[0]);
    desc.log2_height = uint8_t(log2Size[1]);
    desc.dimension = 2;
    desc.format = format_r8;
    desc.usage = usage_cpu_memory_too;
    desc.mip_count = 1;
    texture_view* cpu = texture_pool_acquire(*render.textures, desc, 1, nullptr, 0);
    if (!cpu)
        return nullptr;
    texture_view* gpu = nullptr;
    if (uint8_t* pixels = cpu->texture->memory) {
        // Pixels that no glyph touches must read as zero coverage, so the whole image is cleared
        // before the text is drawn.
        std::memset(pixels, 0, cpu->texture->desc.cpu_bytes());
        text_tile_target tile;
        tile.pixels = pixels;
        tile.pitch = level_row_pitch(format_r8, log2Size[0], 0);
        tile.width = int32_t(1) << log2Size[0];
        tile.height = int32_t(1) << log2Size[1];
        tile.offset_x = offset[0];
        tile.offset_y = offset[1];
        text_render(*font, tile, rect, layout, r.text, r.count);
        gpu = texture_copy_to_gpu(render, usage_sampled | usage_filter, *cpu);
    }
    // The CPU image is only a staging copy and goes back to the pool whether or not the GPU copy
    // was made; without one, gpu is still null.
    texture_pool_release(*render.textures, cpu);
    return gpu;
}

texture_view* background_only(gl_render_context& render, const text_record& r, const scheduler_node& node,
                              const texture_desc& target)
{
    texture_view* input = nullptr;
    if (r.flags & text_background_input) {
        input = resolve_input(node, 0);
        if (!input)
            return nullptr;
    }
    pass_target pass;
    if (!acquire_pass_target(pass, render, target, &input, input ? 1 : 0))
        return nullptr;
    apply_node_region(pass, r.header);
    if (input) {
        const pass_input in = input_of(render, input, default_sampler());
        if (!transformed_copy(render, pass, in, nullptr)) {
            texture_pool_release(*render.textures, pass.view);
            return nullptr;
        }
    } else {
        bind_target(pass);
        glClearColor(r.background[0], r.background[1], r.background[2], r.background[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        finish_target(pass);
    }
    return fix_target_usage(render, target, pass.view);
}

} // namespace

bool glyph_image_layout(int32_t x0, int32_t y0, int32_t x1, int32_t y1, unsigned log2Width, unsigned log2Height,
                        int32_t offset[2], unsigned log2Size[2])
{
    const int64_t sizes[2] = {int64_t(1) << log2Width, int64_t(1) << log2Height};
    const int32_t starts[2] = {x0, y0}, ends[2] = {x1, y1};
    for (unsigned axis = 0; axis < 2; ++axis) {
        int64_t extent;
        // On a 256 pixel axis, 10 to 110 gives offset 10 and extent 100, rounded up to 128 (log2
        // 7). An end at 300 passes the edge, so the image takes the axis from 0 with all 256
        // pixels.
        if (ends[axis] <= sizes[axis]) {
            offset[axis] = starts[axis];
            extent = int64_t(ends[axis]) - starts[axis];
        } else {
            offset[axis] = 0;
            extent = sizes[axis];
        }
        if (extent <= 0)
            return false;
        log2Size[axis] = ceil_log2(extent);
    }
    return true;
}

texture_view* text_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target)
{
    gl_render_context& render = state.context->gl.render;
    text_record r = read_record<text_record>(node.params);
    int32_t offset[2] = {0, 0};
    unsigned log2Size[2] = {0, 0};
    texture_view* glyphs = glyph_image(state, r, target, offset, log2Size);
    if (!glyphs)
        return background_only(render, r, node, target);

    const bool withInput = (r.flags & text_background_input) != 0;
    // The glyph image stays in slot 1, so a pass without an input starts at views + 1 and sees it
    // as its only texture; its sampler index is count - 1 either way.
    texture_view* views[2] = {nullptr, glyphs};
    if (withInput) {
        views[0] = resolve_input(node, 0);
        if (!views[0]) {
            texture_pool_release(*render.textures, glyphs);
            return nullptr;
        }
    }
    texture_view* const* used = withInput ? views : views + 1;
    const unsigned count = withInput ? 2 : 1;
    texture_view* result = nullptr;
    {
        // The block ends the pass before the glyph image it reads is returned to the pool.
        gpu_pass pass;
        if (pass.begin_views(render, withInput ? 34 : 35, node.params, target, used, count, used, count)) {
            sampler_desc exact;
            exact.wrap = 0;
            exact.filter = 0;
            exact.mip_mode = 2;
            pass.set_sampler(count - 1, exact);
            if (withInput)
                pass.set_sampler(0, default_sampler());
            else
                pass.set_uniform("bcol", r.background, 4);
            pass.set_uniform("fcol", r.foreground, 4);
            // Offset and scale that take target uv to glyph image uv. With a 256 pixel axis,
            // offset 64 and a 64 pixel image they are -0.25 and 4: uv 0.25 maps to 0 and uv 0.5 to
            // 1, where the coverage ends.
            const float roi[4] = {
                -float(offset[0]) / float(1u << target.log2_width),
                -float(offset[1]) / float(1u << target.log2_height),
                float(1u << target.log2_width) / float(1u << log2Size[0]),
                float(1u << target.log2_height) / float(1u << log2Size[1]),
            };
            pass.set_uniform("txroi", roi, 4);
            result = pass.draw();
        }
    }
    texture_pool_release(*render.textures, glyphs);
    return result;
}

} // namespace sorbex

/*
 * Blends two float textures on the CPU: both are read back into planes, the pixels are split into
 * bands for the worker pool, and the result is uploaded to a newly acquired target. The foreground
 * plane doubles as the output, and as bands do not overlap, the jobs need no lock. The GL calls
 * stay on the calling thread, before the jobs are queued and after they are done. A null return
 * means no result was made, either because the formats do not suit this path or because memory or
 * a target was lacking.
 */
#include "engine/handle/engine_context.h"
#include "engine/handle/engine_handle.h"
#include "engine/passes/blend_pass.h"
#include "engine/passes/transform_passes.h"
#include "engine/threads/worker_pool.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>

namespace sorbex {

namespace {

// The linear blend program's arithmetic, in its order of operations, so
// that both paths round alike: f = c0 fg + c1 bg + c2 fg bg + c3, then the
// background mixed towards f by the weight.
struct linear_blend_band {
    float* foreground = nullptr; // overwritten with the result
    const float* background = nullptr;
    size_t first = 0; // pixels
    size_t end = 0;
    float coefficients[4] = {0, 0, 0, 0};
    float opacity = 0;
    bool weight_by_alpha = false;
    bool keep_background_alpha = false;
};

// Both switches are template arguments, so they are settled once per band and not for each pixel.
template <bool WeightByAlpha, bool KeepBackgroundAlpha>
void blend_band(const linear_blend_band& band)
{
    const float c0 = band.coefficients[0], c1 = band.coefficients[1];
    const float c2 = band.coefficients[2], c3 = band.coefficients[3];
    for (size_t p = band.first; p < band.end; ++p) {
        float* out = band.foreground + p * 4;
        const float* bg = band.background + p * 4;
        // The weight is taken from the foreground alpha before that pixel is overwritten. Opacity
        // 0.5 and alpha 0.5 give 0.25, so a background of 0.2 and f of 0.6 end at 0.2 + 0.4 x 0.25
        // = 0.3.
        const float w = WeightByAlpha ? band.opacity * out[3] : band.opacity;
        float o[4];
        for (int c = 0; c < 4; ++c) {
            const float s = out[c], b = bg[c];
            const float f = c0 * s + c1 * b + c2 * s * b + c3;
            o[c] = b + (f - b) * w;
        }
        if (KeepBackgroundAlpha)
            o[3] = bg[3];
        for (int c = 0; c < 4; ++c)
            out[c] = o[c];
    }
}

// The item only points at its band, which lives on the stack of the function that queues it.
void blend_job(pool_item* item)
{
    const linear_blend_band& band = *static_cast<const linear_blend_band*>(item->argument);
    if (band.weight_by_alpha)
        band.keep_background_alpha ? blend_band<true, true>(band) : blend_band<true, false>(band);
    else
        band.keep_background_alpha ? blend_band<false, true>(band) : blend_band<false, false>(band);
}

// Whether a view is read by the blend programs as the plain four float
// channels of a texture of the target's size.
bool plain_float_input(const texture_view& view, const texture_desc& target)
{
    const texture_desc& desc = view.texture->desc;
    return desc.format == format_rgba32f && desc.dimension == 2 && (view.channel_mask & 15) == 15 &&
           desc.log2_width == target.log2_width && desc.log2_height == target.log2_height;
}

void download(const texture_view& view, float* pixels)
{
    glBindTexture(GL_TEXTURE_2D, view.texture->name);
    // Zero means rows follow each other without gaps, as the plane expects; a row length left by
    // other code would shift them.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, pixels);
}

} // namespace

texture_view* blend_on_cpu(node_pass_state& state, texture_view& foreground, texture_view& background,
                           const texture_desc& target, const float coefficients[4], float opacity,
                           bool weightByAlpha, bool keepBackgroundAlpha)
{
    gl_render_context& render = state.context->gl.render;
    if (target.format != format_rgba32f || target.dimension != 2 || target.colour_space != 0 ||
        !plain_float_input(foreground, target) || !plain_float_input(background, target))
        return nullptr;

    cpu_plane fg(render, target, format_rgba32f);
    cpu_plane bg(render, target, format_rgba32f);
    if (!fg.pixels() || !bg.pixels())
        return nullptr;
    download(foreground, fg.pixels());
    download(background, bg.pixels());

    worker_pool& pool = state.context->pool;
    const unsigned members = std::max(1u, pool.size());
    const unsigned usable = state.handle ? std::min(members, usable_worker_count(*state.handle)) : members;
    const size_t pixels = size_t(1) << (target.log2_width + target.log2_height);
    // Bands of at least 16k pixels: below that a job costs more than it saves.
    const unsigned jobs = unsigned(std::clamp<size_t>(pixels >> 14, 1, std::min(usable, worker_pool::max_members)));
    std::array<linear_blend_band, worker_pool::max_members> bands;
    for (unsigned i = 0; i < jobs; ++i) {
        linear_blend_band& band = bands[i];
        band.foreground = fg.pixels();
        band.background = bg.pixels();
        // A band ends where the next begins, so rounding loses no pixel: 65536 pixels in 3 jobs
        // split at 21845 and 43690.
        band.first = pixels * i / jobs;
        band.end = pixels * (i + 1) / jobs;
        std::copy(coefficients, coefficients + 4, band.coefficients);
        band.opacity = opacity;
        band.weight_by_alpha = weightByAlpha;
        band.keep_background_alpha = keepBackgroundAlpha;
    }
    // Members above 0 first, so that they start while the caller queues.
    for (unsigned i = jobs; i-- > 0;) {
        pool_item* item = pool.started() ? pool.get_item(i) : nullptr;
        // Without a running pool or a free item the band is blended right here, so each band is
        // done either way.
        if (!item) {
            pool_item local;
            local.argument = &bands[i];
            blend_job(&local);
            continue;
        }
        item->function = blend_job;
        item->argument = &bands[i];
        pool.submit(item);
    }
    // The upload reads the plane the jobs write, and the jobs read the local band array, so
    // nothing may go on before they finish.
    if (pool.started())
        pool.help_and_wait();

    pass_target out;
    // The inputs are excluded so that the target is not one of them.
    texture_view* exclusions[2] = {&foreground, &background};
    if (!acquire_pass_target(out, render, target, exclusions, 2))
        return nullptr;
    // The upload writes four float channels directly, so a target of another format or with
    // channels masked out goes back to the pool.
    if (out.texture->desc.format != target.format || (out.colour_mask & 15) != 15) {
        texture_pool_release(*render.textures, out.view);
        return nullptr;
    }
    glBindTexture(GL_TEXTURE_2D, out.texture->name);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(1u << target.log2_width), GLsizei(1u << target.log2_height),
                    GL_RGBA, GL_FLOAT, fg.pixels());
    finish_target(out);
    return fix_target_usage(render, target, out.view);
}

} // namespace sorbex

/*
 * Runs a pixel processor's function on the CPU once per pixel and returns the image as a texture
 * view. pixel_processor_cpu builds the input records and acquires a texture with CPU memory, then
 * render_bands divides its rows among jobs. Each job has its own evaluation frame and float
 * buffer, fills one band at a time and converts it into the shared texture memory. Once the jobs
 * are done, the texture is converted, uploaded or copied as far as the target demands.
 */
#include "engine/passes/processor_passes.h"

#include "engine/handle/engine_handle.h"

#include <epoxy/gl.h>

#include <array>
#include <cstring>

namespace sorbex {

namespace {

// Sizes the fixed band array in render_bands, which refuses a layout with more jobs.
constexpr unsigned max_jobs = 32;

// The band buffers of one CPU render, each 64-byte aligned.
class band_buffers {
public:
    band_buffers(const engine_context& context, size_t bytesPerBuffer, unsigned count)
        : m_context(context), m_stride((bytesPerBuffer + 63) / 64 * 64)
    {
        m_block = static_cast<uint8_t*>(engine_allocate(context, m_stride * count, 64));
    }
    ~band_buffers() { engine_release(m_context, m_block); }
    band_buffers(const band_buffers&) = delete;
    band_buffers& operator=(const band_buffers&) = delete;

    // All buffers share one block, so a null result for index 0 means that none exist.
    float* buffer(unsigned i) const { return m_block ? reinterpret_cast<float*>(m_block + m_stride * i) : nullptr; }

private:
    const engine_context& m_context;
    size_t m_stride;
    uint8_t* m_block = nullptr;
};

// The input records of one render, freed on every way out.
class native_state {
public:
    native_state(node_pass_state& state, const scheduler_node& node, evaluation_frame& frame)
        : m_context(*state.context), m_node(node), m_frame(frame)
    {
        // Success is reported through m_ok, so test ok() and not records(): render_bands accepts
        // null records and then sets an image count of 0.
        m_records = native_state_alloc(state, node, frame, m_ok);
    }
    ~native_state() { native_state_free(m_context, m_node, m_records, m_frame); }
    native_state(const native_state&) = delete;
    native_state& operator=(const native_state&) = delete;

    bool ok() const { return m_ok; }
    const native_image_record* records() const { return m_records; }

private:
    // Held by reference until the destructor runs, so context, node and frame must outlive this
    // object.
    const engine_context& m_context;
    const scheduler_node& m_node;
    evaluation_frame& m_frame;
    native_image_record* m_records = nullptr;
    bool m_ok = false;
};

// Evaluates every pixel of the node into its CPU texture. False when the
// pool cannot supply frames.
bool render_bands(node_pass_state& state, const processor_record& r, uint32_t function, const native_state& inputs,
                  gpu_texture& texture)
{
    engine_handle& h = *state.handle;
    engine_context& context = *state.context;
    const unsigned channels = (r.header.kind & 1) ? 4u : 1u;
    const texture_desc& desc = texture.desc;
    const band_layout layout =
        processor_band_layout(channels, desc.log2_width, desc.log2_height, usable_worker_count(h));
    const unsigned jobs = 1u << layout.log2_jobs;
    // The pool is asked for one item per job below, so the jobs may not outnumber it; a single job
    // is allowed whatever its size.
    if (jobs > max_jobs || jobs > std::max(1u, context.pool.size()))
        return false;
    const size_t bandBytes = size_t(layout.row_bytes) << layout.log2_band_rows;
    band_buffers buffers(context, bandBytes, jobs);
    if (!buffers.buffer(0))
        return false;
    evaluation_frame* workerFrames = nullptr;
    // Job 0 runs on the handle's render frame, so only further jobs need worker frames; job j uses
    // workerFrames[j - 1].
    if (jobs > 1) {
        workerFrames = handle_worker_frames(h);
        if (!workerFrames)
            return false;
    }

    const uint32_t jobBands = 1u << layout.log2_job_bands;
    std::array<processor_band, max_jobs> bands;
    for (unsigned job = 0; job < jobs; ++job) {
        evaluation_frame* frame = &h.render_frame;
        if (job > 0) {
            frame = &workerFrames[job - 1];
            frame->seed = r.seed;
            // Each job writes pixel coordinates into its value area, so frames cannot be shared;
            // the copy gives the workers the values already present in the render frame.
            std::memcpy(frame->value_area, h.render_frame.value_area, size_t(h.binary.value_slots) * 4);
            frame->images = inputs.records();
            frame->image_count = inputs.records() ? r.input_count : 0;
        }
        processor_band& band = bands[job];
        band.code = &h.code;
        band.frame = frame;
        band.function = function;
        band.seed = r.seed;
        band.channels = channels;
        band.log2_width = desc.log2_width;
        band.log2_height = desc.log2_height;
        band.log2_band_rows = layout.log2_band_rows;
        // The job queued first (the highest member) takes the first bands.
        band.first_band = (jobs - 1 - job) * jobBands;
        // With 4 jobs of 2 bands each, job 3 gets bands 0 and 1 and job 0 gets 6 and 7. The ranges
        // do not overlap, so the jobs can write to the same target without locking.
        band.end_band = band.first_band + jobBands;
        band.buffer = buffers.buffer(job);
        band.target = texture.memory;
        band.target_format = desc.format;
        band.target_pitch = level_row_pitch(desc.format, desc.log2_width, 0);
    }
    for (unsigned job = jobs; job-- > 0;) {
        pool_item* item = context.pool.get_item(job);
        if (!item) {
            // Without a pool item the band is rendered at once on this thread, so no rows are left
            // out.
            pool_item local;
            local.argument = &bands[job];
            pixel_processor_band_job(&local);
            continue;
        }
        item->function = pixel_processor_band_job;
        item->argument = &bands[job];
        context.pool.submit(item);
    }
    // Must come before the return: the queued items point into bands, and the jobs write to
    // buffers, both local to this function.
    context.pool.help_and_wait();
    for (unsigned job = 1; job < jobs; ++job) {
        // The worker frames outlive this render while the caller frees the records, so the
        // pointers are cleared.
        workerFrames[job - 1].images = nullptr;
        workerFrames[job - 1].image_count = 0;
    }
    return true;
}

} // namespace

// Renders the bands from first_band up to but not including end_band. The buffer holds a single
// band and is reused, so each band is converted before the next one starts.
void pixel_processor_band_job(pool_item* item)
{
    const processor_band& band = *static_cast<const processor_band*>(item->argument);
    evaluation_frame& frame = *band.frame;
    const uint32_t width = 1u << band.log2_width;
    const uint32_t rows = 1u << band.log2_band_rows;
    const float dx = 1.0f / float(width);
    const float dy = 1.0f / float(1u << band.log2_height);
    const size_t rowFloats = size_t(width) * band.channels;

    pixel_region source;
    source.log2_width = uint8_t(band.log2_width);
    source.log2_height = uint8_t(band.log2_band_rows);
    source.format = band.channels == 4 ? format_rgba32f : format_r32f;
    source.row_pitch = rowFloats * 4;
    pixel_region destination;
    destination.log2_width = uint8_t(band.log2_width);
    destination.log2_height = uint8_t(band.log2_band_rows);
    destination.format = band.target_format;
    destination.row_pitch = band.target_pitch;

    // Coordinates are taken at pixel centres: with 4 rows per band and height 16, band 1 starts at
    // 4.5 / 16 = 0.28125. Sizes are powers of two, so the repeated additions stay exact up to 2^23
    // pixels per axis and do not depend on the split into bands.
    float y = (float(band.first_band * rows) + 0.5f) * dy;
    for (uint32_t b = band.first_band; b < band.end_band; ++b) {
        for (uint32_t row = 0; row < rows; ++row) {
            float* out = band.buffer + row * rowFloats;
            float x = 0.5f * dx;
            for (uint32_t px = 0; px < width; ++px) {
                // Both coordinates are stored anew for every pixel, so nothing the function leaves
                // in these slots carries over.
                std::memcpy(&frame.value_area[pixel_x_slot], &x, 4);
                std::memcpy(&frame.value_area[pixel_y_slot], &y, 4);
                // Every pixel starts from the node's seed, so the image does
                // not depend on how rows are shared among the workers.
                frame.seed = band.seed;
                run_function(*band.code, frame, band.function);
                std::memcpy(out + px * band.channels, frame.result, band.channels * 4);
                x += dx;
            }
            y += dy;
        }
        convert_pixels(band.target + size_t(b) * rows * band.target_pitch, destination, 15, band.buffer, source,
                       15);
    }
}

// Returns null on failure, after releasing the views it holds.
texture_view* pixel_processor_cpu(node_pass_state& state, const scheduler_node& node, const texture_desc& target,
                                  uint32_t function)
{
    engine_handle& h = *state.handle;
    gl_render_context& render = state.context->gl.render;
    texture_pool& pool = *render.textures;
    const processor_record r = read_record<processor_record>(node.params);
    if (!h.code.is_program(function))
        return nullptr;
    h.render_frame.seed = r.seed;
    texture_view* view = nullptr;
    {
        // The scope frees the input records once the pixels are written; the later steps work from
        // the texture alone.
        native_state inputs(state, node, h.render_frame);
        if (!inputs.ok())
            return nullptr;
        texture_desc cpu = target;
        cpu.usage = uint8_t((caps_of(render.caps, target.format) & target.usage & 0x98) | usage_cpu_memory_too);
        // The bands fill the base level only.
        cpu.mip_count = 1;
        // Bands write every channel of the format: the texture is not shared.
        view = texture_pool_acquire(pool, cpu, channel_count(target.format) | channel_request_exclusive, nullptr, 0);
        if (!view)
            return nullptr;
        if (!view->texture->memory || !render_bands(state, r, function, inputs, *view->texture)) {
            texture_pool_release(pool, view);
            return nullptr;
        }
    }

    // A format the GPU cannot sample is converted to one it can first.
    const uint8_t format = view->texture->desc.format;
    if (!(caps_of(render.caps, format) & usage_sampled)) {
        texture_desc wanted = view->texture->desc;
        wanted.usage = uint8_t((target.usage | usage_cpu_memory_too) & 0x98);
        wanted.format = pick_supported_format(render.caps, wanted);
        // If no other format is found, or the new texture cannot be had, the unconverted view is
        // carried on to the steps below.
        if (wanted.format && wanted.format != format) {
            // convert_pixels writes through a CPU pointer, so the new texture needs memory of its
            // own.
            wanted.usage = uint8_t(wanted.usage | usage_cpu_memory_too);
            texture_view* converted =
                texture_pool_acquire(pool, wanted, channel_count(wanted.format) | channel_request_exclusive, nullptr, 0);
            if (converted && converted->texture->memory) {
                const texture_desc& from = view->texture->desc;
                pixel_region source, destination;
                source.log2_width = destination.log2_width = from.log2_width;
                source.log2_height = destination.log2_height = from.log2_height;
                source.format = format;
                destination.format = wanted.format;
                convert_pixels(converted->texture->memory, destination, 15, view->texture->memory, source, 15);
                texture_pool_release(pool, view);
                view = converted;
            } else if (converted) {
                texture_pool_release(pool, converted);
            }
        }
    }

    // The pixels exist only in CPU memory so far. The old view is released whether or not the
    // upload succeeds.
    if (view->texture->name == no_gl_name) {
        const uint8_t usage = uint8_t(caps_of(render.caps, view->texture->desc.format) & target.usage & 0xFB);
        texture_view* gpu = texture_copy_to_gpu(render, usage, *view);
        texture_pool_release(pool, view);
        if (!gpu)
            return nullptr;
        view = gpu;
    }

    // True when the texture has all usage bits of the target: 0x18 wanted and 0x08 present leaves
    // 0x10, which leads to the copy below.
    if (!(target.usage & ~view->texture->desc.usage)) {
        if (target.usage & usage_gpu_mips) {
            state_active_texture(*render.state, GL_TEXTURE0);
            // glGenerateMipmap works on the texture bound to the active unit, so unit and binding
            // are set first.
            glBindTexture(GL_TEXTURE_2D, view->texture->name);
            apply_sampler(GL_TEXTURE_2D, default_sampler(), view->texture->sampler);
            glGenerateMipmap(GL_TEXTURE_2D);
        }
        return view;
    }
    texture_view* copied = copy_to_new_target(render, target, *view->texture, view->channel_mask);
    // Released only after the copy, which reads from this texture.
    texture_pool_release(pool, view);
    return copied;
}

} // namespace sorbex

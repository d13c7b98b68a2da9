#include "engine/schedule/node_scheduler.h"

#include "engine/handle/command_queue.h"
#include "engine/handle/engine_handle.h"
#include "engine/gl/block_compression.h"
#include "engine/gl/gl_context.h"
#include "engine/gl/output_mips.h"
#include "engine/gl/pass_blocks.h"
#include "engine/gl/texture_pool.h"
#include "engine/schedule/memory_budget.h"
#include "engine/binary/node_decoder.h"
#include "engine/passes/blend_pass.h"
#include "engine/passes/neighbourhood_passes.h"
#include "engine/passes/node_pass.h"
#include "engine/passes/processor_passes.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace sorbex {

static_assert(selection_header_bytes == sizeof(node_header), "a job keeps the whole decoded header of a selection");

namespace {

} // namespace

scheduler_state* scheduler_of(engine_handle& h)
{
    if (h.scheduler)
        return h.scheduler;
    const engine_context& c = *h.context;
    const uint32_t count = h.binary.node_count ? h.binary.node_count : 1;
    auto* s = engine_new<scheduler_state>(c);
    if (!s)
        return nullptr;
    s->results = static_cast<node_result*>(engine_allocate(c, sizeof(node_result) * count, 16));
    s->decoded = static_cast<decoded_node*>(engine_allocate(c, sizeof(decoded_node) * count, 16));
    s->evicted = static_cast<texture_desc*>(engine_allocate(c, sizeof(texture_desc) * count, 16));
    s->selection = static_cast<uint32_t*>(engine_allocate(c, sizeof(uint32_t) * count, 16));
    s->status = static_cast<uint8_t*>(engine_allocate(c, count, 16));
    s->walk = static_cast<uint32_t*>(engine_allocate(c, sizeof(uint32_t) * count, 16));
    if (!s->results || !s->decoded || !s->evicted || !s->selection || !s->status || !s->walk) {
        engine_release(c, s->results);
        engine_release(c, s->decoded);
        engine_release(c, s->evicted);
        engine_release(c, s->selection);
        engine_release(c, s->status);
        engine_release(c, s->walk);
        engine_delete(c, s);
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i) {
        new (&s->results[i]) node_result();
        new (&s->decoded[i]) decoded_node();
        new (&s->evicted[i]) texture_desc();
        s->selection[i] = every_input;
        s->status[i] = 0;
    }
    h.scheduler = s;
    return s;
}

size_t result_bytes(const texture_desc& desc)
{
    return desc.cpu_bytes();
}

unsigned memory_kind(const texture_desc& desc)
{
    return (desc.usage & ~(usage_cpu_memory | usage_cpu_memory_too)) ? 1u : 0u;
}

void store_result(engine_handle& h, uint32_t node, texture_view* view)
{
    h.scheduler->results[node].view = view;
    h.nodes[node].result = view;
    if (view)
        h.usage[memory_kind(view->texture->desc)] += result_bytes(view->texture->desc);
}

void release_result(engine_handle& h, uint32_t node)
{
    if (!h.scheduler || node >= h.binary.node_count)
        return;
    node_entry& entry = h.nodes[node];
    node_result& result = h.scheduler->results[node];
    if (entry.flags & node_evicted) {
        const size_t bytes = result_bytes(h.scheduler->evicted[node]);
        if (auto host = reinterpret_cast<sorbex_host_cache_callback>(h.context->callbacks[11]))
            host(&h, 4, node, nullptr, bytes);
        h.host_cache_bytes -= bytes < h.host_cache_bytes ? bytes : h.host_cache_bytes;
        entry.flags = uint16_t(entry.flags & ~node_evicted);
    } else if (result.view) {
        const texture_desc& desc = result.view->texture->desc;
        uint64_t& usage = h.usage[memory_kind(desc)];
        const size_t bytes = result_bytes(desc);
        usage -= bytes < usage ? bytes : usage;
        texture_pool_release(*h.context->gl.render.textures, result.view);
    }
    result = node_result();
    entry.result = nullptr;
    h.scheduler->status[node] = uint8_t(h.scheduler->status[node] & ~node_status_computed);
}

namespace {

// A result the host keeps comes back into a new texture before use.
void restore_if_evicted(engine_handle& h, uint32_t node)
{
    if (h.nodes[node].flags & node_evicted)
        restore_from_host(h, node);
}

bool is_inline(const engine_handle& h, uint32_t node)
{
    return (h.binary.node_record(node)[2] & 0x80) != 0;
}

// Whether a pending output job still reads the node's result: a consumer it
// will compute, an output it has not delivered, or (later jobs) its needed set.
// A hint job counts as any other: it names what the host will ask for next,
// so what it reads stays for the start after this one.
bool still_needed(const engine_handle& h, uint32_t node, const render_job* current, uint32_t afterPosition)
{
    const binary_view& b = h.binary;
    const node_entry& entry = h.nodes[node];
    for (const render_job* job = h.jobs_head; job; job = job->next) {
        if (job->flags & job_input)
            continue;
        if (job != current && test_bit(job->needed, node))
            return true;
        // A switchable consumer reduced to another input does not read it.
        for (uint32_t k = 0; k < entry.consumer_count; ++k) {
            const uint32_t consumer = entry.consumers[k];
            const uint32_t chosen = job->selection ? job->selection[consumer] : every_input;
            if (test_bit(job->to_compute, consumer) && (chosen == every_input || chosen == node))
                return true;
        }
        const uint32_t from = job == current ? afterPosition : 0;
        for (uint32_t p = from; p < job->output_count; ++p)
            if (b.output(job->outputs[p]).node == node)
                return true;
    }
    return false;
}

uint64_t node_weight(const uint8_t* params)
{
    const unsigned kind = params[0] & 0x7F;
    const unsigned sizeClass = (params[1] >> 4) + (params[1] & 15) + ((kind & 1) ? 2 : 0) + (params[2] & 3);
    unsigned bonus = 0;
    if (kind == 8 || kind == 9 || (kind >= 40 && kind <= 43))
        bonus = 4;
    else if (kind >= 18 && kind <= 23)
        bonus = 3;
    else if (kind == 14 || kind == 15 || kind == 24 || kind == 25)
        bonus = 2;
    return uint64_t(1) << ((sizeClass > 10 ? sizeClass - 10 : 0) + bonus);
}

// Drains what earlier GL calls of the engine left (the host's own errors
// were taken aside when the render loop began), so that an error seen after
// a pass is the pass's own.
void clear_gl_errors()
{
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Whether GL reported an error since clear_gl_errors: then the node's result
// cannot be trusted (a texture that was never allocated, a draw that did
// not happen).
bool gl_failed()
{
    bool failed = false;
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i)
        failed = true;
    return failed;
}

// A node that could not be computed keeps no result; whatever reads it
// fails with it.
void fail_node(engine_handle& h, uint32_t node)
{
    release_result(h, node);
    h.scheduler->status[node] |= node_status_failed;
}

bool any_input_failed(const engine_handle& h, const uint32_t* inputs, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        if (h.scheduler->status[inputs[i]] & node_status_failed)
            return true;
    return false;
}

// An inline node is computed inside each consumer that reads it: one that
// holds nothing yet must be computed (or forwarded to) first.
bool inline_absent(const engine_handle& h, uint32_t node)
{
    const scheduler_state& s = *h.scheduler;
    return is_inline(h, node) && !s.results[node].view && !(s.status[node] & node_status_computed);
}

// Orders results for purging: log2 width + log2 height, 2 more for four
// channels, plus the component type; read from a decoded record's header.
uint16_t size_class_of(const uint8_t* params)
{
    return uint16_t((params[1] >> 4) + (params[1] & 15) + ((params[0] & 1) ? 2 : 0) + (params[2] & 3));
}

// A switchable node reduced to one input shows that input's result; the
// input is there (computed first when inline).
void compute_selected(engine_handle& h, render_job& job, uint32_t node)
{
    scheduler_state& s = *h.scheduler;
    const uint32_t input = s.selection[node];
    restore_if_evicted(h, input);
    node_entry& in = h.nodes[input];
    in.flags = uint16_t(in.flags | node_in_progress);
    texture_view* source = s.results[input].view;
    texture_view* view = nullptr;
    const bool inputFailed = any_input_failed(h, &input, 1);
    node_header header;
    std::memcpy(&header, s.decoded[node].bytes, sizeof header);
    header.size = clamp_size_byte(header.size, h.context->gl.state.max_texture_level);
    const texture_desc target = node_target_desc(header, 1);
    const bool tooLarge = source && !inputFailed && !fits_alone(h, memory_kind(target), result_bytes(target));
    if (source && !inputFailed && !tooLarge) {
        check_budget(h, 1, result_bytes(target));
        const auto gpuWork = reinterpret_cast<sorbex_gpu_work_callback>(h.context->callbacks[12]);
        if (gpuWork) {
            glFinish();
            gpuWork(&h, job.user_data, 0, node);
        }
        clear_gl_errors();
        // The node's region limits the copy as it limits any pass.
        view = header.region_flag >= 16
            ? copy_into_node_region(h.context->gl.render, target, header, *source->texture, source->channel_mask,
                                    source)
            : copy_to_new_target(h.context->gl.render, target, *source->texture, source->channel_mask);
        const bool failed = gl_failed();
        if (gpuWork) {
            glFinish();
            gpuWork(&h, job.user_data, 1, node);
        }
        store_result(h, node, view);
        if (failed)
            fail_node(h, node);
    } else {
        store_result(h, node, view);
        if (inputFailed || tooLarge)
            fail_node(h, node);
    }
    s.status[node] |= node_status_computed;
    node_entry& entry = h.nodes[node];
    entry.size_class = size_class_of(s.decoded[node].bytes);
    entry.cost = in.cost + 1;
    clear_bit(job.to_compute, node);
    in.flags = uint16_t(in.flags & ~node_in_progress);
    if (is_inline(h, input) || !still_needed(h, input, &job, job.position))
        release_result(h, input);
}

// The scheduler node of a decoded node whose inline inputs are all there:
// its inputs' results, kept through any purge until settle_inputs.
void take_inputs(engine_handle& h, uint32_t node, scheduler_node& out)
{
    scheduler_state& s = *h.scheduler;
    const decoded_node& decoded = s.decoded[node];
    out = scheduler_node();
    out.params = s.decoded[node].bytes;
    out.mip_count = (h.binary.node_record(node)[0] & 0x80) ? 0 : 1;
    for (unsigned i = 0; i < decoded.input_count; ++i) {
        const uint32_t input = decoded.inputs[i];
        restore_if_evicted(h, input);
        h.nodes[input].flags = uint16_t(h.nodes[input].flags | node_in_progress);
        out.inputs[i].kind = input_slot_result;
        out.inputs[i].index = input;
        out.inputs[i].pointer = s.results[input].view;
    }
}

// After a node's pass: its inputs add their costs and give up results no
// pending job reads.
void settle_inputs(engine_handle& h, render_job& job, uint32_t node, node_entry& entry)
{
    const decoded_node& decoded = h.scheduler->decoded[node];
    for (unsigned i = 0; i < decoded.input_count; ++i) {
        const uint32_t input = decoded.inputs[i];
        node_entry& in = h.nodes[input];
        in.flags = uint16_t(in.flags & ~node_in_progress);
        entry.cost += in.cost;
        if (is_inline(h, input) || !still_needed(h, input, &job, job.position))
            release_result(h, input);
    }
}

// Runs the node's pass (or the pass of the node it forwards to) into its
// result entry, between the GPU-work callbacks. False when GL reported an
// error on the way or the pass met an input it cannot read.
bool run_pass_of(engine_handle& h, render_job& job, uint32_t node, scheduler_node& scheduled)
{
    node_header header;
    std::memcpy(&header, scheduled.params, sizeof header);
    header.size = clamp_size_byte(header.size, h.context->gl.state.max_texture_level);
    const texture_desc target = node_target_desc(header, scheduled.mip_count);
    // A value processor's result is its values: it allocates no texture.
    const uint8_t* own = forwarded_node(scheduled).params;
    const bool valuesOnly = own && ((own[0] & 0x7F) == 40 || (own[0] & 0x7F) == 41) && is_value_processor(own);
    if (!valuesOnly && !fits_alone(h, memory_kind(target), result_bytes(target))) {
        store_result(h, node, nullptr);
        return false;
    }
    const auto gpuWork = reinterpret_cast<sorbex_gpu_work_callback>(h.context->callbacks[12]);
    if (gpuWork) {
        glFinish();
        gpuWork(&h, job.user_data, 0, node);
    }
    node_pass_state pass;
    pass.context = h.context;
    pass.handle = &h;
    pass.results = h.scheduler->results;
    check_budget(h, 1, result_bytes(target));
    clear_gl_errors();
    run_node_pass(pass, scheduled, node);
    const bool failed = gl_failed() || pass.failed;
    texture_view* view = h.scheduler->results[node].view;
    h.scheduler->results[node].view = nullptr;
    store_result(h, node, view);
    if (gpuWork) {
        glFinish();
        gpuWork(&h, job.user_data, 1, node);
    }
    return !failed;
}

// Computes a node whose inline inputs are all there, from its decoded
// record.
void compute_decoded(engine_handle& h, render_job& job, uint32_t node)
{
    scheduler_state& s = *h.scheduler;
    const decoded_node& decoded = s.decoded[node];
    scheduler_node out;
    take_inputs(h, node, out);
    bool failed = any_input_failed(h, decoded.inputs, decoded.input_count);
    if (!failed)
        failed = !run_pass_of(h, job, node, out);
    if (failed)
        fail_node(h, node);
    s.status[node] |= node_status_computed;
    node_entry& entry = h.nodes[node];
    entry.size_class = size_class_of(out.params);
    entry.cost = node_weight(out.params);
    clear_bit(job.to_compute, node);
    settle_inputs(h, job, node, entry);
}

// A switchable node reduced to an inline input that has no result yet
// renders that input's pass straight into its own target, at its own size
// and format, instead of computing the input and copying it. The input is
// decoded and what it reads is there; it keeps no result of its own.
void forward_to_inline(engine_handle& h, render_job& job, uint32_t node, uint32_t input)
{
    scheduler_state& s = *h.scheduler;
    const decoded_node& decoded = s.decoded[input];
    scheduler_node source;
    take_inputs(h, input, source);
    bool failed = any_input_failed(h, decoded.inputs, decoded.input_count);
    if (!failed) {
        // The input draws into the node's target, so within the node's
        // region; the input's record is decoded again on its next visit.
        node_header own;
        std::memcpy(&own, s.decoded[node].bytes, sizeof own);
        if (own.region_flag >= 16) {
            node_header drawn;
            std::memcpy(&drawn, s.decoded[input].bytes, sizeof drawn);
            drawn.region_flag = own.region_flag;
            std::memcpy(drawn.region, own.region, sizeof drawn.region);
            std::memcpy(s.decoded[input].bytes, &drawn, sizeof drawn);
        }
        scheduler_node forward;
        forward.params = s.decoded[node].bytes;
        forward.flags = node_forward;
        forward.mip_count = (h.binary.node_record(node)[0] & 0x80) ? 0 : 1;
        forward.inputs[0].kind = input_slot_node;
        forward.inputs[0].index = input;
        forward.inputs[0].pointer = &source;
        failed = !run_pass_of(h, job, node, forward);
    }
    if (failed)
        fail_node(h, node);
    s.status[node] |= node_status_computed;
    node_entry& entry = h.nodes[node];
    // The result is the node's own texture, of its own size and format.
    entry.size_class = size_class_of(s.decoded[node].bytes);
    entry.cost = node_weight(source.params);
    settle_inputs(h, job, input, entry);
    clear_bit(job.to_compute, input);
    clear_bit(job.to_compute, node);
}

// Computes `root` and, first, the inline nodes it reads that hold no
// result. The walk keeps its own stack (inline chains may be as long as the
// graph): each entry is an input of the one below it (or of the inline
// input it forwards to), so indices fall and the node count bounds the
// depth. An input is taken highest first, since computing a node only ever
// releases nodes below it.
void compute_node(engine_handle& h, render_job& job, uint32_t root)
{
    scheduler_state& s = *h.scheduler;
    uint32_t* stack = s.walk;
    uint32_t depth = 0;
    stack[depth++] = root;
    s.status[root] = 0;
    while (depth > 0) {
        const uint32_t node = stack[depth - 1];
        uint32_t inputs[3];
        unsigned count = 0;
        uint32_t forwarded = every_input;
        if (s.selection[node] != every_input) {
            const uint32_t input = s.selection[node];
            // Decoded on every visit, so that the last decode before the
            // pass is the input's own.
            if (inline_absent(h, input) && decode_node(h, h.render_frame, input, s.decoded[input])) {
                forwarded = input;
                count = s.decoded[input].input_count;
                std::memcpy(inputs, s.decoded[input].inputs, sizeof inputs);
            } else {
                inputs[count++] = input;
            }
        } else if (!decode_node(h, h.render_frame, node, s.decoded[node])) {
            // A kind without a reader yields no result.
            s.results[node] = node_result();
            s.status[node] |= node_status_computed;
            clear_bit(job.to_compute, node);
            --depth;
            continue;
        } else {
            count = s.decoded[node].input_count;
            std::memcpy(inputs, s.decoded[node].inputs, sizeof inputs);
        }
        const uint32_t reader = forwarded != every_input ? forwarded : node;
        uint32_t missing = reader;
        for (unsigned i = 0; i < count; ++i) {
            const uint32_t input = inputs[i];
            if (inline_absent(h, input) && (missing == reader || input > missing))
                missing = input;
        }
        if (missing != reader && missing < reader && depth < h.binary.node_count) {
            s.status[missing] = 0;
            stack[depth++] = missing;
            continue;
        }
        --depth;
        if (forwarded != every_input)
            forward_to_inline(h, job, node, forwarded);
        else if (s.selection[node] != every_input)
            compute_selected(h, job, node);
        else
            compute_decoded(h, job, node);
    }
}

// The set of nodes the job computes: what its outputs need, stopping at
// nodes whose results are kept from earlier jobs.
void plan_job(engine_handle& h, render_job& job)
{
    const binary_view& b = h.binary;
    const size_t words = (b.node_count + 63) / 64;
    std::memset(job.to_compute, 0, words * 8);
    scheduler_state& s = *h.scheduler;
    for (uint32_t i = 0; i < b.node_count; ++i)
        s.selection[i] = every_input;
    // Walked from the outputs down: a consumer's selection is known before
    // its inputs are looked at. Reaching decides, not the queued set, so a
    // result that went away since the job was queued is computed again.
    uint32_t low = b.node_count, high = 0;
    for (uint32_t i = b.node_count; i-- > 0;) {
        bool reached = false;
        for (uint32_t p = 0; p < job.output_count && !reached; ++p)
            reached = b.output(job.outputs[p]).node == i;
        for (uint32_t k = 0; k < h.nodes[i].consumer_count && !reached; ++k) {
            const uint32_t consumer = h.nodes[i].consumers[k];
            reached = test_bit(job.to_compute, consumer) &&
                      (s.selection[consumer] == every_input || s.selection[consumer] == i);
        }
        if (!reached || h.nodes[i].result)
            continue;
        // Chosen when the job was queued: inputs changed since then belong
        // to later jobs.
        if (b.node_switchable(i) && job.selection && job.selection[i] != every_input) {
            s.selection[i] = job.selection[i];
            std::memcpy(s.decoded[i].bytes, job.selection_headers + size_t(i) * selection_header_bytes,
                        selection_header_bytes);
        }
        set_bit(job.to_compute, i);
        set_bit(job.needed, i);
        low = i < low ? i : low;
        high = i > high ? i : high;
    }
    if (low <= high) {
        job.needed_low = job.needed_high > job.needed_low ? std::min(job.needed_low, low) : low;
        job.needed_high = std::max(job.needed_high, high + 1);
        job.current_node = std::min(job.current_node, low);
    }
    job.compute_low = low <= high ? low : 0;
    job.compute_high = low <= high ? high : 0;
}

// Outputs of fewer levels than a full chain stop sampling at their last
// level, so the host never reads levels that were not delivered.
void limit_levels(uint32_t name, unsigned levels)
{
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels) - 1);
}

// The output's texture leaves the pool for the host, its sampling limited
// first (which binds it), so that the hand-over leaves it bound nowhere.
uint32_t hand_over_output(texture_pool& pool, texture_view* delivered, unsigned levels)
{
    limit_levels(delivered->texture->name, levels);
    return texture_hand_over(pool, delivered);
}

// A block-format output: encoded into CPU memory, then uploaded into a
// texture the host can sample.
texture_view* finish_block_output(gl_render_context& render, const texture_view& view, const texture_desc& wanted)
{
    texture_pool& pool = *render.textures;
    texture_view* uploaded = nullptr;
    const texture_view* source = &view;
    if (view.texture->name == no_gl_name) {
        uploaded = texture_copy_to_gpu(render, usage_sampled, view);
        if (!uploaded)
            return nullptr;
        source = uploaded;
    }
    texture_desc cpu = wanted;
    cpu.usage = usage_cpu_memory;
    texture_view* encoded = texture_pool_acquire(pool, cpu, 4 | channel_request_exclusive, nullptr, 0);
    texture_view* delivered = nullptr;
    if (encoded && encoded->texture->memory &&
        finish_compressed_output(render, *encoded->texture, encoded->channel_mask, nullptr, *source->texture,
                                 source->channel_mask))
        delivered = texture_copy_to_gpu(render, 194, *encoded);
    texture_pool_release(pool, encoded);
    texture_pool_release(pool, uploaded);
    return delivered;
}

// An uncompressed output whose format can neither be rendered to nor take
// GPU mips: filled level by level on the CPU, then uploaded.
texture_view* finish_cpu_output_texture(gl_render_context& render, const texture_view& view,
                                        const texture_desc& wanted)
{
    texture_pool& pool = *render.textures;
    texture_desc cpu = wanted;
    cpu.usage = 144;
    const unsigned channels = channel_count(wanted.format) == 4 ? 4u : 1u;
    texture_view* filled = texture_pool_acquire(pool, cpu, channels | channel_request_exclusive, nullptr, 0);
    texture_view* delivered = nullptr;
    if (filled && finish_cpu_output(render, *filled->texture, view, view.channel_mask))
        delivered = texture_copy_to_gpu(render, 194, *filled);
    texture_pool_release(pool, filled);
    return delivered;
}

// The host's texture name for an output of the node, or 0 when it cannot be
// finished. `handOver` lets the node's own texture leave the pool.
uint32_t finish_output(engine_handle& h, uint32_t node, const output_record& output, bool handOver, bool& handed)
{
    handed = false;
    texture_view* view = h.scheduler->results[node].view;
    if (!view)
        return 0;
    gl_render_context& render = h.context->gl.render;
    // Bit 5 of the API format asks for sRGB encoding of the same layout.
    const uint8_t format = output_pixel_format(uint8_t(output.api_pixel_format & ~0x20));
    const bool srgb = (output.api_pixel_format & 0x20) != 0;
    if (srgb && format != 4 && format != 35 && format != 68 && format != 100 && format != 132 && format != 164)
        return 0;
    const texture_desc& source = view->texture->desc;
    texture_desc wanted;
    wanted.log2_width = source.log2_width;
    wanted.log2_height = source.log2_height;
    wanted.dimension = 2;
    wanted.format = format;
    const unsigned levels = levels_used(source.log2_width, source.log2_height, output.mipmap_levels);
    wanted.mip_count = uint8_t(levels);
    wanted.colour_space = srgb ? 1 : 0;
    if (is_compressed(format)) {
        texture_view* delivered = finish_block_output(render, *view, wanted);
        if (!delivered)
            return 0;
        return hand_over_output(*render.textures, delivered, levels);
    }
    wanted.format = pick_supported_format(render.caps, wanted);
    if (!wanted.format)
        return 0;
    const uint8_t gpuNeeds = uint8_t(usage_render_target | (levels > 1 ? usage_gpu_mips : 0));
    const bool onGpu = (caps_of(render.caps, wanted.format) & gpuNeeds) == gpuNeeds;
    texture_view* delivered = nullptr;
    if (handOver && source.format == wanted.format && source.colour_space == wanted.colour_space &&
        source.levels() == levels && (levels == 1 || (source.usage & usage_gpu_mips)) &&
        view->texture->name != no_gl_name && (source.usage & usage_sampled)) {
        delivered = view;
        handed = true;
    } else if (!onGpu) {
        delivered = finish_cpu_output_texture(render, *view, wanted);
        if (!delivered)
            return 0;
    } else {
        // The mip chain is built by the copy's target as it finishes.
        wanted.usage = levels > 1 ? 199 : 195;
        // Linear results are encoded on the way into an sRGB target.
        if (srgb)
            glEnable(GL_FRAMEBUFFER_SRGB);
        delivered = copy_to_new_target(render, wanted, *view->texture, view->channel_mask);
        if (srgb)
            glDisable(GL_FRAMEBUFFER_SRGB);
        if (!delivered)
            return 0;
    }
    if (!(delivered->texture->desc.usage & usage_sampled)) {
        texture_view* converted = ensure_usage(render, 194, *delivered);
        if (!converted) {
            if (!handed)
                texture_pool_release(*render.textures, delivered);
            handed = false;
            return 0;
        }
        if (converted != delivered && !handed)
            texture_pool_release(*render.textures, delivered);
        delivered = converted;
    }
    return hand_over_output(*render.textures, delivered, levels);
}

unsigned numeric_words(unsigned type)
{
    switch (type) {
    case 0: case 4: return 1;
    case 1: case 8: return 2;
    case 2: case 9: return 3;
    default: return 4;
    }
}

// Sets an image output's state and texture name under the output lock. A
// texture of an earlier job that the host never took is the engine's alone:
// deleted, else every superseded output job would leave one behind.
void set_image_output(engine_handle& h, uint32_t index, uint8_t state, uint32_t name)
{
    GLuint superseded = 0;
    {
        std::lock_guard<std::mutex> lock(h.output_lock);
        output_status& status = h.outputs[index];
        if (status.state == 1 && status.texture != name)
            superseded = status.texture;
        status.texture = state == 1 ? name : 0;
        status.state = state;
    }
    if (superseded)
        glDeleteTextures(1, &superseded);
}

void deliver_outputs(engine_handle& h, render_job& job, uint32_t node)
{
    restore_if_evicted(h, node);
    const binary_view& b = h.binary;
    const texture_desc kept = h.scheduler->results[node].view ? h.scheduler->results[node].view->texture->desc
                                                               : texture_desc();
    const auto computed = reinterpret_cast<sorbex_output_callback>(h.context->callbacks[2]);
    bool handedOver = false;
    const bool failed = (h.scheduler->status[node] & node_status_failed) != 0;
    while (job.position < job.output_count && b.output(job.outputs[job.position]).node == node) {
        const uint32_t index = job.outputs[job.position];
        const output_record output = b.output(index);
        const bool lastOfNode =
            job.position + 1 >= job.output_count || b.output(job.outputs[job.position + 1]).node != node;
        bool delivered = false;
        if (failed && output.type == SORBEX_TYPE_IMAGE) {
            set_image_output(h, index, output_failed, 0);
        } else if (failed) {
            std::lock_guard<std::mutex> lock(h.output_lock);
            h.outputs[index].state = output_failed;
        } else if (output.type != SORBEX_TYPE_IMAGE) {
            const node_result& r = h.scheduler->results[node];
            std::lock_guard<std::mutex> lock(h.output_lock);
            const unsigned words = numeric_words(output.type);
            for (unsigned w = 0; w < 4; ++w) {
                uint32_t v = w < words ? r.values[w] : 0;
                if (output.type == 4 || (output.type >= 8 && output.type <= 10)) {
                    float f;
                    std::memcpy(&f, &v, 4);
                    v = uint32_t(int32_t(f));
                }
                h.outputs[index].values[w] = v;
            }
            h.outputs[index].state = 1;
            delivered = true;
        } else {
            const bool mayHandOver = lastOfNode && !still_needed(h, node, &job, job.position + 1);
            bool handed = false;
            clear_gl_errors();
            uint32_t name = finish_output(h, node, output, mayHandOver, handed);
            if (gl_failed()) {
                // The texture the host would get is not what was computed.
                if (name)
                    glDeleteTextures(1, &name);
                name = 0;
                set_image_output(h, index, output_failed, 0);
            }
            if (name) {
                set_image_output(h, index, 1, name);
                delivered = true;
            }
            handedOver |= handed;
        }
        if (delivered && computed)
            computed(&h, index, job.user_data);
        ++job.position;
    }
    node_entry& entry = h.nodes[node];
    entry.flags = uint16_t(entry.flags & ~node_in_progress);
    if (handedOver) {
        // The texture left the pool with the output: it no longer counts.
        uint64_t& usage = h.usage[memory_kind(kept)];
        usage -= result_bytes(kept) < usage ? result_bytes(kept) : usage;
        h.scheduler->results[node] = node_result();
        entry.result = nullptr;
    } else if (!still_needed(h, node, &job, job.position)) {
        release_result(h, node);
    }
}

} // namespace

uint32_t switchable_selection(const engine_handle& h, uint32_t node, const decoded_node& decoded)
{
    const binary_view& b = h.binary;
    const unsigned kind = decoded.bytes[0] & 0x7F;
    const uint32_t count = b.node_input_count(node);
    if (count >= 2 && shows_first_input_only(decoded.bytes))
        return b.dependency(h.nodes[node].first_input);
    if ((kind != 2 && kind != 3) || count < 2)
        return every_input;
    blend_record r;
    std::memcpy(&r, decoded.bytes, sizeof r);
    const uint32_t first = h.nodes[node].first_input;
    if (!(r.opacity > 0.0f))
        return b.dependency(first);
    const bool noMask = !(r.flags & (blend_mask_mode_mask | blend_mask_input));
    if (r.opacity >= 1.0f && noMask && (r.mode == 7 || (kind == 2 && r.mode == 0)))
        return b.dependency(first + 1);
    return every_input;
}

uint8_t output_pixel_format(uint8_t apiFormat)
{
    switch (apiFormat & 0x7F) {
    case 1: return 35;
    case 5: return 68;
    case 9: return 100;
    case 13: return 132;
    case 17: return 164;
    case 21: return 194;
    case 25: return 193;
    case 12: return 1;
    case 16: case 20: case 24: return 12;
    case 28: return 9;
    case 64: case 68: case 72: return 28;
    case 76: return 25;
    case 80: case 84: case 88: return 20;
    case 92: return 17;
    default: return 4;
    }
}

bool evaluation_step(engine_handle* handle, render_job* job)
{
    engine_handle& h = *handle;
    const binary_view& b = h.binary;
    if (!scheduler_of(h) || job->position >= job->output_count)
        return true;
    if (!(job->flags & job_started)) {
        job->flags |= job_started;
        // Kept results were drawn within the largest node size of their
        // time; a new limit makes them stale.
        scheduler_state& s = *h.scheduler;
        if (s.kept_max_log2_width != h.render_max_log2_width || s.kept_max_log2_height != h.render_max_log2_height) {
            drop_all_results(h);
            s.kept_max_log2_width = h.render_max_log2_width;
            s.kept_max_log2_height = h.render_max_log2_height;
        }
        plan_job(h, *job);
    }
    const uint32_t target = b.output(job->outputs[job->position]).node;
    const uint32_t scanFrom = job->current_node;
    uint32_t n = job->current_node;
    bool compute = false;
    const bool marked = (job->flags & job_marked) != 0;
    for (; n < b.node_count; ++n) {
        if (n == target) {
            compute = test_bit(job->to_compute, n) && !is_inline(h, n);
            break;
        }
        if (test_bit(job->to_compute, n) && !is_inline(h, n) &&
            (!marked || h.nodes[n].purge_mark == purge_mark_current)) {
            compute = true;
            break;
        }
    }
    if (n >= b.node_count) {
        // An output whose node lies behind the scan: deliver what is kept.
        n = target;
    }
    h.nodes[n].flags = uint16_t(h.nodes[n].flags | node_in_progress);
    if (compute)
        compute_node(h, *job, n);
    if (n == target)
        deliver_outputs(h, *job, n);
    h.nodes[n].flags = uint16_t(h.nodes[n].flags & ~node_in_progress);
    // A purge during this step may have sent the scan back to a released
    // node the job needs again.
    if (job->current_node >= scanFrom && n >= job->current_node)
        job->current_node = n + 1;
    // Once the output is delivered, nodes skipped in marked mode are due.
    if (n == target && (job->flags & job_marked)) {
        job->flags &= ~job_marked;
        job->current_node = job->needed_low;
    }
    if (job->position < job->output_count && b.output(job->outputs[job->position]).node < job->current_node)
        job->current_node = b.output(job->outputs[job->position]).node;
    // What the job leaves behind stays kept: the next input job releases
    // what it reaches, and a purge the rest when memory runs short.
    // The driver's state of the job's last draw then holds nothing the host
    // may delete.
    const bool finished = job->position >= job->output_count;
    if (finished)
        park_context(h.context->gl.render);
    return finished;
}

void drop_all_results(engine_handle& h)
{
    for (uint32_t i = 0; i < h.binary.node_count; ++i)
        release_result(h, i);
}

bool result_needed(const engine_handle& h, uint32_t node)
{
    const render_job* head = h.jobs_head;
    while (head && (head->flags & job_input))
        head = head->next;
    return still_needed(h, node, head, head ? head->position : 0);
}

void scheduler_release(engine_handle& h)
{
    if (!h.scheduler)
        return;
    drop_all_results(h);
    const engine_context& c = *h.context;
    engine_release(c, h.scheduler->results);
    engine_release(c, h.scheduler->decoded);
    engine_release(c, h.scheduler->evicted);
    engine_release(c, h.scheduler->selection);
    engine_release(c, h.scheduler->status);
    engine_release(c, h.scheduler->walk);
    engine_delete(c, h.scheduler);
    h.scheduler = nullptr;
}

} // namespace sorbex

// The GPU side of the pattern generator: batches of element instances in
// double-buffered mapped vertex buffers (one buffer set per walking thread),
// their flushes with the blend key of each batch, and the split of the walk
// onto idle workers through the context's parallel section. OpenGL is called
// only on the rendering thread; a worker with a full buffer posts it there.
#include "engine/passes/pattern_pass.h"

#include "engine/binary/byte_reader.h"
#include "engine/handle/engine_context.h"
#include "engine/handle/engine_handle.h"
#include "engine/gl/box_blur.h"
#include "engine/gl/vertex_buffers.h"
#include "engine/passes/processor_passes.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace sorbex {

namespace {

// Draws a pattern node by walking its tree on the rendering thread and, where the tree is deep
// enough, on workers too. pattern_pass scans the tree, acquires a target, lays down the background
// and maps the vertex buffers; the walk then hands each element to emit_instance, which fills the
// buffer of its batch. Full buffers are drawn during the walk, partly filled ones after the
// dispatch of the jobs. Threads share one pass_context but write to separate buffer sets, chosen
// by the slot in the walk state. Everything the walk reads must stay alive until that dispatch has
// returned.
constexpr uint32_t instance_bytes = sizeof(pattern_instance);
constexpr uint32_t batch_bytes = pattern_batch_instances * instance_bytes;
// Mapped batch memory of one pass, all buffer sets together.
constexpr uint64_t max_mapped_bytes = 256ull << 20;

// One batch of one set. While one buffer of the pair is being drawn, the other is mapped and
// filled; `mapped` is null whenever instances cannot be written, and `count` stays below
// pattern_batch_instances between calls of emit_instance.
struct batch_buffers {
    vertex_buffer* buffers[2] = {nullptr, nullptr};
    unsigned current = 0;
    uint8_t* mapped = nullptr;
    uint32_t count = 0;
};

struct pattern_job;

struct pass_context {
    gl_render_context* render = nullptr;
    engine_handle* handle = nullptr;
    pattern_record record;
    pattern_tree tree;
    pass_target target;
    bool grey = false;
    float roi0[4] = {0, 0, 0, 0};
    float sz[4] = {0, 0, 0, 0};
    std::vector<texture_view*> images;
    // Batches the scan did not find, and those of images without a view, keep -1, and
    // emit_instance drops their instances.
    std::vector<int32_t> batch_index; // batch number -> used index, or -1
    std::vector<unsigned> used;       // used batch numbers, ascending
    unsigned sets = 1;
    std::vector<batch_buffers> buffers; // set x used
    int32_t locations[builtin_program_count][3];
    parallel_section* section = nullptr;
    unsigned started = 0;
    std::vector<std::unique_ptr<pattern_job>> jobs; // started by the rendering thread
    std::atomic<uint32_t> visits{0};

    // Sets lie one after another: with 5 used batches, set 2 and index 3 give entry 13. `index` is
    // a position in `used`, not a batch number.
    batch_buffers& at(unsigned set, unsigned index) { return buffers[size_t(set) * used.size() + index]; }
};

struct pattern_job {
    // Must stay the first member: try_start gets the header's address and post_locked the job's,
    // and the two are equal only in this position.
    parallel_job_header header;
    pass_context* pass = nullptr;
    pattern_child children[3];
    unsigned count = 0;
    bool posted = false; // split off by a job: it waits until this is copied
};

struct flush_request {
    unsigned set = 0;
    unsigned index = 0;
};

uint32_t blend_key_of(bool grey, unsigned variant)
{
    if (grey)
        return variant ? 0x4u : 0x1u;
    return variant ? 0x5001u : 0x90011u;
}

// Bits 2 and 3 of the mode choose the sampling; mode 9, for example, gives 2 there and so filter
// 0x00. Mip levels are used for value 0 only.
sampler_desc image_sampler(unsigned mode, const gpu_texture& texture)
{
    sampler_desc s;
    s.wrap = 4;
    const unsigned sampling = (mode >> 2) & 3;
    s.filter = sampling == 2 ? 0x00 : 0x11;
    // All levels only where the image has them: a single-level texture with
    // a mip filter would sample as black.
    const bool mips = sampling == 0 && texture.desc.levels() > 1;
    s.mip_mode = mips ? 0 : 2;
    s.level = mips ? 255 : 0;
    return s;
}

int32_t uniform_location(pass_context& pass, const program_slot& slot, unsigned which)
{
    static const char* const names[3] = {"roi0", "sz", "gry"};
    // -2 means not asked yet. GL answers -1 for a name the program lacks; that answer is kept as
    // well, and glUniform calls ignore it.
    int32_t& location = pass.locations[slot.index][which];
    if (location == -2)
        location = glGetUniformLocation(slot.name, names[which]);
    return location;
}

void map_buffer(batch_buffers& b)
{
    vertex_buffer* buffer = b.buffers[b.current];
    glBindBuffer(GL_ARRAY_BUFFER, buffer->buffer);
    // Invalidating lets the driver hand out fresh storage instead of waiting for an earlier draw
    // that still reads this buffer. A failed mapping leaves `mapped` null, which callers test.
    b.mapped = static_cast<uint8_t*>(
        glMapBufferRange(GL_ARRAY_BUFFER, 0, batch_bytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT));
    b.count = 0;
}

// Splits the batch number back into program, image and mode. Batch 57 is 25 past the 32 shape
// slots, so it is image 1 (25 / 16) with mode 9 (25 % 16) and blend variant 1; batch 5 is shape 2,
// variant 1. When the program, view or uniform slot is not available, the batch is left out and
// the pass goes on.
void draw_batch(pass_context& pass, unsigned batch, vertex_buffer& buffer, uint32_t count)
{
    gl_render_context& render = *pass.render;
    gl_state_cache& state = *render.state;
    const bool image = batch >= pattern_shape_slots;
    const unsigned program = image ? 53 : pattern_shape_program(batch >> 1);
    program_slot* slot = get_program(*render.programs, 2, program);
    if (!slot)
        return;
    unsigned variant = batch & 1;
    texture_view* view = nullptr;
    unsigned mode = 0;
    if (image) {
        const unsigned imageIndex = (batch - pattern_shape_slots) / pattern_image_modes;
        mode = (batch - pattern_shape_slots) % pattern_image_modes;
        variant = mode & 1;
        view = imageIndex < pass.images.size() ? pass.images[imageIndex] : nullptr;
        if (!view || !prepare_uniform_slot(*slot))
            return;
    }
    bind_target(pass.target);
    state_use_program(state, slot->name);
    blend_state_apply(render, blend_key_of(pass.grey, variant));
    glUniform4fv(uniform_location(pass, *slot, 0), 1, pass.roi0);
    glUniform4fv(uniform_location(pass, *slot, 1), 1, pass.sz);
    glUniform1f(uniform_location(pass, *slot, 2), pass.grey ? 1.0f : 0.0f);
    if (image) {
        const program_layout& layout = layout_of(53);
        glUniform1i(layout.samplers[0], 0);
        state_active_texture(state, GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, view->texture->name);
        // The sampler is worked out per batch because two modes of one image can ask for different
        // filtering of the same texture.
        apply_sampler(GL_TEXTURE_2D, image_sampler(mode, *view->texture), view->texture->sampler);
        float channels[4];
        input_channel_vector(view->channel_mask, channels);
        write_uniform_vec(slot->ring_slot, layout.offsets[0], channels, 4);
        write_uniform_float(slot->ring_slot, layout.offsets[1], (mode & 2) ? 0.0f : 1.0f);
        bind_uniform_slot(*slot);
    }
    glBindVertexArray(buffer.vertex_array);
    // The vertex array was bound directly, so the cache is told; otherwise later code that relies
    // on it could skip a bind it needs.
    state.bound_vertex_array = buffer.vertex_array;
    glBindBuffer(GL_ARRAY_BUFFER, buffer.buffer);
    // The twelve floats of an instance are read as three vec4 attributes at byte offsets 0, 16 and
    // 32. The divisor of 1 advances them once per instance, so the three vertices of a triangle
    // see the same values.
    for (GLuint attribute = 0; attribute < 3; ++attribute) {
        glEnableVertexAttribArray(attribute);
        glVertexAttribPointer(attribute, 4, GL_FLOAT, GL_FALSE, GLsizei(instance_bytes),
                              reinterpret_cast<const void*>(uintptr_t(16 * attribute)));
        glVertexAttribDivisor(attribute, 1);
    }
    // The buffer may come from a pass with a longer layout.
    glDisableVertexAttribArray(3);
    glDrawArraysInstanced(GL_TRIANGLES, 0, 3, GLsizei(count));
}

// Draws what a batch buffer holds; with `remap` the other buffer of the pair
// is mapped for further instances.
void flush_batch(pass_context& pass, unsigned set, unsigned index, bool remap)
{
    batch_buffers& b = pass.at(set, index);
    // Null when mapping the second buffer failed earlier; there is then nothing to draw.
    if (!b.mapped)
        return;
    vertex_buffer* buffer = b.buffers[b.current];
    glBindBuffer(GL_ARRAY_BUFFER, buffer->buffer);
    // GL refuses to draw from a buffer that is still mapped this way, so the unmapping has to come
    // before draw_batch.
    glUnmapBuffer(GL_ARRAY_BUFFER);
    b.mapped = nullptr;
    if (b.count > 0)
        draw_batch(pass, pass.used[index], *buffer, b.count);
    b.count = 0;
    if (remap) {
        // Switching buffers lets the walk go on writing while the GPU may still be reading the one
        // just drawn.
        b.current ^= 1;
        map_buffer(b);
    }
}

void flush_posted(void* context, void* argument)
{
    const auto* request = static_cast<const flush_request*>(argument);
    flush_batch(*static_cast<pass_context*>(context), request->set, request->index, true);
}

// Appends an instance to the buffer of the calling thread's set. No lock is needed for `count`, as
// a set is written by the one thread that owns its slot.
void emit_instance(void* context, const pattern_walk_state& state, unsigned batch, const pattern_instance& instance)
{
    pass_context& pass = *static_cast<pass_context*>(context);
    if (batch >= pass.batch_index.size() || pass.batch_index[batch] < 0 || state.slot >= pass.sets)
        return;
    const unsigned index = unsigned(pass.batch_index[batch]);
    batch_buffers& b = pass.at(state.slot, index);
    if (!b.mapped)
        return;
    std::memcpy(b.mapped + size_t(b.count) * instance_bytes, &instance, instance_bytes);
    // Flushing as soon as instance 5460 is stored keeps the next write inside the mapped range.
    if (++b.count < pattern_batch_instances)
        return;
    if (state.slot == 0) {
        flush_batch(pass, 0, index, true);
    } else {
        // The request lives on this stack frame, and the next instance of the batch goes through
        // the pointer the flush replaces, so the worker may go on only after flush_posted has run.
        flush_request request{state.slot, index};
        pass.section->post(parallel_run_here, &request);
    }
}

// Offers children to an idle worker. True makes the caller skip all the children it offered, and a
// job holds three, so no more than three may be offered at once. On false the caller walks them
// itself.
bool split_children(void* context, const pattern_walk_state& parent, const pattern_child* children, unsigned count)
{
    pass_context& pass = *static_cast<pass_context*>(context);
    parallel_section* section = pass.section;
    if (!section || count == 0 || section->idle_workers() == 0)
        return false;
    auto fill = [&](pattern_job& job) {
        job.pass = &pass;
        job.count = std::min(count, 3u);
        for (unsigned i = 0; i < job.count; ++i)
            job.children[i] = children[i];
    };
    // The rendering thread must not wait for a worker to pick the job up, so the job is allocated
    // and kept in `jobs` until the pass ends. `started` is what dispatch is later told to expect.
    if (parent.slot == 0) {
        auto job = std::make_unique<pattern_job>();
        fill(*job);
        if (!section->try_start(&job->header))
            return false;
        ++pass.started;
        pass.jobs.push_back(std::move(job));
        return true;
    }
    // A worker keeps the job on its own stack instead. That holds only because `posted` makes
    // pattern_tile_job copy the job and report it taken before using it.
    pattern_job job;
    fill(job);
    job.posted = true;
    std::lock_guard<std::mutex> guard(section->lock);
    // Asked again under the lock, since another thread may have claimed the last idle worker after
    // the first test.
    if (section->idle_workers() == 0)
        return false;
    section->post_locked(parallel_split, &job);
    // A frame in the header shows that a worker was assigned; without one the children stay with
    // this thread.
    return job.header.frame != nullptr;
}

// Walks siblings in order, first offering those still to come. With three children, 1 and 2 are
// offered before child 0 is walked; if they are taken, this thread ends after child 0, else child
// 2 alone is offered before child 1.
void walk_children(pass_context& pass, pattern_child* children, unsigned count, evaluation_frame* frame, unsigned slot)
{
    const pattern_sink sink{emit_instance, pass.section ? split_children : nullptr, &pass};
    for (unsigned i = 0; i < count; ++i) {
        // Split-off children arrive with the frame and slot of the thread that made them; keeping
        // these would let two threads write to one buffer set.
        children[i].state.frame = frame;
        children[i].state.slot = slot;
    }
    for (unsigned i = 0; i < count; ++i) {
        const unsigned rest = count - i - 1;
        // Below split_depth the subtrees have few levels left, so they are not offered here. A
        // scan depth of 9 gives a split depth of 4.
        if (rest > 0 && sink.split && children[i].state.depth <= pass.tree.split_depth &&
            split_children(&pass, children[i].state, children + i + 1, rest)) {
            pattern_walk_tree(pass.tree, children[i].offset, children[i].state, sink);
            return;
        }
        pattern_walk_tree(pass.tree, children[i].offset, children[i].state, sink);
    }
}

// Chooses the batches the scan found and maps a buffer pair per batch and set.
bool prepare_batches(pass_context& pass, const pattern_scan_result& scan, vertex_buffer_pool& pool)
{
    const unsigned imageCount = unsigned(pass.images.size());
    pass.batch_index.assign(pattern_shape_slots + size_t(imageCount) * pattern_image_modes, -1);
    for (unsigned s = 0; s < pattern_shape_slots; ++s)
        if (scan.shape_slots & (1u << s))
            pass.used.push_back(s);
    for (unsigned image = 0; image < imageCount; ++image) {
        // Images from 256 on have no entry of their own in the scan result, so they get only the
        // modes used with an index from the parameters.
        const unsigned modes = scan.all_image_modes | (image < 256 ? scan.image_modes[image] : 0u);
        for (unsigned mode = 0; mode < pattern_image_modes; ++mode)
            if ((modes & (1u << mode)) && pass.images[image])
                pass.used.push_back(pattern_image_batch(image, mode));
    }
    for (size_t i = 0; i < pass.used.size(); ++i)
        pass.batch_index[pass.used[i]] = int32_t(i);
    const uint64_t perSet = uint64_t(pass.used.size()) * 2 * batch_bytes;
    // One set needs two buffers of 262080 bytes per used batch, so up to 512 batches fit into the
    // limit; with 513 nothing but the background is drawn.
    if (perSet > max_mapped_bytes)
        return false;
    // Gives up worker sets rather than the drawing: 32 used batches take 16773120 bytes per set,
    // so 33 sets shrink to 16. The caller starts the section with the reduced number.
    while (pass.sets > 1 && perSet * pass.sets > max_mapped_bytes)
        --pass.sets;
    pass.buffers.assign(size_t(pass.sets) * pass.used.size(), batch_buffers());
    for (batch_buffers& b : pass.buffers) {
        for (vertex_buffer*& buffer : b.buffers) {
            buffer = vertex_buffer_acquire(pool, pattern_batch_instances, instance_bytes);
            // A failure here leaves some entries acquired or mapped; pattern_pass calls
            // release_batches after a failed preparation too.
            if (!buffer)
                return false;
        }
        map_buffer(b);
        if (!b.mapped)
            return false;
    }
    return true;
}

void release_batches(pass_context& pass, vertex_buffer_pool& pool)
{
    for (batch_buffers& b : pass.buffers) {
        // Still mapped only if the final flush did not reach it, as after a failed preparation.
        // Buffers go back to the pool unmapped, so its next user can map or draw them.
        if (b.mapped) {
            glBindBuffer(GL_ARRAY_BUFFER, b.buffers[b.current]->buffer);
            glUnmapBuffer(GL_ARRAY_BUFFER);
            b.mapped = nullptr;
        }
        for (vertex_buffer*& buffer : b.buffers) {
            vertex_buffer_release(pool, buffer);
            buffer = nullptr;
        }
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Looks in the node's own input slots first and falls back to the result table; a slot with the
// index decides even when its pointer is null.
texture_view* view_of_node(const scheduler_node& node, const node_pass_state& state, uint32_t index)
{
    for (const scheduler_input& input : node.inputs)
        if (input.kind == input_slot_result && input.index == index)
            return static_cast<texture_view*>(input.pointer);
    return state.results ? state.results[index].view : nullptr;
}

// The CPU records of the native image inputs, made with the pixel
// processors' reader and freed with the pass; functions of the tree find
// them through their frame.
class native_images {
public:
    native_images(node_pass_state& state, const scheduler_node& node, const pattern_record& record)
        : state_(state)
    {
        if (record.native_image_count == 0)
            return;
        // The processor record counts inputs in 16 bits, so 65536 would turn into 0.
        if (record.native_image_count > 0xFFFF || !state.handle) {
            ok_ = false;
            return;
        }
        // The pattern's image list is dressed up as a processor node so that native_state_alloc
        // can read it. `inputs_` points into `record_`, which is why both are members and the
        // class cannot be copied.
        record_.header = record.header;
        record_.input_count = uint16_t(record.native_image_count);
        record_.input_list = record.native_images;
        inputs_.params = reinterpret_cast<uint8_t*>(&record_);
        for (unsigned i = 0; i < 3 && i < record.native_image_count; ++i) {
            const uint32_t index = read_u32(record.native_images + 4 * i);
            inputs_.inputs[i] = {input_slot_result, index, view_of_node(node, state, index)};
        }
        records_ = native_state_alloc(state, inputs_, state.handle->render_frame, ok_);
    }
    ~native_images()
    {
        if (records_)
            native_state_free(*state_.context, inputs_, records_, state_.handle->render_frame);
    }
    native_images(const native_images&) = delete;
    native_images& operator=(const native_images&) = delete;

    bool ok() const { return ok_; }

private:
    node_pass_state& state_;
    processor_record record_;
    scheduler_node inputs_;
    native_image_record* records_ = nullptr;
    bool ok_ = true;
};

// Background from input 0 or the background colour.
void fill_background(pass_context& pass, const scheduler_node& node)
{
    texture_view* input = (pass.record.flags & pattern_background_input) ? resolve_input(node, 0) : nullptr;
    if (input) {
        pass_input source;
        source.sampler = sampler_desc{0, 0x11, 2, 0, {0, 0, 0, 0}};
        source.view = input;
        source.state = pass.render->state;
        // Channels are matched to the target's colour mask, since the input may store its data in
        // a different channel.
        remap_channel_vector(input->channel_mask, pass.target.colour_mask, source.channels);
        pass.target.flags |= target_skip_mips;
        if (transformed_copy(*pass.render, pass.target, source, nullptr))
            return;
        pass.target.flags &= ~target_skip_mips;
    }
    bind_target(pass.target);
    const float* c = (pass.record.flags & pattern_background_input) ? nullptr : pass.record.background;
    glClearColor(c ? c[0] : 0.0f, c ? c[1] : 0.0f, c ? c[2] : 0.0f, c ? c[3] : 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

} // namespace

void pattern_tile_job(pool_item* item)
{
    // Copied before anything else: a posted job lies on the stack of the worker that split it off,
    // and that worker may leave once taken() is called. The original must not be touched
    // afterwards.
    pattern_job job = *static_cast<const pattern_job*>(item->argument);
    pass_context& pass = *job.pass;
    if (job.posted)
        pass.section->taken();
    evaluation_frame* frame = job.header.frame;
    const engine_handle& handle = *pass.handle;
    const size_t slots = handle.binary.value_slots;
    // Functions evaluated in the tree read their values through the frame, so the worker's frame
    // gets the rendering thread's values; 20 slots are 80 bytes.
    if (frame->value_area && handle.render_frame.value_area)
        std::memcpy(frame->value_area, handle.render_frame.value_area, slots * 4);
    frame->images = handle.render_frame.images;
    frame->image_count = handle.render_frame.image_count;
    // Set 0 belongs to the rendering thread, so worker slot 0 writes to set 1.
    walk_children(pass, job.children, job.count, frame, job.header.worker_slot + 1);
    // The records go with the pass; leave no address of them behind.
    frame->images = nullptr;
    frame->image_count = 0;
    // Entries 14 and 15 exist only in an area of at least 16 slots.
    if (frame->value_area && slots > 15)
        frame->value_area[14] = frame->value_area[15] = 0;
    // Has to come last: once the rendering thread hears of it, it may flush the buffers and free
    // the pass.
    pass.section->post(parallel_finished, &job);
}

texture_view* pattern_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target)
{
    if (!state.context || !state.handle || !node.params)
        return nullptr;
    engine_context& context = *state.context;
    engine_handle& handle = *state.handle;
    gl_render_context& render = context.gl.render;

    auto pass = std::make_unique<pass_context>();
    pass->render = &render;
    pass->handle = &handle;
    std::memcpy(&pass->record, node.params, sizeof pass->record);
    const pattern_record& record = pass->record;
    pass->grey = (record.header.kind & 1) == 0;
    // Marks each location as not asked yet for uniform_location.
    for (auto& program : pass->locations)
        program[0] = program[1] = program[2] = -2;

    // Images and their views; a missing view leaves its elements undrawn.
    pass->images.resize(record.image_count, nullptr);
    for (uint32_t i = 0; i < record.image_count && record.images; ++i)
        pass->images[i] = view_of_node(node, state, read_u32(record.images + 4 * i));
    // Declared here so that it lives to the end of the pass: workers copy the image pointer out of
    // the render frame and use it until dispatch returns.
    const native_images cpuImages(state, node, record);
    if (!cpuImages.ok())
        return nullptr;

    pattern_tree& tree = pass->tree;
    tree.base = handle.constant_data;
    tree.size = handle.binary.code.constant_data_size;
    tree.code = &handle.code;
    tree.image_count = record.image_count;
    tree.level_factor = record.level_factor == 0.0f ? 1.0f : record.level_factor;
    std::memcpy(tree.range_b, record.range_b, sizeof tree.range_b);
    tree.tiling = record.tiling;
    tree.cull = (record.flags & pattern_cull) != 0;
    tree.visits = &pass->visits;
    // Offset 0 stands for "no tree", and the node then shows just its background.
    const uint32_t root = record.tree && tree.base ? uint32_t(record.tree - tree.base) : 0;
    const pattern_scan_result scan = pattern_scan(tree, root);
    const float w0 = pattern_root_opacity(scan.depth, record.level_factor, record.intensity);
    tree.split_depth = pattern_split_depth(scan.depth);

    // Workers for splitting: none with one usable member or a shallow tree.
    unsigned workers = 0;
    const unsigned usable = usable_worker_count(handle);
    // A depth of 5 or less gives a split depth of 0, which leaves hardly anything to share out.
    // With 8 usable workers, 8 pool members and 8 frames, 7 workers are taken and 8 sets wanted.
    if (usable > 1 && scan.depth > 5 && context.pool.size() > 1) {
        workers = std::min({usable, 32u, context.pool.size() - 1});
        evaluation_frame* frames = handle_worker_frames(handle);
        workers = frames ? std::min(workers, handle.worker_frame_count - 1) : 0;
    }
    pass->sets = 1 + workers;

    // The target: float while drawing, with blending.
    texture_desc drawDesc = target;
    const unsigned component = (target.format >> 3) & 3;
    // Components 1 and 2 are drawn in component 3 and converted at the end; format 0x09, for
    // instance, becomes 0x19. The others are drawn straight into the node's format.
    const bool raised = component == 1 || component == 2;
    if (raised)
        drawDesc.format = uint8_t((target.format & 0x07) | 0x18);
    drawDesc.usage = uint8_t(drawDesc.usage | 0x20);
    // The draws sample these views, and GL leaves the result undefined when a texture is read
    // while it is being drawn to, so the target must not reuse one of them.
    std::vector<texture_view*> exclusions;
    for (texture_view* view : pass->images)
        if (view)
            exclusions.push_back(view);
    if (texture_view* background = resolve_input(node, 0))
        exclusions.push_back(background);
    if (!acquire_pass_target(pass->target, render, drawDesc, exclusions.data(), unsigned(exclusions.size())))
        return nullptr;
    apply_node_region(pass->target, record.header);
    fill_background(*pass, node);

    const float spanX = record.range_a[1] - record.range_a[0];
    const float spanY = record.range_a[3] - record.range_a[2];
    const float width = float(1u << target.log2_width), height = float(1u << target.log2_height);
    // Range minimum and the factors that stretch the range over the 2-unit width of clip space;
    // the range 0 to 1 gives 0, 0, 2, 2.
    const float roi0[4] = {record.range_a[0], record.range_a[2], 2.0f / spanX, 2.0f / spanY};
    // Pixels per pattern unit, then units per pixel. A 256-pixel width over a range of 0 to 2
    // gives 128 and 1/128.
    const float sz[4] = {width / spanX, height / spanY, spanX / width, spanY / height};
    std::memcpy(pass->roi0, roi0, sizeof roi0);
    std::memcpy(pass->sz, sz, sizeof sz);

    vertex_buffer_pool& pool = context.gl.vertex_buffers;
    // With a root opacity of 0 or no element in the tree, the buffers are not even acquired.
    if (root != 0 && scan.any_element && w0 != 0.0f) {
        if (prepare_batches(*pass, scan, pool) && !pass->used.empty()) {
            if (pass->sets > 1) {
                pass->section = &context.parallel;
                pass->section->begin(context.pool, pass->sets - 1, handle.worker_frames, pattern_tile_job,
                                     flush_posted, pass.get(), tree.split_depth);
            }
            pattern_child rootChild;
            rootChild.offset = root;
            rootChild.state.random = record.seed;
            rootChild.state.opacity = w0;
            walk_children(*pass, &rootChild, 1, &handle.render_frame, 0);
            // Flushes posted by workers are served from here. The loop below unmaps the buffers of
            // all sets, so it may start only when no job writes to them any more.
            if (pass->section)
                pass->section->dispatch(pass->started);
            // The remainders are drawn batch by batch across all sets, shapes before images,
            // whichever thread produced them.
            for (unsigned index = 0; index < pass->used.size(); ++index)
                for (unsigned set = 0; set < pass->sets; ++set)
                    flush_batch(*pass, set, index, false);
        }
        release_batches(*pass, pool);
    }

    finish_target(pass->target);
    texture_view* result = pass->target.view;
    if (!raised)
        return fix_target_usage(render, target, result);
    // Back to the node's own format.
    pass_target copy;
    if (!acquire_pass_target(copy, render, target, nullptr, 0)) {
        texture_pool_release(*render.textures, result);
        return nullptr;
    }
    // The copy keeps to the same region as the drawing.
    std::memcpy(copy.scissor, pass->target.scissor, sizeof copy.scissor);
    const bool copied = draw_copy_pass(render, copy, *result->texture, result->channel_mask, nullptr, nullptr);
    // Released only after the copy has read it, and on the failed path too; from here on
    // `copy.view` is the one view left to hand over or release.
    texture_pool_release(*render.textures, result);
    if (!copied) {
        texture_pool_release(*render.textures, copy.view);
        return nullptr;
    }
    return fix_target_usage(render, target, copy.view);
}

} // namespace sorbex

/*
 * Runs the two kinds of processor node. A value processor runs one bytecode function once and
 * copies the result words out. A pixel processor decodes its program record from the constant data
 * block, then draws with a GPU program whose uniforms are looked up by generated names; when no
 * program slot can be had, the record's bytecode offset goes to the CPU path instead. Value
 * processors work through the handle's render_frame, and the GPU path reads its parameters from
 * the same value area. Image records attached to a frame by native_state_alloc must be given back
 * through native_state_free with the same node.
 */
#include "engine/passes/processor_passes.h"

#include "engine/binary/byte_reader.h"
#include "engine/handle/engine_handle.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace sorbex {

namespace {

// The view of image input i: the first three come through the scheduler's
// input slots (which follow links and inlined nodes), the others straight
// from the result table.
texture_view* input_view(const node_pass_state& state, const scheduler_node& node, const processor_record& r,
                         unsigned i)
{
    if (i < 3)
        return resolve_input(node, i);
    if (!state.results || !state.handle || !r.input_list)
        return nullptr;
    // The index comes from the binary, so it is checked against node_count before it selects a
    // result. A bad index and a node without a view both give null, which both callers treat as a
    // failure.
    const uint32_t index = read_u32(r.input_list + 4 * size_t(i));
    return index < state.handle->binary.node_count ? state.results[index].view : nullptr;
}

void write_float(uint32_t* area, unsigned slot, float value)
{
    // Copies the bit pattern without converting it: 1.0f is stored as the word 0x3F800000.
    std::memcpy(&area[slot], &value, 4);
}

void write_records_address(evaluation_frame& frame, const native_image_record* records)
{
    // Widened to 64 bits so that the address fills two slots whatever the pointer size; the copy
    // goes through memcpy because an array of 32-bit words promises only 4-byte alignment.
    const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(records));
    std::memcpy(&frame.value_area[image_records_slot], &address, sizeof address);
}

// OpenGL 3 has unsigned integer uniforms; older contexts cannot take the
// seed, so their nodes go to the CPU path.
bool has_unsigned_uniforms()
{
    // epoxy reports ten times the major version plus the minor, so 30 stands for 3.0.
    return epoxy_gl_version() >= 30;
}

// Input views of a GPU draw: on the stack for the usual few inputs.
class input_views {
public:
    // Up to 16 inputs use the local array; 17 would allocate 17 pointers. When that allocation
    // fails get() returns null, so it has to be tested before the views are filled in.
    input_views(const engine_context& context, unsigned count) : m_context(context), m_views(m_local)
    {
        if (count > local_count) {
            m_views = static_cast<texture_view**>(engine_allocate(context, sizeof(texture_view*) * count, 16));
            m_heap = m_views != nullptr;
        }
    }
    ~input_views()
    {
        // m_heap is set only after a successful allocation, so neither the local array nor a
        // failed request is released.
        if (m_heap)
            engine_release(m_context, m_views);
    }
    // A copy would release the heap array twice, or point into the local array of another object.
    input_views(const input_views&) = delete;
    input_views& operator=(const input_views&) = delete;

    texture_view** get() const { return m_views; }

private:
    static constexpr unsigned local_count = 16;
    const engine_context& m_context;
    texture_view* m_local[local_count] = {};
    texture_view** m_views;
    bool m_heap = false;
};

// The call of the parameter's type code, count 1; other codes set nothing.
void set_parameter_uniform(int32_t location, uint32_t type, const uint32_t* values)
{
    const float* f = reinterpret_cast<const float*>(values);
    const auto* i = reinterpret_cast<const GLint*>(values);
    // The high byte picks the element type (1 float, 2 unsigned, 3 signed) and the low byte the
    // component count, so 0x203 sends three unsigned words.
    switch (type) {
    case 0x101: glUniform1fv(location, 1, f); break;
    case 0x102: glUniform2fv(location, 1, f); break;
    case 0x103: glUniform3fv(location, 1, f); break;
    case 0x104: glUniform4fv(location, 1, f); break;
    case 0x201: glUniform1uiv(location, 1, values); break;
    case 0x202: glUniform2uiv(location, 1, values); break;
    case 0x203: glUniform3uiv(location, 1, values); break;
    case 0x204: glUniform4uiv(location, 1, values); break;
    case 0x301: glUniform1iv(location, 1, i); break;
    case 0x302: glUniform2iv(location, 1, i); break;
    case 0x303: glUniform3iv(location, 1, i); break;
    case 0x304: glUniform4iv(location, 1, i); break;
    default: break;
    }
}

bool is_parameter_type(uint32_t type)
{
    // Type 0x103 splits into group 1 and count 3 and passes; 0x105 fails on its count and 0x1103
    // on its group, 0x11. The caller relies on the count for its bounds test.
    const uint32_t group = type >> 8, count = type & 0xFF;
    return group >= 1 && group <= 3 && count >= 1 && count <= 4;
}

} // namespace

bool read_processor_program(const uint8_t* constants, size_t size, uint32_t offset, processor_program& out)
{
    // After a failure the counts may already be filled in while the pointers are still null, so
    // only the return value tells whether the record can be used.
    out = processor_program{};
    if (!constants || !range_fits(offset, 32, size))
        return false;
    const uint8_t* p = constants + offset;
    out.flags = read_u32(p);
    out.parameter_count = read_u32(p + 4);
    out.input_count = read_u32(p + 8);
    for (unsigned i = 0; i < 4; ++i)
        out.key[i] = read_u32(p + 12 + 4 * i);
    // The length counts the text alone. With length 5 the length word, text and zero byte take 10
    // bytes, padded to 12, so the descriptors start at offset + 40.
    const uint32_t length = read_u32(p + 28);
    // The text, its zero byte and the padding to a multiple of four.
    const uint64_t next = uint64_t(offset) + 28 + ((uint64_t(length) + 8) & ~uint64_t(3));
    // One word per parameter, one per input and one for the fall-back offset. The sum is 64-bit
    // because a count of 0x40000000 times 4 would wrap to 0 in 32 bits and pass the range check.
    const uint64_t tail = 4 * uint64_t(out.parameter_count) + 4 * uint64_t(out.input_count) + 4;
    if (!range_fits(uint64_t(offset) + 32, length, size) || !range_fits(next, tail, size))
        return false;
    out.text_record = p + 28;
    // The record begins at its length word, hence the 4 extra bytes; the zero byte after the text
    // is not counted.
    out.text_record_bytes = size_t(length) + 4;
    out.parameters = constants + next;
    out.inputs = out.parameters + 4 * size_t(out.parameter_count);
    out.fallback_offset = read_u32(out.inputs + 4 * size_t(out.input_count));
    return true;
}

void graph_uniform_name(char letter, unsigned index, char out[6])
{
    // Six bytes hold the letter, four digits and the final zero. The mask keeps a larger index
    // from needing a fifth digit, but 0x10000 would then get the name of index 0.
    std::snprintf(out, 6, "%c%04X", letter, index & 0xFFFFu);
}

// Example: 4 channels, 1024 by 1024 pixels and 6 workers. A row takes 16384 bytes, so a band has 2
// rows; 6 workers round down to 4 jobs, and each job gets 128 consecutive bands: 4 * 128 * 2 =
// 1024 rows.
band_layout processor_band_layout(unsigned channels, unsigned log2Width, unsigned log2Height,
                                  unsigned usableWorkers)
{
    band_layout layout;
    layout.row_bytes = uint32_t(4 * channels) << log2Width;
    unsigned log2Row = 0;
    while ((uint64_t(1) << (log2Row + 1)) <= layout.row_bytes)
        ++log2Row;
    // A band holds at most 32 KiB when a row fits in 32 KiB.
    const unsigned rowLimit = log2Row < 15 ? log2Row : 15;
    // Because rowLimit stops at 15, the unsigned subtraction cannot wrap, and a row of 64 KiB
    // still gives a band of one row. The height caps the band for small images.
    layout.log2_band_rows = std::min(15 - rowLimit, log2Height);
    unsigned log2Workers = 0;
    // Rounds down to a power of two; 0 or 1 usable workers give a single job.
    while ((2u << log2Workers) <= usableWorkers)
        ++log2Workers;
    // There are never more jobs than bands, which also keeps the subtraction for log2_job_bands
    // from going below zero.
    layout.log2_jobs = std::min(log2Height - layout.log2_band_rows, log2Workers);
    layout.log2_job_bands = log2Height - layout.log2_band_rows - layout.log2_jobs;
    return layout;
}

bool is_value_processor(const uint8_t* params)
{
    return params && read_record<processor_record>(params).output_count > 0;
}

native_image_record* native_state_alloc(node_pass_state& state, const scheduler_node& node, evaluation_frame& frame,
                                        bool& ok)
{
    ok = true;
    const processor_record r = read_record<processor_record>(node.params);
    // Cleared before anything can fail, so that a program run without images cannot find the
    // address of an array from an earlier run.
    write_records_address(frame, nullptr);
    frame.images = nullptr;
    frame.image_count = 0;
    if (r.input_count == 0)
        return nullptr;
    const engine_context& context = *state.context;
    auto* records = static_cast<native_image_record*>(
        engine_allocate(context, sizeof(native_image_record) * r.input_count, 16));
    if (!records) {
        ok = false;
        return nullptr;
    }
    // native_state_free walks all input_count records even when the read-back stopped at the
    // second of five, so each one has to be constructed before the first read-back.
    for (unsigned i = 0; i < r.input_count; ++i)
        new (&records[i]) native_image_record();
    gl_render_context& render = state.context->gl.render;
    for (unsigned i = 0; i < r.input_count && ok; ++i) {
        const texture_view* view = input_view(state, node, r, i);
        if (!view) {
            ok = false;
            break;
        }
        // A one-channel view is read as that channel alone.
        const unsigned mask = view_channel_count(*view) == 1 ? view->channel_mask : 15u;
        cpu_image_output pixels;
        if (!output_read_back(render, *view, mask, pixels)) {
            ok = false;
            break;
        }
        // The record takes over the memory of the read-back; native_state_free releases it.
        records[i].pixels = static_cast<const uint8_t*>(pixels.memory);
        records[i].width = 1u << pixels.log2_width;
        records[i].height = 1u << pixels.log2_height;
        records[i].format = pixels.format;
        records[i].row_pitch = uint64_t(bytes_per_unit(pixels.format)) * records[i].width;
    }
    if (!ok) {
        // frame.images is still null here, so this call releases memory and leaves the frame as it
        // was cleared above.
        native_state_free(context, node, records, frame);
        return nullptr;
    }
    // The frame gets the array only after every record is filled, so a program never sees a partly
    // filled one.
    write_records_address(frame, records);
    frame.images = records;
    frame.image_count = r.input_count;
    return records;
}

void native_state_free(const engine_context& context, const scheduler_node& node, native_image_record* records,
                       evaluation_frame& frame)
{
    // The reference is dropped only when the frame still points at this very array; another array
    // set in the meantime stays attached.
    if (frame.images == records) {
        frame.images = nullptr;
        frame.image_count = 0;
        write_records_address(frame, nullptr);
    }
    if (!records)
        return;
    const processor_record r = read_record<processor_record>(node.params);
    // The count is read from the node again, so the node must be the one the records were made
    // for.
    for (unsigned i = 0; i < r.input_count; ++i)
        engine_release(context, const_cast<uint8_t*>(records[i].pixels));
    engine_release(context, records);
}

// The destination keeps its old contents when an input cannot be read back or the function reports
// failure.
void value_processor_run(node_pass_state& state, const scheduler_node& node, uint32_t* destination)
{
    engine_handle& h = *state.handle;
    evaluation_frame& frame = h.render_frame;
    const processor_record r = read_record<processor_record>(node.params);
    frame.seed = r.seed;
    bool ok = false;
    native_image_record* records = native_state_alloc(state, node, frame, ok);
    if (!ok)
        return;
    // There is no pixel to evaluate, so the position is fixed at the origin instead of whatever
    // the shared value area held before.
    write_float(frame.value_area, pixel_x_slot, 0.0f);
    write_float(frame.value_area, pixel_y_slot, 0.0f);
    if (run_function(h.code, frame, r.function_offset)) {
        // The node's result holds four words; no numeric output needs more.
        const uint32_t count = r.output_count < 4 ? r.output_count : 4;
        std::memcpy(destination, frame.result, count * sizeof(uint32_t));
    }
    native_state_free(*state.context, node, records, frame);
}

// The early null returns all come before bind_target, so an unreadable record, an input without a
// view or a missing target ends the pass before it binds or draws anything.
texture_view* pixel_processor_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target)
{
    engine_handle& h = *state.handle;
    engine_context& context = *state.context;
    gl_render_context& render = context.gl.render;
    const processor_record r = read_record<processor_record>(node.params);
    processor_program program;
    if (!read_processor_program(h.constant_data, h.binary.code.constant_data_size, r.function_offset, program))
        return nullptr;

    program_slot* slot = nullptr;
    if (has_unsigned_uniforms())
        slot = graph_program_get(context.graph_programs, context.small_objects, *render.programs, program.key,
                                 program.text_record, program.text_record_bytes);
    // An older context and a program that could not be obtained end up here alike; the fall-back
    // offset comes from the record already decoded.
    if (!slot)
        return pixel_processor_cpu(state, node, target, program.fallback_offset);

    input_views views(context, r.input_count);
    if (!views.get())
        return nullptr;
    for (unsigned i = 0; i < r.input_count; ++i) {
        views.get()[i] = input_view(state, node, r, i);
        if (!views.get()[i])
            return nullptr;
    }
    pass_target pass;
    if (!acquire_pass_target(pass, render, target, views.get(), r.input_count))
        return nullptr;
    bind_target(pass);
    gl_state_cache& glState = *render.state;
    // The glUniform calls below write to the program in use, so this has to come before them.
    state_use_program(glState, slot->name);

    GLint maxUnits = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &maxUnits);
    char name[6];
    unsigned unit = 0;
    for (unsigned i = 0; i < r.input_count; ++i) {
        texture_view& view = *views.get()[i];
        // The node may have more inputs than the program record describes; the extra ones get
        // descriptor 0. The low two bits are the kind and bit 2 asks for the channel mask: 7 means
        // kind 3 plus the mask.
        const uint32_t descriptor = i < program.input_count ? read_u32(program.inputs + 4 * size_t(i)) : 0;
        const unsigned kind = descriptor & 3;
        graph_uniform_name('s', i, name);
        const GLint sampler = glGetUniformLocation(slot->name, name);
        // Units are handed out only to samplers that the linked program really uses, so if input 0
        // has none, input 1 takes unit 0.
        if (sampler != -1 && GLint(unit) < maxUnits) {
            glUniform1i(sampler, GLint(unit));
            // glBindTexture acts on the active unit, so the unit is chosen first, with the same
            // number the sampler uniform was given.
            state_active_texture(glState, GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, view.texture->name);
            sampler_desc sampling;
            sampling.wrap = 3;
            sampling.mip_mode = 2;
            sampling.level = 0;
            sampling.filter = kind == 1 ? 0x00 : 0x11;
            apply_sampler(GL_TEXTURE_2D, sampling, view.texture->sampler);
            ++unit;
        }
        if (descriptor & 4) {
            graph_uniform_name('g', i, name);
            const GLint location = glGetUniformLocation(slot->name, name);
            if (location != -1) {
                // A channel mask of 5 (binary 0101) becomes (1, 0, 1, 0).
                float mask[4];
                for (unsigned c = 0; c < 4; ++c)
                    mask[c] = (view.channel_mask >> c) & 1 ? 1.0f : 0.0f;
                glUniform4fv(location, 1, mask);
            }
        }
        if (kind == 3) {
            graph_uniform_name('z', i, name);
            const GLint location = glGetUniformLocation(slot->name, name);
            if (location != -1) {
                const float w = float(1u << view.texture->desc.log2_width);
                const float hgt = float(1u << view.texture->desc.log2_height);
                // A 1024 by 512 texture gives (1024, 512, 1/1024, 1/512); both sides are powers of
                // two, so the reciprocals are exact.
                const float size[4] = {w, hgt, 1.0f / w, 1.0f / hgt};
                glUniform4fv(location, 1, size);
            }
        }
    }
    if (program.flags & program_has_seed) {
        const GLint location = glGetUniformLocation(slot->name, "useed");
        // The unsigned call is available here, because a slot is requested only when
        // has_unsigned_uniforms() holds.
        if (location != -1)
            glUniform1ui(location, r.seed);
    }
    const uint32_t* values = h.render_frame.value_area;
    // Stops at 0xFFFF because the name has four digits: index 0x10000 would overwrite the uniform
    // of parameter 0.
    for (uint32_t i = 0; i < program.parameter_count && i <= 0xFFFF; ++i) {
        const uint32_t descriptor = read_u32(program.parameters + 4 * size_t(i));
        const uint32_t valueSlot = descriptor & 0xFFFF, type = descriptor >> 16;
        // Descriptor 0x01030008 reads three floats from slots 8 to 10 and so needs value_slots of
        // at least 11. A descriptor that fails is skipped, and the others are still set.
        if (!is_parameter_type(type) || valueSlot + (type & 0xFF) > h.binary.value_slots)
            continue;
        graph_uniform_name('u', i, name);
        const GLint location = glGetUniformLocation(slot->name, name);
        if (location != -1)
            set_parameter_uniform(location, type, values + valueSlot);
    }
    draw_triangle(glState);
    finish_target(pass);
    // Callers get the view that fix_target_usage hands back, which is why pass.view is not
    // returned directly.
    return fix_target_usage(render, target, pass.view);
}

} // namespace sorbex

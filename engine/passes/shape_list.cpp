/*
 * Draws lists of byte-coded commands: strips of vertices, solid fills, gradient definitions and
 * gradient fills. One walker checks the bounds and hands out the commands; it runs first with an
 * empty visitor to validate the whole list and then with a visitor that draws. Fill commands only
 * change the current fill, which later strips read, and gradients are numbered in the order of
 * their definition. When a caller brings its own program, the fills in the list are passed over
 * and each strip is drawn with that program and one vector value.
 */
#include "engine/passes/shape_pass.h"

#include "engine/binary/byte_reader.h"
#include "engine/handle/engine_context.h"
#include "engine/gl/lookup_tables.h"
#include "engine/binary/linked_binary.h"

#include <epoxy/gl.h>

#include <cstring>
#include <vector>

namespace sorbex {

namespace {

// Opcode 1 is a triangle strip, 2 a line strip, 3 a solid fill, 4 a gradient definition and 5 a
// gradient fill. `at` points at the opcode byte inside the binary, so the bytes must outlive the
// walk; count stays 0 for opcodes 3 and 5.
struct shape_command {
    uint8_t opcode = 0;
    const uint8_t* at = nullptr;
    uint32_t count = 0; // vertices (1, 2) or keys (4)
};

// Hands every command up to opcode 0 to `visit`, after checking that it lies
// inside the list's bytes and, for a gradient fill, that its gradient was
// defined before. Every command moves on by at least 4 bytes, so the walk
// ends within the binary whatever the bytes say.
template <typename Visit>
uint32_t walk_shape_list(const shape_list& list, Visit&& visit)
{
    // A null list is valid and empty.
    if (!list.data)
        return shape_list_ok;
    size_t at = 0;
    uint32_t gradients = 0;
    for (;;) {
        // Cannot wrap: a command is stepped over only after its size was found to fit in what was
        // left.
        const size_t left = list.bytes - at;
        if (left < 4)
            return shape_list_past_end;
        shape_command command;
        command.at = list.data + at;
        command.opcode = command.at[0];
        uint64_t size = 0;
        switch (command.opcode) {
        case 0:
            return shape_list_ok;
        case 1:
        case 2:
        case 4:
            if (left < 8)
                return shape_list_past_end;
            command.count = read_u32(command.at + 4);
            // Tested before the size is used, so an absurd count is reported as an overflow and
            // not as running past the end.
            if (command.count > max_shape_count)
                return shape_list_count_overflow;
            // Vertices and keys take 8 bytes each after an 8-byte head, so a strip of 3 vertices
            // is 32 bytes long.
            size = 8 + 8 * uint64_t(command.count);
            break;
        case 3:
            size = 4;
            break;
        case 5:
            size = 16;
            break;
        default:
            return shape_list_unknown_opcode;
        }
        // Once this passes, the visitor may read the whole command without checks of its own.
        if (size > left)
            return shape_list_past_end;
        // After two definitions the numbers 0 and 1 are valid and 2 is refused; a definition
        // further down the list does not count yet.
        if (command.opcode == 5 && command.at[1] >= gradients)
            return shape_list_unknown_gradient;
        if (command.opcode == 4)
            ++gradients;
        // A visitor stops the walk by returning anything but shape_list_ok, and that status
        // becomes the result.
        const uint32_t status = visit(command);
        if (status != shape_list_ok)
            return status;
        at += size_t(size);
    }
}

// A one-dimensional table of the keys: 256 texels of 8-bit RGBA.
texture_view* upload_gradient(gl_render_context& render, const uint8_t* keys, uint32_t count)
{
    constexpr unsigned log2Texels = 8;
    constexpr uint8_t format = 4;
    std::vector<gradient_key> decoded;
    // The walker vouches for 8 bytes per key, so the key size for these arguments must not be
    // larger than that.
    const size_t keyBytes = gradient_key_bytes(1, 4);
    decoded.reserve(count ? count : 1);
    for (uint32_t i = 0; i < count; ++i)
        decoded.push_back(decode_gradient_key(keys + size_t(i) * keyBytes, 1, 4));
    if (decoded.empty())
        decoded.emplace_back(); // no keys: transparent black throughout

    texture_desc desc;
    desc.log2_width = log2Texels;
    desc.log2_height = 0;
    desc.dimension = 1;
    desc.format = format;
    desc.usage = usage_cpu_memory_too;
    desc.mip_count = 1;
    texture_view* cpu =
        texture_pool_acquire(*render.textures, desc, channel_count(format) | channel_request_exclusive, nullptr, 0);
    if (!cpu)
        return nullptr;
    // The table is written by the CPU, so a texture without memory is of no use and goes back to
    // the pool.
    if (!cpu->texture->memory) {
        texture_pool_release(*render.textures, cpu);
        return nullptr;
    }
    build_gradient_table(decoded.data(), unsigned(decoded.size()), cpu->texture->memory, log2Texels, format);
    // The CPU texture is only a staging copy and is released whether or not the upload worked; a
    // null result makes define() fail.
    texture_view* gpu = texture_copy_to_gpu(render, 0x42, *cpu);
    texture_pool_release(*render.textures, cpu);
    return gpu;
}

// The gradient tables a list defined, released when the list is done.
class gradient_tables {
public:
    explicit gradient_tables(gl_render_context& render) : render_(render) {}
    gradient_tables(const gradient_tables&) = delete;
    gradient_tables& operator=(const gradient_tables&) = delete;
    // Runs on every way out of draw_shape_list, including a walk that stopped half way.
    ~gradient_tables()
    {
        for (texture_view* view : views_)
            texture_pool_release(*render_.textures, view);
    }

    // Builds the next gradient; false when its table cannot be made.
    bool define(const uint8_t* keys, uint32_t count)
    {
        // Counts every definition, with or without a table, so numbering stays in step with the
        // walker.
        if (defined_++ >= max_shape_gradients)
            return true; // no command can select it
        texture_view* view = upload_gradient(render_, keys, count);
        if (!view)
            return false;
        views_.push_back(view);
        return true;
    }
    // A failed define ends the walk, so views_ has no gaps and a position in it equals the
    // definition number. Numbers past the stored tables give null.
    texture_view* at(unsigned number) const { return number < views_.size() ? views_[number] : nullptr; }

private:
    gl_render_context& render_;
    std::vector<texture_view*> views_;
    unsigned defined_ = 0;
};

// The fill that the next strip is drawn with.
struct current_fill {
    bool gradient = false;
    float col0[4] = {0, 0, 0, 1}; // a strip before any fill command is opaque black
    shape_gradient_members members;
    // Borrowed from gradient_tables, which must outlive the fill.
    texture_view* table = nullptr;
};

// Names and offsets are parallel arrays, and the first null name ends the search. An unknown name
// gives -1.
int member_offset(unsigned program, const char* name)
{
    const program_interface& names = interface_of(program);
    for (unsigned i = 0; i < max_program_members && names.members[i]; ++i)
        if (std::strcmp(names.members[i], name) == 0)
            return layout_of(program).offsets[i];
    return -1;
}

// Uses the program and fills its uniform slot for one draw.
bool prepare_fill(gl_render_context& render, program_slot& slot, unsigned program, const current_fill& fill)
{
    gl_state_cache& state = *render.state;
    state_use_program(state, slot.name);
    // Has to succeed before any member is written to the slot. Binding the slot is left to the
    // caller, once the writes are done.
    if (!prepare_uniform_slot(slot))
        return false;
    if (program == 4) {
        write_uniform_vec(slot.ring_slot, member_offset(4, "grtr0"), fill.members.grtr0, 3);
        write_uniform_float(slot.ring_slot, member_offset(4, "grpad0"), fill.members.grpad0);
        write_uniform_vec(slot.ring_slot, member_offset(4, "gselr"), fill.members.gselr, 2);
        // The sampler reads unit 0, so the table must be bound while GL_TEXTURE0 is active.
        glUniform1i(layout_of(4).samplers[0], 0);
        state_active_texture(state, GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_1D, fill.table->texture->name);
        apply_sampler(GL_TEXTURE_1D, copy_sampler(), fill.table->texture->sampler);
    } else {
        write_uniform_vec(slot.ring_slot, member_offset(5, "col0"), fill.col0, 4);
    }
    return true;
}

// Uploads the vertices of a strip command and draws them.
bool draw_strip(gl_render_context& render, vertex_buffer_pool& pool, const shape_command& command)
{
    const uint32_t n = command.count;
    const bool lines = command.opcode == 2;
    if (n < (lines ? 2u : 3u))
        return true; // too few vertices for one primitive: nothing to draw
    vertex_buffer* buffer = vertex_buffer_acquire(pool, n, 8);
    if (!buffer)
        return false;
    gl_state_cache& state = *render.state;
    glBindVertexArray(buffer->vertex_array);
    // The vertex array was bound directly, so the cached state is updated by hand; otherwise a
    // later bind through the cache could trust an outdated name.
    state.bound_vertex_array = buffer->vertex_array;
    glBindBuffer(GL_ARRAY_BUFFER, buffer->buffer);
    // Skips the opcode word and the count. The walker has already checked that n vertices of two
    // floats follow.
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(8) * GLsizeiptr(n), command.at + 8);
    glEnableVertexAttribArray(0);
    // Records the buffer bound to GL_ARRAY_BUFFER at this moment, so the bind above must come
    // first.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, GLsizei(buffer->stride), nullptr);
    // The divisor is kept in the vertex array, so it is set to advance per vertex whatever an
    // earlier use left there.
    glVertexAttribDivisor(0, 0);
    primitive_record primitive;
    primitive.type = lines ? 3 : 5;
    // Passes primitives, not vertices: a triangle strip of 6 vertices is 4 triangles, and
    // primitive_draw_of turns that back into 6.
    draw_primitives(primitive, lines ? n - 1 : n - 2);
    vertex_buffer_release(pool, buffer);
    return true;
}

} // namespace

bool shape_list_in_binary(const binary_view& binary, const void* pointer, shape_list& out)
{
    out = shape_list{};
    if (!pointer)
        return true;
    const auto at = reinterpret_cast<uintptr_t>(pointer);
    const auto start = reinterpret_cast<uintptr_t>(binary.start);
    // The addresses are compared as integers, and `at < start` is tested first so that the
    // subtraction cannot wrap.
    if (!binary.start || at < start || at - start >= binary.size)
        return false;
    out.data = static_cast<const uint8_t*>(pointer);
    // This is the room up to the end of the binary, not the list's own length, which only its
    // opcode 0 tells. With a binary of 0x200 bytes and a list at 0x180, 0x80 bytes remain.
    out.bytes = binary.size - (at - start);
    return true;
}

uint32_t check_shape_list(const shape_list& list)
{
    // The visitor accepts everything, so the result comes from the walker's own checks alone.
    return walk_shape_list(list, [](const shape_command&) { return shape_list_ok; });
}

// Turns a number of primitives into a draw mode and a number of vertices; 4 triangles need 12
// vertices as a list but 6 as a strip. An unknown type gives no vertices.
primitive_draw primitive_draw_of(const primitive_record& record, uint32_t count)
{
    uint64_t vertices = 0;
    primitive_draw draw;
    switch (record.type) {
    case 1: draw.mode = GL_POINTS; vertices = count; break;
    case 2: draw.mode = GL_LINES; vertices = 2 * uint64_t(count); break;
    case 3: draw.mode = GL_LINE_STRIP; vertices = uint64_t(count) + 1; break;
    case 4: draw.mode = GL_TRIANGLES; vertices = 3 * uint64_t(count); break;
    case 5: draw.mode = GL_TRIANGLE_STRIP; vertices = uint64_t(count) + 2; break;
    case 6: draw.mode = GL_POINTS; vertices = 3 * uint64_t(count); break;
    default: draw.mode = GL_POINTS; vertices = 0; break;
    }
    // The count is summed in 64 bits because GL takes a signed 32-bit one: 0x30000000 triangles
    // would need 0x90000000 vertices, so nothing is drawn.
    draw.vertices = vertices > 0x7FFFFFFF ? 0 : int32_t(vertices);
    return draw;
}

void draw_primitives(const primitive_record& record, uint32_t count)
{
    const primitive_draw draw = primitive_draw_of(record, count);
    glDrawArrays(GLenum(draw.mode), 0, draw.vertices);
}

void shape_fill_color(const uint8_t rgb[3], float col0[4])
{
    // The factor is 1/255 rounded: byte 255 becomes 1.0 and 128 about 0.502.
    for (unsigned i = 0; i < 3; ++i)
        col0[i] = float(rgb[i]) * 0.003921569f;
    col0[3] = 1.0f;
}

shape_gradient_members shape_fill_gradient(const uint8_t* command, bool colour)
{
    static const float pads[4] = {0.0f, -1.0f, 1.0f, 0.0f};
    shape_gradient_members members;
    // The three floats sit at bytes 4, 8 and 12, which together with the first word make up the 16
    // bytes the walker checked.
    for (unsigned i = 0; i < 3; ++i)
        members.grtr0[i] = read_f32(command + 4 + 4 * i);
    // Only the low two bits count, so every value stays inside the table; 7 selects entry 3, which
    // is 0.
    members.grpad0 = pads[command[2] & 3];
    members.gselr[0] = colour ? 1.0f : 0.0f;
    members.gselr[1] = colour ? 0.0f : 1.0f;
    return members;
}

uint32_t draw_shape_list(engine_context& context, pass_target& target, const shape_caller_program* caller,
                         const shape_list& list, bool colour)
{
    // The full check comes before any drawing, so a malformed list leaves the target untouched.
    // The second walk reads the same bytes and can then fail only for lack of resources.
    const uint32_t checked = check_shape_list(list);
    if (checked != shape_list_ok)
        return checked;
    gl_render_context& render = context.gl.render;
    vertex_buffer_pool& pool = context.gl.vertex_buffers;
    program_cache& programs = *render.programs;

    program_slot* solid = nullptr;
    program_slot* gradient = nullptr;
    program_slot* callers = nullptr;
    int callerOffset = -1;
    if (caller) {
        callers = get_program(programs, 1, caller->program);
        callerOffset = member_offset(caller->program, caller->member);
        if (!callers)
            return shape_list_no_resources;
    } else {
        // Both programs are fetched before the target is bound, even if the list turns out to use
        // just one of them.
        solid = get_program(programs, 1, 5);
        gradient = get_program(programs, 1, 4);
        if (!solid || !gradient)
            return shape_list_no_resources;
    }
    bind_target(target);
    // With a caller's program the blend state is left as the caller set it.
    if (!caller)
        blend_state_apply(render, 0);

    gradient_tables tables(render);
    current_fill fill;
    const uint32_t status = walk_shape_list(list, [&](const shape_command& command) -> uint32_t {
        switch (command.opcode) {
        case 1:
        case 2: {
            if (caller) {
                state_use_program(*render.state, callers->name);
                // Repeated for each strip, so every draw has its uniform values written and bound
                // anew.
                if (!prepare_uniform_slot(*callers))
                    return shape_list_no_resources;
                write_uniform_vec(callers->ring_slot, callerOffset, caller->value, 4);
                bind_uniform_slot(*callers);
            } else {
                program_slot& slot = fill.gradient ? *gradient : *solid;
                if (!prepare_fill(render, slot, fill.gradient ? 4 : 5, fill))
                    return shape_list_no_resources;
                bind_uniform_slot(slot);
            }
            return draw_strip(render, pool, command) ? shape_list_ok : shape_list_no_resources;
        }
        case 3:
            if (!caller) {
                // Leaves the gradient members and table in place; only the flag decides which
                // program the next strip uses.
                fill.gradient = false;
                shape_fill_color(command.at + 1, fill.col0);
            }
            return shape_list_ok;
        case 4:
            if (!caller && !tables.define(command.at + 8, command.count))
                return shape_list_no_resources;
            return shape_list_ok;
        case 5:
            if (!caller) {
                fill.gradient = true;
                fill.members = shape_fill_gradient(command.at, colour);
                // Byte 1 is the gradient number that the walker compared with the definitions seen
                // so far.
                fill.table = tables.at(command.at[1]);
            }
            return shape_list_ok;
        default:
            return shape_list_ok;
        }
    });
    // A failure half way leaves the strips already drawn in the target, and the target is not
    // finished.
    if (status != shape_list_ok)
        return status;
    if (!caller) {
        // The flag works once: it is cleared here in place of finishing, so the next list drawn
        // into this target finishes it unless the flag is set again. With a caller's program
        // neither happens here.
        if (target.flags & target_skip_mips)
            target.flags &= ~target_skip_mips;
        else
            finish_target(target);
    }
    return shape_list_ok;
}

} // namespace sorbex

// Vector shape lists: reading them safely out of the linked binary, drawing
// their filled strips and lines with solid or gradient fills, and the node
// pass that draws one over a background. Render thread only.
#pragma once

#include "engine/passes/node_pass.h"

#include <cstddef>
#include <cstdint>

namespace sorbex {

struct binary_view;

// A shape list and the bytes of the binary from its start on: no command
// may reach past them. A null list draws nothing.
struct shape_list {
    const uint8_t* data = nullptr;
    size_t bytes = 0;
};

// Decoded record of kinds 10 and 11.
struct shape_record {
    node_header header;
    int32_t background_input = 0; // non-zero: input 0 is the background
    float background[4] = {0, 0, 0, 0};
    const uint8_t* shapes = nullptr;
    uint64_t shape_bytes = 0;
};

// Why a list was refused or could not be drawn (0: drawn, or well formed).
enum : uint32_t {
    shape_list_ok = 0,
    shape_list_past_end = 1,         // a command runs past the end of the binary
    shape_list_unknown_opcode = 2,   // an opcode other than 0 to 5
    shape_list_unknown_gradient = 3, // a gradient fill names a gradient not yet defined
    shape_list_count_overflow = 4,   // a vertex or key count too large to draw
    shape_list_no_resources = 5,     // a program, buffer or table could not be had
};

// Vertex and key counts above this are refused: 8 bytes each must stay
// within a signed 32-bit size.
constexpr uint32_t max_shape_count = 0x0FFFFFFF;

// The gradients a list can select (their numbers are one byte); later
// definitions are checked but not built.
constexpr unsigned max_shape_gradients = 256;

// The list at `pointer` bounded by the end of the binary; false when the
// pointer is not null and lies outside the binary.
bool shape_list_in_binary(const binary_view& binary, const void* pointer, shape_list& out);

// Walks the whole list without drawing: shape_list_ok when every command
// fits and names only defined gradients, else the first fault.
uint32_t check_shape_list(const shape_list& list);

// A primitive type of draw_primitives: 1 and 6 points, 2 lines, 3 line
// strip, 4 triangles, 5 triangle strip.
struct primitive_record {
    uint32_t type = 0;
};

// What draw_primitives hands to glDrawArrays for `count` primitives: the
// OpenGL mode and the vertex count (0 for an unknown type, or a count that
// does not fit).
struct primitive_draw {
    uint32_t mode = 0;
    int32_t vertices = 0;
};
primitive_draw primitive_draw_of(const primitive_record& record, uint32_t count);
// glDrawArrays from vertex 0 of the bound vertex array.
void draw_primitives(const primitive_record& record, uint32_t count);

// Fill members. col0 of a solid fill from its red, green and blue bytes.
void shape_fill_color(const uint8_t rgb[3], float col0[4]);

struct shape_gradient_members {
    float grtr0[3] = {0, 0, 0}; // gradient position = dot(grtr0, (x, y, 1))
    float grpad0 = 0;           // 0 clamp, -1 repeat, 1 mirror
    float gselr[2] = {0, 0};    // (1, 0) all four channels, (0, 1) the first
};
// A gradient fill command (16 bytes) read into its members.
shape_gradient_members shape_fill_gradient(const uint8_t* command, bool colour);

// A program of the caller that draws only the geometry of a list (the blend
// pass's mask): it must have been built with vertex shader 1; its vec4
// member `member` is written before each draw. Fill commands are skipped.
struct shape_caller_program {
    unsigned program = 5;
    const char* member = "col0";
    float value[4] = {1, 1, 1, 1};
};

// Draws the list into the acquired target. Without a caller program the
// fills of the list are used, blending is turned off and the target is
// finished (unless its no-mips flag is set, which is then cleared); with one
// the caller sets blending and finishes. The list is checked first: a faulty
// list draws nothing and its fault is returned.
uint32_t draw_shape_list(engine_context& context, pass_target& target, const shape_caller_program* caller,
                         const shape_list& list, bool colour);

texture_view* shape_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target);

} // namespace sorbex

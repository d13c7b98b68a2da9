// The built-in shader programs of the engine, built on first use, with the
// sampler locations and uniform block offsets each one reports, and the ring
// of 256-byte uniform slots in one persistently mapped buffer. Render thread
// only; the ring is process-wide because there is one engine context.
#pragma once

#include "engine/gl/gl_context.h"

#include <cstddef>
#include <cstdint>

namespace sorbex {

constexpr unsigned builtin_program_count = 64;
constexpr unsigned vertex_shader_count = 3;
constexpr unsigned max_program_samplers = 4;
constexpr unsigned max_program_members = 8;

struct program_slot {
    uint32_t name = no_gl_name;
    uint8_t* ring_slot = nullptr;
    unsigned index = 0;
    // The ring's chunk count when ring_slot was taken (see prepare_uniform_slot).
    uint32_t ring_chunk = 0;
};

struct program_cache {
    gl_render_context* render = nullptr;
    program_slot programs[builtin_program_count];
    uint32_t vertex_shaders[vertex_shader_count] = {no_gl_name, no_gl_name, no_gl_name};
};

struct program_layout {
    int32_t samplers[max_program_samplers] = {-1, -1, -1, -1};
    int32_t offsets[max_program_members] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t block_size = 0;
};

// What the layout reader of each program looks up (null-terminated lists).
struct program_interface {
    const char* samplers[max_program_samplers + 1];
    const char* members[max_program_members + 1];
};
const program_interface& interface_of(unsigned program);
// Whether this library carries the GLSL of a program.
bool has_program_text(unsigned program);

// Process-wide layouts, filled when each program is linked.
const program_layout& layout_of(unsigned program);

void program_cache_init(program_cache& cache, gl_render_context& render);
// The program slot, built on first use; null for an unknown index or a
// program whose text this library does not carry.
program_slot* get_program(program_cache& cache, unsigned vertexShader, unsigned program);
uint32_t get_vertex_shader(program_cache& cache, unsigned index);
// Builds a fragment program of the linked graph binary with vertex shader 0,
// linked as the plain copy program is. record: a 32-bit length followed by
// that many bytes of GLSL, within `available` bytes. 0 on success; 1 when the
// record does not fit or the shader does not compile or link. The layout of
// the program's copy sampler goes to `layout` when given (the built-in
// layouts are left alone).
uint32_t link_graph_program(program_slot& slot, program_cache& cache, const uint8_t* record, size_t available,
                            program_layout* layout);
void release_programs(program_cache& cache);

// Uniform ring.
constexpr unsigned uniform_slot_bytes = 256;
constexpr unsigned uniform_slot_count = 1024;
constexpr unsigned uniform_fence_count = 32;

struct uniform_ring_state {
    uint32_t buffer = no_gl_name;
    uint8_t* mapped = nullptr;
    unsigned next_slot = 0;
    void* fences[uniform_fence_count] = {};
    unsigned wait_index = 0;
    unsigned insert_index = 31;
    // Chunks of uniform_fence_count slots begun (and rings destroyed) since
    // the process started; wraps, only equality counts.
    uint32_t chunks_begun = 0;
    // Longest wait for the GPU to release a chunk of slots.
    uint64_t wait_limit_ns = 5000000000ull;
};
uniform_ring_state& uniform_ring();

// A fresh 256-byte slot, or null when the ring cannot be created or the GPU
// does not finish the slot's previous use in time (for example a lost
// context).
uint8_t* uniform_ring_alloc();
void uniform_ring_destroy();

// Writing block members into a slot at the offsets the program reported.
void write_uniform_float(uint8_t* slot, int32_t offset, float value);
void write_uniform_vec(uint8_t* slot, int32_t offset, const float* values, unsigned count);
// Nine floats, three rows of three, placed at +0, +16 and +32.
void write_uniform_mat3(uint8_t* slot, int32_t offset, const float* rows);

// Takes a slot for the program if it has none, or if the one it kept (from
// its link, or from a pass that gave up before its draw) was taken before the
// ring's current chunk began: the fences guard a slot only for a draw made in
// its own chunk. A pass takes no other slot between this and its bind. False
// when the ring failed.
bool prepare_uniform_slot(program_slot& slot);
// Binds the slot's range at binding 0 and lets the next draw take a new one.
void bind_uniform_slot(program_slot& slot);

} // namespace sorbex

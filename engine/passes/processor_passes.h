// Pixel and value processor passes: a program of the linked binary run once
// for a node's values, or per pixel as the binary's GLSL program on the GPU
// or its bytecode fall-back on the worker pool; and the CPU records of a
// node's image inputs that such programs sample. Render thread only (band
// jobs run on the pool's workers, each with its own frame and rows).
#pragma once

#include "engine/passes/node_pass.h"
#include "engine/binary/program_runner.h"
#include "engine/threads/worker_pool.h"

#include <cstddef>
#include <cstdint>

namespace sorbex {

// Decoded record of kinds 40 and 41. A node is a value processor when the
// binary routes it to a numeric output, or it feeds no output and its
// record counts result words (output_count > 0): function_offset
// then starts its bytecode function. Otherwise it is a pixel processor and
// function_offset is the offset of its program record in the constant data
// block.
struct processor_record {
    node_header header;
    uint16_t input_count = 0;
    uint32_t output_count = 0;
    const uint8_t* input_list = nullptr; // input_count 32-bit node indices, in the binary
    uint32_t function_offset = 0;
    uint32_t seed = 0;
};

// The program record of a pixel processor, located and checked against the
// constant data block.
struct processor_program {
    uint32_t flags = 0;
    uint32_t parameter_count = 0;
    uint32_t input_count = 0;
    uint32_t key[4] = {0, 0, 0, 0};
    const uint8_t* text_record = nullptr; // 32-bit length, then the GLSL text
    size_t text_record_bytes = 0;
    const uint8_t* parameters = nullptr;  // parameter_count descriptors
    const uint8_t* inputs = nullptr;      // input_count descriptors
    uint32_t fallback_offset = 0;         // the bytecode function of the CPU path
};

constexpr uint32_t program_has_seed = 0x01;

// Reads the program record at `offset` of a constant data block of `size`
// bytes; false when any part of it lies outside the block.
bool read_processor_program(const uint8_t* constants, size_t size, uint32_t offset, processor_program& out);

// The uniform name of a graph program: the letter and the index as four
// upper-case hexadecimal digits (input 10 samples "s000A"). `out` holds 6.
void graph_uniform_name(char letter, unsigned index, char out[6]);

// How the CPU path cuts a node into bands of rows and bands into jobs.
struct band_layout {
    uint32_t row_bytes = 0;         // one row of 32-bit float pixels
    unsigned log2_band_rows = 0;    // rows per band, as log2
    unsigned log2_jobs = 0;         // jobs, as log2
    unsigned log2_job_bands = 0;    // consecutive bands per job, as log2
};
band_layout processor_band_layout(unsigned channels, unsigned log2Width, unsigned log2Height,
                                  unsigned usableWorkers);

// The node's image inputs read back into CPU records, with their address in
// slots 14-15 of the frame's value area and in the frame itself. Null (and
// nothing made) without inputs or when an input has no result or memory
// runs out; `ok` tells those apart.
native_image_record* native_state_alloc(node_pass_state& state, const scheduler_node& node, evaluation_frame& frame,
                                        bool& ok);
// Frees each record's pixels and the array; clears the frame's reference.
void native_state_free(const engine_context& context, const scheduler_node& node, native_image_record* records,
                       evaluation_frame& frame);

// True when the decoded record is that of a value processor.
bool is_value_processor(const uint8_t* params);

// Runs a value processor's function once and copies its first output-count
// result words (at most four) into `destination`, leaving the rest of it
// alone. No texture is made.
void value_processor_run(node_pass_state& state, const scheduler_node& node, uint32_t* destination);

texture_view* pixel_processor_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target);
// The CPU path: the node's bytecode function evaluated per pixel on the
// worker pool, with `function` as the per-pixel function.
texture_view* pixel_processor_cpu(node_pass_state& state, const scheduler_node& node, const texture_desc& target,
                                  uint32_t function);

// One job of the CPU path: bands [first_band, end_band) of the node.
struct processor_band {
    const code_directory* code = nullptr;
    evaluation_frame* frame = nullptr;
    uint32_t function = 0;
    uint32_t seed = 0;
    unsigned channels = 1;
    unsigned log2_width = 0;
    unsigned log2_height = 0;
    unsigned log2_band_rows = 0;
    uint32_t first_band = 0;
    uint32_t end_band = 0;
    float* buffer = nullptr;         // one band of float rows
    uint8_t* target = nullptr;       // level 0 of the target's CPU memory
    uint8_t target_format = 0;
    size_t target_pitch = 0;
};
void pixel_processor_band_job(pool_item* item);

} // namespace sorbex

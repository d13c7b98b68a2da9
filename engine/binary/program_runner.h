// The linked binary's code block as a directory of validated bytecode
// programs, and the evaluation of one of them into a thread's frame. The
// engine interprets these programs; it never executes code from a binary.
#pragma once

#include "bytecode/Value.h"

#include <cstddef>
#include <cstdint>

namespace sorbex {

// Where a graph input's value lives in the value area.
struct input_slot {
    uint32_t uid;
    uint16_t slot;
    uint8_t type;
};

// Identifiers of engine values a program may read like graph inputs.
constexpr uint32_t engine_value_time = 0x80000000u;
constexpr uint32_t engine_value_normal_format = 0x80000001u;

constexpr unsigned variable_slots = 256;
constexpr unsigned result_slots = 16;

struct code_directory {
    const uint8_t* base = nullptr;
    size_t size = 0;
    const uint32_t* program_offsets = nullptr; // ascending
    uint32_t program_count = 0;
    uint32_t max_registers = 0;
    const input_slot* inputs = nullptr; // sorted by uid
    uint32_t input_count = 0;
    uint32_t value_slots = 0;
    // First slots of the two-word host pointers (image and string inputs),
    // ascending: no program may store into them.
    const uint16_t* host_slots = nullptr;
    uint32_t host_slot_count = 0;

    bool is_program(uint32_t offset) const;
    const input_slot* find_input(uint32_t uid) const;
    // Whether `count` slots from `first` touch a host pointer.
    bool touches_host_slot(uint32_t first, uint32_t count) const;
};

// Walks the code block: programs lie back to back; zero count words between
// them are padding. Validates each program against the directory's inputs
// and value area. With `offsets` null only counts; otherwise fills it.
// Returns false for the first invalid program.
bool scan_code_block(code_directory& directory, uint32_t* offsets, uint32_t& count);

// One image input of a node in CPU memory, as a program's image samples read
// it: level 0 of `format`, rows `row_pitch` bytes apart; four-channel 8-bit
// pixels are stored blue, green, red, alpha like every CPU texture.
struct alignas(16) native_image_record {
    const uint8_t* pixels = nullptr;
    uint64_t row_pitch = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t format = 0;
    uint8_t reserved[7] = {};
};

// Value-area slots the engine writes around a processor's calls.
constexpr unsigned pixel_x_slot = 8;
constexpr unsigned pixel_y_slot = 9;
constexpr unsigned image_records_slot = 14; // 64-bit address over slots 14 and 15

// One evaluating thread's frame: what a function reads and where its results go.
struct evaluation_frame {
    const uint8_t* constant_data = nullptr;
    uint32_t* value_area = nullptr;
    uint64_t seed = 0;
    uint64_t scratch = 0;
    uint32_t result[result_slots] = {};
    uint32_t variables[variable_slots] = {};
    Tev::Bytecode::Value* registers = nullptr;
    size_t register_capacity = 0;
    // The node's image inputs while a processor runs (else none). Samples
    // read them from here, never from the address in slots 14-15: a program
    // may store anything in its value area.
    const native_image_record* images = nullptr;
    uint32_t image_count = 0;
};

// Runs the program at `offset` of the code block and leaves its value in the
// frame's result slots (first component in slot 0). False, with the result
// slots zeroed, when no validated program starts there.
bool run_function(const code_directory& directory, evaluation_frame& frame, uint32_t offset);

// Result slot i as a float.
float result_float(const evaluation_frame& frame, unsigned slot);

} // namespace sorbex

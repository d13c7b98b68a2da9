// The parsed view of a linked graph binary: every table located and every
// offset, count and size checked against the block before anything uses it.
#pragma once

#include "engine/api/engine_constants.h"

#include <cstddef>
#include <cstdint>

namespace sorbex {

struct code_record {
    uint8_t architecture = 0;
    uint8_t instruction_set_level = 0;
    uint16_t record_version = 0;
    uint32_t initial_values_size = 0;
    uint32_t initial_values_offset = 0;
    uint32_t code_size = 0;
    uint32_t code_offset = 0;
    uint32_t constant_data_size = 0;
    uint32_t constant_data_offset = 0;
    uint32_t kept_count = 0;
    uint32_t resource_table_offset = 0;
    uint32_t resource_area_offset = 0;
    uint32_t dependency_count = 0;
};

struct output_record {
    uint32_t uid;
    uint8_t api_pixel_format;
    uint8_t mipmap_levels;
    bool dynamic_size;
    uint8_t type;
    uint32_t node;
};

struct input_record {
    uint8_t type;
    uint16_t affected_count; // 0xFFF: every node
    uint16_t value_slot;
    uint32_t uid;
    const uint8_t* affected; // affected_count node indices (none for 0xFFF)
};

constexpr uint16_t every_node = 0xFFF;

struct binary_view {
    const uint8_t* start = nullptr;
    size_t size = 0;
    uint32_t format = 0;
    uint32_t platform = 0;
    uint32_t output_count = 0;
    const uint8_t* outputs = nullptr;
    uint32_t node_count = 0;
    const uint8_t* node_offsets = nullptr;
    code_record code;
    const uint8_t* dependency_list = nullptr;
    const uint8_t* dependency_words = nullptr;
    uint32_t value_slots = 0;
    uint32_t input_count = 0;
    const uint8_t* input_records = nullptr;
    size_t input_records_size = 0;

    output_record output(uint32_t index) const;
    const uint8_t* node_record(uint32_t index) const;
    size_t node_bytes_available(uint32_t index) const;
    uint32_t node_input_count(uint32_t index) const;
    bool node_switchable(uint32_t index) const;
    uint32_t dependency(uint32_t entry) const;
};

// Largest log2 of the value area's slot count accepted from a binary; keeps
// a hostile header from asking for gigabytes.
constexpr unsigned max_value_area_log2 = 24;

// Slots of the value area an input of this type occupies (pointers, font
// hash and face take two).
unsigned input_value_words(unsigned type);

// Parses and checks the block. Result 0, or 2 (no marker bit), 4 (format
// number not 11) or 16 (any table, offset or count outside the block, or
// inconsistent).
uint32_t parse_binary(const uint8_t* data, size_t size, binary_view& view);

// Decodes input record `at`, which starts `at` bytes into the input records
// (already checked by parse_binary); returns its length.
size_t read_input_record(const binary_view& view, size_t at, input_record& out);

// The checks only a context with a graphics device makes: 3, 32, 33 or 0.
// `platforms` holds bit n for each binary platform n accepted.
uint32_t check_platform(const binary_view& view, uint32_t cpuFeatures,
                        uint64_t platforms = uint64_t(1) << engine_platform);

} // namespace sorbex

// The single-draw passes that map values through a table: gradient map,
// gradient from an image and curves, with the decoded records they read and
// the tables they build. Render thread only.
#pragma once

#include "engine/gl/lookup_tables.h"
#include "engine/passes/node_pass.h"

#include <cstdint>

namespace sorbex {

// The keys come either decoded (keys) or packed as the linked binary stores
// them (packed, in key encoding `encoding`); the pass decodes packed keys.
struct gradient_map_record {
    node_header header;
    int32_t repeat;
    uint32_t key_count;
    const gradient_key* keys;
    const uint8_t* packed;
    uint32_t encoding;
};

struct dynamic_gradient_record {
    node_header header;
    int32_t repeat;
    uint32_t axis; // 0: the gradient runs along x, 1: along y
    float position;
};

// Curve data: per curve a 32-bit point count and that many curve_points
// (one curve for kind 44; master, red, green, blue and alpha for kind 45).
struct curve_record {
    node_header header;
    int32_t repeat;
    uint32_t curve_bytes;
    const uint8_t* curve_data;
};

// The texel-centre mapping (1 - 2h, h) of a table of `entries`.
void table_mapping(unsigned entries, float out[2]);
// grm of a gradient along `axis` of an image of the given size.
void image_gradient_members(uint32_t axis, float position, unsigned log2Width, unsigned log2Height, float out[4]);
// 1024 values per channel: kind 44 one column, kind 45 four columns where
// red, green and blue go through their own curve and then the master curve,
// and alpha through its own. Curves missing from the data are straight.
void build_curve_texture_data(const uint8_t* data, uint32_t bytes, bool colour, float* table);

texture_view* gradient_map_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target);
texture_view* dynamic_gradient_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target);
texture_view* curve_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target);

} // namespace sorbex

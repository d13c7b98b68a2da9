// The single-draw passes that map each pixel's colour or channels: levels,
// hue-saturation-lightness, grey-scale and channel mix, with the decoded
// records they read. Render thread only.
#pragma once

#include "engine/passes/node_pass.h"

#include <cstdint>

namespace sorbex {

struct levels_record {
    node_header header;
    float input_low[4];
    float input_high[4];
    float mid[4];
    float output_low[4];
    float output_high[4];
    int32_t clamp;
};

struct hsl_record {
    node_header header;
    float hue;
    float saturation;
    float lightness;
};

struct grayscale_record {
    node_header header;
    int32_t use_value;
    float weights[4];
    float value;
};

struct channel_mix_record {
    node_header header;
    uint8_t sources[4];
};

// The block members the levels program receives.
struct levels_uniforms {
    float input_low[4], mid_exponent[4], input_scale[4], output_low[4], output_high[4];
    float range[2];
};
levels_uniforms levels_members(const levels_record& record, uint8_t format);

// Hue, saturation and lightness as the program's hsls member.
void hsl_members(const hsl_record& record, float out[3]);

// The two column-major selection matrices of a channel mix.
void channel_mix_members(const uint8_t sources[4], float mux0[16], float mux1[16]);

texture_view* levels_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target);
texture_view* hsl_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target);
texture_view* grayscale_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target);
texture_view* channel_mix_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target);

} // namespace sorbex

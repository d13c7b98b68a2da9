// The single-draw passes that sample their inputs around each pixel:
// emboss, the slope and height warps, sharpen and the normal map, with the
// decoded records they read. Render thread only.
#pragma once

#include "engine/passes/node_pass.h"

#include <cstdint>

namespace sorbex {

// Leading fields shared by every record of this family.
struct neighbourhood_fields {
    float x_scale;
    float y_scale;
    uint8_t wrap;
};

struct emboss_record {
    node_header header;
    neighbourhood_fields shared;
    float intensity;
    float angle;
    float highlight[4];
    float shadow[4];
};

struct amount_record {
    node_header header;
    neighbourhood_fields shared;
    float intensity;
};

struct angled_amount_record {
    node_header header;
    neighbourhood_fields shared;
    float intensity;
    float angle;
};

struct one_to_color_record {
    node_header header;
    neighbourhood_fields shared;
    float intensity;
    int32_t switches[2];
    int32_t alpha_mode;
};

// The block members of a neighbourhood pass, from its record and the log2
// sizes of the input its kind measures.
struct neighbourhood_uniforms {
    float d[2] = {0, 0};
    float a[2] = {0, 0};
    float s[2] = {0, 0};
    float shadow[4] = {0, 0, 0, 0};
    float highlight[4] = {0, 0, 0, 0};
    float input2alpha = 0;
};
neighbourhood_uniforms neighbourhood_members(const uint8_t* params, unsigned log2Width, unsigned log2Height);
// The input sampling of the family: wrap byte (3 when both repeat bits are
// set), linear, no mipmapping.
sampler_desc neighbourhood_sampler(uint8_t wrap);

// Whether the record is of a two-input kind (14 to 19, 24, 25) whose
// intensity is 0, so that its result is its first input unchanged.
bool shows_first_input_only(const uint8_t* params);

texture_view* neighbourhood_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target);

} // namespace sorbex

// The blend pass: input 0 (foreground) laid onto input 1 (background) by
// one of thirteen modes, weighted by opacity and an optional mask, with an
// alpha merge draw for four-channel results. Render thread only.
#pragma once

#include "engine/passes/node_pass.h"

#include <cstdint>

namespace sorbex {

enum : uint8_t {
    blend_alpha_switch = 0x01,
    blend_mask_mode_mask = 0x0C,
    blend_mask_input = 0x10,
    blend_alpha_mode_mask = 0x60,
};

struct blend_record {
    node_header header;
    uint8_t flags;
    int32_t mode;
    float opacity;
    const void* mask_shapes;
    uint32_t mask_rect[4]; // 1/32768 of the result's width (x) or height (y)
};

// The program and coefficient vector of a mode (program 0 for a mode
// outside 0 to 12).
struct blend_mode_entry {
    unsigned program;
    float coefficients[4];
};
blend_mode_entry blend_mode_of(int32_t mode, unsigned alphaMode);

// The mask rectangle in pixels of a result of the given log2 size.
void blend_mask_scissor(const uint32_t rect[4], unsigned log2Width, unsigned log2Height, int32_t out[4]);

texture_view* blend_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target);

} // namespace sorbex

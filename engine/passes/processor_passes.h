// Pixel and value processor passes: a program of the linked binary run per pixel on the GPU or the worker pool, or once for values. Render thread only.
#pragma once

#include "engine/passes/node_pass.h"

namespace sorbex {

texture_view* pixel_processor_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target);

} // namespace sorbex

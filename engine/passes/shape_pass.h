// Vector shape list pass: filled strips and lines with solid or gradient fills over a background. Render thread only.
#pragma once

#include "engine/passes/node_pass.h"

namespace sorbex {

texture_view* shape_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target);

} // namespace sorbex

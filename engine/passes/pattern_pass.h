// The pattern generator pass: walks a node's pattern tree and draws its elements as instanced triangles. Render thread, with tree walks on idle workers.
#pragma once

#include "engine/passes/node_pass.h"

namespace sorbex {

texture_view* pattern_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target);

} // namespace sorbex

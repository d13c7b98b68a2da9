// The passes that need more than one draw: affine transform, blur, angled blur and distance field. Render thread only.
#pragma once

#include "engine/passes/node_pass.h"

namespace sorbex {

texture_view* transform_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target);
texture_view* blur_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target);
texture_view* angled_blur_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target);
texture_view* distance_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target);

} // namespace sorbex

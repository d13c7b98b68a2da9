// Text pass: glyphs rasterised on the CPU, tinted by a program over a background colour or image. Render thread only.
#pragma once

#include "engine/passes/node_pass.h"

namespace sorbex {

texture_view* text_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target);

} // namespace sorbex

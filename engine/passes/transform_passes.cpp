#include "engine/passes/transform_passes.h"

namespace sorbex {

// Not rendered yet: the node yields no result.
texture_view* transform_pass(node_pass_state&, const scheduler_node&, const texture_desc&)
{
    return nullptr;
}

// Not rendered yet: the node yields no result.
texture_view* blur_pass(node_pass_state&, const scheduler_node&, const texture_desc&)
{
    return nullptr;
}

// Not rendered yet: the node yields no result.
texture_view* angled_blur_pass(node_pass_state&, const scheduler_node&, const texture_desc&)
{
    return nullptr;
}

// Not rendered yet: the node yields no result.
texture_view* distance_pass(node_pass_state&, const scheduler_node&, const texture_desc&)
{
    return nullptr;
}

} // namespace sorbex

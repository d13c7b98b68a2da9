#include "engine/passes/text_pass.h"

namespace sorbex {

// Not rendered yet: the node yields no result.
texture_view* text_pass(node_pass_state&, const scheduler_node&, const texture_desc&)
{
    return nullptr;
}

} // namespace sorbex

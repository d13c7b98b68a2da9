#include "engine/passes/processor_passes.h"

namespace sorbex {

// Not rendered yet: the node yields no result.
texture_view* pixel_processor_pass(node_pass_state&, const scheduler_node&, const texture_desc&)
{
    return nullptr;
}

} // namespace sorbex

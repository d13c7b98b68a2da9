#include "engine/node_decode_kinds.h"

namespace sorbex {

// Not read yet: such a node yields no result.
bool decode_shape_kinds(node_decode_input&, decoded_node&)
{
    return false;
}

} // namespace sorbex

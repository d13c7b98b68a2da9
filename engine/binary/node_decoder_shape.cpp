#include "engine/binary/node_decode_kinds.h"

#include "engine/binary/byte_reader.h"
#include "engine/handle/engine_handle.h"
#include "engine/passes/shape_pass.h"

namespace sorbex {

// Kinds 10 and 11: the shape list (an offset into the binary, or a value
// slot holding a pointer that must lie inside the binary too), then either
// the background input or the background colour.
bool decode_shape_kinds(node_decode_input& in, decoded_node& out)
{
    const binary_view& b = in.handle.binary;
    const uint8_t b3 = in.record[3];
    const bool colour = (in.header.kind & 1) != 0;
    shape_record r;
    r.header = in.header;

    const uint32_t field = read_u32(in.record + 4);
    const void* pointer = nullptr;
    if (b3 & 0x10) {
        if (uint64_t(field) + 1 >= b.value_slots)
            return false;
        std::memcpy(&pointer, in.frame.value_area + field, sizeof pointer);
    } else if (field != 0) {
        if (field >= b.size)
            return false;
        pointer = b.start + field;
    }
    shape_list list;
    if (!shape_list_in_binary(b, pointer, list))
        return false;
    r.shapes = list.data;
    r.shape_bytes = list.bytes;

    const unsigned selector = flag_bits(b3, 5, 2);
    if (selector == 3) {
        uint32_t input = 0;
        if (!in.params.word(input) || !add_node_input(out, input, in.node))
            return false;
        r.background_input = 1;
    } else {
        static const float none[4] = {0, 0, 0, 0};
        if (!in.params.slot(selector, 4, none, r.background, !colour))
            return false;
    }
    store_record(out, r);
    return true;
}

} // namespace sorbex

/*
 * Turns an image node's record into an input image record, bound to a host input when its flag bit
 * is set and otherwise left without a source.
 */
#include "engine/node_decode_kinds.h"

#include "engine/byte_reader.h"
#include "engine/engine_handle.h"
#include "engine/passes/input_image_pass.h"

namespace sorbex {

bool decode_image_kinds(node_decode_input& in, decoded_node& out)
{
    const binary_view& b = in.handle.binary;
    const uint8_t b2 = in.record[2];
    input_image_record r{};
    r.header = in.header;
    r.alpha_switch = int32_t(flag_bits(b2, 0, 2));
    const uint32_t field = read_u32(in.record + 4);
    if (b2 & 0x08) {
        if (field + 1 >= b.value_slots)
            return false;
        r.host_input = 1;
        // The record keeps the address of the slot, not its content, so the value area has to
        // outlive it.
        r.value = reinterpret_cast<const void**>(in.frame.value_area + field);
        // The first input that uses the same slot supplies the uid; with no match it keeps its
        // initial value.
        for (uint32_t i = 0; i < b.input_count; ++i) {
            input_record input;
            read_input_record(b, size_t(in.handle.input_records[i] - b.input_records), input);
            if (input.value_slot == field) {
                r.uid = input.uid;
                break;
            }
        }
    }
    // Embedded images are not read by this engine yet: such a node
    // renders transparent black.
    store_record(out, r);
    return true;
}

} // namespace sorbex

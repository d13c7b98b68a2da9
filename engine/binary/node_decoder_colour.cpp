#include "engine/binary/node_decode_kinds.h"

#include "engine/binary/byte_reader.h"
#include "engine/handle/engine_handle.h"
#include "engine/gl/lookup_tables.h"
#include "engine/passes/colour_passes.h"
#include "engine/passes/lookup_passes.h"

namespace sorbex {

namespace {

// Packed bytes are a colour encoding; a scalar stored that way is a damaged
// record.
bool scalar_slot(parameter_reader& params, unsigned selector, float fallback, float& out)
{
    if (selector == 3)
        return false;
    return params.slot(selector, 1, &fallback, &out);
}

// Kinds 0 and 1: the key list lies in the binary (count at +8, key encoding
// at +10, data at the offset at +12); the pass unpacks it. Bit 4 of byte 3
// repeats the gradient.
bool decode_gradient_map(node_decode_input& in, decoded_node& out)
{
    const binary_view& b = in.handle.binary;
    const uint8_t* rec = in.record;
    gradient_map_record r{};
    r.header = in.header;
    if (!add_node_input(out, read_u32(rec + 4), in.node))
        return false;
    r.key_count = read_u16(rec + 8);
    r.encoding = read_u16(rec + 10);
    const uint32_t offset = read_u32(rec + 12);
    r.repeat = int32_t(flag_bits(rec[3], 4, 1));
    if (r.key_count && offset) {
        const size_t stride = gradient_key_bytes(r.encoding, (in.header.kind & 1) ? 4 : 1);
        if (!stride || !range_fits(offset, uint64_t(stride) * r.key_count, b.size))
            return false;
        r.packed = b.start + offset;
    } else {
        r.key_count = 0;
    }
    store_record(out, r);
    return true;
}

// Kind 7: the four source bytes, then the two inputs.
bool decode_channel_mix(node_decode_input& in, decoded_node& out)
{
    channel_mix_record r{};
    r.header = in.header;
    for (unsigned c = 0; c < 4; ++c)
        r.sources[c] = in.record[4 + c];
    if (!add_node_input(out, read_u32(in.record + 8), in.node) ||
        !add_node_input(out, read_u32(in.record + 12), in.node))
        return false;
    store_record(out, r);
    return true;
}

bool decode_hsl(node_decode_input& in, decoded_node& out)
{
    const uint8_t b3 = in.record[3];
    hsl_record r{};
    r.header = in.header;
    if (!add_node_input(out, read_u32(in.record + 4), in.node))
        return false;
    if (!scalar_slot(in.params, flag_bits(b3, 5, 2), 0.5f, r.hue) ||
        !scalar_slot(in.params, flag_bits(b3, 3, 2), 0.5f, r.saturation) ||
        !scalar_slot(in.params, flag_bits(b3, 1, 2), 0.5f, r.lightness))
        return false;
    store_record(out, r);
    return true;
}

// Kinds 38 and 39: input 0 picks the place along input 1. Bit 3 of byte 3
// repeats the gradient, bit 6 runs it along y.
bool decode_dynamic_gradient(node_decode_input& in, decoded_node& out)
{
    const uint8_t b3 = in.record[3];
    dynamic_gradient_record r{};
    r.header = in.header;
    if (!add_node_input(out, read_u32(in.record + 4), in.node) ||
        !add_node_input(out, read_u32(in.record + 8), in.node))
        return false;
    if (!scalar_slot(in.params, flag_bits(b3, 4, 2), 0.0f, r.position))
        return false;
    r.repeat = int32_t(flag_bits(b3, 3, 1));
    r.axis = flag_bits(b3, 6, 1);
    store_record(out, r);
    return true;
}

// Kinds 44 and 45: the curve data (its byte size at +8, its offset at +12)
// must lie inside the binary. Bit 6 of byte 3 repeats the curve.
bool decode_curve(node_decode_input& in, decoded_node& out)
{
    const binary_view& b = in.handle.binary;
    curve_record r{};
    r.header = in.header;
    if (!add_node_input(out, read_u32(in.record + 4), in.node))
        return false;
    const uint32_t bytes = read_u32(in.record + 8);
    const uint32_t offset = read_u32(in.record + 12);
    if (bytes && offset) {
        if (!range_fits(offset, bytes, b.size))
            return false;
        r.curve_bytes = bytes;
        r.curve_data = b.start + offset;
    }
    r.repeat = int32_t(flag_bits(in.record[3], 6, 1));
    store_record(out, r);
    return true;
}

} // namespace

bool decode_colour_kinds(node_decode_input& in, decoded_node& out)
{
    switch (in.header.kind) {
    case 0: case 1: return decode_gradient_map(in, out);
    case 7: return decode_channel_mix(in, out);
    case 29: return decode_hsl(in, out);
    case 38: case 39: return decode_dynamic_gradient(in, out);
    case 44: case 45: return decode_curve(in, out);
    default: return false;
    }
}

} // namespace sorbex

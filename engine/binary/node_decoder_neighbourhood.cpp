/*
 * Turns the records of kinds 14 to 19, 24 to 27 and 37 into the typed records their passes take.
 * The switch at the end picks a decoder by kind; the decoder registers the node inputs from fixed
 * fields, then draws the parameters from in.params, and stores its record last. The reader moves
 * forward through the record, so parameters must be asked for in the order they are stored. A
 * decoder that fails returns false before store_record, though inputs may already have been added
 * to the output.
 */
#include "engine/binary/node_decode_kinds.h"

#include "engine/binary/byte_reader.h"
#include "engine/passes/neighbourhood_passes.h"

namespace sorbex {

namespace {

const float ones[4] = {1, 1, 1, 1};
const float zeros[4] = {0, 0, 0, 0};

// Selector 3 means packed colour bytes, which cannot hold a single scalar, so it is refused before
// the reader is touched.
bool scalar_slot(parameter_reader& params, unsigned selector, float fallback, float& out)
{
    if (selector == 3)
        return false;
    return params.slot(selector, 1, &fallback, &out);
}

// The per-axis pair; `extra` skips the two words some kinds store after it
// and that no pass reads.
bool read_shared(parameter_reader& params, unsigned selector, bool extra, uint8_t wrap, neighbourhood_fields& out)
{
    float pair[2];
    // Only the first two of the ones serve as the fallback, giving a neutral scale of 1 on both
    // axes.
    if (selector == 3 || !params.slot(selector, 2, ones, pair))
        return false;
    // The two words must still be consumed: left in place, the first would be taken for the
    // parameter that follows the pair.
    if (extra) {
        uint32_t unused = 0;
        if (!params.word(unused) || !params.word(unused))
            return false;
    }
    out.x_scale = pair[0];
    out.y_scale = pair[1];
    out.wrap = wrap;
    return true;
}

// Takes the indices at `at` and `at` + 4. The && keeps the first as the earlier input and skips
// the second if the first is rejected.
bool two_inputs(node_decode_input& in, decoded_node& out, unsigned at)
{
    return add_node_input(out, read_u32(in.record + at), in.node) &&
           add_node_input(out, read_u32(in.record + at + 4), in.node);
}

// Kinds 14 and 15.
bool decode_amount(node_decode_input& in, decoded_node& out)
{
    const uint8_t b2 = in.record[2], b3 = in.record[3];
    amount_record r{};
    r.header = in.header;
    // The || chain runs left to right and so fixes the read order: pair, skipped words, intensity.
    // With b3 = 0x51 the pair has selector 1, bit 6 skips two words, and the intensity has
    // selector 1.
    if (!two_inputs(in, out, 4) ||
        !read_shared(in.params, flag_bits(b3, 4, 2), (b3 & 0x40) != 0, uint8_t(flag_bits(b2, 0, 2)), r.shared) ||
        !scalar_slot(in.params, flag_bits(b3, 0, 2), 1.0f, r.intensity))
        return false;
    store_record(out, r);
    return true;
}

// Kinds 16 and 17: the grey kind stores its highlight and shadow as one
// value each, spread over the four lanes.
bool decode_emboss(node_decode_input& in, decoded_node& out)
{
    const uint8_t b2 = in.record[2], b3 = in.record[3], b4 = in.record[4];
    const bool colour = (in.header.kind & 1) != 0;
    emboss_record r{};
    r.header = in.header;
    // The inputs start at +8 here because byte 4 holds four selectors. With b4 = 0x94 they are
    // intensity 2, angle 1, highlight 1 and shadow 0.
    if (!two_inputs(in, out, 8) ||
        !read_shared(in.params, flag_bits(b3, 4, 2), (b3 & 0x40) != 0, uint8_t(flag_bits(b2, 0, 2)), r.shared) ||
        !scalar_slot(in.params, flag_bits(b4, 6, 2), 5.0f, r.intensity) ||
        !scalar_slot(in.params, flag_bits(b4, 4, 2), 0.0f, r.angle))
        return false;
    if (colour) {
        static const float light[4] = {1, 1, 1, 0};
        // Selector 3 is allowed here, since these are real colours and may be stored as packed
        // bytes.
        if (!in.params.slot(flag_bits(b4, 2, 2), 4, light, r.highlight) ||
            !in.params.slot(flag_bits(b4, 0, 2), 4, zeros, r.shadow))
            return false;
        // The highlight's fourth lane is cleared whatever was stored; the shadow keeps its own.
        r.highlight[3] = 0.0f;
    } else {
        // Both selectors are checked before either value is read, as a grey value has no packed
        // form.
        const unsigned lightSelector = flag_bits(b4, 2, 2), shadowSelector = flag_bits(b4, 0, 2);
        if (lightSelector == 3 || shadowSelector == 3 || !in.params.slot(lightSelector, 4, ones, r.highlight, true) ||
            !in.params.slot(shadowSelector, 4, zeros, r.shadow, true))
            return false;
    }
    store_record(out, r);
    return true;
}

// Kinds 18 and 19: the pair sits in byte 2, so the wrap bits move up.
bool decode_warp(node_decode_input& in, decoded_node& out)
{
    // With b2 = 0x09 the pair has selector 1 and the wrap is 1. Bit 2 belongs to neither.
    const uint8_t b2 = in.record[2], b3 = in.record[3];
    angled_amount_record r{};
    r.header = in.header;
    if (!two_inputs(in, out, 4) ||
        !read_shared(in.params, flag_bits(b2, 0, 2), false, uint8_t(flag_bits(b2, 3, 2)), r.shared) ||
        !scalar_slot(in.params, flag_bits(b3, 3, 2), 1.0f, r.intensity) ||
        !scalar_slot(in.params, flag_bits(b3, 1, 2), 0.0f, r.angle))
        return false;
    store_record(out, r);
    return true;
}

// Kinds 24 and 25: the intensity is always stored, inline or as a function.
bool decode_offset(node_decode_input& in, decoded_node& out)
{
    const uint8_t b2 = in.record[2], b3 = in.record[3];
    angled_amount_record r{};
    r.header = in.header;
    // Bit 2 of byte 3 chooses between selectors 1 and 2, so the intensity can never get 0 or 3.
    // With b3 = 0x15 the pair has selector 1, the intensity 2 and the angle 1.
    if (!two_inputs(in, out, 4) ||
        !read_shared(in.params, flag_bits(b3, 4, 2), (b3 & 0x40) != 0, uint8_t(flag_bits(b2, 0, 2)), r.shared) ||
        !scalar_slot(in.params, (b3 & 0x04) ? 2u : 1u, 1.0f, r.intensity) ||
        !scalar_slot(in.params, flag_bits(b3, 0, 2), 0.0f, r.angle))
        return false;
    store_record(out, r);
    return true;
}

// Kinds 26 and 27.
bool decode_one_input_amount(node_decode_input& in, decoded_node& out)
{
    const uint8_t b2 = in.record[2], b3 = in.record[3];
    amount_record r{};
    r.header = in.header;
    // The pair's selector takes bits 5 and 6 of byte 3, so bit 6 cannot also announce extra words,
    // and none are skipped.
    if (!add_node_input(out, read_u32(in.record + 4), in.node) ||
        !read_shared(in.params, flag_bits(b3, 5, 2), false, uint8_t(flag_bits(b2, 0, 2)), r.shared) ||
        !scalar_slot(in.params, flag_bits(b3, 1, 2), 1.0f, r.intensity))
        return false;
    store_record(out, r);
    return true;
}

// A switch given by a function: on when its first result is not zero.
bool function_switch(parameter_reader& params, int32_t& out)
{
    // A result of 0.25 or -1 gives 1, and so does NaN, because it compares unequal to zero.
    float value = 0.0f;
    if (!params.slot(2, 1, zeros, &value))
        return false;
    out = value != 0.0f ? 1 : 0;
    return true;
}

// Kind 37: byte 3 bits 0-1 give the two switches (off, on, both on, or on
// with the second from a function); byte 4 bits 0-1 the alpha mode.
bool decode_one_to_color(node_decode_input& in, decoded_node& out)
{
    const uint8_t b2 = in.record[2], b3 = in.record[3], b4 = in.record[4];
    one_to_color_record r{};
    r.header = in.header;
    if (!add_node_input(out, read_u32(in.record + 8), in.node) ||
        !read_shared(in.params, flag_bits(b3, 4, 2), false, uint8_t(flag_bits(b2, 0, 2)), r.shared) ||
        !scalar_slot(in.params, flag_bits(b3, 2, 2), 1.0f, r.intensity))
        return false;
    const unsigned switches = flag_bits(b3, 0, 2);
    // Values 0 to 3 give the pairs {0, 0}, {1, 0}, {1, 1} and {1, function result}. The function
    // for the second switch is read before the one for the alpha mode.
    r.switches[0] = switches != 0 ? 1 : 0;
    r.switches[1] = switches == 2 ? 1 : 0;
    if (switches == 3 && !function_switch(in.params, r.switches[1]))
        return false;
    // Value 2 asks for a function and is itself never stored: the mode then becomes 0 or 1. Values
    // 0, 1 and 3 are kept as they are.
    const unsigned alpha = flag_bits(b4, 0, 2);
    if (alpha == 2) {
        if (!function_switch(in.params, r.alpha_mode))
            return false;
    } else {
        r.alpha_mode = int32_t(alpha);
    }
    store_record(out, r);
    return true;
}

} // namespace

bool decode_neighbourhood_kinds(node_decode_input& in, decoded_node& out)
{
    switch (in.header.kind) {
    case 14: case 15: return decode_amount(in, out);
    case 16: case 17: return decode_emboss(in, out);
    case 18: case 19: return decode_warp(in, out);
    case 24: case 25: return decode_offset(in, out);
    case 26: case 27: return decode_one_input_amount(in, out);
    case 37: return decode_one_to_color(in, out);
    default: return false;
    }
}

} // namespace sorbex

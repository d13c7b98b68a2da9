/*
 * Decodes transforms (kinds 4 and 5), two sorts of blur (20 to 23) and distance (42 and 43) into
 * the records of their passes. Each decoder adds its node inputs first, then reads parameters in
 * stored order from the shared reader, and stores the record only once nothing has failed.
 * Selectors, switches and small values are packed into bytes 2 to 4, with a different layout for
 * each decoder.
 */
#include "engine/binary/node_decode_kinds.h"

#include "engine/binary/byte_reader.h"
#include "engine/passes/transform_passes.h"

#include <cmath>

namespace sorbex {

namespace {

const float zeros[4] = {0, 0, 0, 0};
const float ones[4] = {1, 1, 1, 1};
const float ten = 10.0f;

// Packed bytes are a colour encoding; a scalar or a pair stored that way is
// a damaged record.
bool value_slot(parameter_reader& params, unsigned selector, unsigned count, const float* defaults, float* out)
{
    if (selector == 3)
        return false;
    return params.slot(selector, count, defaults, out);
}

bool decode_transform(node_decode_input& in, decoded_node& out)
{
    const uint8_t* rec = in.record;
    const uint8_t b2 = rec[2], b3 = rec[3], b4 = rec[4];
    const bool colour = (in.header.kind & 1) != 0;
    transform_record r;
    r.header = in.header;
    // The input sits at +8 because byte 4 holds flags and bytes 6 and 7 may hold matrix exponents.
    if (!add_node_input(out, read_u32(rec + 8), in.node))
        return false;
    r.wrap = uint8_t(flag_bits(b2, 1, 2));
    r.filtering = uint8_t(flag_bits(b3, 1, 1));

    // Values 0 to 29 are the level itself, 30 takes it from a function, and 31 leaves
    // explicit_level unset. The function must be read here, before the matrix.
    const unsigned mipMode = flag_bits(b4, 0, 5);
    if (mipMode != 31) {
        r.explicit_level = 1;
        if (mipMode == 30) {
            float level = 0.0f;
            if (!in.params.slot(2, 1, zeros, &level))
                return false;
            // Rounds halves up and then clamps: 2.5 gives 3, -3 gives 0 and 300 gives 255.
            const float rounded = std::floor(level + 0.5f);
            r.level = int16_t(rounded >= 0.0f ? (rounded <= 255.0f ? rounded : 255.0f) : 0.0f); // NaN: 0
        } else {
            r.level = int16_t(mipMode);
        }
    }

    const unsigned matrixMode = flag_bits(b3, 2, 3);
    // Modes 1 and 2 double as the slot selector. Mode 0 matches no branch and leaves the matrix as
    // the record was constructed.
    if (matrixMode == 1 || matrixMode == 2) {
        if (!in.params.slot(matrixMode, 4, r.matrix, r.matrix))
            return false;
    } else if (matrixMode == 3) {
        float diagonal[2];
        if (!in.params.slot(1, 2, ones, diagonal))
            return false;
        r.matrix[0] = diagonal[0];
        r.matrix[3] = diagonal[1];
    } else if (matrixMode >= 4) {
        // Modes 4 to 7 store a diagonal of signed powers of two, and the mode's low two bits are
        // the signs. With b3 = 0x14, rec[6] = 0xFF and rec[7] = 1, the diagonal is -0.5 and 2.
        r.matrix[0] = std::ldexp((b3 & 0x04) ? -1.0f : 1.0f, int(int8_t(rec[6])));
        r.matrix[3] = std::ldexp((b3 & 0x08) ? -1.0f : 1.0f, int(int8_t(rec[7])));
    }

    if (b4 & 0x80) {
        uint32_t w = 0;
        if (!in.params.word(w))
            return false;
        // Here bits 5 and 6 of byte 4 are signs; without bit 7 they are the selector of the
        // offset. With both clear, w = 0xFFFEFFFF has exponents -1 and -2, giving 0.5 and 0.25.
        r.offset[0] = std::ldexp((b4 & 0x20) ? -1.0f : 1.0f, int(int16_t(w & 0xFFFF)));
        r.offset[1] = std::ldexp((b4 & 0x40) ? -1.0f : 1.0f, int(int16_t(w >> 16)));
    } else if (!value_slot(in.params, flag_bits(b4, 5, 2), 2, zeros, r.offset)) {
        return false;
    }

    // With bit 7 clear, bits 5 and 6 select how the background is stored. With it set nothing is
    // read: 0x80 to 0x9F means all ones, and 0xA0 to 0xBF sets only the fourth lane.
    if (!(b3 & 0x80)) {
        const unsigned selector = flag_bits(b3, 5, 2);
        if (!colour && selector == 3)
            return false;
        if (!in.params.slot(selector, 4, zeros, r.background, !colour))
            return false;
    } else if (b3 < 0xA0) {
        for (float& c : r.background)
            c = 1.0f;
    } else if (b3 < 0xC0) {
        r.background[3] = 1.0f;
    } else {
        return false; // no background form uses both high bits
    }
    store_record(out, r);
    return true;
}

bool decode_blur(node_decode_input& in, decoded_node& out)
{
    const uint8_t b2 = in.record[2], b3 = in.record[3];
    blur_record r;
    r.header = in.header;
    if (!add_node_input(out, read_u32(in.record + 4), in.node))
        return false;
    float pair[2];
    // The scale pair comes before the intensity in the record. An intensity left to its fallback
    // is 10.
    if (!value_slot(in.params, flag_bits(b2, 0, 2), 2, ones, pair) ||
        !value_slot(in.params, flag_bits(b3, 3, 2), 1, &ten, &r.intensity))
        return false;
    r.x_scale = pair[0];
    r.y_scale = pair[1];
    r.wrap = int32_t(flag_bits(b2, 3, 2));
    store_record(out, r);
    return true;
}

bool decode_angled_blur(node_decode_input& in, decoded_node& out)
{
    const uint8_t b2 = in.record[2], b3 = in.record[3];
    angled_blur_record r;
    r.header = in.header;
    if (!add_node_input(out, read_u32(in.record + 4), in.node))
        return false;
    float pair[2];
    // Unlike the plain blur, the intensity sits in bits 4 and 5 of byte 3, leaving bits 2 and 3
    // for the angle. With b3 = 0x24 the selectors are 2 and 1.
    if (!value_slot(in.params, flag_bits(b2, 0, 2), 2, ones, pair) ||
        !value_slot(in.params, flag_bits(b3, 4, 2), 1, &ten, &r.intensity) ||
        !value_slot(in.params, flag_bits(b3, 2, 2), 1, zeros, &r.angle))
        return false;
    r.x_scale = pair[0];
    r.y_scale = pair[1];
    r.wrap = uint8_t(flag_bits(b2, 3, 2));
    store_record(out, r);
    return true;
}

bool decode_distance(node_decode_input& in, decoded_node& out)
{
    const uint8_t b2 = in.record[2], b3 = in.record[3];
    distance_record r;
    r.header = in.header;
    if (!add_node_input(out, read_u32(in.record + 4), in.node))
        return false;
    // The colour input is a fixed field, so measure_node has counted it.
    r.colour = int32_t(flag_bits(b3, 2, 1));
    // The word at +8 counts as an input only when the colour bit is set, and it then follows the
    // main input.
    if (r.colour && !add_node_input(out, read_u32(in.record + 8), in.node))
        return false;
    float pair[2];
    // With b3 = 0x1E the pair has selector 1, mask and colour are both 1, and the distance has
    // selector 2.
    if (!value_slot(in.params, flag_bits(b3, 4, 2), 2, ones, pair) ||
        !value_slot(in.params, flag_bits(b3, 0, 2), 1, &ten, &r.max_distance))
        return false;
    r.x_scale = pair[0];
    r.y_scale = pair[1];
    r.tiling = int32_t(flag_bits(b2, 0, 2));
    r.mask = int32_t(flag_bits(b3, 3, 1));
    store_record(out, r);
    return true;
}

} // namespace

// A kind outside these four pairs returns false with the output untouched.
bool decode_transform_kinds(node_decode_input& in, decoded_node& out)
{
    switch (in.header.kind) {
    case 4: case 5: return decode_transform(in, out);
    case 20: case 21: return decode_blur(in, out);
    case 22: case 23: return decode_angled_blur(in, out);
    case 42: case 43: return decode_distance(in, out);
    default: return false;
    }
}

} // namespace sorbex

#include "engine/binary/node_decode_kinds.h"

#include "engine/binary/byte_reader.h"
#include "engine/handle/engine_handle.h"
#include "engine/binary/node_layout.h"
#include "engine/passes/pattern_pass.h"

namespace sorbex {

namespace {

// A list of node indices read in place; each must name an earlier node.
bool read_node_list(node_decode_input& in, uint32_t count, uint32_t node, const uint8_t*& at, const uint8_t*& list)
{
    const uint8_t* end = in.record + in.available;
    if (uint64_t(end - at) < uint64_t(count) * 4)
        return false;
    list = count ? at : nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = 0;
        if (!in.params.word(index) || index >= node)
            return false;
    }
    at += size_t(count) * 4;
    return true;
}

void read_range(parameter_reader& params, unsigned selector, float out[4])
{
    static const float unit[4] = {0, 1, 0, 1};
    params.slot(selector, 4, unit, out);
    for (unsigned axis = 0; axis < 2; ++axis) {
        if (!(out[2 * axis + 1] > out[2 * axis])) {
            out[2 * axis] = 0.0f;
            out[2 * axis + 1] = 1.0f;
        }
    }
}

} // namespace

bool decode_pattern_kinds(node_decode_input& in, decoded_node& out)
{
    const uint8_t* record = in.record;
    const uint8_t b2 = record[2], b3 = record[3], b4 = record[4];
    const bool colour = (in.header.kind & 1) != 0;
    const node_frame_layout layout = measure_node(record, in.available);
    const uint8_t* at = record + layout.leading_bytes;
    pattern_record r{};
    r.header = in.header;
    r.tiling = int32_t(flag_bits(b3, 0, 2));
    r.passed = uint8_t(flag_bits(b2, 0, 3));
    if (b4 & 0x01)
        r.flags |= pattern_cull;
    r.image_count = read_u16(record + 6);

    // The tree lives in the constant data block; an offset outside it means
    // nothing to draw, like an offset of 0.
    const uint32_t treeOffset = read_u32(record + 8);
    const uint32_t constantSize = in.handle.binary.code.constant_data_size;
    if (treeOffset != 0 && treeOffset < constantSize && in.handle.constant_data)
        r.tree = in.handle.constant_data + treeOffset;

    if (b4 & 0x02) {
        uint32_t count = 0;
        if (!in.params.word(count))
            return false;
        at += 4;
        r.native_image_count = count;
        if (!read_node_list(in, count, in.node, at, r.native_images))
            return false;
    }
    if (!read_node_list(in, r.image_count, in.node, at, r.images))
        return false;

    const unsigned backgroundSelector = flag_bits(b3, 4, 2);
    if (backgroundSelector == 3) {
        uint32_t input = 0;
        if (!in.params.word(input) || !add_node_input(out, input, in.node))
            return false;
        r.flags |= pattern_background_input;
    } else {
        static const float none[4] = {0, 0, 0, 0};
        in.params.slot(backgroundSelector, 4, none, r.background, !colour);
    }
    const float one = 1.0f;
    in.params.slot(flag_bits(b3, 6, 2), 1, &one, &r.level_factor);
    in.params.slot(flag_bits(b3, 2, 2), 1, &one, &r.intensity);
    read_range(in.params, flag_bits(b4, 5, 2), r.range_a);
    read_range(in.params, flag_bits(b4, 3, 2), r.range_b);
    // Functions of the record may leave the node's seed in the frame.
    r.seed = uint32_t(in.frame.seed);

    // Image inputs also take the free input slots, so that the scheduler
    // keeps them while this node renders; the pass reads every image from
    // the result table by its index.
    for (uint32_t i = 0; i < r.image_count && out.input_count < 3; ++i) {
        const uint32_t index = read_u32(r.images + 4 * i);
        bool listed = false;
        for (unsigned j = 0; j < out.input_count; ++j)
            listed = listed || out.inputs[j] == index;
        if (!listed)
            add_node_input(out, index, in.node);
    }
    store_record(out, r);
    return !in.params.failed();
}

} // namespace sorbex

#include "engine/binary/node_decode_kinds.h"

#include "engine/binary/byte_reader.h"
#include "engine/handle/engine_handle.h"
#include "engine/passes/processor_passes.h"

namespace sorbex {

namespace {

// 32-bit words of a numeric output type; 0 for images, texts and fonts.
unsigned numeric_output_words(unsigned type)
{
    switch (type) {
    case 0: case 4: return 1;
    case 1: case 8: return 2;
    case 2: case 9: return 3;
    case 3: case 10: return 4;
    default: return 0;
    }
}

// A processor feeding a numeric output is a value processor with as many
// result words as the widest such output takes, and one feeding an image
// output renders pixels. One that feeds no output is what its record says:
// b3 bits 5-7 count the result words of a value processor whose values
// reach other nodes only through value slots; 0 makes a pixel processor.
uint32_t value_output_count(const binary_view& b, uint32_t node, uint8_t b3)
{
    uint32_t count = 0;
    bool feedsOutput = false;
    for (uint32_t i = 0; i < b.output_count; ++i) {
        const output_record output = b.output(i);
        if (output.node != node)
            continue;
        feedsOutput = true;
        if (numeric_output_words(output.type) > count)
            count = numeric_output_words(output.type);
    }
    if (feedsOutput)
        return count;
    const uint32_t marked = (b3 >> 5) & 7;
    return marked < 4 ? marked : 4;
}

} // namespace

// Record: header, dynamic-size word (b2 bit 4), the function word; with b2
// bit 0 a word whose low 16 bits count the image inputs that follow as node
// indices; with b2 bit 1 the offset of a set-up function. Our bytecode
// functions cannot write the frame's seed word, so the set-up function
// hands the node's seed back as its first result word.
bool decode_processor_kinds(node_decode_input& in, decoded_node& out)
{
    const engine_handle& h = in.handle;
    const uint8_t b2 = in.record[2];
    const node_frame_layout layout = measure_node(in.record, in.available);
    uint64_t at = layout.leading_bytes;
    processor_record r;
    r.header = in.header;
    r.function_offset = read_u32(in.record + at - 4);
    if (b2 & 0x01) {
        if (!range_fits(at, 4, in.available))
            return false;
        r.input_count = uint16_t(read_u32(in.record + at) & 0xFFFF);
        at += 4;
        if (!range_fits(at, 4 * uint64_t(r.input_count), in.available))
            return false;
        r.input_list = in.record + at;
        for (unsigned i = 0; i < r.input_count; ++i) {
            const uint32_t input = read_u32(r.input_list + 4 * i);
            if (input >= in.node)
                return false;
            if (i < 3 && !add_node_input(out, input, in.node))
                return false;
        }
        at += 4 * uint64_t(r.input_count);
    }
    if (b2 & 0x02) {
        if (!range_fits(at, 4, in.available))
            return false;
        if (!run_function(h.code, in.frame, read_u32(in.record + at)))
            return false;
        r.seed = in.frame.result[0];
    }
    r.output_count = value_output_count(h.binary, in.node, in.record[3]);
    store_record(out, r);
    return true;
}

} // namespace sorbex

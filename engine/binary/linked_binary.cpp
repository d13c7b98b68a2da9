/*
 * Locates and checks the tables of a linked binary in one forward pass, then decodes single
 * records from them on request. parse_binary fills a binary_view with pointers into the caller's
 * block and copies no table, so the block must outlive the view. The accessors check no index and
 * no offset themselves: they rely on a parse_binary that returned SORBEX_OK and on an index below
 * the matching count. check_platform reads the fields parse_binary stored, so it comes after it.
 */
#include "engine/binary/linked_binary.h"

#include "engine/api/SorbexEngine.h"
#include "engine/binary/byte_reader.h"
#include "engine/threads/cpu_features.h"
#include "engine/api/engine_constants.h"
#include "engine/binary/node_layout.h"

namespace sorbex {

namespace {

// Bytes of one stored output: uid (4), format word (2), flag byte (1), type (1) and node index
// (4).
constexpr size_t output_record_size = 12;
constexpr size_t code_record_size = 44;

} // namespace

// parse_binary compares the type with SORBEX_TYPE_INTEGER4 before it trusts this width, since the
// default branch answers 2 for unknown numbers too.
unsigned input_value_words(unsigned type)
{
    switch (type) {
    case SORBEX_TYPE_FLOAT: case SORBEX_TYPE_INTEGER: return 1;
    case SORBEX_TYPE_FLOAT2: case SORBEX_TYPE_INTEGER2: return 2;
    case SORBEX_TYPE_FLOAT3: case SORBEX_TYPE_INTEGER3: return 3;
    case SORBEX_TYPE_FLOAT4: case SORBEX_TYPE_INTEGER4: return 4;
    default: return 2;
    }
}

// Bits 4 to 11 of the format word are the pixel format and bits 0 to 3 the mipmap levels: 0x0123
// gives format 0x12 and 3 levels. The fields are read byte by byte, so the record needs no
// alignment.
output_record binary_view::output(uint32_t index) const
{
    const uint8_t* p = outputs + size_t(index) * output_record_size;
    output_record r;
    r.uid = read_u32(p);
    const uint16_t format = read_u16(p + 4);
    r.api_pixel_format = uint8_t((format >> 4) & 0xFF);
    r.mipmap_levels = uint8_t(format & 0x0F);
    r.dynamic_size = (p[6] & 0x80) != 0;
    r.type = p[7];
    r.node = read_u32(p + 8);
    return r;
}

const uint8_t* binary_view::node_record(uint32_t index) const
{
    return start + read_u32(node_offsets + size_t(index) * 4);
}

// Counts up to the end of the whole block, not to the next node's record, so it is an upper bound
// and not the record's length.
size_t binary_view::node_bytes_available(uint32_t index) const
{
    return size - read_u32(node_offsets + size_t(index) * 4);
}

// The top bit of the word is the flag node_switchable reads, so it has to be masked off:
// 0x80000002 means two inputs and switchable.
uint32_t binary_view::node_input_count(uint32_t index) const
{
    return read_u32(dependency_words + size_t(index) * 4) & 0x7FFFFFFFu;
}

bool binary_view::node_switchable(uint32_t index) const
{
    return (read_u32(dependency_words + size_t(index) * 4) & 0x80000000u) != 0;
}

// `entry` counts through the list shared by all nodes. A node's first entry is the sum of the
// input counts of the nodes before it: with counts 0, 1 and 2, node 2 starts at entry 1.
uint32_t binary_view::dependency(uint32_t entry) const
{
    return read_u32(dependency_list + size_t(entry) * 4);
}

// The header word holds the type in its top 4 bits and the node count in the lower 12: 0x3002 is
// type 3 with two nodes, 16 bytes long. The count 0xFFF has no list behind it, so that record ends
// after 8 bytes. `affected` points into the binary.
size_t read_input_record(const binary_view& view, size_t at, input_record& out)
{
    const uint8_t* p = view.input_records + at;
    const uint16_t header = read_u16(p);
    out.type = uint8_t(header >> 12);
    out.affected_count = header & 0x0FFF;
    out.value_slot = read_u16(p + 2);
    out.uid = read_u32(p + 4);
    out.affected = p + 8;
    return out.affected_count == every_node ? 8 : 8 + size_t(out.affected_count) * 4;
}

// On failure the view may be partly filled, so use it only after SORBEX_OK. Counts are widened to
// 64 bits before they are multiplied, since a 32-bit product could wrap and pass the range check.
uint32_t parse_binary(const uint8_t* data, size_t size, binary_view& view)
{
    view = binary_view();
    if (size < 2)
        return SORBEX_BINARY_NO_MARKER;
    const uint16_t header = read_u16(data);
    // Bit 7 must be set and bit 15 clear. The format takes bits 0 to 6 and 8 to 9, the platform
    // bits 10 and up: 0x308B is format 11 for platform 12.
    if (!(header & 0x80) || (header & 0x8000))
        return SORBEX_BINARY_NO_MARKER;
    view.format = (header & 0x7F) | (((header >> 8) & 0x3) << 7);
    if (view.format != binary_format_number)
        return SORBEX_BINARY_WRONG_FORMAT;
    view.platform = header >> 10;
    view.start = data;
    view.size = size;
    const uint32_t bad = SORBEX_INVALID_ARGUMENT;

    size_t at = 2;
    if (!range_fits(at, 2, size))
        return bad;
    view.output_count = read_u16(data + at);
    at += 2;
    if (!range_fits(at, uint64_t(view.output_count) * output_record_size, size))
        return bad;
    view.outputs = data + at;
    at += size_t(view.output_count) * output_record_size;

    if (!range_fits(at, 4, size))
        return bad;
    view.node_count = read_u32(data + at);
    at += 4;
    if (!range_fits(at, uint64_t(view.node_count) * 4, size))
        return bad;
    view.node_offsets = data + at;
    at += size_t(view.node_count) * 4;

    if (!range_fits(at, code_record_size, size))
        return bad;
    const uint8_t* r = data + at;
    code_record& c = view.code;
    c.architecture = r[0];
    c.instruction_set_level = r[1];
    c.record_version = read_u16(r + 2);
    c.initial_values_size = read_u32(r + 4);
    c.initial_values_offset = read_u32(r + 8);
    c.code_size = read_u32(r + 12);
    c.code_offset = read_u32(r + 16);
    c.constant_data_size = read_u32(r + 20);
    c.constant_data_offset = read_u32(r + 24);
    c.kept_count = read_u32(r + 28);
    c.resource_table_offset = read_u32(r + 32);
    c.resource_area_offset = read_u32(r + 36);
    c.dependency_count = read_u32(r + 40);
    at += code_record_size;

    if (!range_fits(at, uint64_t(c.dependency_count) * 4, size))
        return bad;
    view.dependency_list = data + at;
    at += size_t(c.dependency_count) * 4;
    if (!range_fits(at, uint64_t(view.node_count) * 4, size))
        return bad;
    view.dependency_words = data + at;
    at += size_t(view.node_count) * 4;

    if (!range_fits(at, 4, size))
        return bad;
    // The limit is tested before the shift, as an exponent of 32 or more would be undefined there.
    // An exponent of 10 gives 1024 + 64 = 1088 slots.
    const unsigned log2Slots = read_u16(data + at) & 0x3F;
    if (log2Slots > max_value_area_log2)
        return bad;
    view.value_slots = (1u << log2Slots) + 64;
    view.input_count = read_u16(data + at + 2);
    at += 4;
    view.input_records = data + at;

    // Blocks named by the code record.
    if (!range_fits(c.initial_values_offset, c.initial_values_size, size) ||
        uint64_t(c.initial_values_size) > (uint64_t(view.value_slots) - 16) * 4)
        return bad;
    // The two resource offsets have no length in this record, so only their starts are bounded
    // here.
    if (!range_fits(c.code_offset, c.code_size, size) ||
        !range_fits(c.constant_data_offset, c.constant_data_size, size) || c.resource_table_offset > size ||
        c.resource_area_offset > size)
        return bad;

    // Outputs name existing nodes and known types.
    for (uint32_t i = 0; i < view.output_count; ++i) {
        const output_record o = view.output(i);
        if (o.node >= view.node_count || o.type > SORBEX_TYPE_INTEGER4)
            return bad;
    }

    // Nodes: records inside the block, dependencies on earlier nodes only.
    uint64_t entry = 0;
    // Entries are used up in node order, with a 64-bit running total that cannot wrap. Each
    // dependency must be lower than the node's own index, so the graph has no cycles and index
    // order is a valid evaluation order; node 0 can have no inputs. A kind without a known layout
    // passes here and is refused by decode_node.
    for (uint32_t i = 0; i < view.node_count; ++i) {
        const uint32_t offset = read_u32(view.node_offsets + size_t(i) * 4);
        if (offset % 4 != 0 || !range_fits(offset, 4, size))
            return bad;
        const node_frame_layout layout = measure_node(data + offset, size - offset);
        if (layout.known && !range_fits(offset, layout.leading_bytes, size))
            return bad;
        const uint32_t inputs = view.node_input_count(i);
        if (entry + inputs > c.dependency_count)
            return bad;
        for (uint32_t j = 0; j < inputs; ++j)
            if (view.dependency(uint32_t(entry + j)) >= i)
                return bad;
        entry += inputs;
    }

    // Input records, walked one by one.
    size_t walked = 0;
    const size_t available = size - at;
    for (uint32_t i = 0; i < view.input_count; ++i) {
        // The fixed 8 bytes must be there before the record is decoded; its full length is known,
        // and checked, only afterwards.
        if (!range_fits(walked, 8, available))
            return bad;
        input_record in;
        const size_t length = read_input_record(view, walked, in);
        if (!range_fits(walked, length, available))
            return bad;
        // The whole value must fit: with 1088 slots, a four-word input may start at slot 1084 but
        // not at 1085.
        if (in.type > SORBEX_TYPE_INTEGER4 ||
            uint32_t(in.value_slot) + input_value_words(in.type) > view.value_slots)
            return bad;
        if (in.affected_count != every_node)
            for (uint32_t j = 0; j < in.affected_count; ++j)
                if (read_u32(in.affected + size_t(j) * 4) >= view.node_count)
                    return bad;
        walked += length;
    }
    // The exact length of the records walked; bytes that follow them in the block are accepted.
    view.input_records_size = walked;
    return SORBEX_OK;
}

// The first mismatch decides the result, in the order platform, architecture, code.
uint32_t check_platform(const binary_view& view, uint32_t cpuFeatures, uint64_t platforms)
{
    // A shift by 64 or more is undefined, so the range test has to come first. Platform 12 is
    // accepted when bit 12 (0x1000) is set.
    if (view.platform >= 64 || !(platforms & (uint64_t(1) << view.platform)))
        return SORBEX_BINARY_WRONG_PLATFORM;
    if (view.code.architecture != 1)
        return SORBEX_BINARY_WRONG_ARCHITECTURE;
    if (view.code.record_version != 3)
        return SORBEX_BINARY_UNSUPPORTED_CODE;
    // Level 1 asks for SSE4.1, every other level for SSE2.
    const uint32_t required = view.code.instruction_set_level == 1 ? cpu_sse41 : cpu_sse2;
    if (!(cpuFeatures & required))
        return SORBEX_BINARY_UNSUPPORTED_CODE;
    return SORBEX_OK;
}

} // namespace sorbex

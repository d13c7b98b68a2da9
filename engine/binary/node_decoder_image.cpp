#include "engine/binary/node_decode_kinds.h"

#include "engine/binary/byte_reader.h"
#include "engine/handle/engine_handle.h"
#include "engine/passes/input_image_pass.h"

namespace sorbex {

namespace {

// The embedded data of resource `index`: its start and the bytes the node
// reads there; false when the resource lies outside the binary.
bool read_resource(const binary_view& b, uint32_t index, const node_header& header, unsigned embeddedKind,
                   bool withAlpha, const uint8_t*& data, uint64_t& size)
{
    const uint64_t entryAt = uint64_t(b.code.resource_table_offset) + uint64_t(index) * 8;
    if (!range_fits(entryAt, 8, b.size))
        return false;
    const uint64_t offset = uint64_t(read_u32(b.start + entryAt)) | uint64_t(read_u32(b.start + entryAt + 4)) << 32;
    const uint64_t at = uint64_t(b.code.resource_area_offset) + offset;
    if (offset > b.size || !range_fits(at, 0, b.size))
        return false;
    data = b.start + at;
    const uint64_t available = b.size - at;
    if (embeddedKind == embedded_jpeg) {
        const uint8_t* colour = nullptr;
        const uint8_t* alpha = nullptr;
        uint32_t colourLength = 0, alphaLength = 0;
        if (!split_embedded_jpeg(data, available, withAlpha, colour, colourLength, alpha, alphaLength))
            return false;
        size = (withAlpha ? 8u : 4u) + uint64_t(colourLength) + alphaLength;
        return true;
    }
    if (embeddedKind == embedded_none_or_raw) {
        size = raw_embedded_bytes(node_target_desc(header, 1));
        return size <= available;
    }
    // Kinds this engine does not render need no bytes: the node is black.
    size = 0;
    return true;
}

} // namespace

bool decode_image_kinds(node_decode_input& in, decoded_node& out)
{
    const binary_view& b = in.handle.binary;
    const uint8_t b2 = in.record[2];
    input_image_record r{};
    r.header = in.header;
    r.alpha_switch = int32_t(flag_bits(b2, 0, 2));
    const uint32_t field = read_u32(in.record + 4);
    if (b2 & 0x08) {
        // Only an image input's slot holds a host pointer; any other slot
        // holds whatever the binary or its programs put there.
        bool found = false;
        for (uint32_t i = 0; i < b.input_count && !found; ++i) {
            const input_record input = handle_input(in.handle, i);
            if (input.value_slot == field && input.type == SORBEX_TYPE_IMAGE) {
                r.uid = input.uid;
                found = true;
            }
        }
        if (!found || uint64_t(field) + 1 >= b.value_slots)
            return false;
        r.host_input = 1;
        r.value = reinterpret_cast<const void**>(in.frame.value_area + field);
    }
    r.embedded_kind = int32_t(flag_bits(in.record[3], 0, 6));
    if (!(b2 & 0x08) && field != 0xFFFFFFFFu) {
        if (!read_resource(b, field, in.header, unsigned(r.embedded_kind), r.alpha_switch == 2, r.embedded_data,
                           r.embedded_size))
            return false;
    }
    store_record(out, r);
    return true;
}

} // namespace sorbex

/*
 * Builds the record for a text node, in a colour or a grey form chosen by the low bit of the kind.
 * The characters and the font are found first, through fixed fields that lead either to an input's
 * value slot or to data in the binary. Background, foreground, transform, position, size and
 * alignment then come from the parameter reader, in that order. The record points at the
 * characters and font bytes where they lie, so that memory must outlive its use.
 */
#include "engine/binary/node_decode_kinds.h"

#include "engine/binary/byte_reader.h"
#include "engine/handle/engine_handle.h"
#include "engine/text/font_cache.h"
#include "engine/passes/text_pass.h"

#include <cmath>

namespace sorbex {

namespace {

// A host's string ends with a 0 code point; a text without one stops here.
constexpr int32_t max_text_chars = 1 << 20;

// Whether `slot` is where an input of this type keeps its value: only a
// string input's slot holds a host pointer, only a font input's a hash.
bool input_slot_of_type(const node_decode_input& in, uint32_t slot, uint8_t type)
{
    const binary_view& b = in.handle.binary;
    // Callers may read the word after `slot` as well, so both must exist: with 10 value slots, 8
    // is the last one accepted. The 64-bit sum keeps 0xFFFFFFFF from wrapping to 0.
    if (uint64_t(slot) + 1 >= b.value_slots)
        return false;
    for (uint32_t i = 0; i < b.input_count; ++i) {
        const input_record input = handle_input(in.handle, i);
        if (input.value_slot == slot && input.type == type)
            return true;
    }
    return false;
}

bool value_pointer(const node_decode_input& in, uint32_t slot, const void*& out)
{
    if (!input_slot_of_type(in, slot, 6))
        return false;
    // The pointer spans two 32-bit words, low half first. It may be null; read_text copes with
    // that.
    uint64_t bits = uint64_t(in.frame.value_area[slot]) | (uint64_t(in.frame.value_area[slot + 1]) << 32);
    out = reinterpret_cast<const void*>(uintptr_t(bits));
    return true;
}

bool read_text(const node_decode_input& in, uint8_t b4, text_record& r)
{
    const binary_view& b = in.handle.binary;
    const uint32_t field = read_u32(in.record + 8);
    if (b4 & 0x08) {
        const void* pointer = nullptr;
        if (!value_pointer(in, field, pointer))
            return false;
        const auto* chars = static_cast<const uint32_t*>(pointer);
        int32_t count = 0;
        // A null pointer gives a count of 0, and the limit is tested before the next character is
        // read.
        while (chars && count < max_text_chars && chars[count] != 0)
            ++count;
        r.text = chars;
        r.count = count;
        return true;
    }
    // Offset 0 means no text: the record keeps its null pointer and zero count, and decoding goes
    // on.
    if (field == 0)
        return true;
    if (!range_fits(field, 4, b.size))
        return false;
    const uint32_t count = read_u32(b.start + field);
    // The first test keeps count * 4 within a signed 32-bit value; the second keeps the
    // characters, which start after the count word, inside the binary.
    if (count > uint32_t(INT32_MAX / 4) || !range_fits(uint64_t(field) + 4, uint64_t(count) * 4, b.size))
        return false;
    r.text = reinterpret_cast<const uint32_t*>(b.start + field + 4);
    r.count = int32_t(count);
    return true;
}

bool read_font(const node_decode_input& in, uint8_t b4, text_record& r)
{
    const binary_view& b = in.handle.binary;
    const uint32_t field = read_u32(in.record + 12);
    if (b4 & 0x04) {
        if (!input_slot_of_type(in, field, 7))
            return false;
        // For a host font the slot holds the hash and the next word the face index; no font bytes
        // are set.
        r.font_hash = int32_t(in.frame.value_area[field]);
        r.face_index = int32_t(in.frame.value_area[field + 1]);
        return true;
    }
    if (field == 0)
        return true;
    // Eight bytes precede the font data; the length is the first word, and the second is not read
    // here.
    if (!range_fits(field, 8, b.size))
        return false;
    const uint32_t length = read_u32(b.start + field);
    if (!range_fits(uint64_t(field) + 8, length, b.size))
        return false;
    r.font_bytes = b.start + field + 8;
    r.font_length = length;
    // Hashing the embedded bytes fills the same field that a host font's slot fills directly.
    r.font_hash = int32_t(font_hash(r.font_bytes, length));
    r.face_index = read_u16(in.record + 6);
    return true;
}

} // namespace

bool decode_text_kinds(node_decode_input& in, decoded_node& out)
{
    const bool colour = (in.header.kind & 1) != 0;
    const uint8_t b3 = in.record[3], b4 = in.record[4];
    text_record r{};
    r.header = in.header;
    r.tiling = int32_t(flag_bits(b4, 0, 2));
    if (!read_text(in, b4, r) || !read_font(in, b4, r))
        return false;

    static const float opaqueBlack[4] = {0, 0, 0, 1};
    static const float white[4] = {1, 1, 1, 1};
    const unsigned backgroundSelector = flag_bits(b3, 6, 2);
    if (backgroundSelector == 3) {
        uint32_t input = 0;
        if (!in.params.word(input) || !add_node_input(out, input, in.node))
            return false;
        r.flags |= text_background_input;
    } else if (colour) {
        in.params.slot(backgroundSelector, 4, opaqueBlack, r.background);
    } else {
        // A grey kind reads one value spread over three lanes, then gets a fixed alpha of 1.
        in.params.slot(backgroundSelector, 3, opaqueBlack, r.background, true);
        r.background[3] = 1.0f;
    }
    const unsigned textSelector = flag_bits(b3, 4, 2);
    if (colour) {
        in.params.slot(textSelector, 4, white, r.foreground);
    } else {
        if (textSelector == 3)
            return false; // packed bytes are a colour kind's
        in.params.slot(textSelector, 3, white, r.foreground, true);
        r.foreground[3] = 1.0f;
    }
    static const float identity[4] = {1, 0, 0, 1};
    static const float origin[2] = {0, 0};
    static const float quarter = 0.25f;
    in.params.slot(flag_bits(b3, 2, 2), 4, identity, r.transform);
    in.params.slot(flag_bits(b3, 0, 2), 2, origin, r.position);
    in.params.slot(flag_bits(b4, 6, 2), 1, &quarter, &r.size);
    const unsigned alignment = flag_bits(b4, 4, 2);
    if (alignment == 3) {
        static const float zero = 0.0f;
        float value = 0.0f;
        if (!in.params.slot(2, 1, &zero, &value))
            return false;
        // In the default rounding mode halves go to the even number, so 0.5 gives 0 and 1.5 gives
        // 2. The result is held to 0 to 2: 7 becomes 2, while negatives and NaN become 0.
        const float rounded = std::nearbyint(value);
        r.alignment = !(rounded > 0.0f) ? 0 : (rounded >= 2.0f ? 2 : int32_t(rounded));
    } else {
        r.alignment = int32_t(alignment);
    }
    store_record(out, r);
    // Most slot results above are not tested one by one; a failed read shows up here, after the
    // record has been stored.
    return !in.params.failed();
}

} // namespace sorbex

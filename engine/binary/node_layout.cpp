/*
 * Works out how many leading bytes a node record occupies and decodes its log2 size. A table
 * gives, per kind, the end of the fixed fields and the two flag bits that announce a dynamic-size
 * word and a region; measure_node tests those bits and adds up the lengths. The size helpers keep
 * no state: a static or dynamic size is decoded first, then clamped to the maximum.
 */
#include "engine/binary/node_layout.h"

#include <cmath>

namespace sorbex {

namespace {

// The d_ pair locates the flag for the dynamic-size word, the r_ pair the flag for the region; bit
// 0 is the least significant.
struct kind_layout {
    uint8_t fixed_end;  // end of the fixed fields after the header
    uint8_t d_byte, d_bit;
    int8_t r_byte, r_bit; // r_byte -1: no region
};

bool layout_for(unsigned kind, kind_layout& out)
{
    switch (kind) {
    case 0: case 1: out = {16, 2, 4, 3, 7}; return true;
    case 2: case 3: out = {16, 2, 4, 2, 0}; return true;
    case 4: case 5: out = {12, 3, 0, 2, 0}; return true;
    case 6: out = {8, 2, 4, 2, 1}; return true;
    case 7: out = {16, 2, 4, 2, 1}; return true;
    case 8: case 9: out = {12, 4, 2, 4, 7}; return true;
    case 10: case 11: out = {8, 3, 3, 3, 7}; return true;
    case 12: case 13: out = {4, 3, 7, 2, 2}; return true;
    case 14: case 15: out = {12, 2, 4, 3, 7}; return true;
    case 16: case 17: out = {16, 2, 4, 3, 7}; return true;
    case 18: case 19: out = {12, 3, 0, 2, 2}; return true;
    case 20: case 21: out = {8, 3, 2, 2, 2}; return true;
    case 22: case 23: out = {8, 3, 0, 2, 2}; return true;
    case 24: case 25: out = {12, 2, 4, 3, 7}; return true;
    case 26: case 27: out = {8, 2, 4, 3, 7}; return true;
    case 29: out = {8, 2, 4, 3, 7}; return true;
    case 30: case 31: out = {8, 2, 4, 2, 1}; return true;
    case 32: case 33: out = {8, 2, 2, 2, 4}; return true;
    case 34: case 35: out = {16, 2, 0, 2, 1}; return true;
    case 37: out = {12, 2, 4, 3, 6}; return true;
    case 38: case 39: out = {12, 2, 4, 3, 7}; return true;
    case 40: case 41: out = {8, 2, 4, -1, 0}; return true;
    case 42: case 43: out = {8, 2, 4, 3, 7}; return true;
    case 44: case 45: out = {16, 2, 4, 3, 7}; return true;
    default: return false;
    }
}

bool bit_set(const uint8_t* record, size_t available, unsigned byte, unsigned bit)
{
    // A flag byte past the available bytes reads as clear. Kinds 8 and 9 keep both flags in byte
    // 4, just beyond the 4 bytes measure_node insists on.
    return byte < available && (record[byte] >> bit) & 1;
}

} // namespace

node_frame_layout measure_node(const uint8_t* record, size_t available)
{
    node_frame_layout result;
    kind_layout layout;
    if (available < 4 || !layout_for(node_kind(record), layout))
        return result;
    const unsigned kind = node_kind(record);
    result.known = true;
    result.has_dynamic_size = bit_set(record, available, layout.d_byte, layout.d_bit);
    result.has_region = layout.r_byte >= 0 && bit_set(record, available, unsigned(layout.r_byte), layout.r_bit);
    uint32_t end = layout.fixed_end;
    if (kind == 42 || kind == 43) {
        if (bit_set(record, available, 3, 2))
            end += 4; // the second input
    }
    if (kind == 40 || kind == 41) {
        // The pixel processor puts its dynamic-size word before its fields.
        result.dynamic_size_offset = 4;
        // Header, the word if present, then 4 bytes of fields: 12 with the word, 8 without.
        end = (result.has_dynamic_size ? 8 : 4) + 4;
        result.leading_bytes = end;
        return result;
    }
    // Kind 0 with both flags set has its word at 16 and its region from 20 to 28, so leading_bytes
    // is 28.
    result.dynamic_size_offset = end;
    if (result.has_dynamic_size)
        end += 4;
    if (result.has_region)
        end += 8;
    // Not compared with available: a known record may still need more bytes than exist, which is
    // for the caller to check.
    result.leading_bytes = end;
    return result;
}

node_size static_node_size(const uint8_t* record)
{
    // 0xA9 gives log2 values 10 and 9, a node of 1024 by 512.
    return {uint8_t(record[1] >> 4), uint8_t(record[1] & 0x0F)};
}

uint8_t dynamic_log2(float value)
{
    // 3.4 becomes 3.9 and yields 3; 3.5 becomes 4.0 and yields 4.
    float v = value + 0.5f;
    if (!(v >= 0.5f)) // also NaN
        v = 0.5f;
    // Must precede the cast, because converting a float that uint8_t cannot hold is undefined.
    if (v > 15.5f)
        v = 15.5f;
    return uint8_t(v);
}

node_size clamp_node_size(node_size size, uint8_t maxLog2Width, uint8_t maxLog2Height)
{
    // Each axis is clamped alone, so proportions can change: 12 by 10 under limits of 11 becomes
    // 11 by 10.
    if (size.log2_width > maxLog2Width)
        size.log2_width = maxLog2Width;
    if (size.log2_height > maxLog2Height)
        size.log2_height = maxLog2Height;
    return size;
}

} // namespace sorbex

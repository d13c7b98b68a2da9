/*
 * Decodes one node record into the bytes its pass reads. decode_node measures the record,
 * evaluates the node size, builds the common header and then picks a reader by kind: blend,
 * grayscale, single colour and levels are read here, the other kinds by their family's function.
 * All of them draw on one parameter_reader, whose position moves forward with each word, so slots
 * must be read in the order they are stored. Its failure flag stays set once raised, which lets
 * readers ignore single results and have decode_node report the failure at the end.
 */
#include "engine/binary/node_decoder.h"

#include "engine/binary/node_decode_kinds.h"

#include "engine/binary/byte_reader.h"
#include "engine/handle/engine_handle.h"
#include "engine/binary/node_layout.h"
#include "engine/passes/blend_pass.h"
#include "engine/passes/colour_passes.h"
#include "engine/passes/node_pass.h"

#include <cstring>

namespace sorbex {

// Compares the bytes left instead of moving the pointer first, so `at_` never passes the end. A
// failed read does not move it, so later reads fail as well, and the 0 gives callers that ignore
// the result a defined value.
bool parameter_reader::word(uint32_t& out)
{
    if (end_ - at_ < 4) {
        failed_ = true;
        out = 0;
        return false;
    }
    out = read_u32(at_);
    at_ += 4;
    return true;
}

// Defaults are copied first, so words not reached before a failure still hold defined values.
// Selector 0 uses up no word of the record, and selectors 2 and 3 use one whatever the count is.
bool parameter_reader::slot(unsigned selector, unsigned count, const float* defaults, float* out, bool replicate)
{
    std::memcpy(out, defaults, sizeof(float) * count);
    uint32_t w = 0;
    switch (selector & 3) {
    case 0:
        return true;
    case 1:
        // With `replicate` only one word is stored, so reading `count` words would take those of
        // the next slot.
        for (unsigned i = 0; i < (replicate ? 1u : count); ++i) {
            if (!word(w))
                return false;
            // Copies the bits unchanged, with no numeric conversion.
            std::memcpy(&out[i], &w, 4);
        }
        break;
    case 2:
        if (!word(w))
            return false;
        // The word names the function to run; its results are then read from the frame.
        if (!run_function(handle_.code, frame_, w)) {
            failed_ = true;
            return false;
        }
        for (unsigned i = 0; i < (replicate ? 1u : count); ++i)
            out[i] = result_float(frame_, i);
        break;
    case 3:
        if (!word(w))
            return false;
        // The lowest byte comes first: 0xFF804000 gives about 0, 0.25, 0.5 and 1. This case
        // returns before the replication below, so `replicate` has no effect on it.
        for (unsigned i = 0; i < count && i < 4; ++i)
            out[i] = float((w >> (8 * i)) & 0xFF) / 255.0f;
        return true;
    }
    if (replicate)
        for (unsigned i = 1; i < count; ++i)
            out[i] = out[0];
    return true;
}

namespace {

unsigned bits(uint8_t byte, unsigned low, unsigned count)
{
    return flag_bits(byte, low, count);
}

template <typename Record>
void store(decoded_node& out, const Record& record)
{
    store_record(out, record);
}

// Also false once three inputs are stored, the size of the `inputs` array.
bool add_input(decoded_node& out, uint32_t index, uint32_t node)
{
    return add_node_input(out, index, node);
}

// Component-type bits of the kinds this engine decodes: byte and low bit.
bool component_bits(unsigned kind, unsigned& byte, unsigned& low)
{
    // Kinds not listed make decode_node return false before its switch, so a new kind needs an
    // entry in both places.
    switch (kind) {
    case 0: case 1: case 2: case 3: case 6: case 7: case 14: case 15: case 16: case 17: case 24: case 25:
    case 26: case 27: case 29: case 30: case 31: case 37: case 38: case 39: case 44: case 45:
        byte = 2; low = 2; return true;
    case 18: case 19: byte = 3; low = 5; return true;
    case 12: case 13: byte = 2; low = 3; return true;
    case 4: case 5: case 8: case 9: case 10: case 11: case 34: case 35: byte = 2; low = 3; return true;
    case 40: case 41: case 42: case 43: byte = 2; low = 2; return true;
    case 20: case 21: byte = 3; low = 0; return true;
    case 22: case 23: byte = 3; low = 6; return true;
    case 32: case 33: byte = 3; low = 6; return true;
    default: return false;
    }
}

} // namespace

// On false, `out` may be partly filled and must not be used. Parameter functions run on `frame`
// during the call, so its input values must be in place beforehand.
bool decode_node(engine_handle& handle, evaluation_frame& frame, uint32_t node, decoded_node& out)
{
    out = decoded_node{};
    const binary_view& b = handle.binary;
    if (node >= b.node_count)
        return false;
    const uint8_t* record = b.node_record(node);
    const size_t available = b.node_bytes_available(node);
    const node_frame_layout layout = measure_node(record, available);
    const unsigned kind = node_kind(record);
    unsigned depthByte = 0, depthLow = 0;
    // Everything up to `leading_bytes` must lie in the block, because the fixed fields below are
    // read without further checks.
    if (!layout.known || layout.leading_bytes > available || !component_bits(kind, depthByte, depthLow))
        return false;

    // Must come before any parameter slot: it writes the node size into the frame, where the
    // functions run for the slots can find it.
    const node_size size = decode_node_size(handle, frame, node);
    node_header header;
    header.kind = uint8_t(kind);
    // Width exponent in the high 4 bits, height exponent in the low 4: 256 by 128 becomes 0x87.
    header.size = uint8_t((size.log2_width << 4) | size.log2_height);
    header.depth = uint8_t(bits(record[depthByte], depthLow, 2));
    if (layout.has_region) {
        // The region is the last 8 bytes of the leading part, directly before the parameters.
        // Position 16, 32 with size 64 by 8 becomes the corners 16, 32, 80, 40.
        const uint8_t* region = record + layout.leading_bytes - 8;
        // Stored as x, y, width and height; passes read corners.
        const int32_t x = read_u16(region), y = read_u16(region + 2);
        header.region[0] = x;
        header.region[1] = y;
        header.region[2] = x + int32_t(read_u16(region + 4));
        header.region[3] = y + int32_t(read_u16(region + 6));
        header.region_flag = 16;
    }
    // The end given here is the end of the binary, since `available` runs that far.
    parameter_reader params(handle, frame, record + layout.leading_bytes, record + available);
    const uint8_t b2 = record[2], b3 = record[3];
    // In the kinds read below that use it, the odd number is the colour variant and the even one
    // the grayscale variant.
    const bool colour = (kind & 1) != 0;

    switch (kind) {
    case 2:
    case 3: {
        blend_record r{};
        r.header = header;
        r.mode = int32_t(bits(record[4], 4, 4));
        // The order of the calls fixes the slot order: the two images are inputs 0 and 1, and the
        // optional mask becomes input 2.
        if (!add_input(out, read_u32(record + 8), node) || !add_input(out, read_u32(record + 12), node))
            return false;
        // Alpha mode: its low bit is byte 3 bit 5, its high bit byte 4 bit 0.
        r.flags = uint8_t(bits(b2, 1, 1) | (b3 & 0x0C) | (b3 & 0x20) | bits(record[4], 0, 1) << 6);
        // The mask index is the first parameter word when present, so it has to be read before the
        // opacity.
        if (b3 & 0x10) {
            uint32_t mask = 0;
            if (!params.word(mask) || !add_input(out, mask, node))
                return false;
            r.flags |= blend_mask_input;
        }
        const float one = 1.0f;
        // The result can be ignored, as a failure stays recorded in `params` until the final
        // return.
        params.slot(bits(b3, 6, 2), 1, &one, &r.opacity);
        const unsigned rect = bits(b3, 0, 2);
        uint32_t w = 0;
        if (rect == 1) {
            // Each word packs two 16-bit values, the low half first: 0x00200010 gives 16, then 32.
            for (unsigned i = 0; i < 2; ++i) {
                params.word(w);
                r.mask_rect[2 * i] = w & 0xFFFF;
                r.mask_rect[2 * i + 1] = w >> 16;
            }
        } else if (rect == 2) {
            params.word(w);
            if (w >= b.size) // offset into the binary
                return false;
            // Points into the binary itself, so the decoded record depends on that block staying
            // in memory.
            r.mask_shapes = b.start + w;
        } else if (rect == 3) {
            params.word(w);
            // The pointer takes two slots, so the one after `w` must exist too: with 1088 slots
            // the last valid start is 1086. The sum is 64-bit because 0xFFFFFFFF + 1 would wrap to
            // 0 and pass.
            if (uint64_t(w) + 1 >= b.value_slots)
                return false;
            std::memcpy(&r.mask_shapes, frame.value_area + w, sizeof r.mask_shapes);
        }
        store(out, r);
        break;
    }
    case 6: {
        grayscale_record r{};
        r.header = header;
        if (!add_input(out, read_u32(record + 4), node))
            return false;
        const float third = 1.0f / 3.0f;
        // The default is the plain mean of the first three channels, with no share for the fourth.
        const float weights[4] = {third, third, third, 0.0f};
        const float one = 1.0f;
        params.slot(bits(b3, 6, 2), 4, weights, r.weights);
        params.slot(bits(b3, 4, 2), 1, &one, &r.value);
        r.use_value = int32_t(bits(b2, 0, 1));
        store(out, r);
        break;
    }
    case 12:
    case 13: {
        // The colour follows the header like the pass expects.
        static const float grey[4] = {0, 0, 0, 0};
        static const float opaque[4] = {0, 0, 0, 1};
        float c[4];
        const unsigned selector = bits(b2, 0, 2);
        // Packed bytes would give four separate values, as slot does not replicate them, so the
        // grayscale kind refuses this selector.
        if (!colour && selector == 3)
            return false;
        params.slot(selector, 4, colour ? opaque : grey, c, !colour);
        std::memcpy(out.bytes, &header, sizeof header);
        std::memcpy(out.bytes + node_fields_offset, c, sizeof c);
        break;
    }
    case 30:
    case 31: {
        levels_record r{};
        r.header = header;
        if (!add_input(out, read_u32(record + 4), node))
            return false;
        static const float zero[4] = {0, 0, 0, 0}, half[4] = {0.5f, 0.5f, 0.5f, 0.5f}, one[4] = {1, 1, 1, 1};
        // The first two are stored inline or as functions only.
        const unsigned selectors[5] = {bits(b2, 0, 1) ? 2u : 1u, bits(b3, 7, 1) ? 2u : 1u, bits(b3, 5, 2),
                                       bits(b3, 3, 2), bits(b3, 1, 2)};
        const float* defaults[5] = {zero, zero, half, zero, one};
        float* targets[5] = {r.input_low, r.input_high, r.mid, r.output_low, r.output_high};
        // Targets are filled in stored order, so the three arrays must keep the same sequence. If
        // byte 3 is 0x81, input_high comes from a function, mid, output_low and output_high keep
        // 0.5, 0 and 1, and clamp is on. The grayscale kind stores one value for each slot and
        // spreads it over four.
        for (unsigned i = 0; i < 5; ++i)
            params.slot(selectors[i], 4, defaults[i], targets[i], !colour);
        r.clamp = int32_t(bits(b3, 0, 1));
        store(out, r);
        break;
    }
    case 32:
    case 33: {
        // `in` holds references, so the family's reader moves this same `params` on, and its read
        // failures reach the final return.
        node_decode_input in{handle, frame, node, record, available, header, params};
        if (!decode_image_kinds(in, out))
            return false;
        break;
    }
    case 4: case 5: case 20: case 21: case 22: case 23: case 42: case 43: {
        node_decode_input in{handle, frame, node, record, available, header, params};
        if (!decode_transform_kinds(in, out))
            return false;
        break;
    }
    case 40:
    case 41: {
        node_decode_input in{handle, frame, node, record, available, header, params};
        if (!decode_processor_kinds(in, out))
            return false;
        break;
    }
    case 8:
    case 9: {
        node_decode_input in{handle, frame, node, record, available, header, params};
        if (!decode_pattern_kinds(in, out))
            return false;
        break;
    }
    case 10:
    case 11: {
        node_decode_input in{handle, frame, node, record, available, header, params};
        if (!decode_shape_kinds(in, out))
            return false;
        break;
    }
    case 34:
    case 35: {
        node_decode_input in{handle, frame, node, record, available, header, params};
        if (!decode_text_kinds(in, out))
            return false;
        break;
    }
    case 0: case 1: case 7: case 29: case 38: case 39: case 44: case 45: {
        node_decode_input in{handle, frame, node, record, available, header, params};
        if (!decode_colour_kinds(in, out))
            return false;
        break;
    }
    case 14: case 15: case 16: case 17: case 18: case 19: case 24: case 25: case 26: case 27: case 37: {
        node_decode_input in{handle, frame, node, record, available, header, params};
        if (!decode_neighbourhood_kinds(in, out))
            return false;
        break;
    }
    default:
        return false;
    }
    // Catches the short reads and missing functions whose results were ignored above.
    return !params.failed();
}

} // namespace sorbex

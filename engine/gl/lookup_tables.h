// Lookup tables built on the CPU before a draw: Bezier curves sampled into
// 1024 floats and colour-key gradients rasterised into 2^n texels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sorbex {

struct curve_point {
    float x, y;
    float in_x, in_y;
    float out_x, out_y;
};

constexpr unsigned curve_table_size = 1024;

// Points sorted by ascending x in [0, 1]; count may be 0.
void build_curve_table(const curve_point* points, unsigned count, float* table);

// A decoded gradient key; interpolation 256 (or any value of 128 and up)
// means linear.
struct gradient_key {
    float position = 0;
    float colour[4] = {0, 0, 0, 0};
    float interpolation = 0;
};

// Bytes of one packed key of encoding 0..3 with 1 or 4 channels; 0 when the
// encoding is unknown.
size_t gradient_key_bytes(unsigned encoding, unsigned channels);
// Decodes one packed key (little-endian fields).
gradient_key decode_gradient_key(const uint8_t* bytes, unsigned encoding, unsigned channels);

// Writes 2^log2Width texels of format 28, 12 or 4 (four channels) or 25, 9 or
// any other (one channel, 8-bit). count may not be 0.
void build_gradient_table(const gradient_key* keys, unsigned count, void* pixels, unsigned log2Width,
                          uint8_t format);

} // namespace sorbex

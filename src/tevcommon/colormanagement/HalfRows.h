// Whole-row conversions between half floats and floats for the pixel kernels.
// Every variant gives the bits of the scalar halfToFloat and floatToHalf for
// every input (NaN payloads, infinities and subnormals included); the entry
// points pick the fastest variant this processor runs, once per process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tev::ColorManagement {

// The half side is bytes: image rows need not be two-byte aligned.
using HalfToFloatRow = void (*)(const uint8_t* halves, float* out, size_t count);
using FloatToHalfRow = void (*)(const float* in, uint8_t* halves, size_t count);

void halfRowToFloat(const uint8_t* halves, float* out, size_t count);
void floatRowToHalf(const float* in, uint8_t* halves, size_t count);

namespace HalfRowVariants {

// Null when this processor lacks the instructions.
HalfToFloatRow halfToFloatF16C();
HalfToFloatRow halfToFloatSSE2();
HalfToFloatRow halfToFloatScalar();
FloatToHalfRow floatToHalfSSE2();
FloatToHalfRow floatToHalfScalar();

} // namespace HalfRowVariants

} // namespace Tev::ColorManagement

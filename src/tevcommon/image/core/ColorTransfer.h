// The sRGB transfer curve in both directions, shared by the colour-transfer
// operations of surfaces and their shared-pointer forms.
#pragma once

#include <cstdint>

namespace Tev::Surfaces {

float srgbEncode(float linear);
float srgbDecode(float encoded);

// 256-entry 8-bit tables of both curves.
const uint8_t* srgbEncodeTable8();
const uint8_t* srgbDecodeTable8();

} // namespace Tev::Surfaces

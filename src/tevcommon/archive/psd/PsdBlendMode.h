// The blend modes a layer of a layered PSD file can carry, and their keys.
#pragma once

#include <cstdint>

namespace Tev::Archive {

enum BlendMode : uint32_t {
    BlendPassThrough = 0,
    BlendNormal = 1,
    BlendDissolve = 2,
    BlendDarken = 3,
    BlendMultiply = 4,
    BlendColorBurn = 5,
    BlendLinearBurn = 6,
    BlendDarkerColor = 7,
    BlendLighten = 8,
    BlendScreen = 9,
    BlendColorDodge = 10,
    BlendLinearDodge = 11,
    BlendLighterColor = 12,
    BlendOverlay = 13,
    BlendSoftLight = 14,
    BlendHardLight = 15,
    BlendVividLight = 16,
    BlendLinearLight = 17,
    BlendPinLight = 18,
    BlendHardMix = 19,
    BlendDifference = 20,
    BlendExclusion = 21,
    BlendSubtract = 22,
    BlendDivide = 23,
    BlendHue = 24,
    BlendSaturation = 25,
    BlendColor = 26,
    BlendLuminosity = 27
};

// The four-byte key; values outside 1 to 27 give "pass".
const char* blendModeKey(uint32_t mode);

} // namespace Tev::Archive

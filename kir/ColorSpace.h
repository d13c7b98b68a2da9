// The colour-space code that names a pixel format (bits per sample, colour
// model, channels), and the conversions of plane sets between codes: first
// the sample depth, then the colour model. Conversions are synchronous; their
// rows run on oneTBB's workers.
#pragma once

#include "kir/CPUAlignedPlanes.h"
#include "kir/View.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Velmora::KIR {

// Bits 0-6 bits per sample, 7-9 colour model, 10-12 channels, 13 float, 14
// the 16-bit range that ends at 32768.
using ColorSpace = std::int32_t;

constexpr ColorSpace ColorSpaceDepthMask = 0x7F;
constexpr ColorSpace ColorSpaceModelMask = 0x380;
constexpr ColorSpace ColorSpaceFlagFloat = 0x2000;
constexpr ColorSpace ColorSpaceFlagPsRange = 0x4000;
constexpr ColorSpace ColorModelLuminance = 0;
constexpr ColorSpace ColorModelRGB = 1;
constexpr ColorSpace ColorModelCMYK = 2;

constexpr ColorSpace CS_Luminance_8u = 0x0408;
constexpr ColorSpace CS_Luminance_16u = 0x0410;
constexpr ColorSpace CS_Luminance_16u_ps = 0x4410;
constexpr ColorSpace CS_Luminance_32f = 0x2420;
constexpr ColorSpace CS_RGB_8u = 0x0C88;
constexpr ColorSpace CS_RGB_16u = 0x0C90;
constexpr ColorSpace CS_RGB_16u_ps = 0x4C90;
constexpr ColorSpace CS_RGB_32f = 0x2CA0;
constexpr ColorSpace CS_CMYK_8u = 0x1108;
constexpr ColorSpace CS_CMYK_16u = 0x1110;
constexpr ColorSpace CS_CMYK_16u_ps = 0x5110;
constexpr ColorSpace CS_CMYK_32f = 0x3120;

using PlanesUPtr = std::unique_ptr<CPUAlignedRecycledPlanes>;

// A new plane set holding `source` in `targetCode`; empty when neither the
// depth nor the colour model changes. Only the colour-model bits of
// `sourceCode` are read: the depth and channels come from the view.
// UnsupportedColorSpaceConversionError (before anything is allocated) for a
// planar source, a depth pair without a conversion or a colour model without
// a kernel.
PlanesUPtr ConvertToColorSpace(const View& source, ColorSpace sourceCode, ColorSpace targetCode);
// The same on a plane set the caller owns; `planes` is reset to each step's
// result and the previous plane set destroyed.
void ConvertToColorSpaceInPlace(PlanesUPtr& planes, ColorSpace sourceCode, ColorSpace targetCode);
std::string ColorSpaceName(ColorSpace code);

// The range a conversion gives a plane set of the depth of `targetCode`
// (bit 14 chooses the 16-bit range that ends at 32768).
SampleRange sampleRangeForDepth(ColorSpace targetCode);

} // namespace Velmora::KIR

// The per-pixel kernels of the colour-model step of a conversion: luminance,
// RGB and CMYK into one another, each over unsigned 8-bit, unsigned 16-bit
// and 32-bit float samples, rows in parallel on oneTBB. The caller checks the
// geometry and channel counts; the kernels check nothing.
#pragma once

#include "kir/View.h"

#include <cstdint>

namespace Velmora::KIR {

template <typename Sample>
struct TransformParams {
    Sample min;
    Sample span;
    float spanF;
};

template <typename Sample>
struct LuminanceTransformParams {
    Sample min;
    Sample span;
    float spanF;
    float weights[3];
};

// Both records built from a view's sample range.
template <typename Sample>
TransformParams<Sample> makeTransformParams(const SampleRange& range);
template <typename Sample>
LuminanceTransformParams<Sample> makeLuminanceTransformParams(const SampleRange& range, float w0, float w1, float w2);

constexpr float RGBLuminanceWeights[3] = {0.3f, 0.59f, 0.11f};
// Cyan, magenta, yellow: the weights sum to 1, so a pixel within the range
// stays within it.
constexpr float CMYKLuminanceWeights[3] = {0.212f, 0.715f, 0.073f};

template <typename Sample>
void TransformRGBToLuminance(const View& source, const View& target, const LuminanceTransformParams<Sample>& params);
template <typename Sample>
void TransformCMYKToLuminance(const View& source, const View& target, const LuminanceTransformParams<Sample>& params);
template <typename Sample>
void TransformLuminanceToRGB(const View& source, const View& target);
template <typename Sample>
void TransformCMYKToRGB(const View& source, const View& target, const TransformParams<Sample>& params);
template <typename Sample>
void TransformLuminanceToCMYK(const View& source, const View& target, const TransformParams<Sample>& params);
template <typename Sample>
void TransformRGBToCMYK(const View& source, const View& target, const TransformParams<Sample>& params);

#define VELMORA_KIR_DECLARE_KERNELS(Sample)                                                                            \
    extern template TransformParams<Sample> makeTransformParams<Sample>(const SampleRange&);                           \
    extern template LuminanceTransformParams<Sample> makeLuminanceTransformParams<Sample>(const SampleRange&, float,   \
                                                                                          float, float);               \
    extern template void TransformRGBToLuminance<Sample>(const View&, const View&,                                     \
                                                         const LuminanceTransformParams<Sample>&);                     \
    extern template void TransformCMYKToLuminance<Sample>(const View&, const View&,                                    \
                                                          const LuminanceTransformParams<Sample>&);                    \
    extern template void TransformLuminanceToRGB<Sample>(const View&, const View&);                                    \
    extern template void TransformCMYKToRGB<Sample>(const View&, const View&, const TransformParams<Sample>&);          \
    extern template void TransformLuminanceToCMYK<Sample>(const View&, const View&, const TransformParams<Sample>&);    \
    extern template void TransformRGBToCMYK<Sample>(const View&, const View&, const TransformParams<Sample>&);

VELMORA_KIR_DECLARE_KERNELS(std::uint8_t)
VELMORA_KIR_DECLARE_KERNELS(std::uint16_t)
VELMORA_KIR_DECLARE_KERNELS(float)

#undef VELMORA_KIR_DECLARE_KERNELS

} // namespace Velmora::KIR

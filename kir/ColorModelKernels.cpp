/*
 * Converts pixels between RGB, CMYK and luminance for 8-bit, 16-bit and float samples. A parameter
 * record built from a SampleRange holds the range's minimum and span. Apart from the plain copy
 * from luminance to RGB, a kernel normalizes samples to 0..1, computes there and quantizes back
 * with the same record, so source and target share one range and one sample type. forEachPixel
 * walks the two views and hands each lambda the addresses of one source and one target pixel.
 */
#include "kir/ColorModelKernels.h"

#include "kir/RowLoop.h"

#include <cmath>
#include <type_traits>

namespace Velmora::KIR {

namespace {

using Detail::forEachPixel;
using Detail::loadSample;
using Detail::storeSample;

template <typename Sample>
constexpr bool IsFloat = std::is_floating_point_v<Sample>;

// Every record carries min, span and spanF first.
template <typename Sample, typename Params>
inline float normalize(Sample sample, const Params& params)
{
    // The range must have a maximum above its minimum, as both branches divide by spanF. Integers
    // are subtracted as int32, so a sample below the minimum turns negative instead of wrapping:
    // with a range of 16..235, 235 gives 1 and 6 gives -10/219.
    if constexpr (IsFloat<Sample>)
        return (sample - params.min) / params.spanF;
    else
        return static_cast<float>(std::int32_t(sample) - std::int32_t(params.min)) / params.spanF;
}

inline float clamp01(float value)
{
    if (value > 0.0f && value < 1.0f)
        return value;
    return value >= 1.0f ? 1.0f : 0.0f; // not-a-number becomes 0
}

template <typename Sample, typename Params>
inline Sample quantize(float value, const Params& params)
{
    if constexpr (IsFloat<Sample>) {
        return value * params.span + params.min;
    } else {
        // Adding 0.5 before the truncation rounds to the nearest step: with minimum 16 and span
        // 219, 0.5 gives 109.5 + 0.5 = 110 and so the sample 126. The value should lie in 0..1,
        // because steps beyond the sample type wrap in the narrowing cast.
        const auto steps = static_cast<std::int64_t>(static_cast<float>(params.span) * value + 0.5f);
        return static_cast<Sample>(params.min + static_cast<Sample>(steps));
    }
}

// Integers go through int64 because converting a double straight to a narrow type that cannot hold
// it is undefined, while narrowing an int64 to an unsigned type wraps predictably.
template <typename Sample>
inline Sample truncateToSample(double value)
{
    if constexpr (IsFloat<Sample>)
        return static_cast<Sample>(value);
    else
        return static_cast<Sample>(static_cast<std::int64_t>(value));
}

template <typename Sample, typename Params>
void fillRangeFields(const SampleRange& range, Params& params)
{
    // A float range keeps its ends as bit patterns, and hasFloatRange tells whether to decode them
    // as 32-bit or 64-bit values.
    if (range.isFloat) {
        const double lo = range.hasFloatRange ? double(SampleRange::float32Of(range.minValue))
                                              : SampleRange::float64Of(range.minValue);
        const double hi = range.hasFloatRange ? double(SampleRange::float32Of(range.maxValue))
                                              : SampleRange::float64Of(range.maxValue);
        if constexpr (IsFloat<Sample>) {
            params.min = static_cast<float>(lo);
            params.span = static_cast<float>(hi) - static_cast<float>(lo);
        } else {
            params.min = truncateToSample<Sample>(lo);
            params.span = static_cast<Sample>(truncateToSample<Sample>(hi) - truncateToSample<Sample>(lo));
        }
        // Taken from the undivided ends, not from the truncated ones: for integer samples, a range
        // of 0 to 254.5 has span 254 but spanF 254.5.
        params.spanF = static_cast<float>(hi - lo);
        return;
    }
    if constexpr (IsFloat<Sample>) {
        params.min = static_cast<float>(range.minValue);
        params.span = static_cast<float>(range.maxValue) - static_cast<float>(range.minValue);
    } else {
        params.min = static_cast<Sample>(range.minValue);
        params.span = static_cast<Sample>(range.maxValue - range.minValue);
    }
    params.spanF = static_cast<float>(range.maxValue) - static_cast<float>(range.minValue);
}

} // namespace

template <typename Sample>
TransformParams<Sample> makeTransformParams(const SampleRange& range)
{
    TransformParams<Sample> params{};
    fillRangeFields<Sample>(range, params);
    return params;
}

// The weights are stored as given and are not scaled to sum to 1.
template <typename Sample>
LuminanceTransformParams<Sample> makeLuminanceTransformParams(const SampleRange& range, float w0, float w1, float w2)
{
    LuminanceTransformParams<Sample> params{};
    fillRangeFields<Sample>(range, params);
    params.weights[0] = w0;
    params.weights[1] = w1;
    params.weights[2] = w2;
    return params;
}

template <typename Sample>
void TransformRGBToLuminance(const View& source, const View& target, const LuminanceTransformParams<Sample>& params)
{
    const LuminanceTransformParams<Sample> p = params;
    forEachPixel(source, target, [&p](const std::uint8_t* from, std::uint8_t* to) {
        const float r = normalize(loadSample<Sample>(from, 0), p);
        const float g = normalize(loadSample<Sample>(from, 1), p);
        const float b = normalize(loadSample<Sample>(from, 2), p);
        // The order of the additions is part of the result, since float sums depend on it and the
        // last bit can tip the rounding in quantize. With weights 0.25, 0.5, 0.25 a pure red 8-bit
        // pixel gives 0.25, then 63.75 + 0.5, stored as 64.
        const float v = (p.weights[1] * g + p.weights[0] * r) + p.weights[2] * b;
        storeSample(to, 0, quantize<Sample>(clamp01(v), p));
    });
}

template <typename Sample>
void TransformCMYKToLuminance(const View& source, const View& target, const LuminanceTransformParams<Sample>& params)
{
    const LuminanceTransformParams<Sample> p = params;
    forEachPixel(source, target, [&p](const std::uint8_t* from, std::uint8_t* to) {
        const float c = normalize(loadSample<Sample>(from, 0), p);
        const float m = normalize(loadSample<Sample>(from, 1), p);
        const float y = normalize(loadSample<Sample>(from, 2), p);
        const float k = normalize(loadSample<Sample>(from, 3), p);
        // Each ink takes its weight away from white and black scales what is left, so k = 1 gives
        // 0 whatever the inks. There is no clamp here: the result stays in 0..1 for samples within
        // the range and non-negative weights that sum to at most 1.
        const float v = (((1.0f - p.weights[0] * c) - p.weights[1] * m) - p.weights[2] * y) * (1.0f - k);
        storeSample(to, 0, quantize<Sample>(v, p));
    });
}

// Copies the sample's bytes three times without normalizing, so it needs no range and the values
// stay bit for bit the same.
template <typename Sample>
void TransformLuminanceToRGB(const View& source, const View& target)
{
    forEachPixel(source, target, [](const std::uint8_t* from, std::uint8_t* to) {
        for (std::size_t c = 0; c < 3; ++c)
            std::memcpy(to + c * sizeof(Sample), from, sizeof(Sample));
    });
}

template <typename Sample>
void TransformCMYKToRGB(const View& source, const View& target, const TransformParams<Sample>& params)
{
    const TransformParams<Sample> p = params;
    forEachPixel(source, target, [&p](const std::uint8_t* from, std::uint8_t* to) {
        const float k = normalize(loadSample<Sample>(from, 3), p);
        for (std::size_t c = 0; c < 3; ++c) {
            const float ink = normalize(loadSample<Sample>(from, c), p);
            // Black covers what the ink leaves open: ink 0.5 with black 0.5 gives 0.75, hence a
            // channel of 0.25. The fmin below caps the coverage at 1, and also turns a
            // not-a-number into full coverage.
            const float t = ink * (1.0f - k) + k;
            storeSample(to, c, quantize<Sample>(clamp01(1.0f - std::fmin(1.0f, t)), p));
        }
    });
}

template <typename Sample>
void TransformLuminanceToCMYK(const View& source, const View& target, const TransformParams<Sample>& params)
{
    const TransformParams<Sample> p = params;
    forEachPixel(source, target, [&p](const std::uint8_t* from, std::uint8_t* to) {
        const float l = normalize(loadSample<Sample>(from, 0), p);
        // Grey is carried by black alone. The empty inks are p.min, the sample that normalizes to
        // 0, as a literal 0 would be wrong for a range that starts elsewhere.
        storeSample(to, 0, p.min);
        storeSample(to, 1, p.min);
        storeSample(to, 2, p.min);
        storeSample(to, 3, quantize<Sample>(clamp01(1.0f - l), p));
    });
}

template <typename Sample>
void TransformRGBToCMYK(const View& source, const View& target, const TransformParams<Sample>& params)
{
    const TransformParams<Sample> p = params;
    forEachPixel(source, target, [&p](const std::uint8_t* from, std::uint8_t* to) {
        const float r = normalize(loadSample<Sample>(from, 0), p);
        const float g = normalize(loadSample<Sample>(from, 1), p);
        const float b = normalize(loadSample<Sample>(from, 2), p);
        const float notR = 1.0f - r;
        const float notG = 1.0f - g;
        const float notB = 1.0f - b;
        const float smaller = notR < notG ? notR : notG;
        // Black is the smallest complement, which makes u the largest of r, g and b and keeps the
        // numerators below from going negative. For r 0.5, g 0.25, b 0 black is 0.5 and u is 0.5,
        // giving cyan 0, magenta 0.5 and yellow 1.
        const float black = smaller < notB ? smaller : notB;
        const float u = 1.0f - black;
        float cyan = 0.0f;
        float magenta = 0.0f;
        float yellow = 0.0f;
        // Near black u approaches 0 and the division would blow up, so the inks stay 0 and black
        // carries the pixel.
        if (u > 0.0001f) {
            cyan = (u - r) / u;
            magenta = (u - g) / u;
            yellow = (u - b) / u;
        }
        storeSample(to, 0, quantize<Sample>(clamp01(cyan), p));
        storeSample(to, 1, quantize<Sample>(clamp01(magenta), p));
        storeSample(to, 2, quantize<Sample>(clamp01(yellow), p));
        storeSample(to, 3, quantize<Sample>(clamp01(black), p));
    });
}

// The template bodies live in this source file, so other sources can link only against what is
// instantiated here. A new kernel needs a line in this macro, and a new sample type a use of it
// below.
#define VELMORA_KIR_INSTANTIATE_KERNELS(Sample)                                                                        \
    template TransformParams<Sample> makeTransformParams<Sample>(const SampleRange&);                                  \
    template LuminanceTransformParams<Sample> makeLuminanceTransformParams<Sample>(const SampleRange&, float, float,   \
                                                                                   float);                             \
    template void TransformRGBToLuminance<Sample>(const View&, const View&, const LuminanceTransformParams<Sample>&);  \
    template void TransformCMYKToLuminance<Sample>(const View&, const View&, const LuminanceTransformParams<Sample>&); \
    template void TransformLuminanceToRGB<Sample>(const View&, const View&);                                           \
    template void TransformCMYKToRGB<Sample>(const View&, const View&, const TransformParams<Sample>&);                 \
    template void TransformLuminanceToCMYK<Sample>(const View&, const View&, const TransformParams<Sample>&);           \
    template void TransformRGBToCMYK<Sample>(const View&, const View&, const TransformParams<Sample>&);

VELMORA_KIR_INSTANTIATE_KERNELS(std::uint8_t)
VELMORA_KIR_INSTANTIATE_KERNELS(std::uint16_t)
VELMORA_KIR_INSTANTIATE_KERNELS(float)

#undef VELMORA_KIR_INSTANTIATE_KERNELS

} // namespace Velmora::KIR

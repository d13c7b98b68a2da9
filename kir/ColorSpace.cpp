/*
 * Plans and runs the conversion of an interleaved image from one colour-space code to another.
 * planConversion settles both steps and throws for what it cannot do before any planes are
 * allocated. Each step then makes a new plane set, checks its size and fills it from the previous
 * one. The depth step goes first, so the colour-model kernel works on the depth and range which
 * that step produced. ConvertToColorSpace returns the result and leaves the source as it was,
 * while ConvertToColorSpaceInPlace replaces the owner's plane set after each step.
 */
#include "kir/ColorSpace.h"

#include "kir/ColorModelKernels.h"
#include "kir/KIRException.h"
#include "kir/RowLoop.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

namespace Velmora::KIR {

namespace {

using Detail::forEachRow;
using Detail::loadSample;
using Detail::storeSample;

// A range bound in the sample type it bounds.
template <typename Sample>
Sample readRangeValue(const SampleRange& range, std::uint64_t field)
{
    if (!range.isFloat)
        return static_cast<Sample>(field); // the low 8 or 16 bits, or the whole integer as a float
    // The field carries the bound as the bits of a 32-bit or a 64-bit float, and hasFloatRange
    // tells which. Both widen to double, so the code below handles one type.
    const double value = range.hasFloatRange ? double(SampleRange::float32Of(field)) : SampleRange::float64Of(field);
    // For an integer sample type the bound is cut towards zero, then reduced to the low bits of
    // that type: 255.9 gives 255.
    if constexpr (std::is_floating_point_v<Sample>)
        return static_cast<Sample>(value);
    else
        return static_cast<Sample>(static_cast<std::int64_t>(value));
}

// Maps every sample from the source range onto the destination range;
// samples outside the source range land on the nearer end of the destination.
template <typename Source, typename Target>
class DepthMapping {
public:
    DepthMapping(const SampleRange& sourceRange, const SampleRange& targetRange)
        : m_sMin(readRangeValue<Source>(sourceRange, sourceRange.minValue))
        , m_sSpan(static_cast<float>(readRangeValue<Source>(sourceRange, sourceRange.maxValue) - m_sMin))
        , m_dMin(readRangeValue<Target>(targetRange, targetRange.minValue))
        , m_dMax(readRangeValue<Target>(targetRange, targetRange.maxValue))
        , m_dSpan(static_cast<Target>(m_dMax - m_dMin))
    {
    }

    // Computes (s - source minimum) / source span * target span + target minimum. From 0..65535 to
    // 0..255, the sample 32768 gives a ratio of about 0.50001, then about 128.002 with the half
    // added, and is stored as 128.
    Target operator()(Source s) const
    {
        // Integer samples are subtracted as signed 32-bit values, so a sample below the source
        // minimum gives a negative offset that the clamp catches, and not a large wrapped one.
        float offset;
        if constexpr (std::is_floating_point_v<Source>)
            offset = s - m_sMin;
        else
            offset = static_cast<float>(std::int32_t(s) - std::int32_t(m_sMin));
        const float ratio = offset / m_sSpan;
        if constexpr (std::is_floating_point_v<Target>) {
            // std::max with the bound first turns not-a-number into the bound.
            return std::min(m_dMax, std::max(m_dMin, ratio * m_dSpan + m_dMin));
        } else {
            // Adding 0.5 before the cut to an integer rounds to the nearest value. The upper clamp
            // is the span itself: a ratio of 1 onto 0..255 gives 255.5, which becomes 255 and
            // still fits the type. Not-a-number compares false inside std::max, so it becomes 0
            // and lands on the target minimum.
            const float span = static_cast<float>(m_dSpan);
            const float scaled = std::min(span, std::max(0.0f, ratio * span + 0.5f));
            return static_cast<Target>(m_dMin + static_cast<Target>(static_cast<std::int32_t>(scaled)));
        }
    }

private:
    // The order of these members matters, because they are initialised as declared: m_sSpan is
    // computed from m_sMin, and m_dSpan from m_dMin and m_dMax.
    Source m_sMin;
    float m_sSpan;
    Target m_dMin;
    Target m_dMax;
    Target m_dSpan;
};

// The source's width and samples per pixel drive both sides, so the target must have the same
// shape, with interleaved samples of type Target.
template <typename Source, typename Target>
void convertDepth(const View& source, const View& target)
{
    const DepthMapping<Source, Target> map(source.range, target.range);
    const std::size_t samples = source.samplesPerPixel;
    const std::size_t width = source.width;
    const bool packed = source.pixelStride == samples * sizeof(Source) && target.pixelStride == samples * sizeof(Target);
    const std::size_t sourceStride = source.pixelStride;
    const std::size_t targetStride = target.pixelStride;
    // Captured by value: the compiler then knows the stores cannot change
    // the loop bounds, and vectorises the packed loop.
    forEachRow(source, target, [=](const std::uint8_t* from, std::uint8_t* to) {
        if (packed) {
            // Rows without gaps between pixels are one run of samples.
            const std::size_t count = width * samples;
            for (std::size_t i = 0; i < count; ++i)
                storeSample(to, i, map(loadSample<Source>(from, i)));
            return;
        }
        // Each side advances by its own stride, and gap bytes in the target stay unwritten. Both
        // pointers are parameters passed by value, so moving them does not disturb the next row.
        for (std::size_t x = 0; x < width; ++x, from += sourceStride, to += targetStride)
            for (std::size_t c = 0; c < samples; ++c)
                storeSample(to, c, map(loadSample<Source>(from, c)));
    });
}

using DepthConversion = void (*)(const View&, const View&);

// The key joins both depths in one number: 8 to 16 bits is 8 * 100 + 16 = 816. Source depths are
// multiples of 8, so their keys start 800 apart, further than a 7-bit target depth can reach, and
// two pairs never share a key. Null means no conversion, which planConversion turns into an
// exception.
DepthConversion depthConversion(std::int32_t sourceBits, std::int32_t targetBits)
{
    switch (sourceBits * 100 + targetBits) {
    case 816: return &convertDepth<std::uint8_t, std::uint16_t>;
    case 832: return &convertDepth<std::uint8_t, float>;
    case 1608: return &convertDepth<std::uint16_t, std::uint8_t>;
    case 1632: return &convertDepth<std::uint16_t, float>;
    case 3208: return &convertDepth<float, std::uint8_t>;
    case 3216: return &convertDepth<float, std::uint16_t>;
    default: return nullptr;
    }
}

enum class Kernel { None, RGBToLuminance, CMYKToLuminance, LuminanceToRGB, CMYKToRGB, LuminanceToCMYK, RGBToCMYK };

// The name table doubles as the list of accepted codes: a code with depth bits can select a kernel
// once ColorSpaceName knows it.
bool isNamedCode(ColorSpace code)
{
    return ColorSpaceName(code) != "Unknown";
}

Kernel selectKernel(ColorSpace targetCode, std::size_t sourceChannels)
{
    // A code without depth bits asks for the colour model at the source's
    // depth; its model and channel bits must still agree.
    const ColorSpace model = (targetCode & ColorSpaceModelMask) >> 7;
    // For CS_RGB_8u, 0x0C88, the model bits give 1 and these bits give 3, which agree. The same
    // code without its depth, 0x0C80, passes the check below too.
    const ColorSpace channels = (targetCode >> 10) & 7;
    const ColorSpace modelChannels = model == ColorModelLuminance ? 1 : model == ColorModelRGB ? 3 : 4;
    if ((targetCode & ColorSpaceDepthMask) == 0) {
        if (model > ColorModelCMYK || channels != modelChannels)
            return Kernel::None;
    } else if (!isNamedCode(targetCode)) {
        return Kernel::None;
    }
    // The source's model is judged by its channel count: 1 is luminance, 3 is RGB and 4 is CMYK. A
    // source that already has the target model's channel count finds no kernel.
    switch (model) {
    case ColorModelLuminance:
        return sourceChannels == 3 ? Kernel::RGBToLuminance : sourceChannels == 4 ? Kernel::CMYKToLuminance : Kernel::None;
    case ColorModelRGB:
        return sourceChannels == 1 ? Kernel::LuminanceToRGB : sourceChannels == 4 ? Kernel::CMYKToRGB : Kernel::None;
    case ColorModelCMYK:
        return sourceChannels == 1 ? Kernel::LuminanceToCMYK : sourceChannels == 3 ? Kernel::RGBToCMYK : Kernel::None;
    default:
        return Kernel::None;
    }
}

// Sample must match the bytes per sample of both views. The parameters come from the source's
// range, which runModelStep also gives to the target.
template <typename Sample>
void runKernel(Kernel kernel, const View& source, const View& target)
{
    switch (kernel) {
    case Kernel::RGBToLuminance:
        TransformRGBToLuminance<Sample>(
            source, target,
            makeLuminanceTransformParams<Sample>(source.range, RGBLuminanceWeights[0], RGBLuminanceWeights[1],
                                                 RGBLuminanceWeights[2]));
        break;
    case Kernel::CMYKToLuminance:
        TransformCMYKToLuminance<Sample>(
            source, target,
            makeLuminanceTransformParams<Sample>(source.range, CMYKLuminanceWeights[0], CMYKLuminanceWeights[1],
                                                 CMYKLuminanceWeights[2]));
        break;
    case Kernel::LuminanceToRGB: TransformLuminanceToRGB<Sample>(source, target); break;
    case Kernel::CMYKToRGB: TransformCMYKToRGB<Sample>(source, target, makeTransformParams<Sample>(source.range)); break;
    case Kernel::LuminanceToCMYK:
        TransformLuminanceToCMYK<Sample>(source, target, makeTransformParams<Sample>(source.range));
        break;
    case Kernel::RGBToCMYK: TransformRGBToCMYK<Sample>(source, target, makeTransformParams<Sample>(source.range)); break;
    case Kernel::None: break;
    }
}

// What a conversion will do, decided before anything is allocated.
struct ConversionPlan {
    // A null depth means no depth step, and then targetBytesPerSample and depthRange keep their
    // defaults. In the same way, targetChannels is set only along with a kernel.
    DepthConversion depth = nullptr;
    std::size_t targetBytesPerSample = 0;
    SampleRange depthRange;
    Kernel kernel = Kernel::None;
    std::size_t targetChannels = 0;

    bool empty() const { return !depth && kernel == Kernel::None; }
};

ConversionPlan planConversion(const View& source, ColorSpace sourceCode, ColorSpace targetCode)
{
    ConversionPlan plan;
    const std::int32_t targetBits = targetCode & ColorSpaceDepthMask;
    const std::int32_t sourceBits = std::int32_t(8 * source.bytesPerSample);
    const bool depthStep = targetBits != 0 && targetBits != sourceBits;
    const bool modelStep = ((targetCode ^ sourceCode) & ColorSpaceModelMask) != 0;
    // Going from CS_RGB_16u to CS_RGB_16u_ps changes only bit 14, so neither step is planned and
    // the samples keep their range.
    if (!depthStep && !modelStep)
        return plan;
    // Tested after the early return, so a planar image with nothing to convert gets an empty plan
    // and no exception.
    if (source.layout != PlaneLayout::Interleaved)
        throw UnsupportedColorSpaceConversionError("KIR: attempt to convert the colour space of a planar image");
    if (depthStep) {
        plan.depth = depthConversion(sourceBits, targetBits);
        if (!plan.depth)
            throw UnsupportedColorSpaceConversionError("KIR: attempt to convert between sample depths without a conversion");
        plan.targetBytesPerSample = std::size_t(targetBits / 8);
        plan.depthRange = sampleRangeForDepth(targetCode);
    }
    if (modelStep) {
        // The kernel sees the samples after the depth step. From CS_RGB_8u to CS_Luminance_32f it
        // runs on 4-byte samples, not on the source's 1-byte ones, and writes 1 channel.
        const std::size_t stepBytes = depthStep ? plan.targetBytesPerSample : source.bytesPerSample;
        plan.kernel = selectKernel(targetCode, source.samplesPerPixel);
        if (plan.kernel == Kernel::None || (stepBytes != 1 && stepBytes != 2 && stepBytes != 4))
            throw UnsupportedColorSpaceConversionError("KIR: attempt to convert between colour models without a kernel");
        plan.targetChannels = std::size_t((targetCode >> 10) & 7);
    }
    return plan;
}

// The pixel stride passed on is exactly the size of the samples, so the result has no gaps between
// pixels even where the source has them.
PlanesUPtr makePlanes(const View& source, const SampleRange& range, std::size_t bytesPerSample, std::size_t channels)
{
    auto planes = std::make_unique<CPUAlignedRecycledPlanes>();
    planes->allocate(PlaneLayout::Interleaved, {source.width, source.height}, range, bytesPerSample * channels,
                     bytesPerSample, channels, false, {0, 0}, {0, 0}, {0, 0}, BasePlanes::DefaultGuardBytes, true);
    return planes;
}

// The depth loop takes its width from the source alone, so a narrower target would be written past
// the end of its rows.
void checkGeometry(const View& source, const View& target)
{
    if (source.width != target.width || source.height != target.height)
        throw MismatchedImageTransformPixelsError();
}

PlanesUPtr runDepthStep(const ConversionPlan& plan, const View& source)
{
    PlanesUPtr result = makePlanes(source, plan.depthRange, plan.targetBytesPerSample, source.samplesPerPixel);
    checkGeometry(source, result->view);
    plan.depth(source, result->view);
    return result;
}

PlanesUPtr runModelStep(const ConversionPlan& plan, const View& source)
{
    // Depth and range carry over from the source of this step, and only the channel count changes.
    PlanesUPtr result = makePlanes(source, source.range, source.bytesPerSample, plan.targetChannels);
    checkGeometry(source, result->view);
    switch (source.bytesPerSample) {
    case 1: runKernel<std::uint8_t>(plan.kernel, source, result->view); break;
    case 2: runKernel<std::uint16_t>(plan.kernel, source, result->view); break;
    // This is the 4-byte case: planConversion refuses a model step for sizes other than 1, 2 and
    // 4.
    default: runKernel<float>(plan.kernel, source, result->view); break;
    }
    return result;
}

} // namespace

SampleRange sampleRangeForDepth(ColorSpace targetCode)
{
    switch (targetCode & ColorSpaceDepthMask) {
    // CS_RGB_16u_ps has bit 14 set and ends at 32768, while CS_RGB_16u ends at 65535. Bit 14 has
    // no effect at other depths.
    case 16: return SampleRange::forInteger((targetCode & ColorSpaceFlagPsRange) ? 32768 : 65535);
    case 32: return SampleRange::forFloat32();
    case 64: return SampleRange::forFloat64();
    default: return SampleRange::forInteger(255);
    }
}

PlanesUPtr ConvertToColorSpace(const View& source, ColorSpace sourceCode, ColorSpace targetCode)
{
    const ConversionPlan plan = planConversion(source, sourceCode, targetCode);
    if (plan.empty())
        return nullptr;
    // Declared outside the condition so that the intermediate planes live until the model step has
    // read them. They are released on return.
    PlanesUPtr depthResult;
    if (plan.depth)
        depthResult = runDepthStep(plan, source);
    if (plan.kernel == Kernel::None)
        return depthResult;
    return runModelStep(plan, depthResult ? depthResult->view : source);
}

void ConvertToColorSpaceInPlace(PlanesUPtr& planes, ColorSpace sourceCode, ColorSpace targetCode)
{
    // The plane set must not be null, as its view is read at once. An exception from planning
    // leaves it unchanged.
    const ConversionPlan plan = planConversion(planes->view, sourceCode, targetCode);
    // The new planes are complete before the assignment destroys the old ones that they are read
    // from. If this step throws, the caller still holds the old set.
    if (plan.depth)
        planes = runDepthStep(plan, planes->view);
    // The view is fetched again here, so it is that of the depth step's result if there was one.
    // If this step throws, the caller keeps that intermediate result.
    if (plan.kernel != Kernel::None)
        planes = runModelStep(plan, planes->view);
}

std::string ColorSpaceName(ColorSpace code)
{
    switch (code) {
    case CS_Luminance_8u: return "CS_Luminance_8u";
    case CS_Luminance_16u: return "CS_Luminance_16u";
    case CS_Luminance_16u_ps: return "CS_Luminance_16u_ps";
    case CS_Luminance_32f: return "CS_Luminance_32f";
    case CS_RGB_8u: return "CS_RGB_8u";
    case CS_RGB_16u: return "CS_RGB_16u";
    case CS_RGB_16u_ps: return "CS_RGB_16u_ps";
    case CS_RGB_32f: return "CS_RGB_32f";
    case CS_CMYK_8u: return "CS_CMYK_8u";
    case CS_CMYK_16u: return "CS_CMYK_16u";
    case CS_CMYK_16u_ps: return "CS_CMYK_16u_ps";
    case CS_CMYK_32f: return "CS_CMYK_32f";
    // isNamedCode compares with this exact text, so the two must change together.
    default: return "Unknown";
    }
}

} // namespace Velmora::KIR

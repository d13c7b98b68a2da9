// The smallest and largest sample value of a view, each held in the sample
// type's own encoding and once more as a 32-bit float.
#pragma once

#include <cstdint>
#include <cstring>

namespace Velmora::KIR {

struct SampleRange {
    std::uint64_t maxValue = 0;
    std::uint64_t minValue = 0;
    float maxValueF = 0.0f;
    float minValueF = 0.0f;
    bool isFloat = false;
    bool hasFloatRange = false; // a floating-point range is held as 32-bit floats when set, 64-bit floats when clear

    // The range of unsigned integer samples 0 ... maximum.
    static SampleRange forInteger(std::uint64_t maximum);
    // The range 0 ... 1 of 32-bit float samples.
    static SampleRange forFloat32();
    // The range 0 ... 1 of 64-bit float samples.
    static SampleRange forFloat64();

    // Bit patterns of a float stored in maxValue or minValue.
    static std::uint64_t bitsOf(float value);
    static std::uint64_t bitsOf(double value);
    static float float32Of(std::uint64_t bits);
    static double float64Of(std::uint64_t bits);
};

inline SampleRange SampleRange::forInteger(std::uint64_t maximum)
{
    SampleRange range;
    range.maxValue = maximum;
    range.maxValueF = static_cast<float>(maximum);
    range.hasFloatRange = true;
    return range;
}

inline SampleRange SampleRange::forFloat32()
{
    SampleRange range;
    range.maxValue = bitsOf(1.0f);
    range.minValue = bitsOf(0.0f);
    range.maxValueF = 1.0f;
    range.isFloat = true;
    range.hasFloatRange = true;
    return range;
}

inline SampleRange SampleRange::forFloat64()
{
    SampleRange range;
    range.maxValue = bitsOf(1.0);
    range.minValue = bitsOf(0.0);
    range.maxValueF = 3.4028235e38f;
    range.isFloat = true;
    range.hasFloatRange = false;
    return range;
}

inline std::uint64_t SampleRange::bitsOf(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline std::uint64_t SampleRange::bitsOf(double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float SampleRange::float32Of(std::uint64_t bits)
{
    const auto low = static_cast<std::uint32_t>(bits);
    float value = 0.0f;
    std::memcpy(&value, &low, sizeof value);
    return value;
}

inline double SampleRange::float64Of(std::uint64_t bits)
{
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

static_assert(sizeof(SampleRange) == 32, "SampleRange is shared with the patch-match library");

} // namespace Velmora::KIR

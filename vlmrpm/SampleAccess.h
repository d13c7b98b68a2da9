// Reading and writing one sample of a view of any depth and layout, as a
// float scaled to 0 ... 1 by the view's range.
#pragma once

#include "kir/BasePlanes.h"
#include "kir/View.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Velmora::PM::Detail {

inline std::uint8_t* sampleAddress(const KIR::View& view, std::uint32_t x, std::uint32_t y, std::size_t channel)
{
    if (view.layout == KIR::PlaneLayout::Planar)
        return view.rowAt(y, channel) + std::size_t(x) * view.pixelStride;
    return view.rowAt(y, 0) + std::size_t(x) * view.pixelStride + channel * view.bytesPerSample;
}

// The factor from a stored sample to 0 ... 1.
inline float sampleScale(const KIR::View& view)
{
    if (view.range.isFloat)
        return 1.0f;
    return view.range.maxValueF > 0.0f ? 1.0f / view.range.maxValueF : 1.0f;
}

inline float loadSample(const std::uint8_t* at, std::size_t bytesPerSample)
{
    switch (bytesPerSample) {
    case 1: return float(*at);
    case 2: {
        std::uint16_t value;
        std::memcpy(&value, at, 2);
        return float(value);
    }
    case 4: {
        float value;
        std::memcpy(&value, at, 4);
        return std::isfinite(value) ? value : 0.0f;
    }
    default: {
        double value;
        std::memcpy(&value, at, 8);
        return std::isfinite(value) ? float(value) : 0.0f;
    }
    }
}

// `value` in the stored encoding, rounded and clamped for integer samples.
inline void storeSample(std::uint8_t* at, std::size_t bytesPerSample, float value, float maximum)
{
    switch (bytesPerSample) {
    case 1: *at = std::uint8_t(std::clamp(value + 0.5f, 0.0f, std::min(maximum, 255.0f))); return;
    case 2: {
        const auto stored = std::uint16_t(std::clamp(value + 0.5f, 0.0f, std::min(maximum, 65535.0f)));
        std::memcpy(at, &stored, 2);
        return;
    }
    case 4: std::memcpy(at, &value, 4); return;
    default: {
        const double stored = value;
        std::memcpy(at, &stored, 8);
        return;
    }
    }
}

// A view this library can read: samples of 1, 2, 4 or 8 bytes and memory behind it.
inline bool isReadable(const KIR::View& view)
{
    const std::size_t b = view.bytesPerSample;
    return view.planes && view.width > 0 && view.height > 0 && (b == 1 || b == 2 || b == 4 || b == 8)
        && view.channelCount() > 0 && view.planes->plane[0] != nullptr;
}

} // namespace Velmora::PM::Detail

/*
 * Both loops fetch each row through rowAt and treat its interleaved channels as one run of width *
 * 3 samples, so rows need not be adjacent in memory.
 */
#include "PlainLoops.h"

#include <cstddef>
#include <cstdint>

namespace Velmora::KIR::Bench {

void plainRgb8ToFloat(const View& from, const View& to)
{
    const std::size_t count = std::size_t(from.width) * 3;
    for (std::uint32_t y = 0; y < from.height; ++y) {
        const std::uint8_t* in = from.rowAt(y, 0);
        auto* out = reinterpret_cast<float*>(to.rowAt(y, 0));
        for (std::size_t i = 0; i < count; ++i)
            out[i] = float(in[i]) / 255.0f;
    }
}

void plainFloatToRgb8(const View& from, const View& to)
{
    const std::size_t count = std::size_t(from.width) * 3;
    for (std::uint32_t y = 0; y < from.height; ++y) {
        const auto* in = reinterpret_cast<const float*>(from.rowAt(y, 0));
        std::uint8_t* out = to.rowAt(y, 0);
        for (std::size_t i = 0; i < count; ++i) {
            const float v = in[i] * 255.0f + 0.5f;
            // The clamp comes before the cast because converting an out-of-range float to an
            // integer is undefined. An input of 0.5 gives 128; 1.2 gives 306.5 and ends as 255.
            out[i] = v <= 0.0f ? 0 : v >= 255.0f ? 255 : std::uint8_t(v);
        }
    }
}

} // namespace Velmora::KIR::Bench

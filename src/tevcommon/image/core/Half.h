// The IEEE 754 binary16 rules every pixel kernel shares (exact decode, rounding
// and truncating encodes, saturating decode to integers).
#pragma once

#include <cstdint>
#include <cstring>

namespace Tev::Surfaces {

using TevHalf16 = uint16_t;

inline uint32_t floatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float bitsToFloat(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Exact: every half, subnormals included, has a float.
inline float halfToFloat(TevHalf16 h)
{
    float magnitude = bitsToFloat(static_cast<uint32_t>(h & 0x7FFF) << 13) * 5.192296858534828e33f; // 2^112
    uint32_t bits = floatBits(magnitude);
    if (magnitude >= 65536.0f)
        bits |= 0x7F800000u;
    bits |= static_cast<uint32_t>(h & 0x8000) << 16;
    return bitsToFloat(bits);
}

// Rounds to nearest with ties to even, as the processor's converter and the
// GPU do, so a pixel does not depend on the path that encoded it; overflows
// to infinity, and every NaN becomes the quiet NaN 0x7E00 with its sign.
inline TevHalf16 floatToHalf(float f)
{
    const uint32_t bits = floatBits(f);
    const uint32_t sign = bits & 0x80000000u;
    const uint32_t magnitude = bits ^ sign;
    uint32_t result;
    if (magnitude > 0x7F800000u) {
        result = 0x7E00u;
    } else if (magnitude >= 0x477FF000u) { // 65520 and beyond
        result = 0x7C00u;
    } else if (magnitude >= 0x38800000u) { // 2^-14: a normal half
        const uint32_t odd = (magnitude >> 13) & 1u;
        result = (magnitude - 0x38000000u + 0xFFFu + odd) >> 13;
    } else {
        // A subnormal half counts units of 2^-24; below 2^-25 everything
        // rounds to zero, and 2^-25 itself is a tie that goes to zero too.
        const uint32_t exponent = magnitude >> 23;
        if (exponent < 102u) {
            result = 0;
        } else {
            const uint32_t mantissa = (magnitude & 0x7FFFFFu) | 0x800000u;
            const uint32_t shift = 126u - exponent;
            const uint32_t halfUnit = 1u << (shift - 1u);
            const uint32_t remainder = mantissa & ((1u << shift) - 1u);
            result = mantissa >> shift;
            if (remainder > halfUnit || (remainder == halfUnit && (result & 1u)))
                ++result;
        }
    }
    return static_cast<TevHalf16>(result | (sign >> 16));
}

// Exact truncation for non-negative values in the normal half range.
inline TevHalf16 truncatingHalf(float value)
{
    const uint32_t bits = floatBits(value);
    return static_cast<TevHalf16>(((bits >> 13) & 0x3FFFu) | ((bits >> 16) & 0xC000u));
}

// floor(h x 256) for normal halves, saturated to [0, 255].
inline uint8_t halfToUInt8(TevHalf16 h)
{
    if (h == 0 || (h & 0x8000))
        return 0;
    if (h >= 0x3C00)
        return 255;
    const uint32_t mantissa = (h & 0x3FFu) | 0x400u;
    const uint32_t exponent = h >> 10;
    return static_cast<uint8_t>(mantissa >> (17 - exponent));
}

// floor(h x 65536) for normal halves, saturated to [0, 65535].
inline uint16_t halfToUInt16(TevHalf16 h)
{
    if (h == 0 || (h & 0x8000))
        return 0;
    if (h >= 0x3C00)
        return 65535;
    const uint32_t mantissa = (h & 0x3FFu) | 0x400u;
    const uint32_t exponent = h >> 10;
    return static_cast<uint16_t>(exponent < 9 ? mantissa >> (9 - exponent) : mantissa << (exponent - 9));
}

// Clamped to [0, 1], scaled, rounded by + 0.5 and truncation; NaN gives 0.
inline uint8_t floatToUInt8(float x)
{
    const float clamped = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
    return static_cast<uint8_t>(clamped * 255.0f + 0.5f);
}

inline uint16_t floatToUInt16(float x)
{
    const float clamped = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
    return static_cast<uint16_t>(clamped * 65535.0f + 0.5f);
}

} // namespace Tev::Surfaces

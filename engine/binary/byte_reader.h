// Little-endian reads from untrusted memory, with the range checks every
// reader of a linked binary uses before it touches a byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sorbex {

inline uint16_t read_u16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

inline uint32_t read_u32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline float read_f32(const uint8_t* p)
{
    const uint32_t bits = read_u32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// True when [offset, offset + length) lies inside a block of `size` bytes.
inline bool range_fits(uint64_t offset, uint64_t length, uint64_t size)
{
    return offset <= size && length <= size - offset;
}

} // namespace sorbex

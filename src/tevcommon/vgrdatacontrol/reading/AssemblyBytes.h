// Bounds-checked little-endian reads from untrusted assembly bytes.
#pragma once

#include <cstdint>

namespace Qmx::Asm {

// True when `count` bytes at `offset` lie within `limit`, without overflow.
inline bool fits(uint64_t offset, uint64_t count, uint64_t limit)
{
    return offset <= limit && count <= limit - offset;
}

inline uint16_t readU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t readU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16)
           | (static_cast<uint32_t>(p[3]) << 24);
}

// A forward reader over a span; every read reports whether it fit.
class ByteCursor {
public:
    ByteCursor(const uint8_t* data, uint64_t size, uint64_t position = 0)
        : m_data(data), m_size(size), m_position(position) {}

    bool u16(uint16_t& value)
    {
        if (!fits(m_position, 2, m_size))
            return false;
        value = readU16(m_data + m_position);
        m_position += 2;
        return true;
    }
    bool u32(uint32_t& value)
    {
        if (!fits(m_position, 4, m_size))
            return false;
        value = readU32(m_data + m_position);
        m_position += 4;
        return true;
    }
    bool has(uint64_t count) const { return fits(m_position, count, m_size); }

private:
    const uint8_t* m_data;
    uint64_t m_size;
    uint64_t m_position;
};

} // namespace Qmx::Asm

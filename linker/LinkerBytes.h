// Bounds-checked little-endian reading of untrusted bytes and appending of
// little-endian words, shared by the assembly reader and the binary writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace SorbexLinker {

// True when `count` bytes at `offset` lie within `limit`, without overflow.
inline bool fits(uint64_t offset, uint64_t count, uint64_t limit)
{
    return offset <= limit && count <= limit - offset;
}

inline uint16_t loadU16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

inline uint32_t loadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void storeU16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline void storeU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

inline uint32_t floatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

inline void appendU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline void appendU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

inline void padTo(std::vector<uint8_t>& out, size_t alignment)
{
    while (out.size() % alignment)
        out.push_back(0);
}

// A forward reader over one span; a read that does not fit fails and leaves
// the cursor where it was.
class ByteCursor {
public:
    ByteCursor(const uint8_t* data, uint64_t size, uint64_t position = 0)
        : m_data(data), m_size(size), m_position(position)
    {
    }

    bool u8(uint8_t& v)
    {
        if (!fits(m_position, 1, m_size))
            return false;
        v = m_data[m_position++];
        return true;
    }
    bool u16(uint16_t& v)
    {
        if (!fits(m_position, 2, m_size))
            return false;
        v = loadU16(m_data + m_position);
        m_position += 2;
        return true;
    }
    bool u32(uint32_t& v)
    {
        if (!fits(m_position, 4, m_size))
            return false;
        v = loadU32(m_data + m_position);
        m_position += 4;
        return true;
    }
    // A 32-bit word at the next multiple of 4, as the assembly aligns them.
    bool alignedU32(uint32_t& v)
    {
        const uint64_t saved = m_position;
        m_position = (m_position + 3) & ~uint64_t(3);
        if (u32(v))
            return true;
        m_position = saved;
        return false;
    }
    uint64_t position() const { return m_position; }

private:
    const uint8_t* m_data;
    uint64_t m_size;
    uint64_t m_position;
};

} // namespace SorbexLinker

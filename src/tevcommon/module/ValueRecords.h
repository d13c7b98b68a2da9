// Plain payload records of typed values: colours, 3x3 matrices, transforms
// and the packed boolean sequence of lists of bool. Floats compare by IEEE
// equality (NaN unequal to itself, +0 equal to -0).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tev::Module {

struct ColorRGB {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;

    bool operator==(const ColorRGB& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const ColorRGB& o) const { return !(*this == o); }
};

struct ColorRGBA {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;

    bool operator==(const ColorRGBA& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const ColorRGBA& o) const { return !(*this == o); }
};

// Nine floats in three consecutive groups of three.
struct Matrix3f {
    std::array<float, 9> m{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

    bool operator==(const Matrix3f& o) const { return m == o.m; }
    bool operator!=(const Matrix3f& o) const { return !(*this == o); }
};

struct Transform {
    Matrix3f matrix;
    std::array<float, 3> translation{0.0f, 0.0f, 0.0f};

    bool operator==(const Transform& o) const { return matrix == o.matrix && translation == o.translation; }
    bool operator!=(const Transform& o) const { return !(*this == o); }
};

// Bits packed into 32-bit words (bit i in word i / 32); the bits past the
// count in the last word are kept zero so words compare byte for byte.
class BoolSequence {
public:
    BoolSequence() = default;
    BoolSequence(std::size_t count, bool value);

    std::size_t size() const { return m_bitCount; }
    bool empty() const { return m_bitCount == 0; }
    bool operator[](std::size_t index) const { return (m_words[index / 32] >> (index % 32)) & 1u; }
    void set(std::size_t index, bool value);
    void push_back(bool value);
    const std::vector<std::uint32_t>& words() const { return m_words; }

    bool operator==(const BoolSequence& o) const { return m_bitCount == o.m_bitCount && m_words == o.m_words; }
    bool operator!=(const BoolSequence& o) const { return !(*this == o); }

private:
    std::vector<std::uint32_t> m_words;
    std::size_t m_bitCount = 0;
};

inline BoolSequence::BoolSequence(std::size_t count, bool value)
{
    for (std::size_t i = 0; i < count; ++i)
        push_back(value);
}

inline void BoolSequence::set(std::size_t index, bool value)
{
    const std::uint32_t mask = 1u << (index % 32);
    if (value)
        m_words[index / 32] |= mask;
    else
        m_words[index / 32] &= ~mask;
}

inline void BoolSequence::push_back(bool value)
{
    if (m_bitCount % 32 == 0)
        m_words.push_back(0u);
    ++m_bitCount;
    set(m_bitCount - 1, value);
}

} // namespace Tev::Module

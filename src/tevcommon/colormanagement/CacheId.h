// The 128-bit identifiers under which a renderer reuses compiled colour shaders
// and uploaded lookup tables, and the incremental hash that forms them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tev::ColorManagement {

struct CacheId {
    uint64_t first = 0;
    uint64_t second = 0;

    bool operator==(const CacheId& other) const { return first == other.first && second == other.second; }
    bool operator!=(const CacheId& other) const { return !(*this == other); }
};

// SpookyHash V2 in its incremental form. The seeds are fixed so that the same
// identifying bytes give the same identifier in every process.
class CacheIdHasher {
public:
    static constexpr uint64_t DefaultFirstSeed = 0x477A46;
    static constexpr uint64_t DefaultSecondSeed = 0x63E595;

    CacheIdHasher();
    CacheIdHasher(uint64_t firstSeed, uint64_t secondSeed);

    void update(const void* bytes, size_t length);
    // Four bytes, least significant first, whatever the machine's byte order.
    void updateLittleEndian32(uint32_t value);
    CacheId digest() const;

private:
    static constexpr size_t VariableCount = 12;
    static constexpr size_t BlockSize = VariableCount * 8;
    static constexpr size_t BufferSize = 2 * BlockSize;

    uint64_t m_data[2 * VariableCount];
    uint64_t m_state[VariableCount];
    size_t m_length = 0;
    size_t m_remainder = 0;
};

} // namespace Tev::ColorManagement

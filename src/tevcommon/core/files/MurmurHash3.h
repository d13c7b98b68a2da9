// MurmurHash3 in its three published variants, plus a streaming form of the
// x64 128-bit variant that hashes input of any length in pieces.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tev::CrucBase::FileUtils {

void MurmurHash3_x86_32(const void* key, int length, uint32_t seed, void* out);
void MurmurHash3_x86_128(const void* key, int length, uint32_t seed, void* out);
void MurmurHash3_x64_128(const void* key, int length, uint32_t seed, void* out);

// Gives the same 16 bytes as MurmurHash3_x64_128 over the concatenation of all
// pieces, with a 64-bit total length so inputs past 2 GiB are hashed whole.
class MurmurHash3x64_128Stream {
public:
    explicit MurmurHash3x64_128Stream(uint32_t seed = 0);

    void append(const void* data, size_t length);
    // Writes h1 then h2, each little-endian. The stream is not usable afterwards.
    void finish(void* out16);

private:
    void mixBlock(const uint8_t* block);

    uint64_t m_h1;
    uint64_t m_h2;
    uint64_t m_totalLength = 0;
    uint8_t m_tail[16];
    size_t m_tailLength = 0;
};

} // namespace Tev::CrucBase::FileUtils

/*
 * Hashes byte buffers by mixing whole blocks into a small state, then the leftover tail bytes,
 * then the length, and finally scrambling the state so that each output word depends on all of it.
 * The two x86 functions do this in one pass over the buffer. The x64 function only drives the
 * stream class, so one-shot and piecewise hashing share one implementation. Between append() calls
 * the stream holds two state words, the total length and up to 15 bytes that do not yet fill a
 * block; finish() consumes them.
 */
#include "core/files/MurmurHash3.h"

#include <algorithm>
#include <cstring>

namespace Tev::CrucBase::FileUtils {

namespace {

// `r` must stay between 1 and 31, since a shift by 32 is undefined; the callers here pass
// constants from 13 to 19.
inline uint32_t rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
inline uint64_t rotl64(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// Blocks are read as little-endian words whatever their alignment.
inline uint32_t load32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline uint64_t load64(const uint8_t* p)
{
    uint64_t v;
    // Copying permits an unaligned address, which reading through a cast pointer would not; the
    // swap below gives big-endian machines the same value.
    std::memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

inline void store32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

inline void store64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Each step can be undone (a shifted xor, or a multiplication by an odd number), so different
// inputs never merge here. Zero stays zero.
inline uint32_t fmix32(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

inline uint64_t fmix64(uint64_t k)
{
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdull;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ull;
    k ^= k >> 33;
    return k;
}

constexpr uint64_t kC1_64 = 0x87c37b91114253d5ull;
constexpr uint64_t kC2_64 = 0x4cf5ad432745937full;

} // namespace

void MurmurHash3_x86_32(const void* key, int length, uint32_t seed, void* out)
{
    const auto* data = static_cast<const uint8_t*>(key);
    const int blockCount = length / 4;
    const uint32_t c1 = 0xcc9e2d51u;
    const uint32_t c2 = 0x1b873593u;
    uint32_t h1 = seed;

    for (int i = 0; i < blockCount; ++i) {
        uint32_t k1 = load32(data + 4 * i);
        k1 *= c1;
        k1 = rotl32(k1, 15);
        k1 *= c2;
        h1 ^= k1;
        h1 = rotl32(h1, 13);
        h1 = h1 * 5 + 0xe6546b64u;
    }

    const uint8_t* tail = data + 4 * blockCount;
    uint32_t k1 = 0;
    // Leftover bytes enter at the highest case and fall through to the shared mixing in case 1.
    // For length 11, two blocks are done and 3 bytes remain: tail[2] goes to bits 16-23, tail[1]
    // to bits 8-15 and tail[0] to bits 0-7. With nothing left over, h1 is untouched.
    switch (length & 3) {
    case 3: k1 ^= uint32_t(tail[2]) << 16; [[fallthrough]];
    case 2: k1 ^= uint32_t(tail[1]) << 8; [[fallthrough]];
    case 1:
        k1 ^= tail[0];
        k1 *= c1;
        k1 = rotl32(k1, 15);
        k1 *= c2;
        h1 ^= k1;
    }

    // A tail of zero bytes leaves k1 at 0 and h1 unchanged, so only the length tells such inputs
    // apart: with seed 0, an empty input and a single zero byte both arrive here with h1 equal to
    // 0.
    h1 ^= uint32_t(length);
    h1 = fmix32(h1);
    store32(static_cast<uint8_t*>(out), h1);
}

void MurmurHash3_x86_128(const void* key, int length, uint32_t seed, void* out)
{
    const auto* data = static_cast<const uint8_t*>(key);
    const int blockCount = length / 16;
    uint32_t h1 = seed, h2 = seed, h3 = seed, h4 = seed;
    const uint32_t c1 = 0x239b961bu;
    const uint32_t c2 = 0xab0e9789u;
    const uint32_t c3 = 0x38b34ae5u;
    const uint32_t c4 = 0xa1e38b93u;

    for (int i = 0; i < blockCount; ++i) {
        const uint8_t* block = data + 16 * i;
        uint32_t k1 = load32(block), k2 = load32(block + 4), k3 = load32(block + 8), k4 = load32(block + 12);

        // The statement order is part of the result: h1 adds h2 as the previous block left it,
        // while h4 adds the h1 updated just above.
        k1 *= c1; k1 = rotl32(k1, 15); k1 *= c2; h1 ^= k1;
        h1 = rotl32(h1, 19); h1 += h2; h1 = h1 * 5 + 0x561ccd1bu;
        k2 *= c2; k2 = rotl32(k2, 16); k2 *= c3; h2 ^= k2;
        h2 = rotl32(h2, 17); h2 += h3; h2 = h2 * 5 + 0x0bcaa747u;
        k3 *= c3; k3 = rotl32(k3, 17); k3 *= c4; h3 ^= k3;
        h3 = rotl32(h3, 15); h3 += h4; h3 = h3 * 5 + 0x96cd1c35u;
        k4 *= c4; k4 = rotl32(k4, 18); k4 *= c1; h4 ^= k4;
        h4 = rotl32(h4, 13); h4 += h1; h4 = h4 * 5 + 0x32ac3b17u;
    }

    const uint8_t* tail = data + 16 * blockCount;
    uint32_t k1 = 0, k2 = 0, k3 = 0, k4 = 0;
    // Each group of four bytes feeds its own lane. With 6 bytes left, tail[5] and tail[4] form k2
    // for h2, then control falls into case 4, where tail[3] to tail[0] form k1 for h1; h3 and h4
    // get nothing.
    switch (length & 15) {
    case 15: k4 ^= uint32_t(tail[14]) << 16; [[fallthrough]];
    case 14: k4 ^= uint32_t(tail[13]) << 8; [[fallthrough]];
    case 13:
        k4 ^= uint32_t(tail[12]) << 0;
        k4 *= c4; k4 = rotl32(k4, 18); k4 *= c1; h4 ^= k4;
        [[fallthrough]];
    case 12: k3 ^= uint32_t(tail[11]) << 24; [[fallthrough]];
    case 11: k3 ^= uint32_t(tail[10]) << 16; [[fallthrough]];
    case 10: k3 ^= uint32_t(tail[9]) << 8; [[fallthrough]];
    case 9:
        k3 ^= uint32_t(tail[8]) << 0;
        k3 *= c3; k3 = rotl32(k3, 17); k3 *= c4; h3 ^= k3;
        [[fallthrough]];
    case 8: k2 ^= uint32_t(tail[7]) << 24; [[fallthrough]];
    case 7: k2 ^= uint32_t(tail[6]) << 16; [[fallthrough]];
    case 6: k2 ^= uint32_t(tail[5]) << 8; [[fallthrough]];
    case 5:
        k2 ^= uint32_t(tail[4]) << 0;
        k2 *= c2; k2 = rotl32(k2, 16); k2 *= c3; h2 ^= k2;
        [[fallthrough]];
    case 4: k1 ^= uint32_t(tail[3]) << 24; [[fallthrough]];
    case 3: k1 ^= uint32_t(tail[2]) << 16; [[fallthrough]];
    case 2: k1 ^= uint32_t(tail[1]) << 8; [[fallthrough]];
    case 1:
        k1 ^= uint32_t(tail[0]) << 0;
        k1 *= c1; k1 = rotl32(k1, 15); k1 *= c2; h1 ^= k1;
    }

    h1 ^= uint32_t(length); h2 ^= uint32_t(length); h3 ^= uint32_t(length); h4 ^= uint32_t(length);
    // h1 gathers all four lanes and is then added back to the others, so every output word depends
    // on every lane. This is done both before and after fmix32.
    h1 += h2; h1 += h3; h1 += h4;
    h2 += h1; h3 += h1; h4 += h1;
    h1 = fmix32(h1); h2 = fmix32(h2); h3 = fmix32(h3); h4 = fmix32(h4);
    h1 += h2; h1 += h3; h1 += h4;
    h2 += h1; h3 += h1; h4 += h1;

    auto* o = static_cast<uint8_t*>(out);
    store32(o, h1);
    store32(o + 4, h2);
    store32(o + 8, h3);
    store32(o + 12, h4);
}

void MurmurHash3_x64_128(const void* key, int length, uint32_t seed, void* out)
{
    MurmurHash3x64_128Stream stream(seed);
    // A negative length is hashed as empty input; converted directly to size_t it would become a
    // huge count.
    stream.append(key, length > 0 ? static_cast<size_t>(length) : 0);
    stream.finish(out);
}

MurmurHash3x64_128Stream::MurmurHash3x64_128Stream(uint32_t seed)
    : m_h1(seed)
    , m_h2(seed)
{
}

// Folds exactly 16 bytes into the state. It is given the caller's buffer as well as m_tail, so
// `block` may have any alignment. m_h2 adds the m_h1 just updated, which fixes the order of the
// two halves.
inline void MurmurHash3x64_128Stream::mixBlock(const uint8_t* block)
{
    uint64_t k1 = load64(block);
    uint64_t k2 = load64(block + 8);

    k1 *= kC1_64; k1 = rotl64(k1, 31); k1 *= kC2_64; m_h1 ^= k1;
    m_h1 = rotl64(m_h1, 27); m_h1 += m_h2; m_h1 = m_h1 * 5 + 0x52dce729u;
    k2 *= kC2_64; k2 = rotl64(k2, 33); k2 *= kC1_64; m_h2 ^= k2;
    m_h2 = rotl64(m_h2, 31); m_h2 += m_h1; m_h2 = m_h2 * 5 + 0x38495ab5u;
}

// Completes a pending partial block first, hashes further whole blocks straight from the input,
// and keeps the rest. m_tailLength is below 16 on every return, so where the input is split does
// not affect the hash. After 10 bytes, an append of 30 takes 6 to fill the tail, mixes one block
// of 16 and stores 8.
void MurmurHash3x64_128Stream::append(const void* data, size_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Counted before `length` is reduced below, because finish() needs the size of the whole
    // input.
    m_totalLength += length;

    if (m_tailLength > 0) {
        const size_t take = std::min(length, 16 - m_tailLength);
        std::memcpy(m_tail + m_tailLength, bytes, take);
        m_tailLength += take;
        bytes += take;
        length -= take;
        if (m_tailLength < 16)
            return;
        mixBlock(m_tail);
        m_tailLength = 0;
    }

    const size_t blockBytes = length & ~size_t(15);
    for (size_t i = 0; i < blockBytes; i += 16)
        mixBlock(bytes + i);

    // The tail is empty whenever this is reached, so the remainder can be stored from its start.
    m_tailLength = length - blockBytes;
    if (m_tailLength > 0)
        std::memcpy(m_tail, bytes + blockBytes, m_tailLength);
}

void MurmurHash3x64_128Stream::finish(void* out16)
{
    uint64_t k1 = 0, k2 = 0;
    const uint8_t* tail = m_tail;
    // Bytes 8 to 14 build k2 and bytes 0 to 7 build k1; a length of 0 matches no case and leaves
    // both state words alone.
    switch (m_tailLength) {
    case 15: k2 ^= uint64_t(tail[14]) << 48; [[fallthrough]];
    case 14: k2 ^= uint64_t(tail[13]) << 40; [[fallthrough]];
    case 13: k2 ^= uint64_t(tail[12]) << 32; [[fallthrough]];
    case 12: k2 ^= uint64_t(tail[11]) << 24; [[fallthrough]];
    case 11: k2 ^= uint64_t(tail[10]) << 16; [[fallthrough]];
    case 10: k2 ^= uint64_t(tail[9]) << 8; [[fallthrough]];
    case 9:
        k2 ^= uint64_t(tail[8]) << 0;
        k2 *= kC2_64; k2 = rotl64(k2, 33); k2 *= kC1_64; m_h2 ^= k2;
        [[fallthrough]];
    case 8: k1 ^= uint64_t(tail[7]) << 56; [[fallthrough]];
    case 7: k1 ^= uint64_t(tail[6]) << 48; [[fallthrough]];
    case 6: k1 ^= uint64_t(tail[5]) << 40; [[fallthrough]];
    case 5: k1 ^= uint64_t(tail[4]) << 32; [[fallthrough]];
    case 4: k1 ^= uint64_t(tail[3]) << 24; [[fallthrough]];
    case 3: k1 ^= uint64_t(tail[2]) << 16; [[fallthrough]];
    case 2: k1 ^= uint64_t(tail[1]) << 8; [[fallthrough]];
    case 1:
        k1 ^= uint64_t(tail[0]) << 0;
        k1 *= kC1_64; k1 = rotl64(k1, 31); k1 *= kC2_64; m_h1 ^= k1;
    }

    // The final mixing changes the members themselves, so another append() or finish() would
    // continue from already finalized values.
    m_h1 ^= m_totalLength;
    m_h2 ^= m_totalLength;
    m_h1 += m_h2;
    m_h2 += m_h1;
    m_h1 = fmix64(m_h1);
    m_h2 = fmix64(m_h2);
    m_h1 += m_h2;
    m_h2 += m_h1;

    auto* o = static_cast<uint8_t*>(out16);
    store64(o, m_h1);
    store64(o + 8, m_h2);
}

} // namespace Tev::CrucBase::FileUtils

/*
 * Turns bytes fed in pieces of any size into a 128-bit identifier. update holds input back in a
 * 192-byte buffer until that is full, then mixes 96-byte blocks into twelve state words; digest
 * finishes a copy, so more bytes may follow it. Totals under 192 bytes skip the block mixer: the
 * first two state words still hold the seeds, and digest runs shortHash over the buffer. The
 * result depends on the seeds and the joined bytes, not on how calls split them.
 */
#include "colormanagement/CacheId.h"

#include <cstring>

namespace Tev::ColorManagement {

namespace {

constexpr uint64_t SpookyConstant = 0xDEADBEEFDEADBEEFull;

// k must stay within 1 to 63, since a shift by 64 is undefined; the counts used below run from 5
// to 63.
inline uint64_t rotate(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// Copying with memcpy permits any alignment of p; the word takes the machine's byte order.
inline uint64_t load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint32_t load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Adds one 96-byte block to the twelve state words. Each row of the body takes one message word
// and reads state changed by the rows above, so altering the row order or a rotation count changes
// the identifiers of long inputs.
inline void mix(const uint8_t* bytes, uint64_t* s)
{
    uint64_t d[12];
    std::memcpy(d, bytes, sizeof d);
    s[0] += d[0];   s[2] ^= s[10];  s[11] ^= s[0];  s[0] = rotate(s[0], 11);   s[11] += s[1];
    s[1] += d[1];   s[3] ^= s[11];  s[0] ^= s[1];   s[1] = rotate(s[1], 32);   s[0] += s[2];
    s[2] += d[2];   s[4] ^= s[0];   s[1] ^= s[2];   s[2] = rotate(s[2], 43);   s[1] += s[3];
    s[3] += d[3];   s[5] ^= s[1];   s[2] ^= s[3];   s[3] = rotate(s[3], 31);   s[2] += s[4];
    s[4] += d[4];   s[6] ^= s[2];   s[3] ^= s[4];   s[4] = rotate(s[4], 17);   s[3] += s[5];
    s[5] += d[5];   s[7] ^= s[3];   s[4] ^= s[5];   s[5] = rotate(s[5], 28);   s[4] += s[6];
    s[6] += d[6];   s[8] ^= s[4];   s[5] ^= s[6];   s[6] = rotate(s[6], 39);   s[5] += s[7];
    s[7] += d[7];   s[9] ^= s[5];   s[6] ^= s[7];   s[7] = rotate(s[7], 57);   s[6] += s[8];
    s[8] += d[8];   s[10] ^= s[6];  s[7] ^= s[8];   s[8] = rotate(s[8], 55);   s[7] += s[9];
    s[9] += d[9];   s[11] ^= s[7];  s[8] ^= s[9];   s[9] = rotate(s[9], 54);   s[8] += s[10];
    s[10] += d[10]; s[0] ^= s[8];   s[9] ^= s[10];  s[10] = rotate(s[10], 22); s[9] += s[11];
    s[11] += d[11]; s[1] ^= s[9];   s[10] ^= s[11]; s[11] = rotate(s[11], 46); s[10] += s[0];
}

inline void endPartial(uint64_t* h)
{
    h[11] += h[1];  h[2] ^= h[11];  h[1] = rotate(h[1], 44);
    h[0] += h[2];   h[3] ^= h[0];   h[2] = rotate(h[2], 15);
    h[1] += h[3];   h[4] ^= h[1];   h[3] = rotate(h[3], 34);
    h[2] += h[4];   h[5] ^= h[2];   h[4] = rotate(h[4], 21);
    h[3] += h[5];   h[6] ^= h[3];   h[5] = rotate(h[5], 38);
    h[4] += h[6];   h[7] ^= h[4];   h[6] = rotate(h[6], 33);
    h[5] += h[7];   h[8] ^= h[5];   h[7] = rotate(h[7], 10);
    h[6] += h[8];   h[9] ^= h[6];   h[8] = rotate(h[8], 13);
    h[7] += h[9];   h[10] ^= h[7];  h[9] = rotate(h[9], 38);
    h[8] += h[10];  h[11] ^= h[8];  h[10] = rotate(h[10], 53);
    h[9] += h[11];  h[0] ^= h[9];   h[11] = rotate(h[11], 42);
    h[10] += h[0];  h[1] ^= h[10];  h[0] = rotate(h[0], 54);
}

inline void end(const uint8_t* bytes, uint64_t* h)
{
    // The last block is added without mix, so the three rounds after it do the work of spreading
    // it into h[0] and h[1], the two words digest returns.
    for (int i = 0; i < 12; ++i)
        h[i] += load64(bytes + 8 * i);
    endPartial(h);
    endPartial(h);
    endPartial(h);
}

inline void shortMix(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3)
{
    h2 = rotate(h2, 50); h2 += h3; h0 ^= h2;
    h3 = rotate(h3, 52); h3 += h0; h1 ^= h3;
    h0 = rotate(h0, 30); h0 += h1; h2 ^= h0;
    h1 = rotate(h1, 41); h1 += h2; h3 ^= h1;
    h2 = rotate(h2, 54); h2 += h3; h0 ^= h2;
    h3 = rotate(h3, 48); h3 += h0; h1 ^= h3;
    h0 = rotate(h0, 38); h0 += h1; h2 ^= h0;
    h1 = rotate(h1, 37); h1 += h2; h3 ^= h1;
    h2 = rotate(h2, 62); h2 += h3; h0 ^= h2;
    h3 = rotate(h3, 34); h3 += h0; h1 ^= h3;
    h0 = rotate(h0, 5);  h0 += h1; h2 ^= h0;
    h1 = rotate(h1, 36); h1 += h2; h3 ^= h1;
}

// The last steps update h0 and h1 because shortHash returns just those two.
inline void shortEnd(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3)
{
    h3 ^= h2; h2 = rotate(h2, 15); h3 += h2;
    h0 ^= h3; h3 = rotate(h3, 52); h0 += h3;
    h1 ^= h0; h0 = rotate(h0, 26); h1 += h0;
    h2 ^= h1; h1 = rotate(h1, 51); h2 += h1;
    h3 ^= h2; h2 = rotate(h2, 28); h3 += h2;
    h0 ^= h3; h3 = rotate(h3, 9);  h0 += h3;
    h1 ^= h0; h0 = rotate(h0, 47); h1 += h0;
    h2 ^= h1; h1 = rotate(h1, 54); h2 += h1;
    h3 ^= h2; h2 = rotate(h2, 32); h3 += h2;
    h0 ^= h3; h3 = rotate(h3, 25); h0 += h3;
    h1 ^= h0; h0 = rotate(h0, 63); h1 += h0;
}

// The separate path for totals under two blocks.
void shortHash(const uint8_t* p, size_t length, uint64_t& hash1, uint64_t& hash2)
{
    // For 60 bytes the remainder is 28: one 32-byte pass and then the 16-byte step leave 12 bytes
    // for the switch.
    size_t remainder = length % 32;
    uint64_t a = hash1;
    uint64_t b = hash2;
    uint64_t c = SpookyConstant;
    uint64_t d = SpookyConstant;

    if (length > 15) {
        const uint8_t* endOfBlocks = p + (length / 32) * 32;
        for (; p < endOfBlocks; p += 32) {
            c += load64(p);
            d += load64(p + 8);
            shortMix(a, b, c, d);
            a += load64(p + 16);
            b += load64(p + 24);
        }
        if (remainder >= 16) {
            c += load64(p);
            d += load64(p + 8);
            shortMix(a, b, c, d);
            p += 16;
            remainder -= 16;
        }
    }

    // The length goes into the top byte, where it fits because totals here stay below 192. Tail
    // bytes added to d below are shifted by 48 at most and so start out in the lower seven bytes.
    d += static_cast<uint64_t>(length) << 56;
    // The remainder is 0 to 15 here. Cases fall through from the last tail byte down to a whole
    // word, so nothing past the input is read: 6 adds p[5] and p[4], then loads the first four
    // bytes together.
    switch (remainder) {
    case 15: d += static_cast<uint64_t>(p[14]) << 48; [[fallthrough]];
    case 14: d += static_cast<uint64_t>(p[13]) << 40; [[fallthrough]];
    case 13: d += static_cast<uint64_t>(p[12]) << 32; [[fallthrough]];
    case 12: d += load32(p + 8); c += load64(p); break;
    case 11: d += static_cast<uint64_t>(p[10]) << 16; [[fallthrough]];
    case 10: d += static_cast<uint64_t>(p[9]) << 8; [[fallthrough]];
    case 9: d += static_cast<uint64_t>(p[8]); [[fallthrough]];
    case 8: c += load64(p); break;
    case 7: c += static_cast<uint64_t>(p[6]) << 48; [[fallthrough]];
    case 6: c += static_cast<uint64_t>(p[5]) << 40; [[fallthrough]];
    case 5: c += static_cast<uint64_t>(p[4]) << 32; [[fallthrough]];
    case 4: c += load32(p); break;
    case 3: c += static_cast<uint64_t>(p[2]) << 16; [[fallthrough]];
    case 2: c += static_cast<uint64_t>(p[1]) << 8; [[fallthrough]];
    case 1: c += static_cast<uint64_t>(p[0]); break;
    case 0: c += SpookyConstant; d += SpookyConstant; break;
    }
    shortEnd(a, b, c, d);
    hash1 = a;
    hash2 = b;
}

} // namespace

CacheIdHasher::CacheIdHasher()
    : CacheIdHasher(DefaultFirstSeed, DefaultSecondSeed)
{
}

CacheIdHasher::CacheIdHasher(uint64_t firstSeed, uint64_t secondSeed)
{
    // digest copies the whole buffer even when it is partly filled, so every word needs a value
    // from the start.
    std::memset(m_data, 0, sizeof m_data);
    std::memset(m_state, 0, sizeof m_state);
    m_state[0] = firstSeed;
    m_state[1] = secondSeed;
}

void CacheIdHasher::update(const void* bytes, size_t length)
{
    // Returning early also allows a null pointer with length zero, which memcpy would not.
    if (length == 0)
        return;
    const uint8_t* message = static_cast<const uint8_t*>(bytes);
    uint8_t* buffer = reinterpret_cast<uint8_t*>(m_data);
    const size_t newLength = length + m_remainder;

    if (newLength < BufferSize) {
        std::memcpy(buffer + m_remainder, message, length);
        m_length += length;
        m_remainder = newLength;
        return;
    }

    uint64_t h[VariableCount];
    // m_length is still the total before this call. Below 192 no block has been mixed, so the
    // state holds just the two seeds and is spread over twelve words here; later calls resume from
    // the saved words.
    if (m_length < BufferSize) {
        h[0] = h[3] = h[6] = h[9] = m_state[0];
        h[1] = h[4] = h[7] = h[10] = m_state[1];
        h[2] = h[5] = h[8] = h[11] = SpookyConstant;
    } else {
        std::memcpy(h, m_state, sizeof h);
    }
    m_length += length;

    // Completes the buffered bytes to two full blocks. With 100 bytes held and 300 arriving, 92
    // fill the buffer; of the other 208, two blocks are mixed straight from the message and 16 are
    // kept.
    if (m_remainder != 0) {
        const size_t prefix = BufferSize - m_remainder;
        std::memcpy(buffer + m_remainder, message, prefix);
        mix(buffer, h);
        mix(buffer + BlockSize, h);
        message += prefix;
        length -= prefix;
    }

    const uint8_t* endOfBlocks = message + (length / BlockSize) * BlockSize;
    const size_t remainder = length - static_cast<size_t>(endOfBlocks - message);
    for (; message < endOfBlocks; message += BlockSize)
        mix(message, h);

    m_remainder = remainder;
    // The buffer may be overwritten only now, after its old content has been mixed above.
    std::memcpy(buffer, endOfBlocks, remainder);
    std::memcpy(m_state, h, sizeof h);
}

void CacheIdHasher::updateLittleEndian32(uint32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    update(bytes, sizeof bytes);
}

CacheId CacheIdHasher::digest() const
{
    CacheId id;
    if (m_length < BufferSize) {
        id.first = m_state[0];
        id.second = m_state[1];
        shortHash(reinterpret_cast<const uint8_t*>(m_data), m_length, id.first, id.second);
        return id;
    }

    uint64_t data[2 * VariableCount];
    std::memcpy(data, m_data, sizeof data);
    uint64_t h[VariableCount];
    std::memcpy(h, m_state, sizeof h);

    uint8_t* bytes = reinterpret_cast<uint8_t*>(data);
    size_t remainder = m_remainder;
    // The buffer can hold up to 191 bytes, so one full block may still be waiting; mixing it
    // leaves at most 95.
    if (remainder >= BlockSize) {
        mix(bytes, h);
        bytes += BlockSize;
        remainder -= BlockSize;
    }
    // Zero padding and a count in the last byte tell a short tail from one that really ends in
    // zeros. With 100 bytes buffered, 4 are left here: bytes 4 to 94 become zero and byte 95
    // becomes 4.
    std::memset(bytes + remainder, 0, BlockSize - remainder);
    bytes[BlockSize - 1] = static_cast<uint8_t>(remainder);
    end(bytes, h);
    id.first = h[0];
    id.second = h[1];
    return id;
}

} // namespace Tev::ColorManagement

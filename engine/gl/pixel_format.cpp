/*
 * Describes the memory layout of pixel formats and converts, copies and downsamples pixels on the
 * CPU. Sizes are powers of two given as logarithms, and the offsets of a mipmap chain follow from
 * the size in bytes of a pixel or block. Conversions choose a template instance for the pair of
 * component types once, then run it over the rows using component positions worked out beforehand.
 * Mipmaps are built level by level, each from the one before, so level 0 must be filled first.
 * Half floats travel as raw 16-bit patterns and are decoded only where arithmetic needs it.
 */
#include "engine/gl/pixel_format.h"

#include <algorithm>
#include <cstring>

namespace sorbex {

namespace {

// Copying the bytes reads the pattern without breaking the aliasing rules, which a pointer cast
// would.
uint32_t float_bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

float bits_float(uint32_t b)
{
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// OpenGL enumerants (values fixed by the OpenGL registry).
constexpr uint32_t GL_RED = 0x1903, GL_RG = 0x8227, GL_RGBA = 0x1908, GL_BGRA = 0x80E1;
constexpr uint32_t GL_UNSIGNED_BYTE = 0x1401, GL_UNSIGNED_SHORT = 0x1403, GL_HALF_FLOAT = 0x140B,
                   GL_FLOAT = 0x1406;
constexpr uint32_t GL_R8 = 0x8229, GL_RGBA8 = 0x8058, GL_SRGB8_ALPHA8 = 0x8C43, GL_R16 = 0x822A,
                   GL_RGBA16 = 0x805B, GL_R16F = 0x822D, GL_RG16F = 0x822F, GL_RGBA16F = 0x881A,
                   GL_R32F = 0x822E, GL_RG32F = 0x8230, GL_RGBA32F = 0x8814;
constexpr uint32_t GL_DXT1 = 0x83F0, GL_SRGB_DXT1 = 0x8C4C, GL_DXT3 = 0x83F2, GL_SRGB_DXT3 = 0x8C4E,
                   GL_DXT5 = 0x83F3, GL_SRGB_DXT5 = 0x8C4F, GL_RGTC1 = 0x8DBB, GL_RGTC2 = 0x8DBD;

// What is neither 8-bit nor float takes two bytes, which covers both 16-bit normalised values and
// halves.
size_t component_bytes(unsigned type) { return type == component_unorm8 ? 1 : (type == component_float ? 4 : 2); }

// --- per-component reads and writes, dispatched once per conversion ----------

template <unsigned T> struct component;
template <> struct component<component_unorm8> {
    using type = uint8_t;
};
template <> struct component<component_unorm16> {
    using type = uint16_t;
};
// Shares uint16_t with component_unorm16, so the C++ type cannot tell the two apart. Code has to
// branch on the component constant.
template <> struct component<component_half> {
    using type = uint16_t;
};
template <> struct component<component_float> {
    using type = float;
};

template <unsigned D, unsigned S>
typename component<D>::type convert_value(typename component<S>::type x)
{
    if constexpr (D == S) {
        return x;
    } else if constexpr (D == component_unorm8) {
        // Narrowing drops the low byte without rounding: 0x80FF becomes 0x80.
        if constexpr (S == component_unorm16) return uint8_t(x >> 8);
        else if constexpr (S == component_half) return half_to_unorm8(x);
        else return float_to_unorm8(x);
    } else if constexpr (D == component_unorm16) {
        // Multiplying by 257 repeats the byte, so 0xAB becomes 0xABAB and 255 reaches exactly
        // 65535.
        if constexpr (S == component_unorm8) return uint16_t(x * 257u);
        else if constexpr (S == component_half) return half_to_unorm16(x);
        else return float_to_unorm16(x);
    } else if constexpr (D == component_half) {
        // These two truncate the mantissa, while float_to_half rounds it.
        if constexpr (S == component_unorm8) return unorm8_to_half_fast(x);
        else if constexpr (S == component_unorm16) return unorm16_to_half_fast(x);
        else return float_to_half(x);
    } else {
        if constexpr (S == component_unorm8) return unorm8_to_float(x);
        else if constexpr (S == component_unorm16) return unorm16_to_float(x);
        else return half_to_float(x);
    }
}

// Entries are component positions in memory, not channel numbers, and only the first count of them
// are set.
struct channel_pairs {
    unsigned count = 0;
    unsigned destination[4];
    unsigned source[4];
};

// Pitches and pixel strides are in bytes; the positions in channels are multiplied by the
// component size in convert_rows.
struct row_job {
    uint8_t* destination;
    size_t destination_pitch;
    size_t destination_pixel;
    const uint8_t* source;
    size_t source_pitch;
    size_t source_pixel;
    uint32_t width;
    uint32_t height;
    channel_pairs channels;
};

template <unsigned D, unsigned S>
void convert_rows(const row_job& job)
{
    using DT = typename component<D>::type;
    using ST = typename component<S>::type;
    for (uint32_t y = 0; y < job.height; ++y) {
        uint8_t* d = job.destination + y * job.destination_pitch;
        const uint8_t* s = job.source + y * job.source_pitch;
        for (uint32_t x = 0; x < job.width; ++x, d += job.destination_pixel, s += job.source_pixel) {
            for (unsigned k = 0; k < job.channels.count; ++k) {
                ST in;
                // Rows may start at any address, so components are copied out and in instead of
                // being accessed through a typed pointer. Destination components without a pair
                // keep their old contents.
                std::memcpy(&in, s + job.channels.source[k] * sizeof(ST), sizeof(ST));
                const DT out = convert_value<D, S>(in);
                std::memcpy(d + job.channels.destination[k] * sizeof(DT), &out, sizeof(DT));
            }
        }
    }
}

using row_converter = void (*)(const row_job&);

template <unsigned D>
row_converter converter_from(unsigned source)
{
    // Any type not listed is treated as float, here and in converter_for.
    switch (source) {
    case component_unorm8: return convert_rows<D, component_unorm8>;
    case component_unorm16: return convert_rows<D, component_unorm16>;
    case component_half: return convert_rows<D, component_half>;
    default: return convert_rows<D, component_float>;
    }
}

row_converter converter_for(unsigned destination, unsigned source)
{
    switch (destination) {
    case component_unorm8: return converter_from<component_unorm8>(source);
    case component_unorm16: return converter_from<component_unorm16>(source);
    case component_half: return converter_from<component_half>(source);
    default: return converter_from<component_float>(source);
    }
}

size_t tight_pitch(const pixel_region& r)
{
    // Has no minimum, unlike level_row_pitch: an r8 row one pixel wide is 1 byte here and 4 there.
    return bytes_per_unit(r.format) * (size_t(1) << r.log2_width);
}

size_t pitch_of(const pixel_region& r) { return r.row_pitch ? size_t(r.row_pitch) : tight_pitch(r); }

// Zero stands for the format's default order. Resolving it here lets a region that leaves the
// order out compare equal to one that spells the default out.
int32_t order_of(const pixel_region& r) { return r.channel_order ? r.channel_order : default_channel_order(r.format); }

// Memory position of a channel in a pixel; -1 when the format lacks it.
int position_of(const pixel_region& r, unsigned channel)
{
    // The order holds two bits per channel, channel 0 lowest. If its lowest two bits are 2,
    // channel 0 is the third component of the pixel. An order of zero leaves channels in place.
    const int32_t order = order_of(r);
    const unsigned position = order ? unsigned(order >> (2 * channel)) & 3 : channel;
    return position < channel_count(r.format) ? int(position) : -1;
}

// Returns 4 for an empty mask, one past the last channel; callers test for it before using the
// result.
unsigned lowest_bit(unsigned mask)
{
    for (unsigned i = 0; i < 4; ++i)
        if (mask & (1u << i))
            return i;
    return 4;
}

// --- box filter ---------------------------------------------------------------

template <unsigned T>
typename component<T>::type average4(typename component<T>::type a, typename component<T>::type b,
                                     typename component<T>::type c, typename component<T>::type d)
{
    // Halves are averaged by value, because adding their bit patterns would be meaningless.
    // Integers are summed in 32 bits, so four 16-bit values cannot overflow. Adding 1 rounds three
    // quarters up but a half down: 1, 1, 1, 0 gives 1, and 1, 1, 0, 0 gives 0.
    if constexpr (T == component_half) return half_average4(a, b, c, d);
    else if constexpr (T == component_float) return (a + b + c + d) * 0.25f;
    else return typename component<T>::type((uint32_t(a) + b + c + d + 1) >> 2);
}

template <unsigned T>
typename component<T>::type average2(typename component<T>::type a, typename component<T>::type b)
{
    // The integer case rounds down: 1 and 2 give 1.
    if constexpr (T == component_half) return half_average2(a, b);
    else if constexpr (T == component_float) return (a + b) * 0.5f;
    else return typename component<T>::type((uint32_t(a) + b) >> 1);
}

// One pixel stride serves both sides, so source and destination must have the same format.
// first_channel is a position in memory, and along_x counts only when two_by_two is false.
struct filter_job {
    uint8_t* destination;
    size_t destination_pitch;
    const uint8_t* source;
    size_t source_pitch;
    size_t pixel;
    uint32_t width, height;         // destination size
    bool two_by_two, along_x;       // 2x2, else 2x1 along x or along y
    unsigned first_channel, channel_span;
};

template <unsigned T>
void filter_rows(const filter_job& job)
{
    using CT = typename component<T>::type;
    auto read = [&](uint32_t x, uint32_t y, unsigned c) {
        CT v;
        std::memcpy(&v, job.source + y * job.source_pitch + x * job.pixel + c * sizeof(CT), sizeof(CT));
        return v;
    };
    for (uint32_t y = 0; y < job.height; ++y) {
        for (uint32_t x = 0; x < job.width; ++x) {
            for (unsigned c = job.first_channel; c < job.first_channel + job.channel_span; ++c) {
                CT out;
                // A source that is one pixel wide or high has no second column or row, so the pair
                // is then taken along the other axis alone.
                if (job.two_by_two)
                    out = average4<T>(read(2 * x, 2 * y, c), read(2 * x + 1, 2 * y, c), read(2 * x, 2 * y + 1, c),
                                      read(2 * x + 1, 2 * y + 1, c));
                else if (job.along_x)
                    out = average2<T>(read(2 * x, y, c), read(2 * x + 1, y, c));
                else
                    out = average2<T>(read(x, 2 * y, c), read(x, 2 * y + 1, c));
                std::memcpy(job.destination + y * job.destination_pitch + x * job.pixel + c * sizeof(CT), &out,
                            sizeof(CT));
            }
        }
    }
}

} // namespace

// A unit is one pixel, or one block of 4 x 4 pixels for block formats. Zero marks an unknown
// format, and the conversion functions use it to refuse the input.
size_t bytes_per_unit(uint8_t format)
{
    switch (format) {
    case format_r8: case format_rg8: case format_rgba8: case format_r16: case format_rg16: case format_rgba16:
    case format_r16f: case format_rg16f: case format_rgba16f: case format_r32f: case format_rg32f:
    case format_rgba32f:
        return channel_count(format) * component_bytes(component_of(format));
    case format_bc1: case format_bc4: case format_block3: return 8;
    case format_dxt2: case format_bc2: case format_dxt4: case format_bc3: case format_bc5: return 16;
    default: return 0;
    }
}

unsigned bits_per_pixel(uint8_t format)
{
    // Formats from 32 up are counted as blocks of 16 pixels: 8 bytes give 4 bits per pixel and 16
    // bytes give 8.
    if (format < 32)
        return unsigned(bytes_per_unit(format) * 8);
    return unsigned(bytes_per_unit(format) * 8 / 16);
}

uint32_t units_along(uint8_t format, unsigned log2Size, unsigned level)
{
    // Signed, so that small levels go below zero instead of wrapping round. A block format 16
    // pixels wide has 4 - 1 - 2 = 1 at level 1, hence 2 blocks; a 2-pixel width gives a negative
    // shift and still takes one block.
    const int shift = int(log2Size) - int(level) - (is_compressed(format) ? 2 : 0);
    return shift > 0 ? (1u << shift) : 1u;
}

size_t level_row_pitch(uint8_t format, unsigned log2Width, unsigned level)
{
    // Unit sizes and counts are powers of two, so a row of 4 bytes or more is a multiple of 4
    // already. The minimum pads the narrow ones: two r8 pixels take 4 bytes.
    return std::max<size_t>(bytes_per_unit(format) * units_along(format, log2Width, level), 4);
}

size_t level_bytes(uint8_t format, unsigned log2Width, unsigned log2Height, unsigned level)
{
    return level_row_pitch(format, log2Width, level) * units_along(format, log2Height, level);
}

size_t level_offset(uint8_t format, unsigned log2Width, unsigned log2Height, unsigned level)
{
    // Levels lie one after another with the largest first. For a 4 x 4 rgba8 texture, level 2
    // starts at 64 + 16 = 80. A level of 0 gives 0.
    size_t offset = 0;
    for (unsigned n = 0; n < level; ++n)
        offset += level_bytes(format, log2Width, log2Height, n);
    return offset;
}

unsigned levels_used(unsigned log2Width, unsigned log2Height, unsigned mipCount)
{
    // The full chain runs down to 1 x 1, so 256 x 64 has 9 levels. A mipCount of 0 sets no limit
    // in practice; 4 would cut the chain to 4.
    return std::min(std::max(log2Width, log2Height) + 1, mipCount ? mipCount : 255u);
}

int32_t default_channel_order(uint8_t format)
{
    // The order for rgba8 has to agree with the GL_BGRA upload format in gl_format_of. Zero for
    // the other formats leaves channels in place in position_of.
    switch (format) {
    case format_rgba8: return channel_order_bgra;
    case format_rgba16: case format_rgba16f: case format_rgba32f: return channel_order_identity;
    default: return 0;
    }
}

gl_format gl_format_of(uint8_t format)
{
    // The second value is the sRGB internal format and repeats the first where there is none.
    // format_rg16 has no internal format, just the layout of its pixels in memory. Unlisted
    // formats, format_rg8 among them, give an empty result.
    switch (format) {
    case format_r8: return {GL_R8, GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case format_rgba8: return {GL_RGBA8, GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE};
    case format_r16: return {GL_R16, GL_R16, GL_RED, GL_UNSIGNED_SHORT};
    case format_rg16: return {0, 0, GL_RG, GL_UNSIGNED_SHORT};
    case format_rgba16: return {GL_RGBA16, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT};
    case format_r16f: return {GL_R16F, GL_R16F, GL_RED, GL_HALF_FLOAT};
    case format_rg16f: return {GL_RG16F, GL_RG16F, GL_RG, GL_HALF_FLOAT};
    case format_rgba16f: return {GL_RGBA16F, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
    case format_r32f: return {GL_R32F, GL_R32F, GL_RED, GL_FLOAT};
    case format_rg32f: return {GL_RG32F, GL_RG32F, GL_RG, GL_FLOAT};
    case format_rgba32f: return {GL_RGBA32F, GL_RGBA32F, GL_RGBA, GL_FLOAT};
    case format_bc1: return {GL_DXT1, GL_SRGB_DXT1, GL_RGBA, GL_UNSIGNED_BYTE};
    case format_dxt2: case format_bc2: return {GL_DXT3, GL_SRGB_DXT3, GL_RGBA, GL_UNSIGNED_BYTE};
    case format_dxt4: case format_bc3: return {GL_DXT5, GL_SRGB_DXT5, GL_RGBA, GL_UNSIGNED_BYTE};
    case format_bc4: return {GL_RGTC1, GL_RGTC1, GL_RED, GL_UNSIGNED_BYTE};
    case format_bc5: return {GL_RGTC2, GL_RGTC2, GL_RG, GL_UNSIGNED_BYTE};
    default: return {};
    }
}

uint8_t api_format_from_internal(uint8_t format)
{
    // 0 is a valid result, for format_rgba8, so an unmapped format is reported as 0xFF.
    switch (format) {
    case format_rgba8: return 0;
    case format_r8: return 12;
    case format_rgba16: return 16;
    case format_r16: return 28;
    case format_rgba16f: return 80;
    case format_r16f: return 92;
    case format_rgba32f: return 64;
    case format_r32f: return 76;
    default: return 0xFF;
    }
}

uint64_t texture_desc::key() const
{
    // Packs the eight fields into one integer, so descriptions differing in any of them have
    // different keys. The number itself depends on the byte order of the machine.
    const uint8_t bytes[8] = {log2_width, log2_height, dimension, format, usage, mip_count, pool_key, colour_space};
    uint64_t k;
    std::memcpy(&k, bytes, 8);
    return k;
}

float half_to_float(uint16_t half)
{
    // The shift lines up exponent and mantissa with the float layout, and the product corrects the
    // exponent bias from 15 to 127: 0x3C00 becomes 0x07800000, then 1.0. Subnormal halves pass
    // through as subnormal floats, so a mode that flushes those to zero would lose them.
    float f = bits_float(uint32_t(half & 0x7FFF) << 13) * bits_float(0x77800000u); // x 2^112
    // Only exponent 31, infinity or NaN, reaches 65536. Setting all exponent bits restores it and
    // keeps the mantissa, so a NaN stays a NaN.
    if (f >= 65536.0f)
        f = bits_float(float_bits(f) | 0x7F800000u);
    return bits_float(float_bits(f) | (uint32_t(half & 0x8000) << 16));
}

uint16_t float_to_half(float value)
{
    const uint32_t bits = float_bits(value);
    const uint32_t sign = (bits >> 16) & 0x8000;
    uint32_t m = bits & 0x7FFFFFFFu;
    // Infinity and NaN are settled before the scaling. Infinity keeps its sign, and any NaN
    // becomes 0x7E00 plus the sign, losing its payload.
    if (m > 0x7F7FFFFFu)
        return uint16_t(sign | (m == 0x7F800000u ? 0x7C00 : 0x7E00));
    m &= ~0xFFFu;
    uint32_t scaled = float_bits(bits_float(m) * bits_float(0x07800000u)); // x 2^-112
    // Adds half of the last kept bit, so ties round away from zero: 1 + 2^-11 becomes 0x3C01.
    scaled += 0x1000;
    // Caps the result at the pattern of infinity, 0x7C00 after the shift. 65504 still gives
    // 0x7BFF, while 65520 rounds up to infinity.
    scaled = std::min(scaled, 0x0F800000u);
    return uint16_t((scaled >> 13) | sign);
}

uint16_t half_to_unorm16(uint16_t half)
{
    // Negative values and both zeros give 0. From 0x3C00, which is 1.0, upwards the result is
    // 65535, including positive infinity and NaN.
    if (half == 0 || (half & 0x8000))
        return 0;
    if (half > 0x3BFF)
        return 65535;
    const uint32_t exponent = (half >> 10) & 0x1F;
    const uint32_t mantissa = (half & 0x3FF) | 0x400;
    // For a normal half the value times 65536 is mantissa * 2^(exponent - 9), and fractions are
    // cut off. 0.5 has exponent 14 and mantissa 0x400, giving 0x400 << 5 = 32768.
    return uint16_t(exponent >= 9 ? mantissa << (exponent - 9) : mantissa >> (9 - exponent));
}

uint8_t half_to_unorm8(uint16_t half)
{
    if (half == 0 || (half & 0x8000))
        return 0;
    if (half > 0x3BFF)
        return 255;
    const uint32_t exponent = (half >> 10) & 0x1F;
    const uint32_t mantissa = (half & 0x3FF) | 0x400;
    // Scales by 256 and truncates. The exponent is at most 14 here, so the shift stays between 3
    // and 17: 0.5 gives 0x400 >> 3 = 128, and the largest half below 1 gives 255.
    return uint8_t(mantissa >> (17 - exponent));
}

uint16_t float_to_unorm16(float value)
{
    // NaN fails this comparison and ends as 0. Values from 1 up are caught before the
    // multiplication, so the cast stays in range. Others round to nearest: 0.5 gives 32767.5 + 0.5
    // = 32768.
    if (value > 0.0f)
        return value >= 1.0f ? 65535 : uint16_t(value * 65535.0f + 0.5f);
    return 0;
}

uint8_t float_to_unorm8(float value)
{
    // Same handling as for 16 bits: NaN and negatives give 0, and 0.5 gives 127.5 + 0.5 = 128.
    if (value > 0.0f)
        return value >= 1.0f ? 255 : uint8_t(value * 255.0f + 0.5f);
    return 0;
}

uint16_t half_average2(uint16_t a, uint16_t b)
{
    // The sum is formed in float, so two halves of 65504 average to 65504 instead of overflowing.
    return float_to_half((half_to_float(a) + half_to_float(b)) * 0.5f);
}

uint16_t half_average4(uint16_t a, uint16_t b, uint16_t c, uint16_t d)
{
    // Float addition is not associative, so regrouping the terms could change the last bit when
    // the values differ widely in size.
    return float_to_half((((half_to_float(b) + half_to_float(a)) + half_to_float(c)) + half_to_float(d)) * 0.25f);
}

namespace {

// Takes the sign and top exponent bit from the upper half of the float, and the low four exponent
// bits and ten mantissa bits from further down. The exponent is not range checked, so the input
// must be zero or within the range of normal halves. Lower mantissa bits are dropped: 128 / 255
// becomes 0x3804.
uint16_t truncated_half(float f)
{
    const uint32_t b = float_bits(f);
    return uint16_t(((((b >> 16) ^ (b >> 13)) & 0x3FFF) ^ (b >> 16)) & 0xFFFF);
}

} // namespace

float unorm8_to_float(uint8_t value) { return float(value) * 0.003921569f; }

float unorm16_to_float(uint16_t value)
{
    // The product repeats the 16 bits in both halves of a 32-bit number, so 65535 becomes
    // 0xFFFFFFFF, rounds to 2^32 as a float and yields exactly 1.0.
    return float(uint32_t(value) * 65537u) * bits_float(0x2F800000u); // x 2^-32
}

// The smallest nonzero input, 1 / 255, is well inside the range of normal halves, so
// truncated_half needs no special case here.
uint16_t unorm8_to_half_fast(uint8_t value) { return truncated_half(unorm8_to_float(value)); }

uint16_t unorm16_to_half_fast(uint16_t value)
{
    // 1 is about 2^-16, too small for a normal half. truncated_half would lose its high exponent
    // bits and return 0x3C00, which is 1.0, so it is replaced by zero.
    return truncated_half(value == 1 ? 0.0f : unorm16_to_float(value));
}

bool convert_pixels(void* destination, const pixel_region& dr, unsigned destinationMask, const void* source,
                    const pixel_region& sr, unsigned sourceMask)
{
    if (is_compressed(dr.format) || is_compressed(sr.format) || bytes_per_unit(dr.format) == 0 ||
        bytes_per_unit(sr.format) == 0)
        return false;
    // Regions of different size are not scaled; the part they share, counted from the first pixel,
    // is converted.
    const uint32_t width = 1u << std::min(dr.log2_width, sr.log2_width);
    const uint32_t height = 1u << std::min(dr.log2_height, sr.log2_height);
    const size_t dPitch = pitch_of(dr), sPitch = pitch_of(sr);
    auto* d = static_cast<uint8_t*>(destination);
    const auto* s = static_cast<const uint8_t*>(source);

    // Same layout and every channel: whole rows.
    if (dr.format == sr.format && destinationMask == sourceMask && order_of(dr) == order_of(sr) &&
        sourceMask + 1 == (1u << channel_count(sr.format))) {
        const size_t rowBytes = std::min(tight_pitch(dr), tight_pitch(sr));
        // One block copy is possible only if neither side has padding. Otherwise rows are copied
        // singly and the padding in the destination stays untouched.
        if (dPitch == sPitch && rowBytes == dPitch) {
            std::memcpy(d, s, dPitch * height);
        } else {
            for (uint32_t y = 0; y < height; ++y)
                std::memcpy(d + y * dPitch, s + y * sPitch, rowBytes);
        }
        return true;
    }

    row_job job{d, dPitch, bytes_per_unit(dr.format), s, sPitch, bytes_per_unit(sr.format), width, height, {}};
    if (destinationMask == 15) {
        // Only 8-bit pixels in blue-green-red order are reordered.
        const bool sourceBgra = component_of(sr.format) == component_unorm8 && order_of(sr) == channel_order_bgra;
        const bool destinationBgra =
            component_of(dr.format) == component_unorm8 && order_of(dr) == channel_order_bgra;
        // Channels that one side lacks are skipped, not filled: r8 into rgba8 writes channel 0 and
        // leaves the other three as they were. sourceMask has no part in this branch.
        const unsigned channels = std::min(channel_count(dr.format), channel_count(sr.format));
        for (unsigned c = 0; c < channels; ++c) {
            job.channels.source[c] = sourceBgra ? unsigned(channel_order_bgra >> (2 * c)) & 3 : c;
            job.channels.destination[c] = destinationBgra ? unsigned(channel_order_bgra >> (2 * c)) & 3 : c;
        }
        job.channels.count = channels;
    } else {
        // A partial mask moves a single channel, the lowest of each mask. Destination mask 4 with
        // source mask 1 writes channel 0 of the source into channel 2.
        const unsigned dc = lowest_bit(destinationMask), sc = lowest_bit(sourceMask);
        if (dc > 3 || sc > 3)
            return true; // nothing selected
        const int dp = position_of(dr, dc), sp = position_of(sr, sc);
        // The format has no such channel, for instance channel 2 of an r8 region.
        if (dp < 0 || sp < 0)
            return false;
        job.channels.count = 1;
        job.channels.destination[0] = unsigned(dp);
        job.channels.source[0] = unsigned(sp);
    }
    converter_for(component_of(dr.format), component_of(sr.format))(job);
    return true;
}

bool downsample_level(void* destination, const pixel_region& dr, const void* source, const pixel_region& sr,
                      unsigned mask)
{
    if (is_compressed(sr.format) || dr.format != sr.format || bytes_per_unit(sr.format) == 0)
        return false;
    // A 1 x 1 source has no smaller level.
    if (sr.log2_width == 0 && sr.log2_height == 0)
        return false;
    filter_job job{};
    job.destination = static_cast<uint8_t*>(destination);
    job.source = static_cast<const uint8_t*>(source);
    job.destination_pitch = pitch_of(dr);
    job.source_pitch = pitch_of(sr);
    job.pixel = bytes_per_unit(sr.format);
    // The destination size is derived from the source; the size in dr matters just for its pitch
    // when row_pitch is zero. An axis of one pixel stays at one, so 8 x 1 becomes 4 x 1.
    job.width = 1u << (sr.log2_width ? sr.log2_width - 1 : 0);
    job.height = 1u << (sr.log2_height ? sr.log2_height - 1 : 0);
    job.two_by_two = sr.log2_width > 0 && sr.log2_height > 0;
    job.along_x = sr.log2_width > 0;
    // With every channel included the memory order does not matter. Otherwise only the lowest
    // channel of the mask is filtered, at its position in the source order, and the others keep
    // their contents in the destination.
    if (mask == 15) {
        job.first_channel = 0;
        job.channel_span = channel_count(sr.format);
    } else {
        const unsigned c = lowest_bit(mask);
        const int p = c < 4 ? position_of(sr, c) : -1;
        if (p < 0)
            return false;
        job.first_channel = unsigned(p);
        job.channel_span = 1;
    }
    switch (component_of(sr.format)) {
    case component_unorm8: filter_rows<component_unorm8>(job); break;
    case component_unorm16: filter_rows<component_unorm16>(job); break;
    case component_half: filter_rows<component_half>(job); break;
    default: filter_rows<component_float>(job); break;
    }
    return true;
}

bool build_cpu_mips(uint8_t* memory, const texture_desc& desc, unsigned mask)
{
    const unsigned levels = desc.levels();
    for (unsigned n = 1; n < levels; ++n) {
        pixel_region source;
        // Clamped at 0 because the shorter axis of an oblong texture reaches one pixel first and
        // stays there.
        source.log2_width = uint8_t(std::max(0, int(desc.log2_width) - int(n - 1)));
        source.log2_height = uint8_t(std::max(0, int(desc.log2_height) - int(n - 1)));
        source.format = desc.format;
        // Given explicitly, since a zero pitch would mean tight rows, while the levels are stored
        // with at least 4 bytes per row. A level of r8 two pixels wide would otherwise be read at
        // 2 bytes per row instead of 4.
        source.row_pitch = level_row_pitch(desc.format, desc.log2_width, n - 1);
        pixel_region target = source;
        target.log2_width = uint8_t(std::max(0, int(desc.log2_width) - int(n)));
        target.log2_height = uint8_t(std::max(0, int(desc.log2_height) - int(n)));
        target.row_pitch = level_row_pitch(desc.format, desc.log2_width, n);
        // Reads the level written in the previous round, so the order of the loop matters. On
        // failure the levels already built remain in memory.
        if (!downsample_level(memory + level_offset(desc.format, desc.log2_width, desc.log2_height, n), target,
                              memory + level_offset(desc.format, desc.log2_width, desc.log2_height, n - 1), source,
                              mask))
            return false;
    }
    return true;
}

} // namespace sorbex

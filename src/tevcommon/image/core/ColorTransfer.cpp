// Colour transfer and premultiplication of Tev::Surfaces::Surface.
#include "image/core/ColorTransfer.h"

#include "image/core/Half.h"
#include "image/core/PixelLoop.h"
#include "image/core/Surface.h"

#include <array>
#include <cmath>

namespace Tev::Surfaces {

using namespace Detail;

float srgbEncode(float x)
{
    return x <= 0.0031308f ? x * 12.92f : std::pow(x, 0.41666666f) * 1.055f - 0.055f;
}

// Undoes srgbEncode up to rounding: 0.735 comes back as about 0.5, while 0.5 itself decodes to
// about 0.214.
float srgbDecode(float x)
{
    return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}

namespace {

using Curve = float (*)(float);

// Adding 0.5 before the cast rounds to nearest. For encoding, entry 128 is 255 * 0.7366 + 0.5 =
// 188.3, stored as 188; the decoding table holds 55 there.
std::array<uint8_t, 256> makeTable(Curve curve)
{
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[static_cast<size_t>(i)] =
            static_cast<uint8_t>(static_cast<int>(255.0f * curve(static_cast<float>(i) / 255.0f) + 0.5f));
    return table;
}

// Unit conversions of one component type: to [0, 1] floats and back.
struct U8Unit {
    using T = uint8_t;
    static float in(T v) { return static_cast<float>(v) / 255.0f; }
    static T out(float y)
    {
        // Clamped before the cast, since converting an out-of-range float to an integer is
        // undefined. Premultiplied colour above its alpha can get here: decoding 255 with alpha
        // 100 gives about 3.4, which is stored as 255.
        if (y < 0.0f)
            return 0;
        if (y > 1.0f)
            return 255;
        return static_cast<T>(y * 255.0f + 0.5f);
    }
};

struct U16Unit {
    using T = uint16_t;
    static float in(T v) { return static_cast<float>(v) / 65535.0f; }
    static T out(float y)
    {
        if (y < 0.0f)
            return 0;
        if (y > 1.0f)
            return 65535;
        return static_cast<T>(y * 65535.0f + 0.5f);
    }
};

// Unlike the integer units this adds no clamp, so values outside [0, 1] are passed on to the
// conversion.
struct HalfUnit {
    using T = TevHalf16;
    static float in(T v) { return halfToFloat(v); }
    static T out(float y) { return floatToHalf(y); }
};

struct FloatUnit {
    using T = float;
    static float in(T v) { return v; }
    static T out(float y) { return y; }
};

// The alpha channel's position, or -1 when the format has none.
int alphaIndex(uint32_t channels)
{
    return channels == 2 ? 1 : channels == 4 ? 3 : -1;
}

template <class Unit>
void transferStraight(const Surface& source, Surface& destination, uint32_t channels, Curve curve)
{
    using T = typename Unit::T;
    const int alpha = alphaIndex(channels);
    forEachPixel(source, destination, [=](const uint8_t* s, uint8_t* d) {
        for (uint32_t c = 0; c < channels; ++c) {
            const T v = load<T>(s + c * sizeof(T));
            // Alpha is copied as loaded: it is coverage, not light, so the curve does not apply to
            // it.
            store<T>(d + c * sizeof(T), static_cast<int>(c) == alpha ? v : Unit::out(curve(Unit::in(v))));
        }
    });
}

// Byte counterpart of transferStraight: with only 256 possible inputs, the curve is looked up
// instead of computed for each pixel.
void transferTable(const Surface& source, Surface& destination, uint32_t channels, const uint8_t* table)
{
    const int alpha = alphaIndex(channels);
    forEachPixel(source, destination, [=](const uint8_t* s, uint8_t* d) {
        for (uint32_t c = 0; c < channels; ++c)
            d[c] = static_cast<int>(c) == alpha ? s[c] : table[s[c]];
    });
}

// The curve applies to straight colour, so each channel is divided by alpha, converted and
// multiplied again. Encoding byte 64 with alpha 128: 64 / 128 = 0.5, encoded 0.735, times 0.502 is
// 0.369, stored as 94. Encoding 64 directly would give 137, more than its alpha.
template <class Unit>
void transferPremultiplied(const Surface& source, Surface& destination, uint32_t channels, Curve curve)
{
    using T = typename Unit::T;
    const uint32_t alphaAt = channels - 1;
    forEachPixel(source, destination, [=](const uint8_t* s, uint8_t* d) {
        const T alphaValue = load<T>(s + alphaAt * sizeof(T));
        const float a = Unit::in(alphaValue);
        // For zero alpha this is infinity and goes unused, as the colour is then stored as 0.
        const float inverse = 1.0f / a;
        for (uint32_t c = 0; c < alphaAt; ++c) {
            T out{};
            if (!(a == 0.0f)) // NaN counts as non-zero
                out = Unit::out(curve(Unit::in(load<T>(s + c * sizeof(T))) * inverse) * a);
            store<T>(d + c * sizeof(T), out);
        }
        store<T>(d + alphaAt * sizeof(T), alphaValue);
    });
}

template <class Multiply, class T>
void premultiplyWith(const Surface& source, Surface& destination, uint32_t channels)
{
    const uint32_t alphaAt = channels - 1;
    forEachPixel(source, destination, [=](const uint8_t* s, uint8_t* d) {
        const T a = load<T>(s + alphaAt * sizeof(T));
        for (uint32_t c = 0; c < alphaAt; ++c)
            store<T>(d + c * sizeof(T), Multiply::apply(load<T>(s + c * sizeof(T)), a));
        store<T>(d + alphaAt * sizeof(T), a);
    });
}

// Divides c * a by 255 with rounding, using a shift, since 257 / 65536 is almost 1 / 255. For 200
// and 128: 25600 * 257 + 32896 = 6612096, shifted down to 100; 255 and 255 give 255.
struct MultiplyU8 {
    static uint8_t apply(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * (a * 257u) + 0x8080u) >> 16); }
};
struct MultiplyU16 {
    static uint16_t apply(uint16_t c, uint16_t a)
    {
        // The cast keeps the product unsigned; two uint16_t operands would be promoted to int,
        // which 65535 * 65535 overflows. The sum below still fits in 32 bits at that maximum and
        // yields 65535.
        const uint32_t b = static_cast<uint32_t>(c) * a;
        return static_cast<uint16_t>((b + 0x8000u + (b >> 16)) >> 16);
    }
};
struct MultiplyHalf {
    static TevHalf16 apply(TevHalf16 c, TevHalf16 a) { return floatToHalf(halfToFloat(c) * halfToFloat(a)); }
};
struct MultiplyFloat {
    static float apply(float c, float a) { return c * a; }
};

} // namespace

const uint8_t* srgbEncodeTable8()
{
    // Built on the first call, with thread-safe initialization, and kept until exit, so the
    // pointer stays valid.
    static const std::array<uint8_t, 256> table = makeTable(&srgbEncode);
    return table.data();
}

const uint8_t* srgbDecodeTable8()
{
    static const std::array<uint8_t, 256> table = makeTable(&srgbDecode);
    return table.data();
}

void Surface::toSRGB(Surface& destination) const
{
    transfer(destination, true);
}

void Surface::toLinear(Surface& destination) const
{
    transfer(destination, false);
}

// A destination that has pixels must already have this surface's component type and channel count,
// because the loops write in the source's format. Only a destination allocated here is given the
// new colour space.
void Surface::transfer(Surface& destination, bool encode) const
{
    if (!m_data)
        return;
    if (!destination.hasPixels()) {
        SurfaceDescription description = m_description;
        description.colorSpace = encode ? CS_SRGB : CS_LINEAR;
        destination.allocate(description, SurfaceAlignment);
    }
    const uint32_t format = pixelFormat();
    const uint32_t channels = channelCount(format);
    if (!destination.hasPixels() || channels == 0)
        return;
    checkSameSize(destination, encode ? "toSRGB" : "toLinear");
    const Curve curve = encode ? &srgbEncode : &srgbDecode;
    // Both tests are needed: without an alpha channel, transferPremultiplied would take the last
    // colour channel for alpha.
    const bool premultiplied = alphaFormat() == AF_PREMULT && hasAlpha(format);
    switch (componentType(format)) {
    case CT_U8:
        // The table cannot serve premultiplied bytes, whose result depends on alpha too.
        if (premultiplied)
            transferPremultiplied<U8Unit>(*this, destination, channels, curve);
        else
            transferTable(*this, destination, channels, encode ? srgbEncodeTable8() : srgbDecodeTable8());
        break;
    case CT_U16:
        if (premultiplied)
            transferPremultiplied<U16Unit>(*this, destination, channels, curve);
        else
            transferStraight<U16Unit>(*this, destination, channels, curve);
        break;
    case CT_HALF:
        if (premultiplied)
            transferPremultiplied<HalfUnit>(*this, destination, channels, curve);
        else
            transferStraight<HalfUnit>(*this, destination, channels, curve);
        break;
    case CT_FLOAT:
        if (premultiplied)
            transferPremultiplied<FloatUnit>(*this, destination, channels, curve);
        else
            transferStraight<FloatUnit>(*this, destination, channels, curve);
        break;
    }
}

// alphaFormat() is not consulted, so it is up to the caller to use this on straight alpha only.
void Surface::premultiply(Surface& destination) const
{
    if (!m_data)
        return;
    if (!destination.hasPixels())
        destination.allocate(m_description, SurfaceAlignment);
    const uint32_t format = pixelFormat();
    if (!destination.hasPixels() || !hasAlpha(format))
        return;
    checkSameSize(destination, "premultiply");
    const uint32_t channels = channelCount(format);
    switch (componentType(format)) {
    case CT_U8:
        premultiplyWith<MultiplyU8, uint8_t>(*this, destination, channels);
        break;
    case CT_U16:
        premultiplyWith<MultiplyU16, uint16_t>(*this, destination, channels);
        break;
    case CT_HALF:
        premultiplyWith<MultiplyHalf, TevHalf16>(*this, destination, channels);
        break;
    case CT_FLOAT:
        premultiplyWith<MultiplyFloat, float>(*this, destination, channels);
        break;
    }
}

} // namespace Tev::Surfaces

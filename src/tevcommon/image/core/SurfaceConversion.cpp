// Pixel format conversion of Tev::Surfaces::Surface: red/blue exchange,
// channel-count change, component-type change with optional error diffusion.
// TBB names a function `emit`: its headers come before Qt defines the keyword.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "image/core/Surface.h"

#include "image/core/ConversionKernels.h"
#include "image/core/Half.h"
#include "image/core/PixelLoop.h"

#include <algorithm>
#include <array>
#include <vector>

namespace Tev::Surfaces {

using namespace Detail;

namespace {

// --- channel change -------------------------------------------------------

struct U8Channels {
    using T = uint8_t;
    static constexpr T opaque = 255;
    static T luminance(T c0, T c1, T c2)
    {
        // Rounded mean without a division: 21845 / 65536 is just under 1/3, and 32000 just under
        // one half. A sum of 1 gives 53845 >> 16 = 0, a sum of 2 gives 75690 >> 16 = 1, and three
        // times 255 gives 255 again.
        return static_cast<T>(((static_cast<uint32_t>(c0) + c1 + c2) * 21845u + 32000u) >> 16);
    }
};

struct U16Channels {
    using T = uint16_t;
    static constexpr T opaque = 65535;
    // Widened to 32 bits, so three times 65535 fits. The added 1 makes the division round to
    // nearest: a sum of 2 gives 1, a sum of 1 gives 0.
    static T luminance(T c0, T c1, T c2) { return static_cast<T>((static_cast<uint32_t>(c0) + c1 + c2 + 1) / 3); }
};

struct HalfChannels {
    using T = TevHalf16;
    // The bit pattern of 1.0 as a half float.
    static constexpr T opaque = 0x3C00;
    static T luminance(T c0, T c1, T c2)
    {
        // Adds in the same order as FloatChannels; float addition is not associative, so another
        // order could change the last bit.
        return floatToHalf(((halfToFloat(c1) + halfToFloat(c0)) + halfToFloat(c2)) * 0.33333334f);
    }
};

struct FloatChannels {
    using T = float;
    static constexpr T opaque = 1.0f;
    static T luminance(T c0, T c1, T c2) { return ((c1 + c0) + c2) * 0.33333334f; }
};

// Works by channel position alone, so blue-first pixels stay blue-first. A missing alpha becomes
// opaque, and an alpha without a place is dropped without being multiplied into the colour. In 8
// bits, 2 to 4 channels turns (90, 40) into (90, 90, 90, 40), and 3 to 2 turns (10, 20, 30) into
// (20, 255).
template <class Traits, int From, int To>
void changeChannels(const Surface& source, Surface& destination)
{
    using T = typename Traits::T;
    constexpr size_t size = sizeof(T);
    forEachPixel(source, destination, [](const uint8_t* s, uint8_t* d) {
        T in[4];
        for (int c = 0; c < From; ++c)
            in[c] = load<T>(s + c * size);
        T out[4];
        if constexpr (From <= 2) {
            const T alpha = From == 2 ? in[1] : Traits::opaque;
            if constexpr (To == 1) {
                out[0] = in[0];
            } else if constexpr (To == 2) {
                out[0] = in[0];
                out[1] = alpha;
            } else {
                out[0] = out[1] = out[2] = in[0];
                out[3] = alpha;
            }
        } else {
            const T alpha = From == 4 ? in[3] : Traits::opaque;
            if constexpr (To <= 2) {
                out[0] = Traits::luminance(in[0], in[1], in[2]);
                out[1] = alpha;
            } else {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = alpha;
            }
        }
        // With three target channels, out[3] holds an alpha that is not stored.
        for (int c = 0; c < To; ++c)
            store<T>(d + c * size, out[c]);
    });
}

template <class Traits>
void changeChannelsOf(const Surface& source, Surface& destination, uint32_t from, uint32_t to)
{
// Turns the run-time counts into template arguments, which fixes the branches of changeChannels()
// at compile time. Equal counts have no case and would leave the destination unwritten;
// convertChannels() copies such surfaces before it gets here.
#define TEV_CHANNELS_CASE(F, T_)                                                                                      \
    if (from == F && to == T_)                                                                                         \
        return changeChannels<Traits, F, T_>(source, destination);
    TEV_CHANNELS_CASE(1, 2)
    TEV_CHANNELS_CASE(1, 3)
    TEV_CHANNELS_CASE(1, 4)
    TEV_CHANNELS_CASE(2, 1)
    TEV_CHANNELS_CASE(2, 3)
    TEV_CHANNELS_CASE(2, 4)
    TEV_CHANNELS_CASE(3, 1)
    TEV_CHANNELS_CASE(3, 2)
    TEV_CHANNELS_CASE(3, 4)
    TEV_CHANNELS_CASE(4, 1)
    TEV_CHANNELS_CASE(4, 2)
    TEV_CHANNELS_CASE(4, 3)
#undef TEV_CHANNELS_CASE
}

// The format a channel change produces: 8-bit blue-first sources keep their order.
uint32_t channelTargetFormat(uint32_t sourceFormat, uint32_t channels)
{
    // Only three and four channels have a colour order to keep; with one or two the general rule
    // below applies.
    if (isBGRFormat(sourceFormat) && channels == 3)
        return PF_BGR8;
    if (isBGRFormat(sourceFormat) && channels == 4)
        return PF_BGRA8;
    return formatFor(componentType(sourceFormat), channels);
}

// --- dithering ------------------------------------------------------------

// Error weights of the three-row Sierra kernel, in 32nds.
struct DitherState {
    // Two spare pixels at either end of each row take the error that spread() sends past the
    // edges, so it needs no bounds test. Width 10 with 3 channels makes 14 * 3 = 42 floats.
    DitherState(uint32_t width, uint32_t channels)
        : stride(channels)
        , rows{std::vector<float>((width + 4) * channels), std::vector<float>((width + 4) * channels),
               std::vector<float>((width + 4) * channels)}
    {
    }

    float& at(int rowIndex, int64_t x, uint32_t channel)
    {
        // Valid for x from -2, the first spare pixel, to width + 1, the last one.
        return rows[static_cast<size_t>(rowIndex)][static_cast<size_t>((x + 2) * stride + channel)];
    }

    void spread(int64_t x, uint32_t channel, float error)
    {
        // The weights add up to 32: 8 in this row, 17 in the next and 7 in the one after, so the
        // error is passed on whole. It goes only to the right and downwards, to pixels not yet
        // converted.
        at(current, x + 1, channel) += error * (5.0f / 32.0f);
        at(current, x + 2, channel) += error * (3.0f / 32.0f);
        at(next, x - 2, channel) += error * (2.0f / 32.0f);
        at(next, x - 1, channel) += error * (4.0f / 32.0f);
        at(next, x, channel) += error * (5.0f / 32.0f);
        at(next, x + 1, channel) += error * (4.0f / 32.0f);
        at(next, x + 2, channel) += error * (2.0f / 32.0f);
        at(afterNext, x - 1, channel) += error * (2.0f / 32.0f);
        at(afterNext, x, channel) += error * (3.0f / 32.0f);
        at(afterNext, x + 1, channel) += error * (2.0f / 32.0f);
    }

    // After endRow() this buffer still holds the errors of the row just finished. It must be
    // cleared before the first spread() of the new row, which adds to it.
    void startRow() { std::fill(rows[static_cast<size_t>(afterNext)].begin(), rows[static_cast<size_t>(afterNext)].end(), 0.0f); }

    void endRow()
    {
        // Rotates the indices instead of moving data: 0, 1, 2 becomes 1, 2, 0.
        const int former = current;
        current = next;
        next = afterNext;
        afterNext = former;
    }

    float noise(float scale, float offset)
    {
        // A multiplicative generator with the prime modulus 2^31 - 1: started from 1, it never
        // reaches 0. The product can need 47 bits, hence the 64-bit state. Scale and offset set
        // the range: 2^-23 and 128 map the result to about -128 to 128.
        generator = (generator * 48271u) % 2147483647u;
        return static_cast<float>(generator) * scale - offset;
    }

    uint32_t stride;
    std::array<std::vector<float>, 3> rows;
    int current = 0;
    int next = 1;
    int afterNext = 2;
    // The fixed seed makes a dithered conversion repeatable: the same pixels and mask give the
    // same result.
    uint64_t generator = 1;
};

// Upper clamp for float sources; it replaces infinity by the largest finite value before
// quantising.
constexpr float MaxFloat = 3.4028235e38f;

// Describes one conversion to ditherRows(). The results of value() and requantised() must share
// one scale, since the error is their difference, and the noise and `high` use that scale too.
// Here it runs from 0 to 65535: 300 quantises to 1, which stands for 257, leaving an error of 43.
struct DitherU16ToU8 {
    using From = uint16_t;
    using To = uint8_t;
    static constexpr bool hasNoise = true;
    static constexpr float scale = 1.1920928955078125e-7f; // 2^-23
    static constexpr float offset = 128.0f;
    static constexpr float high = 65535.0f;
    static float value(From v) { return static_cast<float>(v); }
    // The cast needs v within 0 to 65535, which the clamp in ditherRows() ensures.
    static To quantise(float v) { return static_cast<To>(static_cast<uint32_t>(v) >> 8); }
    static float requantised(To q) { return static_cast<float>(q * 257u); }
    static To plain(From v) { return static_cast<To>(v >> 8); }
};

struct DitherHalfToU8 {
    using From = TevHalf16;
    using To = uint8_t;
    static constexpr bool hasNoise = true;
    // 2^31 * 2^-39 is 2^-8; less the offset, the noise lies within about 1/512 either side of
    // zero.
    static constexpr float scale = 1.8189894035458565e-12f; // 2^-39
    static constexpr float offset = 0.001953125f;           // 2^-9
    // The largest finite half, so that floatToHalf() is not given a value beyond the range of its
    // result.
    static constexpr float high = 65504.0f;
    static float value(From v) { return halfToFloat(v); }
    static To quantise(float v) { return halfToUInt8(floatToHalf(v)); }
    // Goes through a half, so the error is measured against that half and not against the exact q
    // / 255.
    static float requantised(To q) { return halfToFloat(truncatingHalf(static_cast<float>(q) * 0.003921569f)); }
    static To plain(From v) { return halfToUInt8(v); }
};

struct DitherFloatToU8 {
    using From = float;
    using To = uint8_t;
    static constexpr bool hasNoise = true;
    static constexpr float scale = 1.8189894035458565e-12f; // 2^-39
    static constexpr float offset = 0.001953125f;           // 2^-9
    // Values above 1.0 pass the clamp and are left to floatToUInt8().
    static constexpr float high = MaxFloat;
    static float value(From v) { return v; }
    static To quantise(float v) { return floatToUInt8(v); }
    static float requantised(To q) { return static_cast<float>(q) / 255.0f; }
    static To plain(From v) { return floatToUInt8(v); }
};

// Computes on the 0 to 65535 scale of the source although the target is a half: quantise() divides
// by 65535, requantised() goes back through halfToUInt16(). The noise spans about 8 source steps
// either way.
struct DitherU16ToHalf {
    using From = uint16_t;
    using To = TevHalf16;
    static constexpr bool hasNoise = true;
    static constexpr float scale = 7.450580596923828e-9f; // 2^-27
    static constexpr float offset = 8.0f;
    static constexpr float high = 65535.0f;
    static float value(From v) { return static_cast<float>(v); }
    static To quantise(float v)
    {
        const uint32_t w = static_cast<uint32_t>(v);
        // An input of 1 counts as 0, here as in plain(), so dithered and undithered channels treat
        // it alike.
        return truncatingHalf(static_cast<float>(w == 1 ? 0 : w) * 1.5259022e-5f);
    }
    static float requantised(To q) { return static_cast<float>(halfToUInt16(q)); }
    static To plain(From v) { return truncatingHalf(static_cast<float>(v == 1 ? 0 : v) * 1.5259022e-5f); }
};

struct DitherFloatToHalf {
    using From = float;
    using To = TevHalf16;
    // Error diffusion only: the generator is not advanced, and scale and offset have no effect.
    static constexpr bool hasNoise = false;
    static constexpr float scale = 0.0f;
    static constexpr float offset = 0.0f;
    static constexpr float high = MaxFloat;
    static float value(From v) { return v; }
    static To quantise(float v) { return floatToHalf(v); }
    static float requantised(To q) { return halfToFloat(q); }
    static To plain(From v) { return floatToHalf(v); }
};

struct DitherFloatToU16 {
    using From = float;
    using To = uint16_t;
    static constexpr bool hasNoise = true;
    // 2^31 * 2^-47 is 2^-16, so the noise stays within about half a 16-bit step either way.
    static constexpr float scale = 7.105427357601002e-15f; // 2^-47
    static constexpr float offset = 7.62939453125e-6f;     // 2^-17
    static constexpr float high = MaxFloat;
    static float value(From v) { return v; }
    static To quantise(float v) { return floatToUInt16(v); }
    static float requantised(To q) { return static_cast<float>(q) / 65535.0f; }
    static To plain(From v) { return floatToUInt16(v); }
};

// One state serves the whole surface. Each channel has its own errors, but all masked channels
// draw from one generator in turn, so changing the mask also changes the noise the other channels
// get.
template <class Pair>
void ditherRows(const Surface& source, Surface& destination, uint32_t channels, uint8_t mask)
{
    using From = typename Pair::From;
    using To = typename Pair::To;
    DitherState state(source.width(), channels);
    for (uint32_t y = 0; y < source.height(); ++y) {
        state.startRow();
        const uint8_t* s = source.row(y);
        uint8_t* d = destination.row(y);
        for (uint32_t x = 0; x < source.width(); ++x) {
            // The pointers advance in the loop header, so the `continue` below steps to the next
            // component too.
            for (uint32_t k = 0; k < channels; ++k, s += sizeof(From), d += sizeof(To)) {
                const From in = load<From>(s);
                // A channel outside the mask draws no noise and neither takes nor spreads error.
                if (!(mask & (1u << k))) {
                    store<To>(d, Pair::plain(in));
                    continue;
                }
                const float noise = Pair::hasNoise ? state.noise(Pair::scale, Pair::offset) : 0.0f;
                const float sourceValue = Pair::value(in);
                float v = (noise + state.at(state.current, x, k)) + sourceValue;
                // The first comparison is false for NaN, which therefore becomes 0, as negative
                // values do.
                v = v > 0.0f ? (v < Pair::high ? v : Pair::high) : 0.0f;
                const To out = Pair::quantise(v);
                store<To>(d, out);
                // Measured from the source value, not from v: the noise and the error received
                // from neighbours are not part of what is passed on.
                state.spread(x, k, sourceValue - Pair::requantised(out));
            }
        }
        state.endRow();
    }
}

// Runs the dithered form of a pair; false when the pair has none.
bool dither(const Surface& source, Surface& destination, uint32_t fromType, uint32_t toType, uint32_t channels,
            uint8_t mask)
{
    // Other pairs, such as U8 to float or half to U16, return false before anything is written,
    // and the caller falls back to its row kernels.
    if (fromType == CT_U16 && toType == CT_U8)
        ditherRows<DitherU16ToU8>(source, destination, channels, mask);
    else if (fromType == CT_HALF && toType == CT_U8)
        ditherRows<DitherHalfToU8>(source, destination, channels, mask);
    else if (fromType == CT_FLOAT && toType == CT_U8)
        ditherRows<DitherFloatToU8>(source, destination, channels, mask);
    else if (fromType == CT_U16 && toType == CT_HALF)
        ditherRows<DitherU16ToHalf>(source, destination, channels, mask);
    else if (fromType == CT_FLOAT && toType == CT_HALF)
        ditherRows<DitherFloatToHalf>(source, destination, channels, mask);
    else if (fromType == CT_FLOAT && toType == CT_U16)
        ditherRows<DitherFloatToU16>(source, destination, channels, mask);
    else
        return false;
    return true;
}

// Keeps CT_NONE and unknown numbers away from the format and kernel lookups in
// convertComponentType().
bool isComponentType(uint32_t type)
{
    return type == CT_U8 || type == CT_U16 || type == CT_HALF || type == CT_FLOAT;
}

SurfaceDescription withFormat(const SurfaceDescription& source, uint32_t format)
{
    // Size, alpha format, colour space and flags carry over. The pitch is computed anew because
    // the pixel size may change, with the sign of the source pitch passed along so that the row
    // direction is kept.
    SurfaceDescription description = source;
    description.pixelFormat = format;
    description.pitch = packedPitch(source.width, format, source.pitch >= 0);
    return description;
}

} // namespace

void Surface::convertTo(Surface& destination, uint32_t format, uint8_t ditherMask) const
{
    // The old contents are gone before any pixel is read, so `destination` must not be this
    // surface.
    destination.reset();
    destination.allocate(withFormat(m_description, format), SurfaceAlignment);
    convertInto(destination, ditherMask);
}

void Surface::convertInto(Surface& destination, uint8_t ditherMask) const
{
    const uint32_t from = pixelFormat();
    const uint32_t to = destination.pixelFormat();
    // Missing pixels or an unknown format end the call silently; only a size mismatch throws.
    if (!m_data || !destination.hasPixels() || componentType(from) == CT_NONE || componentType(to) == CT_NONE)
        return;
    checkSameSize(destination, "convertInto");
    // Without dithering every row converts on its own: large surfaces are cut
    // into bands of rows converted in parallel. Error diffusion carries from
    // row to row, so a dithered conversion stays in one piece.
    constexpr uint64_t BandPixels = uint64_t(1) << 16;
    // Multiplied in 64 bits, since width times height can exceed 32.
    const uint64_t pixels = uint64_t(width()) * height();
    // Starts at 262144 pixels, for instance 512 x 512. Equal formats are left to the plain copy in
    // convertBand().
    if (ditherMask == 0 && from != to && pixels >= 4 * BandPixels && height() > 1) {
        // The grain size of the range: TBB does not split a piece of this many rows or fewer. A
        // width of 1920 gives 65536 / 1920 = 34 rows; a width above 65536 would give 0 and is
        // raised to 1.
        const uint32_t bandRows = std::max<uint32_t>(1, uint32_t(BandPixels / std::max<uint32_t>(1, width())));
        tbb::parallel_for(tbb::blocked_range<uint32_t>(0, height(), bandRows),
                          [&](const tbb::blocked_range<uint32_t>& rows) {
                              // Both regions are views into the full surfaces, and the row ranges
                              // do not overlap, so the tasks write to separate rows and need no
                              // lock.
                              const uint32_t count = rows.end() - rows.begin();
                              const Surface source = region(0, rows.begin(), width(), count);
                              Surface target = destination.region(0, rows.begin(), width(), count);
                              source.convertBand(target);
                          });
        return;
    }
    convertBand(destination, ditherMask);
}

void Surface::convertBand(Surface& destination, uint8_t ditherMask) const
{
    const uint32_t from = pixelFormat();
    const uint32_t to = destination.pixelFormat();
    if (from == to) {
        copyPixelsTo(destination);
        return;
    }
    // Red-first order is the common ground: a blue-first source is exchanged before the other
    // steps, a blue-first target after them. If both are blue-first neither exchange runs, since
    // the channel and component steps handle that order themselves.
    enum Step { ExchangeBefore, ChangeComponents, ChangeChannels, ExchangeAfter };
    // Three are enough because the two exchanges exclude each other. Float RGBA to PF_BGR8 takes
    // all three: components to 8 bits, four channels to three, then the exchange.
    Step steps[3];
    int stepCount = 0;
    if (isBGRFormat(from) && !isBGRFormat(to))
        steps[stepCount++] = ExchangeBefore;
    if (componentType(from) != componentType(to))
        steps[stepCount++] = ChangeComponents;
    if (channelCount(from) != channelCount(to))
        steps[stepCount++] = ChangeChannels;
    if (isBGRFormat(to) && !isBGRFormat(from))
        steps[stepCount++] = ExchangeAfter;

    // Two suffice for any chain, as a step reads one and writes the other; the last step writes
    // straight into the destination.
    Surface temporaries[2];
    const Surface* input = this;
    for (int i = 0; i < stepCount; ++i) {
        Surface* output = &destination;
        if (i + 1 < stepCount) {
            output = input == &temporaries[0] ? &temporaries[1] : &temporaries[0];
            // Emptied so that the step allocates it in the format it produces; with old pixels of
            // another format it would return without converting.
            output->reset();
        }
        switch (steps[i]) {
        case ExchangeBefore:
        case ExchangeAfter:
            input->swapRedBlue(*output);
            break;
        case ChangeComponents:
            // The only step that dithers: when the component types are equal, the mask has no
            // effect.
            input->convertComponentType(*output, componentType(to), ditherMask);
            break;
        case ChangeChannels:
            input->convertChannels(*output, channelCount(to));
            break;
        }
        // A step that could not run leaves its temporary empty, and the next one would have
        // nothing to read.
        if (!output->hasPixels())
            return;
        input = output;
    }
}

void Surface::swapRedBlue(Surface& destination) const
{
    const uint32_t format = pixelFormat();
    if (!m_data || componentType(format) != CT_U8 || channelCount(format) < 3)
        return;
    if (!destination.hasPixels()) {
        SurfaceDescription description = m_description;
        // Indexed by the pixel format number, so it depends on the 8-bit three- and four-channel
        // formats being numbered 3 to 6; the test above keeps other formats out. The copied pitch
        // stays valid because the exchange keeps the bytes per pixel.
        const uint32_t swapped[] = {PF_UNKNOWN, PF_UNKNOWN, PF_UNKNOWN, PF_BGR8, PF_RGB8, PF_BGRA8, PF_RGBA8};
        description.pixelFormat = swapped[format];
        destination.allocate(description, SurfaceAlignment);
    }
    swapRedBlueInto(destination);
}

void Surface::swapRedBlueInto(Surface& destination) const
{
    const uint32_t format = pixelFormat();
    // Compares only the bytes per pixel, not the format: the destination keeps its own format
    // label, and choosing a fitting one is up to the caller.
    if (!m_data || !destination.hasPixels() || componentType(format) != CT_U8 || channelCount(format) < 3 ||
        bytesPerPixel(destination.pixelFormat()) != bytesPerPixel(format))
        return;
    checkSameSize(destination, "swapRedBlue");
    if (channelCount(format) == 3) {
        forEachPixel(*this, destination, [](const uint8_t* s, uint8_t* d) {
            // Reads the whole pixel before writing, so the exchange also holds when s and d are
            // the same address.
            const uint8_t c0 = s[0], c1 = s[1], c2 = s[2];
            d[0] = c2;
            d[1] = c1;
            d[2] = c0;
        });
    } else {
        forEachPixel(*this, destination, [](const uint8_t* s, uint8_t* d) {
            const uint8_t c0 = s[0], c1 = s[1], c2 = s[2], c3 = s[3];
            d[0] = c2;
            d[1] = c1;
            d[2] = c0;
            d[3] = c3;
        });
    }
}

void Surface::convertChannels(Surface& destination, uint32_t channels) const
{
    const uint32_t format = pixelFormat();
    const uint32_t from = channelCount(format);
    if (!m_data || from == 0 || channels < 1 || channels > 4)
        return;
    const uint32_t target = channelTargetFormat(format, channels);
    // An empty destination is allocated here, while one with pixels is written in place. That lets
    // convertBand() pass either a temporary or a view of the final surface.
    if (!destination.hasPixels())
        destination.allocate(withFormat(m_description, target), SurfaceAlignment);
    // Still empty after allocating means a zero width or height. A destination in another format
    // is left untouched, without an error.
    if (!destination.hasPixels() || destination.pixelFormat() != target)
        return;
    checkSameSize(destination, "convertChannels");
    if (from == channels) {
        copyPixelsTo(destination);
        return;
    }
    switch (componentType(format)) {
    case CT_U8:
        changeChannelsOf<U8Channels>(*this, destination, from, channels);
        break;
    case CT_U16:
        changeChannelsOf<U16Channels>(*this, destination, from, channels);
        break;
    case CT_HALF:
        changeChannelsOf<HalfChannels>(*this, destination, from, channels);
        break;
    case CT_FLOAT:
        changeChannelsOf<FloatChannels>(*this, destination, from, channels);
        break;
    }
}

void Surface::convertComponentType(Surface& destination, uint32_t type, uint8_t ditherMask) const
{
    const uint32_t format = pixelFormat();
    const uint32_t channels = channelCount(format);
    if (!m_data || channels == 0 || !isComponentType(type))
        return;

    // Red-first order, so that mask bit k names channel k alike for every format.
    Surface exchanged;
    const Surface* source = this;
    if (isBGRFormat(format)) {
        swapRedBlue(exchanged);
        source = &exchanged;
    }
    // Describes the new surface from this one, not from `exchanged`; only the format and pitch
    // differ.
    if (!destination.hasPixels())
        destination.allocate(withFormat(m_description, formatFor(type, channels)), SurfaceAlignment);
    const uint32_t target = destination.pixelFormat();
    if (!destination.hasPixels() || componentType(target) != type || channelCount(target) != channels)
        return;
    checkSameSize(destination, "convertComponentType");
    // For a blue-first destination the call repeats itself into an empty surface, where the mask
    // again counts from red, and then exchanges red and blue into place.
    if (isBGRFormat(target)) {
        Surface redFirst;
        source->convertComponentType(redFirst, type, ditherMask);
        redFirst.swapRedBlueInto(destination);
        return;
    }

    const uint32_t fromType = componentType(source->pixelFormat());
    // Reached for instance from PF_BGR8 to PF_RGB8, where the exchange above has already done the
    // work.
    if (fromType == type) {
        source->copyPixelsTo(destination);
        return;
    }
    // Drops bits for channels that do not exist: with three channels 0x0F becomes 0x07, and 0x08
    // becomes 0, which selects the undithered path.
    const uint8_t usedMask = static_cast<uint8_t>(ditherMask & ((1u << channels) - 1u));
    if (usedMask && dither(*source, destination, fromType, type, channels, usedMask))
        return;

    // Chosen once for all rows, from the types and both pitches. The source pitch is that of
    // `exchanged` when red and blue were swapped.
    const bool vector = vectorKernelApplies(fromType, type, source->pitch(), destination.pitch());
    const ComponentRowKernel kernel =
        vector ? vectorComponentKernel(fromType, type) : scalarComponentKernel(fromType, type);
    // Kernels count components, not pixels: 100 RGBA pixels make 400. Padding between rows is not
    // included.
    const size_t components = static_cast<size_t>(width()) * channels;
    for (uint32_t y = 0; y < height(); ++y)
        kernel(source->row(y), destination.row(y), components);
}

// The mask takes effect for U16, half and float sources.
void Surface::convertToU8(Surface& destination, uint8_t ditherMask) const
{
    convertComponentType(destination, CT_U8, ditherMask);
}

// The mask takes effect for float sources only.
void Surface::convertToU16(Surface& destination, uint8_t ditherMask) const
{
    convertComponentType(destination, CT_U16, ditherMask);
}

// The mask takes effect for U16 and float sources.
void Surface::convertToHalf(Surface& destination, uint8_t ditherMask) const
{
    convertComponentType(destination, CT_HALF, ditherMask);
}

// No pair in dither() ends in float, so the mask does not change the result.
void Surface::convertToFloat(Surface& destination, uint8_t ditherMask) const
{
    convertComponentType(destination, CT_FLOAT, ditherMask);
}

} // namespace Tev::Surfaces

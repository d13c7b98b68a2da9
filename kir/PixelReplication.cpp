/*
 * Fills runs of pixels with one value, picking a routine by pixel format from a table built on
 * first use. replicatePixel is the checked way in: it uses the table only when the pixel holds
 * nothing but its samples.
 */
#include "kir/PixelReplication.h"

#include <array>
#include <cstring>

namespace Velmora::KIR {

namespace {

constexpr std::size_t TableSamples = 5;
constexpr std::size_t TableBytes = 4;

void replicateBytes(std::uint8_t* target, const std::uint8_t* pixel, std::size_t count, std::size_t)
{
    // With one byte per pixel, the pixel count is also the byte count.
    std::memset(target, *pixel, count);
}

// A fixed pixel size lets the compiler turn the copy into plain stores.
template <std::size_t Samples, std::size_t Bytes>
void replicateFixed(std::uint8_t* target, const std::uint8_t* pixel, std::size_t count, std::size_t)
{
    constexpr std::size_t size = Samples * Bytes;
    std::uint8_t value[size];
    // The local copy spares a reload of the pixel after each store, which might otherwise alias
    // it.
    std::memcpy(value, pixel, size);
    for (std::size_t i = 0; i < count; ++i, target += size)
        std::memcpy(target, value, size);
}

using Table = std::array<std::array<PixelReplicationRoutine, TableBytes>, TableSamples>;

const Table& routines()
{
    static const Table table = [] {
        Table filled;
        // Every slot starts as the generic loop, so formats not listed below, such as three-byte
        // samples, still get a valid routine.
        for (auto& row : filled)
            row.fill(&replicatePixelGeneric);
        filled[0][0] = &replicateBytes;
        filled[0][1] = &replicateFixed<1, 2>;
        filled[0][3] = &replicateFixed<1, 4>;
        filled[1][1] = &replicateFixed<2, 2>;
        filled[2][0] = &replicateFixed<3, 1>;
        filled[2][1] = &replicateFixed<3, 2>;
        filled[2][3] = &replicateFixed<3, 4>;
        filled[3][0] = &replicateFixed<4, 1>;
        filled[3][1] = &replicateFixed<4, 2>;
        filled[3][3] = &replicateFixed<4, 4>;
        return filled;
    }();
    return table;
}

} // namespace

void replicatePixelGeneric(std::uint8_t* target, const std::uint8_t* pixel, std::size_t count,
                           std::size_t pixelBytes)
{
    for (std::size_t i = 0; i < count; ++i, target += pixelBytes)
        std::memcpy(target, pixel, pixelBytes);
}

PixelReplicationRoutine pixelReplicationRoutine(std::size_t samplesPerPixel, std::size_t bytesPerSample)
{
    // Zero must be caught here as well, since subtracting 1 from it would wrap to a huge index.
    if (samplesPerPixel < 1 || samplesPerPixel > TableSamples || bytesPerSample < 1 || bytesPerSample > TableBytes)
        return &replicatePixelGeneric;
    return routines()[samplesPerPixel - 1][bytesPerSample - 1];
}

void replicatePixel(std::uint8_t* target, const void* pixel, std::size_t count, std::size_t samplesPerPixel,
                    std::size_t bytesPerSample, std::size_t pixelBytes)
{
    const auto* value = static_cast<const std::uint8_t*>(pixel);
    // The fixed-size routines ignore pixelBytes and step by samples times bytes. Three 2-byte
    // samples in an 8-byte pixel would be written 6 bytes apart, so such pixels take the generic
    // loop, which also reads all 8 bytes from the source value.
    if (pixelBytes != samplesPerPixel * bytesPerSample) {
        replicatePixelGeneric(target, value, count, pixelBytes);
        return;
    }
    pixelReplicationRoutine(samplesPerPixel, bytesPerSample)(target, value, count, pixelBytes);
}

} // namespace Velmora::KIR

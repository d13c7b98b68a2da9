// Copies one pixel value into consecutive pixels, by a routine chosen from a
// table indexed by samples per pixel (1 to 5) and bytes per sample (1 to 4).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Velmora::KIR {

// Writes `count` pixels of `pixelBytes` each, back to back from `target`.
using PixelReplicationRoutine = void (*)(std::uint8_t* target, const std::uint8_t* pixel, std::size_t count,
                                         std::size_t pixelBytes);

// The routine for a pixel format: a specialised one where the table has it,
// the generic copy loop otherwise (also beyond 5 samples or 4 bytes).
PixelReplicationRoutine pixelReplicationRoutine(std::size_t samplesPerPixel, std::size_t bytesPerSample);
// The generic copy loop: one copy of the pixel per position.
void replicatePixelGeneric(std::uint8_t* target, const std::uint8_t* pixel, std::size_t count,
                           std::size_t pixelBytes);

// Replicates with the routine of the format; pixels of any other size (extra
// bytes per pixel) take the generic loop.
void replicatePixel(std::uint8_t* target, const void* pixel, std::size_t count, std::size_t samplesPerPixel,
                    std::size_t bytesPerSample, std::size_t pixelBytes);

} // namespace Velmora::KIR

// The row loop every per-pixel conversion runs: rows of the destination in
// parallel on oneTBB, the pixels of a row left to right, each view advancing
// by its own pixel stride. Only plane 0 is read and written.
#pragma once

#include "kir/View.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstdint>
#include <cstring>

namespace Velmora::KIR::Detail {

template <typename Sample>
inline Sample loadSample(const std::uint8_t* pixel, std::size_t channel)
{
    Sample value;
    std::memcpy(&value, pixel + channel * sizeof(Sample), sizeof(Sample));
    return value;
}

template <typename Sample>
inline void storeSample(std::uint8_t* pixel, std::size_t channel, Sample value)
{
    std::memcpy(pixel + channel * sizeof(Sample), &value, sizeof(Sample));
}

// `convert(sourceRow, targetRow)` for every row.
template <typename RowFunction>
void forEachRow(const View& source, const View& target, const RowFunction& convert)
{
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, target.height),
                      [&](const tbb::blocked_range<std::uint32_t>& rows) {
                          for (std::uint32_t y = rows.begin(); y != rows.end(); ++y)
                              convert(source.rowAt(y, 0), target.rowAt(y, 0));
                      });
}

// `convert(sourcePixel, targetPixel)` for every pixel.
template <typename PixelFunction>
void forEachPixel(const View& source, const View& target, const PixelFunction& convert)
{
    const std::uint32_t width = source.width;
    const std::size_t sourceStride = source.pixelStride;
    const std::size_t targetStride = target.pixelStride;
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, target.height),
                      [&](const tbb::blocked_range<std::uint32_t>& rows) {
                          for (std::uint32_t y = rows.begin(); y != rows.end(); ++y) {
                              const std::uint8_t* from = source.rowAt(y, 0);
                              std::uint8_t* to = target.rowAt(y, 0);
                              for (std::uint32_t x = 0; x < width; ++x, from += sourceStride, to += targetStride)
                                  convert(from, to);
                          }
                      });
}

} // namespace Velmora::KIR::Detail

/*
 * Resizes the view given to initialize into a plane set of the requested size, averaging source
 * samples for RescaleBox and picking a single one for other filters. initialize has to come first,
 * because resample reads the stored view and throws without one. Rows are computed in parallel
 * without locks, since a task writes only its own output rows.
 */
#include "vlmrpm/MipMapInterface.h"

#include "vlmrpm/PMException.h"
#include "vlmrpm/SampleAccess.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace Velmora::PM {

MipMapInterface::MipMapInterface() = default;

MipMapInterface::~MipMapInterface() = default;

// A refused view leaves the earlier one in place, because the check precedes both assignments.
void MipMapInterface::initialize(const KIR::View& view)
{
    if (!Detail::isReadable(view))
        throw Exception("MipMapInterface: the view cannot be resampled");
    m_view = view;
    m_initialized = true;
}

void MipMapInterface::preAllocateBuffers(const KIR::View& view, const KIR::Point2<unsigned int>& size,
                                         const KIR::Point2<unsigned int>*)
{
    if (!Detail::isReadable(view) || size.x == 0 || size.y == 0)
        throw Exception("MipMapInterface: the view cannot be resampled");
}

void MipMapInterface::resample(KIR::CPUAlignedRecycledPlanes& out, const KIR::Point2<unsigned int>& size,
                               RescalingFilter filter, unsigned)
{
    if (!m_initialized)
        throw Exception("MipMapInterface: resample before initialize");
    if (size.x == 0 || size.y == 0)
        throw Exception("MipMapInterface: empty resampling size");
    const KIR::View& from = m_view;
    const std::size_t channels = from.channelCount();
    const std::size_t b = from.bytesPerSample;
    const bool planar = from.layout == KIR::PlaneLayout::Planar;
    // Interleaved output packs its channels, so the pixel step is channels times sample size (3
    // channels of 2 bytes: 6); planar output steps by one sample.
    out.allocate(from.layout, {size.x, size.y}, from.range, planar ? b : channels * b, b, channels, false, {}, {},
                 {0, 0}, KIR::BasePlanes::DefaultGuardBytes, true);
    const KIR::View& to = out.view;
    const float maximum = from.range.isFloat ? 0.0f : from.range.maxValueF;
    // Held in 64 bits because row times height can exceed 32: 70000 * 70000 is 4.9e9.
    const std::uint64_t sw = from.width, sh = from.height, tw = size.x, th = size.y;
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, size.y), [&](const tbb::blocked_range<std::uint32_t>& rows) {
        for (std::uint32_t y = rows.begin(); y != rows.end(); ++y) {
            // Shrinking 10 rows to 4 gives the box ranges 0-2, 2-5, 5-7 and 7-10, end excluded, so
            // no row is lost or used twice. Enlarging 2 rows to 4 would make the range of row 0
            // empty; the max keeps one sample in it and the divisor above zero.
            const auto y0 = std::uint32_t(y * sh / th);
            const auto y1 = filter == RescaleBox ? std::max(y0 + 1, std::uint32_t((y + 1) * sh / th)) : y0 + 1;
            for (std::uint32_t x = 0; x < size.x; ++x) {
                const auto x0 = std::uint32_t(x * sw / tw);
                const auto x1 = filter == RescaleBox ? std::max(x0 + 1, std::uint32_t((x + 1) * sw / tw)) : x0 + 1;
                const float count = float((y1 - y0) * (x1 - x0));
                // Byte samples are added as integers: the same sum as in floats
                // while it stays below 2^24, which the area bounds.
                const bool exact = b == 1 && std::uint64_t(y1 - y0) * (x1 - x0) * 255u < (1u << 24);
                for (std::size_t c = 0; c < channels; ++c) {
                    float sum = 0.0f;
                    // Integers serve up to 65793 samples per output pixel, as 65793 * 255 is 2^24
                    // - 1.
                    if (exact) {
                        std::uint32_t total = 0;
                        for (std::uint32_t v = y0; v < y1; ++v) {
                            const std::uint8_t* sample = Detail::sampleAddress(from, x0, v, c);
                            for (std::uint32_t u = x0; u < x1; ++u, sample += from.pixelStride)
                                total += *sample;
                        }
                        sum = float(total);
                    } else {
                        for (std::uint32_t v = y0; v < y1; ++v)
                            for (std::uint32_t u = x0; u < x1; ++u)
                                sum += Detail::loadSample(Detail::sampleAddress(from, u, v, c), b);
                    }
                    Detail::storeSample(Detail::sampleAddress(to, x, y, c), b, sum / count,
                                        maximum > 0.0f ? maximum : 3.4e38f);
                }
            }
        }
    });
}

} // namespace Velmora::PM

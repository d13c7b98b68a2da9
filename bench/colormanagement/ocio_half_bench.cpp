// sRGB encoding of a 4096 x 4096 RGBA half image in place, on all threads and on one:
// the built-in transform through the pixel kernels, then OpenColorIO's own
// half-in, half-out processor of the same curve on the same pixels, each split
// by rows over oneTBB, timed in turn in one process. The counter "ratio" is
// ours over OpenColorIO's.
#include "colormanagement/BuiltInTransforms.h"
#include "colormanagement/ParallelApply.h"

#include <OpenColorIO/OpenColorIO.h>

#include <benchmark/benchmark.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace OCIO = OCIO_NAMESPACE;
using namespace Tev::ColorManagement;

namespace {

// Each iteration copies one random image into two buffers, encodes one through OpenColorIO and
// then the other through the built-in transform, and reads the clock around each encoding so that
// copying is left out. Only our time is reported as the iteration time; OpenColorIO's is summed
// beside it and shows up in the counters. After the loop the two buffers are compared, which tells
// whether the ratio sets equal work side by side.
constexpr uint32_t Size = 4096;
constexpr PixelFormat RGBAHalf = 14;
// Four components of two bytes each, so a row takes 4096 * 8 = 32768 bytes.
constexpr size_t PixelBytes = 8;
constexpr int64_t Pitch = static_cast<int64_t>(Size) * PixelBytes;

// Made once and shared by both benchmarks. The fixed seed gives the same pixels in each run.
const std::vector<uint8_t>& sourceImage()
{
    static const std::vector<uint8_t> image = [] {
        std::vector<uint8_t> bytes(static_cast<size_t>(Size) * Size * PixelBytes);
        std::mt19937 random(1);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        // Steps over two-byte components, alpha included, each drawn from 0 up to 1.
        for (size_t i = 0; i < bytes.size(); i += 2) {
            const uint16_t h = floatToHalf(value(random));
            std::memcpy(&bytes[i], &h, sizeof h);
        }
        return bytes;
    }();
    return image;
}

// The forward direction of this transform decodes to linear, so the inverse encodes: 0.5 becomes
// 1.055 * 0.5^(1/2.4) - 0.055, about 0.735. Gamma 1 and offset 0 leave alpha as it is.
OCIO::ConstCPUProcessorRcPtr ocioHalfProcessor()
{
    const OCIO::ConstConfigRcPtr config = OCIO::Config::CreateRaw();
    const OCIO::ExponentWithLinearTransformRcPtr curve = OCIO::ExponentWithLinearTransform::Create();
    curve->setGamma({2.4, 2.4, 2.4, 1.0});
    curve->setOffset({0.055, 0.055, 0.055, 0.0});
    curve->setDirection(OCIO::TRANSFORM_DIR_INVERSE);
    return config->getProcessor(curve)->getOptimizedCPUProcessor(OCIO::BIT_DEPTH_F16, OCIO::BIT_DEPTH_F16,
                                                                 OCIO::OPTIMIZATION_DEFAULT);
}

// Wraps rows first to end - 1 without copying them and encodes them in place. Row 100 starts at
// byte 3276800.
void ocioOnRows(const OCIO::CPUProcessor& processor, uint8_t* data, uint32_t first, uint32_t end)
{
    OCIO::PackedImageDesc rows(data + static_cast<int64_t>(first) * Pitch, Size, static_cast<long>(end - first),
                               OCIO::CHANNEL_ORDERING_RGBA, OCIO::BIT_DEPTH_F16, 2,
                               static_cast<ptrdiff_t>(PixelBytes), Pitch);
    processor.apply(rows);
}

void ocio(const OCIO::CPUProcessor& processor, uint8_t* data, bool parallel)
{
    if (!parallel) {
        ocioOnRows(processor, data, 0, Size);
        return;
    }
    // Ranges never overlap, so threads write to separate rows. Grain size 1 lets oneTBB split down
    // to a single row.
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, Size, 1), [&](const tbb::blocked_range<uint32_t>& rows) {
        ocioOnRows(processor, data, rows.begin(), rows.end());
    });
}

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void againstOCIO(benchmark::State& state, bool parallel)
{
    const std::vector<uint8_t>& source = sourceImage();
    std::vector<uint8_t> ours(source.size());
    std::vector<uint8_t> theirs(source.size());
    const auto transform = linearsRGBTosRGBTransform();
    const OCIO::ConstCPUProcessorRcPtr processor = ocioHalfProcessor();
    double oursTotal = 0.0;
    double theirsTotal = 0.0;
    for (auto _ : state) {
        // Both encodings overwrite their input, so without fresh copies the second iteration would
        // encode values that are already encoded.
        std::memcpy(ours.data(), source.data(), source.size());
        std::memcpy(theirs.data(), source.data(), source.size());

        auto start = std::chrono::steady_clock::now();
        ocio(*processor, theirs.data(), parallel);
        theirsTotal += seconds(start);

        start = std::chrono::steady_clock::now();
        if (parallel)
            applyToPixelsInParallel(*transform, Size, Size, RGBAHalf, 0, Pitch, ours.data());
        else
            transform->applyToPixels(Size, Size, RGBAHalf, 0, Pitch, ours.data());
        const double elapsed = seconds(start);
        oursTotal += elapsed;
        // Takes effect through UseManualTime() at the registration; the copies and OpenColorIO's
        // pass stay out of the reported time.
        state.SetIterationTime(elapsed);
        benchmark::DoNotOptimize(ours.data());
        benchmark::DoNotOptimize(theirs.data());
    }
    // Both sides must have made the same curve: the largest difference of a colour component.
    float largest = 0.0f;
    for (size_t i = 0; i < ours.size(); i += 2) {
        // Bytes 0, 2 and 4 of a pixel start red, green and blue; byte 6 starts alpha, which is not
        // compared.
        if (i % 8 == 6)
            continue;
        uint16_t a, b;
        std::memcpy(&a, &ours[i], sizeof a);
        std::memcpy(&b, &theirs[i], sizeof b);
        largest = std::max(largest, std::fabs(halfToFloat(a) - halfToFloat(b)));
    }
    state.counters["max_difference"] = largest;
    // The counter divides by the iteration count: 0.4 s in total over 20 iterations shows as 20
    // ms.
    state.counters["ours_ms"] = benchmark::Counter(oursTotal * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["ocio_ms"] = benchmark::Counter(theirsTotal * 1e3, benchmark::Counter::kAvgIterations);
    // Both totals cover the same iterations, so they can be divided without averaging first.
    state.counters["ratio"] = theirsTotal > 0 ? oursTotal / theirsTotal : 0.0;
}

void BM_SRGBEncodeRGBAHalfAllThreads(benchmark::State& state) { againstOCIO(state, true); }
void BM_SRGBEncodeRGBAHalfOneThread(benchmark::State& state) { againstOCIO(state, false); }

} // namespace

BENCHMARK(BM_SRGBEncodeRGBAHalfAllThreads)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SRGBEncodeRGBAHalfOneThread)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();

// sRGB encoding of a 4096 x 4096 RGBA half image in place, split by rows over
// oneTBB, reported with the ratio of its time to a memcpy of the same bytes
// measured in the same run.
#include "support/MemcpyBaseline.h"
#include "colormanagement/BuiltInTransforms.h"
#include "colormanagement/ParallelApply.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

using namespace Tev::ColorManagement;

namespace {

// Builds one random image, converts a fresh copy of it on each iteration and keeps its own sum of
// the conversion times beside the library's timer. Both benchmarks go through convert and differ
// only in its flag, so they work on identical pixels. The sum is divided by the iteration count
// and then by the memcpy time to give the ratio.
constexpr uint32_t Size = 4096;
constexpr PixelFormat RGBAHalf = 14;
// Four channels of two bytes each: a row takes 4096 x 8 = 32768 bytes and the image 128 MiB.
constexpr size_t PixelBytes = 8;

const std::vector<uint8_t>& sourceImage()
{
    // Filled on the first call and shared afterwards; the fixed seed gives the same pixels in
    // every run.
    static const std::vector<uint8_t> image = [] {
        std::vector<uint8_t> bytes(static_cast<size_t>(Size) * Size * PixelBytes);
        std::mt19937 random(1);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        uint16_t* halves = reinterpret_cast<uint16_t*>(bytes.data());
        for (size_t i = 0; i < bytes.size() / 2; ++i)
            halves[i] = floatToHalf(value(random));
        return bytes;
    }();
    return image;
}

using Tev::Bench::memcpySeconds;

void convert(benchmark::State& state, bool parallel)
{
    const std::vector<uint8_t>& source = sourceImage();
    std::vector<uint8_t> image(source.size());
    const auto transform = linearsRGBTosRGBTransform();
    const int64_t pitch = static_cast<int64_t>(Size) * PixelBytes;
    double total = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        // The conversion overwrites its input, so without this copy the second iteration would
        // encode values that are already encoded.
        std::memcpy(image.data(), source.data(), source.size());
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (parallel)
            applyToPixelsInParallel(*transform, Size, Size, RGBAHalf, 0, pitch, image.data());
        else
            transform->applyToPixels(Size, Size, RGBAHalf, 0, pitch, image.data());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(image.data());
    }
    const double perRun = total / static_cast<double>(state.iterations());
    state.counters["ratio_to_memcpy"] = perRun / memcpySeconds(source.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size()));
}

void BM_SRGBEncodeRGBAHalfParallel(benchmark::State& state) { convert(state, true); }
void BM_SRGBEncodeRGBAHalfOneThread(benchmark::State& state) { convert(state, false); }

} // namespace

BENCHMARK(BM_SRGBEncodeRGBAHalfParallel)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall time is reported here too, so the figure compares directly with the parallel one; the count
// is fixed at two iterations.
BENCHMARK(BM_SRGBEncodeRGBAHalfOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

BENCHMARK_MAIN();

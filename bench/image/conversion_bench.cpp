// Converting a 4096 x 4096 rgba8 surface to rgba float and rgba half, on one
// thread and split by rows over oneTBB, each reported with the ratio of its
// time to a memcpy of the output's size measured in the same run.
// oneTBB first: Qt's "emit" keyword macro breaks its headers.
#include "support/MemcpyBaseline.h"
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "image/core/Surface.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

using namespace Tev::Surfaces;

namespace {

constexpr uint32_t Size = 4096;

const Surface& source()
{
    static const Surface surface = [] {
        Surface s;
        s.allocate(SurfaceDescription(Size, Size, PF_RGBA8));
        std::mt19937 random(1);
        for (uint32_t y = 0; y < Size; ++y)
            for (size_t i = 0; i < s.rowBytes(); ++i)
                s.row(y)[i] = static_cast<uint8_t>(random());
        return s;
    }();
    return surface;
}

using Tev::Bench::memcpySeconds;

void convertRows(const Surface& from, Surface& to, bool parallel)
{
    if (!parallel) {
        from.convertInto(to);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, from.height(), 64), [&](const tbb::blocked_range<uint32_t>& rows) {
        const Surface band = from.region(0, rows.begin(), from.width(), rows.size());
        Surface target = to.region(0, rows.begin(), to.width(), rows.size());
        band.convertInto(target);
    });
}

void runConversion(benchmark::State& state, uint32_t format, bool parallel)
{
    const Surface& from = source();
    Surface to;
    to.allocate(SurfaceDescription(Size, Size, format));
    convertRows(from, to, parallel); // touch the pages once
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        convertRows(from, to, parallel);
        benchmark::DoNotOptimize(to.data());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double perIteration = total / static_cast<double>(state.iterations());
    state.counters["x_memcpy"] = perIteration / memcpySeconds(to.byteSize());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(to.byteSize()));
}

void BM_Rgba8ToFloat(benchmark::State& state)
{
    runConversion(state, PF_RGBA32F, false);
}
void BM_Rgba8ToFloatParallel(benchmark::State& state)
{
    runConversion(state, PF_RGBA32F, true);
}
void BM_Rgba8ToHalf(benchmark::State& state)
{
    runConversion(state, PF_RGBA16F, false);
}
void BM_Rgba8ToHalfParallel(benchmark::State& state)
{
    runConversion(state, PF_RGBA16F, true);
}

} // namespace

BENCHMARK(BM_Rgba8ToFloat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rgba8ToFloatParallel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rgba8ToHalf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Rgba8ToHalfParallel)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

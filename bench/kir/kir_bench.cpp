// copyPixels and ConvertToColorSpace (8-bit RGB to float and back) on an
// 8192 x 8192 image, each reported as the ratio of its time to a memcpy of
// the bytes it writes (x_memcpy) and as its speed-up over a plain
// single-threaded loop doing the same work on the same data (x_loop_speedup;
// the conversions' loops write a new image each run, as the conversions do).
// The round trip (8-bit to float to 8-bit) is timed pair by pair, loop then
// conversion, and prints the median of the pairs' speed-ups. The plain loops
// (PlainLoops.cpp) are vectorised, as a plain loop built at -O3 is.
#include "PlainLoops.h"
#include "support/MemcpyBaseline.h"

#include "kir/CPUAlignedPlanes.h"
#include "kir/ColorSpace.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

using namespace Velmora::KIR;

namespace {

constexpr std::uint32_t Size = 8192;

void allocateRgb(CPUAlignedRecycledPlanes& planes, std::size_t bytesPerSample, const SampleRange& range)
{
    planes.allocate(PlaneLayout::Interleaved, {Size, Size}, range, 3 * bytesPerSample, bytesPerSample, 3, false, {},
                    {}, {0, 0}, BasePlanes::DefaultGuardBytes, true);
}

const CPUAlignedRecycledPlanes& source8()
{
    static const CPUAlignedRecycledPlanes* const planes = [] {
        auto* made = new CPUAlignedRecycledPlanes;
        allocateRgb(*made, 1, SampleRange::forInteger(255));
        std::mt19937 random(7);
        for (std::uint32_t y = 0; y < Size; ++y) {
            std::uint8_t* row = made->view.rowAt(y, 0);
            for (std::size_t i = 0; i < std::size_t(Size) * 3; ++i)
                row[i] = std::uint8_t(random());
        }
        return made;
    }();
    return *planes;
}

const CPUAlignedRecycledPlanes& sourceFloat()
{
    static const CPUAlignedRecycledPlanes* const planes =
        ConvertToColorSpace(source8().view, CS_RGB_8u, CS_RGB_32f).release();
    return *planes;
}

double seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of three runs of the plain loop.
double loopSeconds(const std::function<void()>& loop)
{
    double best = 1e9;
    for (int i = 0; i < 3; ++i)
        best = std::min(best, seconds(loop));
    return best;
}

void report(benchmark::State& state, double total, double loop, std::size_t bytesWritten)
{
    const double perIteration = total / double(state.iterations());
    state.counters["x_memcpy"] = perIteration / Tev::Bench::memcpySeconds(bytesWritten);
    state.counters["x_loop_speedup"] = loop / perIteration;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytesWritten));
}

void BM_CopyPixels(benchmark::State& state)
{
    const View& from = source8().view;
    CPUAlignedRecycledPlanes to;
    allocateRgb(to, 1, from.range);
    const std::size_t rowBytes = std::size_t(Size) * 3;
    const double loop = loopSeconds([&] {
        for (std::uint32_t y = 0; y < Size; ++y)
            std::memcpy(to.view.rowAt(y, 0), from.rowAt(y, 0), rowBytes);
        benchmark::ClobberMemory();
    });
    double total = 0;
    for (auto _ : state) {
        total += seconds([&] { to.view.copyPixels(from, false); });
        benchmark::ClobberMemory();
    }
    report(state, total, loop, rowBytes * Size);
}

void BM_ConvertRgb8ToFloat(benchmark::State& state)
{
    const View& from = source8().view;
    // Like the conversion, the loop writes a new image each time.
    const double loop = loopSeconds([&] {
        CPUAlignedRecycledPlanes to;
        allocateRgb(to, 4, SampleRange::forFloat32());
        Bench::plainRgb8ToFloat(from, to.view);
        benchmark::ClobberMemory();
    });
    double total = 0;
    for (auto _ : state) {
        total += seconds([&] {
            const PlanesUPtr result = ConvertToColorSpace(from, CS_RGB_8u, CS_RGB_32f);
            benchmark::DoNotOptimize(result.get());
        });
    }
    report(state, total, loop, std::size_t(Size) * Size * 12);
}

void BM_ConvertFloatToRgb8(benchmark::State& state)
{
    const View& from = sourceFloat().view;
    const double loop = loopSeconds([&] {
        CPUAlignedRecycledPlanes to;
        allocateRgb(to, 1, SampleRange::forInteger(255));
        Bench::plainFloatToRgb8(from, to.view);
        benchmark::ClobberMemory();
    });
    double total = 0;
    for (auto _ : state) {
        total += seconds([&] {
            const PlanesUPtr result = ConvertToColorSpace(from, CS_RGB_32f, CS_RGB_8u);
            benchmark::DoNotOptimize(result.get());
        });
    }
    report(state, total, loop, std::size_t(Size) * Size * 3);
}

// The plain loops of the two conversions, one after the other.
void loopRoundTrip(const View& from)
{
    CPUAlignedRecycledPlanes wide;
    allocateRgb(wide, 4, SampleRange::forFloat32());
    Bench::plainRgb8ToFloat(from, wide.view);
    CPUAlignedRecycledPlanes narrow;
    allocateRgb(narrow, 1, SampleRange::forInteger(255));
    Bench::plainFloatToRgb8(wide.view, narrow.view);
    benchmark::DoNotOptimize(narrow.view.rowAt(0, 0));
    benchmark::ClobberMemory();
}

void BM_RoundTripPairs(benchmark::State& state)
{
    const View& from = source8().view;
    std::vector<double> speedUps;
    double total = 0;
    for (auto _ : state) {
        const double loop = seconds([&] { loopRoundTrip(from); });
        const double ours = seconds([&] {
            const PlanesUPtr wide = ConvertToColorSpace(from, CS_RGB_8u, CS_RGB_32f);
            const PlanesUPtr narrow = ConvertToColorSpace(wide->view, CS_RGB_32f, CS_RGB_8u);
            benchmark::DoNotOptimize(narrow.get());
        });
        total += ours;
        speedUps.push_back(loop / ours);
    }
    std::sort(speedUps.begin(), speedUps.end());
    const double median = speedUps[speedUps.size() / 2];
    state.counters["median_x_loop_speedup"] = median;
    std::printf("round trip RGB8 -> float -> RGB8 at %u x %u: %zu pairs, median speed-up over the loop %.2f\n", Size,
                Size, speedUps.size(), median);
}

} // namespace

BENCHMARK(BM_RoundTripPairs)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_CopyPixels)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ConvertRgb8ToFloat)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConvertFloatToRgb8)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();

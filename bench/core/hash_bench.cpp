// Content-hash throughput against memcpy of the same buffer.
#include "core/files/FileUtils.h"
#include "core/files/MurmurHash3.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Times a plain copy and two hash calls over equally built buffers, each reporting bytes per
// second so that the figures compare directly. Buffers are prepared before the measured loops, and
// the benchmark argument is their size in bytes.
std::vector<char> makeBuffer(size_t size)
{
    std::vector<char> buffer(size);
    // i * 131 alone would repeat every 256 bytes; the shifted term changes the pattern every 2048,
    // so byte 2048 is 1 where byte 0 is 0.
    for (size_t i = 0; i < size; ++i)
        buffer[i] = char(i * 131 + (i >> 11));
    return buffer;
}

void BM_Memcpy(benchmark::State& state)
{
    const auto source = makeBuffer(size_t(state.range(0)));
    std::vector<char> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        // Makes the compiler treat the copied bytes as read, so it can't drop the copy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_MurmurHash3_x64_128(benchmark::State& state)
{
    const auto source = makeBuffer(size_t(state.range(0)));
    uint8_t out[16];
    for (auto _ : state) {
        Tev::CrucBase::FileUtils::MurmurHash3_x64_128(source.data(), int(source.size()), 0, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_HashBytes(benchmark::State& state)
{
    const auto source = makeBuffer(size_t(state.range(0)));
    // Copies the buffer once, outside the measured loop.
    const QByteArray bytes(source.data(), int(source.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(Tev::CrucBase::FileUtils::hashBytes(bytes));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

} // namespace

BENCHMARK(BM_Memcpy)->Arg(1 << 20)->Arg(64 << 20);
BENCHMARK(BM_MurmurHash3_x64_128)->Arg(1 << 20)->Arg(64 << 20);
BENCHMARK(BM_HashBytes)->Arg(1 << 20)->Arg(64 << 20);
BENCHMARK_MAIN();

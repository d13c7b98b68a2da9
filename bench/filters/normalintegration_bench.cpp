// "Normal to Height" on 2048² and 4096² normal maps, each as a ratio to the
// Poisson solve of the same size alone (border values and right-hand side
// ready, the sine-transform solve only).
#include "filters/normalintegration/NormalIntegrationFilter.h"

#include "poisson/Poisson.h"

#include "image/core/Surface.h"
#include "renderablebase/CrucSurface.h"
#include "renderablebase/WorkflowChannel.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

const double kPi = std::acos(-1.0);

// Looks the usage up by its resolved name among the built-in channels; when none is called
// "normal", the caller gets a default-constructed usage.
Tev::RenderableBase::Usage normalUsage()
{
    for (const Tev::RenderableBase::WorkflowChannel& channel : Tev::RenderableBase::builtInUsages())
        if (channel.usage().resolvedName() == QLatin1String("normal"))
            return channel.usage();
    return {};
}

// The unit normals of rolling hills, three signed floats a pixel.
Tev::RenderableBase::CrucSurfaceSPtr hillsNormalMap(uint32_t side)
{
    Tev::Surfaces::Surface surface;
    surface.allocate(Tev::Surfaces::SurfaceDescription(side, side, Tev::Surfaces::PF_RGB32F));
    for (uint32_t j = 0; j < side; ++j) {
        float* row = reinterpret_cast<float*>(surface.row(j));
        for (uint32_t k = 0; k < side; ++k) {
            // Across the map x runs through three full periods and y through two, whatever the
            // side, so a larger map shows the same hills in more pixels.
            const double x = 6.0 * kPi * k / side, y = 4.0 * kPi * j / side;
            const double dx = 0.8 * std::cos(x) * std::sin(y), dy = 0.8 * std::sin(x) * std::cos(y);
            const double length = std::sqrt(dx * dx + dy * dy + 1.0);
            // The normal is (-dx, -dy, 1) scaled to unit length. In column 0 of row side / 8, x =
            // 0 and y = pi / 2, so dx = 0.8, dy = 0, the length is about 1.281 and the pixel is
            // about (-0.625, 0, 0.781).
            row[3 * k] = float(-dx / length);
            row[3 * k + 1] = float(-dy / length);
            row[3 * k + 2] = float(1.0 / length);
        }
    }
    return std::make_shared<Tev::RenderableBase::CrucSurface>(std::move(surface), normalUsage(), 3, false);
}

void BM_NormalToHeight(benchmark::State& state)
{
    const auto side = uint32_t(state.range(0));
    // The map is built ahead of the loop, so its cost stays out of the measured time.
    const Tev::RenderableBase::Results inputs{{Tev::Filters::NormalIntegrationFilter::NormalInputUid, hillsNormalMap(side)}};
    Tev::Filters::NormalIntegrationFilter filter;
    for (auto _ : state) {
        Tev::RenderableBase::Results results = filter.compute(inputs);
        if (results.size() != 1) {
            state.SkipWithError("the map was not integrated");
            return;
        }
        benchmark::DoNotOptimize(results);
    }
}

void BM_PoissonSolve(benchmark::State& state)
{
    const auto side = int(state.range(0));
    std::vector<float> problem(std::size_t(side) * std::size_t(side));
    for (int j = 0; j < side; ++j)
        for (int k = 0; k < side; ++k)
            problem[std::size_t(j) * std::size_t(side) + std::size_t(k)] = float(std::sin(0.01 * k) * std::cos(0.02 * j));
    std::vector<float> grid(problem.size());
    for (auto _ : state) {
        // The solve works in place and leaves its result in the grid, so the problem is copied
        // back before each run, with the clock stopped. The sizes match, so the copy reuses the
        // grid's memory.
        state.PauseTiming();
        grid = problem;
        state.ResumeTiming();
        Tev::Poisson::solveDirichlet(grid.data(), side, side, side);
        benchmark::DoNotOptimize(grid.data());
    }
}

// Keeps each run's time per iteration for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // The key is made of the function name and the argument alone, such as
        // "BM_PoissonSolve/2048", because the full benchmark name also carries the minimum time
        // and the real-time suffix. A later run with the same key replaces the earlier one.
        for (const Run& run : runs)
            times[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

} // namespace

BENCHMARK(BM_NormalToHeight)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
// The sizes and the unit must match those of the filter benchmark: main pairs the two by size and
// divides the times as they are.
BENCHMARK(BM_PoissonSolve)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* side : {"2048", "4096"}) {
        const auto filter = reporter.times.find(std::string("BM_NormalToHeight/") + side);
        const auto solve = reporter.times.find(std::string("BM_PoissonSolve/") + side);
        // A size is passed over when either benchmark didn't run, for instance because a
        // command-line filter left it out, or when the divisor isn't positive.
        if (filter == reporter.times.end() || solve == reporter.times.end() || solve->second <= 0)
            continue;
        std::printf("Normal to Height / Poisson solve at %s x %s = %.2fx (target: under 1.5x)\n", side, side,
                    filter->second / solve->second);
    }
    return 0;
}

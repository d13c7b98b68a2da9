// The de-lighting filter on a 2048² photo, as a ratio to the pipeline doing
// the same computation on the same image alone, taken pair by pair: network built, weights read,
// memory reserved, run and freed. Both read an all-zero weights file from a
// temporary model folder.
#include "plugin/UnshaderFilter.h"

#include "pipeline/unshader_pipeline.h"

#include "image/core/Surface.h"
#include "renderablebase/CrucSurface.h"
#include "renderablebase/Usage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int side = 2048;

cv::Mat photoPixels()
{
    const cv::Mat loaded = cv::imread(TEV_TEST_DATA_DIR "/unshader/portrait.jpg", cv::IMREAD_COLOR);
    cv::Mat rgb;
    cv::cvtColor(loaded, rgb, cv::COLOR_BGR2RGB);
    cv::Mat sized;
    cv::resize(rgb, sized, cv::Size(side, side), 0, 0, cv::INTER_CUBIC);
    return sized;
}

// The default model folder on a temporary folder, with sparse all-zero weights.
class ZeroWeights {
public:
    ZeroWeights()
    {
        ::setenv("XDG_DATA_HOME", QFile::encodeName(m_home.path()).constData(), 1);
        QDir().mkpath(m_home.path() + "/unshader/parameters");
        path = QFile::encodeName(m_home.path() + "/unshader/parameters/data").toStdString();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            if (::ftruncate(fd, off_t(124401865) * 4) != 0)
                path.clear();
            ::close(fd);
        }
    }
    std::string path;

private:
    QTemporaryDir m_home;
};

ZeroWeights& weights()
{
    static ZeroWeights instance;
    return instance;
}

// The filter's computation of the photo, and the pipeline's on the same pixels.
class Pair {
public:
    Pair() : m_filter(baseColor(), 1)
    {
        const cv::Mat pixels = photoPixels();
        Tev::Surfaces::Surface surface;
        surface.allocate(Tev::Surfaces::SurfaceDescription(side, side, Tev::Surfaces::PF_RGB8));
        for (int y = 0; y < side; ++y)
            std::memcpy(surface.row(uint32_t(y)), pixels.ptr(y), std::size_t(side) * 3);
        m_inputs = {{0, std::make_shared<Tev::RenderableBase::CrucSurface>(std::move(surface), baseColor(), 1, false)}};
        pixels.convertTo(m_input, CV_32FC3, 1.0 / 255.0);
    }

    bool runFilter()
    {
        const Tev::RenderableBase::Results results = m_filter.compute(m_inputs);
        benchmark::DoNotOptimize(results);
        return results.size() == 1;
    }
    bool runPipeline()
    {
        UnshaderPipeline pipeline(2);
        cv::Mat output;
        const bool ok = pipeline.buildNetwork(weights().path).isOk() && pipeline.loadWeights().isOk() &&
                        pipeline.reserveMemory().isOk() && pipeline.run(m_input, output).isOk() &&
                        pipeline.freeMemory().isOk();
        benchmark::DoNotOptimize(output.data);
        return ok;
    }

private:
    static Tev::RenderableBase::Usage baseColor() { return Tev::RenderableBase::Usage("", "", "", 1); }

    Tev::Filters::UnshaderFilter m_filter;
    Tev::RenderableBase::Results m_inputs;
    cv::Mat m_input;
};

double seconds(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Filter then pipeline, pair after pair, so that both meet the same load; the
// ratio is the median of the pairs' ratios.
void BM_UnshaderFilterAgainstPipeline(benchmark::State& state)
{
    Pair pair;
    std::vector<double> ratios;
    double filterTotal = 0.0;
    double pipelineTotal = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const bool filtered = pair.runFilter();
        const double filter = seconds(start);
        start = std::chrono::steady_clock::now();
        const bool piped = pair.runPipeline();
        const double pipeline = seconds(start);
        if (!filtered || !piped) {
            state.SkipWithError(filtered ? "the pipeline failed" : "the photo was not de-lit");
            return;
        }
        state.SetIterationTime(filter);
        filterTotal += filter;
        pipelineTotal += pipeline;
        ratios.push_back(filter / pipeline);
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios.size() % 2 ? ratios[ratios.size() / 2]
                                            : 0.5 * (ratios[ratios.size() / 2 - 1] + ratios[ratios.size() / 2]);
    state.counters["filter_s"] = benchmark::Counter(filterTotal, benchmark::Counter::kAvgIterations);
    state.counters["pipeline_s"] = benchmark::Counter(pipelineTotal, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = median; // target: under 1.1
}

} // namespace

BENCHMARK(BM_UnshaderFilterAgainstPipeline)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    weights();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

// The de-lighting filter on a 2048² photo, as a ratio to the pipeline doing
// the same computation on the same image alone: network built, weights read,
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

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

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

void BM_UnshaderFilter(benchmark::State& state)
{
    const cv::Mat pixels = photoPixels();
    Tev::Surfaces::Surface surface;
    surface.allocate(Tev::Surfaces::SurfaceDescription(side, side, Tev::Surfaces::PF_RGB8));
    for (int y = 0; y < side; ++y)
        std::memcpy(surface.row(uint32_t(y)), pixels.ptr(y), std::size_t(side) * 3);
    const Tev::RenderableBase::Usage baseColor("", "", "", 1);
    const Tev::RenderableBase::Results inputs{
        {0, std::make_shared<Tev::RenderableBase::CrucSurface>(std::move(surface), baseColor, 1, false)}};
    Tev::Filters::UnshaderFilter filter(baseColor, 1);
    for (auto _ : state) {
        const Tev::RenderableBase::Results results = filter.compute(inputs);
        if (results.size() != 1)
            state.SkipWithError("the photo was not de-lit");
        benchmark::DoNotOptimize(results);
    }
}

void BM_UnshaderPipeline(benchmark::State& state)
{
    cv::Mat input;
    photoPixels().convertTo(input, CV_32FC3, 1.0 / 255.0);
    for (auto _ : state) {
        UnshaderPipeline pipeline(2);
        cv::Mat output;
        const bool ok = pipeline.buildNetwork(weights().path).isOk() && pipeline.loadWeights().isOk() &&
                        pipeline.reserveMemory().isOk() && pipeline.run(input, output).isOk() &&
                        pipeline.freeMemory().isOk();
        if (!ok)
            state.SkipWithError("the pipeline failed");
        benchmark::DoNotOptimize(output.data);
    }
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            times[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

} // namespace

BENCHMARK(BM_UnshaderFilter)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnshaderPipeline)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    weights();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto filter = reporter.times.find("BM_UnshaderFilter");
    const auto pipeline = reporter.times.find("BM_UnshaderPipeline");
    if (filter != reporter.times.end() && pipeline != reporter.times.end() && pipeline->second > 0)
        std::printf("Unshader filter / pipeline at %d x %d = %.2fx (target: under 1.1x)\n", side, side,
                    filter->second / pipeline->second);
    return 0;
}

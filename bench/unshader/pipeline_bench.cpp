// A 2048 x 2048 photo through the de-lighting pipeline with two tiles per
// batch and random weights, and the reconstruction alone on maps of the same
// size; the network's share is the difference.
#include "poisson/Poisson.h"
#include "pipeline/unshader_pipeline.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int side = 2048;

cv::Mat photo()
{
    const cv::Mat loaded = cv::imread(TEV_UNSHADER_PHOTO, cv::IMREAD_COLOR);
    // Without a readable photo a uniform grey image stands in, so the benchmarks still run at full
    // size.
    if (loaded.empty()) {
        return cv::Mat(side, side, CV_32FC3, cv::Scalar::all(0.5));
    }
    cv::Mat image;
    // The photo is stretched to the square whatever its proportions. Resizing while the pixels are
    // still 8-bit clips the overshoot of cubic interpolation, so the floats made below stay within
    // 0 to 1.
    cv::resize(loaded, image, cv::Size(side, side), 0, 0, cv::INTER_CUBIC);
    image.convertTo(image, CV_32FC3, 1.0 / 255.0);
    return image;
}

// Small random weights: large enough to keep every layer busy, small enough to stay finite.
class RandomWeightsFile {
public:
    RandomWeightsFile()
        : m_path("/tmp/unshader-bench-weights-" + std::to_string(::getpid()) + ".bin")
    {
        std::ofstream file(m_path, std::ios::binary);
        // The fixed seed gives the same weights on every run, so timings can be compared.
        std::mt19937 generator(7);
        std::uniform_real_distribution<float> value(-0.02f, 0.02f);
        std::vector<float> chunk(1 << 20);
        // Writing in chunks of 1,048,576 floats keeps memory at 4 MiB however large the network
        // is; the last chunk is cut to what remains.
        for (std::uint64_t start = 0; start < networkParameterCount; start += chunk.size()) {
            const std::uint64_t count = std::min<std::uint64_t>(chunk.size(), networkParameterCount - start);
            for (std::uint64_t i = 0; i < count; ++i) {
                chunk[i] = value(generator);
            }
            file.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(count * sizeof(float)));
        }
    }
    ~RandomWeightsFile() { std::remove(m_path.c_str()); }
    // A copy would delete the same file a second time, possibly while the other object still needs
    // it.
    RandomWeightsFile(const RandomWeightsFile&) = delete;
    RandomWeightsFile& operator=(const RandomWeightsFile&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

void BM_PipelineRun(benchmark::State& state)
{
    const RandomWeightsFile weights;
    UnshaderPipeline pipeline(2);
    // The steps run in this order and stop at the first failure. They come before the loop, so
    // preparing the network is not timed.
    if (!pipeline.buildNetwork(weights.path()).isOk() || !pipeline.loadWeights().isOk()
        || !pipeline.reserveMemory().isOk()) {
        state.SkipWithError("the network could not be prepared");
        return;
    }
    const cv::Mat input = photo();
    cv::Mat output;
    for (auto _ : state) {
        if (!pipeline.run(input, output).isOk()) {
            state.SkipWithError("the run failed");
            return;
        }
        benchmark::DoNotOptimize(output.data);
    }
    pipeline.freeMemory();
}

void BM_Reconstruction(benchmark::State& state)
{
    const cv::Mat input = photo();
    cv::Mat gx(side, side, CV_32FC3), gy(side, side, CV_32FC3);
    cv::Sobel(input, gx, CV_32F, 1, 0);
    cv::Sobel(input, gy, CV_32F, 0, 1);
    for (auto _ : state) {
        // The reconstruction gets a fresh copy each time, so every iteration starts from the same
        // pixels; the copying counts in the time.
        cv::Mat prediction = input.clone();
        reconstructImage(prediction, gx, gy, side, side, 3);
        benchmark::DoNotOptimize(prediction.data);
    }
}

} // namespace

// Wall-clock time is reported, so work done on other threads is not left out.
BENCHMARK(BM_PipelineRun)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Reconstruction)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_MAIN();

// The engine's blur and blend node passes over a 2048 x 2048 four-channel
// float image on the current OpenGL driver (surfaceless EGL; set
// LIBGL_ALWAYS_SOFTWARE=1 for the software rasteriser), each against the same
// filter done by OpenCV on one thread. Every iteration runs the engine and
// then OpenCV on the same data; the counters give both times per run and
// their ratio (engine / OpenCV). The blur runs as one node pass (radii 2 to
// 64), as that pass kept on its drawn form, as a linked graph that a handle
// renders from a host image to a delivered output, and as the CPU box blur
// alone on one thread.
// Run by hand: LIBGL_ALWAYS_SOFTWARE=1 engine_blur_bench

#include "BenchGlContext.h"
#include "BinaryBuilder.h"

#include "engine/handle/command_queue.h"
#include "engine/handle/engine_context.h"
#include "engine/handle/engine_handle.h"
#include "engine/gl/box_blur_cpu.h"
#include "engine/handle/render_loop.h"
#include "engine/passes/blend_pass.h"
#include "engine/passes/node_pass.h"
#include "engine/passes/transform_passes.h"

#include <benchmark/benchmark.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr unsigned log2Size = 11;
constexpr int side = 1 << log2Size;

using EngineBench::makeContextCurrent;
using EngineBench::seconds;

// One engine context and two uploaded images shared by every benchmark.
struct Setup {
    engine_context* context = nullptr;
    cv::Mat foreground = cv::Mat(side, side, CV_32FC4);
    cv::Mat background = cv::Mat(side, side, CV_32FC4);
    sorbex::texture_view* foregroundView = nullptr;
    sorbex::texture_view* backgroundView = nullptr;

    Setup()
    {
        if (!makeContextCurrent()) {
            std::fprintf(stderr, "no surfaceless OpenGL 3.3 context\n");
            std::exit(1);
        }
        static int device = 1;
        if (sorbex::context_init(&context, &device, 0x10009, -1) != 0) {
            std::fprintf(stderr, "engine context set-up failed\n");
            std::exit(1);
        }
        cv::setNumThreads(1);
        cv::randu(foreground, 0.0, 1.0);
        cv::randu(background, 0.0, 1.0);
        sorbex::pixel_region region;
        region.log2_width = region.log2_height = uint8_t(log2Size);
        region.format = sorbex::format_rgba32f;
        region.row_pitch = size_t(side) * 16;
        foregroundView = sorbex::texture_upload(context->gl.render, 0x42, foreground.data, region, 15);
        backgroundView = sorbex::texture_upload(context->gl.render, 0x42, background.data, region, 15);
        if (!foregroundView || !backgroundView) {
            std::fprintf(stderr, "upload failed\n");
            std::exit(1);
        }
        std::printf("renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    }
};

Setup& setup()
{
    static Setup instance;
    return instance;
}

// Runs one node pass over the given inputs, waits for the driver and drops
// the result; false when the pass gives nothing.
bool runPass(const uint8_t* record, sorbex::texture_view* first, sorbex::texture_view* second)
{
    Setup& s = setup();
    sorbex::scheduler_node node;
    node.params = const_cast<uint8_t*>(record);
    node.inputs[0] = {sorbex::input_slot_result, 0, first};
    if (second)
        node.inputs[1] = {sorbex::input_slot_result, 1, second};
    sorbex::node_result result;
    sorbex::node_pass_state state{s.context, nullptr, &result};
    sorbex::run_node_pass(state, node, 0);
    glFinish();
    if (!result.view)
        return false;
    sorbex::texture_pool_release(*s.context->gl.render.textures, result.view);
    return true;
}

void report(benchmark::State& state, double engine, double reference)
{
    const double n = double(state.iterations());
    state.counters["engine_ms"] = engine / n * 1e3;
    state.counters["opencv_ms"] = reference / n * 1e3;
    state.counters["ratio"] = engine / reference;
}

// Blur radius in pixels, the same along x and y: radius = intensity x 8 - 0.5
// on a 2048-pixel side. `drawn` keeps the blur on the GPU path even where the
// driver rasterises on the processor, for comparison.
void blurAgainstOpenCv(benchmark::State& state, bool drawn)
{
    Setup& s = setup();
    bool& onCpu = s.context->gl.render.cpu_rasteriser;
    const bool software = onCpu;
    onCpu = software && !drawn;
    const float radius = float(state.range(0)) / 10.0f;
    sorbex::blur_record record;
    record.header.kind = 21;
    record.header.size = uint8_t(log2Size << 4 | log2Size);
    record.header.depth = 3;
    record.intensity = (radius + 0.5f) / 8.0f;
    // The OpenCV box closest in work: an odd window of 2 x ceil(r) + 1 with
    // repeated edge pixels, as the engine's clamped blur.
    const int window = 2 * int(std::ceil(radius)) + 1;
    cv::Mat out;
    if (!runPass(reinterpret_cast<const uint8_t*>(&record), s.foregroundView, nullptr)) {
        onCpu = software;
        state.SkipWithError("the blur pass gave no result");
        return;
    }
    double engine = 0, reference = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        runPass(reinterpret_cast<const uint8_t*>(&record), s.foregroundView, nullptr);
        engine += seconds(std::chrono::steady_clock::now() - start);
        start = std::chrono::steady_clock::now();
        cv::blur(s.foreground, out, cv::Size(window, window), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
        reference += seconds(std::chrono::steady_clock::now() - start);
    }
    onCpu = software;
    report(state, engine, reference);
}

void BM_BlurAgainstOpenCv(benchmark::State& state) { blurAgainstOpenCv(state, false); }
void BM_DrawnBlurAgainstOpenCv(benchmark::State& state) { blurAgainstOpenCv(state, true); }

// The processor time of the calling thread, in seconds.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// The engine's CPU box blur alone, on the calling thread only: the same
// work as one-thread OpenCV, whatever else the machine runs. Both sides are
// timed by the thread's processor time, which a busy machine leaves as it
// is (its wall time there counts the waits for a processor). Radius 16 is
// the integer box of OpenCV's window at radius 15.5 (33 pixels), which the
// engine weighs as 31 whole pixels and two halves.
void BM_CpuBoxBlurOneThreadAgainstOpenCv(benchmark::State& state)
{
    Setup& s = setup();
    const float radius = float(state.range(0)) / 10.0f;
    const int window = 2 * int(std::ceil(radius)) + 1;
    cv::Mat image, scratch(side, side, CV_32FC4), out;
    double engine = 0, reference = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.foreground.copyTo(image);
        state.ResumeTiming();
        double start = threadSeconds();
        const sorbex::float_plane plane{reinterpret_cast<float*>(image.data), uint32_t(side), uint32_t(side), 4};
        sorbex::separable_box_blur_cpu(s.context->pool, 1, plane, reinterpret_cast<float*>(scratch.data), radius,
                                       radius, false, false);
        benchmark::DoNotOptimize(image.data);
        engine += threadSeconds() - start;
        start = threadSeconds();
        cv::blur(s.foreground, out, cv::Size(window, window), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
        reference += threadSeconds() - start;
    }
    report(state, engine, reference);
}

SorbexImageInput g_lent{};

void lendSource(engine_handle*, void*, uint32_t, const void** value, uint32_t*) { *value = &g_lent; }

uint32_t floatWord(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The same blur as a linked graph: the host image, one blur node, one float
// output, rendered by the handle on this thread.
void BM_BlurGraphAgainstOpenCv(benchmark::State& state)
{
    Setup& s = setup();
    const float radius = float(state.range(0)) / 10.0f;
    Tev::Test::BinaryBuilder b;
    b.initialValues = {0, 0};
    Tev::Test::BinaryInput image;
    image.type = 5;
    image.valueSlot = 16;
    image.uid = 1;
    image.affected = {0};
    b.inputs.push_back(image);
    b.nodes.push_back({Tev::Test::nodeRecord(33, log2Size, log2Size, 0x08, 0xC0, {16}), {}, false});
    b.nodes.push_back(
        {Tev::Test::nodeRecord(21, log2Size, log2Size, 0x00, 0x0B, {0, floatWord((radius + 0.5f) / 8.0f)}), {0}, false});
    b.outputs.push_back({1, 64, 1, false, 5, 1});
    const Tev::Test::AlignedBytes bytes(b.build());
    engine_handle* handle = nullptr;
    if (sorbex::handle_init(s.context, &handle, bytes.data(), bytes.size(), nullptr) != 0) {
        state.SkipWithError("the graph did not link");
        return;
    }
    g_lent.textureName = s.foregroundView->texture->name;
    g_lent.platform = SORBEX_PLATFORM_OGL3;
    s.context->callbacks[9] = reinterpret_cast<sorbex_callback>(lendSource);
    auto render = [&] {
        uint32_t name = 0;
        const bool ok = sorbex::push_outputs(*handle, 0, nullptr, 0, nullptr) == 0 &&
                        sorbex::handle_start(*handle, 0) == 0 &&
                        sorbex::handle_get_outputs(*handle, 0, 0, 1, &name) == 0 && name;
        glFinish();
        GLuint texture = name;
        glDeleteTextures(1, &texture);
        return ok;
    };
    const int window = 2 * int(std::ceil(radius)) + 1;
    cv::Mat out;
    double engine = 0, reference = 0;
    bool ok = render();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        ok = ok && render();
        engine += seconds(std::chrono::steady_clock::now() - start);
        start = std::chrono::steady_clock::now();
        cv::blur(s.foreground, out, cv::Size(window, window), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
        reference += seconds(std::chrono::steady_clock::now() - start);
    }
    s.context->callbacks[9] = nullptr;
    sorbex::handle_release(handle);
    if (!ok) {
        state.SkipWithError("the graph gave no output");
        return;
    }
    report(state, engine, reference);
}

// Normal blend at half opacity, against a weighted sum of the two images,
// taken pair by pair; `drawn` runs the pass as for a driver that does not
// rasterise on the processor (every input filtered), for comparison. The
// ratio is the median of the pairs' ratios.
void blendAgainstOpenCv(benchmark::State& state, bool drawn)
{
    Setup& s = setup();
    bool& onCpu = s.context->gl.render.cpu_rasteriser;
    const bool software = onCpu;
    onCpu = software && !drawn;
    sorbex::blend_record record{};
    record.header.kind = 3;
    record.header.size = uint8_t(log2Size << 4 | log2Size);
    record.header.depth = 3;
    record.mode = 0;
    record.opacity = 0.5f;
    record.flags = uint8_t(1 << 5);
    cv::Mat out;
    if (!runPass(reinterpret_cast<const uint8_t*>(&record), s.foregroundView, s.backgroundView)) {
        onCpu = software;
        state.SkipWithError("the blend pass gave no result");
        return;
    }
    double engine = 0, reference = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        runPass(reinterpret_cast<const uint8_t*>(&record), s.foregroundView, s.backgroundView);
        const double ours = seconds(std::chrono::steady_clock::now() - start);
        start = std::chrono::steady_clock::now();
        cv::addWeighted(s.foreground, 0.5, s.background, 0.5, 0.0, out);
        benchmark::DoNotOptimize(out.data);
        const double theirs = seconds(std::chrono::steady_clock::now() - start);
        engine += ours;
        reference += theirs;
        ratios.push_back(ours / theirs);
    }
    onCpu = software;
    report(state, engine, reference);
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
    state.counters["median_ratio"] = median;
    std::printf("blend%s: %zu pairs, median ratio engine / cv::addWeighted %.2f\n", drawn ? " (drawn)" : "",
                ratios.size(), median);
}

void BM_BlendAgainstOpenCv(benchmark::State& state)
{
    blendAgainstOpenCv(state, false);
}

void BM_DrawnBlendAgainstOpenCv(benchmark::State& state)
{
    blendAgainstOpenCv(state, true);
}

} // namespace

// Radii in tenths of a pixel.
BENCHMARK(BM_BlurAgainstOpenCv)->Arg(20)->Arg(40)->Arg(155)->Arg(320)->Arg(640)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpuBoxBlurOneThreadAgainstOpenCv)->Arg(20)->Arg(155)->Arg(160)->Arg(640)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawnBlurAgainstOpenCv)->Arg(155)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlurGraphAgainstOpenCv)->Arg(155)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BlendAgainstOpenCv)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DrawnBlendAgainstOpenCv)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

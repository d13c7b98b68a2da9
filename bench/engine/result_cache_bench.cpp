// A 300-node graph in which one float input drives only the opacity of the
// last blend (256 x 256 RGBA float nodes), rendered again after each change
// of that input the way the framework asks: the change, the request, then
// the hinted input and output, then a start on this thread. With the hints
// the handle keeps what the next request reads and computes the blend alone;
// without them (the peer) every node is computed again. Prints the node
// passes of each re-render beside the time.
// Run by hand: engine_result_cache_bench [--benchmark_...]

#include "BenchGlContext.h"
#include "OpacityChainGraph.h"

#include "engine/handle/command_queue.h"
#include "engine/handle/engine_context.h"
#include "engine/handle/engine_handle.h"
#include "engine/handle/render_loop.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>

namespace {

constexpr uint32_t nodeCount = 300;
constexpr unsigned log2Size = 8;

engine_context* g_context = nullptr;
long g_passes = 0;

void countPass(engine_handle*, void*, uint32_t after, uint32_t)
{
    if (after)
        ++g_passes;
}

// One request of output 0, with or without the framework's hints; false when
// the output is not delivered.
bool request(engine_handle& h, bool hints)
{
    const uint32_t output = 0;
    if (sorbex::push_outputs(h, 0, &output, 1, nullptr) != 0)
        return false;
    if (hints && (sorbex::push_set_input(h, SORBEX_HINT, 0, SORBEX_TYPE_FLOAT, nullptr, nullptr) != 0 ||
                  sorbex::push_outputs(h, SORBEX_HINT, &output, 1, nullptr) != 0))
        return false;
    uint32_t name = 0;
    if (sorbex::handle_start(h, 0) != 0 || sorbex::handle_get_outputs(h, 0, 0, 1, &name) != 0 || !name)
        return false;
    glFinish();
    GLuint texture = name;
    glDeleteTextures(1, &texture);
    return true;
}

void OpacityChangeOnTheLastBlend(benchmark::State& state)
{
    const bool hints = state.range(0) != 0;
    const Tev::Test::AlignedBytes bytes(Tev::Test::opacityChainGraph(nodeCount, log2Size).build());
    engine_handle* h = nullptr;
    if (sorbex::handle_init(g_context, &h, bytes.data(), bytes.size(), nullptr) != 0) {
        state.SkipWithError("the graph does not load");
        return;
    }
    g_context->callbacks[12] = reinterpret_cast<sorbex_callback>(countPass);
    if (!request(*h, hints)) {
        state.SkipWithError("the first render delivers no output");
        sorbex::handle_release(h);
        return;
    }
    float opacity = 0.5f;
    g_passes = 0;
    long renders = 0;
    for (auto _ : state) {
        opacity = opacity > 0.9f ? 0.1f : opacity + 0.01f;
        if (sorbex::push_set_input(*h, 0, 0, SORBEX_TYPE_FLOAT, &opacity, nullptr) != 0 || !request(*h, hints)) {
            state.SkipWithError("a re-render delivers no output");
            break;
        }
        ++renders;
    }
    g_context->callbacks[12] = nullptr;
    sorbex::handle_release(h);
    state.counters["passes"] = renders ? double(g_passes) / double(renders) : 0.0;
    state.SetLabel(hints ? "kept results; goal a few passes, about 20 ms"
                         : "peer: nothing kept, every node computed again");
}

BENCHMARK(OpacityChangeOnTheLastBlend)
    ->ArgName("hints")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    if (!EngineBench::makeContextCurrent()) {
        std::fprintf(stderr, "no surfaceless OpenGL 3.3 context\n");
        return 1;
    }
    static int device = 1;
    if (sorbex::context_init(&g_context, &device, 0x10009, -1) != 0) {
        std::fprintf(stderr, "engine context set-up failed\n");
        return 1;
    }
    std::printf("%u nodes of %u x %u RGBA float on %s\n", nodeCount, 1u << log2Size, 1u << log2Size,
                reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sorbex::context_release(g_context);
    return 0;
}

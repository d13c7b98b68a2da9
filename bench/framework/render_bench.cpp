// Times the road of one render through the engine framework on llvmpipe:
// from a cooked archive in memory (a 50-node graph of a 2048x2048 pattern
// bitmap, levels driven by a graph input, then uniform colours blended over
// it) to its first rendered 2048x2048 output, and the re-render after one
// tweak of the input. The renderer's loop runs on a host thread holding a
// headless OpenGL context; each time ends when outputComputed has seen the
// output and the GL work is finished.
// Run by hand: framework_render_bench [iterations]

#include "AssemblyBuilder.h"
#include "GraphKit.h"

#include "bench/engine/BenchGlContext.h"
#include "bytecode/ProgramWriter.h"
#include "nimbra/instances/GraphInstance.h"
#include "nimbra/instances/InputInstanceNumerical.h"
#include "nimbra/linking/LinkerLibrary.h"
#include "nimbra/description/PackageDesc.h"
#include "nimbra/rendering/RenderCallbacks.h"
#include "nimbra/rendering/Renderer.h"

#include <epoxy/gl.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace LinkerTest;
using Clock = std::chrono::steady_clock;

namespace {

// The output in the description below repeats this size as 2048 in plain text, so the two must
// change together.
constexpr unsigned kLog2Size = 11;
constexpr unsigned kNodes = 50;

// The uids tie this text to the assembly built in archive(): 100 is its output and 3 its float
// input, whose default of 0.1 is also the initial value there.
const char kDescription[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<vgrdescription formatversion="2.1" asmuid="1592590338" content="full">
	<graphs count="1">
		<graph pkgurl="pkg://bench/chain" label="Chain">
			<outputs count="1">
				<output uid="100" identifier="basecolor" type="5" format="0" width="2048" height="2048" mipmaps="1">
					<outputgui label="Base Color"><channels/></outputgui>
				</output>
			</outputs>
			<inputs count="1">
				<input uid="3" identifier="low" type="0" default="0.1" alteroutputs="100" alternodes="0">
					<inputgui widget="slider" label="Low"><guislider min="0" max="0.5"/></inputgui>
				</input>
			</inputs>
		</graph>
	</graphs>
</vgrdescription>
)";

// Builds the graph as a single chain in which previous is the index of its current end. The levels
// node comes second, so a change of the input reaches every blend after it, while the uniform
// colours don't depend on it.
std::string archive()
{
    AssemblyBuilder b;
    float low = 0.1f;
    std::uint32_t bits;
    std::memcpy(&bits, &low, 4);
    b.inputs.push_back({3, 0, {bits}});
    std::uint32_t previous = b.addNode(bitmapNode(patternPixels(kLog2Size), kLog2Size));
    Tev::Test::ProgramWriter program;
    const std::uint16_t value = program.input(3, 4);
    // The one float input fills all four components, so the slider moves every channel alike.
    program.emit(15, 7, {value, value, value, value});
    // The second word holds five two-bit fields, 2 then 1, 1, 1, 1. They go with the items that
    // follow: one parameter computed by the program, then four constants of four floats each.
    std::vector<Item> levels = {word(recordHeader(31, kLog2Size, kLog2Size)),
                                word(2u | 1u << 2 | 1u << 4 | 1u << 6 | 1u << 8), word(previous),
                                LinkerTest::program(program.bytes())};
    for (float v : {0.9f, 0.5f, 0.05f, 0.95f})
        for (int k = 0; k < 4; ++k)
            levels.push_back(floatWord(v));
    previous = b.addNode(levels);
    // Each round adds a colour and a blend. With 50 nodes, i runs over 2, 4, ... 48, which is 24
    // rounds: 48 nodes on top of the bitmap and the levels. The shade climbs from 0.32 to 0.78, so
    // no two colours are equal.
    for (unsigned i = 2; i + 1 < kNodes; i += 2) {
        const float shade = 0.3f + 0.01f * float(i);
        const std::uint32_t colour = b.addNode(uniformNode({shade, 1.0f - shade, 0.5f, 1.0f}, kLog2Size));
        previous = b.addNode(blendNode(previous, colour, kLog2Size, i % 4 == 0 ? 3 : 0, 0.2f));
    }
    b.outputs.push_back({100, 0x01, previous});
    return cookedArchive(b.build(), kDescription);
}

// The render thread: the headless context current, the renderer's loop run
// whenever it asks, the moment each output arrived recorded.
class Host : public Nimbra::RenderCallbacks {
public:
    Host()
        : m_thread([this] { serve(); })
    {
    }
    // Requests still queued are run before the thread ends, because serve() returns only once the
    // queue is empty. The join keeps the members alive until then.
    ~Host() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    // Only queues the call and returns at once; the function itself runs later on the host thread,
    // where the context is current.
    bool runRenderProcess(RenderFunction function, void* parameter) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back({function, parameter});
        }
        m_changed.notify_all();
        return true;
    }

    void outputComputed(std::uint32_t, std::uintptr_t, const Nimbra::GraphInstance*,
                        Nimbra::OutputInstance* output) override
    {
        // Takes the result over from the output instance. It is declared before the lock, so it is
        // destroyed after the mutex has been released.
        Nimbra::RenderResultPtr result(output->grabResult());
        // The wait comes before the time is taken, so the GPU work counts, and before the lock, so
        // nobody is blocked meanwhile.
        glFinish();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_arrived = Clock::now();
        ++m_outputs;
        m_changed.notify_all();
    }

    // The moment the output count reached `count`.
    Clock::time_point waitFor(int count)
    {
        // An output that arrived before the call satisfies the condition at once. The time
        // returned is that of the latest output, which is the one counted as long as no further
        // render is asked for before this returns.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_outputs >= count; });
        return m_arrived;
    }

    // Waits for the attempt, not for its success, so a thread without a context wakes the caller
    // too and yields false.
    bool contextReady()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_started; });
        return m_contextOk;
    }

private:
    struct Request {
        RenderFunction function;
        void* parameter;
    };

    void serve()
    {
        // An OpenGL context is current for one thread only, so it has to be made current here and
        // not in the constructor.
        const bool ok = EngineBench::makeContextCurrent();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_contextOk = ok;
        m_started = true;
        m_changed.notify_all();
        for (;;) {
            m_changed.wait(lock, [&] { return m_quit || !m_requests.empty(); });
            if (m_requests.empty())
                return;
            const Request request = m_requests.front();
            m_requests.pop_front();
            // The mutex must be free while the renderer's function runs: outputComputed and
            // runRenderProcess lock it too, and it isn't recursive.
            lock.unlock();
            request.function(request.parameter);
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Request> m_requests;
    Clock::time_point m_arrived;
    int m_outputs = 0;
    bool m_started = false;
    bool m_contextOk = false;
    bool m_quit = false;
    // Declared last because members are constructed in this order: the thread starts using the
    // mutex, the queue and the flags right away.
    std::thread m_thread;
};

// Sorts its own copy, so the caller's list keeps its order. For an even count it takes the upper
// middle value: 4, 1, 3, 2 gives 3. The list must not be empty, which the minimum of one iteration
// ensures.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    Nimbra::Details::LinkerLibrary linker;
    if (!linker.load((std::string(TEV_BINARY_DIR) + "/bin/libsorbex_linker.so").c_str())) {
        std::fprintf(stderr, "linker: %s\n", linker.errorText().c_str());
        return 1;
    }
    Nimbra::Details::setLinkerApi(&linker.api());
    void* engine = dlopen((std::string(TEV_BINARY_DIR) + "/bin/libsorbex_ogl3.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!engine) {
        std::fprintf(stderr, "engine: %s\n", dlerror());
        return 1;
    }
    const std::string bytes = archive();
    std::printf("cooked archive: %zu bytes, %u nodes, %ux%u output\n", bytes.size(), kNodes, 1u << kLog2Size,
                1u << kLog2Size);

    std::vector<double> firsts, tweaks;
    for (int iteration = 0; iteration < iterations; ++iteration) {
        // A new thread and context for every iteration, made ready before the clock starts, so
        // context creation isn't part of the first time.
        Host host;
        if (!host.contextReady()) {
            std::fprintf(stderr, "no headless OpenGL 3.3 context\n");
            return 1;
        }
        // The first time covers reading the package, creating the instance and the renderer, and
        // the render itself.
        const Clock::time_point start = Clock::now();
        Nimbra::PackageDesc package(bytes.data(), bytes.size(), Nimbra::PackageOptions());
        if (package.graphs.empty()) {
            std::fprintf(stderr, "the package was not read\n");
            return 1;
        }
        Nimbra::GraphInstance instance(package.graphs[0]);
        auto renderer = std::make_unique<Nimbra::Renderer>(Nimbra::RenderOptions{1u << 30, 8, 15}, engine);
        renderer->setRenderCallbacks(&host);
        renderer->push(&instance);
        renderer->run(Nimbra::Renderer::RunAsync, 0);
        firsts.push_back(std::chrono::duration<double>(host.waitFor(1) - start).count());
        // Lets the first run end completely before the input is touched, so none of it falls into
        // the second time.
        renderer->wait();

        auto& low = dynamic_cast<Nimbra::InputInstanceNumerical<float>&>(*instance.inputByUid(3));
        const Clock::time_point tweak = Clock::now();
        // Starts at 0.2, away from the default of 0.1 that the first render used, so the input
        // really changes.
        low.setValue(0.2f + 0.01f * float(iteration));
        renderer->push(&instance);
        renderer->run(Nimbra::Renderer::RunAsync | Nimbra::Renderer::RunRequeueBefore, 0);
        // Outputs are counted over the life of the host, and the first render has already brought
        // the count to 1, so the re-render is the second.
        tweaks.push_back(std::chrono::duration<double>(host.waitFor(2) - tweak).count());
        renderer->wait();
        // The renderer goes first, while the instance it was given and the host serving its
        // callbacks still exist.
        renderer.reset();
    }
    std::printf("archive -> first output: median %.1f ms, best %.1f ms\n", median(firsts) * 1e3,
                *std::min_element(firsts.begin(), firsts.end()) * 1e3);
    std::printf("one tweak -> output:     median %.1f ms, best %.1f ms\n", median(tweaks) * 1e3,
                *std::min_element(tweaks.begin(), tweaks.end()) * 1e3);
    // The pointer refers to the local linker object, so it is cleared before that object is
    // destroyed.
    Nimbra::Details::setLinkerApi(nullptr);
    return 0;
}

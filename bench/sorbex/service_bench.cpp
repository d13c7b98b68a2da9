// Times the engine service against the bare engine framework on llvmpipe, on
// one cooked archive (a 50-node graph of a 2048x2048 pattern bitmap, levels
// driven by a graph input, then uniform colours blended over it): from the
// archive file to its first 2048x2048 output on the GPU engine (type 2), and
// the re-render after one tweak of the input, each as the ratio of the
// service's time to the framework's. The framework path is the one of the
// framework's own benchmark: a host thread with a headless context runs the
// renderer's loop. Run by hand under a display:
//   xvfb-run -a sorbex_service_bench [iterations]

#include "AssemblyBuilder.h"
#include "GraphKit.h"

#include "bench/engine/BenchGlContext.h"
#include "bytecode/ProgramWriter.h"
#include "nimbra/description/PackageDesc.h"
#include "nimbra/instances/GraphInstance.h"
#include "nimbra/instances/InputInstanceNumerical.h"
#include "nimbra/linking/LinkerLibrary.h"
#include "nimbra/rendering/RenderCallbacks.h"
#include "nimbra/rendering/Renderer.h"

#include "sorbex/Package.h"
#include "sorbex/Renderer.h"
#include "sorbex/Service.h"

#include "core/async/AsyncEventDispatcher.h"
#include "core/async/AsyncOperation.h"
#include "renderablebase/CrucSurfaceService.h"

#include "support/DisplayRequired.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>

#include <epoxy/gl.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// The tests' program writer has a method named like Qt's emit keyword, which
// this file does not use.
#undef emit

using namespace LinkerTest;
using Clock = std::chrono::steady_clock;

namespace {

// The side is 1 << 11 = 2048, which has to agree with the output's width and height in
// `kDescription`.
constexpr unsigned kLog2Size = 11;
// Counts the bitmap node, the levels node and 24 pairs of colour and blend: 2 + 24 * 2 = 50. The
// loop in `archive` relies on an even number.
constexpr unsigned kNodes = 50;
// Ties three places together: the input's uid in `kDescription`, the input the levels program
// reads, and the lookup when the value is tweaked.
constexpr uint32_t kLowUid = 3;

// The uids and the default must match what `archive` puts in the assembly: output 100, input 3 and
// the value 0.1.
const char kDescription[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<vgrdescription formatversion="2.1" asmuid="1592590338" content="full">
	<graphs count="1">
		<graph pkgurl="pkg://bench/chain" label="Chain">
			<outputs count="1">
				<output uid="100" identifier="basecolor" type="5" format="0" width="2048" height="2048" mipmaps="1">
					<outputgui label="Base Color"><channels><channel names="baseColor"/></channels></outputgui>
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

std::string archive()
{
    AssemblyBuilder b;
    float low = 0.1f;
    std::uint32_t bits;
    // The assembly takes the default as a 32-bit word, so the float's bit pattern is copied rather
    // than its value converted.
    std::memcpy(&bits, &low, 4);
    b.inputs.push_back({kLowUid, 0, {bits}});
    // `previous` holds the latest node of the chain, which the next node takes as its source.
    std::uint32_t previous = b.addNode(bitmapNode(patternPixels(kLog2Size), kLog2Size));
    Tev::Test::ProgramWriter program;
    const std::uint16_t value = program.input(kLowUid, 4);
    // The one scalar input is used for all four operands, so the four components get the same
    // value.
    program.emit(15, 7, {value, value, value, value});
    std::vector<Item> levels = {word(recordHeader(31, kLog2Size, kLog2Size)),
                                word(2u | 1u << 2 | 1u << 4 | 1u << 6 | 1u << 8), word(previous),
                                LinkerTest::program(program.bytes())};
    // Every value is written four times, once per component, which makes 16 floats in the order of
    // the list.
    for (float v : {0.9f, 0.5f, 0.05f, 0.95f})
        for (int k = 0; k < 4; ++k)
            levels.push_back(floatWord(v));
    previous = b.addNode(levels);
    // Each pass adds two nodes, with i running 2, 4, ... 48. Every blend takes the one before it
    // as a source, so a change of the input at the levels node reaches the output through all 24
    // blends, while the colour nodes do not depend on it.
    for (unsigned i = 2; i + 1 < kNodes; i += 2) {
        // The shade goes from 0.32 at i = 2 to 0.78 at i = 48, so no two colour nodes are alike.
        const float shade = 0.3f + 0.01f * float(i);
        const std::uint32_t colour = b.addNode(uniformNode({shade, 1.0f - shade, 0.5f, 1.0f}, kLog2Size));
        previous = b.addNode(blendNode(previous, colour, kLog2Size, i % 4 == 0 ? 3 : 0, 0.2f));
    }
    b.outputs.push_back({100, 0x01, previous});
    return cookedArchive(b.build(), kDescription);
}

// The framework path: a host thread with a headless context runs the loop.
class Host : public Nimbra::RenderCallbacks {
public:
    // The thread starts in the constructor and uses the other members at once. This works because
    // `m_thread` is declared last and the others are already initialised by then; keep it last.
    Host()
        : m_thread([this] { serve(); })
    {
    }
    ~Host() override
    {
        {
            // The flag is set under the mutex so that `serve` cannot miss the wake-up between
            // testing its condition and going to sleep. The join then waits until the requests
            // still queued have run.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    // Only queues the call and returns at once; `serve` runs it later on the thread that owns the
    // context. Whatever `parameter` points to must therefore live until then.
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
        Nimbra::RenderResultPtr result(output->grabResult());
        // GL commands may still be pending when the output is handed over. Finishing them before
        // the clock is read makes the time include the rendering itself. It is done before taking
        // the mutex, so waiting threads are not held up by it.
        glFinish();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_arrived = Clock::now();
        // The count runs over the host's whole life and is not reset between runs, so the first
        // render is awaited with 1 and the one after the tweak with 2.
        ++m_outputs;
        m_changed.notify_all();
    }
    Clock::time_point waitFor(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_outputs >= count; });
        // This is the moment the latest output arrived, taken on the host thread, so the time this
        // caller needs to wake up is not measured. It belongs to output `count` only if no further
        // one has been requested yet.
        return m_arrived;
    }
    bool contextReady()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Waits for the attempt, not for success: `m_started` is set either way, so a failed
        // context gives false instead of an endless wait.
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
        // A GL context is current on one thread only, so it has to be made here, on the thread
        // that will run the render functions.
        const bool ok = EngineBench::makeContextCurrent();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_contextOk = ok;
        m_started = true;
        m_changed.notify_all();
        for (;;) {
            m_changed.wait(lock, [&] { return m_quit || !m_requests.empty(); });
            // Waking with an empty queue means quit was asked for. Testing the queue rather than
            // the flag lets pending requests run before the thread ends.
            if (m_requests.empty())
                return;
            const Request request = m_requests.front();
            m_requests.pop_front();
            // The mutex is released during the call so that other threads can queue requests
            // meanwhile, and because `outputComputed` locks the same non-recursive mutex.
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
    std::thread m_thread;
};

double median(std::vector<double> values)
{
    // The vector is taken by value, so sorting leaves the caller's list in its order.
    std::sort(values.begin(), values.end());
    // For an even count this is the upper of the two middle values: with 4 entries, the third
    // smallest. The list must not be empty.
    return values[values.size() / 2];
}

double seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

QFile* readFile(const QString& path, QByteArray& bytes)
{
    // The caller owns the returned file. If it cannot be opened, `bytes` stays as it was.
    auto* file = new QFile(path);
    if (file->open(QIODevice::ReadOnly))
        bytes = file->readAll();
    return file;
}

// Waits on the UI thread, as the program's event loop does.
bool waitFor(const QFuture<Tev::RenderableBase::Results>& future)
{
    // Events are processed while waiting, so work posted to this thread can go on; blocking on the
    // future could stall it. The limit of 1 ms keeps the check for completion frequent.
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    // The order matters: the result is read only once the future is known to hold exactly one, and
    // its first entry only once the map is known not to be empty. That entry must also be
    // non-null.
    return !future.isCanceled() && future.resultCount() == 1 && !future.result().empty() &&
           future.result().begin()->second;
}

} // namespace

int main(int argc, char** argv)
{
    Tev::Bench::exitUnlessDisplay(argc, argv);
    // Takes effect only if set before the application object is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    Tev::Bench::exitUnlessOpenGl(argv[0]);
    // At least one iteration is needed, since `median` reads an element of each list.
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    Nimbra::Details::LinkerLibrary linker;
    if (!linker.load((std::string(TEV_BINARY_DIR) + "/bin/libsorbex_linker.so").c_str())) {
        std::fprintf(stderr, "linker: %s\n", linker.errorText().c_str());
        return 1;
    }
    // The API belongs to `linker`, which therefore has to outlive its use; the pointer is reset at
    // the end of `main`, before `linker` is destroyed.
    Nimbra::Details::setLinkerApi(&linker.api());
    void* engine = dlopen((std::string(TEV_BINARY_DIR) + "/bin/libsorbex_ogl3.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!engine) {
        std::fprintf(stderr, "engine: %s\n", dlerror());
        return 1;
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("chain.vgrar"));
    {
        // The inner scope closes the file, which flushes it to disk before both paths read it by
        // name.
        const std::string bytes = archive();
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("cooked archive: %zu bytes, %u nodes, %ux%u output\n", bytes.size(), kNodes, 1u << kLog2Size,
                    1u << kLog2Size);
    }

    Tev::CrucBase::AsyncEventDispatcher_ dispatcher;
    Tev::Async::setDispatcher(&dispatcher);
    Tev::RenderableBase::CrucSurfaceService surfaceService;
    Tev::Sorbex::Renderer::setEngineLibraryFolder(QStringLiteral(TEV_BINARY_DIR "/bin"));

    std::vector<double> frameworkFirst, frameworkTweak, serviceFirst, serviceTweak;
    for (int iteration = 0; iteration < iterations; ++iteration) {
        // Both paths get the same new value in an iteration. It starts at 0.2 and so differs from
        // the default of 0.1, which gives the second render something to compute.
        const float tweak = 0.2f + 0.01f * float(iteration);
        {
            // Declared first in this block and so destroyed last: the renderer calls back into the
            // host and must be gone before it.
            Host host;
            if (!host.contextReady()) {
                std::fprintf(stderr, "no headless OpenGL 3.3 context\n");
                return 1;
            }
            // From here the clock covers reading the file, parsing the package, and making the
            // instance and the renderer, not just the render.
            const Clock::time_point start = Clock::now();
            QByteArray bytes;
            // `bytes` is declared before the package built on its data, so it outlives it.
            std::unique_ptr<QFile> file(readFile(path, bytes));
            Nimbra::PackageDesc package(bytes.constData(), uint64_t(bytes.size()), Nimbra::PackageOptions());
            Nimbra::GraphInstance instance(package.graphs.at(0));
            auto renderer = std::make_unique<Nimbra::Renderer>(Nimbra::RenderOptions{1u << 29, 32, 15}, engine);
            renderer->setRenderCallbacks(&host);
            renderer->push(&instance);
            renderer->run(Nimbra::Renderer::RunAsync, 0);
            frameworkFirst.push_back(seconds(start, host.waitFor(1)));
            // The output arrives before the run has necessarily ended, so the run is waited for
            // before the instance is changed.
            renderer->wait();
            // The cast to a reference throws std::bad_cast if the input is not a float input, so a
            // mismatch with the description cannot pass unnoticed.
            auto& low = dynamic_cast<Nimbra::InputInstanceNumerical<float>&>(*instance.inputByUid(kLowUid));
            const Clock::time_point tweaked = Clock::now();
            low.setValue(tweak);
            renderer->push(&instance);
            renderer->run(Nimbra::Renderer::RunAsync | Nimbra::Renderer::RunRequeueBefore, 0);
            frameworkTweak.push_back(seconds(tweaked, host.waitFor(2)));
            renderer->wait();
        }
        {
            // A fresh service each time, its GPU renderer made first as the
            // program makes it at start-up (the framework path, likewise,
            // has its context and engine library before the clock starts).
            Tev::Sorbex::Service service;
            service.initRenderer();
            auto state = std::make_shared<Tev::Async::AsyncController>();
            // Matches the framework's span: opening the package and making the instance are timed
            // along with the first render.
            const Clock::time_point start = Clock::now();
            Tev::Sorbex::PackageSPtr package = Tev::Sorbex::Package::create(QUrl::fromLocalFile(path));
            Tev::Sorbex::GraphInstanceSPtr instance(package->createGraphInstance(package->getGraphUrls().at(0)));
            if (!waitFor(service.computeGraph(Tev::RenderableBase::ENGINE_GPU, instance, state))) {
                std::fprintf(stderr, "the service rendered nothing\n");
                return 1;
            }
            glFinish();
            serviceFirst.push_back(seconds(start, Clock::now()));
            const Clock::time_point tweaked = Clock::now();
            instance->setTweaksAndInputs({{kLowUid, QVariant(tweak)}});
            if (!waitFor(service.computeGraph(Tev::RenderableBase::ENGINE_GPU, instance, state))) {
                std::fprintf(stderr, "the service rendered nothing after the tweak\n");
                return 1;
            }
            serviceTweak.push_back(seconds(tweaked, Clock::now()));
            // Shut down after the last clock reading, so its cost is in neither figure.
            service.shutdown();
        }
    }
    // A ratio of two medians, not the median of per-iteration ratios: medians of 105 ms and 100 ms
    // give 1.05.
    const double first = median(serviceFirst) / median(frameworkFirst);
    const double again = median(serviceTweak) / median(frameworkTweak);
    std::printf("archive -> first output: framework %.1f ms, service %.1f ms, ratio %.2f (target < 1.10)\n",
                median(frameworkFirst) * 1e3, median(serviceFirst) * 1e3, first);
    std::printf("one tweak -> output:     framework %.1f ms, service %.1f ms, ratio %.2f (target < 1.10)\n",
                median(frameworkTweak) * 1e3, median(serviceTweak) * 1e3, again);
    // Both globals point to locals of `main`, so they are cleared before those are destroyed.
    Tev::Async::setDispatcher(nullptr);
    Nimbra::Details::setLinkerApi(nullptr);
    return 0;
}

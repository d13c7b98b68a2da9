// A 4096 x 4096 RGBA16 surface uploaded and read back through the surface
// service (the factory's transfers, driven by the own-context worker's 16 ms
// timer) against the same two transfers made with direct GL calls on a
// current context. Reported: both times, the service's extra time in
// milliseconds (the aim is at most one 16 ms cycle) and the ratio. Run under
// xvfb-run with Mesa's llvmpipe.
#include "renderablebase/CrucSurfaceService.h"
#include "renderablebase/SurfaceFactory.h"

#include "oglbase/GLContextUtils.h"
#include "oglbase/TextureUtils.h"

#include "support/DisplayRequired.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>

#include <chrono>
#include <memory>

using namespace Tev::RenderableBase;
using namespace Tev::Surfaces;

namespace {

// At four 16-bit channels a pixel takes 8 bytes, so one surface holds 128 MiB, and several are
// alive at once in the loop.
constexpr uint32_t Size = 4096;

Surface pattern()
{
    Surface surface;
    surface.allocate(SurfaceDescription(Size, Size, PF_RGBA16));
    for (uint32_t y = 0; y < Size; ++y) {
        // Goes through row() for every line, so the fill does not depend on how the rows are
        // spaced in memory. Values wrap at 65536: in row 0, i = 9363 gives 65541, stored as 5.
        auto* row = reinterpret_cast<uint16_t*>(surface.row(y));
        for (uint32_t i = 0; i < Size * 4; ++i)
            row[i] = uint16_t(i * 7 + y * 13);
    }
    return surface;
}

// Keeps this thread's event loop running while it waits, so that work delivered here as events can
// go on; blocking on the future would hold it up. Gives up after two minutes.
bool wait(const QFuture<void>& future)
{
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished()) {
        if (timer.elapsed() > 120000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_UploadAndReadBack(benchmark::State& state)
{
    QOpenGLContext context;
    // Sharing has to be arranged before create(); setting it later has no effect on a context that
    // already exists.
    context.setShareContext(QOpenGLContext::globalShareContext());
    QOffscreenSurface offscreen;
    if (!context.create()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    // The surface takes the format the context really got, which is known only after create(), so
    // that the two are compatible in makeCurrent.
    offscreen.setFormat(context.format());
    offscreen.create();
    CrucSurfaceService service;
    service.setCallSynchronizeAndRenderFromOwnContext(true);
    const Surface source = pattern();

    double directTotal = 0;
    double serviceTotal = 0;
    for (auto _ : state) {
        // Needed in every iteration, because the direct half ends by releasing the context.
        context.makeCurrent(&offscreen);
        QOpenGLFunctions_3_3_Core* gl = Tev::OGLBase::currentFunctions();
        auto start = std::chrono::steady_clock::now();
        GLuint texture = Tev::OGLBase::createTextureFromSurface(source, gl);
        Surface back = Tev::OGLBase::readTextureIntoSurface(texture, gl);
        // Waits for GL commands still queued, so their cost falls into the direct time and does
        // not leak into the service's half.
        gl->glFinish();
        directTotal += seconds(start);
        benchmark::DoNotOptimize(back.data());
        // Deleting the texture needs the context current, so it comes before doneCurrent, and it
        // lies outside the timed span.
        gl->glDeleteTextures(1, &texture);
        context.doneCurrent();

        // The surface is moved into the CrucSurface, so each round hands over a copy and source
        // stays intact for the next. Copying 128 MiB happens before the clock is restarted.
        Surface copy;
        copy.allocate(source.description());
        source.copyPixelsTo(copy);
        auto surface = std::make_shared<CrucSurface>(std::move(copy), Usage(), 0, false);
        start = std::chrono::steady_clock::now();
        if (!wait(SurfaceFactory::uploadSurfacesToGPU({surface}))) {
            state.SkipWithError("the upload did not finish");
            return;
        }
        // The CPU side is released between the transfers, so the read-back has to fetch the pixels
        // again. This call lies inside the timed span.
        surface->releaseCPU();
        if (!wait(SurfaceFactory::downloadSurfacesToCPU({surface}))) {
            state.SkipWithError("the read-back did not finish");
            return;
        }
        const double elapsed = seconds(start);
        serviceTotal += elapsed;
        state.SetIterationTime(elapsed);
    }
    state.counters["direct_ms"] = benchmark::Counter(directTotal * 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["service_ms"] = benchmark::Counter(serviceTotal * 1000.0, benchmark::Counter::kAvgIterations);
    // If the direct path takes 200 ms and the service 215, this shows 15, within one cycle. It
    // turns negative when the service is the faster of the two.
    state.counters["extra_ms"] =
        benchmark::Counter((serviceTotal - directTotal) * 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = directTotal > 0 ? serviceTotal / directTotal : 0.0;
    // Switches the mode off again while the service still exists; it is destroyed when the
    // function returns.
    service.setCallSynchronizeAndRenderFromOwnContext(false);
}

} // namespace

BENCHMARK(BM_UploadAndReadBack)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

int main(int argc, char** argv)
{
    Tev::Bench::exitUnlessDisplay(argc, argv);
    // The default format comes before the application, because Qt may create its global share
    // context in the constructor and takes the format from the default.
    Tev::OGLBase::setDefaultOpenGLFormat();
    QGuiApplication app(argc, argv);
    Tev::Bench::exitUnlessOpenGl(argv[0]);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}

// A 4096 x 4096 float RGBA EXR through the image handler to the displayed
// image: the conversion to 8-bit BGRA, the editable image, and the item's
// display image with an exposure transform. Needs a display (xvfb-run).
// Run by hand: appgraphics_imagehandler_bench
#include "core/components/ComponentsTable.h"
#include "graphics/GLContextManager.h"
#include "graphics/ImageHandler.h"
#include "graphics/PImageGraphicsItem.h"
#include "image/codecs/freeimage/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/SurfaceCodecManager.h"
#include "image/codecs/SurfacesIOService.h"
#include "image/core/CachedSurfaceMgr.h"
#include "image/core/SurfaceCacheDisk.h"

#include "support/DisplayRequired.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

namespace S = Tev::Surfaces;
namespace IC = Tev::Image::Core;
using namespace Tev::Graphics;

QString g_exrPath;

// Writes the test picture as gradients: red rises from 0 to just under 2 across a row (x = 2048
// gives 1.0), so its right half lies above the 8-bit display range, while green stays below 1 and
// alpha is opaque.
void writeExr(const QString& path)
{
    S::Surface surface;
    surface.allocate(S::SurfaceDescription(4096, 4096, S::PF_RGBA32F));
    for (uint32_t y = 0; y < 4096; ++y) {
        auto* row = reinterpret_cast<float*>(surface.row(y));
        for (uint32_t x = 0; x < 4096; ++x) {
            row[x * 4 + 0] = 2.f * float(x) / 4096.f;
            row[x * 4 + 1] = float(y) / 4096.f;
            row[x * 4 + 2] = 0.5f;
            row[x * 4 + 3] = 1.f;
        }
    }
    Tev::SurfacesUtils::SurfacesIOService().saveSurface(surface, path);
}

void HandlerToDisplayedImage(benchmark::State& state)
{
    // Declared before the manager, so the folder is deleted only after the local manager pointer
    // is gone.
    QTemporaryDir cache;
    auto manager = std::make_shared<IC::CachedSurfaceMgr>(std::make_shared<IC::SurfaceCacheDisk>(cache.path()));
    // Read once ahead of the loop, which keeps file decoding out of the measured time.
    const S::SurfaceSPtr exr = Tev::SurfacesUtils::SurfacesIOService().loadSurface(g_exrPath);
    if (!exr) {
        state.SkipWithError("the EXR cannot be read");
        return;
    }
    auto transform = std::make_shared<Tev::ColorManagement::DisplayTransform>();
    transform->setExposure(0.5f);
    for (auto _ : state) {
        // A new scene and handler each round: an image left from the round before would already be
        // 4096 wide and end the wait below too early.
        QGraphicsScene scene;
        ImageHandler handler;
        handler.attachToScene(&scene);
        handler.setDisplayTransform(transform);
        QSignalSpy shown(handler.item(), &PImageGraphicsItem::displayedImageChanged);
        // Returns at the signal or after one second; clearing then drops what was recorded before
        // the timer starts.
        shown.wait(1000); // the empty first display
        shown.clear();
        auto cached = std::make_shared<IC::CachedSurface>(manager, exr);
        QElapsedTimer timer;
        timer.start();
        handler.setSurface(cached, nullptr);
        // The width tells the new image from the empty one, and isComputing() holds the loop until
        // pending work is done. Each wait runs the event loop and ends at a signal or after 5 s,
        // then both are checked again.
        while (handler.item()->displayedImage().width() != 4096 || handler.item()->isComputing())
            shown.wait(5000);
        // Manual time is in seconds: 150,000,000 ns is passed as 0.15 and printed as 150 ms.
        // Building and destroying the scene is not counted.
        state.SetIterationTime(double(timer.nsecsElapsed()) * 1e-9);
    }
    state.counters["target_ms"] = 200;
}
BENCHMARK(HandlerToDisplayedImage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    Tev::Bench::exitUnlessDisplay(argc, argv);
    QApplication app(argc, argv);
    Tev::Bench::exitUnlessOpenGl(argv[0]);
    Tev::Image::Codec::SurfaceCodecManager::instance().registerFactory(
        Tev::Image::Codec::SurfaceCodecFactorySPtr(new Tev::Image::Plugins::FreeimageSurfaceCodecFactory));
    QSharedPointer<GLContextManager> glManager;
    {
        // The lock ends with this block, so the table is not held locked while the benchmarks run.
        Tev::Core::LockedComponentsTable* table = Tev::Core::ComponentsTable::instance();
        QMutexLocker locker(&table->mutex);
        glManager = table->table.addObject(new GLContextManager);
    }
    // Lives until main returns, so the EXR is still there when the benchmark loads it.
    QTemporaryDir folder;
    g_exrPath = folder.filePath(QStringLiteral("float4096.exr"));
    writeExr(g_exrPath);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    {
        // Taken out of the table while the application still exists; glManager, declared after
        // app, is also released before it.
        Tev::Core::LockedComponentsTable* table = Tev::Core::ComponentsTable::instance();
        QMutexLocker locker(&table->mutex);
        table->table.removeObject(glManager.staticCast<QObject>());
    }
    return 0;
}

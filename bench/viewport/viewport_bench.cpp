// Frame times of the material viewport while orbiting a 1024 x 1024
// material at 1280 x 720 (16 specular samples), without shadows, with
// shadows and with tessellation, at rest and with a button held (the view's
// moving frames), and the time from a button's release to the full-quality
// frame. Run under Xvfb with Mesa for the software figures; the processor
// time a frame is the figure to compare on a busy machine.
#include "qmlhost/QuickWindowGate.h"
#include "viewport/QQOffscreenSceneHost.h"
#include "viewport/QQOrbitCameraController.h"
#include "viewport/QQSorbexViewportQt3D.h"

#include "data/qml/QObjectListModel.h"
#include "oglbase/GLGate.h"
#include "image/codecs/SurfacesIOService.h"
#include "renderablebase/CrucSurfaceService.h"
#include "renderablebase/SurfaceFactory.h"
#include "renderablebase/qml/CrucSurfaceView.h"
#include "renderablebase/qml/RenderableQmlTypes.h"
#include "renderablebase/registration/RenderableBaseRegistration.h"

#include "support/DisplayRequired.h"

#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSurfaceFormat>
#include <QTimer>
#include <Qt3DRender/QCamera>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::RenderableBase::Usage;

namespace {

// A procedural 1024 x 1024 channel.
QImage makeChannel(int kind)
{
    QImage image(1024, 1024, QImage::Format_RGBA8888);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<uchar*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const float u = x / 1023.f, v = y / 1023.f;
            uchar* p = line + 4 * x;
            switch (kind) {
            case 0: // base colour
                p[0] = static_cast<uchar>(((x / 128 + y / 128) % 2) ? 200 : 60);
                p[1] = static_cast<uchar>(90 + 100 * u);
                p[2] = static_cast<uchar>(40 + 150 * v);
                break;
            case 1: // roughness
                p[0] = p[1] = p[2] = static_cast<uchar>(20 + 220 * u);
                break;
            case 2: // normal
                p[0] = static_cast<uchar>(127.5f + 60.f * std::sin(40.f * u));
                p[1] = static_cast<uchar>(127.5f + 60.f * std::sin(40.f * v));
                p[2] = 230;
                break;
            default: // height
                p[0] = p[1] = p[2] = static_cast<uchar>(127.5f + 127.5f * std::cos(60.f * std::hypot(u - .5f, v - .5f)));
                break;
            }
            p[3] = 255;
        }
    }
    return image;
}

struct Viewer {
    Tev::RenderableBase::CrucSurfaceService service;
    Tev::QtUtils::QObjectListModel model;
    QObject owner;
    std::vector<CrucSurfaceSPtr> surfaces;
    std::unique_ptr<QQuickView> view;
    QQuickItem* viewport = nullptr;
    Qt3DRender::QCamera* camera = nullptr;

    Viewer()
    {
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/crucgui"));
        QObject::connect(view.get(), &QQuickWindow::beforeSynchronizing, view.get(), [this] { service.synchronize(); },
                         Qt::DirectConnection);
        QObject::connect(view.get(), &QQuickWindow::afterRendering, view.get(), [this] { service.render(); },
                         Qt::DirectConnection);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(1280, 720);
        view->setSource(QUrl(QStringLiteral("qrc:/bench/ViewportBench.qml")));
        view->show();
        viewport = view->rootObject()->findChild<QQuickItem*>(QStringLiteral("viewport"));
        camera = viewport->property("camera").value<Qt3DRender::QCamera*>();
        const char* names[] = {"basecolor", "roughness", "normal", "height"};
        const int spaces[] = {1, 2, 5, 2};
        QVector<QObject*> views;
        for (int kind = 0; kind < 4; ++kind) {
            const Usage usage(QString::fromLatin1(names[kind]), QString::fromLatin1(names[kind]), 0);
            CrucSurfaceSPtr uploaded = Tev::RenderableBase::SurfaceFactory::createTextureFromImage(makeChannel(kind), usage);
            surfaces.push_back(uploaded);
            auto surface = std::make_shared<Tev::RenderableBase::CrucSurface>(
                uploaded->getTextureId(), 1024, 1024, usage, uploaded->getFormat(), spaces[kind], false, GLsync(nullptr),
                false);
            surfaces.push_back(surface);
            views.append(new Tev::RenderableBase::CrucSurfaceView(surface, &owner));
        }
        model.setObjects(views);
        viewport->setProperty("outputs", QVariant::fromValue(&model));
        while (!viewport->property("isDisplayReady").toBool())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // One orbit step, then the wait for the scene's frame that shows it and
    // the window's frame after it.
    void orbitFrame()
    {
        camera->panAboutViewCenter(1.f, QVector3D(0, 1, 0));
        waitForShownFrame();
    }

    void waitForShownFrame()
    {
        QEventLoop loop;
        QObject::connect(viewport, SIGNAL(sceneFramesChanged()), &loop, SLOT(quit()));
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        QEventLoop swap;
        QObject::connect(view.get(), &QQuickWindow::frameSwapped, &swap, &QEventLoop::quit);
        QTimer::singleShot(5000, &swap, &QEventLoop::quit);
        swap.exec();
    }

    // The left button pressed (or released) over the view's centre: what a
    // drag does to the view, without moving the cursor.
    void button(bool down)
    {
        const QPointF centre(view->width() / 2.0, view->height() / 2.0);
        QMouseEvent event(down ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, centre, centre,
                          view->mapToGlobal(centre.toPoint()), Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &event);
    }

    void setDisplacement(QObject* params, int method, double strength, double quality)
    {
        params->setProperty("displacementMethod", method);
        params->setProperty("displacementStrength", method ? strength : 0.0);
        params->setProperty("displacementQuality", method ? quality : 0.0);
    }
};

Viewer* viewer = nullptr;

// The figures that have a goal, printed beside it after the run.
struct Summary {
    double movingFps = 0;
    double movingShadowsFps = 0;
    double shadowMapsPerMovingFrame = 0;
    double releaseMeanMs = 0;
    double releaseWorstMs = 0;
    double framesToFull = 0;
} summary;

std::string loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    return file.readLine().trimmed().toStdString();
}

// The program's default displacement settings (tessellation, amplitude 0.2,
// quality 0.1) and the heavier ones measured before (0.5, 0.3).
constexpr double kDefaultStrength = 0.2, kDefaultQuality = 0.1;

void BM_OrbitFrame(benchmark::State& state)
{
    QObject* params = viewer->viewport->property("renderingParams").value<QObject*>();
    const bool shadows = state.range(0) != 0;
    const int displacement = static_cast<int>(state.range(1));
    const bool defaults = state.range(2) != 0;
    const bool dragging = state.range(3) != 0;
    params->setProperty("specularSamples", 16);
    params->setProperty("shadowsEnabled", shadows);
    params->setProperty("shadowsOpacity", 1.0);
    viewer->viewport->setProperty("nbShadowsPerFrame", shadows ? 4 : 0);
    viewer->setDisplacement(params, displacement, defaults ? kDefaultStrength : 0.5, defaults ? kDefaultQuality : 0.3);
    if (dragging)
        viewer->button(true);
    for (int i = 0; i < 5; ++i)
        viewer->orbitFrame();
    const int shadowMapsBefore = viewer->viewport->property("renderedShadowMaps").toInt();
    // The processor time of every thread of the process (llvmpipe's
    // rasterizer threads included) per frame: on a shared machine the frame
    // time also counts the waits for other processes.
    const std::clock_t start = std::clock();
    QElapsedTimer wall;
    wall.start();
    for (auto _ : state)
        viewer->orbitFrame();
    const double wallMs = static_cast<double>(wall.nsecsElapsed()) / 1e6;
    const double processMs = 1000.0 * double(std::clock() - start) / CLOCKS_PER_SEC;
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    const double frames = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["process_cpu_ms"] = processMs / frames;
    const double fps = 1000.0 * frames / std::max(wallMs, 1e-6);
    if (shadows) {
        // Only the camera moves: the light's maps are kept from one frame to the next.
        const double maps = (viewer->viewport->property("renderedShadowMaps").toInt() - shadowMapsBefore) / frames;
        state.counters["shadow_maps_per_frame"] = maps;
        if (defaults && dragging && displacement == 2) {
            summary.movingShadowsFps = fps;
            summary.shadowMapsPerMovingFrame = maps;
        }
    }
    if (defaults && dragging && displacement == 2 && !shadows) {
        state.counters["goal_fps"] = 15;
        summary.movingFps = fps;
    }
    if (dragging) {
        viewer->button(false);
        viewer->waitForShownFrame();
        viewer->waitForShownFrame();
    }
}

// A drag at the default settings, then the release: the time from the
// release to the window's frame that shows the full-quality image, against a
// goal of 200 ms. The full-quality image is the one the view rests on: each
// scene frame after the release is kept with its time, and the one timed is
// the first that is already the resting image (a frame in flight at the
// release, or one that still showed part of the moving state, does not
// count).
void BM_ReleaseToFullFrame(benchmark::State& state)
{
    QObject* params = viewer->viewport->property("renderingParams").value<QObject*>();
    params->setProperty("specularSamples", 16);
    params->setProperty("shadowsEnabled", false);
    viewer->viewport->setProperty("nbShadowsPerFrame", 0);
    viewer->setDisplacement(params, 2, kDefaultStrength, kDefaultQuality);
    auto* host = viewer->viewport->findChild<Tev::CrucGUI::QQOffscreenSceneHost*>(QStringLiteral("sceneHost"));
    if (!host) {
        state.SkipWithError("no scene host in the view");
        return;
    }
    double worst = 0;
    double total = 0;
    int framesAfterRelease = 0;
    for (auto _ : state) {
        state.PauseTiming();
        viewer->button(true);
        for (int i = 0; i < 4; ++i)
            viewer->orbitFrame();
        struct Frame {
            double ms;
            QImage image;
        };
        QElapsedTimer clock;
        std::vector<Frame> frames;
        const QMetaObject::Connection kept = QObject::connect(host, &Tev::CrucGUI::QQOffscreenSceneHost::frameRendered,
                                                              [&] { frames.push_back({0.0, host->lastImage()}); });
        // The window's frame that shows each scene frame ends its time.
        const QMetaObject::Connection shown = QObject::connect(viewer->view.get(), &QQuickWindow::frameSwapped, [&] {
            for (Frame& frame : frames) {
                if (frame.ms == 0.0)
                    frame.ms = double(clock.nsecsElapsed()) / 1e6;
            }
        });
        clock.start();
        viewer->button(false);
        // The frames come until the view rests: a second without one.
        int count = -1;
        while (count != static_cast<int>(frames.size())) {
            count = static_cast<int>(frames.size());
            QEventLoop loop;
            QObject::connect(host, SIGNAL(frameRendered()), &loop, SLOT(quit()));
            QTimer::singleShot(1000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        viewer->waitForShownFrame();
        QObject::disconnect(kept);
        QObject::disconnect(shown);
        if (frames.empty()) {
            state.SkipWithError("no frame after the release");
            return;
        }
        const QImage& resting = frames.back().image;
        std::size_t first = 0;
        while (first + 1 < frames.size() && frames[first].image != resting)
            ++first;
        const double ms = frames[first].ms > 0 ? frames[first].ms : double(clock.nsecsElapsed()) / 1e6;
        framesAfterRelease += static_cast<int>(first) + 1;
        worst = std::max(worst, ms);
        total += ms;
        state.SetIterationTime(ms / 1000.0);
        state.ResumeTiming();
    }
    const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["worst_ms"] = worst;
    state.counters["goal_ms"] = 200;
    state.counters["frames_to_full"] = framesAfterRelease / iterations;
    summary.releaseWorstMs = worst;
    summary.releaseMeanMs = total / iterations;
    summary.framesToFull = framesAfterRelease / iterations;
}

} // namespace

// shadows (0/1), displacement method (0 none, 2 tessellation), the default
// displacement settings (1) or the heavier ones (0), a button held (1: the
// view's moving frames) or not. The goal while orbiting at the default
// settings is 15 frames a second (67 ms a frame).
BENCHMARK(BM_OrbitFrame)
    ->Args({0, 0, 0, 0})
    ->Args({1, 0, 0, 0})
    ->Args({0, 2, 0, 0})
    ->Args({0, 2, 1, 0})
    ->Args({0, 0, 1, 1})
    ->Args({0, 2, 1, 1})
    ->Args({1, 2, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);
BENCHMARK(BM_ReleaseToFullFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

int main(int argc, char** argv)
{
    Tev::Bench::exitUnlessDisplay(argc, argv);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QSurfaceFormat format;
    format.setVersion(4, 1);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setAlphaBufferSize(8);
    format.setDepthBufferSize(24);
    QSurfaceFormat::setDefaultFormat(format);
    QGuiApplication app(argc, argv);
    Tev::Bench::exitUnlessOpenGl(argv[0]);
    // The threads' GL work passes the gate as in the program.
    {
        QOffscreenSurface surface;
        surface.create();
        QOpenGLContext context;
        context.setShareContext(QOpenGLContext::globalShareContext());
        if (context.create() && context.makeCurrent(&surface)) {
            Tev::OGLBase::GLGate::decideForCurrentContext();
            context.doneCurrent();
        }
    }
    const Tev::CrucGUI::QuickWindowGate windowGate;
    Tev::SurfacesUtils::registerImageCodecs();
    Tev::RenderableBase::registerTypes();
    Tev::RenderableBase::registerRenderableQmlTypes();
    Tev::CrucGUI::QQOrbitCameraController::registerQmlType();
    Tev::CrucGUI::QQSorbexViewportQt3D::registerQmlType();
    Q_INIT_RESOURCE(viewport_bench);
    benchmark::Initialize(&argc, argv);
    {
        Viewer instance;
        viewer = &instance;
        benchmark::RunSpecifiedBenchmarks();
        viewer = nullptr;
    }
    benchmark::Shutdown();
    std::printf("\nAgainst the goals (load average at the end: %s):\n", loadAverage().c_str());
    if (summary.movingFps > 0)
        std::printf("  orbiting at the default settings, button held: %.1f frames a second (goal 15)\n",
                    summary.movingFps);
    if (summary.movingShadowsFps > 0)
        std::printf("  the same with shadows: %.1f frames a second, %.2f shadow maps rendered a frame\n",
                    summary.movingShadowsFps, summary.shadowMapsPerMovingFrame);
    if (summary.releaseWorstMs > 0)
        std::printf("  release to the full-quality frame: mean %.0f ms, worst %.0f ms (goal 200); it is scene frame "
                    "%.1f after the release on average (the first: the moving frame in flight)\n",
                    summary.releaseMeanMs, summary.releaseWorstMs, summary.framesToFull);
    return 0;
}

// The engine service rendering a material cooked by cruccooker on the CPU
// blend engine and on the GPU engine library under llvmpipe: results equal a
// CPU reference, identical requests come from the cache, a tweak renders only
// the outputs it alters, cancellation aborts, and a missing GPU library gives
// empty surfaces instead of ending the program.
#include "engine/api/SorbexEngine.h"
#include "nimbra/instances/GraphInstance.h"
#include "nimbra/instances/OutputInstance.h"
#include "nimbra/rendering/RendererImpl.h"

#include "SorbexTestKit.h"

#include "sorbex/NonBlendRenderer.h"
#include "sorbex/Package.h"
#include "sorbex/Renderer.h"
#include "sorbex/Service.h"
#include "sorbex/ServiceImpl.h"
#include "sorbex/SorbexLogger.h"
#include "sorbex/evaluation/RenderRefusals.h"

#include "core/async/AsyncEventDispatcher.h"
#include "core/async/AsyncOperation.h"
#include "core/async/ShutdownBudget.h"
#include "oglbase/TextureUtils.h"
#include "renderablebase/CrucSurfaceService.h"

#include "support/Control.h"
#include "support/CookedDamage.h"
#include "support/HangBound.h"
#include "support/HangWatch.h"
#include "support/LogCapture.h"
#include "support/QtGlContext.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <thread>

#include <dlfcn.h>

using namespace Tev::Sorbex;
using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::RenderableBase::Results;
using ParameterError = Tev::Exception::Exception<1, Tev::Exception::ParameterException>;
using IOError = Tev::Exception::Exception<5, Tev::Exception::IOException>;
using EngineTypeError = Tev::Exception::Exception<2, Tev::Exception::InternalException>;

namespace {

constexpr unsigned kSide = 32;
constexpr float kTolerance = 1.0f / 255.0f + 1e-5f;

float quantised(float v)
{
    return std::round(std::min(std::max(v, 0.0f), 1.0f) * 255.0f) / 255.0f;
}

const QImage& pattern()
{
    static const QImage image =
        QImage(Tev::Test::dataPath(QStringLiteral("sorbex/material.resources/pattern.png"))).convertToFormat(QImage::Format_RGBA8888);
    return image;
}

// The levels node of the material: [0.1, 0.9] to [0.05, 0.95].
float levelled(unsigned x, unsigned y, unsigned c)
{
    const float v = pattern().constScanLine(int(y))[x * 4 + c] / 255.0f;
    const float t = std::min(std::max((v - 0.1f) / 0.8f, 0.0f), 1.0f);
    return quantised(0.05f + 0.9f * t);
}

// The levelled pattern divided by (0.9, 0.6, 0, 1), mixed in by the opacity.
float divided(float opacity, unsigned x, unsigned y, unsigned c)
{
    const float source[4] = {0.9f, 0.6f, 0.0f, 1.0f};
    const float l = levelled(x, y, c);
    const float s = quantised(source[c]);
    const float d = s == 0.0f ? 0.0f : l / s;
    return quantised(l + (d - l) * opacity);
}

template <class Reference>
float worstDifference(const Tev::Surfaces::Surface& surface, Reference reference)
{
    if (surface.width() != kSide || surface.height() != kSide || surface.pixelFormat() != Tev::Surfaces::PF_RGBA8)
        return 1.0f;
    float worst = 0.0f;
    for (unsigned y = 0; y < kSide; ++y)
        for (unsigned x = 0; x < kSide; ++x)
            for (unsigned c = 0; c < 4; ++c)
                worst = std::max(worst, std::fabs(surface.row(y)[x * 4 + c] / 255.0f - reference(x, y, c)));
    return worst;
}

// A function of one of the tests' own engine libraries; nullptr when it has none of the name.
template <typename Signature>
Signature* fakeEngineFunction(void* fake, const char* name)
{
    return reinterpret_cast<Signature*>(dlsym(fake, name));
}

// The recording engine's hold of its outputs: after the count given to hold
// it reports no more until hold(-1) lets it go on.
struct OutputHold {
    explicit OutputHold(void* fake)
        : hold(fakeEngineFunction<void(int)>(fake, "fakeEngineHoldOutputsAfter"))
        , holding(fakeEngineFunction<bool()>(fake, "fakeEngineHolding"))
    {
    }
    bool available() const { return hold && holding; }
    // Whether the engine has reached the hold, within a minute.
    bool reached() const
    {
        QElapsedTimer waited;
        waited.start();
        while (!holding() && waited.elapsed() < 60000)
            QThread::msleep(1);
        return holding();
    }

    void (*const hold)(int);
    bool (*const holding)();
};

bool waitFor(const QFuture<Results>& future, int milliseconds = 120000)
{
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return future.isFinished();
}

class EngineService : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new QTemporaryDir();
        archivePath = QDir(folder->path()).filePath(QStringLiteral("material.vgrar"));
        cooked = SorbexTest::cookWithCruccooker(QStringLiteral("material.vgr"), QStringLiteral("SorbexMaterial"),
                                                archivePath);
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(cooked);
        ASSERT_TRUE(SorbexTest::contextsShared());
        ASSERT_TRUE(linker.loaded()) << linker.error();
        Tev::Async::setDispatcher(&dispatcher);
        Renderer::setEngineLibraryFolder(QStringLiteral(TEV_BINARY_DIR "/bin"));
        package = Package::create(QUrl::fromLocalFile(archivePath));
        for (const QString& url : package->getGraphUrls()) {
            if (url.endsWith(QStringLiteral("/material")))
                material = std::shared_ptr<GraphInstance>(package->createGraphInstance(url));
            if (url.endsWith(QStringLiteral("/filter")))
                filter = std::shared_ptr<GraphInstance>(package->createGraphInstance(url));
        }
        ASSERT_TRUE(material && filter);
        for (const Nimbra::OutputInstancePtr& output : material->engineInstance()->outputs()) {
            const std::string identifier = output->desc()->identifier.c_str();
            (identifier == "divided" ? kBaseColor : identifier == "normal" ? kNormal : kHeight) = output->desc()->uid;
        }
        for (const Nimbra::InputInstancePtr& input : material->engineInstance()->inputs())
            if (std::string(input->desc()->identifier.c_str()) == "opacity")
                kOpacity = input->desc()->uid;
    }
    void TearDown() override
    {
        service.shutdown();
        material.reset();
        filter.reset();
        package.reset();
        Renderer::setEngineLibraryFolder(QString());
        Tev::Async::setDispatcher(nullptr);
    }

    Results render(int engineType, const GraphInstanceSPtr& instance,
                   std::shared_ptr<Tev::Async::AsyncController> state = std::make_shared<Tev::Async::AsyncController>())
    {
        QFuture<Results> future = service.computeGraph(engineType, instance, state);
        EXPECT_TRUE(waitFor(future));
        EXPECT_FALSE(future.isCanceled());
        return future.resultCount() ? future.result() : Results();
    }

    // Level 0 of a GPU surface, read in a context of the share group after
    // waiting on the surface's fence.
    Tev::Surfaces::Surface readBack(const CrucSurfaceSPtr& surface)
    {
        glContext.makeCurrent();
        if (surface->getFence())
            glContext.gl()->glWaitSync(surface->getFence(), 0, GL_TIMEOUT_IGNORED);
        return Tev::OGLBase::readTextureIntoSurface(surface->getTextureId(), glContext.gl());
    }

    // The package's material graph, of which the tests make more instances.
    QString materialGraphUrl() const
    {
        for (const QString& url : package->getGraphUrls())
            if (url.endsWith(QStringLiteral("/material")))
                return url;
        return {};
    }

    // How far a render's base colour is from the material's at `opacity`;
    // 1 for a render without its three outputs.
    float baseColorOff(const Results& results, float opacity)
    {
        if (results.size() != 3u)
            return 1.0f;
        const CrucSurfaceSPtr& surface = results.at(kBaseColor);
        return worstDifference(surface->isGPU() ? readBack(surface) : surface->getCPUSurface().view(),
                               [opacity](unsigned x, unsigned y, unsigned c) { return divided(opacity, x, y, c); });
    }

    // One of the tests' own engine libraries, `library` of SORBEX_FAKES_DIR,
    // loaded with its ports set to the material's outputs under the uids the
    // linker keeps for a single graph: the renderer loads it in place of the
    // engine's once the engine folder is SORBEX_FAKES_DIR. nullptr, the
    // failure told, when it cannot be loaded.
    void* loadFakeEngine(const char* library)
    {
        const std::string path = std::string(SORBEX_FAKES_DIR) + library;
        void* fake = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!fake) {
            ADD_FAILURE() << dlerror();
            return nullptr;
        }
        auto setPorts = fakeEngineFunction<void(const uint32_t*, uint32_t, const uint32_t*, const uint32_t*, uint32_t)>(
            fake, "fakeEngineSetPorts");
        if (!setPorts) {
            ADD_FAILURE() << path << " has no fakeEngineSetPorts";
            dlclose(fake);
            return nullptr;
        }
        std::vector<uint32_t> outputs;
        for (const Nimbra::OutputInstancePtr& output : material->engineInstance()->outputs())
            outputs.push_back(output->desc()->uid);
        const std::vector<uint32_t> types(outputs.size(), SORBEX_TYPE_IMAGE);
        setPorts(nullptr, 0, outputs.data(), types.data(), uint32_t(outputs.size()));
        return fake;
    }

    static QTemporaryDir* folder;
    static QString archivePath;
    static bool cooked;
    SorbexTest::ScopedLinker linker;
    Tev::CrucBase::AsyncEventDispatcher_ dispatcher;
    Tev::RenderableBase::CrucSurfaceService surfaceService;
    Tev::Test::QtGlContext glContext;
    Service service;
    PackageSPtr package;
    GraphInstanceSPtr material;
    GraphInstanceSPtr filter;
    uint32_t kBaseColor = 0;
    uint32_t kNormal = 0;
    uint32_t kHeight = 0;
    uint32_t kOpacity = 0;
};

QTemporaryDir* EngineService::folder = nullptr;
QString EngineService::archivePath;
bool EngineService::cooked = false;

} // namespace

TEST_F(EngineService, CpuBlendEngineRendersTheMaterialAsTheReference)
{
    const Results results = render(Tev::RenderableBase::ENGINE_CPU_BLEND, material);
    ASSERT_EQ(results.size(), 3u);
    for (uint32_t uid : {kBaseColor, kNormal, kHeight}) {
        ASSERT_EQ(results.count(uid), 1u) << uid;
        ASSERT_TRUE(results.at(uid) && results.at(uid)->isCPU()) << uid;
    }
    EXPECT_LE(worstDifference(results.at(kBaseColor)->getCPUSurface(),
                              [](unsigned x, unsigned y, unsigned c) { return divided(0.6f, x, y, c); }),
              kTolerance);
    EXPECT_LE(worstDifference(results.at(kHeight)->getCPUSurface(), levelled), kTolerance);
    EXPECT_EQ(results.at(kBaseColor)->getUsage().resolvedName(), QStringLiteral("baseColor"));
    EXPECT_EQ(results.at(kNormal)->getUsage().resolvedName(), QStringLiteral("normal"));
    EXPECT_EQ(results.at(kBaseColor)->getColorSpace(), 1);
    EXPECT_EQ(results.at(kNormal)->getColorSpace(), 4);
    EXPECT_EQ(results.at(kHeight)->getColorSpace(), 3);
}

TEST_F(EngineService, GpuEngineGivesTexturesSharingOneFence)
{
    ASSERT_EQ(glContext.error(), "");
    const Results results = render(Tev::RenderableBase::ENGINE_GPU, material);
    ASSERT_EQ(results.size(), 3u);
    const CrucSurfaceSPtr& baseColor = results.at(kBaseColor);
    ASSERT_TRUE(baseColor && baseColor->isGPU());
    EXPECT_NE(baseColor->getFence(), nullptr);
    for (uint32_t uid : {kNormal, kHeight}) {
        ASSERT_TRUE(results.at(uid) && results.at(uid)->isGPU());
        EXPECT_EQ(results.at(uid)->getFence(), baseColor->getFence()) << "one fence per run";
    }
    EXPECT_EQ(baseColor->getWidth(), int(kSide));
    EXPECT_EQ(baseColor->getHeight(), int(kSide));
    EXPECT_LE(worstDifference(readBack(baseColor),
                              [](unsigned x, unsigned y, unsigned c) { return divided(0.6f, x, y, c); }),
              kTolerance);
    EXPECT_LE(worstDifference(readBack(results.at(kNormal)), levelled), kTolerance);
}

TEST_F(EngineService, EveryGpuPassFenceIsDeletedOnceItsLastHolderGoes)
{
    ASSERT_EQ(glContext.error(), "");
    QOpenGLFunctions_3_3_Core* gl = glContext.gl();
    // A real render: its surfaces hold the pass's fence until the last one goes.
    GLsync rendered = nullptr;
    {
        Results results = render(Tev::RenderableBase::ENGINE_GPU, material);
        ASSERT_EQ(results.size(), 3u);
        rendered = results.at(kBaseColor)->getFence();
        ASSERT_NE(rendered, nullptr);
        results.erase(kBaseColor);
        material->results().clear(Tev::RenderableBase::ENGINE_GPU);
        surfaceService.flushFenceReleases();
        glContext.makeCurrent();
        EXPECT_TRUE(gl->glIsSync(rendered)) << "still held by the other outputs";
    }
    // The render's future chain lets its copy of the results go once its
    // finished signals have been delivered.
    EXPECT_TRUE(Tev::Test::waitUntil(
        [&] {
            surfaceService.flushFenceReleases();
            glContext.makeCurrent();
            return !gl->glIsSync(rendered);
        },
        30000));

    // A pass that delivered nothing: its fence goes at once.
    auto* renderer = dynamic_cast<NonBlendRenderer*>(service.impl().getRenderer(Tev::RenderableBase::ENGINE_GPU));
    ASSERT_NE(renderer, nullptr);
    GLsync empty = gl->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    gl->glFlush();
    ASSERT_TRUE(gl->glIsSync(empty));
    renderer->passStarted();
    renderer->slot_workerFinished(empty);
    surfaceService.flushFenceReleases();
    glContext.makeCurrent();
    EXPECT_FALSE(gl->glIsSync(empty));
}

// Quit right after a pass: its outputs were computed but their hand-over to
// the UI thread had not run when the service shut down. They go back to the
// engine before it goes, and never through it afterwards (the sanitizer build
// reports the use after free of the engine the other way round).
TEST_F(EngineService, OutputsNotHandedOverWhenTheServiceShutsDownGoBeforeTheEngine)
{
    auto* renderer = dynamic_cast<NonBlendRenderer*>(service.impl().getRenderer(Tev::RenderableBase::ENGINE_GPU));
    ASSERT_NE(renderer, nullptr);
    const QFuture<Results> future = service.computeGraph(Tev::RenderableBase::ENGINE_GPU, material,
                                                         std::make_shared<Tev::Async::AsyncController>());
    // The pass runs on the renderer's worker thread; its hand-over waits for
    // this thread's event loop, which does not turn here.
    QElapsedTimer waited;
    waited.start();
    while (renderer->pendingOutputCount() == 0 && waited.elapsed() < 120000)
        QThread::yieldCurrentThread();
    ASSERT_GT(renderer->pendingOutputCount(), 0);
    service.shutdown();
    EXPECT_TRUE(future.isCanceled());
    EXPECT_EQ(future.resultCount(), 0) << "nothing was handed over";
}

TEST_F(EngineService, IdenticalRequestsComeFromTheCacheAndTweaksRenderOnlyWhatTheyAlter)
{
    for (int engineType : {Tev::RenderableBase::ENGINE_CPU_BLEND, Tev::RenderableBase::ENGINE_GPU}) {
        SCOPED_TRACE(engineType);
        const Results first = render(engineType, material);
        ASSERT_EQ(first.size(), 3u);

        const QFuture<Results> again =
            service.computeGraph(engineType, material, std::make_shared<Tev::Async::AsyncController>());
        ASSERT_TRUE(again.isFinished()) << "nothing to render";
        EXPECT_EQ(again.result(), first);

        material->setTweaksAndInputs({{kOpacity, QVariant(1.0f)}});
        const Results tweaked = render(engineType, material);
        ASSERT_EQ(tweaked.size(), 3u);
        EXPECT_NE(tweaked.at(kBaseColor), first.at(kBaseColor));
        EXPECT_EQ(tweaked.at(kNormal), first.at(kNormal)) << "not altered by the opacity";
        EXPECT_EQ(tweaked.at(kHeight), first.at(kHeight));
        const Tev::Surfaces::Surface pixels = tweaked.at(kBaseColor)->isGPU()
                                                  ? readBack(tweaked.at(kBaseColor))
                                                  : tweaked.at(kBaseColor)->getCPUSurface().view();
        EXPECT_LE(worstDifference(pixels, [](unsigned x, unsigned y, unsigned c) { return divided(1.0f, x, y, c); }),
                  kTolerance);
        material->setTweaksAndInputs({});
    }
}

TEST_F(EngineService, CancellingTheOperationAbortsTheComputation)
{
    Tev::Test::LogCapture log(sorbexLogger());
    auto state = std::make_shared<Tev::Async::AsyncController>();
    const QFuture<Results> future = service.computeGraph(Tev::RenderableBase::ENGINE_CPU_BLEND, material, state);
    state->cancel();
    ASSERT_TRUE(waitFor(future));
    EXPECT_TRUE(future.isCanceled());
    const std::vector<std::string> messages = log.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Abort Sorbex computation"), 1);
    EXPECT_EQ(service.impl().computationCount(), 0u);
}

// A render cancelled while the engine still reports its outputs, of an
// instance the service alone holds (a layer's graph the instance cache let
// go): the engine reports the rest of the run into that instance, which stays
// until the run is over.
TEST_F(EngineService, TheInstanceOfACancelledRenderOutlivesTheOutputsTheEngineStillReports)
{
    void* fake = loadFakeEngine("/libsorbex_sse2_blend.so");
    ASSERT_NE(fake, nullptr);
    const OutputHold outputs(fake);
    ASSERT_TRUE(outputs.available());
    Renderer::setEngineLibraryFolder(QStringLiteral(SORBEX_FAKES_DIR));
    {
        const Tev::Test::HangWatch watch(std::chrono::milliseconds(Tev::Test::hangBound(120000)),
                                         "the cancelled render whose engine still reports");
        Service own;
        GraphInstanceSPtr alone(package->createGraphInstance(materialGraphUrl()));
        ASSERT_TRUE(alone);
        const std::weak_ptr<GraphInstance> watched = alone;
        outputs.hold(1);
        auto state = std::make_shared<Tev::Async::AsyncController>();
        const QFuture<Results> future = own.computeGraph(Tev::RenderableBase::ENGINE_CPU_BLEND, alone, state);
        alone.reset();
        const bool held = outputs.reached();
        // The first output, filed once the events turn, finds the render cancelled.
        state->cancel();
        const bool ended = waitFor(future, 60000);
        const bool kept = !watched.expired();
        outputs.hold(-1);
        ASSERT_TRUE(held) << "the engine reported one output and waits";
        ASSERT_TRUE(ended);
        EXPECT_TRUE(future.isCanceled());
        EXPECT_TRUE(kept) << "the instance went while the engine still reported its run";
        QElapsedTimer over;
        over.start();
        while (!watched.expired() && over.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        EXPECT_TRUE(watched.expired()) << "the instance goes once the run is over";
        own.shutdown();
    }
    dlclose(fake);
}

// The next render of an instance (a slider moved on while its layer renders)
// queues on its outputs while the engine still reports the cancelled one's:
// each render gets its own outputs, and the queue of an output is never
// changed on both threads at once (a data race under ThreadSanitizer).
TEST_F(EngineService, ARenderQueuedWhileTheCancelledOneStillReportsGetsItsOwnOutputs)
{
    void* fake = loadFakeEngine("/libsorbex_sse2_blend.so");
    ASSERT_NE(fake, nullptr);
    const OutputHold outputs(fake);
    ASSERT_TRUE(outputs.available());
    Renderer::setEngineLibraryFolder(QStringLiteral(SORBEX_FAKES_DIR));
    {
        const Tev::Test::HangWatch watch(std::chrono::milliseconds(Tev::Test::hangBound(120000)),
                                         "the render queued while the cancelled one still reports");
        Service own;
        for (const Nimbra::OutputInstancePtr& output : material->engineInstance()->outputs())
            output->invalidate();
        outputs.hold(1);
        auto cancelled = std::make_shared<Tev::Async::AsyncController>();
        const QFuture<Results> first = own.computeGraph(Tev::RenderableBase::ENGINE_CPU_BLEND, material, cancelled);
        const bool held = outputs.reached();
        cancelled->cancel();
        const bool firstEnded = waitFor(first, 60000);
        for (const Nimbra::OutputInstancePtr& output : material->engineInstance()->outputs())
            output->invalidate();
        // The engine goes on with the cancelled run as the next one is queued.
        outputs.hold(-1);
        const QFuture<Results> next = own.computeGraph(Tev::RenderableBase::ENGINE_CPU_BLEND, material,
                                                       std::make_shared<Tev::Async::AsyncController>());
        ASSERT_TRUE(held) << "the engine reported one output and waits";
        ASSERT_TRUE(firstEnded);
        EXPECT_TRUE(first.isCanceled());
        ASSERT_TRUE(waitFor(next, 60000));
        ASSERT_FALSE(next.isCanceled());
        EXPECT_EQ(next.result().size(), 3u);
        own.shutdown();
    }
    dlclose(fake);
}

TEST_F(EngineService, WithoutTheGpuLibraryTypeTwoFinishesWithEmptySurfaces)
{
    Tev::Test::LogCapture log(sorbexLogger());
    QTemporaryDir empty;
    Renderer::setEngineLibraryFolder(empty.path());
    const Results results = render(Tev::RenderableBase::ENGINE_GPU, material);
    ASSERT_EQ(results.size(), 3u);
    for (const auto& entry : results)
        EXPECT_EQ(entry.second, nullptr);
    const std::vector<std::string> messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "Exception thrown: getResult(): Engine is ENGINE_GPU but platform is blend"),
              messages.end());
}

TEST_F(EngineService, AFilterRendersItsImageInputOnTheCpuEngine)
{
    Tev::Surfaces::Surface pixels;
    pixels.allocate(Tev::Surfaces::SurfaceDescription(kSide, kSide, Tev::Surfaces::PF_RGBA8));
    for (unsigned y = 0; y < kSide; ++y)
        std::copy_n(pattern().constScanLine(int(y)), kSide * 4, pixels.row(y));
    auto photo = std::make_shared<Tev::RenderableBase::CrucSurface>(std::move(pixels), Tev::RenderableBase::Usage(),
                                                                    0, false);
    uint32_t source = 0;
    for (const Nimbra::InputInstancePtr& input : filter->engineInstance()->inputs())
        if (input->desc()->type == Nimbra::InputType_Image)
            source = input->desc()->uid;
    filter->setTweaksAndInputs({{source, QVariant::fromValue(photo)}});
    // The input at its own size: 2^5 = 32.
    filter->setResolution(5);
    const Results results = render(Tev::RenderableBase::ENGINE_CPU_BLEND, filter);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results.begin()->second && results.begin()->second->isCPU());
    EXPECT_LE(worstDifference(results.begin()->second->getCPUSurface(), levelled), kTolerance);
}

// A material whose embedded JPEG declares a frame its bytes cannot hold
// renders on each engine type with that image transparent black; the window
// hears of it once, in words that name the material, however often it
// renders. The same material undamaged says nothing.
TEST_F(EngineService, AnEmbeddedImageTheEngineBlanksIsToldOnceInWords)
{
    const QString sound = QDir(folder->path()).filePath(QStringLiteral("jpeg.vgrar"));
    ASSERT_TRUE(SorbexTest::cookWithCruccooker(QStringLiteral("../cookkit/tinted_levels_jpeg.vgr"),
                                               QStringLiteral("TintedLevelsJpeg"), sound));
    const QString oversize = QDir(folder->path()).filePath(QStringLiteral("oversize.vgrar"));
    ASSERT_TRUE(Tev::Test::writeDamagedArchive(sound, oversize, Tev::Test::JpegDamage::Oversize));
    RenderRefusals refusals;
    QStringList told;
    QObject::connect(&refusals, &RenderRefusals::refused, [&told](const QString& message) { told.append(message); });
    Tev::Test::LogCapture log(sorbexLogger());
    for (const QString& path : {sound, oversize}) {
        SCOPED_TRACE(path.toStdString());
        const PackageSPtr jpeg = Package::create(QUrl::fromLocalFile(path));
        ASSERT_EQ(jpeg->getGraphUrls().size(), 1u);
        const GraphInstanceSPtr instance(jpeg->createGraphInstance(jpeg->getGraphUrls().front()));
        ASSERT_TRUE(instance);
        for (const int engineType : {Tev::RenderableBase::ENGINE_GPU, Tev::RenderableBase::ENGINE_CPU_BLEND}) {
            EXPECT_EQ(render(engineType, instance).size(), 1u);
            instance->setResolution(4);
            EXPECT_EQ(render(engineType, instance).size(), 1u) << "rendered again at another size";
            instance->setResolution(5);
        }
        if (path == sound) {
            EXPECT_TRUE(told.isEmpty()) << told.join(QLatin1Char('\n')).toStdString();
        }
    }
    ASSERT_EQ(told.size(), 1) << told.join(QLatin1Char('\n')).toStdString();
    const QString start = QStringLiteral("The material \"Tinted levels\" shows one of its images as transparent "
                                         "black: that image's JPEG data declares 16384 x 16384 pixels, more than its ");
    EXPECT_TRUE(told[0].startsWith(start) && told[0].endsWith(QLatin1String(" bytes can hold.")))
        << told[0].toStdString();
}

// A material the archive reader takes but the linker cannot link (a pixel
// processor reading a value processor's value) renders nothing on either
// engine type; the window hears of it once, in words that name the material,
// however often it renders.
TEST_F(EngineService, AMaterialTheLinkerCannotLinkIsToldOnceInWords)
{
    const QString path = QDir(folder->path()).filePath(QStringLiteral("shaded.vgrar"));
    ASSERT_TRUE(SorbexTest::cookWithCruccooker(QStringLiteral("../cookkit/shaded_levels_jpeg.vgr"),
                                               QStringLiteral("ShadedLevelsJpeg"), path));
    RenderRefusals refusals;
    QStringList told;
    QObject::connect(&refusals, &RenderRefusals::refused, [&told](const QString& message) { told.append(message); });
    Tev::Test::LogCapture log(sorbexLogger());
    const PackageSPtr shaded = Package::create(QUrl::fromLocalFile(path));
    ASSERT_EQ(shaded->getGraphUrls().size(), 1u);
    const GraphInstanceSPtr instance(shaded->createGraphInstance(shaded->getGraphUrls().front()));
    ASSERT_TRUE(instance);
    for (const int engineType : {Tev::RenderableBase::ENGINE_GPU, Tev::RenderableBase::ENGINE_CPU_BLEND}) {
        SCOPED_TRACE(engineType);
        for (const int resolution : {4, 5}) {
            instance->setResolution(resolution);
            EXPECT_TRUE(render(engineType, instance).empty()) << "rendered at " << resolution;
        }
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(told.join(QLatin1Char('\n')).toStdString(),
              "The material \"Shaded levels\" cannot be rendered: one of its pixel processors reads a value that "
              "another node computes, which this version cannot render.");
}

TEST_F(EngineService, RenderersAreMadeByEngineTypeOnTheUiThread)
{
    Tev::Test::LogCapture log(sorbexLogger());
    EXPECT_THROW(service.impl().getRenderer(3), EngineTypeError);
    Renderer* gpu = service.initRenderer();
    ASSERT_NE(gpu, nullptr);
    EXPECT_EQ(service.initRenderer(), gpu);
    EXPECT_EQ(service.memoryBudget(), 0x20000000u);
    service.setMemoryBudget(0x10000000u);
    EXPECT_EQ(gpu->memoryBudget(), 0x10000000u);

    bool thrown = false;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            service.initRenderer();
        } catch (const Tev::Exception::Exception<1, Tev::Exception::InternalException>&) {
            thrown = true;
        }
    }));
    thread->start();
    thread->wait();
    EXPECT_TRUE(thrown);

    log.clear();
    service.shutdown();
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Begin shutdown", "End shutdown"}));
}

TEST_F(EngineService, ADisabledOutputLeavesTheCacheAndIsRenderedWhenEnabledAgain)
{
    const Results first = render(Tev::RenderableBase::ENGINE_CPU_BLEND, material);
    ASSERT_EQ(first.size(), 3u);
    Nimbra::OutputInstance* normal = material->engineInstance()->outputByUid(kNormal);
    normal->enabled = false;
    const QFuture<Results> without =
        service.computeGraph(Tev::RenderableBase::ENGINE_CPU_BLEND, material, std::make_shared<Tev::Async::AsyncController>());
    ASSERT_TRUE(without.isFinished()) << "the two enabled outputs are cached";
    EXPECT_EQ(without.result().size(), 2u);
    EXPECT_EQ(without.result().count(kNormal), 0u);
    EXPECT_TRUE(normal->isDirty());
    EXPECT_EQ(material->results().cachedSurface(Tev::RenderableBase::ENGINE_CPU_BLEND, first.at(kNormal)->getUsage()),
              nullptr);

    normal->enabled = true;
    const QFuture<Results> again =
        service.computeGraph(Tev::RenderableBase::ENGINE_CPU_BLEND, material, std::make_shared<Tev::Async::AsyncController>());
    EXPECT_FALSE(again.isFinished()) << "the normal output must be rendered again";
    ASSERT_TRUE(waitFor(again));
    ASSERT_EQ(again.result().size(), 3u);
    EXPECT_EQ(again.result().at(kBaseColor), first.at(kBaseColor)) << "the others come from the cache";
    EXPECT_NE(again.result().at(kNormal), nullptr);
}

// A render still pending when the service shuts down (its outputs not handed
// over: this thread's event loop does not turn) ends cancelled, told once, and
// a caller blocked on its future returns.
TEST_F(EngineService, ShutdownDeletesTheRenderersAndEndsPendingFuturesCancelled)
{
    Tev::Test::LogCapture log(sorbexLogger());
    std::promise<void> returned;
    const std::future<void> waited = returned.get_future();
    std::thread waiter;
    {
        Service own;
        const QFuture<Results> pending = own.computeGraph(Tev::RenderableBase::ENGINE_CPU_BLEND, material,
                                                          std::make_shared<Tev::Async::AsyncController>());
        ASSERT_FALSE(pending.isFinished());
        waiter = std::thread([future = pending, &returned]() mutable {
            future.waitForFinished();
            returned.set_value();
        });
        own.shutdown();
        EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(Tev::Test::hangBound(60000))), std::future_status::ready)
            << "the caller waiting on the future did not return";
        EXPECT_TRUE(pending.isCanceled());
        EXPECT_EQ(pending.resultCount(), 0);
        EXPECT_EQ(own.impl().computationCount(), 0u);
    }
    // The service's destruction ends the future if the shutdown did not.
    waiter.join();
    const std::vector<std::string> messages = log.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "shutdown(): 1 render(s) still pending end cancelled"), 1)
        << ::testing::PrintToString(messages);
}

TEST_F(EngineService, ACancelledFutureStillHasItsOutputsFiledAndCached)
{
    QFuture<Results> future = service.computeGraph(Tev::RenderableBase::ENGINE_CPU_BLEND, material,
                                                   std::make_shared<Tev::Async::AsyncController>());
    future.cancel();
    QElapsedTimer timer;
    timer.start();
    while (service.impl().computationCount() != 0 && timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    EXPECT_EQ(service.impl().computationCount(), 0u) << "the render went on to its end";
    EXPECT_EQ(future.resultCount(), 0) << "the cancelled future gets no result";
    const QFuture<Results> again = service.computeGraph(Tev::RenderableBase::ENGINE_CPU_BLEND, material,
                                                        std::make_shared<Tev::Async::AsyncController>());
    ASSERT_TRUE(again.isFinished()) << "what the render delivered was cached";
    EXPECT_EQ(again.result().size(), 3u);
}

// Two instances of one graph linked into one engine handle (two layers of the
// same filter, a thumbnail beside the view, an export beside the view): each
// renders what it renders alone, whatever the other was given.
TEST_F(EngineService, TwoInstancesOfOneGraphRenderWhatEachRendersAlone)
{
    ASSERT_EQ(glContext.error(), "");
    const QString materialUrl = materialGraphUrl();
    struct Case {
        const char* name;
        float first;
        float second;
    };
    const Case cases[] = {
        {"equal inputs", 0.6f, 0.6f},
        {"different inputs", 0.6f, 1.0f},
        {"the other way round", 1.0f, 0.25f},
    };
    for (int engineType : {Tev::RenderableBase::ENGINE_CPU_BLEND, Tev::RenderableBase::ENGINE_GPU}) {
        for (const Case& test : cases) {
            SCOPED_TRACE(std::string(test.name) + ", engine " + std::to_string(engineType));
            service.shutdown();
            GraphInstanceSPtr first = material;
            GraphInstanceSPtr second(package->createGraphInstance(materialUrl));
            ASSERT_TRUE(second);
            first->results().clear(engineType);
            auto pixels = [&](const CrucSurfaceSPtr& surface) {
                return surface->isGPU() ? readBack(surface) : surface->getCPUSurface().view();
            };
            auto check = [&](const Results& results, float opacity, const char* which) {
                ASSERT_EQ(results.size(), 3u) << which;
                EXPECT_LE(worstDifference(pixels(results.at(kBaseColor)),
                                          [opacity](unsigned x, unsigned y, unsigned c) {
                                              return divided(opacity, x, y, c);
                                          }),
                          kTolerance)
                    << which << " base colour";
                EXPECT_LE(worstDifference(pixels(results.at(kHeight)), levelled), kTolerance) << which << " height";
            };
            // The first alone, then the second linked beside it, then the
            // first again with an input it had not been given yet.
            first->setTweaksAndInputs({{kOpacity, QVariant(test.first)}});
            check(render(engineType, first), test.first, "first alone");
            second->setTweaksAndInputs({{kOpacity, QVariant(test.second)}});
            check(render(engineType, second), test.second, "second beside the first");
            first->setTweaksAndInputs({{kOpacity, QVariant(0.5f)}});
            check(render(engineType, first), 0.5f, "first tweaked beside the second");
            second->setTweaksAndInputs({{kOpacity, QVariant(0.75f)}});
            check(render(engineType, second), 0.75f, "second tweaked beside the first");
            first->setTweaksAndInputs({});
            first->results().clear(engineType);
            second.reset();
        }
    }
}

// An instance made after another instance of the graph went (an export's,
// then the next export's) is linked where the first was: it renders its own
// inputs, not those the first was given.
TEST_F(EngineService, AnInstanceMadeAfterAnotherWentRendersItsOwnInputs)
{
    ASSERT_EQ(glContext.error(), "");
    const QString materialUrl = materialGraphUrl();
    for (int engineType : {Tev::RenderableBase::ENGINE_CPU_BLEND, Tev::RenderableBase::ENGINE_GPU}) {
        SCOPED_TRACE(engineType);
        EXPECT_LE(baseColorOff(render(engineType, material), 0.6f), kTolerance) << "the view's instance";
        {
            GraphInstanceSPtr gone(package->createGraphInstance(materialUrl));
            gone->setTweaksAndInputs({{kOpacity, QVariant(1.0f)}});
            EXPECT_LE(baseColorOff(render(engineType, gone), 1.0f), kTolerance) << "the first export's";
        }
        // The view's instance renders once between, as the view does.
        material->setTweaksAndInputs({{kOpacity, QVariant(0.5f)}});
        EXPECT_LE(baseColorOff(render(engineType, material), 0.5f), kTolerance) << "the view's instance again";
        GraphInstanceSPtr next(package->createGraphInstance(materialUrl));
        EXPECT_LE(baseColorOff(render(engineType, next), 0.6f), kTolerance) << "the next export's, at its default";
        material->setTweaksAndInputs({});
    }
}

// Once the instance that kept the graph's own uids goes, the one re-assigned
// beside it takes them at the next link: it keeps its input and its results,
// not the gone one's.
TEST_F(EngineService, AnInstanceKeepsItsInputsWhenTheOneBeforeItGoes)
{
    ASSERT_EQ(glContext.error(), "");
    const QString materialUrl = materialGraphUrl();
    for (int engineType : {Tev::RenderableBase::ENGINE_CPU_BLEND, Tev::RenderableBase::ENGINE_GPU}) {
        SCOPED_TRACE(engineType);
        GraphInstanceSPtr kept(package->createGraphInstance(materialUrl));
        {
            GraphInstanceSPtr before(package->createGraphInstance(materialUrl));
            before->setTweaksAndInputs({{kOpacity, QVariant(0.25f)}});
            EXPECT_LE(baseColorOff(render(engineType, before), 0.25f), kTolerance) << "the one before";
            kept->setTweaksAndInputs({{kOpacity, QVariant(1.0f)}});
            EXPECT_LE(baseColorOff(render(engineType, kept), 1.0f), kTolerance) << "the kept one beside it";
        }
        // A new instance makes the next link, in which the kept one comes first.
        GraphInstanceSPtr third(package->createGraphInstance(materialUrl));
        EXPECT_LE(baseColorOff(render(engineType, third), 0.6f), kTolerance) << "a new one";
        kept->results().clear(engineType);
        for (const Nimbra::OutputInstancePtr& output : kept->engineInstance()->outputs())
            output->invalidate();
        EXPECT_LE(baseColorOff(render(engineType, kept), 1.0f), kTolerance) << "the kept one after the link";
    }
}

// The CPU blend engine replaced by one of the tests' own whose start never
// delivers: it fails (as the blend engine does when its context cannot be
// made current) or throws the queue away and says nothing. The render is
// over with nothing, the log says why, and the service shuts down.
TEST_F(EngineService, ARenderOnAnEngineThatNeverDeliversEndsAndTheServiceShutsDown)
{
    void* fake = loadFakeEngine("/libsorbex_sse2_blend.so");
    ASSERT_NE(fake, nullptr);
    auto fail = fakeEngineFunction<void(uint32_t)>(fake, "fakeEngineStartResult");
    auto drop = fakeEngineFunction<void(bool)>(fake, "fakeEngineDropStarts");
    auto logHas = fakeEngineFunction<bool(const char*)>(fake, "fakeEngineLogHas");
    auto reset = fakeEngineFunction<void()>(fake, "fakeEngineReset");
    ASSERT_TRUE(fail && drop && logHas && reset);
    Renderer::setEngineLibraryFolder(QStringLiteral(SORBEX_FAKES_DIR));

    struct Fault {
        const char* name;
        std::function<void(bool)> set;
        const char* reason;
    };
    const Fault faults[] = {
        {"failed", [&](bool on) { fail(on ? SORBEX_GRAPHICS_FAILED : 0); },
         "the engine refused to start (error 19: its graphics context could not be made current)"},
        {"dropped", [&](bool on) { drop(on); },
         "the engine's start came back with nothing delivered and nothing left to do"},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        reset();
        fault.set(true);
        Tev::Test::LogCapture log(sorbexLogger());
        {
            const Tev::Test::HangWatch watch(std::chrono::milliseconds(Tev::Test::hangBound(120000)),
                                             "the render on an engine that never delivers");
            Service own;
            for (const Nimbra::OutputInstancePtr& output : material->engineInstance()->outputs())
                output->invalidate();
            const QFuture<Results> future = own.computeGraph(Tev::RenderableBase::ENGINE_CPU_BLEND, material,
                                                                 std::make_shared<Tev::Async::AsyncController>());
            EXPECT_TRUE(waitFor(future, 60000));
            EXPECT_TRUE(future.isFinished() && future.resultCount() == 1 && future.result().empty());
            own.shutdown();
        }
        fault.set(false);
        EXPECT_TRUE(logHas("pushOutputs 0 [")) << "the render reached the engine";
        const std::vector<std::string> messages = log.messages();
        EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                                [&](const std::string& line) {
                                    return line.find(std::string("ended without its outputs: ") + fault.reason) !=
                                           std::string::npos;
                                }),
                  1)
            << ::testing::PrintToString(messages);
    }
    dlclose(fake);
}

// The engine's start does not come back (a hung driver), on the CPU blend
// engine's render thread and on the GPU engine's, which the renderer runs
// itself: the service's shutdown ends within its bound, the log says what is
// dropped, and the engine library stays loaded for the thread left in it;
// the pending future ends cancelled, as at any shutdown. Once the start comes
// back, with its outputs, the thread touches neither the material nor the
// service's renderer and ends. The bound is the program's end's, shorter
// than the renderer's and the GPU thread's waits one after the other; the
// shutdown's time is judged less the time a thread that only sleeps beside
// it was woken late, so that a crowded machine does not fail it.
TEST_F(EngineService, AShutdownWhileTheEngineDoesNotComeBackEndsWithinItsBound)
{
    using Ms = std::chrono::milliseconds;
    const Ms bound(1500);
    // What the shutdown does besides its waits.
    const Ms work(500);
    struct Quit {
        explicit Quit(Ms total) { Tev::Core::ShutdownBudget::begin(total); }
        ~Quit() { Tev::Core::ShutdownBudget::end(); }
        Quit(const Quit&) = delete;
        Quit& operator=(const Quit&) = delete;
    };
    struct Case {
        const char* name;
        Tev::RenderableBase::EngineType engineType;
        const char* library;
        const char* threadLeft;
        const char* threadEnded;
    };
    const Case cases[] = {
        {"CPU blend", Tev::RenderableBase::ENGINE_CPU_BLEND, "/libsorbex_sse2_blend.so", nullptr, nullptr},
        {"GPU", Tev::RenderableBase::ENGINE_GPU, "/libsorbex_ogl3.so",
         "the GPU engine's render thread did not come back; it is left running with its context",
         "the GPU engine's render thread left running has ended"},
    };
    Renderer::setEngineLibraryFolder(QStringLiteral(SORBEX_FAKES_DIR));
    const std::chrono::milliseconds previous = Nimbra::Details::RendererImpl::noProgressBound();
    Nimbra::Details::RendererImpl::setNoProgressBound(std::chrono::milliseconds(500));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* fake = loadFakeEngine(c.library);
        ASSERT_NE(fake, nullptr);
        auto block = fakeEngineFunction<void(bool)>(fake, "fakeEngineBlockStarts");
        auto starts = fakeEngineFunction<uint32_t()>(fake, "fakeEngineStarts");
        auto logHas = fakeEngineFunction<bool(const char*)>(fake, "fakeEngineLogHas");
        auto reset = fakeEngineFunction<void()>(fake, "fakeEngineReset");
        ASSERT_TRUE(block && starts && logHas && reset);
        reset();
        Tev::Test::LogCapture log(sorbexLogger());
        {
            const Tev::Test::HangWatch watch(std::chrono::milliseconds(Tev::Test::hangBound(120000)),
                                             "the shutdown while the engine does not come back");
            Service own;
            for (const Nimbra::OutputInstancePtr& output : material->engineInstance()->outputs())
                output->invalidate();
            block(true);
            const uint32_t before = starts();
            const QFuture<Results> future =
                own.computeGraph(c.engineType, material, std::make_shared<Tev::Async::AsyncController>());
            QElapsedTimer reached;
            reached.start();
            while (starts() == before && reached.elapsed() < 60000)
                QThread::msleep(1);
            ASSERT_GT(starts(), before) << "the render reached the engine";
            {
                const Quit quit(bound);
                Tev::Test::Control control;
                own.shutdown();
                control.stop();
                EXPECT_LE(control.answered().count(), (bound + work).count())
                    << "the shutdown took " << control.wall().count() << " ms with a bound of " << bound.count()
                    << " ms; " << control.describe();
            }
            EXPECT_TRUE(future.isFinished() && future.isCanceled()) << "its caller waits no more";
        }
        const auto said = [&](const std::string& words) {
            const std::vector<std::string> messages = log.messages();
            return std::count_if(messages.begin(), messages.end(),
                                 [&](const std::string& line) { return line.find(words) != std::string::npos; });
        };
        EXPECT_EQ(said("a render thread did not come back from its engine; its library stays loaded"), 1)
            << ::testing::PrintToString(log.messages());
        if (c.threadLeft) {
            EXPECT_EQ(said(c.threadLeft), 1) << ::testing::PrintToString(log.messages());
        }
        EXPECT_EQ(Nimbra::Details::RendererImpl::orphanedCount(), 1u);

        block(false);
        QElapsedTimer back;
        back.start();
        while (Nimbra::Details::RendererImpl::orphanedCount() != 0 && back.elapsed() < 60000)
            QThread::msleep(1);
        EXPECT_EQ(Nimbra::Details::RendererImpl::orphanedCount(), 0u) << "the thread ended once the engine came back";
        EXPECT_TRUE(logHas("handleRelease"));
        if (c.threadEnded) {
            // What the thread ran in goes on the UI thread once it has ended.
            QElapsedTimer reaped;
            reaped.start();
            while (said(c.threadEnded) == 0 && reaped.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            EXPECT_EQ(said(c.threadEnded), 1) << ::testing::PrintToString(log.messages());
        }
        for (const Nimbra::OutputInstancePtr& output : material->engineInstance()->outputs())
            EXPECT_FALSE(Nimbra::RenderResultPtr(output->grabResult()))
                << "nothing reached the material after its renderer went";
        dlclose(fake);
    }
    Nimbra::Details::RendererImpl::setNoProgressBound(previous);
}

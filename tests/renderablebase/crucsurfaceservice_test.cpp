// The surface service: what each cycle runs and when, in which order, the
// shared fences of one render, the own-context worker and the flushes of
// the destructor, on a real context (llvmpipe) checked with glIsTexture and
// glIsSync.
#include "ServiceFixture.h"

#include "core/Exception.h"

#include "support/TestSupport.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Tev::RenderableBase;
using namespace Tev::Surfaces;

const Usage kNormal(QStringLiteral("normal"), QStringLiteral("Normal"), Usage::Normal);

CrucSurfaceSPtr cpuSurface(uint32_t width = 2, uint32_t height = 2)
{
    Surface surface;
    surface.allocate(SurfaceDescription(width, height, PF_RGBA8));
    surface.fill(0.25f, 0.5f, 0.75f, 1.0f);
    return std::make_shared<CrucSurface>(std::move(surface), kNormal, 0, false);
}

class ServiceTest : public RenderableTest::ServiceFixture {
protected:
    CrucSurfaceSPtr gpuSurface(SharedFenceSPtr fence = {})
    {
        return std::make_shared<CrucSurface>(makeTexture(), 4, 2, kNormal, int(PF_RGBA8), 0, false, std::move(fence),
                                             true);
    }
    GLsync fence() { return gl()->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0); }
};

TEST_F(ServiceTest, AReleasedTextureIsDeletedInTheSecondRenderAfterItsRelease)
{
    const GLuint texture = makeTexture();
    service->releaseTexture(texture);
    cycle();
    EXPECT_TRUE(gl()->glIsTexture(texture));
    cycle();
    EXPECT_FALSE(gl()->glIsTexture(texture));
}

// A window draws only when asked: the cycle that takes a released texture
// asks for the one that deletes it, and nothing more once none is left.
TEST_F(ServiceTest, TheCycleThatTakesAReleasedTextureAsksForTheOneThatDeletesIt)
{
    int announced = 0;
    service->setWorkQueuedHandler([&] { ++announced; });
    const GLuint texture = makeTexture();
    service->releaseTexture(texture);
    EXPECT_EQ(announced, 1);
    cycle();
    EXPECT_EQ(announced, 2) << "no cycle was asked for to delete the texture";
    EXPECT_TRUE(gl()->glIsTexture(texture));
    cycle();
    EXPECT_FALSE(gl()->glIsTexture(texture));
    cycle();
    EXPECT_EQ(announced, 2);
    service->setWorkQueuedHandler({});
}

// A context of the share group that used the textures on a thread of its own
// flushes when told they went: the cycle that deletes textures tells the
// listeners, once, and a listener removed hears nothing.
TEST_F(ServiceTest, TheCycleThatDeletesTexturesTellsTheListeners)
{
    int told = 0;
    int toldRemoved = 0;
    const int kept = service->addTexturesDeletedListener([&] { ++told; });
    service->removeTexturesDeletedListener(service->addTexturesDeletedListener([&] { ++toldRemoved; }));
    const GLuint texture = makeTexture();
    service->releaseTexture(makeTexture());
    service->releaseTexture(texture);
    cycle();
    EXPECT_EQ(told, 0) << "nothing was deleted yet";
    cycle();
    EXPECT_FALSE(gl()->glIsTexture(texture));
    EXPECT_EQ(told, 1);
    cycle();
    EXPECT_EQ(told, 1) << "a cycle that deleted nothing";
    EXPECT_EQ(toldRemoved, 0);
    service->removeTexturesDeletedListener(kept);
}

TEST_F(ServiceTest, AFenceReleasedBeforeASynchronizeIsDeletedInThatCyclesRender)
{
    const GLsync sync = fence();
    service->releaseFence(sync);
    EXPECT_TRUE(gl()->glIsSync(sync));
    cycle();
    EXPECT_FALSE(gl()->glIsSync(sync));
}

TEST_F(ServiceTest, JobsRunByKindInOneRenderAndInRequestOrderWithinAKind)
{
    std::vector<std::string> ran;
    auto upA = cpuSurface();
    auto upB = cpuSurface();
    auto downA = gpuSurface();
    auto downB = gpuSurface();
    QObject::connect(upA.get(), &CrucSurface::signal_uploadedToGPU, [&](const CrucSurfaceSPtr&) { ran.push_back("upA"); });
    QObject::connect(upB.get(), &CrucSurface::signal_uploadedToGPU, [&](const CrucSurfaceSPtr&) { ran.push_back("upB"); });
    QObject::connect(downA.get(), &CrucSurface::signal_downloadedToCPU,
                     [&](const CrucSurfaceSPtr& result) { ran.push_back(result == downA ? "downA" : "wrong"); });
    QObject::connect(downB.get(), &CrucSurface::signal_downloadedToCPU,
                     [&](const CrucSurfaceSPtr&) { ran.push_back("downB"); });
    CrucSurface::requestUploadToGPU(upA);
    CrucSurface::requestDownloadToCPU(downA);
    CrucSurface::requestUploadToGPU(upB);
    CrucSurface::requestDownloadToCPU(downB);
    EXPECT_TRUE(ran.empty()) << "requests only queue";
    EXPECT_EQ(upA.use_count(), 2) << "the queued job holds the surface";
    cycle();
    EXPECT_EQ(ran, (std::vector<std::string>{"downA", "downB", "upA", "upB"}));
    EXPECT_EQ(upA.use_count(), 1) << "the job lets go once it ran";
    EXPECT_TRUE(upA->isGPU() && upA->isCPU());
    EXPECT_TRUE(downB->isGPU() && downB->isCPU());
}

TEST_F(ServiceTest, AReadBackAskedForByAnUploadHandlerRunsInTheNextCycle)
{
    auto surface = cpuSurface();
    int downloads = 0;
    QObject::connect(surface.get(), &CrucSurface::signal_uploadedToGPU, surface.get(),
                     [](const CrucSurfaceSPtr& result) { CrucSurface::requestDownloadToCPU(result); },
                     Qt::DirectConnection);
    QObject::connect(surface.get(), &CrucSurface::signal_downloadedToCPU, [&](const CrucSurfaceSPtr&) { ++downloads; });
    CrucSurface::requestUploadToGPU(surface);
    cycle();
    EXPECT_TRUE(surface->isGPU());
    EXPECT_EQ(downloads, 0);
    cycle();
    EXPECT_EQ(downloads, 1);
}

// The driver (the window, which renders only on change) hears of queued work
// once per batch, from the queueing thread, and again for work queued after
// it took the queues over; an upload asked for from a pool thread runs in
// the cycle that the call asks for.
TEST_F(ServiceTest, QueuedWorkIsAnnouncedOncePerBatchFromTheQueueingThread)
{
    std::atomic<int> announced{0};
    std::atomic<bool> onQueueingThread{true};
    std::thread::id queueing;
    service->setWorkQueuedHandler([&] {
        ++announced;
        if (std::this_thread::get_id() != queueing)
            onQueueingThread = false;
    });
    const CrucSurfaceSPtr surface = cpuSurface();
    const GLuint texture = makeTexture();
    const GLsync sync = fence();
    std::thread worker([&] {
        queueing = std::this_thread::get_id();
        CrucSurface::requestUploadToGPU(surface);
        service->releaseTexture(texture);
        service->releaseFence(sync);
    });
    worker.join();
    EXPECT_EQ(announced.load(), 1);
    EXPECT_TRUE(onQueueingThread.load());
    cycle();
    EXPECT_TRUE(surface->isGPU());
    EXPECT_FALSE(gl()->glIsSync(sync));
    queueing = std::this_thread::get_id();
    CrucSurface::requestRepeatWrap(surface);
    EXPECT_EQ(announced.load(), 2);
    service->setWorkQueuedHandler({});
    service->requestDownloadToCPU(surface);
    EXPECT_EQ(announced.load(), 2);
    cycle();
}

TEST_F(ServiceTest, WrapJobsSetRepeatOnTexturesAndLeaveCpuSurfacesAlone)
{
    auto gpu = gpuSurface();
    gl()->glBindTexture(GL_TEXTURE_2D, gpu->getTextureId());
    gl()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl()->glBindTexture(GL_TEXTURE_2D, 0);
    auto cpu = cpuSurface();
    CrucSurface::requestRepeatWrap(cpu);
    CrucSurface::requestRepeatWrap(gpu);
    cycle();
    GLint s = 0, t = 0, bound = -1;
    gl()->glBindTexture(GL_TEXTURE_2D, gpu->getTextureId());
    gl()->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &s);
    gl()->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &t);
    gl()->glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(s, GL_REPEAT);
    EXPECT_EQ(t, GL_REPEAT);
    EXPECT_FALSE(cpu->isGPU());
    EXPECT_EQ(cpu.use_count(), 1);
    gl()->glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
}

TEST_F(ServiceTest, OneFenceOfARenderIsDeletedOnceAfterItsLastSurface)
{
    const GLsync sync = fence();
    auto shared = std::make_shared<SharedFence>(sync);
    auto a = gpuSurface(shared);
    auto b = gpuSurface(shared);
    auto c = gpuSurface(shared);
    shared.reset();
    EXPECT_EQ(a->getFence(), sync);
    EXPECT_EQ(c->getFence(), sync);
    a.reset();
    b->releaseGPU();
    EXPECT_EQ(b->getFence(), nullptr);
    for (int i = 0; i < 3; ++i)
        cycle();
    EXPECT_TRUE(gl()->glIsSync(sync)) << "the last surface still waits on it";
    EXPECT_EQ(c->getFence(), sync);
    const GLuint lastTexture = c->getTextureId();
    c.reset();
    cycle();
    EXPECT_FALSE(gl()->glIsSync(sync));
    EXPECT_TRUE(gl()->glIsTexture(lastTexture));
    cycle();
    EXPECT_FALSE(gl()->glIsTexture(lastTexture));
    b.reset();
}

TEST_F(ServiceTest, AFenceGivenToOneOwningSurfaceGoesWithIt)
{
    const GLsync sync = fence();
    auto surface =
        std::make_shared<CrucSurface>(makeTexture(), 4, 2, kNormal, int(PF_RGBA8), 0, false, sync, true);
    surface.reset();
    cycle();
    EXPECT_FALSE(gl()->glIsSync(sync));
}

TEST_F(ServiceTest, TheWorkerIsMadeOnceAndRunsTheServiceFromItsOwnContext)
{
    const char* text = "synchronizeAndRenderFromOwnContextNow(): Cannot synchronize and render without context "
                       "helper (please call setCallSynchronizeAndRenderFromOwnContext(true))";
    Tev::Test::LogCapture log(renderableBaseLogger());
    try {
        service->synchronizeAndRenderFromOwnContextNow();
        FAIL() << "no exception";
    } catch (const Tev::Exception::Exception<1, Tev::Exception::InternalException>& error) {
        EXPECT_STREQ(error.what(), text);
    }
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].tag, "CrucSurfaceService");
    EXPECT_EQ(log.lines()[0].message, std::string("Exception thrown: ") + text);

    service->setCallSynchronizeAndRenderFromOwnContext(false);
    EXPECT_FALSE(service->callsSynchronizeAndRenderFromOwnContext());
    service->setCallSynchronizeAndRenderFromOwnContext(true);
    service->setCallSynchronizeAndRenderFromOwnContext(true);
    EXPECT_TRUE(service->callsSynchronizeAndRenderFromOwnContext());

    // A pass run at once, then the timer's passes.
    auto surface = cpuSurface();
    CrucSurface::requestUploadToGPU(surface);
    service->synchronizeAndRenderFromOwnContextNow();
    EXPECT_TRUE(surface->isGPU());
    EXPECT_EQ(QOpenGLContext::currentContext(), &context->context()) << "the test's context is current again";
    surface->releaseCPU();
    bool downloaded = false;
    QObject::connect(surface.get(), &CrucSurface::signal_downloadedToCPU, surface.get(),
                     [&](const CrucSurfaceSPtr&) { downloaded = true; }, Qt::DirectConnection);
    CrucSurface::requestDownloadToCPU(surface);
    EXPECT_TRUE(Tev::Test::waitUntil([&] { return downloaded; }, 2000));
    ASSERT_TRUE(surface->isCPU());
    const uint8_t* pixel = surface->getCPUSurface().data();
    EXPECT_EQ(pixel[0], 64);
    EXPECT_EQ(pixel[1], 128);
    EXPECT_EQ(pixel[3], 255);

    const GLuint texture = makeTexture();
    service->releaseTexture(texture);
    EXPECT_TRUE(Tev::Test::waitUntil(
        [&] {
            context->makeCurrent();
            return !gl()->glIsTexture(texture);
        },
        2000));
    service->setCallSynchronizeAndRenderFromOwnContext(false);
    EXPECT_FALSE(service->callsSynchronizeAndRenderFromOwnContext());
}

TEST_F(ServiceTest, DestructionDeletesQueuedTexturesAndFencesAndDropsJobs)
{
    const GLuint released = makeTexture();
    const GLsync sync = fence();
    auto neverRun = gpuSurface();
    const GLuint jobTexture = neverRun->getTextureId();
    CrucSurface::requestDownloadToCPU(neverRun);
    neverRun.reset();
    service->releaseTexture(released);
    service->releaseFence(sync);
    // The flushes borrow a context where none is current.
    context->doneCurrent();
    service.reset();
    EXPECT_EQ(CrucSurfaceService::instance(), nullptr);
    context->makeCurrent();
    EXPECT_FALSE(gl()->glIsTexture(released));
    EXPECT_FALSE(gl()->glIsTexture(jobTexture));
    EXPECT_FALSE(gl()->glIsSync(sync));
}

} // namespace

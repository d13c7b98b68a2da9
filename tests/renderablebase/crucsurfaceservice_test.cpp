// The surface service: what each cycle runs and when, in which order, the
// shared fences of one render, the own-context worker and the flushes of
// the destructor, on a real context (llvmpipe) checked with glIsTexture and
// glIsSync.
#include "ServiceFixture.h"

#include "core/Exception.h"

#include "support/TestSupport.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <future>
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

// A frame that keeps the rasteriser busy for seconds, drawn by a context of
// the share group on a thread of its own, as the 3D view's renderer draws:
// `queued` returns once it is flushed, with the fence that signals its end.
class LongFrame {
public:
    explicit LongFrame(int iterations)
    {
        m_context.setShareContext(QOpenGLContext::globalShareContext());
        m_context.create();
        m_surface.setFormat(m_context.format());
        m_surface.create();
        m_thread.reset(QThread::create([this, iterations] { draw(iterations); }));
        m_context.moveToThread(m_thread.get());
        m_thread->start();
    }
    ~LongFrame() { m_thread->wait(); }
    LongFrame(const LongFrame&) = delete;
    LongFrame& operator=(const LongFrame&) = delete;

    // Null when the frame could not be drawn.
    GLsync queued() { return m_queued.get_future().get(); }

private:
    void draw(int iterations)
    {
        auto* gl = m_context.makeCurrent(&m_surface) ? m_context.versionFunctions<QOpenGLFunctions_3_3_Core>()
                                                     : nullptr;
        if (!gl || !gl->initializeOpenGLFunctions()) {
            m_queued.set_value(nullptr);
            return;
        }
        const char* vertex = "#version 330 core\n"
                             "void main() { vec2 p = vec2(gl_VertexID & 1, gl_VertexID >> 1) * 4.0 - 1.0;"
                             " gl_Position = vec4(p, 0.0, 1.0); }\n";
        const char* fragment = "#version 330 core\n"
                               "uniform int iterations; out vec4 colour;\n"
                               "void main() { float v = gl_FragCoord.x;"
                               " for (int i = 0; i < iterations; ++i) v = sin(v) * 1.0001 + 0.5;"
                               " colour = vec4(v); }\n";
        const GLuint program = gl->glCreateProgram();
        const std::pair<GLenum, const char*> stages[] = {{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, fragment}};
        for (const auto& [type, text] : stages) {
            const GLuint shader = gl->glCreateShader(type);
            gl->glShaderSource(shader, 1, &text, nullptr);
            gl->glCompileShader(shader);
            gl->glAttachShader(program, shader);
            gl->glDeleteShader(shader);
        }
        gl->glLinkProgram(program);
        GLuint texture = 0, framebuffer = 0, vertexArray = 0;
        gl->glGenTextures(1, &texture);
        gl->glBindTexture(GL_TEXTURE_2D, texture);
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 512, 512, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        gl->glGenFramebuffers(1, &framebuffer);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        gl->glGenVertexArrays(1, &vertexArray);
        gl->glBindVertexArray(vertexArray);
        gl->glViewport(0, 0, 512, 512);
        gl->glUseProgram(program);
        gl->glUniform1i(gl->glGetUniformLocation(program, "iterations"), iterations);
        gl->glDrawArrays(GL_TRIANGLES, 0, 3);
        const GLsync done = gl->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        gl->glFlush();
        m_queued.set_value(done);
        gl->glClientWaitSync(done, 0, GL_TIMEOUT_IGNORED);
        gl->glDeleteSync(done);
        gl->glDeleteVertexArrays(1, &vertexArray);
        gl->glDeleteFramebuffers(1, &framebuffer);
        gl->glDeleteTextures(1, &texture);
        gl->glDeleteProgram(program);
        gl->glFinish();
        m_context.doneCurrent();
    }

    QOpenGLContext m_context;
    QOffscreenSurface m_surface;
    std::unique_ptr<QThread> m_thread;
    std::promise<GLsync> m_queued;
};

// On a software rasteriser that the contexts share, an upload that queued
// GPU work (glGenerateMipmap's blits) waited behind the frame another
// context had queued: the window's render thread stood seconds in the
// driver behind the 3D view's frame; with a draw of its own pending, as the
// window's frame is when the service runs, it returned at once but its
// smallest levels read back empty. The upload, with the fence the sampling
// contexts wait on, is done before that frame, its whole mip chain filled.
TEST_F(ServiceTest, AnUploadDoesNotWaitForAFrameAnotherContextQueued)
{
    for (const bool drawPending : {false, true}) {
        SCOPED_TRACE(drawPending ? "a draw pending" : "no draw pending");
        Surface pixels;
        pixels.allocate(SurfaceDescription(1024, 1024, PF_RGBA8));
        pixels.fill(0.25f, 0.5f, 0.75f, 1.0f);
        auto surface = std::make_shared<CrucSurface>(std::move(pixels), kNormal, 0, false);
        // The frame's fence is read while the frame may still run: it is
        // deleted after the frame, and the frame ends only after this read.
        LongFrame frame(20000);
        const GLsync frameDone = frame.queued();
        ASSERT_NE(frameDone, nullptr);
        if (drawPending) {
            gl()->glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
            gl()->glClear(GL_COLOR_BUFFER_BIT);
        }
        const auto start = std::chrono::steady_clock::now();
        CrucSurface::requestUploadToGPU(surface);
        cycle();
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        RecordProperty(drawPending ? "upload_ms_draw_pending" : "upload_ms", int(took.count()));
        EXPECT_EQ(gl()->glClientWaitSync(frameDone, 0, 0), GLenum(GL_TIMEOUT_EXPIRED))
            << "the upload returned after " << took.count() << " ms, when the other context's frame had ended";
        ASSERT_TRUE(surface->isGPU());
        // The sampling contexts wait for the upload as for a render.
        EXPECT_TRUE(surface->getFence() && gl()->glIsSync(surface->getFence()));
        gl()->glBindTexture(GL_TEXTURE_2D, surface->getTextureId());
        GLint smallest = 0;
        gl()->glGetTexLevelParameteriv(GL_TEXTURE_2D, 10, GL_TEXTURE_WIDTH, &smallest);
        EXPECT_EQ(smallest, 1);
        uint8_t texel[4] = {};
        gl()->glGetTexImage(GL_TEXTURE_2D, 10, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        gl()->glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(texel[0], 64);
        EXPECT_EQ(texel[1], 128);
        EXPECT_EQ(texel[2], 191);
        EXPECT_EQ(texel[3], 255);
    }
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

// Textures a cycle already took wait for the next cycles: the service's end
// deletes them as well, where each service a session makes and drops kept
// the last render's textures for the rest of the process.
TEST_F(ServiceTest, DestructionDeletesTexturesTheLastCyclesTook)
{
    const GLuint taken = makeTexture();
    service->releaseTexture(taken);
    cycle();
    const GLuint synchronized = makeTexture();
    service->releaseTexture(synchronized);
    service->synchronize();
    context->doneCurrent();
    service.reset();
    context->makeCurrent();
    EXPECT_FALSE(gl()->glIsTexture(taken));
    EXPECT_FALSE(gl()->glIsTexture(synchronized));
}

} // namespace

// The framework headers come before Qt's: one of them has a member named
// like a Qt keyword macro.
#include "nimbra/instances/GraphInstance.h"
#include "nimbra/instances/OutputInstance.h"
#include "nimbra/rendering/RenderResult.h"
#include "nimbra/rendering/Renderer.h"

#include "sorbex/NonBlendRenderer.h"

#include "sorbex/SorbexLogger.h"

#include "oglbase/GLContextUtils.h"
#include "oglbase/GLGate.h"
#include "oglbase/TextureUtils.h"
#include "renderablebase/CrucSurfaceService.h"

#include "core/async/ShutdownBudget.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMutexLocker>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>

namespace Tev::Sorbex {

NonBlendRendererWorker::NonBlendRendererWorker()
    : m_surface(new QOffscreenSurface())
    , m_context(new QOpenGLContext())
{
    // A failure here shows later as a render without a current context,
    // which the engine refuses with a logged error.
    m_context->setShareContext(QOpenGLContext::globalShareContext());
    m_context->create();
    m_surface->setFormat(m_context->format());
    m_surface->create();
}

NonBlendRendererWorker::~NonBlendRendererWorker()
{
    delete m_context;
    // A window-system surface ends on the thread that made it; the renderer
    // deletes the worker on the UI thread after its thread has stopped.
    delete m_surface;
}

void NonBlendRendererWorker::moveAllToThread(QThread* thread)
{
    m_context->moveToThread(thread);
    moveToThread(thread);
}

void NonBlendRendererWorker::setEngineUsesContext(bool usesContext)
{
    m_engineUsesContext = usesContext;
}

void NonBlendRendererWorker::flushSoon()
{
    if (!m_flushDue.exchange(true))
        QMetaObject::invokeMethod(this, [this] { flushNow(); }, Qt::QueuedConnection);
}

void NonBlendRendererWorker::flushNow()
{
    m_flushDue = false;
    if (!m_rendered || !m_engineUsesContext)
        return;
    const Tev::OGLBase::GLGateScope gate;
    if (!m_context->makeCurrent(m_surface))
        return;
    if (QOpenGLFunctions_3_3_Core* gl = Tev::OGLBase::currentFunctions())
        gl->glFlush();
    m_context->doneCurrent();
}

void NonBlendRendererWorker::slot_Render(void* renderFunc, void* params)
{
    // A whole render is one unit of GL work, which the engine opens between
    // its steps (NonBlendRenderCallback::engineStepping).
    const Tev::OGLBase::GLGateScope gate;
    if (!m_engineUsesContext) {
        // The linked CPU engine, kept when the GPU library is missing, makes
        // its own context and must not find ours current.
        reinterpret_cast<Nimbra::RenderCallbacks::RenderFunction>(renderFunc)(params);
        emit signal_finished(nullptr);
        return;
    }
    const bool current = m_context->isValid() && m_context->makeCurrent(m_surface);
    m_rendered = m_rendered || current;
    if (!current)
        sorbexLogger().error("SorbexService")
            << "Tev::Sorbex::NonBlendRendererWorker::slot_Render(): no current OpenGL context for the render.";
    reinterpret_cast<Nimbra::RenderCallbacks::RenderFunction>(renderFunc)(params);
    void* fence = nullptr;
    if (current) {
        if (QOpenGLFunctions_3_3_Core* gl = Tev::OGLBase::currentFunctions()) {
            fence = gl->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            gl->glFlush();
        }
        m_context->doneCurrent();
    }
    emit signal_finished(fence);
}

NonBlendRenderCallback::NonBlendRenderCallback(NonBlendRenderer* renderer)
    : m_renderer(renderer)
{
}

void NonBlendRenderCallback::engineStepping()
{
    // A long render would hold the window's frames for its whole length;
    // a step of the engine is at most one node. What the steps before drew
    // is flushed first, so that the rasteriser works on it meanwhile.
    if (Tev::OGLBase::GLGate::waitingThreads() == 0)
        return;
    if (QOpenGLFunctions_3_3_Core* gl = Tev::OGLBase::currentFunctions())
        gl->glFlush();
    Tev::OGLBase::GLGate::yieldToWaiting();
}

bool NonBlendRenderCallback::runRenderProcess(RenderFunction function, void* parameter)
{
    m_renderer->passStarted();
    emit signal_render(reinterpret_cast<void*>(function), parameter);
    return true;
}

void NonBlendRenderCallback::linkRefused(const char* graphLabel, const char* reason)
{
    m_renderer->reportLinkRefused(graphLabel, reason);
}

void NonBlendRenderCallback::imageRefused(std::uint32_t runUid, const char* reason)
{
    m_renderer->reportImageRefused(runUid, reason);
}

void NonBlendRenderCallback::renderAbandoned(std::uint32_t runUid, const char* reason)
{
    m_renderer->reportRenderAbandoned(runUid, reason);
}

void NonBlendRenderCallback::outputComputed(std::uint32_t runUid, std::uintptr_t userData,
                                            const Nimbra::GraphInstance* graphInstance,
                                            Nimbra::OutputInstance* outputInstance)
{
    Nimbra::RenderResultBase* result = outputInstance ? outputInstance->grabResult() : nullptr;
    if (!result) {
        sorbexLogger().warning("SorbexService")
            << "outputComputed(): Received null output result for "
            << (graphInstance ? graphInstance->desc().label.c_str() : "null graph") << ". Ignored.";
        return;
    }
    NonBlendRenderer::PendingOutput pending;
    pending.runUid = runUid;
    pending.userData = size_t(userData);
    pending.graphInstance = graphInstance;
    pending.output.outputInstance = outputInstance;
    pending.output.result = result;
    if (const auto* image = dynamic_cast<const Nimbra::RenderResultImage*>(result)) {
        if (image->texture().platform == SORBEX_PLATFORM_OGL3)
            Tev::OGLBase::getTextureSize(image->texture().textureName, pending.output.width, pending.output.height);
    }
    m_renderer->appendPending(pending);
}

NonBlendRenderer::NonBlendRenderer() = default;

NonBlendRenderer::~NonBlendRenderer()
{
    if (hasRenderer()) {
        renderer().pause();
        renderer().cancel(0);
    }
    // Outputs computed but not emitted yet (the pass ended just before, and
    // its hand-over to the UI thread never ran) hold textures of the engine,
    // which they give back through it: while it still lives.
    dropPendingOutputs(true);
    // The framework renderer's last loop runs on the worker thread, which is
    // still running here.
    const bool ended = destroyRenderer();
    // A service that went first took its listeners with it.
    if (m_surfaceService && RenderableBase::CrucSurfaceService::instance() == m_surfaceService)
        m_surfaceService->removeTexturesDeletedListener(m_texturesDeletedKey);
    m_workerThread->quit();
    const Tev::Core::ShutdownBudget::Wait wait(Nimbra::Renderer::shutdownBound());
    if (!ended || !m_workerThread->wait(static_cast<unsigned long>(wait.bound().count()))) {
        // Inside the engine or the driver: the thread runs on in the worker's
        // context when it comes back, and both must outlive it.
        sorbexLogger().error("SorbexService")
            << "the GPU engine's render thread did not come back; it is left running with its context";
        QThread* thread = m_workerThread.release();
        NonBlendRendererWorker* worker = m_worker.release();
        // Once it ends, on the UI thread as below; never, without an application.
        if (QCoreApplication::instance())
            QObject::connect(
            thread, &QThread::finished, QCoreApplication::instance(),
            [thread, worker] {
                thread->wait();
                delete worker;
                delete thread;
                sorbexLogger().info("SorbexService") << "the GPU engine's render thread left running has ended";
            },
            Qt::QueuedConnection);
    }
    m_worker.reset();
    m_callback.reset();
    // A pass that was running above left its outputs after the engine went.
    dropPendingOutputs(false);
}

void NonBlendRenderer::dropPendingOutputs(bool engineAlive)
{
    QVector<PendingOutput> pending;
    {
        QMutexLocker lock(&m_pendingMutex);
        pending.swap(m_pending);
    }
    for (PendingOutput& output : pending) {
        if (!engineAlive) {
            if (auto* image = dynamic_cast<Nimbra::RenderResultImage*>(output.output.result))
                image->releaseTexture();
        }
        Nimbra::Details::destroyObject(output.output.result);
    }
}

int NonBlendRenderer::pendingOutputCount() const
{
    QMutexLocker lock(&m_pendingMutex);
    return m_pending.size();
}

void NonBlendRenderer::init()
{
    m_worker = std::make_unique<NonBlendRendererWorker>();
    m_worker->moveAllToThread(m_workerThread.get());
    connect(m_worker.get(), &NonBlendRendererWorker::signal_finished, this, &NonBlendRenderer::slot_workerFinished);
    m_callback = std::make_unique<NonBlendRenderCallback>(this);
    renderer().setRenderCallbacks(m_callback.get());
    connect(m_callback.get(), &NonBlendRenderCallback::signal_render, m_worker.get(),
            &NonBlendRendererWorker::slot_Render);
    // The engine's outputs are deleted in the window's context, after the
    // engine's last render when nothing renders again (an export's): its
    // context flushes then, else their memory stays with it.
    m_surfaceService = RenderableBase::CrucSurfaceService::instance();
    if (m_surfaceService) {
        NonBlendRendererWorker* worker = m_worker.get();
        m_texturesDeletedKey = m_surfaceService->addTexturesDeletedListener([worker] { worker->flushSoon(); });
    }
    // Named for profilers and debuggers: the engine's renders run here.
    m_workerThread->setObjectName(QStringLiteral("Engine render"));
    m_workerThread->start(QThread::InheritPriority);
}

void NonBlendRenderer::appendPending(const PendingOutput& pending)
{
    QMutexLocker lock(&m_pendingMutex);
    m_pending.append(pending);
}

void NonBlendRenderer::slot_workerFinished(void* fence)
{
    // A pass without outputs (or whose outputs nobody files) still made a
    // fence, which goes with the last reference below.
    m_runFence = fence ? std::make_shared<RenderableBase::SharedFence>(static_cast<GLsync>(fence)) : nullptr;
    {
        QMutexLocker lock(&m_pendingMutex);
        for (const PendingOutput& pending : m_pending) {
            RendererOutput output = pending.output;
            output.fence = fence;
            emit signal_outputComputed(pending.runUid, pending.userData, pending.graphInstance, output);
        }
        m_pending.clear();
    }
    m_runFence.reset();
    --m_passesInFlight;
}

RenderableBase::SharedFenceSPtr NonBlendRenderer::runFence(void* fence) const
{
    return m_runFence && m_runFence->get() == static_cast<GLsync>(fence) ? m_runFence : nullptr;
}

bool NonBlendRenderer::isRunOver(uint32_t runUid)
{
    return m_passesInFlight.load() == 0 && Renderer::isRunOver(runUid);
}

std::unique_ptr<Nimbra::Renderer> NonBlendRenderer::createRenderer()
{
    std::unique_ptr<Nimbra::Renderer> renderer =
        createRendererOn(QStringLiteral("libsorbex_ogl3.so"), "GPU non blend renderer");
    if (m_worker)
        m_worker->setEngineUsesContext(renderer->getEngineVersion().platform == SORBEX_PLATFORM_OGL3);
    return renderer;
}

} // namespace Tev::Sorbex

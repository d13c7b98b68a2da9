// The renderer of the GPU engine (engine type 2): the framework's render
// loop runs on a Qt thread of its own with an offscreen OpenGL context of
// the application's share group, so the result textures serve every context
// of the group. A run's outputs are collected under a mutex on that thread
// and emitted together on the UI thread, all with the one fence of the run.
#pragma once

#include "sorbex/Renderer.h"

#include "nimbra/rendering/RenderCallbacks.h"

#include <QMutex>
#include <QObject>
#include <QThread>
#include <QVector>

#include <atomic>
#include <memory>

class QOffscreenSurface;
class QOpenGLContext;

namespace Tev::RenderableBase {
class CrucSurfaceService;
}

namespace Tev::Sorbex {

class NonBlendRenderer;

// Lives in the renderer's worker thread.
class NonBlendRendererWorker : public QObject {
    Q_OBJECT
public:
    NonBlendRendererWorker();
    ~NonBlendRendererWorker() override;

    // Moves the worker with its context and surface into the thread.
    void moveAllToThread(QThread* thread);
    // Set on the UI thread before the first render is queued.
    void setEngineUsesContext(bool usesContext);
    // From any thread once textures of the share group were deleted in
    // another context: the worker's context, which may idle from then on,
    // flushes soon, so that the driver lets go of their memory (the engine
    // sampled and drew into them there). Several calls before that flush
    // make one.
    void flushSoon();

signals:
    void signal_finished(void* workerFence);

public slots:
    void slot_Render(void* renderFunc, void* params);

private:
    void flushNow();

    QOffscreenSurface* m_surface;
    QOpenGLContext* m_context;
    std::atomic<bool> m_engineUsesContext{true};
    // The worker's thread's own: whether a render made the context current.
    bool m_rendered = false;
    std::atomic<bool> m_flushDue{false};
};

class NonBlendRenderCallback : public QObject, public Nimbra::RenderCallbacks {
    Q_OBJECT
public:
    explicit NonBlendRenderCallback(NonBlendRenderer* renderer);

    // On the worker thread with the worker's context current.
    void outputComputed(std::uint32_t runUid, std::uintptr_t userData, const Nimbra::GraphInstance* graphInstance,
                        Nimbra::OutputInstance* outputInstance) override;
    bool runRenderProcess(RenderFunction function, void* parameter) override;
    // On the worker thread between two steps of the engine.
    void engineStepping() override;
    void linkRefused(const char* graphLabel, const char* reason) override;
    void imageRefused(std::uint32_t runUid, const char* reason) override;
    void renderAbandoned(std::uint32_t runUid, const char* reason) override;

signals:
    void signal_render(void* renderFunc, void* params);

private:
    NonBlendRenderer* m_renderer;
};

class NonBlendRenderer : public Renderer, public Nimbra::RenderCallbacks {
    Q_OBJECT
public:
    NonBlendRenderer();
    ~NonBlendRenderer() override;

    void init() override;
    // Also waits for the worker's pass to have emitted its outputs.
    bool isRunOver(uint32_t runUid) override;
    RenderableBase::SharedFenceSPtr runFence(void* fence) const override;
    void passStarted() { ++m_passesInFlight; }

    struct PendingOutput {
        Nimbra::UInt runUid = 0;
        size_t userData = 0;
        RendererOutput output;
        const Nimbra::GraphInstance* graphInstance = nullptr;
    };
    // From the worker thread, under the pending mutex.
    void appendPending(const PendingOutput& pending);
    // The outputs a pass computed that the UI thread has not emitted yet.
    int pendingOutputCount() const;

public slots:
    void slot_workerFinished(void* fence);

protected:
    std::unique_ptr<Nimbra::Renderer> createRenderer() override;

private:
    // Destroys the outputs not emitted yet. Their textures go back to the
    // engine while it lives; once it has gone, they are left to the share
    // group, for nothing may reach the engine any more.
    void dropPendingOutputs(bool engineAlive);

    // Both left running, never deleted, when the engine does not give the
    // thread back at destruction.
    std::unique_ptr<QThread> m_workerThread = std::make_unique<QThread>();
    std::unique_ptr<NonBlendRendererWorker> m_worker;
    std::unique_ptr<NonBlendRenderCallback> m_callback;
    // Guards m_pending (worker thread appends, UI thread emits and empties).
    mutable QMutex m_pendingMutex;
    QVector<PendingOutput> m_pending;
    std::atomic<int> m_passesInFlight{0};
    // The surface service told of deletions for the worker, and its key.
    RenderableBase::CrucSurfaceService* m_surfaceService = nullptr;
    int m_texturesDeletedKey = 0;
    // The fence of the run being emitted (UI thread); the surfaces that adopt
    // it keep it, and a run nobody adopted releases it when emitting ends.
    RenderableBase::SharedFenceSPtr m_runFence;
};

} // namespace Tev::Sorbex

// The process-wide queue of render requests for renderable assets (export,
// monitoring): one request renders at a time, highest priority first; the
// asset is loaded and locked, rendered, and its results handed to the
// requester before the next request starts. Waiting requests for the same
// asset with the same parameters merge. The queue, under its mutex, may be
// used from any thread; everything else runs on the main thread. Its
// destruction waits for the render under way at most shutdownBound(), then
// drops it (logged) and leaves nothing that a late step of it could reach.
#pragma once

#include "renderablebase/CrucSurface.h"
#include "renderablebase/RenderParameters.h"

#include "assets/LoadLocker.h"

#include "core/async/FutureChain.h"
#include "core/async/Task.h"

#include <QByteArray>
#include <QFuture>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace Tev::Assets {
class AssetReference;
}

namespace Tev::RenderableBase {

class BatchRendererDebug;
class RenderableAsset;

class BatchRenderer {
public:
    struct Request {
        QByteArray assetId;
        RenderParameters parameters;
        Tev::Async::Task<Results> operation;
        Tev::Async::FutureControllerSPtr<Results> controller;
        // Equal requests merged into this one while it waited. Each keeps
        // its own handle: one requester's cancel must not take the render
        // away from another (two views of one material).
        std::vector<Request> twins;
    };

    static BatchRenderer& instance();
    static Tev::Async::Task<Results> requestRender(const Tev::Assets::AssetReference* reference,
                                                   const RenderParameters& parameters);
    static Tev::Async::Task<Results> requestRender(const QByteArray& assetId, const RenderParameters& parameters);
    static BatchRendererDebug* debugInfo();

    BatchRenderer(const BatchRenderer&) = delete;
    BatchRenderer& operator=(const BatchRenderer&) = delete;

    // The operation of a new request, which a waiting twin's render may
    // answer; an already finished empty result for an asset that cannot render.
    Tev::Async::Task<Results> requestRenderForMaterial(const QByteArray& assetId, const RenderParameters& parameters);
    // Cancels the current request, or drops a waiting one; false when no
    // request has the id.
    bool cancel(int operationId);
    bool isBusy() const;

    // Same asset and equal resolution, engine, priority, one-off mark and
    // values; the user workflow does not count.
    static bool sameRequest(const Request& a, const Request& b);

    // How long the destruction waits for a render that has not ended (an
    // engine that does not come back); a test may shorten it.
    static constexpr std::chrono::milliseconds ShutdownBound{10000};
    static std::chrono::milliseconds shutdownBound();
    static void setShutdownBound(std::chrono::milliseconds bound);

private:
    BatchRenderer();
    ~BatchRenderer();

    void renderNext();
    void render(Request request);
    void endRequest(int operationId);
    // Queues again the twins a cancelled render leaves unanswered; the
    // others end cancelled. Main thread.
    void requeueTwins(std::vector<Request> twins);
    // Under the mutex.
    QStringList queueReport() const;
    void publishQueueReport(const QStringList& report);

    mutable std::mutex m_mutex; // guards m_queue
    std::vector<Request> m_queue;
    int m_currentOperationId = 0;
    QPointer<RenderableAsset> m_currentAsset;
    Tev::Assets::LoadLocker m_loadLock;
    Tev::Async::FutureControllerSPtr<Results> m_currentController;
    QFuture<void> m_chainFuture;
    // The asset of the render chain, for the log of a chain dropped unfinished.
    QByteArray m_chainAssetId;
    // False once destroyed: the steps of a render dropped unfinished that
    // still arrive find it so and touch nothing. Main thread only.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
    bool m_waitingForChain = false;
    QPointer<BatchRendererDebug> m_debug;
};

} // namespace Tev::RenderableBase

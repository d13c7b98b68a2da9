// The process-wide queue of render requests for renderable assets (export,
// monitoring): one request renders at a time, highest priority first; the
// asset is loaded and locked, rendered, and its results handed to the
// requester before the next request starts. Waiting requests for the same
// asset with the same parameters merge. The queue, under its mutex, may be
// used from any thread; everything else runs on the main thread.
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
    };

    static BatchRenderer& instance();
    static Tev::Async::Task<Results> requestRender(const Tev::Assets::AssetReference* reference,
                                                   const RenderParameters& parameters);
    static Tev::Async::Task<Results> requestRender(const QByteArray& assetId, const RenderParameters& parameters);
    static BatchRendererDebug* debugInfo();

    BatchRenderer(const BatchRenderer&) = delete;
    BatchRenderer& operator=(const BatchRenderer&) = delete;

    // The operation of a new request, or of the waiting twin it merged into;
    // an already finished empty result for an asset that cannot render.
    Tev::Async::Task<Results> requestRenderForMaterial(const QByteArray& assetId, const RenderParameters& parameters);
    // Cancels the current request, or drops a waiting one; false when no
    // request has the id.
    bool cancel(int operationId);
    bool isBusy() const;

    // Same asset and equal resolution, engine, priority, one-off mark and
    // values; the user workflow does not count.
    static bool sameRequest(const Request& a, const Request& b);

private:
    BatchRenderer();
    ~BatchRenderer();

    void renderNext();
    void render(Request request);
    void endRequest(int operationId);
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
    bool m_waitingForChain = false;
    QPointer<BatchRendererDebug> m_debug;
};

} // namespace Tev::RenderableBase

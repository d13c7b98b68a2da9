/*
 * Takes render requests through a priority heap and runs them one after another on the main
 * thread. requestRenderForMaterial() queues a request or attaches it to an equal waiting one,
 * renderNext() takes the top, render() loads the asset, renders and settles the futures, and
 * endRequest() clears the current operation and calls renderNext() again. A render has two ends:
 * the requester's future, which a cancel ends early, and m_chainFuture, which follows the asset's
 * own work. The next render needs both to be over. Steps that arrive later through the event loop
 * check m_alive before they use the renderer.
 */
#include "renderablebase/batch/BatchRenderer.h"

#include "renderablebase/RenderableBaseLogger.h"
#include "renderablebase/assets/RenderableAsset.h"
#include "renderablebase/batch/BatchRendererDebug.h"

#include "assets/Asset.h"
#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"

#include "core/async/ShutdownBudget.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <utility>

namespace Tev::RenderableBase {

namespace {

const char* tag()
{
    return "RenderableBase";
}

// The standard heap functions keep the largest element in front, so the highest priority number
// renders first. Requests of equal priority come out in no particular order.
bool lessPriority(const BatchRenderer::Request& a, const BatchRenderer::Request& b)
{
    return a.parameters.priority < b.parameters.priority;
}

std::string idText(const QByteArray& id)
{
    return Tev::Assets::AssetReference(id, QString(), Tev::Assets::AssetReference::Scope::Persistent)
        .idDebugString()
        .toStdString();
}

// Null both when there is no database service and when the service returns no asset for the id, so
// callers test one case.
Tev::Assets::Asset* findAsset(const QByteArray& id)
{
    Tev::Assets::AssetDatabaseService* service = Tev::Assets::AssetDatabaseService::instance();
    return service ? service->getAssetById(id) : nullptr;
}

bool onMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

std::atomic<long long> g_shutdownMilliseconds{BatchRenderer::ShutdownBound.count()};

// False when the future had not finished by the deadline.
bool waitProcessingEvents(const QFuture<void>& future, std::chrono::steady_clock::time_point deadline)
{
    // On the main thread the steps that finish the future are themselves queued events, so
    // sleeping there would hold up what is waited for; any other thread can just sleep.
    const bool main = onMainThread();
    // The future is tested before the deadline, so one that has already finished counts as success
    // even when the deadline has passed.
    while (!future.isFinished()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (main)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        else
            QThread::msleep(10);
    }
    return true;
}

// The step is queued even when the caller is on the main thread, so it does not run inside the
// caller's stack or under a mutex the caller holds. Without an application object it is dropped.
void postToMainThread(std::function<void()> step)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(step), Qt::QueuedConnection);
}

} // namespace

// The debug object is a child of the database service, which may delete it first. The QPointer
// then reads null, which is why each use tests it.
BatchRenderer::BatchRenderer()
    : m_debug(new BatchRendererDebug(Tev::Assets::AssetDatabaseService::instance()))
{
    // Made first, the logger outlives the process-wide renderer, whose
    // destruction may log.
    (void)renderableBaseLogger();
}

BatchRenderer::~BatchRenderer()
{
    // The queue is swapped out under the mutex but released after it, so that whatever reacts to
    // the ended futures does not run while the mutex is held.
    std::vector<Request> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        dropped.swap(m_queue);
    }
    // Their controllers, released, cancel the requesters' futures.
    dropped.clear();
    if (m_debug)
        m_debug->setRenderQueueInfo({});
    // At the program's end it shares the one bound of every such wait.
    const Tev::Core::ShutdownBudget::Wait wait(shutdownBound());
    // Both waits below share this deadline: if it is 10000 ms away and the first wait takes 4000,
    // the second has 6000 left.
    const auto deadline = wait.deadline();
    const QByteArray chainAsset = m_chainAssetId;
    if (m_currentController && QCoreApplication::instance()) {
        // This ends the requester's future, not the asset's work; the chain is waited for
        // separately below.
        m_currentController->cancelAndFinish();
        waitProcessingEvents(m_currentController->future(), deadline);
    }
    if (QCoreApplication::instance() && !waitProcessingEvents(m_chainFuture, deadline)) {
        const Tev::Assets::Asset* asset = findAsset(chainAsset);
        renderableBaseLogger().warning(tag())
            << "Tev::RenderableBase::BatchRenderer::~BatchRenderer(): the render of "
            << (asset ? asset->debugString().toStdString() : idText(chainAsset)) << " did not end within "
            << wait.bound().count() << " ms; it is dropped unfinished";
    }
    // Cleared only after the waits, because the steps that run during them need the renderer to
    // settle the request. Steps that arrive from here on find it false and return.
    m_alive->store(false);
    delete m_debug.data();
}

std::chrono::milliseconds BatchRenderer::shutdownBound()
{
    return std::chrono::milliseconds(g_shutdownMilliseconds.load());
}

void BatchRenderer::setShutdownBound(std::chrono::milliseconds bound)
{
    g_shutdownMilliseconds = bound.count();
}

BatchRenderer& BatchRenderer::instance()
{
    static BatchRenderer renderer;
    return renderer;
}

// A null reference is passed on as an empty id.
Tev::Async::Task<Results> BatchRenderer::requestRender(const Tev::Assets::AssetReference* reference,
                                                       const RenderParameters& parameters)
{
    return instance().requestRenderForMaterial(reference ? reference->id() : QByteArray(), parameters);
}

Tev::Async::Task<Results> BatchRenderer::requestRender(const QByteArray& assetId, const RenderParameters& parameters)
{
    return instance().requestRenderForMaterial(assetId, parameters);
}

BatchRendererDebug* BatchRenderer::debugInfo()
{
    return instance().m_debug.data();
}

bool BatchRenderer::sameRequest(const Request& a, const Request& b)
{
    const RenderParameters& p = a.parameters;
    const RenderParameters& q = b.parameters;
    // With the sizes equal, looking up each value of one side in the other is enough. Without that
    // test, {1: a} would match {1: a, 2: b}.
    if (a.assetId != b.assetId || p.log2Res != q.log2Res || p.engineType != q.engineType || p.priority != q.priority
        || p.oneOff != q.oneOff || p.tweaks.size() != q.tweaks.size())
        return false;
    for (auto it = p.tweaks.cbegin(); it != p.tweaks.cend(); ++it) {
        const auto found = q.tweaks.constFind(it.key());
        if (found == q.tweaks.cend() || !(found.value() == it.value()))
            return false;
    }
    return true;
}

Tev::Async::Task<Results> BatchRenderer::requestRenderForMaterial(const QByteArray& assetId,
                                                                  const RenderParameters& parameters)
{
    // The handle has its controller before the asset is checked, so the early returns also give
    // the caller a complete handle. The copy stored in the request leads to the same controller,
    // through which render() sees a cancel.
    Tev::Async::Task<Results> handle(std::make_shared<Tev::Async::AsyncController>(), QFuture<Results>());
    Tev::Assets::Asset* asset = findAsset(assetId);
    if (!asset) {
        renderableBaseLogger().warning(tag())
            << "Tev::RenderableBase::BatchRenderer::requestRenderForMaterial(): cannot find asset with id "
            << idText(assetId);
        handle.setFuture(Tev::Async::completedFuture(Results()));
        return handle;
    }
    if (!qobject_cast<RenderableAsset*>(asset)) {
        renderableBaseLogger().warning(tag())
            << "Tev::RenderableBase::BatchRenderer::requestRenderForMaterial(): the asset "
            << asset->debugString().toStdString() << " is not renderable";
        handle.setFuture(Tev::Async::completedFuture(Results()));
        return handle;
    }
    auto controller = Tev::Async::createFutureController<Results>(
        QStringLiteral("Tev::RenderableBase::BatchRenderer::requestRenderForMaterial"));
    handle.setFuture(controller->future());
    Request request{assetId, parameters, handle, controller, {}};

    QStringList report;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only waiting requests are searched. A request equal to the one now rendering is queued
        // and renders again.
        const auto twin = std::find_if(m_queue.begin(), m_queue.end(),
                                       [&request](const Request& waiting) {
                                           // A cancelled twin never renders: handing out its handle
                                           // would lose this request.
                                           return !waiting.operation.controller()->isCanceled()
                                               && sameRequest(waiting, request);
                                       });
        if (twin != m_queue.end()) {
            // Priority is part of the comparison, so attaching a twin leaves the heap order as it
            // was.
            twin->twins.push_back(std::move(request));
        } else {
            m_queue.push_back(std::move(request));
            std::push_heap(m_queue.begin(), m_queue.end(), &lessPriority);
        }
        // The report is built while the queue is locked but published after the unlock: publishing
        // can emit signals, and a handler that requested a render would lock the same mutex again.
        report = queueReport();
    }
    publishQueueReport(report);
    // On the main thread the render may start before this call returns. From another thread it is
    // posted, with the alive flag copied so that a step arriving after the destruction does
    // nothing.
    if (onMainThread()) {
        renderNext();
    } else {
        postToMainThread([this, alive = m_alive] {
            if (*alive)
                renderNext();
        });
    }
    return handle;
}

bool BatchRenderer::cancel(int operationId)
{
    // Zero means that no operation is current, so it must not match an idle renderer.
    if (operationId != 0 && operationId == m_currentOperationId) {
        // Ending the requester's future is all that is needed here: the watchers set up in
        // render() then call endRequest() and queue the live twins again.
        if (m_currentController)
            m_currentController->cancelAndFinish();
        return true;
    }
    QStringList report;
    // Declared outside the locked block so that the dropped request, and with it its controller,
    // is destroyed after the mutex is released.
    Request dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = std::find_if(m_queue.begin(), m_queue.end(), [operationId](const Request& waiting) {
            return waiting.operation.id() == operationId;
        });
        if (found == m_queue.end()) {
            for (Request& waiting : m_queue) {
                const auto twin = std::find_if(waiting.twins.begin(), waiting.twins.end(),
                                               [operationId](const Request& merged) {
                                                   return merged.operation.id() == operationId;
                                               });
                // Only the twin leaves; the request it was attached to keeps its place and its
                // other twins, so the heap and the report do not change.
                if (twin != waiting.twins.end()) {
                    dropped = std::move(*twin);
                    waiting.twins.erase(twin);
                    return true;
                }
            }
            return false;
        }
        dropped = std::move(*found);
        m_queue.erase(found);
        // Erasing from the middle breaks the heap order, which push_heap and pop_heap rely on, so
        // the heap is built anew.
        std::make_heap(m_queue.begin(), m_queue.end(), &lessPriority);
        report = queueReport();
    }
    publishQueueReport(report);
    return true;
}

// Covers the time from renderNext() taking a request to endRequest(). After a cancel it can be
// false while the asset's work is still running down, and waiting requests alone do not make it
// true.
bool BatchRenderer::isBusy() const
{
    return m_currentOperationId != 0;
}

// Lists the queue in heap order: the first entry is the next to render, the rest are not sorted.
// Priorities 1, 5 and 3 queued in that order are reported as 5, 1, 3. Twins get no line of their
// own.
QStringList BatchRenderer::queueReport() const
{
    QStringList report;
    for (const Request& waiting : m_queue) {
        const Tev::Assets::Asset* asset = findAsset(waiting.assetId);
        report << QStringLiteral("(%1) %2\n")
                      .arg(waiting.parameters.priority)
                      .arg(asset ? asset->debugString() : QStringLiteral("<null asset>"));
    }
    return report;
}

void BatchRenderer::publishQueueReport(const QStringList& report)
{
    if (onMainThread()) {
        if (m_debug)
            m_debug->setRenderQueueInfo(report);
        return;
    }
    // The posted step holds the debug object rather than the renderer, so it needs no alive flag;
    // a deleted object reads as null.
    QPointer<BatchRendererDebug> debug = m_debug;
    postToMainThread([debug, report] {
        if (debug)
            debug->setRenderQueueInfo(report);
    });
}

void BatchRenderer::renderNext()
{
    // Goes round again only after a cancelled request; otherwise one render is started or the
    // function returns.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_queue.empty() || m_currentOperationId != 0)
                return;
        }
        // The next request starts once the previous render's chain has ended;
        // the wait is a continuation, so that no caller blocks in it.
        if (!m_chainFuture.isFinished()) {
            // Several calls may arrive while the chain runs down. The flag lets the first one
            // attach the continuation, so the end of the chain resumes the queue once.
            if (!m_waitingForChain) {
                m_waitingForChain = true;
                const auto resume = [this, alive = m_alive] {
                    postToMainThread([this, alive] {
                        if (!*alive)
                            return;
                        m_waitingForChain = false;
                        renderNext();
                    });
                };
                // The same step serves a finished and a cancelled chain, since the queue has to
                // move on in both cases.
                Tev::Async::Private::watchFuture<void>(m_chainFuture, resume, resume);
            }
            return;
        }
        Request request;
        QStringList report;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Tested again because the mutex was released in between, and another thread may have
            // cancelled the last waiting request.
            if (m_queue.empty() || m_currentOperationId != 0)
                return;
            // pop_heap moves the top element to the back of the vector, from where it can be taken
            // without disturbing the others.
            std::pop_heap(m_queue.begin(), m_queue.end(), &lessPriority);
            request = std::move(m_queue.back());
            m_queue.pop_back();
            // A request its own requester cancelled still renders for a twin
            // whose requester did not.
            if (request.operation.controller()->isCanceled()) {
                const auto live = std::find_if(request.twins.begin(), request.twins.end(), [](const Request& twin) {
                    return !twin.operation.controller()->isCanceled();
                });
                // Example: A is cancelled and has the twins B (cancelled), C and D. C is moved out
                // and erased from the list, takes over B and D as its twins, and replaces A as the
                // request to render.
                if (live != request.twins.end()) {
                    Request promoted = std::move(*live);
                    request.twins.erase(live);
                    promoted.twins = std::move(request.twins);
                    request = std::move(promoted);
                }
            }
            // Set in the same locked block that takes the request, so the request is either in the
            // queue or current.
            m_currentOperationId = request.operation.id();
            report = queueReport();
        }
        publishQueueReport(report);
        // Still cancelled at this point means that no twin was live either, so nobody wants the
        // result.
        if (request.operation.controller()->isCanceled()) {
            // Released here, its controller ends the requester's future.
            m_currentOperationId = 0;
            continue;
        }
        render(std::move(request));
        return;
    }
}

void BatchRenderer::endRequest(int operationId)
{
    // Once per request: a later request is never ended by an earlier one's step.
    if (operationId == 0 || operationId != m_currentOperationId)
        return;
    if (m_debug)
        m_debug->setRendering(false);
    // Cleared before the call of renderNext() below, which returns at once while an operation is
    // current.
    m_currentOperationId = 0;
    m_currentAsset = nullptr;
    m_currentController.reset();
    // A request that ends without results lets its asset go as well.
    m_loadLock = Tev::Assets::LoadLocker();
    renderNext();
}

void BatchRenderer::requeueTwins(std::vector<Request> twins)
{
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Live twins go back as separate requests with their own priority and are not merged
        // again, so two of them lead to two renders.
        for (Request& twin : twins) {
            if (twin.operation.controller()->isCanceled()) {
                twin.controller->cancelAndFinish();
                continue;
            }
            m_queue.push_back(std::move(twin));
            std::push_heap(m_queue.begin(), m_queue.end(), &lessPriority);
            queued = true;
        }
    }
    if (queued) {
        QStringList report;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            report = queueReport();
        }
        publishQueueReport(report);
        renderNext();
    }
}

void BatchRenderer::render(Request request)
{
    const int operationId = request.operation.id();
    const Tev::Async::FutureControllerSPtr<Results> controller = request.controller;
    m_currentController = controller;
    if (m_debug) {
        m_debug->setRendering(true);
        m_debug->setCurrentRenderInfo(QStringLiteral("init..."));
    }
    const QFuture<Results> requesterFuture = controller->future();
    const std::shared_ptr<std::atomic<bool>> alive = m_alive;
    // The watchers are attached before the checks further down, so an early return has only to end
    // the requester's future: ending the request and dealing with the twins follow from that.
    Tev::Async::Private::chainOnMainThread(requesterFuture, [this, alive, operationId] {
        if (*alive)
            endRequest(operationId);
    });
    // Covers the cancelled end, as the step above covers the finished one. endRequest() compares
    // the id, so a second call for the same request does nothing.
    Tev::Async::Private::watchFuture<Results>(requesterFuture, {}, [this, alive, operationId] {
        postToMainThread([this, alive, operationId] {
            if (*alive)
                endRequest(operationId);
        });
    });

    // The twins get the render's results; a render that ends cancelled (its
    // requester cancelled it) leaves them to render again.
    const auto twins = std::make_shared<std::vector<Request>>(std::move(request.twins));
    request.twins.clear();
    // The exchange empties the shared list as it hands the twins over, so a twin is either
    // answered or queued again, and only once.
    const auto requeue = [this, alive, twins] {
        if (*alive && !twins->empty())
            requeueTwins(std::exchange(*twins, {}));
    };
    Tev::Async::Private::watchFuture<Results>(
        requesterFuture,
        [alive, twins, requesterFuture] {
            postToMainThread([alive, twins, requesterFuture] {
                for (const Request& twin : std::exchange(*twins, {})) {
                    if (twin.operation.controller()->isCanceled()) {
                        twin.controller->cancelAndFinish();
                    } else {
                        // result() needs a stored result, so a render that finished without one
                        // gives its twins an empty Results.
                        twin.controller->reportResult(requesterFuture.resultCount() > 0 ? requesterFuture.result()
                                                                                        : Results());
                        twin.controller->reportFinished();
                    }
                }
            });
        },
        [requeue] { postToMainThread(requeue); });

    const std::shared_ptr<Tev::Async::AsyncController> asyncController = request.operation.controller();
    // The requester can cancel through its handle, which is separate from the future controller,
    // so that future still has to be ended here.
    if (asyncController->isCanceled()) {
        controller->cancelAndFinish();
        return;
    }
    // The asset was checked when the request was made, but it may have gone while the request
    // waited, so it is looked up and cast again.
    Tev::Assets::Asset* found = findAsset(request.assetId);
    if (!found) {
        renderableBaseLogger().warning(tag()) << "Tev::RenderableBase::BatchRenderer::render(): cannot find asset with id "
                                              << idText(request.assetId);
        controller->cancelAndFinish();
        return;
    }
    auto* asset = qobject_cast<RenderableAsset*>(found);
    if (!asset) {
        renderableBaseLogger().warning(tag()) << "Tev::RenderableBase::BatchRenderer::render(): the asset "
                                              << found->debugString().toStdString() << " is not renderable";
        controller->cancelAndFinish();
        return;
    }
    m_currentAsset = asset;
    if (m_debug)
        m_debug->setCurrentRenderInfo(asset->debugString());

    // The render chain ends cancelled when its last holder lets go unfinished:
    // a cancelled lock, a render step that does not run or throws.
    auto renderChain =
        Tev::Async::createFutureController<Results>(QStringLiteral("Tev::RenderableBase::BatchRenderer::render"));
    const QFuture<Results> renderFuture = renderChain->future();
    const QFuture<Tev::Assets::LoadLocker> lockFuture = asset->loadAndLockAsync();
    // Loading is asynchronous and the asset may be deleted meanwhile; the guarded pointer then
    // reads null and the step below returns without rendering.
    QPointer<RenderableAsset> guardedAsset(asset);
    const RenderParameters parameters = request.parameters;
    Tev::Async::Private::chainOnMainThread(
        lockFuture, [this, alive, operationId, lockFuture, renderChain, guardedAsset, parameters, asyncController] {
            // A request that ended meanwhile (cancelled) neither renders nor keeps a lock.
            if (!*alive || operationId != m_currentOperationId || !guardedAsset || lockFuture.resultCount() == 0)
                return;
            // The lock is kept in a member so that it outlives this step and holds until the
            // render has ended or endRequest() lets it go.
            m_loadLock = lockFuture.result();
            const QFuture<Results> rendered = guardedAsset->render(parameters, asyncController);
            // These callbacks hold renderChain, which keeps the chain open after this step has
            // returned and until the asset's render ends.
            Tev::Async::Private::watchFuture<Results>(
                rendered, [renderChain, rendered] { renderChain->complete(rendered); },
                [renderChain] { renderChain->cancelAndFinish(); });
        });
    m_chainAssetId = request.assetId;
    // The stored future is that of this last step rather than of the render itself, so the next
    // request waits until the lock has been released and the results handed over.
    m_chainFuture = Tev::Async::Private::chainOnMainThread(renderFuture, [this, alive, operationId, renderFuture,
                                                                          controller] {
        // After a cancel, endRequest() has already released the lock and the ids no longer match.
        if (*alive && operationId == m_currentOperationId)
            m_loadLock = Tev::Assets::LoadLocker();
        // A requester that cancelled has a finished future already; results that come in late are
        // then dropped.
        if (!controller->isFinished()) {
            controller->reportResult(renderFuture.resultCount() > 0 ? renderFuture.result() : Results());
            controller->reportFinished();
        }
    });
    // A render that ends cancelled ends the requester's future the same way, which in turn sends
    // the live twins back to the queue.
    Tev::Async::Private::watchFuture<Results>(renderFuture, {}, [controller] {
        postToMainThread([controller] { controller->cancelAndFinish(); });
    });
}

} // namespace Tev::RenderableBase

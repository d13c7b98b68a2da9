/*
 * Renders a material asynchronously, or takes its surfaces from the disk cache, and reports by
 * signals. The setters only record what is wanted; requestEvaluation starts a run or, while one is
 * under way, marks a request as pending. startRender copies the requested values into the current
 * ones, which the run reads to its end. Both sources lead to onRenderFinished, which saves if
 * asked, emits the result and starts the pending request.
 */
#include "assets/materialutils/MonitoringRenderer.h"

#include "renderablebase/assets/RenderableAsset.h"
#include "renderablebase/batch/BatchRenderer.h"
#include "renderablebase/descriptions/IODesc.h"
#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/workflows/UserWorkflow.h"

#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"
#include "assets/AssetsLogger.h"

#include "core/ScopedCallback.h"
#include "core/async/FutureChain.h"

#include <QCoreApplication>

namespace Tev::MaterialUtils {

using Tev::RenderableBase::CrucSurfaceList;
using Tev::RenderableBase::RenderableAsset;
using Tev::RenderableBase::Results;
using Tev::RenderableBase::Usage;
using Tev::RenderableBase::Usages;

namespace {

const char* tag()
{
    return "MonitoringRenderer";
}

// Compares resolved names without regard to case, so a cached "height" satisfies a required
// "Height".
template <class Container>
bool containsName(const Container& usages, const Usage& usage)
{
    return std::any_of(usages.begin(), usages.end(), [&usage](const Usage& other) {
        return other.resolvedName().compare(usage.resolvedName(), Qt::CaseInsensitive) == 0;
    });
}

// Every required usage that some output offers is cached; the others are ignored.
bool cacheIsComplete(const Usages& cached, const Usages& required, const Tev::RenderableBase::RenderableIODesc& description)
{
    for (const Usage& usage : required) {
        bool offered = false;
        for (const Tev::RenderableBase::OutputDesc* output : description.outputs) {
            if (output && containsName(output->usages.values(), usage)) {
                offered = true;
                break;
            }
        }
        // With A, B and C required and only A and B offered, a cache holding A and B is complete,
        // while one holding A alone is not. Nothing required counts as complete.
        if (offered && !containsName(cached, usage))
            return false;
    }
    return true;
}

} // namespace

MonitoringRenderer::MonitoringRenderer(QObject* parent)
    : QObject(parent)
{
    // The static makes this run once per process. Qt looks up the argument types of queued signals
    // by name, so the task is registered under both its short and its full spelling.
    static const bool registered = [] {
        qRegisterMetaType<Tev::Async::Task<void>>("Async::Task<void>");
        qRegisterMetaType<Tev::Async::Task<void>>("Tev::Async::Task<void>");
        qRegisterMetaType<CrucSurfaceList>("Tev::RenderableBase::CrucSurfaceList");
        return true;
    }();
    (void)registered;
}

MonitoringRenderer::~MonitoringRenderer() = default;

// Takes effect at the next startRender; a run under way keeps the reference it began with.
void MonitoringRenderer::setAssetRef(Tev::Assets::AssetReference* reference)
{
    m_requestedAssetRef = reference;
}

void MonitoringRenderer::setRenderParameters(const Tev::RenderableBase::RenderParameters& parameters)
{
    m_requestedParameters = parameters;
}

// Requests made during a run collapse into one flag: three calls lead to one further run, with the
// values set last. Without CancelRunningComputation the current run is left to finish first.
void MonitoringRenderer::requestEvaluation(int recomputation, int loadStrategy, int saveStrategy)
{
    if (recomputation == EvaluationEnums::CancelRunningComputation) {
        // Cancelling only asks for an end. The future may still be unfinished at the test below,
        // and the new request then waits as pending.
        m_renderTask.cancel();
        QFuture<void> future = m_renderTask.future();
        future.cancel();
    }
    m_requestedLoadStrategy = loadStrategy;
    m_requestedSaveStrategy = saveStrategy;
    if (m_renderTask.future().isFinished())
        startRender();
    else
        m_renderPending.exchange(true);
}

void MonitoringRenderer::startRender()
{
    // Copied so that setters called during the run cannot change the key under which
    // onRenderFinished saves its results.
    m_currentAssetRef = m_requestedAssetRef;
    m_currentParameters = m_requestedParameters;
    m_currentLoadStrategy = m_requestedLoadStrategy;
    m_currentSaveStrategy = m_requestedSaveStrategy;

    // Each return before keepLock is set drops the lock held on the previously rendered asset. The
    // flag is declared before the callback that refers to it, so it outlives it.
    bool keepLock = false;
    const Tev::Core::ScopedCallback releaseLock([this, &keepLock] {
        if (!keepLock)
            m_loadLocker = Tev::Assets::LoadLocker();
    });
    // Without a reference the run ends silently; an unknown asset or a missing workflow is logged.
    // None of the three emits renderStarted.
    Tev::Assets::AssetReference* reference = m_currentAssetRef.data();
    if (!reference)
        return;
    Tev::Assets::AssetDatabaseService* service = Tev::Assets::AssetDatabaseService::instance();
    auto* asset = service ? qobject_cast<RenderableAsset*>(service->getAsset(reference)) : nullptr;
    if (!asset) {
        Tev::Assets::assetsLogger().warning(tag())
            << "Tev::MaterialUtils::MonitoringRenderer::startRender(): cannot find the asset with reference: "
            << reference->toString().toStdString();
        return;
    }
    const Tev::RenderableBase::UserWorkflowSPtr workflow = m_currentParameters.userWorkflow;
    if (!workflow || !workflow->data()) {
        Tev::Assets::assetsLogger().warning(tag())
            << "Tev::MaterialUtils::MonitoringRenderer::startRender(): null workflow in the parameters used to render "
            << reference->toString().toStdString();
        return;
    }
    keepLock = true;

    // The handlers below run later, when the renderer may have been deleted; each checks this
    // pointer before touching it.
    QPointer<MonitoringRenderer> guard(this);
    // Rendering the same asset again keeps the lock already held. For another asset the lock is
    // replaced once its load has finished, and the render request below does not wait for that.
    if (m_loadLocker.asset() != asset) {
        const QFuture<Tev::Assets::LoadLocker> load = asset->loadAndLockAsync();
        Tev::Async::Private::chainOnMainThread(load, [guard, load] {
            if (guard && load.resultCount() > 0)
                guard->m_loadLocker = load.result();
        });
    }
    m_renderStart = QDateTime::currentDateTimeUtc();

    // A temporary asset at log2Res 11 may use the cache, at 12 it may not. Only the current
    // strategies are overridden, so the requested ones are judged afresh in the next run.
    const bool cacheAllowed =
        reference->scope() == Tev::Assets::AssetReference::Scope::Temporary && m_currentParameters.log2Res < 12;
    if (!cacheAllowed) {
        m_currentLoadStrategy = DiskCacheStrategyEnums::DoNotLoadCache;
        m_currentSaveStrategy = DiskCacheStrategyEnums::DoNotSaveCache;
    }

    Tev::RenderableBase::RenderableCacheController* cache = Tev::RenderableBase::renderableCacheController();
    Tev::RenderableBase::RenderableIODesc* description = asset->getIODesc();
    bool cacheComplete = false;
    bool started = false;
    // Without a cache controller or a description, cacheComplete stays false and the material is
    // computed.
    if (cache && description
        && (m_currentLoadStrategy == DiskCacheStrategyEnums::LoadFromCache
            || m_currentLoadStrategy == DiskCacheStrategyEnums::LoadFromCacheAndCompute)) {
        const Usages cached = cache->cachedUsages(reference, m_currentParameters, *description);
        const Usages required = workflow->selectOutputUsages(*description);
        cacheComplete = cacheIsComplete(cached, required, *description);
        if (cacheComplete) {
            // Shared by the task and its handler, which looks here to learn whether the load was
            // cancelled.
            auto controller = std::make_shared<Tev::Async::AsyncController>();
            const QFuture<CrucSurfaceList> loaded = cache->loadFromCache(reference, m_currentParameters, *description);
            const QFuture<void> chain = Tev::Async::Private::chainOnMainThread(loaded, [guard, controller, loaded] {
                // A cancelled load stops here, leaving the renderer alone.
                if (!guard || controller->isCanceled())
                    return;
                // Set before onRenderFinished, so that it already holds when renderFinished is
                // emitted.
                guard->m_resultsFromCache = true;
                guard->onRenderFinished(loaded.resultCount() > 0 ? loaded.result() : CrucSurfaceList());
            });
            m_renderTask = Tev::Async::Task<void>(controller, chain);
            started = true;
        }
    }

    // LoadFromCache computes only when the cache is incomplete; LoadFromCacheAndCompute renders
    // even when the stored surfaces are complete.
    const bool compute = !cacheComplete || m_currentLoadStrategy == DiskCacheStrategyEnums::DoNotLoadCache
        || m_currentLoadStrategy == DiskCacheStrategyEnums::LoadFromCacheAndCompute;
    if (compute) {
        const Tev::Async::Task<Results> render = Tev::RenderableBase::BatchRenderer::instance().requestRenderForMaterial(
            asset->ownReference()->id(), m_currentParameters);
        // The new task reuses the controller of the batch render, so both share one cancellation
        // state.
        const std::shared_ptr<Tev::Async::AsyncController> controller = render.controller();
        const QFuture<Results> rendered = render.future();
        const QFuture<void> chain = Tev::Async::Private::chainOnMainThread(rendered, [guard, controller, rendered] {
            if (!guard || controller->isCanceled())
                return;
            guard->m_resultsFromCache = false;
            CrucSurfaceList surfaces;
            if (rendered.resultCount() > 0) {
                // The identifiers are dropped; receivers get the surfaces alone, and an empty list
                // when there is no result.
                for (const auto& [uid, surface] : rendered.result())
                    surfaces.append(surface);
            }
            guard->onRenderFinished(surfaces);
        });
        m_renderTask = Tev::Async::Task<void>(controller, chain);
        started = true;
    } else {
        // What came from the cache is not written back.
        m_currentSaveStrategy = DiskCacheStrategyEnums::DoNotSaveCache;
    }

    if (started) {
        // A cancelled run never reaches onRenderFinished, so a pending request has to be started
        // from here. The call is queued to the application object, which brings it to the main
        // thread and does not depend on the renderer still existing. Since exchange clears the
        // flag, only one of the two places starts the request.
        Tev::Async::Private::watchFuture<void>(m_renderTask.future(), {}, [guard] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard] {
                    if (guard && guard->m_renderPending.exchange(false))
                        guard->startRender();
                },
                Qt::QueuedConnection);
        });
    }
    emit renderStarted(m_renderTask);
}

void MonitoringRenderer::onRenderFinished(const CrucSurfaceList& results)
{
    Tev::RenderableBase::RenderableCacheController* cache = Tev::RenderableBase::renderableCacheController();
    Tev::Assets::AssetDatabaseService* service = Tev::Assets::AssetDatabaseService::instance();
    // Looked up again because the asset may have gone during the run; saving is then skipped, but
    // the results are still emitted.
    auto* asset = service && m_currentAssetRef ? qobject_cast<RenderableAsset*>(service->getAsset(m_currentAssetRef))
                                                : nullptr;
    if (m_currentSaveStrategy == DiskCacheStrategyEnums::SaveCache && cache && asset && asset->getIODesc()) {
        cache->saveIntoCache(Tev::RenderableBase::RenderableCacheController::cacheKey(m_currentAssetRef,
                                                                                     m_currentParameters),
                             m_currentParameters, results, *asset->getIODesc());
    }
    emit renderFinished(results, float(m_renderStart.msecsTo(QDateTime::currentDateTimeUtc())));
    // Comes after the signal, because startRender overwrites the current values and the start time
    // that the lines above read.
    if (m_renderPending.exchange(false))
        startRender();
}

} // namespace Tev::MaterialUtils

/*
 * Takes one request at a time through a chain of futures: download, compute, upload, delivery,
 * then release of the slot. The public class only forwards to a shared State, which the running
 * steps keep alive by themselves. Success and failure leave the chain by different routes:
 * onRequestDelivered ends a delivered request, while a canceled chain goes through
 * onEvaluationCanceled. Both empty the current slot and clear busy before they call
 * processNextRequest, which returns at once while busy is set. Futures are completed or canceled
 * with the mutex released.
 */
#include "filters/evaluation/FilterEvaluationManager.h"

#include "filters/FiltersLogger.h"
#include "filters/base/FilterBase.h"
#include "filters/controller/CppFilterAsset.h"
#include "filters/controller/CppFilterController.h"

#include "simpleassets/VersionedImage.h"

#include "assets/AssetDatabaseService.h"
#include "core/async/AsyncOperation.h"
#include "core/async/FutureChain.h"
#include "renderablebase/SurfaceFactory.h"
#include "renderablebase/descriptions/IODesc.h"
#include "renderablebase/descriptions/RenderableIODesc.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QThread>

#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace Tev::Filters {

namespace {

using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::RenderableBase::Results;

const char* const kTag = "FilterEvaluationManager";

// The future of the future a chained step returned.
template <class R>
QFuture<R> flatten(const QFuture<QFuture<R>>& outer)
{
    // The result gets its own controller because the inner future does not exist until the outer
    // step has run. A cancel at either level ends the result canceled, so a caller has one future
    // to watch.
    Tev::Async::FutureControllerSPtr<R> controller =
        Tev::Async::createFutureController<R>(QStringLiteral("Tev::Async::Private::chainInThreadPool"));
    QFuture<R> result = controller->future();
    Tev::Async::Private::watchFuture<QFuture<R>>(
        outer,
        [controller, outer] {
            // Runs only once outer has finished, so result() does not block here.
            const QFuture<R> inner = outer.result();
            Tev::Async::Private::watchFuture<R>(
                inner, [controller, inner] { controller->complete(inner); },
                [controller] { controller->cancelAndFinish(); });
        },
        [controller] { controller->cancelAndFinish(); });
    return result;
}

struct EvaluationRequest {
    // The asset is looked up by id when the request is taken: a reference
    // object would go with an asset deleted while the request waits.
    QByteArray filterAssetId;
    uint32_t resolution = 0;
    Tev::RenderableBase::ParameterValues values;
    Tev::RenderableBase::UserWorkflowSPtr userWorkflow;
    int32_t priority = 0;
    // Null in a default-made request, which is how processNextRequest and failCurrentRequest tell
    // an empty slot from a taken one.
    Tev::Async::FutureControllerSPtr<Results> resultController;
    // May be null; each step tests it before waiting on it.
    std::shared_ptr<Tev::Async::AsyncController> asyncController;
    QFuture<void> chainFuture;
};

// Each input under the filter's output of the same usage.
Results passInputsThrough(const FilterBase& filter, const Results& inputs)
{
    Results results;
    // Null surfaces are skipped, so inputs that are all null give an empty result.
    for (const auto& entry : inputs)
        if (entry.second)
            filter.addOutput(entry.second->getUsage().resolvedName(), results, entry.second);
    return results;
}

} // namespace

// Held by shared_ptr because the steps of a chain can outlast the manager: they take
// shared_from_this(), which needs such an owner.
class FilterEvaluationManager::State : public std::enable_shared_from_this<State> {
public:
    void append(EvaluationRequest&& request)
    {
        std::lock_guard<std::mutex> lock(mutex);
        pending.push_back(std::move(request));
    }

    void clearPending()
    {
        // Declared before the lock, so it is destroyed after the lock is released: the dropped
        // requests, with their controllers and surfaces, go away outside the mutex.
        std::deque<EvaluationRequest> dropped;
        std::lock_guard<std::mutex> lock(mutex);
        dropped.swap(pending);
    }

    void processNextRequest();
    // True from the taking of a request until its end; requests that only wait do not count. The
    // flag is atomic, so polling it needs no lock.
    bool isBusy() const { return busy.load(); }

private:
    QFuture<Results> evaluateFilter(const QString& filterName, uint32_t resolution,
                                    const Tev::RenderableBase::ParameterValues& values,
                                    const std::shared_ptr<Tev::Async::AsyncController>& controller);
    QFuture<void> onEvaluationFinished(const Results& results);
    void onRequestDelivered(const Results& results);
    void onEvaluationCanceled();
    // Ends the current request canceled and clears busy.
    void failCurrentRequest();

    mutable std::mutex mutex; // guards pending, current and the changes of busy
    std::deque<EvaluationRequest> pending;
    // Filled while busy is set and default-made otherwise; both change under one lock.
    EvaluationRequest current;
    std::atomic<bool> busy{false};
};

void FilterEvaluationManager::State::failCurrentRequest()
{
    // Moved out under the lock and canceled after it: code that reacts to the cancel may call
    // requestEvaluation, which locks the same non-recursive mutex.
    EvaluationRequest failed;
    {
        std::lock_guard<std::mutex> lock(mutex);
        failed = std::exchange(current, EvaluationRequest());
        busy.exchange(false);
    }
    if (failed.resultController)
        failed.resultController->cancelAndFinish();
}

void FilterEvaluationManager::State::processNextRequest()
{
    // Loops past requests that fail before their chain exists, so a run of bad ones neither
    // recurses nor stalls the queue.
    for (;;) {
        EvaluationRequest request;
        EvaluationRequest unresolved;
        QString filterName;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (busy.load() || pending.empty())
                return;
            // Newest first: with A running and B, then C appended, C is served next and B after
            // it.
            current = pending.back();
            pending.pop_back();
            // The cast gives null for a missing asset and for one of another type alike. The name
            // is copied under the lock, so the asset is not needed afterwards.
            auto* asset = qobject_cast<CppFilterAsset*>(
                Tev::Assets::AssetDatabaseService::instance()->getAssetById(current.filterAssetId));
            if (asset) {
                busy.exchange(true);
                filterName = asset->filterName();
                // A copy, because the steps below read it without the lock while another thread
                // may replace current.
                request = current;
            } else {
                // Ended in the same step that took it: busy never was set, so
                // another thread may take the next request at once.
                unresolved = std::exchange(current, EvaluationRequest());
            }
        }
        if (unresolved.resultController) {
            filtersLogger().error(kTag) << "requestEvaluation(): asset is not a CppFilterAsset";
            unresolved.resultController->cancelAndFinish();
            continue;
        }
        QFuture<void> chain;
        try {
            const QFuture<Results> evaluation =
                evaluateFilter(filterName, request.resolution, request.values, request.asyncController);
            // The strong reference lets a running evaluation finish after the manager is gone.
            std::shared_ptr<State> self = shared_from_this();
            chain = flatten(Tev::Async::Private::chainInThreadPool<QFuture<void>, Results>(
                evaluation, [self](const Results& results) { return self->onEvaluationFinished(results); }));
        } catch (const std::exception& error) {
            // Catches what is thrown while the chain is being built; failures inside its steps
            // arrive through the cancel callback below.
            filtersLogger().error(kTag) << "requestEvaluation(): " << error.what();
            failCurrentRequest();
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The chain may already have run to its end and a newer request become current.
            // Comparing controllers, which are unique to a request, keeps this chain out of
            // another request's slot.
            if (current.resultController == request.resultController)
                current.chainFuture = chain;
        }
        std::weak_ptr<State> weak = weak_from_this();
        // No success callback is needed, since onRequestDelivered has started the next request by
        // then. A cancel is queued to the application's thread, or handled on the spot when there
        // is no application.
        Tev::Async::Private::watchFuture<void>(chain, {}, [weak] {
            QCoreApplication* application = QCoreApplication::instance();
            const auto failure = [weak] {
                if (std::shared_ptr<State> self = weak.lock())
                    self->onEvaluationCanceled();
            };
            if (application)
                QMetaObject::invokeMethod(application, failure, Qt::QueuedConnection);
            else
                failure();
        });
        return;
    }
}

QFuture<Results> FilterEvaluationManager::State::evaluateFilter(
    const QString& filterName, uint32_t resolution, const Tev::RenderableBase::ParameterValues& values,
    const std::shared_ptr<Tev::Async::AsyncController>& controller)
{
    FilterBase* filter = Tev::CppFilters::CppFilterController::instance().create(filterName);
    // Decides which surfaces reach compute as inputs. With "Normal to Height" only uid 15 does; a
    // surface under uid 20 is still downloaded, as the filter receives it through setParameters.
    std::set<uint32_t> inputUids;
    for (const Tev::RenderableBase::InputDesc* input : filter->getIODesc().inputs.values())
        if (input)
            inputUids.insert(input->uid.value());

    Results inputs;
    std::vector<CrucSurfaceSPtr> downloads;
    const auto take = [&](uint32_t uid, const CrucSurfaceSPtr& surface) {
        if (surface)
            downloads.push_back(surface);
        if (inputUids.count(uid) != 0)
            inputs[uid] = surface;
    };
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QVariant& value = it.value();
        if (value.canConvert<CrucSurfaceSPtr>()) {
            take(it.key(), value.value<CrucSurfaceSPtr>());
        } else if (value.canConvert<Tev::SimpleAssets::VersionedImage>()) {
            Tev::SimpleAssets::VersionedImage image = value.value<Tev::SimpleAssets::VersionedImage>();
            // An image edited on the GPU reads its current content again.
            if (image.isDirty())
                image.discardCPUCopy();
            take(it.key(), image.surface());
        }
    }

    // Must come before compute, which reads CPU pixels: NormalIntegrationFilter throws on a map
    // that is not there.
    const QFuture<void> downloaded = Tev::RenderableBase::SurfaceFactory::downloadSurfacesToCPU(downloads);
    // Captures by value, because evaluateFilter returns before this step runs.
    const QFuture<Results> computed = Tev::Async::Private::chainInThreadPool<Results, void>(
        downloaded, [inputs, resolution, values, filter, controller]() -> Results {
            if (controller)
                Tev::Async::waitForResult(*controller);
            // The size is square: a resolution of 1024 gives 1024 × 1024.
            const float side = static_cast<float>(resolution);
            filter->setResolution(FilterSize{side, side});
            filter->setParameters(values);
            Results results = filter->compute(inputs);
            // A filter that could not run gives its input back, as one that
            // waits for a mask does: the layers above keep their material.
            if (results.empty())
                results = passInputsThrough(*filter, inputs);
            // A cancel that came during compute drops what it made.
            if (controller)
                Tev::Async::waitForResult(*controller);
            return results;
        });
    // The step itself returns a future, hence the flatten: the results come out only after their
    // upload has finished. Inputs that were passed through are uploaded as well.
    return flatten(Tev::Async::Private::chainInThreadPool<QFuture<Results>, Results>(
        computed, [](const Results& results) {
            std::vector<CrucSurfaceSPtr> uploads;
            for (const auto& entry : results)
                if (entry.second)
                    uploads.push_back(entry.second);
            return Tev::Async::thenReturnValue(Tev::RenderableBase::SurfaceFactory::uploadSurfacesToGPU(uploads),
                                               results);
        }));
}

QFuture<void> FilterEvaluationManager::State::onEvaluationFinished(const Results& results)
{
    Tev::Async::FutureControllerSPtr<Results> resultController;
    {
        std::lock_guard<std::mutex> lock(mutex);
        resultController = current.resultController;
    }
    // A future its caller canceled takes no result and only finishes.
    if (resultController && !resultController->isFinished()) {
        // The result goes in before the finish, so whoever waits for the end finds it there.
        resultController->reportResult(results);
        resultController->reportFinished();
    }
    std::shared_ptr<State> self = shared_from_this();
    // The slot is released in a separate pool task, so a caller can see its future finished while
    // isBusy() is still true. Returning the task's future keeps a failure in it on the chain's
    // cancel route.
    return QtConcurrent::run(Tev::Async::Private::requireDispatcher().threadPool(),
                             [self, results] { self->onRequestDelivered(results); });
}

void FilterEvaluationManager::State::onRequestDelivered(const Results& results)
{
    Q_UNUSED(results);
    std::shared_ptr<Tev::Async::AsyncController> controller;
    {
        std::lock_guard<std::mutex> lock(mutex);
        controller = current.asyncController;
    }
    // Canceled after delivery: the failure step ends the request.
    if (controller)
        Tev::Async::waitForResult(*controller);
    // Takes the request out so that its values and surfaces are released outside the lock.
    EvaluationRequest delivered;
    {
        std::lock_guard<std::mutex> lock(mutex);
        delivered = std::exchange(current, EvaluationRequest());
        busy.exchange(false);
    }
    // Works only after busy was cleared above; otherwise it would return without taking anything.
    processNextRequest();
}

void FilterEvaluationManager::State::onEvaluationCanceled()
{
    failCurrentRequest();
    processNextRequest();
}

FilterEvaluationManager::FilterEvaluationManager()
    : m_state(std::make_shared<State>())
{
}

FilterEvaluationManager::~FilterEvaluationManager()
{
    // A running evaluation then finds an empty queue when it ends, and starts nothing more.
    m_state->clearPending();
}

FilterEvaluationManager& FilterEvaluationManager::instance()
{
    // Built on first use; the language makes this initialisation thread-safe.
    static FilterEvaluationManager manager;
    return manager;
}

QFuture<Results> FilterEvaluationManager::requestEvaluation(
    const Tev::Assets::AssetReference* filterAsset, uint32_t resolution,
    const Tev::RenderableBase::ParameterValues& values, const Tev::RenderableBase::UserWorkflowSPtr& userWorkflow,
    int32_t priority, const std::shared_ptr<Tev::Async::AsyncController>& controller)
{
    EvaluationRequest request;
    // A null reference is not refused here: it becomes an empty id, and the lookup decides when
    // the request is taken.
    request.filterAssetId = filterAsset ? filterAsset->id() : QByteArray();
    request.resolution = resolution;
    request.values = values;
    request.userWorkflow = userWorkflow;
    request.priority = priority;
    request.resultController = Tev::Async::createFutureController<Results>(
        QStringLiteral("Tev::Filters::FilterEvaluationManager::requestEvaluation"));
    request.asyncController = controller;
    // Fetched before the move below, which leaves request without its controller.
    const QFuture<Results> future = request.resultController->future();
    m_state->append(std::move(request));
    // Starts the request on this thread if nothing runs; otherwise it returns at once and the
    // request waits its turn.
    m_state->processNextRequest();
    return future;
}

bool FilterEvaluationManager::isBusy() const
{
    return m_state->isBusy();
}

void FilterEvaluationManager::waitUntilIdle() const
{
    QCoreApplication* application = QCoreApplication::instance();
    // The failure step is queued to this thread, so sleeping here would keep busy set forever
    // after a failure. Other threads can simply sleep between polls.
    const bool onMainThread = application && QThread::currentThread() == application->thread();
    while (m_state->isBusy()) {
        if (onMainThread)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        else
            QThread::msleep(1);
    }
}

} // namespace Tev::Filters

// Runs the evaluations of built-in filters, one at a time in the whole
// process: requests wait in a queue from which the newest is served next;
// each evaluation reads its input surfaces back to the CPU, runs the filter
// on a pool thread of the asynchronous dispatcher, uploads the outputs to
// GPU textures and delivers them through the future its request returned.
//
// Threads: requestEvaluation may be called from any thread; the steps run on
// the caller's thread, on pool threads and on the main thread (after a
// failure). One mutex guards the queue, the current request and the busy
// flag, so taking a request and setting busy, or ending it and clearing busy,
// is one step.
#pragma once

#include "renderablebase/CrucSurface.h"
#include "renderablebase/RenderParameters.h"
#include "renderablebase/assets/RenderableAsset.h"

#include <QFuture>

#include <cstdint>
#include <memory>

namespace Tev::Assets {
class AssetReference;
}

namespace Tev::Async {
class AsyncController;
}

namespace Tev::Filters {

class FilterEvaluationManager {
public:
    // The process-wide manager is instance(); others are for tests.
    FilterEvaluationManager();
    FilterEvaluationManager(const FilterEvaluationManager&) = delete;
    FilterEvaluationManager& operator=(const FilterEvaluationManager&) = delete;
    // Pending requests end canceled; a running evaluation finishes on its own.
    ~FilterEvaluationManager();

    static FilterEvaluationManager& instance();

    // Finishes with the filter's outputs as its single result, or canceled
    // (never with an exception) when the evaluation fails or is canceled.
    QFuture<Tev::RenderableBase::Results> requestEvaluation(const Tev::Assets::AssetReference* filterAsset,
                                                            uint32_t resolution,
                                                            const Tev::RenderableBase::ParameterValues& values,
                                                            const Tev::RenderableBase::UserWorkflowSPtr& userWorkflow,
                                                            int32_t priority,
                                                            const std::shared_ptr<Tev::Async::AsyncController>& controller);

    bool isBusy() const;
    // Until no evaluation runs; on the main thread the event loop keeps
    // running meanwhile, so that a failed evaluation can end.
    void waitUntilIdle() const;

private:
    class State;
    std::shared_ptr<State> m_state;
};

} // namespace Tev::Filters

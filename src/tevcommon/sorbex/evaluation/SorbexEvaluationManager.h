// The road of every render of a graph asset to the engine: it moves the image
// surfaces that the tweaks name to the engine's side, then on the main thread
// takes a graph instance of the graph from a cache of at most eight reusable
// instances, applies the request to it and hands it to the engine service.
// One object per process, created at start-up before the event loop.
//
// Threads: requestEvaluation may be called from any thread; the evaluation
// step runs on the main thread; the instance cache is guarded by its mutex.
#pragma once

#include "sorbex/GraphInstance.h"

#include "renderablebase/CrucSurface.h"
#include "renderablebase/RenderParameters.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>

namespace Tev::Assets {
class AssetReference;
}

namespace Tev::Async {
class AsyncController;
}

namespace Tev::Sorbex {

class SorbexArchiveAsset;

class SorbexEvaluationManager_ : public QObject {
    Q_OBJECT
public:
    static constexpr size_t CacheCapacity = 8;

    // Becomes the process-wide manager while it lives.
    explicit SorbexEvaluationManager_(QObject* parent = nullptr);
    ~SorbexEvaluationManager_() override;

    // The process-wide manager, null when none exists.
    static SorbexEvaluationManager_* instance();

    // Finishes with the graph's results, with an empty map when the request
    // fails, or canceled when the surface transfer was canceled. The priority
    // is not used. The results of a one-off request are not kept in the
    // graph's instance for later requests.
    QFuture<RenderableBase::Results> requestEvaluation(const Tev::Assets::AssetReference* assetReference,
                                                       int32_t log2Res, const QHash<uint32_t, QVariant>& tweaks,
                                                       const RenderableBase::UserWorkflowSPtr& userWorkflow,
                                                       RenderableBase::EngineType engineType, int32_t priority,
                                                       const std::shared_ptr<Tev::Async::AsyncController>& operationState,
                                                       bool oneOff = false);

    void initRenderer();
    void shutdown();

    // The cached instance of the graph, made and cached when missing; null
    // without archive, package or graph. Never throws.
    GraphInstanceSPtr graphInstanceFor(const SorbexArchiveAsset* archive, const QString& urlInPackage);
    // Whether the cache holds an instance of that graph of that package.
    bool isCached(const PackageSPtr& package, const QString& urlInPackage) const;
    size_t cachedCount() const;

private:
    class InstanceCache;
    std::unique_ptr<InstanceCache> m_cache;
};

} // namespace Tev::Sorbex

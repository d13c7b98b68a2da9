// Keeps the on-screen result of one renderable asset up to date: renders the
// requested asset with the requested parameters through the batch renderer,
// or loads its channels from the render cache when the cache holds them all,
// keeps the shown asset loaded, and reports each finished render with its
// duration. A request made while a render runs is remembered and served when
// that render ends or is cancelled. Main thread only.
#pragma once

#include "renderablebase/RenderParameters.h"
#include "renderablebase/cache/RenderableCacheController.h"

#include "assets/LoadLocker.h"

#include "core/async/Task.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <atomic>

namespace Tev::Assets {
class AssetReference;
}

namespace Tev::MaterialUtils {

// Meta-object namespaces, so that QML reads the keys of the strategies.
namespace DiskCacheStrategyEnums {
Q_NAMESPACE
enum LoadCacheStrategy { DoNotLoadCache = 0, LoadFromCache = 1, LoadFromCacheAndCompute = 2 };
Q_ENUM_NS(LoadCacheStrategy)
enum SaveCacheStrategy { DoNotSaveCache = 0, SaveCache = 1 };
Q_ENUM_NS(SaveCacheStrategy)
} // namespace DiskCacheStrategyEnums

namespace EvaluationEnums {
Q_NAMESPACE
// 1 cancels the render in progress; any other value lets it finish.
enum RecomputationStrategy { FinishRunningComputation = 0, CancelRunningComputation = 1 };
Q_ENUM_NS(RecomputationStrategy)
} // namespace EvaluationEnums

class MonitoringRenderer : public QObject {
    Q_OBJECT
public:
    explicit MonitoringRenderer(QObject* parent = nullptr);
    ~MonitoringRenderer() override;

    void setAssetRef(Tev::Assets::AssetReference* reference);
    void setRenderParameters(const Tev::RenderableBase::RenderParameters& parameters);
    void requestEvaluation(int recomputation, int loadStrategy, int saveStrategy);
    void startRender();
    bool resultsFromCache() const { return m_resultsFromCache; }
    const Tev::Assets::LoadLocker& loadLocker() const { return m_loadLocker; }

signals:
    void renderStarted(Tev::Async::Task<void> renderTask);
    void renderFinished(Tev::RenderableBase::CrucSurfaceList results, float computationTime);

private:
    void onRenderFinished(const Tev::RenderableBase::CrucSurfaceList& results);

    QPointer<Tev::Assets::AssetReference> m_requestedAssetRef;
    Tev::RenderableBase::RenderParameters m_requestedParameters;
    int m_requestedLoadStrategy = DiskCacheStrategyEnums::DoNotLoadCache;
    int m_requestedSaveStrategy = DiskCacheStrategyEnums::DoNotSaveCache;
    QPointer<Tev::Assets::AssetReference> m_currentAssetRef;
    Tev::RenderableBase::RenderParameters m_currentParameters;
    int m_currentLoadStrategy = DiskCacheStrategyEnums::DoNotLoadCache;
    int m_currentSaveStrategy = DiskCacheStrategyEnums::DoNotSaveCache;
    Tev::Async::Task<void> m_renderTask;
    QDateTime m_renderStart;
    Tev::Assets::LoadLocker m_loadLocker;
    std::atomic<bool> m_renderPending{false};
    bool m_resultsFromCache = false;
};

} // namespace Tev::MaterialUtils

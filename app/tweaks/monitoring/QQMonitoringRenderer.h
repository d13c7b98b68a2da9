// The renderer of the viewport's current asset for QML: it takes the asset,
// the user workflow, the resolution, the engine and the priority, asks the
// monitoring back end for evaluations with a recomputation strategy and two
// render-cache strategies, and shows each finished render as a list of
// surface views in channel order, with its duration and whether it came from
// the cache. Main thread only.
#pragma once

#include "assets/materialutils/MonitoringRenderer.h"

#include "renderablebase/RenderParameters.h"
#include "renderablebase/workflows/UserWorkflow.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QVector>

namespace Tev::Assets {
class AssetReference;
}

namespace Tev::RenderableBase {
class OrderedCrucSurfaceViewList;
}

namespace Tev::MaterialUtils {

class QQMonitoringRenderer : public QObject {
    Q_OBJECT
    Q_PROPERTY(Tev::Assets::AssetReference* assetRef READ assetRef WRITE setAssetRef NOTIFY assetRefChanged)
    Q_PROPERTY(Tev::RenderableBase::UserWorkflowSPtr userWorkflow READ userWorkflow WRITE setUserWorkflow NOTIFY
                   userWorkflowChanged)
    Q_PROPERTY(float computationTime READ computationTime NOTIFY computationFinished)
    Q_PROPERTY(int engineType READ engineType WRITE setEngineType NOTIFY engineTypeChanged)
    Q_PROPERTY(uint log2Res READ log2Res WRITE setLog2Res NOTIFY log2ResChanged)
    Q_PROPERTY(int priority READ priority WRITE setPriority NOTIFY priorityChanged)
    Q_PROPERTY(QVariant outputs READ outputs NOTIFY outputsChanged)
    Q_PROPERTY(bool outputsAreFromDiskCache READ outputsAreFromDiskCache NOTIFY outputsChanged)
    Q_PROPERTY(bool isComputing READ isComputing NOTIFY isComputingChanged)
public:
    explicit QQMonitoringRenderer(QObject* parent = nullptr);
    ~QQMonitoringRenderer() override;

    Tev::Assets::AssetReference* assetRef() const { return m_assetRef; }
    // A null reference clears the outputs; the back end keeps its asset.
    void setAssetRef(Tev::Assets::AssetReference* reference);
    Tev::RenderableBase::UserWorkflowSPtr userWorkflow() const { return m_userWorkflow; }
    // A null workflow is refused with a warning.
    void setUserWorkflow(const Tev::RenderableBase::UserWorkflowSPtr& workflow);
    float computationTime() const { return m_computationTime; }
    int engineType() const { return m_parameters.engineType; }
    void setEngineType(int engineType);
    uint log2Res() const { return m_parameters.log2Res; }
    void setLog2Res(uint log2Res);
    int priority() const { return m_parameters.priority; }
    void setPriority(int priority);
    QVariant outputs() const;
    bool outputsAreFromDiskCache() const { return m_renderer->resultsFromCache(); }
    bool isComputing() const { return m_computing; }

    // The cache is only read for a preset of a layer stack; otherwise the
    // request neither loads nor saves.
    Q_INVOKABLE void requestEvaluation(uint recomputationStrategyValue,
                                       Tev::MaterialUtils::DiskCacheStrategyEnums::LoadCacheStrategy loadStrategy,
                                       Tev::MaterialUtils::DiskCacheStrategyEnums::SaveCacheStrategy saveStrategy);
    Q_INVOKABLE void clearOutputs();

    Tev::RenderableBase::OrderedCrucSurfaceViewList* outputList() const { return m_outputs; }
    MonitoringRenderer* backEnd() const { return m_renderer; }

    // The two enumeration holders (uncreatable) and "QQMonitoringRenderer" in "QQCrucivel" 1.0.
    static void registerQmlTypes();

signals:
    void assetRefChanged();
    void userWorkflowChanged();
    void engineTypeChanged();
    void log2ResChanged();
    void priorityChanged();
    void outputsChanged();
    void isComputingChanged();
    void computationFinished();

private:
    void onRenderStarted();
    void onRenderFinished(const Tev::RenderableBase::CrucSurfaceList& results, float computationTime);
    void replaceOutputs(const QVector<QObject*>& views);

    QPointer<Tev::Assets::AssetReference> m_assetRef;
    Tev::RenderableBase::UserWorkflowSPtr m_userWorkflow;
    float m_computationTime = 0.0f;
    Tev::RenderableBase::RenderParameters m_parameters;
    bool m_computing = false;
    MonitoringRenderer* m_renderer;
    Tev::RenderableBase::OrderedCrucSurfaceViewList* m_outputs;
};

} // namespace Tev::MaterialUtils

/*
 * Puts a monitoring back end behind QML properties. The parameter setters skip a value equal to
 * the current one and hand the whole parameter set on; requestEvaluation then asks for a render of
 * the current asset. The back end answers through two signals: a start, which raises the computing
 * flag or ends the request at once, and a finish, whose surfaces become view objects in one
 * long-lived list. Old views are deleted only after the list and its listeners have been given the
 * new ones.
 */
#include "tweaks/monitoring/QQMonitoringRenderer.h"

#include "metacompositing/asset/TreeAsset.h"

#include "simpleassets/RenderablePresetAsset.h"

#include "renderablebase/qml/CrucSurfaceView.h"
#include "renderablebase/qml/OrderedCrucSurfaceViewList.h"
#include "renderablebase/presets/RenderablePreset.h"

#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"
#include "assets/materialutils/MaterialUtilsLogger.h"

#include <QtQml>

namespace Tev::MaterialUtils {

namespace {

const std::string kTag("QQMonitoringRenderer");

// Whether the reference names a renderable preset whose source is a layer stack.
bool isPresetOfAStack(const Tev::Assets::AssetReference* reference)
{
    auto* service = Tev::Assets::AssetDatabaseService::instance();
    auto* presetAsset = qobject_cast<Tev::SimpleAssets::RenderablePresetAsset*>(service->getAsset(reference));
    // A reference that resolves to nothing, to another kind of asset or to a preset asset holding
    // a null preset counts as no stack; the test also guards the dereference below.
    if (!presetAsset || !presetAsset->preset.value())
        return false;
    return qobject_cast<Tev::MetaCompositing::TreeAsset*>(
               service->getAsset(presetAsset->preset.value()->assetRef.value()))
        != nullptr;
}

} // namespace

QQMonitoringRenderer::QQMonitoringRenderer(QObject* parent)
    : QObject(parent)
    , m_renderer(new MonitoringRenderer(this))
    , m_outputs(new Tev::RenderableBase::OrderedCrucSurfaceViewList(&Tev::RenderableBase::CrucSurfaceView::lessThan,
                                                                    this))
{
    connect(m_renderer, &MonitoringRenderer::renderStarted, this, &QQMonitoringRenderer::onRenderStarted);
    connect(m_renderer, &MonitoringRenderer::renderFinished, this, &QQMonitoringRenderer::onRenderFinished);
}

QQMonitoringRenderer::~QQMonitoringRenderer() = default;

void QQMonitoringRenderer::registerQmlTypes()
{
    const char* const module = "QQCrucivel";
    const QString reason = QStringLiteral("Can't instanciate enums");
    qRegisterMetaType<EvaluationEnums::RecomputationStrategy>(
        "Tev::MaterialUtils::EvaluationEnums::RecomputationStrategy");
    qmlRegisterUncreatableMetaObject(EvaluationEnums::staticMetaObject, module, 1, 0, "EvaluationEnums", reason);
    // The fully qualified name matches the spelling in requestEvaluation's declaration, by which
    // Qt looks up the argument types when QML calls it.
    qRegisterMetaType<DiskCacheStrategyEnums::SaveCacheStrategy>(
        "Tev::MaterialUtils::DiskCacheStrategyEnums::SaveCacheStrategy");
    qRegisterMetaType<DiskCacheStrategyEnums::LoadCacheStrategy>(
        "Tev::MaterialUtils::DiskCacheStrategyEnums::LoadCacheStrategy");
    qmlRegisterUncreatableMetaObject(DiskCacheStrategyEnums::staticMetaObject, module, 1, 0, "DiskCacheStrategyEnums",
                                     reason);
    qmlRegisterType<QQMonitoringRenderer>(module, 1, 0, "QQMonitoringRenderer");
    qRegisterMetaType<Tev::RenderableBase::OrderedCrucSurfaceViewList*>(
        "Tev::RenderableBase::OrderedCrucSurfaceViewList*");
    qRegisterMetaType<Tev::RenderableBase::CrucSurfaceList>("Tev::RenderableBase::CrucSurfaceList");
}

void QQMonitoringRenderer::setAssetRef(Tev::Assets::AssetReference* reference)
{
    if (Tev::Assets::AssetReference::equals(reference, m_assetRef))
        return;
    // Held by a QPointer, so a reference destroyed elsewhere reads as null and requestEvaluation
    // then returns without asking for a render.
    m_assetRef = reference;
    if (reference)
        m_renderer->setAssetRef(reference);
    else
        clearOutputs();
    emit assetRefChanged();
}

void QQMonitoringRenderer::setUserWorkflow(const Tev::RenderableBase::UserWorkflowSPtr& workflow)
{
    // Workflows are compared by value: a second object equal to the current one changes nothing,
    // nor does null after null, while null against a set workflow counts as a difference.
    const bool differs = workflow ? (!m_userWorkflow || !(*m_userWorkflow == *workflow)) : bool(m_userWorkflow);
    if (!differs)
        return;
    m_userWorkflow = workflow;
    // The view lets go of its workflow when it closes: nothing to render.
    if (!workflow) {
        materialUtilsLogger().info(kTag) << "Tev::MaterialUtils::QQMonitoringRenderer::setUserWorkflow"
                                         << "(): null workflow asset reference.";
        return;
    }
    // The parameters get their own copy, apart from the object the property returns. After a null
    // workflow they still hold the last copy, as that path returns before reaching here.
    m_parameters.userWorkflow = workflow->copyShared();
    m_renderer->setRenderParameters(m_parameters);
    emit userWorkflowChanged();
}

void QQMonitoringRenderer::setEngineType(int engineType)
{
    if (engineType == m_parameters.engineType)
        return;
    m_parameters.engineType = engineType;
    m_renderer->setRenderParameters(m_parameters);
    emit engineTypeChanged();
}

void QQMonitoringRenderer::setLog2Res(uint log2Res)
{
    if (log2Res == m_parameters.log2Res)
        return;
    m_parameters.log2Res = log2Res;
    m_renderer->setRenderParameters(m_parameters);
    emit log2ResChanged();
}

void QQMonitoringRenderer::setPriority(int priority)
{
    if (priority == m_parameters.priority)
        return;
    m_parameters.priority = priority;
    m_renderer->setRenderParameters(m_parameters);
    emit priorityChanged();
}

QVariant QQMonitoringRenderer::outputs() const
{
    return QVariant::fromValue(m_outputs);
}

void QQMonitoringRenderer::requestEvaluation(uint recomputationStrategyValue,
                                             DiskCacheStrategyEnums::LoadCacheStrategy loadStrategy,
                                             DiskCacheStrategyEnums::SaveCacheStrategy saveStrategy)
{
    if (!m_assetRef)
        return;
    // Only a request to load is checked, so the asset lookups are skipped otherwise. For an asset
    // that is no preset of a stack, LoadFromCache with any save strategy goes out as
    // DoNotLoadCache and DoNotSaveCache; a request that does not load keeps its save strategy.
    if (loadStrategy == DiskCacheStrategyEnums::LoadFromCache && !isPresetOfAStack(m_assetRef)) {
        loadStrategy = DiskCacheStrategyEnums::DoNotLoadCache;
        saveStrategy = DiskCacheStrategyEnums::DoNotSaveCache;
    }
    m_renderer->requestEvaluation(int(recomputationStrategyValue), loadStrategy, saveStrategy);
}

void QQMonitoringRenderer::replaceOutputs(const QVector<QObject*>& views)
{
    // The old views are copied out first and deleted last, since listeners may still point at them
    // until outputsChanged has been handled.
    const QVector<QObject*> previous = m_outputs->objects();
    m_outputs->setObjects(views);
    emit outputsChanged();
    for (QObject* view : previous)
        delete view;
}

void QQMonitoringRenderer::clearOutputs()
{
    replaceOutputs({});
}

void QQMonitoringRenderer::onRenderStarted(const Tev::Async::Task<void>& renderTask)
{
    // A request that could not render hands out a task that is already over:
    // it ends here, with the outputs left as they are.
    if (renderTask.future().isFinished()) {
        // The flag can still be set from an earlier render, and isComputingChanged is emitted only
        // if it really falls. computationFinished goes out either way, so a caller waiting for an
        // end gets one.
        if (m_computing) {
            m_computing = false;
            emit isComputingChanged();
        }
        emit computationFinished();
        return;
    }
    m_computing = true;
    emit isComputingChanged();
}

void QQMonitoringRenderer::onRenderFinished(const Tev::RenderableBase::CrucSurfaceList& results, float computationTime)
{
    m_computing = false;
    emit isComputingChanged();
    // Stored before computationFinished, the notifier of computationTime, so that bindings read
    // the new duration.
    m_computationTime = computationTime;
    const QVector<QObject*> previous = m_outputs->objects();
    QVector<QObject*> views;
    views.reserve(results.size());
    for (const auto& surface : results)
        views.push_back(new Tev::RenderableBase::CrucSurfaceView(surface, this));
    m_outputs->setObjects(views);
    emit outputsChanged();
    emit computationFinished();
    // Deleted here rather than through replaceOutputs, so that the old views also outlive the
    // directly connected handlers of computationFinished.
    for (QObject* view : previous)
        delete view;
}

} // namespace Tev::MaterialUtils

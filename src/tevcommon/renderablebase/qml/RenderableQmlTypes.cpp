/*
 * Makes the renderable layer's classes known to the QML engine and to Qt's meta-type system.
 * Either group function can be called on its own, and the last function runs both, cache first.
 * None of them keeps a run-once flag; they lean on Qt accepting the same type under the same name
 * again.
 */
#include "renderablebase/qml/RenderableQmlTypes.h"

#include "renderablebase/batch/BatchRendererDebug.h"
#include "renderablebase/descriptions/ParameterDesc.h"
#include "renderablebase/presets/RenderablePreset.h"
#include "renderablebase/qml/CrucSurfaceView.h"
#include "renderablebase/qml/OrderedCrucSurfaceViewList.h"
#include "renderablebase/qml/QQRenderableCacheService.h"
#include "renderablebase/qml/QQUserWorkflowInfo.h"
#include "renderablebase/workflows/UserWorkflow.h"

#include <QQmlListProperty>
#include <QtQml>

namespace Tev::RenderableBase {

void registerRenderableCacheQmlTypes()
{
    qmlRegisterType<Tev::Settings::QQRenderableCacheService>("QQCrucivel", 1, 0, "QQRenderableCacheService");
    // Spelled with its full namespace because Qt looks meta types up by their exact text, and that
    // is how a property or signal declaration names them.
    qRegisterMetaType<Tev::Settings::QQRenderableCacheService*>("Tev::Settings::QQRenderableCacheService*");
    qRegisterMetaType<QQmlListProperty<Tev::Settings::QQRenderableCacheService>>(
        "QQmlListProperty<Tev::Settings::QQRenderableCacheService>");
}

void registerRenderableDescriptionQmlTypes()
{
    BatchRendererDebug::registerQmlType();
    qRegisterMetaType<RenderablePreset*>("Tev::RenderableBase::RenderablePreset*");
    qRegisterMetaType<UsageEnums::ComputationPolicy>("Tev::RenderableBase::UsageEnums::ComputationPolicy");
    // QML can read values such as UsageEnums.AlwaysIgnore through this name, while an attempt to
    // create an object of it reports the message.
    qmlRegisterUncreatableMetaObject(UsageEnums::staticMetaObject, "QQCrucivel", 1, 0, "UsageEnums",
                                     QStringLiteral("Can't instanciate enums"));
    // Registers ComputationPolicy a second time under the name used above, which Qt treats as the
    // same type.
    registerUserWorkflowMetaType();
    qmlRegisterType<ParameterDesc>("QQCrucivel", 1, 0, "ParameterDesc");
    qmlRegisterType<QQUserWorkflowInfo>("QQCrucivel", 1, 0, "QQUserWorkflowInfo");
    qRegisterMetaType<QQUserWorkflowInfo*>("Tev::RenderableBase::QQUserWorkflowInfo*");
    qRegisterMetaType<QQmlListProperty<QQUserWorkflowInfo>>("QQmlListProperty<Tev::RenderableBase::QQUserWorkflowInfo>");
    // Views reach QML only through properties that hand them out.
    qRegisterMetaType<CrucSurfaceView*>("Tev::RenderableBase::CrucSurfaceView*");
    qRegisterMetaType<OrderedCrucSurfaceViewList*>("Tev::RenderableBase::OrderedCrucSurfaceViewList*");
}

void registerRenderableQmlTypes()
{
    registerRenderableCacheQmlTypes();
    registerRenderableDescriptionQmlTypes();
}

} // namespace Tev::RenderableBase

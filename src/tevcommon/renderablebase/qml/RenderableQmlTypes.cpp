#include "renderablebase/qml/RenderableQmlTypes.h"

#include "renderablebase/batch/BatchRendererDebug.h"
#include "renderablebase/descriptions/ParameterDesc.h"
#include "renderablebase/qml/CrucSurfaceView.h"
#include "renderablebase/qml/OrderedCrucSurfaceViewList.h"
#include "renderablebase/qml/QQRenderableCacheService.h"
#include "renderablebase/qml/QQUserWorkflowInfo.h"

#include <QQmlListProperty>
#include <QtQml>

namespace Tev::RenderableBase {

void registerRenderableQmlTypes()
{
    qmlRegisterType<Tev::Settings::QQRenderableCacheService>("QQCrucivel", 1, 0, "QQRenderableCacheService");
    qRegisterMetaType<Tev::Settings::QQRenderableCacheService*>("Tev::Settings::QQRenderableCacheService*");
    qRegisterMetaType<QQmlListProperty<Tev::Settings::QQRenderableCacheService>>(
        "QQmlListProperty<Tev::Settings::QQRenderableCacheService>");
    registerUserWorkflowMetaType();
    qmlRegisterType<QQUserWorkflowInfo>("QQCrucivel", 1, 0, "QQUserWorkflowInfo");
    qRegisterMetaType<QQUserWorkflowInfo*>("Tev::RenderableBase::QQUserWorkflowInfo*");
    qRegisterMetaType<QQmlListProperty<QQUserWorkflowInfo>>("QQmlListProperty<Tev::RenderableBase::QQUserWorkflowInfo>");
    // Only the enumerations of descriptions are used from QML.
    qmlRegisterUncreatableType<ParameterDesc>("QQCrucivel", 1, 0, "ParameterDesc",
                                              QStringLiteral("ParameterDesc is made by the renderables"));
    // Views reach QML only through properties that hand them out.
    qRegisterMetaType<CrucSurfaceView*>("Tev::RenderableBase::CrucSurfaceView*");
    qRegisterMetaType<OrderedCrucSurfaceViewList*>("Tev::RenderableBase::OrderedCrucSurfaceViewList*");
    BatchRendererDebug::registerQmlType();
}

} // namespace Tev::RenderableBase

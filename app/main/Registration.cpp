#include "main/Registration.h"

#include "assetutils/AssetUtilsRegistration.h"
#include "channels/QQChannelsManager.h"
#include "colorvariations/qml/QQDevazir.h"
#include "debug/QQDebugUtils.h"
#include "export/qml/QQExportController.h"
#include "materialutils/lists/AssetDatabaseFilter.h"
#include "materialutils/qml/QQAssetDatabase.h"
#include "materialutils/qml/QQAssetInfo.h"
#include "models/qml/QQCollectionTreeModel.h"
#include "models/tree/FlattenedTreeModel.h"
#include "session/registration/SessionQmlRegistration.h"
#include "stack/registration/StackQmlRegistration.h"
#include "shell/QQStackDocument.h"
#include "tweaks/registration/TweaksQmlRegistration.h"
#include "messaging/MessagingService.h"
#include "settings/UserSettingsDataObject.h"
#include "settings/qml/QQUserSettings.h"
#include "statistics/QQAnalytics.h"
#include "systeminfo/qml/QQSystemInfo.h"
#include "thumbnails/QQThumbnailGenerator.h"
#include "update/UpdateManager.h"
#include "viewer2d/QQBrushWidget.h"
#include "viewer2d/QQTextureViewer.h"
#include "viewer2d/QQTransformMatrix.h"
#include "viewport/QQOrbitCameraController.h"
#include "viewport/QQSorbexViewportQt3D.h"

#include "assets/AssetDatabase.h"
#include "assets/collections/CollectionTreeModel.h"
#include "assets/packages/QQAssetPackageControl.h"
#include "assets/projects/ProjectControl.h"
#include "assets/thumbnails/QQThumbnailCacheService.h"
#include "data/objects/SerializableData.h"
#include "data/qml/ComboBoxListModel.h"
#include "data/qml/QObjectListModel.h"
#include "filters/controller/CppFilterAsset.h"
#include "image/codecs/SurfacesIOService.h"
#include "metacompositing/registration/MetaCompositingRegistration.h"
#include "renderablebase/batch/BatchRendererDebug.h"
#include "renderablebase/qml/RenderableQmlTypes.h"
#include "renderablebase/registration/RenderableBaseRegistration.h"
#include "simpleassets/SimpleAssetsRegistration.h"
#include "sorbex/assets/SorbexAssetsRegistration.h"
#include "vgrdatacontrol/controllers/ControllerRegistration.h"

#include <QByteArray>
#include <QMetaType>
#include <QPair>
#include <QVariant>
#include <QVector>
#include <QtQml>

namespace Tev::AppUtils {

void registerModuleTypes()
{
    Tev::SurfacesUtils::registerImageCodecs();
    Tev::Data::registerDataMetaTypes();
    Tev::Settings::declareType();
    Tev::Assets::registerProjectTypes();
    Tev::Filters::registerCppFilterAssetType();
    Tev::Sorbex::registerSorbexTypes();
    Tev::RenderableBase::registerTypes();
    Tev::SimpleAssets::registerSimpleAssetsTypes();
    Tev::MetaCompositing::registerTypes();
    Tev::Assets::registerAssetClasses();
    Tev::VGRDataControl::registerParameterOwnerLookups();
}

std::vector<QString> guiResourcePacks()
{
    return {QStringLiteral("defaultMeshes.rcc"), QStringLiteral("defaultEnvironments.rcc")};
}

std::vector<QString> applicationResourcePacks()
{
    return {QStringLiteral("CrucivelHDRI.rcc"), QStringLiteral("CrucivelMeshes.rcc")};
}

void registerQmlTypes(std::vector<QString>& resourcePacks)
{
    for (const QString& pack : guiResourcePacks())
        resourcePacks.push_back(pack);

    const char* const module = "QQCrucivel";
    Tev::CrucGUI::QQAnalytics::registerQmlType();
    Tev::CrucGUI::QQDebugUtils::registerQmlType();
    Tev::CrucGUI::QQOrbitCameraController::registerQmlType();
    Tev::CrucGUI::QQSorbexViewportQt3D::registerQmlType();
    Tev::CrucGUI::QQSystemInfo::registerQmlType();
    Tev::CrucGUI::QQUserSettings::registerType();
    Tev::CrucGUI::MessagingService::registerQmlTypes();
    Tev::CrucGUI::UpdateManager::registerQmlType();
    Tev::Assets::QQAssetPackageControl::registerQmlType();
    Tev::Assets::QQThumbnailCacheService::registerQmlType();
    Tev::RenderableBase::registerRenderableQmlTypes();
    Tev::Assets::CollectionTreeModel::registerQmlType();
    // Qt gives the vector types their iterable converter as it registers them.
    qRegisterMetaType<QVector<QPair<QByteArray, QString>>>("QVector<QPair<QByteArray, QString>>");
    qRegisterMetaType<QVector<QVariant>>("QVector<QVariant>");
    qmlRegisterType<Tev::QtUtils::ComboBoxListModelRoles>(module, 1, 0, "ComboBoxListModelRoles");
    qRegisterMetaType<Tev::QtUtils::QObjectListModel*>("Tev::QtUtils::QObjectListModel*");
    Tev::RenderableBase::BatchRendererDebug::registerQmlType();
    Tev::Data::FlattenedTreeModel::registerQmlType();
    Tev::Data::QQCollectionTreeModel::registerQmlTypes();
    Tev::MaterialUtils::QQAssetDatabase::registerQmlTypes();
    Tev::MaterialUtils::AssetDatabaseFilter::registerQmlType();
    Tev::MaterialUtils::QQAssetInfo::registerQmlType();
    Tev::MaterialUtils::QQRenderableAssetInfo::registerQmlType();
    Tev::MetaCompositing::registerQmlTypes();
    Tev::Sorbex::registerTweaksQmlTypes();
    Tev::CrucProject::registerQmlTypes();
    Tev::CrucGUI::registerAssetUtilsQmlTypes();
    Tev::CrucGUI::QQExportController::registerQmlTypes();
    Tev::Devazir::QQDevazir::registerQmlTypes();
    Tev::CrucGUI::QQChannelsManager::registerQmlTypes();
    Tev::CrucGUI::QQBrushWidget::registerQmlType();
    Tev::CrucGUI::QQTextureViewer::registerQmlType();
    Tev::CrucGUI::QQTransformMatrix::registerQmlType();
    Tev::CrucGUI::QQThumbnailGenerator::registerQmlType();
    Tev::CrucGUI::QQStackDocument::registerQmlType();
}

} // namespace Tev::AppUtils

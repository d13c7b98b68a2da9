/*
 * Fills the process-wide type tables of Qt and of the program's modules in two passes, which
 * runApplication makes at different points of the start. registerModuleTypes runs before the user
 * settings are created; registerQmlTypes runs after them, through resourcePacks, but before the
 * asset database loads and application.initialize receives the pack list. Both passes call the
 * registration functions of modules and classes, with some direct Qt registrations in between. The
 * one object kept here is the surfaces I/O service, which the first pass builds and the QML
 * context later shares.
 */
#include "main/Registration.h"

#include "assetutils/QQFileInfo.h"
#include "assetutils/QQLauncherLink.h"
#include "channels/QQChannelsManager.h"
#include "colorvariations/qml/QQDevazir.h"
#include "context/ImageFileDialog.h"
#include "debug/QQDebugUtils.h"
#include "export/qml/QQExportController.h"
#include "export/queue/ExportController.h"
#include "assets/materialutils/export/tasks/ExportTaskData.h"
#include "materialutils/lists/AssetDatabaseFilter.h"
#include "materialutils/qml/QQAssetDatabase.h"
#include "materialutils/qml/QQAssetInfo.h"
#include "messaging/MessagingService.h"
#include "models/qml/QQCollectionTreeModel.h"
#include "models/tree/FlattenedTreeModel.h"
#include "session/document/DocumentView.h"
#include "session/estimate/QQSizeEstimator.h"
#include "session/items/QQSession.h"
#include "settings/UserSettingsDataObject.h"
#include "settings/qml/QQUserSettings.h"
#include "shell/QQStackDocument.h"
#include "stack/registration/StackQmlRegistration.h"
#include "statistics/QQAnalytics.h"
#include "systeminfo/qml/QQSystemInfo.h"
#include "thumbnails/QQThumbnailGenerator.h"
#include "tweaks/budget/QQSorbexBudgetManager.h"
#include "tweaks/groups/TweakGroupListModel.h"
#include "tweaks/items/QQTweakedRenderableAsset.h"
#include "tweaks/monitoring/QQMonitoringRenderer.h"
#include "update/UpdateManager.h"
#include "viewer2d/QQBrushWidget.h"
#include "viewer2d/QQTextureViewer.h"
#include "viewer2d/QQTransformMatrix.h"
#include "viewport/QQOrbitCameraController.h"
#include "viewport/QQSorbexViewportQt3D.h"

#include "assets/AssetDatabase.h"
#include "assets/AssetReference.h"
#include "assets/MetaData.h"
#include "assets/collections/CollectionTreeModel.h"
#include "assets/metadata/MetaDataItemView.h"
#include "assets/metadata/MetaDataView.h"
#include "assets/packages/QQAssetPackageControl.h"
#include "assets/projects/ProjectControl.h"
#include "assets/thumbnails/QQThumbnailCacheService.h"
#include "data/objects/SerializableData.h"
#include "data/qml/ComboBoxListModel.h"
#include "data/qml/QObjectListModel.h"
#include "filters/controller/CppFilterAsset.h"
#include "image/codecs/SurfacesIOService.h"
#include "metacompositing/registration/MetaCompositingRegistration.h"
#include "psd/PhotographCodecs.h"
#include "renderablebase/qml/RenderableQmlTypes.h"
#include "renderablebase/registration/RenderableBaseRegistration.h"
#include "renderablebase/workflows/WorkflowData.h"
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

QObject* surfacesIOService()
{
    // Built on the first call and destroyed with the other statics at exit, so the returned
    // address stays the same for the whole run. Callers share the object and must not delete it.
    static Tev::SurfacesUtils::SurfacesIOService service;
    return &service;
}

// The order of the calls is part of the contract: a new module goes after the ones whose types it
// builds on.
void registerModuleTypes()
{
    // Called only to build the static, hence the ignored result. Statics are destroyed in reverse
    // order of construction, so one that a later call below creates goes before this service does.
    surfacesIOService();
    Tev::Image::Codec::registerPhotographCodecs();
    Tev::Data::registerDataMetaTypes();
    // runApplication creates the user settings singleton only after this function has returned, so
    // the settings type is declared by the time the settings load.
    Tev::Settings::declareType();
    Tev::Assets::registerProjectTypes();
    Tev::Filters::registerCppFilterAssetType();
    Tev::Sorbex::registerSorbexTypes();
    Tev::RenderableBase::registerTypes();
    Tev::SimpleAssets::registerSimpleAssetsTypes();
    Tev::MetaCompositing::registerTypes();
    Tev::MaterialUtils::registerExportTaskTypes();
    Tev::Assets::registerAssetClasses();
    // Qt can copy a value of this type into a queued call only once the type is registered. A
    // string-based connection finds it by this text, so the full qualification matters.
    qRegisterMetaType<Tev::MaterialUtils::ExportController::TaskEventType>(
        "Tev::MaterialUtils::ExportController::TaskEventType");
    Tev::VGRDataControl::registerParameterOwnerLookups();
}

// Bare file names without a directory. Nothing is opened here, so a missing pack does not show at
// this point.
std::vector<QString> guiResourcePacks()
{
    return {QStringLiteral("defaultMeshes.rcc"), QStringLiteral("defaultEnvironments.rcc")};
}

// registerQmlTypes does not add these; resourcePacks appends them after it. The final list
// therefore reads defaultMeshes.rcc, defaultEnvironments.rcc, CrucivelHDRI.rcc,
// CrucivelMeshes.rcc.
std::vector<QString> applicationResourcePacks()
{
    return {QStringLiteral("CrucivelHDRI.rcc"), QStringLiteral("CrucivelMeshes.rcc")};
}

void registerQmlTypes(std::vector<QString>& resourcePacks)
{
    // Entries already in the list are kept and duplicates are not filtered: an empty list leaves
    // with two names, and a second call with the same list would make it four.
    for (const QString& pack : guiResourcePacks())
        resourcePacks.push_back(pack);

    // Used only by the direct qmlRegisterType calls below; the classes that register themselves
    // are not handed this name. A rename here alone would move just those direct registrations to
    // another import.
    const char* const module = "QQCrucivel";
    Tev::CrucGUI::QQAnalytics::registerQmlType();
    Tev::CrucGUI::QQBrushWidget::registerQmlType();
    // Also "ChannelsModel", the popup's model.
    Tev::CrucGUI::QQChannelsManager::registerQmlTypes();
    Tev::CrucGUI::QQDebugUtils::registerQmlType();
    Tev::CrucGUI::QQExportController::registerQmlTypes();
    Tev::CrucGUI::QQFileInfo::registerQmlTypes();
    Tev::CrucGUI::QQLauncherLink::registerQmlTypes();
    Tev::CrucGUI::QQOrbitCameraController::registerQmlType();
    Tev::CrucGUI::QQSorbexViewportQt3D::registerQmlType();
    Tev::CrucGUI::QQSystemInfo::registerQmlType();
    Tev::CrucGUI::QQTextureViewer::registerQmlType();
    Tev::CrucGUI::QQThumbnailGenerator::registerQmlType();
    Tev::CrucGUI::ImageFileDialog::registerQmlType();
    Tev::CrucGUI::QQTransformMatrix::registerQmlType();
    // Also the settings view's pointer type.
    Tev::CrucGUI::QQUserSettings::registerType();
    Tev::CrucGUI::MessagingService::registerQmlTypes();
    // To Qt, a pointer to const and a plain pointer are two separate meta types, so registering
    // the plain one would not cover this one.
    qRegisterMetaType<const Tev::CrucGUI::UpdateManager*>("const Tev::CrucGUI::UpdateManager*");
    Tev::CrucGUI::UpdateManager::registerQmlType();
    Tev::CrucProject::QQSession::registerQmlTypes();
    Tev::Assets::QQAssetPackageControl::registerQmlType();
    Tev::Assets::QQThumbnailCacheService::registerQmlType();
    Tev::Data::QQCollectionTreeModel::registerQmlTypes();
    Tev::Devazir::QQDevazir::registerQmlTypes();
    Tev::RenderableBase::registerRenderableCacheQmlTypes();
    Tev::MaterialUtils::QQAssetDatabase::registerQmlTypes();
    Tev::MaterialUtils::QQAssetInfo::registerQmlType();
    Tev::MaterialUtils::QQRenderableAssetInfo::registerQmlType();
    Tev::Assets::CollectionTreeModel::registerQmlType();
    // This form lets QML create the object itself, so the class has to stay a QObject with a
    // default constructor.
    qmlRegisterType<Tev::Assets::MetaDataItem>(module, 1, 0, "MetaDataItem");
    Tev::Data::FlattenedTreeModel::registerQmlType();
    Tev::MaterialUtils::AssetDatabaseFilter::registerQmlType();
    // Qt looks a meta type up by this text, which need not follow the C++ spelling: the class
    // lives in CrucProject, yet is entered under a MaterialUtils name. Changing the string changes
    // which lookups by name succeed.
    qRegisterMetaType<Tev::CrucProject::DocumentView*>("Tev::MaterialUtils::DocumentView*");
    qRegisterMetaType<Tev::Assets::AssetReference*>("Tev::Assets::AssetReference*");
    // Qt gives the vector types their iterable converter as it registers them.
    qRegisterMetaType<QVector<Tev::Assets::AssetReference*>>("QVector<Tev::Assets::AssetReference*>");
    qRegisterMetaType<Tev::Assets::CollectionTreeModel*>("Tev::Assets::CollectionTreeModel");
    qRegisterMetaType<Tev::Assets::CollectionTreeModelFilter*>("Tev::Assets::CollectionTreeModelFilter");
    qRegisterMetaType<Tev::Assets::MetaDataItemView*>("Tev::Assets::MetaDataItemView*");
    qRegisterMetaType<Tev::Assets::MetaDataView*>("Tev::Assets::MetaDataView*");
    // Qt normalises the text before it stores it, so the space after the comma and the run of
    // closing brackets do not have to match the spelling used elsewhere.
    qRegisterMetaType<QVector<QPair<QByteArray, QString>>>("QVector<QPair<QByteArray, QString>>");
    qRegisterMetaType<QVector<QVariant>>("QVector<QVariant>");
    qRegisterMetaType<Tev::Data::FlattenedTreeModel*>("Tev::Data::FlattenedTreeModel*");
    qRegisterMetaType<Tev::Data::FlattenedTreeModelFilter*>("Tev::Data::FlattenedTreeModelFilter*");
    qmlRegisterType<Tev::QtUtils::ComboBoxListModelRoles>(module, 1, 0, "ComboBoxListModelRoles");
    qRegisterMetaType<Tev::QtUtils::QObjectListModel*>("Tev::QtUtils::QObjectListModel*");
    // "UsageRoles" comes with the layer stack's types below.
    Tev::RenderableBase::registerRenderableDescriptionQmlTypes();
    Tev::Sorbex::QQSorbexBudgetManager::registerQmlType();
    Tev::Sorbex::QQTweakedRenderableAsset::registerQmlType();
    // Also "TweakListFilter".
    Tev::Sorbex::TweakGroupListModel::registerQmlTypes();
    Tev::MaterialUtils::QQMonitoringRenderer::registerQmlTypes();
    Tev::MaterialUtils::QQSizeEstimator::registerQmlType();
    // The QML half of this module; registerModuleTypes has already run its registerTypes in the
    // earlier pass.
    Tev::MetaCompositing::registerQmlTypes();
    qmlRegisterType<Tev::RenderableBase::WorkflowData>(module, 1, 0, "WorkflowData");
    // The program's own document item of the shell.
    Tev::CrucGUI::QQStackDocument::registerQmlType();
}

} // namespace Tev::AppUtils

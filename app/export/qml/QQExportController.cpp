/*
 * Passes calls from QML on to one ExportController, stopping those with a null reference, no
 * surface or, for collections, a folder that does not exist. State sits in the private object,
 * whose member order makes the controller exist before the task model connects to it and outlive
 * both models. Replacing a preset involves the presets model and the controller in a fixed order:
 * the model copies the old entry, the controller attempts the replacement, and a failure drops the
 * copy again.
 */
#include "export/qml/QQExportController.h"

#include "export/models/ExportPresetsModel.h"
#include "export/models/ExportPresetsModelRoles.h"
#include "export/models/ExportTaskModel.h"
#include "export/queue/ExportController.h"

#include "assetutils/AssetUtils.h"
#include "assetutils/AssetUtilsLogger.h"

#include "assets/materialutils/export/BitmapExport.h"

#include "renderablebase/assets/RenderableAsset.h"
#include "renderablebase/qml/CrucSurfaceView.h"
#include "renderablebase/workflows/UserWorkflow.h"

#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"

#include "data/QObjectDeleteLater.h"

#include "core/files/FileUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QtQml>

namespace Tev::CrucGUI {

using Tev::Assets::AssetReference;
using Tev::MaterialUtils::ExportController;
using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::RenderableBase::CrucSurfaceView;
using Tev::RenderableBase::UserWorkflowSPtr;

namespace {

const char* const kTag = "QQExportController";

// QML may hand over the view under its own pointer type or as a plain QObject pointer, so both are
// tried. Anything else gives a null surface, which both callers refuse.
CrucSurfaceSPtr surfaceOf(const QVariant& value)
{
    CrucSurfaceView* view = nullptr;
    if (value.userType() == qMetaTypeId<CrucSurfaceView*>())
        view = value.value<CrucSurfaceView*>();
    else if (value.canConvert<QObject*>())
        view = qobject_cast<CrucSurfaceView*>(value.value<QObject*>());
    return view ? view->surface() : nullptr;
}

} // namespace

// Deletes the export controller once the models showing its tasks are gone.
struct ExportControllerHolder {
    ExportController* controller;
    ~ExportControllerHolder()
    {
        // Detaching first keeps the parent's destructor from deleting the controller as its child,
        // which would come before a deletion queued by deleteLater(). That queued form is for a
        // controller living in another thread, where a direct delete is not allowed.
        controller->setParent(nullptr);
        if (controller->thread() == QThread::currentThread())
            delete controller;
        else
            controller->deleteLater();
    }
};

class QQExportControllerPrivate : public Tev::QtUtils::QQTevQuickItemPrivate {
public:
    explicit QQExportControllerPrivate(QQExportController* item)
        : Tev::QtUtils::QQTevQuickItemPrivate(item)
        , holder{new ExportController(this)}
        , controller(holder.controller)
        , taskModel(this, controller, controller->tasks())
        , presetsModel(this)
    {
        // Set before there are rows to show: setNewestFirst() sends no model signal, so a view
        // already showing rows would keep the old order.
        taskModel.setNewestFirst(true);
    }

    // Keep the holder first. Members are built from top to bottom and destroyed in reverse, so the
    // controller exists when taskModel takes its task list and is deleted only after both models
    // are gone.
    ExportControllerHolder holder;
    ExportController* controller;
    UserWorkflowSPtr userWorkflow;
    // The models are plain members although this object is their parent: they are destroyed before
    // its QObject base, leave its child list in time and are not deleted twice.
    ExportTaskModel taskModel;
    ExportPresetsModel presetsModel;
};

QQExportController::QQExportController(QQuickItem* parent)
    : Tev::QtUtils::QQTevQuickItem(new QQExportControllerPrivate(this), parent)
{
    connect(&d()->presetsModel, &ExportPresetsModel::modelChanged, this, &QQExportController::presetsChanged);
}

QQExportController::~QQExportController() = default;

QQExportControllerPrivate* QQExportController::d() const
{
    return static_cast<QQExportControllerPrivate*>(d_ptr);
}

UserWorkflowSPtr QQExportController::userWorkflow() const
{
    return d()->userWorkflow;
}

// The workflow is read when a task is queued, so a new one reaches only material and collection
// exports requested afterwards; bitmap exports take none.
void QQExportController::setUserWorkflow(const UserWorkflowSPtr& workflow)
{
    d()->userWorkflow = workflow;
}

ExportTaskModel* QQExportController::tasks() const
{
    return &d()->taskModel;
}

ExportPresetsModel* QQExportController::presets() const
{
    return &d()->presetsModel;
}

ExportController* QQExportController::exportController() const
{
    return d()->controller;
}

QString QQExportController::addExportCollectionTask(AssetReference* collectionRef, unsigned int log2Res,
                                                    const QVariantList& channels, const QString& name,
                                                    const QUrl& folder, bool createSubfolder,
                                                    bool createSubfolderPerMaterial, const QString& fileExtension,
                                                    AssetReference* filter)
{
    // An empty result covers a null collection too, for which nothing is queued; text comes back
    // only for a refused folder.
    if (!collectionRef)
        return {};
    // A URL that is not a local file leaves the path empty, which isDir() rejects; the message
    // then shows the URL instead.
    const QString path = folder.isLocalFile() ? folder.toLocalFile() : QString();
    QString refusal;
    if (folder.isEmpty() || folder.toString().trimmed().isEmpty())
        refusal = tr("No export folder is chosen.");
    else if (!QFileInfo(path).isDir())
        refusal = tr("The export folder \"%1\" does not exist.").arg(path.isEmpty() ? folder.toString() : path);
    if (!refusal.isEmpty()) {
        assetUtilsLogger().warning(kTag) << "Tev::CrucGUI::QQExportController::addExportCollectionTask(): "
                                         << refusal;
        return refusal;
    }
    d()->controller->addExportCollectionTask(collectionRef, int(log2Res), channels, name, folder, createSubfolder,
                                             createSubfolderPerMaterial, fileExtension, filter, d()->userWorkflow);
    return {};
}

void QQExportController::addExportRenderableAssetTask(AssetReference* renderableAssetRef, unsigned int log2Res,
                                                      const QVariantList& channels, const QString& name,
                                                      const QUrl& folder, bool createSubfolder,
                                                      const QString& fileExtension, AssetReference* filter)
{
    if (!renderableAssetRef) {
        assetUtilsLogger().warning(kTag) << "Tev::CrucGUI::QQExportController::addExportRenderableAssetTask(): null "
                                         << "renderable asset ref or render params to export as " << name << " to "
                                         << folder.toString() << ". Aborting.";
        return;
    }
    Tev::Assets::AssetDatabaseService* service = Tev::Assets::AssetDatabaseService::instance();
    // A missing service and an asset of another class both end up as null, so the single check
    // below covers them.
    auto* asset = qobject_cast<Tev::RenderableBase::RenderableAsset*>(
        service ? service->getAsset(renderableAssetRef) : nullptr);
    if (!asset) {
        assetUtilsLogger().warning(kTag) << "Tev::CrucGUI::QQExportController::addExportRenderableAssetTask(): Cannot "
                                         << "find asset " << renderableAssetRef->toString() << " to export as " << name
                                         << " to " << folder.toString();
        return;
    }
    d()->controller->addExportRenderableAssetTask(asset, int(log2Res), channels, name, folder, createSubfolder,
                                                  fileExtension, filter, d()->userWorkflow);
}

void QQExportController::exportBitmap(const QVariant& crucSurfaceView, const QString& name, const QUrl& folder,
                                      const QString& fileExtension)
{
    const CrucSurfaceSPtr surface = surfaceOf(crucSurfaceView);
    if (!surface) {
        assetUtilsLogger().warning(kTag) << "Tev::CrucGUI::QQExportController::exportBitmap(): null surface given to "
                                         << "export as " << name << " to " << folder.toString() << ". Aborting.";
        return;
    }
    d()->controller->exportBitmap(surface, name, folder, fileExtension);
}

void QQExportController::copyBitmapToClipboard(const QVariant& crucSurfaceView)
{
    const CrucSurfaceSPtr surface = surfaceOf(crucSurfaceView);
    if (!surface) {
        assetUtilsLogger().warning(kTag)
            << "Tev::CrucGUI::QQExportController::copyBitmapToClipboard(): null surface given. Aborting.";
        return;
    }
    d()->controller->copyBitmapToClipboard(surface);
}

void QQExportController::clearFinishedTopLevelTasks()
{
    d()->controller->clearFinishedTopLevelTasks();
}

void QQExportController::importExportPreset(const QUrl& url)
{
    d()->controller->importExportPreset(url, AssetUtils::getCustomExportPresetsCollectionRef());
}

void QQExportController::deleteCustomExportPreset(AssetReference* presetRef)
{
    d()->controller->deleteExportPreset(presetRef, AssetUtils::getCustomExportPresetsCollectionRef());
}

QString QQExportController::replaceCustomExportPreset(AssetReference* presetRef, const QUrl& newUrl)
{
    const QByteArray id = presetRef ? presetRef->id() : QByteArray();
    if (!presetRef || !d()->presetsModel.getPresetRefFromId(id)) {
        assetUtilsLogger().error(kTag) << "Tev::CrucGUI::QQExportController::replaceCustomExportPreset(): preset to "
                                       << "replace not found in model, id: "
                                       << (presetRef ? presetRef->idDebugString() : QString());
        return tr("The preset cannot be replaced: it is no longer among your presets.");
    }
    // Noted before the attempt, since the entry may be gone from the list afterwards and the
    // message still needs its name.
    QString name;
    for (const ExportPresetsModel::PresetEntry& entry : d()->presetsModel.entries()) {
        if (entry.id == id)
            name = entry.displayName;
    }
    // The old preset goes only once the new file is in the presets folder and
    // reads as a package.
    d()->presetsModel.setPendingReplacement(presetRef);
    // The model must hold its copy of the old entry before this call, because the call can remove
    // the old preset and the new one takes over that copy. On success the copy is left in place;
    // only the failure path below clears it.
    QString refusal;
    if (d()->controller->replaceExportPreset(presetRef, newUrl, AssetUtils::getCustomExportPresetsCollectionRef(),
                                             &refusal))
        return QString();
    d()->presetsModel.clearPendingReplacement();
    // The failure alone does not tell whether the old preset survived, so the model is asked and
    // the message worded by its answer.
    const bool kept = d()->presetsModel.getPresetRefFromId(id) != nullptr;
    assetUtilsLogger().warning(kTag) << "Tev::CrucGUI::QQExportController::replaceCustomExportPreset(): cannot "
                                     << "replace the preset " << presetRef->toString() << " by "
                                     << newUrl.toString();
    // The two-argument arg() fills both places in one pass, so a preset named "A %2" is shown as
    // it is instead of having the reason put into its name.
    return kept ? tr("The preset \"%1\" is kept: %2.").arg(name, refusal)
                : tr("The preset \"%1\" is not replaced: %2.").arg(name, refusal);
}

bool QQExportController::containsPreset(const QString& displayName) const
{
    return d()->presetsModel.contains(displayName);
}

// Works out the paths an export with these arguments would write and returns the bare names of
// those already on disk. Nothing is created, not even the subfolder.
QStringList QQExportController::listExistingExportedFiles(const QVariantList& channels, const QString& name,
                                                          const QUrl& folder, bool createSubfolder,
                                                          const QString& fileExtension) const
{
    using Tev::CrucBase::FileUtils::makeValidFileName;
    // The names the export itself gives its folder and files.
    const QString exportName = makeValidFileName(name);
    QString base = folder.toLocalFile();
    if (createSubfolder)
        base = QDir(base).filePath(exportName);
    QStringList found;
    // Lower case serves only the comparison; file names are built with the extension as given.
    // With the export name "Oak", the folder /out and a subfolder, "VGR" counts as an archive and
    // is looked for as /out/Oak/Oak.VGR.
    const QString extension = fileExtension.toLower();
    if (extension == QLatin1String("vgrar") || extension == QLatin1String("vgr")) {
        const QString archive = makeValidFileName(exportName + QLatin1Char('.') + fileExtension);
        if (Tev::CrucBase::FileUtils::isExistingFile(QDir(base).filePath(archive)))
            found << archive;
    }
    // This runs for archive extensions too, so the result can name an archive and channel files
    // together.
    for (const Tev::RenderableBase::Usage& usage : Tev::MaterialUtils::channelsOf(channels)) {
        const QString path =
            QDir::toNativeSeparators(Tev::MaterialUtils::exportedFilePath(usage, base, exportName, fileExtension));
        if (Tev::CrucBase::FileUtils::isExistingFile(path))
            found << QFileInfo(path).fileName();
    }
    return found;
}

// Has to run before QML that imports the module is loaded. The two model pointer types are
// registered by name so that properties and variants can carry them.
void QQExportController::registerQmlTypes()
{
    const char* const module = "QQCrucivel";
    Tev::MaterialUtils::registerExportTaskTypes();
    qmlRegisterType<QQExportController>(module, 1, 0, "QQExportController");
    qRegisterMetaType<ExportTaskModel*>("Tev::CrucGUI::ExportTaskModel*");
    qRegisterMetaType<ExportPresetsModel*>("Tev::CrucGUI::ExportPresetsModel*");
    qmlRegisterType<ExportPresetsModelRoles>(module, 1, 0, "ExportPresetsModelRoles");
    const QString reason = QStringLiteral("Error: only enums");
    // The three names stand for the same meta object, so each reaches every enum registered in it.
    // QML cannot create these types and reports the reason text when it tries.
    qmlRegisterUncreatableMetaObject(Tev::MaterialUtils::staticMetaObject, module, 1, 0, "ContentType", reason);
    qmlRegisterUncreatableMetaObject(Tev::MaterialUtils::staticMetaObject, module, 1, 0, "ExportType", reason);
    qmlRegisterUncreatableMetaObject(Tev::MaterialUtils::staticMetaObject, module, 1, 0, "ExportStatus", reason);
}

} // namespace Tev::CrucGUI

// The QML item through which the export panel exports: it queues the export of
// one material or a whole collection, writes or copies one shown surface,
// lists the files an export would overwrite, and imports, deletes and
// replaces the user's export presets. It owns one export controller, shows
// its task tree (newest first) and the export presets through two models,
// and hands the user workflow it was given to every queued task. Main
// thread only.
#pragma once

#include "data/qml/QQTevQuickItem.h"

#include "renderablebase/RenderParameters.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantList>

namespace Tev::Assets {
class AssetReference;
}

namespace Tev::MaterialUtils {
class ExportController;
}

namespace Tev::CrucGUI {

class ExportPresetsModel;
class ExportTaskModel;
class QQExportControllerPrivate;

class QQExportController : public Tev::QtUtils::QQTevQuickItem {
    Q_OBJECT
    Q_PROPERTY(Tev::RenderableBase::UserWorkflowSPtr userWorkflow READ userWorkflow WRITE setUserWorkflow)
    Q_PROPERTY(Tev::CrucGUI::ExportTaskModel* tasks READ tasks NOTIFY tasksChanged)
    Q_PROPERTY(Tev::CrucGUI::ExportPresetsModel* presets READ presets NOTIFY presetsChanged)
public:
    explicit QQExportController(QQuickItem* parent = nullptr);
    ~QQExportController() override;

    Tev::RenderableBase::UserWorkflowSPtr userWorkflow() const;
    void setUserWorkflow(const Tev::RenderableBase::UserWorkflowSPtr& workflow);
    ExportTaskModel* tasks() const;
    ExportPresetsModel* presets() const;
    // The queue behind the item, for native callers that follow their own
    // tasks through its ids and events.
    Tev::MaterialUtils::ExportController* exportController() const;

    // Queues the collection's export into the folder, which must exist (a
    // typed name is no folder to make, as for one material's export); says
    // why when nothing is queued for that, empty otherwise.
    Q_INVOKABLE QString addExportCollectionTask(Tev::Assets::AssetReference* collectionRef, unsigned int log2Res,
                                                const QVariantList& channels, const QString& name, const QUrl& folder,
                                                bool createSubfolder, bool createSubfolderPerMaterial,
                                                const QString& fileExtension, Tev::Assets::AssetReference* filter);
    Q_INVOKABLE void addExportRenderableAssetTask(Tev::Assets::AssetReference* renderableAssetRef,
                                                  unsigned int log2Res, const QVariantList& channels,
                                                  const QString& name, const QUrl& folder, bool createSubfolder,
                                                  const QString& fileExtension, Tev::Assets::AssetReference* filter);
    Q_INVOKABLE void exportBitmap(const QVariant& crucSurfaceView, const QString& name, const QUrl& folder,
                                  const QString& fileExtension);
    Q_INVOKABLE void copyBitmapToClipboard(const QVariant& crucSurfaceView);
    Q_INVOKABLE void clearFinishedTopLevelTasks();
    Q_INVOKABLE void importExportPreset(const QUrl& url);
    Q_INVOKABLE void deleteCustomExportPreset(Tev::Assets::AssetReference* presetRef);
    // Empty when the file took the preset's place, else why not, in words for
    // the user.
    Q_INVOKABLE QString replaceCustomExportPreset(Tev::Assets::AssetReference* presetRef, const QUrl& newUrl);
    Q_INVOKABLE bool containsPreset(const QString& displayName) const;
    Q_INVOKABLE QStringList listExistingExportedFiles(const QVariantList& channels, const QString& name,
                                                      const QUrl& folder, bool createSubfolder,
                                                      const QString& fileExtension) const;

    // The QML types of the export front end, in the module "QQCrucivel" 1.0.
    static void registerQmlTypes();

signals:
    void tasksChanged();
    void presetsChanged();

private:
    QQExportControllerPrivate* d() const;
};

} // namespace Tev::CrucGUI

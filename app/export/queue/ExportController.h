// The engine behind the export panel: it turns a request to export one
// material or a whole collection into a tree of export tasks, runs the
// material tasks one at a time (as image files, a graph project file or a
// cooked archive, by the file extension), keeps every task's status and file
// counters current and announces each step through `taskStateChanged`. It
// also writes or copies one shown surface, and keeps the user's export
// presets. Every name that becomes part of a path is made a valid file name
// first, so no export writes outside its folder. Main thread only.
#pragma once

#include "assets/materialutils/export/tasks/ExportTaskData.h"

#include "renderablebase/CrucSurface.h"
#include "renderablebase/RenderParameters.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>

namespace Tev::Assets {
class AssetReference;
}

namespace Tev::RenderableBase {
class RenderableAsset;
}

namespace Tev::MaterialUtils {

class ExportControllerPrivate;

class ExportController : public QObject {
    Q_OBJECT
public:
    using JobId = ExportTaskData::JobId;
    enum class TaskEventType : qint32 { Pending = 0, Started = 1, Step = 2, Paused = 3, Resumed = 4, Finished = 5,
                                        Canceled = 6, Invalid = 7 };
    Q_ENUM(TaskEventType)

    explicit ExportController(QObject* parent = nullptr);
    ~ExportController() override;

    // The root task list, owned by the controller.
    ExportTaskListData* tasks() const;

    // The id of the collection's task, 0 when none was added (a folder that
    // cannot be made, an asset that is not a collection nor renderable).
    JobId addExportCollectionTask(const Tev::Assets::AssetReference* collection, int log2Resolution,
                                  const QVariantList& channels, const QString& name, const QUrl& folder,
                                  bool createSubfolder, bool createSubfolderPerMaterial, const QString& fileExtension,
                                  const Tev::Assets::AssetReference* exportFilter,
                                  const Tev::RenderableBase::UserWorkflowSPtr& workflow);
    // The id of the material's task; 0 for a null asset.
    JobId addExportRenderableAssetTask(Tev::RenderableBase::RenderableAsset* asset, int log2Resolution,
                                       const QVariantList& channels, const QString& name, const QUrl& folder,
                                       bool createSubfolder, const QString& fileExtension,
                                       const Tev::Assets::AssetReference* exportFilter,
                                       const Tev::RenderableBase::UserWorkflowSPtr& workflow);
    // Stops the running export (the program quits before its end): its task
    // ends with the error "The export was dropped.", logged as dropped, not
    // as a failure. False when no export runs.
    bool dropRunningExport();
    // Takes the finished tasks out of every task list, members first.
    void clearFinishedTopLevelTasks();

    // Writes one surface as "<folder>/<name>.<extension>" in the background.
    void exportBitmap(const Tev::RenderableBase::CrucSurfaceSPtr& surface, const QString& name, const QUrl& folder,
                      const QString& fileExtension);
    // The surface's image on the clipboard once it is in main memory.
    void copyBitmapToClipboard(const Tev::RenderableBase::CrucSurfaceSPtr& surface);

    // Copies a ".vgrar" file into the user's preset folder and adds the copy
    // to the collection; false when the file was refused or not copied.
    bool importExportPreset(const QUrl& url, const Tev::Assets::AssetReference* collection);
    // Puts the ".vgrar" file in the place of the preset: the file is copied
    // into the user's preset folder and read as a package first, and only then
    // does the old preset go. False, with the old preset untouched, when the
    // new file is refused, cannot be copied or does not read; `refusal`, when
    // given, then holds why in words the user can read.
    bool replaceExportPreset(const Tev::Assets::AssetReference* preset, const QUrl& url,
                             const Tev::Assets::AssetReference* collection, QString* refusal = nullptr);
    // Takes the preset out of the collection and deletes its file when that
    // file lies in the user's preset folder.
    void deleteExportPreset(const Tev::Assets::AssetReference* preset, const Tev::Assets::AssetReference* collection);

    // The folder "userExportPresets" of the writable application data folder.
    static QString userExportPresetsFolder();
    // Whether the file name's complete suffix is "vgrar", ignoring case.
    static bool isPresetFileName(const QString& fileName);

signals:
    void taskStateChanged(Tev::MaterialUtils::ExportController::JobId job,
                          Tev::MaterialUtils::ExportController::TaskEventType event);

private:
    friend class ExportControllerPrivate;
    ExportControllerPrivate* d;
};

// The export type of a file extension: "vgr" and "vgrar" (ignoring case) give
// their graph exports, anything else image files.
ExportType exportTypeOfExtension(const QString& fileExtension);

// The workflow of an export: the given workflow's description with its
// per-usage policies, where the workflow's own channels and every requested
// channel are always computed. Null for a null workflow.
Tev::RenderableBase::UserWorkflowSPtr exportWorkflow(const Tev::RenderableBase::UserWorkflowSPtr& workflow,
                                                     const Tev::RenderableBase::Usages& channels);

// The channels of a QML list: each element as a usage, an element that cannot
// be converted as an empty usage.
Tev::RenderableBase::Usages channelsOf(const QVariantList& channels);

} // namespace Tev::MaterialUtils

Q_DECLARE_METATYPE(Tev::MaterialUtils::ExportController::TaskEventType)

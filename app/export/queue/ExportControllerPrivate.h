// The state of the export controller: the task tree, the running task and the
// watcher of its export. The mutex guards the structure of the task lists and
// the choice of the running task; it is never held while an export starts or
// while anything could run an event loop. Destroyed during an export, it
// cancels that export: nothing more of it is written; an export that has not
// ended within shutdownBound() of the cancel (a render whose engine does not
// come back) is dropped, logged, and its temporary assets go once it ends.
// Main thread only.
#pragma once

#include "export/queue/ExportController.h"

#include <QFutureWatcher>
#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace Tev::Assets {
class Asset;
class CollectionAsset;
}

namespace Tev::Async {
class AsyncController;
}

namespace Tev::MaterialUtils {

class ExportControllerPrivate : public QObject {
    Q_OBJECT
public:
    explicit ExportControllerPrivate(ExportController* controller);
    ~ExportControllerPrivate() override;

    // How long the destruction waits for a cancelled export to end; a test
    // may shorten it.
    static constexpr std::chrono::milliseconds ShutdownBound{10000};
    static std::chrono::milliseconds shutdownBound();
    static void setShutdownBound(std::chrono::milliseconds bound);

    ExportParameters makeParameters(int log2Resolution, const QVariantList& channels, const QString& fileExtension,
                                    const Tev::Assets::AssetReference* exportFilter,
                                    const Tev::RenderableBase::UserWorkflowSPtr& workflow) const;
    // A new task under `list` with its own copy of the parameters; appended
    // under the mutex.
    ExportTaskData* appendTask(ExportTaskListData* list, ContentType contentType, const QString& name,
                               const QString& folderPath, const ExportParameters& parameters,
                               const Tev::Assets::AssetReference* material = nullptr);
    ExportController::JobId addMaterialTask(Tev::RenderableBase::RenderableAsset& asset,
                                            const ExportParameters& parameters, const QString& name,
                                            const QString& folder, bool createSubfolder, ExportTaskListData* list);
    // The task of one collection, in a new folder of its name when
    // `createSubfolder`; null, with an error logged, when the folder cannot be made.
    ExportTaskData* appendCollectionTask(const Tev::Assets::CollectionAsset& collection,
                                         const ExportParameters& parameters, const QString& name,
                                         const QString& folder, bool createSubfolder, ExportTaskListData* list);
    ExportController::JobId addCollectionTask(const Tev::Assets::AssetReference* collection,
                                              const ExportParameters& parameters, const QString& name,
                                              const QString& folder, bool createSubfolder,
                                              bool createSubfolderPerMaterial, ExportTaskListData* list);
    // Takes the next pending task from `list` (or the lists above it) as the
    // running one when the queue is idle, then runs it outside the mutex.
    void startNextTaskIfIdle(ExportTaskListData* list);
    void runTask(ExportTaskData* task);
    void runMaterialTask(ExportTaskData* task);
    // How an export ended: a message for the user, and whether it failed. A
    // message without failure tells what a written export left out.
    struct ExportOutcome {
        ExportOutcome(const QString& failure = QString())
            : message(failure)
            , failed(!failure.isEmpty())
        {
        }
        static ExportOutcome note(const QString& text)
        {
            ExportOutcome outcome(text);
            outcome.failed = false;
            return outcome;
        }
        QString message;
        bool failed;
    };
    // Watches the export of the running task; `outcome` tells, once it ended,
    // why it failed (empty when it succeeded).
    void watchExport(const QFuture<void>& future, const std::shared_ptr<Tev::Async::AsyncController>& state,
                     std::function<ExportOutcome()> outcome);
    // The running task ends on the next turn of the event loop, with `error`.
    void finishCurrentTaskLater(const QString& error);
    void finishTask(ExportTaskData* task);
    void emitEvent(const ExportTaskData* task, ExportController::TaskEventType event);
    void clearFinished(ExportTaskListData* list);

    std::mutex mutex; // guards the task lists' structure and `current`
    std::unique_ptr<ExportTaskListData> tasks;
    ExportTaskData* current = nullptr;
    std::atomic<quint32> jobCounter{1};
    QFutureWatcher<void> watcher;
    // The cancellation of the running export and how its end is read.
    std::shared_ptr<Tev::Async::AsyncController> running;
    std::function<ExportOutcome()> outcome;
    // The running export was stopped by dropRunningExport.
    bool dropped = false;
    ExportController* q;

private slots:
    void slot_exportStarted();
    void slot_exportFinished();
    void slot_bitmapExported(int progressValue);
};

} // namespace Tev::MaterialUtils

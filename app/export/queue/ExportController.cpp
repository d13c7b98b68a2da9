/*
 * Queues exports of materials and collections as a tree of tasks and runs one material export at a
 * time. The public calls build parameters, append tasks and ask for a start; the private object
 * claims a pending task as current, begins a bitmap, graph or archive export, and follows its
 * future with a single watcher. When that export ends, the slot records the outcome, deletes
 * temporary assets, passes the finish up to the parent collections and starts the next pending
 * task. The mutex guards the claiming of current and the appending to task lists, and is released
 * before signals go out. Besides the queue, the code saves single surfaces and imports, replaces
 * and deletes the user's export preset files.
 */
#include "export/queue/ExportController.h"
#include "export/queue/ExportControllerPrivate.h"

#include "materialutils/collections/MaterialCollectionControl.h"

#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/control/TreeNodeControl.h"
#include "metacompositing/tree/Tree.h"

#include "assets/materialutils/MaterialUtilsLogger.h"
#include "assets/materialutils/export/ArchiveExport.h"
#include "assets/materialutils/export/BitmapExport.h"
#include "assets/materialutils/export/GraphExport.h"

#include "renderablebase/SurfaceFactory.h"
#include "renderablebase/assets/RenderableAsset.h"
#include "renderablebase/workflows/UserWorkflow.h"
#include "renderablebase/workflows/WorkflowData.h"

#include "sorbex/Package.h"
#include "sorbex/assets/GraphAsset.h"

#include "image/codecs/SurfaceCodecManager.h"

#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"
#include "assets/collections/CollectionWalk.h"

#include "core/async/FutureChain.h"
#include "core/async/ShutdownBudget.h"
#include "core/files/FileUtils.h"
#include "core/files/RegularFile.h"
#include "core/files/SafeSaveFile.h"

#include <QCoreApplication>
#include <QThread>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>

namespace Tev::MaterialUtils {

using Tev::Assets::Asset;
using Tev::Assets::AssetDatabaseService;
using Tev::Assets::AssetReference;
using Tev::Assets::CollectionAsset;
using Tev::CrucBase::FileUtils::makeValidFileName;
using Tev::RenderableBase::RenderableAsset;
using Tev::RenderableBase::Usage;
using Tev::RenderableBase::Usages;
using Tev::RenderableBase::UserWorkflow;
using Tev::RenderableBase::UserWorkflowSPtr;
using TaskEventType = ExportController::TaskEventType;
using JobId = ExportController::JobId;

namespace {

const char* const kTag = "ExportController";

AssetDatabaseService* service()
{
    return AssetDatabaseService::instance();
}

// A null reference, an absent service and an unknown asset all give nullptr, so callers need one
// test only. A non-null result also proves that the service existed at the time of the call.
Asset* findAsset(const AssetReference* reference)
{
    AssetDatabaseService* assets = service();
    return reference && assets ? assets->getAsset(reference) : nullptr;
}

// The task's own copy of a reference, a child of the task.
AssetReference* ownCopy(const AssetReference* reference, QObject* owner)
{
    return reference ? reference->cloneReference(owner) : nullptr;
}

// An empty string stands for "not a local folder"; addExportCollectionTask and exportBitmap stop
// on it.
QString localFolder(const QUrl& folder)
{
    return folder.isLocalFile() ? folder.toLocalFile() : QString();
}

// The empty path is refused here, so a folder that could not be resolved counts as a failure to
// make it.
bool makeFolder(const QString& path)
{
    return !path.isEmpty() && Tev::CrucBase::FileUtils::ensureDirExists(path);
}

// An empty list counts as finished. finishTask asks this about the parent of a task that has just
// ended, so a collection closes only when none of its listed members is pending or running.
bool allFinished(const ExportTaskListData& list)
{
    for (const ExportTaskData* task : list.tasks) {
        if (task->status.value() != ExportStatus::Finished)
            return false;
    }
    return true;
}

// Looks at one level only. A pending collection is returned as it is, and runTask goes down into
// it.
ExportTaskData* firstPending(const ExportTaskListData& list)
{
    for (ExportTaskData* task : list.tasks) {
        if (task->status.value() == ExportStatus::Pending)
            return task;
    }
    return nullptr;
}

} // namespace

// The comparison ignores case and expects no leading dot: "VGRAR" gives VGRAR, while "png", an
// empty string or ".vgr" all fall through to Bitmap. The result is therefore one of the three
// types that runMaterialTask accepts.
ExportType exportTypeOfExtension(const QString& fileExtension)
{
    const QString lower = fileExtension.toLower();
    if (lower == QLatin1String("vgr"))
        return ExportType::VGR;
    if (lower == QLatin1String("vgrar"))
        return ExportType::VGRAR;
    return ExportType::Bitmap;
}

// Builds a new workflow and leaves the given one unchanged. Say the policies name basecolor and
// custom, the workflow's channels are basecolor and normal, and height is exported: basecolor
// becomes AlwaysCompute, custom keeps its value, height is added as AlwaysCompute, and normal gets
// no entry because only existing policies are walked. A null workflow, or one without data, gives
// nullptr.
UserWorkflowSPtr exportWorkflow(const UserWorkflowSPtr& workflow, const Usages& channels)
{
    if (!workflow || !workflow->data())
        return nullptr;
    QStringList workflowChannels;
    for (const Usage& usage : workflow->data()->channelUsages())
        workflowChannels << usage.resolvedName().toLower();
    UserWorkflow::Policies policies;
    for (auto it = workflow->policies().cbegin(); it != workflow->policies().cend(); ++it) {
        policies.insert(it.key(), workflowChannels.contains(it.key()) ? Tev::RenderableBase::UsageEnums::AlwaysCompute
                                                                      : it.value());
    }
    // This comes after the copy of the existing policies, so an exported channel is computed even
    // when the workflow had another policy for it.
    for (const Usage& channel : channels)
        policies.insert(channel.resolvedName().toLower(), Tev::RenderableBase::UsageEnums::AlwaysCompute);
    return std::make_shared<UserWorkflow>(*workflow->data(), policies);
}

// The result has as many entries as the input and keeps their order. An entry that cannot be
// converted becomes a default Usage instead of being skipped, so with three inputs and a bad
// second one, the third still sits at index 2.
Usages channelsOf(const QVariantList& channels)
{
    Usages usages;
    usages.reserve(channels.size());
    for (const QVariant& channel : channels) {
        if (channel.userType() == qMetaTypeId<Usage>())
            usages.append(channel.value<Usage>());
        else if (channel.canConvert<Usage>())
            usages.append(channel.value<Usage>());
        else
            usages.append(Usage());
    }
    return usages;
}

// The object has no QObject parent; ExportController owns it through d and deletes it in its
// destructor. The watcher is connected here, before a future is ever set on it, so no report of an
// export is missed.
ExportControllerPrivate::ExportControllerPrivate(ExportController* controller)
    : QObject(nullptr)
    , tasks(std::make_unique<ExportTaskListData>())
    , q(controller)
{
    registerExportTaskTypes();
    qRegisterMetaType<TaskEventType>("Tev::MaterialUtils::ExportController::TaskEventType");
    connect(&watcher, &QFutureWatcherBase::started, this, &ExportControllerPrivate::slot_exportStarted);
    connect(&watcher, &QFutureWatcherBase::progressValueChanged, this, &ExportControllerPrivate::slot_bitmapExported);
    connect(&watcher, &QFutureWatcherBase::finished, this, &ExportControllerPrivate::slot_exportFinished);
    // The number of files of a running material export is the upper end of the future's progress
    // range. The clamp keeps a negative maximum from turning into a huge unsigned count.
    connect(&watcher, &QFutureWatcherBase::progressRangeChanged, this, [this](int, int maximum) {
        if (current)
            current->numberOfFiles = unsigned(std::max(maximum, 0));
    });
}

// Ends a running export before the queue is destroyed, in this order: cut the signals, cancel,
// wait within the bound, then delete the temporary assets. If the render outlasts the bound, the
// deletion is handed to a watcher that does not depend on this object.
ExportControllerPrivate::~ExportControllerPrivate()
{
    // The slots use current, the task tree and q. They must not be called by the events processed
    // below, when the owner is already being destroyed.
    watcher.disconnect(this);
    // The running export stops: no file of it is written after its queue is gone.
    if (running)
        running->cancel();
    // The cancelled render may still read the task's stack and material: they
    // go only once it has stopped. The event loop turns meanwhile, for the
    // main-thread steps the render may wait for.
    const QFuture<void> exporting = watcher.future();
    const bool mainThread =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    // At the program's end it shares the one bound of every such wait.
    const Tev::Core::ShutdownBudget::Wait wait(shutdownBound());
    while (exporting.isRunning() && std::chrono::steady_clock::now() < wait.deadline()) {
        if (mainThread)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        else
            QThread::msleep(10);
    }
    // Read once after the wait, so that the log message and the choice below between deleting now
    // and deleting later rest on the same answer.
    const bool dropped = exporting.isRunning();
    if (dropped && current) {
        materialUtilsLogger().warning(kTag) << "The export of \"" << current->name.value() << "\" to \""
                                            << current->folderPath.value() << "\" did not end within "
                                            << qint64(wait.bound().count())
                                            << " ms of its cancel; it is dropped unfinished.";
    }
    // A task cut short leaves neither its temporary stack nor its copy of an
    // unsaved material behind.
    AssetDatabaseService* assets = service();
    if (!current || !assets)
        return;
    // QPointer turns null when its asset is destroyed elsewhere, so a deletion that runs much
    // later skips an asset that is already gone.
    QList<QPointer<Asset>> temporary;
    if (Asset* stack = current->exportParameters.temporaryStackAsset) {
        current->exportParameters.temporaryStackAsset = nullptr;
        temporary << stack;
    }
    const AssetReference* material = current->materialData.value();
    if (material && !material->isPersistent()) {
        if (Asset* copy = assets->getAsset(material))
            temporary << copy;
    }
    // The lambda captures the list by value and asks for the service anew on each call. It holds
    // nothing of this object, which no longer exists when the late watcher calls it.
    const auto deleteTemporary = [temporary] {
        AssetDatabaseService* library = service();
        for (const QPointer<Asset>& asset : temporary) {
            if (asset && library)
                library->deleteAsset(asset.data());
        }
    };
    if (!dropped) {
        deleteTemporary();
        return;
    }
    // Its render still reads them: they go once it has ended, if ever.
    auto* late = new QFutureWatcher<void>;
    // Connected before setFuture, so the finish is seen even if the render ends in between. The
    // watcher has no parent and disposes of itself once the assets are deleted.
    QObject::connect(late, &QFutureWatcherBase::finished, late, [late, deleteTemporary] {
        deleteTemporary();
        late->deleteLater();
    });
    late->setFuture(exporting);
}

namespace {
// One value for the whole program, shared by all controllers. It is atomic, so setShutdownBound
// may be called from another thread than the one that reads it.
std::atomic<long long> g_shutdownMilliseconds{ExportControllerPrivate::ShutdownBound.count()};
}

std::chrono::milliseconds ExportControllerPrivate::shutdownBound()
{
    return std::chrono::milliseconds(g_shutdownMilliseconds.load());
}

void ExportControllerPrivate::setShutdownBound(std::chrono::milliseconds bound)
{
    g_shutdownMilliseconds = bound.count();
}

// Gathers the settings shared by the tasks of one export call. The filter pointer is still the
// caller's here; appendTask replaces it with a copy the task owns, so the caller's reference need
// not outlive the call that queues the export.
ExportParameters ExportControllerPrivate::makeParameters(int log2Resolution, const QVariantList& channels,
                                                         const QString& fileExtension,
                                                         const AssetReference* exportFilter,
                                                         const UserWorkflowSPtr& workflow) const
{
    ExportParameters parameters;
    parameters.channels = channelsOf(channels);
    // The field is unsigned: without the clamp, -1 would become 4294967295. With it, a negative
    // value becomes 0.
    parameters.evaluationParams.log2Res = uint32_t(std::max(log2Resolution, 0));
    // Needs parameters.channels, so the channels are converted first.
    parameters.evaluationParams.userWorkflow = exportWorkflow(workflow, parameters.channels);
    parameters.fileExtension = fileExtension;
    parameters.exportFilter = exportFilter;
    parameters.temporaryStackAsset = nullptr;
    return parameters;
}

// Fills in the task completely before it enters the list, so whoever takes it from the list finds
// its folder, type and parameters set. The list is the QObject parent of the task. The material
// stays null for a collection, which has subtasks instead.
ExportTaskData* ExportControllerPrivate::appendTask(ExportTaskListData* list, ContentType contentType,
                                                    const QString& name, const QString& folderPath,
                                                    const ExportParameters& parameters,
                                                    const AssetReference* material)
{
    auto* task = new ExportTaskData(list);
    task->id = ++jobCounter;
    task->name = name;
    task->exportType = exportTypeOfExtension(parameters.fileExtension);
    task->contentType = contentType;
    task->folderPath = folderPath;
    task->materialData = ownCopy(material, task);
    task->status = ExportStatus::Pending;
    task->exportParameters = parameters;
    // Must follow the assignment of the whole parameters, which has just copied the caller's
    // pointer into the task. Likewise the record of written files below replaces the shared
    // pointer that the copy brought along.
    task->exportParameters.exportFilter = ownCopy(parameters.exportFilter, task);
    // Each task records the files of its own export.
    task->exportParameters.written = std::make_shared<WrittenFiles>();
    const std::lock_guard<std::mutex> lock(mutex);
    list->tasks.append(task);
    return task;
}

// Returns the id of the new task, or 0 when nothing was queued. The target folder is only worked
// out here; runMaterialTask creates it when the export's turn comes.
JobId ExportControllerPrivate::addMaterialTask(RenderableAsset& asset, const ExportParameters& parameters,
                                               const QString& name, const QString& folder, bool createSubfolder,
                                               ExportTaskListData* list)
{
    const AssetReference* reference = asset.ownReference();
    if (reference && !reference->isPersistent()) {
        // A queued export of an unsaved material keeps the state it had when queued.
        const Asset* copy = service() ? service()->createTemporaryCopy(&asset) : nullptr;
        // A copy that could not be made leaves the reference null, so the material is skipped
        // below rather than exported in a state it reaches later. The copy belongs to this one
        // task: slot_exportFinished deletes it, or the destructor if the task is cut short.
        reference = copy ? copy->ownReference() : nullptr;
    }
    if (!reference) {
        materialUtilsLogger().warning(kTag) << "Tev::MaterialUtils::ExportController::addExportRenderableAssetTask(): "
                                            << "the asset " << asset.debugString() << " has no reference; skipped.";
        return 0;
    }
    const QString validName = makeValidFileName(name);
    // With folder "/out" and name "Oak" the target is "/out/Oak" with a subfolder and "/out"
    // without one.
    const QString folderPath = createSubfolder ? QDir(folder).filePath(validName) : QDir::cleanPath(folder);
    ExportTaskData* task = appendTask(list, ContentType::Material, validName, folderPath, parameters, reference);
    const JobId id = task->id.value();
    startNextTaskIfIdle(list);
    return id;
}

// Creates the folder at once, unlike a material task, because the paths of the members are built
// on it. On failure it returns nullptr and leaves no task behind. It does not start the queue;
// that is up to the caller.
ExportTaskData* ExportControllerPrivate::appendCollectionTask(const CollectionAsset& collection, const ExportParameters& parameters,
                                                              const QString& name, const QString& folder,
                                                              bool createSubfolder, ExportTaskListData* list)
{
    const QString validName = makeValidFileName(name);
    const QString target = createSubfolder ? QDir(folder).absoluteFilePath(validName) : folder;
    if (!makeFolder(target)) {
        materialUtilsLogger().error(kTag) << "Could not create directory \"" << collection.name.value()
                                          << "\" in folder \"" << folder << "\".";
        return nullptr;
    }
    ExportTaskData* task = appendTask(list, ContentType::Collection, validName, QDir::cleanPath(target), parameters);
    task->numberOfFiles = unsigned(collection.assetCount());
    return task;
}

// Turns a collection and its nested collections into a matching tree of tasks. A reference to a
// single renderable asset is queued as a plain material task instead. Returns the id of the top
// task, or 0 if there is none.
JobId ExportControllerPrivate::addCollectionTask(const AssetReference* collectionReference,
                                                 const ExportParameters& parameters, const QString& name,
                                                 const QString& folder, bool createSubfolder,
                                                 bool createSubfolderPerMaterial, ExportTaskListData* list)
{
    Asset* asset = findAsset(collectionReference);
    auto* collection = qobject_cast<CollectionAsset*>(asset);
    if (!collection) {
        if (auto* renderable = qobject_cast<RenderableAsset*>(asset))
            return addMaterialTask(*renderable, parameters, name, folder, createSubfolder, list);
        const AssetReference* own = asset ? asset->ownReference() : collectionReference;
        materialUtilsLogger().warning(kTag) << "Could not add export task for asset \""
                                            << Tev::Assets::assetReferenceToStdString(own)
                                            << "\" : could not determine type.";
        return 0;
    }
    ExportTaskData* top = appendCollectionTask(*collection, parameters, name, folder, createSubfolder, list);
    if (!top)
        return 0;
    // Each member collection gets a task (and a folder) inside its
    // collection's; one reached again, or through a loop, is exported once.
    QHash<const CollectionAsset*, ExportTaskData*> tasksOf{{collection, top}};
    // The members that are no material (a photograph the collection holds),
    // by the task of their collection: no task, no folder, and said.
    QHash<ExportTaskData*, QStringList> leftOut;
    Tev::Assets::CollectionWalk walk("Tev::MaterialUtils::ExportController::addExportCollectionTask", service());
    walk.walk(collection, [&](const Tev::Assets::CollectionWalk::Step& step) {
        using Kind = Tev::Assets::CollectionWalk::Kind;
        // Dereferenced without a test. This holds because the callback returns true only for a
        // collection that it has just entered in tasksOf; returning true without a task would
        // leave the members of that collection with a null parent here.
        ExportTaskData* parentTask = tasksOf.value(step.parent);
        const QString target = parentTask->folderPath.value();
        ExportTaskListData* children = parentTask->subtasks.value();
        switch (step.kind) {
        case Kind::Missing:
            materialUtilsLogger().warning(kTag)
                << "Could not add export task for asset \"" << Tev::Assets::assetReferenceToStdString(step.member)
                << "\" : it is not in the library; skipped.";
            return false;
        case Kind::Collection:
            // The nested folder lies inside the parent's target. For "Oaks" in "Woods" under
            // "/out" the path is "/out/Woods/Oaks" with subfolders; without them both collections
            // write to "/out".
            if (ExportTaskData* task = appendCollectionTask(*step.collection, parameters, step.collection->name.value(),
                                                            target, createSubfolder, children)) {
                tasksOf.insert(step.collection, task);
                return true;
            }
            return false;
        case Kind::Leaf:
            if (auto* renderable = qobject_cast<RenderableAsset*>(step.asset); renderable && isMaterial(renderable)) {
                // The first material queued this way may start at once, while the walk is still
                // adding its siblings. Its end must therefore not be handled inside this call; see
                // finishCurrentTaskLater.
                addMaterialTask(*renderable, parameters, step.asset->name.value(), target, createSubfolderPerMaterial,
                                children);
            } else if (renderable) {
                materialUtilsLogger().warning(kTag)
                    << "The collection \"" << step.parent->name.value() << "\" holds \"" << step.asset->name.value()
                    << "\", which is no material; it is left out of the export.";
                leftOut[parentTask] << step.asset->name.value();
            } else {
                materialUtilsLogger().warning(kTag)
                    << "Could not add export task for asset \""
                    << Tev::Assets::assetReferenceToStdString(step.asset->ownReference())
                    << "\" : could not determine type.";
            }
            return false;
        case Kind::Again:
            materialUtilsLogger().warning(kTag)
                << "The collection \"" << step.collection->name.value() << "\" is a member of several exported "
                << "collections; it is exported once, in \"" << tasksOf.value(step.collection)->folderPath.value()
                << "\".";
            return false;
        case Kind::Cycle:
        case Kind::TooDeep:
            // Told by the walk.
            return false;
        }
        return false;
    });
    for (auto it = leftOut.cbegin(); it != leftOut.cend(); ++it) {
        ExportTaskData* task = it.key();
        QStringList names;
        for (const QString& name : it.value())
            names << QStringLiteral("\"%1\"").arg(name);
        // The members left out get no task and never count as a step, so they leave the total: 5
        // members with 2 left out give 3. The subtraction is done in signed numbers, since in
        // unsigned ones a result below zero would wrap around instead of stopping at 0.
        task->numberOfFiles = unsigned(std::max(0, int(task->numberOfFiles.value()) - int(names.size())));
        // The text is a note rather than a failure. It survives the end of the collection because
        // finishCurrentTaskLater writes only a non-empty error, and slot_exportFinished touches
        // the error only after a drop or when an outcome was set.
        task->error = ExportController::tr("Left out, as no material: %1.").arg(names.join(QStringLiteral(", ")));
    }
    const JobId id = top->id.value();
    // Needed for a collection that queued no material: nothing in the walk has started the queue
    // then, and without this call the task could stay pending.
    startNextTaskIfIdle(list);
    return id;
}

// Claims the next pending task if none is current. The search begins in the given list and climbs
// through the owning tasks, so the siblings of a finished member come before the rest of the
// queue. For a collection B inside A, it looks through B's list, then A's, then the top one, whose
// missing owner ends the search.
void ExportControllerPrivate::startNextTaskIfIdle(ExportTaskListData* list)
{
    ExportTaskData* next = nullptr;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Tested under the same lock that sets current below, so two callers cannot both claim a
        // task.
        if (tasks->tasks.empty() || current)
            return;
        for (ExportTaskListData* scanned = list; scanned && !next;) {
            next = firstPending(*scanned);
            if (next)
                break;
            const ExportTaskData* owner = scanned->ownerTask();
            scanned = owner ? owner->parentList() : nullptr;
        }
        current = next;
    }
    // The export starts outside the mutex: nothing below may find it held.
    if (next)
        runTask(next);
}

// Expects the task to be the current one. Each turn of the loop goes one collection deeper, so for
// A holding B holding a material, current moves from A to B to the material, and the watcher's
// slots then report on the material.
void ExportControllerPrivate::runTask(ExportTaskData* task)
{
    for (;;) {
        if (task->contentType.value() == ContentType::Collection) {
            ExportTaskData* child = firstPending(*task->subtasks.value());
            if (!child) {
                // A collection without pending members ends right here, without ever being marked
                // as running.
                finishCurrentTaskLater(QString());
                return;
            }
            task->status = ExportStatus::Running;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                current = child;
            }
            task = child;
            continue;
        }
        if (task->contentType.value() == ContentType::Material) {
            runMaterialTask(task);
            return;
        }
        materialUtilsLogger().error(kTag) << "Could not export \"" << task->name.value()
                                          << "\" : unknown or invalid content type.";
        finishCurrentTaskLater(ExportController::tr("The content type is unknown."));
        return;
    }
}

// Checks the folder, the type and the material first; a task that fails a check goes from pending
// to finished through finishCurrentTaskLater, so the queue moves on. Only after the checks is the
// task marked as running and a future handed to the watcher.
void ExportControllerPrivate::runMaterialTask(ExportTaskData* task)
{
    const QString folder = task->folderPath.value();
    if (!makeFolder(folder)) {
        materialUtilsLogger().error(kTag) << "Could not create directory " << folder;
        finishCurrentTaskLater(ExportController::tr("The folder \"%1\" could not be made.").arg(folder));
        return;
    }
    const ExportType type = task->exportType.value();
    if (type != ExportType::Bitmap && type != ExportType::VGR && type != ExportType::VGRAR) {
        materialUtilsLogger().error(kTag) << "Could not export \"" << task->name.value()
                                          << "\" : unknown or invalid export type.";
        finishCurrentTaskLater(ExportController::tr("The export type is unknown."));
        return;
    }
    Asset* material = findAsset(task->materialData.value());
    if (!material) {
        materialUtilsLogger().warning(kTag) << "Could not export \"" << task->name.value() << "\" : the material "
                                            << Tev::Assets::assetReferenceToStdString(task->materialData.value())
                                            << " is not in the library; skipped.";
        finishCurrentTaskLater(ExportController::tr("The material is not in the library."));
        return;
    }
    task->status = ExportStatus::Running;

    const AssetReference* exported = task->materialData.value();
    // A reference to the task's own parameters, not a copy: the temporary stack stored through it
    // below is found again in the task by slot_exportFinished and the destructor, which delete it.
    ExportParameters& parameters = task->exportParameters;
    Asset* preset = findAsset(parameters.exportFilter);
    // A preset that is not found does not stop the export; the material goes out without it.
    if (parameters.exportFilter && !preset) {
        materialUtilsLogger().warning(kTag) << "Could not apply the export preset "
                                            << Tev::Assets::assetReferenceToStdString(parameters.exportFilter)
                                            << " to \"" << task->name.value() << "\": it is not in the library.";
    }
    // A preset is applied by exporting a temporary stack instead of the material: the material is
    // set on the first root node, the preset on the second, and the exported reference is switched
    // to the stack. The service needs no test here, because the preset was just found through it.
    if (preset) {
        auto* stack = qobject_cast<Tev::MetaCompositing::TreeAsset*>(
            service()->createAsset(QByteArray(), Tev::MetaCompositing::TreeAsset::typeName()));
        Tev::MetaCompositing::Tree tree;
        Tev::MetaCompositing::TreeNode* bottom = Tev::MetaCompositing::TreeControl::newRootNode(tree);
        Tev::MetaCompositing::TreeNodeControl::setMaterial(*bottom, exported);
        Tev::MetaCompositing::TreeNode* top = Tev::MetaCompositing::TreeControl::newRootNode(tree);
        Tev::MetaCompositing::TreeNodeControl::setMaterial(*top, preset->ownReference());
        stack->initTreeAsset(material->name.value(), tree);
        parameters.temporaryStackAsset = stack;
        exported = stack->ownReference();
    }

    const QString name = task->name.value();
    switch (type) {
    case ExportType::Bitmap: {
        const auto operation = exportBitmaps(exported, parameters, folder, name);
        const QFuture<BitmapExportResults> future = operation.future();
        watchExport(QFuture<void>(future), operation.controller(), [future] {
            // Tested before result() is read, because a cancelled future may hold no result to
            // return. The future is captured by value, so its results stay readable until
            // slot_exportFinished clears the outcome.
            if (future.isCanceled() || future.resultCount() == 0)
                return ExportController::tr("The material could not be rendered, or its export was stopped.");
            const BitmapExportResults& results = future.result();
            if (results.success)
                return QString();
            // The range is 0 .. n + 1 for n channels, 0 .. 1 for a render that gave none.
            if (results.bitmaps.isEmpty() && future.progressMaximum() <= 1)
                return ExportController::tr("Nothing was written: the render gave no channel.");
            return failureSummary(results);
        });
        break;
    }
    case ExportType::VGR: {
        const auto operation = exportVGR(exported, parameters, folder, name);
        const QFuture<void> future = operation.future();
        watchExport(future, operation.controller(), [future] {
            // This future carries no value, so being cancelled is the one sign of failure. A
            // user's drop also cancels it, but slot_exportFinished looks at dropped first and
            // reports that instead.
            return future.isCanceled() ? ExportController::tr("The graph project could not be written.") : QString();
        });
        break;
    }
    // Only VGRAR is left, since other types were turned away above.
    default: {
        const auto operation = exportVGRAR(exported, parameters, folder, name);
        const QFuture<ArchiveExportResult> future = operation.future();
        watchExport(QFuture<void>(future), operation.controller(), [future]() -> ExportOutcome {
            if (future.isCanceled() || future.resultCount() == 0 || !future.result().written)
                return ExportController::tr("The archive could not be written.");
            const QStringList& entries = future.result().cookEntries;
            if (entries.isEmpty())
                return ExportOutcome();
            // The archive was written, so this is a note and not a failure. Two entries "a" and
            // "b" appear in it as "a; b".
            return ExportOutcome::note(ExportController::tr("The archive holds what cooked; the cook recorded: %1")
                                           .arg(entries.join(QStringLiteral("; "))));
        });
        break;
    }
    }
}

// The controller and the outcome reader are stored before setFuture, because from that call on the
// watcher may report, even for a future that has already ended. slot_exportFinished clears both.
void ExportControllerPrivate::watchExport(const QFuture<void>& future,
                                          const std::shared_ptr<Tev::Async::AsyncController>& state,
                                          std::function<ExportOutcome()> readOutcome)
{
    running = state;
    outcome = std::move(readOutcome);
    watcher.setFuture(future);
}

// Ends the current task when no export was started for it. The queued call matters: if the first
// of two materials in a collection failed and was finished directly, allFinished would see a list
// of one finished task and close the collection before the second was appended. The outcome is
// still null from the previous finish, so the error written here is kept.
void ExportControllerPrivate::finishCurrentTaskLater(const QString& error)
{
    // A collection that exports no material keeps the note of what it left out.
    if (current && !error.isEmpty())
        current->error = error;
    // No export runs for it: the watcher, left on the last finished export,
    // reports nothing more.
    QMetaObject::invokeMethod(this, &ExportControllerPrivate::slot_exportFinished, Qt::QueuedConnection);
}

void ExportControllerPrivate::emitEvent(const ExportTaskData* task, TaskEventType event)
{
    emit q->taskStateChanged(task->id.value(), event);
}

// Marks the task as finished and passes this upward. If B is the last open member of A, and a
// material the last of B, the events are: material finished, B step, B finished, A step, A
// finished. The handlers run with the mutex released, so they may queue new exports.
void ExportControllerPrivate::finishTask(ExportTaskData* task)
{
    task->status = ExportStatus::Finished;
    emitEvent(task, TaskEventType::Finished);
    ExportTaskData* parent = task->parentTask();
    if (!parent)
        return;
    // For a collection the count goes up by one per finished member, whether its export succeeded
    // or not.
    parent->numberOfExportedFiles = parent->numberOfExportedFiles.value() + 1;
    emitEvent(parent, TaskEventType::Step);
    // A collection ends with its last member, nested collections too.
    if (parent->status.value() != ExportStatus::Finished && allFinished(*parent->subtasks.value()))
        finishTask(parent);
}

void ExportControllerPrivate::slot_exportStarted()
{
    if (current)
        emitEvent(current, TaskEventType::Started);
}

// Sets the count to the progress value instead of adding one. If the values 1 and 3 arrive, the
// count becomes 3 and two step events go out; a repeated value sends none.
void ExportControllerPrivate::slot_bitmapExported(int progressValue)
{
    if (!current)
        return;
    // Progress reports may be merged: the count follows the value reached.
    const unsigned done = unsigned(std::max(progressValue, 0));
    if (done == current->numberOfExportedFiles.value())
        return;
    current->numberOfExportedFiles = done;
    emitEvent(current, TaskEventType::Step);
}

// The single place where a current task ends, reached from the watcher or from the queued call of
// finishCurrentTaskLater. The outcome is read first, then the state of the export is reset, the
// temporary assets are deleted, current is released, and only then are listeners told and the next
// task started.
void ExportControllerPrivate::slot_exportFinished()
{
    ExportTaskData* task = current;
    if (!task)
        return;
    // Comes before the outcome, which would describe the cancelled future as a failed export.
    if (dropped) {
        task->error = ExportController::tr("The export was dropped.");
        materialUtilsLogger().info(kTag) << "The export of \"" << task->name.value() << "\" to \""
                                         << task->folderPath.value() << "\" was dropped before its end.";
    } else if (outcome) {
        const ExportOutcome ended = outcome();
        task->error = ended.message;
        if (ended.failed) {
            materialUtilsLogger().error(kTag) << "Could not export \"" << task->name.value() << "\" to \""
                                              << task->folderPath.value() << "\": " << task->error;
        } else if (!ended.message.isEmpty()) {
            materialUtilsLogger().warning(kTag) << "Exported \"" << task->name.value() << "\" to \""
                                                << task->folderPath.value() << "\": " << task->error;
        }
    }
    // Reset before the next start, since watchExport sets new values for the next export. Clearing
    // the outcome also releases the future it captured, with its results.
    outcome = nullptr;
    running.reset();
    dropped = false;
    AssetDatabaseService* assets = service();
    if (Asset* stack = task->exportParameters.temporaryStackAsset) {
        // The pointer is cleared before the deletion, so the task never keeps the address of a
        // deleted asset.
        task->exportParameters.temporaryStackAsset = nullptr;
        if (assets)
            assets->deleteAsset(stack);
    }
    ExportTaskListData* list = task->parentList();
    const AssetReference* material = task->materialData.value();
    // Only a reference that is not persistent names the task's private copy. Materials saved in
    // the library are left alone.
    if (material && !material->isPersistent() && assets) {
        if (Asset* copy = assets->getAsset(material))
            assets->deleteAsset(copy);
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Released before finishTask sends its events: a handler that queues an export can then
        // start it at once, and the start at the end of this slot finds current set and returns.
        current = nullptr;
    }
    finishTask(task);
    startNextTaskIfIdle(list ? list : tasks.get());
}

// Removes finished tasks at every depth, also those inside a collection that is still running. It
// goes from the last index down, so a removal does not shift the tasks still to be visited; the
// index is signed so that it can reach -1 and end the loop. The caller holds the mutex, which is
// not recursive, so it must not be locked here.
void ExportControllerPrivate::clearFinished(ExportTaskListData* list)
{
    for (qint64 index = qint64(list->tasks.size()) - 1; index >= 0; --index) {
        ExportTaskData* task = list->tasks[std::size_t(index)];
        if (!task->subtasks.value()->tasks.empty())
            clearFinished(task->subtasks.value());
        if (task->status.value() == ExportStatus::Finished)
            list->tasks.removeAt(index);
    }
}

ExportController::ExportController(QObject* parent)
    : QObject(parent)
    , d(new ExportControllerPrivate(this))
{
}

// May block for up to the shutdown bound while a cancelled export comes to its end.
ExportController::~ExportController()
{
    delete d;
}

// The list belongs to the controller and is destroyed with it; the caller must not delete it.
ExportTaskListData* ExportController::tasks() const
{
    return d->tasks.get();
}

// Only requests the stop. The task ends later in slot_exportFinished, which records the drop and
// goes on with the next pending task, so dropping one member of a collection does not stop the
// others. Returns false when no export is running or the running one was already dropped.
bool ExportController::dropRunningExport()
{
    if (!d->running || d->dropped)
        return false;
    d->dropped = true;
    d->running->cancel();
    return true;
}

// Returns the id of the top task, or 0 when nothing was queued.
JobId ExportController::addExportCollectionTask(const AssetReference* collection, int log2Resolution,
                                                const QVariantList& channels, const QString& name, const QUrl& folder,
                                                bool createSubfolder, bool createSubfolderPerMaterial,
                                                const QString& fileExtension, const AssetReference* exportFilter,
                                                const UserWorkflowSPtr& workflow)
{
    const QString local = localFolder(folder);
    materialUtilsLogger().info(kTag) << "Exporting material \""
                                     << (collection ? collection->toString() : QStringLiteral("<null asset ref>"))
                                     << "\" to folder \"" << local << "\" with name \"" << name << "\".";
    const ExportParameters parameters =
        d->makeParameters(log2Resolution, channels, fileExtension, exportFilter, workflow);
    if (local.isEmpty()) {
        materialUtilsLogger().error(kTag) << "Could not create directory \"" << name << "\" in folder \""
                                          << folder.toString() << "\".";
        return 0;
    }
    return d->addCollectionTask(collection, parameters, name, local, createSubfolder, createSubfolderPerMaterial,
                                d->tasks.get());
}

JobId ExportController::addExportRenderableAssetTask(RenderableAsset* asset, int log2Resolution,
                                                     const QVariantList& channels, const QString& name,
                                                     const QUrl& folder, bool createSubfolder,
                                                     const QString& fileExtension, const AssetReference* exportFilter,
                                                     const UserWorkflowSPtr& workflow)
{
    const QString local = localFolder(folder);
    materialUtilsLogger().info(kTag) << "Exporting a material to folder \"" << local << "\" with name \"" << name
                                     << "\".";
    if (!asset)
        return 0;
    const ExportParameters parameters =
        d->makeParameters(log2Resolution, channels, fileExtension, exportFilter, workflow);
    return d->addMaterialTask(*asset, parameters, name, local, createSubfolder, d->tasks.get());
}

// Despite the name, finished members inside collections are removed as well. The lock is taken
// once here for the whole recursion.
void ExportController::clearFinishedTopLevelTasks()
{
    const std::lock_guard<std::mutex> lock(d->mutex);
    d->clearFinished(d->tasks.get());
}

// Works outside the queue: there is no task and no event, and a failed save shows up only in the
// log.
void ExportController::exportBitmap(const Tev::RenderableBase::CrucSurfaceSPtr& surface, const QString& name,
                                    const QUrl& folder, const QString& fileExtension)
{
    if (!surface)
        return;
    const QString fileName = makeValidFileName(name + QLatin1Char('.') + fileExtension);
    const QString path = QDir(localFolder(folder)).filePath(fileName);
    if (localFolder(folder).isEmpty()) {
        materialUtilsLogger().error(kTag) << "Tev::MaterialUtils::ExportController::exportBitmap(): "
                                          << "not a local folder: " << folder.toString();
        return;
    }
    const QFuture<void> download = Tev::RenderableBase::SurfaceFactory::downloadSurfacesToCPU({surface});
    // The surface is captured by value, which keeps it alive until the download has ended and the
    // file is written.
    Tev::Async::Private::chainInThreadPool<void>(download, [surface, path] {
        QString reason;
        if (!Tev::Image::Codec::SurfaceCodecManager::instance().save(
                Tev::Surfaces::SurfaceSPtr::create(surface->getCPUSurface().view()), path, nullptr, &reason)) {
            materialUtilsLogger().error(kTag) << "Tev::MaterialUtils::ExportController::exportBitmap(): failed to write "
                                              << path << ": " << reason;
        }
    });
}

void ExportController::copyBitmapToClipboard(const Tev::RenderableBase::CrucSurfaceSPtr& surface)
{
    if (surface)
        Tev::RenderableBase::SurfaceFactory::copyToClipboard(surface);
}

// Only names the folder; importExportPreset and replaceExportPreset create it when needed.
QString ExportController::userExportPresetsFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("userExportPresets"));
}

// Everything after the first dot must be "vgrar", in any case. "oak.VGRAR" passes; "oak.v2.vgrar"
// fails because "v2.vgrar" is compared, and so does "oak.vgrar.incoming", the form of name
// replaceExportPreset gives to its staged file.
bool ExportController::isPresetFileName(const QString& fileName)
{
    const int dot = fileName.indexOf(QLatin1Char('.'));
    return dot >= 0 && fileName.mid(dot + 1).compare(QLatin1String("vgrar"), Qt::CaseInsensitive) == 0;
}

// Copies the file into the presets folder and adds that copy to the collection, so the preset does
// not depend on the source file staying where it is. Returns true only once the copy has been
// handed to the collection.
bool ExportController::importExportPreset(const QUrl& url, const AssetReference* collectionReference)
{
    const QString source = url.toLocalFile();
    const QString fileName = QFileInfo(source).fileName();
    if (!isPresetFileName(fileName)) {
        materialUtilsLogger().warning(kTag)
            << "Tev::MaterialUtils::ExportController::importExportPreset(): unsupported file format: " << source;
        return false;
    }
    const QString folder = userExportPresetsFolder();
    if (!QFileInfo(folder).isDir())
        QDir().mkdir(folder);
    const QString destination = QDir(folder).filePath(fileName);
    // The presets folder is in the user's data: one another user can change
    // gets no preset.
    const QString refusal = Tev::CrucBase::unsafeOutputReason(destination);
    if (!refusal.isEmpty()) {
        materialUtilsLogger().warning(kTag)
            << "Tev::MaterialUtils::ExportController::importExportPreset(): " << refusal;
        return false;
    }
    // Only a regular file, opened without waiting (a FIFO would hold the
    // window), and the copy is the user's own file, not a file with the
    // source's rights another user could rewrite.
    QString copyError;
    // An existing preset is never overwritten. The link test is needed on its own, because
    // exists() follows links and is false for one whose target is missing.
    if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink()
        || !Tev::CrucBase::copyRegularFile(source, destination, &copyError)) {
        materialUtilsLogger().warning(kTag)
            << "Tev::MaterialUtils::ExportController::importExportPreset(): failed to copy user preset " << fileName
            << (copyError.isEmpty() ? QString() : QStringLiteral(": ") + copyError);
        return false;
    }
    auto* collection = qobject_cast<CollectionAsset*>(findAsset(collectionReference));
    if (!collection) {
        materialUtilsLogger().warning(kTag) << "Tev::MaterialUtils::ExportController::importExportPreset(): "
                                            << "no collection to add the preset to: "
                                            << Tev::Assets::assetReferenceToStdString(collectionReference);
        return false;
    }
    QUrl copied = QUrl::fromLocalFile(destination);
    copied.setScheme(url.scheme());
    MaterialCollectionControl::addFiles(collection, {copied}, QRegularExpression(QStringLiteral("filter")), false);
    return true;
}

// Swaps a preset for the chosen file. Everything that can be checked beforehand is checked while
// the old preset is still in place, and only then is it deleted and the staged file renamed. On
// false, the refusal text is written if the caller passed a string; it may be null.
bool ExportController::replaceExportPreset(const AssetReference* preset, const QUrl& url,
                                           const AssetReference* collectionReference, QString* refusal)
{
    const Asset* old = findAsset(preset);
    const QString source = url.toLocalFile();
    const QString fileName = QFileInfo(source).fileName();
    // The user chose the file: a refusal is theirs to read, not a fault of the
    // program, so it is a warning and its reason is in the user's words.
    // The detail (a reader's own words) goes to the log only.
    auto refuse = [&](const QString& reason, const QString& detail = QString()) {
        materialUtilsLogger().warning(kTag) << "Tev::MaterialUtils::ExportController::replaceExportPreset(): cannot "
                                            << "replace the preset by " << source << ": " << reason
                                            << (detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail))
                                            << "; the preset is kept";
        if (refusal)
            *refusal = reason;
        return false;
    };
    const QString quotedName = QStringLiteral("\"%1\"").arg(fileName);
    if (!old)
        return refuse(QStringLiteral("it is no longer in the library"));
    if (!isPresetFileName(fileName) || !Tev::CrucBase::FileUtils::isExistingFile(source))
        return refuse(QStringLiteral("%1 is not a preset file").arg(quotedName));
    if (!qobject_cast<CollectionAsset*>(findAsset(collectionReference)))
        return refuse(QStringLiteral("there is no collection of your presets to add %1 to").arg(quotedName));

    const QString folder = userExportPresetsFolder();
    if (!QFileInfo(folder).isDir())
        QDir().mkpath(folder);
    const QString destination = QDir(folder).filePath(fileName);
    // Taken now, while the old asset still exists; deleteExportPreset later removes it from the
    // collection and may delete its file.
    const QString oldPath = QFileInfo(old->externalFileUrl().toLocalFile()).absoluteFilePath();
    // The same file name is allowed only when it is the old preset's own. Replacing a.vgrar by
    // another a.vgrar passes, while choosing b.vgrar is refused if a b.vgrar is already in the
    // folder.
    if (QFileInfo::exists(destination) && QFileInfo(destination).absoluteFilePath() != oldPath)
        return refuse(QStringLiteral("another preset of yours has the file name %1").arg(quotedName));

    // The new file is staged beside the presets under a name no preset scan
    // takes, and read, before anything of the old preset is touched.
    const QString staged = destination + QStringLiteral(".incoming");
    const QString unsafe = Tev::CrucBase::unsafeOutputReason(staged);
    if (!unsafe.isEmpty())
        return refuse(QStringLiteral("%1 cannot be copied into your presets folder").arg(quotedName), unsafe);
    QFile::remove(staged);
    QString copyError;
    if (!Tev::CrucBase::copyRegularFile(source, staged, &copyError))
        return refuse(QStringLiteral("%1 cannot be copied into your presets folder").arg(quotedName), copyError);
    try {
        const Tev::Sorbex::PackageSPtr package = Tev::Sorbex::Package::create(QUrl::fromLocalFile(staged));
        // Only an export filter becomes a preset: a material's archive would
        // take the old preset away and bring none back.
        bool holdsFilter = false;
        // One graph tagged as a filter is enough. A null package gives an empty list, so it is
        // refused below like an archive without a filter.
        for (const QString& graphUrl : package ? package->getGraphUrls() : std::vector<QString>()) {
            const Tev::Sorbex::GraphInfoSPtr info = package->getGraphInfo(graphUrl);
            holdsFilter = holdsFilter || (info && Tev::Sorbex::isFilterUserTag(info->userTag));
        }
        if (!holdsFilter) {
            QFile::remove(staged);
            return refuse(QStringLiteral("%1 holds no export preset").arg(quotedName));
        }
    } catch (const std::exception& error) {
        // An unreadable file ends here with the staged copy removed and the old preset untouched.
        QFile::remove(staged);
        return refuse(QStringLiteral("%1 is not readable as a preset").arg(quotedName),
                      QString::fromStdString(error.what()));
    }

    // Has to come before the rename, since the destination may be the old preset's own file and
    // QFile::rename does not overwrite.
    deleteExportPreset(preset, collectionReference);
    // A destination that still exists means the old file could not be deleted; the staged file is
    // then discarded.
    if (QFileInfo::exists(destination) || !QFile::rename(staged, destination)) {
        QFile::remove(staged);
        materialUtilsLogger().error(kTag) << "Tev::MaterialUtils::ExportController::replaceExportPreset(): cannot "
                                          << "put " << fileName << " in the user presets folder";
        if (refusal)
            *refusal = QStringLiteral("%1 cannot be put in your presets folder").arg(quotedName);
        return false;
    }
    // Looked up again by reference, so no collection pointer is carried across the removal of the
    // old preset.
    auto* collection = qobject_cast<CollectionAsset*>(findAsset(collectionReference));
    if (!collection)
        return false;
    QUrl copied = QUrl::fromLocalFile(destination);
    copied.setScheme(url.scheme());
    MaterialCollectionControl::addFiles(collection, {copied}, QRegularExpression(QStringLiteral("filter")), false);
    return true;
}

// Takes the preset out of the collection and then deletes its file if it lies directly in the
// presets folder. Nothing is returned; failures are only logged.
void ExportController::deleteExportPreset(const AssetReference* preset, const AssetReference* collectionReference)
{
    const Asset* asset = findAsset(preset);
    if (!asset) {
        materialUtilsLogger().error(kTag) << "Tev::MaterialUtils::ExportController::deleteExportPreset(): "
                                          << "failed to remove custom preset: null reference given.";
        return;
    }
    // Read before the removal, after which the asset may no longer be there.
    const QString path = asset->externalFileUrl().path();
    if (auto* collection = qobject_cast<CollectionAsset*>(findAsset(collectionReference)))
        Tev::Assets::CollectionControl::removeAsset(collection, preset);
    // Only files of the user's preset folder are ever deleted.
    const QFileInfo file(path);
    const QString presetsFolder = QFileInfo(userExportPresetsFolder()).canonicalFilePath();
    // With the file already gone, removing the preset from the collection was all there was to do.
    if (!file.exists())
        return;
    // Canonical paths resolve links and "..", so the comparison is between real folders. With
    // presets in "/p", "/p/a.vgrar" passes, while "/p/sub/a.vgrar" is refused because its folder
    // is "/p/sub". An empty canonical path means the presets folder does not exist, and nothing is
    // deleted.
    if (presetsFolder.isEmpty() || QFileInfo(file.canonicalFilePath()).path() != presetsFolder) {
        materialUtilsLogger().error(kTag) << "Tev::MaterialUtils::ExportController::deleteExportPreset(): "
                                          << "failed to remove custom preset: " << path
                                          << " is not in the user presets folder.";
        return;
    }
    QFile::remove(path);
    if (Tev::CrucBase::FileUtils::isExistingFile(path)) {
        materialUtilsLogger().error(kTag) << "Tev::MaterialUtils::ExportController::deleteExportPreset(): "
                                          << "failed to remove custom preset: " << path;
    }
}

} // namespace Tev::MaterialUtils

/*
 * Runs a save in two halves that share a Job. save() checks the temporary preset, clones its tree,
 * gathers the surfaces that need a file and starts reading them back to the CPU. finish(), chained
 * onto the main thread, checks the folders, writes the images, points the clone's tweaks at the
 * new files and has TreeControl create the stack's reference. A refusal in either half ends in
 * treeSaved with a null reference. m_pendingSave holds the save in flight, and the next one waits
 * for it before its own read-back starts.
 */
#include "stack/saving/TreeSaver.h"

#include "materialutils/collections/MaterialCollectionControl.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/tree/Tree.h"

#include "simpleassets/ImageAsset.h"
#include "simpleassets/RenderablePresetAsset.h"
#include "simpleassets/VersionedImage.h"

#include "renderablebase/CrucSurface.h"
#include "renderablebase/SurfaceFactory.h"
#include "renderablebase/presets/RenderablePreset.h"

#include "image/codecs/SurfacesIOService.h"

#include "assets/Asset.h"
#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"

#include "core/async/FutureChain.h"
#include "core/files/FileUtils.h"
#include "core/files/SafeSaveFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <exception>
#include <unordered_map>
#include <vector>

namespace Tev::MetaCompositing {

using Tev::Assets::AssetReference;
using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::RenderableBase::RenderablePreset;
using Tev::SimpleAssets::VersionedImage;

namespace {

const char* const kTag = "QQTree";

// May be null: save() tests this once before it looks anything up, and the later uses rely on that
// test.
Tev::Assets::AssetDatabaseService* database()
{
    return Tev::Assets::AssetDatabaseService::instance();
}

// A tree copy goes on the main thread, whichever thread drops the last holder.
std::shared_ptr<Tree> shareTree(Tree* tree)
{
    // A shared pointer built from a null pointer and a deleter still calls the deleter, hence the
    // test inside. The clone has no parent, so this deleter is what frees it.
    return std::shared_ptr<Tree>(tree, [](Tree* copy) {
        if (copy)
            copy->deleteLater();
    });
}

// The image tweaks of a preset, in uid order.
std::vector<unsigned int> imageTweakUids(const RenderablePreset& preset)
{
    std::vector<unsigned int> uids;
    const auto& tweaks = preset.tweaks.values();
    for (auto it = tweaks.cbegin(); it != tweaks.cend(); ++it)
        if (it.value().userType() == qMetaTypeId<VersionedImage>())
            uids.push_back(it.key());
    // Sorting makes the order in which surfaces are gathered, and so written, independent of how
    // the tweaks are stored.
    std::sort(uids.begin(), uids.end());
    return uids;
}

// Writes the image's pixels as a new ".tif" of "createdMaterials"; the path,
// or an empty text when the file could not be written.
QString writeImageFile(const Tev::RenderableBase::CrucSurface& surface)
{
    // The base name is the hash of a fresh UUID, so saving the same picture twice gives two files
    // and leaves the first one, which an earlier stack may refer to, untouched.
    const QString folder = TreeControl::createdMaterialsFolder();
    const QString baseName =
        Tev::CrucBase::FileUtils::hashToString(QUuid::createUuid().toString(QUuid::WithBraces).toUtf8());
    QString chosen;
    const QString path =
        Tev::CrucBase::FileUtils::makeNumberedFilePath(folder, baseName, QStringLiteral(".tif"), chosen);
    static const Tev::SurfacesUtils::SurfacesIOService io;
    // A surface that still has no CPU pixels after the read-back counts as a failed write; the
    // test comes first so that its pixels are not asked for.
    if (!surface.isCPU() || !io.saveSurface(surface.getCPUSurface(), path))
        return QString();
    return path;
}

} // namespace

// What one save carries from its start to its continuation.
struct TreeSaver::Job {
    QString treeName;
    std::unique_ptr<AssetReference> collectionRef; // a copy, for lookups
    // Becomes null if the caller deletes the reference while the read-back runs. It is used for
    // nothing but the signals; the collection itself is looked up through the copy.
    QPointer<AssetReference> callerCollectionRef;  // the one the caller gave
    bool overwriteTreeIfExists = false;
    QUrl fileUrl;
    std::unique_ptr<AssetReference> openStack; // a copy, for lookups
    std::shared_ptr<Tree> tree;
    // Each in-memory surface once, with every tweak of the copy that holds it.
    struct Place {
        // Points into the job's own tree, so it is valid as long as the job holds that tree.
        RenderablePreset* preset;
        unsigned int uid;
    };
    // Owns the surfaces and fixes their order, which also keeps the raw pointers used as keys
    // below valid. A surface held by tweaks 3 and 7 appears once here and has two places: one file
    // is written and both tweaks refer to it.
    std::vector<CrucSurfaceSPtr> surfaces;
    std::unordered_map<const Tev::RenderableBase::CrucSurface*, std::vector<Place>> places;
};

// The pending save starts as an operation over an empty future, which is not running, so
// waitForPendingSave() needs no null test before the first save.
TreeSaver::TreeSaver(QObject* parent)
    : QObject(parent)
    , m_pendingSave(std::make_unique<Tev::Async::AsyncOperation<void>>(
          std::make_shared<Tev::Async::AsyncController>(), QFuture<void>()))
{
}

TreeSaver::~TreeSaver()
{
    // Waits while the members are still whole, because the events pumped here may run finish() on
    // this very object.
    waitForPendingSave();
}

void TreeSaver::waitForPendingSave()
{
    // The second half of a save runs on the main thread, so blocking here without pumping events
    // would wait for ever. The future is copied because a slot run by those events may start
    // another save and replace m_pendingSave; the wait is then still for the save it began with.
    QFuture<void> pending = m_pendingSave->future();
    while (pending.isRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void TreeSaver::save(const AssetReference* tempPresetRef, const QString& treeName, AssetReference* collectionRef,
                     bool overwriteTreeIfExists, const QUrl& fileUrl, const AssetReference* openStack)
{
    if (!tempPresetRef || tempPresetRef->scope() != AssetReference::Scope::Temporary) {
        metaCompositingLogger().error(kTag) << "saveTree(): tried to save a null tree or non temporary asset";
        reportRefusal(collectionRef);
        return;
    }
    // Follows the chain from the temporary reference to the preset asset, to its preset, to the
    // tree asset that the preset names, and to that asset's tree. A missing link refuses the save.
    auto* presetAsset =
        database() ? qobject_cast<Tev::SimpleAssets::RenderablePresetAsset*>(database()->getAsset(tempPresetRef))
                   : nullptr;
    if (!presetAsset) {
        metaCompositingLogger().warning(kTag) << "saveTree(): Tried to save an empty tree";
        reportRefusal(collectionRef);
        return;
    }
    const RenderablePreset* preset = presetAsset->preset.value();
    auto* treeAsset =
        preset ? qobject_cast<TreeAsset*>(database()->getAsset(preset->assetRef.value())) : nullptr;
    if (!treeAsset || !treeAsset->tree()) {
        metaCompositingLogger().warning(kTag) << "saveTree(): Tried to save an empty tree";
        reportRefusal(collectionRef);
        return;
    }

    auto job = std::make_shared<Job>();
    job->treeName = treeName;
    // The copies are made without a parent, so the job alone owns them and the caller may drop its
    // own references during the read-back.
    job->collectionRef.reset(collectionRef ? collectionRef->cloneReference(nullptr) : nullptr);
    job->callerCollectionRef = collectionRef;
    job->overwriteTreeIfExists = overwriteTreeIfExists;
    job->fileUrl = fileUrl;
    job->openStack.reset(openStack ? openStack->cloneReference(nullptr) : nullptr);
    // Edits the user makes from here on do not reach the save, and the tweaks that finish()
    // rewrites are those of the clone, not of the stack on screen.
    job->tree = shareTree(qobject_cast<Tree*>(treeAsset->tree()->clone(nullptr)));
    if (!job->tree) {
        reportRefusal(collectionRef);
        return;
    }

    for (TreeNode* node : job->tree->nodes) {
        if (!node)
            continue;
        // Keys are sorted for the same reason as the tweak uids: a fixed order of surfaces.
        QList<QString> keys = node->presets.keys();
        std::sort(keys.begin(), keys.end());
        for (const QString& key : keys) {
            RenderablePreset* nodePreset = node->presets.value(key);
            if (!nodePreset)
                continue;
            for (unsigned int uid : imageTweakUids(*nodePreset)) {
                const auto image = nodePreset->tweaks.value(uid).value<VersionedImage>();
                // An image needs a file when its reference is temporary or when it has an unsaved
                // version. A persistent image without changes keeps the reference it has, and one
                // with no reference is passed over.
                const AssetReference* imageRef = image.assetReference();
                if (!imageRef || (imageRef->scope() != AssetReference::Scope::Temporary && !image.hasUnsavedVersion()))
                    continue;
                const CrucSurfaceSPtr surface = image.surface();
                // An image on the CPU alone (not uploaded yet) is written as
                // it is: passed over, its temporary reference would refuse
                // the whole stack's file.
                if (!surface || (!surface->isGPU() && !surface->isCPU()))
                    continue;
                // The lookup creates an empty list the first time a surface is met, so an empty
                // list means the surface is new and has to be queued. Later meetings add just
                // another place.
                auto& places = job->places[surface.get()];
                if (places.empty()) {
                    // One on the GPU is read back from its texture into the
                    // same surface.
                    if (surface->isGPU())
                        surface->releaseCPU();
                    job->surfaces.push_back(surface);
                }
                places.push_back({nodePreset, uid});
            }
        }
    }

    // Done after the clone, so that events pumped during the wait cannot change what this save
    // contains, and before m_pendingSave is replaced below.
    waitForPendingSave();

    auto controller = std::make_shared<Tev::Async::AsyncController>();
    QFuture<void> readBack;
    // A throw here means that no continuation was set up, so the refusal has to be reported at
    // once.
    try {
        readBack = Tev::RenderableBase::SurfaceFactory::downloadSurfacesToCPU(job->surfaces);
    } catch (const std::exception& exception) {
        metaCompositingLogger().error(kTag)
            << "saveTree(): cannot read back the images of the tree " << treeName << ": " << exception.what();
        reportRefusal(collectionRef);
        return;
    }
    // The continuations may outlive the saver, hence the guarded pointer; the job is kept alive by
    // the lambdas that hold it.
    QPointer<TreeSaver> guard(this);
    const QFuture<void> done = Tev::Async::Private::chainOnMainThread(readBack, [guard, job] {
        if (guard)
            guard->finish(*job);
    });
    // A read-back that ends canceled (or a step that failed) still ends the
    // save for whoever waits for it, as a failure.
    Tev::Async::Private::watchFuture<void>(done, {}, [guard, job] {
        // This callback may run off the main thread, so the guard is tested and the signal emitted
        // in a call posted to the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, job] {
                if (!guard)
                    return;
                metaCompositingLogger().error(kTag)
                    << "saveTree(): the images of the tree " << job->treeName << " could not be read back";
                guard->m_savedTreeRef = nullptr;
                guard->reportRefusal(job->callerCollectionRef.data());
            },
            Qt::QueuedConnection);
    });
    m_pendingSave = std::make_unique<Tev::Async::AsyncOperation<void>>(controller, done);
    m_pendingSave->setWaitOnDestruction(true);
}

// The null is wrapped as an AssetReference pointer, so receivers find the same type in the variant
// as after a successful save.
void TreeSaver::reportRefusal(AssetReference* collectionRef, const QString& failure)
{
    emit treeSaved(QVariant::fromValue(static_cast<AssetReference*>(nullptr)), QVariant::fromValue(collectionRef),
                   failure);
}

void TreeSaver::finish(Job& job)
{
    // The folders the save writes into are judged before anything is
    // written: a refused one is the reason the user is told, and no image
    // of the stack is left behind in the other.
    QStringList folders;
    // The list is never empty, and its last entry is the folder for the stack's own file: the
    // target's folder when a file is given, otherwise createdMaterials. With a given file and no
    // images, createdMaterials is not checked at all. The error text further down relies on this
    // order.
    if (!job.surfaces.empty() || job.fileUrl.isEmpty())
        folders << TreeControl::createdMaterialsFolder();
    if (!job.fileUrl.isEmpty())
        folders << QFileInfo(job.fileUrl.toLocalFile()).absolutePath();
    for (const QString& folder : folders) {
        // An empty reason means the folder is accepted; the first refused one ends the save.
        const QString refusal = Tev::CrucBase::unsafeFolderReason(folder);
        if (!refusal.isEmpty()) {
            metaCompositingLogger().error(kTag)
                << "saveTree(): the tree " << job.treeName << " is not saved: " << refusal;
            m_savedTreeRef = nullptr;
            reportRefusal(job.callerCollectionRef.data(), refusal);
            return;
        }
    }
    QString failure;
    bool imagesWritten = true;
    // One file per surface. The first failure stops the loop, and the stack's own file is then not
    // written, as it would still refer to images in memory.
    for (const CrucSurfaceSPtr& surface : job.surfaces) {
        const QString path = writeImageFile(*surface);
        if (path.isEmpty()) {
            metaCompositingLogger().error(kTag)
                << "saveTree(): cannot write an image of the tree " << job.treeName << " into "
                << TreeControl::createdMaterialsFolder() << ", the tree is not saved";
            failure = tr("An image of the stack cannot be written into \"%1\".")
                          .arg(TreeControl::createdMaterialsFolder());
            imagesWritten = false;
            break;
        }
        // The reference is asked for once the file exists, and is then shared by all the places of
        // this surface.
        AssetReference* imageRef =
            database()->getOrCreateReference(QUrl::fromLocalFile(path), Tev::SimpleAssets::ImageAsset::typeName());
        for (const Job::Place& place : job.places[surface.get()]) {
            // The value names the file just written, whose pixels are those
            // of the texture as it is now: a mark of a CPU copy gone stale
            // would follow the saved stack when it is opened, and make each
            // of its renders drop the pixels the file was read into.
            const auto image = place.preset->tweaks.value(place.uid).value<VersionedImage>();
            const VersionedImage written(imageRef, image.version());
            place.preset->tweaks.set(place.uid, QVariant::fromValue(written));
        }
    }

    // Cleared before the attempt, so a throw or a failed image leaves null and not the result of
    // the save before.
    m_savedTreeRef = nullptr;
    if (imagesWritten) {
        try {
            // Without a target file the reference is created from the name, and the overwrite flag
            // applies. With one, the file given decides and the flag is not passed on.
            m_savedTreeRef = job.fileUrl.isEmpty()
                                 ? TreeControl::createTreeReference(*job.tree, job.treeName, job.overwriteTreeIfExists,
                                                                    job.openStack.get())
                                 : TreeControl::createTreeReferenceAt(*job.tree, job.treeName, job.fileUrl,
                                                                      job.openStack.get());
        } catch (const std::exception& exception) {
            metaCompositingLogger().error(kTag) << "saveTree(): " << exception.what();
            failure = QString::fromLocal8Bit(exception.what());
        }
        // This general text is used just when nothing more exact is known: the text of an
        // exception or of a failed image is kept.
        if (!m_savedTreeRef && failure.isEmpty())
            failure = tr("The stack's file cannot be written into \"%1\".").arg(folders.constLast());
    }
    // Looked up now, not when the save began, and just for a stack that was saved. A reference
    // that leads to no collection gives null; the stack then stays saved but is added to none.
    auto* collection = job.collectionRef && m_savedTreeRef
                           ? qobject_cast<Tev::Assets::CollectionAsset*>(database()->getAsset(job.collectionRef.get()))
                           : nullptr;
    if (collection) {
        Tev::MaterialUtils::MaterialCollectionControl::addMaterial(collection, m_savedTreeRef);
        Tev::Assets::CollectionControl::updateToUpToDateAssets(collection, false);
    }
    if (m_savedTreeRef)
        metaCompositingLogger().info(kTag)
            << "saveTree(): the tree " << job.treeName << " is saved as " << m_savedTreeRef->toString()
            << (collection && Tev::Assets::CollectionControl::containsAsset(collection, m_savedTreeRef)
                    ? " in its collection"
                    : " in no collection");
    if (m_savedTreeRef) {
        const Tev::Assets::Asset* saved = database()->getAsset(m_savedTreeRef);
        // A different name shows that the reference leads to a stack the library already had, so
        // the user is told which one before the save is reported as done.
        if (saved && saved->name.value() != job.treeName) {
            metaCompositingLogger().info(kTag) << "saveTree(): the layers of " << job.treeName
                                               << " are those of the saved stack " << saved->name.value()
                                               << ", which the library keeps";
            emit layersAlreadySaved(saved->name.value());
        }
    }
    AssetReference* callerCollection = job.callerCollectionRef.data();
    // Emitted last, when savedTreeRef() already gives the final result; nothing after it touches
    // the saver, whatever a slot does.
    emit treeSaved(QVariant::fromValue(m_savedTreeRef), QVariant::fromValue(callerCollection),
                   m_savedTreeRef ? QString() : failure);
}

} // namespace Tev::MetaCompositing

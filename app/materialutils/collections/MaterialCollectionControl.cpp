/*
 * Fills collections with the assets of archives found on disk and edits which materials and linked
 * folders a collection holds. URLs, folders and folder trees all end in addSorbexArchive, which
 * asks an archive for its children and leaves the joining to addChildrenFromSorbexArchive, either
 * at once or when the archive signals them; members can therefore arrive after the adding call has
 * returned. Assets are handled as references and resolved through the database service, and a
 * failed lookup ends in an early return. The active linked folders hang under one shared root
 * found by a fixed id.
 */
#include "materialutils/collections/MaterialCollectionControl.h"

#include "assets/materialutils/MaterialUtilsLogger.h"

#include "assets/Asset.h"
#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"
#include "assets/collections/CollectionWalk.h"
#include "core/Exception.h"
#include "renderablebase/assets/RenderableAsset.h"
#include "sorbex/assets/SorbexArchiveAsset.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPointer>

#include <exception>
#include <tuple>
#include <vector>

namespace Tev::MaterialUtils {

namespace {

using Tev::Assets::Asset;
using Tev::Assets::AssetDatabaseService;
using Tev::Assets::AssetReference;
using Tev::Assets::CollectionAsset;
using Tev::Assets::LinkedCollectionAsset;
namespace CollectionControl = Tev::Assets::CollectionControl;

const std::string& controlTag()
{
    static const std::string tag = "MaterialCollectionControl";
    return tag;
}

std::string method(const char* name)
{
    return std::string("Tev::MaterialUtils::MaterialCollectionControl::") + name + "(): ";
}

// A null reference, an unknown asset and, once the caller has cast the result, an asset of another
// type all end as the same null pointer, so callers need a single check.
Asset* assetOf(const AssetReference* reference)
{
    return reference ? AssetDatabaseService::instance()->getAsset(reference) : nullptr;
}

std::string text(const AssetReference* reference)
{
    return Tev::Assets::assetReferenceToStdString(reference);
}

// Members in order, copied: the edits below change the vector they walk.
std::vector<AssetReference*> membersOf(const CollectionAsset* collection)
{
    return collection->collectionAssetAssets.values();
}

// Called from inside the loops over archives, so one archive that throws is logged and the next
// one is still tried.
void reportFailure(const QUrl& url, const std::exception& error)
{
    materialUtilsLogger().warning(controlTag())
        << "addFiles(): failed to add " << url.toLocalFile() << ": " << error.what();
}

// The starter folder comes from the settings file: set to "/" it would have
// every start walk the whole disk and fill the database with its folders.
struct BuildBudget {
    // One budget is passed by reference through the whole build: the count falls by one per folder
    // read, whatever its level, and is not restarted for a branch.
    int foldersLeft = MaterialCollectionControl::maximumStarterFolders;
    bool exhausted = false;
};

// The sub-folders of a folder, the first one last: the walk below takes
// them from the end.
void pushFolders(std::vector<std::tuple<QFileInfo, CollectionAsset*, int>>& pending, const QString& folderPath,
                 CollectionAsset* collection, int depth, BuildBudget& budget)
{
    // Links are left out because a link to a parent folder would lead the walk back into folders
    // it has already read.
    const QFileInfoList folders =
        QDir(folderPath).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    // Tested before the depth limit, so a folder at the deepest level without sub-folders does not
    // count as a cut and causes no warning.
    if (folders.isEmpty())
        return;
    // The start folder has depth 0 and its sub-folders depth 1. With a limit of 4, folders of
    // levels 1 to 4 are read; a level 4 folder that has sub-folders of its own stops here and
    // marks the build as cut.
    if (depth >= MaterialCollectionControl::maximumStarterFolderDepth) {
        budget.exhausted = true;
        return;
    }
    // Sub-folders a, b, c are pushed as c, b, a, so a is popped first. Its own sub-folders then
    // land above b and are finished before b is taken.
    for (auto it = folders.crbegin(); it != folders.crend(); ++it)
        pending.emplace_back(*it, collection, depth + 1);
}

// Folder by folder, depth first in name order, without recursion: each
// collection is made, filled from its own folder and brought up to date
// before the folders below it are read.
void buildFromFolders(const QString& folderPath, CollectionAsset* collection, const QRegularExpression& filter,
                      BuildBudget& budget)
{
    // Once over what the collection holds already; each collection made
    // below is brought up to date once filled.
    CollectionControl::updateToUpToDateAssets(collection, true);
    std::vector<std::tuple<QFileInfo, CollectionAsset*, int>> pending;
    pushFolders(pending, folderPath, collection, 0, budget);
    while (!pending.empty()) {
        // The binding copies the tuple. A reference into the vector would dangle after pop_back,
        // and pushFolders may reallocate the vector as well.
        const auto [folder, parent, depth] = pending.back();
        pending.pop_back();
        // Checked with a folder already in hand, so the flag means that something was left unread:
        // a tree of exactly 512 folders passes without a warning, and a 513th sets it.
        if (budget.foldersLeft <= 0) {
            budget.exhausted = true;
            return;
        }
        --budget.foldersLeft;
        // baseName stops at the first dot, so folders wood.old and wood.new both ask for a
        // sub-collection named wood.
        CollectionAsset* sub = CollectionControl::getOrCreateSubCollection(parent, folder.baseName());
        if (!sub)
            continue;
        // Not recursive, because deeper folders are pushed below and get collections of their own;
        // a recursive call would put their archives into this one too.
        MaterialCollectionControl::addFolder(sub, QUrl::fromLocalFile(folder.absoluteFilePath()), filter, false);
        CollectionControl::updateToUpToDateAssets(sub, false);
        pushFolders(pending, folder.absoluteFilePath(), sub, depth, budget);
    }
}

} // namespace

// Null is allowed: the cast gives null for it and the kind is then never read.
bool isMaterial(const Asset* asset)
{
    return qobject_cast<const Tev::RenderableBase::RenderableAsset*>(asset)
           && asset->assetKind() == Tev::Assets::materialAssetKind();
}

namespace MaterialCollectionControl {

CollectionAsset* getActiveLinkedCollectionsRoot()
{
    // The text passes through QUrl, which puts the host part in lower case, so the id differs in
    // case from the literal. Code that looks the root up by id must build the bytes the same way.
    const QByteArray id = QUrl(QStringLiteral("collection://activeLinkedFolders")).toString().toUtf8();
    AssetDatabaseService* service = AssetDatabaseService::instance();
    if (auto* root = qobject_cast<CollectionAsset*>(service->getAssetById(id)))
        return root;
    // Null when the asset cannot be made or is not a collection; the parent is set only on a root
    // that exists, and the null goes on to the caller.
    auto* root = qobject_cast<CollectionAsset*>(service->createAsset(id, CollectionAsset::typeName()));
    // The service only indexes the assets it makes; as their owner it
    // destroys the root with itself.
    if (root && root->thread() == service->thread())
        root->setParent(service);
    return root;
}

void addToActiveLinkedCollections(const AssetReference* reference)
{
    if (!qobject_cast<LinkedCollectionAsset*>(assetOf(reference))) {
        materialUtilsLogger().error(controlTag())
            << method("addToActiveLinkedCollections") << "cannot find the linked collection asset " << text(reference);
        return;
    }
    CollectionAsset* root = getActiveLinkedCollectionsRoot();
    if (CollectionControl::containsAsset(root, reference)) {
        materialUtilsLogger().warning(controlTag())
            << method("addToActiveLinkedCollections") << "linked collection " << text(reference)
            << " already contained in the active linked collections.";
        return;
    }
    CollectionControl::addAsset(root, const_cast<AssetReference*>(reference));
}

void copyAssetsToActiveLinkedCollections(const AssetReference* reference)
{
    const auto* collection = qobject_cast<CollectionAsset*>(assetOf(reference));
    if (!collection) {
        materialUtilsLogger().error(controlTag())
            << method("copyAssetsToActiveLinkedCollections") << "cannot find the parent collection asset"
            << text(reference);
        return;
    }
    // Each member goes through the checks of the single call, so one that is not a linked
    // collection, or is already active, is logged and passed over while the rest are still added.
    for (const AssetReference* member : membersOf(collection))
        addToActiveLinkedCollections(member);
}

void removeFromActiveLinkedCollections(const AssetReference* reference)
{
    CollectionAsset* root = getActiveLinkedCollectionsRoot();
    const int index = CollectionControl::getAssetIndex(root, reference);
    if (index == -1) {
        materialUtilsLogger().warning(controlTag())
            << method("removeFromActiveLinkedCollections") << "linked collection " << text(reference)
            << " not contained in the active linked collections.";
        return;
    }
    CollectionControl::removeAssetAt(root, index);
}

// Three outcomes share the end of this method: a new asset is filled in and inserted, a member
// with equal attributes is returned untouched, and an asset known by id but outside the parent
// takes the given attributes and joins it.
LinkedCollectionAsset* getOrCreateLinkedCollection(CollectionAsset* parent, const QString& name,
                                                   const QUrl& folderUrl, const QString& filter, bool recursive)
{
    AssetDatabaseService* service = AssetDatabaseService::fromAsset(parent);
    if (!service || !parent->ownReference())
        return nullptr;
    // The id is the parent's id followed directly by the folder URL, so one folder linked under
    // two parents gives two assets with separate filters and names.
    const QByteArray id = parent->ownReference()->id() + folderUrl.toString().toUtf8();
    LinkedCollectionAsset* linked = nullptr;
    bool created = false;
    try {
        // Members are compared by folder before the id is tried, which also finds a member linked
        // to this folder under a different id.
        for (const AssetReference* member : membersOf(parent)) {
            auto* candidate = qobject_cast<LinkedCollectionAsset*>(service->getAsset(member));
            if (candidate && candidate->folderUrl.value() == folderUrl) {
                linked = candidate;
                break;
            }
        }
        if (!linked)
            linked = qobject_cast<LinkedCollectionAsset*>(service->getAssetById(id));
        if (!linked) {
            linked = qobject_cast<LinkedCollectionAsset*>(service->createAsset(id, LinkedCollectionAsset::typeName()));
            created = linked != nullptr;
        }
    } catch (const std::exception&) {
        // An exception from the lookup or the creation is turned into the same null result as a
        // creation that fails, and is reported below.
        linked = nullptr;
    }
    if (!linked) {
        materialUtilsLogger().error(controlTag())
            << "Could not get or create LinkedCollectionAsset for folder url " << folderUrl.toString();
        return nullptr;
    }
    // The attributes are set before the asset is inserted and joined to the parent, so whoever
    // reacts to the new member already reads its final folder, filter and recursive flag.
    if (created) {
        linked->name = name;
        linked->folderUrl = folderUrl;
        linked->filter = filter;
        linked->recursive = recursive;
        service->insertAsset(linked);
    } else if (CollectionControl::containsAsset(parent, linked->ownReference())) {
        // The name counts as an attribute too: asking for the same folder and filter under another
        // name ends in the exception.
        if (linked->name.value() == name && linked->filter.value() == filter && linked->recursive.value() == recursive)
            return linked;
        Tev::Exception::throwInternalException<0>(
            materialUtilsLogger(), controlTag(),
            "getOrCreateLinkedCollection(): Cannot change attributes when getting a collection");
    } else {
        // The folder URL is not set here, since the id that led to this asset already contains it.
        linked->name = name;
        linked->filter = filter;
        linked->recursive = recursive;
    }
    materialUtilsLogger().info(controlTag())
        << "Adding " << folderUrl.toString() << " to " << text(parent->ownReference());
    CollectionControl::addAsset(parent, linked->ownReference());
    return linked;
}

// The result counts archives whose adding did not throw, not assets: an archive with ten matching
// materials adds one, and its children may still be on their way.
unsigned addFiles(CollectionAsset* collection, const QList<QUrl>& urls, const QRegularExpression& filter,
                  bool recursive)
{
    unsigned count = 0;
    const QPointer<CollectionAsset> guarded(collection);
    for (const QUrl& url : urls) {
        // Long imports keep the user interface alive; the collection may go meanwhile.
        QCoreApplication::processEvents();
        if (!guarded)
            break;
        const QString path = url.toLocalFile();
        // The suffix is compared without regard to case and before the folder test, so a folder
        // named set.vgrar is handled as an archive, not searched.
        if (QFileInfo(url.path()).completeSuffix().compare(QLatin1String("vgrar"), Qt::CaseInsensitive) == 0) {
            try {
                addSorbexArchive(collection, url, filter);
                ++count;
            } catch (const std::exception& error) {
                reportFailure(url, error);
            }
        } else if (QFileInfo(path).isDir()) {
            count += unsigned(addFolder(collection, url, filter, recursive));
        }
    }
    return count;
}

int addFolder(CollectionAsset* collection, const QUrl& folderUrl, const QRegularExpression& filter, bool recursive)
{
    // Links to folders are not followed: a link to a parent folder would
    // walk the same archives again without end.
    QDirIterator files(folderUrl.toLocalFile(), {QStringLiteral("*.vgrar")}, QDir::Files,
                       recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    int count = 0;
    while (files.hasNext()) {
        const QUrl url = QUrl::fromLocalFile(files.next());
        try {
            addSorbexArchive(collection, url, filter);
            ++count;
        } catch (const std::exception& error) {
            reportFailure(url, error);
        }
    }
    return count;
}

void addSorbexArchive(CollectionAsset* collection, const QUrl& url, const QRegularExpression& filter)
{
    AssetDatabaseService* service = AssetDatabaseService::fromAsset(collection);
    if (!service)
        return;
    const AssetReference* reference = service->getOrCreateReference(url, Tev::Sorbex::SorbexArchiveAsset::typeName());
    auto* archive = qobject_cast<Tev::Sorbex::SorbexArchiveAsset*>(service->getAsset(reference));
    if (!archive)
        return;
    auto params = std::make_shared<AddChildrenFromSorbexArchiveParams>();
    params->collection = collection;
    params->archive = archive;
    params->filter = filter;
    // Connected before discovery starts, so a signal sent during that call is not missed. The
    // archive is also the context object, so the connection ends with it. The lambda shares the
    // parameters and keeps them alive while the content is awaited.
    params->connection = QObject::connect(archive, &Asset::onChildrenDiscoveredChanged, archive,
                                          [params] { addChildrenFromSorbexArchive(params); });
    // False means there is nothing to wait for, and the children are read straight away.
    if (!archive->discoverChildrenAsync())
        addChildrenFromSorbexArchive(params);
}

void addChildrenFromSorbexArchive(const AddChildrenFromSorbexArchiveParamsSPtr& params)
{
    // Each archive is handled once per request. The copy keeps the
    // parameters alive while the connection that holds them goes.
    const AddChildrenFromSorbexArchiveParamsSPtr keep = params;
    QObject::disconnect(keep->connection);
    // Both are weak pointers: the collection or the archive may have been destroyed between the
    // request and the signal, and the request is then dropped.
    if (!keep->collection || !keep->archive)
        return;
    for (AssetReference* child : keep->archive->children.values()) {
        const Asset* asset = assetOf(child);
        // The match is not anchored: a pattern material accepts any kind that contains that word,
        // so a filter for exactly one kind needs its own anchors.
        if (!asset || !keep->filter.match(asset->assetKind()).hasMatch())
            continue;
        CollectionControl::addAsset(keep->collection, child);
    }
    // A linked collection holds what its folder holds: the newer versions
    // of an archive written again take the place of the older ones.
    if (qobject_cast<LinkedCollectionAsset*>(keep->collection.data()))
        CollectionControl::updateToUpToDateAssets(keep->collection, false);
}

// Duplicates and assets that are not materials are skipped silently, which lets the copying and
// moving methods pass every member without sorting them first.
void addMaterial(CollectionAsset* collection, const AssetReference* reference)
{
    if (CollectionControl::containsAsset(collection, reference) || !isMaterial(assetOf(reference)))
        return;
    CollectionControl::addAsset(collection, const_cast<AssetReference*>(reference));
}

void addMaterialsFromCollection(CollectionAsset* target, const AssetReference* source)
{
    AssetDatabaseService* service = AssetDatabaseService::forAsset(target);
    const auto* from = qobject_cast<CollectionAsset*>(service ? service->getAsset(source) : nullptr);
    if (!from)
        return;
    for (AssetReference* member : membersOf(from))
        addMaterial(target, member);
}

// The reference takes precedence; the source pointer is used only when the reference does not
// resolve to a collection.
void moveMaterials(const AssetReference* sourceReference, CollectionAsset* source, CollectionAsset* target)
{
    auto* from = qobject_cast<CollectionAsset*>(assetOf(sourceReference));
    if (!from)
        from = source;
    if (!from || !target)
        return;
    // Everything is added to the target before anything leaves the source. A material the target
    // already holds is not added again but is still removed from the source below.
    for (AssetReference* member : membersOf(from))
        addMaterial(target, member);
    const std::vector<AssetReference*> members = membersOf(from);
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        // Removal runs from the last member to the first, so the positions still to be visited do
        // not shift. With three members the distance to rend is 3, 2, 1, giving the indexes 2, 1,
        // 0.
        if (isMaterial(assetOf(*it)))
            CollectionControl::removeAssetAt(from, int(std::distance(it, members.rend())) - 1);
    }
}

unsigned countMaterials(const CollectionAsset* collection, bool recursive)
{
    unsigned count = 0;
    // Collections reached twice, or through a loop, are counted once.
    Tev::Assets::CollectionWalk walk("Tev::MaterialUtils::MaterialCollectionControl::countMaterials", nullptr,
                                     Tev::Assets::CollectionWalk::unlimited);
    walk.walk(const_cast<CollectionAsset*>(collection), [&count, recursive](const Tev::Assets::CollectionWalk::Step& step) {
        if (isMaterial(step.asset))
            ++count;
        return recursive;
    });
    return count;
}

void buildCollectionsFromFolder(CollectionAsset* collection, const QString& folderPath)
{
    // Emptied before the path is looked at, so an empty path leaves an empty collection instead of
    // the previous members.
    collection->clearAssets();
    // No folder set is no folder: read as a path, it would be the working folder.
    if (folderPath.isEmpty())
        return;
    BuildBudget budget;
    // Only sub-folders are turned into collections; archives lying directly in the start folder
    // are not added to the collection given.
    buildFromFolders(folderPath, collection, QRegularExpression(Tev::Assets::materialAssetKind()), budget);
    if (budget.exhausted) {
        materialUtilsLogger().warning(controlTag())
            << method("buildCollectionsFromFolder") << "the starter materials folder " << folderPath
            << " holds more than " << maximumStarterFolders << " folders or folders deeper than "
            << maximumStarterFolderDepth << " levels; only those within these bounds were read";
    }
}

} // namespace MaterialCollectionControl

// Removes only the membership in the given parent. The active linked collections root is not
// touched unless it is that parent; removeFromActiveLinkedCollections does that part.
void removeLinkedCollection(const AssetReference* parentReference, const AssetReference* reference)
{
    if (!parentReference) {
        materialUtilsLogger().error(controlTag())
            << "removeLinkedCollection(): null asset reference given for parent collection.";
        return;
    }
    if (!reference) {
        materialUtilsLogger().error(controlTag())
            << "removeLinkedCollection(): null asset reference given for watched collection.";
        return;
    }
    auto* parent = qobject_cast<CollectionAsset*>(assetOf(parentReference));
    if (!parent) {
        materialUtilsLogger().error(controlTag()) << "removeWatchedCollection(): cannot find the parent collection asset.";
        return;
    }
    if (!CollectionControl::containsAsset(parent, reference)) {
        materialUtilsLogger().error(controlTag())
            << "removeWatchedCollection(): cannot find the watched collection in parent collection.";
        return;
    }
    CollectionControl::removeAsset(parent, reference);
}

} // namespace Tev::MaterialUtils

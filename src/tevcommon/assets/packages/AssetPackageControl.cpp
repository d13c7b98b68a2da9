/*
 * Writes assets with their external files to a package and brings such a package back into the
 * library. For an export, buildContent gathers the main assets and their dependencies, and
 * saveAssetPackage clones them into a private database and copies their files into a folder beside
 * the package. For an import, checkPackageAssets takes the loaded package's database and notes
 * missing and refused files in the context, which importAssetPackage reads again. Assets are
 * matched by id, and what the library already has stays, except for the package's own project and
 * collections.
 */
#include "assets/packages/AssetPackageControl.h"

#include "assets/Asset.h"
#include "assets/AssetDatabase.h"
#include "assets/AssetDatabaseService.h"
#include "assets/AssetsLogger.h"
#include "assets/MetaData.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"
#include "assets/projects/ProjectAsset.h"

#include "core/Exception.h"
#include "core/files/FileUtils.h"
#include "data/objects/ScopedOptionInhibitor.h"
#include "data/serialization/ObjectSerialization.h"
#include "core/files/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <functional>

namespace Tev::Assets {

namespace {

const char* tag()
{
    return "AssetPackageControl";
}

QUrl resolveAgainstFolder(const QUrl& url, const QUrl& folderUrl)
{
    if (!url.isRelative())
        return url;
    QUrl resolved = folderUrl;
    // Paths are read fully decoded and written back in decoded mode, so that a percent sign in a
    // file name stays a plain character.
    resolved.setPath(QDir::cleanPath(folderUrl.path(QUrl::FullyDecoded) + url.path(QUrl::FullyDecoded)),
                     QUrl::DecodedMode);
    return resolved;
}

// The relative path a packaged URL gives. Older packages wrote the folder name
// as URL text, so a name holding "#" or "?" was read back as a fragment or a
// query: the whole text is the path then.
QString packagedPath(const QUrl& url)
{
    if (url.hasFragment() || url.hasQuery())
        return url.toString(QUrl::FullyDecoded);
    return url.path(QUrl::FullyDecoded);
}

// The local file a packaged external-file URL names, as an URL, when that file
// lies inside the package folder; empty otherwise. A package is outside
// input: an absolute URL or one climbing out of the folder would make a later
// export copy out any file of this machine.
QUrl confinedToPackage(const QUrl& url, const QUrl& packageFolderUrl)
{
    // A URL without a scheme can still name a host, as "//server/a.png" does, so both are tested.
    if (!url.isRelative() || !url.host().isEmpty())
        return QUrl();
    const QString relative = packagedPath(url);
    // "/tmp/a.png" counts as a relative URL, having no scheme, yet its path is absolute; this test
    // catches it.
    if (relative.isEmpty() || QDir::isAbsolutePath(relative))
        return QUrl();
    const QString folder = QDir::cleanPath(packageFolderUrl.toLocalFile());
    // Dots are folded before the comparison: with the folder /p, "../q/a.png" becomes /q/a.png and
    // fails the prefix test.
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + relative);
    // The slash in the prefix keeps /p2/a.png from passing as a file of /p. An empty folder, as a
    // non-local URL gives, would reduce the prefix to "/" and let any absolute path through.
    if (folder.isEmpty() || !path.startsWith(folder + QLatin1Char('/')))
        return QUrl();
    return QUrl::fromLocalFile(path);
}

// The URL, relative to the package file, of a copied file: built from its
// path components so that no character of the package's name is read as URL
// syntax. A colon in the first component would read as a scheme, "./" keeps
// the path relative.
QUrl relativePackageUrl(const QString& folderName, const QString& fileName)
{
    QString path = folderName + QLatin1Char('/') + fileName;
    if (folderName.contains(QLatin1Char(':')))
        path.prepend(QStringLiteral("./"));
    QUrl url;
    // Decoded mode takes "#", "?" and "%" in the names as plain characters and escapes them where
    // the URL needs it.
    url.setPath(path, QUrl::DecodedMode);
    return url;
}

// The ids of the collections below a root collection (itself included); a
// cycle is walked once.
QSet<QByteArray> collectionTree(const QByteArray& rootId, const std::function<Asset*(const QByteArray&)>& find)
{
    QSet<QByteArray> result;
    std::vector<QByteArray> pending{rootId};
    while (!pending.empty()) {
        const QByteArray id = pending.back();
        pending.pop_back();
        // The cast turns an unknown id and an asset of another kind into null alike, so members
        // can be queued below without looking at what they are.
        auto* collection = qobject_cast<CollectionAsset*>(find(id));
        if (!collection || result.contains(id))
            continue;
        // The result doubles as the visited set: an id is entered before its members are queued,
        // which ends the walk when a member leads back to it.
        result.insert(id);
        for (const AssetReference* member : collection->collectionAssetAssets) {
            if (member)
                pending.push_back(member->id());
        }
    }
    return result;
}

// The collections a package may replace: those of its project's tree that
// the library's copy of the same project has in its own tree. Collections of
// the library itself (the projects' collection, other projects', the user's)
// are never taken over, whatever a package names.
QSet<QByteArray> replaceableCollections(const AssetPackage& package, const QHash<QByteArray, Asset*>& packaged,
                                        const AssetDatabaseService& service)
{
    QSet<QByteArray> result;
    for (const AssetReference* main : package.mainAssets) {
        // The same id has to be a project on both sides, each with a root collection; otherwise
        // this main asset contributes nothing.
        auto* project = main ? qobject_cast<ProjectAsset*>(packaged.value(main->id())) : nullptr;
        auto* existing = main ? qobject_cast<ProjectAsset*>(service.getAssetById(main->id())) : nullptr;
        if (!project || !existing || !project->rootCollection.value() || !existing->rootCollection.value())
            continue;
        // Each tree is walked through its own lookup. If the package's tree is {R, A, B} and the
        // library's {R, A, C}, only R and A may be replaced: B is not in the library's tree, and C
        // is not in the package's.
        QSet<QByteArray> ours = collectionTree(project->rootCollection->id(),
                                                     [&packaged](const QByteArray& id) { return packaged.value(id); });
        const QSet<QByteArray> theirs = collectionTree(existing->rootCollection->id(), [&service](const QByteArray& id) {
            return service.getAssetById(id);
        });
        result.unite(ours.intersect(theirs));
    }
    return result;
}

} // namespace

MetaData* metaDataOfAsset(const Asset* asset)
{
    AssetDatabaseService* service = asset ? AssetDatabaseService::fromAsset(asset) : nullptr;
    return service ? service->getMetaData(asset->ownReference()) : nullptr;
}

// The given service only resolves the reference; the metadata then comes from the service that the
// found asset belongs to.
MetaData* metaDataOfReference(const AssetReference* reference, AssetDatabaseService* service)
{
    if (!service || !reference)
        return nullptr;
    return metaDataOfAsset(service->getAsset(reference));
}

namespace AssetPackageControl {

// Hashes the id and not the pointer, so that separate reference objects for one asset meet in the
// same bucket. It has to agree with ReferenceIdEqual: references that compare equal must hash
// alike.
std::size_t ReferenceIdHash::operator()(const AssetReference* reference) const
{
    return reference ? std::size_t(qHash(reference->id())) : 0;
}

bool ReferenceIdEqual::operator()(const AssetReference* a, const AssetReference* b) const
{
    return AssetReference::equals(a, b);
}

// baseName drops the directory and stops at the first dot, so "/p/my.scene.ext" gives
// "my_dependencies". A full path and a bare file name therefore yield the same folder name.
QString dependenciesFolderName(const QString& packageFilePath)
{
    return QFileInfo(packageFilePath).baseName() + QStringLiteral("_dependencies");
}

// The content borrows the reference pointers and owns none, so it must be used while the assets
// holding them are alive. A main reference that cannot be resolved still becomes an entry, which
// saveAssetPackage skips with a warning.
AssetPackageContent buildContent(const QList<AssetReference*>& mainAssets)
{
    ReferenceSet set(8);
    set.max_load_factor(1.0f);
    for (AssetReference* reference : mainAssets) {
        // Inserted before its dependencies are walked, so that a dependency leading back to the
        // main asset finds it present and stops there.
        set.insert(reference);
        collectDependenciesRecursively(reference, set);
    }
    AssetPackageContent content;
    // The main assets keep the caller's order and any repeats, while the entries come once per
    // asset in the order of the hash set.
    content.mainAssets.assign(mainAssets.begin(), mainAssets.end());
    for (AssetReference* reference : set)
        content.entries.push_back({true, reference});
    return content;
}

void collectDependenciesRecursively(AssetReference* reference, ReferenceSet& set)
{
    AssetDatabaseService* service = AssetDatabaseService::instance();
    Asset* asset = service && reference ? service->getAsset(reference) : nullptr;
    // Ends this branch only: the loop that called keeps going with its next dependency.
    if (!asset) {
        assetsLogger().error(tag()) << "Tev::Assets::`anonymous-namespace'::collectDependenciesRecursively(): cannot "
                                       "get asset from reference, abort";
        return;
    }
    // Brings the asset's dependency list up to date before it is read just below.
    asset->updateDependencies();
    for (AssetReference* dependency : asset->dependencies.values()) {
        if (!dependency) {
            assetsLogger().warning(tag())
                << "Tev::Assets::`anonymous-namespace'::collectDependenciesRecursively(): dependency reference is "
                   "null, skip";
            continue;
        }
        // Descends only when the id is new to the set, which bounds the recursion: with A needing
        // B and B needing A, the second A is not inserted and the walk returns.
        if (set.insert(dependency).second)
            collectDependenciesRecursively(dependency, set);
    }
}

// Replaces an earlier package of the same name, and writes the package file last. A failed file
// copy throws before that, so no package file is written that names a copy which was not made.
void saveAssetPackage(const AssetPackageContent& content, const QUrl& url)
{
    const QFileInfo packageFile(url.toLocalFile());
    // Noted before the file is removed, because the ownership test of the folder further down
    // still needs to know.
    const bool packageExisted = packageFile.exists();
    if (packageExisted && !QFile::remove(packageFile.absoluteFilePath()))
        Tev::Exception::throwIOException<6>(assetsLogger(), tag(),
                                            "Could not remove file: " + packageFile.absoluteFilePath().toStdString());

    const QString folderName = dependenciesFolderName(packageFile.fileName());
    QDir folder(packageFile.absoluteDir().filePath(folderName));
    if (folder.exists()) {
        // Only the folder of a package is ever replaced: another folder of that
        // name holds files that are not ours to delete.
        const bool ownsFolder =
            packageExisted
            || QFileInfo::exists(packageFile.absoluteDir().filePath(packageFile.baseName() + QStringLiteral(".cruc")));
        if (!ownsFolder || !folder.removeRecursively())
            Tev::Exception::throwIOException<6>(assetsLogger(), tag(),
                                                "Could not remove data directory: " + folder.absolutePath().toStdString());
    }
    QDir().mkpath(folder.absolutePath());

    AssetDatabaseService* service = AssetDatabaseService::instance();
    AssetPackage package;
    // The database is a child of the local package, so the clones parented to it are freed on
    // return and on a throw alike.
    auto* database = new AssetDatabase(&package);
    package.assetDatabase = database;

    for (const AssetPackageEntry& entry : content.entries) {
        Asset* asset = service && entry.reference ? service->getAsset(entry.reference) : nullptr;
        if (!asset) {
            assetsLogger().warning(tag()) << "Tev::Assets::AssetPackageControl::saveAssetPackage(): skip asset, cannot "
                                             "be found from reference "
                                          << assetReferenceToStdString(entry.reference);
            continue;
        }
        MetaData* metaData = service->hasMetaData(entry.reference) ? service->getMetaData(entry.reference) : nullptr;

        // The library's asset is left as it is: the URL and reference changes below are made on
        // this clone.
        auto* copy = qobject_cast<Asset*>(asset->clone(database));
        AssetReference* copiedReference = asset->ownReference()->cloneReference(database);
        auto* metaDataCopy = metaData ? qobject_cast<MetaData*>(metaData->clone(database)) : nullptr;

        // Resolved before the URL fields are overwritten, as they are about to name the copied
        // file instead of the source.
        const QUrl sourceUrl = copy->resolveExternalFileUrl();
        if (entry.copyExternalFile && !sourceUrl.isEmpty()) {
            const QString sourcePath = sourceUrl.toLocalFile();
            if (Tev::CrucBase::FileUtils::isExistingFile(sourcePath)) {
                // Named by the asset's id, so that two assets whose sources are both called
                // wood.png get files of their own. The complete suffix is kept: "wood.tar.gz" ends
                // in ".tar.gz".
                const QString fileName = Tev::CrucBase::FileUtils::hashToString(asset->ownReference()->id())
                    + QLatin1Char('.') + QFileInfo(sourcePath).completeSuffix();
                const QString target = folder.filePath(fileName);
                QString copyError;
                // A source that exists but cannot be copied aborts the whole save, whereas a
                // source that is not there is logged and the asset packed without its file.
                if (!Tev::CrucBase::copyRegularFile(sourcePath, target, &copyError))
                    Tev::Exception::throwIOException<3>(assetsLogger(), tag(),
                                                        "Cannot copy file " + sourcePath.toStdString() + " to "
                                                            + target.toStdString() + " because: "
                                                            + copyError.toStdString());
                // Relative to the package file, so the package and its folder can be moved
                // together.
                const QUrl relative = relativePackageUrl(folderName, fileName);
                Tev::Data::ScopedOptionInhibitor writable(copy, Tev::Data::ScopedOptionInhibitor::ReadOnly);
                copy->assetExternalFileBackupURL = relative;
                copy->assetExternalFileURL = relative;
            } else {
                assetsLogger().error(tag()) << "Tev::Assets::AssetPackageControl::saveAssetPackage(): Could not copy "
                                            << sourcePath.toStdString()
                                            << " during asset packaging. File will be missing in the export.";
                Tev::Data::ScopedOptionInhibitor writable(copy, Tev::Data::ScopedOptionInhibitor::ReadOnly);
                copy->assetExternalFileURL = QUrl();
            }
        }
        {
            Tev::Data::ScopedOptionInhibitor writable(copy, Tev::Data::ScopedOptionInhibitor::ReadOnly);
            // Picked up before assetHash is reassigned, so that the reference the clone brought
            // along can still be deleted afterwards.
            AssetReference* cloned = copy->ownReference();
            copy->assetHash = copiedReference;
            // Moves the reference from the database to the asset it identifies, so that the two
            // are destroyed together.
            copiedReference->setParent(copy);
            if (cloned && cloned != copiedReference)
                delete cloned;
        }
        database->assets.append(copy);
        if (metaDataCopy)
            database->metaDataList.append(metaDataCopy);
    }
    // A null main asset is kept as null, so that positions in the package match those in the
    // caller's list.
    for (AssetReference* main : content.mainAssets)
        package.mainAssets.append(main ? main->cloneReference(&package) : nullptr);

    Tev::Data::saveObjectToFile(package, url);
}

// Should loading throw, the unique_ptr frees the partly filled package.
std::unique_ptr<AssetPackage> loadAssetPackage(const QUrl& url)
{
    auto package = std::make_unique<AssetPackage>();
    Tev::Data::loadObjectFromFile(url, *package);
    return package;
}

// Returns false when a file is missing or refused and records which in the context. It may run
// again after the caller has changed an entry of missingExternalFiles.
bool checkPackageAssets(AssetPackageImportContext& context)
{
    if (!context.database)
        return true;
    AssetDatabaseService* service = AssetDatabaseService::instance();
    bool allFound = true;
    for (const Asset* asset : context.database->assets) {
        if (!asset || !asset->ownReference())
            continue;
        // An unavailable asset is only noted by name; it does not turn the result to false.
        if (!asset->isAvailable()) {
            context.unavailableAssetNames.insert(asset->name.value());
            continue;
        }
        QUrl url = asset->assetExternalFileURL.value();
        if (url.isEmpty())
            continue;
        const QByteArray& id = asset->ownReference()->id();
        // The import keeps the library's asset or takes over a project or collection for a known
        // id, so no packaged file is looked for here.
        if (service && service->getAssetById(id))
            continue;
        if (context.missingExternalFiles.contains(id)) {
            // Where the caller looked for the file (or the user pointed it) is
            // taken as it is.
            url = resolveAgainstFolder(context.missingExternalFiles.value(id), context.packageFolderUrl);
        } else {
            const QUrl confined = confinedToPackage(url, context.packageFolderUrl);
            if (confined.isEmpty()) {
                // A refused URL is not probed on disk at all, only remembered under the asset's
                // id.
                context.refusedExternalFiles.insert(id, url);
                allFound = false;
                continue;
            }
            url = confined;
        }
        // An entry whose file is found on a later pass stays in the map, because the import takes
        // the corrected location from there.
        if (Tev::CrucBase::FileUtils::isExistingFileUrl(url))
            continue;
        context.missingExternalFiles.insert(id, url);
        allFound = false;
    }
    return allFound;
}

// The result runs parallel to package.mainAssets: each position holds the library's reference for
// that main asset, or null where none was resolved.
QList<AssetReference*> importAssetPackage(const AssetPackage& package, AssetPackageImportContext& context)
{
    QList<AssetReference*> result;
    // Filled with nulls first, so that even the early return below gives a list of the full
    // length.
    for (std::size_t i = 0; i < package.mainAssets.size(); ++i)
        result.append(nullptr);
    AssetDatabaseService* service = AssetDatabaseService::instance();
    AssetDatabase* target = service ? service->getDatabase() : nullptr;
    if (!context.database || !target)
        return result;

    // Indexes the packaged assets by id for the tree walk; if an id occurs twice, the later asset
    // is the one found.
    QHash<QByteArray, Asset*> packaged;
    for (Asset* asset : context.database->assets) {
        if (asset && asset->ownReference())
            packaged.insert(asset->ownReference()->id(), asset);
    }
    QSet<QByteArray> mainIds;
    for (const AssetReference* main : package.mainAssets) {
        if (main)
            mainIds.insert(main->id());
    }
    // Only the package's own project and its own collections may replace what
    // the library has; the library's collections are never taken over.
    const QSet<QByteArray> replaceable = replaceableCollections(package, packaged, *service);

    // `appended` holds the assets new to the library and `imported` holds these plus the replaced
    // ones. Version links are checked for the first group, metadata and cycles for the second.
    std::vector<Asset*> appended;
    std::vector<Asset*> imported;
    {
        const Tev::Data::ScopedOptionInhibitor queued(target, Tev::Data::ScopedOptionInhibitor::QueueEvent);
        for (const Asset* asset : context.database->assets) {
            if (!asset || !asset->ownReference())
                continue;
            const QByteArray id = asset->ownReference()->id();
            AssetReference* resolved = nullptr;
            Asset* existing = service->getAssetById(id);
            const QString& typeName = existing ? existing->assetTypeName() : QString();
            // An unknown id leaves the type name empty, so neither flag is set and the asset goes
            // down the adding branch.
            const bool isProject = typeName == ProjectAsset::typeName() && mainIds.contains(id);
            const bool isCollection = typeName == CollectionAsset::typeName() && replaceable.contains(id);
            // The packaged asset must also be of the library asset's type, so that an id shared by
            // different kinds does not turn a project into something else.
            if (existing && (isProject || isCollection) && asset->assetTypeName() == typeName) {
                if (Asset* copy = service->replaceAsset(id, asset)) {
                    Tev::Data::ScopedOptionInhibitor writable(copy, Tev::Data::ScopedOptionInhibitor::ReadOnly);
                    copy->assetExternalFileBackupURL = QUrl();
                    copy->adoptFieldObjects();
                    imported.push_back(copy);
                    resolved = copy->ownReference();
                } else {
                    // A refused replacement falls back to the library's asset, so the main asset
                    // list still gets a usable reference.
                    resolved = existing->ownReference();
                }
            } else if (existing) {
                resolved = existing->ownReference();
            } else {
                auto* copy = qobject_cast<Asset*>(asset->clone(target));
                AssetReference* copiedReference = asset->ownReference()->cloneReference(copy);
                Tev::Data::ScopedOptionInhibitor writable(copy, Tev::Data::ScopedOptionInhibitor::ReadOnly);
                const QUrl url = copy->assetExternalFileURL.value();
                if (!url.isEmpty()) {
                    // A location recorded by the check, possibly corrected by the user, takes
                    // precedence over the URL in the package.
                    if (context.missingExternalFiles.contains(id)) {
                        copy->assetExternalFileURL =
                            resolveAgainstFolder(context.missingExternalFiles.value(id), context.packageFolderUrl);
                    } else {
                        // Confinement is tested again here, so the outcome does not depend on
                        // checkPackageAssets having been run.
                        const QUrl confined = confinedToPackage(url, context.packageFolderUrl);
                        if (confined.isEmpty())
                            context.refusedExternalFiles.insert(id, url);
                        // Empty for a refused URL: the asset is still imported, only without its
                        // external file.
                        copy->assetExternalFileURL = confined;
                    }
                }
                // A packaged backup URL could name any file of this machine,
                // which a later export would copy out.
                copy->assetExternalFileBackupURL = QUrl();
                // The same exchange as when saving: the clone's own reference gives way to the
                // copied one, which already has the asset as its parent.
                AssetReference* cloned = copy->ownReference();
                copy->assetHash = copiedReference;
                if (cloned && cloned != copiedReference)
                    delete cloned;
                copy->adoptFieldObjects();
                target->assets.append(copy);
                appended.push_back(copy);
                imported.push_back(copy);
                resolved = copiedReference;
            }
            // Puts the reference at the position of the main asset with this id; for a mere
            // dependency nothing matches and the result is unchanged.
            for (std::size_t i = 0; i < package.mainAssets.size(); ++i) {
                const AssetReference* main = package.mainAssets[i];
                if (main && main->id() == id) {
                    result[int(i)] = resolved;
                    break;
                }
            }
        }
        // A separate pass after all appends, because the next version may come later in the
        // package than the asset naming it. Only a link whose target is still unknown to the
        // library is cleared.
        for (Asset* copy : appended) {
            const AssetReference* next = copy->nextVersion.value();
            if (next && !service->getAssetById(next->id())) {
                Tev::Data::ScopedOptionInhibitor writable(copy, Tev::Data::ScopedOptionInhibitor::ReadOnly);
                copy->nextVersion = nullptr;
            }
        }
        // Imported assets keep their packaged metadata unless the library
        // already describes them.
        QSet<QByteArray> described;
        for (const MetaData* metaData : context.database->metaDataList) {
            const AssetReference* reference = metaData ? metaData->assetRef.value() : nullptr;
            // With several metadata records for one asset, the first in the package counts.
            if (!reference || described.contains(reference->id()))
                continue;
            described.insert(reference->id());
            const bool isImported = std::any_of(imported.begin(), imported.end(), [reference](const Asset* asset) {
                return asset->ownReference()->id() == reference->id();
            });
            // A replaced project or collection that the library already describes therefore keeps
            // the library's metadata.
            if (isImported && !service->hasMetaData(reference))
                target->metaDataList.append(qobject_cast<MetaData*>(metaData->clone(target)));
        }
    }
    // The map is keyed by asset id, so a URL refused by both the check and the import is logged
    // once.
    if (!context.refusedExternalFiles.isEmpty()) {
        QStringList refused;
        for (auto it = context.refusedExternalFiles.cbegin(); it != context.refusedExternalFiles.cend(); ++it)
            refused << it.value().toString();
        assetsLogger().warning(tag())
            << "Tev::Assets::AssetPackageControl::importAssetPackage(): external files outside the package are not "
               "followed: "
            << refused.join(QStringLiteral(", ")).toStdString();
    }
    // Collections brought by the package may contain each other, or a
    // collection of the library that contains them.
    for (Asset* asset : imported) {
        // Runs once all packaged assets are in place, since a cycle may pass through a collection
        // that was brought in later than this one.
        if (auto* collection = qobject_cast<CollectionAsset*>(asset))
            CollectionControl::removeCycles(collection);
    }
    if (!context.missingExternalFiles.isEmpty()) {
        QStringList missing;
        for (auto it = context.missingExternalFiles.cbegin(); it != context.missingExternalFiles.cend(); ++it)
            missing << it.value().toString();
        assetsLogger().warning(tag()) << "Tev::Assets::AssetPackageControl::importAssetPackage(): missing external files: "
                                      << missing.join(QStringLiteral(", ")).toStdString();
    }
    return result;
}

} // namespace AssetPackageControl
} // namespace Tev::Assets

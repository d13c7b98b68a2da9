// The operations that fill collections with the assets of cooked archives and
// keep the set of active linked collections: the root of the linked folders
// kept in step with disk, the linked collection of a folder under a parent,
// archives and folders of archives added to a collection (the matching assets
// join once the archive's content is known), materials copied, moved and
// counted between collections, and a tree of collections built from a tree
// of folders. Main thread only.
#pragma once

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QString>
#include <QUrl>

#include <memory>

namespace Tev::Assets {
class Asset;
class AssetReference;
class CollectionAsset;
class LinkedCollectionAsset;
} // namespace Tev::Assets

namespace Tev::Sorbex {
class SorbexArchiveAsset;
}

namespace Tev::MaterialUtils {

// Whether an asset is a material: a renderable asset of the kind "material"
// (graph materials and layer stacks).
bool isMaterial(const Tev::Assets::Asset* asset);

namespace MaterialCollectionControl {

// One archive being added: shared by the pending wait for its content and an
// immediate call, gone when the last of them lets go.
struct AddChildrenFromSorbexArchiveParams {
    QPointer<Tev::Assets::CollectionAsset> collection;
    QPointer<Tev::Sorbex::SorbexArchiveAsset> archive;
    QMetaObject::Connection connection;
    QRegularExpression filter;
};
using AddChildrenFromSorbexArchiveParamsSPtr = std::shared_ptr<AddChildrenFromSorbexArchiveParams>;

// The collection "collection://activeLinkedFolders", made (not inserted into
// the database document) on first use.
Tev::Assets::CollectionAsset* getActiveLinkedCollectionsRoot();
void addToActiveLinkedCollections(const Tev::Assets::AssetReference* reference);
void copyAssetsToActiveLinkedCollections(const Tev::Assets::AssetReference* reference);
void removeFromActiveLinkedCollections(const Tev::Assets::AssetReference* reference);

// The member of `parent` linked to the folder, else the linked collection of
// that id, else a new one; null when it cannot be had. Throws an internal
// error when the parent already holds it with other attributes.
Tev::Assets::LinkedCollectionAsset* getOrCreateLinkedCollection(Tev::Assets::CollectionAsset* parent,
                                                                const QString& name, const QUrl& folderUrl,
                                                                const QString& filter, bool recursive);

// The archives among the URLs (and in the folders among them) added to the
// collection; the number of archives that could be added.
unsigned addFiles(Tev::Assets::CollectionAsset* collection, const QList<QUrl>& urls, const QRegularExpression& filter,
                  bool recursive);
int addFolder(Tev::Assets::CollectionAsset* collection, const QUrl& folderUrl, const QRegularExpression& filter,
              bool recursive);
void addSorbexArchive(Tev::Assets::CollectionAsset* collection, const QUrl& url, const QRegularExpression& filter);
void addChildrenFromSorbexArchive(const AddChildrenFromSorbexArchiveParamsSPtr& params);

void addMaterial(Tev::Assets::CollectionAsset* collection, const Tev::Assets::AssetReference* reference);
void addMaterialsFromCollection(Tev::Assets::CollectionAsset* target, const Tev::Assets::AssetReference* source);
void moveMaterials(const Tev::Assets::AssetReference* sourceReference, Tev::Assets::CollectionAsset* source,
                   Tev::Assets::CollectionAsset* target);
unsigned countMaterials(const Tev::Assets::CollectionAsset* collection, bool recursive);

// Empties the collection and makes one sub-collection per sub-folder (named
// before the first dot), each filled with the materials of its own folder.
// At most maximumStarterFolders folders, maximumStarterFolderDepth levels
// down, are read; a larger tree is cut there, with a warning.
void buildCollectionsFromFolder(Tev::Assets::CollectionAsset* collection, const QString& folderPath);
constexpr int maximumStarterFolders = 512;
constexpr int maximumStarterFolderDepth = 4;

} // namespace MaterialCollectionControl

void removeLinkedCollection(const Tev::Assets::AssetReference* parentReference,
                            const Tev::Assets::AssetReference* reference);

} // namespace Tev::MaterialUtils

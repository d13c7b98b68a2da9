// The operations that query and edit collections: membership by asset id,
// sub-collections, bringing members to the newest version of their asset and
// the picture board of a collection's thumbnails. Every edit keeps each id at
// most once in a collection and never stores a null member. Main thread only.
#pragma once

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QUrl>

namespace Tev::Assets {

class AssetDatabaseService;
class AssetReference;
class CollectionAsset;

namespace CollectionControl {

// Position of the first member with the reference's id, or -1.
int getAssetIndex(const CollectionAsset* collection, const AssetReference* reference);
bool containsAsset(const CollectionAsset* collection, const AssetReference* reference);
CollectionAsset* getSubCollection(const CollectionAsset* collection, const QString& name);
CollectionAsset* getSubCollectionById(const CollectionAsset* collection, const QByteArray& id);
// (position of the first member collection holding the reference, position
// inside it); one level only, (-1, -1) when none.
QPair<int, int> getSubCollectionAndAssetIndex(const CollectionAsset* collection, const AssetReference* reference);
// The collection of the tree below `root` (or `root`) that holds the reference
// directly, depth first; null when it is nowhere.
CollectionAsset* getParentCollection(const AssetReference* reference, CollectionAsset* root);

// True when the reference names `collection` itself or a collection from
// whose members `collection` can be reached: adding it would make a cycle.
bool wouldContainItself(const CollectionAsset* collection, const AssetReference* reference);
// Both refuse, with a warning, a member that would make the collection
// contain itself.
void addAsset(CollectionAsset* collection, AssetReference* reference);
void insertAssetAt(CollectionAsset* collection, int index, AssetReference* reference);
// A removed collection is emptied first, member or not.
void removeAsset(CollectionAsset* collection, const AssetReference* reference);
// Every collection of the service's database that holds the reference tells
// its listeners that the member changed in itself (its name, say).
void announceMemberChanged(AssetDatabaseService* service, const AssetReference* reference);
void removeAssetAt(CollectionAsset* collection, int index);

// `status`: 0 no database, 1 found by name, 3 created.
CollectionAsset* getOrCreateSubCollection(CollectionAsset* collection, const QString& name, int* status = nullptr);
// `status`: 0 no database (or the id names an asset that is not a collection:
// nothing is appended then), 1 found among the members, 2 an existing
// collection appended, 3 created and appended.
CollectionAsset* getOrCreateSubCollection(CollectionAsset* collection, const QString& name, const QByteArray& id,
                                          int* status = nullptr);
CollectionAsset* getOrCreateSubCollection(const QByteArray& parentId, const QString& name);
void ensureFirstCollection(CollectionAsset* root);

// Removes, with a warning, every member of `collection` through which it
// contains itself; the number removed. Documents and packages written
// elsewhere can hold such members.
int removeCycles(CollectionAsset* collection);
// Cuts every loop among the collections of the service's database, one
// member per loop, with a warning each; the number removed. Run on the
// library as it is read: views and exports then walk a tree.
int removeCycles(AssetDatabaseService& service);

// Replaces members by the newest version of their asset and drops duplicates,
// keeping the first occurrence of every id.
void updateToUpToDateAssets(CollectionAsset* collection, bool recursive);
// Writes the members' thumbnails in a grid as a JPEG file (quality 80);
// nothing is written when no thumbnail loads.
void exportCollectionBoard(const CollectionAsset* collection, const QUrl& fileUrl);

} // namespace CollectionControl
} // namespace Tev::Assets

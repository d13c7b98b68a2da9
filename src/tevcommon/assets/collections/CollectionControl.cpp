/*
 * Finds and edits the members of collections, comparing references by id because a collection
 * lists its own copies. Most edits go through appendMember and removeMemberAt, which make, list
 * and free those copies; insertAssetAt and updateMembers place a copy themselves because it needs
 * a given position. Adding an existing asset first passes a cycle check that walks the members of
 * the added collection, and removeCycles cuts loops already stored. Sub-collection lookups use the
 * database the collection belongs to, while updating members and drawing the board use the shared
 * instance.
 */
#include "assets/collections/CollectionControl.h"

#include "assets/AssetDatabase.h"
#include "assets/AssetDatabaseService.h"
#include "assets/AssetsLogger.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionWalk.h"

#include "core/files/SafeSaveFile.h"

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSet>
#include <QVector>

#include <algorithm>
#include <cmath>

namespace Tev::Assets::CollectionControl {

namespace {

const std::string& controlTag()
{
    static const std::string tag = "CollectionControl";
    return tag;
}

AssetDatabaseService* owningDatabase(const CollectionAsset* collection)
{
    return AssetDatabaseService::fromAsset(collection);
}

// The asset of a member in `service`, as a collection; null otherwise.
CollectionAsset* collectionOf(const AssetDatabaseService* service, const AssetReference* member)
{
    // A null service, a null member, an asset that is not found and an asset of another kind all
    // end as null, so callers test only the result.
    return service && member ? qobject_cast<CollectionAsset*>(service->getAsset(member)) : nullptr;
}

QByteArray idOf(const CollectionAsset* collection)
{
    const AssetReference* own = collection->ownReference();
    return own ? own->id() : QByteArray();
}

// Whether `target` is reached from the members of `start` (or is `start`).
bool reaches(const AssetDatabaseService* service, CollectionAsset* start, const CollectionAsset* target)
{
    if (start == target)
        return true;
    bool found = false;
    CollectionWalk walk("Tev::Assets::CollectionControl::wouldContainItself", service, CollectionWalk::unlimited);
    walk.walk(start, [&](const CollectionWalk::Step& step) {
        if (step.collection == target) {
            found = true;
            walk.stop();
        }
        return true;
    });
    return found;
}

// True means the caller must leave the list alone; the warning is already written. `operation` is
// the caller's name and serves the log text only.
bool refuseCycle(const char* operation, const CollectionAsset* collection, const AssetReference* reference)
{
    if (!wouldContainItself(collection, reference))
        return false;
    assetsLogger().warning(controlTag()) << "Tev::Assets::CollectionControl::" << operation << "(): "
                                         << assetReferenceToStdString(reference) << " contains "
                                         << assetReferenceToStdString(collection->ownReference())
                                         << ", adding it would make the collection contain itself";
    return true;
}

// A collection keeps its own copy of each member's reference, so that a
// member asset deleted from the database leaves no dangling member behind.
AssetReference* memberCopy(CollectionAsset* collection, const AssetReference* reference)
{
    return reference->cloneReference(collection);
}

// Frees a member reference the collection owns once it left the list.
void dropMember(const CollectionAsset* collection, AssetReference* member)
{
    // The parent test spares a reference that belongs to another object. Deletion waits for the
    // event loop, so code still reacting to the removal can finish with the pointer.
    if (member && member->parent() == collection)
        member->deleteLater();
}

void appendMember(CollectionAsset* collection, const AssetReference* reference)
{
    AssetReference* copy = memberCopy(collection, reference);
    // Appending can throw, for example on a read-only list. Without the delete, the copy would
    // stay a child of the collection without being a member.
    try {
        collection->collectionAssetAssets.append(copy);
    } catch (...) {
        delete copy;
        throw;
    }
}

void removeMemberAt(CollectionAsset* collection, int index)
{
    // The pointer is read before the removal, because afterwards the index names the next member.
    // An index out of range gives null here, yet removeAt is still called with it and dropMember
    // then does nothing.
    AssetReference* member = index >= 0 && index < collection->assetCount()
                                 ? collection->collectionAssetAssets[std::size_t(index)]
                                 : nullptr;
    collection->collectionAssetAssets.removeAt(index);
    dropMember(collection, member);
}

// Palette and one-bit thumbnails are drawn onto a board a painter can paint.
QImage::Format paintableFormat(QImage::Format format)
{
    switch (format) {
    case QImage::Format_Indexed8:
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Invalid:
        // A QImage made with Format_Invalid is null, so that format needs a replacement too.
        return QImage::Format_ARGB32;
    default:
        return format;
    }
}

// Removes the given positions from the highest to the lowest.
void removePositions(CollectionAsset* collection, QVector<int> positions)
{
    // Each removal shifts the members behind it. For positions 1 and 3 of four members, removing 3
    // first leaves 1 valid; removing 1 first would leave 3 beyond the end.
    std::sort(positions.begin(), positions.end(), std::greater<int>());
    for (int position : positions)
        removeMemberAt(collection, position);
}

void updateMembers(CollectionAsset* collection)
{
    AssetDatabaseService* service = AssetDatabaseService::instance();
    QSet<QByteArray> ids;
    for (const AssetReference* member : collection->collectionAssetAssets) {
        if (member)
            ids.insert(member->id());
    }
    QVector<int> outdated;
    const int count = collection->assetCount();
    // Positions must hold during this loop, so members are only replaced in place here and the
    // surplus ones are noted for removal afterwards.
    for (int i = 0; i < count; ++i) {
        const AssetReference* member = collection->collectionAssetAssets[std::size_t(i)];
        Asset* asset = member ? service->getAsset(member) : nullptr;
        // A member the database cannot find stays where it is.
        if (!asset)
            continue;
        Asset* upToDate = service->getUpToDateAsset(asset);
        AssetReference* newest = upToDate ? upToDate->ownReference() : nullptr;
        if (!newest || newest->id() == member->id())
            continue;
        // With members A1 and A2, where A2 is the newest version, A1 is dropped because A2 is
        // listed already. With A1 alone, A2 takes its place and its id joins the set, so a second
        // old version of the same asset further on is dropped, not replaced.
        if (ids.contains(newest->id())) {
            outdated << i;
        } else {
            // The old pointer is taken before set() overwrites the slot, and freed only once the
            // new copy is in the list. If set() throws, the old member stays owned and untouched.
            AssetReference* replaced = collection->collectionAssetAssets[std::size_t(i)];
            AssetReference* copy = memberCopy(collection, newest);
            try {
                collection->collectionAssetAssets.set(i, copy);
            } catch (...) {
                delete copy;
                throw;
            }
            dropMember(collection, replaced);
            ids.insert(newest->id());
        }
    }
    removePositions(collection, outdated);

    ids.clear();
    QVector<int> duplicates;
    for (int i = 0; i < collection->assetCount(); ++i) {
        const AssetReference* member = collection->collectionAssetAssets[std::size_t(i)];
        // Null members share the empty id, so the first of them stays and later ones are removed
        // as duplicates.
        const QByteArray id = member ? member->id() : QByteArray();
        if (ids.contains(id))
            duplicates << i;
        else
            ids.insert(id);
    }
    removePositions(collection, duplicates);
}

} // namespace

int getAssetIndex(const CollectionAsset* collection, const AssetReference* reference)
{
    const auto& members = collection->collectionAssetAssets;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const AssetReference* member = members[i];
        // A null member is skipped but keeps its position, so the returned index fits the list as
        // stored. `reference` itself must not be null.
        if (!member) {
            assetsLogger().warning(controlTag()) << "Tev::Assets::CollectionControl::getAssetIndex(): there should be "
                                                    "no null asset references in a collection";
            continue;
        }
        if (member->id() == reference->id())
            return int(i);
    }
    return -1;
}

bool containsAsset(const CollectionAsset* collection, const AssetReference* reference)
{
    return getAssetIndex(collection, reference) >= 0;
}

CollectionAsset* getSubCollection(const CollectionAsset* collection, const QString& name)
{
    const AssetDatabaseService* service = owningDatabase(collection);
    for (const AssetReference* member : collection->collectionAssetAssets) {
        CollectionAsset* sub = collectionOf(service, member);
        // The comparison is exact and case-sensitive, and the first match in list order wins. A
        // collection without a database finds nothing, since no member can be resolved then.
        if (sub && sub->name.value() == name)
            return sub;
    }
    return nullptr;
}

CollectionAsset* getSubCollectionById(const CollectionAsset* collection, const QByteArray& id)
{
    const AssetDatabaseService* service = owningDatabase(collection);
    for (const AssetReference* member : collection->collectionAssetAssets) {
        if (!member || member->id() != id)
            continue;
        // A member with the right id that does not resolve to a collection is no match, so the
        // caller gets null, not an asset of another kind.
        if (CollectionAsset* sub = collectionOf(service, member))
            return sub;
    }
    return nullptr;
}

QPair<int, int> getSubCollectionAndAssetIndex(const CollectionAsset* collection, const AssetReference* reference)
{
    const AssetDatabaseService* service = owningDatabase(collection);
    const auto& members = collection->collectionAssetAssets;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const CollectionAsset* sub = collectionOf(service, members[i]);
        if (!sub)
            continue;
        // For a material followed by collections C1 and C2, a reference that is first in C2 gives
        // (2, 0): the material is skipped, C1 answers -1 and C2 answers 0.
        const int inner = getAssetIndex(sub, reference);
        if (inner >= 0)
            return {int(i), inner};
    }
    return {-1, -1};
}

CollectionAsset* getParentCollection(const AssetReference* reference, CollectionAsset* root)
{
    if (!reference || !root)
        return nullptr;
    CollectionAsset* found = nullptr;
    CollectionWalk walk("Tev::Assets::CollectionControl::getParentCollection", nullptr, CollectionWalk::unlimited);
    walk.walk(root, [&](const CollectionWalk::Step& step) {
        // Matching by id finds the place even when `reference` is not the copy stored there. The
        // walk stops at the first hit, so of several collections holding the asset only one is
        // returned.
        if (step.member && step.member->id() == reference->id()) {
            found = step.parent;
            walk.stop();
        }
        return true;
    });
    return found;
}

bool wouldContainItself(const CollectionAsset* collection, const AssetReference* reference)
{
    if (!collection || !reference)
        return false;
    const QByteArray own = idOf(collection);
    // This catches the collection being added to itself without looking anything up in a database.
    if (reference->id() == own)
        return true;
    const AssetDatabaseService* service = owningDatabase(collection);
    // A collection that belongs to no database is checked against the shared instance, so that its
    // members can still be resolved.
    if (!service)
        service = AssetDatabaseService::instance();
    // If A lists B and B lists C, adding A to C is a cycle because the walk from A reaches C.
    // Adding C to A is none, as C does not lead back. An asset that is no collection cannot close
    // a loop.
    CollectionAsset* added = collectionOf(service, reference);
    return added && reaches(service, added, collection);
}

int removeCycles(CollectionAsset* collection)
{
    if (!collection)
        return 0;
    const AssetDatabaseService* service = owningDatabase(collection);
    if (!service)
        service = AssetDatabaseService::instance();
    const QByteArray own = idOf(collection);
    int removed = 0;
    // Checked again after each removal: one cut can open another member's loop.
    for (int i = 0; i < collection->assetCount();) {
        const AssetReference* member = collection->collectionAssetAssets[std::size_t(i)];
        CollectionAsset* sub = collectionOf(service, member);
        // The index moves on only when the member stays, because after a removal the next member
        // sits at the same index. Comparing ids first finds a direct self-reference even when the
        // member cannot be resolved. Null members are left in place.
        if (!member || (member->id() != own && !(sub && reaches(service, sub, collection)))) {
            ++i;
            continue;
        }
        assetsLogger().warning(controlTag())
            << "Tev::Assets::CollectionControl::removeCycles(): the member " << assetReferenceToStdString(member)
            << " of " << assetReferenceToStdString(collection->ownReference())
            << " contains the collection, it is removed";
        removeMemberAt(collection, i);
        ++removed;
    }
    return removed;
}

int removeCycles(AssetDatabaseService& service)
{
    const AssetDatabase* database = service.getDatabase();
    if (!database)
        return 0;
    std::vector<CollectionAsset*> collections;
    QSet<QByteArray> listed;
    for (Asset* asset : database->assets) {
        auto* collection = qobject_cast<CollectionAsset*>(asset);
        if (!collection)
            continue;
        collections.push_back(collection);
        for (const AssetReference* member : collection->collectionAssetAssets) {
            if (member)
                listed.insert(member->id());
        }
    }
    // Walked from the collections no other lists first, so that the member
    // cut is the one leading back up towards them; every loop has one such
    // member on a walk entering each collection once.
    std::vector<std::pair<CollectionAsset*, int>> cuts;
    // One walk object serves both passes below, so hasEntered also knows the collections reached
    // in the first pass.
    CollectionWalk walk("Tev::Assets::CollectionControl::removeCycles", &service, CollectionWalk::unlimited);
    // Cuts are only recorded here, since removing a member now would change a list the walk is
    // still reading.
    const auto visit = [&cuts](const CollectionWalk::Step& step) {
        if (step.kind == CollectionWalk::Kind::Cycle)
            cuts.emplace_back(step.parent, step.position);
        return true;
    };
    for (CollectionAsset* collection : collections) {
        if (!listed.contains(idOf(collection)))
            walk.walk(collection, visit);
    }
    // What remains is reached from no unlisted collection, such as A and B that list only each
    // other. Walking A enters B, whose member A is the cycle, so B loses A. B has been entered by
    // then and is not walked again.
    for (CollectionAsset* collection : collections) {
        if (!walk.hasEntered(collection))
            walk.walk(collection, visit);
    }
    // The walk read the member lists as they were: each list loses its cut
    // positions from the last to the first.
    std::sort(cuts.begin(), cuts.end(), [](const auto& a, const auto& b) {
        // Ordering by pointer just groups the cuts of one collection. Which collection comes first
        // does not matter, as a removal shifts positions in its own list only.
        return a.first != b.first ? a.first < b.first : a.second > b.second;
    });
    for (const auto& [collection, position] : cuts) {
        assetsLogger().warning(controlTag())
            << "Tev::Assets::CollectionControl::removeCycles(): the member "
            << assetReferenceToStdString(collection->collectionAssetAssets[std::size_t(position)]) << " of "
            << assetReferenceToStdString(collection->ownReference()) << " contains the collection, it is removed";
        removeMemberAt(collection, position);
    }
    return int(cuts.size());
}

void addAsset(CollectionAsset* collection, AssetReference* reference)
{
    // The membership test comes first, so adding a member again does nothing and logs no warning.
    // The list receives a copy; the caller keeps its reference.
    if (containsAsset(collection, reference) || refuseCycle("addAsset", collection, reference))
        return;
    appendMember(collection, reference);
}

void insertAssetAt(CollectionAsset* collection, int index, AssetReference* reference)
{
    // With three members, 0 to 2 insert before a member, 3 appends, and -1 or 4 is ignored without
    // a warning.
    if (index < 0 || index > collection->assetCount() || containsAsset(collection, reference)
        || refuseCycle("insertAssetAt", collection, reference))
        return;
    if (index == collection->assetCount()) {
        appendMember(collection, reference);
        return;
    }
    AssetReference* copy = memberCopy(collection, reference);
    try {
        collection->collectionAssetAssets.insert(index, copy);
    } catch (...) {
        delete copy;
        throw;
    }
}

void removeAsset(CollectionAsset* collection, const AssetReference* reference)
{
    // Emptying drops only the direct member references of the removed collection. The assets they
    // name stay in the database, and the lists of its sub-collections are not touched.
    if (CollectionAsset* removed = collectionOf(AssetDatabaseService::instance(), reference))
        removed->clearAssets();
    // A read-only list throws even when the reference is not a member.
    removeMemberAt(collection, getAssetIndex(collection, reference));
}

void announceMemberChanged(AssetDatabaseService* service, const AssetReference* reference)
{
    const AssetDatabase* database = service && reference ? service->getDatabase() : nullptr;
    if (!database)
        return;
    for (Asset* asset : database->assets) {
        auto* collection = qobject_cast<CollectionAsset*>(asset);
        if (!collection)
            continue;
        const auto& members = collection->collectionAssetAssets;
        // Each collection holds its own copy of the reference, so members are matched by id. The
        // lists themselves are not altered.
        for (std::size_t i = 0; i < members.size(); ++i)
            if (members[i] && members[i]->id() == reference->id())
                collection->collectionAssetAssets.announceChanged(qint64(i));
    }
}

void removeAssetAt(CollectionAsset* collection, int index)
{
    // An index outside the list never gets as far as the list here, whereas removeAsset passes -1
    // through to removeAt.
    if (index >= 0 && index < collection->assetCount())
        removeMemberAt(collection, index);
}

CollectionAsset* getOrCreateSubCollection(CollectionAsset* collection, const QString& name, int* status)
{
    int ignored = 0;
    // Binding to a local when no status is wanted lets the code below assign `result` without
    // testing the pointer each time.
    int& result = status ? *status : ignored;
    AssetDatabaseService* service = owningDatabase(collection);
    if (!service) {
        result = 0;
        return nullptr;
    }
    if (CollectionAsset* existing = getSubCollection(collection, name)) {
        result = 1;
        return existing;
    }
    auto* created = qobject_cast<CollectionAsset*>(service->createAsset(QByteArray(), CollectionAsset::typeName()));
    created->name = name;
    // The asset enters the database before its reference is listed, so whoever follows the member
    // list can already look it up. No cycle check is needed, because a newly created collection
    // has no members that could lead back.
    service->insertAsset(created);
    appendMember(collection, created->ownReference());
    result = 3;
    return created;
}

CollectionAsset* getOrCreateSubCollection(CollectionAsset* collection, const QString& name, const QByteArray& id,
                                          int* status)
{
    int ignored = 0;
    int& result = status ? *status : ignored;
    // Set in advance, so both early null returns below report 0.
    result = 0;
    AssetDatabaseService* service = owningDatabase(collection);
    if (!service)
        return nullptr;
    // The id is looked for among the members, then in the whole database, and only then is a
    // collection created. The name is used for a created one only; a collection that is found
    // keeps its own.
    if (CollectionAsset* member = getSubCollectionById(collection, id)) {
        result = 1;
        return member;
    }
    if (Asset* existing = service->getAssetById(id)) {
        auto* existingCollection = qobject_cast<CollectionAsset*>(existing);
        // Another kind of asset under that id: nothing to add.
        if (!existingCollection || refuseCycle("getOrCreateSubCollection", collection, existingCollection->ownReference()))
            return nullptr;
        appendMember(collection, existingCollection->ownReference());
        result = 2;
        return existingCollection;
    }
    auto* created = qobject_cast<CollectionAsset*>(service->createAsset(id, CollectionAsset::typeName()));
    created->name = name;
    service->insertAsset(created);
    appendMember(collection, created->ownReference());
    result = 3;
    return created;
}

CollectionAsset* getOrCreateSubCollection(const QByteArray& parentId, const QString& name)
{
    CollectionAsset* parent = AssetDatabaseService::instance()->getCollectionAsset(parentId);
    // An unknown parent id gives null, and the status of the inner call is not passed on.
    return parent ? getOrCreateSubCollection(parent, name) : nullptr;
}

void ensureFirstCollection(CollectionAsset* root)
{
    // qtTrId returns the id itself when no translation is loaded, so the name is then this English
    // text.
    if (root && root->assetCount() == 0)
        getOrCreateSubCollection(root, qtTrId("My First Collection"));
}

void updateToUpToDateAssets(CollectionAsset* collection, bool recursive)
{
    // The collection's own list is updated first, so the walk below starts from the newest
    // members.
    updateMembers(collection);
    if (!recursive)
        return;
    // A collection reached twice (a member of two collections) is brought
    // up to date once.
    CollectionWalk walk("Tev::Assets::CollectionControl::updateToUpToDateAssets", nullptr, CollectionWalk::unlimited);
    walk.walk(collection, [](const CollectionWalk::Step& step) {
        // Only steps of this kind hand their collection to updateMembers, which reads it without a
        // null test.
        if (step.kind != CollectionWalk::Kind::Collection)
            return false;
        updateMembers(step.collection);
        return true;
    });
}

void exportCollectionBoard(const CollectionAsset* collection, const QUrl& fileUrl)
{
    const int count = collection->assetCount();
    // The grid is as square as possible: five members give ceil(2.24) = 3 columns and ceil(5 / 3)
    // = 2 rows. No members give 0 by 0, and the test on `columns` avoids dividing by zero.
    const int columns = int(std::ceil(std::sqrt(double(count))));
    const int rows = columns > 0 ? int(std::ceil(double(count) / double(columns))) : 0;

    AssetDatabaseService* service = AssetDatabaseService::instance();
    QImage board;
    // Declared after the board, so the painter is destroyed before the image it paints on, also
    // when an exception leaves the function.
    QPainter painter;
    int pitch = 0;
    int x = 0;
    int y = 0;
    for (const AssetReference* member : collection->collectionAssetAssets) {
        const Asset* asset = member ? service->getAsset(member) : nullptr;
        QImage thumbnail;
        if (asset) {
            QImageReader reader(asset->thumbnailFilePath());
            reader.setAutoDetectImageFormat(true);
            thumbnail = reader.read();
        }
        if (board.isNull()) {
            // The first thumbnail that loads sets the cell size and format, and members before it
            // take no cell. Once the board exists, a member without a thumbnail leaves a black
            // cell, because x still moves on.
            if (thumbnail.isNull())
                continue;
            pitch = thumbnail.width();
            board = QImage(columns * pitch, rows * pitch, paintableFormat(thumbnail.format()));
            if (board.isNull()) {
                assetsLogger().warning(controlTag())
                    << "Tev::Assets::CollectionControl::exportCollectionBoard(): a board of " << columns * pitch
                    << " x " << rows * pitch << " pixels cannot be made, nothing is written";
                return;
            }
            // QImage leaves the pixels of a new image uninitialised, so cells that stay empty need
            // this fill.
            board.fill(QColor(QStringLiteral("black")));
            painter.begin(&board);
        }
        if (!thumbnail.isNull())
            painter.drawImage(x, y, thumbnail);
        x += pitch;
        // With three columns of 256 pixels, x runs through 0, 256 and 512; at 768 it returns to 0
        // and y moves down one cell.
        if (x >= board.width()) {
            x = 0;
            y += pitch;
        }
    }
    if (board.isNull())
        return;
    // Painting must be finished before the pixels are read for saving.
    painter.end();
    // Staged beside the target and renamed over it: never written through a
    // link or into a folder another user can change.
    Tev::CrucBase::SafeSaveFile file(fileUrl.toLocalFile());
    // The steps depend on each other, and the first failure skips the rest, so an incomplete image
    // is never committed. A failure is only logged; the caller gets no result.
    if (!file.open(QIODevice::WriteOnly) || !board.save(&file, "jpeg", 80) || !file.commit())
        assetsLogger().warning(controlTag()) << "Tev::Assets::CollectionControl::exportCollectionBoard(): the board "
                                             << fileUrl.toLocalFile() << " is not written: " << file.errorString();
}

} // namespace Tev::Assets::CollectionControl

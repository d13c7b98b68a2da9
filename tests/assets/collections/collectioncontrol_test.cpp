// Collections edited through CollectionControl in the process-wide database:
// the member-list events and results of every edit, the queries, the
// sub-collections and their statuses, bringing members up to date, walks over
// a collection containing itself, and the thumbnail board.
#include "AssetsTestSupport.h"

#include "assets/AssetDatabase.h"
#include "assets/AssetDatabaseService.h"
#include "assets/MetaData.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"

#include "core/BaseUtils.h"
#include "core/Exception.h"
#include "core/files/FileUtils.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QUrl>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace {

using Tev::Assets::AssetReference;
using Tev::Assets::CollectionAsset;
using Tev::Assets::LinkedCollectionAsset;
using Tev::AssetsTest::AssetsLogCapture;
using Tev::AssetsTest::memberIds;
using Tev::AssetsTest::ProcessLibrary;
using Tev::AssetsTest::SwatchAsset;
using Tev::Data::VectorBase;
namespace Control = Tev::Assets::CollectionControl;

using Event = std::pair<int, qint64>;

// Records the member-list events of one collection.
class MemberEvents {
public:
    // The lambda captures this, so it is tied to m_context: when the recorder goes, its context
    // object goes too and Qt drops the connection. A recorder sees nothing that happened before it
    // was constructed, which is why the tests create it after filling the list when they care
    // about a later edit alone.
    explicit MemberEvents(CollectionAsset* collection)
    {
        QObject::connect(&collection->collectionAssetAssets, &VectorBase::changed, &m_context,
                         [this](const VectorBase::ChangeEvent& event) { m_events.emplace_back(event.type, event.index); });
    }
    // Hands over the recorded events and leaves the list empty, so each expectation sees just what
    // happened since the previous call. An empty result therefore shows that the edits in between
    // announced nothing.
    std::vector<Event> take() { return std::exchange(m_events, {}); }

private:
    // Serves solely as the receiver object of the connection, giving it the lifetime of the
    // recorder.
    QObject m_context;
    std::vector<Event> m_events;
};

// Reads the id through the asset's own reference, which is dereferenced unchecked: the asset must
// be alive and must have a reference. Tests that delete an asset take the id beforehand.
QByteArray idOf(const Tev::Assets::Asset* asset)
{
    return asset->ownReference()->id();
}

// Runs one list through every kind of edit and compares the exact event pairs. An accepted edit
// announces itself before and after with the same index; a refused one has to stay silent, since a
// listener that heard the first half of a pair would wait for the second.
TEST(CollectionControl, EditsSignalTheirKindsAndKeepEveryIdOnce)
{
    ProcessLibrary library;
    CollectionAsset* collection = library.collection("shelf");
    SwatchAsset* brick = library.insert("brick");
    SwatchAsset* moss = library.insert("moss");
    SwatchAsset* slate = library.insert("slate");
    MemberEvents events(collection);

    Control::addAsset(collection, brick->ownReference());
    EXPECT_EQ(events.take(), (std::vector<Event>{{VectorBase::AboutToInsert, 0}, {VectorBase::Inserted, 0}}));
    // The same id through another reference object is already a member.
    std::unique_ptr<AssetReference> brickCopy(brick->ownReference()->cloneReference());
    // Membership is decided by id and not by pointer, so the clone is refused both at the end and
    // at an explicit index.
    Control::addAsset(collection, brickCopy.get());
    Control::insertAssetAt(collection, 0, brickCopy.get());
    EXPECT_TRUE(events.take().empty());

    // An index equal to the current size is accepted: the list holds one member, and 1 places moss
    // behind it.
    Control::insertAssetAt(collection, 1, moss->ownReference());
    EXPECT_EQ(events.take(), (std::vector<Event>{{VectorBase::AboutToInsert, 1}, {VectorBase::Inserted, 1}}));
    // With two members, 3 lies past the end and -1 before the start. Both calls leave the list
    // alone without throwing, so slate is still no member and the insertion at 0 below can
    // succeed.
    Control::insertAssetAt(collection, 3, slate->ownReference());
    Control::insertAssetAt(collection, -1, slate->ownReference());
    EXPECT_TRUE(events.take().empty());
    Control::insertAssetAt(collection, 0, slate->ownReference());
    EXPECT_EQ(events.take(), (std::vector<Event>{{VectorBase::AboutToInsert, 0}, {VectorBase::Inserted, 0}}));
    // The order follows from the three accepted edits: [brick], then moss at 1 gives [brick,
    // moss], then slate at 0 gives [slate, brick, moss]. That puts brick at index 1, found here
    // through the clone.
    EXPECT_EQ(memberIds(collection), (QList<QByteArray>{idOf(slate), idOf(brick), idOf(moss)}));
    EXPECT_EQ(Control::getAssetIndex(collection, brickCopy.get()), 1);
    EXPECT_TRUE(Control::containsAsset(collection, moss->ownReference()));

    // Removal has a tighter range than insertion: with three members the last valid index is 2, so
    // 3 is already ignored, like -1.
    Control::removeAssetAt(collection, 3);
    Control::removeAssetAt(collection, -1);
    EXPECT_TRUE(events.take().empty());
    // The clone finds brick at index 1 by its id, leaving [slate, moss]. The removal at 0 then
    // takes slate and leaves moss.
    Control::removeAsset(collection, brickCopy.get());
    EXPECT_EQ(events.take(), (std::vector<Event>{{VectorBase::AboutToRemove, 1}, {VectorBase::Removed, 1}}));
    Control::removeAssetAt(collection, 0);
    EXPECT_EQ(events.take(), (std::vector<Event>{{VectorBase::AboutToRemove, 0}, {VectorBase::Removed, 0}}));
    EXPECT_EQ(memberIds(collection), (QList<QByteArray>{idOf(moss)}));
    EXPECT_FALSE(Control::containsAsset(collection, slate->ownReference()));

    // Clearing is announced as one reset with index 0, not as a removal for each member. Clearing
    // a list that is already empty is no change and gives no events.
    collection->clearAssets();
    EXPECT_EQ(events.take(), (std::vector<Event>{{VectorBase::AboutToReset, 0}, {VectorBase::Reset, 0}}));
    collection->clearAssets();
    EXPECT_TRUE(events.take().empty());
    // Clearing never deletes the members' own references.
    ASSERT_NE(moss->ownReference(), nullptr);
    EXPECT_EQ(library.service().getAsset(moss->ownReference()), moss);
}

// Covers a member whose asset, and with it the asset's own reference, is destroyed while the
// collection still lists it. The entry must stay readable by id, survive an update and be
// removable.
TEST(CollectionControl, ADeletedTemporaryMemberLeavesAReadableMember)
{
    ProcessLibrary library;
    CollectionAsset* collection = library.collection("shelf");
    SwatchAsset* moss = library.insert("moss");
    // A temporary asset's reference goes with the asset.
    Tev::Assets::Asset* draft = library.service().createTemporaryCopy(library.insert("brick"));
    const QByteArray draftId = idOf(draft);
    Control::addAsset(collection, draft->ownReference());
    Control::addAsset(collection, moss->ownReference());
    // Fills the dependencies while the draft still exists, so that they too have an entry for it
    // when it is destroyed.
    collection->updateDependencies();
    // A QPointer becomes null when its object is destroyed, so the assertion below proves that the
    // draft is really gone before the list is read.
    QPointer<Tev::Assets::Asset> gone(draft);
    library.service().deleteAsset(draft);
    // No event loop runs in the test, so deferred deletions are delivered by hand. Without this,
    // an object released through deleteLater would still be alive in the checks that follow.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(gone.isNull());

    EXPECT_EQ(memberIds(collection), (QList<QByteArray>{draftId, idOf(moss)}));
    EXPECT_EQ(collection->dependencies[0]->id(), draftId);
    // The draft can no longer be looked up, yet the update keeps its entry and its place: a member
    // that cannot be resolved is not treated as outdated.
    Control::updateToUpToDateAssets(collection, true);
    EXPECT_EQ(memberIds(collection), (QList<QByteArray>{draftId, idOf(moss)}));
    // A reference built from the bare id is enough for the removal, which matches ids and needs no
    // living asset.
    AssetReference byId(draftId, QString(), AssetReference::Scope::Temporary);
    Control::removeAsset(collection, &byId);
    EXPECT_EQ(memberIds(collection), (QList<QByteArray>{idOf(moss)}));
}

// Two effects of removeAsset that its name does not tell: it empties a collection handed to it
// even when that collection is no member, and it takes away one occurrence of an id, not all of
// them.
TEST(CollectionControl, RemovingACollectionEmptiesItAndOnlyTheFirstOccurrenceGoes)
{
    ProcessLibrary library;
    CollectionAsset* shelf = library.collection("shelf");
    CollectionAsset* outsider = library.collection("outsider");
    SwatchAsset* brick = library.insert("brick");
    SwatchAsset* moss = library.insert("moss");
    Control::addAsset(outsider, brick->ownReference());

    // Not a member of the shelf, yet emptied.
    Control::removeAsset(shelf, outsider->ownReference());
    EXPECT_EQ(outsider->assetCount(), 0);

    // A document may hold an id twice; a removal takes the first one.
    shelf->collectionAssetAssets.append(brick->ownReference());
    // Appending to the field directly goes past the duplicate check of addAsset, which would
    // refuse the second brick. The list becomes [brick, moss, brick] and the removal leaves [moss,
    // brick].
    shelf->collectionAssetAssets.append(moss->ownReference());
    shelf->collectionAssetAssets.append(brick->ownReference());
    Control::removeAsset(shelf, brick->ownReference());
    EXPECT_EQ(memberIds(shelf), (QList<QByteArray>{idOf(moss), idOf(brick)}));
}

// Each way of editing has to throw on a read-only list and leave its content as it was, so a
// caller never ends up with half an edit.
TEST(CollectionControl, AReadOnlyMemberListRefusesEveryEdit)
{
    ProcessLibrary library;
    CollectionAsset* collection = library.collection("locked");
    SwatchAsset* brick = library.insert("brick");
    SwatchAsset* moss = library.insert("moss");
    Control::addAsset(collection, brick->ownReference());
    // The option is pushed after brick was added, since addAsset would throw otherwise, and popped
    // at the end to make the list writable again before the library is torn down.
    collection->collectionAssetAssets.pushOptions(Tev::Data::SerializableFieldBase::ReadOnly);

    EXPECT_ANY_THROW(Control::addAsset(collection, moss->ownReference()));
    EXPECT_ANY_THROW(Control::insertAssetAt(collection, 0, moss->ownReference()));
    EXPECT_ANY_THROW(Control::removeAsset(collection, brick->ownReference()));
    // Moss is no member, yet the call throws as well: the refusal does not depend on whether there
    // would have been anything to remove.
    EXPECT_ANY_THROW(Control::removeAsset(collection, moss->ownReference()));
    EXPECT_ANY_THROW(Control::removeAssetAt(collection, 0));
    EXPECT_ANY_THROW(collection->clearAssets());
    EXPECT_EQ(memberIds(collection), (QList<QByteArray>{idOf(brick)}));
    collection->collectionAssetAssets.popOptions();
}

// The tree is root [ice, walls [brick, stone [slate]]]. Its depth separates the queries: the
// sub-collection lookups see direct members, the index pair looks one level further down, and the
// parent search goes to any depth.
TEST(CollectionControl, QueriesFindMembersSubCollectionsAndParents)
{
    ProcessLibrary library;
    CollectionAsset* root = library.collection("root");
    CollectionAsset* walls = library.collection("walls");
    CollectionAsset* stone = library.collection("stone");
    SwatchAsset* brick = library.insert("brick");
    SwatchAsset* slate = library.insert("slate");
    SwatchAsset* ice = library.insert("ice");
    Control::addAsset(root, ice->ownReference());
    Control::addAsset(root, walls->ownReference());
    Control::addAsset(walls, brick->ownReference());
    Control::addAsset(walls, stone->ownReference());
    Control::addAsset(stone, slate->ownReference());

    // The lookup by name is case sensitive, does not descend (stone sits inside walls) and skips
    // members that are no collections, such as ice.
    EXPECT_EQ(Control::getSubCollection(root, "walls"), walls);
    EXPECT_EQ(Control::getSubCollection(root, "Walls"), nullptr);
    EXPECT_EQ(Control::getSubCollection(root, "stone"), nullptr);
    EXPECT_EQ(Control::getSubCollection(root, "ice"), nullptr);
    EXPECT_EQ(Control::getSubCollectionById(root, idOf(walls)), walls);
    EXPECT_EQ(Control::getSubCollectionById(root, idOf(ice)), nullptr);

    // The first number is the place of walls among all members of root, where ice takes 0; the
    // second is the place of stone inside walls. A direct member of root such as ice, or one two
    // levels down such as slate, gives -1 for both.
    EXPECT_EQ(Control::getSubCollectionAndAssetIndex(root, stone->ownReference()), qMakePair(1, 1));
    EXPECT_EQ(Control::getSubCollectionAndAssetIndex(root, ice->ownReference()), qMakePair(-1, -1));
    EXPECT_EQ(Control::getSubCollectionAndAssetIndex(root, slate->ownReference()), qMakePair(-1, -1));

    // The search includes the starting collection itself, so a direct member answers root, and it
    // returns the collection that lists the asset, not the branch it was found in: slate gives
    // stone, not walls.
    EXPECT_EQ(Control::getParentCollection(ice->ownReference(), root), root);
    EXPECT_EQ(Control::getParentCollection(brick->ownReference(), root), walls);
    EXPECT_EQ(Control::getParentCollection(slate->ownReference(), root), stone);
    EXPECT_EQ(Control::getParentCollection(library.insert("coal")->ownReference(), root), nullptr);

    AssetsLogCapture log;
    // A null entry can enter through the field. Brick is no direct member of root, so the scan
    // runs to the end and meets the null, which it reports once before answering -1.
    root->collectionAssetAssets.append(nullptr);
    EXPECT_EQ(Control::getAssetIndex(root, brick->ownReference()), -1);
    EXPECT_EQ(log.count("Tev::Assets::CollectionControl::getAssetIndex(): there should be no null asset "
                        "references in a collection"),
              1);
}

// The status tells how the result came about: 0 when there is none, 1 when it already was a
// member, 2 when an existing asset was found by id and added, 3 when a new collection was made.
TEST(CollectionControl, SubCollectionsAreFoundOrMadeWithTheirStatus)
{
    ProcessLibrary library;
    CollectionAsset* root = library.collection("root");
    // Starts at a value the function does not report in these cases, so a call that forgot to
    // write the status would be noticed.
    int status = -1;
    CollectionAsset* made = Control::getOrCreateSubCollection(root, "rocks", &status);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(made->name.value(), "rocks");
    EXPECT_TRUE(made->ownReference()->isPersistent());
    EXPECT_EQ(Control::getOrCreateSubCollection(root, "rocks", &status), made);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(root->assetCount(), 1);

    CollectionAsset* elsewhere = library.collection("old name");
    // With an id given, the id decides and the name is just a name for a collection yet to be
    // made. The collection found keeps "old name", and asking again finds it as a member, hence 2
    // first and 1 afterwards.
    EXPECT_EQ(Control::getOrCreateSubCollection(root, "new name", idOf(elsewhere), &status), elsewhere);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(elsewhere->name.value(), "old name");
    EXPECT_EQ(Control::getOrCreateSubCollection(root, "new name", idOf(elsewhere), &status), elsewhere);
    EXPECT_EQ(status, 1);

    // An id that nothing carries yet becomes the id of the new collection, and here the name is
    // used.
    CollectionAsset* byId = Control::getOrCreateSubCollection(root, "fresh", QByteArray("collection://fresh"), &status);
    ASSERT_NE(byId, nullptr);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(idOf(byId), QByteArray("collection://fresh"));
    EXPECT_EQ(byId->name.value(), "fresh");

    // The id of an asset that is no collection: nothing is appended.
    SwatchAsset* brick = library.insert("brick");
    EXPECT_EQ(Control::getOrCreateSubCollection(root, "brick", idOf(brick), &status), nullptr);
    EXPECT_EQ(status, 0);
    // The three members are rocks, the collection found by id, and fresh; the refused brick left
    // no entry.
    EXPECT_EQ(root->assetCount(), 3);

    // A collection no database owns.
    CollectionAsset loose;
    EXPECT_EQ(Control::getOrCreateSubCollection(&loose, "any", &status), nullptr);
    EXPECT_EQ(status, 0);
    // Set back to -1 because the previous call left 0, which would hide it if this overload did
    // not write the status.
    status = -1;
    EXPECT_EQ(Control::getOrCreateSubCollection(&loose, "any", QByteArray("x"), &status), nullptr);
    EXPECT_EQ(status, 0);

    // By parent id: the parent collection is made on demand too.
    CollectionAsset* child = Control::getOrCreateSubCollection(QByteArray("collection://parent"), "child");
    ASSERT_NE(child, nullptr);
    CollectionAsset* parent = library.service().getCollectionAsset("collection://parent");
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(memberIds(parent), (QList<QByteArray>{idOf(child)}));
}

// A well-known collection is made on the first request, and later requests return the same object.
// The same holds for the first collection inside it: making sure of it twice leaves one member.
TEST(CollectionControl, WellKnownCollectionsAndTheFirstCollection)
{
    ProcessLibrary library;
    CollectionAsset* projects = library.service().getCollectionAsset("collection://crucivelProjects");
    ASSERT_NE(projects, nullptr);
    EXPECT_EQ(library.service().getCollectionAsset("collection://crucivelProjects"), projects);
    SwatchAsset* brick = library.insert("brick");
    using BadType = Tev::Exception::Exception<1, Tev::Exception::ParameterException>;
    // Asking for a collection by the id of another kind of asset throws here, whereas
    // getOrCreateSubCollection answers the same mistake with null and status 0.
    EXPECT_THROW(library.service().getCollectionAsset(idOf(brick)), BadType);

    Control::ensureFirstCollection(projects);
    ASSERT_EQ(projects->assetCount(), 1);
    CollectionAsset* first = Control::getSubCollection(projects, "My First Collection");
    ASSERT_NE(first, nullptr);
    Control::ensureFirstCollection(projects);
    EXPECT_EQ(projects->assetCount(), 1);
}

// Provides a with a2 as its newer version and b without one. The tests fill the collection in
// different orders and check what an update makes of each.
class UpToDateMembers : public ::testing::Test {
protected:
    void SetUp() override
    {
        a = library.insert("brick");
        b = library.insert("moss");
        a2 = library.insert("slate");
        a->nextVersion = a2->ownReference()->cloneReference(a);
        collection = library.collection("versions");
    }
    // Appends to the field directly, so a test can list the same asset twice, which the edits of
    // CollectionControl would refuse. No check is made on the members.
    void fill(const QList<Tev::Assets::Asset*>& members)
    {
        for (Tev::Assets::Asset* member : members)
            collection->collectionAssetAssets.append(member->ownReference());
    }

    ProcessLibrary library;
    SwatchAsset* a = nullptr;
    SwatchAsset* b = nullptr;
    SwatchAsset* a2 = nullptr;
    CollectionAsset* collection = nullptr;
};

// [a, b] becomes [a2, b] with a single Changed event at index 0. Removing and inserting again
// would give the same list, but listeners would lose and rebuild the entry.
TEST_F(UpToDateMembers, AnOutdatedMemberIsReplacedInPlace)
{
    fill({a, b});
    MemberEvents events(collection);
    Control::updateToUpToDateAssets(collection, false);
    EXPECT_EQ(memberIds(collection), (QList<QByteArray>{idOf(a2), idOf(b)}));
    EXPECT_EQ(events.take(), (std::vector<Event>{{VectorBase::Changed, 0}}));
}

// In [a, b, a2] replacing a would list a2 twice, so the entry of a is removed and the existing a2
// stays where it is: [b, a2], announced as a removal at 0 and not as a change.
TEST_F(UpToDateMembers, AnOutdatedMemberWhoseNewerVersionIsPresentGoes)
{
    fill({a, b, a2});
    MemberEvents events(collection);
    Control::updateToUpToDateAssets(collection, false);
    EXPECT_EQ(memberIds(collection), (QList<QByteArray>{idOf(b), idOf(a2)}));
    EXPECT_EQ(events.take(), (std::vector<Event>{{VectorBase::AboutToRemove, 0}, {VectorBase::Removed, 0}}));
}

TEST_F(UpToDateMembers, DuplicatesKeepTheirFirstOccurrence)
{
    // Takes away the newer version so that the update has nothing to replace; what remains to be
    // seen is that [a, b, a] is reduced to [a, b].
    a->nextVersion = nullptr;
    fill({a, b, a});
    Control::updateToUpToDateAssets(collection, false);
    EXPECT_EQ(memberIds(collection), (QList<QByteArray>{idOf(a), idOf(b)}));
}

// The list is [sub [a], b, collection]. The walk has to reach a inside sub and must not enter the
// collection again through its own entry, or it would never end.
TEST_F(UpToDateMembers, RecursionReachesSubCollectionsAndACycleIsWalkedOnce)
{
    CollectionAsset* sub = library.collection("sub");
    sub->collectionAssetAssets.append(a->ownReference());
    fill({sub, b});
    // The collection contains itself.
    collection->collectionAssetAssets.append(collection->ownReference());
    AssetsLogCapture log;
    Control::updateToUpToDateAssets(collection, true);
    EXPECT_EQ(memberIds(sub), (QList<QByteArray>{idOf(a2)}));
    // The entry naming the collection itself is still there: an update reports the loop but does
    // not cut it, which is left to removeCycles.
    EXPECT_EQ(memberIds(collection), (QList<QByteArray>{idOf(sub), idOf(b), idOf(collection)}));
    int warnings = 0;
    for (const auto& line : log.lines())
        warnings += line.message.find("contains itself") != std::string::npos ? 1 : 0;
    EXPECT_EQ(warnings, 1);

    // A parent search in the looping tree ends too.
    EXPECT_EQ(Control::getParentCollection(library.insert("coal")->ownReference(), collection), nullptr);
}

// Checks several small contracts of the type at once: type names and kinds, the debug line,
// dependencies in member order, and the default for the author field.
TEST(CollectionAsset, IdentityDefaultsDependenciesAndDebugLine)
{
    ProcessLibrary library;
    CollectionAsset* collection = library.collection("shelf");
    EXPECT_EQ(collection->assetTypeName(), "Tev::Assets::CollectionAsset");
    EXPECT_EQ(collection->assetKind(), "collection");
    LinkedCollectionAsset linked;
    EXPECT_EQ(linked.assetTypeName(), "Tev::Assets::LinkedCollectionAsset");
    // The linked collection has a type name of its own but shares the kind, so code that tells
    // assets apart by kind sees both as collections.
    EXPECT_EQ(linked.assetKind(), "collection");

    QList<QByteArray> ids;
    for (const char* name : {"brick", "moss", "ice"}) {
        SwatchAsset* swatch = library.insert(name);
        Control::addAsset(collection, swatch->ownReference());
        ids << idOf(swatch);
    }
    EXPECT_EQ(collection->debugInfo(), QStringList{"numAssets=3"});
    collection->updateDependencies();
    QList<QByteArray> dependencyIds;
    for (const AssetReference* dependency : collection->dependencies)
        dependencyIds << dependency->id();
    EXPECT_EQ(dependencyIds, ids);

    // The default author is read from USER, so the variable gets a value that the checks can
    // recognise.
    qputenv("USER", "tester-of-collections");
    Tev::Assets::MetaData metaData;
    metaData.items.append(new Tev::Assets::MetaDataItem("Author", Tev::Assets::MetaDataItem::Type::String, &metaData));
    // The result says whether anything was filled in: true for the empty item, false on the second
    // call, when the value is already there.
    EXPECT_TRUE(collection->fillDefaultMetaData(metaData));
    EXPECT_EQ(metaData.getItem("Author")->value.value().toString(), "tester-of-collections");
    EXPECT_FALSE(collection->fillDefaultMetaData(metaData));
    // A value marked as modified by the user has to stay, even though it differs from the default.
    metaData.getItem("Author")->value = QVariant(QStringLiteral("Someone"));
    metaData.getItem("Author")->modifiedByUser = true;
    EXPECT_FALSE(collection->fillDefaultMetaData(metaData));
    EXPECT_EQ(metaData.getItem("Author")->value.value().toString(), "Someone");
}

// Writes a linked collection with one library and reads it back with another on the same folder,
// so the members and the extra fields must have gone through the file.
TEST(CollectionAsset, MembersAndLinkedFieldsSurviveTheDatabaseFile)
{
    // Declared first so that the folder outlives both libraries and is still there when the second
    // one opens it.
    Tev::AssetsTest::ScopedDataFolder folder;
    QByteArray shelfId;
    QList<QByteArray> ids;
    {
        Tev::AssetsTest::SwatchLibrary library(true);
        auto* shelf = qobject_cast<LinkedCollectionAsset*>(
            library.service().createAsset(QByteArray(), LinkedCollectionAsset::typeName()));
        shelf->name = "linked";
        shelf->folderUrl = QUrl::fromLocalFile(folder.path());
        shelf->recursive = true;
        shelf->filter = "filter";
        library.service().insertAsset(shelf);
        for (const char* name : {"brick", "moss"})
            Control::addAsset(shelf, library.insert(name)->ownReference());
        // The ids are copied out because shelf belongs to this library and must not be touched
        // once the scope has ended.
        shelfId = idOf(shelf);
        ids = memberIds(shelf);
        library.service().close();
    }
    Tev::AssetsTest::SwatchLibrary reloaded(true);
    auto* shelf = qobject_cast<LinkedCollectionAsset*>(reloaded.service().getAssetById(shelfId));
    ASSERT_NE(shelf, nullptr);
    EXPECT_EQ(memberIds(shelf), ids);
    EXPECT_EQ(shelf->folderUrl.value(), QUrl::fromLocalFile(folder.path()));
    EXPECT_TRUE(shelf->recursive.value());
    EXPECT_EQ(shelf->filter.value(), "filter");
    // Matching ids alone would not show that the members came back as assets, so each reference is
    // resolved as well.
    for (const AssetReference* member : shelf->collectionAssetAssets)
        EXPECT_NE(reloaded.service().getAsset(member), nullptr);
    reloaded.service().close();
}

// --- the board ---------------------------------------------------------------

constexpr int thumbnailSize = 16;

// The hue moves by 47 degrees for each cell: 0, 47, 94, 141, 188, 235, 282 for the cells 0 to 6.
// Neighbouring colours differ by far more than near() tolerates, so two swapped thumbnails are
// noticed.
QColor cellColour(int i)
{
    return QColor::fromHsv((i * 47) % 360, 220, 230);
}

// Draws in RGB32 and converts afterwards if another format is wanted. The assertion inside ends
// this helper alone; the calling test goes on with a recorded failure.
void writeThumbnail(const Tev::Assets::Asset* asset, const QColor& colour, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(thumbnailSize, thumbnailSize, QImage::Format_RGB32);
    image.fill(colour);
    if (format != QImage::Format_RGB32)
        image = image.convertToFormat(format);
    // Saving an image does not create directories, so the folder of the thumbnail is made first.
    QDir().mkpath(QFileInfo(asset->thumbnailFilePath()).absolutePath());
    ASSERT_TRUE(image.save(asset->thumbnailFilePath(), "png"));
}

// JPEG is lossy, so colours are compared with a tolerance for each channel: a difference of 23
// passes, one of 24 does not.
bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24
           && std::abs(a.blue() - b.blue()) < 24;
}

// Samples the middle of a cell, away from the edges where JPEG compression mixes neighbouring
// colours. Cell 4 of a board with 3 columns is in column 1, row 1, and is read at pixel (24, 24).
QColor cellCentre(const QImage& board, int cell, int columns)
{
    return board.pixelColor((cell % columns) * thumbnailSize + thumbnailSize / 2,
                            (cell / columns) * thumbnailSize + thumbnailSize / 2);
}

// A number of members and the grid expected for it.
struct BoardCase {
    int members;
    int columns;
    int rows;
};

class CollectionBoard : public ::testing::TestWithParam<BoardCase> {};

// Exports a board of coloured thumbnails and reads it back: the size gives the grid, the centres
// of the cells give the order, and cells beyond the last member have to be black.
TEST_P(CollectionBoard, ThumbnailsFillTheGridInMemberOrder)
{
    const BoardCase grid = GetParam();
    ProcessLibrary library;
    CollectionAsset* collection = library.collection("board");
    // There are seven names and the loop indexes them by member number, so a larger BoardCase
    // needs more names here.
    const QStringList swatches{"brick", "moss", "slate", "sand", "rust", "ice", "coal"};
    for (int i = 0; i < grid.members; ++i) {
        SwatchAsset* swatch = library.insert(swatches[i]);
        writeThumbnail(swatch, cellColour(i));
        Control::addAsset(collection, swatch->ownReference());
    }
    const QString file = QDir(library.path()).filePath("board.jpg");
    Control::exportCollectionBoard(collection, QUrl::fromLocalFile(file));

    QImageReader reader(file);
    EXPECT_EQ(reader.format(), "jpeg");
    const QImage board = reader.read();
    ASSERT_FALSE(board.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(board.size(), QSize(grid.columns * thumbnailSize, grid.rows * thumbnailSize));
    for (int i = 0; i < grid.members; ++i)
        EXPECT_TRUE(near(cellCentre(board, i, grid.columns), cellColour(i))) << "cell " << i;
    // With 5 members on a grid of 3 by 2 this checks cell 5; with 7 members on 3 by 3 it checks
    // the cells 7 and 8.
    for (int i = grid.members; i < grid.columns * grid.rows; ++i)
        EXPECT_TRUE(near(cellCentre(board, i, grid.columns), Qt::black)) << "empty cell " << i;
}

// The expected grids have as many columns as the square root of the member count rounded up, and
// as many rows as those columns need: 5 members give 3 columns and 2 rows, 7 give 3 and 3.
INSTANTIATE_TEST_SUITE_P(Grids, CollectionBoard,
                         ::testing::Values(BoardCase{2, 2, 1}, BoardCase{4, 2, 2}, BoardCase{5, 3, 2},
                                           BoardCase{7, 3, 3}));

// Four members go through the export with no thumbnails, then with one missing, one unreadable and
// two good ones. The later parts cover a target that is a link and a collection without members.
TEST(CollectionBoardFile, MissingThumbnailsTakeNoCellBeforeTheFirstAndABlackCellAfter)
{
    ProcessLibrary library;
    CollectionAsset* collection = library.collection("board");
    SwatchAsset* without = library.insert("brick");
    SwatchAsset* first = library.insert("moss");
    SwatchAsset* damaged = library.insert("slate");
    SwatchAsset* palette = library.insert("sand");
    for (SwatchAsset* member : {without, first, damaged, palette})
        Control::addAsset(collection, member->ownReference());
    const QString file = QDir(library.path()).filePath("board.jpg");

    // No thumbnail loads: nothing is written.
    Control::exportCollectionBoard(collection, QUrl::fromLocalFile(file));
    EXPECT_FALSE(QFileInfo::exists(file));

    // The first thumbnail has a palette: the board is still one a painter can paint on.
    writeThumbnail(first, Qt::red, QImage::Format_Indexed8);
    // The file exists and starts like a PNG but holds no image, so this member fails at loading
    // and not at the search for a file.
    Tev::AssetsTest::writeFile(damaged->thumbnailFilePath(), QByteArray("\x89PNG\r\n\x1a\n broken", 16));
    writeThumbnail(palette, Qt::blue);
    Control::exportCollectionBoard(collection, QUrl::fromLocalFile(file));
    const QImage board(file);
    ASSERT_FALSE(board.isNull());
    // Four members: a 2 x 2 grid, filled from the first loadable thumbnail on.
    EXPECT_EQ(board.size(), QSize(2 * thumbnailSize, 2 * thumbnailSize));
    // The member without a file comes before the first loadable one and takes no cell, so red is
    // in cell 0. The damaged one comes after it and leaves cell 1 black, blue follows in cell 2,
    // and cell 3 stays over because the grid is sized for all four members.
    EXPECT_TRUE(near(cellCentre(board, 0, 2), Qt::red));
    EXPECT_TRUE(near(cellCentre(board, 1, 2), Qt::black));
    EXPECT_TRUE(near(cellCentre(board, 2, 2), Qt::blue));
    EXPECT_TRUE(near(cellCentre(board, 3, 2), Qt::black));

    // A link at the name is refused, never written through.
    const QString victim = QDir(library.path()).filePath("victim");
    Tev::AssetsTest::writeFile(victim, "kept");
    const QString linked = QDir(library.path()).filePath("linked.jpg");
    ASSERT_TRUE(QFile::link(victim, linked));
    Control::exportCollectionBoard(collection, QUrl::fromLocalFile(linked));
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("kept"));
    // The link itself must also still be there: replacing it with a regular file would leave the
    // victim intact but would not be a refusal.
    EXPECT_TRUE(QFileInfo(linked).isSymLink());

    CollectionAsset* empty = library.collection("empty");
    const QString emptyFile = QDir(library.path()).filePath("empty.jpg");
    Control::exportCollectionBoard(empty, QUrl::fromLocalFile(emptyFile));
    EXPECT_FALSE(QFileInfo::exists(emptyFile));
}

} // namespace

// Counts the lines that contain the text anywhere, a line with several occurrences counting once.
// It serves messages whose beginning varies with the collections involved.
int linesContaining(const AssetsLogCapture& log, const std::string& text)
{
    int found = 0;
    for (const auto& line : log.lines())
        found += line.message.find(text) != std::string::npos ? 1 : 0;
    return found;
}

// Collections that would contain each other are refused when the member is
// added; loops already stored (older libraries, edited files) are cut by
// `removeCycles`, and every walk over members or dependencies ends.
TEST(CollectionCycles, AMemberThatWouldContainItsCollectionIsRefused)
{
    ProcessLibrary library;
    CollectionAsset* outer = library.collection("outer");
    CollectionAsset* middle = library.collection("middle");
    CollectionAsset* inner = library.collection("inner");
    SwatchAsset* brick = library.insert("brick");
    // Builds outer [middle [inner [brick]]], so inner can be reached from both of the others.
    Control::addAsset(outer, middle->ownReference());
    Control::addAsset(middle, inner->ownReference());
    Control::addAsset(inner, brick->ownReference());

    AssetsLogCapture log;
    // The question is whether the collection can be reached from the candidate member. Outer
    // reaches inner through middle, and a collection trivially reaches itself; inner does not
    // reach outer, so the third call answers false.
    EXPECT_TRUE(Control::wouldContainItself(inner, outer->ownReference()));
    EXPECT_TRUE(Control::wouldContainItself(inner, inner->ownReference()));
    EXPECT_FALSE(Control::wouldContainItself(outer, inner->ownReference()));
    Control::addAsset(inner, outer->ownReference());
    Control::insertAssetAt(inner, 0, middle->ownReference());
    Control::addAsset(inner, inner->ownReference());
    int status = -1;
    // The id names an existing collection, which would normally be added with status 2. Here the
    // addition is refused, so the caller gets null and 0 instead of a collection that is no
    // member.
    EXPECT_EQ(Control::getOrCreateSubCollection(middle, "outer", idOf(outer), &status), nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(memberIds(inner), (QList<QByteArray>{idOf(brick)}));
    EXPECT_EQ(memberIds(middle), (QList<QByteArray>{idOf(inner)}));
    // Three direct edits and the one through getOrCreateSubCollection make four refusals. The
    // questions asked above are covered by the same capture and log no refusal.
    EXPECT_EQ(linesContaining(log, "adding it would make the collection contain itself"), 4);

    // A collection reached along two paths is no cycle.
    Control::addAsset(outer, inner->ownReference());
    EXPECT_EQ(memberIds(outer), (QList<QByteArray>{idOf(middle), idOf(inner)}));
}

TEST(CollectionCycles, StoredLoopsAreCutAndWalksOverThemEnd)
{
    ProcessLibrary library;
    CollectionAsset* first = library.collection("first");
    CollectionAsset* second = library.collection("second");
    SwatchAsset* brick = library.insert("brick");
    SwatchAsset* slate = library.insert("slate");
    brick->nextVersion = slate->ownReference()->cloneReference(brick);
    // As a document read from disk can hold them: each contains the other.
    first->collectionAssetAssets.append(second->ownReference());
    first->collectionAssetAssets.append(brick->ownReference());
    second->collectionAssetAssets.append(first->ownReference());
    second->collectionAssetAssets.append(brick->ownReference());

    // Starting at first, the walk goes into second and meets first again. Both lists still get
    // slate for brick, so stopping at the loop must not skip the remaining members.
    Control::updateToUpToDateAssets(first, true);
    EXPECT_EQ(memberIds(first), (QList<QByteArray>{idOf(second), idOf(slate)}));
    EXPECT_EQ(memberIds(second), (QList<QByteArray>{idOf(first), idOf(slate)}));

    // Dependencies naming each other: the newest version is still found.
    first->dependencies.append(second->ownReference()->cloneReference(first));
    second->dependencies.append(first->ownReference()->cloneReference(second));
    EXPECT_EQ(library.service().getUpToDateAsset(first), first);

    AssetsLogCapture log;
    // The walk starts at second, enters first and finds second listed there, yet the entry cut is
    // the one in second that leads to first. First keeps its member, and a further call starting
    // there finds no loop left.
    EXPECT_EQ(Control::removeCycles(second), 1);
    EXPECT_EQ(memberIds(second), (QList<QByteArray>{idOf(slate)}));
    EXPECT_EQ(Control::removeCycles(first), 0);
    EXPECT_EQ(linesContaining(log, "contains the collection, it is removed"), 1);
}

namespace {

// A library document holding the collections a shape makes, read by a fresh
// service: the ids of each collection's members once read, by name.
struct ReadLibrary {
    // Lets the callback build collections through the function it is given, writes them to the
    // database file and loads that file with a service of its own. The writer is gone before the
    // load, so the results come from the file.
    explicit ReadLibrary(const std::function<void(const std::function<CollectionAsset*(const QString&)>&)>& shape)
    {
        {
            Tev::Assets::AssetDatabaseService writer(false);
            writer.load();
            shape([&writer](const QString& name) {
                // The name also serves as the id, which lets members() look a collection up by
                // name and lets the checks spell member ids as plain names.
                auto* made = qobject_cast<CollectionAsset*>(
                    writer.createAsset(name.toUtf8(), CollectionAsset::typeName()));
                made->name = name;
                writer.insertAsset(made);
                return made;
            });
            Tev::Assets::writeDatabaseFile(*writer.getDatabase(), QUrl::fromLocalFile(folder.databasePath()));
        }
        // Started after writing, so the cuts counted are those made while loading.
        AssetsLogCapture log;
        EXPECT_TRUE(service.load());
        for (const auto& line : log.lines()) {
            if (line.message.find("contains the collection, it is removed") != std::string::npos)
                ++cuts;
        }
    }
    // Returns a marker for a collection that is not found, so that a lost collection is not
    // mistaken for one whose members were all cut.
    QList<QByteArray> members(const char* name)
    {
        auto* collection = qobject_cast<CollectionAsset*>(service.getAssetById(QByteArray(name)));
        return collection ? memberIds(collection) : QList<QByteArray>{"<none>"};
    }

    // Declared before the service, so the folder exists when the service is constructed and
    // remains until after its destruction.
    Tev::AssetsTest::ScopedDataFolder folder;
    Tev::Assets::AssetDatabaseService service{true};
    int cuts = 0;
};

void list(CollectionAsset* collection, CollectionAsset* member)
{
    // Past the edits' refusal, as a document edited by hand holds it.
    collection->collectionAssetAssets.append(member->ownReference());
}

} // namespace

// A library read from disk has its loops cut before anything walks it, each
// at the member that leads back up towards the collections nobody lists.
TEST(CollectionCycles, ALibraryReadFromDiskHasItsLoopsCut)
{
    // The file holds workspace [first [first]]. The entry of first in itself is cut, while the one
    // in workspace stays.
    ReadLibrary self([](const auto& make) {
        CollectionAsset* first = make("first");
        list(make("workspace"), first);
        list(first, first);
    });
    EXPECT_EQ(self.members("workspace"), (QList<QByteArray>{"first"}));
    EXPECT_EQ(self.members("first"), QList<QByteArray>{});
    EXPECT_EQ(self.cuts, 1);

    // The walk from the unlisted root enters a, b and c in turn.
    ReadLibrary circle([](const auto& make) {
        // The collections are made in the order c, b, a, so c is not entered first by virtue of
        // the walk's starting point being right. Beginning at c would cut the entry of c in b;
        // beginning at the unlisted workspace cuts the entry of a in c, as expected below.
        CollectionAsset* c = make("c");
        CollectionAsset* b = make("b");
        CollectionAsset* a = make("a");
        list(b, c);
        list(a, b);
        list(c, a);
        list(make("workspace"), a);
    });
    EXPECT_EQ(circle.members("a"), (QList<QByteArray>{"b"}));
    EXPECT_EQ(circle.members("b"), (QList<QByteArray>{"c"}));
    EXPECT_EQ(circle.members("c"), QList<QByteArray>{});
    EXPECT_EQ(circle.cuts, 1);

    // Nobody outside the circle lists it: the first in the document starts.
    ReadLibrary closed([](const auto& make) {
        // Starting at a, the walk enters b, whose two entries, a and b itself, both lead back to a
        // collection being walked. That makes two cuts and leaves b empty, while a keeps b.
        CollectionAsset* a = make("a");
        CollectionAsset* b = make("b");
        list(a, b);
        list(b, a);
        list(b, b);
    });
    EXPECT_EQ(closed.members("a"), (QList<QByteArray>{"b"}));
    EXPECT_EQ(closed.members("b"), QList<QByteArray>{});
    EXPECT_EQ(closed.cuts, 2);

    // A chain 20,000 deep is no loop: read whole, and walked to its end.
    ReadLibrary chain([](const auto& make) {
        CollectionAsset* link = make("link0");
        list(make("workspace"), link);
        // Links each collection to the next, from link0 to link19999. At this depth, a walk that
        // takes a call frame for each level could run out of stack.
        for (int i = 1; i < 20000; ++i) {
            CollectionAsset* next = make(QStringLiteral("link%1").arg(i));
            list(link, next);
            link = next;
        }
    });
    EXPECT_EQ(chain.cuts, 0);
    EXPECT_EQ(chain.members("link19998"), (QList<QByteArray>{"link19999"}));
    auto* workspace = qobject_cast<CollectionAsset*>(chain.service.getAssetById("workspace"));
    const Tev::Assets::Asset* last = chain.service.getAssetById("link19999");
    ASSERT_TRUE(workspace && last);
    // The last link has to be searched for through the whole chain, so this also shows that the
    // parent search copes with the depth.
    EXPECT_EQ(Control::getParentCollection(last->ownReference(), workspace),
              chain.service.getAssetById("link19998"));
}

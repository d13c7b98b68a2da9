// The collection tree model over collections of the process-wide database,
// checked by Qt's model tester while members are added, removed, cleared and
// replaced; the filter that keeps collections; a collection reached twice or
// containing itself.
#include "AssetsTestSupport.h"

#include "support/WarningCapture.h"

#include "assets/AssetDatabaseService.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"
#include "assets/collections/CollectionTreeModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <functional>

#include <memory>

namespace {

using Tev::Assets::AssetReference;
using Tev::Assets::CollectionAsset;
using Tev::Assets::CollectionTreeModel;
using Tev::Assets::CollectionTreeModelFilter;
using Tev::AssetsTest::AssetsLogCapture;
using Tev::AssetsTest::ProcessLibrary;
using Tev::AssetsTest::SwatchAsset;
namespace Control = Tev::Assets::CollectionControl;

// Gives null when the role holds no reference, so a missing value and a null reference look alike
// here; the tests check the validity of the data itself where that matters.
AssetReference* referenceIn(const QModelIndex& index, int role)
{
    return index.data(role).value<AssetReference*>();
}

// root [brick, walls [moss], floors []]
class CollectionTree : public ::testing::Test {
protected:
    // The members are in place before the root is set, so the model takes in the whole tree at
    // once. What the tests change afterwards has to reach it through the events of the member
    // lists.
    void SetUp() override
    {
        root = library.collection("root");
        walls = library.collection("walls");
        floors = library.collection("floors");
        brick = library.insert("brick");
        moss = library.insert("moss");
        Control::addAsset(root, brick->ownReference());
        Control::addAsset(root, walls->ownReference());
        Control::addAsset(root, floors->ownReference());
        Control::addAsset(walls, moss->ownReference());
        model.setRootCollection(root);
        filter.setSourceModel(&model);
    }

    // Qt's checks on the model and the filter for the whole test.
    void watchWithTester()
    {
        // In Warning mode a broken model rule becomes a Qt warning instead of ending the program.
        // The warnings member collects these, and TearDown fails the test if there are any.
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            &model, QAbstractItemModelTester::FailureReportingMode::Warning));
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            &filter, QAbstractItemModelTester::FailureReportingMode::Warning));
    }
    void TearDown() override
    {
        // The testers go first, so they no longer watch the model when the collected warnings are
        // judged.
        testers.clear();
        EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join('\n').toStdString();
        warnings.messages().clear();
    }
    // Asks for the index anew each time, because a QModelIndex must not be kept across changes to
    // the model.
    QModelIndex rootIndex() const { return model.index(0, 0); }

    // Members are destroyed in reverse order: testers, filter, model, library, and last the
    // warning capture. So the filter goes before its source model, and the model before the
    // library whose collections it shows.
    Tev::Test::WarningCapture warnings;
    ProcessLibrary library;
    CollectionAsset* root = nullptr;
    CollectionAsset* walls = nullptr;
    CollectionAsset* floors = nullptr;
    SwatchAsset* brick = nullptr;
    SwatchAsset* moss = nullptr;
    CollectionTreeModel model;
    CollectionTreeModelFilter filter;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

// The root is itself a row, the single one at the top level, and each member has a row below its
// collection, whatever its kind. Only the filter leaves out the rows that are no collections.
TEST_F(CollectionTree, RowsRolesAndParentsFollowTheTree)
{
    watchWithTester();
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.columnCount(), 1);
    const QModelIndex top = rootIndex();
    EXPECT_EQ(top.data().toString(), "root");
    EXPECT_EQ(model.rowCount(top), 3);
    EXPECT_FALSE(model.parent(top).isValid());
    EXPECT_EQ(referenceIn(top, CollectionTreeModel::AssetRef), root->ownReference());
    EXPECT_FALSE(top.data(CollectionTreeModel::ParentAssetRef).isValid());

    const QModelIndex brickRow = model.index(0, 0, top);
    const QModelIndex wallsRow = model.index(1, 0, top);
    // A swatch keeps its row so that row numbers match member indexes, but the row answers
    // nothing; this is what the filter can tell it apart by.
    EXPECT_FALSE(brickRow.data().isValid());
    EXPECT_FALSE(brickRow.data(CollectionTreeModel::AssetRef).isValid());
    EXPECT_FALSE(brickRow.data(CollectionTreeModel::ParentAssetRef).isValid());
    EXPECT_EQ(model.rowCount(brickRow), 0);
    EXPECT_EQ(wallsRow.data().toString(), "walls");
    EXPECT_EQ(referenceIn(wallsRow, CollectionTreeModel::ParentAssetRef), root->ownReference());
    EXPECT_EQ(model.parent(wallsRow), top);
    EXPECT_EQ(model.parent(brickRow), top);
    EXPECT_EQ(model.indexOfCollection(walls), wallsRow);
    EXPECT_EQ(model.indexOfCollection(root), top);
    EXPECT_EQ(model.rowCount(wallsRow), 1);
    EXPECT_EQ(model.parent(model.index(0, 0, wallsRow)), wallsRow);
    EXPECT_EQ(model.flags(wallsRow), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
    // Qt::UserRole is 256, so the two roles of the model follow directly above it.
    EXPECT_EQ(model.roleNames().value(257), "assetRefRole");
    EXPECT_EQ(model.roleNames().value(258), "parentAssetRefRole");
    EXPECT_EQ(model.roleNames().value(Qt::DisplayRole), "display");

    AssetsLogCapture log;
    // The root has the rows 0 to 2 and one column. Row 3 and column 1 are each just outside, and
    // each gives an invalid index and a log line.
    EXPECT_FALSE(model.index(3, 0, top).isValid());
    EXPECT_FALSE(model.index(0, 1, top).isValid());
    EXPECT_EQ(log.count("Invalid index"), 2);

    // Through the filter only the collections stay under the root.
    const QModelIndex filteredTop = filter.index(0, 0);
    // Brick is hidden, so walls moves from row 1 in the model to row 0 in the filter, and floors
    // from 2 to 1. Walls has no rows there, since moss is no collection.
    ASSERT_EQ(filter.rowCount(filteredTop), 2);
    EXPECT_EQ(filter.index(0, 0, filteredTop).data().toString(), "walls");
    EXPECT_EQ(filter.index(1, 0, filteredTop).data().toString(), "floors");
    EXPECT_EQ(filter.rowCount(filter.index(0, 0, filteredTop)), 0);
    EXPECT_EQ(filter.indexOfCollection(floors), filter.index(1, 0, filteredTop));
}

// A collection added below the root must be announced under the right parent, and from then on its
// own member list must be followed too.
TEST_F(CollectionTree, AddedCollectionsAnnounceTheirRowsAndBecomeReachable)
{
    watchWithTester();
    QSignalSpy aboutToInsert(&model, &QAbstractItemModel::rowsAboutToBeInserted);
    CollectionAsset* bricks = library.collection("bricks");
    Control::addAsset(walls, bricks->ownReference());
    ASSERT_EQ(aboutToInsert.count(), 1);
    // The arguments of the signal are the parent index and the first and last row. Walls held moss
    // already, so bricks arrives in row 1.
    EXPECT_EQ(aboutToInsert[0][0].value<QModelIndex>(), model.indexOfCollection(walls));
    EXPECT_EQ(aboutToInsert[0][1].toInt(), 1);

    // The new collection's own changes reach the model without a reset.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    Control::addAsset(bricks, library.insert("slate")->ownReference());
    Control::insertAssetAt(bricks, 0, library.insert("rust")->ownReference());
    // The three announcements are bricks in walls, slate in bricks, and rust in bricks. The last
    // was inserted in front of slate, hence row 0.
    ASSERT_EQ(aboutToInsert.count(), 3);
    EXPECT_EQ(aboutToInsert[2][0].value<QModelIndex>(), model.indexOfCollection(bricks));
    EXPECT_EQ(aboutToInsert[2][1].toInt(), 0);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(model.rowCount(model.indexOfCollection(bricks)), 2);
    EXPECT_EQ(filter.rowCount(filter.indexOfCollection(walls)), 1);
}

TEST_F(CollectionTree, RemovedCollectionsNoLongerReachTheModel)
{
    watchWithTester();
    CollectionAsset* bricks = library.collection("bricks");
    Control::addAsset(walls, bricks->ownReference());
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // Removes walls through the field and not with removeAsset, which would empty walls first.
    // Here bricks is still a member of walls, so the model has to let go of a whole branch.
    root->collectionAssetAssets.removeAt(1);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][0].value<QModelIndex>(), rootIndex());
    EXPECT_EQ(removed[0][1].toInt(), 1);
    EXPECT_FALSE(model.indexOfCollection(walls).isValid());
    EXPECT_FALSE(model.indexOfCollection(bricks).isValid());

    // Both collections still exist and can be changed, but they are no longer in the tree: their
    // changes must not announce rows under parents the model does not have.
    Control::addAsset(walls, library.insert("ice")->ownReference());
    Control::addAsset(bricks, library.insert("coal")->ownReference());
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(model.rowCount(rootIndex()), 2);
}

// The member list reports clearing as a reset, but the model turns it into a removal of the rows,
// so views keep their state everywhere else.
TEST_F(CollectionTree, EmptyingACollectionRemovesItsRowsAndKeepsItsOwn)
{
    watchWithTester();
    CollectionAsset* bricks = library.collection("bricks");
    Control::addAsset(walls, bricks->ownReference());
    QSignalSpy aboutToRemove(&model, &QAbstractItemModel::rowsAboutToBeRemoved);
    walls->clearAssets();
    ASSERT_EQ(aboutToRemove.count(), 1);
    EXPECT_EQ(aboutToRemove[0][0].value<QModelIndex>(), model.indexOfCollection(walls));
    // Walls held moss and bricks, so the rows 0 to 1 go in one announcement.
    EXPECT_EQ(aboutToRemove[0][1].toInt(), 0);
    EXPECT_EQ(aboutToRemove[0][2].toInt(), 1);
    EXPECT_EQ(model.rowCount(model.indexOfCollection(walls)), 0);
    EXPECT_EQ(model.rowCount(rootIndex()), 3);
    EXPECT_FALSE(model.indexOfCollection(bricks).isValid());

    // Removing a collection empties it first, then takes its row.
    Control::addAsset(floors, library.insert("sand")->ownReference());
    Control::removeAsset(root, floors->ownReference());
    EXPECT_EQ(model.rowCount(rootIndex()), 2);
    EXPECT_EQ(floors->assetCount(), 0);
}

// top [walls [shared [leaf]], floors [shared]]: shared is placed under
// walls, where it is met first. Taking away the other appearance leaves its
// rows alone; taking away its place moves it to the other parent, rows and
// all. Qt's tester watches every announcement.
TEST(CollectionTreeModelAlone, ACollectionMetTwiceKeepsItsRowsWhereItIsPlaced)
{
    // The collections an edit may touch, handed to it by each case.
    struct Tree {
        CollectionAsset* top;
        CollectionAsset* walls;
        CollectionAsset* floors;
    };
    // An edit, the text that names it in a failure, and the name of the collection under which
    // shared must be found afterwards.
    struct Case {
        const char* what;
        std::function<void(const Tree&)> edit;
        const char* parentAfter;
    };
    const std::vector<Case> cases = {
        {"floors removed from top", [](const Tree& t) { t.top->collectionAssetAssets.removeAt(1); }, "walls"},
        {"floors emptied", [](const Tree& t) { t.floors->clearAssets(); }, "walls"},
        {"walls removed from top", [](const Tree& t) { t.top->collectionAssetAssets.removeAt(0); }, "floors"},
        {"walls emptied", [](const Tree& t) { t.walls->clearAssets(); }, "floors"},
    };
    ProcessLibrary library;
    for (const Case& each : cases) {
        // The same checks run for each case, so a failure needs the name of the case to be
        // understood.
        SCOPED_TRACE(each.what);
        const Tree tree{library.collection("top"), library.collection("walls"), library.collection("floors")};
        CollectionAsset* shared = library.collection("shared");
        CollectionAsset* leaf = library.collection("leaf");
        Control::addAsset(tree.top, tree.walls->ownReference());
        Control::addAsset(tree.top, tree.floors->ownReference());
        Control::addAsset(tree.walls, shared->ownReference());
        Control::addAsset(tree.floors, shared->ownReference());
        Control::addAsset(shared, leaf->ownReference());
        CollectionTreeModel model;
        model.setRootCollection(tree.top);
        CollectionTreeModelFilter filter;
        filter.setSourceModel(&model);
        Tev::Test::WarningCapture warnings;
        {
            // The inner scope destroys both testers before the warnings are read, while the model
            // and the filter they watch are still alive.
            QAbstractItemModelTester modelTester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
            QAbstractItemModelTester filterTester(&filter, QAbstractItemModelTester::FailureReportingMode::Warning);
            ASSERT_EQ(model.parent(model.indexOfCollection(shared)).data().toString(), "walls");

            each.edit(tree);
            const QModelIndex sharedRow = model.indexOfCollection(shared);
            ASSERT_TRUE(sharedRow.isValid());
            EXPECT_EQ(model.parent(sharedRow).data().toString(), each.parentAfter);
            // The rows below shared have to come along when it is placed under another parent, and
            // leaf must name the new row as its parent.
            EXPECT_EQ(model.rowCount(sharedRow), 1);
            EXPECT_EQ(model.parent(model.indexOfCollection(leaf)), sharedRow);
            const QModelIndex filtered = filter.indexOfCollection(shared);
            ASSERT_EQ(filter.rowCount(filtered), 1);
            EXPECT_EQ(filter.index(0, 0, filtered).data().toString(), "leaf");

            // The leaf's own changes still reach the views.
            QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
            // The addition is a collection, so it passes the filter as well; a swatch would give a
            // row in the model alone.
            Control::addAsset(leaf, library.collection("slate")->ownReference());
            EXPECT_EQ(inserted.count(), 1);
            EXPECT_EQ(filter.rowCount(filter.indexOfCollection(leaf)), 1);
        }
        EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join('\n').toStdString();
    }
}

// An update that swaps a member for its newer version keeps the row and changes its data.
// Replacing a member collection is different, since the rows below it become others.
TEST_F(CollectionTree, MembersReplacedInPlaceChangeTheirRowOnly)
{
    watchWithTester();
    SwatchAsset* newer = library.insert("slate");
    brick->nextVersion = newer->ownReference()->cloneReference(brick);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    AssetsLogCapture log;
    Control::updateToUpToDateAssets(root, true);
    ASSERT_EQ(changed.count(), 1);
    const QModelIndex row = changed[0][0].value<QModelIndex>();
    EXPECT_EQ(row, model.index(0, 0, rootIndex()));
    EXPECT_EQ(changed[0][1].value<QModelIndex>(), row);
    // An empty list of roles is Qt's way of saying that any role may have changed.
    EXPECT_TRUE(changed[0][2].value<QVector<int>>().isEmpty());
    EXPECT_EQ(reset.count(), 0);
    int updates = 0;
    for (const auto& line : log.lines()) {
        // Searching backwards from position 0 can match at the start alone, so this tests for a
        // prefix.
        if (line.message.rfind("Update AssetReference;", 0) == 0) {
            ++updates;
            EXPECT_NE(line.message.find(" at index 0 of " + root->ownReference()->id().toStdString()),
                      std::string::npos);
        }
    }
    EXPECT_EQ(updates, 1);

    // A member collection replaced by another one: the rows below change,
    // the views are reset.
    root->collectionAssetAssets.set(1, library.collection("other")->ownReference());
    EXPECT_EQ(reset.count(), 1);
    EXPECT_FALSE(model.indexOfCollection(walls).isValid());
}

// Without a root the model has one row carrying a message and no asset, which the filter hides.
// Setting a root and taking it away again must switch between the two states.
TEST(CollectionTreeModelAlone, WithoutARootOneRowSaysSoAndTheFilterHidesIt)
{
    ProcessLibrary library;
    CollectionTreeModel model;
    CollectionTreeModelFilter filter;
    filter.setSourceModel(&model);
    // In Fatal mode the first broken model rule ends the program, so no warnings need to be
    // collected.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0, 0).data().toString(), "No root collection set");
    EXPECT_FALSE(model.index(0, 0).data(CollectionTreeModel::AssetRef).isValid());
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    EXPECT_EQ(filter.rowCount(), 0);

    CollectionAsset* root = library.collection("root");
    model.setRootCollection(root);
    EXPECT_EQ(filter.rowCount(), 1);
    model.setRootCollection(nullptr);
    EXPECT_EQ(filter.rowCount(), 0);
}

// Members the database cannot find, and a collection listed many times (in
// itself and in its parent), give the filter one row per collection and no
// more: a damaged library costs the views nothing. The rows stay in the model,
// a row of no asset answering nothing.
TEST(CollectionTreeModelAlone, MissingAndRepeatedMembersGiveNoRowsThroughTheFilter)
{
    ProcessLibrary library;
    CollectionAsset* root = library.collection("root");
    CollectionAsset* walls = library.collection("walls");
    // Written as a damaged library file reads: the edits refuse repeats.
    for (int i = 0; i < 500; ++i) {
        const AssetReference unknown(QByteArray("unknown") + QByteArray::number(i), QString(),
                                     AssetReference::Scope::Persistent);
        root->collectionAssetAssets.append(unknown.cloneReference(root));
    }
    // Adds root and walls alternately, from row 500 on: root at 500, walls at 501, root at 502 and
    // so forth. With the 500 before, that makes 1100 rows.
    for (int i = 0; i < 300; ++i) {
        root->collectionAssetAssets.append(root->ownReference()->cloneReference(root));
        root->collectionAssetAssets.append(walls->ownReference()->cloneReference(root));
    }
    CollectionTreeModel model;
    model.setRootCollection(root);
    CollectionTreeModelFilter filter;
    filter.setSourceModel(&model);
    QAbstractItemModelTester tester(&filter, QAbstractItemModelTester::FailureReportingMode::Fatal);

    const QModelIndex top = model.index(0, 0);
    ASSERT_EQ(model.rowCount(top), 1100);
    const QModelIndex missing = model.index(0, 0, top);
    ASSERT_TRUE(missing.isValid());
    EXPECT_EQ(model.parent(missing), top);
    EXPECT_FALSE(missing.data().isValid());
    EXPECT_FALSE(missing.data(CollectionTreeModel::AssetRef).isValid());
    EXPECT_EQ(model.rowCount(missing), 0);

    const QModelIndex filteredTop = filter.index(0, 0);
    // Of the 1100 rows one is left: the unknown members have no asset, root would lead back into
    // itself, and walls is shown at its first row alone.
    ASSERT_EQ(filter.rowCount(filteredTop), 1);
    EXPECT_EQ(filter.index(0, 0, filteredTop).data().toString(), "walls");

    // The members' changes are followed: a collection inserted first, then
    // walls' first row taken away, whose next row then shows it.
    Control::insertAssetAt(root, 0, library.collection("floors")->ownReference());
    ASSERT_EQ(filter.rowCount(filter.index(0, 0)), 2);
    EXPECT_EQ(filter.index(0, 0, filter.index(0, 0)).data().toString(), "floors");
    // Inserting floors moved everything by one, so the first row of walls is now 502. Once it is
    // gone, the next one, by then at 503, has to take its place in the filter.
    root->collectionAssetAssets.removeAt(502);
    ASSERT_EQ(model.rowCount(model.index(0, 0)), 1100);
    ASSERT_EQ(filter.rowCount(filter.index(0, 0)), 2);
    EXPECT_EQ(filter.index(1, 0, filter.index(0, 0)).data().toString(), "walls");

    // A collection taken out, changed meanwhile and put back shows its
    // members as they are now.
    CollectionAsset* box = library.collection("box");
    CollectionAsset* first = library.collection("first");
    CollectionAsset* second = library.collection("second");
    Control::addAsset(box, first->ownReference());
    Control::addAsset(box, second->ownReference());
    Control::addAsset(root, box->ownReference());
    ASSERT_EQ(filter.rowCount(filter.indexOfCollection(box)), 2);
    // Box was added last, so the last index is its own. It then changes from [first, second] to
    // [second, first] while outside the tree, where the model hears nothing of it, and has to be
    // read afresh when it returns.
    root->collectionAssetAssets.removeAt(root->assetCount() - 1);
    box->collectionAssetAssets.removeAt(0);
    Control::addAsset(box, first->ownReference());
    Control::addAsset(root, box->ownReference());
    const QModelIndex boxRow = filter.indexOfCollection(box);
    ASSERT_EQ(filter.rowCount(boxRow), 2);
    EXPECT_EQ(filter.index(0, 0, boxRow).data().toString(), "second");
    EXPECT_EQ(filter.index(1, 0, boxRow).data().toString(), "first");
}

// The tree is root [first [shared], second [shared]], with shared also listed in itself. The model
// has to settle on one place for shared, enter it once and follow it with a single connection.
TEST(CollectionTreeModelAlone, ACollectionReachedTwiceHasOneEntryAndASelfContainingOneIsWalkedOnce)
{
    ProcessLibrary library;
    CollectionAsset* root = library.collection("root");
    CollectionAsset* first = library.collection("first");
    CollectionAsset* second = library.collection("second");
    CollectionAsset* shared = library.collection("shared");
    for (CollectionAsset* member : {first, second})
        Control::addAsset(root, member->ownReference());
    Control::addAsset(first, shared->ownReference());
    Control::addAsset(second, shared->ownReference());
    // A collection containing itself.
    shared->collectionAssetAssets.append(shared->ownReference());

    AssetsLogCapture log;
    CollectionTreeModel model;
    model.setRootCollection(root);
    int cycles = 0;
    for (const auto& line : log.lines())
        cycles += line.message.find("contains itself") != std::string::npos ? 1 : 0;
    EXPECT_EQ(cycles, 1);
    const QModelIndex sharedIndex = model.indexOfCollection(shared);
    // First comes before second in root, so shared is met there and gets its place under it.
    EXPECT_EQ(model.parent(sharedIndex), model.indexOfCollection(first));

    // One connection: a change of the shared collection is announced once.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // Shared is listed three times in all, in first, in second and in itself; a connection for
    // each listing would announce this one addition repeatedly.
    Control::addAsset(shared, library.insert("brick")->ownReference());
    EXPECT_EQ(inserted.count(), 1);
}

} // namespace

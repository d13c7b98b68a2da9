// The collection tree item over real collections of the process-wide
// database: its flattened, foldable rows, how it follows member changes,
// its asset reference; and the QML sort filter over real asset lists.
#include "../../../simpleassets/SimpleAssetsTestKit.h"

#include "models/qml/QQCollectionTreeModel.h"
#include "models/qml/QQSortFilter.h"
#include "models/tree/FlattenedTreeModel.h"

#include "materialutils/lists/AssetDatabaseModel.h"

#include "assets/AssetDatabase.h"
#include "assets/AssetReference.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/AssetsLogger.h"
#include "assets/collections/CollectionControl.h"
#include "assets/collections/CollectionWalk.h"
#include "simpleassets/ImageAsset.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStandardItemModel>

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>

using Tev::Assets::AssetReference;
using Tev::Assets::CollectionAsset;
using Tev::Data::FlattenedTreeModel;
using Tev::Data::QQCollectionTreeModel;
using Tev::Data::QQSortFilter;
namespace CollectionControl = Tev::Assets::CollectionControl;

namespace {

// GoogleTest constructs this fixture anew for each test, so a test starts with its own library
// member. The cases inside one test share that library, which is why their root collections carry
// different ids.
class CollectionItems : public ::testing::Test {
protected:
    // The id doubles as the display name, so expected rows can be written with the ids. A given
    // parent gets the new collection through the regular edit, CollectionControl::addAsset; tests
    // that need a damaged structure leave the parent out and append to the member list themselves.
    CollectionAsset* collection(const QByteArray& id, CollectionAsset* parent = nullptr)
    {
        auto* made = qobject_cast<CollectionAsset*>(library.service().createAsset(id, CollectionAsset::typeName()));
        made->name = QString::fromUtf8(id);
        library.service().insertAsset(made);
        if (parent)
            CollectionControl::addAsset(parent, made->ownReference());
        return made;
    }

    struct Row {
        QString name;
        int depth;
        int foldState;
        bool operator==(const Row& other) const
        {
            return name == other.name && depth == other.depth && foldState == other.foldState;
        }
    };
    // Copies the rows into plain values, so that a list can be compared whole and stays valid
    // after the model changes. 259 is the depth role and 260 the fold state role; the first test
    // checks both numbers against the role names. The same numbers work through the fold filter.
    static std::vector<Row> rowsOf(const QAbstractItemModel& model)
    {
        std::vector<Row> rows;
        for (int i = 0; i < model.rowCount(); ++i) {
            const QModelIndex index = model.index(i, 0);
            rows.push_back({index.data().toString(), index.data(259).toInt(), index.data(260).toInt()});
        }
        return rows;
    }

    SimpleAssetsTest::ImageLibrary library;
};

constexpr int L = FlattenedTreeModel::LEAF;
constexpr int U = FlattenedTreeModel::UNFOLDED;
constexpr int F = FlattenedTreeModel::FOLDED;

} // namespace

TEST_F(CollectionItems, TheTreeOfSubCollectionsIsAFoldableList)
{
    CollectionAsset* root = collection("Root");
    CollectionAsset* a = collection("A", root);
    collection("B", a);
    // A member that is no collection, placed between A and C: it must get no row, so the list
    // below goes from B straight to C.
    auto* image = library.service().createAsset(QByteArray("image"), Tev::SimpleAssets::ImageAsset::typeName());
    library.service().insertAsset(image);
    CollectionControl::addAsset(root, image->ownReference());
    CollectionAsset* c = collection("C", root);

    QQCollectionTreeModel item;
    // Has to exist before the first setAssetRef, since a spy counts only what is emitted after its
    // construction.
    QSignalSpy modelChanges(&item, &QQCollectionTreeModel::modelChanged);
    item.setAssetRef(root->ownReference());
    EXPECT_EQ(modelChanges.count(), 1);
    // Fatal mode aborts the run at the first inconsistent signal or index, so the member changes
    // below are checked as they happen and not just by their final rows.
    QAbstractItemModelTester flatTester(item.flattenedTreeModel2(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester foldTester(item.flattenedTreeModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(item.flattenedTreeModel2()->roleNames().value(259), QByteArray("depth"));
    EXPECT_EQ(item.flattenedTreeModel2()->roleNames().value(260), QByteArray("foldState"));
    EXPECT_EQ(item.flattenedTreeModel2()->roleNames().value(257), QByteArray("assetRefRole"));
    // Root is marked as a leaf although it has children: the root row is created that way. A has B
    // below it and is unfolded, while C is still empty and so a leaf.
    EXPECT_EQ(rowsOf(*item.flattenedTreeModel2()),
              (std::vector<Row>{{"Root", 0, L}, {"A", 1, U}, {"B", 2, L}, {"C", 1, L}}));
    EXPECT_EQ(item.flattenedTreeModel2()->index(1, 0).data(257).value<AssetReference*>(), a->ownReference());

    // Folding A hides B in the filtered list.
    ASSERT_TRUE(item.flattenedTreeModel2()->setData(item.flattenedTreeModel2()->index(1, 0), int(F), 260));
    EXPECT_EQ(rowsOf(*item.flattenedTreeModel()), (std::vector<Row>{{"Root", 0, L}, {"A", 1, F}, {"C", 1, L}}));

    // Members that come and go are followed row by row.
    collection("D", c);
    // Folding touches only the filtered list, so B is still here below the folded A. C has turned
    // from leaf to unfolded with its first member.
    EXPECT_EQ(rowsOf(*item.flattenedTreeModel2()),
              (std::vector<Row>{{"Root", 0, L}, {"A", 1, F}, {"B", 2, L}, {"C", 1, U}, {"D", 2, L}}));
    collection("E", a);
    // Takes A's row together with B and E below it. No folded row is left after that, so the
    // filtered and the full list must agree.
    CollectionControl::removeAsset(root, a->ownReference());
    EXPECT_EQ(rowsOf(*item.flattenedTreeModel2()), (std::vector<Row>{{"Root", 0, L}, {"C", 1, U}, {"D", 2, L}}));
    EXPECT_EQ(rowsOf(*item.flattenedTreeModel()), rowsOf(*item.flattenedTreeModel2()));

    // An image is no root: an empty list, and the change is still told.
    item.setAssetRef(image->ownReference());
    EXPECT_EQ(modelChanges.count(), 2);
    EXPECT_EQ(item.flattenedTreeModel2()->rowCount(), 0);
    // Counted again after the read above: asking the empty list for its rows must not signal
    // another change.
    EXPECT_EQ(modelChanges.count(), 2);
}

// Collections as a damaged library holds them (the member lists appended past
// the edits' refusal): a collection listing itself, three in a circle and a
// chain 20,000 deep. The panel's list is a finite tree: a collection shows its
// members once, where it is first reached, never itself among them, and
// nothing deeper than the walk's limit; every model stays consistent
// throughout.
TEST_F(CollectionItems, ADamagedTreeOfCollectionsGivesAFiniteList)
{
    // The row count and the last row follow this constant, but the expected log text of the chain
    // case spells out 256, so a new limit needs that text changed too.
    const int limit = Tev::Assets::CollectionWalk::maximumDepth;
    // make builds the tree only when its case runs. rows is the full count, first is compared with
    // the start of the list, and said is a part of the expected log text.
    struct Case {
        const char* name;
        std::function<CollectionAsset*()> make;
        int rows;
        std::vector<Row> first;
        Row last;
        const char* said;
    };
    const auto raw = [](CollectionAsset* parent, CollectionAsset* member) {
        parent->collectionAssetAssets.append(member->ownReference());
    };
    const std::vector<Case> cases = {
        {"a collection listing itself",
         [&] {
             CollectionAsset* root = collection("Root");
             CollectionAsset* self = collection("Self", root);
             // Self stays a leaf, since its only member is itself; the list ends after two rows.
             raw(self, self);
             return root;
         },
         2, {{"Root", 0, L}, {"Self", 1, L}}, {"Self", 1, L}, "contains itself"},
        {"three collections in a circle",
         [&] {
             CollectionAsset* root = collection("Round");
             CollectionAsset* a = collection("A", root);
             CollectionAsset* c = collection("C", collection("B", a));
             // Closes the circle A, B, C, A. The second A gets a row below C, at depth 4, but is
             // not entered again, which makes five rows.
             raw(c, a);
             return root;
         },
         5, {{"Round", 0, L}, {"A", 1, U}, {"B", 2, U}, {"C", 3, U}, {"A", 4, L}}, {"A", 4, L}, "contains itself"},
        {"a chain 20,000 deep",
         [&] {
             CollectionAsset* root = collection("Chain");
             CollectionAsset* link = root;
             for (int i = 0; i < 20000; ++i) {
                 // link0 lies at depth 1, so link n lies at depth n + 1. With a limit of 256 the
                 // last row is link256 at depth 257; depths 0 to 257 make 258 rows, which is 2 +
                 // limit.
                 CollectionAsset* next = collection("link" + QByteArray::number(i));
                 raw(link, next);
                 link = next;
             }
             return root;
         },
         // The last collection entered lies at the limit; its member is a leaf.
         2 + limit, {{"Chain", 0, L}, {"link0", 1, U}}, {"link" + QString::number(limit), limit + 1, L},
         "lies more than 256 collections deep"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CollectionAsset* root = test.make();
        // Starts after the tree is built, so only messages from listing it are searched.
        Tev::Test::LogCapture log(Tev::Assets::assetsLogger());
        QQCollectionTreeModel item;
        item.setAssetRef(root->ownReference());
        QAbstractItemModelTester tester(item.flattenedTreeModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        const std::vector<Row> rows = rowsOf(*item.flattenedTreeModel2());
        // Must be an ASSERT: with too few rows the iterator range below would run past the end.
        ASSERT_EQ(rows.size(), std::size_t(test.rows));
        EXPECT_EQ(std::vector<Row>(rows.begin(), rows.begin() + int(test.first.size())), test.first);
        EXPECT_EQ(rows.back(), test.last);
        EXPECT_EQ(rowsOf(*item.flattenedTreeModel()), rows);
        std::string told;
        for (const std::string& message : log.messages())
            told += message + "\n";
        EXPECT_NE(told.find(test.said), std::string::npos) << told;
    }
}

TEST_F(CollectionItems, TheAssetReferenceChangesOncePerAsset)
{
    CollectionAsset* root = collection("Root");
    QQCollectionTreeModel item;
    QSignalSpy changes(&item, &QQCollectionTreeModel::assetRefChanged);
    std::unique_ptr<AssetReference> first(root->ownReference()->cloneReference());
    // A different object for the same asset. Setting it is ignored, so the item still holds the
    // first pointer.
    std::unique_ptr<AssetReference> second(root->ownReference()->cloneReference());
    item.setAssetRef(first.get());
    item.setAssetRef(second.get());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(item.assetRef(), first.get());
    item.setAssetRef(nullptr);
    // Null is not compared with the previous value: both calls signal, which brings the count from
    // 1 to 3.
    item.setAssetRef(nullptr);
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(CollectionItems, TheSortFilterKeepsCurrentAssetsWhoseNameMatches)
{
    CollectionAsset* shelf = collection("Shelf");
    for (const char* name : {"wood chips", "Metal", "Wood planks", "Wood old"})
        collection(name, shelf);
    // Stays outside the shelf, so it cannot appear in the lists; it only serves as the successor
    // of "Wood old".
    CollectionAsset* newer = collection("Newer");
    auto* old = CollectionControl::getSubCollection(shelf, QStringLiteral("Wood old"));
    old->nextVersion = newer->ownReference()->cloneReference(old);

    Tev::MaterialUtils::AssetDatabaseModel model(library.service().getDatabase(), nullptr);
    model.setCollection(shelf->ownReference());
    QQSortFilter filter;
    // Affects matching, not sorting. The order stays case sensitive, so "Wood planks" comes before
    // "wood chips" because capital W sorts before small w.
    filter.setFilterCaseSensitivity(Qt::CaseInsensitive);
    filter.setSourceModel(&model);
    QAbstractItemModelTester tester(&filter, QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto names = [&filter] {
        QStringList result;
        for (int i = 0; i < filter.rowCount(); ++i)
            result << filter.index(i, 0).data().toString();
        return result;
    };
    // Sorted at once, by display text; the superseded version never shows.
    EXPECT_EQ(names(), (QStringList{"Metal", "Wood planks", "wood chips"}));
    // "Wood old" matches this text as well, so its absence shows that the version check applies
    // besides the pattern.
    filter.setFilterFixedString(QStringLiteral("wood"));
    EXPECT_EQ(names(), (QStringList{"Wood planks", "wood chips"}));
    filter.setFilterWildcard(QStringLiteral("*"));
    EXPECT_EQ(names(), (QStringList{"Metal", "Wood planks", "wood chips"}));

    // A plain source is filtered on its display text; a row without one is hidden.
    QStandardItemModel plain;
    // Appended out of alphabetical order, so the result also shows that sorting carries over to a
    // new source.
    plain.appendRow(new QStandardItem(QStringLiteral("Oak wood")));
    plain.appendRow(new QStandardItem(QStringLiteral("Brass")));
    plain.appendRow(new QStandardItem());
    filter.setSourceModel(&plain);
    filter.setFilterFixedString(QString());
    EXPECT_EQ(names(), (QStringList{"Brass", "Oak wood"}));
    // Matches inside "Oak wood": the pattern may sit anywhere in the text, and ignoring case
    // outlasts the change of source.
    filter.setFilterFixedString(QStringLiteral("WOOD"));
    EXPECT_EQ(names(), QStringList{"Oak wood"});
}

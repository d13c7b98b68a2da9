// The QML asset items over a real database holding a cooked archive: the
// asset database item's filters, collection, activity and sorts, and the
// asset information items' values and change signals.
#include "MaterialUtilsTestKit.h"

#include "materialutils/qml/QQAssetDatabase.h"
#include "materialutils/qml/QQAssetInfo.h"
#include "materialutils/lists/AssetDatabaseModel.h"

#include "assets/AssetDatabase.h"
#include "assets/MetaData.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"
#include "renderablebase/Usage.h"
#include "simpleassets/ImageAsset.h"
#include "simpleassets/RenderablePresetAsset.h"
#include "sorbex/assets/SorbexArchiveAsset.h"
#include "sorbex/assets/SorbexMaterialAsset.h"

#include <QDateTime>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Tev::MaterialUtils;
using Tev::Assets::Asset;
using Tev::Assets::AssetReference;
using Tev::Assets::CollectionAsset;
using Tev::Sorbex::SorbexMaterialAsset;
namespace CollectionControl = Tev::Assets::CollectionControl;

namespace {

// Gives each test a library with one imported archive and its two materials, Wood 1 and Wood 2.
// The items under test are never handed a database, yet they show this library's assets, so the
// library has to exist before them. As locals of the test bodies they are also destroyed before
// it.
class AssetItems : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString cooked = MaterialUtilsTest::cookedArchive(QStringLiteral("Wood"), 2);
        // A failed ASSERT here makes googletest skip the test body, so the tests use archive and
        // both materials unchecked.
        ASSERT_FALSE(cooked.isEmpty());
        const QString path = QDir(folder.path()).filePath(QStringLiteral("wood.vgrar"));
        ASSERT_TRUE(MaterialUtilsTest::copyArchive(cooked, path));
        archive = library.importArchive(path);
        ASSERT_NE(archive, nullptr);
        materials = library.childrenOf<SorbexMaterialAsset>(*archive);
        ASSERT_EQ(materials.size(), 2u);
    }
    static QStringList names(const QAbstractItemModel& model)
    {
        QStringList result;
        for (int i = 0; i < model.rowCount(); ++i)
            result << model.index(i, 0).data(AssetDatabaseModelRoles::Name).toString();
        return result;
    }

    MaterialUtilsTest::Library library;
    QTemporaryDir folder;
    Tev::Sorbex::SorbexArchiveAsset* archive = nullptr;
    std::vector<SorbexMaterialAsset*> materials;
};

// Counts of each of the six change signals of an information item.
struct InfoSignals {
    // The order of the spies fixes the positions in counts(): 0 reference, 1 thumbnail URL, 2 has
    // thumbnail, 3 computing, 4 new version, 5 sub-asset count. The expected vectors depend on it.
    // Spies are held by shared pointer because a QSignalSpy cannot be copied, while a vector built
    // from braces copies its elements.
    explicit InfoSignals(QQAssetInfo& item)
        : spies{std::make_shared<QSignalSpy>(&item, &QQAssetInfo::assetRefChanged),
                std::make_shared<QSignalSpy>(&item, &QQAssetInfo::thumbnailUrlChanged),
                std::make_shared<QSignalSpy>(&item, &QQAssetInfo::hasThumbnailChanged),
                std::make_shared<QSignalSpy>(&item, &QQAssetInfo::isThumbnailComputingChanged),
                std::make_shared<QSignalSpy>(&item, &QQAssetInfo::newVersionAssetRefChanged),
                std::make_shared<QSignalSpy>(&item, &QQAssetInfo::subAssetsCountChanged)}
    {
    }
    std::vector<int> counts() const
    {
        std::vector<int> result;
        for (const auto& spy : spies)
            result.push_back(spy->count());
        return result;
    }
    void clear()
    {
        for (const auto& spy : spies)
            spy->clear();
    }
    std::vector<std::shared_ptr<QSignalSpy>> spies;
};

// The expected counts when the item reports itself as changed as a whole, once.
const std::vector<int> allSix{1, 1, 1, 1, 1, 1};

} // namespace

TEST_F(AssetItems, TheDatabaseItemFiltersByTypeAndFollowsItsCollection)
{
    CollectionAsset* shelf = library.collection("Shelf");
    QQAssetDatabase item;
    // A new item already filters for materials, which keeps the shelf and the archive out of the
    // list.
    EXPECT_EQ(item.filter(), QQAssetDatabase::ALL_MATERIALS);
    EXPECT_EQ(names(*item.assets()), (QStringList{"Wood 1", "Wood 2"}));

    QSignalSpy filterChanges(&item, &QQAssetDatabase::filterChanged);
    item.setFilter(QQAssetDatabase::COLLECTIONS);
    EXPECT_EQ(names(*item.assets()), QStringList{"Shelf"});
    item.setFilter(QQAssetDatabase::EVERYTHING);
    const int everything = item.assets()->rowCount();
    EXPECT_EQ(everything, int(library.service().getDatabase()->assets.size()));
    item.setFilter(QQAssetDatabase::IMAGES);
    EXPECT_EQ(item.assets()->rowCount(), 0);
    // A value other than the named filters used here lists as many rows as EVERYTHING.
    item.setFilter(QQAssetDatabase::Filter(42));
    EXPECT_EQ(item.assets()->rowCount(), everything);
    // Setting the same filter again still emits: COLLECTIONS, EVERYTHING, IMAGES and 42 twice make
    // the five signals counted below.
    item.setFilter(QQAssetDatabase::Filter(42));
    EXPECT_EQ(filterChanges.count(), 5);

    QSignalSpy collectionChanges(&item, &QQAssetDatabase::collectionAssetRefChanged);
    CollectionControl::addAsset(shelf, materials[1]->ownReference());
    item.setCollectionAssetRef(shelf->ownReference());
    // The collection setter also emits for an unchanged reference, hence two signals.
    item.setCollectionAssetRef(shelf->ownReference());
    EXPECT_EQ(collectionChanges.count(), 2);
    EXPECT_EQ(item.collectionAssetRef(), shelf->ownReference());
    EXPECT_EQ(names(*item.assets()), QStringList{"Wood 2"});

    QSignalSpy activeChanges(&item, &QQAssetDatabase::activeChanged);
    item.setActive(false);
    EXPECT_EQ(item.assets()->rowCount(), 0);
    // The collection and filter survive the inactive phase, so the same single row returns.
    item.setActive(true);
    EXPECT_EQ(names(*item.assets()), QStringList{"Wood 2"});
    EXPECT_EQ(activeChanges.count(), 2);

    QSignalSpy parentChanges(&item, &QQAssetDatabase::parentAssetRefChanged);
    // The parent now decides instead of the collection, which is still set: the collection would
    // show Wood 2 alone.
    item.setParentAssetRef(archive->ownReference());
    EXPECT_EQ(parentChanges.count(), 1);
    EXPECT_EQ(item.parentAssetRef(), archive->ownReference());
    EXPECT_EQ(names(*item.assets()), (QStringList{"Wood 1", "Wood 2"}));
}

TEST_F(AssetItems, TheDatabaseItemSortsByDateAndName)
{
    CollectionAsset* shelf = library.collection("Shelf");
    const QDateTime base(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
    // Days and names give opposite orders: by day gamma 1, beta 2, Alpha 3, by name Alpha, beta,
    // gamma. An ascending sort by one therefore equals a descending sort by the other.
    const std::pair<const char*, int> rows[] = {{"beta", 2}, {"Alpha", 3}, {"gamma", 1}};
    for (const auto& [name, days] : rows) {
        CollectionAsset* asset = library.collection(name);
        library.service().getMetaData(asset->ownReference())->getItem(QStringLiteral("Update date"))->value =
            base.addDays(days);
        CollectionControl::addAsset(shelf, asset->ownReference());
    }
    QQAssetDatabase item;
    // Needed because the default filter shows materials and would hide these collections.
    item.setFilter(QQAssetDatabase::COLLECTIONS);
    item.setCollectionAssetRef(shelf->ownReference());
    item.sort(QQAssetDatabase::SORT_LAST_MODIFICATION_DATE);
    EXPECT_EQ(names(*item.assets()), (QStringList{"gamma", "beta", "Alpha"}));
    // The rows are all collections, so the name decides between them. This order matches the
    // previous one; the ascending sort that follows shows that the name is really used.
    item.sort(QQAssetDatabase::SORT_TYPE_NAME, Qt::DescendingOrder);
    EXPECT_EQ(names(*item.assets()), (QStringList{"gamma", "beta", "Alpha"}));
    item.sort(QQAssetDatabase::SORT_TYPE_NAME, Qt::AscendingOrder);
    EXPECT_EQ(names(*item.assets()), (QStringList{"Alpha", "beta", "gamma"}));
    item.sort(QQAssetDatabase::SORT_LAST_MODIFICATION_DATE, Qt::DescendingOrder);
    EXPECT_EQ(names(*item.assets()), (QStringList{"Alpha", "beta", "gamma"}));
    // A new date is seen once the item is asked to sort again.
    library.service().getMetaData(library.service().getAssetById("gamma")->ownReference())
        ->getItem(QStringLiteral("Update date"))->value = base.addDays(9);
    // Keeps the last key and direction, here date descending. With gamma moved from day 1 to day 9
    // the order becomes gamma 9, Alpha 3, beta 2.
    item.updateDataAndResetSort();
    EXPECT_EQ(names(*item.assets()), (QStringList{"gamma", "Alpha", "beta"}));
}

TEST_F(AssetItems, TheInfoItemReadsTheAssetAndTellsWhatChanged)
{
    CollectionAsset* shelf = library.collection("Shelf");
    shelf->assetExternalFileURL = QUrl(QStringLiteral("file:///lib/shelf"));
    // These references name ids for which no asset is made; they count as sub-assets all the same.
    // Three children and the five members added next give the 8 checked below.
    for (int i = 0; i < 3; ++i)
        shelf->children.append(new AssetReference(QByteArray("child") + QByteArray::number(i), QString(),
                                                  AssetReference::Scope::Persistent, shelf));
    for (int i = 0; i < 5; ++i)
        CollectionControl::addAsset(shelf, library.collection(QByteArray("member") + QByteArray::number(i))->ownReference());

    QQAssetInfo item;
    EXPECT_EQ(item.type(), QQAssetInfo::UNKNOWN);
    InfoSignals changes(item);
    // A different object that names the same asset. Setting it after the original emits nothing,
    // so the counts stay at one each: references are compared by what they name, not by address.
    // assetRef() goes on returning the asset's own reference.
    std::unique_ptr<AssetReference> copy(shelf->ownReference()->cloneReference());
    item.setAssetRef(shelf->ownReference());
    item.setAssetRef(copy.get());
    EXPECT_EQ(changes.counts(), allSix);
    EXPECT_TRUE(item.isValid());
    EXPECT_EQ(item.assetRef(), shelf->ownReference());
    EXPECT_EQ(item.name(), QStringLiteral("Shelf"));
    EXPECT_EQ(item.displayName(), QStringLiteral("Shelf"));
    EXPECT_EQ(item.typeName(), CollectionAsset::typeName());
    EXPECT_EQ(item.type(), QQAssetInfo::COLLECTION);
    EXPECT_EQ(item.fileUrl(), QUrl(QStringLiteral("file:///lib/shelf")));
    EXPECT_EQ(item.thumbnailUrl(), shelf->thumbnailUrl());
    EXPECT_FALSE(item.hasThumbnail());
    EXPECT_FALSE(item.isThumbnailComputing());
    EXPECT_EQ(item.subAssetsCount(), 8);
    EXPECT_EQ(item.newVersionAssetRef(), nullptr);

    // Field by field: only the matching signal, or all six.
    const std::pair<std::function<void()>, std::vector<int>> edits[] = {
        {[&] { shelf->children.append(new AssetReference("child3", QString(), AssetReference::Scope::Persistent, shelf)); },
         {0, 0, 0, 0, 0, 2}},
        {[&] { shelf->thumbnailIsComputing = true; }, {0, 0, 0, 1, 0, 0}},
        {[&] { shelf->hasThumbnail = true; }, {0, 0, 1, 0, 0, 0}},
        {[&] { shelf->nextVersion = materials[0]->ownReference()->cloneReference(shelf); }, {0, 0, 0, 0, 1, 0}},
        {[&] { shelf->name = QStringLiteral("Shelves"); }, allSix},
    };
    // The edits are stored as functions so that each runs after clear() and is counted alone, but
    // their effects on the shelf add up. One append to children is signalled twice. The name has
    // no spy of its own, and changing it sends all six.
    for (const auto& [edit, expected] : edits) {
        changes.clear();
        edit();
        EXPECT_EQ(changes.counts(), expected);
    }
    // Four children after the append, plus five members.
    EXPECT_EQ(item.subAssetsCount(), 9);
    EXPECT_TRUE(item.isThumbnailComputing());
    EXPECT_EQ(item.newVersionAssetRef()->id(), materials[0]->ownReference()->id());

    // The metadata view belongs to the item and stays until the asset changes.
    Tev::Assets::MetaDataView* view = item.metadata();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(item.metadata(), view);

    // Null, twice: the six signals each time.
    changes.clear();
    // Unlike an equal reference, a repeated null is not skipped, so each signal comes twice. The
    // type is then INVALID, whereas an item that was never given a reference reports UNKNOWN.
    item.setAssetRef(nullptr);
    item.setAssetRef(nullptr);
    EXPECT_EQ(changes.counts(), (std::vector<int>{2, 2, 2, 2, 2, 2}));
    EXPECT_EQ(item.type(), QQAssetInfo::INVALID);
    EXPECT_EQ(item.metadata(), nullptr);
    EXPECT_EQ(item.subAssetsCount(), 0);
    EXPECT_TRUE(item.name().isEmpty());
}

TEST_F(AssetItems, TypesMetadataUsagesAndDeletedAssets)
{
    // The type is found from the class name alone, without an asset. A preset counts as a
    // material, and a name that is not recognised gives UNKNOWN, not INVALID.
    EXPECT_EQ(QQAssetInfo::typeOf(QStringLiteral("Tev::SimpleAssets::RenderablePresetAsset")), QQAssetInfo::SORBEX_MATERIAL);
    EXPECT_EQ(QQAssetInfo::typeOf(QStringLiteral("Tev::Filters::CppFilterAsset")), QQAssetInfo::FILTER);
    EXPECT_EQ(QQAssetInfo::typeOf(QStringLiteral("Tev::Somewhere::Else")), QQAssetInfo::UNKNOWN);

    QQRenderableAssetInfo item;
    item.setAssetRef(materials[0]->ownReference());
    EXPECT_EQ(item.type(), QQAssetInfo::SORBEX_MATERIAL);
    const QVariantList outputs = item.usagesOfcomputableOutputs();
    ASSERT_EQ(outputs.size(), 1);
    // Lower-cased first, so the check does not depend on how the usage name is capitalised.
    EXPECT_EQ(outputs[0].value<Tev::RenderableBase::Usage>().resolvedName().toLower(), QStringLiteral("basecolor"));
    EXPECT_TRUE(item.usagesOfInputs().isEmpty());
    ASSERT_NE(item.metadata(), nullptr);

    auto* image = library.make<Tev::SimpleAssets::ImageAsset>("image");
    item.setAssetRef(image->ownReference());
    EXPECT_EQ(item.type(), QQAssetInfo::IMAGE);
    item.setAssetRef(library.collection("Plain")->ownReference());
    EXPECT_TRUE(item.usagesOfcomputableOutputs().isEmpty());
    item.setAssetRef(archive->ownReference());
    EXPECT_EQ(item.type(), QQAssetInfo::SORBEX_ARCHIVE);
    // The outputs belong to the materials; the archive that holds them reports none itself.
    EXPECT_TRUE(item.usagesOfcomputableOutputs().isEmpty());
    EXPECT_EQ(item.displayName(), QStringLiteral("wood.vgrar"));

    // An asset outside the database has no metadata.
    Asset* loose = library.makeAsset(CollectionAsset::typeName(), "loose", false);
    item.setAssetRef(loose->ownReference());
    EXPECT_EQ(item.metadata(), nullptr);

    // A deleted asset reads as invalid.
    CollectionAsset* doomed = library.collection("Doomed");
    // Cloned before the deletion, so that the test still holds a reference to the asset's id once
    // the asset is gone.
    std::unique_ptr<AssetReference> kept(doomed->ownReference()->cloneReference());
    item.setAssetRef(doomed->ownReference());
    // Created after the item has its asset, so the counts start from zero. They cover both the
    // deletion and the later setAssetRef(), which together may send each signal just once.
    InfoSignals changes(item);
    library.service().deleteAsset(doomed);
    item.setAssetRef(kept.get());
    EXPECT_EQ(changes.counts(), allSix);
    EXPECT_FALSE(item.isValid());
    EXPECT_EQ(item.type(), QQAssetInfo::INVALID);
    EXPECT_TRUE(item.fileUrl().isEmpty());
}

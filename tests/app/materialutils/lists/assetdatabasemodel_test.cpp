// The asset list model and its filter over a real database holding archives
// cooked by the console cooker: the three sources and their row signals, the
// roles, the type filter with its flags, and the sort orders.
#include "MaterialUtilsTestKit.h"

#include "assets/materialutils/MaterialUtilsLogger.h"
#include "materialutils/lists/AssetDatabaseFilter.h"
#include "materialutils/lists/AssetDatabaseModel.h"

#include "assets/AssetDatabase.h"
#include "assets/MetaData.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"
#include "core/Exception.h"
#include "renderablebase/presets/RenderablePreset.h"
#include "simpleassets/ImageAsset.h"
#include "simpleassets/RenderablePresetAsset.h"
#include "sorbex/assets/SorbexArchiveAsset.h"
#include "sorbex/assets/SorbexMaterialAsset.h"

#include "support/LogCapture.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Tev::MaterialUtils;
using Roles = Tev::MaterialUtils::AssetDatabaseModelRoles;
using Tev::Assets::Asset;
using Tev::Assets::AssetReference;
using Tev::Assets::CollectionAsset;
using Tev::SimpleAssets::RenderablePresetAsset;
using Tev::Sorbex::SorbexMaterialAsset;
using Tester = QAbstractItemModelTester;

namespace {

// Each test gets a fresh library whose database holds one imported archive and its two materials,
// Wood 1 at index 0 and Wood 2 at index 1. Models and filters are locals of the test bodies, so
// they are destroyed before the library they watch. The archive and material pointers only
// observe; the fixture never deletes through them.
class AssetLists : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test works on a copy in its own temporary folder because the filter test removes the
        // file at archivePath, and the cooked one must survive that. A failed ASSERT in SetUp
        // makes googletest skip the test body, so the bodies use archive and both materials
        // unchecked.
        const QString cooked = MaterialUtilsTest::cookedArchive(QStringLiteral("Wood"), 2);
        ASSERT_FALSE(cooked.isEmpty());
        archivePath = QDir(folder.path()).filePath(QStringLiteral("wood.vgrar"));
        ASSERT_TRUE(MaterialUtilsTest::copyArchive(cooked, archivePath));
        archive = library.importArchive(archivePath);
        ASSERT_NE(archive, nullptr);
        materials = library.childrenOf<SorbexMaterialAsset>(*archive);
        ASSERT_EQ(materials.size(), 2u);
    }

    Tev::Assets::AssetDatabase* database() { return library.service().getDatabase(); }

    // A preset of the material made in the program, or of another origin.
    RenderablePresetAsset* preset(const QByteArray& id, Asset* of, int origin)
    {
        // The preset names its material twice: through assetRef in the preset values and through
        // parentAsset on the asset. Tests change them separately, since the filter looks up
        // assetRef while a model given the preset as parent follows parentAsset. Each field gets
        // its own clone, so replacing one leaves the other alone.
        auto* asset = library.make<RenderablePresetAsset>(id);
        auto* values = new Tev::RenderableBase::RenderablePreset(asset);
        values->assetRef = of->ownReference()->cloneReference(values);
        asset->preset = values;
        asset->origin = origin;
        asset->parentAsset = of->ownReference()->cloneReference(asset);
        return asset;
    }

    // Keeps the row order, so one comparison checks which rows are there, how many and in what
    // order, for the model and the filter alike.
    static QStringList names(const QAbstractItemModel& model, int role = Roles::Name)
    {
        QStringList result;
        for (int i = 0; i < model.rowCount(); ++i)
            result << model.index(i, 0).data(role).toString();
        return result;
    }

    MaterialUtilsTest::Library library;
    QTemporaryDir folder;
    QString archivePath;
    Tev::Sorbex::SorbexArchiveAsset* archive = nullptr;
    std::vector<SorbexMaterialAsset*> materials;
};

} // namespace

TEST_F(AssetLists, TheModelListsTheDatabaseACollectionOrAParentsChildren)
{
    CollectionAsset* shelf = library.collection("Shelf");
    AssetDatabaseModel unbound;
    unbound.setCollection(shelf->ownReference());
    EXPECT_EQ(unbound.rowCount(), 0);

    AssetDatabaseModel model(database(), nullptr);
    // Follows the model's signals to the end of the test and aborts at the first inconsistency,
    // such as a row count that does not match an announced insertion. Declared after the model so
    // that it is destroyed first.
    Tester tester(&model, Tester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), int(database()->assets.size()));
    EXPECT_EQ(model.roleNames().size(), 9);
    EXPECT_EQ(model.roleNames().value(Roles::Metadata), QByteArray("metadataRole"));
    EXPECT_FALSE(model.roleNames().contains(Roles::NewVersion));

    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // A change of source is announced as one reset, not as row removals and insertions. The shelf
    // is empty, so zero rows shows that the database is no longer listed.
    model.setCollection(shelf->ownReference());
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.rowCount(), 0);

    // One insertion pair for the new last row, one removal pair.
    QSignalSpy aboutToInsert(&model, &QAbstractItemModel::rowsAboutToBeInserted);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    Tev::Assets::CollectionControl::addAsset(shelf, materials[0]->ownReference());
    Tev::Assets::CollectionControl::addAsset(shelf, materials[1]->ownReference());
    ASSERT_EQ(inserted.count(), 2);
    EXPECT_EQ(aboutToInsert.count(), 2);
    // After the parent index, rowsInserted carries the first and last new row, both inclusive. The
    // second asset lands in row 1, so its signal carries 1 and 1; 0 and 1 would announce two rows.
    EXPECT_EQ(inserted.at(1).at(1).toInt(), 1);
    EXPECT_EQ(inserted.at(1).at(2).toInt(), 1);
    EXPECT_EQ(names(model), (QStringList{"Wood 1", "Wood 2"}));
    Tev::Assets::CollectionControl::removeAsset(shelf, materials[0]->ownReference());
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 0);
    EXPECT_EQ(names(model), (QStringList{"Wood 2"}));

    // Back to the whole database.
    resets.clear();
    model.setCollection(nullptr);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.rowCount(), int(database()->assets.size()));

    // The database's other fields do not move rows; a reset event resets.
    Tev::Data::FieldEvent other;
    other.fieldName = QStringLiteral("metaDataList");
    other.changeType = Tev::Data::VectorBase::AboutToInsert;
    other.index = 0;
    resets.clear();
    aboutToInsert.clear();
    // Passing this event on would announce an insertion with no new row behind it, because the
    // rows come from the assets field.
    model.slot_reloadData(other);
    EXPECT_EQ(aboutToInsert.count(), 0);
    // The event still names metaDataList, yet a Reset makes the model reset all the same.
    other.changeType = Tev::Data::VectorBase::Reset;
    model.slot_reloadData(other);
    EXPECT_EQ(resets.count(), 1);

    // A new database asset is one inserted row.
    inserted.clear();
    library.collection("Late");
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(model.rowCount(), int(database()->assets.size()));

    // A listed collection that is deleted leaves the whole database listed.
    CollectionAsset* doomed = library.collection("Doomed");
    Tev::Assets::CollectionControl::addAsset(doomed, materials[0]->ownReference());
    model.setCollection(doomed->ownReference());
    ASSERT_EQ(model.rowCount(), 1);
    resets.clear();
    library.service().deleteAsset(doomed);
    // Deletion may finish later, from posted events. DeferredDelete is sent explicitly because
    // ordinary event processing can leave objects waiting in deleteLater(). The wait's result is
    // not used: if no reset came within the limit, the count check below fails. The spy was
    // cleared first because setCollection() resets the model too.
    MaterialUtilsTest::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return resets.count() > 0;
    }, 2000);
    EXPECT_EQ(model.rowCount(), int(database()->assets.size()));
    EXPECT_GE(resets.count(), 1);

    // Wrong references keep the source.
    using Missing = Tev::Exception::Exception<1, Tev::Exception::ParameterException>;
    using NotACollection = Tev::Exception::Exception<2, Tev::Exception::InternalException>;
    // No asset has the id nowhere, so the lookup fails and both setters throw the same type. A
    // material is found but is not a collection, which gives the other type. The source is left as
    // it was, hence the full row count after the three calls.
    AssetReference nowhere("nowhere", QString(), AssetReference::Scope::Persistent);
    EXPECT_THROW(model.setCollection(&nowhere), Missing);
    EXPECT_THROW(model.setCollection(materials[0]->ownReference()), NotACollection);
    EXPECT_THROW(model.setParentAsset(&nowhere), Missing);
    EXPECT_EQ(model.rowCount(), int(database()->assets.size()));
}

TEST_F(AssetLists, AParentAssetOrItsPresetListsTheChildren)
{
    AssetDatabaseModel model(database(), nullptr);
    Tester tester(&model, Tester::FailureReportingMode::Fatal);
    model.setCollection(library.collection("Ignored")->ownReference());
    // The parent takes precedence over the collection set before it, which is empty and would give
    // no rows.
    model.setParentAsset(archive->ownReference());
    EXPECT_EQ(model.parentAsset(), archive->ownReference());
    EXPECT_EQ(names(model), (QStringList{"Wood 1", "Wood 2"}));

    // A preset stands for the asset it belongs to; one without parent clears.
    RenderablePresetAsset* own = preset("own", materials[0], RenderablePresetAsset::Crucivel);
    // Moves the preset's parent from the material to the archive while assetRef still names the
    // material. The model then resolves the preset to the archive, so parentAsset decides.
    own->parentAsset = archive->ownReference()->cloneReference(own);
    model.setParentAsset(materials[0]->ownReference());
    EXPECT_EQ(model.rowCount(), 0);
    model.setParentAsset(own->ownReference());
    EXPECT_EQ(model.parentAsset(), archive->ownReference());
    // Without a parent the preset resolves to nothing. The collection set at the start has no
    // members, so zero rows also shows that the model did not fall back on the whole database.
    own->parentAsset = nullptr;
    model.setParentAsset(own->ownReference());
    EXPECT_EQ(model.parentAsset(), nullptr);
    EXPECT_EQ(model.rowCount(), 0);

    // Switched off: no rows, and back.
    model.setParentAsset(archive->ownReference());
    model.setActive(false);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.data(model.index(0, 0), Roles::Name).isValid());
    // The parent is kept while the model is off, so no second setParentAsset() is needed.
    model.setActive(true);
    EXPECT_EQ(model.rowCount(), 2);
}

TEST_F(AssetLists, RolesDescribeTheAsset)
{
    CollectionAsset* shelf = library.collection("Shelf");
    for (SorbexMaterialAsset* material : materials)
        Tev::Assets::CollectionControl::addAsset(shelf, material->ownReference());
    Tev::Assets::CollectionControl::addAsset(shelf, archive->ownReference());
    AssetDatabaseModel model(database(), nullptr);
    model.setCollection(shelf->ownReference());
    const QModelIndex first = model.index(0, 0);
    // A material reports the file of the archive it came from, the same text that the archive's
    // own row gives for Url.
    const QString archiveUrl = QUrl::fromLocalFile(archivePath).toString();
    EXPECT_EQ(first.data(Roles::AssetRef).value<AssetReference*>(), materials[0]->ownReference());
    EXPECT_EQ(first.data(Roles::Name).toString(), QStringLiteral("Wood 1"));
    EXPECT_EQ(first.data(Roles::DisplayName).toString(), QStringLiteral("Wood 1"));
    EXPECT_EQ(first.data(Qt::DisplayRole).toString(), QStringLiteral("Wood 1"));
    EXPECT_EQ(first.data(Roles::TypeName).toString(), SorbexMaterialAsset::typeName());
    EXPECT_EQ(first.data(Roles::FileUrl).toString(), archiveUrl);
    EXPECT_EQ(first.data(Roles::ThumbnailUrl).toUrl(), materials[0]->thumbnailUrl());
    EXPECT_TRUE(first.data(Roles::IsValid).toBool());
    EXPECT_FALSE(first.data(Roles::Metadata).isValid());
    EXPECT_FALSE(first.data(Roles::NewVersion).isValid());
    const QModelIndex third = model.index(2, 0);
    EXPECT_EQ(third.data(Roles::DisplayName).toString(), QStringLiteral("wood.vgrar"));
    EXPECT_EQ(third.data(Roles::Url).toString(), archiveUrl);

    // A newer version is named by the newest one.
    Asset* newer = library.collection("Newer");
    materials[1]->nextVersion = newer->ownReference()->cloneReference(materials[1]);
    EXPECT_EQ(model.index(1, 0).data(Roles::NewVersion).value<AssetReference*>()->id(), QByteArray("Newer"));

    // The capture starts after the answered reads, so its two lines come from the two unknown
    // roles alone: each gives an empty value and one line naming the asset and its reference.
    Tev::Test::LogCapture log(materialUtilsLogger());
    EXPECT_FALSE(first.data(Qt::DecorationRole).isValid());
    EXPECT_FALSE(model.data(model.index(0, 0).sibling(0, 0), 9999).isValid());
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0].message,
              "data(), unknown asset Wood 1 @ " + materials[0]->ownReference()->toString().toStdString());
    EXPECT_EQ(log.lines()[0].tag, "AssetDatabaseModel/Filter");
    log.clear();
    QAbstractListModel* plain = &model;
    // A list model's index() refuses rows outside it: a row of another model.
    QStandardItemModel wide(6, 1);
    // Here data() itself must refuse the row, against the shelf's three rows. The logged range is
    // half open: 2 is the last row accepted, 5 is not.
    const QModelIndex sixth = wide.index(5, 0);
    ASSERT_TRUE(sixth.isValid());
    EXPECT_FALSE(plain->data(sixth, Roles::Name).isValid());
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"data(): bad index, 5 in not in [0...3["}));
}

TEST_F(AssetLists, TheFilterKeepsTypesOriginsCurrentAndValidAssets)
{
    RenderablePresetAsset* archived = preset("archived", materials[0], RenderablePresetAsset::VGRAR);
    RenderablePresetAsset* fromFile = preset("fromFile", materials[0], RenderablePresetAsset::VGRPRS);
    RenderablePresetAsset* own = preset("own", materials[0], RenderablePresetAsset::Crucivel);
    archived->name = QStringLiteral("archived");
    fromFile->name = QStringLiteral("fromFile");
    own->name = QStringLiteral("own");
    CollectionAsset* shelf = library.collection("Shelf");
    // This is also the row order, and no sort is set, so each expected list below is this one with
    // the refused rows taken out.
    for (Asset* asset : std::initializer_list<Asset*>{materials[0], materials[1], archived, fromFile, own, archive,
                                                      library.collection("Sub")})
        Tev::Assets::CollectionControl::addAsset(shelf, asset->ownReference());

    AssetDatabaseModel model(database(), nullptr);
    model.setCollection(shelf->ownReference());
    AssetDatabaseFilter filter;
    filter.setSourceModel(&model);
    Tester tester(&filter, Tester::FailureReportingMode::Fatal);
    // Materials and their presets (typed as their material) by default.
    EXPECT_EQ(names(filter), (QStringList{"Wood 1", "Wood 2", "archived", "fromFile", "own"}));

    struct Case {
        QSet<QString> types;
        int flags;
        QStringList expected;
    };
    // With the material type, flag 1 leaves the VGRAR and VGRPRS presets and drops both materials
    // and the Crucivel preset. An empty set puts no limit on types, so all seven rows pass. In the
    // last case the presets go too, since they count as materials.
    const Case cases[] = {
        {{SorbexMaterialAsset::typeName()}, 1, {"archived", "fromFile"}},
        {{}, 0, {"Wood 1", "Wood 2", "archived", "fromFile", "own", "wood.vgrar", "Sub"}},
        {{CollectionAsset::typeName(), Tev::Sorbex::SorbexArchiveAsset::typeName()}, 0, {"wood.vgrar", "Sub"}},
    };
    for (const Case& c : cases) {
        // The call gets a non-const copy and the stored set is compared with c.types, so the check
        // does not depend on what happens to the argument.
        QSet<QString> types = c.types;
        filter.setAssetTypes(types, c.flags);
        EXPECT_EQ(names(filter, Roles::DisplayName), c.expected);
        EXPECT_EQ(filter.assetTypes(), c.types);
    }

    // Superseded assets go with flag 2; the preset is judged by itself.
    QSet<QString> materialTypes{SorbexMaterialAsset::typeName()};
    filter.setAssetTypes(materialTypes, 2);
    // Wood 2 now has a successor and is refused. The presets belong to Wood 1, and own, the
    // successor itself, has none, so all three stay. invalidate() makes the filter judge the rows
    // again.
    materials[1]->nextVersion = own->ownReference()->cloneReference(materials[1]);
    filter.invalidate();
    EXPECT_EQ(names(filter), (QStringList{"Wood 1", "archived", "fromFile", "own"}));
    materials[1]->nextVersion = nullptr;

    // Flag 4: a material whose archive file went is hidden, its presets are
    // judged by their own (absent) file too.
    QSet<QString> again{SorbexMaterialAsset::typeName()};
    filter.setAssetTypes(again, 4);
    EXPECT_EQ(names(filter), (QStringList{"Wood 1", "Wood 2"}));
    // The file goes without any change to an asset, so invalidate() is called to have it looked at
    // again. Both materials came from this one archive and disappear together.
    ASSERT_TRUE(QFile::remove(archivePath));
    filter.invalidate();
    EXPECT_EQ(filter.rowCount(), 0);

    // A preset whose material is gone is hidden with a warning.
    QSet<QString> all;
    // No type limit and no flags bring every row back, even with the archive file missing, so the
    // lost material alone can hide the preset below.
    filter.setAssetTypes(all, 0);
    auto* values = own->preset.value();
    Tev::Test::LogCapture log(materialUtilsLogger());
    // Only assetRef is broken; parentAsset still names the material. The warning identifies the
    // preset by presetName, Mine, not by the asset's name.
    values->assetRef = new AssetReference("gone", QString(), AssetReference::Scope::Persistent, values);
    own->presetName = QStringLiteral("Mine");
    filter.invalidate();
    EXPECT_FALSE(names(filter).contains(QStringLiteral("own")));
    // Taken once, so that the search result and the end it is compared with belong to the same
    // vector. Other messages may surround the expected one.
    const std::vector<std::string> messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "filterAcceptsRow(): cannot find asset AssetReference;id=gone;info=[] in preset Mine"),
              messages.end());
}

TEST_F(AssetLists, SortsByDisplayNameThumbnailAndMetadataDates)
{
    CollectionAsset* shelf = library.collection("Shelf");
    QList<Asset*> assets;
    const QDateTime base(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    // name, days of the update date, days of the creation date
    const std::tuple<const char*, int, int> rows[] = {{"b", 3, 1}, {"C", 1, 3}, {"a", 2, 2}};
    // The assets join the shelf as b, C, a, an order that no name or date case below expects, so
    // an unsorted list cannot pass there.
    for (const auto& [name, updated, created] : rows) {
        Asset* asset = library.collection(QByteArray("sorted-") + name);
        asset->name = QString::fromLatin1(name);
        Tev::Assets::MetaData* metaData = library.service().getMetaData(asset->ownReference());
        metaData->getItem(QStringLiteral("Update date"))->value = base.addDays(updated);
        metaData->getItem(QStringLiteral("Creation date"))->value = base.addDays(created);
        Tev::Assets::CollectionControl::addAsset(shelf, asset->ownReference());
        assets << asset;
    }
    AssetDatabaseModel model(database(), nullptr);
    model.setCollection(shelf->ownReference());
    AssetDatabaseFilter filter;
    QSet<QString> all;
    filter.setAssetTypes(all, 0);
    filter.setSourceModel(&model);

    struct Case {
        int role;
        QString key;
        Qt::SortOrder order;
        QStringList expected;
    };
    // Names compare with case, so C comes before a and b. Update days are C 1, a 2, b 3 and
    // creation days b 1, a 2, C 3: the two keys give opposite orders, which proves that the key is
    // used. Nothing is set under Rating here, and the expected list is the shelf's own order even
    // though a descending sort is asked for.
    const Case cases[] = {
        {Roles::DisplayName, QString(), Qt::AscendingOrder, {"C", "a", "b"}},
        {Roles::DisplayName, QString(), Qt::DescendingOrder, {"b", "a", "C"}},
        {Roles::Metadata, QStringLiteral("Update date"), Qt::AscendingOrder, {"C", "a", "b"}},
        {Roles::Metadata, QStringLiteral("Creation date"), Qt::AscendingOrder, {"b", "a", "C"}},
        {Roles::Metadata, QStringLiteral("Rating"), Qt::DescendingOrder, {"b", "C", "a"}},
    };
    for (const Case& c : cases) {
        filter.setSortKey(c.role, c.key);
        filter.sort(0, c.order);
        EXPECT_EQ(names(filter), c.expected) << c.key.toStdString();
    }
    // Thumbnail URLs: the order of the URLs' texts.
    filter.setSortKey(Roles::ThumbnailUrl, QString());
    filter.sort(0, Qt::AscendingOrder);
    QStringList byUrl;
    for (int i = 0; i < filter.rowCount(); ++i)
        byUrl << filter.index(i, 0).data(Roles::ThumbnailUrl).toUrl().toString();
    // The test does not know the URLs beforehand, so it compares the rows with a sorted copy of
    // what they returned.
    QStringList sorted = byUrl;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(byUrl, sorted);
}

// The database controller: the three indexes follow insertions, answer a
// newer version's URL, rebuild after removals and hand out metadata records.
#include "AssetsTestSupport.h"

#include "assets/AssetDatabase.h"
#include "assets/AssetDatabaseController.h"
#include "assets/AssetDatabaseService.h"
#include "assets/MetaData.h"

#include <QUrl>

namespace {

using Tev::Assets::AssetReference;
using Tev::AssetsTest::SwatchAsset;
using Tev::AssetsTest::SwatchLibrary;

// Both URLs, the id and the reference itself must lead to the same asset straight after
// insertAsset.
TEST(AssetDatabaseController, InsertedAssetIsFoundByIdFileAndBackup)
{
    SwatchLibrary library;
    SwatchAsset* asset = library.create(QStringLiteral("brick"));
    const QUrl backup = QUrl::fromLocalFile(QStringLiteral("/backups/brick.png"));
    // The backup URL is set before insertAsset, so that the asset already carries both of its URLs
    // when it is indexed.
    asset->assetExternalFileBackupURL = backup;
    library.service().insertAsset(asset);
    Tev::Assets::AssetDatabaseController& controller = *library.service().controller();
    EXPECT_EQ(controller.getAssetById(asset->ownReference()->id()), asset);
    EXPECT_EQ(controller.getAsset(asset->ownReference()), asset);
    // The comparison is by pointer: a URL lookup answers the asset's own reference object, not an
    // equal copy of it.
    EXPECT_EQ(controller.getReferenceByUrl(asset->assetExternalFileURL.value()), asset->ownReference());
    EXPECT_EQ(controller.getReferenceByUrl(backup), asset->ownReference());
    // A null reference and an unknown id are ordinary questions with a null answer, not errors.
    EXPECT_EQ(controller.getAsset(nullptr), nullptr);
    EXPECT_EQ(controller.getAssetById(QByteArray("missing")), nullptr);
}

// Two assets claim one URL here, the older as its external file and the newer as its backup, and
// the nextVersion link decides which one the URL leads to.
TEST(AssetDatabaseController, RebuildLeadsAnOldVersionsUrlToTheNewerAsset)
{
    SwatchLibrary library;
    SwatchAsset* older = library.insert(QStringLiteral("moss"));
    SwatchAsset* newer = library.create(QStringLiteral("slate"));
    newer->assetExternalFileBackupURL = older->assetExternalFileURL.value();
    library.service().insertAsset(newer);
    // The link is set only after both assets were inserted, so the indexes built on insertion
    // could not take it into account. The rebuild below has to pick it up.
    older->nextVersion = newer->ownReference()->cloneReference(older);

    // A removal makes the controller rebuild from the document.
    Tev::Assets::AssetDatabase* database = library.service().getDatabase();
    // With moss at 0 and slate at 1, this one lands at index 2, which is the entry removed below.
    // Neither versioned asset is touched by the removal.
    SwatchAsset* extra = library.insert(QStringLiteral("ice"));
    Tev::AssetsTest::AssetsLogCapture log;
    database->assets.removeAt(2);
    EXPECT_EQ(log.count("An asset was removed or updated!"), 1);
    Tev::Assets::AssetDatabaseController& controller = *library.service().controller();
    EXPECT_EQ(controller.getReferenceByUrl(older->assetExternalFileURL.value()), newer->ownReference());
    // Only the URL lookup moves on to the newer version. Asking by the older asset's own reference
    // still gives the older asset.
    EXPECT_EQ(controller.getAsset(older->ownReference()), older);
    EXPECT_EQ(controller.getAsset(extra->ownReference()), nullptr);
    // The search runs against the direction of nextVersion: slate is named by moss, while nothing
    // names moss, hence null for it.
    EXPECT_EQ(controller.findPreviousVersion(newer->ownReference()), older);
    EXPECT_EQ(controller.findPreviousVersion(older->ownReference()), nullptr);
    // Taking an asset out of the list does not destroy it, and its reference was still needed for
    // the lookup above, so the test disposes of it here.
    extra->deleteLater();
}

TEST(AssetDatabaseController, RebuildDropsTemporaryAssets)
{
    SwatchLibrary library;
    library.insert(QStringLiteral("brick"));
    // The asset is created but not inserted. The service finds it all the same, though the
    // document does not list it, so a rebuild from the document has no way to bring it back.
    SwatchAsset* temporary = library.create(QStringLiteral("rust"));
    EXPECT_EQ(library.service().getAsset(temporary->ownReference()), temporary);
    Tev::AssetsTest::AssetsLogCapture log;
    // The null entry exists only to be removed again: the removal sets off a rebuild while the
    // asset list and real records stay as they are.
    library.service().getDatabase()->metaDataList.append(nullptr);
    library.service().getDatabase()->metaDataList.removeAt(0);
    EXPECT_EQ(log.count("An asset was removed or updated!"), 1);
    EXPECT_EQ(library.service().getAsset(temporary->ownReference()), nullptr);
    // The rebuild dropped the index entry, not the object, so the asset is still there to be
    // deleted.
    delete temporary;
}

TEST(AssetDatabaseController, MetaDataIsCreatedOnceForPersistentReferences)
{
    SwatchLibrary library;
    SwatchAsset* asset = library.insert(QStringLiteral("sand"));
    // This must be set before the first getMetaData, because the new record takes its Author from
    // the asset and is checked for it below.
    asset->fillsAuthor = true;
    Tev::Assets::AssetDatabase* database = library.service().getDatabase();
    // Asking whether a record exists must not create one; the list holds its single entry only
    // after getMetaData.
    EXPECT_FALSE(library.service().hasMetaData(asset->ownReference()));
    Tev::Assets::MetaData* record = library.service().getMetaData(asset->ownReference());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->items.size(), 7u);
    EXPECT_EQ(record->getItem("Author")->value.value().toString(), QStringLiteral("Swatch"));
    EXPECT_EQ(record->parent(), database);
    EXPECT_TRUE(AssetReference::equals(record->assetRef.value(), asset->ownReference()));
    EXPECT_EQ(database->metaDataList.size(), 1u);
    EXPECT_TRUE(library.service().hasMetaData(asset->ownReference()));
    EXPECT_EQ(library.service().getMetaData(asset->ownReference()), record);
    EXPECT_EQ(database->metaDataList.size(), 1u);

    // A user's edit survives the completion the next request runs.
    Tev::Assets::MetaDataItem* author = record->getItem("Author");
    author->value = QVariant(QStringLiteral("Ada"));
    // The asset still offers its own author, so without this mark the next completion would have a
    // reason to put Swatch back in place of Ada.
    author->modifiedByUser = true;
    library.service().getMetaData(asset->ownReference());
    EXPECT_EQ(author->value.value().toString(), QStringLiteral("Ada"));

    // An asset that was never inserted has no persistent reference, and getMetaData answers null
    // instead of adding a record for it.
    SwatchAsset* temporary = library.create(QStringLiteral("coal"));
    EXPECT_EQ(library.service().getMetaData(temporary->ownReference()), nullptr);
    library.service().deleteAsset(temporary);
}

TEST(AssetDatabaseController, CopiedMetaDataBelongsToTheNewAssetAndTheLaterRecordWins)
{
    SwatchLibrary library;
    SwatchAsset* first = library.insert(QStringLiteral("brick"));
    SwatchAsset* second = library.insert(QStringLiteral("moss"));
    Tev::Assets::MetaData* original = library.service().getMetaData(first->ownReference());
    original->getItem("Rating")->value = QVariant(5);
    library.service().copyMetaData(first->ownReference(), second->ownReference());
    Tev::Assets::MetaData* copy = library.service().getMetaData(second->ownReference());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, original);
    EXPECT_EQ(copy->getItem("Rating")->value.value().toInt(), 5);
    EXPECT_EQ(library.service().getMetaData(first->ownReference()), original);

    // Two records naming the same asset: after a rebuild the later one wins.
    Tev::Assets::AssetDatabase* database = library.service().getDatabase();
    // The clone keeps the reference to the first asset, so two records now answer for the same
    // asset.
    auto* duplicate = qobject_cast<Tev::Assets::MetaData*>(original->clone(database));
    database->metaDataList.append(duplicate);
    // The null goes in last so that the removal below takes it away again, which forces the
    // rebuild and leaves the duplicate behind the original.
    database->metaDataList.append(nullptr);
    Tev::AssetsTest::AssetsLogCapture log;
    database->metaDataList.removeAt(qint64(database->metaDataList.size() - 1));
    EXPECT_EQ(library.service().getMetaData(first->ownReference()), duplicate);
}

TEST(AssetDatabaseController, ReplacedMemberHandsItsReferenceToTheCopy)
{
    SwatchLibrary library;
    SwatchAsset* member = library.insert(QStringLiteral("slate"));
    AssetReference* reference = member->ownReference();
    // The id is kept in a variable of its own because the member gives up its reference during the
    // replacement.
    const QByteArray id = reference->id();
    // A stack object is enough here, since the database receives a copy and never this object.
    SwatchAsset replacement;
    replacement.name = QStringLiteral("imported slate");
    Tev::AssetsTest::AssetsLogCapture log;
    Tev::Assets::Asset* copy = library.service().replaceAsset(id, &replacement);
    ASSERT_TRUE(copy);
    EXPECT_EQ(log.count("An asset was removed or updated!"), 1);
    // The reference object itself moves to the copy, with its id and its parent, so whoever holds
    // the id reaches the new content. The old member is left without it and counts as temporary.
    EXPECT_EQ(copy->ownReference(), reference);
    EXPECT_EQ(reference->parent(), copy);
    EXPECT_EQ(copy->name.value(), QStringLiteral("imported slate"));
    EXPECT_EQ(library.service().getAssetById(id), copy);
    EXPECT_TRUE(member->isTemporary());
    EXPECT_EQ(library.service().getDatabase()->assets[0], copy);
    EXPECT_EQ(library.service().replaceAsset(QByteArray("no such id"), &replacement), nullptr);
}

} // namespace

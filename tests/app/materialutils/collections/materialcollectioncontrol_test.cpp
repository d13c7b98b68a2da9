// Filling collections from real folders of archives cooked by the console
// cooker: folders walked recursively or not with the kind filter, damaged and
// misnamed files, the starter-material tree, linked collections under their
// parents, the active linked collections root, and materials moved, copied
// and counted between collections.
#include "MaterialUtilsTestKit.h"

#include "assets/materialutils/MaterialUtilsLogger.h"
#include "materialutils/collections/MaterialCollectionControl.h"

#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"
#include "core/Exception.h"
#include "simpleassets/ImageAsset.h"
#include "sorbex/assets/SorbexArchiveAsset.h"
#include "sorbex/assets/SorbexMaterialAsset.h"

#include "core/async/AsyncEventDispatcher.h"

#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Tev::MaterialUtils;
using namespace Tev::MaterialUtils::MaterialCollectionControl;
using MaterialUtilsTest::memberNames;
using Tev::Assets::CollectionAsset;
using Tev::Assets::LinkedCollectionAsset;

namespace {

// Each test fills collections from archives laid out in a temporary folder and compares the member
// names. Adding an archive returns before its materials have joined, so a test waits first for the
// count it expects and then, where an unwanted member could still turn up, for all pending work to
// end.
class CollectionsFromFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The two numbers are materials and filters: Wood gives "Wood 1" and "Wood 2", Metal gives
        // "Metal 1" and "Metal filter 1", and Filters gives two filters and no material. The
        // expected names and totals in the tests follow from these.
        wood = MaterialUtilsTest::cookedArchive(QStringLiteral("Wood"), 2);
        metal = MaterialUtilsTest::cookedArchive(QStringLiteral("Metal"), 1, 1);
        stone = MaterialUtilsTest::cookedArchive(QStringLiteral("Stone"), 1);
        filters = MaterialUtilsTest::cookedArchive(QStringLiteral("Filters"), 0, 2);
        // An empty path means that cooking failed. The fatal assertion keeps the test body from
        // running without its archives.
        ASSERT_FALSE(wood.isEmpty() || metal.isEmpty() || stone.isEmpty() || filters.isEmpty());
    }

    // Copies an archive to a path relative to the temporary folder. Nothing here makes the
    // sub-folders, so copyArchive has to. A failed copy is reported but the path is still
    // returned, because a fatal assertion cannot be used in a function that returns a value.
    QString place(const QString& archive, const QString& relative)
    {
        const QString path = QDir(folder.path()).filePath(relative);
        EXPECT_TRUE(MaterialUtilsTest::copyArchive(archive, path)) << relative.toStdString();
        return path;
    }
    // Only builds the URL. The folder does not have to exist, and the linked collection tests name
    // folders that were not made.
    QUrl folderUrl(const QString& relative = QString()) const
    {
        return QUrl::fromLocalFile(QDir(folder.path()).filePath(relative));
    }
    // Every archive's discovery has ended and its members have been added.
    bool settled()
    {
        // There may be no dispatcher, in which case a null pool is passed along with the library's
        // own pool.
        Tev::CrucBase::AsyncEventDispatcher_* dispatcher = Tev::Async::dispatcher();
        return Tev::Test::waitUntilSettled(
            {}, {library.service().threadPool(), dispatcher ? dispatcher->threadPool() : nullptr}, 60000);
    }
    static bool waitForMembers(const CollectionAsset* collection, int count)
    {
        // Uses "at least" so that a surplus member does not turn into a timeout; the comparison of
        // names that follows a wait shows the surplus by name.
        return MaterialUtilsTest::waitUntil([&] { return collection->assetCount() >= count; });
    }
    // Archives can finish in a different order from run to run, so names that arrive
    // asynchronously are sorted before they are compared.
    static QStringList sorted(QStringList names)
    {
        names.sort();
        return names;
    }

    MaterialUtilsTest::Library library;
    QTemporaryDir folder;
    QString wood, metal, stone, filters;
    const QRegularExpression materials{QStringLiteral("material")};
};

} // namespace

TEST_F(CollectionsFromFolders, FoldersAddTheMatchingAssetsOfTheirArchives)
{
    place(wood, QStringLiteral("top/wood.vgrar"));
    place(metal, QStringLiteral("top/sub/metal.vgrar"));
    place(stone, QStringLiteral("top/sub/deeper/stone.VGRAR"));
    place(filters, QStringLiteral("top/filters.vgrar"));
    // This goes into top/sub, which exists because metal.vgrar was placed there first. The flat
    // walk therefore does not meet it, but the recursive one does.
    QFile broken(QDir(folder.path()).filePath(QStringLiteral("top/sub/broken.vgrar")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("7z but not really");
    broken.close();

    CollectionAsset* flat = library.collection("Flat");
    // The result counts archives, not materials: wood.vgrar and filters.vgrar lie directly in top,
    // which makes 2, although the filters archive adds no material.
    EXPECT_EQ(addFolder(flat, folderUrl(QStringLiteral("top")), materials, false), 2);
    ASSERT_TRUE(waitForMembers(flat, 2));
    EXPECT_EQ(sorted(memberNames(*flat)), (QStringList{"Wood 1", "Wood 2"}));

    CollectionAsset* deep = library.collection("Deep");
    // Five archives are wood, filters, metal, broken and stone. The damaged file is counted
    // because it is judged by name, and the upper-case ending .VGRAR is accepted too. The members
    // are only 2 + 1 + 1 = 4.
    EXPECT_EQ(addFolder(deep, folderUrl(QStringLiteral("top")), materials, true), 5);
    ASSERT_TRUE(waitForMembers(deep, 4));
    ASSERT_TRUE(settled());
    EXPECT_EQ(sorted(memberNames(*deep)), (QStringList{"Metal 1", "Stone 1", "Wood 1", "Wood 2"}));

    // Again: nothing twice. The kind filter chooses filters instead.
    addFolder(deep, folderUrl(QStringLiteral("top")), materials, true);
    // The collection already holds four members, so waiting for a count would succeed at once.
    // Only the end of all work shows that no duplicate was added.
    ASSERT_TRUE(settled());
    EXPECT_EQ(deep->assetCount(), 4);
    CollectionAsset* presets = library.collection("Presets");
    addFolder(presets, folderUrl(QStringLiteral("top")), QRegularExpression(QStringLiteral("filter")), true);
    // Two filters come from Filters and one from Metal, which was passed over for its filter while
    // the pattern asked for materials.
    ASSERT_TRUE(waitForMembers(presets, 3));
    EXPECT_EQ(sorted(memberNames(*presets)), (QStringList{"Filters filter 1", "Filters filter 2", "Metal filter 1"}));
}

TEST_F(CollectionsFromFolders, AddFilesCountsArchivesAndFoldersAndSkipsOtherNames)
{
    const QString filtersOnly = place(filters, QStringLiteral("drop/filters.vgrar"));
    // The archive under the dotted name is Stone, so if it were taken by mistake "Stone 1" would
    // show up among the members.
    const QString dotted = place(stone, QStringLiteral("drop/wood.planks.vgrar"));
    place(wood, QStringLiteral("drop/folder/wood.vgrar"));
    place(metal, QStringLiteral("drop/folder/inner/metal.vgrar"));
    CollectionAsset* target = library.collection("Dropped");
    const QList<QUrl> urls{QUrl::fromLocalFile(filtersOnly), QUrl::fromLocalFile(dotted),
                           folderUrl(QStringLiteral("drop/folder")), folderUrl(QStringLiteral("drop/missing.txt"))};
    // The filters-only archive counts but adds nothing; the dotted name is no archive.
    EXPECT_EQ(addFiles(target, urls, materials, false), 2u);
    // Both members come from wood.vgrar in the dropped folder, which is the second archive
    // counted. The walk is not recursive, so inner/metal.vgrar is left out, and the missing text
    // file adds nothing to the count.
    ASSERT_TRUE(waitForMembers(target, 2));
    ASSERT_TRUE(settled());
    EXPECT_EQ(sorted(memberNames(*target)), (QStringList{"Wood 1", "Wood 2"}));
    // The count is again of archives found, not of new members: wood.vgrar is counted a second
    // time although its materials are already in, and metal.vgrar is new. The members therefore
    // grow from 2 to 3, not to 5.
    EXPECT_EQ(addFiles(target, {folderUrl(QStringLiteral("drop/folder"))}, materials, true), 2u);
    ASSERT_TRUE(waitForMembers(target, 3));
    EXPECT_EQ(sorted(memberNames(*target)), (QStringList{"Metal 1", "Wood 1", "Wood 2"}));
}

TEST_F(CollectionsFromFolders, TheStarterTreeHasOneCollectionPerSubFolder)
{
    place(stone, QStringLiteral("starter/loose.vgrar"));
    place(wood, QStringLiteral("starter/Wood/wood.vgrar"));
    place(metal, QStringLiteral("starter/Metal.old/metal.vgrar"));
    CollectionAsset* starter = library.collection("Starter");
    // A member from before the build, which has to be gone afterwards: building replaces the
    // content of the collection instead of adding to it.
    Tev::Assets::CollectionControl::addAsset(starter, library.collection("Stale")->ownReference());
    buildCollectionsFromFolder(starter, QDir(folder.path()).filePath(QStringLiteral("starter")));
    // Checked without waiting, since the sub-collections exist when the call returns and only
    // their materials come later. The order is part of the check, "Metal.old" is cut at the dot to
    // "Metal", and loose.vgrar in the top folder gives no member.
    EXPECT_EQ(memberNames(*starter), (QStringList{"Metal", "Wood"}));
    CollectionAsset* woodCollection = Tev::Assets::CollectionControl::getSubCollection(starter, QStringLiteral("Wood"));
    CollectionAsset* metalCollection = Tev::Assets::CollectionControl::getSubCollection(starter, QStringLiteral("Metal"));
    ASSERT_NE(woodCollection, nullptr);
    ASSERT_NE(metalCollection, nullptr);
    ASSERT_TRUE(waitForMembers(woodCollection, 2));
    ASSERT_TRUE(waitForMembers(metalCollection, 1));
    ASSERT_TRUE(settled());
    EXPECT_EQ(sorted(memberNames(*woodCollection)), (QStringList{"Wood 1", "Wood 2"}));
    EXPECT_EQ(memberNames(*metalCollection), QStringList{"Metal 1"});
    EXPECT_EQ(countMaterials(starter, false), 0u);
    EXPECT_EQ(countMaterials(starter, true), 3u);

    // A loop stored in the library (Wood holding its parent, Metal reached
    // twice) is counted once per collection.
    woodCollection->collectionAssetAssets.append(starter->ownReference());
    woodCollection->collectionAssetAssets.append(metalCollection->ownReference());
    // From the starter collection the walk finds Metal with 1 and Wood with 2. Wood leads back to
    // the starter and again to Metal, both visited already, so the total stays 3 and the walk
    // ends.
    EXPECT_EQ(countMaterials(starter, true), 3u);
    // Starting inside the loop gives the same total: 2 of its own, none directly in the starter
    // collection, and 1 in Metal.
    EXPECT_EQ(countMaterials(woodCollection, true), 3u);
}

TEST_F(CollectionsFromFolders, LinkedCollectionsAreOnePerFolderAndParent)
{
    CollectionAsset* parent = library.collection("Local folders");
    const QUrl url = folderUrl(QStringLiteral("linked"));
    Tev::Test::LogCapture log(materialUtilsLogger());
    LinkedCollectionAsset* linked = getOrCreateLinkedCollection(parent, QStringLiteral("Linked"), url,
                                                               QStringLiteral("material"), true);
    ASSERT_NE(linked, nullptr);
    // The id joins the parent's id and the folder URL. This is what makes a repeated call find the
    // same collection and what keeps the same folder under another parent apart.
    EXPECT_EQ(linked->ownReference()->id(), QByteArray("Local folders") + url.toString().toUtf8());
    EXPECT_EQ(linked->folderUrl.value(), url);
    EXPECT_TRUE(linked->recursive.value());
    EXPECT_EQ(memberNames(*parent), QStringList{"Linked"});
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"Adding " + url.toString().toStdString() + " to " +
                                        parent->ownReference()->toString().toStdString()}));

    // The same link again is the same collection; another name is refused.
    EXPECT_EQ(getOrCreateLinkedCollection(parent, QStringLiteral("Linked"), url, QStringLiteral("material"), true),
              linked);
    EXPECT_EQ(parent->assetCount(), 1);
    using Refused = Tev::Exception::Exception<0, Tev::Exception::InternalException>;
    try {
        getOrCreateLinkedCollection(parent, QStringLiteral("Other"), url, QStringLiteral("material"), true);
        ADD_FAILURE() << "no error";
    } catch (const Refused& error) {
        // The id depends on neither the name nor the filter, so the call finds the existing
        // collection and throws because the name differs, rather than renaming it.
        EXPECT_STREQ(error.what(), "getOrCreateLinkedCollection(): Cannot change attributes when getting a collection");
    }

    // Under another parent the same folder is another collection.
    CollectionAsset* other = library.collection("Elsewhere");
    LinkedCollectionAsset* second =
        getOrCreateLinkedCollection(other, QStringLiteral("Linked"), url, QStringLiteral("material"), true);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, linked);

    // Removing it from its parent empties it.
    Tev::Assets::CollectionControl::addAsset(linked, library.collection("Inside")->ownReference());
    // Drops the message logged when the second collection was created, so that the exact list
    // below holds only the four refused removals.
    log.clear();
    // The other parent does hold a collection of this folder, but a different asset, so the linked
    // one is not found there. The calls after it try a null parent, a null child and a collection
    // that is not its own member; each one logs a message and changes nothing.
    removeLinkedCollection(other->ownReference(), linked->ownReference());
    removeLinkedCollection(nullptr, linked->ownReference());
    removeLinkedCollection(parent->ownReference(), nullptr);
    removeLinkedCollection(linked->ownReference(), linked->ownReference());
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"removeWatchedCollection(): cannot find the watched collection in parent collection.",
                                        "removeLinkedCollection(): null asset reference given for parent collection.",
                                        "removeLinkedCollection(): null asset reference given for watched collection.",
                                        "removeWatchedCollection(): cannot find the watched collection in parent collection."}));
    removeLinkedCollection(parent->ownReference(), linked->ownReference());
    EXPECT_EQ(parent->assetCount(), 0);
    // The member added above is gone as well: removal takes the collection out of its parent and
    // also clears its own members.
    EXPECT_EQ(linked->assetCount(), 0);
}

TEST_F(CollectionsFromFolders, TheActiveRootHoldsEachLinkedCollectionOnce)
{
    CollectionAsset* root = getActiveLinkedCollectionsRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->ownReference()->id(), QByteArray("collection://activelinkedfolders"));
    EXPECT_EQ(getActiveLinkedCollectionsRoot(), root);

    CollectionAsset* local = library.collection("Local");
    LinkedCollectionAsset* a =
        getOrCreateLinkedCollection(local, QStringLiteral("A"), folderUrl(QStringLiteral("a")), QStringLiteral("material"), false);
    LinkedCollectionAsset* b =
        getOrCreateLinkedCollection(local, QStringLiteral("B"), folderUrl(QStringLiteral("b")), QStringLiteral("material"), false);
    CollectionAsset* plain = library.collection("Plain");
    Tev::Assets::CollectionControl::addAsset(local, plain->ownReference());

    Tev::Test::LogCapture log(materialUtilsLogger());
    // Goes through the three members of the local collection. Plain is not a linked collection, so
    // it costs one error message, and A and B are still added.
    copyAssetsToActiveLinkedCollections(local->ownReference());
    EXPECT_EQ(memberNames(*root), (QStringList{"A", "B"}));
    // Fatal, because the next lines read the first entry. The capture began after the collections
    // were made, so their creation messages are not in it.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].severity, Tev::Logger::Error);
    EXPECT_EQ(log.lines()[0].message, "Tev::MaterialUtils::MaterialCollectionControl::addToActiveLinkedCollections(): "
                                      "cannot find the linked collection asset " +
                                          plain->ownReference()->toString().toStdString());
    log.clear();
    addToActiveLinkedCollections(a->ownReference());
    removeFromActiveLinkedCollections(plain->ownReference());
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  "Tev::MaterialUtils::MaterialCollectionControl::addToActiveLinkedCollections(): linked collection " +
                      a->ownReference()->toString().toStdString() + " already contained in the active linked collections.",
                  "Tev::MaterialUtils::MaterialCollectionControl::removeFromActiveLinkedCollections(): linked collection " +
                      plain->ownReference()->toString().toStdString() + " not contained in the active linked collections."}));
    removeFromActiveLinkedCollections(a->ownReference());
    // A was offered twice, yet one removal leaves just B, so the second offer did not store a
    // duplicate.
    EXPECT_EQ(memberNames(*root), QStringList{"B"});
    removeFromActiveLinkedCollections(b->ownReference());
    EXPECT_EQ(root->assetCount(), 0);
    // Taken out of the active set, a linked collection keeps its members.
    EXPECT_EQ(local->assetCount(), 3);
}

TEST_F(CollectionsFromFolders, MaterialsMoveBetweenCollectionsAndImagesStay)
{
    auto* archive = library.importArchive(place(wood, QStringLiteral("m/wood.vgrar")));
    ASSERT_NE(archive, nullptr);
    const auto woods = library.childrenOf<Tev::Sorbex::SorbexMaterialAsset>(*archive);
    ASSERT_EQ(woods.size(), 2u);
    auto* image = library.make<Tev::SimpleAssets::ImageAsset>("image");
    CollectionAsset* sub = library.collection("Sub");
    CollectionAsset* source = library.collection("Source");
    CollectionAsset* target = library.collection("Target");
    // The element type is spelled out because the list mixes pointers to different asset classes,
    // from which no common type can be deduced. The image and the sub-collection sit among the
    // materials to show that they are skipped.
    for (Tev::Assets::Asset* asset : std::initializer_list<Tev::Assets::Asset*>{woods[0], image, woods[1], sub})
        Tev::Assets::CollectionControl::addAsset(source, asset->ownReference());
    addMaterial(target, woods[1]->ownReference());
    addMaterial(target, image->ownReference());
    addMaterial(target, woods[1]->ownReference());
    // Of three additions one remains: the image is not a material, and the repeated material is
    // already a member.
    EXPECT_EQ(memberNames(*target), QStringList{"Wood 2"});

    CollectionAsset* copy = library.collection("Copy");
    addMaterialsFromCollection(copy, source->ownReference());
    EXPECT_EQ(memberNames(*copy), (QStringList{"Wood 1", "Wood 2"}));
    EXPECT_EQ(countMaterials(source, false), 2u);

    // The asset to move is the source collection itself, which stands for the materials it holds.
    // Wood 1 is appended behind Wood 2, which the target already has and does not get twice, and
    // both leave the source.
    moveMaterials(source->ownReference(), source, target);
    EXPECT_EQ(memberNames(*target), (QStringList{"Wood 2", "Wood 1"}));
    EXPECT_EQ(memberNames(*source), (QStringList{"image", "Sub"}));
}

// The asset utilities over a real database holding cooked archives: the
// well-known collections and their ids, the queries and the collection edits,
// with the messages of refused calls.
#include "../materialutils/MaterialUtilsTestKit.h"

#include "assetutils/AssetUtils.h"
#include "assetutils/AssetUtilsLogger.h"
#include "support/LogCapture.h"

#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"
#include "sorbex/assets/SorbexArchiveAsset.h"
#include "sorbex/assets/SorbexMaterialAsset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Tev::Assets::AssetReference;
using Tev::Assets::CollectionAsset;
using Tev::CrucGUI::AssetUtils;
using Tev::Sorbex::SorbexMaterialAsset;
namespace CollectionControl = Tev::Assets::CollectionControl;

namespace {

// Start of each message the refused calls below log; the method's own name follows it, so
// expectations built on this text also pin which method spoke.
const std::string Prefix = "Tev::CrucGUI::AssetUtils::";

// GoogleTest builds a new fixture object for each test, so the library, the folder and the
// utilities start afresh and a collection id such as "top" can be used again in another test.
class AssetUtilsTest : public ::testing::Test {
protected:
    // The materials of a copy of a cooked archive.
    std::vector<SorbexMaterialAsset*> materialsOf(const QString& stem, int count)
    {
        const QString cooked = MaterialUtilsTest::cookedArchive(stem, count);
        // The copy keeps the stem as its file name inside the test's folder. Later steps count on
        // that: after materialsOf("Wood", n) the archive is found again as Wood.vgrar there.
        const QString path = QDir(folder.path()).filePath(stem + QStringLiteral(".vgrar"));
        // An archive that could not be cooked or copied gives an empty vector, not a failed check,
        // so callers assert the size before they index into the result.
        if (cooked.isEmpty() || !MaterialUtilsTest::copyArchive(cooked, path))
            return {};
        Tev::Sorbex::SorbexArchiveAsset* archive = library.importArchive(path);
        return archive ? library.childrenOf<SorbexMaterialAsset>(*archive) : std::vector<SorbexMaterialAsset*>{};
    }
    // Adds the materials in vector order. In a collection that was empty before, the material at
    // index i of the vector therefore ends up in row i, which the index checks rely on.
    void fill(CollectionAsset* collection, const std::vector<SorbexMaterialAsset*>& materials)
    {
        for (SorbexMaterialAsset* material : materials)
            CollectionControl::addAsset(collection, material->ownReference());
    }
    // Dereferences its argument without a check, so it takes a reference that exists, though the
    // asset it names need not.
    static std::string text(const AssetReference* reference) { return reference->toString().toStdString(); }

    // Members are destroyed in reverse order: the utilities go first, then the folder with the
    // archive copies, and the library last. Moving a declaration changes that order.
    MaterialUtilsTest::Library library;
    QTemporaryDir folder;
    AssetUtils utils;
};

// Shows that a getter makes its collection on first use and finds the same one afterwards. The
// lookup before the first call has to stay first, since it proves that nothing else had made the
// collection.
TEST_F(AssetUtilsTest, WellKnownCollectionsHaveFixedIds)
{
    auto& service = library.service();
    EXPECT_EQ(service.getAssetById("collection://crucivelworkspace"), nullptr);
    AssetReference* library1 = AssetUtils::getDefaultLibraryCollectionRef();
    ASSERT_NE(library1, nullptr);
    EXPECT_EQ(library1->id(), QByteArray("collection://crucivelworkspace"));
    Tev::Assets::Asset* created = service.getAssetById("collection://crucivelworkspace");
    ASSERT_NE(qobject_cast<CollectionAsset*>(created), nullptr);
    // A second call must give the identical reference, and the service must still hold the
    // identical asset. Comparing pointers catches a getter that replaces the collection under the
    // same id.
    EXPECT_EQ(AssetUtils::getDefaultLibraryCollectionRef(), library1);
    EXPECT_EQ(service.getAssetById("collection://crucivelworkspace"), created);

    // The getters are static, so plain function pointers can stand beside the id each one must
    // produce. A changed id would make a getter open a different collection from the one already
    // stored in a database, so the ids are spelled out here.
    const std::vector<std::pair<AssetReference* (*)(), QByteArray>> ids{
        {&AssetUtils::getDefaultResourceCollectionRef, "collection://crucivellibrary"},
        {&AssetUtils::getLinkedFoldersCollectionRef, "collection://linkedfolders"},
        {&AssetUtils::getProjectsCollectionRef, "collection://crucivelprojects"},
        {&AssetUtils::getVendamatCollectionRef, "collection://vendamat"},
        {&AssetUtils::getVendamatLauncherCollectionRef, "collection://vendamat/launcher_link"},
        {&AssetUtils::getCustomExportPresetsCollectionRef, "collection://customExportPresets"},
        {&AssetUtils::getInternalLinkedCollectionRef, "collection://InternalLinkedCollections"},
    };
    for (const auto& [getter, id] : ids) {
        // The first call makes the collection where it does not exist yet, so the reference is
        // taken before the service is asked for the asset with that id.
        AssetReference* reference = getter();
        ASSERT_NE(reference, nullptr) << id.toStdString();
        EXPECT_EQ(reference->id(), id);
        EXPECT_NE(qobject_cast<CollectionAsset*>(service.getAssetById(id)), nullptr) << id.toStdString();
    }
    EXPECT_EQ(AssetUtils::getVendamatLauncherCollectionPath(), QStringLiteral("launcher_link"));
    EXPECT_EQ(AssetUtils::getVendamatLauncherCollectionUrl().toString(),
              QStringLiteral("collection://vendamat/launcher_link"));
    EXPECT_EQ(AssetUtils::getDefaultLibraryCollectionUrl().toString(), QStringLiteral("collection://crucivelworkspace"));

    // The workflows collection is the workflow module's: never made here.
    EXPECT_EQ(AssetUtils::getWorkflowsCollectionRef(), nullptr);
    // The null result alone would not show that the getter left the database alone, so the service
    // is asked as well. Once the collection exists under this id, the getter returns its own
    // reference.
    EXPECT_EQ(service.getAssetById("collection://crucivel_workflows"), nullptr);
    CollectionAsset* workflows = library.collection("collection://crucivel_workflows");
    EXPECT_EQ(AssetUtils::getWorkflowsCollectionRef(), workflows->ownReference());
}

TEST_F(AssetUtilsTest, ReferenceQueries)
{
    CollectionAsset* a = library.collection("a");
    CollectionAsset* b = library.collection("b");
    // A separate object with the id of a but another name. It compares equal to a's own reference,
    // which shows that the id decides and neither the address nor the name does.
    AssetReference sameAsA(a->ownReference()->id(), QStringLiteral("copy"), AssetReference::Scope::Persistent);
    struct Case {
        AssetReference* first;
        AssetReference* second;
        bool equal;
    };
    // Covers null on either side: one null reference differs from a real one, while two null
    // references count as equal.
    for (const Case& c : std::vector<Case>{{a->ownReference(), &sameAsA, true},
                                           {a->ownReference(), b->ownReference(), false},
                                           {a->ownReference(), nullptr, false},
                                           {nullptr, a->ownReference(), false},
                                           {nullptr, nullptr, true}})
        EXPECT_EQ(utils.compareAssetRefs(c.first, c.second), c.equal);
    // A null reference is a valid argument here and gives an empty id, so callers can pass on a
    // reference that was never set.
    EXPECT_EQ(utils.getAssetReferenceId(nullptr), QByteArray());
    EXPECT_EQ(utils.getAssetReferenceId(&sameAsA), QByteArray("a"));
    // The lookup returns the asset's own reference, the same pointer and not an equal copy; an id
    // that no asset has gives null.
    EXPECT_EQ(utils.getAssetReferenceFromId("a"), a->ownReference());
    EXPECT_EQ(utils.getAssetReferenceFromId("nothing"), nullptr);
}

// Builds a two-level tree. The collection top holds two materials in rows 0 and 1 and the
// collection sub in row 2; sub holds three more materials in rows 0 to 2. The expected numbers
// below follow from these rows.
TEST_F(AssetUtilsTest, CollectionQueriesCountAndFindMaterials)
{
    const auto two = materialsOf(QStringLiteral("Wood"), 2);
    const auto three = materialsOf(QStringLiteral("Metal"), 3);
    ASSERT_EQ(two.size(), 2u);
    ASSERT_EQ(three.size(), 3u);
    CollectionAsset* top = library.collection("top");
    CollectionAsset* sub = library.collection("sub");
    fill(top, two);
    // Added after the two materials on purpose: this puts sub in row 2 of top, the first number
    // expected from getSubCollectionAndAssetIndex().
    CollectionControl::addAsset(top, sub->ownReference());
    fill(sub, three);

    // Without the second argument the count covers top's own members and leaves out sub, which is
    // no material: 2. With it the nested collection is counted too: 2 + 3 = 5.
    EXPECT_EQ(utils.getMaterialCountInCollection(top->ownReference()), 2);
    EXPECT_EQ(utils.getMaterialCountInCollection(top->ownReference(), true), 5);
    EXPECT_EQ(utils.getMaterialCountInCollection(sub->ownReference(), true), 3);

    // The material in row 1 of sub. It is a grandchild of top, so it separates the queries that
    // look at direct members from those that go down into child collections.
    AssetReference* held = three[1]->ownReference();
    EXPECT_TRUE(utils.collectionContainsAsset(sub->ownReference(), held));
    EXPECT_FALSE(utils.collectionContainsAsset(top->ownReference(), held));
    EXPECT_EQ(utils.getAssetIndexInCollection(top->ownReference(), two[1]->ownReference()), 1);
    EXPECT_EQ(utils.getAssetIndexInCollection(top->ownReference(), held), -1);
    // The first number is the row of the child collection in the parent, the second the row of the
    // asset in that child: sub is in row 2 of top, and the material in row 1 of sub.
    EXPECT_EQ(utils.getSubCollectionAndAssetIndex(top->ownReference(), held), QVector2D(2, 1));
    // Held by the parent itself and by no child collection.
    EXPECT_EQ(utils.getSubCollectionAndAssetIndex(top->ownReference(), two[0]->ownReference()), QVector2D(-1, -1));
    // Goes down from the root and returns the collection that holds the asset directly, so the
    // same root gives sub for the nested material and top itself for one of its own.
    EXPECT_EQ(utils.getParentRef(held, top->ownReference()), sub->ownReference());
    EXPECT_EQ(utils.getParentRef(two[0]->ownReference(), top->ownReference()), top->ownReference());
    EXPECT_TRUE(utils.isAssetRefChildOfParentRef(held, sub->ownReference()));
    // Being somewhere below the collection is not enough: the direct holder is sub, so the answer
    // for top is false.
    EXPECT_FALSE(utils.isAssetRefChildOfParentRef(held, top->ownReference()));
}

// The seven refused calls below must each log one message, in call order, and return a value that
// a caller can use without a check: false, -1, a pair of -1 or 0.
TEST_F(AssetUtilsTest, RefusedQueriesLogAndReturnNeutralValues)
{
    CollectionAsset* top = library.collection("top");
    AssetReference* asset = library.collection("member")->ownReference();
    // A real reference object whose id belongs to no asset. It passes the null check and fails at
    // the lookup, so it reaches the "cannot find" messages that a null pointer cannot.
    AssetReference missing(QByteArray("missing"), QStringLiteral("gone"), AssetReference::Scope::Persistent);
    // Made after the collections, so that anything logged while they were set up stays out of the
    // exact comparison below.
    Tev::Test::LogCapture log(Tev::CrucGUI::assetUtilsLogger());

    EXPECT_FALSE(utils.collectionContainsAsset(nullptr, asset));
    EXPECT_FALSE(utils.collectionContainsAsset(&missing, asset));
    EXPECT_FALSE(utils.collectionContainsAsset(top->ownReference(), nullptr));
    EXPECT_EQ(utils.getAssetIndexInCollection(top->ownReference(), nullptr), -1);
    EXPECT_EQ(utils.getSubCollectionAndAssetIndex(&missing, asset), QVector2D(-1, -1));
    EXPECT_EQ(utils.getMaterialCountInCollection(nullptr, true), 0);
    // The message expected for this call names getParentRef(): the query is answered through that
    // method, which does the null check and the logging.
    EXPECT_FALSE(utils.isAssetRefChildOfParentRef(asset, nullptr));
    const std::vector<std::string> expected{
        Prefix + "collectionContainsAsset(): null asset reference given for collection, asset = " + text(asset),
        Prefix + "collectionContainsAsset(): cannot find the collection asset " + text(&missing) + ", asset = " +
            text(asset),
        Prefix + "collectionContainsAsset(): null asset reference given for asset to check in " +
            text(top->ownReference()),
        Prefix + "getAssetIndexInCollection(): null asset reference given for asset to find in " +
            top->debugString().toStdString(),
        Prefix + "getSubCollectionAndAssetIndex(): cannot find the parent collection asset " + text(&missing) +
            ", asset = " + text(asset),
        Prefix + "getMaterialCountInCollection(): null asset reference given for collection.",
        Prefix + "getParentRef(): null asset reference given for root collection, asset = " + text(asset),
    };
    // Compares the whole list, so an additional message, a lost one or a change of order fails as
    // well as a different text.
    EXPECT_EQ(log.messages(), expected);
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.severity, Tev::Logger::Error);
        EXPECT_EQ(line.tag, "AssetUtils");
    }
}

// A sub-collection is identified by its exact name within the parent. Asking for an existing name
// returns the reference already there, which makes the call repeatable; "wood" and "Wood" differ
// in case and give two collections with different ids.
TEST_F(AssetUtilsTest, SubCollectionsByExactName)
{
    CollectionAsset* parent = library.collection("parent");
    AssetReference* wood = utils.addSubCollection(parent->ownReference(), QStringLiteral("Wood"));
    ASSERT_NE(wood, nullptr);
    EXPECT_EQ(utils.addSubCollection(parent->ownReference(), QStringLiteral("Wood")), wood);
    AssetReference* lower = utils.addSubCollection(parent->ownReference(), QStringLiteral("wood"));
    ASSERT_NE(lower, nullptr);
    EXPECT_NE(lower->id(), wood->id());
    EXPECT_EQ(MaterialUtilsTest::memberNames(*parent), (QStringList{"Wood", "wood"}));

    Tev::Test::LogCapture log(Tev::CrucGUI::assetUtilsLogger());
    EXPECT_EQ(utils.addSubCollection(parent->ownReference(), QString()), nullptr);
    EXPECT_EQ(utils.addSubCollection(nullptr, QStringLiteral("Stone")), nullptr);
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  Prefix + "addSubCollection(): cannot add subcollection with an empty name to " +
                      text(parent->ownReference()),
                  Prefix + "addSubCollection(): null asset reference given for parent collection to add Stone"}));
    // Neither refused call added anything: the parent still has its two members, "Wood" and
    // "wood".
    EXPECT_EQ(parent->assetCount(), 2);
}

// The same call either copies or moves, depending on where the target lies. The steps build on one
// another, since each one starts from the members the step before it left behind.
TEST_F(AssetUtilsTest, ContentIsCopiedBetweenUnrelatedAndMovedIntoDescendants)
{
    const auto materials = materialsOf(QStringLiteral("Wood"), 2);
    ASSERT_EQ(materials.size(), 2u);
    CollectionAsset* source = library.collection("source");
    CollectionAsset* unrelated = library.collection("unrelated");
    CollectionAsset* child = library.collection("child");
    fill(source, materials);
    // Makes child a descendant of source, which is what later turns the copy into a move. From
    // here source has three members: two materials and child.
    CollectionControl::addAsset(source, child->ownReference());

    // The target is not below source, so this is a copy: unrelated gets the two materials but not
    // the child collection, and source keeps all three members.
    utils.addOrMoveCollectionContent(QVariant::fromValue(source->ownReference()), unrelated->ownReference());
    EXPECT_EQ(MaterialUtilsTest::memberNames(*unrelated), (QStringList{"Wood 1", "Wood 2"}));
    EXPECT_EQ(source->assetCount(), 3);

    // Now the target is below source, so the materials leave it: child holds both, and what
    // remains in source is child itself.
    utils.addOrMoveCollectionContent(QVariant::fromValue(source->ownReference()), child->ownReference());
    EXPECT_EQ(MaterialUtilsTest::memberNames(*child), (QStringList{"Wood 1", "Wood 2"}));
    EXPECT_EQ(MaterialUtilsTest::memberIds(*source), QList<QByteArray>{child->ownReference()->id()});

    // Moving a collection's content onto itself keeps its materials.
    utils.moveCollectionContent(child->ownReference(), child->ownReference());
    EXPECT_EQ(MaterialUtilsTest::memberNames(*child), (QStringList{"Wood 1", "Wood 2"}));

    // A material moves between nested collections only.
    utils.addOrMoveMaterialToCollection(child->ownReference(), source->ownReference(),
                                        materials[0]->ownReference());
    // The first material went from child up to its parent, so a move works towards the parent as
    // well. One material is now in each of the two collections.
    EXPECT_EQ(utils.getMaterialCountInCollection(source->ownReference()), 1);
    EXPECT_EQ(utils.getMaterialCountInCollection(child->ownReference()), 1);
    Tev::Test::LogCapture log(Tev::CrucGUI::assetUtilsLogger());
    // The second material is in child by now, not in source, and unrelated has held it since the
    // copy above. This call changes nothing in source and logs nothing.
    utils.moveMaterialToCollection(source->ownReference(), unrelated->ownReference(), materials[1]->ownReference());
    EXPECT_EQ(utils.getMaterialCountInCollection(source->ownReference()), 1);
    EXPECT_TRUE(log.messages().empty());
    // The same request with a target that does not hold the material yet. Here the failed search
    // in the source is reported.
    utils.moveMaterialToCollection(source->ownReference(), library.collection("empty")->ownReference(),
                                   materials[1]->ownReference());
    ASSERT_EQ(log.messages().size(), 1u);
    // Searching backwards from position 0 can match at the start alone, so this checks a prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(log.messages()[0].rfind(Prefix + "moveMaterialToCollection(): cannot find the material " +
                                          text(materials[1]->ownReference()) + " in the source collection " +
                                          source->debugString().toStdString(),
                                      0),
              0u);
}

TEST_F(AssetUtilsTest, FilesAddArchivesOnly)
{
    const auto materials = materialsOf(QStringLiteral("Wood"), 2);
    ASSERT_EQ(materials.size(), 2u);
    const QString metal = MaterialUtilsTest::cookedArchive(QStringLiteral("Metal"), 3);
    const QString folderPath = QDir(folder.path()).filePath(QStringLiteral("more"));
    // This archive lies in a subfolder and is passed to the call through that folder's URL, so it
    // can be added only if the folder's contents are looked at.
    ASSERT_TRUE(MaterialUtilsTest::copyArchive(metal, QDir(folderPath).filePath(QStringLiteral("metal.vgrar"))));
    const QString image = QDir(folder.path()).filePath(QStringLiteral("photo.png"));
    QImage pixels(4, 4, QImage::Format_RGB32);
    pixels.fill(Qt::red);
    ASSERT_TRUE(pixels.save(image));

    CollectionAsset* target = library.collection("target");
    // One archive, one folder that holds an archive, and one picture. Wood.vgrar was already
    // imported by materialsOf(), which must not keep its materials from joining the collection.
    const QStringList files{QUrl::fromLocalFile(QDir(folder.path()).filePath(QStringLiteral("Wood.vgrar"))).toString(),
                            QUrl::fromLocalFile(folderPath).toString(), QUrl::fromLocalFile(image).toString()};
    // Two archives are taken, Wood.vgrar and the metal.vgrar found in the folder; the picture adds
    // nothing to the count.
    EXPECT_EQ(utils.addFilesToCollection(target->ownReference(), files), 2);
    // The members may still be arriving when the call returns, so the test polls for them: 2 from
    // Wood plus 3 from Metal make 5.
    EXPECT_TRUE(MaterialUtilsTest::waitUntil([&] { return target->assetCount() == 5; }));
    EXPECT_EQ(utils.getMaterialCountInCollection(target->ownReference()), 5);

    Tev::Test::LogCapture log(Tev::CrucGUI::assetUtilsLogger());
    EXPECT_EQ(utils.addFilesToCollection(nullptr, files), 0);
    ASSERT_EQ(log.messages().size(), 1u);
    // The text is compared only up to the start of the printed file list, because the list holds
    // paths in a temporary folder whose name differs from run to run.
    EXPECT_EQ(log.messages()[0].rfind(Prefix + "addFilesToCollection(): null asset reference given for collection, "
                                               "file list = QVariant(",
                                      0),
              0u);
}

// A photograph dropped on Explore's view joins the collection as an image
// asset; what holds no image (whatever its name), is not a local file or is
// in the collection already adds nothing.
TEST_F(AssetUtilsTest, ImagesJoinTheCollectionOnceAsImageAssets)
{
    // Called for the archive it leaves in the folder: Wood.vgrar is a valid file that holds no
    // image, and it goes into the list below.
    const auto materials = materialsOf(QStringLiteral("Wood"), 1);
    ASSERT_EQ(materials.size(), 1u);
    QImage pixels(8, 4, QImage::Format_RGB32);
    pixels.fill(Qt::darkGreen);
    const QString png = QDir(folder.path()).filePath(QStringLiteral("wall.png"));
    // The space, the "#" and the capital suffix are deliberate. In a URL a bare "#" would begin
    // the fragment and cut the path short, so the name checked further down shows that it survived
    // the way through the URL and back.
    const QString jpeg = QDir(folder.path()).filePath(QStringLiteral("ground #2.JPG"));
    ASSERT_TRUE(pixels.save(png));
    ASSERT_TRUE(pixels.save(jpeg, "jpg"));
    // Text, under a name of its own and under an image's.
    const QString text = QDir(folder.path()).filePath(QStringLiteral("notes.txt"));
    const QString fake = QDir(folder.path()).filePath(QStringLiteral("notes.png"));
    for (const QString& path : {text, fake}) {
        QFile notes(path);
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("not an image");
    }
    auto url = [](const QString& path) { return QUrl::fromLocalFile(path).toString(); };

    CollectionAsset* target = library.collection("target");
    // Eight entries of which two count. The folder in the list contains both pictures itself, and
    // listing it must not add them a second time.
    const QStringList files{url(png),
                            url(jpeg),
                            url(QDir(folder.path()).filePath(QStringLiteral("Wood.vgrar"))),
                            url(folder.path()),
                            url(text),
                            url(fake),
                            url(QDir(folder.path()).filePath(QStringLiteral("gone.png"))),
                            QStringLiteral("http://127.0.0.1/remote.png")};
    EXPECT_EQ(utils.addImagesToCollection(target->ownReference(), files), 2);
    ASSERT_EQ(target->assetCount(), 2);
    QStringList kinds;
    QStringList names;
    for (int row = 0; row < target->assetCount(); ++row) {
        // Each row holds a reference, not the asset, so the service has to resolve it; the check
        // for null comes before the asset is used.
        Tev::Assets::Asset* asset = library.service().getAsset(target->collectionAssetAssets.at(std::size_t(row)));
        ASSERT_NE(asset, nullptr);
        kinds << asset->assetTypeName();
        names << QFileInfo(asset->externalFileUrl().toLocalFile()).fileName();
    }
    EXPECT_EQ(kinds, (QStringList{"Tev::SimpleAssets::ImageAsset", "Tev::SimpleAssets::ImageAsset"}));
    // The images keep the order of the file list, which is why the names can be compared as a
    // list.
    EXPECT_EQ(names, (QStringList{"wall.png", "ground #2.JPG"}));
    // An image asset is a member of the collection but no material, so the material count stays at
    // 0 with two members present.
    EXPECT_EQ(utils.getMaterialCountInCollection(target->ownReference()), 0);

    EXPECT_EQ(utils.addImagesToCollection(target->ownReference(), QStringList{url(png)}), 0);
    EXPECT_EQ(target->assetCount(), 2);

    Tev::Test::LogCapture log(Tev::CrucGUI::assetUtilsLogger());
    EXPECT_EQ(utils.addImagesToCollection(nullptr, files), 0);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0].rfind(Prefix + "addImagesToCollection(): null asset reference given for collection", 0),
              0u);
}

TEST_F(AssetUtilsTest, TheBoardIsAJpegGridOfTheThumbnails)
{
    const QString board = QDir(folder.path()).filePath(QStringLiteral("board.jpg"));
    // An empty collection gives no board, so no file may appear. This has to run before the real
    // export, which writes to the same path.
    utils.exportCollectionBoard(library.collection("empty")->ownReference(), QUrl::fromLocalFile(board));
    EXPECT_FALSE(QFile::exists(board));

    const auto materials = materialsOf(QStringLiteral("Wood"), 2);
    ASSERT_EQ(materials.size(), 2u);
    const std::vector<QColor> colours{QColor(200, 40, 40), QColor(40, 60, 210)};
    // Puts a flat, known colour where each material looks for its thumbnail, so the board's cells
    // can be told apart by colour. The folder of that path may not exist yet, and the explicit
    // format keeps the path's suffix from mattering.
    for (std::size_t i = 0; i < materials.size(); ++i) {
        QImage thumbnail(16, 16, QImage::Format_RGB32);
        thumbnail.fill(colours[i]);
        const QString path = materials[i]->thumbnailFilePath();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        ASSERT_TRUE(thumbnail.save(path, "png"));
    }
    CollectionAsset* collection = library.collection("board");
    fill(collection, materials);
    utils.exportCollectionBoard(collection->ownReference(), QUrl::fromLocalFile(board));
    QImageReader reader(board);
    EXPECT_EQ(reader.format(), "jpeg");
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    // Two thumbnails of 16 by 16 pixels stand side by side in one row: 2 * 16 = 32 wide and 16
    // high.
    EXPECT_EQ(image.size(), QSize(32, 16));
    for (std::size_t i = 0; i < colours.size(); ++i) {
        // Samples the middle of each cell, x = 8 and x = 24 at y = 8, well away from the border
        // where JPEG compression mixes neighbouring colours.
        const QColor centre = image.pixelColor(int(i) * 16 + 8, 8);
        // JPEG is lossy, so the three channel differences together may reach just under 60.
        // Swapped cells would still fail: the two colours differ by 160 + 20 + 170 = 350.
        EXPECT_LT(std::abs(centre.red() - colours[i].red()) + std::abs(centre.green() - colours[i].green()) +
                      std::abs(centre.blue() - colours[i].blue()),
                  60)
            << "cell " << i;
    }
}

} // namespace

namespace {

TEST_F(AssetUtilsTest, FiltersAreRegisteredAndSortedIntoOneCategory)
{
    // Asks for an archive with no materials and two filters; both filters are expected as members
    // after registration.
    const QString cooked = MaterialUtilsTest::cookedArchive(QStringLiteral("Blur"), 0, 2);
    const QString path = QDir(folder.path()).filePath(QStringLiteral("filters.vgrar"));
    ASSERT_TRUE(MaterialUtilsTest::copyArchive(cooked, path));
    CollectionAsset* mine = library.collection("my filters");
    utils.registerFilterAndAddToCollection(mine->ownReference(), QUrl::fromLocalFile(path).toString());
    ASSERT_EQ(mine->assetCount(), 2);
    // Of the two registered filters the first one is followed through all the moves below.
    AssetReference* filter = mine->collectionAssetAssets.values().at(0);

    // Not an archive: nothing is registered, nothing added.
    const QString image = QDir(folder.path()).filePath(QStringLiteral("not-an-archive.png"));
    QImage(2, 2, QImage::Format_RGB32).save(image);
    CollectionAsset* other = library.collection("other");
    utils.registerFilterAndAddToCollection(other->ownReference(), QUrl::fromLocalFile(image).toString());
    EXPECT_EQ(other->assetCount(), 0);

    // Into a category of the filter library: out of the other categories.
    AssetReference* filters = AssetUtils::getDefaultFilterCollectionRef();
    ASSERT_NE(filters, nullptr);
    AssetReference* blur = utils.addSubCollection(filters, QStringLiteral("Blur"));
    AssetReference* sharpen = utils.addSubCollection(filters, QStringLiteral("Sharpen"));
    // The filter now sits in the category Blur and also in a collection outside the filter
    // library. The move to Sharpen must take it out of the first and leave the second alone.
    utils.addAssetToCollection(blur, filter);
    utils.addAssetToCollection(mine->ownReference(), filter);
    utils.moveFilterToCollection(sharpen, filter);
    EXPECT_TRUE(utils.collectionContainsAsset(sharpen, filter));
    EXPECT_FALSE(utils.collectionContainsAsset(blur, filter));
    EXPECT_TRUE(utils.collectionContainsAsset(mine->ownReference(), filter));

    // Into a collection outside the library's categories: only added there.
    utils.addAssetToCollection(blur, filter);
    utils.moveFilterToCollection(other->ownReference(), filter);
    EXPECT_TRUE(utils.collectionContainsAsset(other->ownReference(), filter));
    EXPECT_TRUE(utils.collectionContainsAsset(blur, filter));
    EXPECT_TRUE(utils.collectionContainsAsset(sharpen, filter));

    // Started after the successful moves, so the exact comparison covers just the two refused
    // calls. Both messages describe the target collection, which is valid in each case.
    Tev::Test::LogCapture log(Tev::CrucGUI::assetUtilsLogger());
    utils.registerFilterAndAddToCollection(mine->ownReference(), QString());
    utils.moveFilterToCollection(sharpen, nullptr);
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  Prefix + "registerFilterAndAddToCollection(): empty filterPath provided to add to " +
                      mine->debugString().toStdString(),
                  Prefix + "moveFilterToCollection(): null asset reference given for filter asset to move to " +
                      library.service().getAsset(sharpen)->debugString().toStdString()}));
}

} // namespace

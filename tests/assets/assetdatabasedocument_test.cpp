// The database document: the streamed text against the document tree's,
// older class versions read through the upgraders, the collection upgraders
// on their own, unreadable documents, and a fuzz-style run over mutated
// documents.
#include "AssetsTestSupport.h"

#include "assets/AssetClassUpgraders.h"
#include "assets/AssetDatabase.h"
#include "assets/AssetDatabaseService.h"
#include "assets/MetaData.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"

#include "data/serialization/DocumentNames.h"
#include "data/serialization/ObjectSerialization.h"
#include "data/serialization/SerializationNode.h"

#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <random>

namespace {

using Tev::Assets::AssetDatabase;
using Tev::Assets::AssetDatabaseService;
using Tev::AssetsTest::ScopedDataFolder;

// Both arguments are pasted in unescaped: the name must need no JSON escapes, and the reference
// must be a complete JSON value, such as {"nullptr":true}. The thumbnail flag is written as true
// so that a test can tell whether the reader takes it over.
QByteArray swatchAsset(const QByteArray& name, const QByteArray& reference)
{
    return "{\"className\":\"Tev::AssetsTest::SwatchAsset\",\"classVersion\":100,\"Fields\":{"
           "\"name\":{\"className\":\"QString\",\"value\":\""
           + name + "\"},\"hasThumbnail\":{\"className\":\"bool\",\"value\":true},\"assetHash\":" + reference + "}}";
}

// Wraps ready-made JSON objects in a whole document. The version applies to the database object
// alone; assets and records carry their own classVersion, so old and new versions can be mixed in
// one text.
QByteArray database(int version, const QByteArray& assets, const QByteArray& metaData = QByteArray())
{
    QByteArray fields = "\"assets\":{\"className\":\"FieldArray\",\"value\":[" + assets + "]}";
    // The test is for null, not for empty: a default QByteArray leaves the field out altogether,
    // as the older documents here need, while an empty but non-null one would write an empty list.
    if (!metaData.isNull())
        fields += ",\"metaDataList\":{\"className\":\"FieldArray\",\"value\":[" + metaData + "]}";
    return "{\"CrucivelObject\":{\"className\":\"Tev::Assets::AssetDatabase\",\"classVersion\":"
           + QByteArray::number(version) + ",\"Fields\":{" + fields + "}}}";
}

class DocumentTest : public ::testing::Test {
protected:
    // The documents name SwatchAsset by its class name, so the test classes must be registered
    // before a text is read.
    void SetUp() override { Tev::AssetsTest::registerTestClasses(); }

    // Goes through the file reader without a service, so nothing is indexed. A text that cannot be
    // read ends in an exception, which passes through to the caller. The same doc.json is
    // overwritten by each call, and the caller owns the database returned.
    std::unique_ptr<AssetDatabase> read(const QByteArray& text)
    {
        const QString path = dir.filePath(QStringLiteral("doc.json"));
        Tev::AssetsTest::writeFile(path, text);
        auto result = std::make_unique<AssetDatabase>();
        Tev::Assets::readDatabaseFile(QUrl::fromLocalFile(path), *result);
        return result;
    }

    // The directory and whatever the test wrote into it are deleted with the fixture.
    QTemporaryDir dir;
};
// The compact text of the document tree, the writer the streamed one replaces.
QByteArray treeText(const AssetDatabase& database)
{
    Tev::Data::Serialization::Node document;
    // The object has to sit under the same root name as in the file, or the two texts would differ
    // before the first field.
    Tev::Data::Serialization::Node root = document.subnode(Tev::Data::Serialization::Names::crucivelObject());
    Tev::Data::serializeObjectFields(root, database);
    return document.toByteArray();
}

TEST_F(DocumentTest, StreamedDatabaseIsByteIdenticalToTheTreeText)
{
    // Declared before the library so that it is destroyed after it: the data folder must outlast
    // the service that uses it.
    ScopedDataFolder folder;
    Tev::AssetsTest::SwatchLibrary library;
    AssetDatabaseService& service = library.service();
    // Each name strains another part of the string writer: quotes and slashes, control characters
    // with and without a short escape, a NUL in the middle, UTF-8 of two to four bytes, and lone
    // surrogates, which have no valid UTF-8 form.
    const QString names[] = {
        QStringLiteral("brick"),
        QStringLiteral("moss \"quoted\" back\\slash /slash"),
        QStringLiteral("slate\ttab\nnew line\r\b\f") + QChar(0x01) + QChar(0x1f) + QChar(0x7f),
        QStringLiteral("sand ") + QChar(0) + QStringLiteral(" after a NUL"),
        QString::fromUtf8("Rost \xc3\xa4\xc3\xb6\xc3\xbc \xe2\x9c\x93 \xe9\x8c\x86 \xf0\x9f\xa7\xb1"),
        QStringLiteral("ice ") + QChar(0xd800) + QStringLiteral(" lone surrogate ") + QChar(0xdfff),
    };
    const QString files[] = {"brick", "moss", "slate", "sand", "rust", "ice"};
    std::vector<Tev::Assets::Asset*> swatches;
    for (int i = 0; i < 6; ++i) {
        Tev::Assets::Asset* asset = library.insert(files[i]);
        asset->name = names[i];
        swatches.push_back(asset);
        Tev::Assets::MetaData* record = service.getMetaData(asset->ownReference());
        // The author is the next swatch's name, wrapping round at the end: for i = 5 the index is
        // 6 % 6 = 0. Each difficult string thus passes through a QVariant as well as through a
        // plain string field.
        record->getItem(QStringLiteral("Author"))->value = QVariant(names[(i + 1) % 6]);
        record->getItem(QStringLiteral("Tags"))->value = QVariant(QStringList{names[i], QStringLiteral("t\u00e4g")});
        record->getItem(QStringLiteral("Rating"))->value = QVariant(i);
        record->getItem(QStringLiteral("Update date"))->value =
            QVariant(QDateTime(QDate(2026, 12, 19), QTime(13, 5, 9), Qt::UTC));
        auto* extra = new Tev::Assets::MetaDataItem(QStringLiteral("Gl\u00e4nze \"%1\"").arg(i),
                                                    Tev::Assets::MetaDataItem::Type::Float, record);
        // The numbers cover different notations: for i = 0 this is -1e-7, the minimum has a large
        // exponent, and the maximum is a float and not a double, so its variant has another type.
        extra->value = QVariant(0.1 * i - 1e-7);
        extra->minValue = QVariant(-1.5e300);
        extra->maxValue = QVariant(float(1) / 3);
        // The empty string in the middle must keep its place in the list.
        extra->enumValues = QStringList{QStringLiteral("a"), QString(), QStringLiteral("\u00df")};
        record->items.append(extra);
        auto* tint = new Tev::Assets::MetaDataItem(QStringLiteral("Tint"), Tev::Assets::MetaDataItem::Type::Color,
                                                   record);
        tint->value = QVariant(QColor(10, 20, 30, 40));
        tint->modifiedByUser = true;
        record->items.append(tint);
    }
    // The lists get clones, so that the other swatches keep their own references.
    swatches[0]->children.append(swatches[1]->ownReference()->cloneReference(swatches[0]));
    swatches[0]->dependencies.append(swatches[2]->ownReference()->cloneReference(swatches[0]));

    auto* shelf = qobject_cast<Tev::Assets::CollectionAsset*>(
        service.createAsset(QByteArray(), Tev::Assets::CollectionAsset::typeName()));
    shelf->name = QStringLiteral("Sch\u00f6ne \"Steine\"");
    service.insertAsset(shelf);
    auto* linked = qobject_cast<Tev::Assets::LinkedCollectionAsset*>(
        service.createAsset(QByteArray(), Tev::Assets::LinkedCollectionAsset::typeName()));
    linked->name = QStringLiteral("linked");
    // The space, the umlaut and above all the # matter here: unencoded, a # would begin the URL's
    // fragment, so the folder tests that both writers encode URLs alike.
    linked->folderUrl = QUrl::fromLocalFile(folder.path() + QStringLiteral("/Ordner \u00e4 #1"));
    linked->recursive = true;
    linked->filter = QStringLiteral("material");
    service.insertAsset(linked);
    // Each swatch goes into both kinds of collection, so that filled lists of references are
    // written for the two classes.
    for (Tev::Assets::Asset* asset : swatches) {
        Tev::Assets::CollectionControl::addAsset(shelf, asset->ownReference());
        Tev::Assets::CollectionControl::addAsset(linked, asset->ownReference());
    }

    const AssetDatabase& database = *service.getDatabase();
    const QString path = dir.filePath(QStringLiteral("streamed.json"));
    Tev::Assets::writeDatabaseFile(database, QUrl::fromLocalFile(path));
    const QByteArray streamed = Tev::AssetsTest::readFile(path);
    const QByteArray tree = treeText(database);
    // The sizes come first and stop the test, so a difference in length shows up as two numbers
    // and not as two whole documents.
    ASSERT_EQ(streamed.size(), tree.size());
    EXPECT_EQ(streamed, tree);
    // The case's content reaches the text: escapes and raw UTF-8 alike.
    for (const char* expected : {"\\\"quoted\\\"", "\\\\slash", "\\t", "\\u0000", "\\u0001", "\\u001f",
                                 "\xf0\x9f\xa7\xb1", "Sch\xc3\xb6ne", "LinkedCollectionAsset", "MetaDataItem"})
        EXPECT_TRUE(streamed.contains(expected)) << expected;

    // A database read back from it (strings end at a NUL there) is written
    // alike by both writers too.
    const std::unique_ptr<AssetDatabase> reread = read(streamed);
    ASSERT_EQ(reread->assets.size(), database.assets.size());
    Tev::Assets::writeDatabaseFile(*reread, QUrl::fromLocalFile(path));
    // The comparison is with the reread database's own tree text, not with the first one: the
    // fourth name comes back as "sand " without the part after its NUL, so the two documents
    // differ.
    EXPECT_EQ(Tev::AssetsTest::readFile(path), treeText(*reread));
}

// A library the next start refuses to read (larger than a library may hold)
// took the place of the last one it could: such a save is refused in words
// and the last library stays as it was; one of exactly the bound is written,
// and read again.
TEST_F(DocumentTest, ASaveLargerThanTheReaderTakesIsRefusedAndTheLastLibraryStays)
{
    ScopedDataFolder folder;
    Tev::AssetsTest::SwatchLibrary library;
    library.insert(QStringLiteral("brick"));
    const AssetDatabase& database = *library.service().getDatabase();
    const QUrl url = QUrl::fromLocalFile(dir.filePath(QStringLiteral("library.json")));
    // Without a third argument the writer's default bound applies, which this small library is far
    // below.
    Tev::Assets::writeDatabaseFile(database, url);
    const QByteArray last = Tev::AssetsTest::readFile(url.toLocalFile());
    ASSERT_FALSE(last.isEmpty());

    // Each m takes one byte in the text, so the name alone adds 4096 bytes, and the rest of the
    // new asset puts the growth above that.
    library.insert(QStringLiteral("moss"))->name = QString(4096, QLatin1Char('m'));
    // The enlarged library is written elsewhere first, only to learn its exact size; library.json
    // must still hold the earlier one when the save is refused.
    const QString larger = dir.filePath(QStringLiteral("larger.json"));
    Tev::Assets::writeDatabaseFile(database, QUrl::fromLocalFile(larger));
    const qint64 size = QFileInfo(larger).size();
    ASSERT_GT(size, last.size() + 4096);

    try {
        // One byte less than needed is the tightest bound that must still be refused.
        Tev::Assets::writeDatabaseFile(database, url, size - 1);
        ADD_FAILURE() << "a library larger than the bound was written";
    } catch (const std::exception& error) {
        // The whole sentence is compared, because it has to give both numbers, the size needed and
        // the bound, and say what became of the last library.
        EXPECT_EQ(std::string(error.what()),
                  "the library would hold " + std::to_string(size) + " bytes, more than the "
                      + std::to_string(size - 1)
                      + " a library may hold: it was not saved, and the last one saved stays as it was");
    }
    EXPECT_EQ(Tev::AssetsTest::readFile(url.toLocalFile()), last);
    // The two files are library.json and larger.json. Hidden files are counted too, so a leftover
    // whose name begins with a dot would show.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no staging file left";

    // The bound is inclusive: a library of exactly this size replaces the old one and can be read
    // back in full.
    Tev::Assets::writeDatabaseFile(database, url, size);
    EXPECT_EQ(QFileInfo(url.toLocalFile()).size(), size);
    EXPECT_EQ(read(Tev::AssetsTest::readFile(url.toLocalFile()))->assets.size(), database.assets.size());
}

TEST_F(DocumentTest, Version200ReferencesGainTheirDebugInfoAndAnEmptyMetaDataList)
{
    const QByteArray reference =
        "{\"className\":\"Tev::Assets::AssetReference\",\"classVersion\":200,\"Fields\":{"
        "\"referenceID\":{\"className\":\"QByteArray\",\"value\":\"%01%02\"},"
        "\"assetTypeName\":{\"className\":\"QString\",\"value\":\"Tev::AssetsTest::SwatchAsset\"},"
        "\"externalFileUrl\":{\"className\":\"QUrl\",\"value\":\"file:///scans/brick.png\"}}}";
    // No record list is passed, so the document has no metaDataList field at all, and the database
    // must still come out with an empty one.
    const std::unique_ptr<AssetDatabase> db = read(database(200, swatchAsset("old brick", reference)));
    EXPECT_TRUE(db->metaDataList.empty());
    ASSERT_EQ(db->assets.size(), 1u);
    Tev::Assets::Asset* asset = db->assets[0];
    EXPECT_EQ(asset->parent(), db.get());
    EXPECT_EQ(asset->name.value(), QStringLiteral("old brick"));
    // The document says true, but the loaded asset says false: the stored flag is not carried
    // over.
    EXPECT_FALSE(asset->hasThumbnail.value());
    ASSERT_TRUE(asset->ownReference());
    // The id is percent-encoded in the text, so %01%02 stands for two bytes and not for six
    // characters.
    EXPECT_EQ(asset->ownReference()->id(), QByteArray("\x01\x02"));
    // The text is put together from fields the old reference already had: the type name without
    // its namespaces, then the file URL.
    EXPECT_EQ(asset->ownReference()->debugStringOfAsset(),
              QStringLiteral("SwatchAsset;file=\"file:///scans/brick.png\""));
    // The document holds no scope; a reference that was read from it counts as persistent.
    EXPECT_EQ(asset->ownReference()->scope(), Tev::Assets::AssetReference::Scope::Persistent);
}

TEST_F(DocumentTest, Version100ReferencesTakeTheirUrlAsId)
{
    // The first two members go into the document, the last two are what the upgraded reference
    // must show. An empty typeName leaves that field out of the text.
    struct Case {
        QByteArray url;
        QByteArray typeName;
        QByteArray id;
        QString debugInfo;
    };
    // For file URLs the hash bytes follow the URL in the id: %AA%BB decodes to two bytes after
    // moss.png. The collection and filter URLs are the id by themselves, although their documents
    // carry the same hash. The type name changes the debug text but not the id, as the last two
    // cases show.
    const Case cases[] = {
        // The id is the URL's own text, whose host Qt writes in lower case.
        {"collection://InternalLinkedCollections", QByteArray(), "collection://internallinkedcollections",
         "file=\"collection://internallinkedcollections\""},
        {"filter://blur", QByteArray(), "filter://blur", "file=\"filter://blur\""},
        {"file:///scans/moss.png", QByteArray(), "file:///scans/moss.png\xAA\xBB", "file=\"file:///scans/moss.png\""},
        {"file:///scans/moss.png", "Tev::Assets::CollectionAsset", "file:///scans/moss.png\xAA\xBB",
         "CollectionAsset;file=\"file:///scans/moss.png\""},
    };
    for (const Case& c : cases) {
        // The hash is the same in each case, so a difference in the ids comes from the URL alone.
        QByteArray fields = "\"referenceURL\":{\"className\":\"QUrl\",\"value\":\"" + c.url
                            + "\"},\"referenceHash\":{\"className\":\"QByteArray\",\"value\":\"%AA%BB\"}";
        if (!c.typeName.isEmpty())
            fields += ",\"assetTypeName\":{\"className\":\"QString\",\"value\":\"" + c.typeName + "\"}";
        const QByteArray reference =
            "{\"className\":\"Tev::Assets::AssetReference\",\"classVersion\":100,\"Fields\":{" + fields + "}}";
        // The database is of version 100 as well, so the whole chain of upgrades runs, for the
        // container and for the reference.
        const std::unique_ptr<AssetDatabase> db = read(database(100, swatchAsset("old", reference)));
        ASSERT_EQ(db->assets.size(), 1u);
        const Tev::Assets::AssetReference* own = db->assets[0]->ownReference();
        ASSERT_TRUE(own);
        EXPECT_EQ(own->id(), c.id) << c.url.toStdString();
        EXPECT_EQ(own->debugStringOfAsset(), c.debugInfo);
        EXPECT_TRUE(db->metaDataList.empty());
    }
}

TEST_F(DocumentTest, Version100MetaDataNamesItsAssetByUrl)
{
    const QByteArray record =
        "{\"className\":\"Tev::Assets::MetaData\",\"classVersion\":100,\"Fields\":{"
        "\"assetURL\":{\"className\":\"QUrl\",\"value\":\"file:///scans/ice.png\"},"
        "\"items\":{\"className\":\"FieldArray\",\"value\":[{\"className\":\"Tev::Assets::MetaDataItem\","
        "\"classVersion\":100,\"Fields\":{\"name\":{\"className\":\"QString\",\"value\":\"Rating\"},"
        "\"type\":{\"className\":\"int\",\"value\":9},\"modifiedByUser\":{\"className\":\"bool\",\"value\":true},"
        "\"value\":{\"className\":\"QVariant\",\"typeId\":2,\"value\":\"4\"}}}]}}}";
    // The database is current and only the record is old: an object is upgraded by its own
    // classVersion, whatever the version of the document around it.
    const std::unique_ptr<AssetDatabase> db = read(database(300, QByteArray(), record));
    ASSERT_EQ(db->metaDataList.size(), 1u);
    const Tev::Assets::MetaData* metaData = db->metaDataList[0];
    ASSERT_TRUE(metaData->assetRef.value());
    // The old record has a URL but no hash, so the id is the plain URL with nothing after it.
    EXPECT_EQ(metaData->assetRef->id(), QByteArray("file:///scans/ice.png"));
    // The semicolon at the start follows from an empty type name. The version 100 references
    // above, which have no such field, come out without it.
    EXPECT_EQ(metaData->assetRef->debugStringOfAsset(), QStringLiteral(";file=\"file:///scans/ice.png\""));
    const Tev::Assets::MetaDataItem* rating = metaData->getItem(QStringLiteral("Rating"));
    ASSERT_TRUE(rating);
    // The stored 9 must arrive as Stars, and the value, written as the text "4" with the type id
    // of an int, as the number 4.
    EXPECT_EQ(rating->type.value(), Tev::Assets::MetaDataItem::Type::Stars);
    EXPECT_TRUE(rating->modifiedByUser.value());
    EXPECT_EQ(rating->value.value().toInt(), 4);
}

TEST_F(DocumentTest, CollectionUpgradersMoveTheOldMembers)
{
    const QString path = dir.filePath(QStringLiteral("collection.json"));
    Tev::AssetsTest::writeFile(
        path, "{\"Fields\":{\"assetURL\":{\"className\":\"QUrl\",\"value\":\"file:///lib/folder\"},"
              "\"assetType\":{\"className\":\"QString\",\"value\":\"Tev::Assets::LinkedCollectionAsset\"},"
              "\"assetHash\":{\"className\":\"Tev::Assets::AssetReference\",\"classVersion\":100,\"Fields\":{"
              "\"referenceBackupURL\":{\"className\":\"QUrl\",\"value\":\"file:///backup/folder\"}}},"
              "\"filter\":{\"className\":\"QString\",\"value\":\"filter\"}}}");
    // The upgraders work on the bare node, so the text needs neither a database around it nor a
    // class name of its own.
    Tev::Data::Serialization::Node node = Tev::Data::Serialization::Node::load(QUrl::fromLocalFile(path));
    // The order is that of the versions, since the second step expects the node as the first one
    // leaves it.
    Tev::Assets::Upgraders::collection100To200(node);
    Tev::Assets::Upgraders::linkedCollection200To300(node);
    const QByteArray text = node.toByteArray();
    // The URL and the type name keep their values under new names, while the backup URL is lifted
    // out of the nested assetHash up to the collection itself.
    EXPECT_TRUE(text.contains("\"assetExternalFileURL\":{\"className\":\"QUrl\",\"value\":\"file:///lib/folder\"}"));
    EXPECT_TRUE(
        text.contains("\"assetExternalFileBackupURL\":{\"className\":\"QUrl\",\"value\":\"file:///backup/folder\"}"));
    EXPECT_TRUE(text.contains(
        "\"assetTypeName\":{\"className\":\"QString\",\"value\":\"Tev::Assets::LinkedCollectionAsset\"}"));
    // Here the value changes and not the name: the old filter word becomes "material".
    EXPECT_TRUE(text.contains("\"filter\":{\"className\":\"QString\",\"value\":\"material\"}"));

    // Without "Fields" nothing happens; without an own reference the backup is empty.
    Tev::AssetsTest::writeFile(path, "{\"Fields\":{}}");
    Tev::Data::Serialization::Node bare = Tev::Data::Serialization::Node::load(QUrl::fromLocalFile(path));
    Tev::Assets::Upgraders::collection100To200(bare);
    // The backup field is still added, with an empty URL, so later steps find it whether or not
    // the old node had a reference.
    EXPECT_TRUE(bare.toByteArray().contains("\"assetExternalFileBackupURL\":{\"className\":\"QUrl\",\"value\":\"\"}"));
    Tev::AssetsTest::writeFile(path, "{\"className\":\"x\"}");
    Tev::Data::Serialization::Node empty = Tev::Data::Serialization::Node::load(QUrl::fromLocalFile(path));
    Tev::Assets::Upgraders::collection100To200(empty);
    // The text must come back byte for byte, so the upgrader may not add an empty Fields object
    // either.
    EXPECT_EQ(empty.toByteArray(), QByteArray("{\"className\":\"x\"}"));
}

TEST_F(DocumentTest, UnreadableDocumentsFailTheLoadCleanly)
{
    // A readable document whose asset has a null own reference; the second case cuts it in half to
    // get JSON that breaks off.
    const QByteArray valid = database(300, swatchAsset("x", "{\"nullptr\":true}"), QByteArray());
    // The cases go from the outside in: text that is not JSON, a missing root, missing fields, a
    // wrong class at the root and in the list, an unknown class, versions no upgrader starts from
    // (250 and 50), and a value that does not fit its type.
    const QByteArray cases[] = {
        "not json at all",
        valid.left(valid.size() / 2),
        "{}",
        "{\"CrucivelObject\":{\"className\":\"Tev::Assets::AssetDatabase\",\"classVersion\":300}}",
        "{\"CrucivelObject\":{\"className\":\"Tev::Assets::MetaData\",\"classVersion\":200,\"Fields\":{}}}",
        database(300, "{\"className\":\"Tev::Assets::MetaData\",\"classVersion\":200,\"Fields\":{}}"),
        database(300, "{\"className\":\"Tev::Nowhere::Asset\",\"Fields\":{}}"),
        database(250, QByteArray()),
        database(300, swatchAsset("x", "{\"className\":\"Tev::Assets::AssetReference\",\"classVersion\":50,"
                                       "\"Fields\":{}}")),
        database(300, "{\"className\":\"Tev::AssetsTest::SwatchAsset\",\"classVersion\":100,\"Fields\":{"
                      "\"name\":{\"className\":\"int\",\"value\":\"text\"}}}"),
    };
    for (const QByteArray& text : cases) {
        // Each case gets a data folder of its own, so no file from the case before can influence
        // the load.
        ScopedDataFolder folder;
        Tev::AssetsTest::writeFile(folder.databasePath(), text);
        // The capture has to exist before load, which writes the message being counted.
        Tev::AssetsTest::AssetsLogCapture log;
        AssetDatabaseService service(true);
        // The service turns the reader's exception into false and exactly one message; nothing is
        // thrown at the caller.
        EXPECT_FALSE(service.load()) << text.toStdString();
        EXPECT_EQ(log.count("Failed to load asset database. Please report the issue!"), 1) << text.toStdString();
        // No event loop runs in the test, so objects handed to deleteLater would stay until the
        // end. Sending the deferred deletes by hand also brings errors in that late destruction to
        // light in the case that caused them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(DocumentTest, MutatedDocumentsNeverCrashTheReader)
{
    QByteArray valid;
    {
        ScopedDataFolder folder;
        Tev::AssetsTest::SwatchLibrary library(true);
        for (const char* name : {"brick", "moss", "slate"}) {
            Tev::Assets::Asset* asset = library.insert(QString::fromLatin1(name));
            // Asking for the record creates it, so that the document to be mutated contains
            // metadata as well as assets.
            library.service().getMetaData(asset->ownReference());
        }
        library.service().getDatabase()->assets[0]->children.append(
            library.service().getDatabase()->assets[1]->ownReference()->cloneReference(
                library.service().getDatabase()->assets[0]));
        // Closing writes the library to the folder, and only then is there a file to read.
        library.service().close();
        valid = Tev::AssetsTest::readFile(folder.databasePath());
    }
    ASSERT_FALSE(valid.isEmpty());
    // The unchanged text must be readable, or the refusals counted below would say nothing about
    // the mutations.
    ASSERT_NO_THROW(read(valid));

    // The fixed seed makes std::mt19937 give the same numbers on each run, so a failing mutation
    // can be produced again.
    std::mt19937 random(20261219);
    std::vector<QByteArray> mutations;
    // Cuts at 1/81 to 80/81 of the length: for 8100 bytes that is 100, 200 and so on up to 8000,
    // so the full text is not among them.
    for (int i = 1; i <= 80; ++i)
        mutations.push_back(valid.left(valid.size() * i / 81));
    // Small pieces of JSON syntax, which shift the structure where a random byte would mostly
    // spoil a string; the last one is a byte that is never valid in UTF-8.
    const char* junk[] = {"\"", "{", "}", "[", "]", ",", ":", "0", "-1", "null", "true", "\"x\"", "\\", "\xff"};
    for (int i = 0; i < 300; ++i) {
        QByteArray text = valid;
        const int edits = 1 + int(random() % 3);
        for (int e = 0; e < edits; ++e) {
            // The position is drawn from the current size, because an earlier edit may have made
            // the text shorter or longer.
            const int at = int(random() % unsigned(text.size()));
            switch (random() % 3) {
            case 0:
                text[at] = char(random() % 256);
                break;
            case 1:
                // Removes 1 to 40 bytes; near the end QByteArray::remove just cuts off what is
                // left.
                text.remove(at, 1 + int(random() % 40));
                break;
            default:
                text.insert(at, junk[random() % (sizeof(junk) / sizeof(junk[0]))]);
                break;
            }
        }
        mutations.push_back(text);
    }
    // Unlike the random edits, most of these leave well-formed JSON whose meaning is wrong, which
    // gets past the parser and reaches the upgraders and the field readers: changed versions,
    // swapped classes, misspelt keys.
    const std::pair<const char*, const char*> swaps[] = {
        {"\"classVersion\":300", "\"classVersion\":100"},
        {"\"classVersion\":300", "\"classVersion\":200"},
        {"\"classVersion\":300", "\"classVersion\":\"300\""},
        {"\"classVersion\":200", "\"classVersion\":100"},
        {"\"classVersion\":100", "\"classVersion\":999"},
        {"Tev::AssetsTest::SwatchAsset", "Tev::Assets::MetaData"},
        {"Tev::Assets::AssetReference", "Tev::AssetsTest::SwatchAsset"},
        {"Tev::Assets::MetaDataItem", "Tev::Assets::AssetDatabase"},
        {"FieldArray", "QString"},
        {"\"QByteArray\"", "\"QUrl\""},
        {"\"QString\"", "\"int\""},
        {"\"value\":", "\"valeu\":"},
        {"\"Fields\":", "\"Field\":"},
        {"{\"className\":\"Tev::Assets::AssetReference\"", "{\"nullptr\":true,\"className\":\"Tev::Assets::AssetReference\""},
        {"\"typeId\":", "\"typeId\":\"x\",\"y\":"},
    };
    for (const auto& [from, to] : swaps) {
        // A fresh copy for each pair, since replace works in place and changes each occurrence;
        // the pairs must not add up.
        QByteArray text = valid;
        mutations.push_back(text.replace(from, to));
    }

    int refused = 0;
    for (std::size_t i = 0; i < mutations.size(); ++i) {
        try {
            // The database is thrown away at once, so destroying a half-odd result is part of the
            // test. Both outcomes are allowed, reading and refusing, but a refusal has to be a
            // std::exception.
            read(mutations[i]);
        } catch (const std::exception&) {
            ++refused;
        }
        // Deferred deletions are carried out before the next document, so that a crash in them
        // belongs to the mutation at hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // There are 80 + 300 + 15 = 395 mutations, so the indexes 0, 10 and so on up to 390 send
        // 40 of them through the service too.
        if (i % 10 != 0)
            continue;
        // Now and then through the whole service, which indexes what it read.
        ScopedDataFolder folder;
        Tev::AssetsTest::writeFile(folder.databasePath(), mutations[i]);
        Tev::AssetsTest::AssetsLogCapture log;
        AssetDatabaseService service(true);
        // A refused document must be reported once. An accepted one is used further: metadata is
        // requested for each asset in the list, and the null check is there because a mutated list
        // may contain empty entries.
        if (!service.load())
            EXPECT_EQ(log.count("Failed to load asset database. Please report the issue!"), 1);
        else
            for (Tev::Assets::Asset* asset : service.getDatabase()->assets)
                if (asset)
                    service.getMetaData(asset->ownReference());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // With 395 mutations at least 198 must be refused. This keeps the test honest: were most edits
    // harmless, the error paths would hardly be reached.
    EXPECT_GT(refused, int(mutations.size()) / 2);
}

} // namespace

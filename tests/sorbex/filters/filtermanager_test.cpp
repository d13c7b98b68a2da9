// The filter manager over a temporary asset database: filters listed once by
// their newest version, filter descriptions by name, and the categories file
// with its sub-collections and its damaged forms.
#include "GraphPackageKit.h"

#include "sorbex/filters/FilterManager.h"

#include "simpleassets/ImageAsset.h"

#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"
#include "renderablebase/RenderableBaseLogger.h"
#include "renderablebase/assets/FilterDescAsset.h"

#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Tev::Assets::Asset;
using Tev::Assets::AssetReference;
using Tev::Assets::CollectionAsset;
using Tev::Sorbex::FilterManager;

namespace {

// Every test gets its own database, folder and manager. Members are built in declaration order and
// destroyed in reverse, so the manager starts when the library already exists and is gone before
// it. Keep that order when adding a member.
class Filters : public ::testing::Test {
protected:
    // Returns the full path even when the open fails: the helper has a return value, so it can
    // only use EXPECT, which records the failure and goes on. The file is closed by its destructor
    // on return, so the text is on disk before a caller hands the path to the manager. Truncate
    // lets a name be written twice without old text left at the end.
    QString writeFile(const QString& name, const QByteArray& text)
    {
        const QString path = QDir(folder.path()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        return path;
    }
    // Keeps the order in which the manager lists the references, so comparing the result with a
    // list checks the order and the number of entries as well as the ids.
    QList<QByteArray> idsOf(const QString& name) const
    {
        QList<QByteArray> ids;
        for (const AssetReference* reference : manager.filters(name))
            ids.append(reference->id());
        return ids;
    }
    // Makes one step of a version chain. The older asset gets a clone, and the newer asset keeps
    // its own reference.
    static void link(Asset& older, const Asset& newer)
    {
        older.nextVersion = newer.ownReference()->cloneReference(&older);
    }

    SorbexTest::GraphLibrary library;
    QTemporaryDir folder;
    FilterManager manager;
};

} // namespace

// Builds the chain v1 to v2 to v3 only after v1 has been registered, so the list holds an entry
// that has become outdated. Each later step depends on the list left by the step before it.
TEST_F(Filters, EachNameListsTheNewestVersionOfEachAssetOnce)
{
    // Plain images serve as filters here, because the manager is given only references and follows
    // their versions.
    Asset* v1 = library.insert(Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png")));
    Asset* v2 = library.insert(Tev::Test::dataPath(QStringLiteral("kir/photo_rgb16.png")));
    Asset* v3 = library.insert(Tev::Test::dataPath(QStringLiteral("sorbex/material.resources/pattern.png")));
    ASSERT_TRUE(v1 && v2 && v3);
    // The ids are copied now because v3 is deleted further down. The id of v2 is not kept: with v3
    // as its newest version, v2 must not show up in the list.
    const QByteArray id1 = v1->ownReference()->id();
    const QByteArray id3 = v3->ownReference()->id();

    EXPECT_TRUE(manager.filters(QStringLiteral("Blur")).isEmpty());
    // With no newer version linked yet, v1 is its own newest version, and the second call must not
    // add it again.
    manager.registerFilter(QStringLiteral("Blur"), v1->ownReference());
    manager.registerFilter(QStringLiteral("Blur"), v1->ownReference());
    EXPECT_EQ(idsOf(QStringLiteral("Blur")), QList<QByteArray>{id1});
    // Names are case-sensitive.
    EXPECT_TRUE(manager.filters(QStringLiteral("blur")).isEmpty());

    link(*v1, *v2);
    link(*v2, *v3);
    // The newest version leaves the older ones listed.
    manager.registerFilter(QStringLiteral("Blur"), v3->ownReference());
    EXPECT_EQ(idsOf(QStringLiteral("Blur")), (QList<QByteArray>{id1, id3}));
    // From v2 the walk ends at v3, which is already listed. It does not pass v1, so the outdated
    // id1 stays.
    manager.registerFilter(QStringLiteral("Blur"), v2->ownReference());
    EXPECT_EQ(idsOf(QStringLiteral("Blur")), (QList<QByteArray>{id1, id3}));
    // The first version: the versions met on the way go, the newest stays once.
    manager.registerFilter(QStringLiteral("Blur"), v1->ownReference());
    // From v1 the walk passes v1 and v2 and ends at v3, which turns {id1, id3} into {id3}.
    EXPECT_EQ(idsOf(QStringLiteral("Blur")), QList<QByteArray>{id3});

    // A listed asset that left the database is skipped.
    library.service().deleteAsset(v3);
    // Only id3 was left, so skipping it gives an empty list.
    EXPECT_TRUE(manager.filters(QStringLiteral("Blur")).isEmpty());
}

TEST_F(Filters, EveryNameHasOneDescriptionFiledByItsCategory)
{
    // Three names share two categories. The message is expected to say 2, so it counts distinct
    // categories and not entries.
    const QString categories = writeFile(
        QStringLiteral("categories.json"),
        R"({"Image to Material": "Material", "Multiangle To Material": "Material", "Sharpen": "Detail"})");
    Tev::Test::LogCapture log(Tev::RenderableBase::renderableBaseLogger());
    manager.readBuiltinCategories(QUrl::fromLocalFile(categories));
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"Found 2 builtin filter categories in " +
                                       QUrl::fromLocalFile(categories).toString().toStdString()});
    CollectionAsset* root = manager.builtinFiltersCollection();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->ownReference()->id(), QByteArray("collection://crucivelFilters"));
    EXPECT_TRUE(AssetReference::equals(manager.builtinFiltersCollectionReference(), root->ownReference()));
    // Both sub-collections exist as soon as the file is read, before any description has been
    // created.
    CollectionAsset* material = Tev::Assets::CollectionControl::getSubCollection(root, QStringLiteral("Material"));
    CollectionAsset* detail = Tev::Assets::CollectionControl::getSubCollection(root, QStringLiteral("Detail"));
    ASSERT_TRUE(material && detail);

    Asset* photo = library.insert(Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png")));
    manager.registerFilter(QStringLiteral("Image to Material"), photo->ownReference());
    Tev::RenderableBase::FilterDescAsset* desc = manager.getOrCreateFilterDesc(QStringLiteral("Image to Material"));
    ASSERT_NE(desc, nullptr);
    // The id uses the name in lower case, while the name field keeps its letter case.
    EXPECT_EQ(desc->ownReference()->id(), QByteArray("filterDesc://image to material"));
    EXPECT_EQ(desc->name.value(), QStringLiteral("Image to Material"));
    EXPECT_EQ(manager.getFilterDescReference(QStringLiteral("Image to Material"))->id(), desc->ownReference()->id());
    EXPECT_TRUE(Tev::Assets::CollectionControl::containsAsset(material, desc->ownReference()));
    EXPECT_FALSE(Tev::Assets::CollectionControl::containsAsset(detail, desc->ownReference()));
    manager.getOrCreateFilterDesc(QStringLiteral("Image to Material"));
    // The repeated call must find the description where it was, at index 0 of its category.
    EXPECT_EQ(Tev::Assets::CollectionControl::getAssetIndex(material, desc->ownReference()), 0);

    // Filed under another category by an earlier categories file, it moves.
    Tev::Assets::CollectionControl::removeAsset(material, desc->ownReference());
    // The wrong place is set up by hand. The next call must therefore both take the description
    // out of Detail and put it into Material, not merely add it.
    Tev::Assets::CollectionControl::addAsset(detail, desc->ownReference());
    manager.getOrCreateFilterDesc(QStringLiteral("Image to Material"));
    EXPECT_TRUE(Tev::Assets::CollectionControl::containsAsset(material, desc->ownReference()));
    EXPECT_FALSE(Tev::Assets::CollectionControl::containsAsset(detail, desc->ownReference()));

    // A name without a category still gets a description, but no collection under the root holds
    // it.
    Tev::RenderableBase::FilterDescAsset* unlisted = manager.getOrCreateFilterDesc(QStringLiteral("Unlisted"));
    ASSERT_NE(unlisted, nullptr);
    EXPECT_EQ(Tev::Assets::CollectionControl::getParentCollection(unlisted->ownReference(), root), nullptr);
}

TEST_F(Filters, DamagedCategoriesFilesAreWarnedOf)
{
    // The message is the expected start of the log line, not always the whole of it.
    struct Case {
        const char* file;
        const char* text;
        std::string message;
    };
    const QString missing = QDir(folder.path()).filePath(QStringLiteral("missing.json"));
    // The first three texts are valid JSON without content. The next two are valid JSON of the
    // wrong shape: a list instead of an object, and a number where a category name is expected.
    // Only the last one is broken text, so only it carries the parser's own message.
    const Case cases[] = {
        {"empty-object.json", "{}", "The builtin categories file is empty."},
        {"empty-array.json", "[]", "The builtin categories file is empty."},
        {"null.json", "null", "The builtin categories file is empty."},
        {"array.json", "[\"Blur\"]", "Cannot parse the builtin categories file: (unknown error)"},
        {"number.json", "{\"Blur\": 3}", "Cannot parse the builtin categories file: (unknown error)"},
        {"text.json", "{\"Blur\": ", "Cannot parse the builtin categories file: [json.exception.parse_error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = writeFile(QString::fromLatin1(c.file), c.text);
        // A new capture for each case makes the count of one message refer to this file alone.
        Tev::Test::LogCapture log(Tev::RenderableBase::renderableBaseLogger());
        manager.readBuiltinCategories(QUrl::fromLocalFile(path));
        ASSERT_EQ(log.messages().size(), 1u);
        // Only the prefix is compared, because the parser adds its own details after the error
        // name.
        EXPECT_EQ(log.messages()[0].substr(0, c.message.size()), c.message);
        // Two of the files mention Blur with an unusable value, and that must not leave a category
        // behind.
        EXPECT_TRUE(manager.builtinCategory(QStringLiteral("Blur")).isEmpty());
    }
    Tev::Test::LogCapture log(Tev::RenderableBase::renderableBaseLogger());
    manager.readBuiltinCategories(QUrl::fromLocalFile(missing));
    // This message shows the plain path, unlike the success message, which shows the URL.
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Cannot open the builtin categories file: " + missing.toStdString()});

    // Entries read before the error stay.
    const QString partial = writeFile(QStringLiteral("partial.json"), R"({"A": "One", "B": 2})");
    // A comes before B both in the text and by sorting, so it is stored before the number under B
    // stops the reading, whichever order is used.
    manager.readBuiltinCategories(QUrl::fromLocalFile(partial));
    EXPECT_EQ(manager.builtinCategory(QStringLiteral("A")), QStringLiteral("One"));
}

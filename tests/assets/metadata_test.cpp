// Metadata records: the seven default items, their completion, item lookup
// and the items' document form.
#include "AssetsTestSupport.h"

#include "assets/MetaData.h"

#include "data/serialization/ObjectSerialization.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QUrl>

namespace {

using Tev::Assets::MetaData;
using Tev::Assets::MetaDataItem;
using Type = Tev::Assets::MetaDataItem::Type;

// Checks how a metadata record is completed, searched and written to a document. The helper lists
// the item names in stored order, so one comparison covers which items exist and where they stand.
// The tests call fillDefaultItems on empty, complete and partly filled records, and then send a
// record through a file to compare what comes back.
QStringList itemNames(const MetaData& record)
{
    QStringList names;
    for (const MetaDataItem* item : record.items)
        names << item->name.value();
    return names;
}

TEST(MetaData, CompletionAddsTheSevenDefaultItemsInOrder)
{
    MetaData record;
    // Taken before the completion to give the creation time a lower bound that does not depend on
    // the speed of the machine.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    EXPECT_TRUE(record.fillDefaultItems());
    EXPECT_EQ(itemNames(record), (QStringList{"Description", "Category", "Author", "Creation date", "Update date",
                                              "Tags", "Rating"}));
    // In the same order as the names above, so index 6 expects Stars for "Rating".
    const Type types[] = {Type::LongString, Type::OpenChoices, Type::String, Type::DateTime,
                          Type::DateTime,   Type::StringList,  Type::Stars};
    for (std::size_t i = 0; i < record.items.size(); ++i) {
        EXPECT_EQ(record.items[i]->type.value(), types[i]) << i;
        EXPECT_FALSE(record.items[i]->modifiedByUser.value());
        // The record is the parent of the items it adds, so they are destroyed together with it.
        EXPECT_EQ(record.items[i]->parent(), &record);
    }
    const QDateTime created = record.getItem("Creation date")->value.value().toDateTime();
    // Both dates come from one reading of the clock. Two separate readings could differ by a
    // millisecond.
    EXPECT_EQ(created, record.getItem("Update date")->value.value().toDateTime());
    EXPECT_EQ(created.timeSpec(), Qt::UTC);
    EXPECT_GE(created, before);
    // The defaults are typed values and not invalid variants: an integer 0, an empty string list
    // and an empty string.
    EXPECT_EQ(record.getItem("Rating")->value.value(), QVariant(0));
    EXPECT_EQ(record.getItem("Tags")->value.value(), QVariant(QStringList()));
    EXPECT_EQ(record.getItem("Description")->value.value(), QVariant(QString()));

    // Nothing missing: nothing changes, "Update date" keeps its time.
    const QVariant updated = record.getItem("Update date")->value.value();
    // The return value tells whether something was added. A second call finds all seven names and
    // returns false.
    EXPECT_FALSE(record.fillDefaultItems());
    EXPECT_EQ(record.getItem("Update date")->value.value(), updated);
    EXPECT_EQ(record.items.size(), 7u);
}

TEST(MetaData, CompletionKeepsExistingItemsAndAppendsMissingOnes)
{
    MetaData record;
    auto* rating = new MetaDataItem(QStringLiteral("Rating"), Type::Stars, &record);
    rating->value = QVariant(4);
    record.items.append(rating);
    auto* custom = new MetaDataItem(QStringLiteral("Scanner"), Type::String, &record);
    record.items.append(custom);

    EXPECT_TRUE(record.fillDefaultItems());
    // Existing items keep their places and the missing ones follow in the default order, so
    // "Rating" stays first and "Tags" comes last: 2 + 6 = 8 items.
    EXPECT_EQ(itemNames(record), (QStringList{"Rating", "Scanner", "Description", "Category", "Author",
                                              "Creation date", "Update date", "Tags"}));
    // An item that is already there is recognised by its name, and its value is not reset to the
    // default 0.
    EXPECT_EQ(record.getItem("Rating")->value.value(), QVariant(4));
}

TEST(MetaData, ItemLookupIsCaseSensitive)
{
    MetaData record;
    record.fillDefaultItems();
    EXPECT_NE(record.getItem(QStringLiteral("Rating")), nullptr);
    EXPECT_EQ(record.getItem(QStringLiteral("rating")), nullptr);
    // A null name is a valid question and finds nothing.
    EXPECT_EQ(record.getItem(QString()), nullptr);
}

TEST(MetaData, ItemsKeepTypeAndUserFlagThroughTheDocument)
{
    // Done first, so the classes are registered before a document is written or read.
    Tev::AssetsTest::registerTestClasses();
    // The folder and the file in it are removed when this object goes out of scope at the end of
    // the test.
    QTemporaryDir dir;
    const QUrl url = QUrl::fromLocalFile(dir.filePath(QStringLiteral("meta.json")));
    MetaData record;
    record.fillDefaultItems();
    MetaDataItem* rating = record.getItem("Rating");
    rating->value = QVariant(3);
    rating->modifiedByUser = true;
    rating->minValue = QVariant(0);
    rating->maxValue = QVariant(5);
    // Added by hand because the default items include no closed choice, the type used here to
    // check that the list of allowed values is kept.
    auto* choice = new MetaDataItem(QStringLiteral("Finish"), Type::ClosedChoices, &record);
    choice->enumValues = QStringList{"matte", "gloss"};
    choice->value = QVariant(QStringLiteral("gloss"));
    record.items.append(choice);
    Tev::Data::saveObjectToFile(record, url);

    // Left empty and not completed, so the items found after loading can only come from the file.
    MetaData read;
    Tev::Data::loadObjectFromFile(url, read);
    ASSERT_EQ(itemNames(read), itemNames(record));
    for (std::size_t i = 0; i < read.items.size(); ++i) {
        EXPECT_EQ(read.items[i]->type.value(), record.items[i]->type.value()) << i;
        // Loaded items must belong to the record they were read into, just as created ones do.
        EXPECT_EQ(read.items[i]->parent(), &read);
    }
    EXPECT_TRUE(read.getItem("Rating")->modifiedByUser.value());
    // Compared after a conversion, so the test does not fix which variant type a value has once it
    // is loaded.
    EXPECT_EQ(read.getItem("Rating")->value.value().toInt(), 3);
    EXPECT_EQ(read.getItem("Rating")->maxValue.value().toInt(), 5);
    EXPECT_EQ(read.getItem("Finish")->enumValues.value(), (QStringList{"matte", "gloss"}));
    EXPECT_EQ(read.getItem("Creation date")->value.value().toDateTime(),
              record.getItem("Creation date")->value.value().toDateTime());
    // The record was never attached to an asset, so the reference is still null after loading.
    EXPECT_EQ(read.assetRef.value(), nullptr);
}

} // namespace

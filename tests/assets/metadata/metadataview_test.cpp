// The QML views of metadata over the records of the process-wide database:
// named items and list models rebuilt on every change, item writes marking
// the item as the user's, views of destroyed data, and saving onto another
// asset's record.
#include "AssetsTestSupport.h"

#include "assets/AssetDatabase.h"
#include "assets/AssetDatabaseService.h"
#include "assets/MetaData.h"
#include "assets/metadata/MetaDataItemView.h"
#include "assets/metadata/MetaDataView.h"
#include "data/serialization/QVariantSerializer.h"
#include "data/serialization/SerializationNode.h"

#include <QFileInfo>
#include <QJSEngine>
#include <QJSValue>
#include <QPointer>
#include <QSignalSpy>

#include <memory>

namespace {

using Tev::Assets::MetaData;
using Tev::Assets::MetaDataItem;
using Tev::Assets::MetaDataItemView;
using Tev::Assets::MetaDataView;
using Tev::AssetsTest::ProcessLibrary;

// Exercises the QML-facing views over metadata records, both for what they show and for how they
// signal. The fixture takes the record of a fresh asset, adds two items of its own and hands the
// record to the view, which wraps each item in a view object. Changes to the record reach the view
// through events: a changed list rebuilds the item views, a changed field signals on its item
// view, and a destroyed record empties the view. Saving with a reference moves the view on to the
// target's record, so checks after that look at both records.
const QStringList wellKnown{"Description", "Category", "Author", "Creation date", "Update date", "Tags", "Rating"};

// The name must be one of wellKnown, since its position there picks the property. The result is
// null when the record has no such item.
MetaDataItemView* named(const MetaDataView& view, const QString& name)
{
    // Runs parallel to wellKnown: "Rating" is at index 6 in both. A change in the order of one
    // needs the same change in the other.
    const char* properties[] = {"description", "category", "author", "creationDate", "updateDate", "tags", "rating"};
    const int index = int(wellKnown.indexOf(name));
    return view.property(properties[index]).value<MetaDataItemView*>();
}

// Expects a model that holds item views only, because the cast result is used without a check.
QStringList labels(const Tev::QtUtils::QObjectListModel* model)
{
    QStringList result;
    for (QObject* object : model->objects())
        result << qobject_cast<MetaDataItemView*>(object)->label();
    return result;
}

class MetaDataViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        asset = library.insert("brick");
        record = library.service().getMetaData(asset->ownReference());
        // Fatal, because the lines below dereference the record.
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(record->items.size(), 7u);
        // The two extra items are not among the well-known names, which makes them the user items.
        // They bring the total from 7 to 9.
        for (const QString& name : {QStringLiteral("Scanner"), QStringLiteral("Site")})
            record->items.append(new MetaDataItem(name, MetaDataItem::Type::String, record));
        // Set after the items are complete, so the signals of building up the record are over
        // before a test attaches its spies.
        view.setData(record);
    }

    // Declared before the view, so it is destroyed after it: members go in reverse order, and the
    // view refers to a record of this library.
    ProcessLibrary library;
    Tev::AssetsTest::SwatchAsset* asset = nullptr;
    MetaData* record = nullptr;
    MetaDataView view;
};

TEST_F(MetaDataViews, WellKnownItemsHaveTheirOwnPropertiesAndTheOthersAreUserItems)
{
    EXPECT_EQ(view.itemList()->rowCount(), 9);
    EXPECT_EQ(labels(view.userItemList()), (QStringList{"Scanner", "Site"}));
    for (const QString& name : wellKnown) {
        MetaDataItemView* item = named(view, name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        EXPECT_EQ(item->label(), name);
        // The item views are children of the view, so they do not outlive it.
        EXPECT_EQ(item->parent(), &view);
    }
    EXPECT_EQ(named(view, "Rating")->type(), int(MetaDataItem::Type::Stars));
    // Index 7 is the first row after the seven well-known items. The full list and the user list
    // must hand out the same object there, not two views of one item.
    EXPECT_EQ(view.itemList()->data(view.itemList()->index(7), Tev::QtUtils::QObjectListModel::ModelDataRole)
                  .value<QObject*>(),
              view.userItemList()->objects().at(0));
}

TEST_F(MetaDataViews, RemovingAnItemRebuildsTheViewsAndSignalsEveryProperty)
{
    QSignalSpy rating(&view, &MetaDataView::ratingChanged);
    QSignalSpy items(&view, &MetaDataView::itemListChanged);
    // A QPointer turns null when its object is destroyed, which is how the test sees that the old
    // item view was deleted and not just dropped from the property.
    QPointer<QObject> oldRating = named(view, "Rating");
    MetaDataItem* ratingItem = record->getItem("Rating");
    // The item is found by pointer and removed by index. The size is read again on each pass, so
    // the loop stays in range after the list has shrunk.
    for (std::size_t i = 0; i < record->items.size(); ++i) {
        if (record->items[i] == ratingItem)
            record->items.removeAt(qint64(i));
    }
    EXPECT_EQ(named(view, "Rating"), nullptr);
    EXPECT_GE(rating.count(), 1);
    // Equal counts mean that a rebuild signals the properties together. The number of rebuilds is
    // left open, apart from there being at least one.
    EXPECT_EQ(rating.count(), items.count());
    EXPECT_TRUE(oldRating.isNull());
    EXPECT_EQ(view.itemList()->rowCount(), 8);
    EXPECT_NE(named(view, "Tags"), nullptr);
    // Taking the item out of the list did not destroy it, so the test does.
    delete ratingItem;
}

TEST_F(MetaDataViews, WritingTheValueMarksTheItemAsTheUsersAndEqualValuesChangeNothing)
{
    MetaDataItemView* description = named(view, "Description");
    MetaDataItem* item = record->getItem("Description");
    // Written to the item directly and before the spies exist, so this change is not counted. It
    // also leaves the user flag unset, which is checked below.
    item->value = QVariant(QStringLiteral("wall"));
    QSignalSpy changed(description, &MetaDataItemView::valueChanged);
    QSignalSpy labelChanged(description, &MetaDataItemView::labelChanged);

    // setProperty takes the same path as a write from QML. The value equals the present one, so
    // neither a signal nor the user flag may follow.
    description->setProperty("value", QVariant(QStringLiteral("wall")));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(item->modifiedByUser.value());

    description->setProperty("value", QVariant(QStringLiteral("old red wall")));
    EXPECT_EQ(item->value.value().toString(), "old red wall");
    EXPECT_TRUE(item->modifiedByUser.value());
    // Once from the item's own field event, once from the setter.
    EXPECT_EQ(changed.count(), 2);
    // Only the item's field event signals the label. The value setter signals just its own
    // property, hence 1 here against 2 above.
    EXPECT_EQ(labelChanged.count(), 1);

    MetaDataItemView* rating = named(view, "Rating");
    MetaDataItem* ratingItem = record->getItem("Rating");
    QSignalSpy minChanged(rating, &MetaDataItemView::minValueChanged);
    rating->setMinValue(QVariant(1));
    rating->setMaxValue(QVariant(5));
    EXPECT_EQ(ratingItem->minValue.value(), QVariant(1));
    EXPECT_EQ(rating->maxValue(), QVariant(5));
    // Each bound's field event signals every property, then the setter its own.
    EXPECT_EQ(minChanged.count(), 3);
    // Only a write of the value marks the item as the user's; changing the bounds does not.
    EXPECT_FALSE(ratingItem->modifiedByUser.value());

    // A read-only field makes the setter throw instead of dropping the write silently. The option
    // is popped afterwards so that the item is left as it was found.
    ratingItem->value.pushOptions(Tev::Data::SerializableFieldBase::ReadOnly);
    EXPECT_ANY_THROW(rating->setValue(QVariant(3)));
    ratingItem->value.popOptions();
}

// The tags field of the metadata panel writes a JavaScript array: the item
// keeps a list of strings, which the library file can hold (a QJSValue made
// every later save of the library fail).
TEST_F(MetaDataViews, AJavaScriptArrayFromQmlIsKeptAsAPlainList)
{
    MetaDataItemView* tags = named(view, "Tags");
    ASSERT_NE(tags, nullptr);
    // The engine has to outlive the array value, which refers to an object in the engine's heap.
    QJSEngine engine;
    const QJSValue array = engine.evaluate(QStringLiteral("['metal', 'brushed', 'steel']"));
    ASSERT_TRUE(array.isArray());
    // The array arrives wrapped in a QVariant as a QJSValue, so the conversion has to happen in
    // the property's setter.
    tags->setProperty("value", QVariant::fromValue(array));
    const QVariant kept = record->getItem("Tags")->value.value();
    // Checked on the stored type, because toStringList alone would not tell what kind of value the
    // record keeps.
    EXPECT_NE(kept.userType(), qMetaTypeId<QJSValue>());
    EXPECT_EQ(kept.toStringList(), (QStringList{"metal", "brushed", "steel"}));

    // What the library's save does with it.
    Tev::Data::Serialization::Node node;
    EXPECT_NO_THROW(Tev::Data::Serialization::QVariantSerializer::instance().serializeToNode(node, kept));
}

TEST_F(MetaDataViews, ViewsOfDestroyedDataShowNothing)
{
    MetaDataItemView itemView;
    // Created without a parent, so the test owns it and can destroy it while the view still points
    // at it.
    auto* site = new MetaDataItem("Site", MetaDataItem::Type::ClosedChoices);
    site->enumValues = QStringList{"north", "south"};
    itemView.setData(site);
    EXPECT_EQ(itemView.enumValues(), (QStringList{"north", "south"}));
    delete site;
    // After the deletion each getter answers with an empty or default value, such as 0 for the
    // type, and does not touch the destroyed item.
    EXPECT_TRUE(itemView.label().isEmpty());
    EXPECT_FALSE(itemView.value().isValid());
    EXPECT_EQ(itemView.type(), 0);
    EXPECT_FALSE(itemView.minValue().isValid());
    EXPECT_TRUE(itemView.enumValues().isEmpty());
    // Writing through a view without data must simply do nothing.
    itemView.setValue(QVariant(1));

    auto loose = std::make_unique<MetaData>();
    loose->items.append(new MetaDataItem("Description", MetaDataItem::Type::LongString, loose.get()));
    MetaDataView looseView;
    // The item already carries its name when the record is set, so description() can be found by
    // it.
    looseView.setData(loose.get());
    ASSERT_NE(looseView.description(), nullptr);
    QSignalSpy description(&looseView, &MetaDataView::descriptionChanged);
    loose.reset();
    // Destroying the record also destroys its child items, yet the view signals this property once
    // and not once per item.
    EXPECT_EQ(description.count(), 1);
    for (const QString& name : wellKnown)
        EXPECT_EQ(named(looseView, name), nullptr);
    EXPECT_EQ(looseView.itemList()->rowCount(), 0);
    EXPECT_EQ(looseView.userItemList()->rowCount(), 0);
}

TEST_F(MetaDataViews, SavingOntoAnotherAssetCopiesTheItemsAndBothRecordsKeepTheirAsset)
{
    // Gives the source a value that a new record would not have, so the copy can be recognised in
    // the target.
    record->getItem("Description")->value = QVariant(QStringLiteral("brick wall"));
    Tev::AssetsTest::SwatchAsset* target = library.insert("moss");
    QSignalSpy newData(&view, &MetaDataView::newDataSet);
    // Saving onto a reference copies the items into that asset's record and then makes that record
    // the view's data, with a single newDataSet signal.
    view.save(target->ownReference());

    MetaData* targetRecord = library.service().getMetaData(target->ownReference());
    ASSERT_NE(targetRecord, nullptr);
    EXPECT_NE(targetRecord, record);
    EXPECT_EQ(view.data(), targetRecord);
    EXPECT_EQ(newData.count(), 1);
    // The asset reference belongs to the record and is not copied with the items. Otherwise both
    // records would name the same asset.
    EXPECT_EQ(record->assetRef->id(), asset->ownReference()->id());
    EXPECT_EQ(targetRecord->assetRef->id(), target->ownReference()->id());
    EXPECT_EQ(library.service().getMetaData(asset->ownReference()), record);
    ASSERT_EQ(targetRecord->items.size(), record->items.size());
    for (std::size_t i = 0; i < record->items.size(); ++i) {
        // The items are deep copies: another pointer, equal content, and the target record as
        // parent. Sharing items would let an edit of one asset change the other.
        EXPECT_NE(targetRecord->items[i], record->items[i]);
        EXPECT_TRUE(targetRecord->items[i]->isEqual(*record->items[i]));
        EXPECT_EQ(targetRecord->items[i]->parent(), targetRecord);
    }
    EXPECT_EQ(view.description()->value().toString(), "brick wall");
    EXPECT_EQ(labels(view.userItemList()), (QStringList{"Scanner", "Site"}));

    // Edits through the view now reach the target's record only.
    view.description()->setValue(QVariant(QStringLiteral("moss wall")));
    EXPECT_EQ(targetRecord->getItem("Description")->value.value().toString(), "moss wall");
    EXPECT_EQ(record->getItem("Description")->value.value().toString(), "brick wall");

    // And the database is written soon after.
    view.save();
    // Polled, since the file may appear only some time after save() has returned.
    EXPECT_TRUE(Tev::Test::waitUntil([&] { return QFileInfo::exists(Tev::Assets::databaseFilePath()); }, 8000));
}

// A temporary asset gets no record from a save, so the view stays on the record it had, with its
// nine items.
TEST_F(MetaDataViews, SavingOntoATemporaryAssetChangesNothing)
{
    Tev::Assets::Asset* temporary = library.service().createTemporaryCopy(asset);
    view.save(temporary->ownReference());
    EXPECT_EQ(view.data(), record);
    EXPECT_EQ(view.itemList()->rowCount(), 9);
    // The copy is removed through the service that created it, not with a plain delete.
    library.service().deleteAsset(temporary);
}

} // namespace

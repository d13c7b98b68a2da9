/*
 * Turns the items of a metadata record into item views for QML. A change event leads to rebuild,
 * which wraps each item in a new view, files it under a named slot or the user list, swaps the
 * contents of the list models and only then deletes the old views. Saving goes through the
 * database service; saving to another asset first copies the items over and then moves this view
 * to the target record.
 */
#include "assets/metadata/MetaDataView.h"

#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"
#include "assets/AssetsLogger.h"

#include "data/objects/ScopedOptionInhibitor.h"

#include <QVector>

namespace Tev::Assets {

// The item views of a metadata view; the list models are the view's children.
class MetaDataViewPrivate : public QObject {
    Q_OBJECT
public:
    // The models are children of the view, while this object has no parent and is deleted by hand
    // in the view's destructor.
    explicit MetaDataViewPrivate(MetaDataView* owner)
        : view(owner)
        , itemList(new Tev::QtUtils::QObjectListModel(owner))
        , userItemList(new Tev::QtUtils::QObjectListModel(owner))
    {
    }

    MetaDataView* view;
    // Holds a view for each non-null item, and so is also the record of what the next rebuild has
    // to delete.
    Tev::QtUtils::QObjectListModel* itemList;
    // The named slots point at views that are in itemList as well; they own nothing and are null
    // when the metadata has no item of that name.
    MetaDataItemView* description = nullptr;
    MetaDataItemView* category = nullptr;
    MetaDataItemView* author = nullptr;
    MetaDataItemView* creationDate = nullptr;
    MetaDataItemView* updateDate = nullptr;
    MetaDataItemView* tags = nullptr;
    MetaDataItemView* rating = nullptr;
    Tev::QtUtils::QObjectListModel* userItemList;

    // The named slot of a well-known item name, or null.
    MetaDataItemView** slotOf(const QString& name)
    {
        // The match is exact and case-sensitive: "Creation date" fills a slot, "creation date"
        // ends up among the user items.
        if (name == QLatin1String("Description"))
            return &description;
        if (name == QLatin1String("Category"))
            return &category;
        if (name == QLatin1String("Author"))
            return &author;
        if (name == QLatin1String("Creation date"))
            return &creationDate;
        if (name == QLatin1String("Update date"))
            return &updateDate;
        if (name == QLatin1String("Tags"))
            return &tags;
        if (name == QLatin1String("Rating"))
            return &rating;
        return nullptr;
    }
};

MetaDataView::MetaDataView(QObject* parent)
    : DataListener(parent)
    , d(new MetaDataViewPrivate(this))
{
}

MetaDataView::~MetaDataView()
{
    // Deleting the models detaches them from the view, so the base destructor does not meet them
    // again. The item views are children of the view and go with it.
    delete d->itemList;
    delete d->userItemList;
    delete d;
}

void MetaDataView::onDataChanged(const Tev::Data::FieldEvent&)
{
    rebuild();
}

void MetaDataView::rebuild()
{
    const QVector<QObject*> previous = d->itemList->objects();
    // Cleared before the new items are read, so that a name the metadata no longer has reads as
    // null and not as a deleted view.
    for (MetaDataItemView** named : {&d->description, &d->category, &d->author, &d->creationDate, &d->updateDate,
                                     &d->tags, &d->rating})
        *named = nullptr;

    QVector<QObject*> all;
    QVector<QObject*> user;
    if (const MetaData* metaData = data()) {
        for (MetaDataItem* item : metaData->items) {
            if (!item)
                continue;
            auto* itemView = new MetaDataItemView(this);
            itemView->setData(item);
            all << itemView;
            // When two items share a well-known name the later one takes the slot; the earlier one
            // then shows in itemList only.
            if (MetaDataItemView** named = d->slotOf(item->name.value()))
                *named = itemView;
            else
                user << itemView;
        }
    }
    d->userItemList->setObjects(user);
    d->itemList->setObjects(all);
    // The old views die only after both models have let go of them, so that no row refers to a
    // deleted object.
    qDeleteAll(previous);

    emit itemListChanged();
    emit descriptionChanged();
    emit categoryChanged();
    emit authorChanged();
    emit creationDateChanged();
    emit updateDateChanged();
    emit userItemListChanged();
    emit tagsChanged();
    emit ratingChanged();
}

void MetaDataView::save()
{
    AssetDatabaseService::instance()->requestSave(data());
}

void MetaDataView::save(AssetReference* assetRef)
{
    MetaData* source = data();
    AssetDatabaseService* database = AssetDatabaseService::instance();
    // A null reference and an asset without metadata end in the same warning, with this view left
    // on its old record.
    MetaData* target = assetRef ? database->getMetaData(assetRef) : nullptr;
    if (!target) {
        assetsLogger().warning("AssetDatabaseService")
            << "Tev::Assets::MetaDataView::save(): the database has no metadata for "
            << assetReferenceToStdString(assetRef) << ", nothing is copied";
        return;
    }
    // The old items are noted before copyFrom overwrites the list that names them.
    if (source && source != target) {
        // The items are copied; each record keeps naming its own asset.
        const std::vector<MetaDataItem*> replaced = target->items.values();
        {
            const Tev::Data::ScopedOptionInhibitor writable(target, Tev::Data::ScopedOptionInhibitor::ReadOnly);
            target->items.copyFrom(source->items);
        }
        for (MetaDataItem* item : replaced) {
            // Only items the target owns are deleted, and not before control is back in the event
            // loop, since item views may still be attached to them during this call.
            if (item && item->parent() == target)
                item->deleteLater();
        }
    }
    setData(target);
    database->requestSave(target);
}

Tev::QtUtils::QObjectListModel* MetaDataView::itemList() const
{
    return d->itemList;
}

MetaDataItemView* MetaDataView::description() const
{
    return d->description;
}

MetaDataItemView* MetaDataView::category() const
{
    return d->category;
}

MetaDataItemView* MetaDataView::author() const
{
    return d->author;
}

MetaDataItemView* MetaDataView::creationDate() const
{
    return d->creationDate;
}

MetaDataItemView* MetaDataView::updateDate() const
{
    return d->updateDate;
}

MetaDataItemView* MetaDataView::tags() const
{
    return d->tags;
}

MetaDataItemView* MetaDataView::rating() const
{
    return d->rating;
}

Tev::QtUtils::QObjectListModel* MetaDataView::userItemList() const
{
    return d->userItemList;
}

} // namespace Tev::Assets

#include "MetaDataView.moc"

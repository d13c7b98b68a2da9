/*
 * Turns the asset reference of a QML item into a chain of models over that collection's tree. When
 * the reference changes, the collection is looked up and given to the tree model; a filter, a
 * flattened list and a fold filter then each take the stage before them as source. The models live
 * as long as the item, so QML can hold on to them while their contents change.
 */
#include "models/qml/QQCollectionTreeModel.h"

#include "models/qml/QQSortFilter.h"
#include "models/tree/FlattenedTreeModel.h"

#include "assets/AssetDatabaseService.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionTreeModel.h"

#include <QtQml>

namespace Tev::Data {

class QQCollectionTreeModelPrivate : public QObject {
public:
    // The 1 is the flattened model's root mode: the first top row of its source becomes the row at
    // depth 0.
    explicit QQCollectionTreeModelPrivate(QQCollectionTreeModel* item)
        : item(item)
        , treeModel(nullptr, this)
        , collectionFilter(this)
        , flattenedModel(1, this)
        , foldFilter(this)
    {
    }

    void onAssetRefChanged()
    {
        const Tev::Assets::AssetReference* reference = item->assetRef();
        // A null reference, or an asset that is not a collection, gives a null root.
        auto* root = reference ? qobject_cast<Tev::Assets::CollectionAsset*>(
                                     Tev::Assets::AssetDatabaseService::instance()->getAsset(reference))
                               : nullptr;
        treeModel.setRootCollection(root);
        collectionFilter.setSourceModel(&treeModel);
        flattenedModel.setSourceModel(&collectionFilter);
        foldFilter.setSourceModel(&flattenedModel);
        emit item->modelChanged();
    }

    QQCollectionTreeModel* item;
    // Each model reads the one declared before it. Members are destroyed in reverse order, so none
    // outlives its source.
    Tev::Assets::CollectionTreeModel treeModel;
    Tev::Assets::CollectionTreeModelFilter collectionFilter;
    FlattenedTreeModel flattenedModel;
    FlattenedTreeModelFilter foldFilter;
};

QQCollectionTreeModel::QQCollectionTreeModel(QQuickItem* parent)
    : QQWidgetWithAssetReference(parent)
    , d(new QQCollectionTreeModelPrivate(this))
{
    connect(this, &QQWidgetWithAssetReference::assetRefChanged, d, [this] { d->onAssetRefChanged(); });
}

QQCollectionTreeModel::~QQCollectionTreeModel()
{
    delete d;
}

void QQCollectionTreeModel::registerQmlTypes()
{
    qmlRegisterType<QQCollectionTreeModel>("QQCrucivel", 1, 0, "QQCollectionTreeModel");
    qmlRegisterType<QQSortFilter>("QQCrucivel", 1, 0, "QQSortFilter");
}

Tev::Assets::CollectionTreeModelFilter* QQCollectionTreeModel::model() const
{
    return &d->collectionFilter;
}

FlattenedTreeModelFilter* QQCollectionTreeModel::flattenedTreeModel() const
{
    return &d->foldFilter;
}

FlattenedTreeModel* QQCollectionTreeModel::flattenedTreeModel2() const
{
    return &d->flattenedModel;
}

} // namespace Tev::Data

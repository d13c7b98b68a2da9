// The tree of the sub-collections of one collection for QML, three ways: as a
// tree model, as a flat list with depth and fold state, and as that list with
// the rows under folded collections hidden. Main thread only.
#pragma once

#include "models/qml/QQWidgetWithAssetReference.h"
#include "models/tree/FlattenedTreeModel.h"

#include "assets/collections/CollectionTreeModel.h"

namespace Tev::Data {

class QQCollectionTreeModelPrivate;

class QQCollectionTreeModel : public QQWidgetWithAssetReference {
    Q_OBJECT
    Q_PROPERTY(Tev::Assets::CollectionTreeModelFilter* model READ model NOTIFY modelChanged)
    Q_PROPERTY(Tev::Data::FlattenedTreeModelFilter* flattenedTreeModel READ flattenedTreeModel NOTIFY
                   flattenedTreeModelChanged)
    Q_PROPERTY(Tev::Data::FlattenedTreeModel* flattenedTreeModel2 READ flattenedTreeModel2 NOTIFY
                   flattenedTreeModelChanged2)
public:
    explicit QQCollectionTreeModel(QQuickItem* parent = nullptr);
    ~QQCollectionTreeModel() override;

    static void registerQmlTypes();

    Tev::Assets::CollectionTreeModelFilter* model() const;
    Tev::Data::FlattenedTreeModelFilter* flattenedTreeModel() const;
    Tev::Data::FlattenedTreeModel* flattenedTreeModel2() const;

signals:
    void modelChanged();
    void flattenedTreeModelChanged();
    void flattenedTreeModelChanged2();

private:
    QQCollectionTreeModelPrivate* d;
};

} // namespace Tev::Data

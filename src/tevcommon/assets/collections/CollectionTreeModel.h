// The tree of collections below a root collection as a Qt item model for QML
// ("CollectionTreeModel" of "QQCrucivel" 1.0): one top-level row for the
// root, each collection's members below it. It follows every member-list
// change of every collection in the tree, so views update row by row; the
// filter keeps only the rows that are collections. Main thread only.
#pragma once

#include <QAbstractItemModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QSortFilterProxyModel>

#include "data/objects/Vector.h"

namespace Tev::Assets {

class Asset;
class CollectionAsset;

class CollectionTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role { AssetRef = Qt::UserRole + 1, ParentAssetRef };
    Q_ENUM(Role)

    // No connection is made before `setRootCollection`.
    explicit CollectionTreeModel(CollectionAsset* root = nullptr, QObject* parent = nullptr);
    ~CollectionTreeModel() override;

    static void registerQmlType();

    void setRootCollection(CollectionAsset* root);
    // The index of a collection of the tree: row 0 for the root, else its
    // position in the collection it was first reached through.
    QModelIndex indexOfCollection(const CollectionAsset* collection) const;
    // Whether the row is the first that names its asset in its collection,
    // and names another asset than that collection; the top row is.
    bool isFirstAppearance(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Entry {
        QPointer<CollectionAsset> parent;
        QMetaObject::Connection connection;
        int depth = 0; // of the root: 0
    };

    // The asset of a row: an index's internal pointer is the collection whose
    // member it is, null for the top-level row, so that each row knows its
    // parent even when an asset is a member of several collections.
    Asset* itemOf(const QModelIndex& index) const;
    void connectCollection(CollectionAsset* collection, CollectionAsset* parent, int depth);
    void connectSubtree(CollectionAsset* collection, CollectionAsset* parent, int depth);
    // Whether the chain of places of `entry` passes through `ancestor`.
    bool isPlacedUnder(const Entry& entry, const CollectionAsset* ancestor) const;
    // Disconnects the collections placed below `ancestor` (not itself) and
    // keeps them as displaced.
    void disconnectPlacedUnder(const CollectionAsset* ancestor);
    // Whether a displaced collection is still a member of a connected one;
    // forgets the displaced.
    bool displacedAreStillReached();
    void disconnectCollection(const CollectionAsset* collection);
    void disconnectAll();
    void onMembersChanged(CollectionAsset* changed, const Tev::Data::VectorBase::ChangeEvent& event);
    bool hasStaleChildren(const CollectionAsset* collection) const;

    QPointer<CollectionAsset> m_root;
    QHash<QByteArray, Entry> m_connections;
    // Collections whose emptying was announced and not yet done.
    QSet<QByteArray> m_emptying;
    // Per collection id, the first row of each member id; made when asked,
    // dropped at each change of the collection's members.
    mutable QHash<QByteArray, QHash<QByteArray, int>> m_firstRows;
    // Collections that lost their place in the removal under way.
    QList<QPointer<CollectionAsset>> m_displaced;
};

class CollectionTreeModelFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit CollectionTreeModelFilter(QObject* parent = nullptr);
    ~CollectionTreeModelFilter() override;

    QModelIndex indexOfCollection(const CollectionAsset* collection) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};

} // namespace Tev::Assets

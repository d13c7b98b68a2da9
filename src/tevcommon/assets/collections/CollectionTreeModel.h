// The tree of collections below a root collection as a Qt item model for QML
// ("CollectionTreeModel" of "QQCrucivel" 1.0): one top-level row for the
// root, each collection's members below it. It follows every member-list
// change of every collection in the tree, so views update row by row; the
// filter keeps only the rows that are collections. Main thread only.
#pragma once

#include <QAbstractItemModel>
#include <QByteArray>
#include <QHash>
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
    // Disconnects every collection reached from the members of `collection`
    // but `kept` (whose own members are left connected).
    void disconnectMembers(CollectionAsset* collection, const CollectionAsset* kept);
    void disconnectCollection(const CollectionAsset* collection);
    void disconnectAll();
    void onMembersChanged(CollectionAsset* changed, const Tev::Data::VectorBase::ChangeEvent& event);
    bool hasStaleChildren(const CollectionAsset* collection) const;

    QPointer<CollectionAsset> m_root;
    QHash<QByteArray, Entry> m_connections;
    // Collections whose emptying was announced and not yet done.
    QSet<QByteArray> m_emptying;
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

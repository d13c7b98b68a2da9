// A tree model as a flat, foldable list for QML list views: one row per node
// of the source tree in pre-order, with the roles "depth" and "foldState"
// added; the filter hides the rows under a folded node. The source may be a
// plain tree model or a proxy over one; rows follow the source one inserted
// row at a time (several at once are refused) and removed rows in any number.
// Main thread only.
#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QMetaObject>
#include <QPersistentModelIndex>
#include <QSortFilterProxyModel>

#include <vector>

namespace Tev::Data {

class FlattenedTreeModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum FoldState { LEAF = 0, UNFOLDED = 1, FOLDED = 2 };
    Q_ENUM(FoldState)

    // Root mode 1 lists the first top-level row of the source as the root row
    // and only its subtree; root mode 0 lists every top-level row.
    explicit FlattenedTreeModel(QObject* parent = nullptr);
    FlattenedTreeModel(int rootMode, QObject* parent);
    ~FlattenedTreeModel() override;

    static void registerQmlType();

    void setSourceModel(QAbstractItemModel* source);
    QAbstractItemModel* sourceModel() const { return m_source; }
    int depthRole() const { return m_depthRole; }
    int foldStateRole() const { return m_foldStateRole; }

    // The node of a flat row: the source index, mapped once through the
    // source's mapToSource when the source is a proxy; invalid outside the rows.
    QModelIndex sourceIndexOfRow(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

private slots:
    void onRowsInserted(const QModelIndex& parent, int first, int last);
    void onRowsAboutToRemoved(const QModelIndex& parent, int first, int last);
    void onRowsRemoved(const QModelIndex& parent, int first, int last);
    void onRowsMoved(const QModelIndex& parent, int start, int end, const QModelIndex& destination, int row);
    void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles);
    void onModelAboutToBeReset();
    void onModelReset();

private:
    // A node is named by a persistent index of the model behind the proxy:
    // it stays the same node while the proxy sorts, and, unlike an internal
    // pointer (which many models share between siblings), it names one node.
    struct Row {
        QPersistentModelIndex key;
        int depth = 0;
        int foldState = LEAF;
    };

    QPersistentModelIndex keyOf(const QModelIndex& sourceIndex) const;
    int rowOfKey(const QModelIndex& sourceIndex) const;
    // The index of a flat row in the bound source model. Rows are read
    // through their node, not by walking the source, so that what a view
    // reads between a source change and its announcement here stays the
    // row it was told about.
    QModelIndex boundIndexOfRow(int row) const;
    QModelIndex startIndex() const;
    // Inserts the row of the source's child `first` of `parent` alone; the
    // source index of the row, invalid when the parent has no row.
    QModelIndex insertSourceRow(const QModelIndex& parent, int first);
    void removeChildRows(const QModelIndex& parent, int child);
    void rebuild();
    void fillRows();
    void appendSubtree(const QModelIndex& parent, int depth);

    QAbstractItemModel* m_source = nullptr;
    std::vector<QMetaObject::Connection> m_connections;
    // Between the source's announcement of a reset and its end: no rows.
    bool m_sourceResetting = false;
    QHash<int, QByteArray> m_roleNames;
    int m_rootMode = 1;
    int m_depthRole = -1;
    int m_foldStateRole = -1;
    std::vector<Row> m_rows;
};

// Hides the rows of a FlattenedTreeModel that lie under a folded row.
class FlattenedTreeModelFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit FlattenedTreeModelFilter(QObject* parent = nullptr);
    ~FlattenedTreeModelFilter() override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};

} // namespace Tev::Data

Q_DECLARE_METATYPE(Tev::Data::FlattenedTreeModel::FoldState)

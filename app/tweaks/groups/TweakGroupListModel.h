// The sections of the tweak panel: one row per parameter group of a tweak
// list model, the unnamed group first and the others in order of first
// appearance, each with a filter listing its parameters and whether any of
// them is visible. Rebuilt on every reset of the source. Main thread only.
#pragma once

#include <QAbstractItemModel>
#include <QMetaObject>
#include <QPair>
#include <QString>
#include <QVector>

namespace Tev::Sorbex {

class TweakListFilter;

class TweakGroupListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role { Name = Qt::UserRole + 1, Tweaks, Visibility };
    Q_ENUM(Role)

    explicit TweakGroupListModel(QObject* parent = nullptr);
    ~TweakGroupListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setSourceModel(QAbstractItemModel* model);

    // "TweakGroupListModel" and "TweakListFilter" in "QQCrucivel" 1.0, and the filter's pointer type.
    static void registerQmlTypes();

private slots:
    void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles);
    void refreshData();

private:
    void clearGroups();

    QAbstractItemModel* m_source = nullptr;
    QVector<QMetaObject::Connection> m_sourceConnections;
    QVector<QPair<QString, TweakListFilter*>> m_groups;
};

} // namespace Tev::Sorbex

Q_DECLARE_METATYPE(Tev::Sorbex::TweakGroupListModel*)

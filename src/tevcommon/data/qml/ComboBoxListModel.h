// A model of label/value pairs for combo boxes, with the role names QML uses.
#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

namespace Tev::QtUtils {

// Names the combo-box roles for QML.
class ComboBoxListModelRoles : public QObject {
    Q_OBJECT
public:
    enum Role { LabelRole = Qt::UserRole + 1, ValueRole = Qt::UserRole + 2 };
    Q_ENUM(Role)
};

class ComboBoxListModel : public QAbstractListModel {
    Q_OBJECT
public:
    struct Item {
        QString label;
        QVariant value;
    };

    explicit ComboBoxListModel(QObject* parent = nullptr);
    ComboBoxListModel(const QVector<Item>& items, QObject* parent = nullptr);
    ~ComboBoxListModel() override;

    QModelIndex sibling(int row, int column, const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setItems(const QVector<Item>& items);
    const QVector<Item>& items() const { return m_items; }
    // The first row holding the value, or -1.
    int indexOfValue(const QVariant& value) const;

private:
    QVector<Item> m_items;
};

} // namespace Tev::QtUtils

#include "data/qml/ComboBoxListModel.h"

namespace Tev::QtUtils {

ComboBoxListModel::ComboBoxListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

ComboBoxListModel::ComboBoxListModel(const QVector<Item>& items, QObject* parent)
    : QAbstractListModel(parent)
    , m_items(items)
{
}

ComboBoxListModel::~ComboBoxListModel() = default;

QModelIndex ComboBoxListModel::sibling(int row, int column, const QModelIndex& index) const
{
    if (!index.isValid() || column != 0 || row < 0 || row >= m_items.size())
        return QModelIndex();
    return createIndex(row, 0);
}

int ComboBoxListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_items.size();
}

QVariant ComboBoxListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_items.size())
        return QVariant();
    const Item& item = m_items.at(index.row());
    if (role == Qt::DisplayRole || role == Qt::EditRole || role == ComboBoxListModelRoles::LabelRole)
        return item.label;
    if (role == ComboBoxListModelRoles::ValueRole)
        return item.value;
    return QVariant();
}

QHash<int, QByteArray> ComboBoxListModel::roleNames() const
{
    return {{ComboBoxListModelRoles::LabelRole, QByteArrayLiteral("labelRole")},
            {ComboBoxListModelRoles::ValueRole, QByteArrayLiteral("valueRole")}};
}

void ComboBoxListModel::setItems(const QVector<Item>& items)
{
    beginResetModel();
    m_items = items;
    endResetModel();
}

int ComboBoxListModel::indexOfValue(const QVariant& value) const
{
    for (int row = 0; row < m_items.size(); ++row) {
        if (m_items.at(row).value == value)
            return row;
    }
    return -1;
}

} // namespace Tev::QtUtils

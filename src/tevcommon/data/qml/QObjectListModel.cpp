#include "data/qml/QObjectListModel.h"

namespace Tev::QtUtils {

QObjectListModel::QObjectListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

QObjectListModel::QObjectListModel(const QVector<QObject*>& objects, QObject* parent)
    : QAbstractListModel(parent)
    , m_objects(objects)
{
}

QObjectListModel::~QObjectListModel() = default;

QModelIndex QObjectListModel::sibling(int row, int column, const QModelIndex& index) const
{
    if (!index.isValid() || column != 0 || row < 0 || row >= m_objects.size())
        return QModelIndex();
    return createIndex(row, 0);
}

int QObjectListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_objects.size();
}

QVariant QObjectListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_objects.size())
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::EditRole || role == ModelDataRole)
        return QVariant::fromValue(m_objects.at(index.row()));
    return QVariant();
}

QHash<int, QByteArray> QObjectListModel::roleNames() const
{
    return {{ModelDataRole, QByteArrayLiteral("modelData")}};
}

void QObjectListModel::setObjects(const QVector<QObject*>& objects)
{
    beginResetModel();
    m_objects = objects;
    endResetModel();
}

bool QObjectListModel::insertObject(int row, QObject* object)
{
    if (row < 0 || row > m_objects.size())
        return false;
    beginInsertRows(QModelIndex(), row, row);
    m_objects.insert(row, object);
    endInsertRows();
    return true;
}

void QObjectListModel::appendObject(QObject* object)
{
    insertObject(m_objects.size(), object);
}

bool QObjectListModel::removeObject(int row)
{
    if (row < 0 || row >= m_objects.size())
        return false;
    beginRemoveRows(QModelIndex(), row, row);
    m_objects.remove(row);
    endRemoveRows();
    return true;
}

bool QObjectListModel::setObject(int row, QObject* object)
{
    if (row < 0 || row >= m_objects.size())
        return false;
    m_objects[row] = object;
    const QModelIndex changed = index(row, 0);
    emit dataChanged(changed, changed, {});
    return true;
}

} // namespace Tev::QtUtils

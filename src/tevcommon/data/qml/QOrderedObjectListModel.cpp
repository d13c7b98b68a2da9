/*
 * Sorts a copy of the given objects with the stored comparison and hands the result to the base
 * model, which holds the list.
 */
#include "data/qml/QOrderedObjectListModel.h"

#include <algorithm>

namespace Tev::QtUtils {

QOrderedObjectListModel::QOrderedObjectListModel(const LessThan& lessThan, QObject* parent)
    : QObjectListModel(parent)
    , m_lessThan(lessThan)
{
}

QOrderedObjectListModel::QOrderedObjectListModel(const LessThan& lessThan, const QVector<QObject*>& objects,
                                                 QObject* parent)
    : QObjectListModel(objects, parent)
    , m_lessThan(lessThan)
{
}

QOrderedObjectListModel::~QOrderedObjectListModel() = default;

void QOrderedObjectListModel::setObjects(const QVector<QObject*>& objects)
{
    QVector<QObject*> sorted = objects;
    // Calling an empty std::function throws, so without a comparison the given order is kept.
    if (m_lessThan)
        std::sort(sorted.begin(), sorted.end(), m_lessThan);
    QObjectListModel::setObjects(sorted);
}

} // namespace Tev::QtUtils

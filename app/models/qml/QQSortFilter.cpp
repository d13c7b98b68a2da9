/*
 * Filters and sorts asset rows for QML by their names, hiding those that carry a valid new-version
 * value.
 */
#include "models/qml/QQSortFilter.h"

#include "materialutils/lists/AssetDatabaseModel.h"

namespace Tev::Data {

QQSortFilter::QQSortFilter(QObject* parent)
    : QSortFilterProxyModel(parent)
{
}

QQSortFilter::~QQSortFilter() = default;

void QQSortFilter::setSourceModel(QAbstractItemModel* source)
{
    QSortFilterProxyModel::setSourceModel(source);
    sort(0, Qt::AscendingOrder);
}

bool QQSortFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    using Roles = Tev::MaterialUtils::AssetDatabaseModelRoles;
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    if (index.data(Roles::NewVersion).isValid())
        return false;
    QVariant name = index.data(Roles::DisplayName);
    // A row without a display name is judged by its standard display text; with neither, it is
    // hidden.
    if (name.isNull() || !name.isValid())
        name = index.data(Qt::DisplayRole);
    if (name.isNull() || !name.isValid())
        return false;
    const QRegExp pattern = filterRegExp();
    if (pattern.pattern() == QLatin1String("*"))
        return true;
    // A match anywhere is enough: "oak" keeps "dark oak".
    return pattern.indexIn(name.toString()) >= 0;
}

} // namespace Tev::Data

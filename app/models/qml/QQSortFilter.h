// A sort/filter proxy for QML lists of assets: it hides assets that have a
// newer version and keeps those whose display name matches the filter
// pattern. Pattern, case, sort role and dynamic sorting are the standard
// proxy's, set from QML. Main thread only.
#pragma once

#include <QSortFilterProxyModel>

namespace Tev::Data {

class QQSortFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit QQSortFilter(QObject* parent = nullptr);
    ~QQSortFilter() override;

    // Sorts the new source at once, ascending on column 0.
    void setSourceModel(QAbstractItemModel* source) override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};

} // namespace Tev::Data

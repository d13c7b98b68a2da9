// A sort/filter proxy over an AssetDatabaseModel: it keeps some asset types
// (a preset counts as the type of its renderable), optionally only presets of
// cooked archives or preset files, only current versions or only assets whose
// file exists, and sorts by display name, thumbnail URL or a metadata date.
// Main thread only.
#pragma once

#include <QSet>
#include <QSortFilterProxyModel>
#include <QString>

namespace Tev::MaterialUtils {

class AssetDatabaseFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    enum Flag { OnlyArchiveOrPresetFileOrigin = 1, HideSuperseded = 2, OnlyValid = 4 };

    explicit AssetDatabaseFilter(QObject* parent = nullptr);
    ~AssetDatabaseFilter() override;

    static void registerQmlType();

    // Swaps `types` with the proxy's own set: the caller gets the previous one.
    void setAssetTypes(QSet<QString>& types, int flags);
    const QSet<QString>& assetTypes() const { return m_assetTypes; }
    int flags() const { return m_flags; }
    void setSortKey(int sortRole, const QString& key);
    const QString& sortKey() const { return m_sortKey; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QSet<QString> m_assetTypes;
    int m_flags = 0;
    QString m_sortKey;
};

} // namespace Tev::MaterialUtils

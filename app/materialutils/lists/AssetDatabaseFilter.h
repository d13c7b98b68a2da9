// A sort/filter proxy over an AssetDatabaseModel: it keeps some asset types
// (a preset counts as the type of its renderable), optionally only presets of
// cooked archives or preset files, only current versions or only assets whose
// file exists, and sorts by display name, thumbnail URL or a metadata date.
// Main thread only.
#pragma once

#include <QSet>
#include <QSortFilterProxyModel>
#include <QString>

#include <vector>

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
    // Sorting reads each row's name, URL or date once per pass; a change the
    // source does not signal (a metadata date) is seen after this call.
    void invalidateSortKeys();

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    struct SortKey {
        bool valid = false;
        qint64 time = 0;
        QString text;
    };
    void buildSortKeys() const;

    QSet<QString> m_assetTypes;
    int m_flags = 0;
    QString m_sortKey;
    mutable std::vector<SortKey> m_sortKeys;
    mutable bool m_sortKeysValid = false;
};

} // namespace Tev::MaterialUtils

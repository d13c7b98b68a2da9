// The asset database for QML as a filtered, sortable list: which asset types
// to show, the assets of one collection or the children of one parent asset,
// switched off while not needed, sorted by a date, a name or a thumbnail.
// Main thread only.
#pragma once

#include "materialutils/lists/AssetDatabaseFilter.h"

#include "assets/AssetReference.h"

#include <QQuickItem>

namespace Tev::MaterialUtils {

class QQAssetDatabasePrivate;

class QQAssetDatabase : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(Tev::MaterialUtils::AssetDatabaseFilter* assets READ assets CONSTANT)
    Q_PROPERTY(Filter filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(Tev::Assets::AssetReference* collectionAssetRef READ collectionAssetRef WRITE setCollectionAssetRef
                   NOTIFY collectionAssetRefChanged)
    Q_PROPERTY(Tev::Assets::AssetReference* parentAssetRef READ parentAssetRef NOTIFY parentAssetRefChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
public:
    enum Filter {
        EVERYTHING = 0,
        SORBEX_MATERIALS = 1,
        ALL_MATERIALS = 2,
        FILTER_IMPLEMENTATIONS = 3,
        FILTER_DESCS = 4,
        ALL_FILTERS = 5,
        IMAGES = 6,
        COLLECTIONS = 7,
        PROJECTS = 8,
        WORKFLOWS = 9,
    };
    Q_ENUM(Filter)
    enum Sort { SORT_CREATION_DATE = 0, SORT_LAST_MODIFICATION_DATE = 1, SORT_TYPE_NAME = 2, SORT_THUMBNAIL_URL = 3 };
    Q_ENUM(Sort)

    explicit QQAssetDatabase(QQuickItem* parent = nullptr);
    ~QQAssetDatabase() override;

    // "QQAssetDatabase", then the role holder "AssetDatabaseModelRoles".
    static void registerQmlTypes();

    AssetDatabaseFilter* assets() const;
    Filter filter() const;
    // Any value outside the enumeration shows every type.
    void setFilter(Filter filter);
    Tev::Assets::AssetReference* collectionAssetRef() const;
    void setCollectionAssetRef(Tev::Assets::AssetReference* reference);
    Tev::Assets::AssetReference* parentAssetRef() const;
    bool active() const;
    void setActive(bool active);

    Q_INVOKABLE void updateDataAndResetSort();
    Q_INVOKABLE void sort(Tev::MaterialUtils::QQAssetDatabase::Sort sortRole, Qt::SortOrder sortOrder);
    Q_INVOKABLE void sort(Tev::MaterialUtils::QQAssetDatabase::Sort sortRole);
    Q_INVOKABLE void setParentAssetRef(Tev::Assets::AssetReference* assetRef);

signals:
    void filterChanged();
    void collectionAssetRefChanged();
    void parentAssetRefChanged();
    void activeChanged();

private:
    QQAssetDatabasePrivate* d;
};

} // namespace Tev::MaterialUtils

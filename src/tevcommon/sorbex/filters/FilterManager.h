// The process-wide registry of filters by display name ("Image to Material"):
// the assets implementing each name, newest versions replacing older ones;
// one filter description asset per name ("filterDesc://<lower-case name>")
// that layer stacks reference; and the category sub-collections of the
// built-in filters collection ("collection://crucivelFilters") those
// descriptions are filed into, as the shipped categories file says.
//
// Threads: registerFilter and filters may be called from any thread and hold
// the mutex throughout; the other operations run on the main thread, where
// the asset database is edited.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <mutex>

namespace Tev::Assets {
class AssetReference;
class CollectionAsset;
} // namespace Tev::Assets

namespace Tev::RenderableBase {
class FilterDescAsset;
}

namespace Tev::Sorbex {

class FilterManager {
public:
    using References = QList<const Tev::Assets::AssetReference*>;

    // The process-wide manager is instance(); others are for tests.
    FilterManager();
    FilterManager(const FilterManager&) = delete;
    FilterManager& operator=(const FilterManager&) = delete;
    ~FilterManager();

    static FilterManager& instance();

    // Lists the newest version of the reference's asset under the name, once,
    // dropping listed entries of the older versions met on the way.
    void registerFilter(const QString& filterName, const Tev::Assets::AssetReference* reference);
    // The assets of the name; empty for an unknown name.
    References filters(const QString& filterName) const;

    Tev::RenderableBase::FilterDescAsset* getOrCreateFilterDesc(const QString& filterName);
    const Tev::Assets::AssetReference* getFilterDescReference(const QString& filterName);
    // The built-in filters collection of the current database, made when missing.
    Tev::Assets::CollectionAsset* builtinFiltersCollection() const;
    const Tev::Assets::AssetReference* builtinFiltersCollectionReference() const;

    // Reads the categories file (a JSON object of filter name to category)
    // and makes the categories' sub-collections. Damaged files are warned of.
    void readBuiltinCategories(const QUrl& url);
    QString builtinCategory(const QString& filterName) const { return m_builtinCategories.value(filterName); }

private:
    void registerFilterLocked(const QString& filterName, const Tev::Assets::AssetReference* reference);

    // Ids, not pointers: the database may be reset under a process-wide manager.
    QHash<QString, QList<QByteArray>> m_filterAssets;
    QHash<QString, QString> m_builtinCategories;
    mutable std::mutex m_mutex;
};

} // namespace Tev::Sorbex

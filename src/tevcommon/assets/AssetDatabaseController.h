// The lookup indexes of the asset database, kept in step with the database
// document it listens to: assets by id, own references by external and backup
// file URL, metadata records by the id of the asset they describe. Lookups may
// come from any thread and take the read lock; every index change takes the
// write lock. The lock is not recursive: nothing calls out while holding it.
// Edits of the document itself (and the operations that make them) belong to
// the main thread.
#pragma once

#include "assets/AssetDatabase.h"

#include "data/listeners/DataListener.h"

#include <QByteArray>
#include <QHash>
#include <QUrl>

#include <shared_mutex>

namespace Tev::Assets {

class AssetDatabaseController : public Tev::Data::DataListener<AssetDatabase> {
    Q_OBJECT
public:
    explicit AssetDatabaseController(QObject* parent = nullptr);
    ~AssetDatabaseController() override;

    void onDataChanged(const Tev::Data::FieldEvent& event) override;

    void registerAsset(Asset* asset);
    void unregisterAsset(Asset* asset);
    void removeAsset(Asset* asset);

    Asset* getAsset(const AssetReference* reference) const;
    Asset* getAssetById(const QByteArray& id) const;
    AssetReference* getReferenceByUrl(const QUrl& url) const;
    bool hasMetaData(const AssetReference* reference) const;
    // The record of a persistent reference, created on first request and
    // completed with the default items; null for a temporary reference.
    MetaData* getMetaData(const AssetReference* reference);
    Asset* findPreviousVersion(const AssetReference* reference) const;
    MetaData* createDefaultMetaData(const AssetReference* reference);
    void copyMetaData(const AssetReference* from, const AssetReference* to);
    Asset* replaceAsset(const QByteArray& id, const Asset* asset);
    // The asset's file moved from `previous` to its external file URL: the
    // URL index finds it at the new place and no longer at the old one.
    void fileMoved(Asset* asset, const QUrl& previous);

private:
    void rebuild();
    void indexAsset(Asset* asset, bool withUrls);

    mutable std::shared_mutex m_lock; // guards the three tables
    QHash<QUrl, AssetReference*> m_urlIndex;
    QHash<QByteArray, Asset*> m_assetsById;
    QHash<QByteArray, MetaData*> m_metaDataByReferenceId;
};

} // namespace Tev::Assets

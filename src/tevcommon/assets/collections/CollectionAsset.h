// A collection: an asset whose content is the ordered list of references to
// other assets (its members). It never owns the member assets, only its own
// copy of each member's reference; every edit of the list signals through
// the member field, which the collection tree model follows. A linked collection mirrors a folder on disk. Main thread only.
#pragma once

#include "assets/Asset.h"

#include "data/objects/Field.h"
#include "data/objects/Vector.h"

#include <QString>
#include <QUrl>

namespace Tev::Assets {

class CollectionAsset : public Asset {
    Q_OBJECT
public:
    explicit CollectionAsset(QObject* parent = nullptr);
    ~CollectionAsset() override;

    static const QString& typeName();

    const QString& assetTypeName() const override;
    const QString& assetKind() const override;
    bool fillDefaultMetaData(MetaData& metaData) override;
    void updateDependencies() override;
    QStringList debugInfo() const override;

    int assetCount() const { return int(collectionAssetAssets.size()); }
    void clearAssets();

    Tev::Data::Vector<AssetReference*> collectionAssetAssets;
};

class LinkedCollectionAsset : public CollectionAsset {
    Q_OBJECT
public:
    explicit LinkedCollectionAsset(QObject* parent = nullptr);
    ~LinkedCollectionAsset() override;

    static const QString& typeName();

    const QString& assetTypeName() const override;

    Tev::Data::Field<QUrl> folderUrl;
    Tev::Data::Field<bool> recursive;
    // The kind of assets taken from the folder ("material", "filter").
    Tev::Data::Field<QString> filter;
};

} // namespace Tev::Assets

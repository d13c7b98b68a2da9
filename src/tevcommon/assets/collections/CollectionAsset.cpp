/*
 * Keeps a collection's members as reference copies whose parent is the collection itself. The
 * member list is a public field that other code edits directly; updateDependencies mirrors it into
 * the dependencies and clearAssets empties it. Both set the old pointers aside, empty the list and
 * only then free the references whose parent is this collection, so the list never shows a
 * reference already due for deletion. The linked kind adds its folder settings and type name and
 * inherits the rest.
 */
#include "assets/collections/CollectionAsset.h"

#include "assets/MetaData.h"

#include "core/BaseUtils.h"

namespace Tev::Assets {

using Tev::Data::SerializableFieldBase;

CollectionAsset::CollectionAsset(QObject* parent)
    : Asset(parent)
    , collectionAssetAssets(this, QStringLiteral("collectionAssetAssets"), SerializableFieldBase::SendEvent)
{
}

CollectionAsset::~CollectionAsset() = default;

const QString& CollectionAsset::typeName()
{
    static const QString name = QStringLiteral("Tev::Assets::CollectionAsset");
    return name;
}

const QString& CollectionAsset::assetTypeName() const
{
    return typeName();
}

const QString& CollectionAsset::assetKind() const
{
    static const QString kind = QStringLiteral("collection");
    return kind;
}

bool CollectionAsset::fillDefaultMetaData(MetaData& metaData)
{
    MetaDataItem* author = metaData.getItem(QStringLiteral("Author"));
    // A missing item is not created here, since fillDefaultItems adds the defaults, and a value
    // the user edited is kept.
    if (!author || author->modifiedByUser.value())
        return false;
    const QVariant user(Tev::CrucBase::userName());
    // The same user again counts as no change, so this refresh alone does not renew "Update date".
    if (author->value.value() == user)
        return false;
    author->value = user;
    return true;
}

void CollectionAsset::updateDependencies()
{
    const std::vector<AssetReference*> previous = dependencies.values();
    dependencies.clear();
    // The dependencies get clones of their own, so freeing the members in clearAssets leaves them
    // valid until the next update.
    for (const AssetReference* member : collectionAssetAssets) {
        if (member)
            dependencies.append(member->cloneReference(this));
    }
    for (AssetReference* reference : previous) {
        if (reference && reference->parent() == this)
            reference->deleteLater();
    }
}

QStringList CollectionAsset::debugInfo() const
{
    return {QStringLiteral("numAssets=%1").arg(assetCount())};
}

void CollectionAsset::clearAssets()
{
    const std::vector<AssetReference*> members = collectionAssetAssets.values();
    collectionAssetAssets.clear();
    // Only the collection's own copies go; never another asset's reference.
    for (AssetReference* member : members) {
        if (member && member->parent() == this)
            member->deleteLater();
    }
}

LinkedCollectionAsset::LinkedCollectionAsset(QObject* parent)
    : CollectionAsset(parent)
    , folderUrl(this, QStringLiteral("folderUrl"), SerializableFieldBase::SendEvent)
    , recursive(this, QStringLiteral("recursive"), SerializableFieldBase::SendEvent)
    , filter(this, QStringLiteral("filter"), SerializableFieldBase::SendEvent)
{
}

LinkedCollectionAsset::~LinkedCollectionAsset() = default;

const QString& LinkedCollectionAsset::typeName()
{
    static const QString name = QStringLiteral("Tev::Assets::LinkedCollectionAsset");
    return name;
}

const QString& LinkedCollectionAsset::assetTypeName() const
{
    return typeName();
}

} // namespace Tev::Assets

/*
 * Adds two filter fields to the common graph asset, both taken from the graph's user tag during
 * initialization and read-only otherwise.
 */
#include "sorbex/assets/SorbexFilterAsset.h"

#include "assets/AssetDatabaseService.h"
#include "data/objects/ScopedOptionInhibitor.h"

namespace Tev::Sorbex {

using Tev::Data::ScopedOptionInhibitor;
using Tev::Data::SerializableFieldBase;

const QString& SorbexFilterAsset::typeName()
{
    static const QString name = QStringLiteral("Tev::Sorbex::SorbexFilterAsset");
    return name;
}

SorbexFilterAsset::SorbexFilterAsset(QObject* parent)
    : GraphAsset(parent)
    , filterType(this, QStringLiteral("filterType"), SerializableFieldBase::ReadOnly)
    , filterVariationType(this, QStringLiteral("filterVariationType"), SerializableFieldBase::ReadOnly)
{
}

SorbexFilterAsset::~SorbexFilterAsset() = default;

const QString& SorbexFilterAsset::assetTypeName() const
{
    return typeName();
}

const QString& SorbexFilterAsset::assetKind() const
{
    return Tev::Assets::filterAssetKind();
}

void SorbexFilterAsset::initFromGraphInfo(const Tev::Assets::AssetReference* archive, const QString& graphUrl,
                                          const GraphInfo& info)
{
    GraphAsset::initFromGraphInfo(archive, graphUrl, info);
    // With the tag "crucivel::type=filter;crucivel::filter::type=blur", filterType becomes "blur"
    // and filterVariationType is empty, as a missing key yields a default string.
    const QHash<QString, QString> items = parseUserTag(info.userTag);
    // The base class lifted the read-only option only for the length of its own call, so it has to
    // be lifted again for these two fields.
    ScopedOptionInhibitor inhibitor(this, ScopedOptionInhibitor::ReadOnly);
    filterType = items.value(QStringLiteral("crucivel::filter::type"));
    filterVariationType = items.value(QStringLiteral("crucivel::variation::type"));
}

} // namespace Tev::Sorbex

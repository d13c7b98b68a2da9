/*
 * Gives the material flavour of a graph asset its type name and its asset kind; the handling of
 * the graph information itself is inherited from GraphAsset.
 */
#include "sorbex/assets/SorbexMaterialAsset.h"

#include "assets/AssetDatabaseService.h"

namespace Tev::Sorbex {

const QString& SorbexMaterialAsset::typeName()
{
    static const QString name = QStringLiteral("Tev::Sorbex::SorbexMaterialAsset");
    return name;
}

SorbexMaterialAsset::SorbexMaterialAsset(QObject* parent)
    : GraphAsset(parent)
{
}

SorbexMaterialAsset::~SorbexMaterialAsset() = default;

const QString& SorbexMaterialAsset::assetTypeName() const
{
    return typeName();
}

const QString& SorbexMaterialAsset::assetKind() const
{
    return Tev::Assets::materialAssetKind();
}

} // namespace Tev::Sorbex

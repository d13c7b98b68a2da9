/*
 * Names the two fields of a package and lets both send change events; neither is marked transient.
 */
#include "assets/packages/AssetPackage.h"

namespace Tev::Assets {

using Tev::Data::SerializableFieldBase;

AssetPackage::AssetPackage(QObject* parent)
    : SerializableData(false, parent)
    , mainAssets(this, QStringLiteral("mainAssets"), SerializableFieldBase::SendEvent)
    , assetDatabase(this, QStringLiteral("assetDatabase"), SerializableFieldBase::SendEvent)
{
}

AssetPackage::~AssetPackage() = default;

} // namespace Tev::Assets

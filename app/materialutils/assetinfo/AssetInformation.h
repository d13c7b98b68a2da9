// What the asset lists and the asset information item show of one asset: its
// display name, its file, its thumbnail and its newest version. Nothing here
// changes the asset. Main thread only.
#pragma once

#include <QString>
#include <QUrl>

namespace Tev::Assets {
class Asset;
class AssetReference;
} // namespace Tev::Assets

namespace Tev::MaterialUtils {

// For image and archive assets the decoded file name of their file, else the
// asset's name.
QString assetDisplayName(const Tev::Assets::Asset& asset);
QUrl assetFileUrl(const Tev::Assets::Asset& asset);
// Whether the thumbnail file exists (and is not a folder).
bool assetHasThumbnail(const Tev::Assets::Asset& asset);
// The reference of the newest version, following the "nextVersion" links;
// null when there is no newer version, and null with a warning when a link
// names the asset itself, an asset missing from the database, or leads back
// to a version met before.
Tev::Assets::AssetReference* upToDateAssetReference(const Tev::Assets::Asset& asset);

} // namespace Tev::MaterialUtils

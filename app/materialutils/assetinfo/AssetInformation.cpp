/*
 * Reads display data off one asset and follows its chain of nextVersion links to the end. Paths
 * and names come straight from the asset; only the version search asks AssetDatabaseService, to
 * turn each reference into the asset that holds the next link.
 */
#include "materialutils/assetinfo/AssetInformation.h"

#include "assets/materialutils/MaterialUtilsLogger.h"

#include "assets/Asset.h"
#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"
#include "core/files/FileUtils.h"

#include <QFileInfo>
#include <QSet>

namespace Tev::MaterialUtils {

namespace {

const std::string& infoTag()
{
    static const std::string tag = "AssetInfo";
    return tag;
}

bool showsFileName(const QString& typeName)
{
    return typeName == QLatin1String("Tev::SimpleAssets::ImageAsset")
           || typeName == QLatin1String("Tev::Sorbex::SorbexArchiveAsset");
}

QByteArray ownId(const Tev::Assets::Asset& asset)
{
    // An asset without a reference of its own gives an empty id.
    const Tev::Assets::AssetReference* own = asset.ownReference();
    return own ? own->id() : QByteArray();
}

} // namespace

QString assetDisplayName(const Tev::Assets::Asset& asset)
{
    if (showsFileName(asset.assetTypeName()))
        return asset.externalFileUrl().fileName(QUrl::FullyDecoded);
    return asset.name.value();
}

QUrl assetFileUrl(const Tev::Assets::Asset& asset)
{
    return asset.externalFileUrl();
}

bool assetHasThumbnail(const Tev::Assets::Asset& asset)
{
    const QString path = asset.thumbnailFilePath();
    return !path.isEmpty() && Tev::CrucBase::FileUtils::isExistingFile(path);
}

Tev::Assets::AssetReference* upToDateAssetReference(const Tev::Assets::Asset& asset)
{
    const Tev::Assets::Asset* current = &asset;
    Tev::Assets::AssetReference* newest = nullptr;
    // Starts with the asset's own id so that a loop back to the start is caught too: with A to B
    // to A, B is accepted, then A is found in the set and the search ends with null.
    QSet<QByteArray> visited{ownId(asset)};
    while (Tev::Assets::AssetReference* next = current->nextVersion.value()) {
        if (next->id() == ownId(*current)) {
            materialUtilsLogger().warning(infoTag())
                << "The asset " << current->name.value() << " has a nextVersion that is equal to itself!";
            return nullptr;
        }
        const Tev::Assets::Asset* nextAsset = Tev::Assets::AssetDatabaseService::instance()->getAsset(next);
        // A version already found is given up as well: if B follows A but B's own successor is
        // missing, the result is null, not B.
        if (!nextAsset) {
            materialUtilsLogger().warning(infoTag())
                << "The asset " << current->name.value() << " has a nextVersion that is not in the database.";
            return nullptr;
        }
        if (visited.contains(next->id())) {
            materialUtilsLogger().warning(infoTag())
                << "The asset " << current->name.value()
                << " has a nextVersion that leads back to an earlier version of " << asset.name.value() << ".";
            return nullptr;
        }
        visited.insert(next->id());
        newest = next;
        current = nextAsset;
    }
    // Still null here if the first asset has no link.
    return newest;
}

} // namespace Tev::MaterialUtils

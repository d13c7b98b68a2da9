// Packing a project with every asset it depends on into a project package
// (a ".cruc" file and its "<base name>_dependencies" folder of external
// files), and bringing such a package into the library. Main thread only.
#pragma once

#include "assets/packages/AssetPackage.h"

#include <QList>
#include <QUrl>

#include <memory>
#include <unordered_set>

namespace Tev::Assets {

class Asset;
class AssetDatabaseService;
class MetaData;

// The metadata record of an asset (or of the asset a reference names) from
// the service that owns it; made on demand for a persistent reference, null
// for a temporary one.
MetaData* metaDataOfAsset(const Asset* asset);
MetaData* metaDataOfReference(const AssetReference* reference, AssetDatabaseService* service);

namespace AssetPackageControl {

// References hashed and compared by id.
struct ReferenceIdHash {
    std::size_t operator()(const AssetReference* reference) const;
};
struct ReferenceIdEqual {
    bool operator()(const AssetReference* a, const AssetReference* b) const;
};
using ReferenceSet = std::unordered_set<AssetReference*, ReferenceIdHash, ReferenceIdEqual>;

// The main assets with everything they depend on, each asset once.
AssetPackageContent buildContent(const QList<AssetReference*>& mainAssets);
void collectDependenciesRecursively(AssetReference* reference, ReferenceSet& set);

// Writes the package file and rebuilds its dependencies folder. Throws the IO
// error (code 6) when an old file or folder cannot be removed, and (code 3)
// when an external file cannot be copied.
void saveAssetPackage(const AssetPackageContent& content, const QUrl& url);
// Reads a package file; every error throws, naming the file.
std::unique_ptr<AssetPackage> loadAssetPackage(const QUrl& url);
// True when every packaged asset's external file is found.
bool checkPackageAssets(AssetPackageImportContext& context);
// One reference per main asset, in order; null for a main asset that was not
// found among the packaged assets.
QList<AssetReference*> importAssetPackage(const AssetPackage& package, AssetPackageImportContext& context);

// The dependencies folder of a package file: "<base name>_dependencies".
QString dependenciesFolderName(const QString& packageFilePath);

} // namespace AssetPackageControl
} // namespace Tev::Assets

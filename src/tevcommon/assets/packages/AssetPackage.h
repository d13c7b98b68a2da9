// A project package in memory: the references of its main assets and its own
// asset database holding a copy of every packaged asset and of their
// metadata. It lives for one save or one import and owns what it holds.
#pragma once

#include "assets/AssetDatabase.h"
#include "assets/AssetReference.h"

#include "data/objects/Field.h"
#include "data/objects/SerializableData.h"
#include "data/objects/Vector.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>

#include <vector>

namespace Tev::Assets {

class AssetPackage : public Tev::Data::SerializableData {
    Q_OBJECT
public:
    static constexpr int ClassVersion = 100;

    explicit AssetPackage(QObject* parent = nullptr);
    ~AssetPackage() override;

    Tev::Data::Vector<AssetReference*> mainAssets;
    Tev::Data::Field<AssetDatabase*> assetDatabase;
};

struct AssetPackageEntry {
    bool copyExternalFile = true;
    AssetReference* reference = nullptr;
};

// What a caller asks to be packaged: the main assets and one entry per asset.
struct AssetPackageContent {
    std::vector<AssetReference*> mainAssets;
    std::vector<AssetPackageEntry> entries;
};

struct AssetPackageImportContext {
    AssetDatabase* database = nullptr;
    // The package file's folder, ending with a slash.
    QUrl packageFolderUrl;
    // Asset id to the URL its external file was looked for under, not found.
    QMap<QByteArray, QUrl> missingExternalFiles;
    // Asset id to a packaged external-file URL that names a file outside the
    // package (an absolute path, a path climbing out); such a URL is never
    // followed, the asset comes in without its file.
    QMap<QByteArray, QUrl> refusedExternalFiles;
    QSet<QString> unavailableAssetNames;
};

} // namespace Tev::Assets

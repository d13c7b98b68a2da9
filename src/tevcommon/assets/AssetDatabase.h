// The asset library as one persistent object: every persistent asset in
// insertion order and every metadata record. It owns its elements (they are
// its Qt children) and belongs to the main thread.
#pragma once

#include "assets/Asset.h"
#include "assets/MetaData.h"

#include "data/objects/SerializableData.h"
#include "data/objects/Vector.h"

#include <QString>
#include <QUrl>

#include <cstddef>

namespace Tev::Assets {

class AssetDatabase : public Tev::Data::SerializableData {
    Q_OBJECT
public:
    explicit AssetDatabase(QObject* parent = nullptr);
    ~AssetDatabase() override;

    // Stops the background work of every asset it owns (`Asset::stopBackgroundWork`);
    // the destructor does so before the assets go.
    void stopBackgroundWork();

    Tev::Data::Vector<Asset*> assets;
    Tev::Data::Vector<MetaData*> metaDataList;
};

// "crucivelDatabase.json" in the writable application data folder, made with
// its parents when missing; empty when the folder cannot be made.
QString databaseFilePath();
// Fill `database` from the document at `url`; every error throws.
void readDatabaseFile(const QUrl& url, AssetDatabase& database);
// A larger database file is refused; longer texts in it are cut.
constexpr qint64 maximumDatabaseFileSize = 256 * 1024 * 1024;
constexpr std::size_t maximumDatabaseTextLength = 64 * 1024;
// Write `database` as one line of compact JSON through a temporary file that
// replaces the old one only once complete; every error throws. A text larger
// than the reader takes (maximumDatabaseFileSize, or `maximumSize`) is not
// written: the IO exception says so and the old file stays.
void writeDatabaseFile(const AssetDatabase& database, const QUrl& url);
void writeDatabaseFile(const AssetDatabase& database, const QUrl& url, qint64 maximumSize);

// Declares the persistent classes of the asset database with their versions
// and upgraders; later calls do nothing.
void registerAssetClasses();

} // namespace Tev::Assets

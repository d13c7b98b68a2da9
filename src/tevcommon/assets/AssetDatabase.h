// The asset library as one persistent object: every persistent asset in
// insertion order and every metadata record. It owns its elements (they are
// its Qt children) and belongs to the main thread.
#pragma once

#include "assets/Asset.h"
#include "assets/MetaData.h"

#include "data/objects/SerializableData.h"
#include "data/objects/Vector.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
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

// What a save left out of the library to keep within its bound.
struct LeftOutOfLibrary {
    // What the whole library would have held, and what was written.
    qint64 wholeSize = 0;
    qint64 savedSize = 0;
    // The names of the files (outside archives) whose entries were left out.
    QStringList files;
};
// The same, where a library that would pass `maximumSize` is written without
// the assets made again from their files (Asset::isMadeAgainFromItsFile: an
// archive with its entries, as one) that nothing else it keeps holds, the
// largest first, until it fits. The collections of `refilled`, and those
// under them, are filled again from their folders at each start: what they
// hold does not keep an archive, and their members left out are left out of
// them. What the user made, put in a collection or edited in a record keeps
// the archive it names. When even so it cannot fit, nothing is written and
// the IO exception says so. `leftOut` tells what was left out.
void writeDatabaseFile(const AssetDatabase& database, const QUrl& url, qint64 maximumSize,
                       const QSet<QByteArray>& refilled, LeftOutOfLibrary& leftOut);

// Declares the persistent classes of the asset database with their versions
// and upgraders; later calls do nothing.
void registerAssetClasses();

} // namespace Tev::Assets

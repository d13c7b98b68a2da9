// The asset database document (JSON) read as the database service reads it
// at start, with its class updaters and reading limits.
#include "FuzzSupport.h"

#include "assets/AssetDatabase.h"

#include <QUrl>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Tev::Fuzz::ensureApplication();
    Tev::Assets::registerAssetClasses();
    const QString path = Tev::Fuzz::writeScratchFile(QStringLiteral("crucivelDatabase.json"), data, size);
    Tev::Assets::AssetDatabase database;
    try {
        Tev::Assets::readDatabaseFile(QUrl::fromLocalFile(path), database);
    } catch (...) {
        // Refused as the service refuses it; it logged why.
    }
    return 0;
}

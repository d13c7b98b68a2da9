// The process-wide asset database on a fresh temporary data folder, with the
// simple assets registered, closed again at the end of the test.
#pragma once

#include "assets/AssetDatabaseService.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace Tev::SimpleAssets {
class ImageAsset;
}

namespace SimpleAssetsTest {

class ImageLibrary {
public:
    ImageLibrary();
    ~ImageLibrary();
    ImageLibrary(const ImageLibrary&) = delete;
    ImageLibrary& operator=(const ImageLibrary&) = delete;

    Tev::Assets::AssetDatabaseService& service();
    // An image asset of the file, inserted into the database.
    Tev::SimpleAssets::ImageAsset* insert(const QString& path);
    QString folder() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

} // namespace SimpleAssetsTest

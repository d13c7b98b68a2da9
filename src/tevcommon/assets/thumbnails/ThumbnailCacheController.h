// The owner of the thumbnail cache folder: one PNG file per asset, named from
// the asset's id, in the folder of the user setting "thumbnailCacheFolderPath"
// (default "thumbnailCache" in the writable application data folder). One
// process-wide instance, made on first use; main thread only.
#pragma once

#include "core/files/GenericCacheController.h"

#include <QString>

#include <functional>

namespace Tev::Assets {

// Where the user setting lives: the program's user settings read and write
// it once they exist; until then (and without them) the core's user
// preferences hold it.
struct ThumbnailCacheFolderSetting {
    std::function<QString()> read;
    std::function<void(const QString&)> write;
};

class ThumbnailCacheController : public Tev::CrucBase::GenericCacheController {
public:
    // Makes sure the folder exists (or logs why it cannot).
    ThumbnailCacheController();
    ~ThumbnailCacheController() override;

    static ThumbnailCacheController& instance();
    static QString defaultCacheFolderPath();
    // Replaces where the setting is read and written; an empty setting goes
    // back to the core's user preferences. A read that gives an empty path
    // falls back on them as well.
    static void setFolderSetting(ThumbnailCacheFolderSetting setting);

    QString cacheFolderPath() const override;
    void setCacheFolderPath(QString path) override;
};

} // namespace Tev::Assets

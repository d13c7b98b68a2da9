// The owner of the thumbnail cache folder: one PNG file per asset, named from
// the asset's id, in the folder of the user setting "thumbnailCacheFolderPath"
// (default "thumbnailCache" in the writable application data folder). One
// process-wide instance, made on first use; main thread only.
#pragma once

#include "core/files/GenericCacheController.h"

#include <QString>

namespace Tev::Assets {

class ThumbnailCacheController : public Tev::CrucBase::GenericCacheController {
public:
    // Makes sure the folder exists (or logs why it cannot).
    ThumbnailCacheController();
    ~ThumbnailCacheController() override;

    static ThumbnailCacheController& instance();
    static QString defaultCacheFolderPath();

    QString cacheFolderPath() const override;
    void setCacheFolderPath(QString path) override;
};

} // namespace Tev::Assets

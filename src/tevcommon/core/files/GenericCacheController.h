// Base of the controllers of an on-disk cache folder (thumbnails, renders):
// creation, emptying, removal and relocation of the folder.
#pragma once

#include <QString>

namespace Tev::CrucBase {

class GenericCacheController {
public:
    virtual ~GenericCacheController();
    virtual QString cacheFolderPath() const = 0;
    virtual void setCacheFolderPath(QString path) = 0;

    void ensureDirectoryExists();
    void clear();
    void purge();
    void resetCacheFolder(const QString& newPath);
};

} // namespace Tev::CrucBase

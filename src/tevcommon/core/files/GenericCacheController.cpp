/*
 * Keeps a cache folder on disk in order while a subclass supplies its path, which is asked for
 * again in each operation rather than stored here. Failures to create the folder are logged and
 * removal results are dropped, so callers get no success value.
 */
#include "core/files/GenericCacheController.h"

#include "core/BaseLogger.h"

#include <QDir>
#include <QFileInfo>

namespace Tev::CrucBase {

GenericCacheController::~GenericCacheController() = default;

void GenericCacheController::ensureDirectoryExists()
{
    const QString path = cacheFolderPath();
    const QFileInfo info(path);
    if (!path.isEmpty() && info.exists()) {
        if (!info.isDir()) {
            baseLogger().error("GenericCacheController")
                << "Tev::CrucBase::GenericCacheController::ensureDirectoryExists(): Cannot create renderable cache "
                   "folder because a file with the same path already exists.";
        }
        return;
    }
    if (path.isEmpty() || !QDir().mkpath(path)) {
        baseLogger().error("GenericCacheController")
            << "Tev::CrucBase::GenericCacheController::ensureDirectoryExists(): Could not create renderable cache "
               "folder.  Cache will be disabled.";
    }
}

void GenericCacheController::clear()
{
    const QString path = cacheFolderPath();
    if (path.isEmpty())
        return;
    QDir folder(path);
    const QFileInfoList entries = folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        // isDir() is also true for a link to a folder; the isSymLink() test sends such a link to
        // QFile::remove, which deletes the link and spares its target.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
}

void GenericCacheController::purge()
{
    const QString path = cacheFolderPath();
    if (!path.isEmpty())
        QDir(path).removeRecursively();
}

void GenericCacheController::resetCacheFolder(const QString& newPath)
{
    // Must precede the setter, because purge() asks for the current path and would otherwise
    // delete the new folder.
    purge();
    setCacheFolderPath(newPath);
    ensureDirectoryExists();
}

} // namespace Tev::CrucBase

/*
 * Builds the names of the cache's files and tests the disk for them; no index is kept, so the
 * folder's content is the whole state. findCacheFile() rebuilds the name a store would have used,
 * once per colour space, because its caller does not know which one was stored. A store brackets
 * its writing with lockCache() and unlockCache(); lookups do not consult the lock.
 */
#include "renderablebase/cache/RenderCacheFiles.h"

#include "renderablebase/RenderableBaseLogger.h"

#include "core/files/FileUtils.h"

#include <QDir>
#include <QFile>

namespace Tev::RenderableBase {

namespace {

QString lockFilePath(const QString& folder, const QString& key)
{
    return QDir(folder).filePath(key + QStringLiteral(".lock"));
}

} // namespace

QString cacheColorSpaceName(int colorSpace)
{
    // These texts are part of the names on disk: after a change to one, files stored under the old
    // text are no longer found.
    switch (colorSpace) {
    case 1: return QStringLiteral("sRGB");
    case 2: return QStringLiteral("Linear");
    case 3: return QStringLiteral("Signed");
    case 4: return QStringLiteral("Normal_LeftHanded");
    case 5: return QStringLiteral("Normal_RightHanded");
    default: return QString();
    }
}

bool isPlainFileNamePart(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

QString cacheFileName(const QString& key, const QString& channel, int colorSpace)
{
    // One arg() call with all three texts replaces in a single pass, so a "%1" inside a channel
    // name stays as it is. Key "k", channel "c" and value 2 give "k_c_Linear.tif"; value 0 gives
    // "k_c_.tif".
    return QStringLiteral("%1_%2_%3.tif").arg(key, channel, cacheColorSpaceName(colorSpace));
}

std::optional<CacheEntry> findCacheFile(const QString& folder, const QString& key, const Usage& usage)
{
    const QString channel = channelName(usage);
    const QDir directory(folder);
    for (int colorSpace = 0; colorSpace <= 5; ++colorSpace) {
        const QString path = directory.filePath(cacheFileName(key, channel, colorSpace));
        if (Tev::CrucBase::FileUtils::isExistingFile(path))
            return CacheEntry{colorSpace, usage, path};
    }
    return std::nullopt;
}

bool lockCache(const QString& folder, const QString& key)
{
    const QString path = lockFilePath(folder, key);
    if (QFile::exists(path)) {
        renderableBaseLogger().info("RenderableCacheController")
            << "Tev::RenderableBase::`anonymous-namespace'::lockCache(): Cache is currently locked, will not store "
               "outputs: "
            << path;
        return false;
    }
    QFile lock(path);
    // The lock is the file's existence, not an open handle, so a different thread can release it
    // later.
    if (lock.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Truncate))
        lock.close();
    return true;
}

void unlockCache(const QString& folder, const QString& key)
{
    QFile::remove(lockFilePath(folder, key));
}

} // namespace Tev::RenderableBase

// The file layout of the render cache on disk: one TIFF per channel named
// "<key>_<channel>_<colour space>.tif" and the lock file "<key>.lock" of a
// store in progress, all in one flat folder. Stateless functions; safe from
// any thread.
#pragma once

#include "renderablebase/Usage.h"

#include <QString>

#include <optional>

namespace Tev::RenderableBase {

// "" (auto, and any unknown value), "sRGB", "Linear", "Signed",
// "Normal_LeftHanded", "Normal_RightHanded" for the values 0 to 5.
QString cacheColorSpaceName(int colorSpace);

// A channel name is used in a file name only when it is a plain name part:
// not empty, no "/", "\" or NUL, not "." or "..".
bool isPlainFileNamePart(const QString& name);

// "%1_%2_%3.tif" of the key, the channel and the colour-space name.
QString cacheFileName(const QString& key, const QString& channel, int colorSpace);

// The file of one usage found on disk: the first colour-space value of 0 to 5
// whose file exists and is no folder.
struct CacheEntry {
    int colorSpace = 0;
    Usage usage;
    QString path;
};
std::optional<CacheEntry> findCacheFile(const QString& folder, const QString& key, const Usage& usage);

// False (with an info line) when "<key>.lock" exists; otherwise creates it
// and answers true, even when the creation failed.
bool lockCache(const QString& folder, const QString& key);
// Removes "<key>.lock"; a missing file is no error.
void unlockCache(const QString& folder, const QString& key);

} // namespace Tev::RenderableBase

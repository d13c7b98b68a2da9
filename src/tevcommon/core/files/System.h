// Recursive listing, copy and removal of folders.
#pragma once

#include <QString>
#include <QStringList>

namespace Tev::Core::System {

enum ListFlag : unsigned char { Recurse = 0x1, SkipDotFolder = 0x2 };

void listFiles(QStringList& files, const QString& path, unsigned char flags);
// False when any file could not be copied; the others are still copied.
bool copyDirectory(const QString& source, const QString& destination);
bool removeDirectoryRecursively(const QString& path);

} // namespace Tev::Core::System

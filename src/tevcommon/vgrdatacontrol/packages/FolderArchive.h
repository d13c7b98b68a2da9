// Packing folders into one 7z archive (entries named by the folder's own
// name, "/", and the path below it), as the package export builds the
// archive of a package and its dependencies; and the converter that stores a
// package's URLs relative to the package file's folder.
#pragma once

#include "archive/SevenZipWriter.h"
#include "core/urls/UrlAliases.h"

#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>

namespace Tev::Core {
class ProgressTask;
}

namespace Tev::VGRDataControl {

namespace FolderArchive {

using Entries = QList<Tev::Archive::SevenZipNamedContent>;

// Every file under the folder, depth first in directory listing order;
// hidden and system entries are not listed.
void listFiles(const QString& folder, QStringList& files);

// Appends the folder's files to the entries. False, naming the file in
// `unreadable`, when a file cannot be read; what was appended then stays.
bool collectFolder(const QString& folder, Entries& entries, Tev::Core::ProgressTask* progress = nullptr,
                   QString* unreadable = nullptr);

// True when the archive file was written. A file that cannot be read fails
// the whole archive (logged with its path) and nothing is written.
bool writeArchive(const QStringList& folders, const QString& archivePath,
                  Tev::Core::ProgressTask* progress = nullptr);

} // namespace FolderArchive

QString relativeUrlConverter(const Tev::Core::UrlAliases& aliases, const QDir& packageFolder, const QString& url,
                             const Tev::Core::FilePathMgrSPtr& options);

} // namespace Tev::VGRDataControl

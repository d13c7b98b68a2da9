// Filters of cooked archives: every graph of an archive that its user tag
// marks as a filter is registered in the filter manager under its name.
// Main thread, where the asset database is edited.
#pragma once

#include <QSet>
#include <QString>
#include <QUrl>

namespace Tev::Sorbex {

// The names of the filters registered from one archive file.
QSet<QString> registerFiltersFromDir(const QUrl& archiveUrl);
// Registers every "*.vgrar" file (any letter case) of the folder itself.
void registerFilterArchivesInFolder(const QUrl& folderUrl);

} // namespace Tev::Sorbex

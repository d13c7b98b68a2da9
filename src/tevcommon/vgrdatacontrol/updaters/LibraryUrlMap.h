// The fixed table that moves instances of the old library graphs, named by
// folder-like paths inside five big library packages, to the one-graph
// library packages: old instance path -> (new instance path, new package URL).
// Built once per process on first use, from any thread, and never changed.
#pragma once

#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

namespace Tev::VGRDataControl {

using LibraryUrlRow = QPair<QString, QString>;
using LibraryUrlMap = QMap<QString, LibraryUrlRow>;

// Stores every row in table order under its key; a later row with an
// earlier key would replace it.
void initLibraryUrlMap(LibraryUrlMap& map);

// Lookups are by the whole key, case-sensitive.
const LibraryUrlMap& libraryUrlMap();
// The URLs of the five old library packages, in their fixed order.
const QStringList& deprecatedLibraryUrls();

} // namespace Tev::VGRDataControl

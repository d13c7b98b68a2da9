// Loading of shared libraries from the application folder, resolution of
// their entry points, and mounting of external Qt resource packs.
#pragma once

#include <QString>
#include <QStringList>

namespace Tev::CrucBase {

// The dynamic loader's handle; null means nothing is loaded. The caller owns
// it and releases it with freeSharedLibrary.
using LibraryHandle = void*;
using SymbolAddress = void*;

// Loads the library of the exact file name from the application folder; when
// that folder has none, the exact absolute path given. Nothing else is
// searched, so a same-named file planted elsewhere is never picked up.
LibraryHandle loadSharedLibrary(const QString& path);
SymbolAddress resolveSymbol(LibraryHandle library, const QString& name);
void freeSharedLibrary(LibraryHandle library);

// Mounts a compiled Qt resource pack found in the application's "Resources"
// folder (or the development resources folder when the build names one).
bool registerExternalResource(const QString& fileName);
bool registerExternalResource(const QStringList& fileNames);

} // namespace Tev::CrucBase

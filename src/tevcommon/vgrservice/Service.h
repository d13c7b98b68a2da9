// The process-wide graph-file service: created on first request, it registers
// the headless data layer's services in the components table and owns the one
// cooker context through which every cook of the process runs. Cooks are
// serialised by the callers (the cooker interface takes no lock).
#pragma once

#include "cooker/api/SorbexCooker.h"
#include "vgrservice/PackageVersion.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace Tev::Vgr {

class Service {
public:
    // Built once, thread-safely; the same object for the rest of the process.
    static Service& instance();
    // Builds a new service (instance() calls it once).
    static Service* create();

    // Cooks the package file into a cooked archive at `outputPath`, whose
    // entries are named after `archiveName`. Resource files are read only
    // from the package's own folders and from `includeFolders`. The entries
    // the cook records (a resource that names nothing, a graph that does not
    // cook) are logged and do not stop it: the archive holds what cooked.
    // False, with the output file left as it was, when no graph with outputs
    // cooked and on any failure to read the package, cook it or write the
    // archive, logged with the cooker's status. A name holding a ".."
    // step is refused, and so is an output path that is a symbolic link or
    // lies in a folder another user can change.
    bool cookToFile(const QString& packagePath, const QString& archiveName, const QString& outputPath,
                    const QStringList& includeFolders = {});

    Tev::VGRDataControl::PackageVersion formatVersion;
    Tev::VGRDataControl::PackageVersion updaterVersion;
    SorbexCookerContext* cookerContext = nullptr;
};

// Installed as the cooker context's log callback: level 0 is a warning,
// level 1 an error, anything else an error marked "***CRITICAL*** ".
void cookerLogCallback(SorbexCookerHandle* handle, int32_t level, const char* text);

// Empties the components table and drops the process-wide description
// singletons; called once at exit.
void releaseGlobalServices();

} // namespace Tev::Vgr

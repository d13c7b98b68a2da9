// Export of one material as a cooked archive "<folder>/<name>.vgrar": the
// graph project is exported into a temporary folder, then the console cooker
// is run on it as a child process (by its exact path, with an argument list)
// and the temporary folder is removed.
#pragma once

#include <QStringList>

#include "assets/materialutils/export/ExportParameters.h"

#include "core/async/AsyncOperation.h"
#include "core/async/FutureChain.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace Tev::Assets {
class AssetReference;
}

namespace Tev::MaterialUtils {

// What an archive export gave: whether the archive was written, and the
// entries the cook recorded (a resource that names nothing, a graph that did
// not cook), each as the cooker worded it. A written archive holds what
// cooked.
struct ArchiveExportResult {
    bool written = false;
    QStringList cookEntries;
};

// The folder that holds "cruccooker"; empty (the default) means the
// application's folder.
void setArchiveCookerFolder(const QString& folder);
QString archiveCookerProgram();

// The pool step: cooks "<temporary>/<name>.vgr" into "<folder>/<name>.vgrar",
// waiting at most ten minutes. The archive counts as written only when the
// cooker exited with 0 and the archive exists; the temporary folder is
// removed before the result is reported.
void runArchiveCooker(const Tev::Async::FutureControllerSPtr<ArchiveExportResult>& controller, const QString& folder,
                      const QString& name, const std::shared_ptr<QTemporaryDir>& temporary,
                      std::shared_ptr<QObject>& watcher, Tev::Async::AsyncController& state);

// Called on a thread with an event loop; returns at once. The future yields
// whether the archive was written and what the cook recorded, or ends
// cancelled.
Tev::Async::AsyncOperation<ArchiveExportResult> exportVGRAR(const Tev::Assets::AssetReference* material,
                                             const ExportParameters& options, const QString& folder,
                                             const QString& name);

} // namespace Tev::MaterialUtils

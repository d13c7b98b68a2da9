// Completes the asset library each time a database has been loaded: the root
// collections and their names, the filters by category, the compiled
// filters, the blend presets, the starter materials, the linked-folder
// watcher and the built-in workflows. Every step may run again on the same
// database without changing it further. Main thread.
#pragma once

namespace Tev::Assets {
class AssetDatabaseService;
}

namespace Tev::AppUtils {

// Does nothing while the service holds no database.
void onDatabaseChanged(Tev::Assets::AssetDatabaseService* service);

} // namespace Tev::AppUtils

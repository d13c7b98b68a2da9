// The one-time registrations of the program: every module's persistent
// classes and asset types, then the QML and meta types the documents reach,
// and the resource packs the application object mounts. Main thread, before
// the QML engine exists.
#pragma once

#include <QString>

#include <vector>

class QObject;

namespace Tev::AppUtils {

// The process-wide surfaces I/O service (made on first call), which QML
// reaches as "SurfacesIOUtils" for its image file dialogs.
QObject* surfacesIOService();

// The surfaces I/O service, then the modules' classes, versions, updaters and
// asset types, in dependency order.
void registerModuleTypes();
// Appends the GUI module's packs to `resourcePacks`, then registers the QML
// types of "QQCrucivel" 1.0 and the meta types they travel with.
void registerQmlTypes(std::vector<QString>& resourcePacks);
// "defaultMeshes.rcc", "defaultEnvironments.rcc".
std::vector<QString> guiResourcePacks();
// "CrucivelHDRI.rcc", "CrucivelMeshes.rcc".
std::vector<QString> applicationResourcePacks();

} // namespace Tev::AppUtils

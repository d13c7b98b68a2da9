// The start-up routine of the desktop program and its named stages. The
// stages not yet filled in here (every module's type registration, the
// process-wide services, the completion of each loaded asset library) are
// the hooks the rest of the start-up plugs into.
#pragma once

#include <QString>

#include <vector>

namespace Tev::CrucGUI {
class GUIApp;
}

namespace Tev::AppUtils {

// The whole life of the program; returns the exit code.
int runApplication(int argc, char** argv);

// Start-up hooks, in the order runApplication calls them.
// The log file and console sinks and one log category per module.
void installLogging();
// Every module's one-time type registration and the QML types.
void registerTypes();
// The resource packs GUIApp::initialize mounts; none is built yet.
std::vector<QString> resourcePacks();

} // namespace Tev::AppUtils

// The start-up routine of the desktop program and its named stages.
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
// Every module's one-time type registration.
void registerTypes();
// Registers the QML types and returns the resource packs GUIApp::initialize
// mounts: the GUI module's, then the program's.
std::vector<QString> resourcePacks();

} // namespace Tev::AppUtils

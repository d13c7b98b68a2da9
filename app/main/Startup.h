// The start-up routine of the desktop program and its named stages.
#pragma once

#include <QSharedPointer>
#include <QString>

#include <vector>

namespace Tev::Graphics {
class GLContextManager;
}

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

// The GL context manager of the image views, registered in the process-wide
// component registry for the object's lifetime. Needs the application object.
class ScopedGLContextManager {
public:
    ScopedGLContextManager();
    ~ScopedGLContextManager();
    ScopedGLContextManager(const ScopedGLContextManager&) = delete;
    ScopedGLContextManager& operator=(const ScopedGLContextManager&) = delete;

private:
    QSharedPointer<Tev::Graphics::GLContextManager> m_manager;
};

} // namespace Tev::AppUtils

// The process-wide state of the de-lighting plug-in: the mutex of the global
// initialisation, the initialised flag, the host's logger and surface
// service, and the one compute context that every filter object shares.
#pragma once

#include "core/logging/Logger.h"

#include <cstdint>
#include <string>

namespace Tev::RenderableBase {
class CrucSurfaceService;
}

namespace Tev::Unshader {

// The tag of every message of the plug-in.
inline constexpr const char* pluginTag = "UnshaderPlugin";

void setHostLogger(Tev::Logger* logger);
// Messages before the host hands its logger over are dropped.
Tev::StreamLogger pluginError();
Tev::StreamLogger pluginWarning();
Tev::StreamLogger pluginInfo();

bool globalInitialize(Tev::RenderableBase::CrucSurfaceService* service);
bool isGloballyInitialized();
void globalDeinitialize();

// Whether the process-wide context exists; creation and destruction hold a
// lock of their own, so computations on several threads never race on it.
bool hasCudaContext();
bool createCudaContext();
bool destroyCudaContext();
// Makes the process-wide context current on the calling thread; the
// driver's result.
std::int32_t setCudaContextCurrent();
std::string cudaDriverErrorText(std::int32_t result);

} // namespace Tev::Unshader

/*
 * Starts and stops the plug-in for the host and manages the compute context its filters share.
 * globalInitialize() brings up the driver and registers the data types, while the context is made
 * later by createCudaContext(), when a computation needs it. g_mutex guards the initialised flag
 * and g_contextMutex the context. globalDeinitialize() takes both in that order, and new code that
 * needs both must do the same to avoid a deadlock.
 */
#include "plugin/PluginState.h"

#include "plugin/ComputeDriver.h"

#include "assets/AssetDatabase.h"
#include "assets/materialutils/MaterialUtilsRegistration.h"
#include "assets/projects/ProjectControl.h"
#include "data/objects/SerializableData.h"
#include "filters/controller/CppFilterAsset.h"
#include "metacompositing/registration/MetaCompositingRegistration.h"
#include "renderablebase/CrucSurfaceService.h"
#include "renderablebase/registration/RenderableBaseRegistration.h"
#include "simpleassets/SimpleAssetsRegistration.h"
#include "sorbex/assets/SorbexAssetsRegistration.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <mutex>

namespace Tev::Unshader {

namespace {

QMutex g_mutex;
bool g_initialized = false;
// Atomic because messages are logged from code that holds either mutex or none.
std::atomic<Tev::Logger*> g_logger{nullptr};
Tev::RenderableBase::CrucSurfaceService* g_surfaceService = nullptr;

std::mutex g_contextMutex;
// Null while no context exists; read and written only under g_contextMutex.
ComputeContext g_context = nullptr;

Tev::StreamLogger pluginStream(int severity)
{
    Tev::Logger* logger = g_logger.load();
    // The empty sink lets callers write with << without first asking whether a logger is there.
    if (logger == nullptr)
        return Tev::StreamLogger(Tev::StreamLogger::Sink());
    return logger->stream(severity, pluginTag);
}

void logDriverFailure(const char* message, std::int32_t result)
{
    pluginError() << message << " Error code: (" << result << ")" << cudaDriverErrorText(result);
}

// The caller must already hold g_contextMutex, which is not recursive and so cannot be taken again
// here. When the driver refuses, g_context keeps its value and the context still counts as
// existing.
bool destroyLocked()
{
    const ComputeDriverResult result = computeDriverCtxDestroy(g_context);
    if (result != computeDriverSuccess) {
        logDriverFailure("Can not destroy CUDA context.", result);
        return false;
    }
    g_context = nullptr;
    return true;
}

} // namespace

void setHostLogger(Tev::Logger* logger)
{
    g_logger = logger;
}

Tev::StreamLogger pluginError()
{
    return pluginStream(Tev::Logger::Error);
}

Tev::StreamLogger pluginWarning()
{
    return pluginStream(Tev::Logger::Warning);
}

Tev::StreamLogger pluginInfo()
{
    return pluginStream(Tev::Logger::Info);
}

bool globalInitialize(Tev::RenderableBase::CrucSurfaceService* service)
{
    // Held to the end, so a second caller waits and then finds the flag set.
    QMutexLocker lock(&g_mutex);
    if (g_initialized) {
        pluginError() << "This filter is already initialized.";
        return false;
    }
    const ComputeDriverResult result = computeDriverInit(0);
    if (result != computeDriverSuccess) {
        logDriverFailure("Can not initialize CUDA driver API.", result);
        return false;
    }
    int count = 0;
    computeDriverGetDeviceCount(&count);
    // The driver reports success even with zero devices, so the count decides.
    if (count == 0) {
        pluginError() << "There is no device supporting CUDA.";
        return false;
    }
    g_surfaceService = service;
    Tev::RenderableBase::CrucSurfaceService::setInstance(service);
    // The plug-in's own copy of the data model creates the classes of these
    // modules; each registration runs once per process.
    Tev::Data::registerDataMetaTypes();
    Tev::Assets::registerAssetClasses();
    Tev::Assets::registerProjectTypes();
    Tev::Filters::registerCppFilterAssetType();
    Tev::Sorbex::registerSorbexTypes();
    Tev::RenderableBase::registerTypes();
    Tev::SimpleAssets::registerSimpleAssetsTypes();
    Tev::MetaCompositing::registerTypes();
    Tev::MaterialUtils::registerTypes();
    // Set only after every step is done: an earlier return leaves it false, and the host may call
    // again.
    g_initialized = true;
    // The compute layer is the CPU one: the log must not suggest a GPU.
    pluginInfo() << "Unshader runs on the CPU compute layer; no GPU is used.";
    return true;
}

bool isGloballyInitialized()
{
    QMutexLocker lock(&g_mutex);
    return g_initialized;
}

void globalDeinitialize()
{
    QMutexLocker lock(&g_mutex);
    std::lock_guard<std::mutex> contextLock(g_contextMutex);
    // Without a context only the flag has to be cleared. With one, the flag falls only after the
    // context is destroyed; if a driver call fails, the plug-in stays initialised and keeps its
    // context.
    if (g_context != nullptr && g_initialized) {
        const ComputeDriverResult result = computeDriverCtxSetCurrent(g_context);
        if (result != computeDriverSuccess) {
            logDriverFailure("Can not set CUDA context current.", result);
            return;
        }
        if (destroyLocked())
            g_initialized = false;
        return;
    }
    g_initialized = false;
}

// The answer can be out of date as soon as the lock is released, which is why createCudaContext()
// looks at g_context again.
bool hasCudaContext()
{
    std::lock_guard<std::mutex> lock(g_contextMutex);
    return g_context != nullptr;
}

bool createCudaContext()
{
    std::lock_guard<std::mutex> lock(g_contextMutex);
    ComputeDevice device = 0;
    ComputeDriverResult result = computeDriverDeviceGet(&device, 0);
    if (result != computeDriverSuccess) {
        logDriverFailure("Can not get CUDA compute device.", result);
        return false;
    }
    ComputeContext made = nullptr;
    result = computeDriverCtxCreate(&made, 0, device);
    if (result != computeDriverSuccess) {
        logDriverFailure("Can not create CUDA context.", result);
        return false;
    }
    // A context another computation made meanwhile stays: it may be in use.
    if (g_context != nullptr) {
        // Creating the spare context made it current on this thread, and destroying it leaves the
        // thread with none, so the shared one is set in its place.
        computeDriverCtxDestroy(made);
        computeDriverCtxSetCurrent(g_context);
        return true;
    }
    // The driver has already made the new context current on this thread.
    g_context = made;
    return true;
}

// Having no context counts as success, so failure paths can call this without asking first. The
// context is shared by all filters, and the next createPipeline() makes a new one.
bool destroyCudaContext()
{
    std::lock_guard<std::mutex> lock(g_contextMutex);
    if (g_context == nullptr)
        return true;
    return destroyLocked();
}

// With no context, this clears the thread's current one and still returns success, since the
// driver accepts null.
std::int32_t setCudaContextCurrent()
{
    std::lock_guard<std::mutex> lock(g_contextMutex);
    return computeDriverCtxSetCurrent(g_context);
}

// Returns an empty string for a code the driver does not know: 201 gives "invalid device context",
// 2 gives nothing.
std::string cudaDriverErrorText(std::int32_t result)
{
    const char* text = nullptr;
    if (computeDriverGetErrorString(result, &text) == computeDriverErrorInvalidValue || text == nullptr)
        return std::string();
    return text;
}

} // namespace Tev::Unshader

/*
 * Provides a driver-style interface over a table of live contexts and the context current on each
 * thread. computeDriverInit() has to succeed before devices can be queried or contexts created;
 * setting, getting and destroying contexts consult only the table. Those functions share one
 * registry and hold its mutex while they read or change it. Creating a context also makes it
 * current on the calling thread, and destroying one removes it from every thread.
 */
#include "plugin/ComputeDriver.h"

#include "unshader-cudnn-lib/compute.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

// The address of this object is the handle callers hold. The registry judges a handle by its
// address alone, without reading the object.
struct ComputeContextObject {
    ComputeDevice device = 0;
};

namespace {

// Read without the registry's mutex, hence atomic. Nothing here sets it back to false.
std::atomic<bool> g_initialized{false};

// The contexts alive, so that a destroyed or foreign handle is refused, and
// the one current on each thread. Kept in a table rather than in thread-local
// storage: this code lives in a library the host loads at run time.
struct ContextRegistry {
    std::mutex mutex;
    std::unordered_set<ComputeContext> contexts;
    // A thread with no current context has no entry; null is never stored.
    std::unordered_map<std::thread::id, ComputeContext> current;
};

// The instance is built on first use, and C++ guarantees that concurrent first calls build it
// once.
ContextRegistry& registry()
{
    static ContextRegistry instance;
    return instance;
}

} // namespace

ComputeDriverResult computeDriverInit(unsigned flags)
{
    if (flags != 0)
        return computeDriverErrorInvalidValue;
    g_initialized = true;
    return computeDriverSuccess;
}

ComputeDriverResult computeDriverGetDeviceCount(int* count)
{
    if (count == nullptr)
        return computeDriverErrorInvalidValue;
    if (!g_initialized)
        return computeDriverErrorNotInitialized;
    // A failed query counts as zero devices and still returns success, so a caller has to look at
    // the count as well as the result.
    int devices = 0;
    if (computeGetDeviceCount(&devices) != computeSuccess)
        devices = 0;
    *count = devices;
    return computeDriverSuccess;
}

ComputeDriverResult computeDriverDeviceGet(ComputeDevice* device, int ordinal)
{
    if (device == nullptr)
        return computeDriverErrorInvalidValue;
    if (!g_initialized)
        return computeDriverErrorNotInitialized;
    int count = 0;
    computeDriverGetDeviceCount(&count);
    // With one device only ordinal 0 passes; with none, every ordinal is refused.
    if (ordinal < 0 || ordinal >= count)
        return computeDriverErrorInvalidDevice;
    *device = ordinal;
    return computeDriverSuccess;
}

ComputeDriverResult computeDriverCtxCreate(ComputeContext* context, unsigned flags, ComputeDevice device)
{
    if (context == nullptr || flags != 0)
        return computeDriverErrorInvalidValue;
    if (!g_initialized)
        return computeDriverErrorNotInitialized;
    if (device != 0)
        return computeDriverErrorInvalidDevice;
    auto* made = new ComputeContextObject{device};
    {
        ContextRegistry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.contexts.insert(made);
    }
    *context = made;
    ContextRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // This replaces whatever was current on the thread; the earlier context stays alive and
    // registered.
    r.current[std::this_thread::get_id()] = made;
    return computeDriverSuccess;
}

ComputeDriverResult computeDriverCtxSetCurrent(ComputeContext context)
{
    ContextRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Null is a valid argument and leaves the thread without a current context.
    if (context != nullptr && r.contexts.count(context) == 0)
        return computeDriverErrorInvalidContext;
    if (context == nullptr)
        r.current.erase(std::this_thread::get_id());
    else
        r.current[std::this_thread::get_id()] = context;
    return computeDriverSuccess;
}

ComputeDriverResult computeDriverCtxGetCurrent(ComputeContext* context)
{
    if (context == nullptr)
        return computeDriverErrorInvalidValue;
    ContextRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto found = r.current.find(std::this_thread::get_id());
    *context = found != r.current.end() ? found->second : nullptr;
    return computeDriverSuccess;
}

ComputeDriverResult computeDriverCtxDestroy(ComputeContext context)
{
    {
        ContextRegistry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        // The erase doubles as the validity check: a second destroy of the same handle finds
        // nothing to erase and returns an error instead of deleting twice.
        if (context == nullptr || r.contexts.erase(context) == 0)
            return computeDriverErrorInvalidContext;
        // No thread keeps a destroyed context current.
        for (auto entry = r.current.begin(); entry != r.current.end();) {
            // erase() returns the following entry, so the loop steps forward itself only when it
            // keeps one.
            if (entry->second == context)
                entry = r.current.erase(entry);
            else
                ++entry;
        }
    }
    // By now the registry no longer knows the handle, so the object can be deleted outside the
    // lock.
    delete context;
    return computeDriverSuccess;
}

// The texts are string literals, so the caller must not free them. An unknown code such as 2 sets
// the text to null and returns computeDriverErrorInvalidValue.
ComputeDriverResult computeDriverGetErrorString(std::int32_t result, const char** text)
{
    if (text == nullptr)
        return computeDriverErrorInvalidValue;
    switch (result) {
    case computeDriverSuccess:
        *text = "no error";
        return computeDriverSuccess;
    case computeDriverErrorInvalidValue:
        *text = "invalid argument";
        return computeDriverSuccess;
    case computeDriverErrorNotInitialized:
        *text = "initialization error";
        return computeDriverSuccess;
    case computeDriverErrorInvalidDevice:
        *text = "invalid device ordinal";
        return computeDriverSuccess;
    case computeDriverErrorInvalidContext:
        *text = "invalid device context";
        return computeDriverSuccess;
    default:
        *text = nullptr;
        return computeDriverErrorInvalidValue;
    }
}

// Counts registered contexts, including those current on no thread.
int computeDriverLiveContextCount()
{
    ContextRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return static_cast<int>(r.contexts.size());
}

// The exported entries: module lifecycle, allocator hooks, trampolines and the
// thin wrappers over contexts and discovery.
#include "link/SorbexLink.h"

#include "link/LinkAllocator.h"
#include "link/LinkContexts.h"
#include "link/LinkMessage.h"
#include "link/LinkModuleState.h"
#include "link/LinkPortFolder.h"
#include "link/LinkTrampolines.h"
#include "link/LinkWorkers.h"

#include <atomic>

namespace SorbexLink {

namespace {

std::atomic<std::int32_t> g_state{kStopped};
// Set by init before the workers start, released by shutdown after they stop.
char* g_moduleName = nullptr;
char* g_portFolderPath = nullptr;

bool transition(std::int32_t from, std::int32_t to)
{
    return g_state.compare_exchange_strong(from, to);
}

int initialise(const char* name)
{
    release(g_moduleName);
    g_moduleName = nullptr;
    if (!name)
        return 1;
    g_moduleName = duplicateText(name);
    if (!g_moduleName)
        return 1;

    release(g_portFolderPath);
    g_portFolderPath = buildPortFolderPath();
    if (!g_portFolderPath)
        return 1;

    if (createContextTable() != 0)
        return 1;
    if (createQueues() != 0)
        return 1;
    clearTrampolines();
    if (startDispatchers() != 0)
        return 1;
    if (createAdoptionRing() != 0)
        return 1;
    if (startSenders() != 0)
        return 1;
    if (startPollers() != 0)
        return 1;
    return 0;
}

void keepFirstFailure(int* result, int stepResult)
{
    if (*result == 0 && stepResult != 0)
        *result = stepResult;
}

// Contexts opened or accepted just before shutdown may still wait for a
// poller; they hold sockets and marker files all the same.
void closeUnadoptedContexts()
{
    std::uint32_t index = 0;
    while (takeAdoptedContext(&index) == 0) {
        requestClose(index);
        closeContext(index);
    }
}

} // namespace

bool isRunning()
{
    return g_state.load() == kRunning;
}

const char* moduleName()
{
    return g_moduleName;
}

const char* portFolderPath()
{
    return g_portFolderPath;
}

} // namespace SorbexLink

using namespace SorbexLink;

extern "C" {

const char* sorbex_link_version(void)
{
    return "0.4.0";
}

int32_t sorbex_link_init(const char* name)
{
    if (!transition(kStopped, kStarting))
        return 1;
    const int result = initialise(name);
    if (result != 0) {
        g_state.store(kInitFailed);
        return result;
    }
    transition(kStarting, kRunning);
    return 0;
}

int32_t sorbex_link_shutdown(void)
{
    if (!transition(kRunning, kStopping))
        return 1;
    int result = 0;
    keepFirstFailure(&result, stopSenders());
    keepFirstFailure(&result, stopPollers());
    closeUnadoptedContexts();
    releaseAdoptionRing();
    releaseContextTable();
    keepFirstFailure(&result, stopDispatchers());
    keepFirstFailure(&result, drainQueues());
    clearTrampolines();
    release(g_portFolderPath);
    g_portFolderPath = nullptr;
    release(g_moduleName);
    g_moduleName = nullptr;
    restoreDefaultAllocatorHooks();
    g_state.store(kStopped);
    return result;
}

int32_t sorbex_link_set_allocators(sorbex_link_allocate_hook allocateHook, sorbex_link_release_hook releaseHook)
{
    if (!transition(kStopped, kSettingAllocators))
        return 7;
    int result = 7;
    if (allocateHook && releaseHook) {
        setAllocatorHooks(allocateHook, releaseHook);
        result = 0;
    }
    g_state.store(kStopped);
    return result;
}

int32_t sorbex_link_write_message(uint32_t context, const uint32_t* messageId, const char* text)
{
    if (!isRunning() || !messageId || !text)
        return 7;
    MessageRecord* record = buildMessage(context, messageId, text);
    if (!record)
        return 7;
    pushSendQueue(record);
    wakeOneSender();
    return 0;
}

int32_t sorbex_link_add_trampoline(sorbex_link_trampoline callback)
{
    if (!callback)
        return 7;
    if (!isRunning())
        return 1;
    return addTrampoline(callback);
}

int32_t sorbex_link_remove_trampoline(sorbex_link_trampoline callback)
{
    if (!callback)
        return 7;
    if (!isRunning())
        return 1;
    return removeTrampoline(callback);
}

int32_t sorbex_link_open_tcp(uint16_t port, uint32_t* context)
{
    if (!isRunning() || !context)
        return 1;
    return openContext(kKindTcp, nullptr, port, context);
}

int32_t sorbex_link_open_unix(const char* path, uint32_t* context)
{
    static_cast<void>(path);
    if (!isRunning() || !context)
        return 1;
    return 6;
}

int32_t sorbex_link_close_context(uint32_t context)
{
    return requestClose(context);
}

int32_t sorbex_link_connect_tcp(uint16_t port, uint32_t* context)
{
    if (!isRunning() || !context)
        return 1;
    return connectContext(kKindTcp, nullptr, port, context);
}

int32_t sorbex_link_connect_unix(const char* path, uint32_t* context)
{
    static_cast<void>(path);
    if (!isRunning() || !context)
        return 1;
    return 6;
}

int32_t sorbex_link_broadcast_tcp(void)
{
    if (!isRunning())
        return 1;
    return broadcastTcp();
}

int32_t sorbex_link_broadcast_unix(void)
{
    return isRunning() ? 6 : 1;
}

int32_t sorbex_link_broadcast_default(void)
{
    return sorbex_link_broadcast_tcp();
}

int32_t sorbex_link_open_default_tcp(uint32_t* context)
{
    return sorbex_link_open_tcp(0, context);
}

int32_t sorbex_link_open_default_unix(uint32_t* context)
{
    return sorbex_link_open_unix(nullptr, context);
}

int32_t sorbex_link_open_default(uint32_t* context)
{
    return sorbex_link_open_default_tcp(context);
}

const sorbex_link_entry sorbex_link_module_table[SORBEX_LINK_MODULE_TABLE_SIZE] = {
    reinterpret_cast<sorbex_link_entry>(&sorbex_link_version),
    reinterpret_cast<sorbex_link_entry>(&sorbex_link_init),
    reinterpret_cast<sorbex_link_entry>(&sorbex_link_shutdown),
    reinterpret_cast<sorbex_link_entry>(&sorbex_link_set_allocators),
    reinterpret_cast<sorbex_link_entry>(&sorbex_link_write_message),
    reinterpret_cast<sorbex_link_entry>(&sorbex_link_add_trampoline),
    reinterpret_cast<sorbex_link_entry>(&sorbex_link_remove_trampoline),
    reinterpret_cast<sorbex_link_entry>(&sorbex_link_open_tcp),
    reinterpret_cast<sorbex_link_entry>(&sorbex_link_open_unix),
    reinterpret_cast<sorbex_link_entry>(&sorbex_link_close_context),
    reinterpret_cast<sorbex_link_entry>(&sorbex_link_connect_tcp),
    reinterpret_cast<sorbex_link_entry>(&sorbex_link_connect_unix),
    reinterpret_cast<sorbex_link_entry>(&sorbex_link_broadcast_tcp),
    reinterpret_cast<sorbex_link_entry>(&sorbex_link_broadcast_unix),
    reinterpret_cast<sorbex_link_entry>(&sorbex_link_broadcast_default),
    reinterpret_cast<sorbex_link_entry>(&sorbex_link_open_default_tcp),
    reinterpret_cast<sorbex_link_entry>(&sorbex_link_open_default_unix),
    reinterpret_cast<sorbex_link_entry>(&sorbex_link_open_default),
};

} // extern "C"

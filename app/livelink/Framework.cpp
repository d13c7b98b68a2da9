/*
 * Routes live-link messages to handlers and moves the link through its life with one atomic state.
 * registerApplication collects modules while idle; init has them fill the id map, starts the
 * library and installs dispatch as its trampoline; shutdown takes these steps back and empties the
 * module set. The state admits one life-cycle call at a time, while a mutex covers the id map,
 * which library threads read. The remaining functions turn library result codes into bool.
 */
#include "livelink/Framework.h"

#include "livelink/FrameworkApplication.h"

#include "link/SorbexLink.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>

namespace Tev::Link::Framework {

namespace {

enum RegistryState : int { Idle = 0, Initialising = 1, Running = 2, ShuttingDown = 3, Registering = 4 };

std::atomic<int> g_state{Idle};

// Changed only while the state is Initialising, ShuttingDown or Registering.
std::set<Application*>& modules()
{
    static std::set<Application*> registered;
    return registered;
}

// Guards the id map: shutdown erases ids while library threads may dispatch.
std::mutex& handlerMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<MessageId, Handler>& handlers()
{
    static std::map<MessageId, Handler> map;
    return map;
}

// The test and the change are one atomic step, so of two racing callers one wins. With the state
// at Idle (0), transition(Running, ShuttingDown) compares 2 with 0, changes nothing and returns
// false.
bool transition(int from, int to)
{
    return g_state.compare_exchange_strong(from, to);
}

} // namespace

bool registerApplication(Application* module)
{
    if (!transition(Idle, Registering))
        return false;
    const bool added = module && modules().insert(module).second;
    g_state.store(Idle);
    return added;
}

bool init(const char* name)
{
    if (!transition(Idle, Initialising))
        return false;
    // Handlers enter the map before the library starts, so the first message already finds its
    // handler. The set is ordered by pointer, not by registration.
    for (Application* module : modules())
        module->registerHandlers();
    if (sorbex_link_init(name) != 0)
        return false;
    sorbex_link_add_trampoline(&dispatch);
    for (Application* module : modules())
        module->afterInit();
    g_state.store(Running);
    return true;
}

bool shutdown()
{
    if (!transition(Running, ShuttingDown))
        return false;
    // Ids leave the map first, so a message looked up while the library stops finds no handler and
    // is dropped.
    for (Application* module : modules())
        module->unregisterHandlers();
    if (sorbex_link_shutdown() != 0)
        return false;
    for (Application* module : modules())
        module->afterShutdown();
    modules().clear();
    g_state.store(Idle);
    return true;
}

void dispatch(std::uint32_t context, const std::uint32_t* id, const char* text)
{
    Handler handler = nullptr;
    {
        // The lock covers only the lookup; the handler runs after its release and may itself call
        // setHandler or removeHandler without deadlock.
        std::lock_guard<std::mutex> guard(handlerMutex());
        const auto found = handlers().find(MessageId::fromWords(id));
        if (found != handlers().end())
            handler = found->second;
    }
    if (handler)
        handler(context, id, text);
}

void setHandler(const MessageId& id, Handler handler)
{
    std::lock_guard<std::mutex> guard(handlerMutex());
    handlers()[id] = handler;
}

void removeHandler(const MessageId& id)
{
    std::lock_guard<std::mutex> guard(handlerMutex());
    handlers().erase(id);
}

bool openTcp(std::uint16_t port, std::uint32_t* context)
{
    return sorbex_link_open_tcp(port, context) == 0;
}

bool openDefaultTcp(std::uint32_t* context)
{
    return sorbex_link_open_default_tcp(context) == 0;
}

bool openDefault(std::uint32_t* context)
{
    return sorbex_link_open_default(context) == 0;
}

bool openDefaultUnix(std::uint32_t* context)
{
    return sorbex_link_open_default_unix(context) == 0;
}

bool connectTcp(std::uint16_t port, std::uint32_t* context)
{
    return sorbex_link_connect_tcp(port, context) == 0;
}

bool broadcastTcp()
{
    return sorbex_link_broadcast_tcp() == 0;
}

bool broadcastDefault()
{
    return sorbex_link_broadcast_default() == 0;
}

bool broadcastUnix()
{
    return sorbex_link_broadcast_unix() == 0;
}

} // namespace Tev::Link::Framework

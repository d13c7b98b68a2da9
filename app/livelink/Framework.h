// The process-wide live-link client registry: it installs one trampoline in
// the library and routes every received message by id to the handler a
// module registered. Registry calls come from one application thread; the
// id map is also read from the library's threads and has its own lock.
#pragma once

#include "livelink/LinkMessageId.h"

#include <cstdint>

namespace Tev::Link::Framework {

class Application;

// Adds a module (not owned) while the registry is idle; false for null, for a
// module already registered, or when not idle.
bool registerApplication(Application* module);

// Registers every module's handlers, starts the library with `name` and
// installs the trampoline. False when not idle or when the library failed.
bool init(const char* name);

// Unregisters the handlers, stops the library and forgets every module, which
// must be registered again before the next init.
bool shutdown();

// The trampoline: calls the handler registered for the id, if any.
void dispatch(std::uint32_t context, const std::uint32_t* id, const char* text);

// The id map, used by Application.
void setHandler(const MessageId& id, Handler handler);
void removeHandler(const MessageId& id);

// Library entries answering true exactly when the entry returned 0.
bool openTcp(std::uint16_t port, std::uint32_t* context);
bool openDefaultTcp(std::uint32_t* context);
bool openDefault(std::uint32_t* context);
bool openDefaultUnix(std::uint32_t* context);
bool connectTcp(std::uint16_t port, std::uint32_t* context);
bool broadcastTcp();
bool broadcastDefault();
bool broadcastUnix();

} // namespace Tev::Link::Framework

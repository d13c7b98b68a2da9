// Base of a live-link client module: the (message id, handler) pairs it
// contributes to the process-wide registry.
#pragma once

#include "livelink/LinkMessageId.h"

#include <utility>
#include <vector>

namespace Tev::Link::Framework {

class Application {
public:
    Application() = default;
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Puts every pair into the registry's id map; a later registration of an
    // id replaces the earlier handler.
    virtual void registerHandlers();
    virtual void afterInit() = 0;
    // Removes this module's ids from the id map and forgets the pairs.
    virtual void unregisterHandlers();
    virtual void afterShutdown() = 0;

protected:
    std::vector<std::pair<MessageId, Handler>> m_handlers;
};

} // namespace Tev::Link::Framework

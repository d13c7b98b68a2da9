// The client module that receives requests to load or update a cooked archive.
#pragma once

#include "livelink/FrameworkApplication.h"

#include <string>

namespace Tev::Link::Framework {

class Export : public Application {
public:
    Handler loadHandler = nullptr;
    Handler updateHandler = nullptr;

    void registerHandlers() override;
    void afterInit() override {}
    void afterShutdown() override {}

    // Queues a load-archive message with `text` for a context; true when queued.
    static bool sendLoadArchive(std::uint32_t context, const std::string& text);
};

} // namespace Tev::Link::Framework

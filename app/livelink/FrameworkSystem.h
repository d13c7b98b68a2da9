// The client module that receives the library's connection notices.
#pragma once

#include "livelink/FrameworkApplication.h"

namespace Tev::Link::Framework {

class System : public Application {
public:
    Handler connectionEstablishedHandler = nullptr;
    Handler connectionClosedHandler = nullptr;

    void registerHandlers() override;
    void afterInit() override {}
    void afterShutdown() override {}
};

} // namespace Tev::Link::Framework

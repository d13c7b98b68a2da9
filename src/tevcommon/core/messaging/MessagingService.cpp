#include "core/messaging/MessagingService.h"

#include <atomic>

namespace Tev::CrucBase {

namespace {
std::atomic<MessagingService_*> g_messagingService{nullptr};
}

MessagingService_* messagingService()
{
    return g_messagingService.load(std::memory_order_acquire);
}

void setMessagingService(MessagingService_* service)
{
    g_messagingService.store(service, std::memory_order_release);
}

} // namespace Tev::CrucBase

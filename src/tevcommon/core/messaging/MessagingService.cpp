#include "core/messaging/MessagingService.h"

#include "core/BaseLogger.h"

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

bool requestConfirmation(const std::string& messageKey)
{
    if (MessagingService_* service = messagingService())
        return service->requestConfirmation(messageKey);
    baseLogger().warning("MessagingService")
        << "Tev::CrucBase::requestConfirmation(): No messaging service to ask \"" << messageKey
        << "\"; answering no.";
    return false;
}

} // namespace Tev::CrucBase

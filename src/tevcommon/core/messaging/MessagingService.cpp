#include "core/messaging/MessagingService.h"

#include "core/BaseLogger.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace Tev::CrucBase {

namespace {

std::atomic<MessagingService_*> g_messagingService{nullptr};

using Information = std::pair<InformationType, std::string>;

// Information told while no service was installed. The mutex also orders an
// installation against a concurrent informUser, so nothing falls between.
std::mutex g_waitingMutex;
std::deque<Information> g_waiting; // guarded by g_waitingMutex
constexpr std::size_t maximumWaiting = 32;

} // namespace

MessagingService_* messagingService()
{
    return g_messagingService.load(std::memory_order_acquire);
}

void setMessagingService(MessagingService_* service)
{
    std::vector<Information> waiting;
    {
        std::lock_guard<std::mutex> lock(g_waitingMutex);
        g_messagingService.store(service, std::memory_order_release);
        if (service) {
            waiting.assign(std::make_move_iterator(g_waiting.begin()), std::make_move_iterator(g_waiting.end()));
            g_waiting.clear();
        }
    }
    for (const Information& information : waiting)
        service->showInformation(int(information.first), information.second);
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

void informUser(InformationType type, const std::string& text)
{
    MessagingService_* service = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_waitingMutex);
        service = g_messagingService.load(std::memory_order_acquire);
        if (!service) {
            if (g_waiting.size() == maximumWaiting)
                g_waiting.pop_front();
            g_waiting.emplace_back(type, text);
            return;
        }
    }
    service->showInformation(int(type), text);
}

} // namespace Tev::CrucBase

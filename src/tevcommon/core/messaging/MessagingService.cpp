#include "core/messaging/MessagingService.h"

#include "core/BaseLogger.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <optional>
#include <mutex>
#include <thread>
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

// The calls into a service under way, so that a service going away waits
// for those that took its address before it was uninstalled.
struct Call {
    MessagingService_* service;
    std::thread::id thread;
};
std::mutex g_callsMutex;
std::condition_variable g_callEnded;
std::vector<Call> g_calls; // guarded by g_callsMutex

// The installed service, held for one call.
class ServiceCall {
public:
    ServiceCall()
    {
        std::lock_guard<std::mutex> lock(g_callsMutex);
        m_service = g_messagingService.load(std::memory_order_acquire);
        if (m_service)
            g_calls.push_back({m_service, std::this_thread::get_id()});
    }
    ~ServiceCall()
    {
        if (!m_service)
            return;
        {
            std::lock_guard<std::mutex> lock(g_callsMutex);
            const auto mine = std::find_if(g_calls.begin(), g_calls.end(), [this](const Call& call) {
                return call.service == m_service && call.thread == std::this_thread::get_id();
            });
            if (mine != g_calls.end())
                g_calls.erase(mine);
        }
        g_callEnded.notify_all();
    }
    ServiceCall(const ServiceCall&) = delete;
    ServiceCall& operator=(const ServiceCall&) = delete;

    MessagingService_* service() const { return m_service; }

private:
    MessagingService_* m_service = nullptr;
};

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

void leaveMessagingService(MessagingService_* service)
{
    {
        std::lock_guard<std::mutex> lock(g_waitingMutex);
        MessagingService_* installed = service;
        g_messagingService.compare_exchange_strong(installed, nullptr, std::memory_order_acq_rel);
    }
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(g_callsMutex);
    g_callEnded.wait(lock, [&] {
        return std::none_of(g_calls.begin(), g_calls.end(),
                            [&](const Call& call) { return call.service == service && call.thread != self; });
    });
}

bool requestConfirmation(const std::string& messageKey)
{
    const ServiceCall call;
    if (MessagingService_* service = call.service())
        return service->requestConfirmation(messageKey);
    baseLogger().warning("MessagingService")
        << "Tev::CrucBase::requestConfirmation(): No messaging service to ask \"" << messageKey
        << "\"; answering no.";
    return false;
}

void informUser(InformationType type, const std::string& text)
{
    std::optional<ServiceCall> call;
    {
        std::lock_guard<std::mutex> lock(g_waitingMutex);
        call.emplace();
        if (!call->service()) {
            if (g_waiting.size() == maximumWaiting)
                g_waiting.pop_front();
            g_waiting.emplace_back(type, text);
            return;
        }
    }
    call->service()->showInformation(int(type), text);
}

} // namespace Tev::CrucBase

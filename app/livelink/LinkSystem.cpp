/*
 * Turns connection notices, which arrive in static handlers, into signals of the single current
 * instance. The shared atomic g_current names that instance: createModule claims it, and
 * releaseModule or the destructor clears it.
 */
#include "livelink/LinkSystem.h"

#include "livelink/FrameworkSystem.h"

#include <atomic>

namespace Tev::Link::Qt {

namespace {

// Claimed and cleared on the GUI thread, read on library threads.
std::atomic<LinkSystem*> g_current{nullptr};

} // namespace

LinkSystem::LinkSystem(QObject* parent) : LinkApplication(parent)
{
}

LinkSystem::~LinkSystem()
{
    LinkSystem* self = this;
    // Clears the pointer only if it still names this object; destroying an instance that is not
    // current leaves the current one receiving.
    g_current.compare_exchange_strong(self, nullptr);
}

LinkApplication* LinkSystem::createModule()
{
    LinkSystem* expected = nullptr;
    if (!g_current.compare_exchange_strong(expected, this))
        return expected;
    auto module = std::make_unique<Framework::System>();
    // Set before the module is registered, since registerHandlers copies these pointers into its
    // pairs.
    module->connectionEstablishedHandler = &LinkSystem::forwardEstablished;
    module->connectionClosedHandler = &LinkSystem::forwardClosed;
    m_module = std::move(module);
    return this;
}

void LinkSystem::releaseModule()
{
    if (g_current.load() != this)
        return;
    m_module.reset();
    LinkSystem* self = this;
    g_current.compare_exchange_strong(self, nullptr);
}

LinkSystem* LinkSystem::currentInstance()
{
    return g_current.load();
}

void LinkSystem::forwardEstablished(std::uint32_t context, const std::uint32_t*, const char* text)
{
    // One load serves both the null test and the emit, so a change of g_current in between cannot
    // turn the pointer null.
    if (LinkSystem* current = g_current.load())
        emit current->recvConnectionEstablished(context, QString::fromUtf8(text));
}

void LinkSystem::forwardClosed(std::uint32_t context, const std::uint32_t*, const char* text)
{
    if (LinkSystem* current = g_current.load())
        emit current->recvConnectionClosed(context, QString::fromUtf8(text));
}

} // namespace Tev::Link::Qt

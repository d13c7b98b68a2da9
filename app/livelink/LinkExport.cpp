/*
 * Carries load and update messages from static handlers, which have no object, to the one current
 * instance, which emits them as signals. createModule claims the shared pointer g_current and
 * builds a module aimed at those handlers; releaseModule and the destructor give the claim up. A
 * message that finds no current instance is ignored.
 */
#include "livelink/LinkExport.h"

#include "livelink/FrameworkExport.h"

#include <atomic>

namespace Tev::Link::Qt {

namespace {

// Claimed and cleared on the GUI thread, read on library threads.
std::atomic<LinkExport*> g_current{nullptr};

} // namespace

LinkExport::LinkExport(QObject* parent) : LinkApplication(parent)
{
}

LinkExport::~LinkExport()
{
    // No message may reach a destroyed object.
    LinkExport* self = this;
    g_current.compare_exchange_strong(self, nullptr);
}

LinkApplication* LinkExport::createModule()
{
    LinkExport* expected = nullptr;
    // A failed exchange writes the present holder into expected, so a repeated call on the current
    // object returns that object and keeps its module.
    if (!g_current.compare_exchange_strong(expected, this))
        return expected;
    auto module = std::make_unique<Framework::Export>();
    module->loadHandler = &LinkExport::forwardLoad;
    module->updateHandler = &LinkExport::forwardUpdate;
    m_module = std::move(module);
    return this;
}

void LinkExport::releaseModule()
{
    if (g_current.load() != this)
        return;
    m_module.reset();
    LinkExport* self = this;
    g_current.compare_exchange_strong(self, nullptr);
}

LinkExport* LinkExport::currentInstance()
{
    return g_current.load();
}

void LinkExport::forwardLoad(std::uint32_t context, const std::uint32_t*, const char* text)
{
    if (LinkExport* current = g_current.load())
        emit current->recvLoadVgrar(context, QString::fromUtf8(text));
}

void LinkExport::forwardUpdate(std::uint32_t context, const std::uint32_t*, const char* text)
{
    if (LinkExport* current = g_current.load())
        emit current->recvUpdateVgrar(context, QString::fromUtf8(text));
}

} // namespace Tev::Link::Qt

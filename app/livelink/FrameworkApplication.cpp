/*
 * Copies a module's pairs into the shared id map and takes them out again, clearing the list so
 * that another init does not add duplicates.
 */
#include "livelink/FrameworkApplication.h"

#include "livelink/Framework.h"

namespace Tev::Link::Framework {

Application::~Application() = default;

void Application::registerHandlers()
{
    for (const auto& [id, handler] : m_handlers)
        setHandler(id, handler);
}

void Application::unregisterHandlers()
{
    for (const auto& pair : m_handlers)
        removeHandler(pair.first);
    m_handlers.clear();
}

} // namespace Tev::Link::Framework

/*
 * Fills the module's pairs and lets the base class publish them. The handler pointers are copied
 * here, so they must be set before init runs.
 */
#include "livelink/FrameworkExport.h"

#include "link/SorbexLink.h"

namespace Tev::Link::Framework {

void Export::registerHandlers()
{
    m_handlers.emplace_back(MessageIds::LoadArchive, loadHandler);
    m_handlers.emplace_back(MessageIds::UpdateArchive, updateHandler);
    Application::registerHandlers();
}

bool Export::sendLoadArchive(std::uint32_t context, const std::string& text)
{
    return sorbex_link_write_message(context, MessageIds::LoadArchive.words(), text.c_str()) == 0;
}

} // namespace Tev::Link::Framework

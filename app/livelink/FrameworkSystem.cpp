/*
 * Pairs the two connection notices with the handlers set beforehand, then has the base class
 * publish them.
 */
#include "livelink/FrameworkSystem.h"

namespace Tev::Link::Framework {

void System::registerHandlers()
{
    m_handlers.emplace_back(MessageIds::ConnectionEstablished, connectionEstablishedHandler);
    m_handlers.emplace_back(MessageIds::ConnectionClosed, connectionClosedHandler);
    Application::registerHandlers();
}

} // namespace Tev::Link::Framework

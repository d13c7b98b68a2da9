/*
 * Finds or attaches the listener that ties a cooked assembly record to a graph object.
 */
#include "vgrdatacontrol/reading/CompiledGraphListener.h"

namespace Tev::VGRDataControl {

CompiledGraphListener::~CompiledGraphListener()
{
    m_assembly.reset();
    m_object.reset();
}

CompiledGraphListener* CompiledGraphListener::find(const Tev::Data::BaseObject& object)
{
    for (const Tev::Data::BaseObject::ListenerEntry& entry : object.listenerEntries()) {
        // The first match wins, so a second listener of this type would go unnoticed; fromObject()
        // therefore searches before it attaches one.
        if (auto* listener = dynamic_cast<CompiledGraphListener*>(entry.listener.get()))
            return listener;
    }
    return nullptr;
}

CompiledGraphListener* CompiledGraphListener::fromObject(Tev::Data::BaseObject& object)
{
    if (CompiledGraphListener* existing = find(object))
        return existing;
    auto* listener = new CompiledGraphListener(&object); // owned by the object from here on
    object.addListener(listener);
    return listener;
}

} // namespace Tev::VGRDataControl

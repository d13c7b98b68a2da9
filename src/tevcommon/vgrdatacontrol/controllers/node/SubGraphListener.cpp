/*
 * Finds an object's listener of this type by scanning its listener entries, or attaches a new one,
 * so repeated getOrCreate calls return the same listener and its slots share one signal.
 */
#include "vgrdatacontrol/controllers/node/SubGraphListener.h"

namespace Tev::VGRDataControl {

SubGraphListener* SubGraphListener::find(const Tev::Data::BaseObject& object)
{
    for (const Tev::Data::BaseObject::ListenerEntry& entry : object.listenerEntries()) {
        if (auto* listener = dynamic_cast<SubGraphListener*>(entry.listener.get()))
            return listener;
    }
    return nullptr;
}

SubGraphListener& SubGraphListener::getOrCreate(Tev::Data::BaseObject& object)
{
    // Searching first keeps a second listener from being added.
    if (SubGraphListener* existing = find(object))
        return *existing;
    auto* listener = new SubGraphListener; // owned by the object from here on
    object.addListener(listener);
    return *listener;
}

} // namespace Tev::VGRDataControl

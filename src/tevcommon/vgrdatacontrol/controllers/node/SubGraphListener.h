// The hook on a node that announces a change of the graph or function it
// references. Hears no content messages; owned by the object it is
// registered on, at most one per object. Main thread only.
#pragma once

#include "data/tree/BaseObject.h"
#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"

#include <boost/signals2/signal.hpp>

#include <QtGlobal>

namespace Tev::VGRDataControl {

struct SubGraphChangeDesc {
    quint64 reserved = 0;
    Tev::Data::SecuredPtr<Tev::Data::BaseObject> node;
};

class SubGraphListener : public Tev::Data::ListenerDeaf {
public:
    static SubGraphListener* find(const Tev::Data::BaseObject& object);
    static SubGraphListener& getOrCreate(Tev::Data::BaseObject& object);

    boost::signals2::signal<void(const SubGraphChangeDesc&)> changed;
};

} // namespace Tev::VGRDataControl

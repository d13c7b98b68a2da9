// Makes an enabled graph root hold a root output record for every graph
// output: missing records are appended when the root is switched to enabled
// (in that same modification) and only reported when a graph enters the
// document tree. One process-wide instance serves every graph. Main thread
// only.
#pragma once

#include "data/listeners/Listener.h"
#include "data/modifications/ModificationContext.h"

namespace Tev::VGRData::Content {
class Root;
}

namespace Tev::VGRDataControl::Behavior {

class SyncGraphRootOutput : public Tev::Data::ListenerBridge<1, Tev::Data::DataMessage::ValueChanged> {
public:
    SyncGraphRootOutput();

    static SyncGraphRootOutput& instance();
    static bool accepts(const Tev::Data::BaseObject* object);
    static void attachTo(SyncGraphRootOutput& behaviour, Tev::Data::BaseObject* object);

    void attach(Tev::Data::BaseObject* graph);
    void onDisabledChanged(const Tev::Data::DataMessage& message);
    void sync(Tev::VGRData::Content::Root& root, Tev::Data::ModificationContext* context);
};

} // namespace Tev::VGRDataControl::Behavior

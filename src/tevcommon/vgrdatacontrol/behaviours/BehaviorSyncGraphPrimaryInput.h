// Keeps a graph's "primaryInput" naming one of its image inputs: corrected
// inside every modification that changes the inputs or the value, only
// reported when a graph enters the document tree. One process-wide instance
// serves every graph. Main thread only.
#pragma once

#include "data/listeners/Listener.h"
#include "data/modifications/ModificationContext.h"

namespace Tev::VGRData::Content {
class Graph;
}

namespace Tev::VGRDataControl::Behavior {

class SyncGraphPrimaryInput : public Tev::Data::ListenerBridge<1, Tev::Data::DataMessage::ValueChanged> {
public:
    SyncGraphPrimaryInput();

    static SyncGraphPrimaryInput& instance();
    static bool accepts(const Tev::Data::BaseObject* object);
    static void attachTo(SyncGraphPrimaryInput& behaviour, Tev::Data::BaseObject* object);

    void attach(Tev::Data::BaseObject* graph);
    void onPrimaryInputChanged(const Tev::Data::DataMessage& message);
    void onInputsChanged(const Tev::Data::DataMessage& message);
    void sync(Tev::VGRData::Content::Graph& graph, Tev::Data::ModificationContext* context);
    static bool setPrimaryInput(Tev::VGRData::Content::Graph& graph, Tev::Data::ModificationContext& context,
                                unsigned int uid);

private:
    void syncParentOf(const Tev::Data::DataMessage& message);

    Tev::Data::ListenerBridge<1, Tev::Data::DataMessage::Inserted | Tev::Data::DataMessage::Removed |
                                     Tev::Data::DataMessage::Moved>
        inputsBridge;
};

} // namespace Tev::VGRDataControl::Behavior

// Follows a rename of a graph or function input into the references that
// name it by identifier, inside the modification that renamed it: the getter
// data of the declaring graph or function for numeric and boolean inputs,
// the connections feeding the input on every instance node of its graph for
// connectable inputs. One behaviour per input. Main thread only.
#pragma once

#include "data/listeners/Listener.h"
#include "data/modifications/ModificationContext.h"
#include "data/SecuredObject.h"

#include <string>

namespace Tev::VGRData::Content {
class Graph;
}

namespace Tev::VGRDataControl::Behavior {

class PropagateVariableInputIdentifier {
public:
    PropagateVariableInputIdentifier();

    static bool accepts(const Tev::Data::BaseObject* object);
    void attach(Tev::Data::BaseObject* object, Tev::Data::ModificationContext* context);
    void onIdentifierMessage(const Tev::Data::DataMessage& message);

private:
    Tev::Data::ListenerBridge<1, Tev::Data::DataMessage::ValueChanged | Tev::Data::DataMessage::Detached> bridge;
    std::string lastIdentifier;
    // The graph or function that declares the input.
    Tev::Data::SecuredPtr<Tev::Data::BaseObject> inputOwner;
};

class PropagateImageInputIdentifier {
public:
    struct Rename {
        std::string newIdentifier;
        std::string oldIdentifier;
        Tev::VGRData::Content::Graph* graph = nullptr;
    };

    PropagateImageInputIdentifier();

    static bool accepts(const Tev::Data::BaseObject* object);
    void attach(Tev::Data::BaseObject* object, Tev::Data::ModificationContext* context);
    void onIdentifierChanged(const Tev::Data::DataMessage& message);
    static bool renameConnections(Tev::Data::BaseObject& root, Tev::Data::ModificationContext& context,
                                  const Rename& rename);

private:
    Tev::Data::ListenerBridge<1, Tev::Data::DataMessage::ValueChanged> bridge;
    std::string lastIdentifier;
};

} // namespace Tev::VGRDataControl::Behavior

// Keeps a function's result type equal to the output type of its graph's
// root node, inside the modification that changed the root node or its
// type; when attached it only reports a mismatch. One behaviour per function
// whose value is a function graph. Main thread only.
#pragma once

#include "data/listeners/Listener.h"
#include "data/modifications/ModificationContext.h"

#include <memory>

namespace Tev::VGRData::Content {
class FuncGraph;
class Function;
} // namespace Tev::VGRData::Content

namespace Tev::VGRDataControl::Behavior {

class SyncFunctionType {
public:
    // Written when there is no type to take.
    static constexpr unsigned int noRootNodeType = 0x10000;
    static constexpr unsigned int unknownRootNodeType = 0;

    SyncFunctionType();
    ~SyncFunctionType();
    SyncFunctionType(const SyncFunctionType&) = delete;
    SyncFunctionType& operator=(const SyncFunctionType&) = delete;

    static bool accepts(const Tev::Data::BaseObject* object);
    void attach(Tev::Data::BaseObject* object, Tev::Data::ModificationContext* context);
    void synchronise(Tev::VGRData::Content::FuncGraph& graph, Tev::VGRData::Content::Function& function,
                     Tev::Data::ModificationContext* context, bool replaying = false);
    void onRootNodeChanged(const Tev::Data::DataMessage& message);
    void onRootNodeTypeChanged(const Tev::Data::DataMessage& message);

private:
    using TypeBridge = Tev::Data::ListenerBridge<1, Tev::Data::DataMessage::ValueChanged>;

    TypeBridge rootListener;
    std::unique_ptr<TypeBridge> rootNodeTypeListener;
};

} // namespace Tev::VGRDataControl::Behavior

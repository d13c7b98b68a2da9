// Removes the connections of a function instance node on an input that the
// instanced function lost, inside the modification that removed the input.
// One behaviour per instance node; the node's URL is read once, when the
// behaviour attaches. Main thread only.
#pragma once

#include "data/listeners/Listener.h"
#include "data/modifications/ModificationContext.h"
#include "data/SecuredObject.h"

#include <list>
#include <string>

namespace Tev::VGRData::Content {
class FuncNode;
class Function;
} // namespace Tev::VGRData::Content

namespace Tev::VGRDataControl::Behavior {

class SyncFunctionInstance {
public:
    SyncFunctionInstance();
    ~SyncFunctionInstance();
    SyncFunctionInstance(const SyncFunctionInstance&) = delete;
    SyncFunctionInstance& operator=(const SyncFunctionInstance&) = delete;

    static bool accepts(const Tev::Data::BaseObject* object);
    void attach(Tev::Data::BaseObject* object, Tev::Data::ModificationContext* context);
    void onInputsChanged(const Tev::Data::DataMessage& message);

    Tev::VGRData::Content::Function* function() const { return m_function.get(); }
    const std::list<std::string>& inputIdentifiers() const { return m_inputIdentifiers; }

private:
    Tev::Data::SecuredPtr<Tev::VGRData::Content::FuncNode> m_node;
    Tev::Data::SecuredPtr<Tev::VGRData::Content::Function> m_function;
    // As recorded when each input arrived: a later rename is not followed.
    std::list<std::string> m_inputIdentifiers;
    // Moves too, so that the identifiers keep the inputs' order.
    Tev::Data::ListenerBridge<1, Tev::Data::DataMessage::Inserted | Tev::Data::DataMessage::Removed |
                                     Tev::Data::DataMessage::Moved>
        m_inputsListener;
};

} // namespace Tev::VGRDataControl::Behavior

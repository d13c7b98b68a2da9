// The controller of a value processor node: its output has the type of its
// function's root node, followed through the function parameter, the
// graph's root and the root node's type inside the modification that
// changes any of them, and kept in the output's comptype. Main thread only.
#pragma once

#include "data/tree/Attribute.h"
#include "data/listeners/Listener.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdatacontrol/controllers/node/CompFilterNodeController.h"

#include <memory>

namespace Tev::VGRDataControl {

class CompFilterValueProcessorNodeController;

// Keeps a value processor's comptype equal to the type of its function's
// root node (or of the package function that root node calls).
class FunctionOutputWatcher {
public:
    explicit FunctionOutputWatcher(CompFilterValueProcessorNodeController* owner);
    ~FunctionOutputWatcher();
    FunctionOutputWatcher(const FunctionOutputWatcher&) = delete;
    FunctionOutputWatcher& operator=(const FunctionOutputWatcher&) = delete;

    Tev::Data::Attribute<unsigned int>* watchedType() const { return m_watchedType.get(); }

private:
    void track(Tev::Data::ModificationContext* context);
    void copyType(Tev::Data::Attribute<unsigned int>* target, Tev::Data::ModificationContext& context);
    Tev::Data::Attribute<unsigned int>* findTarget() const;

    CompFilterValueProcessorNodeController* m_owner;
    Tev::Data::ListenerBridge<5, 2> m_typeBridge;
    Tev::Data::ListenerBridge<5, 1> m_parametersBridge;
    Tev::Data::SecuredPtr<Tev::Data::Attribute<unsigned int>> m_watchedType;
    Tev::Data::SecuredPtr<Tev::VGRData::Content::FilterParamsList> m_parameters;
};

class CompFilterValueProcessorNodeController : public CompFilterNodeController {
public:
    CompFilterValueProcessorNodeController(const CompNodeBox& node, CompGraphController* graphController);
    ~CompFilterValueProcessorNodeController() override;

    // The function's type, not the description's set of value types.
    ConnectorType declaredOutputType(const std::string& outputIdentifier) const override;
    bool isVariantInput(const std::string& identifier) const override;

    const FunctionOutputWatcher* watcher() const { return m_watcher.get(); }

private:
    std::unique_ptr<FunctionOutputWatcher> m_watcher;
};

} // namespace Tev::VGRDataControl

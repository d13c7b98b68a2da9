// The controller of a passthrough "Dot" node: every connector takes the
// type that arrives on its input, kept in the output's comptype, and passes
// it on downstream inside the same modification. Main thread only.
#pragma once

#include "vgrdatacontrol/controllers/node/CompFilterNodeController.h"

namespace Tev::VGRDataControl {

class CompFilterPassthroughNodeController : public CompFilterNodeController {
public:
    CompFilterPassthroughNodeController(const CompNodeBox& node, CompGraphController* graphController);
    ~CompFilterPassthroughNodeController() override;

    // The node's current type, for any identifier.
    ConnectorType inputType(const std::string& inputIdentifier) const override;
    ConnectorType outputType(const std::string& outputIdentifier) const override;
    bool isVariantInput(const std::string& identifier) const override;
    bool isVariantDriver(const std::string& identifier) const override;
    void onInputConnected(const ConnectorType& sourceType, InputConnectorController* input,
                          Tev::Data::ModificationContext* context) override;
};

} // namespace Tev::VGRDataControl

// The controller of one step of an FX-map graph: its connectors come from
// the FX-map filter's description of the step kind and all carry the one
// FX-map link type; its texts are those of the step kind. Created and
// deleted by the FX-map graph controller; main thread.
#pragma once

#include "vgrdata/content/FxMap.h"
#include "vgrdata/library/ParametersSet.h"
#include "vgrdatacontrol/controllers/node/BaseNodeController.h"

namespace Tev::VGRDataControl {

class FxMapDataController;

class FxMapNodeController : public BaseNodeController {
public:
    using FxMapNodeBox = Tev::Data::SecuredPtr<Tev::VGRData::Content::FxMapNode>;
    // The connector type of every FX-map link.
    static constexpr int kLinkType = 4096;

    FxMapNodeController(const FxMapNodeBox& node, GraphController* graphController);
    ~FxMapNodeController() override;

    ConnectorType declaredInputType(const std::string& inputIdentifier) const override;
    ConnectorType declaredOutputType(const std::string& outputIdentifier) const override;
    ConnectorType inputType(const std::string& inputIdentifier) const override;
    ConnectorType outputType(const std::string& outputIdentifier) const override;
    QString label() const override;
    // The step kind's help.
    QString description() const override;
    std::uint32_t uid() const override;
    Tev::Data::SecuredPtr<ConnectionList> connectionList() const override;

    // Null when the node is not inside an FX-map graph.
    FxMapDataController* dataController() const;
    QString parameterSetIdentifier() const;
    bool isRoot() const;
    const FxMapNodeBox& node() const { return m_fxMapNode; }

private:
    Tev::VGRData::Desc::ParametersSetSPtr parametersSet() const;

    FxMapNodeBox m_fxMapNode;
    std::uint32_t m_uid = 0;
};

} // namespace Tev::VGRDataControl

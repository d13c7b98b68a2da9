// The controller of an output node of a compositing graph: its one input
// takes any image or value type, its texts come from the graph output the
// node names, and the type a connection brings in becomes that output's
// channel type inside the same undoable step. A node whose graph output is
// gone answers as a ghost. Main thread only.
#pragma once

#include "data/modifications/ModificationContext.h"
#include "vgrdata/content/Graph.h"
#include "vgrdatacontrol/controllers/node/CompNodeController.h"

namespace Tev::VGRDataControl {

class OutputController;
class UsagesController;

// The identifier of the input of a graph output node.
const std::string& inputNodeOutputIdentifier();

class CompOutputNodeController : public CompNodeController {
public:
    CompOutputNodeController(const CompNodeBox& node, CompGraphController* graphController);
    ~CompOutputNodeController() override;

    ConnectorType declaredInputType(const std::string& inputIdentifier) const override;
    ConnectorType inputType(const std::string& inputIdentifier) const override;
    bool isVariantInput(const std::string& inputIdentifier) const override;
    std::string outputIdentifier(std::uint32_t outputUid) const override;
    QString identifier() const override;
    QString label() const override;
    QString description() const override;
    ConnectorType currentVariantType() const override;
    void onInputConnected(const ConnectorType& sourceType, InputConnectorController* input,
                          Tev::Data::ModificationContext* context) override;
    void setCurrentVariantType(const ConnectorType& type, Tev::Data::ModificationContext* context) override;
    bool isPrimaryInput(const std::string& inputIdentifier) const override;

    std::uint32_t outputUid() const;
    OutputController* graphOutputController() const;
    UsagesController* usagesController() const;
    Tev::Data::SecuredPtr<Tev::VGRData::Content::GraphOutput> graphOutput() const;

    static bool isOutputNode(const Tev::Data::BaseObject* object);
    // Sets the output's channel type inside a running modification.
    static void setChannelsInContext(Tev::VGRData::Content::GraphOutput& output,
                                     Tev::Data::ModificationContext& context, unsigned int channels);
};

} // namespace Tev::VGRDataControl

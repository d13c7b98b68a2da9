/*
 * Makes the node transparent to types: whichever connector is asked about, the answer is the
 * single variant stored on the node. A new input connection is first checked against the declared
 * types; its type is then given to the connector and stored as the variant, through the caller's
 * modification context, so later type queries return it.
 */
#include "vgrdatacontrol/controllers/node/CompFilterPassthroughNodeController.h"

#include "vgrdatacontrol/VGRDataControlLogger.h"

namespace Tev::VGRDataControl {

CompFilterPassthroughNodeController::CompFilterPassthroughNodeController(const CompNodeBox& node,
                                                                         CompGraphController* graphController)
    : CompFilterNodeController(node, graphController)
{
}

CompFilterPassthroughNodeController::~CompFilterPassthroughNodeController() = default;

ConnectorType CompFilterPassthroughNodeController::inputType(const std::string&) const
{
    return currentVariantType();
}

ConnectorType CompFilterPassthroughNodeController::outputType(const std::string&) const
{
    return currentVariantType();
}

bool CompFilterPassthroughNodeController::isVariantInput(const std::string&) const
{
    return true;
}

bool CompFilterPassthroughNodeController::isVariantDriver(const std::string&) const
{
    return true;
}

void CompFilterPassthroughNodeController::onInputConnected(const ConnectorType& sourceType,
                                                           InputConnectorController* input,
                                                           Tev::Data::ModificationContext* context)
{
    if (!input)
        return;
    const ConnectorType declared = declaredInputType(input->identifier());
    // The masks only have to overlap: declared 3 against source 1 shares bit 1 and passes. Without
    // a common bit the connector and the variant keep the type they had.
    if ((declared.types & sourceType.types) == 0) {
        logger().error("CompFilterPassthroughNodeController")
            << "The passthrough node should accept every possible type. "
               "(src/tevcommon/vgrdatacontrol/src/compfilterpassthroughnodecontroller:"
            << __LINE__ << ")";
        return;
    }
    input->setType(sourceType);
    setCurrentVariantType(sourceType, context);
}

} // namespace Tev::VGRDataControl

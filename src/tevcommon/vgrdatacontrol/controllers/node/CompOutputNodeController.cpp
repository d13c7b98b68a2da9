/*
 * Answers for a graph output node by looking its data up afresh on each call: the node's
 * implementation gives a uid, and the graph controller turns that uid into the output's texts,
 * usages and channels. A missing step yields a fallback such as null, an empty text or the ghost
 * label. Data flows the other way when a connection arrives: the source type goes to the input
 * connector, then through the caller's modification context into the channels of the graph output.
 */
#include "vgrdatacontrol/controllers/node/CompOutputNodeController.h"

#include "vgrdatacontrol/controllers/graph/CompGraphController.h"
#include "vgrdatacontrol/controllers/interface/OutputController.h"
#include "vgrdatacontrol/controllers/parameter/ParameterControllerList.h"

#include <QCoreApplication>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;

namespace {

const char* const kFilters = "Tev::VGRData::Desc::Filters";
// Sum of the ConnectorType bits from Color (1) to Float4 (2048). Bit 8 has no enumerator and stays
// out, and so does String (0x4000).
constexpr int kImageAndValueTypes = 4087;

} // namespace

const std::string& inputNodeOutputIdentifier()
{
    static const std::string identifier("inputNodeOutput");
    return identifier;
}

CompOutputNodeController::CompOutputNodeController(const CompNodeBox& node, CompGraphController* graphController)
    : CompNodeController(node, graphController)
{
    // An output node has no parameters: its list watches nothing.
    setParametersController(std::make_unique<ParameterControllerList>(ParameterControllerList::OwnerBox(),
                                                                      ParameterControllerList::Sets(), false));
    // Starts with an unfixed type, so its type() asks inputType() of this node until
    // onInputConnected() stores a fixed one.
    auto* input = new InputConnectorController(this, inputNodeOutputIdentifier());
    input->setLabel(QCoreApplication::translate(kFilters, "Input"));
    input->setDescription(QCoreApplication::translate(kFilters, "Input connector"));
    input->setProperty(QStringLiteral("isPrimaryInput"), true);
    // Inserted last, so whatever reacts to the insertion finds the label, description and property
    // already in place.
    insertInputConnector(input, ~std::uint64_t(0));
}

CompOutputNodeController::~CompOutputNodeController() = default;

// The range of types the input may take, whereas inputType() gives the one the graph output has
// now. onInputConnected() tests sources against this mask.
ConnectorType CompOutputNodeController::declaredInputType(const std::string&) const
{
    return ConnectorType{ConnectorType::Fixed, kImageAndValueTypes, {}};
}

ConnectorType CompOutputNodeController::inputType(const std::string&) const
{
    return currentVariantType();
}

bool CompOutputNodeController::isVariantInput(const std::string&) const
{
    return true;
}

std::string CompOutputNodeController::outputIdentifier(std::uint32_t) const
{
    return std::string();
}

bool CompOutputNodeController::isPrimaryInput(const std::string&) const
{
    return true;
}

// Yields 0 when the node is gone or its implementation is not an output bridge. The lookups below
// pass that 0 on to the graph controller without a check of their own.
std::uint32_t CompOutputNodeController::outputUid() const
{
    Content::CompNode* compNode = node().get();
    const auto* bridge =
        compNode ? dynamic_cast<const Content::CompOutputBridge*>(compNode->compImplementation.held()) : nullptr;
    return bridge ? bridge->output.value() : 0;
}

OutputController* CompOutputNodeController::graphOutputController() const
{
    CompGraphController* graph = compGraphController();
    return graph ? graph->getGraphOutputController(outputUid()) : nullptr;
}

UsagesController* CompOutputNodeController::usagesController() const
{
    OutputController* output = graphOutputController();
    return output ? output->usagesController() : nullptr;
}

Tev::Data::SecuredPtr<Content::GraphOutput> CompOutputNodeController::graphOutput() const
{
    CompGraphController* graph = compGraphController();
    return graph ? graph->graphOutputByUid(outputUid()) : Tev::Data::SecuredPtr<Content::GraphOutput>();
}

QString CompOutputNodeController::identifier() const
{
    if (OutputController* output = graphOutputController())
        return output->identifier();
    return QCoreApplication::translate(kFilters, "Ghost Output");
}

QString CompOutputNodeController::label() const
{
    OutputController* output = graphOutputController();
    return output ? output->label() : QString();
}

// A lost graph output and an empty description are different cases: the first reports the loss,
// the second falls back to the general help text.
QString CompOutputNodeController::description() const
{
    OutputController* output = graphOutputController();
    if (!output)
        return QCoreApplication::translate(kFilters, "This output node has lost its data");
    const QString text = output->description();
    if (!text.isEmpty())
        return text;
    return QCoreApplication::translate(kFilters,
                                       "The <b>Output</b> node represents a color or grayscale output for the graph");
}

// The channel value of the graph output is itself a ConnectorType mask: 2 reads back as Grayscale.
// Without a graph controller the result is a fixed type with an empty mask.
ConnectorType CompOutputNodeController::currentVariantType() const
{
    CompGraphController* graph = compGraphController();
    const unsigned int channels = graph ? graph->graphOutputChannels(outputUid()) : 0;
    return ConnectorType{ConnectorType::Fixed, int(channels), {}};
}

void CompOutputNodeController::onInputConnected(const ConnectorType& sourceType, InputConnectorController* input,
                                                Tev::Data::ModificationContext* context)
{
    // One shared bit is enough. Grayscale gives 2 & 4087 = 2 and passes; String gives 0x4000 &
    // 4087 = 0, which leaves both connector and graph output untouched.
    if (!input || (declaredInputType(input->identifier()).types & sourceType.types) == 0)
        return;
    // A fixed type stored here takes precedence in the connector's type() over what inputType()
    // would answer.
    input->setType(sourceType);
    setCurrentVariantType(sourceType, context);
}

void CompOutputNodeController::setCurrentVariantType(const ConnectorType& type,
                                                     Tev::Data::ModificationContext* context)
{
    // The comparison covers kind, mask and type name. With channels at 2, a fixed, unnamed
    // Grayscale returns here and records no modification.
    if (type == currentVariantType())
        return;
    // A fixed type with an empty mask names no type, and writing it would wipe the channels.
    if (type.kind == ConnectorType::Fixed && type.types == 0)
        return;
    Content::GraphOutput* output = graphOutput().get();
    if (!output || !context)
        return;
    setChannelsInContext(*output, *context, unsigned(type.types));
}

bool CompOutputNodeController::isOutputNode(const Tev::Data::BaseObject* object)
{
    // The cast of a null object gives null, so null is answered with false.
    const auto* node = dynamic_cast<const Content::CompNode*>(object);
    return node && dynamic_cast<const Content::CompOutputBridge*>(node->compImplementation.held());
}

void CompOutputNodeController::setChannelsInContext(Content::GraphOutput& output,
                                                    Tev::Data::ModificationContext& context, unsigned int channels)
{
    output.channels.setValue(context, channels);
}

} // namespace Tev::VGRDataControl

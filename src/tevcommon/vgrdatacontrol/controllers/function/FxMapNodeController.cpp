/*
 * Builds a step's connectors once, at construction, from the parameters set that the FX-map
 * filter's description holds for the step's type, and reads its texts from that same set on each
 * call. The set is looked up anew through the description accessor every time, so the callers here
 * cope with a null set. Questions about the data record and the root are answered by climbing from
 * the content node to the graph that holds it.
 */
#include "vgrdatacontrol/controllers/function/FxMapNodeController.h"

#include "vgrdatacontrol/component/DataDescAccessor.h"
#include "vgrdatacontrol/controllers/function/FxMapDataController.h"
#include "vgrdatacontrol/controllers/function/FxMapGraphController.h"

#include <QCoreApplication>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
namespace Desc = Tev::VGRData::Desc;

namespace {

const char* const kFilters = "Tev::VGRData::Desc::Filters";
constexpr int32_t kFxMapFilterType = 5;

QString translated(const QString& text)
{
    return QCoreApplication::translate(kFilters, text.toUtf8().constData());
}

ConnectorType linkType()
{
    return ConnectorType{ConnectorType::Fixed, FxMapNodeController::kLinkType, {}};
}

// The climb starts at the parent, so the object itself is not considered. A null object, or one
// with no FX-map graph above it, gives null.
Content::FxMapGraph* graphAbove(Tev::Data::BaseObject* object)
{
    for (Tev::Data::BaseObject* current = object ? object->parent() : nullptr; current; current = current->parent()) {
        if (auto* graph = dynamic_cast<Content::FxMapGraph*>(current))
            return graph;
    }
    return nullptr;
}

} // namespace

// A null node is accepted: the layout box is then null, the uid is 0, and parametersSet() finds
// nothing, so the controller ends up with its output and no inputs.
FxMapNodeController::FxMapNodeController(const FxMapNodeBox& node, GraphController* graphController)
    : BaseNodeController(graphController, NodeBox(node.get()),
                         LayoutBox(node ? &node.get()->layout : nullptr)),
      m_fxMapNode(node), m_uid(node ? node.get()->uid.value() : 0u)
{
    setNodeUid(m_uid);
    auto* output = new OutputConnectorController(this, 0);
    output->setIdentifier(uniqueFilterOutputIdentifier());
    output->setLabel(QCoreApplication::translate(kFilters, "Input"));
    output->setDescription(QCoreApplication::translate(kFilters, "Input"));
    insertOutputConnector(output, ~std::uint64_t(0));

    if (const Desc::ParametersSetSPtr set = parametersSet()) {
        for (const auto& parameter : set->parameters()) {
            // Only parameters of the link type, 4096, become inputs; a parameter of another type
            // gets no connector.
            if (parameter->type != uint32_t(kLinkType))
                continue;
            auto* input = new InputConnectorController(this, parameter->identifier.toStdString());
            input->setType(linkType());
            // The texts are translated here once and stored in the connector, unlike label() and
            // description(), which translate again at each call.
            input->setLabel(translated(parameter->label));
            input->setDescription(translated(parameter->description));
            insertInputConnector(input, ~std::uint64_t(0));
        }
    }
}

FxMapNodeController::~FxMapNodeController()
{
    m_fxMapNode.reset();
}

// The node's type string is the identifier of its set inside the FX-map filter's description. Each
// link of the chain may be missing (node, accessor, filter descriptions, FX-map filter, set), and
// the result is then null.
Desc::ParametersSetSPtr FxMapNodeController::parametersSet() const
{
    const Content::FxMapNode* node = m_fxMapNode.get();
    DataDescAccessor* accessor = DataDescAccessor::instance();
    Desc::Filters* filters = accessor ? accessor->filters() : nullptr;
    const Desc::FilterSPtr fxMap = filters ? filters->findByType(kFxMapFilterType) : nullptr;
    return node && fxMap ? fxMap->findParametersSet(QString::fromStdString(node->type.value())) : nullptr;
}

ConnectorType FxMapNodeController::declaredInputType(const std::string&) const
{
    return linkType();
}

ConnectorType FxMapNodeController::declaredOutputType(const std::string&) const
{
    return linkType();
}

ConnectorType FxMapNodeController::inputType(const std::string&) const
{
    return linkType();
}

ConnectorType FxMapNodeController::outputType(const std::string&) const
{
    return linkType();
}

QString FxMapNodeController::label() const
{
    const Desc::ParametersSetSPtr set = parametersSet();
    return translated(set ? set->label() : QString());
}

QString FxMapNodeController::description() const
{
    const Desc::ParametersSetSPtr set = parametersSet();
    return translated(set ? set->description() : QString());
}

std::uint32_t FxMapNodeController::uid() const
{
    return m_uid;
}

Tev::Data::SecuredPtr<NodeController::ConnectionList> FxMapNodeController::connectionList() const
{
    Content::FxMapNode* node = m_fxMapNode.get();
    return Tev::Data::SecuredPtr<ConnectionList>(node ? &node->connections : nullptr);
}

FxMapDataController* FxMapNodeController::dataController() const
{
    Content::FxMapNode* node = m_fxMapNode.get();
    Content::FxMapGraph* graph = graphAbove(node);
    // A graph is found only for a non-null node, which is why the node's data uid is read below
    // without a test of its own.
    FxMapGraphController* controller = graph ? FxMapGraphController::fromGraph(*graph) : nullptr;
    return controller ? controller->dataController(node->data.value()) : nullptr;
}

QString FxMapNodeController::parameterSetIdentifier() const
{
    const Desc::ParametersSetSPtr set = parametersSet();
    return set ? set->identifier() : QString();
}

bool FxMapNodeController::isRoot() const
{
    Content::FxMapNode* node = m_fxMapNode.get();
    Content::FxMapGraph* graph = graphAbove(node);
    // The same holds here: a null node yields no graph, and the comparison of uids is not reached.
    return graph && graph->rootnode.value() == node->uid.value();
}

} // namespace Tev::VGRDataControl

/*
 * Presents one entry of the graph's interface as a node with a single output. The node stores only
 * the entry's uid and looks the entry up anew for each question, so type and texts are read from
 * the entry as it is now. When the lookup fails, each getter has its own fallback. Signals of the
 * entry found at construction invalidate this node and its downstream nodes.
 */
#include "vgrdatacontrol/controllers/node/CompInputNodeController.h"

#include "vgrdata/library/ParametersSet.h"
#include "vgrdatacontrol/controllers/graph/CompGraphController.h"
#include "vgrdatacontrol/component/DataDescAccessor.h"
#include "vgrdatacontrol/controllers/interface/EntryInputController.h"
#include "vgrdatacontrol/controllers/interface/InputsController.h"
#include "vgrdatacontrol/controllers/parameter/ParameterControllerList.h"

#include <QCoreApplication>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
namespace Desc = Tev::VGRData::Desc;

namespace {

const char* const kFilters = "Tev::VGRData::Desc::Filters";

// The common and the input-specific parameter sets, built once.
// The sets of the description accessor; none once it is shut down.
Desc::ParametersSetSPtr commonSet()
{
    DataDescAccessor* accessor = DataDescAccessor::instance();
    return accessor ? accessor->commonParameters() : Desc::ParametersSetSPtr();
}

Desc::ParametersSetSPtr inputSet()
{
    DataDescAccessor* accessor = DataDescAccessor::instance();
    return accessor ? accessor->imageInputParameters() : Desc::ParametersSetSPtr();
}

} // namespace

CompInputNodeController::CompInputNodeController(const CompNodeBox& node, CompGraphController* graphController)
    : CompNodeController(node, graphController)
{
    // The common set comes before the input set, the same order in which parameterDescription()
    // searches them.
    const ParameterControllerList::Sets sets{commonSet(), inputSet()};
    setParametersController(
        std::make_unique<ParameterControllerList>(ParameterControllerList::OwnerBox(implementation()), sets, false),
        sets);
    // The connector carries the entry's uid, while its identifier is the fixed one that
    // outputIdentifier() returns for any uid.
    auto* output = new OutputConnectorController(this, entryUid());
    output->setIdentifier(uniqueFilterOutputIdentifier());
    output->setLabel(QCoreApplication::translate(kFilters, "Output"));
    output->setDescription(QCoreApplication::translate(kFilters, "Output Connector"));
    insertOutputConnector(output, ~std::uint64_t(0));

    if (EntryInputController* entry = entryController()) {
        m_entryConnections.emplace_back(entry->typeChanged.connect([this] { invalidateWithDownstream(); }));
        m_entryConnections.emplace_back(entry->defaultValueChanged.connect([this] { invalidateWithDownstream(); }));
    }
}

CompInputNodeController::~CompInputNodeController()
{
    // Scoped connections disconnect when destroyed, so the entry's signals can't reach the
    // captured this afterwards.
    m_entryConnections.clear();
}

std::uint32_t CompInputNodeController::entryUid() const
{
    // An implementation that isn't an input bridge gives uid 0.
    const auto* bridge = dynamic_cast<const Content::CompInputBridge*>(implementation());
    return bridge ? bridge->entry.value() : 0;
}

EntryInputController* CompInputNodeController::entryController() const
{
    // The entry is searched only for an attached node. The cast also turns an entry of another
    // controller class into null, so callers treat it like a missing one.
    Content::CompNode* compNode = node().get();
    if (!compNode || !compNode->isAttachedToRoot())
        return nullptr;
    CompGraphController* graph = compGraphController();
    InputsController* inputs = graph ? graph->inputsController() : nullptr;
    return inputs ? dynamic_cast<EntryInputController*>(inputs->findEntryByUid(entryUid())) : nullptr;
}

UsagesController* CompInputNodeController::entryUsagesController() const
{
    EntryInputController* entry = entryController();
    return entry ? entry->usagesController() : nullptr;
}

bool CompInputNodeController::isPrimaryInput() const
{
    EntryInputController* entry = entryController();
    CompGraphController* graph = compGraphController();
    // The entry must exist before it is compared; otherwise a ghost in a graph without a primary
    // input would match null with null.
    return entry && graph && graph->primaryInputController() == entry;
}

bool CompInputNodeController::isPrimaryInput(const std::string&) const
{
    // The constructor gives the node an output connector only, so no identifier names a primary
    // input here.
    return false;
}

ConnectorType CompInputNodeController::declaredOutputType(const std::string&) const
{
    EntryInputController* entry = entryController();
    // The type is read live from the entry; a ghost answers with the mask 3.
    return ConnectorType{ConnectorType::Fixed, entry ? int(entry->type()) : 3, {}};
}

std::string CompInputNodeController::outputIdentifier(std::uint32_t) const
{
    return uniqueFilterOutputIdentifier();
}

QString CompInputNodeController::identifier() const
{
    EntryInputController* entry = entryController();
    // A ghost shows a translated placeholder here, while label() answers with an empty string.
    return entry ? entry->identifier() : QCoreApplication::translate(kFilters, "Ghost Input");
}

QString CompInputNodeController::label() const
{
    EntryInputController* entry = entryController();
    return entry ? entry->label() : QString();
}

QString CompInputNodeController::description() const
{
    EntryInputController* entry = entryController();
    if (!entry)
        return QCoreApplication::translate(kFilters, "This input node has lost its data");
    // The entry's own text goes first; the generic help appears only when that text is empty.
    const QString text = entry->description();
    if (!text.isEmpty())
        return text;
    return QCoreApplication::translate(kFilters,
                                       "The <b>Input</b> node represents a color or grayscale entry for the graph");
}

const Desc::Parameter* CompInputNodeController::parameterDescription(const std::string& identifier) const
{
    const QString name = QString::fromStdString(identifier);
    // The first set that knows the name wins, so a common parameter hides an input parameter of
    // the same name. A null set is skipped.
    for (const Desc::ParametersSetSPtr& set : {commonSet(), inputSet()}) {
        if (const Desc::Parameter* parameter = set ? set->find(name) : nullptr)
            return parameter;
    }
    return nullptr;
}

} // namespace Tev::VGRDataControl

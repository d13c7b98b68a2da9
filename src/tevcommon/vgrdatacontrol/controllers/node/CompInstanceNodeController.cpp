/*
 * Mirrors the interface of another graph, named by the instance's path, on a single node. A
 * description built from that graph supplies output connectors, parameters and variant answers,
 * while input connectors follow the entries of the graph's inputs controller one by one. Listeners
 * on the graph mostly just set m_refreshPending; updateFromReferencedGraph() consumes the flag and
 * rebuilds description, connectors and parameters in that order. Invalidations pass both ways:
 * from the referenced graph to this node, and into that graph during in-context edition. The graph
 * is resolved from the path at each use, so a missing graph gives ghost answers.
 */
#include "vgrdatacontrol/controllers/node/CompInstanceNodeController.h"

#include "core/components/ComponentsTable.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/controllers/graph/CompGraphController.h"
#include "vgrdatacontrol/controllers/interface/EntryInputController.h"
#include "vgrdatacontrol/utilities/GraphRenderCache.h"
#include "vgrdatacontrol/controllers/interface/InputController.h"
#include "vgrdatacontrol/controllers/interface/InputsController.h"
#include "vgrdatacontrol/catalogue/InstanceDescription.h"
#include "vgrdatacontrol/controllers/interface/OutputController.h"
#include "vgrdatacontrol/packages/PackagesListManager.h"
#include "vgrdatacontrol/controllers/parameter/ParameterControllerList.h"
#include "vgrdatacontrol/packages/PkgUrl.h"
#include "vgrdatacontrol/controllers/node/SubGraphListener.h"

#include <QCoreApplication>

#include <iterator>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
namespace Desc = Tev::VGRData::Desc;

namespace {

// Exact values are compared, not bits: 3 and 2307 stand for a type still to be chosen, while 1 or
// 258 is returned as declared.
bool isVariantMask(int types)
{
    return types == 3 || types == 2307;
}

} // namespace

CompInstanceNodeController::CompInstanceNodeController(const CompNodeBox& node, CompGraphController* graphController)
    : CompNodeController(node, graphController)
{
    Content::CompInstance* instance = compInstance();
    // Without a node or an instance nothing is built or listened to, and m_description stays null,
    // which the methods using it check for.
    if (!node.get() || !instance)
        return;
    // The description comes first because connectors and parameters are read from it. The bridges
    // get their slots before attachToReferencedGraph() registers them, so no message meets a
    // bridge without a slot.
    buildDescription();
    // Changes of the input list, the outputs and the primary input only mark the node; a message
    // of the graph itself runs refresh(). Several marks set before it therefore cost one rebuild.
    m_listBridge.signal.connect([this](const Tev::Data::DataMessage&) { markForRefresh(); });
    m_changeBridge.signal.connect([this](const Tev::Data::DataMessage& message) { refresh(message); });
    m_outputsBridge.signal.connect([this](const Tev::Data::DataMessage&) { m_refreshPending = true; });
    m_primaryInputBridge.signal.connect([this](const Tev::Data::DataMessage&) {
        if (nodeIsLive())
            m_refreshPending = true;
    });
    attachToReferencedGraph();
    synchroniseConnectors();
    resetParameters();
    m_pathBridge.signal.connect([this](const Tev::Data::DataMessage& message) { onPathChanged(message); });
    instance->path.addListener(&m_pathBridge);
    // A path that names nothing yet may resolve once its package is loaded, so each added package
    // triggers another attempt.
    if (const QSharedPointer<PackagesListManager> manager = Tev::Core::firstComponent<PackagesListManager>()) {
        QObject::connect(manager.data(), &PackagesListManager::packageAdded, this,
                         [this](const PackageEntry* entry) { onPackageAdded(entry); });
    }
}

CompInstanceNodeController::~CompInstanceNodeController()
{
    // Signals from the referenced graph are cut first, since their slots work on the entry list
    // that is emptied next.
    m_invalidationConnection.disconnect();
    m_inputsConnections.clear();
    // The connectors still listed go with the node's lists.
    for (const std::unique_ptr<ReferenceInputStruct>& entry : m_inputEntries)
        entry->textConnections.clear();
    m_inputEntries.clear();
    m_watchedInputs.reset();
    // These slots capture this as well, and the bridges may still be registered with the graph and
    // the path at this point.
    m_pathBridge.signal.disconnect_all_slots();
    m_outputsBridge.signal.disconnect_all_slots();
    m_primaryInputBridge.signal.disconnect_all_slots();
    m_listBridge.signal.disconnect_all_slots();
    m_changeBridge.signal.disconnect_all_slots();
}

Content::CompInstance* CompInstanceNodeController::compInstance() const
{
    Content::CompNode* compNode = node().get();
    return compNode ? compNode->compImplementation.compInstance() : nullptr;
}

Tev::Data::SecuredPtr<Content::Graph> CompInstanceNodeController::getReferencedGraph() const
{
    Content::CompNode* compNode = node().get();
    Content::CompInstance* instance = compInstance();
    // The path is resolved from the packages list above the node, so a detached node has no
    // referenced graph.
    if (!compNode || !instance || !compNode->isAttachedToRoot())
        return {};
    const std::string& path = instance->path.value();
    if (path.empty())
        return {};
    auto* packages = Tev::Data::findAncestor<Content::PackagesList>(compNode);
    if (!packages)
        return {};
    const PkgUrl::ObjectRefs found = PkgUrl::resolve(packages, QString::fromStdString(path));
    // Only a single match counts: a path that finds nothing and one that finds several objects
    // both answer null. The cast then rejects an object that isn't a compositing graph.
    if (found.size() != 1)
        return {};
    return dynamic_cast<Content::Graph*>(found.front().get());
}

CompGraphController* CompInstanceNodeController::referencedGraphController() const
{
    Content::Graph* graph = getReferencedGraph().get();
    // The controller is looked up on each call and not kept, so callers must test for null each
    // time.
    if (!graph || !graph->isAttachedToRoot())
        return nullptr;
    return CompGraphController::fromGraph(*graph);
}

void CompInstanceNodeController::buildDescription()
{
    m_description.reset();
    // A missing graph is passed on as null, so the description is asked for even when the path
    // doesn't resolve; only a missing node skips it.
    if (Content::CompNode* compNode = node().get())
        m_description = buildInstanceDescription(getReferencedGraph().get(), *compNode);
}

// Input connectors are created and removed by the entry methods, so only their primary mark is
// updated here. Outputs are matched by uid and put in the order of the description.
void CompInstanceNodeController::synchroniseConnectors()
{
    if (!m_description)
        return;
    if (const Desc::ParametersSetSPtr main = m_description->findParametersSet(QStringLiteral("__main__"))) {
        for (const std::unique_ptr<Desc::Parameter>& parameter : main->parameters()) {
            if (!parameter->isInput)
                continue;
            // The property is written for non-primary inputs too, as 0, which clears the mark from
            // an input that was primary before.
            if (InputConnectorController* connector = inputConnector(parameter->identifier.toStdString()))
                connector->setProperty(QStringLiteral("isPrimaryInput"),
                                       unsigned(parameter->flags & Desc::Parameter::PrimaryInput));
        }
    }
    // Connectors that the description doesn't claim stay in this list and are removed at the end.
    // With outputs 7 and 8 present and 8 and 9 described, 8 moves to position 0, 9 is created at
    // position 1, and 7 is left over and removed.
    QList<OutputConnectorController*> left = outputConnectors();
    std::uint64_t position = 0;
    for (const Desc::OutputEntry& entry : m_description->outputs()) {
        OutputConnectorController* connector = outputConnector(entry.uid);
        // A node of one output answers uid 0 with that output: match exactly.
        if (connector && connector->outputUid() != entry.uid)
            connector = nullptr;
        if (connector) {
            moveOutputConnector(connector, position);
        } else {
            connector = new OutputConnectorController(this, entry.uid);
            connector->setIdentifier(entry.identifier);
            insertOutputConnector(connector, position);
        }
        // Texts are rewritten for reused connectors too, because an output can be renamed while
        // keeping its uid. An empty label is replaced by the identifier.
        connector->setIdentifier(entry.identifier);
        const QString label = QString::fromStdString(entry.label.empty() ? entry.identifier : entry.label);
        connector->setLabel(label);
        connector->setDescription(QString::fromStdString(entry.description));
        left.removeAll(connector);
        ++position;
    }
    for (OutputConnectorController* connector : left)
        removeOutputConnector(connector);
}

void CompInstanceNodeController::resetParameters()
{
    Content::CompInstance* instance = compInstance();
    if (!instance || !m_description)
        return;
    // The list controller is replaced as a whole, built from the current description, so this must
    // run after buildDescription(). Without a description the previous controller stays.
    const ParameterControllerList::Sets sets{m_description->findParametersSet(QStringLiteral("__common__")),
                                             m_description->findParametersSet(QStringLiteral("__main__"))};
    setParametersController(std::make_unique<ParameterControllerList>(ParameterControllerList::OwnerBox(instance),
                                                                      sets, m_description->hasPrimaryInput()),
                            sets);
}

// Returns true only when a rebuild took place; onPackageAdded() relies on that to report a change
// only if there was one.
bool CompInstanceNodeController::updateFromReferencedGraph()
{
    if (!nodeIsLive())
        return false;
    const Tev::Data::SecuredPtr<Content::Graph> graph = getReferencedGraph();
    // The identifier and description of the graph have no bridge of their own here, so they are
    // compared with the texts held in the description. A difference requests the rebuild.
    if (graph && m_description &&
        (m_description->label() != QString::fromStdString(graph->identifier().value()) ||
         m_description->help() != QString::fromStdString(graph->attributes.description.value())))
        m_refreshPending = true;
    if (!m_refreshPending)
        return false;
    // Cleared before the work, so a mark set by one of the following steps is kept for the next
    // call.
    m_refreshPending = false;
    buildDescription();
    synchroniseConnectors();
    resetParameters();
    if (Content::CompNode* compNode = node().get())
        SubGraphListener::getOrCreate(*compNode).changed(SubGraphChangeDesc{0, compNode});
    // The graph may have been replaced since the last call, so listeners and input entries are
    // moved over before the node is invalidated.
    attachToReferencedGraph();
    invalidateWithDownstream();
    return true;
}

// Must undo exactly the four registrations made in attachToReferencedGraph(); a listener added
// there needs its removal here.
void CompInstanceNodeController::detachFromGraph(Content::Graph& graph)
{
    graph.paraminputs.removeListener(&m_listBridge);
    graph.graphOutputs.removeListener(&m_outputsBridge);
    graph.removeListener(&m_changeBridge);
    graph.primaryInput.removeListener(&m_primaryInputBridge);
}

void CompInstanceNodeController::attachToReferencedGraph()
{
    Content::Graph* graph = getReferencedGraph().get();
    if (m_attachedGraph.get() != graph) {
        // A graph that the node no longer instances is not listened to.
        if (Content::Graph* previous = m_attachedGraph.get())
            detachFromGraph(*previous);
        m_attachedGraph = graph;
    }
    if (graph) {
        // This method runs again after path changes and rebuilds, often with the same graph. The
        // check keeps a bridge from being registered twice, which would be one registration more
        // than detachFromGraph() removes.
        const auto attach = [](Tev::Data::BaseObject& object, Tev::Data::ListenerBase& bridge) {
            if (!object.hasListener(&bridge))
                object.addListener(&bridge);
        };
        attach(graph->paraminputs, m_listBridge);
        attach(graph->graphOutputs, m_outputsBridge);
        attach(*graph, m_changeBridge);
        attach(graph->primaryInput, m_primaryInputBridge);
    }
    // Connected once, to the graph instanced now.
    m_invalidationConnection.disconnect();
    if (CompGraphController* referenced = referencedGraphController()) {
        m_invalidationConnection = referenced->graphInvalidated.connect(
            [this](const InvalidationContext& context) { onReferencedGraphInvalidated(context); });
    }
    watchReferencedInputs();
}

void CompInstanceNodeController::onReferencedGraphInvalidated(const InvalidationContext& context)
{
    // Contexts with an origin reach the node through its own graph.
    if (context.object.get())
        return;
    // Both answers are taken before setSerial() and recordInvalidation() change the node's state.
    // A context with the current serial that was already seen ends here, so it isn't propagated
    // twice; a new serial or an unseen context goes on.
    const bool current = isSerialCurrent(context);
    const bool seen = hasSeen(context);
    if (current && seen)
        return;
    if (!current)
        setSerial(context);
    if (!seen)
        recordInvalidation(context);
    propagateInvalidation(this, context, Invalidate);
}

void CompInstanceNodeController::watchReferencedInputs()
{
    CompGraphController* referenced = referencedGraphController();
    InputsController* inputs = referenced ? referenced->inputsController() : nullptr;
    // An unchanged inputs controller keeps its entries, so a refresh doesn't recreate the input
    // connectors. Two nulls also count as unchanged.
    if (inputs == m_watchedInputs.data())
        return;
    // The list signals are cut before the entries go, so that no index refers to a list being
    // emptied. The release must happen even when no new controller follows, or old inputs would
    // stay on the node.
    m_inputsConnections.clear();
    releaseInputEntries();
    m_watchedInputs.reset();
    Content::Graph* graph = referenced ? referenced->graph() : nullptr;
    if (!inputs || !graph)
        return;
    // This takes a handle to the inputs controller through the parameter list. It is kept only if
    // it is the very controller whose signals are connected below; otherwise nothing is watched.
    m_watchedInputs = InputsController::fromParamInputs(Tev::Data::SecuredPtr<ParamInputList>(&graph->paraminputs));
    if (m_watchedInputs.data() != inputs) {
        m_watchedInputs.reset();
        return;
    }
    m_inputsConnections.emplace_back(
        inputs->entryInserted.connect([this](unsigned int index) { insertInputEntry(index); }));
    m_inputsConnections.emplace_back(
        inputs->entryMoved.connect([this](unsigned int from, unsigned int to) { moveInputEntry(from, to); }));
    m_inputsConnections.emplace_back(
        inputs->entryRemoved.connect([this](unsigned int index) { removeInputEntry(index); }));
    // Inserting in ascending order makes every index equal to the current size, which
    // insertInputEntry() accepts as an append.
    for (int index = 0; index < inputs->entryCount(); ++index)
        insertInputEntry(std::uint64_t(index));
}

void CompInstanceNodeController::releaseInputEntries()
{
    // Removing from the end leaves the indices of the remaining entries unchanged.
    while (!m_inputEntries.empty())
        removeInputEntry(m_inputEntries.size() - 1);
}

void CompInstanceNodeController::insertInputEntry(std::uint64_t index)
{
    // The index must exist in the watched list and leave no gap here: with two entries held, 2
    // appends and 3 is ignored.
    if (!m_watchedInputs || index >= std::uint64_t(m_watchedInputs->entryCount()) || index > m_inputEntries.size())
        return;
    InputController* input = m_watchedInputs->entryAt(int(index));
    auto entry = std::make_unique<ReferenceInputStruct>();
    // The text slots keep this plain pointer. It stays valid when the unique_ptr moves within the
    // list, because only the owner changes place, not the struct.
    ReferenceInputStruct* raw = entry.get();
    raw->input = input;
    raw->connector = new InputConnectorController(this, input->identifier8());
    raw->connector->setLabel(input->label());
    raw->connector->setDescription(input->description());
    CompGraphController* referenced = referencedGraphController();
    if (referenced && static_cast<InputController*>(referenced->primaryInputController()) == input)
        raw->connector->setProperty(QStringLiteral("isPrimaryInput"), true);
    const auto retext = [this, raw](const QString&) { onEntryTextChanged(raw); };
    raw->textConnections.emplace_back(input->identifierChanged.connect(retext));
    raw->textConnections.emplace_back(input->labelChanged.connect(retext));
    raw->textConnections.emplace_back(input->descriptionChanged.connect(retext));
    // The entry and its connector get the same index; moving and removing depend on both lists
    // staying parallel.
    m_inputEntries.insert(std::next(m_inputEntries.begin(), std::ptrdiff_t(index)), std::move(entry));
    insertInputConnector(raw->connector, index);
}

void CompInstanceNodeController::moveInputEntry(std::uint64_t from, std::uint64_t to)
{
    // Here both indices must name existing entries, unlike insertion, where the index may equal
    // the size.
    if (from >= m_inputEntries.size() || to >= m_inputEntries.size())
        return;
    auto moving = std::next(m_inputEntries.begin(), std::ptrdiff_t(from));
    std::unique_ptr<ReferenceInputStruct> entry = std::move(*moving);
    m_inputEntries.erase(moving);
    ReferenceInputStruct* raw = entry.get();
    // The target counts positions after the removal: moving 0 to 2 in A, B, C leaves B, C and then
    // gives B, C, A.
    m_inputEntries.insert(std::next(m_inputEntries.begin(), std::ptrdiff_t(to)), std::move(entry));
    moveInputConnector(raw->connector, to);
}

void CompInstanceNodeController::removeInputEntry(std::uint64_t index)
{
    if (index >= m_inputEntries.size())
        return;
    auto found = std::next(m_inputEntries.begin(), std::ptrdiff_t(index));
    (*found)->textConnections.clear();
    // The pointer is saved because erasing the entry destroys the struct that holds it. The text
    // slots, which use that struct, were cut beforehand.
    InputConnectorController* connector = (*found)->connector;
    m_inputEntries.erase(found);
    // Deleted here; the connection controllers let go of it when told.
    removeInputConnector(connector);
}

void CompInstanceNodeController::onEntryTextChanged(ReferenceInputStruct* entry)
{
    if (!entry || !entry->input || !entry->connector)
        return;
    // One slot serves all three signals, so each text is read again from the input and the
    // signal's argument isn't used.
    entry->connector->setIdentifier(entry->input->identifier8());
    entry->connector->setLabel(entry->input->label());
    entry->connector->setDescription(entry->input->description());
}

void CompInstanceNodeController::onPathChanged(const Tev::Data::DataMessage& message)
{
    // A path being detached is ignored; other messages resolve the path again and move the
    // listeners to the graph it names now.
    if (!(message.kinds & Tev::Data::DataMessage::Detached))
        attachToReferencedGraph();
}

void CompInstanceNodeController::onPackageAdded(const PackageEntry*)
{
    // Packages unrelated to this node usually leave nothing to rebuild, and then no change is
    // reported.
    if (updateFromReferencedGraph())
        referencedGraphChanged();
}

void CompInstanceNodeController::markForRefresh()
{
    if (nodeIsLive())
        m_refreshPending = true;
}

void CompInstanceNodeController::refresh(const Tev::Data::DataMessage&)
{
    // The result is ignored on purpose of the next call: a message of the graph itself is reported
    // as a change even when nothing was rebuilt.
    updateFromReferencedGraph();
    referencedGraphChanged();
}

void CompInstanceNodeController::invalidate(const InvalidationContext& context)
{
    // Cached renders of the attached outputs are invalidated before the base class handles the
    // context.
    if (Content::CompNode* compNode = node().get()) {
        for (std::size_t index = 0; index < compNode->compOutputs.count(); ++index) {
            Content::CompOutput* output = compNode->compOutputs.elementAt(index);
            if (!output->isAttachedToRoot())
                continue;
            if (GraphRenderCacheListener* cache = GraphRenderCacheListener::find(ContentBox(output)))
                cache->invalidate(context);
        }
    }
    if (context.inContextEdition) {
        if (CompGraphController* referenced = referencedGraphController()) {
            // An attached origin is forwarded as it is. If it is missing or detached, a copy names
            // this node as the origin, and the caller's context stays unchanged. Having an origin
            // also makes onReferencedGraphInvalidated() ignore that context, so it doesn't return
            // to this node by that way.
            const Tev::Data::BaseObject* origin = context.object.get();
            if (origin && origin->isAttachedToRoot()) {
                referenced->invalidateNodes(context);
            } else {
                InvalidationContext forwarded = context;
                forwarded.object = ContentBox(node().get());
                referenced->invalidateNodes(forwarded);
            }
        }
    }
    CompNodeController::invalidate(context);
}

ConnectorType CompInstanceNodeController::declaredInputType(const std::string& inputIdentifier) const
{
    // The type is read from the live entry of the graph, not from the description, so it is
    // current even while a refresh is pending. An unknown identifier goes to the base class.
    if (CompGraphController* referenced = referencedGraphController()) {
        InputsController* inputs = referenced->inputsController();
        if (InputController* entry = inputs ? inputs->findEntryByIdentifier(inputIdentifier) : nullptr)
            return ConnectorType{ConnectorType::Fixed, int(entry->type()), {}};
    }
    return CompNodeController::declaredInputType(inputIdentifier);
}

ConnectorType CompInstanceNodeController::declaredOutputType(const std::string& outputIdentifier) const
{
    if (m_description) {
        for (const Desc::OutputEntry& entry : m_description->outputs()) {
            if (entry.identifier == outputIdentifier)
                return ConnectorType{ConnectorType::Fixed, int(entry.type), {}};
        }
    }
    // An unknown output answers with an empty mask, which overlaps with no type.
    return ConnectorType{ConnectorType::Fixed, 0, {}};
}

ConnectorType CompInstanceNodeController::inputType(const std::string& inputIdentifier) const
{
    const ConnectorType declared = declaredInputType(inputIdentifier);
    // A declared mask of 3 or 2307 is replaced by the variant chosen on this node; a declared 1 is
    // returned unchanged.
    if (declared.kind == ConnectorType::Fixed && isVariantMask(declared.types))
        return currentVariantType();
    return declared;
}

ConnectorType CompInstanceNodeController::outputType(const std::string& outputIdentifier) const
{
    const ConnectorType declared = declaredOutputType(outputIdentifier);
    if (declared.kind == ConnectorType::Fixed && isVariantMask(declared.types))
        return currentVariantType();
    return declared;
}

bool CompInstanceNodeController::isVariantInput(const std::string& identifier) const
{
    if (!m_description)
        return false;
    for (const Desc::OutputEntry& entry : m_description->outputs()) {
        // Outputs are searched before parameters, so an output decides the answer when both share
        // the identifier.
        if (entry.identifier == identifier)
            return entry.type == 3;
    }
    if (const Desc::ParametersSetSPtr main = m_description->findParametersSet(QStringLiteral("__main__"))) {
        const QString name = QString::fromStdString(identifier);
        for (const std::unique_ptr<Desc::Parameter>& parameter : main->parameters()) {
            // Only parameters with one of the two lowest bits are considered: 2307 & 3 is 3 and
            // goes on to the mask test, while 256 & 3 is 0 and is skipped.
            if ((parameter->type & 3) && parameter->identifier == name)
                return isVariantMask(int(parameter->type));
        }
    }
    return false;
}

std::string CompInstanceNodeController::outputIdentifier(std::uint32_t outputUid) const
{
    if (m_description) {
        for (const Desc::OutputEntry& entry : m_description->outputs()) {
            if (entry.uid == outputUid)
                return entry.identifier;
        }
    }
    // An unknown uid, or a node without a description, gets the common identifier of single-output
    // nodes.
    return uniqueFilterOutputIdentifier();
}

QString CompInstanceNodeController::identifier() const
{
    CompGraphController* referenced = referencedGraphController();
    // Without a referenced graph the identifier is empty, whereas label() and description() answer
    // with ghost texts.
    return referenced ? referenced->identifier() : QString();
}

QString CompInstanceNodeController::label() const
{
    CompGraphController* referenced = referencedGraphController();
    return referenced ? referenced->label() : QCoreApplication::translate(kInstanceTextContext, "Ghost Instance");
}

QString CompInstanceNodeController::description() const
{
    CompGraphController* referenced = referencedGraphController();
    return referenced ? referenced->description() : QCoreApplication::translate(kInstanceTextContext, kGhostInstanceHelp);
}

bool CompInstanceNodeController::isPrimaryInput(const std::string& inputIdentifier) const
{
    const Desc::Parameter* parameter = parameterDescription(inputIdentifier);
    return parameter && (parameter->flags & Desc::Parameter::PrimaryInput);
}

bool CompInstanceNodeController::acceptsValueOrImage(const std::string& inputIdentifier) const
{
    const int types = declaredInputType(inputIdentifier).types;
    // These masks join low bits with higher ones: 258 is 256 + 2, 2049 is 2048 + 1, and 2307 is
    // 2048 + 256 + 3. The comparison is exact, so a plain 3 or 256 answers false.
    return types == 258 || types == 2049 || types == 2307;
}

const Desc::Parameter* CompInstanceNodeController::parameterDescription(const std::string& identifier) const
{
    if (!m_description)
        return nullptr;
    const QString name = QString::fromStdString(identifier);
    // The graph's own parameters come first and hide a common parameter of the same name.
    for (const char* setName : {"__main__", "__common__"}) {
        const Desc::ParametersSetSPtr set = m_description->findParametersSet(QLatin1String(setName));
        if (const Desc::Parameter* parameter = set ? set->find(name) : nullptr)
            return parameter;
    }
    return nullptr;
}

QString CompInstanceNodeController::instancePath() const
{
    Content::CompInstance* instance = compInstance();
    return instance && nodeIsLive() ? QString::fromStdString(instance->path.value()) : QString();
}

OutputController* CompInstanceNodeController::graphOutputControllerOf(const std::string& outputIdentifier) const
{
    // The node must have the connector itself; an output that exists only in the graph, for
    // example before a pending refresh, gives null.
    if (!outputConnector(outputIdentifier))
        return nullptr;
    CompGraphController* referenced = referencedGraphController();
    return referenced ? referenced->graphOutputControllerByIdentifier(outputIdentifier) : nullptr;
}

OutputController* CompInstanceNodeController::graphOutputControllerOf(const OutputConnectorController* output) const
{
    return output ? graphOutputControllerOf(output->identifier()) : nullptr;
}

QString CompInstanceNodeController::referencedInputGroup(const std::string& inputIdentifier) const
{
    CompGraphController* referenced = referencedGraphController();
    InputsController* inputs = referenced ? referenced->inputsController() : nullptr;
    InputController* input = inputs ? inputs->findInputByIdentifier(inputIdentifier) : nullptr;
    return input ? input->group() : QString();
}

CompInstanceNodeController* CompInstanceNodeController::fromCompInstance(
    const Tev::Data::SecuredPtr<Content::CompInstance>& instance)
{
    Content::CompInstance* object = instance.get();
    // The instance sits two levels below its node, with the implementation holder between them. An
    // instance outside such a structure gives null, and so does a node whose controller is of
    // another class.
    Tev::Data::BaseObject* implementation = object ? object->parent() : nullptr;
    auto* compNode = implementation ? dynamic_cast<Content::CompNode*>(implementation->parent()) : nullptr;
    if (!compNode)
        return nullptr;
    return dynamic_cast<CompInstanceNodeController*>(CompNodeController::fromNode(CompNodeBox(compNode)));
}

} // namespace Tev::VGRDataControl

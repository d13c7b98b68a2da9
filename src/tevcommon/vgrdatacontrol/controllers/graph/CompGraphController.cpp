/*
 * Mirrors a compositing graph's content as controllers: listeners on its lists replay each change
 * into parallel lists of node, output, preset and root output controllers, and the constructor
 * fills those lists by feeding the same replay an initial run that covers the whole list. Changes
 * of inputs, base parameters and options become edition contexts, which invalidate either the
 * whole graph or just the nodes whose content mentions the changed name, and propagate from there.
 * The remaining methods are lookups over the mirrored lists or the content itself. In the
 * destructor the bridges' slots are cut before the mirrored lists they would touch are deleted.
 */
#include "vgrdatacontrol/controllers/graph/CompGraphController.h"

#include "core/components/ComponentsTable.h"
#include "vgrdata/content/Dictionary.h"
#include "vgrdata/library/Filters.h"
#include "vgrdatacontrol/utilities/ChangeListReplay.h"
#include "vgrdatacontrol/controllers/node/CompFilterNodeController.h"
#include "vgrdatacontrol/controllers/node/CompFilterPassthroughNodeController.h"
#include "vgrdatacontrol/controllers/node/CompFilterValueProcessorNodeController.h"
#include "vgrdatacontrol/controllers/node/CompInputNodeController.h"
#include "vgrdatacontrol/controllers/node/CompInstanceNodeController.h"
#include "vgrdatacontrol/controllers/node/CompOutputNodeController.h"
#include "vgrdatacontrol/resources/AttributesController.h"
#include "vgrdatacontrol/component/DataDescAccessor.h"
#include "vgrdatacontrol/utilities/ContentQueries.h"
#include "vgrdatacontrol/controllers/ControllerModifications.h"
#include "vgrdatacontrol/controllers/function/FuncGraphController.h"
#include "vgrdatacontrol/controllers/function/FxMapDataController.h"
#include "vgrdatacontrol/controllers/function/FxMapGraphController.h"
#include "vgrdatacontrol/controllers/function/FxMapNodeController.h"
#include "vgrdatacontrol/controllers/interface/EntryInputController.h"
#include "vgrdatacontrol/controllers/interface/InputsController.h"
#include "vgrdatacontrol/controllers/interface/OptionsController.h"
#include "vgrdatacontrol/controllers/interface/OutputController.h"
#include "vgrdatacontrol/controllers/parameter/ParameterController.h"
#include "vgrdatacontrol/controllers/parameter/ParameterControllerList.h"
#include "vgrdatacontrol/controllers/interface/PresetController.h"
#include "vgrdatacontrol/controllers/interface/RootOutputController.h"
#include "vgrdatacontrol/controllers/interface/TweakInputController.h"
#include "vgrdatacontrol/resources/UVTileUsageRecorder.h"
#include "vgrdatacontrol/VGRDataControlLogger.h"

#include <QCoreApplication>

#include <boost/bind/bind.hpp>

#include <iterator>
#include <map>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
using Runs = std::vector<Tev::Data::ChangeSet::Run>;

namespace {

constexpr int kValueProcessorFilterType = 25;
constexpr int kPassthroughFilterType = 26;

// The tile a graph view counts as used: the none and all values stand for
// the first tile.
Tev::Core::UVTileCoordinate recordedTile(Tev::Core::UVTileCoordinate tile)
{
    // The mapping is applied both when a tile is taken and when it is given back, so a tile
    // recorded as 0,0 in place of noTile is also released as 0,0.
    if (tile == Tev::Core::UVTile::noTile || tile == Tev::Core::UVTile::allTiles)
        return Tev::Core::UVTileCoordinate{0, 0};
    return tile;
}

// A position outside the list gives null: with three elements, 2 returns the last one and 3 or -1
// returns null. The list has no random access, so the cost grows with the position.
template <class T>
T* elementAtPosition(const std::list<T*>& list, int position)
{
    if (position < 0 || position >= int(list.size()))
        return nullptr;
    return *std::next(list.begin(), position);
}

// An empty list gives no runs at all, so the replay that receives them has nothing to insert.
// Otherwise the runs describe the whole list as the first change.
Runs initialRuns(std::size_t count)
{
    return count == 0 ? Runs() : initialChangeList(int(count));
}

// The descriptions of a graph's base parameters; none once the accessor is
// shut down.
Tev::VGRData::Desc::ParametersSetSPtr baseParametersSet()
{
    DataDescAccessor* accessor = DataDescAccessor::instance();
    return accessor ? accessor->commonParameters() : Tev::VGRData::Desc::ParametersSetSPtr();
}

// Serves the three kinds of node implementation alike, since each sits two levels below its node.
// An implementation that is detached, or held by something other than a compositing node, gives
// null.
ParameterControllerList* nodeParameters(Tev::Data::BaseObject& implementation)
{
    // implementation -> compImplementation -> compNode
    Tev::Data::BaseObject* holder = implementation.parent();
    auto* node = holder ? dynamic_cast<Content::CompNode*>(holder->parent()) : nullptr;
    CompNodeController* controller = node ? CompNodeController::fromNode(CompNodeController::CompNodeBox(node)) : nullptr;
    return controller ? controller->parametersController() : nullptr;
}

// Keyed by the graph's address. An entry lives only as long as the constructor that made it, so
// the map is normally empty.
std::map<const Content::Graph*, CompGraphController*>& controllersUnderConstruction()
{
    static std::map<const Content::Graph*, CompGraphController*> controllers;
    return controllers;
}

// Lists the controller while its constructor runs.
class ConstructionRecord {
public:
    ConstructionRecord(const Content::Graph* graph, CompGraphController* controller) : m_graph(graph)
    {
        if (m_graph)
            controllersUnderConstruction()[m_graph] = controller;
    }
    ~ConstructionRecord()
    {
        // Being in a destructor, the removal also happens when the constructor of the controller
        // is left by an exception, and no pointer to a dead controller stays in the map.
        if (m_graph)
            controllersUnderConstruction().erase(m_graph);
    }
    // A copy would erase the entry when it went out of scope, while the constructor is still
    // running.
    ConstructionRecord(const ConstructionRecord&) = delete;
    ConstructionRecord& operator=(const ConstructionRecord&) = delete;

private:
    const Content::Graph* m_graph;
};

} // namespace

// The maker answers null for a graph that is not a compositing graph, which leaves other kinds of
// graph to other makers.
GraphControllerListener::Maker CompGraphController::maker()
{
    return [](const GraphControllerListener::GraphBox& graph) -> std::unique_ptr<GraphController> {
        auto* compositing = dynamic_cast<Content::Graph*>(graph.get());
        if (!compositing)
            return nullptr;
        return std::make_unique<CompGraphController>(GraphBox(compositing));
    };
}

CompGraphController* CompGraphController::fromGraph(Content::Graph& graph)
{
    // The listener receives the controller only when the maker returns it. Code that the
    // constructor runs, such as the creation of node controllers, can ask for the graph's
    // controller before that, and gets the unfinished one from here.
    if (CompGraphController* building = underConstruction(graph))
        return building;
    GraphControllerListener* listener = GraphControllerListener::findOrCreate(graph);
    return listener ? dynamic_cast<CompGraphController*>(listener->controller()) : nullptr;
}

CompGraphController* CompGraphController::underConstruction(const Content::Graph& graph)
{
    const auto found = controllersUnderConstruction().find(&graph);
    return found == controllersUnderConstruction().end() ? nullptr : found->second;
}

void CompGraphController::registerParameterOwnerLookups()
{
    using Kind = ParameterControllerList::OwnerKind;
    ParameterControllerList::setOwnerLookup(Kind::Graph, [](Tev::Data::BaseObject& owner) -> ParameterControllerList* {
        auto* graph = dynamic_cast<Content::Graph*>(&owner);
        // A graph that is not attached to the root gets no answer, so the lookup does not bring a
        // controller into being for a detached graph.
        CompGraphController* controller = graph && graph->isAttachedToRoot() ? fromGraph(*graph) : nullptr;
        return controller ? controller->baseParametersController() : nullptr;
    });
    ParameterControllerList::setOwnerLookup(Kind::CompFilter, &nodeParameters);
    ParameterControllerList::setOwnerLookup(Kind::CompInputBridge, &nodeParameters);
    ParameterControllerList::setOwnerLookup(Kind::CompInstance, &nodeParameters);
}

CompGraphController::CompGraphController(const GraphBox& graphBox) : m_graph(graphBox)
{
    Content::Graph* graph = graphBox.get();
    // This comes before any other work, because everything below may call back into fromGraph()
    // for this same graph. The entry goes when the constructor ends, whichever way it is left.
    const ConstructionRecord record(graph, this);
    // Without a graph the object stays empty: no attributes, inputs, options or listeners. That is
    // why the readers below test the graph and these members before using them.
    if (!graph)
        return;
    m_attributes = std::make_unique<AttributesController>(Tev::Data::SecuredPtr<Content::Attributes>(&graph->attributes));
    m_baseParametersSet = baseParametersSet();
    m_baseParameters = std::make_unique<ParameterControllerList>(
        ParameterControllerList::OwnerBox(graph), ParameterControllerList::Sets{m_baseParametersSet}, false);
    m_inputs = InputsController::fromParamInputs(Tev::Data::SecuredPtr<ParamInputList>(&graph->paraminputs));
    // Later insertions arrive through this signal, and the loop connects the inputs that are
    // already there, so both pass through connectInput().
    m_inputs->inputInserted.connect(boost::bind(&CompGraphController::connectInput, this, boost::placeholders::_1));
    for (int position = 0; position < m_inputs->inputCount(); ++position)
        connectInput(unsigned(position));

    // A base parameter can affect any node, so the whole graph is invalidated under a new context.
    // This is done before the signal, whose slots thus run after the nodes have received the
    // context.
    m_baseParametersBridge.signal.connect([this](const Tev::Data::DataMessage&) {
        startEditionContext(newEditionContext());
        baseParametersChangedSignal();
    });
    m_nodesBridge.signal.connect([this](const Tev::Data::DataMessage& message) { onNodesMessage(message); });
    m_graphOutputsBridge.signal.connect([this](const Tev::Data::DataMessage& message) {
        syncGraphOutputs(message.changeSet.runs());
        graphOutputsChangedSignal();
    });
    m_presetsBridge.signal.connect(
        [this](const Tev::Data::DataMessage& message) { syncPresets(message.changeSet.runs()); });
    m_rootOutputsBridge.signal.connect(
        [this](const Tev::Data::DataMessage& message) { syncRootOutputs(message.changeSet.runs()); });
    m_primaryInputBridge.signal.connect(
        [this](const Tev::Data::DataMessage&) { primaryInputChangedSignal(primaryInputController()); });
    // The bridges join the content only now that each has its slot, so no change can reach a
    // bridge that would drop it.
    graph->baseParameters.addListener(&m_baseParametersBridge);
    graph->compNodes.addListener(&m_nodesBridge);
    graph->graphOutputs.addListener(&m_graphOutputsBridge);
    graph->vgrpresets.addListener(&m_presetsBridge);
    graph->root.rootOutputs.addListener(&m_rootOutputsBridge);
    graph->primaryInput.addListener(&m_primaryInputBridge);

    m_options = std::make_unique<OptionsController>(&graph->options);
    m_options->optionChanged.connect(
        [this](const QString& name, const QVariant& value) { onOptionChanged(name, value); });

    // The lists are filled by the same replay that handles later changes. Nodes come last, so
    // their controllers are built when the preset, output and root output lists are complete.
    // There is no modification to belong to yet, hence the null context.
    syncPresets(initialRuns(graph->vgrpresets.count()));
    syncGraphOutputs(initialRuns(graph->graphOutputs.count()));
    graphOutputsChangedSignal();
    syncRootOutputs(initialRuns(graph->root.rootOutputs.count()));
    syncNodes(initialRuns(graph->compNodes.count()), nullptr);

    m_attributes->physicalSizeChanged.connect(boost::bind(&CompGraphController::emitAttributesChanged, this));
    m_identifierBridge.signal.connect([this](const Tev::Data::DataMessage&) { identifierChangedSignal(); });
    m_labelBridge.signal.connect([this](const Tev::Data::DataMessage&) { labelChangedSignal(); });
    graph->m_identifier.addListener(&m_identifierBridge);
    graph->attributes.label.addListener(&m_labelBridge);

    // The options must exist by now, since the tile is read from them. The value is kept because
    // onOptionChanged() compares against it and the destructor gives back the tile that was last
    // recorded.
    m_uvTile = readUVTile();
    if (QSharedPointer<UVTileUsageRecorder> recorder = Tev::Core::firstComponent<UVTileUsageRecorder>())
        recorder->useTile(recordedTile(m_uvTile));
}

CompGraphController::~CompGraphController()
{
    if (QSharedPointer<UVTileUsageRecorder> recorder = Tev::Core::firstComponent<UVTileUsageRecorder>())
        recorder->unuseTile(recordedTile(m_uvTile));
    // The parameter controllers go before the set of descriptions they were created with.
    m_baseParameters.reset();
    m_baseParametersSet.reset();
    // The slots capture this controller and would replay changes into the lists below. They are
    // all cut before the first controller of those lists is deleted, so a message sent during the
    // teardown finds nobody.
    for (auto* bridge : {&m_identifierBridge, &m_labelBridge})
        bridge->signal.disconnect_all_slots();
    m_nodesBridge.signal.disconnect_all_slots();
    m_primaryInputBridge.signal.disconnect_all_slots();
    m_graphOutputsBridge.signal.disconnect_all_slots();
    m_rootOutputsBridge.signal.disconnect_all_slots();
    m_baseParametersBridge.signal.disconnect_all_slots();
    m_presetsBridge.signal.disconnect_all_slots();
    m_options.reset();
    for (RootOutputController* rootOutput : m_rootOutputs)
        delete rootOutput;
    m_rootOutputs.clear();
    m_attributes.reset();
    m_inputs.reset();
    for (OutputController* output : m_graphOutputControllers)
        delete output;
    m_graphOutputControllers.clear();
    for (PresetController* preset : m_presetControllers)
        delete preset;
    m_presetControllers.clear();
    // The base deletes every node controller at once: none may walk into a
    // neighbour deleted before it.
    for (NodeController* node : nodeControllers()) {
        if (auto* base = dynamic_cast<BaseNodeController*>(node))
            base->skipDownstreamOnDestruction();
    }
    // Only the pointers are dropped here; the node controllers themselves are still alive and
    // belong to the base.
    m_nodeRecords.clear();
}

QString CompGraphController::identifier() const
{
    const Content::Graph* graph = m_graph.get();
    return graph ? QString::fromStdString(graph->m_identifier.value()) : QString();
}

QString CompGraphController::label() const
{
    const Content::Graph* graph = m_graph.get();
    return graph ? QString::fromStdString(graph->attributes.label.value()) : QString();
}

QString CompGraphController::description() const
{
    const Content::Graph* graph = m_graph.get();
    return graph ? QString::fromStdString(graph->attributes.description.value()) : QString();
}

void CompGraphController::onNodesMessage(const Tev::Data::DataMessage& message)
{
    syncNodes(message.changeSet.runs(), message.context);
}

// The class of the implementation picks the controller, and for a filter its type number does: 25
// gives the value processor, 26 the passthrough, and every other number the plain filter
// controller, including the -1 used when no description is found. The caller takes the result over
// through insertNodeController().
NodeController* CompGraphController::createNodeController(Content::CompNode* node)
{
    const CompNodeController::CompNodeBox box(node);
    Tev::Data::BaseObject* implementation = node->compImplementation.held();
    if (const auto* filter = dynamic_cast<Content::CompFilter*>(implementation)) {
        // A filter without a description gets the plain filter controller,
        // which then shows no connectors.
        const Tev::VGRData::Desc::FilterSPtr description =
            filterByIdentifier(QString::fromStdString(filter->filter.value()));
        const int type = description ? description->typeNumber() : -1;
        if (type == kValueProcessorFilterType)
            return new CompFilterValueProcessorNodeController(box, this);
        if (type == kPassthroughFilterType)
            return new CompFilterPassthroughNodeController(box, this);
        return new CompFilterNodeController(box, this);
    }
    if (dynamic_cast<Content::CompOutputBridge*>(implementation)) {
        auto* output = new CompOutputNodeController(box, this);
        // Bound to this trackable controller: a removed output node may die
        // after the graph controller.
        output->invalidated.connect(
            boost::bind(&CompGraphController::emitOutputInvalidated, this, boost::placeholders::_1));
        return output;
    }
    if (dynamic_cast<Content::CompInputBridge*>(implementation))
        return new CompInputNodeController(box, this);
    if (dynamic_cast<Content::CompInstance*>(implementation))
        return new CompInstanceNodeController(box, this);
    // Reached for an implementation of another class and also for an empty holder, since each cast
    // of null fails. The null result tells syncNodes() that there is nothing to insert.
    logger().warning("CompGraphController")
        << "No node controller for the node " << node->uid.value()
        << " (src/tevcommon/vgrdatacontrol/src/compgraphcontroller:" << __LINE__ << ")";
    return nullptr;
}

void CompGraphController::disposeNodeController(NodeController* controller)
{
    // The removed node's last invalidation then reaches nothing of the graph.
    retireNodeController(controller);
}

// Replays the runs into the node records. Runs give positions in the content list, so elements are
// read from the graph by index as they are needed.
void CompGraphController::syncNodes(const Runs& changes, Tev::Data::ModificationContext* context)
{
    Content::Graph* graph = m_graph.get();
    if (!graph)
        return;
    std::vector<Content::CompNode*> inserted;
    ReplayHooks<NodeController*, Content::CompNode*> hooks;
    hooks.create = [this, &inserted](Content::CompNode* node, int index) -> NodeController* {
        NodeController* controller = createNodeController(node);
        if (controller)
            insertNodeController(controller, index);
        // The node is noted even when it got no controller, so its connections are watched all the
        // same.
        inserted.push_back(node);
        return controller;
    };
    hooks.remove = [this](NodeController*& controller, int) { disposeNodeController(controller); };
    replayChangeList<NodeController*, Content::CompNode*>(
        changes, [graph](int index) { return graph->compNodes.elementAt(std::size_t(index)); }, 0, m_nodeRecords,
        hooks);
    // Watching starts after the whole replay, when the nodes inserted by this change have their
    // controllers. A connection may lead to a node that stands later in the list, which would not
    // have one yet if this were done in the create hook.
    for (Content::CompNode* node : inserted)
        watchNodeConnections(context, &node->connections, node->uid.value());
}

void CompGraphController::syncGraphOutputs(const Runs& changes)
{
    Content::Graph* graph = m_graph.get();
    if (!graph)
        return;
    ReplayHooks<OutputController*, Content::GraphOutput*> hooks;
    hooks.create = [](Content::GraphOutput* output, int) { return new OutputController(output); };
    hooks.inserted = [this](Content::GraphOutput*, OutputController*&, int index) {
        graphOutputAddedSignal(std::uint64_t(index));
    };
    // The signal precedes the deletion, so a slot can still use the controller that is about to
    // go. Pointers kept from the lookups below are invalid after this point.
    hooks.remove = [this](OutputController*& controller, int index) {
        graphOutputRemovedSignal(std::uint64_t(index));
        delete controller;
    };
    hooks.moved = [this](Content::GraphOutput*, OutputController*&, int from, int to) {
        graphOutputMovedSignal(std::uint64_t(from), std::uint64_t(to));
    };
    replayChangeList<OutputController*, Content::GraphOutput*>(
        changes, [graph](int index) { return graph->graphOutputs.elementAt(std::size_t(index)); }, 0,
        m_graphOutputControllers, hooks);
}

void CompGraphController::syncPresets(const Runs& changes)
{
    Content::Graph* graph = m_graph.get();
    if (!graph)
        return;
    ReplayHooks<PresetController*, Content::Preset*> hooks;
    hooks.create = [](Content::Preset* preset, int) {
        return new PresetController(Tev::Data::SecuredPtr<Content::Preset>(preset));
    };
    hooks.inserted = [this](Content::Preset*, PresetController*&, int index) {
        presetAddedSignal(std::uint64_t(index));
    };
    // As with graph outputs, listeners hear of the removal while the preset controller still
    // exists.
    hooks.remove = [this](PresetController*& controller, int index) {
        presetRemovedSignal(std::uint64_t(index));
        delete controller;
    };
    hooks.moved = [this](Content::Preset*, PresetController*&, int from, int to) {
        presetMovedSignal(std::uint64_t(from), std::uint64_t(to));
    };
    replayChangeList<PresetController*, Content::Preset*>(
        changes, [graph](int index) { return graph->vgrpresets.elementAt(std::size_t(index)); }, 0,
        m_presetControllers, hooks);
}

// Root outputs are mirrored without any added, removed or moved signal, so a user of rootOutputs()
// has to ask again after a change.
void CompGraphController::syncRootOutputs(const Runs& changes)
{
    Content::Graph* graph = m_graph.get();
    if (!graph)
        return;
    ReplayHooks<RootOutputController*, Content::RootOutput*> hooks;
    hooks.create = [](Content::RootOutput* rootOutput, int) { return new RootOutputController(rootOutput); };
    hooks.remove = [](RootOutputController*& controller, int) { delete controller; };
    replayChangeList<RootOutputController*, Content::RootOutput*>(
        changes, [graph](int index) { return graph->root.rootOutputs.elementAt(std::size_t(index)); }, 0,
        m_rootOutputs, hooks);
}

// Does nothing for a position past the end or for an input that is not a tweak.
void CompGraphController::connectInput(unsigned int position)
{
    if (!m_inputs || int(position) >= m_inputs->inputCount())
        return;
    auto* tweak = dynamic_cast<TweakInputController*>(m_inputs->inputAt(int(position)));
    if (!tweak)
        return;
    // The uid is bound instead of the pointer: onInputValueChanged() looks the input up again, and
    // a value change of an input that has since been removed is ignored.
    const unsigned int uid = tweak->uid();
    // Bound to this trackable controller: the shared inputs controller may
    // outlive it.
    tweak->valueChanged.connect(boost::bind(&CompGraphController::onInputValueChanged, this, uid));
}

void CompGraphController::onInputValueChanged(unsigned int uid)
{
    auto* tweak = m_inputs ? dynamic_cast<TweakInputController*>(m_inputs->findInputByUid(uid)) : nullptr;
    if (!tweak)
        return;
    const std::string& identifier = tweak->identifier8();
    // If a base parameter's function mentions the input, every node may depend on it and the whole
    // graph is invalidated. Otherwise only the nodes that mention it start an invalidation: for an
    // input used in one node of ten, that node and whatever the propagation reaches from it. The
    // signal follows in both cases.
    if (baseParametersUse(identifier))
        startEditionContext(newEditionContext());
    else
        startEditionContextFor(editionContextOf(ContentBox(m_graph.get())), identifier);
    inputValueChangedSignal(tweak);
}

void CompGraphController::invalidateNodes(const InvalidationContext& context)
{
    // The list is held by value, so the loop is not disturbed if the controller's own list changes
    // while an invalidation is being propagated.
    const QList<NodeController*> nodes = nodeControllers();
    for (NodeController* node : nodes) {
        auto* base = dynamic_cast<BaseNodeController*>(node);
        // Propagation from an earlier node may already have brought the context here. In a chain
        // of A, B and C, starting at A can cover B and C, and the loop then passes over them.
        if (!base || base->hasSeen(context))
            continue;
        // Recorded before the propagation, so the starting node already counts as having seen the
        // context while it spreads.
        base->recordInvalidation(context);
        BaseNodeController::propagateInvalidation(base, context, BaseNodeController::Invalidate);
    }
}

// The graph's own signal comes after the nodes', so its slots find them already invalidated.
// startEditionContextFor() does not send this signal.
void CompGraphController::startEditionContext(const InvalidationContext& context)
{
    invalidateNodes(context);
    graphInvalidated(context);
}

// Starts an invalidation at each node whose implementation contains the text, which is how the
// users of a variable are found without keeping a list of them. Nodes without the text can still
// be invalidated through propagation.
void CompGraphController::startEditionContextFor(const InvalidationContext& context, const std::string& text)
{
    const QString wanted = QString::fromStdString(text);
    const QList<NodeController*> nodes = nodeControllers();
    for (NodeController* node : nodes) {
        auto* compNode = dynamic_cast<CompNodeController*>(node);
        Tev::Data::BaseObject* implementation = compNode ? compNode->implementation() : nullptr;
        // A controller of another class leaves the implementation null, so the first test also
        // guards the use of compNode. The context is checked before the text because searching a
        // whole implementation costs far more.
        if (!implementation || compNode->hasSeen(context) || !containsText(wanted, *implementation, false))
            continue;
        compNode->recordInvalidation(context);
        BaseNodeController::propagateInvalidation(compNode, context, BaseNodeController::Invalidate);
    }
}

// Tells whether a change of the named variable concerns the graph as a whole. Only dynamic
// parameters with stored content count, as a fixed value cannot follow a variable.
bool CompGraphController::baseParametersUse(const std::string& text) const
{
    if (!m_baseParameters)
        return false;
    const QString wanted = QString::fromStdString(text);
    for (ParameterController* parameter : m_baseParameters->controllers()) {
        Content::Parameter* stored = parameter->parameter().get();
        if (stored && parameter->isDynamic() && containsText(wanted, stored->paramValue, false))
            return true;
    }
    return false;
}

Tev::Core::UVTileCoordinate CompGraphController::readUVTile() const
{
    // The invalid default tells an option that was never set from one that has a value; the
    // former, like missing options, means noTile.
    const QVariant value = m_options ? m_options->getOption(QStringLiteral("uvTile"), QVariant()) : QVariant();
    if (!value.isValid())
        return Tev::Core::UVTile::noTile;
    return Tev::Core::UVTile::parse(value.toString().toStdString());
}

void CompGraphController::onOptionChanged(const QString& name, const QVariant& value)
{
    if (name == QLatin1String("uvTile")) {
        const Tev::Core::UVTileCoordinate tile = readUVTile();
        // The parsed tiles are compared, not the texts, so a new spelling of the same tile
        // invalidates nothing. optionChangedSignal at the end is still sent.
        if (tile != m_uvTile) {
            // Filter nodes on tiled resources follow uvTileChangedSignal.
            const InvalidationContext context = editionContextOf(ContentBox(m_graph.get()));
            // The choice is the same as for an input's value: the whole graph if a base parameter
            // reads the variable, otherwise only the nodes that mention it.
            if (baseParametersUse("$uvtile"))
                startEditionContext(context);
            else
                startEditionContextFor(context, "$uvtile");
            // The old tile is given back and the new one taken while m_uvTile still holds the old
            // value. The member is then updated ahead of the signal, so slots that ask for the
            // tile get the new one.
            if (QSharedPointer<UVTileUsageRecorder> recorder = Tev::Core::firstComponent<UVTileUsageRecorder>()) {
                recorder->unuseTile(recordedTile(m_uvTile));
                recorder->useTile(recordedTile(tile));
            }
            m_uvTile = tile;
            uvTileChangedSignal();
        }
    } else if (name == QLatin1String("defaultParentSize")) {
        // No search for users is made here: this option always invalidates the whole graph.
        startEditionContext(editionContextOf(ContentBox(m_graph.get())));
    }
    // Sent for every option, known here or not, and after the invalidation and the tile update.
    optionChangedSignal(name, value);
}

EntryInputController* CompGraphController::primaryInputController() const
{
    const Content::Graph* graph = m_graph.get();
    if (!graph || !m_inputs)
        return nullptr;
    unsigned int uid = graph->primaryInput.value();
    // A uid of 0 means that no primary input was chosen, and the first input of type 1 or 2 takes
    // the role. With inputs of types 4, 2 and 1 it is the second. A uid other than 0 is looked up
    // as it is, without this fallback, and gives null when it names no entry input.
    if (uid == 0) {
        for (std::size_t index = 0; index < graph->paraminputs.count(); ++index) {
            const unsigned int type = graph->paraminputs.elementAt(index)->type.value();
            if (type == 1 || type == 2) {
                uid = graph->paraminputs.elementAt(index)->uid.value();
                break;
            }
        }
        if (uid == 0)
            return nullptr;
    }
    return dynamic_cast<EntryInputController*>(m_inputs->findEntryByUid(uid));
}

namespace {

// The readers of the variable in the function of each dynamic parameter, in
// the parameters' order.
void appendVariableReaders(const QList<ParameterController*>& parameters, const std::string& name,
                           QList<FuncNodeController*>& readers)
{
    for (ParameterController* parameter : parameters) {
        Content::Parameter* stored = parameter ? parameter->parameter().get() : nullptr;
        // Parameters without stored content, without a modifier or with a fixed value have no
        // function to search. The cast below also passes over a holder that is empty or holds
        // something else.
        if (!stored || !parameter->hasModifier() || !parameter->isDynamic())
            continue;
        auto* function = dynamic_cast<Content::FuncGraph*>(stored->paramValue.held());
        if (FuncGraphController* controller =
                function ? FuncGraphController::fromGraph(FuncGraphController::GraphBox(function)) : nullptr)
            readers.append(controller->variableReaders(name));
    }
}

} // namespace

// Gathers the readers in a fixed order: the base parameters first, then node by node the node's
// own parameters, followed for filter nodes by the data records of the steps in their FX-map
// graphs.
QList<FuncNodeController*> CompGraphController::functionNodesUsingVariable(const std::string& name) const
{
    QList<FuncNodeController*> readers;
    appendVariableReaders(baseParameterControllers(), name, readers);
    for (NodeController* controller : nodeControllers()) {
        auto* node = dynamic_cast<CompNodeController*>(controller);
        if (!node)
            continue;
        appendVariableReaders(node->parameterControllers(), name, readers);
        auto* filterNode = dynamic_cast<CompFilterNodeController*>(node);
        Content::CompFilter* filter = filterNode ? filterNode->compFilter() : nullptr;
        if (!filter)
            continue;
        for (std::size_t index = 0; index < filter->paramsGraphs.count(); ++index) {
            // fromGraph() makes the controller on first demand, so this const query can create
            // FX-map controllers as it goes.
            FxMapGraphController* fxMap = FxMapGraphController::fromGraph(*filter->paramsGraphs.elementAt(index));
            if (!fxMap)
                continue;
            for (NodeController* step : fxMap->nodeControllers()) {
                auto* stepNode = dynamic_cast<FxMapNodeController*>(step);
                // The functions of a step are in its data record, not in the step itself; a step
                // without a record adds nothing.
                if (FxMapDataController* data = stepNode ? fxMap->dataControllerOf(stepNode) : nullptr)
                    appendVariableReaders(data->parameterControllers(), name, readers);
            }
        }
    }
    return readers;
}

ParameterController* CompGraphController::baseParameterController(const std::string& name) const
{
    return m_baseParameters ? m_baseParameters->findByIdentifier(name) : nullptr;
}

const QList<ParameterController*>& CompGraphController::baseParameterControllers() const
{
    // A reference has to be returned even when there are no base parameters, so one shared empty
    // list stands in for them.
    static const QList<ParameterController*> none;
    return m_baseParameters ? m_baseParameters->controllers() : none;
}

// Nodes are compared by address, not by uid, so a copy of a node with the same uid does not match.
NodeController* CompGraphController::nodeControllerForNode(const Tev::Data::SecuredPtr<Content::CompNode>& node) const
{
    const Content::CompNode* wanted = node.get();
    if (!wanted)
        return nullptr;
    for (NodeController* controller : nodeControllers()) {
        auto* compController = dynamic_cast<CompNodeController*>(controller);
        if (compController && compController->node().get() == wanted)
            return controller;
    }
    return nullptr;
}

// The list is built anew on each call, in the order of the node controllers. The count and the
// lookups by position or identifier all go through it, so a caller that walks over the inputs
// should take the list once instead of asking for each position.
QList<CompInputNodeController*> CompGraphController::inputNodeControllers() const
{
    QList<CompInputNodeController*> result;
    for (NodeController* controller : nodeControllers()) {
        if (auto* input = dynamic_cast<CompInputNodeController*>(controller))
            result.append(input);
    }
    return result;
}

int CompGraphController::inputNodeControllerCount() const
{
    return inputNodeControllers().size();
}

CompInputNodeController* CompGraphController::inputNodeControllerAt(int position) const
{
    // The value() call gives null for a negative position or one past the end.
    return inputNodeControllers().value(position, nullptr);
}

CompInputNodeController* CompGraphController::inputNodeControllerByIdentifier(const QString& identifier) const
{
    for (CompInputNodeController* input : inputNodeControllers()) {
        if (input->identifier() == identifier)
            return input;
    }
    return nullptr;
}

CompInputNodeController* CompGraphController::inputNodeControllerByIdentifier(const std::string& identifier) const
{
    return inputNodeControllerByIdentifier(QString::fromStdString(identifier));
}

// The counterpart of inputNodeControllers() for output nodes, with the same order and the same
// cost on each call.
QList<CompOutputNodeController*> CompGraphController::outputNodeControllers() const
{
    QList<CompOutputNodeController*> result;
    for (NodeController* controller : nodeControllers()) {
        if (auto* output = dynamic_cast<CompOutputNodeController*>(controller))
            result.append(output);
    }
    return result;
}

int CompGraphController::outputNodeControllerCount() const
{
    return outputNodeControllers().size();
}

CompOutputNodeController* CompGraphController::outputNodeControllerAt(int position) const
{
    return outputNodeControllers().value(position, nullptr);
}

CompOutputNodeController* CompGraphController::outputNodeControllerByIdentifier(const QString& identifier) const
{
    // The first match in node order wins when several output nodes share the identifier.
    for (CompOutputNodeController* output : outputNodeControllers()) {
        if (output->identifier() == identifier)
            return output;
    }
    return nullptr;
}

CompOutputNodeController* CompGraphController::outputNodeControllerByIdentifier(const std::string& identifier) const
{
    return outputNodeControllerByIdentifier(QString::fromStdString(identifier));
}

OutputController* CompGraphController::graphOutputControllerAt(int position) const
{
    return elementAtPosition(m_graphOutputControllers, position);
}

OutputController* CompGraphController::getGraphOutputController(unsigned int uid) const
{
    for (OutputController* output : m_graphOutputControllers) {
        const Content::GraphOutput* content = output->graphOutput().get();
        // A controller can outlast its content, so the content is tested before its uid is read.
        if (content && content->uid.value() == uid)
            return output;
    }
    return nullptr;
}

OutputController* CompGraphController::graphOutputControllerByIdentifier(const QString& identifier) const
{
    for (OutputController* output : m_graphOutputControllers) {
        // The test on the content comes first, so no identifier is asked of a controller whose
        // output is gone.
        if (output->graphOutput() && output->identifier() == identifier)
            return output;
    }
    return nullptr;
}

OutputController* CompGraphController::graphOutputControllerByIdentifier(const std::string& identifier) const
{
    return graphOutputControllerByIdentifier(QString::fromStdString(identifier));
}

// The list is a copy but the controllers are not: they stay owned by this object and are deleted
// when their output is removed.
QList<OutputController*> CompGraphController::graphOutputControllers() const
{
    return QList<OutputController*>(m_graphOutputControllers.begin(), m_graphOutputControllers.end());
}

PresetController* CompGraphController::presetControllerAt(int position) const
{
    return elementAtPosition(m_presetControllers, position);
}

// The loop runs to the end on purpose of its result: the last preset with the label wins. For the
// labels A, B, A, asking for A gives the third preset, whereas the identifier lookups above return
// the first match.
PresetController* CompGraphController::presetControllerByLabel(const std::string& label) const
{
    PresetController* found = nullptr;
    for (PresetController* preset : m_presetControllers) {
        if (preset->label() == label)
            found = preset;
    }
    return found;
}

RootOutputController* CompGraphController::rootOutputAt(int position) const
{
    return elementAtPosition(m_rootOutputs, position);
}

// A root output refers to its graph output by uid, and that is what is compared. Dead root outputs
// are passed over before their uid is read.
RootOutputController* CompGraphController::rootOutputForGraphOutput(const OutputController* output) const
{
    const Content::GraphOutput* content = output ? output->graphOutput().get() : nullptr;
    if (!content)
        return nullptr;
    for (RootOutputController* rootOutput : m_rootOutputs) {
        if (rootOutput->isAlive() && rootOutput->outputUid() == content->uid.value())
            return rootOutput;
    }
    return nullptr;
}

QList<RootOutputController*> CompGraphController::rootOutputs() const
{
    return QList<RootOutputController*>(m_rootOutputs.begin(), m_rootOutputs.end());
}

Tev::Data::SecuredPtr<Content::ParamInput> CompGraphController::paramInputByUid(unsigned int uid) const
{
    Content::Graph* graph = m_graph.get();
    if (!graph)
        return {};
    auto* dictionary = Tev::VGRData::Dictionary<Content::GraphInputsList>::getOrCreate(graph->paraminputs);
    // The dictionary answers for an unknown uid without a walk over the list. It is used only for
    // this test; the element itself is found by the loop below.
    if (!dictionary->contains(uid))
        return {};
    for (std::size_t index = 0; index < graph->paraminputs.count(); ++index) {
        Content::ParamInput* input = graph->paraminputs.elementAt(index);
        if (input->uid.value() == uid)
            return Tev::Data::SecuredPtr<Content::ParamInput>(input);
    }
    return {};
}

// Works like paramInputByUid(): the dictionary rules out unknown uids, and the loop then finds the
// output. The result is an empty box when there is no graph or no such output.
Tev::Data::SecuredPtr<Content::GraphOutput> CompGraphController::graphOutputByUid(unsigned int uid) const
{
    Content::Graph* graph = m_graph.get();
    if (!graph)
        return {};
    auto* dictionary = Tev::VGRData::Dictionary<Content::GraphOutputsList>::getOrCreate(graph->graphOutputs);
    if (!dictionary->contains(uid))
        return {};
    for (std::size_t index = 0; index < graph->graphOutputs.count(); ++index) {
        Content::GraphOutput* output = graph->graphOutputs.elementAt(index);
        if (output->uid.value() == uid)
            return Tev::Data::SecuredPtr<Content::GraphOutput>(output);
    }
    return {};
}

// The reverse of rootOutputForGraphOutput(), again by uid. The result is empty for a null or dead
// root output, and also when its uid matches no output of the graph.
Tev::Data::SecuredPtr<Content::GraphOutput>
CompGraphController::graphOutputForRootOutput(const RootOutputController* rootOutput) const
{
    if (!rootOutput || !rootOutput->isAlive())
        return {};
    return graphOutputByUid(rootOutput->outputUid());
}

unsigned int CompGraphController::graphOutputChannels(unsigned int uid) const
{
    const Content::GraphOutput* output = graphOutputByUid(uid).get();
    // An unknown uid gives 0, which a caller cannot tell from an output whose stored value is 0.
    return output ? output->channels.value() : 0;
}

// Searches the content instead of the controllers, so a node is found whether or not it has a
// controller. The first node whose output bridge carries the uid is returned; nodes with an empty
// holder fail the cast and are skipped.
Tev::Data::SecuredPtr<Content::CompNode> CompGraphController::outputNodeByOutputUid(unsigned int uid) const
{
    Content::Graph* graph = m_graph.get();
    if (!graph)
        return {};
    for (std::size_t index = 0; index < graph->compNodes.count(); ++index) {
        Content::CompNode* node = graph->compNodes.elementAt(index);
        const auto* bridge = dynamic_cast<const Content::CompOutputBridge*>(node->compImplementation.held());
        if (bridge && bridge->output.value() == uid)
            return Tev::Data::SecuredPtr<Content::CompNode>(node);
    }
    return {};
}

Tev::Data::SecuredPtr<Content::CompOutputBridge> CompGraphController::outputBridgeByOutputUid(unsigned int uid) const
{
    // The static cast below relies on this call: it returns a node only after a dynamic cast has
    // shown that its implementation is an output bridge.
    Content::CompNode* node = outputNodeByOutputUid(uid).get();
    return node ? Tev::Data::SecuredPtr<Content::CompOutputBridge>(
                      static_cast<Content::CompOutputBridge*>(node->compImplementation.held()))
                : Tev::Data::SecuredPtr<Content::CompOutputBridge>();
}

} // namespace Tev::VGRDataControl

/*
 * Mirrors the nodes and data records of an FX-map graph as controllers. Listener bridges on both
 * lists hand change runs to a replay, which calls create and remove hooks; the constructor feeds
 * the existing content through the same path. Nodes refer to their record and to each other by
 * uid, as the graph does to its root, so lookups search for a matching uid. Edits go the other
 * way: a public method passes a uid to a modification function that changes the content, and the
 * bridges bring the controllers into line.
 */
#include "vgrdatacontrol/controllers/function/FxMapGraphController.h"

#include "vgrdatacontrol/utilities/ChangeListReplay.h"
#include "vgrdatacontrol/controllers/graph/CompGraphController.h"
#include "vgrdatacontrol/controllers/ControllerModifications.h"
#include "vgrdatacontrol/controllers/function/FxMapDataController.h"
#include "vgrdatacontrol/controllers/function/FxMapNodeController.h"
#include "vgrdatacontrol/controllers/graph/GraphContentRemoval.h"
#include "vgrdatacontrol/controllers/parameter/ParameterControllerList.h"

#include <QObject>
#include <QStringList>

#include <vector>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
using Runs = std::vector<Tev::Data::ChangeSet::Run>;

namespace {

// Names the node by uid, which removeStep resolves again inside the modification instead of
// relying on a pointer.
struct RemoveRequest {
    unsigned int uid = 0;
    bool reconnect = false;
};

Runs initialRuns(std::size_t count)
{
    return count == 0 ? Runs() : initialChangeList(int(count));
}

std::vector<std::unique_ptr<Tev::Data::BaseObject>> single(std::unique_ptr<Tev::Data::BaseObject> object)
{
    std::vector<std::unique_ptr<Tev::Data::BaseObject>> objects;
    objects.push_back(std::move(object));
    return objects;
}

// The step's feeding connections go to the steps that used its output, so
// that removing it keeps the branch below it wired.
void reconnectAround(Content::FxMapGraph& graph, Tev::Data::ModificationContext& context,
                     const Content::FxMapNode& removed)
{
    const Content::Connection* source = nullptr;
    // Takes the first connection that does not lead back to the step itself; a self-reference
    // would wire the users to the node being removed.
    for (std::size_t index = 0; index < removed.connections.count() && !source; ++index) {
        const Content::Connection* candidate = removed.connections.elementAt(index);
        if (candidate->connRef.value() != removed.uid.value())
            source = candidate;
    }
    if (!source)
        return;
    for (std::size_t n = 0; n < graph.paramsGraphNodes.count(); ++n) {
        Content::FxMapNode* node = graph.paramsGraphNodes.elementAt(n);
        if (node == &removed)
            continue;
        // Counted before the loop because bypasses are appended to the same list; only the
        // original connections are examined.
        const std::size_t existing = node->connections.count();
        for (std::size_t c = 0; c < existing; ++c) {
            const Content::Connection* connection = node->connections.elementAt(c);
            if (connection->connRef.value() != removed.uid.value())
                continue;
            // The old connection goes with the others that name the step.
            auto bypass = single(Content::Connection::create(connection->identifier.value(), source->connRef.value(),
                                                             source->connRefOutput.value()));
            // The bypass keeps the user's own input identifier and takes the reference and output
            // from the source. If step 7 is fed by 3 and node 9 has input A on 7, node 9 gains a
            // connection A to 3. A node with two inputs on 7 gains two.
            node->connections.insert(context, node->connections.count(), bypass);
        }
    }
}

bool removeStep(Content::FxMapGraph& graph, Tev::Data::ModificationContext& context, RemoveRequest request)
{
    if (!graph.isAttachedToRoot())
        return false;
    Content::FxMapNode* removed = nullptr;
    for (std::size_t index = 0; index < graph.paramsGraphNodes.count() && !removed; ++index) {
        if (graph.paramsGraphNodes.elementAt(index)->uid.value() == request.uid)
            removed = graph.paramsGraphNodes.elementAt(index);
    }
    if (!removed)
        return false;
    // Must come before the removal, since it reads the step's own connections and those that still
    // name it.
    if (request.reconnect)
        reconnectAround(graph, context, *removed);
    return removeContentObjects(RemovedObjects{Tev::Data::SecuredPtr<Tev::Data::BaseObject>(removed)}, context);
}

bool assignRoot(Content::FxMapGraph& graph, Tev::Data::ModificationContext& context, unsigned int uid)
{
    if (!graph.isAttachedToRoot())
        return false;
    // A uid that matches no node makes rootNodeController() return null; setRootNode() passes 0 to
    // clear the root.
    graph.rootnode.setValue(context, uid);
    return true;
}

} // namespace

GraphControllerListener::Maker FxMapGraphController::maker()
{
    return [](const GraphControllerListener::GraphBox& graph) -> std::unique_ptr<GraphController> {
        auto* fxMap = dynamic_cast<Content::FxMapGraph*>(graph.get());
        if (!fxMap)
            return nullptr;
        return std::make_unique<FxMapGraphController>(FxMapGraphBox(fxMap));
    };
}

FxMapGraphController* FxMapGraphController::fromGraph(Content::FxMapGraph& graph)
{
    GraphControllerListener* listener = GraphControllerListener::findOrCreate(graph);
    return listener ? dynamic_cast<FxMapGraphController*>(listener->controller()) : nullptr;
}

void FxMapGraphController::registerParameterOwnerLookup()
{
    // Lets parameter code get from a record to its parameter list without knowing the FX-map
    // classes. The record's graph controller is found first, then the data controller holding that
    // record; a null at either step gives a null list.
    ParameterControllerList::setOwnerLookup(
        ParameterControllerList::OwnerKind::FxMapData, [](Tev::Data::BaseObject& owner) -> ParameterControllerList* {
            auto* data = dynamic_cast<Content::FxMapData*>(&owner);
            FxMapDataController* controller = data ? FxMapDataController::fromData(*data) : nullptr;
            return controller ? controller->parameters() : nullptr;
        });
}

FxMapGraphController::FxMapGraphController(const FxMapGraphBox& graphBox) : m_graph(graphBox)
{
    Content::FxMapGraph* graph = graphBox.get();
    if (!graph)
        return;
    // Slots are connected before the bridges are attached, so a message that reaches a bridge
    // finds its handler.
    m_nodesBridge.signal.connect(
        [this](const Tev::Data::DataMessage& message) { onNodesMessage(message.changeSet.runs(), message.context); });
    m_datasBridge.signal.connect(
        [this](const Tev::Data::DataMessage& message) { onDatasMessage(message.changeSet.runs()); });
    m_rootBridge.signal.connect([this](const Tev::Data::DataMessage&) { graphChangedSignal(); });
    graph->paramsGraphNodes.addListener(&m_nodesBridge);
    graph->paramsGraphDatas.addListener(&m_datasBridge);
    graph->rootnode.addListener(&m_rootBridge);

    // Data controllers first: node controllers look theirs up.
    onDatasMessage(initialRuns(graph->paramsGraphDatas.count()));
    // The initial content comes without a message, hence the null context.
    onNodesMessage(initialRuns(graph->paramsGraphNodes.count()), nullptr);
}

FxMapGraphController::~FxMapGraphController()
{
    // Silences the bridges first, so a late message cannot start a replay on half-destroyed
    // members.
    m_nodesBridge.signal.disconnect_all_slots();
    m_datasBridge.signal.disconnect_all_slots();
    m_rootBridge.signal.disconnect_all_slots();
    // Works on a copy with the member list already empty, so a dataController() lookup made during
    // the deletions finds nothing instead of a dangling pointer.
    const QList<FxMapDataController*> data = m_dataControllers;
    m_dataControllers.clear();
    m_dataMirror.clear();
    for (FxMapDataController* controller : data)
        delete controller;
    // The base deletes every node controller at once: none may walk into a
    // neighbour deleted before it.
    for (NodeController* node : nodeControllers()) {
        if (auto* base = dynamic_cast<BaseNodeController*>(node))
            base->skipDownstreamOnDestruction();
    }
    m_nodeMirror.clear();
    m_graph.reset();
}

void FxMapGraphController::onNodesMessage(const Runs& changes, Tev::Data::ModificationContext* context)
{
    Content::FxMapGraph* graph = m_graph.get();
    if (!graph)
        return;
    std::vector<Content::FxMapNode*> inserted;
    ReplayHooks<NodeController*, Content::FxMapNode*> hooks;
    hooks.create = [this, &inserted](Content::FxMapNode* node, int) -> NodeController* {
        auto* controller = new FxMapNodeController(FxMapNodeController::FxMapNodeBox(node), this);
        insertNodeController(controller, -1);
        controller->layoutChanged.connect(graphChangedSignal);
        inserted.push_back(node);
        return controller;
    };
    hooks.remove = [this](NodeController*& controller, int) { disposeNodeController(controller); };
    replayChangeList<NodeController*, Content::FxMapNode*>(
        changes, [graph](int index) { return graph->paramsGraphNodes.elementAt(std::size_t(index)); }, 0,
        m_nodeMirror, hooks);
    // Runs after the replay, so the nodes inserted by this message already have their controllers
    // when their connections are watched, even if one connects to a node later in the same batch.
    for (Content::FxMapNode* node : inserted)
        watchNodeConnections(context, &node->connections, node->uid.value());
}

void FxMapGraphController::onDatasMessage(const Runs& changes)
{
    Content::FxMapGraph* graph = m_graph.get();
    if (!graph)
        return;
    ReplayHooks<FxMapDataController*, Content::FxMapData*> hooks;
    hooks.create = [this, graph](Content::FxMapData* data, int) -> FxMapDataController* {
        auto* controller = new FxMapDataController(FxMapDataController::DataBox(data));
        int index = -1;
        // The position passed to the hook is ignored; the record's place is searched in the
        // content list by address.
        for (std::size_t position = 0; position < graph->paramsGraphDatas.count(); ++position) {
            if (graph->paramsGraphDatas.elementAt(position) == data)
                index = int(position);
        }
        // During a replay fewer controllers may exist than records. With five records, a new one
        // at position 4 and two controllers so far, 4 >= 2 turns the index into 2, an append.
        if (index < 0 || index >= m_dataControllers.size())
            index = m_dataControllers.size();
        m_dataControllers.insert(index, controller);
        dataInserted(index);
        return controller;
    };
    hooks.remove = [this](FxMapDataController*& controller, int) {
        const int index = m_dataControllers.indexOf(controller);
        if (index >= 0)
            m_dataControllers.removeAt(index);
        // Announced after the controller left the list but before it is deleted: receivers see the
        // shortened list, and the pointer is still valid. The index is -1 if the controller was
        // not in the list.
        dataRemoved(index);
        delete controller;
        controller = nullptr;
    };
    replayChangeList<FxMapDataController*, Content::FxMapData*>(
        changes, [graph](int index) { return graph->paramsGraphDatas.elementAt(std::size_t(index)); }, 0,
        m_dataMirror, hooks);
}

void FxMapGraphController::disposeNodeController(NodeController* controller)
{
    retireNodeController(controller);
}

FxMapDataController* FxMapGraphController::dataController(unsigned int uid) const
{
    for (FxMapDataController* controller : m_dataControllers) {
        if (controller->uid() == uid)
            return controller;
    }
    return nullptr;
}

FxMapDataController* FxMapGraphController::dataControllerOf(FxMapNodeController* node) const
{
    if (!node)
        return nullptr;
    const Content::FxMapNode* content = node->node().get();
    // The node's data field is a uid, not a pointer; one without a matching record gives null.
    return content ? dataController(content->data.value()) : nullptr;
}

FxMapNodeController* FxMapGraphController::rootNodeController() const
{
    const Content::FxMapGraph* graph = m_graph.get();
    if (!graph || !graph->isAttachedToRoot())
        return nullptr;
    // Resolved on each call rather than cached, so a changed rootnode takes effect at once.
    const unsigned int root = graph->rootnode.value();
    for (NodeController* node : nodeControllers()) {
        if (node->uid() == root)
            return dynamic_cast<FxMapNodeController*>(node);
    }
    return nullptr;
}

void FxMapGraphController::setRootNode(FxMapNodeController* node)
{
    // Avoids a modification that changes nothing. Null also counts as equal when the stored uid
    // resolves to no node.
    if (node == rootNodeController())
        return;
    Content::FxMapGraph* graph = m_graph.get();
    if (!graph)
        return;
    executeControllerModification<Content::FxMapGraph>(&assignRoot, m_graph, node ? node->uid() : 0u,
                                                       QObject::tr("Set Node as Root"), QString());
}

void FxMapGraphController::removeNode(NodeController* node, bool reconnect)
{
    auto* step = dynamic_cast<FxMapNodeController*>(node);
    const Content::FxMapNode* content = step ? step->node().get() : nullptr;
    if (!content || !content->isAttachedToRoot())
        return;
    // The bypasses and the removal are made under one modification context, so they form a single
    // edit.
    executeControllerModification<Content::FxMapGraph>(&removeStep, m_graph,
                                                       RemoveRequest{content->uid.value(), reconnect},
                                                       QObject::tr("Remove Node"), QString());
}

} // namespace Tev::VGRDataControl

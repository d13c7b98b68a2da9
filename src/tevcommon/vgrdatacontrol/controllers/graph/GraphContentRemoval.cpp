/*
 * Takes nodes, connections and comments out of a graph document along with what refers to them,
 * and can first join the inputs they fed to a source further up. removeContentObjects sorts the
 * listed objects by type and hands a node to the function for its graph kind, which cleans the
 * graph around the node before erasing the node itself. bypassRemovedNodes has to run while the
 * nodes are still attached, because detached objects are skipped when their controllers are looked
 * up. It ends in connectNodeInputs, which passes the connections it replaces back to
 * removeContentObjects.
 */
#include "vgrdatacontrol/controllers/graph/GraphContentRemoval.h"

#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/ContentSupport.h"
#include "vgrdata/content/FuncGraph.h"
#include "vgrdata/content/FxMap.h"
#include "vgrdata/content/Graph.h"
#include "vgrdatacontrol/controllers/node/ConnectorController.h"
#include "vgrdatacontrol/controllers/graph/GraphController.h"
#include "vgrdatacontrol/controllers/node/NodeController.h"

#include <QString>
#include <QStringList>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;

namespace {

bool isLive(const Tev::Data::BaseObject* object)
{
    return object && object->isAttachedToRoot();
}

// Erases the object from the list that holds it.
void eraseFromParent(Tev::Data::BaseObject& object, Tev::Data::ModificationContext& context)
{
    // The object is matched by address and its position looked up afresh, because erase wants an
    // index and earlier removals in the same batch may have shifted it. An object whose parent is
    // not a container list stays where it is.
    auto* list = dynamic_cast<Tev::Data::ContainerListBase*>(object.parent());
    if (!list)
        return;
    for (std::size_t index = 0; index < list->count(); ++index) {
        if (list->at(index) == &object) {
            list->erase(context, index, 1);
            return;
        }
    }
}

// Every connection of the nodes of the list that names the node.
template <class L>
void eraseConnectionsTo(L& nodes, std::uint32_t uid, Tev::Data::ModificationContext& context)
{
    for (std::size_t index = 0; index < nodes.count(); ++index) {
        Content::ConnectionList& connections = nodes.elementAt(index)->connections;
        // The position advances only when nothing was erased, since erasing pulls the next
        // connection into the current slot. With connRef values 5, 7, 7, 9 and uid 7, slot 1 is
        // erased twice and then holds 9; a plain increment would skip the second 7.
        for (std::size_t at = 0; at < connections.count();) {
            if (connections.elementAt(at)->connRef.value() == uid)
                connections.erase(context, at, 1);
            else
                ++at;
        }
    }
}

void removeCompNode(Content::CompNode& node, Tev::Data::ModificationContext& context)
{
    // The graph is found through the node's parents, so this must come before the node is erased.
    // Without such an ancestor there is nothing to clean up and the node just leaves its list.
    auto* graph = Tev::Data::findAncestor<Content::Graph>(&node);
    const std::uint32_t uid = node.uid.value();
    if (graph) {
        Tev::Data::BaseObject* implementation = node.compImplementation.held();
        // Bridge nodes stand for an entry of the graph's interface; other implementations match
        // neither cast and leave the interface alone.
        if (auto* input = dynamic_cast<Content::CompInputBridge*>(implementation)) {
            const unsigned int entry = input->entry.value();
            graph->removeInterfaceEntry(context, true, entry);
            if (entry == graph->primaryInput.value())
                graph->primaryInput.setValue(context, 0u);
        } else if (auto* output = dynamic_cast<Content::CompOutputBridge*>(implementation)) {
            graph->removeInterfaceEntry(context, false, output->output.value());
        }
        eraseConnectionsTo(graph->compNodes, uid, context);
        removeAttachedGuiObject(graph->GUIObjects, {uid}, context);
    }
    // The node goes last, because the steps above still read it and its implementation.
    eraseFromParent(node, context);
}

void removeFuncNode(Content::FuncNode& node, Tev::Data::ModificationContext& context)
{
    auto* graph = Tev::Data::findAncestor<Content::FuncGraph>(&node);
    const std::uint32_t uid = node.uid.value();
    if (graph) {
        // The root is stored as a uid, not a pointer, so it would keep naming the removed node
        // unless it is set to 0 here.
        if (graph->rootnode.value() == uid)
            graph->rootnode.setValue(context, 0u);
        eraseConnectionsTo(graph->paramNodes, uid, context);
        removeAttachedGuiObject(graph->GUIObjects, {uid}, context);
    }
    eraseFromParent(node, context);
}

void removeFxMapNode(Content::FxMapNode& node, Tev::Data::ModificationContext& context)
{
    auto* graph = Tev::Data::findAncestor<Content::FxMapGraph>(&node);
    const std::uint32_t uid = node.uid.value();
    if (graph) {
        if (graph->rootnode.value() == uid)
            graph->rootnode.setValue(context, 0u);
        // The data record goes with the last node that uses it.
        const unsigned int data = node.data.value();
        // Nodes refer to their data record by uid and may share one. If nodes 3 and 4 both have
        // data 12, removing 3 keeps record 12 because of 4; removing 4 afterwards finds no other
        // user and erases it. The uid comparison leaves out the node itself, which is still in the
        // list at this point.
        bool shared = false;
        for (std::size_t index = 0; index < graph->paramsGraphNodes.count(); ++index) {
            const Content::FxMapNode* other = graph->paramsGraphNodes.elementAt(index);
            shared = shared || (other->uid.value() != uid && other->data.value() == data);
        }
        if (!shared) {
            for (std::size_t index = 0; index < graph->paramsGraphDatas.count(); ++index) {
                if (graph->paramsGraphDatas.elementAt(index)->uid.value() == data) {
                    graph->paramsGraphDatas.erase(context, index, 1);
                    break;
                }
            }
        }
        eraseConnectionsTo(graph->paramsGraphNodes, uid, context);
        removeAttachedGuiObject(graph->GUIObjects, {uid}, context);
    }
    eraseFromParent(node, context);
}

// Writes uid only for the three node kinds. For a connection, a comment or null it returns false
// and leaves uid as it was.
bool nodeUid(Tev::Data::BaseObject* object, std::uint32_t& uid)
{
    if (auto* node = dynamic_cast<Content::CompNode*>(object))
        uid = node->uid.value();
    else if (auto* funcNode = dynamic_cast<Content::FuncNode*>(object))
        uid = funcNode->uid.value();
    else if (auto* fxMapNode = dynamic_cast<Content::FxMapNode*>(object))
        uid = fxMapNode->uid.value();
    else
        return false;
    return true;
}

} // namespace

bool removeContentObjects(const RemovedObjects& objects, Tev::Data::ModificationContext& context)
{
    for (const auto& box : objects) {
        Tev::Data::BaseObject* object = box.get();
        // Tested anew for each object, because an earlier removal can take a later one along. If
        // the list holds node 7 and a connection whose connRef is 7, the node's cascade has
        // already erased the connection when its turn comes. Objects of a type not tested below
        // are left in place.
        if (!isLive(object))
            continue;
        if (auto* node = dynamic_cast<Content::CompNode*>(object))
            removeCompNode(*node, context);
        else if (auto* funcNode = dynamic_cast<Content::FuncNode*>(object))
            removeFuncNode(*funcNode, context);
        else if (auto* fxMapNode = dynamic_cast<Content::FxMapNode*>(object))
            removeFxMapNode(*fxMapNode, context);
        else if (dynamic_cast<Content::Connection*>(object) || dynamic_cast<Content::GUIObject*>(object))
            eraseFromParent(*object, context);
    }
    return true;
}

void removeAttachedGuiObject(Content::GUIObjectList& objects, const QList<std::uint32_t>& uids,
                             Tev::Data::ModificationContext& context)
{
    // A list of several uids, or an empty one, removes nothing; callers that drop more than one
    // node call this once per node.
    if (uids.size() != 1)
        return;
    for (std::size_t index = 0; index < objects.count(); ++index) {
        const std::string& dependency = objects.elementAt(index)->GUIDependency.value();
        if (dependency.empty())
            continue;
        const QStringList pieces = QString::fromStdString(dependency).split(QLatin1Char('?'));
        // The text must split into exactly two pieces: for uid 42, "x?42" matches, while "42" (one
        // piece) and "x?y?42" (three) do not.
        if (pieces.size() == 2 && pieces.at(1).toUInt() == uids.first()) {
            objects.erase(context, index, 1);
            return;
        }
    }
}

void collectNodeControllers(const RemovedObjects& objects, const GraphController& graph,
                            QList<NodeController*>& controllers)
{
    for (const auto& box : objects) {
        std::uint32_t uid = 0;
        if (!isLive(box.get()) || !nodeUid(box.get(), uid))
            continue;
        // A live node for which this graph holds no controller is passed over, so the result can
        // be shorter than the list of objects.
        if (NodeController* controller = graph.getNodeController(uid))
            controllers.append(controller);
    }
}

void bypassRemovedNodes(const RemovedObjects& objects, GraphController& graph, Tev::Data::ModificationContext& context)
{
    QList<NodeController*> removed;
    collectNodeControllers(objects, graph, removed);
    QList<BypassConnection> bypass;
    ConnectorController::computeBypassConnections(removed, bypass);
    // The requests are gathered before the first connection is made. They hold uids, input names
    // and secured list pointers, so the second loop does not go back to the controllers while the
    // document is changing beneath them.
    std::vector<ConnectionRequest> requests;
    for (const BypassConnection& record : bypass) {
        Tev::Data::SecuredPtr<Content::ConnectionList> connections = record.targetNode->connectionsContainer();
        if (!connections || !record.sourceNode)
            continue;
        requests.push_back(ConnectionRequest{connections, {{record.sourceNode->uid(), record.sourceOutputUid}},
                                             {record.targetInput}});
    }
    for (const ConnectionRequest& request : requests)
        connectNodeInputs(request, context);
}

bool connectNodeInputs(const ConnectionRequest& request, Tev::Data::ModificationContext& context)
{
    Content::ConnectionList* list = request.connections.get();
    if (!list)
        return true;
    RemovedObjects replaced;
    // The shorter of the two lists sets the number of pairs, so a surplus source or input is
    // ignored.
    for (std::size_t i = 0; i < request.sources.size() && i < request.inputs.size(); ++i) {
        const std::string& input = request.inputs[i];
        // New connections are appended at the end, so this search from the front meets the old one
        // first. With input "a" fed by node 3 and a request for source 7, the connection from 3 is
        // noted, the one from 7 is appended, and the one from 3 is erased after the loop.
        for (std::size_t at = 0; at < list->count(); ++at) {
            if (list->elementAt(at)->identifier.value() == input) {
                replaced.append(Tev::Data::SecuredPtr<Tev::Data::BaseObject>(list->elementAt(at)));
                break;
            }
        }
        // The connection is filled in before it joins the list, so whatever reacts to the append
        // finds its identifier and source already set.
        auto connection = std::make_unique<Content::Connection>();
        Content::assignDetached(connection->identifier, input);
        Content::assignDetached(connection->connRef, request.sources[i].first);
        // An output uid of 0 means that no particular output is named, and connRefOutput is then
        // left unset.
        if (request.sources[i].second != 0)
            Content::assignDetached(connection->connRefOutput, request.sources[i].second);
        list->append(context, std::move(connection));
    }
    removeContentObjects(replaced, context);
    return true;
}

} // namespace Tev::VGRDataControl

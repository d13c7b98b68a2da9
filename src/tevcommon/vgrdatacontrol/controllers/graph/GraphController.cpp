/*
 * Keeps a graph's node and connection controllers in step with the document and tells receivers by
 * position what came and went. Subclasses insert node controllers and hand over each node's
 * connection list to watchNodeConnections, which replays the connections already there and then
 * subscribes to the list's ConnectionsListener. From then on the listener's signals lead to the
 * onConnection handlers, which create, replace or delete the matching ConnectionController, inform
 * the nodes at both ends and finish with graphChangedSignal. m_connectionEntries ties list and key
 * to a controller, and its order defines the positions sent with the connection signals.
 */
#include "vgrdatacontrol/controllers/graph/GraphController.h"

#include "vgrdatacontrol/controllers/graph/ConnectionController.h"
#include "vgrdatacontrol/controllers/graph/ConnectionsListener.h"
#include "vgrdatacontrol/controllers/node/NodeController.h"
#include "vgrdatacontrol/VGRDataControlLogger.h"

#include <boost/bind/bind.hpp>

namespace Tev::VGRDataControl {

GraphController::GraphController() = default;

GraphController::~GraphController()
{
    for (ConnectionEntry& entry : m_connectionEntries) {
        ConnectionList* connections = entry.connections.get();
        if (connections && connections->isAttachedToRoot()) {
            // Several entries can belong to one list. The first of them removes and deletes the
            // listener, and the following ones find none and go on to their controller.
            if (ConnectionsListener* listener = ConnectionsListener::find(*connections)) {
                connections->removeListener(listener);
                delete listener;
            }
        }
        delete entry.controller;
        entry.controller = nullptr;
    }
    m_connectionEntries.clear();
    // The member list is emptied before the controllers are deleted, so a lookup made from one of
    // their destructors finds no half-destroyed neighbour.
    const QList<NodeController*> nodes = m_nodeControllers;
    m_nodeControllers.clear();
    qDeleteAll(nodes);
}

QString GraphController::identifier() const
{
    return QLatin1String("");
}

QString GraphController::label() const
{
    return QLatin1String("");
}

QString GraphController::description() const
{
    return QLatin1String("");
}

// The base has nowhere to store an identifier: the call is logged as an error, nothing changes and
// identifierChangedSignal stays silent.
void GraphController::setIdentifier(const QString&)
{
    logger().error("GraphController")
        << "Unsupported operation, cannot set an identifier on this type of graph "
           "(src/tevcommon/vgrdatacontrol/include/vgrdatacontrol/graphcontroller:"
        << __LINE__ << ")";
}

void GraphController::setLabel(const QString&)
{
    logger().error("GraphController")
        << "Unsupported operation, cannot set a label on this type of graph "
           "(src/tevcommon/vgrdatacontrol/include/vgrdatacontrol/graphcontroller:"
        << __LINE__ << ")";
}

AttributesController* GraphController::attributesController() const
{
    return nullptr;
}

NodeController* GraphController::getNodeController(std::uint32_t uid) const
{
    for (NodeController* controller : m_nodeControllers) {
        if (controller->uid() == uid)
            return controller;
    }
    return nullptr;
}

ConnectionController* GraphController::connectionControllerAt(std::size_t position) const
{
    // Advancing a list iterator past the end is undefined, hence the test first. The walk is
    // linear, so fetching every controller by position costs quadratic time.
    if (position >= m_connectionEntries.size())
        return nullptr;
    auto it = m_connectionEntries.begin();
    std::advance(it, position);
    return it->controller;
}

bool GraphController::connect(ConnectorController* output, ConnectorController* input)
{
    return ConnectionController::connect(output, input, true);
}

bool GraphController::disconnect(ConnectorController* a, ConnectorController* b)
{
    return ConnectionController::disconnect(a, b);
}

void GraphController::insertNodeController(NodeController* controller, int position)
{
    // The position is settled before the insertion so that the signal carries the real index. With
    // three controllers, -1 and 9 both become 3.
    if (position < 0 || position >= m_nodeControllers.size())
        position = m_nodeControllers.size();
    m_nodeControllers.insert(position, controller);
    nodeControllerAddedSignal(unsigned(position));
}

void GraphController::removeNodeController(NodeController* controller)
{
    // The signal goes out after the controller has left the list but while it still exists. The
    // position sent is therefore the former one, and the entry now found there is its successor.
    const int position = m_nodeControllers.indexOf(controller);
    if (position >= 0)
        m_nodeControllers.removeAt(position);
    // -1 for a controller that was not listed, as the receivers expect.
    nodeControllerRemovedSignal(unsigned(position));
}

namespace {

// Owns one node controller that left its graph and deletes it with itself,
// so that deleteLater puts the deletion after the change that removed the
// node.
class DeleteLaterContainer : public QObject {
public:
    explicit DeleteLaterContainer(NodeController* controller) : m_controller(controller) {}
    ~DeleteLaterContainer() override { delete m_controller; }

private:
    NodeController* m_controller;
};

} // namespace

void GraphController::retireNodeController(NodeController* controller)
{
    if (!controller)
        return;
    removeNodeController(controller);
    QList<ConnectorController*> connectors;
    for (InputConnectorController* input : controller->inputConnectors())
        connectors.append(input);
    for (OutputConnectorController* output : controller->outputConnectors())
        connectors.append(output);
    for (ConnectorController* connector : connectors) {
        // Works on a copy of the targets, because removeTarget changes the list being walked. The
        // link is cut on both sides, so neither connector keeps a pointer to one that may be
        // deleted first.
        const QList<ConnectorController*> partners = connector->targets();
        for (ConnectorController* partner : partners) {
            partner->removeTarget(connector);
            connector->removeTarget(partner);
        }
    }
    auto* container = new DeleteLaterContainer(controller); // deletes itself from the event loop
    container->deleteLater();
}

void GraphController::watchNodeConnections(Tev::Data::ModificationContext* context, ConnectionList* connections,
                                           std::uint32_t nodeUid)
{
    if (!connections)
        return;
    ConnectionsListener* listener = ConnectionsListener::getOrCreate(*connections);
    listener->setNodeUid(nodeUid);
    const ConnectionListBox box(connections);
    // Existing connections take the same route as later insertions, so both kinds get their
    // controllers in one place. With a null context the controllers and signals are made as usual,
    // but the nodes are not notified.
    for (std::size_t index = 0; index < listener->connectionCount(); ++index)
        onConnectionInserted(box, context, listener->keyAt(index));
    // A list handed in twice is followed once: a second set of slots would
    // make two connection controllers per connection.
    m_watchedLists.remove_if([listener](const WatchedList& watched) {
        // Also drops records whose listener is gone. Erasing a record disconnects its three slots,
        // since they are scoped connections.
        return !watched.listener || watched.listener.get() == listener;
    });
    using namespace boost::placeholders;
    m_watchedLists.emplace_back();
    WatchedList& watched = m_watchedLists.back();
    watched.listener = listener;
    // boost::bind lets signals2 see the bound controller and track it through its trackable base;
    // a lambda would hide it. The signal supplies context and key, and the list is bound here
    // because the signal does not pass it.
    watched.inserted =
        listener->connectionInsertedSignal.connect(boost::bind(&GraphController::onConnectionInsertedInto, this, connections, _1, _2));
    watched.removed = listener->connectionRemovedSignal.connect(
        boost::bind(&GraphController::onConnectionRemoved, this, box, _1, _2));
    watched.changed = listener->connectionChangedSignal.connect(
        boost::bind(&GraphController::onConnectionChanged, this, box, _1, _2, _3, _4));
}

void GraphController::onConnectionInsertedInto(ConnectionList* connections, Tev::Data::ModificationContext* context,
                                               std::uint32_t key)
{
    // The listener that calls this belongs to the list, so the list lives.
    onConnectionInserted(ConnectionListBox(connections), context, key);
}

GraphController::EntryList::iterator GraphController::findEntry(const ConnectionListBox& connections,
                                                                std::uint32_t key, std::uint64_t& position)
{
    // The key is compared together with the list, because it comes from that list's own listener.
    // For entries (A,1), (A,2), (B,1), a search for (B,1) yields position 2. On a miss the
    // position equals the number of entries and must not be used.
    position = 0;
    for (auto it = m_connectionEntries.begin(); it != m_connectionEntries.end(); ++it, ++position) {
        if (it->connections.get() == connections.get() && it->key == key)
            return it;
    }
    return m_connectionEntries.end();
}

void GraphController::tellAdded(Tev::Data::ModificationContext* context, ConnectionController* controller)
{
    // Either end may be without a node controller; the other end is still told.
    if (NodeController* source = controller->sourceNode())
        source->notifyOutputConnectionAdded(context, controller);
    if (NodeController* destination = controller->destinationNode())
        destination->notifyInputConnectionAdded(context, controller);
}

void GraphController::tellRemoved(Tev::Data::ModificationContext* context, ConnectionController* controller)
{
    if (NodeController* source = controller->sourceNode())
        source->notifyOutputConnectionRemoved(context, controller);
    if (NodeController* destination = controller->destinationNode())
        destination->notifyInputConnectionRemoved(context, controller);
}

void GraphController::onConnectionInserted(ConnectionListBox connections, Tev::Data::ModificationContext* context,
                                           std::uint32_t key)
{
    ConnectionList* list = connections.get();
    ConnectionsListener* listener = list ? ConnectionsListener::find(*list) : nullptr;
    if (!listener)
        return;
    auto* controller = new ConnectionController(this, listener->connectionInfo(key));
    // The size before the push is the new entry's position. The entry is stored before the signal
    // goes out, so a receiver can fetch the controller with connectionControllerAt right away.
    const std::uint64_t position = m_connectionEntries.size();
    m_connectionEntries.push_back(ConnectionEntry{connections, controller, key});
    connectionControllerAddedSignal(position);
    if (context)
        tellAdded(context, controller);
    graphChangedSignal();
}

void GraphController::onConnectionRemoved(ConnectionListBox connections, Tev::Data::ModificationContext* context,
                                          std::uint32_t key)
{
    std::uint64_t position = 0;
    const auto it = findEntry(connections, key, position);
    // A connection without an entry is ignored, and no signal is sent for it.
    if (it == m_connectionEntries.end())
        return;
    // The entry and its controller stay in place until receivers and nodes have been told, so the
    // position still leads to the controller that is going. The iterator stays valid even if a
    // receiver adds or erases other entries, as std::list guarantees.
    connectionControllerRemovedSignal(position);
    ConnectionController* controller = it->controller;
    tellRemoved(context, controller);
    m_connectionEntries.erase(it);
    delete controller;
    graphChangedSignal();
}

void GraphController::onConnectionChanged(ConnectionListBox connections, Tev::Data::ModificationContext* context,
                                          const ConnectionDataInfo&, const ConnectionDataInfo& after,
                                          std::uint32_t key)
{
    std::uint64_t position = 0;
    const auto it = findEntry(connections, key, position);
    if (it == m_connectionEntries.end())
        return;
    ConnectionController* old = it->controller;
    // The new controller takes the slot of the old one, so the positions of the other connections
    // do not shift. Receivers see a removal and an addition at the same position, but during the
    // removal signal connectionControllerAt already returns the new controller; the old one is
    // passed to the nodes by tellRemoved and deleted after that.
    it->controller = new ConnectionController(this, after);
    connectionControllerRemovedSignal(position);
    tellRemoved(context, old);
    delete old;
    connectionControllerAddedSignal(position);
    if (context)
        tellAdded(context, it->controller);
    graphChangedSignal();
}

} // namespace Tev::VGRDataControl

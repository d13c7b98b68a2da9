// The common base of the controller of one graph of a package: owns one node
// controller per node and one connection controller per connection, keeps
// both lists in step with the document (through undo and redo too) and
// announces their changes on its own signals. Subclasses decide which nodes
// exist; the base follows the connections of each node they hand it. Created
// and owned by the graph's GraphControllerListener; main thread only.
#pragma once

#include "data/modifications/ModificationContext.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/Connection.h"
#include "vgrdatacontrol/controllers/graph/ConnectionDataInfo.h"

#include <QList>
#include <QObject>
#include <QString>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/signals2/trackable.hpp>

#include <cstdint>
#include <list>

namespace Tev::VGRDataControl {

class AttributesController;
class ConnectionController;
class ConnectionsListener;
class ConnectorController;
class NodeController;

class GraphController : public QObject, public boost::signals2::trackable {
public:
    using ConnectionList = Tev::VGRData::Content::ConnectionList;
    using ConnectionListBox = Tev::Data::SecuredPtr<ConnectionList>;

    GraphController(const GraphController&) = delete;
    GraphController& operator=(const GraphController&) = delete;
    // Connection controllers go first: they unlink connectors that belong to
    // the node controllers. No signal fires.
    ~GraphController() override;

    virtual QString identifier() const;
    virtual QString label() const;
    virtual QString description() const;
    virtual void setIdentifier(const QString& identifier);
    virtual void setLabel(const QString& label);
    virtual void removeNode(NodeController* node, bool flag) = 0;
    virtual AttributesController* attributesController() const;

    const QList<NodeController*>& nodeControllers() const { return m_nodeControllers; }
    // The first node controller of that uid, or null.
    NodeController* getNodeController(std::uint32_t uid) const;
    std::size_t connectionControllerCount() const { return m_connectionEntries.size(); }
    // The connection controller at that position of the watched connections,
    // or null.
    ConnectionController* connectionControllerAt(std::size_t position) const;

    // One undoable "Connect Nodes" group that first removes what feeds the
    // input; true when the input ends up fed by the output.
    static bool connect(ConnectorController* output, ConnectorController* input);
    // The undoable "Disconnect Nodes" of the connection that feeds whichever
    // of the two is an input; whether a connection went.
    static bool disconnect(ConnectorController* a, ConnectorController* b);

    boost::signals2::signal<void(unsigned int)> nodeControllerAddedSignal;
    boost::signals2::signal<void(unsigned int)> nodeControllerRemovedSignal;
    boost::signals2::signal<void(std::uint64_t)> connectionControllerAddedSignal;
    // Emitted before the controller at that position is deleted.
    boost::signals2::signal<void(std::uint64_t)> connectionControllerRemovedSignal;
    boost::signals2::signal<void()> identifierChangedSignal;
    boost::signals2::signal<void()> labelChangedSignal;
    boost::signals2::signal<void()> graphChangedSignal;

protected:
    GraphController();

    // Takes ownership; a negative position or one past the end appends.
    void insertNodeController(NodeController* controller, int position);
    // Hands ownership back to the caller.
    void removeNodeController(NodeController* controller);
    // Takes the controller of a removed node out of the list; it lets go of
    // the connectors it is linked with (connection controllers may still
    // pair them, and its partners may die first) and is deleted from the
    // event loop, after the change that removed the node.
    void retireNodeController(NodeController* controller);
    // Follows the connection list of one node; `context` is null while the
    // subclass builds its controllers.
    void watchNodeConnections(Tev::Data::ModificationContext* context, ConnectionList* connections,
                              std::uint32_t nodeUid);

private:
    struct ConnectionEntry {
        ConnectionListBox connections;
        ConnectionController* controller = nullptr;
        std::uint32_t key = 0;
    };
    using EntryList = std::list<ConnectionEntry>;

    // What this controller listens to on one connection list.
    struct WatchedList {
        Tev::Data::SecuredPtr<ConnectionsListener> listener;
        boost::signals2::scoped_connection inserted;
        boost::signals2::scoped_connection removed;
        boost::signals2::scoped_connection changed;
    };

    void onConnectionInsertedInto(ConnectionList* connections, Tev::Data::ModificationContext* context,
                                  std::uint32_t key);
    void onConnectionInserted(ConnectionListBox connections, Tev::Data::ModificationContext* context,
                              std::uint32_t key);
    void onConnectionRemoved(ConnectionListBox connections, Tev::Data::ModificationContext* context,
                             std::uint32_t key);
    void onConnectionChanged(ConnectionListBox connections, Tev::Data::ModificationContext* context,
                             const ConnectionDataInfo& before, const ConnectionDataInfo& after, std::uint32_t key);
    EntryList::iterator findEntry(const ConnectionListBox& connections, std::uint32_t key, std::uint64_t& position);
    void tellAdded(Tev::Data::ModificationContext* context, ConnectionController* controller);
    void tellRemoved(Tev::Data::ModificationContext* context, ConnectionController* controller);

    QList<NodeController*> m_nodeControllers;
    EntryList m_connectionEntries;
    std::list<WatchedList> m_watchedLists;
};

} // namespace Tev::VGRDataControl

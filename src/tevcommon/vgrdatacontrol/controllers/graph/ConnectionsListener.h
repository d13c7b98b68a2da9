// Watches the connection list of one node and reports, by a small key per
// connection, each connection that enters the list, leaves it or changes its
// data. Owned by the list it is attached to; found on it by its type. Main
// thread only.
#pragma once

#include "data/listeners/Listener.h"
#include "data/modifications/ModificationContext.h"
#include "vgrdata/content/Connection.h"
#include "vgrdatacontrol/controllers/graph/ConnectionDataInfo.h"

#include <boost/signals2/signal.hpp>
#include <boost/signals2/trackable.hpp>

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

namespace Tev::VGRDataControl {

class ConnectionsListener : public Tev::Data::ListenerSimple<4, 28>, public boost::signals2::trackable {
public:
    using ConnectionList = Tev::VGRData::Content::ConnectionList;
    using Connection = Tev::VGRData::Content::Connection;

    // One watched connection: its key, its data as last seen, and the bridge
    // on the connection that reports edits of its attributes.
    struct ConnectionListening {
        using Bridge = Tev::Data::ListenerBridgeWithUserData<4, 1, ConnectionListening*>;
        std::unique_ptr<Bridge> bridge;
        Tev::Data::SecuredPtr<Connection> connection;
        ConnectionDataInfo info;
        std::uint32_t key = 0;
        ~ConnectionListening();
    };

    // Watches every connection already in the list; announces none of them.
    explicit ConnectionsListener(ConnectionList& connections);
    // Records still alive go without a signal.
    ~ConnectionsListener() override;

    bool ownedByObject() const override { return true; }
    void handle(const Tev::Data::DataMessage& message) override;

    // Stamps the uid of the node that owns the list into every record.
    void setNodeUid(std::uint32_t uid);
    std::uint32_t nodeUid() const { return m_nodeUid; }

    // Records in creation order.
    std::size_t connectionCount() const { return m_registry.size(); }
    std::uint32_t keyAt(std::size_t index) const;
    // The data of a live key; an empty record for any other.
    ConnectionDataInfo connectionInfo(std::uint32_t key) const;
    ConnectionDataInfo infoAt(std::size_t index) const;

    // The list's listener of this class, or null.
    static ConnectionsListener* find(ConnectionList& connections);
    static ConnectionsListener* getOrCreate(ConnectionList& connections);

    boost::signals2::signal<void(Tev::Data::ModificationContext*, std::uint32_t)> connectionInsertedSignal;
    // Emitted while the record is still registered.
    boost::signals2::signal<void(Tev::Data::ModificationContext*, std::uint32_t)> connectionRemovedSignal;
    boost::signals2::signal<void(Tev::Data::ModificationContext*, const ConnectionDataInfo&, const ConnectionDataInfo&,
                                 std::uint32_t)>
        connectionChangedSignal;

private:
    ConnectionListening* createListening(Tev::Data::ModificationContext* context, Connection& connection);
    void destroyListening(Tev::Data::ModificationContext* context, ConnectionListening* record);
    void onConnectionChanged(const Tev::Data::DataMessage& message, ConnectionListening* record);
    void applyEdits(const Tev::Data::DataMessage& message);
    std::uint32_t drawKey() const;
    void destroyAllSilently();

    Tev::Data::SecuredPtr<ConnectionList> m_connections;
    std::vector<std::unique_ptr<ConnectionListening>> m_registry;
    std::list<ConnectionListening*> m_mirror;
    std::uint32_t m_nodeUid = 0;
};

} // namespace Tev::VGRDataControl

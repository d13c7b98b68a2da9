/*
 * Keeps one record for each connection in a list and turns data messages into signals that carry
 * the record's key. m_registry owns the records in creation order, while m_mirror holds raw
 * pointers to them and is what list edits are replayed on. Edits of the list come in through
 * handle(); edits of a single connection come through that record's bridge. Records carry node uid
 * 0 until setNodeUid() is called.
 */
#include "vgrdatacontrol/controllers/graph/ConnectionsListener.h"

#include "vgrdatacontrol/utilities/ChangeListReplay.h"
#include "vgrdatacontrol/utilities/Identifiers.h"

#include <boost/bind/bind.hpp>

#include <algorithm>

namespace Tev::VGRDataControl {

namespace {

ConnectionDataInfo readInfo(const Tev::VGRData::Content::Connection& connection, std::uint32_t nodeUid)
{
    ConnectionDataInfo info;
    info.nodeUid = nodeUid;
    info.identifier = connection.identifier.value();
    info.connRef = connection.connRef.value();
    info.connRefOutput = connection.connRefOutput.value();
    return info;
}

} // namespace

ConnectionsListener::ConnectionListening::~ConnectionListening()
{
    // The bridge leaves the connection's listeners as it dies.
    bridge.reset();
}

ConnectionsListener::ConnectionsListener(ConnectionList& connections) : m_connections(&connections)
{
    // The null context makes createListening() skip the inserted signal.
    for (std::size_t index = 0; index < connections.count(); ++index)
        m_mirror.push_back(createListening(nullptr, *connections.elementAt(index)));
}

ConnectionsListener::~ConnectionsListener()
{
    destroyAllSilently();
}

void ConnectionsListener::destroyAllSilently()
{
    // The mirror goes first because it points into records that the registry owns.
    m_mirror.clear();
    m_registry.clear();
}

ConnectionsListener* ConnectionsListener::find(ConnectionList& connections)
{
    for (const Tev::Data::BaseObject::ListenerEntry& entry : connections.listenerEntries()) {
        if (auto* listener = dynamic_cast<ConnectionsListener*>(entry.listener.get()))
            return listener;
    }
    return nullptr;
}

ConnectionsListener* ConnectionsListener::getOrCreate(ConnectionList& connections)
{
    if (ConnectionsListener* listener = find(connections))
        return listener;
    auto* listener = new ConnectionsListener(connections); // owned by the list from here on
    connections.addListener(listener);
    return listener;
}

// Updates existing records without a signal; the stored uid is also used for records made or
// reread later.
void ConnectionsListener::setNodeUid(std::uint32_t uid)
{
    m_nodeUid = uid;
    for (const auto& record : m_registry)
        record->info.nodeUid = uid;
}

// The index counts creation order, not list position: if C is inserted in front of A and B, its
// key is at index 2. Out of range gives 0.
std::uint32_t ConnectionsListener::keyAt(std::size_t index) const
{
    return index < m_registry.size() ? m_registry[index]->key : 0;
}

ConnectionDataInfo ConnectionsListener::connectionInfo(std::uint32_t key) const
{
    for (const auto& record : m_registry) {
        if (record->key == key)
            return record->info;
    }
    return {};
}

ConnectionDataInfo ConnectionsListener::infoAt(std::size_t index) const
{
    return index < m_registry.size() ? m_registry[index]->info : ConnectionDataInfo();
}

// Draws until no live record has the key. Keys of records already destroyed are not compared.
std::uint32_t ConnectionsListener::drawKey() const
{
    for (;;) {
        const std::uint32_t key = nextUidSeed();
        const bool taken = std::any_of(m_registry.cbegin(), m_registry.cend(),
                                       [key](const auto& record) { return record->key == key; });
        if (!taken)
            return key;
    }
}

ConnectionsListener::ConnectionListening* ConnectionsListener::createListening(Tev::Data::ModificationContext* context,
                                                                             Connection& connection)
{
    // The raw pointer handed to the bridge and the mirror stays valid when the registry grows,
    // since the vector moves only the owning pointers.
    auto record = std::make_unique<ConnectionListening>();
    ConnectionListening* raw = record.get();
    raw->key = drawKey();
    raw->bridge = std::make_unique<ConnectionListening::Bridge>(raw);
    raw->bridge->signal.connect(
        boost::bind(&ConnectionsListener::onConnectionChanged, this, boost::placeholders::_1, boost::placeholders::_2));
    connection.addListener(raw->bridge.get());
    raw->connection = &connection;
    raw->info = readInfo(connection, m_nodeUid);
    m_registry.push_back(std::move(record));
    // Comes after the record is filled and registered, so a slot can already call connectionInfo()
    // with the key.
    if (context)
        connectionInsertedSignal(context, raw->key);
    return raw;
}

void ConnectionsListener::destroyListening(Tev::Data::ModificationContext* context, ConnectionListening* record)
{
    // Announced first, so slots can still read the data by key; the erase below destroys the
    // record, and the pointer must not be used after it.
    connectionRemovedSignal(context, record->key);
    const auto it = std::find_if(m_registry.begin(), m_registry.end(),
                                 [record](const auto& registered) { return registered.get() == record; });
    if (it != m_registry.end())
        m_registry.erase(it);
}

void ConnectionsListener::handle(const Tev::Data::DataMessage& message)
{
    if (message.kinds & Tev::Data::DataMessage::Detached) {
        while (!m_mirror.empty()) {
            ConnectionListening* record = m_mirror.front();
            // Taken out of the mirror before it is destroyed, so the mirror holds no dead pointer
            // while slots run.
            m_mirror.pop_front();
            destroyListening(message.context, record);
        }
        return;
    }
    applyEdits(message);
}

void ConnectionsListener::applyEdits(const Tev::Data::DataMessage& message)
{
    ConnectionList* connections = m_connections.get();
    if (!connections)
        return;
    ReplayHooks<ConnectionListening*, Connection*> hooks;
    // Runs with the message's context, so unlike the constructor it announces each new connection.
    hooks.create = [this, &message](Connection* connection, int) {
        return createListening(message.context, *connection);
    };
    hooks.remove = [this, &message](ConnectionListening*& record, int) { destroyListening(message.context, record); };
    replayChangeList<ConnectionListening*, Connection*>(
        message.changeSet.runs(),
        [connections](int index) { return connections->elementAt(std::size_t(index)); }, 0, m_mirror, hooks);
}

void ConnectionsListener::onConnectionChanged(const Tev::Data::DataMessage& message, ConnectionListening* record)
{
    const Connection* connection = record->connection.get();
    if (!connection)
        return;
    // The old data is copied before it is overwritten, so slots get both states. The signal is
    // emitted without comparing them, so the two can be equal.
    const ConnectionDataInfo before = record->info;
    record->info = readInfo(*connection, m_nodeUid);
    connectionChangedSignal(message.context, before, record->info, record->key);
}

} // namespace Tev::VGRDataControl

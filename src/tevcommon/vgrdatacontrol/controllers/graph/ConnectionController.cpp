/*
 * Ties the output and input named by one connection together as mutual targets, and edits the
 * connection lists that such connections come from. Construction resolves both ends by uid and
 * identifier; an end that is missing stays null and is filled in later by the graph's or the
 * node's signals. Each handler changes the held pointers first and then calls
 * updateSubscriptions(), so that the listening matches what is held. The static connect() and
 * disconnect() touch no controller pointers: they run modifications on the list of the node being
 * fed.
 */
#include "vgrdatacontrol/controllers/graph/ConnectionController.h"

#include "core/commands/CommandManager.h"
#include "vgrdata/content/Dictionary.h"
#include "vgrdatacontrol/utilities/ContentCreation.h"
#include "vgrdatacontrol/controllers/ControllerModifications.h"
#include "vgrdatacontrol/controllers/graph/GraphController.h"
#include "vgrdatacontrol/controllers/node/NodeController.h"

#include <QObject>

#include <boost/bind/bind.hpp>

namespace Tev::VGRDataControl {

namespace {

using Tev::VGRData::Content::ConnectionList;

// Holds plain values instead of connector pointers, so the edit does not depend on the controllers
// it was made from.
struct InsertConnectionData {
    std::string identifier;
    std::uint32_t connRef = 0;
    std::uint32_t connRefOutput = 0;
};

bool insertConnection(ConnectionList& connections, Tev::Data::ModificationContext& context,
                      const InsertConnectionData& data)
{
    return createConnection(context, connections, QString::fromStdString(data.identifier), data.connRef,
                            data.connRefOutput) != nullptr;
}

// The key is the identifier of the fed input, so a hit means that something feeds this input.
Tev::VGRData::Content::Connection* findConnection(ConnectionList& connections, const std::string& identifier)
{
    return Tev::VGRData::Dictionary<ConnectionList>::getOrCreate(connections)->find(identifier);
}

bool removeConnection(ConnectionList& connections, Tev::Data::ModificationContext& context,
                      const std::string& identifier)
{
    Tev::VGRData::Content::Connection* connection = findConnection(connections, identifier);
    if (!connection)
        return false;
    // The lookup gives an object but erase() needs a position, so the list is scanned for the same
    // pointer.
    for (std::size_t index = 0; index < connections.count(); ++index) {
        if (connections.elementAt(index) == connection) {
            connections.erase(context, index, 1);
            return true;
        }
    }
    return false;
}

} // namespace

ConnectionController::ConnectionController(GraphController* graphController, const ConnectionDataInfo& info)
    : m_graphController(graphController), m_info(info)
{
    // connRef names the node the connection comes from and nodeUid the one it feeds. A connector
    // is looked up only on a node that was found, so a held connector implies a held node.
    if ((m_sourceNode = m_graphController->getNodeController(m_info.connRef)))
        m_output = m_sourceNode->outputConnector(m_info.connRefOutput);
    if ((m_destinationNode = m_graphController->getNodeController(m_info.nodeUid)))
        m_input = m_destinationNode->inputConnector(m_info.identifier);
    link();
    updateSubscriptions();
    using namespace boost::placeholders;
    // The returned connections are not stored. The class is trackable and boost::bind exposes the
    // bound this pointer, so these slots are dropped when the controller dies; a lambda capturing
    // this would not be tracked.
    m_graphController->nodeControllerAddedSignal.connect(
        boost::bind(&ConnectionController::onNodeControllerAdded, this, _1));
    m_graphController->nodeControllerRemovedSignal.connect(
        boost::bind(&ConnectionController::onNodeControllerRemoved, this, _1));
}

ConnectionController::~ConnectionController()
{
    // Calls into both connectors, so any that is still held must be alive here. The removal
    // handlers clear the pointers earlier for connectors that go first.
    unlink();
}

void ConnectionController::link()
{
    if (m_output && m_input) {
        m_output->addTarget(m_input);
        m_input->addTarget(m_output);
    }
}

void ConnectionController::unlink()
{
    if (m_output && m_input) {
        m_output->removeTarget(m_input);
        m_input->removeTarget(m_output);
    }
}

// Keeps one subscription per present node and side: to insertion while the connector is missing,
// to removal while it is held. When an output arrives, for example, m_outputRemoval is connected
// and m_outputInserted dropped. The connected() tests leave a live subscription alone, so repeated
// calls are harmless. A side without a node is skipped, so whoever clears the node must disconnect
// its signals.
void ConnectionController::updateSubscriptions()
{
    using namespace boost::placeholders;
    if (m_sourceNode) {
        if (!m_output) {
            if (!m_outputInserted.connected())
                m_outputInserted = m_sourceNode->outputConnectorInserted.connect(
                    boost::bind(&ConnectionController::onOutputConnectorInserted, this, _1));
            m_outputRemoval.disconnect();
        } else {
            if (!m_outputRemoval.connected())
                m_outputRemoval = m_sourceNode->outputConnectorAboutToBeRemoved.connect(
                    boost::bind(&ConnectionController::onOutputConnectorAboutToBeRemoved, this, _1));
            m_outputInserted.disconnect();
        }
    }
    if (m_destinationNode) {
        if (!m_input) {
            if (!m_inputInserted.connected())
                m_inputInserted = m_destinationNode->inputConnectorInserted.connect(
                    boost::bind(&ConnectionController::onInputConnectorInserted, this, _1));
            m_inputRemoval.disconnect();
        } else {
            if (!m_inputRemoval.connected())
                m_inputRemoval = m_destinationNode->inputConnectorAboutToBeRemoved.connect(
                    boost::bind(&ConnectionController::onInputConnectorAboutToBeRemoved, this, _1));
            m_inputInserted.disconnect();
        }
    }
}

void ConnectionController::onNodeControllerAdded(unsigned int index)
{
    const QList<NodeController*>& nodes = m_graphController->nodeControllers();
    if (index >= unsigned(nodes.size()))
        return;
    NodeController* node = nodes.at(int(index));
    // The connectors an adopted node already has are taken as the
    // constructor takes them: a node that comes back (undo of its removal)
    // with its connectors built is wired again.
    if (!m_sourceNode && node->uid() == m_info.connRef) {
        m_sourceNode = node;
        m_output = node->outputConnector(m_info.connRefOutput);
        // If one node is both ends, m_input is still null here and the second block below does the
        // linking, so the pair is linked once.
        if (m_input)
            link();
        updateSubscriptions();
    }
    if (!m_destinationNode && node->uid() == m_info.nodeUid) {
        m_destinationNode = node;
        m_input = node->inputConnector(m_info.identifier);
        if (m_output)
            link();
        updateSubscriptions();
    }
}

// Ignores the index and looks for the held nodes in the graph's current list. The signal therefore
// has to come after the node has left that list, or the node would count as present.
void ConnectionController::onNodeControllerRemoved(unsigned int)
{
    bool sourcePresent = false;
    bool destinationPresent = false;
    const QList<NodeController*> nodes = m_graphController->nodeControllers();
    for (NodeController* node : nodes) {
        sourcePresent = sourcePresent || (m_sourceNode && node == m_sourceNode);
        destinationPresent = destinationPresent || (m_destinationNode && node == m_destinationNode);
        if (sourcePresent && destinationPresent)
            return;
    }
    if (!sourcePresent) {
        // Only the connector on the surviving node is called; the one on the departed node serves
        // merely as a pointer value to remove. If both nodes are gone, neither connector is
        // touched.
        if (destinationPresent && m_output && m_input)
            m_input->removeTarget(m_output);
        m_sourceNode = nullptr;
        m_output = nullptr;
        // The gone node's signals must not reach a controller that let it go.
        m_outputInserted.disconnect();
        m_outputRemoval.disconnect();
    }
    if (!destinationPresent) {
        if (sourcePresent && m_output && m_input)
            m_output->removeTarget(m_input);
        m_destinationNode = nullptr;
        m_input = nullptr;
        m_inputInserted.disconnect();
        m_inputRemoval.disconnect();
    }
    updateSubscriptions();
}

void ConnectionController::onInputConnectorInserted(std::uint64_t index)
{
    // An input already held is kept, so a later insertion cannot replace it without a removal
    // first.
    if (m_input || !m_destinationNode || index >= std::uint64_t(m_destinationNode->inputConnectors().size()))
        return;
    InputConnectorController* connector = m_destinationNode->inputConnectors().at(int(index));
    if (connector->identifier() != m_info.identifier)
        return;
    m_input = connector;
    if (m_output) {
        m_output->addTarget(m_input);
        m_input->addTarget(m_output);
    }
    updateSubscriptions();
}

void ConnectionController::onOutputConnectorInserted(std::uint64_t index)
{
    if (m_output || !m_sourceNode || index >= std::uint64_t(m_sourceNode->outputConnectors().size()))
        return;
    OutputConnectorController* connector = m_sourceNode->outputConnectors().at(int(index));
    // The rule of construction: a connection that names no output is fed
    // by the node's single output, also when that output arrives late.
    if (m_sourceNode->outputConnector(m_info.connRefOutput) != connector)
        return;
    m_output = connector;
    if (m_input) {
        m_input->addTarget(m_output);
        m_output->addTarget(m_input);
    }
    updateSubscriptions();
}

void ConnectionController::onOutputConnectorAboutToBeRemoved(std::uint64_t index)
{
    // The index is resolved in the node's current list, so the signal must arrive while the
    // connector is still in it. Removal of any other output is ignored.
    if (!m_sourceNode || index >= std::uint64_t(m_sourceNode->outputConnectors().size()) ||
        m_sourceNode->outputConnectors().at(int(index)) != m_output)
        return;
    if (m_input) {
        m_input->removeTarget(m_output);
        m_output->removeTarget(m_input);
    }
    m_output = nullptr;
    // With m_output null this returns to waiting for insertion, so a matching output that is
    // inserted later is linked again.
    updateSubscriptions();
}

void ConnectionController::onInputConnectorAboutToBeRemoved(std::uint64_t index)
{
    if (!m_destinationNode || index >= std::uint64_t(m_destinationNode->inputConnectors().size()) ||
        m_destinationNode->inputConnectors().at(int(index)) != m_input)
        return;
    // Both directions are undone while both connectors are still held; clearing m_input first
    // would leave the output listing a target that is going away.
    if (m_output) {
        m_output->removeTarget(m_input);
        m_input->removeTarget(m_output);
    }
    m_input = nullptr;
    updateSubscriptions();
}

bool ConnectionController::connect(ConnectorController* output, ConnectorController* input, bool replaceExisting)
{
    // Comparing owners also turns away two connectors that both have no owner.
    if (!output || !input || output->owner() == input->owner())
        return false;
    NodeController* source = output->owner();
    NodeController* destination = input->owner();
    auto* outputConnector = dynamic_cast<OutputConnectorController*>(output);
    if (!source || !destination || !outputConnector)
        return false;
    // A connection is stored with the node it feeds, so the list comes from the input's owner. All
    // checks that can return early stand before the command group opens, so each group begun below
    // is also committed.
    const Tev::Data::SecuredPtr<ConnectionList> connections = destination->connectionsContainer();
    if (!Tev::Data::DataModifierAsync::instance() || !connections)
        return false;

    Tev::Core::beginUndoableCommandGroup(QObject::tr("Connect Nodes"));
    if (replaceExisting) {
        // Iterates over a separate list, because each disconnect can remove an entry from the
        // input's own targets.
        const QList<ConnectorController*> fed = input->targets();
        for (ConnectorController* each : fed)
            disconnect(input, each);
    }
    InsertConnectionData data;
    data.identifier = input->identifier();
    data.connRef = source->uid();
    // 0 stands for no named output, and is stored when the source node does not record output
    // uids.
    data.connRefOutput = source->recordsOutputUid() ? outputConnector->outputUid() : 0;
    executeControllerModification<ConnectionList>(&insertConnection, connections, data, QString(), QString());
    Tev::Core::commitCommandGroup();
    // The answer comes from the connectors' target lists, not from the command, so it is true only
    // if the controllers have linked the pair by now.
    return input->hasTarget(output);
}

bool ConnectionController::disconnect(ConnectorController* a, ConnectorController* b)
{
    // Accepts the two in either order: with (input, output), b is not an input, so a is taken. The
    // cast below then rejects a null or a pair without an input. The other connector has no
    // influence on which connection is removed.
    ConnectorController* input = dynamic_cast<InputConnectorController*>(b) ? b : a;
    if (!dynamic_cast<InputConnectorController*>(input) || !input->owner())
        return false;
    const Tev::Data::SecuredPtr<ConnectionList> connections = input->owner()->connectionsContainer();
    ConnectionList* list = connections.get();
    // Checked before the command is run, so that an input nothing feeds does not produce a command
    // without effect.
    if (!list || !findConnection(*list, input->identifier()))
        return false;
    const Tev::Core::ICommand::SPtr command = executeControllerModification<ConnectionList>(
        &removeConnection, connections, input->identifier(), QObject::tr("Disconnect Nodes"), QString());
    return commandSucceeded(command);
}

} // namespace Tev::VGRDataControl

// The controller of one connection of a graph: finds the node and connector
// controllers that the connection names, keeps the two connectors listed as
// each other's targets while both exist, adopts a node or connector that
// shows up later and lets go of one that leaves. Also holds the two edits
// that make and break connections ("Connect Nodes", "Disconnect Nodes"),
// which change only the content: the controllers follow its messages. Owned
// by the graph controller; main thread only.
#pragma once

#include "vgrdatacontrol/controllers/graph/ConnectionDataInfo.h"

#include <boost/signals2/connection.hpp>
#include <boost/signals2/trackable.hpp>

#include <cstdint>

namespace Tev::VGRDataControl {

class ConnectorController;
class GraphController;
class InputConnectorController;
class NodeController;
class OutputConnectorController;

class ConnectionController : public boost::signals2::trackable {
public:
    ConnectionController(GraphController* graphController, const ConnectionDataInfo& info);
    ConnectionController(const ConnectionController&) = delete;
    ConnectionController& operator=(const ConnectionController&) = delete;
    // Unlinks the two connectors when both are held.
    virtual ~ConnectionController();

    bool isValid() const { return m_sourceNode && m_destinationNode && m_output && m_input; }
    const ConnectionDataInfo& info() const { return m_info; }
    NodeController* sourceNode() const { return m_sourceNode; }
    NodeController* destinationNode() const { return m_destinationNode; }
    OutputConnectorController* output() const { return m_output; }
    InputConnectorController* input() const { return m_input; }

    // "Connect Nodes": one command group that, with replaceExisting, first
    // disconnects whatever feeds the input, then appends the connection.
    // False, without an edit, for a null connector or two connectors of one
    // node; otherwise whether the output then feeds the input.
    static bool connect(ConnectorController* output, ConnectorController* input, bool replaceExisting);
    // "Disconnect Nodes" of the connection that feeds whichever of the two is
    // an input connector. False, without a command, when no connection feeds
    // that input; otherwise whether the connection went.
    static bool disconnect(ConnectorController* a, ConnectorController* b);

private:
    void onNodeControllerAdded(unsigned int index);
    void onNodeControllerRemoved(unsigned int index);
    void onInputConnectorInserted(std::uint64_t index);
    void onInputConnectorAboutToBeRemoved(std::uint64_t index);
    void onOutputConnectorInserted(std::uint64_t index);
    void onOutputConnectorAboutToBeRemoved(std::uint64_t index);
    void updateSubscriptions();
    void link();
    void unlink();

    GraphController* m_graphController;
    ConnectionDataInfo m_info;
    NodeController* m_sourceNode = nullptr;
    NodeController* m_destinationNode = nullptr;
    OutputConnectorController* m_output = nullptr;
    InputConnectorController* m_input = nullptr;
    boost::signals2::scoped_connection m_inputInserted;
    boost::signals2::scoped_connection m_inputRemoval;
    boost::signals2::scoped_connection m_outputInserted;
    boost::signals2::scoped_connection m_outputRemoval;
};

} // namespace Tev::VGRDataControl

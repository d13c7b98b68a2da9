// The controller of one node of a graph: answers what the node is (texts,
// input and output types, whether a connection may be made), holds the
// node's connector controllers in two ordered lists and announces changes of
// those lists and of the node's connections in the manner of a list model.
// Concrete controllers implement the layout edits and the content changes.
// Created and owned by the graph's controller; main thread only.
#pragma once

#include "data/modifications/ModificationContext.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/Connection.h"
#include "vgrdatacontrol/controllers/node/ConnectorController.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>

#include <boost/signals2/signal.hpp>
#include <boost/signals2/trackable.hpp>

#include <cstdint>
#include <string>

namespace Tev::VGRDataControl {

class ConnectionController;
class GraphController;

// The identifier of the single output of compositing, FX-map and function
// nodes.
const std::string& uniqueFilterOutputIdentifier();

class NodeController : public QObject, public boost::signals2::trackable {
public:
    using ConnectionList = Tev::VGRData::Content::ConnectionList;

    explicit NodeController(GraphController* graphController);
    NodeController(const NodeController&) = delete;
    NodeController& operator=(const NodeController&) = delete;
    // Deletes the connectors still listed, without a signal.
    ~NodeController() override;

    virtual ConnectorType declaredInputType(const std::string& inputIdentifier) const;
    virtual ConnectorType declaredOutputType(const std::string& outputIdentifier) const;
    virtual ConnectorType inputType(const std::string& inputIdentifier) const;
    virtual ConnectorType outputType(const std::string& outputIdentifier) const;
    virtual bool isVariantInput(const std::string& inputIdentifier) const;
    virtual bool isVariantDriver(const std::string& inputIdentifier) const;
    virtual std::string outputIdentifier(std::uint32_t outputUid) const;
    // False when the connection would close a cycle, connect the node to
    // itself, or repeat a connection of that output to that input.
    virtual bool canConnectOutput(NodeController* target, const std::string& targetInputIdentifier,
                                  std::uint32_t outputUid) const;
    virtual bool isTypeCompatible(const std::string& outputIdentifier, const std::string& inputIdentifier,
                                  NodeController* target) const;
    virtual QString identifier() const;
    virtual QString label() const;
    virtual QString description() const;
    virtual QPointF position() const = 0;
    virtual void setPosition(const QPointF& position) = 0;
    virtual float depth() const = 0;
    virtual void setDepth(float depth) = 0;
    virtual bool isDocked() const = 0;
    virtual QPointF dockDistance() const = 0;
    virtual void setDocked(bool docked, const QPointF& distance) = 0;
    virtual void onOutputConnectionAdded(Tev::Data::ModificationContext* context, ConnectionController* connection);
    virtual void onInputConnectionAdded(Tev::Data::ModificationContext* context, ConnectionController* connection);
    virtual void onOutputConnectionRemoved(Tev::Data::ModificationContext* context, ConnectionController* connection);
    virtual void onInputConnectionRemoved(Tev::Data::ModificationContext* context, ConnectionController* connection);
    virtual std::uint32_t uid() const = 0;
    virtual ConnectorType currentVariantType() const;
    // The connection list of the content node, where the connections that
    // feed this node's inputs are stored; null when the node has none.
    virtual Tev::Data::SecuredPtr<ConnectionList> connectionsContainer() const;
    // Whether a connection from this node names the output it starts from
    // (nodes of several outputs); single-output nodes record no output uid.
    virtual bool recordsOutputUid() const;

    // Inserting at an index past the end appends.
    void insertInputConnector(InputConnectorController* connector, std::uint64_t index);
    void insertOutputConnector(OutputConnectorController* connector, std::uint64_t index);
    // Takes the connector out and deletes it; one not listed is left alone.
    void removeInputConnector(InputConnectorController* connector);
    void removeOutputConnector(OutputConnectorController* connector);
    void moveInputConnector(InputConnectorController* connector, std::uint64_t index);
    void moveOutputConnector(OutputConnectorController* connector, std::uint64_t index);
    void clearInputConnectors();
    void clearOutputConnectors();

    const QList<InputConnectorController*>& inputConnectors() const { return m_inputConnectors; }
    const QList<OutputConnectorController*>& outputConnectors() const { return m_outputConnectors; }

    InputConnectorController* inputConnector(const std::string& identifier) const;
    int inputConnectorIndex(const std::string& identifier) const;
    OutputConnectorController* outputConnector(const std::string& identifier) const;
    // Uid 0 on a node of one output gives that output.
    OutputConnectorController* outputConnector(std::uint32_t outputUid) const;
    int outputConnectorIndex(const std::string& identifier) const;
    int outputConnectorIndex(std::uint32_t outputUid) const;

    void setInputConnectorType(const std::string& identifier, const ConnectorType& type);
    bool isTypeCompatible(OutputConnectorController* output, InputConnectorController* input) const;
    void collectUpstreamNodes(QList<NodeController*>& nodes, bool recursive) const;
    bool hasTypedVariantInput() const;

    // Called by the graph controller: the hook first, then the signal.
    void notifyOutputConnectionAdded(Tev::Data::ModificationContext* context, ConnectionController* connection);
    void notifyInputConnectionAdded(Tev::Data::ModificationContext* context, ConnectionController* connection);
    void notifyOutputConnectionRemoved(Tev::Data::ModificationContext* context, ConnectionController* connection);
    void notifyInputConnectionRemoved(Tev::Data::ModificationContext* context, ConnectionController* connection);

    GraphController* graphController() const { return m_graphController; }
    std::uint32_t nodeUid() const { return m_nodeUid; }

    boost::signals2::signal<void(std::uint64_t)> inputConnectorInserted;
    boost::signals2::signal<void(std::uint64_t)> inputConnectorAboutToBeRemoved;
    boost::signals2::signal<void(std::uint64_t)> inputConnectorRemoved;
    boost::signals2::signal<void(std::uint64_t, std::uint64_t)> inputConnectorMoved;
    boost::signals2::signal<void(std::uint64_t)> outputConnectorInserted;
    boost::signals2::signal<void(std::uint64_t)> outputConnectorAboutToBeRemoved;
    boost::signals2::signal<void(std::uint64_t)> outputConnectorRemoved;
    boost::signals2::signal<void(std::uint64_t, std::uint64_t)> outputConnectorMoved;
    boost::signals2::signal<void()> layoutChanged;
    boost::signals2::signal<void(ConnectionController*)> inputConnectionAdded;
    boost::signals2::signal<void(ConnectionController*)> inputConnectionRemoved;
    boost::signals2::signal<void(ConnectionController*)> outputConnectionAdded;
    boost::signals2::signal<void(ConnectionController*)> outputConnectionRemoved;

protected:
    // Concrete controllers store the node's uid while they are built.
    void setNodeUid(std::uint32_t uid) { m_nodeUid = uid; }

private:
    QList<InputConnectorController*> m_inputConnectors;
    QList<OutputConnectorController*> m_outputConnectors;
    GraphController* m_graphController;
    std::uint32_t m_nodeUid = 0;
};

} // namespace Tev::VGRDataControl

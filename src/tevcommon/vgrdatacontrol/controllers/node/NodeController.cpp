/*
 * Supplies the default answers of a node and keeps its connector lists. Inserting, removing,
 * moving and clearing run through four templates shared by inputs and outputs, so both sides emit
 * their signals in the same order. The lookups by identifier or uid work on these lists, and the
 * upstream walks follow them from node to node through the connectors' links. Listed connectors
 * belong to the node, which deletes them on removal, on clearing or in its destructor.
 */
#include "vgrdatacontrol/controllers/node/NodeController.h"

#include <QSet>

#include <vector>

namespace Tev::VGRDataControl {

namespace {

// An index past the end is clamped: with three connectors, 7 becomes 3. The signal carries the
// clamped position and fires after the insertion, so slots find the connector there.
template <class Connector>
void insertInto(QList<Connector*>& list, Connector* connector, std::uint64_t index,
                boost::signals2::signal<void(std::uint64_t)>& inserted)
{
    const std::uint64_t position = index > std::uint64_t(list.size()) ? std::uint64_t(list.size()) : index;
    list.insert(int(position), connector);
    inserted(position);
}

// The first signal fires while the connector is still listed, the second once it is out. Deletion
// comes last, so a slot that kept the pointer can still use it during both. The position is
// computed once, so slots must not reorder the list.
template <class Connector>
void removeFrom(QList<Connector*>& list, Connector* connector,
                boost::signals2::signal<void(std::uint64_t)>& aboutToBeRemoved,
                boost::signals2::signal<void(std::uint64_t)>& removed)
{
    const int position = list.indexOf(connector);
    if (position < 0)
        return;
    aboutToBeRemoved(std::uint64_t(position));
    list.removeAt(position);
    removed(std::uint64_t(position));
    delete connector;
}

// The index is the final position: moving b to 3 in a, b, c, d gives a, c, d, b and emits 1 and 3.
// Unlike an insertion, an index past the end is ignored and not clamped.
template <class Connector>
void moveWithin(QList<Connector*>& list, Connector* connector, std::uint64_t index,
                boost::signals2::signal<void(std::uint64_t, std::uint64_t)>& moved)
{
    const int position = list.indexOf(connector);
    if (position < 0 || index >= std::uint64_t(list.size()) || std::uint64_t(position) == index)
        return;
    list.move(position, int(index));
    moved(std::uint64_t(position), index);
}

// Empties the list from the front, so each connector is announced as index 0 and listeners can
// follow step by step; three connectors give three pairs of signals.
template <class Connector>
void clearList(QList<Connector*>& list, boost::signals2::signal<void(std::uint64_t)>& aboutToBeRemoved,
               boost::signals2::signal<void(std::uint64_t)>& removed)
{
    while (!list.isEmpty()) {
        aboutToBeRemoved(0);
        Connector* connector = list.takeFirst();
        removed(0);
        delete connector;
    }
}

} // namespace

const std::string& uniqueFilterOutputIdentifier()
{
    static const std::string identifier("unique_filter_output");
    return identifier;
}

NodeController::NodeController(GraphController* graphController) : m_graphController(graphController) {}

NodeController::~NodeController()
{
    // Taken out before deletion so that no connector sees a half-dead list.
    const QList<InputConnectorController*> inputs = m_inputConnectors;
    // The copy keeps the pointers when the member is cleared. Outputs are still listed while the
    // inputs are being deleted.
    m_inputConnectors.clear();
    qDeleteAll(inputs);
    const QList<OutputConnectorController*> outputs = m_outputConnectors;
    m_outputConnectors.clear();
    qDeleteAll(outputs);
}

// The default ignores the identifier and gives a default-constructed type; a controller with typed
// inputs overrides it.
ConnectorType NodeController::declaredInputType(const std::string&) const
{
    return ConnectorType();
}

ConnectorType NodeController::declaredOutputType(const std::string&) const
{
    return ConnectorType();
}

// Follows the declared type through a virtual call, so a controller that overrides only
// declaredInputType gets both answers right. Override this one as well when the type in effect can
// differ from the declared one.
ConnectorType NodeController::inputType(const std::string& inputIdentifier) const
{
    return declaredInputType(inputIdentifier);
}

ConnectorType NodeController::outputType(const std::string& outputIdentifier) const
{
    return declaredOutputType(outputIdentifier);
}

bool NodeController::isVariantInput(const std::string&) const
{
    return false;
}

// By default each variant input is also a driver; override it where only some of them are.
bool NodeController::isVariantDriver(const std::string& inputIdentifier) const
{
    return isVariantInput(inputIdentifier);
}

// The uid is ignored, so a node of several outputs has to override this to tell them apart.
std::string NodeController::outputIdentifier(std::uint32_t) const
{
    return uniqueFilterOutputIdentifier();
}

// Walks upstream from this node with an explicit stack. Meeting the target means that it already
// feeds this node, so the new connection would close a loop. With A feeding B and B feeding C, C
// to A is refused because the walk from C reaches A, while A to C passes. This node is the first
// one checked, which covers a connection to itself.
bool NodeController::canConnectOutput(NodeController* target, const std::string& targetInputIdentifier,
                                      std::uint32_t outputUid) const
{
    std::vector<const NodeController*> stack{this};
    QSet<const NodeController*> expanded;
    while (!stack.empty()) {
        const NodeController* node = stack.back();
        stack.pop_back();
        if (node == target)
            return false;
        for (const InputConnectorController* input : node->m_inputConnectors) {
            // Only an input with exactly one link is followed; an unconnected one leads nowhere.
            if (input->targets().size() != 1)
                continue;
            const NodeController* upstream = input->targets().first()->owner();
            // Nodes already expanded are not pushed again, which spares shared branches and ends
            // the walk even if the graph contains a loop.
            if (upstream && !expanded.contains(upstream))
                stack.push_back(upstream);
        }
        expanded.insert(node);
    }
    // An output that is not found has no connections to repeat.
    const OutputConnectorController* output = outputConnector(outputUid);
    if (!output)
        return true;
    for (const ConnectorController* connected : output->targets()) {
        // Both node and input must match, so one output may feed several inputs of the same
        // target.
        if (connected->owner() == target && connected->identifier() == targetInputIdentifier)
            return false;
    }
    return true;
}

bool NodeController::isTypeCompatible(const std::string& outputIdentifier, const std::string& inputIdentifier,
                                      NodeController* target) const
{
    if (!target)
        return false;
    // The types must be equal; nothing is converted. The target is asked through its virtual
    // inputType, so its own rules apply.
    return outputType(outputIdentifier) == target->inputType(inputIdentifier);
}

QString NodeController::identifier() const
{
    return QLatin1String("");
}

QString NodeController::label() const
{
    return QLatin1String("");
}

QString NodeController::description() const
{
    return QLatin1String("");
}

// Empty, so a concrete controller overrides only the hooks it needs; the notify methods call them
// unconditionally.
void NodeController::onOutputConnectionAdded(Tev::Data::ModificationContext*, ConnectionController*) {}
void NodeController::onInputConnectionAdded(Tev::Data::ModificationContext*, ConnectionController*) {}
void NodeController::onOutputConnectionRemoved(Tev::Data::ModificationContext*, ConnectionController*) {}
void NodeController::onInputConnectionRemoved(Tev::Data::ModificationContext*, ConnectionController*) {}

ConnectorType NodeController::currentVariantType() const
{
    return ConnectorType();
}

Tev::Data::SecuredPtr<NodeController::ConnectionList> NodeController::connectionsContainer() const
{
    return {};
}

// The default fits nodes of several outputs; a node of one output has to return false here.
bool NodeController::recordsOutputUid() const
{
    return true;
}

// The node owns the connector from here on, so the caller must not delete it.
void NodeController::insertInputConnector(InputConnectorController* connector, std::uint64_t index)
{
    insertInto(m_inputConnectors, connector, index, inputConnectorInserted);
}

void NodeController::insertOutputConnector(OutputConnectorController* connector, std::uint64_t index)
{
    insertInto(m_outputConnectors, connector, index, outputConnectorInserted);
}

void NodeController::removeInputConnector(InputConnectorController* connector)
{
    removeFrom(m_inputConnectors, connector, inputConnectorAboutToBeRemoved, inputConnectorRemoved);
}

void NodeController::removeOutputConnector(OutputConnectorController* connector)
{
    removeFrom(m_outputConnectors, connector, outputConnectorAboutToBeRemoved, outputConnectorRemoved);
}

void NodeController::moveInputConnector(InputConnectorController* connector, std::uint64_t index)
{
    moveWithin(m_inputConnectors, connector, index, inputConnectorMoved);
}

void NodeController::moveOutputConnector(OutputConnectorController* connector, std::uint64_t index)
{
    moveWithin(m_outputConnectors, connector, index, outputConnectorMoved);
}

void NodeController::clearInputConnectors()
{
    clearList(m_inputConnectors, inputConnectorAboutToBeRemoved, inputConnectorRemoved);
}

void NodeController::clearOutputConnectors()
{
    clearList(m_outputConnectors, outputConnectorAboutToBeRemoved, outputConnectorRemoved);
}

InputConnectorController* NodeController::inputConnector(const std::string& identifier) const
{
    const int index = inputConnectorIndex(identifier);
    return index < 0 ? nullptr : m_inputConnectors.at(index);
}

// Returns the first match, skipping null entries, or -1; inputConnector turns that into a null
// pointer.
int NodeController::inputConnectorIndex(const std::string& identifier) const
{
    for (int index = 0; index < m_inputConnectors.size(); ++index) {
        if (m_inputConnectors.at(index) && m_inputConnectors.at(index)->identifier() == identifier)
            return index;
    }
    return -1;
}

OutputConnectorController* NodeController::outputConnector(const std::string& identifier) const
{
    const int index = outputConnectorIndex(identifier);
    return index < 0 ? nullptr : m_outputConnectors.at(index);
}

OutputConnectorController* NodeController::outputConnector(std::uint32_t outputUid) const
{
    const int index = outputConnectorIndex(outputUid);
    return index < 0 ? nullptr : m_outputConnectors.at(index);
}

int NodeController::outputConnectorIndex(const std::string& identifier) const
{
    for (int index = 0; index < m_outputConnectors.size(); ++index) {
        if (m_outputConnectors.at(index) && m_outputConnectors.at(index)->identifier() == identifier)
            return index;
    }
    return -1;
}

int NodeController::outputConnectorIndex(std::uint32_t outputUid) const
{
    // Connections from a single-output node carry no uid, so 0 stands for the only output whatever
    // its own uid is. If that uid is 7, both 0 and 7 find it, but 3 gives -1. With two outputs, 0
    // is compared like any other uid.
    if (outputUid == 0 && m_outputConnectors.size() == 1)
        return 0;
    for (int index = 0; index < m_outputConnectors.size(); ++index) {
        if (m_outputConnectors.at(index) && m_outputConnectors.at(index)->outputUid() == outputUid)
            return index;
    }
    return -1;
}

// An unknown identifier is ignored without notice.
void NodeController::setInputConnectorType(const std::string& identifier, const ConnectorType& type)
{
    if (InputConnectorController* connector = inputConnector(identifier))
        connector->setType(type);
}

// Ends in the virtual overload, with the input's owner as target, so an override of that one
// decides here too.
bool NodeController::isTypeCompatible(OutputConnectorController* output, InputConnectorController* input) const
{
    if (!output || !input)
        return false;
    return isTypeCompatible(output->identifier(), input->identifier(), input->owner());
}

// The list is both the result and the record of visited nodes: nodes in it at the call are neither
// added again nor walked. If B and C feed this node and A feeds both, with B on the first input,
// the recursive order is B, A, C.
void NodeController::collectUpstreamNodes(QList<NodeController*>& nodes, bool recursive) const
{
    for (const InputConnectorController* input : m_inputConnectors) {
        const OutputConnectorController* source = input->source();
        if (!source || !source->owner() || nodes.contains(source->owner()))
            continue;
        // Appended before the recursion, so that a loop in the graph stops at the contains test.
        nodes.append(source->owner());
        if (recursive)
            source->owner()->collectUpstreamNodes(nodes, true);
    }
}

bool NodeController::hasTypedVariantInput() const
{
    for (const InputConnectorController* input : m_inputConnectors) {
        if (isVariantInput(input->identifier())) {
            const ConnectorType type = input->type();
            // A fixed type without any type bits counts as not typed yet; any other kind, or a
            // nonzero set of types, counts as typed.
            if (!(type.kind == ConnectorType::Fixed && type.types == 0))
                return true;
        }
    }
    return false;
}

// The hook runs first so that the concrete controller has adapted the node before outside slots
// look at it. The other three notify methods keep the same order.
void NodeController::notifyOutputConnectionAdded(Tev::Data::ModificationContext* context,
                                                 ConnectionController* connection)
{
    onOutputConnectionAdded(context, connection);
    outputConnectionAdded(connection);
}

void NodeController::notifyInputConnectionAdded(Tev::Data::ModificationContext* context,
                                                ConnectionController* connection)
{
    onInputConnectionAdded(context, connection);
    inputConnectionAdded(connection);
}

void NodeController::notifyOutputConnectionRemoved(Tev::Data::ModificationContext* context,
                                                   ConnectionController* connection)
{
    // Only the hook gets the context; slots of the signal receive just the connection.
    onOutputConnectionRemoved(context, connection);
    outputConnectionRemoved(connection);
}

void NodeController::notifyInputConnectionRemoved(Tev::Data::ModificationContext* context,
                                                  ConnectionController* connection)
{
    onInputConnectionRemoved(context, connection);
    inputConnectionRemoved(connection);
}

} // namespace Tev::VGRDataControl

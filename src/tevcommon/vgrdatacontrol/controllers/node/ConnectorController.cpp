/*
 * Keeps the list of partners on each connector and hands edits over to the graph controller.
 * Setters and list changes store first and emit afterwards, so a slot reads the new state. Each
 * call changes one side of a wire only; the destructor alone reaches over to the partners' lists.
 */
#include "vgrdatacontrol/controllers/node/ConnectorController.h"

#include "vgrdatacontrol/controllers/graph/GraphController.h"
#include "vgrdatacontrol/controllers/node/NodeController.h"
#include "vgrdatacontrol/VGRDataControlLogger.h"

namespace Tev::VGRDataControl {

ConnectorController::ConnectorController(NodeController* owner) : m_owner(owner) {}

ConnectorController::~ConnectorController()
{
    if (m_targets.isEmpty())
        return;
    logger().warning("ConnectorController")
        << "Targets of connector not empty (src/tevcommon/vgrdatacontrol/src/connectorcontroller:" << __LINE__
        << ")";
    // A partner must not keep a pointer to this connector.
    const QList<ConnectorController*> partners = m_targets;
    // Cleared before the partners are told, because their targetRemoved slots run during the loop
    // and should find no targets left here. The loop therefore needs the copy.
    m_targets.clear();
    for (ConnectorController* partner : partners) {
        if (partner && partner != this)
            partner->removeTarget(this);
    }
}

void ConnectorController::setLabel(const QString& label)
{
    if (label == m_label)
        return;
    m_label = label;
    labelChanged(m_label);
}

void ConnectorController::setDescription(const QString& description)
{
    if (description == m_description)
        return;
    m_description = description;
    descriptionChanged(m_description);
}

void ConnectorController::addTarget(ConnectorController* target)
{
    // Adds to this side only and does not look for duplicates: a target added twice needs two
    // removeTarget() calls before hasTarget() turns false.
    m_targets.append(target);
    targetAdded();
}

void ConnectorController::removeTarget(ConnectorController* target)
{
    m_targets.removeOne(target);
    targetRemoved();
}

bool ConnectorController::disconnect(ConnectorController* target)
{
    // With a target the result is that of the single edit; without one it is true, even for an
    // empty list.
    if (target)
        return GraphController::disconnect(this, target);
    // Each edit shrinks the list while it runs.
    const QList<ConnectorController*> copy = m_targets;
    for (ConnectorController* each : copy)
        GraphController::disconnect(this, each);
    return true;
}

// Appends to what `targets` already holds and keeps duplicates, so an output wired to two of the
// connectors appears twice. The connectors must not be null.
void ConnectorController::collectTargets(const QList<ConnectorController*>& connectors,
                                         QList<ConnectorController*>& targets)
{
    for (const ConnectorController* connector : connectors)
        targets.append(connector->targets());
}

InputConnectorController::InputConnectorController(NodeController* owner, std::string identifier)
    : ConnectorController(owner), m_identifier(std::move(identifier))
{
}

void InputConnectorController::setIdentifier(const std::string& identifier)
{
    if (identifier == m_identifier)
        return;
    // For an unfixed input this also changes the answer of type(), which passes the identifier to
    // the owner.
    m_identifier = identifier;
    identifierChanged(m_identifier);
}

bool InputConnectorController::connect(ConnectorController* other)
{
    // The cast rejects null and other inputs alike. Both connect() versions pass the output first,
    // so a wire may be started from either end.
    auto* output = dynamic_cast<OutputConnectorController*>(other);
    if (!output)
        return false;
    return GraphController::connect(output, this);
}

ConnectorType InputConnectorController::type() const
{
    // Without an owner the unfixed type itself is returned.
    if (m_type.kind == ConnectorType::Unfixed && owner())
        return owner()->inputType(m_identifier);
    return m_type;
}

OutputConnectorController* InputConnectorController::source() const
{
    // Only the first target counts as the source, even if more are listed.
    return targets().isEmpty() ? nullptr : dynamic_cast<OutputConnectorController*>(targets().first());
}

OutputConnectorController::OutputConnectorController(NodeController* owner, unsigned int outputUid)
    : ConnectorController(owner), m_outputUid(outputUid)
{
}

void OutputConnectorController::setIdentifier(const std::string& identifier)
{
    if (identifier == m_identifier)
        return;
    m_identifier = identifier;
    identifierChanged(m_identifier);
}

bool OutputConnectorController::connect(ConnectorController* other)
{
    auto* input = dynamic_cast<InputConnectorController*>(other);
    if (!input)
        return false;
    return GraphController::connect(this, input);
}

ConnectorType OutputConnectorController::type() const
{
    if (!owner())
        return ConnectorType();
    // The uid is first turned into the owner's current identifier, so the type stays right even
    // when setIdentifier() has not caught up with a rename.
    return owner()->outputType(owner()->outputIdentifier(m_outputUid));
}

} // namespace Tev::VGRDataControl

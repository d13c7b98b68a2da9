#include "vgrdatacontrol/controllers/node/CompNodeController.h"
#include "vgrdatacontrol/controllers/node/ConnectorController.h"
#include "vgrdatacontrol/controllers/node/NodeController.h"

namespace Tev::VGRDataControl {

namespace {

// Every input outside the set that receives data from `node`, directly or
// through further members of the set, in order of discovery. Graph edits
// never make cycles, so the recursion ends.
void collectFedInputs(NodeController* node, const QList<NodeController*>& removed,
                      QList<InputConnectorController*>& fed)
{
    if (!removed.contains(node))
        return;
    for (OutputConnectorController* output : node->outputConnectors()) {
        for (ConnectorController* target : output->targets()) {
            auto* input = dynamic_cast<InputConnectorController*>(target);
            if (!input)
                continue;
            NodeController* owner = input->owner();
            if (!removed.contains(owner)) {
                if (!fed.contains(input))
                    fed.append(input);
            } else {
                collectFedInputs(owner, removed, fed);
            }
        }
    }
}

// The first outside output upstream of the input, walking back through
// the set; null when the walk ends inside it.
OutputConnectorController* findBypassSource(InputConnectorController* input, const QList<NodeController*>& removed)
{
    // Bounded by the set's size: a cycle in a damaged graph cannot hold the
    // walk.
    for (int steps = 0; input && steps <= removed.size(); ++steps) {
        if (input->targets().isEmpty())
            return nullptr;
        ConnectorController* source = input->targets().first();
        NodeController* owner = source ? source->owner() : nullptr;
        if (!owner)
            return nullptr;
        if (!removed.contains(owner))
            return dynamic_cast<OutputConnectorController*>(source);
        input = ConnectorController::bypassInputConnector(owner);
    }
    return nullptr;
}

} // namespace

InputConnectorController* ConnectorController::bypassInputConnector(NodeController* node)
{
    if (auto* compositing = dynamic_cast<CompNodeController*>(node))
        return compositing->primaryInputConnector();
    if (!node || node->inputConnectors().isEmpty())
        return nullptr;
    return node->inputConnectors().first();
}

void ConnectorController::computeBypassConnections(const QList<NodeController*>& removed,
                                                   QList<BypassConnection>& bypass)
{
    QList<InputConnectorController*> fed;
    for (NodeController* node : removed)
        collectFedInputs(node, removed, fed);
    for (InputConnectorController* target : fed) {
        OutputConnectorController* source = findBypassSource(target, removed);
        if (!source)
            continue;
        bypass.append(BypassConnection{source->owner(), source->identifier(), source->outputUid(), target->owner(),
                                       target->identifier()});
    }
}

} // namespace Tev::VGRDataControl

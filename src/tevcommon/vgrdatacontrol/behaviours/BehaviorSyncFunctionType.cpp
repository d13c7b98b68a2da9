/*
 * Carries the output type of a function graph's root node over to the function that owns the
 * graph. Two listeners drive it: one on the graph's root node uid, hooked in attach, and one on
 * the type of the current root node, renewed by synchronise whenever it finds that node. A change
 * of root goes through synchronise, which asks the node's controller for the type; a change of the
 * node's own type is copied directly. Values are written only with the modification context of the
 * message, and nothing is written during undo or redo.
 */
#include "vgrdatacontrol/behaviours/BehaviorSyncFunctionType.h"

#include "image/core/DebugListener.h"
#include "vgrdata/content/Dictionary.h"
#include "vgrdata/content/FuncGraph.h"
#include "vgrdata/content/Function.h"
#include "vgrdatacontrol/controllers/function/FuncGraphController.h"
#include "vgrdatacontrol/controllers/function/FuncNodeController.h"
#include "vgrdatacontrol/controllers/node/NodeController.h"
#include "vgrdatacontrol/packages/PkgUrl.h"

#include <string>

namespace Tev::VGRDataControl::Behavior {

namespace Content = Tev::VGRData::Content;

namespace {

// The function whose value holds the graph: graph, value union, function.
Content::Function* functionOfGraph(Tev::Data::BaseObject* graph)
{
    // Two steps up are needed because the graph's direct parent is the value union, not the
    // function. A null at any step gives null, so callers can pass an unchecked parent.
    Tev::Data::BaseObject* value = graph ? graph->parent() : nullptr;
    return value ? dynamic_cast<Content::Function*>(value->parent()) : nullptr;
}

// The type code of the root node's output connector, as its controller
// resolves it; "no type" without a controller.
unsigned int outputTypeOf(Content::FuncGraph& graph, Content::FuncNode& node)
{
    FuncGraphController* graphController = FuncGraphController::fromGraph(FuncGraphController::GraphBox(&graph));
    FuncNodeController* nodeController =
        graphController ? graphController->nodeControllerOf(Tev::Data::SecuredPtr<Content::FuncNode>(&node)) : nullptr;
    if (!nodeController)
        return SyncFunctionType::noRootNodeType;
    return static_cast<unsigned int>(nodeController->connectorTypeCode(uniqueFilterOutputIdentifier()));
}

} // namespace

SyncFunctionType::SyncFunctionType()
{
    rootListener.signal.connect([this](const Tev::Data::DataMessage& message) { onRootNodeChanged(message); });
}

SyncFunctionType::~SyncFunctionType() = default;

// Looks at the value held at the time of the call: a function whose value is something other than
// a graph is refused.
bool SyncFunctionType::accepts(const Tev::Data::BaseObject* object)
{
    const auto* function = dynamic_cast<const Content::Function*>(object);
    return function && dynamic_cast<const Content::FuncGraph*>(function->paramValue.held()) != nullptr;
}

void SyncFunctionType::attach(Tev::Data::BaseObject* object, Tev::Data::ModificationContext*)
{
    auto* function = dynamic_cast<Content::Function*>(object);
    auto* graph = function ? dynamic_cast<Content::FuncGraph*>(function->paramValue.held()) : nullptr;
    if (!graph)
        return;
    graph->rootnode.addListener(&rootListener);
    // The null context makes this first pass a check: a mismatch is logged and the document stays
    // as it is. It also hooks the type listener of the present root node.
    synchronise(*graph, *function, nullptr);
}

// Finds the root node, moves the type listener to it and then settles the function's type. With a
// context the type is written; without one a difference is only logged.
void SyncFunctionType::synchronise(Content::FuncGraph& graph, Content::Function& function,
                                   Tev::Data::ModificationContext* context, bool replaying)
{
    const unsigned int root = graph.rootnode.value();
    unsigned int type = noRootNodeType;
    // A uid of 0 means that no root is set and gives noRootNodeType, 65536. A uid such as 7 that
    // no node of the graph carries gives unknownRootNodeType, 0.
    if (root != 0) {
        type = unknownRootNodeType;
        Content::FuncNode* node = nullptr;
        // The dictionary answers whether the uid exists before the list is searched for the node
        // itself.
        if (Tev::VGRData::Dictionary<Content::FuncNodeList>::getOrCreate(graph.paramNodes)->contains(root)) {
            for (std::size_t index = 0; index < graph.paramNodes.count() && !node; ++index) {
                if (graph.paramNodes.elementAt(index)->uid.value() == root)
                    node = graph.paramNodes.elementAt(index);
            }
        }
        if (node) {
            type = outputTypeOf(graph, *node);
            // Replacing the pointer destroys the bridge made for the previous root node, so this
            // behaviour holds one type bridge at a time.
            rootNodeTypeListener = std::make_unique<TypeBridge>();
            rootNodeTypeListener->signal.connect(
                [this](const Tev::Data::DataMessage& message) { onRootNodeTypeChanged(message); });
            node->type.addListener(rootNodeTypeListener.get());
        }
    }
    // Tested only after the listener has been moved, because undo and redo need the listener on
    // the new root even though they must not write the type. An equal type ends here too, without
    // an empty modification.
    if (type == function.type.value() || replaying)
        return;
    if (context) {
        function.type.setValue(*context, type);
        return;
    }
    const std::string text = "Function type: " + std::to_string(static_cast<int>(type)) +
                             " not synchronised with root node: " + std::to_string(root) + " in function " +
                             PkgUrl::fromObject(&function).toStdString() + "\n";
    Tev::debugWarning(text.c_str(), "tevcommon/vgrdatacontrol/src/behavior/behaviorsyncfunctiontype", 115);
}

// The function is found from the message rather than stored: attribute, graph, value union,
// function.
void SyncFunctionType::onRootNodeChanged(const Tev::Data::DataMessage& message)
{
    Tev::Data::BaseObject* attribute = message.object.get();
    auto* graph = attribute ? dynamic_cast<Content::FuncGraph*>(attribute->parent()) : nullptr;
    Content::Function* function = functionOfGraph(graph);
    // On undo and redo the type comes back with the root node; only the
    // listener of the root node follows.
    if (graph && function)
        synchronise(*graph, *function, message.context, message.context && message.context->isReplay());
}

void SyncFunctionType::onRootNodeTypeChanged(const Tev::Data::DataMessage& message)
{
    Tev::Data::BaseObject* attribute = message.object.get();
    auto* node = attribute ? dynamic_cast<Content::FuncNode*>(attribute->parent()) : nullptr;
    Tev::Data::BaseObject* list = node ? node->parent() : nullptr;
    // The way up is longer than for the root uid: type attribute, node, node list, graph, and from
    // there to the function.
    Content::Function* function = functionOfGraph(list ? list->parent() : nullptr);
    if (!node || !function || !message.context || message.context->isReplay())
        return;
    // Writes only on a real difference, so an unchanged type adds nothing to the modification.
    if (node->type.value() != function->type.value())
        function->type.setValue(*message.context, node->type.value());
}

} // namespace Tev::VGRDataControl::Behavior

/*
 * Keeps a node controller for the nodes of a function graph and carries out the graph's edits.
 * Changes of the node list come in as messages and are replayed over m_nodeRecords, which creates
 * and retires the controllers. Edits go the other way: they modify the content, and the controller
 * of a new node is then looked up by its uid. Further listeners turn changes of the output node
 * and of the owner's name into signals. Two recursive walks through called functions tell whether
 * a variable is used and whether a function can be instanced without closing a cycle.
 */
#include "vgrdatacontrol/controllers/function/FuncGraphController.h"

#include "vgrdata/content/ContentLookups.h"
#include "vgrdata/content/Parameter.h"
#include "vgrdatacontrol/utilities/ChangeListReplay.h"
#include "vgrdatacontrol/controllers/graph/CompGraphController.h"
#include "vgrdatacontrol/controllers/node/CompNodeController.h"
#include "vgrdatacontrol/utilities/ContentCreation.h"
#include "vgrdatacontrol/controllers/ControllerModifications.h"
#include "vgrdatacontrol/controllers/function/FuncNodeController.h"
#include "vgrdatacontrol/controllers/graph/GraphContentRemoval.h"
#include "vgrdatacontrol/controllers/interface/OptionsController.h"

#include <QCoreApplication>
#include <QObject>

#include <vector>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
using Runs = std::vector<Tev::Data::ChangeSet::Run>;
using ObjectBox = Tev::Data::SecuredPtr<Tev::Data::BaseObject>;

namespace {

const char* const kContext = "Tev::VGRDataControl::FuncGraphController";
// Every value type but colour and grayscale.
constexpr std::uint32_t kFunctionResultTypes = 0x4FF4;

bool removeCallback(Content::FuncGraph& graph, Tev::Data::ModificationContext& context, const RemoveData& data)
{
    if (!graph.isAttachedToRoot())
        return false;
    // Reconnecting has to come before the removal, because it works on the links of nodes that are
    // still in the graph. A graph without a controller skips this step and the nodes are removed
    // all the same.
    if (data.reconnect) {
        if (FuncGraphController* controller = FuncGraphController::fromGraph(FuncGraphController::GraphBox(&graph)))
            bypassRemovedNodes(data.objects, *controller, context);
    }
    removeContentObjects(data.objects, context);
    return true;
}

// The description of the parameter whose dynamic value the graph is, through
// the controller of the node that holds it.
const Tev::VGRData::Desc::Parameter* parameterDescriptionOf(Content::Parameter& parameter)
{
    // Each step may come up empty: a parameter that is not below a node, or a node without a
    // controller, gives null.
    Content::CompNode* node = Content::findParentCompNode(&parameter);
    CompNodeController* controller =
        node ? CompNodeController::fromNode(CompNodeController::CompNodeBox(node)) : nullptr;
    return controller ? controller->parameterDescription(parameter.name.value()) : nullptr;
}

// `info` is both input and output: the uid written here stays in the command's argument, where
// addFunctionInstanceNode reads it back. Returning false without a node marks the modification as
// failed.
bool addInstanceCallback(Content::FuncGraph& graph, Tev::Data::ModificationContext& context,
                         AddFuncInstanceNodeInfo& info)
{
    if (!graph.isAttachedToRoot())
        return false;
    Content::FuncNode* node = createFunctionInstanceNode(context, graph, info.function);
    if (!node)
        return false;
    info.uid = node->uid.value();
    return true;
}

} // namespace

// The factory returns null for a graph of another class, so it can be offered any graph.
GraphControllerListener::Maker FuncGraphController::maker()
{
    return [](const GraphControllerListener::GraphBox& graph) -> std::unique_ptr<GraphController> {
        auto* function = dynamic_cast<Content::FuncGraph*>(graph.get());
        if (!function)
            return nullptr;
        return std::make_unique<FuncGraphController>(GraphBox(function));
    };
}

// Attaches the controller listener on first use, so asking may build the controller. Null comes
// back for an empty box and for a graph whose controller is of another class.
FuncGraphController* FuncGraphController::fromGraph(const GraphBox& graph)
{
    Content::FuncGraph* content = graph.get();
    GraphControllerListener* listener = content ? GraphControllerListener::findOrCreate(*content) : nullptr;
    return listener ? dynamic_cast<FuncGraphController*>(listener->controller()) : nullptr;
}

// Without a graph the constructor stops before any listener is attached and m_options stays null,
// a state that option() and setOption() allow for.
FuncGraphController::FuncGraphController(const GraphBox& graphBox) : m_graph(graphBox)
{
    Content::FuncGraph* graph = graphBox.get();
    if (!graph)
        return;
    m_nodesBridge.signal.connect(
        [this](const Tev::Data::DataMessage& message) { onNodesMessage(message.changeSet.runs(), message.context); });
    graph->paramNodes.addListener(&m_nodesBridge);
    // Nodes already in the graph are replayed as if they had just been inserted, so that loading
    // and later edits build controllers along the same path. There is no modification context at
    // this point.
    if (graph->paramNodes.count() > 0)
        onNodesMessage(initialChangeList(int(graph->paramNodes.count())), nullptr);

    m_outputBridge.signal.connect([this](const Tev::Data::DataMessage&) {
        outputNodeChanged();
        graphChangedSignal();
    });
    graph->rootnode.addListener(&m_outputBridge);

    m_ownerBridge.signal.connect([this](const Tev::Data::DataMessage&) { labelChangedSignal(); });
    // The owner sits two levels above the graph. Only those of its fields are watched that can
    // alter the label: identifier and attributes of a function, the name of a parameter.
    Tev::Data::BaseObject* grandparent = graph->parent() ? graph->parent()->parent() : nullptr;
    if (auto* function = dynamic_cast<Content::Function*>(grandparent)) {
        function->m_identifier.addListener(&m_ownerBridge);
        function->attributes.addListener(&m_ownerBridge);
    } else if (auto* parameter = dynamic_cast<Content::Parameter*>(grandparent)) {
        parameter->name.addListener(&m_ownerBridge);
    }

    m_options = std::make_unique<OptionsController>(&graph->options);
}

FuncGraphController::~FuncGraphController()
{
    m_options.reset();
    // The slots capture `this`, so they are cut before anything they use is taken down; a message
    // arriving later finds no slot.
    m_nodesBridge.signal.disconnect_all_slots();
    m_outputBridge.signal.disconnect_all_slots();
    m_ownerBridge.signal.disconnect_all_slots();
    // This body runs ahead of the base class destructor, so each node controller gets the flag
    // while the graph controller is still whole.
    for (NodeController* node : nodeControllers()) {
        if (auto* base = dynamic_cast<BaseNodeController*>(node))
            base->skipDownstreamOnDestruction();
    }
    m_nodeRecords.clear();
}

void FuncGraphController::onNodesMessage(const Runs& changes, Tev::Data::ModificationContext* context)
{
    Content::FuncGraph* graph = m_graph.get();
    if (!graph)
        return;
    // Collected during the replay and handled after it, see the loop at the end.
    std::vector<Content::FuncNode*> inserted;
    ReplayHooks<NodeController*, Content::FuncNode*> hooks;
    hooks.create = [this, &inserted](Content::FuncNode* node, int) -> NodeController* {
        auto* controller = new FuncNodeController(FuncNodeController::FuncNodeBox(node), this);
        insertNodeController(controller, -1);
        // A change in a single node's data counts as a change of the graph. disposeNodeController
        // cuts this connection again.
        controller->dataChanged.connect([this] { graphChangedSignal(); });
        inserted.push_back(node);
        return controller;
    };
    hooks.remove = [this](NodeController*& controller, int) { disposeNodeController(controller); };
    replayChangeList<NodeController*, Content::FuncNode*>(
        changes, [graph](int index) { return graph->paramNodes.elementAt(std::size_t(index)); }, 0, m_nodeRecords,
        hooks);
    // Connections are watched only once the whole change has been replayed. If nodes A and B
    // arrive together and B is fed by A, both controllers exist by now, whatever their order in
    // the list.
    for (Content::FuncNode* node : inserted)
        watchNodeConnections(context, &node->connections, node->uid.value());
}

void FuncGraphController::disposeNodeController(NodeController* controller)
{
    // The node object may come back by undo while this controller waits to
    // be deleted: it no longer speaks for the graph.
    if (auto* node = dynamic_cast<FuncNodeController*>(controller))
        node->dataChanged.disconnect_all_slots();
    retireNodeController(controller);
}

// The enclosing function is preferred, and the parameter is the answer only when there is no
// function. A graph that is not held in a parameter value has no owner.
Tev::Data::BaseObject* FuncGraphController::owner() const
{
    Content::FuncGraph* graph = m_graph.get();
    auto* value = graph ? Tev::Data::findAncestor<Content::ParamValue>(graph) : nullptr;
    if (!value)
        return nullptr;
    if (auto* function = Content::findParentFunction(value))
        return function;
    return Content::findParentParameter(value);
}

// The first non-empty text wins, in the order label, identifier, title. With an empty label and
// the identifier "blur" the result is "blur", even if a title is set. A detached graph has an
// empty label.
QString FuncGraphController::label() const
{
    const Content::FuncGraph* graph = m_graph.get();
    if (!graph || !graph->isAttachedToRoot())
        return {};
    const ObjectHelp help = ownerHelpRecord();
    if (!help.label.isEmpty())
        return help.label;
    if (!help.identifier.isEmpty())
        return help.identifier;
    return help.title;
}

ObjectHelp FuncGraphController::ownerHelpRecord() const
{
    const Content::FuncGraph* graph = m_graph.get();
    if (!graph || !graph->isAttachedToRoot())
        return {};
    return parameterOwnerHelp(ObjectBox(m_graph.get()));
}

// A controller of another class, or one whose node is gone or already detached, is ignored without
// leaving a history step.
void FuncGraphController::removeNode(NodeController* node, bool reconnect)
{
    auto* base = dynamic_cast<FuncNodeController*>(node);
    Content::FuncNode* content = base ? base->node() : nullptr;
    if (!content || !content->isAttachedToRoot())
        return;
    RemoveData data;
    data.objects.append(ObjectBox(content));
    data.reconnect = reconnect;
    executeControllerModification<Content::FuncGraph>(&removeCallback, m_graph, data, QObject::tr("Remove Node"),
                                                      QString());
}

FuncNodeController* FuncGraphController::addFunctionNode(int functionType)
{
    Content::FuncGraph* graph = m_graph.get();
    QSharedPointer<Tev::Data::DataModifierAsync> modifier = Tev::Data::DataModifierAsync::instance();
    if (!graph || !modifier)
        return nullptr;
    // The callback writes the new uid through a reference to this local, so it must have run by
    // the time executeDataModification returns. 0 stands for no node created.
    std::uint32_t uid = 0;
    const GraphBox box = m_graph;
    modifier->executeDataModification(
        [box, functionType, &uid](Tev::Data::ModificationContext& context) {
            Content::FuncGraph* target = box.get();
            if (!target || !target->isAttachedToRoot())
                return false;
            Content::FuncNode* node = createFuncNode(context, *target, unsigned(functionType));
            if (node)
                uid = node->uid.value();
            return true;
        },
        QCoreApplication::translate(kContext, "Add function node"), QString());
    // The insertion has been reported to onNodesMessage by then, which built the controller that
    // is looked up here.
    return uid ? dynamic_cast<FuncNodeController*>(getNodeController(uid)) : nullptr;
}

FuncNodeController* FuncGraphController::addFunctionInstanceNode(const FunctionBox& function)
{
    QSharedPointer<Tev::Data::DataModifierAsync> modifier = Tev::Data::DataModifierAsync::instance();
    if (!m_graph || !modifier)
        return nullptr;
    using Callback = bool (*)(Content::FuncGraph&, Tev::Data::ModificationContext&, AddFuncInstanceNodeInfo&);
    // The pointer type is named because readBackArgument below has to be given the same type as
    // the modification was started with.
    const Callback callback = &addInstanceCallback;
    const Tev::Core::ICommand::SPtr command = modifier->executeModification<Content::FuncGraph>(
        callback, m_graph, AddFuncInstanceNodeInfo{function, 0},
        QCoreApplication::translate(kContext, "Add Function Instance Node"), QString());
    // The command keeps its own copy of the argument, and the callback's uid lands there, not in a
    // variable of this method. An unreadable argument or a uid still at 0 means that there is no
    // new node.
    AddFuncInstanceNodeInfo info;
    if (!Tev::Data::DataModifierAsync::readBackArgument<Content::FuncGraph, Callback>(command, info) || !info.uid)
        return nullptr;
    return dynamic_cast<FuncNodeController*>(getNodeController(info.uid));
}

// A null node clears the output by storing uid 0, which outputNodeController() reads as none. A
// node that cannot be the output, or already is, leaves no history step.
void FuncGraphController::setOutputNode(FuncNodeController* node)
{
    Content::FuncGraph* graph = m_graph.get();
    if (!graph)
        return;
    if ((node && !node->canBeGraphOutput(true)) || node == outputNodeController())
        return;
    executeControllerModification<Tev::Data::Attribute<unsigned int>>(
        +[](Tev::Data::Attribute<unsigned int>& rootnode, Tev::Data::ModificationContext& context, unsigned int uid) {
            if (!rootnode.isAttachedToRoot())
                return false;
            rootnode.setValue(context, uid);
            return true;
        },
        Tev::Data::SecuredPtr<Tev::Data::Attribute<unsigned int>>(&graph->rootnode), node ? node->uid() : 0u,
        QStringLiteral("Debug: Setting a node as output"), QString());
}

FuncNodeController* FuncGraphController::outputNodeController() const
{
    const Content::FuncGraph* graph = m_graph.get();
    if (!graph || graph->rootnode.value() == 0)
        return nullptr;
    return dynamic_cast<FuncNodeController*>(getNodeController(graph->rootnode.value()));
}

// Compares the content objects themselves rather than uids, so a node of another graph with an
// equal uid does not match.
FuncNodeController*
FuncGraphController::nodeControllerOf(const Tev::Data::SecuredPtr<Content::FuncNode>& node) const
{
    const Content::FuncNode* content = node.get();
    if (!content)
        return nullptr;
    for (NodeController* controller : nodeControllers()) {
        auto* function = dynamic_cast<FuncNodeController*>(controller);
        if (function && function->node() == content)
            return function;
    }
    return nullptr;
}

// Counts only nodes that the output depends on, including those in called functions. A reader of
// "x" that is not linked to the output gives false here, while variableReaders("x") still lists
// it.
bool FuncGraphController::isVariableUsed(const std::string& name) const
{
    std::set<const Content::FuncGraph*> visited;
    return isVariableUsedIn(name, visited);
}

bool FuncGraphController::isVariableUsedIn(const std::string& name,
                                           std::set<const Content::FuncGraph*>& visited) const
{
    // A function that calls itself through others is walked once.
    if (!visited.insert(m_graph.get()).second)
        return false;
    // The walk runs backwards from the output node with a stack of its own. Without an output the
    // stack holds a single null, which the cast below turns away, so the result is false.
    std::vector<const NodeController*> stack;
    stack.push_back(outputNodeController());
    // A node that feeds two others is pushed twice but examined once. This set covers the nodes of
    // this graph only; `visited` covers graphs and is shared by the whole recursion.
    std::set<const NodeController*> seen;
    while (!stack.empty()) {
        const auto* node = dynamic_cast<const FuncNodeController*>(stack.back());
        stack.pop_back();
        if (!node || !seen.insert(node).second)
            continue;
        if (node->usesVariable(name))
            return true;
        const FunctionBox function = node->isInstance() ? node->referencedFunction() : FunctionBox();
        // For an instance the search goes on in the body of the called function, on that graph's
        // own controller and from its output node.
        if (Content::Function* called = function.get()) {
            auto* body = dynamic_cast<Content::FuncGraph*>(called->paramValue.held());
            FuncGraphController* controller = body ? fromGraph(GraphBox(body)) : nullptr;
            if (controller && controller->isVariableUsedIn(name, visited))
                return true;
        }
        // The targets of an input are the connectors that feed it, so their owners are the next
        // nodes upstream.
        for (const InputConnectorController* input : node->inputConnectors()) {
            for (const ConnectorController* source : input->targets())
                stack.push_back(source->owner());
        }
    }
    return false;
}

// Looks at the nodes of this graph alone, linked to the output or not, and does not enter called
// functions.
QList<FuncNodeController*> FuncGraphController::variableReaders(const std::string& name) const
{
    QList<FuncNodeController*> readers;
    for (NodeController* controller : nodeControllers()) {
        auto* node = dynamic_cast<FuncNodeController*>(controller);
        if (node && node->usesVariable(name))
            readers.append(node);
    }
    return readers;
}

// The result is a mask of value types. The body of a function gets the fixed mask above, a
// parameter's value the type of its description, and 0, which accepts nothing, stands for no known
// owner or description.
std::uint32_t FuncGraphController::acceptedOutputTypes() const
{
    Content::FuncGraph* graph = m_graph.get();
    Tev::Data::BaseObject* grandparent = graph && graph->parent() ? graph->parent()->parent() : nullptr;
    if (dynamic_cast<Content::Function*>(grandparent))
        return kFunctionResultTypes;
    if (auto* parameter = dynamic_cast<Content::Parameter*>(grandparent)) {
        const Tev::VGRData::Desc::Parameter* description = parameterDescriptionOf(*parameter);
        return description ? description->type : 0u;
    }
    return 0;
}

bool FuncGraphController::canInstantiate(const FunctionBox& function) const
{
    // The walk starts with this graph on its path, since the new instance would be a call made
    // from here.
    std::set<const Content::FuncGraph*> path{m_graph.get()};
    return canInstantiateFrom(function, path);
}

// The recursion stays on this controller, so m_graph remains the graph to be edited at every
// depth. If A calls B and B calls A, the path grows to this graph, A, B; the second insert of A
// fails and the answer is false.
bool FuncGraphController::canInstantiateFrom(const FunctionBox& function,
                                             std::set<const Content::FuncGraph*>& path) const
{
    Content::Function* called = function.get();
    auto* body = called ? dynamic_cast<Content::FuncGraph*>(called->paramValue.held()) : nullptr;
    if (!body || body == m_graph.get())
        return false;
    // A graph already on the walk closes a cycle of instances, also one that
    // does not pass through this graph: instancing into it is not safe.
    if (!path.insert(body).second)
        return false;
    bool result = true;
    FuncGraphController* controller = fromGraph(GraphBox(body));
    const QList<NodeController*> nodes = controller ? controller->nodeControllers() : QList<NodeController*>();
    for (NodeController* nodeController : nodes) {
        auto* node = dynamic_cast<FuncNodeController*>(nodeController);
        if (!node || !node->isInstance())
            continue;
        // An instance whose function is gone or detached leads nowhere and does not forbid the new
        // instance.
        const FunctionBox next = node->referencedFunction();
        if (next && next->isAttachedToRoot() && !canInstantiateFrom(next, path)) {
            result = false;
            break;
        }
    }
    // Only graphs on the current path count, not all that were visited. If A calls B and C, and
    // both call D, D leaves the path after B's turn and can be entered again through C; without
    // the erase this harmless sharing would look like a cycle.
    path.erase(body);
    return result;
}

// A controller built without a graph has no options: reading gives the caller's default and
// setOption() does nothing.
QVariant FuncGraphController::option(const QString& name, const QVariant& defaultValue) const
{
    return m_options ? m_options->getOption(name, defaultValue) : defaultValue;
}

void FuncGraphController::setOption(const QString& name, const QVariant& value)
{
    if (m_options)
        m_options->setOption(name, value);
}

} // namespace Tev::VGRDataControl

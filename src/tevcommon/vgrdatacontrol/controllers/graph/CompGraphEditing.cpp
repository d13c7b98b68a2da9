// The edits of a compositing graph's content: adding nodes and presets,
// removing nodes (with their cascade) and presets, reordering outputs and
// presets. Each is one undoable modification of the graph; the mirrors of
// the controller follow from the change messages before the edit returns.
#include "vgrdatacontrol/controllers/graph/CompGraphController.h"

#include "core/commands/CommandManager.h"
#include "vgrdata/content/ContentLookups.h"
#include "vgrdatacontrol/controllers/node/CompFilterNodeController.h"
#include "vgrdatacontrol/controllers/node/CompInputNodeController.h"
#include "vgrdatacontrol/controllers/graph/CompNodeGeneratorProvider.h"
#include "vgrdatacontrol/controllers/node/CompOutputNodeController.h"
#include "vgrdatacontrol/controllers/interface/ConstantValueServices.h"
#include "vgrdatacontrol/utilities/ContentCreation.h"
#include "vgrdatacontrol/controllers/ControllerModifications.h"
#include "vgrdatacontrol/controllers/graph/GraphContentRemoval.h"
#include "vgrdatacontrol/controllers/interface/ParamInputStruct.h"
#include "vgrdatacontrol/controllers/parameter/ParameterController.h"
#include "vgrdatacontrol/controllers/parameter/ParameterControllerList.h"
#include "vgrdatacontrol/packages/PkgUrl.h"
#include "vgrdatacontrol/controllers/interface/PresetController.h"

#include <QCoreApplication>

#include <set>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
using Tev::Data::ModificationContext;

namespace {

// Takes the filter type into the callback and brings the new node's uid out. The uid stays 0 until
// runAddition has read the record back, so use it only after that returned true.
struct AddFilterNodeInfo {
    int filterType = 0;
    unsigned int nodeUid = 0;
};

struct AddInputNodeInfo {
    int inputType = 0;
    QString identifier;
    CompGraphController::UsageDescriptions usages;
    unsigned int nodeUid = 0;
};

// The channel count and the identifier go to the graph output, while nodeUid names the node made
// for that output. The two are separate objects with separate uids.
struct AddOutputNodeInfo {
    int channels = 0;
    QString identifier;
    CompGraphController::UsageDescriptions usages;
    unsigned int nodeUid = 0;
};

struct AddInstanceNodeInfo {
    Tev::Data::SecuredPtr<Content::Graph> instanced;
    unsigned int nodeUid = 0;
};

// Both request and answer: the callback overwrites the label with the one the created preset
// really carries.
struct AddPresetInfo {
    std::string label;
};

// Graph input types whose inputs carry a default value.
constexpr unsigned int kValueInputTypes = 0xff4;
constexpr int kFxMapFilterType = 5;

// All labels that go through here share one translation context. Qt returns the source text itself
// when no translation is found.
QString translated(const char* text)
{
    return QCoreApplication::translate("Tev::VGRDataControl::CompGraphController", text);
}

// createUsage takes the colorspace before the components, the reverse of their order in
// UsageDescription. All three arguments are strings, so a swap would compile unnoticed.
void appendUsages(ModificationContext& context, Content::UsageList& usages,
                  const CompGraphController::UsageDescriptions& descriptions)
{
    for (const CompGraphController::UsageDescription& usage : descriptions)
        createUsage(context, usages, usage.name, usage.colorspace, usage.components);
}

bool addAtomicNodeCallback(Content::Graph& graph, ModificationContext& context, AddFilterNodeInfo& info)
{
    // No description, no node: the step is refused and changes nothing.
    Content::CompNode* node = createAtomicNode(context, graph, info.filterType);
    if (!node)
        return false;
    // The uid is recorded rather than the pointer, because the caller looks up the controller by
    // uid once the modification is over.
    info.nodeUid = node->uid.value();
    auto* filter = dynamic_cast<Content::CompFilter*>(node->compImplementation.held());
    // A node of this type also gets a nested graph with one "paramset" node. Making them in the
    // same modification means a single undo takes back the node and its content together.
    if (info.filterType == kFxMapFilterType && filter) {
        Content::FxMapGraph* fxMap = createFxMapGraph(context, *filter, QString());
        Content::FxMapNode* root = createFxMapDataNode(context, *fxMap, QStringLiteral("paramset"));
        // The nested graph refers to its root by uid, so the root node has to exist before this
        // value can be set.
        fxMap->rootnode.setValue(context, root->uid.value());
    }
    return true;
}

bool addInputNodeCallback(Content::Graph& graph, ModificationContext& context, AddInputNodeInfo& info)
{
    const QString identifier = info.identifier.isEmpty() ? QStringLiteral("input") : info.identifier;
    Content::ParamInput* input =
        createParamInput(context, graph.paraminputs, unsigned(info.inputType), true, identifier, 0, -1);
    // The type is tested as a bit mask: 0xff4 has bit 2 and bits 4 to 11 set. Type 4 gives 4 and
    // gets a default value, while types 1 and 8 give 0 and are left without one.
    if (unsigned(info.inputType) & kValueInputTypes) {
        // The description is built from the input just created, so the default it supplies is the
        // one that fits this input's type. It is then written into the same input as its constant
        // value.
        const ParamInputStruct description(*input);
        setParameterConstantValue(context, *input, &description.defaultValue);
    }
    appendUsages(context, input->usages, info.usages);
    // The node is created from the input, so the input comes first. What goes back is the uid of
    // the node, not of the input, because addInputNode looks for a node controller.
    info.nodeUid = createInputNode(context, graph, *input, -1)->uid.value();
    return true;
}

bool addOutputNodeCallback(Content::Graph& graph, ModificationContext& context, AddOutputNodeInfo& info)
{
    const QString identifier = info.identifier.isEmpty() ? QStringLiteral("output") : info.identifier;
    Content::GraphOutput* output = createGraphOutput(context, graph, identifier, 0, -1);
    output->channels.setValue(context, unsigned(info.channels));
    appendUsages(context, output->usages, info.usages);
    // As with inputs, the interface entry is made and filled in first, then the node that stands
    // for it, and the node's uid is returned.
    info.nodeUid = createOutputNode(context, graph, *output, -1)->uid.value();
    return true;
}

bool addInstanceNodeCallback(Content::Graph& graph, ModificationContext& context, AddInstanceNodeInfo& info)
{
    info.nodeUid = createInstanceNode(context, graph, info.instanced)->uid.value();
    return true;
}

bool addPresetCallback(Content::Graph& graph, ModificationContext& context, AddPresetInfo& info)
{
    Content::Preset* preset = createPreset(context, graph, QString::fromStdString(info.label));
    // addPreset finds its result by label, not by uid, so it needs the label as stored in the
    // preset, which may differ from the one requested.
    info.label = preset->label.value();
    return true;
}

bool removeNodeCallback(Content::Graph& graph, ModificationContext& context, RemoveData& data)
{
    // Reconnecting must come before the removal, since it works from the connections of the nodes
    // about to go. Both happen in one modification, so undo restores them together.
    if (data.reconnect) {
        if (CompGraphController* controller = CompGraphController::fromGraph(graph))
            bypassRemovedNodes(data.objects, *controller, context);
    }
    return removeContentObjects(data.objects, context);
}

bool removePresetCallback(Content::Graph& graph, ModificationContext& context,
                          const Tev::Data::SecuredPtr<Content::Preset>& preset)
{
    for (std::size_t index = 0; index < graph.vgrpresets.count(); ++index) {
        // The preset is matched by object identity, not by label, because several presets may
        // share a label. The loop ends at the erase, so the shifted indices are never used.
        if (graph.vgrpresets.elementAt(index) == preset.get()) {
            graph.vgrpresets.erase(context, index, 1);
            return true;
        }
    }
    // Not a preset of this graph: no step.
    return false;
}

// Runs the modification and reads the callback's record back; false when
// it did not succeed.
template <class Info>
bool runAddition(bool (*callback)(Content::Graph&, ModificationContext&, Info&), Content::Graph* graph, Info& info,
                 const QString& label)
{
    if (!graph)
        return false;
    const Tev::Core::ICommand::SPtr command = executeControllerModification<Content::Graph>(
        callback, Tev::Data::SecuredPtr<Content::Graph>(graph), info, label, QString());
    // The order matters: the record is read back only from a command that succeeded. If either
    // part fails, the additions return null and ignore the record.
    return commandSucceeded(command) &&
           Tev::Data::DataModifierAsync::readBackArgument<Content::Graph, decltype(callback)>(command, info);
}

// The graphs the compositing nodes of the graph instance.
std::vector<Content::Graph*> instancedGraphs(Content::Graph& graph)
{
    // Graphs are listed in node order and may repeat: two nodes that instance the same graph give
    // two entries. instancesNot copes with this through its set of cleared graphs.
    std::vector<Content::Graph*> result;
    for (std::size_t index = 0; index < graph.compNodes.count(); ++index) {
        auto* instance = dynamic_cast<Content::CompInstance*>(graph.compNodes.elementAt(index)->compImplementation.held());
        if (!instance || instance->path.value().empty())
            continue;
        // The path is resolved relative to the graph that holds the node and may give several
        // objects. Each one that is a graph attached to the root counts as instanced.
        for (const PkgUrl::ObjectRef& object :
             PkgUrl::resolve(&graph, QString::fromStdString(instance->path.value()))) {
            auto* referenced = dynamic_cast<Content::Graph*>(object.get());
            if (referenced && referenced->isAttachedToRoot())
                result.push_back(referenced);
        }
    }
    return result;
}

// False when `target` is reached from `graph`, or a graph is met again on
// one path of instances (a cycle). Graphs found clear are not walked again.
bool instancesNot(Content::Graph& graph, const Content::Graph* target, std::set<const Content::Graph*>& path,
                  std::set<const Content::Graph*>& clear)
{
    // Example: B and C both instance D, and A instances B and C. D is walked through B and
    // cleared, so meeting it again through C returns here at once instead of walking it a second
    // time.
    if (clear.count(&graph))
        return true;
    // The path holds the graphs between the start and the current one. If B instances C and C
    // instances B, the second insertion of B fails and reveals the cycle, which also keeps the
    // recursion finite.
    if (&graph == target || !path.insert(&graph).second)
        return false;
    for (Content::Graph* referenced : instancedGraphs(graph)) {
        // A failure goes straight up without unwinding the path, so after a false result the two
        // sets must not be used for another walk.
        if (!instancesNot(*referenced, target, path, clear))
            return false;
    }
    // Leaving the path before being marked clear lets a sibling branch reach this graph without it
    // being taken for a cycle.
    path.erase(&graph);
    clear.insert(&graph);
    return true;
}

// Conversion nodes are added through the compositing graph controller.
const bool kAtomicNodeAdderRegistered = (CompNodeGeneratorProvider::setAtomicNodeAdder(
                                             [](GraphController& graph, int filterType) -> NodeController* {
                                                 // Yields null for a graph controller of another
                                                 // class, so the provider gets no node there.
                                                 auto* compositing = dynamic_cast<CompGraphController*>(&graph);
                                                 return compositing ? compositing->addAtomicNode(filterType) : nullptr;
                                             }),
                                         true);

} // namespace

CompFilterNodeController* CompGraphController::addAtomicNode(int filterType)
{
    (void)kAtomicNodeAdderRegistered;
    AddFilterNodeInfo info{filterType, 0};
    if (!runAddition(&addAtomicNodeCallback, m_graph.get(), info, translated("Add Atomic Node")))
        return nullptr;
    // The lookup works right after the edit because the change messages have already made the new
    // node's controller. The cast gives null if that controller is of another class.
    return dynamic_cast<CompFilterNodeController*>(getNodeController(info.nodeUid));
}

CompInputNodeController* CompGraphController::addInputNode(const QString& identifier, int inputType,
                                                           const UsageDescriptions& usages)
{
    AddInputNodeInfo info{inputType, identifier, usages, 0};
    if (!runAddition(&addInputNodeCallback, m_graph.get(), info, translated("Add Input Node")))
        return nullptr;
    return dynamic_cast<CompInputNodeController*>(getNodeController(info.nodeUid));
}

CompOutputNodeController* CompGraphController::addOutputNode(const QString& identifier, int channels,
                                                             const UsageDescriptions& usages)
{
    AddOutputNodeInfo info{channels, identifier, usages, 0};
    if (!runAddition(&addOutputNodeCallback, m_graph.get(), info, translated("Add Output Node")))
        return nullptr;
    return dynamic_cast<CompOutputNodeController*>(getNodeController(info.nodeUid));
}

NodeController* CompGraphController::addInstanceNode(const GraphBox& instanced)
{
    AddInstanceNodeInfo info{instanced, 0};
    if (!runAddition(&addInstanceNodeCallback, m_graph.get(), info, translated("Add Instance Node")))
        return nullptr;
    return getNodeController(info.nodeUid);
}

NodeController* CompGraphController::addInstanceNodeFromUrl(const QString& url)
{
    Content::Graph* graph = m_graph.get();
    // The URL is resolved against the list of packages that holds this graph, so a graph outside
    // such a list cannot add anything from a URL.
    Content::PackagesList* packages = graph ? Content::findParentPackagesList(graph) : nullptr;
    if (!packages)
        return nullptr;
    const PkgUrl::ObjectRefs objects = PkgUrl::resolve(packages, url);
    if (objects.size() != 1)
        return nullptr;
    auto* instanced = dynamic_cast<Content::Graph*>(objects.front().get());
    // The single object found may be something other than a graph. In that case too the result is
    // null and no step is made.
    return instanced ? addInstanceNode(GraphBox(instanced)) : nullptr;
}

PresetController* CompGraphController::addPreset(const std::string& label)
{
    AddPresetInfo info{label};
    if (!runAddition(&addPresetCallback, m_graph.get(), info, translated("Add Preset")))
        return nullptr;
    return presetControllerByLabel(info.label);
}

CompFilterNodeController* CompGraphController::addGeneratedNode(int filterType, const QString& text)
{
    constexpr int kBitmapFilterType = 17;
    // Adding the node and setting its path are separate modifications, and the group turns them
    // into one undo step. Nothing may return between here and the commit, or the group would stay
    // open.
    Tev::Core::beginUndoableCommandGroup(translated("Create Node"));
    CompFilterNodeController* node = addAtomicNode(filterType);
    ParameterControllerList* parameters = node ? node->parametersController() : nullptr;
    if (parameters && filterType == kBitmapFilterType && !text.isEmpty()) {
        // The value is handed over as a std::string inside the boost::any, which keeps its exact
        // type, so a QString put there would be a different value type.
        if (ParameterController* path = parameters->findByIdentifier("bitmapresourcepath"))
            path->setValue(boost::any(text.toStdString()));
    }
    Tev::Core::commitCommandGroup();
    return node;
}

bool CompGraphController::canInstantiate(const GraphBox& candidate) const
{
    Content::Graph* graph = candidate.get();
    // The direct case is settled first. The walk below then finds indirect ones: if the candidate
    // instances X and X instances this graph, X leads to the target and the answer is false.
    if (!graph || graph == m_graph.get())
        return false;
    std::set<const Content::Graph*> path;
    std::set<const Content::Graph*> clear;
    return instancesNot(*graph, m_graph.get(), path, clear);
}

void CompGraphController::removeNode(NodeController* node, bool reconnect)
{
    auto* compositing = dynamic_cast<CompNodeController*>(node);
    Content::CompNode* content = compositing ? compositing->node().get() : nullptr;
    Content::Graph* graph = m_graph.get();
    // A controller can outlive its node's place in the document, for example while a caller still
    // holds it. The attachment test keeps such a node from producing an empty undo step.
    if (!content || !content->isAttachedToRoot() || !graph)
        return;
    RemoveData data{{Tev::Data::SecuredPtr<Tev::Data::BaseObject>(content)}, reconnect};
    // This label uses the "QObject" translation context, unlike the others here. Moving it to
    // translated() would look it up in another context.
    executeControllerModification<Content::Graph>(&removeNodeCallback, GraphBox(graph), data,
                                                  QCoreApplication::translate("QObject", "Remove Node"), QString());
}

void CompGraphController::removePreset(PresetController* preset)
{
    Content::Graph* graph = m_graph.get();
    if (!preset || !graph)
        return;
    executeControllerModification<Content::Graph>(&removePresetCallback, GraphBox(graph), preset->preset(),
                                                  translated("Remove Preset"), QString());
}

void CompGraphController::removePreset(int position)
{
    // A position outside the list gives a null controller, so nothing is removed and no step is
    // made.
    if (PresetController* preset = presetControllerAt(position))
        removePreset(preset);
}

void CompGraphController::moveGraphOutput(int from, int to)
{
    Content::Graph* graph = m_graph.get();
    if (!graph)
        return;
    using Outputs = Tev::Data::ContainerList<Content::GraphOutput>;
    // The modification targets the output list itself, not the graph. The cast spells out which
    // form of moveItemCallback is meant, because its name alone does not tell the template the
    // list type.
    executeControllerModification<Outputs>(
        static_cast<bool (*)(Outputs&, ModificationContext&, const IndexPair&)>(&moveItemCallback),
        Tev::Data::SecuredPtr<Outputs>(&graph->graphOutputs), IndexPair(unsigned(from), unsigned(to)), QString(),
        QString());
}

void CompGraphController::movePreset(int from, int to)
{
    Content::Graph* graph = m_graph.get();
    if (!graph)
        return;
    using Presets = Tev::Data::ContainerList<Content::Preset>;
    // Works as moveGraphOutput does, on the list of presets. The step has no label of its own in
    // either case.
    executeControllerModification<Presets>(
        static_cast<bool (*)(Presets&, ModificationContext&, const IndexPair&)>(&moveItemCallback),
        Tev::Data::SecuredPtr<Presets>(&graph->vgrpresets), IndexPair(unsigned(from), unsigned(to)), QString(),
        QString());
}

} // namespace Tev::VGRDataControl

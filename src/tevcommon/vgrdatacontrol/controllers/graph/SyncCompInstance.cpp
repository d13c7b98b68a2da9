/*
 * Follows a graph's interface from one of its instance nodes. Attaching or a path change resolves
 * the path to a graph and rebuilds one record per graph output and input; later list changes are
 * replayed onto the records through hooks, while property changes reach each record through its
 * own listener. A record's counterpartUid ties it to the OutputBridging and CompOutput on the
 * instance side, with 0 meaning unpaired. Handlers edit content only with a context from
 * editingContext; without one they merely bring the records up to date.
 */
#include "vgrdatacontrol/controllers/graph/SyncCompInstance.h"

#include "vgrdata/content/Dictionary.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/utilities/ChangeListReplay.h"
#include "vgrdatacontrol/utilities/Identifiers.h"
#include "vgrdatacontrol/packages/PkgUrl.h"

#include <QString>

#include <algorithm>
#include <vector>

namespace Tev::VGRDataControl::Behavior {

namespace Content = Tev::VGRData::Content;

namespace {

// Undo and redo restore the edits made here with the rest of their step.
Tev::Data::ModificationContext* editingContext(const Tev::Data::DataMessage& message)
{
    return message.context && !message.context->isReplay() ? message.context : nullptr;
}

// Returns count() when nothing matches, so callers must compare the result with the count before
// using it as an index.
template <class L, class P>
std::size_t findIndex(const L& list, P&& predicate)
{
    for (std::size_t index = 0; index < list.count(); ++index) {
        if (predicate(*list.elementAt(index)))
            return index;
    }
    return list.count();
}

template <class L>
std::size_t indexOfElement(const L& list, const Tev::Data::BaseObject* element)
{
    return findIndex(list, [element](const typename L::ElementType& candidate) { return &candidate == element; });
}

// The index is clamped to the end, so 5 in a list of 2 becomes 2. This matters when the instance
// has fewer outputs than the graph.
template <class L>
void insertAt(L& list, std::size_t index, std::unique_ptr<Tev::Data::BaseObject> element,
              Tev::Data::ModificationContext& context)
{
    std::vector<std::unique_ptr<Tev::Data::BaseObject>> elements;
    elements.push_back(std::move(element));
    list.insert(context, std::min<std::size_t>(index, list.count()), elements);
}

} // namespace

// ------------------------------------------------------------ graph output

SyncCompInstance::SyncGraphOutput::SyncGraphOutput(SyncCompInstance& owner, Content::GraphOutput& graphOutput)
    : channels(graphOutput.channels.value()), identifier(graphOutput.identifier.value()), output(&graphOutput),
      m_owner(owner)
{
    listener.signal.connect([this](const Tev::Data::DataMessage& message) { onChanged(message); });
    graphOutput.addListener(&listener);
}

// The graph output may be gone before its record, so the pointer is tested before the listener is
// taken off.
SyncCompInstance::SyncGraphOutput::~SyncGraphOutput()
{
    if (Content::GraphOutput* graphOutput = output.get())
        graphOutput->removeListener(&listener);
}

// Finds out what changed by comparing the new values with those remembered in the record. The old
// ones are overwritten only at the end, after the edits that depend on the difference.
void SyncCompInstance::SyncGraphOutput::onChanged(const Tev::Data::DataMessage& message)
{
    Content::GraphOutput* graphOutput = output.get();
    if (!graphOutput)
        return;
    const std::string newIdentifier = graphOutput->identifier.value();
    const std::uint32_t newChannels = graphOutput->channels.value();
    Tev::Data::ModificationContext* context = editingContext(message);
    Content::CompNode* node = m_owner.m_node.get();
    if (context && node) {
        if (newIdentifier != identifier) {
            // Say the record is paired with uid 3 and renamed from a to b. If uid 7 already
            // carries b, the two are merged; if no bridging does, uid 3 is renamed. An unpaired
            // record never merges.
            Content::OutputBridging* other = counterpartUid != 0 ? m_owner.bridgingByIdentifier(newIdentifier) : nullptr;
            if (other && other->uid.value() != counterpartUid) {
                m_owner.mergeInstanceOutput(*this, *other, *context);
            } else if (Content::OutputBridging* own = m_owner.bridgingByUid(counterpartUid)) {
                own->identifier.setValue(*context, newIdentifier);
            }
        }
        if (newChannels != channels) {
            // Found by uid and not by position, because the instance's outputs may be ordered
            // differently from the graph's.
            const std::size_t index = findIndex(node->compOutputs, [this](const Content::CompOutput& candidate) {
                return candidate.uid.value() == counterpartUid;
            });
            if (index < node->compOutputs.count())
                node->compOutputs.elementAt(index)->comptype.setValue(*context, newChannels);
        }
    }
    // Done even without a context: undo and redo restore the content themselves, but the record
    // must still follow, or the next change would be compared with a stale name.
    identifier = newIdentifier;
    channels = newChannels;
}

// ------------------------------------------------------------- graph input

SyncCompInstance::SyncParamInput::SyncParamInput(Content::ParamInput& paramInput)
    : identifier(paramInput.identifier.value()), connectable(paramInput.isConnectable.value()), input(&paramInput)
{
    listener.signal.connect([this](const Tev::Data::DataMessage& message) { onChanged(message); });
    paramInput.addListener(&listener);
}

SyncCompInstance::SyncParamInput::~SyncParamInput()
{
    if (Content::ParamInput* paramInput = input.get())
        paramInput->removeListener(&listener);
}

// Only the remembered values follow. removeInputRecord needs them to choose between a connection
// and a parameter and to find it by name.
void SyncCompInstance::SyncParamInput::onChanged(const Tev::Data::DataMessage&)
{
    if (Content::ParamInput* paramInput = input.get()) {
        identifier = paramInput->identifier.value();
        connectable = paramInput->isConnectable.value();
    }
}

// -------------------------------------------------------------- behaviour

bool SyncCompInstance::accepts(const Tev::Data::BaseObject* object)
{
    if (!dynamic_cast<const Content::CompInstance*>(object))
        return false;
    const Tev::Data::BaseObject* implementation = object->parent();
    return dynamic_cast<const Content::CompImplementation*>(implementation) &&
           dynamic_cast<const Content::CompNode*>(implementation->parent());
}

SyncCompInstance::SyncCompInstance()
{
    m_pathListener.signal.connect([this](const Tev::Data::DataMessage& message) { onPathChanged(message); });
}

SyncCompInstance::~SyncCompInstance()
{
    m_outputs.clear();
    m_inputs.clear();
    m_outputsListener.reset();
    m_inputsListener.reset();
    if (Content::CompInstance* instance = m_instance.get())
        instance->path.removeListener(&m_pathListener);
}

// The node and instance must be set before rebuild, which starts from the instance and pairs
// outputs through it. The context is unused, as pairing edits nothing.
void SyncCompInstance::attach(Tev::Data::BaseObject* object, Tev::Data::ModificationContext*)
{
    auto* instance = dynamic_cast<Content::CompInstance*>(object);
    if (!instance)
        return;
    m_instance = instance;
    Tev::Data::BaseObject* implementation = instance->parent();
    m_node = implementation ? dynamic_cast<Content::CompNode*>(implementation->parent()) : nullptr;
    instance->path.addListener(&m_pathListener);
    rebuild();
}

void SyncCompInstance::onPathChanged(const Tev::Data::DataMessage&)
{
    rebuild();
}

void SyncCompInstance::rebuild()
{
    // Everything bound to the previous graph goes before any early return, so a path that no
    // longer resolves leaves no records and a null graph.
    m_inputsListener.reset();
    m_outputsListener.reset();
    m_outputs.clear();
    m_inputs.clear();
    m_graph = nullptr;
    Content::CompInstance* instance = m_instance.get();
    if (!instance)
        return;
    auto* packages = Tev::Data::findAncestor<Content::PackagesList>(instance);
    if (!packages)
        return;
    const PkgUrl::ObjectRefs found = PkgUrl::resolve(packages, QString::fromStdString(instance->path.value()));
    // Exactly one match is required; none, several, or an object that is not a graph leaves the
    // instance without records until the next rebuild.
    auto* graph = found.size() == 1 ? dynamic_cast<Content::Graph*>(found.front().get()) : nullptr;
    if (!graph)
        return;
    m_graph = graph;
    m_outputsListener = std::make_unique<Tev::Data::ListenerBridge<1, 153>>();
    m_outputsListener->signal.connect(
        [this](const Tev::Data::DataMessage& message) { onGraphOutputsChanged(message); });
    graph->graphOutputs.addListener(m_outputsListener.get());
    m_inputsListener = std::make_unique<Tev::Data::ListenerBridge<1, 153>>();
    m_inputsListener->signal.connect([this](const Tev::Data::DataMessage& message) { onParamInputsChanged(message); });
    graph->paraminputs.addListener(m_inputsListener.get());
    // The existing outputs are presented as one inserted run, so three outputs become an insertion
    // of 3 at 0 and take the same create hook as later additions. With the null context, a graph
    // output that has no bridging gets an unpaired record and no content is added.
    Tev::Data::ChangeSet all;
    if (graph->graphOutputs.count() > 0)
        all.markInserted(0, int(graph->graphOutputs.count()));
    replayOutputs(all, nullptr);
    for (std::size_t index = 0; index < graph->paraminputs.count(); ++index)
        m_inputs.push_back(std::make_unique<SyncParamInput>(*graph->paraminputs.elementAt(index)));
}

void SyncCompInstance::onGraphOutputsChanged(const Tev::Data::DataMessage& message)
{
    if (m_graph)
        replayOutputs(message.changeSet, editingContext(message));
}

// contentAt uses the graph pointer unchecked, so m_graph must be set on entry; rebuild sets it
// just before and onGraphOutputsChanged tests it.
void SyncCompInstance::replayOutputs(const Tev::Data::ChangeSet& changes, Tev::Data::ModificationContext* context)
{
    Content::Graph* graph = m_graph.get();
    using Record = std::unique_ptr<SyncGraphOutput>;
    ReplayHooks<Record, Content::GraphOutput*> hooks;
    hooks.create = [this, context](Content::GraphOutput* output, int index) {
        return createOutputRecord(*output, index, context);
    };
    hooks.remove = [this, context](Record& record, int) { removeOutputRecord(*record, context); };
    hooks.moved = [this, context](Content::GraphOutput*, Record& record, int from, int to) {
        moveInstanceOutput(*record, from, to, context);
    };
    const std::function<Content::GraphOutput*(int)> contentAt = [graph](int position) {
        return graph->graphOutputs.elementAt(std::size_t(position));
    };
    replayChangeList<Record, Content::GraphOutput*>(changes.runs(), contentAt, 0, m_outputs, hooks);
}

// Pairing by name comes first, so an existing bridging is adopted with its uid and the connections
// that read it stay valid. An instance output is added only when none has the name and a context
// is given.
std::unique_ptr<SyncCompInstance::SyncGraphOutput>
SyncCompInstance::createOutputRecord(Content::GraphOutput& output, int, Tev::Data::ModificationContext* context)
{
    auto record = std::make_unique<SyncGraphOutput>(*this, output);
    if (Content::OutputBridging* bridging = bridgingByIdentifier(record->identifier)) {
        record->counterpartUid = bridging->uid.value();
        return record;
    }
    if (context && m_node && m_graph) {
        addInstanceOutput(record->identifier, record->channels, indexOfElement(m_graph->graphOutputs, &output),
                          *context);
        // addInstanceOutput reports no result and may do nothing, so the bridging is looked up
        // again; if it is absent, the uid stays 0.
        if (Content::OutputBridging* bridging = bridgingByIdentifier(record->identifier))
            record->counterpartUid = bridging->uid.value();
    }
    return record;
}

// Passes every node of the containing list to the callback, the instance node included, along with
// the instance node's uid. Connections are not filtered here; the callback must test connRef and
// connRefOutput itself. Uid 0 is refused because it marks an unpaired record.
template <class F>
void SyncCompInstance::forEachReader(std::uint32_t outputUid, F&& apply)
{
    Content::CompNode* node = m_node.get();
    auto* nodes = node ? dynamic_cast<Content::CompNodes*>(node->parent()) : nullptr;
    if (!nodes || outputUid == 0)
        return;
    const unsigned int nodeUid = node->uid.value();
    for (std::size_t index = 0; index < nodes->count(); ++index)
        apply(*nodes->elementAt(index), nodeUid);
}

void SyncCompInstance::removeOutputRecord(SyncGraphOutput& record, Tev::Data::ModificationContext* context)
{
    if (!context || !m_node)
        return;
    const std::uint32_t outputUid = record.counterpartUid;
    forEachReader(outputUid, [&](Content::CompNode& reader, unsigned int nodeUid) {
        const auto reads = [&](const Content::Connection& connection) {
            return connection.connRef.value() == nodeUid && connection.connRefOutput.value() == outputUid;
        };
        // Searches again from the start after each erase, since erasing shifts later indices and
        // one node may read this output several times.
        for (std::size_t index = findIndex(reader.connections, reads); index < reader.connections.count();
             index = findIndex(reader.connections, reads))
            reader.connections.erase(*context, index, 1);
    });
    // Runs even for an unpaired record, because this removal goes by identifier.
    removeInstanceOutput(record.identifier, *context);
}

void SyncCompInstance::addInstanceOutput(const std::string& identifier, std::uint32_t channels, std::size_t index,
                                         Tev::Data::ModificationContext& context)
{
    Content::CompNode* node = m_node.get();
    Content::CompInstance* instance = m_instance.get();
    if (!node || !instance)
        return;
    auto* uids = Tev::VGRData::Dictionary<Tev::Data::ContainerList<Content::CompOutput>>::getOrCreate(node->compOutputs);
    // One uid, unused among the node's CompOutputs, goes into both new objects; lookups from a
    // bridging to its CompOutput and from connections to the output rely on it.
    const unsigned int uid = drawUid([uids](unsigned int candidate) { return uids->contains(candidate); });
    insertAt(node->compOutputs, index, Content::CompOutput::create(channels, uid), context);
    auto bridging = std::make_unique<Content::OutputBridging>();
    bridging->uid.fromString(std::to_string(uid));
    bridging->identifier.fromString(identifier);
    insertAt(instance->outputBridgings, index, std::move(bridging), context);
}

// Finds the bridging by name, then the CompOutput by the bridging's uid, which must therefore be
// read before the erase. Without a bridging both lists stay as they are.
void SyncCompInstance::removeInstanceOutput(const std::string& identifier, Tev::Data::ModificationContext& context)
{
    Content::CompNode* node = m_node.get();
    Content::CompInstance* instance = m_instance.get();
    if (!node || !instance)
        return;
    const std::size_t index = findIndex(instance->outputBridgings, [&identifier](const Content::OutputBridging& bridging) {
        return bridging.identifier.value() == identifier;
    });
    if (index >= instance->outputBridgings.count())
        return;
    const unsigned int uid = instance->outputBridgings.elementAt(index)->uid.value();
    instance->outputBridgings.erase(context, index, 1);
    const std::size_t outputIndex = findIndex(
        node->compOutputs, [uid](const Content::CompOutput& output) { return output.uid.value() == uid; });
    if (outputIndex < node->compOutputs.count())
        node->compOutputs.erase(context, outputIndex, 1);
}

// With the record on uid 3 named a and the other on uid 7 named b, connections reading 7 are
// switched to 3, output 7 is removed and uid 3 takes the name b. Readers of either output end up
// on uid 3.
void SyncCompInstance::mergeInstanceOutput(SyncGraphOutput& record, Content::OutputBridging& other,
                                           Tev::Data::ModificationContext& context)
{
    const std::uint32_t otherUid = other.uid.value();
    const std::string otherIdentifier = other.identifier.value();
    forEachReader(otherUid, [&](Content::CompNode& reader, unsigned int nodeUid) {
        for (std::size_t index = 0; index < reader.connections.count(); ++index) {
            Content::Connection* connection = reader.connections.elementAt(index);
            if (connection->connRef.value() == nodeUid && connection->connRefOutput.value() == otherUid)
                connection->connRefOutput.setValue(context, record.counterpartUid);
        }
    });
    // Must precede the rename: with two bridgings named b, the lookup by identifier could remove
    // the record's own one. The other's name was copied above because its bridging leaves the
    // instance here.
    removeInstanceOutput(otherIdentifier, context);
    if (Content::OutputBridging* own = bridgingByUid(record.counterpartUid))
        own->identifier.setValue(context, otherIdentifier);
}

void SyncCompInstance::moveInstanceOutput(SyncGraphOutput& record, int from, int to,
                                          Tev::Data::ModificationContext* context)
{
    Content::CompNode* node = m_node.get();
    Content::CompInstance* instance = m_instance.get();
    if (!context || !node || !instance || from < 0 || std::size_t(from) >= instance->outputBridgings.count())
        return;
    // The graph position holds for the instance only if the same output sits there. With graph
    // order a, b, c and instance order b, a, c, moving a from 0 finds b, so nothing is moved.
    if (instance->outputBridgings.elementAt(std::size_t(from))->identifier.value() != record.identifier)
        return;
    // The last argument is an offset: from 3 to 1 gives -2. Both lists get the same move, so a
    // CompOutput and its bridging keep matching positions.
    instance->outputBridgings.move(*context, quint64(from), to - from);
    node->compOutputs.move(*context, quint64(from), to - from);
}

void SyncCompInstance::onParamInputsChanged(const Tev::Data::DataMessage& message)
{
    Content::Graph* graph = m_graph.get();
    if (!graph)
        return;
    Tev::Data::ModificationContext* context = editingContext(message);
    using Record = std::unique_ptr<SyncParamInput>;
    ReplayHooks<Record, Content::ParamInput*> hooks;
    // A new input only gets a record; the node gains no connection or parameter. No moved hook is
    // set, since inputs are matched by name and not by position.
    hooks.create = [](Content::ParamInput* input, int) { return std::make_unique<SyncParamInput>(*input); };
    hooks.remove = [this, context](Record& record, int) { removeInputRecord(*record, context); };
    const std::function<Content::ParamInput*(int)> contentAt = [graph](int position) {
        return graph->paraminputs.elementAt(std::size_t(position));
    };
    replayChangeList<Record, Content::ParamInput*>(message.changeSet.runs(), contentAt, 0, m_inputs, hooks);
}

void SyncCompInstance::removeInputRecord(SyncParamInput& record, Tev::Data::ModificationContext* context)
{
    Content::CompNode* node = m_node.get();
    Content::CompInstance* instance = m_instance.get();
    if (!context || !node || !instance)
        return;
    // The last known connectable state decides where to look, and only the first entry of that
    // name is erased. For a connectable input the parameters are not searched.
    if (record.connectable) {
        const std::size_t index = findIndex(node->connections, [&record](const Content::Connection& connection) {
            return connection.identifier.value() == record.identifier;
        });
        if (index < node->connections.count())
            node->connections.erase(*context, index, 1);
        return;
    }
    const std::size_t index = findIndex(instance->parameters, [&record](const Content::Parameter& parameter) {
        return parameter.name.value() == record.identifier;
    });
    if (index < instance->parameters.count())
        instance->parameters.erase(*context, index, 1);
}

// The result points into the instance's list. Null means that the instance is gone or that no
// bridging has the uid, so callers test it.
Content::OutputBridging* SyncCompInstance::bridgingByUid(std::uint32_t uid) const
{
    Content::CompInstance* instance = m_instance.get();
    if (!instance)
        return nullptr;
    const std::size_t index = findIndex(instance->outputBridgings,
                                        [uid](const Content::OutputBridging& bridging) { return bridging.uid.value() == uid; });
    return index < instance->outputBridgings.count() ? instance->outputBridgings.elementAt(index) : nullptr;
}

// If a name occurs twice the first match wins, the same one that removeInstanceOutput would pick.
Content::OutputBridging* SyncCompInstance::bridgingByIdentifier(const std::string& identifier) const
{
    Content::CompInstance* instance = m_instance.get();
    if (!instance)
        return nullptr;
    const std::size_t index = findIndex(instance->outputBridgings, [&identifier](const Content::OutputBridging& bridging) {
        return bridging.identifier.value() == identifier;
    });
    return index < instance->outputBridgings.count() ? instance->outputBridgings.elementAt(index) : nullptr;
}

} // namespace Tev::VGRDataControl::Behavior

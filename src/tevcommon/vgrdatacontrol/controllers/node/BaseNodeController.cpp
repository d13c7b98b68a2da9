/*
 * Turns edits of a node's position, depth and docking into undoable commands, and carries type and
 * invalidation changes along the connections of the graph. A new connection first hands the
 * source's type to the input it reached, then lets the indexed input families grow; a removed one
 * lets them shrink. An invalidation takes a fresh serial, is recorded on the node itself and then
 * walks downstream over the output targets. The serials a node has recorded, kept per originating
 * object, end that walk where branches meet again.
 */
#include "vgrdatacontrol/controllers/node/BaseNodeController.h"

#include "core/commands/CommandManager.h"
#include "data/tree/Attribute.h"
#include "data/tree/Vec.h"
#include "vgrdatacontrol/controllers/graph/ConnectionController.h"
#include "vgrdatacontrol/controllers/ControllerModifications.h"
#include "vgrdatacontrol/utilities/GraphRenderCache.h"
#include "vgrdatacontrol/utilities/InheritedParamsListener.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;

namespace {

using Position = Tev::Data::Vec<float, 3>;
using Distance = Tev::Data::Vec<float, 2>;
using PositionBox = Tev::Data::SecuredPtr<Tev::Data::Attribute<Position>>;

const char* const kContext = "Tev::VGRDataControl::BaseNodeController";

// Changes x and y and keeps the depth: with (1, 2, 5) stored and (8, 9) given, (8, 9, 5) is
// written. False means the attribute is no longer part of the document and nothing was written.
bool setPlanePosition(Tev::Data::Attribute<Position>& gpos, Tev::Data::ModificationContext& context,
                      const Distance& xy)
{
    if (!gpos.isAttachedToRoot())
        return false;
    Position value = gpos.value();
    value[0] = xy[0];
    value[1] = xy[1];
    gpos.setValue(context, value);
    return true;
}

bool setPositionDepth(Tev::Data::Attribute<Position>& gpos, Tev::Data::ModificationContext& context, float z)
{
    if (!gpos.isAttachedToRoot())
        return false;
    Position value = gpos.value();
    value[2] = z;
    gpos.setValue(context, value);
    return true;
}

bool setDockedFlag(Tev::Data::Attribute<bool>& docked, Tev::Data::ModificationContext& context, bool value)
{
    if (!docked.isAttachedToRoot())
        return false;
    docked.setValue(context, value);
    return true;
}

// strtol's reading of a base-10 number; false without digits or outside the
// signed 32-bit range.
bool readIndex(const std::string& text, long& number)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // reject a good number.
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    // The INT bounds matter where long has 64 bits: 3000000000 parses there without ERANGE and is
    // still refused.
    if (end == begin || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return false;
    number = value;
    return true;
}

// Replaces the last 0 of the text: "Input 0" with index 3 gives "Input 3". A text without a 0
// comes back unchanged.
QString numberedText(const QString& text, int index)
{
    const int zero = text.lastIndexOf(QLatin1Char('0'));
    if (zero < 0)
        return text;
    QString result = text;
    result.replace(zero, 1, QString::number(index));
    return result;
}

} // namespace

// The controller starts with a serial of its own, so it counts as current for contexts issued
// before it was made. The setters do not announce layout changes themselves; that is left to the
// listener on the layout.
BaseNodeController::BaseNodeController(GraphController* graphController, const NodeBox& node,
                                       const LayoutBox& layout)
    : NodeController(graphController), m_guiLayout(layout), m_lastSerial(nextEditionSerial()), m_node(node)
{
    m_seenSerials.reserve(8);
    m_layoutBridge.signal.connect([this](const Tev::Data::DataMessage&) { layoutChanged(); });
    if (Content::GUILayout* guiLayout = layout.get())
        guiLayout->addListener(&m_layoutBridge);
}

BaseNodeController::~BaseNodeController()
{
    m_layoutBridge.signal.disconnect_all_slots();
    if (!m_walkOnDestruction)
        return;
    // Virtual calls made from here end in this class, so an override of invalidate() in a derived
    // class no longer runs for this node. The downstream nodes still get theirs.
    InvalidationContext context = newEditionContext();
    m_lastSerial = context.serial;
    recordInvalidation(context);
    propagateInvalidation(this, context, Invalidate);
}

bool BaseNodeController::nodeIsLive() const
{
    const Tev::Data::BaseObject* node = m_node.get();
    return node && node->isAttachedToRoot();
}

QPointF BaseNodeController::position() const
{
    const Content::GUILayout* layout = m_guiLayout.get();
    if (!layout)
        return {};
    const Position& gpos = layout->gpos.value();
    return QPointF(gpos[0], gpos[1]);
}

void BaseNodeController::setPosition(const QPointF& position)
{
    Content::GUILayout* layout = m_guiLayout.get();
    if (!layout)
        return;
    Distance xy;
    xy[0] = float(position.x());
    xy[1] = float(position.y());
    executeControllerModification<Tev::Data::Attribute<Position>>(
        &setPlanePosition, PositionBox(&layout->gpos), xy, QCoreApplication::translate(kContext, "Move Node"),
        QString());
}

float BaseNodeController::depth() const
{
    const Content::GUILayout* layout = m_guiLayout.get();
    return layout ? layout->gpos.value()[2] : 0.f;
}

void BaseNodeController::setDepth(float depth)
{
    Content::GUILayout* layout = m_guiLayout.get();
    if (!layout)
        return;
    executeControllerModification<Tev::Data::Attribute<Position>>(
        &setPositionDepth, PositionBox(&layout->gpos), depth,
        QCoreApplication::translate(kContext, "Set Depth of Node"), QString());
}

bool BaseNodeController::isDocked() const
{
    const Content::GUILayout* layout = m_guiLayout.get();
    return layout && layout->docked.value();
}

QPointF BaseNodeController::dockDistance() const
{
    const Content::GUILayout* layout = m_guiLayout.get();
    if (!layout)
        return {};
    const Distance& distance = layout->dockDistance.value();
    return QPointF(distance[0], distance[1]);
}

// Flag and distance form one command group, so a single undo restores both. Undocking writes the
// flag alone and leaves the last distance stored.
void BaseNodeController::setDocked(bool docked, const QPointF& distance)
{
    Content::GUILayout* layout = m_guiLayout.get();
    if (!layout)
        return;
    const QString label =
        QCoreApplication::translate("Qmx::Editor::Components::Graph::NodeItem", docked ? "Dock Node" : "Undock Node");
    Tev::Core::beginUndoableCommandGroup(label);
    executeControllerModification<Tev::Data::Attribute<bool>>(
        &setDockedFlag, Tev::Data::SecuredPtr<Tev::Data::Attribute<bool>>(&layout->docked), docked, label, QString());
    if (docked) {
        Distance value;
        value[0] = float(distance.x());
        value[1] = float(distance.y());
        executeControllerModification<Tev::Data::Attribute<Distance>>(
            &setDockDistanceInContext, Tev::Data::SecuredPtr<Tev::Data::Attribute<Distance>>(&layout->dockDistance),
            value, label, QString());
    }
    // Both branches reach this commit; an early return added after the begin would leave the group
    // open.
    Tev::Core::commitCommandGroup();
}

void BaseNodeController::onInputConnectionAdded(Tev::Data::ModificationContext* context,
                                                ConnectionController* connection)
{
    if (connection && connection->output() && connection->input()) {
        OutputConnectorController* source = connection->output();
        const ConnectorType sourceType = source->owner()->outputType(source->identifier());
        // An undo or redo gives back the types the connection brought with
        // the rest of its step: the connectors follow, the content is left to
        // the history.
        onInputConnected(sourceType, connection->input(), context && !context->isReplay() ? context : nullptr);
    }
    // Null means grow only: a new connection can call for another free input but must not take one
    // away.
    updateIndexedInputs(nullptr);
}

void BaseNodeController::onInputConnectionRemoved(Tev::Data::ModificationContext*, ConnectionController* connection)
{
    updateIndexedInputs(connection);
}

void BaseNodeController::invalidate(const InvalidationContext& context)
{
    // The caches are told before the signal goes out, so a slot that asks for a new result does
    // not run ahead of them.
    invalidateGraphCaches(context);
    invalidated(context);
}

void BaseNodeController::invalidateGraphCaches(const InvalidationContext& context)
{
    Tev::Data::BaseObject* node = m_node.get();
    if (!node || !node->isAttachedToRoot())
        return;
    if (GraphRenderCacheListener* cache = GraphRenderCacheListener::find(m_node))
        cache->invalidate(context);
    // The inherited-parameter listener is found by its type among the node's listeners, and the
    // search ends at the first one. Each entry it has seen is offered to the context with its
    // include path, and the context decides whether it is affected.
    for (const Tev::Data::BaseObject::ListenerEntry& entry : node->listenerEntries()) {
        auto* inherited = dynamic_cast<InheritedParamsListener*>(entry.listener.get());
        if (!inherited)
            continue;
        inherited->invalidateMatching([&context](const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& seen,
                                                 IncludeContext include) {
            std::list<ContentBox> path;
            for (const IncludeContext::NodeBox& step : include.nodes())
                path.emplace_back(step.get());
            return context.accepts(seen, path);
        });
        break;
    }
}

void BaseNodeController::onInputConnected(const ConnectorType&, InputConnectorController*,
                                          Tev::Data::ModificationContext*)
{
}

void BaseNodeController::markForRefresh() {}

void BaseNodeController::refresh(const Tev::Data::DataMessage&) {}

void BaseNodeController::setCurrentVariantType(const ConnectorType&, Tev::Data::ModificationContext*) {}

// Pushes the type of the filter output to the connected inputs that can take it. The masks must
// share a bit: a type of 1 passes an input declared 3 (3 & 1 = 1), while one declared 2 is
// skipped.
void BaseNodeController::propagateOutputType(Tev::Data::ModificationContext* context)
{
    const ConnectorType type = outputType(uniqueFilterOutputIdentifier());
    for (OutputConnectorController* output : outputConnectors()) {
        const QList<ConnectorController*> targets = output->targets();
        for (ConnectorController* target : targets) {
            auto* node = dynamic_cast<BaseNodeController*>(target->owner());
            if (!node)
                continue;
            const std::string& input = target->identifier();
            if ((node->declaredInputType(input).types & type.types) == 0)
                continue;
            // The connector takes its type before the node is asked to switch, because a node may
            // compare the new type with that of its connected primary input and refuse a mismatch.
            if (node->isVariantInput(input))
                node->setInputConnectorType(input, type);
            if (node->isVariantDriver(input))
                node->setCurrentVariantType(type, context);
        }
    }
}

// The count of 1 stands for the base input alone. The base must be inserted before the update,
// which finds it by its identifier and adds the numbered inputs that stored connections already
// call for.
void BaseNodeController::addIndexedInput(InputConnectorController* base)
{
    insertInputConnector(base, ~std::uint64_t(0));
    m_indexedInputs[base->identifier()] = 1;
    updateIndexedInputs(nullptr);
}

// Keeps one free input past the highest connected one in each family. The base counts as number 0:
// with key:3 connected, highest is 3, the inputs key:1 to key:4 exist, connected or not, and the
// count becomes 5. Without a connection highest stays -1 and the count is 1, the base alone.
void BaseNodeController::updateIndexedInputs(ConnectionController* removed)
{
    if (!nodeIsLive())
        return;
    const Tev::Data::SecuredPtr<ConnectionList> connections = connectionList();
    for (auto& family : m_indexedInputs) {
        const std::string& key = family.first;
        InputConnectorController* base = inputConnector(key);
        if (!base)
            continue;
        const std::string prefix = key + ':';
        long highest = -1;
        if (const ConnectionList* list = connections.get()) {
            for (std::size_t index = 0; index < list->count(); ++index) {
                const std::string& identifier = list->elementAt(index)->identifier.value();
                long number = 0;
                if (identifier == key)
                    highest = std::max(highest, 0L);
                else if (identifier.compare(0, prefix.size(), prefix) == 0 &&
                         readIndex(identifier.substr(prefix.size()), number))
                    highest = std::max(highest, number);
            }
        }
        for (long i = 1; i <= highest + 1; ++i) {
            const std::string identifier = prefix + std::to_string(i);
            if (inputConnector(identifier))
                continue;
            auto* connector = new InputConnectorController(this, identifier);
            connector->setLabel(numberedText(base->label(), int(i)));
            connector->setDescription(numberedText(base->description(), int(i)));
            insertInputConnector(connector, std::uint64_t(inputConnectorIndex(key) + i));
            // The connection list can name an input before its connector exists; the new connector
            // then adopts the source's type right here.
            if (!connector->targets().isEmpty()) {
                ConnectorController* target = connector->targets().first();
                connector->setType(target->owner()->outputType(target->identifier()));
            }
        }
        if (removed) {
            // Removes from the end down to the second unused number. With a count of 5 and just
            // the base still connected, highest is 0: key:4, key:3 and key:2 go, key:1 stays as
            // the free input and the count ends at 2.
            for (long j = family.second - 1; j >= highest + 2; --j) {
                if (InputConnectorController* extra = inputConnector(prefix + std::to_string(j)))
                    removeInputConnector(extra);
                --family.second;
            }
        }
        family.second = int(highest + 2);
    }
}

// The node records the context itself, because the walk begins with the nodes behind its start and
// does not treat the start.
void BaseNodeController::invalidateWithDownstream()
{
    const InvalidationContext context = newEditionContext();
    m_lastSerial = context.serial;
    recordInvalidation(context);
    propagateInvalidation(this, context, Invalidate);
}

// The serial is stored before invalidate() runs, so a slot that asks hasSeen() for this context
// already gets true. A detached node stores nothing.
void BaseNodeController::recordInvalidation(const InvalidationContext& context)
{
    if (!nodeIsLive())
        return;
    m_seenSerials[context.object.get()] = context.serial;
    invalidate(context);
}

// Serials are compared per originating object: after serial 12 from one object, its 10 and 12
// count as seen and 13 does not, while another object's serials are judged by their own entry.
bool BaseNodeController::hasSeen(const InvalidationContext& context) const
{
    const auto it = m_seenSerials.find(context.object.get());
    return it != m_seenSerials.end() && it->second >= context.serial;
}

bool BaseNodeController::isSerialCurrent(const InvalidationContext& context) const
{
    return m_lastSerial >= context.serial;
}

// One entry is pushed per connection, so a node fed twice appears twice; the caller sorts that
// out.
void BaseNodeController::pushDownstream(const BaseNodeController* node, std::vector<BaseNodeController*>& stack)
{
    for (const OutputConnectorController* output : node->outputConnectors()) {
        for (ConnectorController* target : output->targets()) {
            if (auto* downstream = dynamic_cast<BaseNodeController*>(target->owner()))
                stack.push_back(downstream);
        }
    }
}

// Walks depth-first with an explicit stack, so long chains do not deepen the call stack. Raw node
// pointers wait on it, so slots of the invalidated signal must not delete nodes while it runs.
void BaseNodeController::propagateInvalidation(BaseNodeController* start, const InvalidationContext& context,
                                               int mode)
{
    if (!start)
        return;
    std::vector<BaseNodeController*> stack;
    stack.reserve(1000);
    pushDownstream(start, stack);
    while (!stack.empty()) {
        BaseNodeController* node = stack.back();
        stack.pop_back();
        const bool stampDue = (mode & Stamp) && node->m_lastSerial < context.serial;
        const bool invalidateDue = (mode & Invalidate) && !node->hasSeen(context);
        // A node with nothing due is not expanded either, which prunes its branch. When A feeds B
        // and C and both feed D, D is pushed twice; the second time it has seen the context and is
        // dropped.
        if (!stampDue && !invalidateDue)
            continue;
        if (stampDue)
            node->m_lastSerial = context.serial;
        if (invalidateDue)
            node->recordInvalidation(context);
        pushDownstream(node, stack);
    }
}

} // namespace Tev::VGRDataControl

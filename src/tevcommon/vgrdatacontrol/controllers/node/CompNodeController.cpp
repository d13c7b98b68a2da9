/*
 * Keeps the controller of one compositing node in step with its content: bridges listen to the
 * node's uid, outputs, connections and options, and changes there turn into invalidations that
 * travel downstream. Input connectors mirror the node's input values, whose connectors form the
 * tail of the connector list; the insert, remove, move and change handlers all compute positions
 * from that layout. Connection checks compare type bit masks, with extra rules for variant inputs
 * whose type is dictated by the primary input. Subclasses refine the answers by overriding the
 * virtual queries, which here return neutral defaults. Content may be gone or never given, so
 * methods test the node box before use.
 */
#include "vgrdatacontrol/controllers/node/CompNodeController.h"

#include "core/components/ComponentsTable.h"
#include "vgrdatacontrol/controllers/node/CompFilterNodeController.h"
#include "vgrdatacontrol/controllers/graph/CompGraphController.h"
#include "vgrdatacontrol/controllers/node/CompInputNodeController.h"
#include "vgrdatacontrol/controllers/graph/CompNodeGeneratorProvider.h"
#include "vgrdatacontrol/controllers/node/CompOutputNodeController.h"
#include "vgrdatacontrol/controllers/node/InputValueListController.h"
#include "vgrdatacontrol/controllers/parameter/ParameterController.h"
#include "vgrdatacontrol/controllers/parameter/ParameterControllerList.h"
#include "vgrdatacontrol/utilities/ContentQueries.h"
#include "vgrdatacontrol/controllers/interface/OptionsController.h"
#include "vgrdatacontrol/VGRDataControlLogger.h"

#include <QCoreApplication>

#include <algorithm>

#include <boost/bind/bind.hpp>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;

namespace {

// Masks over the type bits of a connector. The two masks share no bit, so a type can be tested for
// either family separately, and a type such as 0x11 belongs to both.
constexpr int kValueTypes = 0xff4;
constexpr int kImageTypes = 3;

// Works on the constructor's argument because it runs in the base class initialiser, before m_node
// is set. A null node yields an empty box instead of an address computed from a null pointer.
BaseNodeController::LayoutBox layoutOf(const CompNodeController::CompNodeBox& node)
{
    Content::CompNode* compNode = node.get();
    return compNode ? BaseNodeController::LayoutBox(&compNode->layout) : BaseNodeController::LayoutBox();
}

} // namespace

CompNodeController::CompNodeController(const CompNodeBox& node, CompGraphController* graphController)
    : BaseNodeController(graphController, NodeBox(node.get()), layoutOf(node)), m_node(node)
{
    Content::CompNode* compNode = node.get();
    // A null node leaves m_options and m_inputValues null and nothing connected, which is why
    // later methods test those pointers before using them.
    if (!compNode)
        return;
    // Copied so that uid() still has an answer once the content node is gone.
    setNodeUid(compNode->uid.value());
    m_outputTypeBridge.signal.connect([this](const Tev::Data::DataMessage& message) { onOutputTypeMessage(message); });
    m_uidBridge.signal.connect([this](const Tev::Data::DataMessage&) { invalidateWithDownstream(); });
    m_outputsBridge.signal.connect([this](const Tev::Data::DataMessage&) { invalidateWithDownstream(); });
    m_connectionsBridge.signal.connect(
        [this](const Tev::Data::DataMessage& message) { onConnectionsMessage(message); });
    m_optionsBridge.signal.connect([this](const Tev::Data::DataMessage&) { invalidateWithDownstream(); });
    // The slots are connected before the bridges are registered, so a message that arrives
    // straight after registration already finds its handler.
    compNode->uid.addListener(&m_uidBridge);
    compNode->compOutputs.addListener(&m_outputsBridge);
    compNode->connections.addListener(&m_connectionsBridge);
    compNode->options.addListener(&m_optionsBridge);

    m_options = std::make_unique<OptionsController>(&compNode->options);
    m_options->optionChanged.connect(
        [this](const QString& name, const QVariant& value) { optionChanged(name, value); });

    m_inputValues = std::make_unique<InputValueListController>(
        Tev::Data::SecuredPtr<InputValueListController::InputValueList>(&compNode->inputValues));
    // Gives the values that already exist their connectors, in list order. The insertion signals
    // are connected after this loop, so these values are not handled a second time.
    for (std::size_t index = 0; index < compNode->inputValues.count(); ++index) {
        const std::string& identifier = compNode->inputValues.elementAt(index)->identifier.value();
        auto* connector = new InputConnectorController(this, identifier);
        connector->setLabel(QString::fromStdString(identifier));
        insertInputConnector(connector, ~std::uint64_t(0));
    }
    using namespace boost::placeholders;
    m_inputValues->inserted.connect(boost::bind(&CompNodeController::onInputValueInserted, this, _1));
    m_inputValues->removed.connect(boost::bind(&CompNodeController::onInputValueRemoved, this, _1));
    m_inputValues->moved.connect(boost::bind(&CompNodeController::onInputValueMoved, this, _1, _2));
    m_inputValues->changed.connect(boost::bind(&CompNodeController::onInputValuesChanged, this));
    // From here on, connectors that do not belong to input values are kept ahead of the value
    // connectors, wherever they are inserted.
    inputConnectorInserted.connect([this](std::uint64_t index) { onInputConnectorInserted(index); });
}

// The slots capture this, so they are disconnected before the members they reach go away; a late
// message from the content then finds no handler. Options and parameters go first, taking their
// own signals with them.
CompNodeController::~CompNodeController()
{
    m_options.reset();
    m_parameters.reset();
    for (auto* bridge : {&m_uidBridge, &m_outputsBridge, &m_connectionsBridge, &m_optionsBridge})
        bridge->signal.disconnect_all_slots();
    m_outputTypeBridge.signal.disconnect_all_slots();
    m_inputValues.reset();
}

// Takes ownership of the list and replaces the previous one, whose signal connection dies with it.
// A null list is accepted and leaves the node without parameters. Binding this is sound because
// the list never outlives the node controller that owns it.
void CompNodeController::setParametersController(std::unique_ptr<ParameterControllerList> parameters,
                                                std::vector<Tev::VGRData::Desc::ParametersSetSPtr> sets)
{
    m_parameters = std::move(parameters);
    m_parameterSets = std::move(sets);
    if (m_parameters)
        m_parameters->parameterChanged.connect(
            boost::bind(&CompNodeController::onParameterChanged, this, boost::placeholders::_1));
}

ParameterController* CompNodeController::parameterController(const std::string& identifier) const
{
    return m_parameters ? m_parameters->findByIdentifier(identifier) : nullptr;
}

QList<ParameterController*> CompNodeController::parameterControllers() const
{
    return m_parameters ? m_parameters->controllers() : QList<ParameterController*>();
}

void CompNodeController::onParameterChanged(const std::string& identifier)
{
    // Parameters that other nodes inherit also restamp what is downstream.
    ParameterController* parameter = parameterController(identifier);
    // An identifier without a controller or description counts as not inherited, so the node is
    // still invalidated, but without the stamp.
    const bool inherited = parameter && parameter->description() &&
                           (parameter->description()->flags & Tev::VGRData::Desc::Parameter::Inheritable);
    invalidateInMode(inherited ? (Stamp | Invalidate) : Invalidate);
}

int CompNodeController::inputValueCount() const
{
    return m_inputValues ? int(m_inputValues->count()) : 0;
}

// Runs when the value is already in the list but its connector is not, hence the + 1. With 3
// connectors of which 2 belong to values, inserting a value at index 1 makes the count 3, and the
// position is 1 + 3 - 3 + 1 = 2, the second place of the tail.
void CompNodeController::onInputValueInserted(std::uint64_t index)
{
    const std::string identifier = m_inputValues->identifier(m_inputValues->at(std::size_t(index)));
    auto* connector = new InputConnectorController(this, identifier);
    connector->setLabel(QString::fromStdString(identifier));
    const int position = int(index) + inputConnectors().size() - inputValueCount() + 1;
    // A negative position would become a huge unsigned index, so it is raised to 0.
    insertInputConnector(connector, std::uint64_t(std::max(position, 0)));
}

// Runs when the value has left the list but its connector is still there, hence the - 1. With 4
// connectors and 2 values left, removing index 1 gives 1 + 4 - 2 - 1 = 2. A position outside the
// list finds no connector and does nothing.
void CompNodeController::onInputValueRemoved(std::uint64_t index)
{
    const int position = int(index) + inputConnectors().size() - inputValueCount() - 1;
    if (InputConnectorController* connector = inputConnectors().value(position, nullptr))
        removeInputConnector(connector);
}

// A move changes neither count, so the number of connectors ahead of the values is a plain offset
// for both ends.
void CompNodeController::onInputValueMoved(std::uint64_t from, std::uint64_t to)
{
    const int offset = inputConnectors().size() - inputValueCount();
    if (InputConnectorController* connector = inputConnectors().value(int(from) + offset, nullptr))
        moveInputConnector(connector, std::uint64_t(int(to) + offset));
}

// Matches values and connectors by position and renames those that differ, so a renamed value
// keeps its connector object. Equal identifiers are skipped to avoid needless updates.
void CompNodeController::onInputValuesChanged()
{
    const int values = inputValueCount();
    const int first = inputConnectors().size() - values;
    for (int index = 0; index < values; ++index) {
        InputConnectorController* connector = inputConnectors().value(first + index, nullptr);
        const std::string& identifier = m_inputValues->identifier(m_inputValues->at(std::size_t(index)));
        if (!connector || connector->identifier() == identifier)
            continue;
        connector->setIdentifier(identifier);
        connector->setLabel(QString::fromStdString(identifier));
    }
}

CompGraphController* CompNodeController::compGraphController() const
{
    // The cast is unchecked; it holds because the constructor accepts nothing but a
    // CompGraphController as graph controller.
    return static_cast<CompGraphController*>(graphController());
}

Tev::Data::BaseObject* CompNodeController::implementation() const
{
    Content::CompNode* node = m_node.get();
    return node ? node->compImplementation.held() : nullptr;
}

std::uint32_t CompNodeController::uid() const
{
    Content::CompNode* node = m_node.get();
    return node ? node->uid.value() : nodeUid();
}

Tev::Data::SecuredPtr<NodeController::ConnectionList> CompNodeController::connectionList() const
{
    Content::CompNode* node = m_node.get();
    return node ? Tev::Data::SecuredPtr<ConnectionList>(&node->connections) : Tev::Data::SecuredPtr<ConnectionList>();
}

// Searches the input values alone; the first attached value with the identifier decides. Anything
// else is Unfixed with no type bits, which subclasses can override for the inputs they declare.
ConnectorType CompNodeController::declaredInputType(const std::string& inputIdentifier) const
{
    if (Content::CompNode* node = m_node.get()) {
        for (std::size_t index = 0; index < node->inputValues.count(); ++index) {
            const Content::CompInputValue* value = node->inputValues.elementAt(index);
            if (value->identifier.value() == inputIdentifier && value->isAttachedToRoot())
                return ConnectorType{ConnectorType::Fixed, int(value->type.value()), {}};
        }
    }
    return ConnectorType{ConnectorType::Unfixed, 0, {}};
}

bool CompNodeController::isVariantInput(const std::string&) const
{
    return false;
}

bool CompNodeController::isPrimaryInput(const std::string&) const
{
    return false;
}

bool CompNodeController::acceptsValueOrImage(const std::string&) const
{
    return false;
}

Tev::VGRData::Desc::FilterSPtr CompNodeController::filterDescription() const
{
    return {};
}

const Tev::VGRData::Desc::Parameter* CompNodeController::parameterDescription(const std::string&) const
{
    return nullptr;
}

bool CompNodeController::acceptsConnectionFrom(NodeController*, OutputConnectorController*, const std::string&) const
{
    return true;
}

// The general rules decide first; then a compositing target may veto through
// acceptsConnectionFrom, which accepts by default. An output uid without a connector leaves
// nothing to ask the target about, so the general verdict stands. The const_cast is needed because
// that hook takes a non-const source.
bool CompNodeController::canConnectOutput(NodeController* target, const std::string& targetInputIdentifier,
                                          std::uint32_t outputUid) const
{
    if (!NodeController::canConnectOutput(target, targetInputIdentifier, outputUid))
        return false;
    OutputConnectorController* output = outputConnector(outputUid);
    if (!output)
        return true;
    auto* compTarget = dynamic_cast<CompNodeController*>(target);
    return !compTarget ||
           compTarget->acceptsConnectionFrom(const_cast<CompNodeController*>(this), output, targetInputIdentifier);
}

// Tells whether an output may feed an input, for a new link as well as for one that already
// exists. The order of tests matters: targets that take anything come first, then value types,
// then variant rules, then plain mask overlap, and last a converting generator for new links.
bool CompNodeController::isTypeCompatible(const std::string& outputIdentifier, const std::string& inputIdentifier,
                                          NodeController* target) const
{
    if (!target)
        return false;
    const int s = outputType(outputIdentifier).types;
    const int d = target->inputType(inputIdentifier).types;
    if (dynamic_cast<CompOutputNodeController*>(target))
        return true;
    auto* filterTarget = dynamic_cast<CompFilterNodeController*>(target);
    if (filterTarget && filterTarget->filterType() == 26)
        return true;
    // Value inputs need a shared bit and are never converted: s = 3 against d = 0x10 shares none
    // and is refused here, before a generator could be sought.
    if (d & kValueTypes)
        return (s & d) != 0;
    if (dynamic_cast<const CompInputNodeController*>(this) && (s & kValueTypes))
        return (s & d) != 0;

    // An existing link is judged by the types now in force, a new one by what the primary input
    // would impose.
    bool connected = false;
    if (InputConnectorController* input = target->inputConnector(inputIdentifier)) {
        for (ConnectorController* source : input->targets()) {
            if (source->owner() == this && source->identifier() == outputIdentifier)
                connected = true;
        }
    }
    if ((s & kImageTypes) && target->isVariantInput(inputIdentifier)) {
        auto* compTarget = dynamic_cast<CompNodeController*>(target);
        if (!connected) {
            // 0 means that the primary input imposes nothing. With forced = 2, a source of type 1
            // is refused at once, without trying a generator, while a source of type 3 is
            // accepted.
            const std::uint32_t forced = compTarget ? compTarget->typeFromPrimaryInput(inputIdentifier) : 0;
            return forced == 0 || (forced & std::uint32_t(s)) != 0;
        }
        // The current variant type decides for an existing link on a driver input; other connected
        // variant inputs go on to the overlap test.
        if (target->isVariantDriver(inputIdentifier) && filterTarget)
            return (target->currentVariantType().types & s) != 0;
    }
    if (s & d)
        return true;
    // A link that is already in place without a common type is not rescued by a conversion; a
    // generator is considered for new links alone.
    if (connected)
        return false;
    CompNodeGeneratorProvider::ConnectionRequest request;
    request.outputTypes = s;
    request.inputTypes = d;
    request.outputConnector = outputConnector(outputIdentifier);
    request.inputConnector = target->inputConnector(inputIdentifier);
    request.service = Tev::Core::firstComponent<SettingsComponent>();
    // Only the existence of a generator counts here; nothing is inserted into the graph by this
    // test.
    return bool(CompNodeGeneratorProvider::generator(request));
}

// Passes a new source's type on to a variant input. Inputs that are not variant keep their type,
// and so does a variant input fed by a fixed value type.
void CompNodeController::onInputConnected(const ConnectorType& sourceType, InputConnectorController* input,
                                          Tev::Data::ModificationContext* context)
{
    if (!input || !isVariantInput(input->identifier()))
        return;
    if (sourceType.kind == ConnectorType::Fixed && (sourceType.types & kValueTypes))
        return;
    ConnectorType type = sourceType;
    const Tev::VGRData::Desc::FilterSPtr filter = filterDescription();
    if ((!filter || filter->outputTypes() == 3) && isVariantDriver(input->identifier()) &&
        sourceType.kind == ConnectorType::Fixed && (sourceType.types & kImageTypes)) {
        // The type imposed by the primary input wins over the source's: a source of type 3 with
        // forced = 1 sets the drivers to 1.
        const std::uint32_t forced = typeFromPrimaryInput(input->identifier());
        if (forced != 0)
            type = ConnectorType{ConnectorType::Fixed, int(forced), {}};
        // All driver inputs share one type, so each receives it. The connected input is itself a
        // driver, so its type is already updated when it is read for the current variant type
        // below.
        for (InputConnectorController* connector : inputConnectors()) {
            if (isVariantDriver(connector->identifier()))
                connector->setType(type);
        }
        setCurrentVariantType(input->type(), context);
    }
    input->setType(type);
}

// Returns the type bits that the connected primary input imposes on another input, or 0 for no
// constraint. The primary input never constrains itself, so it can take its type from its source.
// An unconnected primary, or one that is not variant, imposes nothing either.
std::uint32_t CompNodeController::typeFromPrimaryInput(const std::string& inputIdentifier) const
{
    const Tev::VGRData::Desc::FilterSPtr filter = filterDescription();
    if (!filter)
        return 0;
    const Tev::VGRData::Desc::ParametersSetSPtr set = filter->findParametersSet(QStringLiteral("__main__"));
    if (!set)
        return 0;
    const Tev::VGRData::Desc::Parameter* parameter = set->find(QString::fromStdString(inputIdentifier));
    const Tev::VGRData::Desc::Parameter* primary = set->primaryInput();
    if (!parameter || !(parameter->flags & 0x3) || !primary || primary == parameter)
        return 0;
    const std::string primaryIdentifier = primary->identifier.toStdString();
    if (!isVariantInput(primaryIdentifier))
        return 0;
    InputConnectorController* connector = inputConnector(primaryIdentifier);
    if (!connector) {
        logger().error("CompNodeController")
            << "Cannot retrieve primary input controller (src/tevcommon/vgrdatacontrol/src/compnodecontroller:"
            << __LINE__ << ")";
        return 0;
    }
    return connector->targets().isEmpty() ? 0 : std::uint32_t(connector->explicitType().types);
}

InputConnectorController* CompNodeController::primaryInputConnector() const
{
    for (InputConnectorController* connector : inputConnectors()) {
        if (isPrimaryInput(connector->identifier()))
            return connector;
    }
    return nullptr;
}

bool CompNodeController::containsString(const std::string& text) const
{
    // A detached node never matches, even if its texts contain the string.
    Content::CompNode* node = m_node.get();
    if (!node || !node->isAttachedToRoot())
        return false;
    return containsText(QString::fromStdString(text), *node, false);
}

Tev::Data::SecuredPtr<Content::CompOutput> CompNodeController::compOutputByUid(std::uint32_t uid) const
{
    if (Content::CompNode* node = m_node.get()) {
        for (std::size_t index = 0; index < node->compOutputs.count(); ++index) {
            Content::CompOutput* output = node->compOutputs.elementAt(index);
            if (output->uid.value() == uid)
                return Tev::Data::SecuredPtr<Content::CompOutput>(output);
        }
    }
    return {};
}

QVariant CompNodeController::option(const QString& name, const QVariant& defaultValue) const
{
    return m_options ? m_options->getOption(name, defaultValue) : defaultValue;
}

// The return value says whether the option is set at all, not whether the node is locked. When it
// returns false, the caller's variable is left untouched, so a default put there beforehand
// survives.
bool CompNodeController::isLocked(bool& locked) const
{
    const QVariant value = option(QStringLiteral("isLocked"));
    if (!value.isValid())
        return false;
    locked = value.toBool();
    return true;
}

// Without an options controller, as after construction with a null node, the call is silently
// dropped.
void CompNodeController::setOption(const QString& name, const QVariant& value)
{
    if (m_options)
        m_options->setOption(name, value);
}

void CompNodeController::setLocked(bool locked)
{
    setOption(QStringLiteral("isLocked"), locked);
}

QString CompNodeController::filterLabel() const
{
    const Tev::VGRData::Desc::FilterSPtr filter = filterDescription();
    if (!filter || filter->label().isEmpty())
        return QString();
    // Translated on every call, so the result follows the installed translators; without a
    // translation Qt returns the source text.
    return QCoreApplication::translate("Tev::VGRData::Desc::Filters", filter->label().toUtf8().constData());
}

// Climbs from the node to the list that holds it and from there to the graph, then searches that
// graph's controllers. Candidates are matched by the address of the content node, not by uid. The
// result is null for a detached node, for a parent that is not in a graph and for a graph without
// a controller.
CompNodeController* CompNodeController::fromNode(const CompNodeBox& node)
{
    Content::CompNode* compNode = node.get();
    if (!compNode || !compNode->isAttachedToRoot())
        return nullptr;
    Tev::Data::BaseObject* list = compNode->parent();
    auto* graph = list ? dynamic_cast<Content::Graph*>(list->parent()) : nullptr;
    if (!graph)
        return nullptr;
    CompGraphController* controller = CompGraphController::fromGraph(*graph);
    if (!controller)
        return nullptr;
    for (NodeController* candidate : controller->nodeControllers()) {
        auto* compCandidate = dynamic_cast<CompNodeController*>(candidate);
        if (compCandidate && compCandidate->m_node.get() == compNode)
            return compCandidate;
    }
    return nullptr;
}

CompNodeController* compNodeControllerOf(const CompNodeController::CompNodeBox& node)
{
    return CompNodeController::fromNode(node);
}

// One edition context serves the whole step: it is recorded on this node and then handed to the
// propagation, so nodes reached downstream see the same context as this one.
void CompNodeController::invalidateInMode(int mode)
{
    const InvalidationContext context = newEditionContext();
    setSerial(context);
    recordInvalidation(context);
    propagateInvalidation(this, context, mode);
}

void CompNodeController::onConnectionsMessage(const Tev::Data::DataMessage& message)
{
    // A connection made or broken on a primary input also restamps what is
    // downstream.
    int mode = Invalidate;
    Content::CompNode* node = m_node.get();
    for (const Tev::Data::ChangeRecord* record : message.changes) {
        // Changes recorded against another target, for instance inside a single connection, do not
        // raise the mode, though the message still causes a plain invalidation.
        if (!node || !record || record->target != &node->connections)
            continue;
        if (record->kind != Tev::Data::DataMessage::Inserted && record->kind != Tev::Data::DataMessage::Removed)
            continue;
        const auto* connection = dynamic_cast<const Content::Connection*>(record->object);
        if (connection && isPrimaryInput(connection->identifier.value()))
            mode = Stamp | Invalidate;
    }
    // Done once after the loop, so a message with several changes gives a single invalidation in
    // the strongest mode found.
    invalidateInMode(mode);
}

// The type is propagated under the context of the message that changed it, and outputTypeChanged
// follows, so its receivers run after the propagation.
void CompNodeController::onOutputTypeMessage(const Tev::Data::DataMessage& message)
{
    propagateOutputType(message.context);
    outputTypeChanged();
}

void CompNodeController::onInputConnectorInserted(std::uint64_t index)
{
    InputConnectorController* connector = inputConnectors().value(int(index));
    if (!connector)
        return;
    // Connectors whose identifier starts with '#' stay where they were inserted; an empty
    // identifier is treated like an ordinary one.
    if (!connector->identifier().empty() && connector->identifier()[0] == '#')
        return;
    // d counts the connectors that are not tied to values, including the new one. With 2 value
    // connectors, an ordinary one appended at index 2 gives d = 3 - 2 = 1 and moves to 0; the
    // next, at index 3, gives d = 2 and moves to 1, so their order is kept.
    const int d = inputConnectors().size() - inputValueCount();
    if (int(index) >= d && d >= 1)
        moveInputConnector(connector, std::uint64_t(d - 1));
}

} // namespace Tev::VGRDataControl

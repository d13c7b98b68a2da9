/*
 * Turns one function node's content into typed connectors, texts and an editable value, and keeps
 * the node's type in step with its neighbours. The function description drives most of it: a
 * library entry found by name, or one built from the called function when the node is an instance.
 * A type change written to the node comes back through the type listener, which hands the new type
 * to the nodes downstream. Messages from a called function lead to refresh, which rebuilds the
 * description first and the connectors from it afterwards.
 */
#include "vgrdatacontrol/controllers/function/FuncNodeController.h"

#include "vgrdata/content/ConstantValues.h"
#include "vgrdata/content/ContentLookups.h"
#include "vgrdata/library/Functions.h"
#include "vgrdatacontrol/controllers/graph/ConnectionController.h"
#include "vgrdatacontrol/component/DataDescAccessor.h"
#include "vgrdatacontrol/controllers/function/FuncDataModifier.h"
#include "vgrdatacontrol/controllers/function/FuncGraphController.h"
#include "vgrdatacontrol/packages/FunctionController.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/packages/PkgUrl.h"
#include "vgrdatacontrol/controllers/node/SubGraphListener.h"

#include <QCoreApplication>
#include <QSet>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
namespace Desc = Tev::VGRData::Desc;
using Tev::Data::Vec;

namespace {

const char* const kFilters = "Tev::VGRData::Desc::Filters";
// Serves two comparisons: with the function name stored in the node, and with the identifier of
// the description. The first works before any description exists, the second does not.
const char* const kInstanceIdentifier = "instance";

// A type known outright, given as a bit mask. Code 0 shares no bit with any mask, so it stands for
// "no type" and fails every compatibility test.
ConnectorType fixed(int types)
{
    return ConnectorType{ConnectorType::Fixed, types, std::string()};
}

// The text itself is the lookup key, and Qt returns it unchanged when there is no translation. The
// temporary UTF-8 buffer lives until the call ends, so the pointer into it stays valid.
QString translated(const char* context, const QString& text)
{
    return QCoreApplication::translate(context, text.toUtf8().constData());
}

// Null when the accessor or its function list is not there, so callers must be ready for a node
// without a description.
Desc::FunctionSPtr libraryFunction(const QString& identifier)
{
    DataDescAccessor* accessor = DataDescAccessor::instance();
    Desc::Functions* functions = accessor ? accessor->functions() : nullptr;
    return functions ? functions->findByIdentifier(identifier) : Desc::FunctionSPtr();
}

bool isAttached(const Tev::Data::BaseObject* object)
{
    return object && object->isAttachedToRoot();
}

const std::string& outputId()
{
    return uniqueFilterOutputIdentifier();
}

template <class T>
std::unique_ptr<BaseFuncDataModifier> makeModifier(Content::FuncNode& node,
                                                   const FuncNodeController::DescriptionPtr& description)
{
    using Modifier = FuncDataModifier<T>;
    return std::make_unique<Modifier>(typename Modifier::ListBox(&node.funcDatas), description);
}

// Gives an empty any when the modifier is null or was made for another type. The type chosen here
// must therefore match the one createDataModifier chose for the same data type code.
template <class T>
boost::any readValue(const BaseFuncDataModifier* modifier)
{
    const auto* typed = dynamic_cast<const FuncDataModifier<T>*>(modifier);
    return typed ? boost::any(typed->value()) : boost::any();
}

// The any must hold exactly T, since any_cast does not convert: an int is refused where unsigned
// int is wanted, and a plain float where Vec<float, 1> is. False also covers a null modifier and a
// set that reports false.
template <class T>
bool writeValue(BaseFuncDataModifier* modifier, const boost::any& value)
{
    auto* typed = dynamic_cast<FuncDataModifier<T>*>(modifier);
    const T* held = boost::any_cast<T>(&value);
    return typed && held && typed->set(*held);
}

} // namespace

// The order matters. The bridges and the function controller are found from the node's own data,
// so they need no description; the data modifier and the connectors are built from the description
// and must come after it.
FuncNodeController::FuncNodeController(const FuncNodeBox& node, FuncGraphController* graphController)
    : BaseNodeController(graphController, NodeBox(node.get()),
                         LayoutBox(node ? &node->layout : nullptr)),
      m_node(node)
{
    if (node)
        setNodeUid(node->uid.value());
    attachFunctionBridges();
    followFunctionController();
    updateFunctionDescription();
    createDataModifier();
    // Any write to the node's type, from an edit here or from elsewhere, passes through this slot,
    // so propagation needs no separate call after setCurrentVariantType.
    m_typeBridge.signal.connect([this](const Tev::Data::DataMessage& message) {
        propagateOutputType(message.context);
        typeChanged();
    });
    if (node)
        node->type.addListener(&m_typeBridge);
    updateConnectors();
}

// The slots capture this, so they are cut before the members go.
FuncNodeController::~FuncNodeController()
{
    m_functionConnection.disconnect();
    detachFunctionBridges();
    m_typeBridge.signal.disconnect_all_slots();
    m_dataModifier.reset();
}

// Does nothing for a library node or an instance whose path does not resolve to a function.
void FuncNodeController::attachFunctionBridges()
{
    const FunctionBox function = referencedFunction();
    Content::Function* called = function.get();
    if (!called)
        return;
    // Kept so that detaching reaches the function that was listened to, even if the node's path
    // resolves to something else by then.
    m_bridgedFunction = function;
    // A change in the parameter list just sets the flag. The rebuild waits for a message from the
    // function itself, which refresh handles.
    m_listBridge.signal.connect([this](const Tev::Data::DataMessage&) { markForRefresh(); });
    m_changeBridge.signal.connect([this](const Tev::Data::DataMessage& message) { refresh(message); });
    called->paraminputs.addListener(&m_listBridge);
    called->addListener(&m_changeBridge);
}

void FuncNodeController::detachFunctionBridges()
{
    m_listBridge.signal.disconnect_all_slots();
    m_changeBridge.signal.disconnect_all_slots();
    if (Content::Function* called = m_bridgedFunction.get()) {
        called->paraminputs.removeListener(&m_listBridge);
        called->removeListener(&m_changeBridge);
    }
    m_bridgedFunction.reset();
}

QSharedPointer<FunctionController> FuncNodeController::functionController() const
{
    const FunctionBox function = referencedFunction();
    return function ? FunctionController::fromFunction(function) : QSharedPointer<FunctionController>();
}

// Moves the change subscription to the controller of the function called now. An unchanged
// controller keeps its connection; when there is none any more, the old connection is dropped and
// nothing replaces it.
void FuncNodeController::followFunctionController()
{
    QSharedPointer<FunctionController> current = functionController();
    if (current == m_functionController)
        return;
    m_functionConnection.disconnect();
    m_functionController = current;
    if (m_functionController)
        m_functionConnection = m_functionController->changedSignal.connect([this] { dataChanged(); });
}

// Goes up to the enclosing graph and asks its controller, which is made on first demand, so this
// lookup can create controllers. Null for a null node or one outside a function graph.
FuncNodeController* FuncNodeController::fromNode(const FuncNodeBox& node)
{
    Content::FuncNode* content = node.get();
    auto* graph = content ? Tev::Data::findAncestor<Content::FuncGraph>(content) : nullptr;
    FuncGraphController* controller = graph ? FuncGraphController::fromGraph(FuncGraphController::GraphBox(graph))
                                            : nullptr;
    return controller ? controller->nodeControllerOf(node) : nullptr;
}

// Types.

const Desc::Item* FuncNodeController::descriptionInput(const std::string& identifier) const
{
    if (!m_description)
        return nullptr;
    const QString wanted = QString::fromStdString(identifier);
    for (const Desc::Item& input : m_description->inputs) {
        if (input.identifier == wanted)
            return &input;
    }
    return nullptr;
}

// The first entry of the template types stands in for a polymorphic type that is not settled yet.
// 0 means there is no entry, and callers test for it before using the result as a mask.
int FuncNodeController::firstAccepted() const
{
    return m_description && !m_description->templateTypes.empty() ? int(m_description->templateTypes.front()) : 0;
}

bool FuncNodeController::isInstanceDescription() const
{
    return m_description && int(m_description->type) == kInstanceFunctionType;
}

ConnectorType FuncNodeController::declaredInputType(const std::string& inputIdentifier) const
{
    const Desc::Item* input = descriptionInput(inputIdentifier);
    return fixed(input ? input->value : 0);
}

ConnectorType FuncNodeController::declaredOutputType(const std::string&) const
{
    return fixed(m_description ? int(m_description->outputType) : 0);
}

ConnectorType FuncNodeController::currentVariantType() const
{
    const Content::FuncNode* node = m_node.get();
    return fixed(node ? int(node->type.value()) : 0);
}

// Decides what a polymorphic input counts as. When the output has a type of its own, the node's
// type may say nothing about the input, so it is used only if the first accepted type shares a bit
// with the output type. With a first accepted type of 256 and an output of 4, 256 & 4 is 0: the
// input stays polymorphic, and inputTypeCode then answers 256.
ConnectorType FuncNodeController::resolvePolymorphicInput(const std::string& identifier) const
{
    const ConnectorType current = currentVariantType();
    if (inputConnector(identifier) && (!isVariantInput(outputId()) || current == fixed(kPolymorphicType))) {
        // The input code is asked for unresolved, because resolving it would call this method
        // again without end.
        return (inputTypeCode(identifier, false) & outputTypeCode(true)) != 0 ? current : fixed(kPolymorphicType);
    }
    return current;
}

// The first rule that fits wins: an instance takes its inputs from the called function, a
// polymorphic input follows the node, and a type set on the connector itself comes before the
// declared one.
ConnectorType FuncNodeController::inputType(const std::string& inputIdentifier) const
{
    if (isInstanceDescription())
        return declaredInputType(inputIdentifier);
    if (isVariantInput(inputIdentifier))
        return resolvePolymorphicInput(inputIdentifier);
    const InputConnectorController* connector = inputConnector(inputIdentifier);
    if (connector && connector->explicitType().kind != ConnectorType::Unfixed)
        return connector->explicitType();
    return declaredInputType(inputIdentifier);
}

// The identifier is ignored because the node has a single output. An instance answers from its
// description, which follows the called function, and not from the type stored in the node.
ConnectorType FuncNodeController::outputType(const std::string&) const
{
    if (isInstanceDescription())
        return fixed(int(m_description->outputType));
    return currentVariantType();
}

// Accepts the output identifier as well, despite the name, and tests the declared type, so the
// answer does not change when a connection gives the node a concrete type.
bool FuncNodeController::isVariantInput(const std::string& identifier) const
{
    const ConnectorType declared =
        identifier == outputId() ? declaredOutputType(identifier) : declaredInputType(identifier);
    return declared == fixed(kPolymorphicType);
}

// One shared bit is enough: an output of 256 fits an input of 768, since 256 & 768 is 256. A null
// target or one of another controller class is not compatible.
bool FuncNodeController::isTypeCompatible(const std::string& outputIdentifier, const std::string& inputIdentifier,
                                          NodeController* target) const
{
    const auto* node = dynamic_cast<const FuncNodeController*>(target);
    return node && (connectorTypeCode(outputIdentifier) & node->connectorTypeCode(inputIdentifier)) != 0;
}

// The mask to test connections with. An unknown input gives 0 and so matches nothing. For a
// polymorphic input, resolve selects between the type the node has settled on and the first
// accepted type, which is also the answer while nothing is settled.
int FuncNodeController::inputTypeCode(const std::string& identifier, bool resolve) const
{
    const Desc::Item* input = descriptionInput(identifier);
    if (!input)
        return 0;
    if (input->value != kPolymorphicType)
        return input->value;
    if (!resolve)
        return firstAccepted();
    const int resolved = resolvePolymorphicInput(identifier).types;
    return resolved == kPolymorphicType ? firstAccepted() : resolved;
}

int FuncNodeController::outputTypeCode(bool resolve) const
{
    const int declared = m_description ? int(m_description->outputType) : 0;
    if (declared != kPolymorphicType)
        return declared;
    if (!resolve)
        return firstAccepted();
    const int current = currentVariantType().types;
    if (current != kPolymorphicType)
        return current;
    // Without template types the polymorphic code itself is returned instead of 0, so the mask is
    // not emptied.
    return m_description->templateTypes.empty() ? kPolymorphicType : firstAccepted();
}

int FuncNodeController::connectorTypeCode(const std::string& identifier) const
{
    return identifier == outputId() ? outputTypeCode(true) : inputTypeCode(identifier, true);
}

// Takes over the type of a newly connected source. Inputs that are not polymorphic, and sources
// sharing no type with the input, leave everything as it was.
void FuncNodeController::onInputConnected(const ConnectorType& sourceType, InputConnectorController* input,
                                          Tev::Data::ModificationContext* context)
{
    if (!input || !isVariantInput(input->identifier()))
        return;
    if ((sourceType.types & inputTypeCode(input->identifier(), true)) == 0)
        return;
    input->setType(sourceType);
    const ConnectorType stored = input->type();
    // The polymorphic inputs of a node share one type, so the one just set is copied to the
    // others, unless the connector reports no type.
    if (!(stored.kind == ConnectorType::Fixed && stored.types == 0)) {
        for (InputConnectorController* other : inputConnectors()) {
            if (isVariantInput(other->identifier()))
                other->setType(stored);
        }
    }
    if (isVariantInput(outputId()))
        setCurrentVariantType(stored, context);
}

// The one place in this code that writes the node's type. A request to go back to polymorphic can
// be turned into the current type, except during a disconnection, where the remaining inputs have
// already been examined. Without a modification context nothing is written.
void FuncNodeController::setCurrentVariantType(const ConnectorType& type, Tev::Data::ModificationContext* context)
{
    ConnectorType request = type;
    if (type == fixed(kPolymorphicType) && !m_disconnecting) {
        // A node that still has a typed polymorphic input keeps its type.
        const ConnectorType current = outputType(outputId());
        if (current != fixed(kPolymorphicType)) {
            for (InputConnectorController* input : inputConnectors()) {
                if (isVariantInput(input->identifier()) && input->type() == current) {
                    request = current;
                    break;
                }
            }
        }
    }
    Content::FuncNode* node = m_node.get();
    if (!node || !context)
        return;
    // Skipping an equal value keeps a type that is passed from node to node from being written
    // again where it has already arrived.
    if (request.kind == ConnectorType::Fixed && unsigned(request.types) == node->type.value())
        return;
    node->type.setValue(*context, unsigned(request.types));
}

// The first connected polymorphic input decides alone; later ones are not looked at, even if that
// one does not match.
bool FuncNodeController::hasConnectedCompatiblePolymorphicInput() const
{
    for (const InputConnectorController* input : inputConnectors()) {
        if (!isVariantInput(input->identifier()) || input->targets().isEmpty())
            continue;
        return (inputTypeCode(input->identifier(), true) & outputTypeCode(true)) != 0;
    }
    return false;
}

// Offers this node's type to the polymorphic inputs it feeds. Targets whose own output is not
// polymorphic are skipped, as they have no type to pass on. A target that accepts the type has its
// own type written, and its type listener continues from there.
void FuncNodeController::propagateOutputType(Tev::Data::ModificationContext* context)
{
    // What the node hands on is its effective output type: the declared one
    // is the polymorphic code for the very nodes that must pass a type on.
    const ConnectorType out = outputType(outputId());
    int concrete = m_description ? int(m_description->outputType) : 0;
    if (concrete == kPolymorphicType) {
        concrete = currentVariantType().types;
        if (concrete == kPolymorphicType && firstAccepted() != 0)
            concrete = firstAccepted();
    }
    for (OutputConnectorController* output : outputConnectors()) {
        const QList<ConnectorController*> targets = output->targets();
        for (ConnectorController* target : targets) {
            auto* node = dynamic_cast<FuncNodeController*>(target->owner());
            const std::string& input = target->identifier();
            if (!node || !node->isVariantInput(input) || !node->isVariantInput(outputId()))
                continue;
            // With a concrete type of 512, a target input of code 768 shares bit 512 and takes the
            // type over. One already resolved to 256 shares nothing: it goes back to polymorphic
            // if this node has a matching connected input, takes the type anyway if this node is
            // an instance, and is otherwise left alone.
            if ((concrete & node->inputTypeCode(input, true)) != 0)
                node->setCurrentVariantType(out, context);
            else if (hasConnectedCompatiblePolymorphicInput())
                node->setCurrentVariantType(fixed(kPolymorphicType), context);
            else if (isInstance())
                node->setCurrentVariantType(out, context);
        }
    }
}

void FuncNodeController::onInputConnectionAdded(Tev::Data::ModificationContext* context,
                                                ConnectionController* connection)
{
    if (!connection || !connection->output() || !connection->input())
        return;
    NodeController* source = connection->output()->owner();
    onInputConnected(source->outputType(connection->output()->identifier()), connection->input(), context);
    // The source propagates again once this node has reacted, so its type is also offered along
    // the new connection by the rules in propagateOutputType. A source that is still polymorphic
    // has nothing to offer.
    if (isVariantInput(outputId()) && source->outputType(outputId()) != fixed(kPolymorphicType)) {
        if (auto* node = dynamic_cast<FuncNodeController*>(source))
            node->propagateOutputType(context);
    }
}

// Works out the type the node keeps from the connections that remain. The input being disconnected
// is passed over whatever targets it still lists. If several others qualify, the last one decides.
void FuncNodeController::onInputConnectionRemoved(Tev::Data::ModificationContext* context,
                                                  ConnectionController* connection)
{
    if (!nodeIsLive() || !connection)
        return;
    ConnectorType result = fixed(0);
    for (InputConnectorController* input : inputConnectors()) {
        if (input == connection->input() || input->targets().isEmpty() || !isVariantInput(input->identifier()))
            continue;
        if (input->type() == fixed(0))
            continue;
        // The unresolved code is used so that a source is measured against what the input accepts,
        // not against the type the node had because of the removed connection.
        auto* source = dynamic_cast<FuncNodeController*>(input->targets().first()->owner());
        if (source && (inputTypeCode(input->identifier(), false) & source->outputTypeCode(true)) != 0)
            result = source->outputType(outputId());
    }
    if (!isVariantInput(outputId()))
        return;
    // No typed input is left, so the node becomes polymorphic again.
    if (result == fixed(0))
        result = fixed(kPolymorphicType);
    // Lets the reset to polymorphic through setCurrentVariantType, which would otherwise hold on
    // to a type still set on another input. It must be cleared right after the call, or later
    // requests would skip that check too.
    m_disconnecting = connection->input();
    setCurrentVariantType(result, context);
    m_disconnecting = nullptr;
}

// Texts.

QString FuncNodeController::label() const
{
    if (isInstance()) {
        const QSharedPointer<FunctionController> function = functionController();
        return function ? function->identifier() : QCoreApplication::translate(kFilters, "Ghost Instance");
    }
    return m_description ? translated(kFilters, m_description->label) : QString();
}

// For an instance the texts shift by one step: label gives the function's identifier, this gives
// its label, and help gives its description. Library nodes have no text here.
QString FuncNodeController::description() const
{
    const QSharedPointer<FunctionController> function =
        isInstance() ? functionController() : QSharedPointer<FunctionController>();
    return function ? function->label() : QString();
}

QString FuncNodeController::help() const
{
    if (isInstance()) {
        const QSharedPointer<FunctionController> function = functionController();
        return function ? function->description()
                        : QCoreApplication::translate(
                              kFilters, "Represents a function which cannot be located in any of the loaded Packages");
    }
    return m_description ? translated(kFilters, m_description->help) : QString();
}

// Falls back on the uid stored at construction when the node's box is empty.
std::uint32_t FuncNodeController::uid() const
{
    const Content::FuncNode* node = m_node.get();
    return node ? node->uid.value() : nodeUid();
}

Tev::Data::SecuredPtr<NodeController::ConnectionList> FuncNodeController::connectionList() const
{
    Content::FuncNode* node = m_node.get();
    return Tev::Data::SecuredPtr<ConnectionList>(node ? &node->connections : nullptr);
}

// The called function.

FuncNodeController::FunctionBox FuncNodeController::referencedFunction() const
{
    Content::FuncNode* node = m_node.get();
    if (!isAttached(node) || node->function.value() != kInstanceIdentifier || node->funcDatas.count() == 0)
        return {};
    const auto* path = dynamic_cast<const Content::ConstantValueString*>(
        node->funcDatas.elementAt(0)->constantValue.held());
    if (!path)
        return {};
    Tev::Data::BaseObject* root = Content::findParentPackagesList(node);
    if (!root)
        return {};
    const PkgUrl::ObjectRefs found = PkgUrl::resolve(root, QString::fromStdString(path->value()));
    // A path that matches several objects is treated like one that matches none, so no function is
    // picked arbitrarily.
    if (found.size() != 1)
        return {};
    return FunctionBox(dynamic_cast<Content::Function*>(found.front().get()));
}

// Reads the description, so it is false until updateFunctionDescription has run and whenever no
// description could be built. referencedFunction reads the node instead and does not depend on
// this.
bool FuncNodeController::isInstance() const
{
    return m_description && m_description->identifier == QLatin1String(kInstanceIdentifier);
}

// Returns the stored path even when it resolves to nothing, so a ghost instance can still tell
// what it was meant to call.
std::string FuncNodeController::instancePath() const
{
    Content::FuncNode* node = m_node.get();
    if (!isInstance() || !isAttached(node) || node->funcDatas.count() == 0)
        return {};
    const auto* path = dynamic_cast<const Content::ConstantValueString*>(
        node->funcDatas.elementAt(0)->constantValue.held());
    return path ? path->value() : std::string();
}

int FuncNodeController::functionType() const
{
    return m_description ? int(m_description->type) : 0;
}

int FuncNodeController::dataType() const
{
    return m_description ? int(m_description->dataType) : 0;
}

std::string FuncNodeController::functionIdentifier() const
{
    return m_description ? m_description->identifier.toStdString() : std::string();
}

// Must run before updateConnectors, which reads the result. If the node is gone, an instance loses
// its description while a library node keeps the one it had.
void FuncNodeController::updateFunctionDescription()
{
    if (isInstance())
        m_description.reset();
    const Content::FuncNode* node = m_node.get();
    if (!node)
        return;
    if (node->function.value() != kInstanceIdentifier)
        m_description = libraryFunction(QString::fromStdString(node->function.value()));
    else
        m_description = buildInstanceDescription();
}

// Describes an instance as if it were a library function: inputs from the called function's
// parameters, output from its type. Null when the library has no instance entry or the node is
// detached.
FuncNodeController::DescriptionPtr FuncNodeController::buildInstanceDescription() const
{
    const Desc::FunctionSPtr library = libraryFunction(QLatin1String(kInstanceIdentifier));
    const Content::FuncNode* node = m_node.get();
    if (!library || !isAttached(node))
        return {};
    const FunctionBox box = referencedFunction();
    if (const Content::Function* function = box.get()) {
        Desc::Items inputs;
        for (std::size_t index = 0; index < function->paraminputs.count(); ++index) {
            const Content::ParamInput* input = function->paraminputs.elementAt(index);
            const QString identifier = QString::fromStdString(input->identifier.value());
            const QString label = QString::fromStdString(input->attributes.label.value());
            // A parameter without a label shows its identifier, so the connector is not left
            // nameless.
            inputs.push_back(Desc::Item{identifier, int32_t(input->type.value()), 0,
                                        label.isEmpty() ? identifier : label,
                                        QString::fromStdString(input->attributes.description.value())});
        }
        // The function's identifier becomes the label here, and refresh compares the two to notice
        // a rename.
        return std::make_shared<const Desc::Function>(
            library->identifier, library->type, function->type.value(),
            QString::fromStdString(function->m_identifier.value()),
            QString::fromStdString(function->attributes.description.value()), 0, 0, std::move(inputs));
    }
    // With no function to ask, the inputs are taken from the node's stored connections, one for
    // each, so those connections still find a connector to end at.
    Desc::Items inputs;
    for (std::size_t index = 0; index < node->connections.count(); ++index) {
        const QString identifier = QString::fromStdString(node->connections.elementAt(index)->identifier.value());
        inputs.push_back(Desc::Item{identifier, kGhostType, 0, identifier, QString()});
    }
    return std::make_shared<const Desc::Function>(
        library->identifier, library->type, uint32_t(kGhostType), QStringLiteral("Ghost Function"),
        QStringLiteral("Represents a function which cannot be located in any of the loaded Packages"), 0, 0,
        std::move(inputs));
}

// Selects the value type from the data type code. The same table stands in value and setValue, and
// the three must agree, or reads come back empty and writes are refused. Other codes get no
// modifier, which means the node has no editable value.
void FuncNodeController::createDataModifier()
{
    Content::FuncNode* node = m_node.get();
    if (!node || !m_description)
        return;
    std::unique_ptr<BaseFuncDataModifier> modifier;
    switch (m_description->dataType) {
    case 4: modifier = makeModifier<bool>(*node, m_description); break;
    case 16: modifier = makeModifier<unsigned int>(*node, m_description); break;
    case 32: modifier = makeModifier<Vec<int, 2>>(*node, m_description); break;
    case 64: modifier = makeModifier<Vec<int, 3>>(*node, m_description); break;
    case 128: modifier = makeModifier<Vec<int, 4>>(*node, m_description); break;
    case 256: modifier = makeModifier<Vec<float, 1>>(*node, m_description); break;
    case 512: modifier = makeModifier<Vec<float, 2>>(*node, m_description); break;
    case 1024: modifier = makeModifier<Vec<float, 3>>(*node, m_description); break;
    case 2048: modifier = makeModifier<Vec<float, 4>>(*node, m_description); break;
    case 0x4000:
    case 0x8000: modifier = makeModifier<std::string>(*node, m_description); break;
    default: return;
    }
    m_dataModifier = std::move(modifier);
    m_dataModifier->changed.connect([this] { dataChanged(); });
    m_lateListBridge.signal.disconnect_all_slots();
    m_lateListBridge.signal.connect([this](const Tev::Data::DataMessage&) { dataChanged(); });
    // The check keeps the bridge from being registered twice on the same list.
    if (!node->funcDatas.hasListener(&m_lateListBridge))
        node->funcDatas.addListener(&m_lateListBridge);
}

// Brings the connectors in line with the description while reusing those whose identifier is still
// there. Going from inputs a, b to b, c moves b to index 0, inserts c at index 1 and removes a.
// Without a description every input goes, while the output stays.
void FuncNodeController::updateConnectors()
{
    if (outputConnectors().isEmpty()) {
        auto* output = new OutputConnectorController(this, 0);
        output->setIdentifier(outputId());
        output->setLabel(QCoreApplication::translate(kFilters, "Output"));
        output->setDescription(QCoreApplication::translate(kFilters, "Output Connector"));
        insertOutputConnector(output, ~std::uint64_t(0));
    }
    // Taken before anything is inserted, so the removal loop at the end deals with the earlier
    // connectors and not with new ones.
    const QList<InputConnectorController*> before = inputConnectors();
    QSet<InputConnectorController*> kept;
    if (m_description) {
        std::uint64_t index = 0;
        for (const Desc::Item& input : m_description->inputs) {
            const std::string identifier = input.identifier.toStdString();
            InputConnectorController* connector = inputConnector(identifier);
            // A second input with the same identifier finds its connector already used and gets
            // one of its own.
            if (connector && !kept.contains(connector)) {
                moveInputConnector(connector, index);
            } else {
                connector = new InputConnectorController(this, identifier);
                insertInputConnector(connector, index);
            }
            kept.insert(connector);
            connector->setLabel(translated(kFilters, input.label));
            connector->setDescription(translated(kFilters, input.description));
            ++index;
        }
    }
    for (InputConnectorController* connector : before) {
        if (!kept.contains(connector))
            removeInputConnector(connector);
    }
}

void FuncNodeController::markForRefresh()
{
    m_dirty = true;
}

// Answers a message from the called function. A rename, a new return type or an earlier parameter
// change makes the node rebuild; any other message just checks the function controller and reports
// the change.
void FuncNodeController::refresh(const Tev::Data::DataMessage& message)
{
    const FunctionBox box = referencedFunction();
    if (const Content::Function* function = box.get()) {
        if (!m_description || m_description->label != QString::fromStdString(function->m_identifier.value()))
            m_dirty = true;
        if (int(function->type.value()) != currentVariantType().types) {
            // Written in the context of the message, so the node's type changes within the same
            // modification as the function's.
            setCurrentVariantType(fixed(int(function->type.value())), message.context);
            m_dirty = true;
        }
    }
    Content::FuncNode* node = m_node.get();
    const bool graphLive = node && isAttached(Tev::Data::findAncestor<Content::FuncGraph>(node));
    if (m_dirty) {
        // Invalidation and the final notice are skipped when the graph is detached, but the
        // description and the connectors are brought up to date all the same.
        if (graphLive)
            invalidate(newEditionContext());
        m_dirty = false;
        // The description comes first because updateConnectors reads it, and listeners of the
        // graph are told last, when the connectors already match.
        updateFunctionDescription();
        updateConnectors();
        if (isAttached(node)) {
            if (SubGraphListener* listener = SubGraphListener::find(*node))
                listener->changed(SubGraphChangeDesc{0, Tev::Data::SecuredPtr<Tev::Data::BaseObject>(node)});
        }
    }
    followFunctionController();
    if (graphLive)
        functionChanged();
}

// Values.

boost::any FuncNodeController::value() const
{
    const BaseFuncDataModifier* modifier = m_dataModifier.get();
    switch (dataType()) {
    case 4: return readValue<bool>(modifier);
    case 16: return readValue<unsigned int>(modifier);
    case 32: return readValue<Vec<int, 2>>(modifier);
    case 64: return readValue<Vec<int, 3>>(modifier);
    case 128: return readValue<Vec<int, 4>>(modifier);
    case 256: return readValue<Vec<float, 1>>(modifier);
    case 512: return readValue<Vec<float, 2>>(modifier);
    case 1024: return readValue<Vec<float, 3>>(modifier);
    case 2048: return readValue<Vec<float, 4>>(modifier);
    case 0x4000:
    case 0x8000: return readValue<std::string>(modifier);
    default: return {};
    }
}

// False when the data type has no modifier or the value is not of the exact type listed for it.
bool FuncNodeController::setValue(const boost::any& value)
{
    BaseFuncDataModifier* modifier = m_dataModifier.get();
    switch (dataType()) {
    case 4: return writeValue<bool>(modifier, value);
    case 16: return writeValue<unsigned int>(modifier, value);
    case 32: return writeValue<Vec<int, 2>>(modifier, value);
    case 64: return writeValue<Vec<int, 3>>(modifier, value);
    case 128: return writeValue<Vec<int, 4>>(modifier, value);
    case 256: return writeValue<Vec<float, 1>>(modifier, value);
    case 512: return writeValue<Vec<float, 2>>(modifier, value);
    case 1024: return writeValue<Vec<float, 3>>(modifier, value);
    case 2048: return writeValue<Vec<float, 4>>(modifier, value);
    case 0x4000:
    case 0x8000: return writeValue<std::string>(modifier, value);
    default: return false;
    }
}

// Function types 5 to 14, both ends included, are the ones whose value is compared with the name;
// 4 and 15 are turned away. A value that is not a string gives false.
bool FuncNodeController::usesVariable(const std::string& name) const
{
    const int type = functionType();
    if (type < 5 || type > 14)
        return false;
    const boost::any held = value();
    const std::string* text = boost::any_cast<std::string>(&held);
    return text && *text == name;
}

bool FuncNodeController::isGraphOutput() const
{
    const auto* graph = dynamic_cast<const FuncGraphController*>(graphController());
    return graph && graph->outputNodeController() == this;
}

// Tests either the type the node has now or the one it declares. In the declared case a
// polymorphic output counts as its first accepted type: with 256 there and a graph accepting 768,
// the node qualifies. In the other case the code is tested as it is, even if it is still
// polymorphic.
bool FuncNodeController::canBeGraphOutput(bool useNodeType) const
{
    if (!nodeIsLive())
        return false;
    const auto* graph = dynamic_cast<const FuncGraphController*>(graphController());
    if (!graph)
        return false;
    const ConnectorType type = useNodeType ? currentVariantType() : declaredOutputType(outputId());
    int code = type.kind == ConnectorType::Fixed ? type.types : 0;
    if (!useNodeType && code == kPolymorphicType && firstAccepted() != 0)
        code = firstAccepted();
    return (std::uint32_t(code) & graph->acceptedOutputTypes()) != 0;
}

} // namespace Tev::VGRDataControl

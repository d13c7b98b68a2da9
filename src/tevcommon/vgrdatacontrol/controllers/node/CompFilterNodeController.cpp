/*
 * Builds a filter node's connectors and types from the filter's description and keeps them in step
 * with the node's content. The connectors come from the __main__ parameter set, while the type a
 * variant filter currently works in is stored on its first output. That type and the colorswitch
 * parameter mirror each other: setCurrentVariantType() leads to both being written, and a change
 * of the parameters leads back to it. Filters that refer to a resource also follow it, and its
 * changes invalidate the node and what it feeds. Without a known description no connectors are
 * built and the declared output type is 0.
 */
#include "vgrdatacontrol/controllers/node/CompFilterNodeController.h"

#include "vgrdata/content/ConstantValues.h"
#include "vgrdata/library/Filters.h"
#include "vgrdatacontrol/controllers/graph/CompGraphController.h"
#include "vgrdatacontrol/component/DataDescAccessor.h"
#include "vgrdatacontrol/resources/ImageListener.h"
#include "vgrdatacontrol/controllers/parameter/ParameterControllerList.h"
#include "vgrdatacontrol/resources/ResourceListener.h"
#include "vgrdatacontrol/VGRDataControlLogger.h"

#include <QCoreApplication>
#include <QTimer>

#include <boost/bind/bind.hpp>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
namespace Desc = Tev::VGRData::Desc;

namespace {

const char* const kFilters = "Tev::VGRData::Desc::Filters";

// Both masks leave a choice open: 3 is 1 | 2, and 2307 is 2049 | 258. The comparison is exact, so
// another mask with several bits does not count as variant.
bool isVariantMask(std::uint32_t types)
{
    return types == 3 || types == 2307;
}

Desc::FilterSPtr descriptionOf(const CompNodeController::CompNodeBox& node)
{
    Content::CompNode* compNode = node.get();
    const Content::CompFilter* filter = compNode ? compNode->compImplementation.compFilter() : nullptr;
    if (!filter)
        return {};
    return filterByIdentifier(QString::fromStdString(filter->filter.value()));
}

QString translated(const QString& text)
{
    return QCoreApplication::translate(kFilters, text.toUtf8().constData());
}

Content::Parameter* findParameter(Content::FilterParamsList& parameters, const std::string& name)
{
    for (std::size_t index = 0; index < parameters.count(); ++index) {
        Content::Parameter* parameter = parameters.elementAt(index);
        if (parameter->name.value() == name)
            return parameter;
    }
    return nullptr;
}

} // namespace

CompFilterNodeController::CompFilterNodeController(const CompNodeBox& node, CompGraphController* graphController)
    : CompNodeController(node, graphController), m_description(descriptionOf(node))
{
    Content::CompFilter* filter = compFilter();
    if (!filter)
        return;
    if (!m_description) {
        logger().warning("CompFilterNodeController")
            << "No description of the filter \"" << filter->filter.value()
            << "\": the node gets no connectors (src/tevcommon/vgrdatacontrol/src/compfilternodecontroller:"
            << __LINE__ << ")";
        return;
    }
    if (Content::CompOutput* output = firstOutput())
        output->comptype.addListener(&m_outputTypeBridge);
    // A primary input in any set of the description marks the parameter list as linked, even if
    // that set is not one of the two passed on.
    bool linked = false;
    for (const Desc::ParametersSetSPtr& set : m_description->parametersSets())
        linked = linked || (set && set->primaryInput());
    setParametersController(std::make_unique<ParameterControllerList>(
        ParameterControllerList::OwnerBox(filter),
        ParameterControllerList::Sets{m_description->findParametersSet(QStringLiteral("__common__")),
                                      m_description->findParametersSet(QStringLiteral("__main__"))},
        linked));
    m_parametersBridge.signal.connect([this](const Tev::Data::DataMessage& message) { onParametersMessage(message); });
    filter->parameters.addListener(&m_parametersBridge);
    m_resourceParameterBridge.signal.connect([this](const Tev::Data::DataMessage&) { onResourceParameterMessage(); });
    // The bridge can be attached here if the parameter is already stored; one that is inserted
    // later is picked up by onParametersMessage().
    if (const char* name = resourceParameterName()) {
        if (Content::Parameter* parameter = findParameter(filter->parameters, name)) {
            parameter->addListener(&m_resourceParameterBridge);
            // The resource may be listed only once the whole package is.
            QTimer::singleShot(0, this, [this] { refreshResourceConnection(); });
        }
    }
    m_paramsArraysBridge.signal.connect([this](const Tev::Data::DataMessage&) { invalidateWithDownstream(); });
    filter->paramsArrays.addListener(&m_paramsArraysBridge);
    if (CompGraphController* graph = compGraphController())
        graph->uvTileChangedSignal.connect(boost::bind(&CompFilterNodeController::onUVTileChanged, this));
    buildConnectors();
}

// The connections are cut before the base destructor starts its walk downstream, so no message or
// Qt signal lands in a handler of this class after its members are gone.
CompFilterNodeController::~CompFilterNodeController()
{
    for (const QMetaObject::Connection& connection : m_resourceConnections)
        QObject::disconnect(connection);
    m_resourceParameterBridge.signal.disconnect_all_slots();
    m_parametersBridge.signal.disconnect_all_slots();
    m_paramsArraysBridge.signal.disconnect_all_slots();
}

Content::CompFilter* CompFilterNodeController::compFilter() const
{
    Content::CompNode* compNode = node().get();
    return compNode ? compNode->compImplementation.compFilter() : nullptr;
}

Content::CompOutput* CompFilterNodeController::firstOutput() const
{
    Content::CompNode* compNode = node().get();
    return compNode && compNode->compOutputs.count() > 0 ? compNode->compOutputs.elementAt(0) : nullptr;
}

// Needs a description: the constructor returns before this call when there is none, so
// m_description is used unchecked.
void CompFilterNodeController::buildConnectors()
{
    const Desc::ParametersSetSPtr set = m_description->findParametersSet(QStringLiteral("__main__"));
    if (set) {
        for (const std::unique_ptr<Desc::Parameter>& entry : set->parameters()) {
            if (!entry->isInput)
                continue;
            auto* connector = new InputConnectorController(this, entry->identifier.toStdString());
            connector->setLabel(translated(entry->label));
            connector->setDescription(translated(entry->description));
            if (entry->flags & Desc::Parameter::PrimaryInput)
                connector->setProperty(QStringLiteral("isPrimaryInput"), true);
            // addIndexedInput() inserts the connector itself, together with the numbered siblings
            // that stored connections call for. Label and description must be set by then, since
            // the siblings derive theirs from them.
            if (entry->flags & 0x1000)
                addIndexedInput(connector);
            else
                insertInputConnector(connector, ~std::uint64_t(0));
        }
    }
    Content::CompOutput* output = firstOutput();
    if (!output)
        return;
    static const char* const kOutput = "Output";
    static const char* const kOutputConnector = "Output Connector";
    auto* connector = new OutputConnectorController(this, output->uid.value());
    connector->setIdentifier(uniqueFilterOutputIdentifier());
    connector->setLabel(QCoreApplication::translate("Filters", kOutput));
    connector->setDescription(QCoreApplication::translate("Filters", kOutputConnector));
    insertOutputConnector(connector, ~std::uint64_t(0));
}

int CompFilterNodeController::filterType() const
{
    return m_description ? m_description->typeNumber() : -1;
}

const Desc::Parameter* CompFilterNodeController::parameterDescription(const std::string& identifier) const
{
    if (!m_description)
        return nullptr;
    // Numbered siblings share the description of their base: "input:3" is looked up as "input".
    // Without a colon find() gives npos and substr() keeps the whole name.
    const QString name = QString::fromStdString(identifier.substr(0, identifier.find(':')));
    for (const char* setName : {"__main__", "__common__"}) {
        const Desc::ParametersSetSPtr set = m_description->findParametersSet(QLatin1String(setName));
        if (const Desc::Parameter* parameter = set ? set->find(name) : nullptr)
            return parameter;
    }
    return nullptr;
}

ConnectorType CompFilterNodeController::declaredInputType(const std::string& inputIdentifier) const
{
    if (const Desc::Parameter* parameter = parameterDescription(inputIdentifier))
        return ConnectorType{ConnectorType::Fixed, int(parameter->type), {}};
    return CompNodeController::declaredInputType(inputIdentifier);
}

ConnectorType CompFilterNodeController::declaredOutputType(const std::string&) const
{
    return ConnectorType{ConnectorType::Fixed, m_description ? int(m_description->outputTypes()) : 0, {}};
}

// Narrows a variant mask to what is known now. A driver reports the node's variant type, another
// variant input the type its connector was given; failing that, the whole mask is returned. With 3
// declared and 2 stored on the output, a driver gives 2.
ConnectorType CompFilterNodeController::inputType(const std::string& inputIdentifier) const
{
    const ConnectorType declared = declaredInputType(inputIdentifier);
    if (isVariantMask(std::uint32_t(declared.types))) {
        if (isVariantDriver(inputIdentifier))
            return currentVariantType();
        const InputConnectorController* connector = inputConnector(inputIdentifier);
        if (connector && connector->explicitType().kind != ConnectorType::Unfixed)
            return connector->explicitType();
    }
    return ConnectorType{ConnectorType::Fixed, declared.types, {}};
}

ConnectorType CompFilterNodeController::outputType(const std::string& outputIdentifier) const
{
    int types = declaredOutputType(outputIdentifier).types;
    // isVariantDriver() wants an output mask of exactly 3, so an output declared 2307 passes the
    // first test and still keeps its full mask.
    if (isVariantMask(std::uint32_t(types)) && isVariantDriver(outputIdentifier))
        types = currentVariantType().types;
    return ConnectorType{ConnectorType::Fixed, types, {}};
}

bool CompFilterNodeController::isVariantInput(const std::string& identifier) const
{
    if (identifier == uniqueFilterOutputIdentifier())
        return m_description && m_description->outputTypes() == 3;
    const Desc::Parameter* parameter = parameterDescription(identifier);
    return parameter && isVariantMask(parameter->type);
}

// A variant mask is not enough for an input to drive the node: it must also carry one of the two
// lowest flag bits. Other variant inputs hold a type for themselves without switching the node.
bool CompFilterNodeController::isVariantDriver(const std::string& identifier) const
{
    if (identifier == uniqueFilterOutputIdentifier())
        return m_description && m_description->outputTypes() == 3;
    const Desc::Parameter* parameter = parameterDescription(identifier);
    return parameter && isVariantMask(parameter->type) && (parameter->flags & 0x3);
}

std::string CompFilterNodeController::outputIdentifier(std::uint32_t) const
{
    return uniqueFilterOutputIdentifier();
}

QString CompFilterNodeController::identifier() const
{
    return m_description ? translated(m_description->label()) : QString();
}

QString CompFilterNodeController::description() const
{
    return m_description ? translated(m_description->help()) : QString();
}

ConnectorType CompFilterNodeController::currentVariantType() const
{
    const Content::CompOutput* output = firstOutput();
    return ConnectorType{ConnectorType::Fixed, output ? int(output->comptype.value()) : 0, {}};
}

bool CompFilterNodeController::isPrimaryInput(const std::string& inputIdentifier) const
{
    const Desc::Parameter* parameter = parameterDescription(inputIdentifier);
    return parameter && (parameter->flags & Desc::Parameter::PrimaryInput);
}

// Compares whole masks and does not test bits: a plain 3 is refused although it shares bits with
// all three.
bool CompFilterNodeController::acceptsValueOrImage(const std::string& inputIdentifier) const
{
    const ConnectorType type = declaredInputType(inputIdentifier);
    return type.kind == ConnectorType::Fixed && (type.types == 2049 || type.types == 258 || type.types == 2307);
}

// Gives the type a connected primary input imposes, and 0 when nothing is imposed: no primary
// input, one that is not variant, or one without a connection. It reads the type stored on the
// connector, which therefore has to be set before the node is switched.
std::uint32_t CompFilterNodeController::primaryInputType() const
{
    const Desc::ParametersSetSPtr set =
        m_description ? m_description->findParametersSet(QStringLiteral("__main__")) : Desc::ParametersSetSPtr();
    const Desc::Parameter* primary = set ? set->primaryInput() : nullptr;
    if (!primary)
        return 0;
    const std::string identifier = primary->identifier.toStdString();
    if (!isVariantInput(identifier))
        return 0;
    const InputConnectorController* connector = inputConnector(identifier);
    if (!connector) {
        logger().error("CompFilterNodeController")
            << "Cannot retrieve primary input controller (src/tevcommon/vgrdatacontrol/src/compfilternodecontroller:"
            << __LINE__ << ")";
        return 0;
    }
    return connector->targets().isEmpty() ? 0 : std::uint32_t(connector->explicitType().types);
}

void CompFilterNodeController::setCurrentVariantType(const ConnectorType& type,
                                                     Tev::Data::ModificationContext* context)
{
    // Ends the round trip: applyVariantType() changes colorswitch, and the message about it comes
    // back here with the type already stored.
    if (type == currentVariantType())
        return;
    if (type.kind == ConnectorType::Fixed && type.types == 0)
        return;
    // A connected primary input has the last word: with 1 on it, a request for 2 is dropped,
    // whether it comes from another driver or from colorswitch.
    const std::uint32_t primary = primaryInputType();
    if (primary != 0 && type != ConnectorType{ConnectorType::Fixed, int(primary), {}})
        return;
    if (!isVariantInput(uniqueFilterOutputIdentifier())) {
        logger().warning("CompFilterNodeController")
            << "Using setCurrentVariantType on a non variant filter\n"
               "(src/tevcommon/vgrdatacontrol/src/compfilternodecontroller:"
            << __LINE__ << ")";
        return;
    }
    // A null context means the content is not to be written, as in an undo or redo, where the
    // history restores it.
    if (context)
        applyVariantType(type, *context);
}

void CompFilterNodeController::applyVariantType(const ConnectorType& type, Tev::Data::ModificationContext& context)
{
    Content::CompOutput* output = firstOutput();
    Content::CompFilter* filter = compFilter();
    if (!output || !filter)
        return;
    // The output is written first, so a message about colorswitch finds the new type in place and
    // stops at the equality check.
    output->comptype.setValue(context, unsigned(type.types));
    if (!parameterDescription("colorswitch"))
        return;
    // Type 1 maps to true and anything else to false; onParametersMessage() maps back to 1 and 2.
    const bool colour = type.types == 1;
    Content::Parameter* parameter = findParameter(filter->parameters, "colorswitch");
    if (!parameter) {
        // A filter need not store the parameter, so it is created on demand. It is outside the
        // document until appended, so name and value are set without the context and the append is
        // the recorded change.
        auto created = std::make_unique<Content::Parameter>();
        Content::assignDetached(created->name, std::string("colorswitch"));
        auto value = std::make_unique<Content::ConstantValueBool>();
        value->assign(colour);
        created->paramValue.assignAlternative(std::move(value));
        filter->parameters.append(context, std::move(created));
        return;
    }
    // A parameter that holds something other than a constant bool keeps its value.
    if (auto* constant = dynamic_cast<Content::ConstantValueBool*>(parameter->paramValue.held()))
        constant->setValue(context, colour);
}

// Ties the filter types to the parameter that names their resource. Null means the filter has
// none, and hasResourceParameter() and the resource tracking follow from that.
const char* CompFilterNodeController::resourceParameterName() const
{
    switch (filterType()) {
    case 1:
        return "maskvectorresourcepath";
    case 6:
        return "vectorresourcepath";
    case 17:
        return "bitmapresourcepath";
    default:
        return nullptr;
    }
}

bool CompFilterNodeController::hasResourceParameter() const
{
    return resourceParameterName() != nullptr;
}

Tev::Data::SecuredPtr<Content::Resource> CompFilterNodeController::referencedResource() const
{
    Content::CompNode* compNode = node().get();
    if (!hasResourceParameter() || !compNode || !compNode->isAttachedToRoot())
        return {};
    const Tev::Data::SecuredPtr<Tev::Data::BaseObject> box(compNode);
    return resourceOfObject(box, box);
}

ResourceListener* CompFilterNodeController::resourceListener() const
{
    const Tev::Data::SecuredPtr<Content::Resource> resource = referencedResource();
    return resource ? ResourceListener::fromResource(resource) : nullptr;
}

// Tells the callers whether the node has to be invalidated. True means that a different resource
// was found and the connections were moved to it, or that the same one has path variables, so what
// its path leads to can change while the resource stays. An unchanged resource without such
// variables gives false, as does one that cannot be found.
bool CompFilterNodeController::refreshResourceConnection()
{
    if (!hasResourceParameter())
        return false;
    const Tev::Data::SecuredPtr<Content::Resource> resource = referencedResource();
    if (!resource)
        return false;
    if (resource.get() == m_referencedResource.get()) {
        ResourceListener* listener = ResourceListener::fromResource(resource);
        return listener && listener->hasPathVariables();
    }
    // The connections to the previous resource go first, otherwise its changes would go on
    // invalidating this node.
    for (const QMetaObject::Connection& connection : m_resourceConnections)
        QObject::disconnect(connection);
    m_resourceConnections.clear();
    m_referencedResource = resource;
    if (resource->isAttachedToRoot()) {
        const auto invalidate = [this] { invalidateWithDownstream(); };
        const Tev::Data::SecuredPtr<Tev::Data::BaseObject> object(resource.get());
        ResourceListener* listener = ResourceListener::fromResource(resource);
        // A bitmap reports through its image listener, other types through contentChanged. Changes
        // of the cooking attributes are followed for both.
        if (resource->type.value() == "bitmap") {
            if (ImageListener* image = ImageListener::getOrCreateForBitmap(object))
                m_resourceConnections.push_back(QObject::connect(image, &ImageListener::imageChanged, this, invalidate));
        } else if (listener) {
            m_resourceConnections.push_back(
                QObject::connect(listener, &ResourceListener::contentChanged, this, invalidate));
        }
        if (listener)
            m_resourceConnections.push_back(
                QObject::connect(listener, &ResourceListener::cookingAttributeChanged, this, invalidate));
    }
    return true;
}

void CompFilterNodeController::watchResourceParameter(Content::Parameter& parameter)
{
    const char* name = resourceParameterName();
    if (!name || parameter.name.value() != name)
        return;
    parameter.addListener(&m_resourceParameterBridge);
    refreshResourceConnection();
}

void CompFilterNodeController::onResourceParameterMessage()
{
    if (refreshResourceConnection())
        invalidateWithDownstream();
}

// A new tile matters where path variables are in play: for an unchanged resource without them the
// refresh gives false and nothing is invalidated.
void CompFilterNodeController::onUVTileChanged()
{
    if (refreshResourceConnection())
        invalidateWithDownstream();
}

void CompFilterNodeController::onParametersMessage(const Tev::Data::DataMessage& message)
{
    Content::CompFilter* filter = compFilter();
    for (const Tev::Data::ChangeRecord* record : message.changes) {
        // Insertions into the list itself are wanted here; a record about something inside a
        // parameter has another target and is passed over.
        if (!filter || !record || record->target != &filter->parameters ||
            record->kind != Tev::Data::DataMessage::Inserted)
            continue;
        if (auto* parameter = dynamic_cast<Content::Parameter*>(record->object))
            watchResourceParameter(*parameter);
    }
    if (!filter || !m_description || m_description->outputTypes() != 3)
        return;
    const Desc::Parameter* description = parameterDescription("colorswitch");
    if (!description)
        return;
    bool colour = false;
    // A stored parameter decides first. If there is none, the default of the description does,
    // held as a bool or read as an integer: a default of 1 leads to type 1 and 0 to type 2.
    if (Content::Parameter* parameter = findParameter(filter->parameters, "colorswitch")) {
        const auto* constant = dynamic_cast<const Content::ConstantValueBool*>(parameter->paramValue.held());
        // A value that is no constant bool does not tell the type, so the current one stays.
        if (!constant)
            return;
        colour = constant->value();
    } else if (const bool* flag = std::any_cast<bool>(&description->defaultValue)) {
        colour = *flag;
    } else {
        colour = description->integerDefault() != 0;
    }
    // Takes the common path, so a connected primary input can still refuse the type, and passes on
    // the context of the message, which makes the type part of the same change.
    setCurrentVariantType(ConnectorType{ConnectorType::Fixed, colour ? 1 : 2, {}}, message.context);
}

} // namespace Tev::VGRDataControl

#include "vgrdatacontrol/catalogue/DataObjectHelp.h"

#include "core/components/ComponentsTable.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/ContentLookups.h"
#include "vgrdata/content/FuncGraph.h"
#include "vgrdata/content/Function.h"
#include "vgrdata/content/FxMap.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/Parameter.h"
#include "vgrdata/content/Resource.h"
#include "vgrdata/content/ResourceScene.h"
#include "vgrdata/library/Filters.h"
#include "vgrdata/library/Functions.h"
#include "vgrdatacontrol/controllers/node/CompFilterNodeController.h"
#include "vgrdatacontrol/controllers/node/CompInputNodeController.h"
#include "vgrdatacontrol/controllers/node/CompNodeController.h"
#include "vgrdatacontrol/component/DataDescAccessor.h"
#include "vgrdatacontrol/controllers/function/FuncNodeController.h"
#include "vgrdatacontrol/packages/PackagesListManager.h"
#include "vgrdatacontrol/packages/PkgUrl.h"
#include "vgrdatacontrol/controllers/settings/UrlReference.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
namespace Desc = Tev::VGRData::Desc;
using ObjectBox = Tev::Data::SecuredPtr<Tev::Data::BaseObject>;

namespace {

const char* const kPackages = "Tev::VGRData::Desc::Packages";
const char* const kFilters = "Tev::VGRData::Desc::Filters";
const char* const kFunctions = "Tev::VGRData::Desc::Functions";

QString tr(const char* context, const char* text)
{
    return QCoreApplication::translate(context, text);
}

QString tr(const char* context, const QString& text)
{
    return QCoreApplication::translate(context, text.toUtf8().constData());
}

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

// Package-level records keep no blank texts.
ObjectHelp blanked(ObjectHelp help)
{
    help.title = blankToEmpty(help.title);
    help.summary = blankToEmpty(help.summary);
    help.identifier = blankToEmpty(help.identifier);
    help.description = blankToEmpty(help.description);
    help.label = blankToEmpty(help.label);
    return help;
}

DataDescAccessor* accessor()
{
    return DataDescAccessor::instance();
}

Desc::FilterSPtr filterNamed(const QString& identifier)
{
    DataDescAccessor* descriptions = accessor();
    return descriptions && descriptions->filters() ? descriptions->filters()->findByIdentifier(identifier)
                                                   : Desc::FilterSPtr();
}

Desc::FilterSPtr filterByType(int type)
{
    DataDescAccessor* descriptions = accessor();
    return descriptions && descriptions->filters() ? descriptions->filters()->findByType(type) : Desc::FilterSPtr();
}

// The parameters set of the FX-map filter that a node or data type names.
Desc::ParametersSetSPtr fxMapParametersSet(const std::string& type)
{
    constexpr int kFxMapFilterType = 5;
    const Desc::FilterSPtr fxMap = filterByType(kFxMapFilterType);
    return fxMap ? fxMap->findParametersSet(text(type)) : Desc::ParametersSetSPtr();
}

template <class T>
T* firstOf(const PkgUrl::ObjectRefs& objects)
{
    for (const PkgUrl::ObjectRef& object : objects) {
        if (auto* typed = dynamic_cast<T*>(object.get()))
            return typed;
    }
    return nullptr;
}

template <class Item>
Item* findByUid(const Tev::Data::ContainerList<Item>& list, unsigned int uid)
{
    for (std::size_t index = 0; index < list.count(); ++index) {
        if (list.elementAt(index)->uid.value() == uid)
            return list.elementAt(index);
    }
    return nullptr;
}

ObjectHelp interfaceHelp(const std::string& identifier, const Content::Attributes& attributes)
{
    ObjectHelp help;
    help.identifier = text(identifier);
    help.description = text(attributes.description.value());
    help.label = text(attributes.label.value());
    return help;
}

} // namespace

QString blankToEmpty(const QString& value)
{
    for (const QChar character : value) {
        if (character != QLatin1Char(' ') && character != QLatin1Char('\n'))
            return value;
    }
    return QString();
}

ObjectHelp graphHelp(const Tev::Data::SecuredPtr<Content::Graph>& graph)
{
    const Content::Graph* content = graph.get();
    if (!content)
        return {};
    ObjectHelp help = interfaceHelp(content->m_identifier.value(), content->attributes);
    help.title = tr(kPackages, "Graph");
    help.summary = tr(kPackages, "A Sorbex must contain at least one Graph");
    return blanked(help);
}

ObjectHelp functionHelp(const Tev::Data::SecuredPtr<Content::Function>& function)
{
    const Content::Function* content = function.get();
    if (!content)
        return {};
    ObjectHelp help = interfaceHelp(content->m_identifier.value(), content->attributes);
    help.title = tr(kPackages, "Function");
    help.summary = tr(kPackages, "<b>Function</b> is a graph with typed inputs which returns  a typed value");
    return blanked(help);
}

ObjectHelp packageHelp(const Tev::Data::SecuredPtr<Content::Package>& package)
{
    const Content::Package* content = package.get();
    if (!content)
        return {};
    ObjectHelp help;
    help.title = tr(kPackages, "Package");
    help.summary = tr(kPackages, "<b>Package</b>. A Package can contain one or several graphs");
    if (QSharedPointer<PackagesListManager> manager = Tev::Core::firstComponent<PackagesListManager>()) {
        const QString path = manager->packageFilePath(content);
        if (!path.isEmpty())
            help.identifier = QFileInfo(path).fileName();
    }
    help.description = text(content->desc.value());
    return blanked(help);
}

ObjectHelp folderHelp(const Tev::Data::SecuredPtr<Content::Group>& group)
{
    const Content::Group* content = group.get();
    if (!content)
        return {};
    ObjectHelp help;
    help.title = tr(kPackages, "Folder");
    help.summary = tr(kPackages, "<b>Folder</b> help organize the Sorbexs within a package");
    help.identifier = text(content->m_identifier.value());
    help.description = text(content->desc.value());
    return blanked(help);
}

ObjectHelp resourceHelp(const Tev::Data::SecuredPtr<Content::Resource>& resource)
{
    const Content::Resource* content = resource.get();
    if (!content)
        return {};
    ObjectHelp help = interfaceHelp(content->m_identifier.value(), content->attributes);
    help.title = tr(kPackages, "Resource");
    help.summary = tr(kPackages, "<b>Resource</b> refer to imported or embedded resource");
    return blanked(help);
}

ObjectHelp packagesHelp()
{
    ObjectHelp help;
    help.title = tr(kPackages, "Packages");
    help.summary = tr(kPackages, "Packages");
    return blanked(help);
}

ObjectHelp parameterOwnerHelp(const ObjectBox& object)
{
    Tev::Data::BaseObject* content = object.get();
    if (!content)
        return {};
    if (auto* function = dynamic_cast<Content::Function*>(content))
        return functionHelp(Tev::Data::SecuredPtr<Content::Function>(function));
    if (Content::Function* function = Content::findParentFunction(content))
        return functionHelp(Tev::Data::SecuredPtr<Content::Function>(function));
    auto* parameter = dynamic_cast<Content::Parameter*>(content);
    if (!parameter)
        parameter = Content::findParentParameter(content);
    return parameter ? parameterHelp(Tev::Data::SecuredPtr<Content::Parameter>(parameter)) : ObjectHelp();
}

ObjectHelp parameterHelp(const Tev::Data::SecuredPtr<Content::Parameter>& parameter)
{
    Content::Parameter* content = parameter.get();
    if (!content)
        return {};
    const QString name = text(content->name.value());
    ObjectHelp help;
    if (Content::FxMapData* data = Content::findParentFxMapData(content)) {
        const Desc::ParametersSetSPtr set = fxMapParametersSet(data->type.value());
        const Desc::Parameter* description = set ? set->find(name) : nullptr;
        if (description) {
            help.title = tr(kFilters, description->label) + QLatin1Char('[') + tr(kFilters, set->label()) +
                         QLatin1Char(']');
            help.summary = tr(kFilters, description->description);
        }
        return help;
    }
    if (Content::CompNode* node = Content::findParentCompNode(content)) {
        CompNodeController* controller = CompNodeController::fromNode(CompNodeController::CompNodeBox(node));
        if (!controller)
            return help;
        const Desc::FilterSPtr filter = controller->filterDescription();
        const QString owner = filter ? tr(kFilters, filter->label()) : tr(kFilters, "input");
        const Desc::Parameter* description = controller->parameterDescription(name.toStdString());
        if (description) {
            help.title = tr(kFilters, description->label);
            if (!owner.isEmpty())
                help.title += QLatin1Char('[') + owner + QLatin1Char(']');
            help.summary = tr(kFilters, description->description);
        }
        return help;
    }
    DataDescAccessor* descriptions = accessor();
    const Desc::ParametersSetSPtr common = descriptions ? descriptions->commonParameters() : Desc::ParametersSetSPtr();
    const Desc::Parameter* description = common ? common->find(name) : nullptr;
    if (description) {
        help.title = tr(kFilters, description->label) + QLatin1Char('[') + tr(kPackages, "Graph") + QLatin1Char(']');
        help.summary = tr(kFilters, description->description);
    }
    return help;
}

ObjectHelp compNodeHelp(const Tev::Data::SecuredPtr<Content::CompNode>& node)
{
    Content::CompNode* content = node.get();
    CompNodeController* controller =
        content ? CompNodeController::fromNode(CompNodeController::CompNodeBox(content)) : nullptr;
    if (!controller)
        return {};
    ObjectHelp help;
    Tev::Data::BaseObject* implementation = content->compImplementation.held();
    auto* graph = Content::findParentGraph(content);
    if (auto* filter = dynamic_cast<Content::CompFilter*>(implementation)) {
        const Desc::FilterSPtr description = filterNamed(text(filter->filter.value()));
        if (description) {
            help.title = tr(kFilters, description->label());
            help.summary = tr(kFilters, description->help());
        }
        if (filter->filter.value() == "bitmap") {
            for (std::size_t index = 0; index < filter->parameters.count(); ++index) {
                const Content::Parameter* parameter = filter->parameters.elementAt(index);
                const auto* path =
                    dynamic_cast<const Content::ConstantValueString*>(parameter->paramValue.held());
                if (parameter->name.value() != "bitmapresourcepath" || !path)
                    continue;
                const QString url = text(path->value());
                const int slash = url.lastIndexOf(QLatin1Char('/'));
                const int query = url.lastIndexOf(QLatin1Char('?'));
                help.identifier = url.mid(slash + 1, query > slash ? query - slash - 1 : -1);
                break;
            }
        }
    } else if (auto* instance = dynamic_cast<Content::CompInstance*>(implementation)) {
        const Desc::FilterSPtr description = controller->filterDescription();
        if (description) {
            help.identifier = tr(kFilters, description->label());
            help.description = tr(kFilters, description->help());
        }
        const PkgUrl::ObjectRefs found = content->isAttachedToRoot()
                                             ? PkgUrl::resolve(Content::findParentPackagesList(content),
                                                               text(instance->path.value()))
                                             : PkgUrl::ObjectRefs();
        if (const Content::Graph* called = found.size() == 1 ? firstOf<Content::Graph>(found) : nullptr) {
            help.title = tr(kFilters, "Instance");
            help.summary = tr(kFilters, "The <b>Instance</b> filter contains a reference to another graph");
            help.label = text(called->attributes.label.value());
        } else {
            help.title = tr(kFilters, "Ghost Instance");
            help.summary =
                tr(kFilters, "Represents a graph which cannot be located in any of the loaded Packages");
        }
    } else if (auto* input = dynamic_cast<Content::CompInputBridge*>(implementation)) {
        const Content::ParamInput* entry = graph ? findByUid(graph->paraminputs, input->entry.value()) : nullptr;
        if (entry) {
            help = interfaceHelp(entry->identifier.value(), entry->attributes);
            const auto* inputNode = dynamic_cast<CompInputNodeController*>(controller);
            if (inputNode && inputNode->isPrimaryInput()) {
                help.title = tr(kFilters, "Primary Input");
                help.summary = tr(kFilters, "The<b> Primary Input</b> node represents a color or grayscale entry "
                                            "for the graph. It represents the primary input entry if the current "
                                            "graph is used as a sub-graph");
            } else {
                help.title = tr(kFilters, "Input");
                help.summary =
                    tr(kFilters, "The <b>Input</b> node represents a color or grayscale entry for the graph");
            }
        } else {
            help.title = tr(kFilters, "Ghost Input");
            help.summary = tr(kFilters, "This input node has lost its data");
        }
    } else if (auto* output = dynamic_cast<Content::CompOutputBridge*>(implementation)) {
        const Content::GraphOutput* entry = graph ? findByUid(graph->graphOutputs, output->output.value()) : nullptr;
        if (entry) {
            help = interfaceHelp(entry->identifier.value(), entry->attributes);
            help.title = tr(kFilters, "Output");
            help.summary =
                tr(kFilters, "The <b>Output</b> node represents a color or grayscale output for the graph");
        } else {
            help.title = tr(kFilters, "Ghost Output");
            help.summary = tr(kFilters, "This output node has lost its data");
        }
    }
    return help;
}

ObjectHelp compOutputHelp(const Tev::Data::SecuredPtr<Content::CompOutput>& output)
{
    Content::CompOutput* content = output.get();
    Content::CompNode* node = content ? Content::findParentCompNode(content) : nullptr;
    if (!node)
        return {};
    CompNodeController* controller = CompNodeController::fromNode(CompNodeController::CompNodeBox(node));
    OutputConnectorController* connector = controller ? controller->outputConnector(content->uid.value()) : nullptr;
    if (!connector)
        return compNodeHelp(Tev::Data::SecuredPtr<Content::CompNode>(node));
    ObjectHelp help;
    help.title = help.identifier = QString::fromStdString(connector->identifier());
    help.summary = help.description = connector->description();
    help.label = connector->label();
    return help;
}

ObjectHelp functionNodeHelp(const Tev::Data::SecuredPtr<Content::FuncNode>& node)
{
    const Content::FuncNode* content = node.get();
    DataDescAccessor* descriptions = accessor();
    const Desc::FunctionSPtr description =
        content && descriptions && descriptions->functions()
            ? descriptions->functions()->findByIdentifier(text(content->function.value()))
            : Desc::FunctionSPtr();
    if (!description)
        return {};
    ObjectHelp help;
    help.title = tr(kFunctions, description->label).section(QLatin1Char('/'), -1);
    help.summary = tr(kFunctions, description->help);
    if (description->type == 25) {
        // The called function as the node's controller describes it: the
        // function's identifier and description, or the texts of a ghost.
        FuncNodeController* controller = FuncNodeController::fromNode(node);
        const Desc::FunctionSPtr called = controller ? controller->functionDescription() : Desc::FunctionSPtr();
        if (called) {
            help.identifier = tr(kFilters, called->label);
            help.description = tr(kFilters, called->help);
        }
    }
    return help;
}

ObjectHelp fxMapNodeHelp(const Tev::Data::SecuredPtr<Content::FxMapNode>& node)
{
    const Content::FxMapNode* content = node.get();
    const Desc::ParametersSetSPtr set = content ? fxMapParametersSet(content->type.value()) : Desc::ParametersSetSPtr();
    if (!set)
        return {};
    ObjectHelp help;
    help.title = tr(kFilters, set->label());
    help.summary = tr(kFilters, set->description());
    return blanked(help);
}

ObjectHelp mapEntryHelp(const Tev::Data::SecuredPtr<Content::SceneMaterialMapEntry>& entry)
{
    const Content::SceneMaterialMapEntry* content = entry.get();
    if (!content || !content->isAttachedToRoot())
        return {};
    ObjectHelp help;
    help.title = text(content->sceneMaterialName.value());
    return help;
}

ObjectHelp objectHelp(const ObjectBox& object)
{
    Tev::Data::BaseObject* content = object.get();
    if (!content)
        return {};
    if (auto* node = dynamic_cast<Content::CompNode*>(content))
        return compNodeHelp(Tev::Data::SecuredPtr<Content::CompNode>(node));
    if (auto* output = dynamic_cast<Content::CompOutput*>(content))
        return compOutputHelp(Tev::Data::SecuredPtr<Content::CompOutput>(output));
    if (auto* graph = dynamic_cast<Content::Graph*>(content))
        return graphHelp(Tev::Data::SecuredPtr<Content::Graph>(graph));
    if (auto* resource = dynamic_cast<Content::Resource*>(content))
        return resourceHelp(Tev::Data::SecuredPtr<Content::Resource>(resource));
    if (auto* function = dynamic_cast<Content::Function*>(content))
        return functionHelp(Tev::Data::SecuredPtr<Content::Function>(function));
    if (auto* package = dynamic_cast<Content::Package*>(content))
        return packageHelp(Tev::Data::SecuredPtr<Content::Package>(package));
    if (auto* group = dynamic_cast<Content::Group*>(content))
        return folderHelp(Tev::Data::SecuredPtr<Content::Group>(group));
    if (auto* fxMapNode = dynamic_cast<Content::FxMapNode*>(content))
        return fxMapNodeHelp(Tev::Data::SecuredPtr<Content::FxMapNode>(fxMapNode));
    if (auto* funcNode = dynamic_cast<Content::FuncNode*>(content))
        return functionNodeHelp(Tev::Data::SecuredPtr<Content::FuncNode>(funcNode));
    if (dynamic_cast<Content::ParamValue*>(content))
        return parameterOwnerHelp(object);
    if (dynamic_cast<Content::PackagesList*>(content))
        return packagesHelp();
    if (auto* entry = dynamic_cast<Content::SceneMaterialMapEntry*>(content))
        return mapEntryHelp(Tev::Data::SecuredPtr<Content::SceneMaterialMapEntry>(entry));
    if (dynamic_cast<Content::UVSetMaterialMapEntry*>(content))
        return UrlReference(object).help();
    return {};
}

} // namespace Tev::VGRDataControl

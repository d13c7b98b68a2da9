// The front end's conversion of content values, its package, graph and
// resource loaders and the import of a graph's compositing nodes.
#include "cooker/HandleImpl.h"

#include "image/core/DebugListener.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/ConstantValues.h"
#include "vgrdata/content/FuncGraph.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/Resource.h"
#include "vgrdata/library/Filter.h"
#include "vgrdata/library/Function.h"
#include "vgrdatacontrol/PkgUrl.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace Tev::Cooker::Detail {

using namespace Tev::VGRData::Content;

namespace {

const char kSourceFile[] = "cookerdetailhandlefrontendimpl";
constexpr uint32_t kFlagUrlValue = 0x2000000;
// Reports an unresolved url as a warning instead of an error; the value is rejected either way.
constexpr uint32_t kFlagUrlWarning = 0x1000000;

QString tr(const char* text)
{
    return QCoreApplication::translate("Tev::Cooker", text);
}

// "\n   <label> <value>", the detail line of a message that ends with a colon.
QString detail(const char* label, const QString& value)
{
    return QStringLiteral("\n   ") + tr(label) + QLatin1Char(' ') + value;
}

Text textOf(const Tev::Data::Attribute<std::string>& attribute)
{
    return attribute.value().c_str();
}

Text textOrNull(const Tev::Data::Attribute<std::string>& attribute)
{
    return attribute.value().empty() ? nullptr : attribute.value().c_str();
}

// readGraphInterface reports and skips an input whose type is not in this list, so a new value
// type has to be added here before inputs can use it.
bool isKnownValueType(uint32_t type)
{
    switch (type) {
    case TypeColor:
    case TypeGrayscale:
    case TypeBoolean:
    case TypeInteger1:
    case TypeInteger2:
    case TypeInteger3:
    case TypeInteger4:
    case TypeFloat1:
    case TypeFloat2:
    case TypeFloat3:
    case TypeFloat4:
    case TypeString:
    case TypeResourcePath: return true;
    default: return false;
    }
}

template <class T, size_t N>
std::array<T, N> arrayOf(const Tev::Data::Vec<T, N>& vec)
{
    return vec.components;
}

template <class T, size_t N>
std::array<int32_t, N> intArrayOf(const Tev::Data::Vec<T, N>& vec)
{
    std::array<int32_t, N> result{};
    for (size_t i = 0; i < N; ++i)
        result[i] = static_cast<int32_t>(vec[i]);
    return result;
}

std::vector<UsageEntry> usagesOf(const UsageList& usages)
{
    std::vector<UsageEntry> result;
    for (size_t i = 0; i < usages.count(); ++i) {
        const Usage* usage = usages.elementAt(i);
        result.push_back({textOf(usage->components), textOf(usage->name), textOf(usage->colorspace)});
    }
    return result;
}

// Type values up to TypeGrayscale + 1 count as images and are left out, so the test depends on the
// image types having the lowest values. An instance parameter whose name is missing from this set
// is refused by importParameters.
void addInstanceParameter(Tev::VGRData::Desc::ParametersSet& set, const ParamInputStruct& input)
{
    // Images are fed through connections, not parameters.
    if (input.valueType > TypeGrayscale + 1)
        set.add(Tev::VGRData::Desc::Parameter(QString::fromUtf8(input.identifier), input.valueType, 0, std::any(),
                                              QString(), QString()));
}

// A copy of `from` inlined for `instance` of `parent`; instances inside it
// are inlined again, so every inlined graph knows the path that leads to it.
GraphSPtr inlineGraph(const GraphStruct& from, GraphStruct* parent, CompNodeStruct* instance)
{
    // Starts from an empty graph instead of copying the whole structure, because inputs, outputs
    // and nodes need new owners and links. The plain attributes are copied one by one, so a new
    // attribute of GraphStruct has to be added here too.
    auto graph = std::make_shared<GraphStruct>(from.commonParams);
    graph->url = from.url;
    graph->source = from.source;
    graph->inlinedIn = GraphStruct::InlinedIn{parent, instance};
    graph->primaryInput = from.primaryInput;
    graph->imported = 1;
    graph->label = from.label;
    graph->keywords = from.keywords;
    graph->description = from.description;
    graph->category = from.category;
    graph->author = from.author;
    graph->authorUrl = from.authorUrl;
    graph->userTags = from.userTags;
    graph->hideInLibrary = from.hideInLibrary;
    graph->physicalSize = from.physicalSize;
    graph->presets = from.presets;

    for (const auto& entry : from.inputs) {
        ParamInputPtr input(new ParamInputStruct(*entry.second));
        input->owner = graph.get();
        graph->inputs.insert(entry.first, input);
        addInstanceParameter(graph->mainParams, *input);
    }
    // Maps each original output to its copy, so that the output nodes further down can be tied to
    // the new objects.
    std::map<const GraphOutputStruct*, GraphOutputPtr> outputs;
    for (const GraphOutputPtr& output : from.outputs) {
        GraphOutputPtr copy(new GraphOutputStruct(*output));
        copy->owner = graph.get();
        outputs[output.get()] = copy;
        graph->outputs.push_back(copy);
    }

    // Copies a node once and records the copy in original.clone. An input bridge is listed in both
    // nodes and inputNodes, and the link makes both lists of the new graph name the same copy.
    // Building a CompNodePtr from the raw pointer needs a reference count held inside the node.
    auto cloneNode = [&](CompNodeStruct& original) {
        if (original.clone != nullptr)
            return CompNodePtr(original.clone);
        CompNodePtr copy(new CompNodeStruct(original));
        copy->owner = graph.get();
        copy->clone = nullptr;
        // Inlining the subgraph again gives this path its own nodes: if A holds B and B holds C,
        // two instances of A end with two Bs and two Cs. The nested call sets and clears clone
        // links on the subgraph's nodes, not on those being copied here.
        if (copy->kind == CompNodeStruct::Instance && original.subGraph)
            copy->subGraph = inlineGraph(*original.subGraph, graph.get(), copy.get());
        original.clone = copy.get();
        graph->registerNodeKey(copy.get());
        return copy;
    };
    for (const CompNodePtr& node : from.nodes)
        graph->nodes.push_back(cloneNode(*node));
    for (const CompNodePtr& node : from.inputNodes)
        graph->inputNodes.push_back(cloneNode(*node));
    for (const GraphOutputEntry& entry : from.outputNodes) {
        const GraphOutputPtr output = entry.output ? outputs[entry.output.get()] : GraphOutputPtr();
        graph->outputNodes.push_back({cloneNode(*entry.node), entry.slot, output});
    }

    // Copied connections still point at the original nodes. They are redirected once the nodes of
    // all lists have clones, since a connection may name a node that comes later in the list. Null
    // sources stay null.
    auto remap = [](CompNodeStruct& node) {
        for (InputConnection& input : node.inputs) {
            if (input.source != nullptr && input.source->clone != nullptr)
                input.source = input.source->clone;
        }
    };
    for (const CompNodePtr& node : graph->nodes)
        remap(*node);
    for (const GraphOutputEntry& entry : graph->outputNodes)
        remap(*entry.node);

    // The clone links only hold during this pass.
    for (const CompNodePtr& node : from.nodes)
        node->clone = nullptr;
    // A link left behind would make the next inlining of this graph hand out the nodes of this
    // copy instead of new ones.
    for (const CompNodePtr& node : from.inputNodes)
        node->clone = nullptr;
    for (const GraphOutputEntry& entry : from.outputNodes)
        entry.node->clone = nullptr;
    return graph;
}

// Starts with the object itself and climbs the parents; null means that no package encloses it.
Package* packageOf(Tev::Data::BaseObject* object)
{
    for (Tev::Data::BaseObject* level = object; level != nullptr; level = level->parent()) {
        if (auto* package = dynamic_cast<Package*>(level))
            return package;
    }
    return nullptr;
}

// canonicalFilePath is empty for a file that does not exist; the fallback then cleans the path by
// text alone, so /p/res/../a.png becomes /p/a.png. isAllowedFile compares prefixes, which works
// when file and folder have both passed through here.
QString normalisedPath(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

// ---- Values ----

uint32_t HandleImpl::convertConstant(const Tev::Data::ContainerUnionBase& holder, ParamValue& value)
{
    // Tries the constant types in turn. An empty holder or an unlisted type falls through to
    // KindNone and leaves value untouched. The returned kind and the stored alternative must
    // agree, because readers pick the std::get type from the kind.
    const Tev::Data::BaseObject* held = holder.held();
    if (const auto* text = dynamic_cast<const ConstantValueString*>(held)) {
        value = text->value();
        return TypeString;
    }
    if (const auto* boolean = dynamic_cast<const ConstantValueBool*>(held)) {
        // Stored as an int32_t of 0 or 1, which is what boolParam and cellBool read for
        // TypeBoolean.
        value = int32_t(boolean->value() ? 1 : 0);
        return TypeBoolean;
    }
    if (const auto* integer = dynamic_cast<const ConstantValueInt32*>(held)) {
        value = static_cast<int32_t>(integer->value());
        return TypeInteger1;
    }
    if (const auto* integer = dynamic_cast<const ConstantValueInt1*>(held)) {
        // A one-component vector is stored as a scalar, so readers of TypeInteger1 meet the same
        // alternative for both content forms; the Float1 case does likewise.
        value = static_cast<int32_t>(integer->value()[0]);
        return TypeInteger1;
    }
    if (const auto* integer = dynamic_cast<const ConstantValueInt2*>(held)) {
        value = intArrayOf(integer->value());
        return TypeInteger2;
    }
    if (const auto* integer = dynamic_cast<const ConstantValueInt3*>(held)) {
        value = intArrayOf(integer->value());
        return TypeInteger3;
    }
    if (const auto* integer = dynamic_cast<const ConstantValueInt4*>(held)) {
        value = intArrayOf(integer->value());
        return TypeInteger4;
    }
    if (const auto* number = dynamic_cast<const ConstantValueFloat*>(held)) {
        value = number->value();
        return TypeFloat1;
    }
    if (const auto* number = dynamic_cast<const ConstantValueFloat1*>(held)) {
        value = number->value()[0];
        return TypeFloat1;
    }
    if (const auto* number = dynamic_cast<const ConstantValueFloat2*>(held)) {
        value = arrayOf(number->value());
        return TypeFloat2;
    }
    if (const auto* number = dynamic_cast<const ConstantValueFloat3*>(held)) {
        value = arrayOf(number->value());
        return TypeFloat3;
    }
    if (const auto* number = dynamic_cast<const ConstantValueFloat4*>(held)) {
        value = arrayOf(number->value());
        return TypeFloat4;
    }
    Tev::debugError("Cooker/Parameter: Unknown parameter type", kSourceFile, __LINE__);
    return KindNone;
}

bool HandleImpl::resolveParamValue(Tev::Data::BaseObject* urlContext, const Tev::Data::ContainerUnionBase& holder,
                                   uint32_t& kind, ParamValue& value, const IntermStruct* owner,
                                   const Tev::VGRData::Desc::Parameter* desc)
{
    // A false result tells the caller to drop the parameter. Constants other than texts need no
    // lookup and fail only when their type is unknown.
    const auto* text = dynamic_cast<const ConstantValueString*>(holder.held());
    if (text == nullptr) {
        kind = convertConstant(holder, value);
        return kind != KindNone;
    }
    const std::string& string = text->value();
    // compare clamps the length, so texts shorter than six characters, the empty one included,
    // simply compare unequal.
    const bool prefixed = string.compare(0, 6, "pkg://") == 0;
    if (desc == nullptr || (desc->type != TypeResourcePath && ((desc->flags & kFlagUrlValue) == 0 || !prefixed))) {
        kind = TypeString;
        value = string;
        return true;
    }

    const int32_t level = (desc->flags & kFlagUrlWarning) != 0 ? Errors::Warning : Errors::Error;
    const QString url = QString::fromStdString(string);
    const Tev::VGRDataControl::PkgUrl::ObjectRefs objects = Tev::VGRDataControl::PkgUrl::resolve(urlContext, url);
    const GraphStruct* graph = findOwnerGraph(owner);
    const QString graphName = graph != nullptr ? graph->url : tr("unknown graph");
    auto* object = const_cast<Tev::Data::ContainerUnionBase*>(&holder);

    // Exactly one match is accepted. No match and an ambiguous url both end in the invalid url
    // message.
    if (objects.size() == 1 && objects.front()) {
        if (auto* resource = dynamic_cast<Resource*>(objects.front().get())) {
            ResourceSPtr loaded = loadResource(resource);
            // No second message here: loadResource has reported a refused file itself.
            if (!loaded)
                return false;
            kind = KindResource;
            value = loaded;
            return true;
        }
        pushError(level, Errors::Url,
                  tr("Url point to an invalid object type:") + detail("Url:", url) + detail("From Graph:", graphName),
                  object);
        return false;
    }
    pushError(level, Errors::Url, tr("Invalid Url:") + detail("Url:", url) + detail("From Graph:", graphName), object);
    return false;
}

// The target itself is passed as the owner, so target.owner has to be set beforehand for messages
// to name the graph.
bool HandleImpl::resolveParamValue(Tev::Data::BaseObject* urlContext, const Tev::Data::ContainerUnionBase& holder,
                                   ParamStruct& target, const Tev::VGRData::Desc::Parameter* desc)
{
    return resolveParamValue(urlContext, holder, target.kind, target.value, &target, desc);
}

// ---- Package, graph and resource loading ----

bool HandleImpl::importPackage(PackagesList* urlContext, Package* package, uint32_t flags)
{
    if (package == nullptr)
        return false;
    // Set before loading, since isAllowedFile derives the permitted folders from these packages.
    m_packages = urlContext;
    // Held in a std::function so that it can call itself for nested groups. The first graph or
    // resource that fails ends the walk; content of another type is passed over.
    std::function<bool(const Content&)> importContent = [&](const Content& content) {
        for (size_t i = 0; i < content.count(); ++i) {
            ContentObjectBase* item = content.elementAt(i);
            if (auto* graph = dynamic_cast<Graph*>(item)) {
                // Bit 0 of flags leaves out disabled graphs, yet another graph that instantiates
                // one still loads it through importInstanceNode.
                if ((flags & 1) != 0 && graph->root.disabled.value())
                    continue;
                // The deferred form registers the graph with its interface and leaves its nodes
                // unread until an import asks for them.
                if (!loadGraph(urlContext, graph, true))
                    return false;
            } else if (auto* resource = dynamic_cast<Resource*>(item)) {
                if (!loadResource(resource))
                    return false;
            } else if (auto* group = dynamic_cast<Group*>(item)) {
                if (!importContent(group->content))
                    return false;
            }
        }
        return true;
    };
    return importContent(package->content);
}

bool HandleImpl::importPostFilter(PackagesList* urlContext, Package* package, int flag)
{
    if (package != nullptr) {
        // Looks at the top level alone and settles for the first graph; graphs inside groups are
        // not considered. A flag of 0 defers the node import.
        for (size_t i = 0; i < package->content.count(); ++i) {
            if (auto* graph = dynamic_cast<Graph*>(package->content.elementAt(i))) {
                return loadGraph(urlContext, graph, flag == 0) != nullptr;
            }
        }
    }
    pushError(Errors::Error, Errors::Content, tr("No post filter graph found"), package);
    return false;
}

GraphSPtr HandleImpl::findLoadedGraph(const QString& url) const
{
    for (const GraphSPtr& graph : m_loadedGraphs) {
        if (graph->url == url)
            return graph;
    }
    return nullptr;
}

GraphSPtr HandleImpl::loadGraph(PackagesList* urlContext, Graph* source, bool deferImport)
{
    if (source == nullptr)
        return nullptr;
    // The url is the identity of a graph. A cached one is returned in its present state, so a
    // caller that needs the nodes tests imported first, as importInstanceNode does.
    const QString url = Tev::VGRDataControl::PkgUrl::fromObject(source);
    if (GraphSPtr loaded = findLoadedGraph(url))
        return loaded;

    auto graph = std::make_shared<GraphStruct>(m_context.commonParameters());
    graph->url = url;
    graph->source = source;
    graph->exportOutputs = source->root.disabled.value() ? 0 : 1;
    const Attributes& attributes = source->attributes;
    graph->label = textOf(attributes.label);
    graph->keywords = textOf(attributes.tags);
    graph->description = textOf(attributes.description);
    graph->category = textOf(attributes.category);
    graph->author = textOf(attributes.author);
    graph->authorUrl = textOf(attributes.authorURL);
    graph->userTags = textOf(attributes.usertags);
    graph->hideInLibrary = attributes.hideInLibrary.value() ? 1 : 0;
    graph->physicalSize = attributes.physicalSize.value().components;
    // The interface comes before the nodes because instances match their parameters against the
    // inputs read here.
    readGraphInterface(*graph, urlContext, *source);
    // Registered before importGraph runs, so an instance that leads back to this graph finds this
    // very object. The cycle test on m_importing compares pointers and could not recognise a
    // second object for the same url.
    m_loadedGraphs.push_back(graph);

    if (!deferImport && !importGraph(graph, urlContext, source, 0))
        return nullptr;
    return graph;
}

void HandleImpl::readGraphInterface(GraphStruct& graph, PackagesList*, Graph& source)
{
    for (size_t i = 0; i < source.paraminputs.count(); ++i) {
        ParamInput* content = source.paraminputs.elementAt(i);
        const uint32_t type = content->type.value();
        if (!isKnownValueType(type)) {
            pushError(Errors::Error, Errors::Content, tr("Input type is unknown"), content);
            continue;
        }
        ParamInputPtr input(new ParamInputStruct);
        input->owner = &graph;
        input->uid = content->uid.value();
        input->identifier = textOf(content->identifier);
        input->valueType = type;
        input->ioType = ioTypeOf(type);
        // Position in the content, counting skipped inputs: if the second of three has an unknown
        // type, the others keep 0 and 2.
        input->index = static_cast<int32_t>(i);
        input->group = textOf(content->group);
        input->visibleIf = textOf(content->visibleIf);
        input->label = textOf(content->attributes.label);
        input->description = textOrNull(content->attributes.description);
        input->userTag = textOf(content->attributes.usertags);
        input->widget = textOf(content->defaultWidget.name);
        input->usages = usagesOf(content->usages);
        for (size_t o = 0; o < content->defaultWidget.options.count(); ++o) {
            const Option* option = content->defaultWidget.options.elementAt(o);
            input->widgetOptions.push_back({textOf(option->name), textOf(option->value)});
        }
        std::stable_sort(input->widgetOptions.begin(), input->widgetOptions.end(),
                         [](const WidgetOption& a, const WidgetOption& b) { return textLess(a.name, b.name); });
        input->showAsPin = content->isConnectable.value() ? 1 : 0;
        // An absent or unconvertible default leaves defaultValue unset, and the input is kept.
        if (content->defaultValue.held() != nullptr) {
            ParamPtr value(new ParamStruct);
            // Defaults are resolved without a description: their texts stay texts.
            if (resolveParamValue(content, content->defaultValue, value->kind, value->value, &graph, nullptr))
                input->defaultValue = value;
        }
        // The content names the primary input by uid, while the graph keeps its identifier, which
        // inlineGraph can copy without a mapping.
        if (content->uid.value() == source.primaryInput.value())
            graph.primaryInput = input->identifier;
        addInstanceParameter(graph.mainParams, *input);
        graph.inputs.insert(input->uid, input);
    }

    for (size_t i = 0; i < source.graphOutputs.count(); ++i) {
        GraphOutput* content = source.graphOutputs.elementAt(i);
        GraphOutputPtr output(new GraphOutputStruct);
        output->owner = &graph;
        output->uid = content->uid.value();
        output->identifier = textOf(content->identifier);
        output->group = textOf(content->group);
        output->visibleIf = textOf(content->visibleIf);
        output->label = textOf(content->attributes.label);
        output->usages = usagesOf(content->usages);
        output->index = graph.outputs.size();
        // The first root output with this uid supplies format and mipmaps; an output without one
        // keeps its constructed values.
        for (size_t r = 0; r < source.root.rootOutputs.count(); ++r) {
            const RootOutput* root = source.root.rootOutputs.elementAt(r);
            if (root->output.value() != output->uid)
                continue;
            output->requestedFormat = root->format.value();
            output->mipmaps = root->mipmaps.value() != 0 ? root->mipmaps.value() : 1;
            output->userTag = textOf(root->usertag);
            break;
        }
        graph.outputs.push_back(output);
    }

    for (size_t i = 0; i < source.vgrpresets.count(); ++i) {
        Preset* content = source.vgrpresets.elementAt(i);
        auto preset = std::make_shared<PresetStruct>();
        preset->label = textOf(content->label);
        preset->userTags = textOf(content->usertags);
        preset->inputs.reserve(content->presetinputs.count());
        bool known = true;
        // All or nothing: one input of unknown type ends the loop and drops the whole preset, so a
        // preset stored in the graph is complete.
        for (size_t v = 0; v < content->presetinputs.count() && known; ++v) {
            PresetInput* value = content->presetinputs.elementAt(v);
            auto input = std::make_shared<PresetInputStruct>();
            input->uid = value->uid.value();
            input->identifier = textOf(value->identifier);
            // Converted without a description, so a url in a preset stays a text.
            input->kind = convertConstant(value->paramValue, input->value);
            if (input->kind == KindNone || input->kind == TypeResourcePath) {
                pushError(Errors::Error, Errors::Content, tr("Input type is unknown"), value);
                known = false;
                break;
            }
            input->ioType = ioTypeOf(input->kind);
            preset->inputs.push_back(input);
        }
        if (known)
            graph.presets.push_back(preset);
    }
}

ResourceSPtr HandleImpl::loadResource(Resource* resource)
{
    if (resource == nullptr)
        return nullptr;
    const QString url = Tev::VGRDataControl::PkgUrl::fromObject(resource);
    // One object per url, shared by the parameters that name it. A refused file is not stored, so
    // the next reference to it is checked and reported again.
    auto found = m_resources.find(url);
    if (found != m_resources.end())
        return found->second;

    auto loaded = std::make_shared<ResourceStruct>();
    loaded->url = url;
    loaded->type = resource->type.value();
    loaded->cookedFormat = resource->cookedFormat.value();
    loaded->cookedQuality = resource->cookedQuality.value()[0];
    loaded->colorSpace = resource->colorSpace.value();
    loaded->premultipliedAlpha = resource->premultipliedAlpha.value() ? 1 : 0;

    const bool embedded = dynamic_cast<BinEmbedded*>(resource->source.held()) != nullptr;
    const QString filePath = QString::fromStdString(resource->filepath.value());
    if (!embedded && !filePath.isEmpty()) {
        QString path = filePath;
        // A relative path counts from the folder of the package's own file: for a package in
        // /proj, res/b.png becomes /proj/res/b.png. Without the callback it counts from the
        // current directory, through normalisedPath.
        if (QFileInfo(path).isRelative() && m_context.packageFilePath) {
            const QString packageFile = m_context.packageFilePath(packageOf(resource));
            path = QFileInfo(packageFile).dir().filePath(path);
        }
        // Normalised before the check, as a prefix test on /proj/../other/x would take it for a
        // file below /proj. The same form is stored, so the path that was checked is the one kept.
        path = normalisedPath(path);
        // A package could otherwise pack any file of the machine into a cooked archive.
        if (!isAllowedFile(path)) {
            pushError(Errors::Error, Errors::Resource,
                      tr("Resource file outside the package folders:") + detail("Url:", url) +
                          detail("File:", filePath),
                      resource);
            return nullptr;
        }
        loaded->filePath = path;
    }
    m_resources.emplace(url, loaded);
    return loaded;
}

// Expects a path from normalisedPath. Permitted are the include folders and the folder of each
// package's file, subfolders included; without m_packages the include folders remain.
bool HandleImpl::isAllowedFile(const QString& path) const
{
    QStringList folders = m_context.includeFolders;
    if (m_context.packageFilePath && m_packages != nullptr) {
        for (size_t i = 0; i < m_packages->content.count(); ++i) {
            const QString file = m_context.packageFilePath(m_packages->content.elementAt(i));
            if (!file.isEmpty())
                folders << QFileInfo(file).absolutePath();
        }
    }
    for (const QString& folder : folders) {
        const QString root = normalisedPath(folder);
        // The slash keeps sibling names apart: /proj/res admits /proj/res/a.png but not
        // /proj/resources/a.png. The file system root already ends with a slash and must not get a
        // second one.
        if (path == root || path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/')))
            return true;
    }
    return false;
}

// ---- Compositing import ----

bool HandleImpl::importGraph(const GraphSPtr& graph, PackagesList* urlContext, Graph* source, int)
{
    // Set before the loop, so the flag means started, not finished, and importInstanceNode does
    // not begin a failed import again.
    graph->imported = 1;
    if (source == nullptr)
        return false;
    // Stack of the graphs whose nodes are being read, used by importInstanceNode to find cycles.
    // It must shrink again on the way out, so a new return inside the loop would need its own
    // pop_back.
    m_importing.push_back(graph.get());
    bool ok = true;
    // A faulty node clears ok and the loop goes on, so one run can report problems in several
    // nodes.
    for (size_t i = 0; i < source->compNodes.count(); ++i) {
        CompNode* content = source->compNodes.elementAt(i);
        CompNodePtr node(new CompNodeStruct(m_context.commonParameters()));
        node->owner = graph.get();
        node->key = content->uid.value();
        node->source = Tev::Data::SecuredPtr<CompNode>(content);
        for (size_t c = 0; c < content->connections.count(); ++c) {
            const Connection* connection = content->connections.elementAt(c);
            node->inputs.push_back(
                {textOf(connection->identifier), connection->connRef.value(), connection->connRefOutput.value(), nullptr});
        }
        for (size_t v = 0; v < content->inputValues.count(); ++v) {
            const CompInputValue* value = content->inputValues.elementAt(v);
            node->inputValues.insert(textOf(value->identifier), {value->type.value(), 0});
        }

        const CompImplementation& implementation = content->compImplementation;
        if (CompFilter* filter = implementation.compFilter()) {
            const QString name = QString::fromStdString(filter->filter.value());
            // The raw pointer is borrowed from the filter library, which has to outlive the node.
            node->filter = m_context.filters().findByIdentifier(name).get();
            if (node->filter == nullptr) {
                node->kind = CompNodeStruct::Unknown;
                pushError(Errors::Error, Errors::Content,
                          tr("Filter type is unknown:") + detail("Filter:", name) + detail("From Graph:", graph->url),
                          content);
                ok = false;
            } else {
                node->kind = CompNodeStruct::Filter;
                if (!node->filter->outputs().empty())
                    node->valueType = node->filter->outputs().front().type;
                std::vector<Parameter*> parameters;
                for (size_t p = 0; p < filter->parameters.count(); ++p)
                    parameters.push_back(filter->parameters.elementAt(p));
                importParameters(*node, *content, parameters, nullptr);
                // Placed in the branch with a known filter since importFilterData reads
                // node.filter.
                importFilterData(*node, *filter);
            }
            graph->nodes.push_back(node);
        } else if (implementation.compInstance() != nullptr) {
            node->kind = CompNodeStruct::Instance;
            // Kept in the graph even if its import fails; subGraph is then null, which inlineGraph
            // tests for.
            graph->nodes.push_back(node);
            // The call stands left of ok, so an earlier failure does not short-circuit it and
            // later instances are still imported.
            ok = importInstanceNode(*graph, *node, urlContext, *content) && ok;
        } else if (CompInputBridge* bridge = implementation.compInputBridge()) {
            node->kind = CompNodeStruct::InputBridge;
            node->uid = bridge->entry.value();
            // A bridge borrows the description of the bitmap filter; kind still tells it from a
            // real filter node.
            node->filter = m_context.filters().findByIdentifier(QStringLiteral("bitmap")).get();
            if (const ParamInputStruct* input = graph->findInputByUid(node->uid))
                node->valueType = input->valueType;
            graph->nodes.push_back(node);
            graph->inputNodes.push_back(node);
        } else if (auto* output = dynamic_cast<CompOutputBridge*>(implementation.held())) {
            node->kind = CompNodeStruct::OutputBridge;
            node->uid = output->output.value();
            // Stays null when no output has this uid; with duplicates the last match wins. Output
            // bridges go to outputNodes and not to nodes, so a walk over the whole graph has to
            // visit both lists.
            GraphOutputPtr declared;
            for (const GraphOutputPtr& candidate : graph->outputs) {
                if (candidate->uid == node->uid)
                    declared = candidate;
            }
            graph->outputNodes.push_back({node, -1, declared});
        } else {
            node->kind = CompNodeStruct::Unknown;
            pushError(Errors::Error, Errors::Content, tr("Unknown data type"), content);
            ok = false;
            graph->nodes.push_back(node);
        }
        graph->registerNodeKey(node.get());
    }
    m_importing.pop_back();
    return ok;
}

bool HandleImpl::importInstanceNode(GraphStruct& graph, CompNodeStruct& node, PackagesList* urlContext,
                                    CompNode& content)
{
    CompInstance& instance = *content.compImplementation.compInstance();
    node.instancePathText = QString::fromStdString(instance.path.value());
    const auto objects = Tev::VGRDataControl::PkgUrl::resolve(&content, node.instancePathText);
    Graph* target = objects.size() == 1 ? dynamic_cast<Graph*>(objects.front().get()) : nullptr;
    if (target == nullptr) {
        pushError(Errors::Error, Errors::Content,
                  tr("Can't find subgraph:") + detail("Url:", node.instancePathText) +
                      detail("From Graph:", graph.url),
                  &content);
        return false;
    }
    // Interface first: the cycle test below must come before the target's nodes are read or
    // copied.
    GraphSPtr instanced = loadGraph(urlContext, target, true);
    if (!instanced)
        return false;
    // With A holding B and B holding A, m_importing is A, B while B's node is read, and the target
    // A is found in it. Inlining A at that point would copy a half-read graph.
    if (std::find(m_importing.begin(), m_importing.end(), instanced.get()) != m_importing.end()) {
        pushError(Errors::Error, Errors::Content,
                  tr("Detected a graph containing an instance of itself:\n   Graph url: %1\n   Instance node uid: %2")
                      .arg(instanced->url)
                      .arg(node.key),
                  &content);
        return false;
    }
    // Depth first: the target's nodes have been read before inlineGraph copies them.
    if (!instanced->imported && !importGraph(instanced, urlContext, target, 1))
        return false;
    node.subGraph = inlineGraph(*instanced, &graph, &node);
    std::vector<Parameter*> parameters;
    for (size_t p = 0; p < instance.parameters.count(); ++p)
        parameters.push_back(instance.parameters.elementAt(p));
    // Matched against the copy rather than the loaded graph, so ParamStruct::desc points into
    // mainParams of the subgraph this node holds. Skipped parameters do not fail the instance.
    importParameters(node, content, parameters, node.subGraph.get());
    return true;
}

void HandleImpl::importParameters(CompNodeStruct& node, CompNode& content, const std::vector<Parameter*>& parameters,
                                  GraphStruct* instanced)
{
    for (Parameter* parameter : parameters) {
        const Text name = textOf(parameter->name);
        // An instance takes its descriptions from the inputs of the subgraph, another node from
        // its own lookup. An unknown name costs that parameter alone.
        const Tev::VGRData::Desc::Parameter* desc =
            instanced != nullptr ? instanced->mainParams.find(QString::fromUtf8(name)) : node.findParameterDesc(name);
        if (desc == nullptr) {
            const QString message =
                instanced != nullptr
                    ? QStringLiteral("ERROR_UNKNOWN_INSTANCE_PARAMETER_NAME:\nPARAM: %1\nOF_SUBGRAPH: %2\nIN_GRAPH: %3")
                          .arg(QString::fromUtf8(name), instanced->url, node.owner->url)
                    : tr("Error: Parameter type is unknown");
            pushError(Errors::Warning, Errors::Content, message, parameter);
            continue;
        }
        // Tests what has been inserted, so of two valid entries the first wins, while an entry
        // that failed to convert leaves room for the second.
        if (node.parameters.find(name) != nullptr) {
            pushError(Errors::Warning, Errors::Content,
                      tr("Duplicated parameter:") + detail("Parameter:", QString::fromUtf8(name)) +
                          detail("From Graph:", node.owner->url),
                      parameter);
            continue;
        }
        ParamPtr value(new ParamStruct);
        // Set ahead of the conversion, which may walk from the parameter up to its graph.
        value->owner = &node;
        value->relativeTo = parameter->relativeTo.value();
        value->desc = desc;
        // A function takes the place of a constant: kind and value then describe the function
        // graph, so floatParam and its siblings return their fallback for it.
        if (auto* function = dynamic_cast<FuncGraph*>(parameter->paramValue.held())) {
            value->kind = KindFunctionGraph;
            FuncGraphSPtr graph = importFuncGraph(parameter, *function, value.get());
            if (!graph)
                continue;
            value->value = std::move(graph);
        } else if (!resolveParamValue(parameter, parameter->paramValue, *value, desc)) {
            continue;
        }
        node.parameters.insert(name, value);
    }
    (void)content;
}

// ---- Owner walks and typed reads ----

GraphStruct* findOwnerGraph(const IntermStruct* structure)
{
    // Follows owner links to the nearest graph, for example from an FX-map parameter over its data
    // block and compositing node. Started at an inlined node it ends at the inlined copy, whose
    // address inlineGraph set as owner. A structure type not listed here ends the walk with null,
    // so a new one needs its own branch.
    const IntermStruct* current = structure;
    while (current != nullptr) {
        if (const auto* graph = dynamic_cast<const GraphStruct*>(current))
            return const_cast<GraphStruct*>(graph);
        if (const auto* param = dynamic_cast<const ParamStruct*>(current))
            current = param->owner;
        else if (const auto* function = dynamic_cast<const FuncGraphStruct*>(current))
            current = function->owner;
        else if (const auto* funcNode = dynamic_cast<const FuncNodeStruct*>(current))
            current = funcNode->owner;
        else if (const auto* node = dynamic_cast<const CompNodeStruct*>(current))
            current = node->owner;
        else if (const auto* fxNode = dynamic_cast<const FxMapNodesStruct*>(current))
            current = fxNode->owner;
        else if (const auto* fxData = dynamic_cast<const FxMapDatasStruct*>(current))
            current = fxData->owner;
        else
            return nullptr;
    }
    return nullptr;
}

ParamStruct* findOwnerParam(const IntermStruct* structure)
{
    // A parameter yields itself. A graph has no branch here, hence a compositing node, whose owner
    // is a graph, yields null.
    const IntermStruct* current = structure;
    while (current != nullptr) {
        if (const auto* param = dynamic_cast<const ParamStruct*>(current))
            return const_cast<ParamStruct*>(param);
        if (const auto* function = dynamic_cast<const FuncGraphStruct*>(current))
            current = function->owner;
        else if (const auto* funcNode = dynamic_cast<const FuncNodeStruct*>(current))
            current = funcNode->owner;
        else if (const auto* node = dynamic_cast<const CompNodeStruct*>(current))
            current = node->owner;
        else if (const auto* fxNode = dynamic_cast<const FxMapNodesStruct*>(current))
            current = fxNode->owner;
        else if (const auto* fxData = dynamic_cast<const FxMapDatasStruct*>(current))
            current = fxData->owner;
        else
            return nullptr;
    }
    return nullptr;
}

namespace {

// The kind must match exactly: an integer is not widened for a float reader, and an absent name, a
// null entry or a function graph gives the fallback.
template <class T>
T typedParam(const ParamMap& parameters, Text name, uint32_t kind, const T& fallback)
{
    const ParamPtr* found = parameters.find(name);
    if (found == nullptr || !*found || (*found)->kind != kind)
        return fallback;
    // A parameter of the right kind that holds another alternative is a fault
    // of whoever filled it: std::get reports it.
    return std::get<T>((*found)->value);
}

} // namespace

float floatParam(const ParamMap& parameters, Text name, float fallback)
{
    return typedParam(parameters, name, TypeFloat1, fallback);
}

std::array<float, 2> float2Param(const ParamMap& parameters, Text name, const std::array<float, 2>& fallback)
{
    return typedParam(parameters, name, TypeFloat2, fallback);
}

std::array<float, 4> float4Param(const ParamMap& parameters, Text name, const std::array<float, 4>& fallback)
{
    return typedParam(parameters, name, TypeFloat4, fallback);
}

// Read as int32_t because convertConstant stores booleans that way; asking std::get for a bool
// would not fit the stored alternative.
bool boolParam(const ParamMap& parameters, Text name, bool fallback)
{
    return typedParam<int32_t>(parameters, name, TypeBoolean, fallback ? 1 : 0) != 0;
}

} // namespace Tev::Cooker::Detail

/*
 * Builds content objects and puts them into the lists of graphs, packages and their parts. A
 * create function first fills an object that is in no list yet, then hands it over in one
 * insertion with the caller's ModificationContext. Most go through insertInto(); functions,
 * graphs, groups and resources go through addContentItem(), as their holder is passed as a plain
 * BaseObject. Ownership moves with the insertion, so the returned raw pointers do not own. Where a
 * uid must be unique in a list, it is drawn from that list's dictionary before the insertion.
 */
#include "vgrdatacontrol/utilities/ContentCreation.h"

#include "vgrdatacontrol/component/DataDescAccessor.h"

#include "vgrdata/content/ConstantValues.h"
#include "vgrdata/content/ContentSupport.h"
#include "vgrdata/content/Dictionary.h"
#include "vgrdata/library/Filters.h"
#include "vgrdata/library/Functions.h"
#include "vgrdatacontrol/controllers/interface/ConstantValueServices.h"
#include "vgrdatacontrol/utilities/Identifiers.h"
#include "vgrdatacontrol/packages/PackageContentUtils.h"
#include "vgrdatacontrol/packages/PkgUrl.h"
#include "vgrdatacontrol/resources/ResourceFiles.h"
#include "vgrdatacontrol/utilities/ValueConversions.h"

#include <set>

namespace Tev::VGRDataControl {

namespace {

// Content strings are compared as UTF-8 std::string, so a QString has to pass through here before
// it is matched against a stored identifier.
std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

// A uid that no element of the list holds, by the list's dictionary.
template <class L>
unsigned int freshUidIn(L& list)
{
    // The draw reserves nothing. Insert the object before drawing another uid for the same list,
    // otherwise the dictionary cannot know the first one.
    auto* dictionary = Tev::VGRData::Dictionary<L>::getOrCreate(list);
    return drawUid([dictionary](unsigned int uid) { return dictionary->contains(uid); });
}

// Before the element at `index`, or at the end for -1 and indices past it.
template <class L, class T>
T* insertInto(ModificationContext& context, L& list, std::unique_ptr<T> object, int index = -1)
{
    // In a list of three, index 1 inserts before the second element, while 3, 8 and -1 all append
    // at position 3.
    const quint64 count = list.count();
    const quint64 at = index < 0 || quint64(index) >= count ? count : quint64(index);
    // Taken before the move, which leaves the unique_ptr empty. After placeAt() the list owns the
    // object and the pointer refers to it there.
    T* raw = object.get();
    list.placeAt(at, std::move(object));
    list.insertItem(context, at, raw);
    return raw;
}

// Picks one output type from the mask of types a filter can give. When both Color and Grayscale
// are possible, the filter's colorswitch default decides; otherwise Color goes before Float1, and
// Float1 before the rest.
unsigned int atomicOutputType(const Tev::VGRData::Desc::Filter& filter)
{
    const unsigned int mask = filter.outputTypes();
    if ((mask & ValueType::Color) && (mask & ValueType::Grayscale)) {
        const auto set = filter.findParametersSet(QStringLiteral("__main__"));
        const Tev::VGRData::Desc::Parameter* parameter = set ? set->find(QStringLiteral("colorswitch")) : nullptr;
        // A filter without a "__main__" set or without the parameter counts as Color.
        if (!parameter)
            return ValueType::Color;
        const std::any& value = parameter->defaultValue;
        // The pointer form of any_cast answers null for another type instead of throwing, so the
        // default can be tried first as a bool and then as a one-element int vector. A default of
        // any other type ends as Grayscale.
        if (const bool* flag = std::any_cast<bool>(&value))
            return *flag ? ValueType::Color : ValueType::Grayscale;
        if (const auto* vector = std::any_cast<Tev::Data::Vec<int, 1>>(&value))
            return (*vector)[0] != 0 ? ValueType::Color : ValueType::Grayscale;
        return ValueType::Grayscale;
    }
    if (mask & ValueType::Color)
        return ValueType::Color;
    if (mask & ValueType::Float1)
        return ValueType::Float1;
    // Keeps the lowest set bit: for 12 (binary 1100) the negated value ends in 0100, and the AND
    // leaves 4. A mask of 0 gives 0.
    return mask & (~mask + 1u);
}

// Makes a node with its implementation and a fresh uid. The list is only asked for a free uid; the
// caller still has to add outputs and insert the node.
std::unique_ptr<Content::CompNode> newNode(Content::CompNodes& nodes, std::unique_ptr<Tev::Data::BaseObject> implementation)
{
    auto node = std::make_unique<Content::CompNode>();
    Content::assignDetached(node->uid, freshUidIn(nodes));
    node->compImplementation.assignAlternative(std::move(implementation));
    return node;
}

} // namespace

Content::CompNode* createAtomicNode(ModificationContext& context, Content::Graph& graph, int filterType)
{
    const auto description = filterByType(filterType);
    // An unknown filter type ends here with null, before the graph is touched.
    if (!description)
        return nullptr;
    auto node = newNode(graph.compNodes, Content::CompFilter::create(description));
    // The node is in no graph yet, so its output needs no history entry of its own and arrives
    // together with the node. As it is the only output, its uid needs no check against others.
    node->compOutputs.appendWithoutHistory(nullptr,
                                           Content::CompOutput::create(atomicOutputType(*description), nextUidSeed()));
    return insertInto(context, graph.compNodes, std::move(node));
}

Content::CompNode* createInputNode(ModificationContext& context, Content::Graph& graph,
                                   const Content::ParamInput& input, int index)
{
    // The bridge refers to the input by uid, so the link does not depend on the input's
    // identifier. The output's type is read from the input once, at creation.
    auto node = newNode(graph.compNodes, Content::CompInputBridge::create(input.uid.value()));
    node->compOutputs.appendWithoutHistory(nullptr, Content::CompOutput::create(input.type.value(), nextUidSeed()));
    return insertInto(context, graph.compNodes, std::move(node), index);
}

Content::CompNode* createInstanceNode(ModificationContext& context, Content::Graph& graph,
                                      const Tev::Data::SecuredPtr<Content::Graph>& instanced)
{
    // A null or detached graph is accepted: the node is then made with an empty path and without
    // outputs.
    const bool resolved = instanced && instanced->isAttachedToRoot();
    const std::string path = resolved ? utf8(PkgUrl::fromObject(instanced.get())) : std::string();
    auto instance = Content::CompInstance::create(path);
    // Kept because the instance is moved into the node on the next line, while its bridgings are
    // filled in later.
    Content::CompInstance* bridge = instance.get();
    auto node = newNode(graph.compNodes, std::move(instance));
    if (resolved) {
        for (std::size_t i = 0; i < instanced->graphOutputs.count(); ++i) {
            const Content::GraphOutput* output = instanced->graphOutputs.elementAt(i);
            // These uids have to differ only within this node, so the draw looks at the outputs
            // added so far. Each output must therefore be appended before the next uid is drawn.
            const unsigned int uid = drawUid([&node](unsigned int candidate) {
                for (std::size_t k = 0; k < node->compOutputs.count(); ++k) {
                    if (node->compOutputs.elementAt(k)->uid.value() == candidate)
                        return true;
                }
                return false;
            });
            node->compOutputs.appendWithoutHistory(nullptr,
                                                   Content::CompOutput::create(output->channels.value(), uid));
            // Ties the uid of the node's output to the identifier of the graph's output. A graph
            // with outputs a and b gives two node outputs and two bridgings, each pair sharing one
            // uid.
            auto bridging = std::make_unique<Content::OutputBridging>();
            Content::assignDetached(bridging->uid, uid);
            Content::assignDetached(bridging->identifier, output->identifier.value());
            bridge->outputBridgings.appendWithoutHistory(nullptr, std::move(bridging));
        }
    }
    return insertInto(context, graph.compNodes, std::move(node));
}

// The node's bridge holds the uid of the graph output, and no outputs are added to the node
// itself.
Content::CompNode* createOutputNode(ModificationContext& context, Content::Graph& graph,
                                    const Content::GraphOutput& output, int index)
{
    return insertInto(context, graph.compNodes,
                      newNode(graph.compNodes, Content::CompOutputBridge::create(output.uid.value())), index);
}

Content::GraphOutput* createGraphOutput(ModificationContext& context, Content::Graph& graph,
                                        const QString& identifier, unsigned int uid, int index)
{
    // 0 asks for a fresh uid. Any other value is used as given, without a look in the list, so the
    // caller answers for its being free.
    if (uid == 0)
        uid = freshUidIn(graph.graphOutputs);
    // The callback answers whether an output of this graph already holds the candidate name. Names
    // in other graphs and those of inputs are not looked at.
    const QString clean = cleanIdentifier(identifier, identifier, [&graph](QString& name) {
        const std::string text = utf8(name);
        for (std::size_t i = 0; i < graph.graphOutputs.count(); ++i) {
            if (graph.graphOutputs.elementAt(i)->identifier.value() == text)
                return true;
        }
        return false;
    });
    auto output = Content::GraphOutput::create(clean, uid, 1, std::string(), true);
    // Unless the root is disabled, the output also gets a root output with the same uid. Both
    // receive the same index, but each list limits it to its own length: for index 3 with two root
    // outputs and four graph outputs, the root output is appended at 2 and the graph output goes
    // to 3.
    if (!graph.root.disabled.value()) {
        auto rootOutput = Content::RootOutput::create(uid, 0, 0, std::string(), true);
        insertInto(context, graph.root.rootOutputs, std::move(rootOutput), index);
    }
    return insertInto(context, graph.graphOutputs, std::move(output), index);
}

Content::ParamInput* createParamInput(ModificationContext& context, Content::GraphInputsList& inputs,
                                      unsigned int type, bool isConnectable, const QString& identifier,
                                      unsigned int uid, int index)
{
    // As for graph outputs, 0 draws a uid that is free in this list and any other value is used
    // unchecked.
    if (uid == 0)
        uid = freshUidIn(inputs);
    // Candidate names are compared with the inputs of this list only, so an output may hold the
    // same name.
    const QString clean = cleanIdentifier(identifier, identifier, [&inputs](QString& name) {
        const std::string text = utf8(name);
        for (std::size_t i = 0; i < inputs.count(); ++i) {
            if (inputs.elementAt(i)->identifier.value() == text)
                return true;
        }
        return false;
    });
    return insertInto(context, inputs, Content::ParamInput::create(clean, type, isConnectable, uid), index);
}

// Makes the root counterpart of an existing graph output, linked by its uid. Unlike
// createGraphOutput(), it does not ask whether the root is disabled, and it appends at the end.
Content::RootOutput* createRootOutput(ModificationContext& context, Content::RootOutputList& rootOutputs,
                                      const Content::GraphOutput& output)
{
    return insertInto(context, rootOutputs, Content::RootOutput::create(output.uid.value(), 0, 0, std::string(), true));
}

// The label is stored as passed and not compared with those of the graph's other presets.
Content::Preset* createPreset(ModificationContext& context, Content::Graph& graph, const QString& label)
{
    auto preset = std::make_unique<Content::Preset>();
    Content::assignDetached(preset->label, utf8(label));
    return insertInto(context, graph.vgrpresets, std::move(preset));
}

// No uid is drawn here. The uid and identifier are the caller's choice, and neither is compared
// with the entries already in the preset.
Content::PresetInput* createPresetInput(ModificationContext& context, Content::Preset& preset, unsigned int uid,
                                        const QString& identifier, const boost::any& value, unsigned int type)
{
    auto presetInput = std::make_unique<Content::PresetInput>();
    Content::assignDetached(presetInput->uid, uid);
    Content::assignDetached(presetInput->identifier, utf8(identifier));
    Content::assignDetached(presetInput->type, type);
    setPresetInputValue(*presetInput, &value);
    return insertInto(context, preset.presetinputs, std::move(presetInput));
}

Content::Usage* createUsage(ModificationContext& context, Tev::Data::ContainerList<Content::Usage>& usages,
                            const QString& name, const QString& colorSpace, const QString& components)
{
    auto usage = std::make_unique<Content::Usage>();
    Content::assignDetached(usage->components, utf8(components));
    Content::assignDetached(usage->name, utf8(name));
    Content::assignDetached(usage->colorspace, utf8(colorSpace));
    return insertInto(context, usages, std::move(usage));
}

// Does not look for an option of the same name. A caller that wants to change a value has to find
// the existing option itself.
Content::Option* createOption(ModificationContext& context, Content::Options& options, const QString& name,
                              const QString& value)
{
    return insertInto(context, options, Content::Option::create(utf8(name), utf8(value)));
}

Content::Option* createFloatOption(ModificationContext& context, Content::Options& options, const QString& name,
                                   float value)
{
    return insertInto(context, options, Content::Option::createFromFloat(utf8(name), value));
}

// Both references are passed on as given, with no lookup in the graph, so the caller has to supply
// values that match.
Content::Connection* createConnection(ModificationContext& context, Content::ConnectionList& connections,
                                      const QString& identifier, unsigned int connRef, unsigned int connRefOutput)
{
    return insertInto(context, connections, Content::Connection::create(utf8(identifier), connRef, connRefOutput));
}

Content::GUIObject* createGUIObject(ModificationContext& context, Content::GUIObjectList& objects,
                                    const QString& guiName, const QString& type, const QString& dependency)
{
    // The uid is drawn while the arguments are evaluated, and so before insertInto() changes the
    // list.
    return insertInto(context, objects,
                      Content::GUIObject::create(freshUidIn(objects), utf8(guiName), utf8(type), utf8(dependency)));
}

Content::Parameter* createParameter(ModificationContext& context, Tev::Data::ContainerList<Content::Parameter>& parameters,
                                    const QString& name)
{
    auto parameter = std::make_unique<Content::Parameter>();
    Content::assignDetached(parameter->name, utf8(name));
    // A new parameter starts with a function graph as its value, not with a constant.
    parameter->paramValue.assignAlternative(Content::FuncGraph::create());
    return insertInto(context, parameters, std::move(parameter));
}

Content::ParamsArray* createParamsArray(ModificationContext& context,
                                        Tev::Data::ContainerList<Content::ParamsArray>& arrays, const QString& name)
{
    return insertInto(context, arrays, Content::ParamsArray::create(utf8(name), freshUidIn(arrays)));
}

// Cell uids are drawn against this list alone, so cells of two arrays may have equal uids.
Content::ParamsArrayCell* createParamsArrayCell(ModificationContext& context,
                                                Tev::Data::ContainerList<Content::ParamsArrayCell>& cells)
{
    return insertInto(context, cells, Content::ParamsArrayCell::create(freshUidIn(cells)));
}

// The uid is unique among the graphs of this filter, not across filters.
Content::FxMapGraph* createFxMapGraph(ModificationContext& context, Content::CompFilter& filter,
                                      const QString& name)
{
    return insertInto(context, filter.paramsGraphs,
                      Content::FxMapGraph::create(utf8(name), freshUidIn(filter.paramsGraphs)));
}

Content::FxMapNode* createFxMapDataNode(ModificationContext& context, Content::FxMapGraph& graph,
                                        const QString& type)
{
    // The node refers to its data by uid, so the data entry is made and inserted first. The two
    // uids come from separate lists and need not differ from each other.
    const unsigned int data = freshUidIn(graph.paramsGraphDatas);
    insertInto(context, graph.paramsGraphDatas, Content::FxMapData::create(utf8(type), data));
    return insertInto(context, graph.paramsGraphNodes,
                      Content::FxMapNode::create(utf8(type), data, freshUidIn(graph.paramsGraphNodes)));
}

// Takes over the type and data uid of the given node, so both nodes refer to one data entry and a
// change to it concerns both. The given node must belong to the same graph, because data uids are
// unique only within one.
Content::FxMapNode* createFxMapNodeSharingData(ModificationContext& context, Content::FxMapGraph& graph,
                                               const Content::FxMapNode& node)
{
    return insertInto(context, graph.paramsGraphNodes,
                      Content::FxMapNode::create(node.type.value(), node.data.value(),
                                                 freshUidIn(graph.paramsGraphNodes)));
}

// Gives null for a type without a function description and then leaves the graph unchanged.
Content::FuncNode* createFuncNode(ModificationContext& context, Content::FuncGraph& graph, unsigned int type)
{
    const auto description = functionByType(type);
    if (!description)
        return nullptr;
    return insertInto(context, graph.paramNodes,
                      Content::FuncNode::createForFunction(description, freshUidIn(graph.paramNodes)));
}

Content::FuncNode* createFunctionInstanceNode(ModificationContext& context, Content::FuncGraph& graph,
                                              const Tev::Data::SecuredPtr<Content::Function>& function)
{
    constexpr unsigned int instanceType = 25;
    // For a null or detached function a plain node of the instance type is made, and no package
    // URL is asked for or added.
    if (!function || !function->isAttachedToRoot())
        return createFuncNode(context, graph, instanceType);
    const auto description = functionByType(instanceType);
    if (!description)
        return nullptr;
    auto node = Content::FuncNode::createForFunction(description, freshUidIn(graph.paramNodes));
    // The reference to the function is a string constant with its package URL, stored under the
    // identifier of the function description. It is filled in before the insertion, so the node
    // enters the graph complete.
    auto data = std::make_unique<Content::FuncData>();
    Content::assignDetached(data->name, utf8(description->identifier));
    auto url = std::make_unique<Content::ConstantValueString>();
    url->fromString(utf8(PkgUrl::fromObject(function.get())));
    data->constantValue.assignAlternative(std::move(url));
    node->funcDatas.appendWithoutHistory(nullptr, std::move(data));
    return insertInto(context, graph.paramNodes, std::move(node));
}

Content::Function* createFunction(ModificationContext& context, Tev::Data::BaseObject& holder,
                                  const QString& identifier, const QString& description, int index)
{
    // The cast down relies on addContentItem() answering with the object it was handed, which is
    // the Function made in the same call. The graph, group and resource functions rely on the
    // same.
    return static_cast<Content::Function*>(
        addContentItem(context, holder, Content::Function::create(identifier, description), index));
}

Content::Graph* createGraph(ModificationContext& context, Tev::Data::BaseObject& holder, const QString& identifier,
                            const QString& description, int index)
{
    return static_cast<Content::Graph*>(
        addContentItem(context, holder, Content::Graph::create(identifier, description), index));
}

Content::Group* createGroup(ModificationContext& context, Tev::Data::BaseObject& holder, const QString& identifier,
                            const QString& description, int index)
{
    return static_cast<Content::Group*>(
        addContentItem(context, holder, Content::Group::create(identifier, description), index));
}

// Sets no source of its own and only passes the file path on. The two variants that follow replace
// the source after creation.
Content::Resource* createResource(ModificationContext& context, Tev::Data::BaseObject& holder,
                                  const QString& identifier, const QString& type, const QString& format,
                                  const QString& filepath, int index)
{
    return static_cast<Content::Resource*>(addContentItem(
        context, holder, Content::Resource::create(identifier, utf8(type), utf8(format), 0, filepath), index));
}

Content::Resource* createEmbeddedResource(ModificationContext& context, Tev::Data::BaseObject& holder,
                                          const QString& identifier, const QString& type, const QString& format,
                                          const QByteArray& data, int index)
{
    // The file path stays empty, because the data is stored in the resource itself.
    auto resource = Content::Resource::create(identifier, utf8(type), utf8(format), 0, QString());
    // The data is compressed first and then turned into Base64 text. The size stored beside it is
    // that of the data before both steps: 1000 bytes in give 1000, whatever the length of the
    // text.
    resource->source.assignAlternative(Content::BinEmbedded::create(
        compressData(data).toBase64(), static_cast<unsigned int>(data.size())));
    return static_cast<Content::Resource*>(addContentItem(context, holder, std::move(resource), index));
}

Content::Resource* createExternalCopyResource(ModificationContext& context, Tev::Data::BaseObject& holder,
                                              const QString& identifier, const QString& type,
                                              const QString& format, const QString& filepath,
                                              const QString& copyPath, int index)
{
    // Two paths are kept apart here: filepath goes to the resource, copyPath to its ExternalCopy
    // source.
    auto resource = Content::Resource::create(identifier, utf8(type), utf8(format), 0, filepath);
    resource->source.assignAlternative(Content::ExternalCopy::create(copyPath));
    return static_cast<Content::Resource*>(addContentItem(context, holder, std::move(resource), index));
}

Content::Dependency* createDependency(ModificationContext& context, Content::Package& package,
                                      const QString& fileName, unsigned int uid, const QString& type,
                                      unsigned int fileUID, unsigned int versionUID)
{
    // 0 draws a uid that is free among the dependencies of this package. fileUID and versionUID
    // are passed on unchanged, 0 included.
    if (uid == 0)
        uid = freshUidIn(package.dependencies);
    return insertInto(context, package.dependencies,
                      Content::Dependency::create(utf8(fileName), uid, utf8(type), fileUID, versionUID));
}

// Passes the identifier on as given, without the steps that insertWithUniqueIdentifier() takes to
// adjust it.
Content::Package* createPackage(ModificationContext& context, Content::PackagesList& list,
                                const QString& identifier, const QString& description, int index)
{
    return insertInto(context, list.content, Content::Package::create(identifier, description), index);
}

// Takes over a finished package, which must not be null, and may change its identifier. The
// returned pointer refers to the package now held by the list.
Content::Package* insertWithUniqueIdentifier(ModificationContext& context, Content::PackagesList& list,
                                             std::unique_ptr<Content::Package> package)
{
    // Listed packages are told apart by uid: beside the list no package URL
    // names them, so the identifier is only cleaned when none is given.
    const QString wanted = QString::fromStdString(package->identifier.value());
    QString identifier = uniqueIdentifier(&list, wanted);
    // An empty answer leaves the wanted name, cleaned but not compared with the other packages.
    if (identifier.isEmpty())
        identifier = sanitizeIdentifier(wanted);
    // Set while the package is still outside the list, so the new identifier comes with the
    // insertion and is not a change of its own.
    Content::assignDetached(package->identifier, utf8(identifier));
    return insertInto(context, list.content, std::move(package));
}

// Draws a uid that this function has not given out before in the running process. The set lives
// until the process ends and nothing is taken out of it, so a uid does not come back after its
// user is gone. No content list is asked, so the uid may equal one held by loaded content.
unsigned int newProcessUid()
{
    static std::set<unsigned int> handedOut;
    const unsigned int uid = drawUid([](unsigned int candidate) { return handedOut.count(candidate) > 0; });
    handedOut.insert(uid);
    return uid;
}

} // namespace Tev::VGRDataControl

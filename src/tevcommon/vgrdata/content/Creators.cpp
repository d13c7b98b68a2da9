// Creators of single content records: each builds a record at its defaults
// and sets the identifying members it is given. Records are detached, so the
// values are set in place without history.
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/Function.h"
#include "vgrdata/content/FxMap.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/ParamInput.h"
#include "vgrdata/content/Parameter.h"
#include "vgrdata/library/Filter.h"
#include "vgrdata/library/Function.h"

namespace Tev::VGRData::Content {

namespace {

// Converts by length through a byte array, so embedded zero characters survive; a null or empty
// QString gives an empty std::string.
std::string utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

// Function results start as void until their type is chosen.
constexpr unsigned int voidType = 65536u;

} // namespace

// Takes only the identifier text from the description and keeps no reference to the description
// itself. With a null description the record is still returned, its filter member left at the
// default.
std::unique_ptr<CompFilter> CompFilter::create(const std::shared_ptr<Desc::Filter>& description)
{
    auto filter = std::make_unique<CompFilter>();
    if (description)
        assignDetached(filter->filter, utf8(description->identifier()));
    return filter;
}

std::unique_ptr<CompInputBridge> CompInputBridge::create(unsigned int entry)
{
    auto bridge = std::make_unique<CompInputBridge>();
    assignDetached(bridge->entry, entry);
    return bridge;
}

std::unique_ptr<CompInstance> CompInstance::create(const std::string& path)
{
    auto instance = std::make_unique<CompInstance>();
    assignDetached(instance->path, path);
    return instance;
}

// Both arguments are unsigned int, so a swapped call still compiles: the component type comes
// first, the uid second. The uid is the key of a Dictionary over these records, and its uniqueness
// is not checked here.
std::unique_ptr<CompOutput> CompOutput::create(unsigned int componentType, unsigned int uid)
{
    auto output = std::make_unique<CompOutput>();
    assignDetached(output->comptype, componentType);
    assignDetached(output->uid, uid);
    return output;
}

std::unique_ptr<CompOutputBridge> CompOutputBridge::create(unsigned int output)
{
    auto bridge = std::make_unique<CompOutputBridge>();
    assignDetached(bridge->output, output);
    return bridge;
}

// The identifier is the key of a Dictionary over connections, so two connections with the same
// identifier in one indexed list lead to a DuplicateKey warning on insertion, not to an error
// here.
std::unique_ptr<Connection> Connection::create(const std::string& identifier, unsigned int connRef,
                                               unsigned int connRefOutput)
{
    auto connection = std::make_unique<Connection>();
    assignDetached(connection->identifier, identifier);
    assignDetached(connection->connRef, connRef);
    // Zero means that connRefOutput is not assigned at all: create("a", 12, 0) sets identifier and
    // connRef only, create("a", 12, 7) sets all three.
    if (connRefOutput != 0)
        assignDetached(connection->connRefOutput, connRefOutput);
    return connection;
}

// Three unsigned numbers are told apart by position alone. The dictionary key is uid, not fileUID,
// so two dependencies may share a file uid as long as their own uids differ.
std::unique_ptr<Dependency> Dependency::create(const std::string& fileName, unsigned int uid, const std::string& type,
                                               unsigned int fileUid, unsigned int versionUid)
{
    auto dependency = std::make_unique<Dependency>();
    assignDetached(dependency->filename, fileName);
    assignDetached(dependency->uid, uid);
    assignDetached(dependency->type, type);
    assignDetached(dependency->fileUID, fileUid);
    assignDetached(dependency->versionUID, versionUid);
    return dependency;
}

std::unique_ptr<FuncGraph> FuncGraph::create()
{
    return std::make_unique<FuncGraph>();
}

// The node refers to its function by identifier text, not by pointer. A null description still
// gives a node, with just the uid set; function and type then keep their defaults.
std::unique_ptr<FuncNode> FuncNode::createForFunction(const std::shared_ptr<const Desc::Function>& description,
                                                      unsigned int uid)
{
    auto node = std::make_unique<FuncNode>();
    assignDetached(node->uid, uid);
    if (description) {
        assignDetached(node->function, utf8(description->identifier));
        assignDetached(node->type, static_cast<unsigned int>(description->outputType));
    }
    return node;
}

std::unique_ptr<Function> Function::create(const QString& identifier, const QString& description)
{
    auto function = std::make_unique<Function>();
    assignDetached(function->m_identifier, utf8(identifier));
    assignDetached(function->type, voidType);
    if (!description.isEmpty())
        assignDetached(function->attributes.description, utf8(description));
    // The body is an empty graph whose ownership passes to the value. It has no nodes and no
    // chosen rootnode yet, so the caller has to fill it before the function can compute anything.
    function->paramValue.assignAlternative(FuncGraph::create());
    return function;
}

std::unique_ptr<FxMapGraph> FxMapGraph::create(const std::string& name, unsigned int uid)
{
    auto graph = std::make_unique<FxMapGraph>();
    assignDetached(graph->name, name);
    assignDetached(graph->uid, uid);
    return graph;
}

std::unique_ptr<FxMapData> FxMapData::create(const std::string& type, unsigned int uid)
{
    auto data = std::make_unique<FxMapData>();
    assignDetached(data->type, type);
    assignDetached(data->uid, uid);
    return data;
}

// The second argument is the number kept in data and the third is the node's own uid; both are
// unsigned int. Nothing checks that a data record with that number exists.
std::unique_ptr<FxMapNode> FxMapNode::create(const std::string& type, unsigned int data, unsigned int uid)
{
    auto node = std::make_unique<FxMapNode>();
    assignDetached(node->type, type);
    assignDetached(node->data, data);
    assignDetached(node->uid, uid);
    return node;
}

std::unique_ptr<Graph> Graph::create(const QString& identifier, const QString& description)
{
    auto graph = std::make_unique<Graph>();
    assignDetached(graph->m_identifier, utf8(identifier));
    if (!description.isEmpty())
        assignDetached(graph->attributes.description, utf8(description));
    // Written explicitly, so that a new graph's root starts enabled without depending on the
    // member's default.
    assignDetached(graph->root.disabled, false);
    return graph;
}

// Unlike Graph::create, this sets the description even when it is empty. Whether the identifier is
// already taken is left to the caller, who can ask GraphOutputNameExist first.
std::unique_ptr<GraphOutput> GraphOutput::create(const QString& identifier, unsigned int uid, unsigned int channels,
                                                 const std::string& description, bool enabled)
{
    auto output = std::make_unique<GraphOutput>();
    assignDetached(output->identifier, utf8(identifier));
    assignDetached(output->uid, uid);
    assignDetached(output->channels, channels);
    assignDetached(output->attributes.description, description);
    // The record stores the opposite of the argument: enabled = true is kept as disabled = false.
    assignDetached(output->disabled, !enabled);
    return output;
}

// The description goes straight into desc, as for packages, while graphs and functions keep theirs
// under attributes. An empty one leaves the member untouched.
std::unique_ptr<Group> Group::create(const QString& identifier, const QString& description)
{
    auto group = std::make_unique<Group>();
    assignDetached(group->m_identifier, utf8(identifier));
    if (!description.isEmpty())
        assignDetached(group->desc, utf8(description));
    return group;
}

std::unique_ptr<GUIObject> GUIObject::create(unsigned int uid, const std::string& guiName, const std::string& type,
                                             const std::string& guiDependency)
{
    auto object = std::make_unique<GUIObject>();
    assignDetached(object->uid, uid);
    assignDetached(object->GUIName, guiName);
    assignDetached(object->type, type);
    assignDetached(object->GUIDependency, guiDependency);
    return object;
}

std::unique_ptr<Package> Package::create(const QString& identifier, const QString& description)
{
    auto package = std::make_unique<Package>();
    assignDetached(package->identifier, utf8(identifier));
    if (!description.isEmpty())
        assignDetached(package->desc, utf8(description));
    return package;
}

// A Dictionary finds inputs by uid, so a repeated identifier raises no warning there;
// ParamInputNameExist is the check for that.
std::unique_ptr<ParamInput> ParamInput::create(const QString& identifier, unsigned int type, bool connectable,
                                               unsigned int uid)
{
    auto input = std::make_unique<ParamInput>();
    assignDetached(input->identifier, utf8(identifier));
    assignDetached(input->type, type);
    assignDetached(input->isConnectable, connectable);
    assignDetached(input->uid, uid);
    return input;
}

// Arrays are keyed by uid, so two of them may share a name without a dictionary warning.
std::unique_ptr<ParamsArray> ParamsArray::create(const std::string& name, unsigned int uid)
{
    auto array = std::make_unique<ParamsArray>();
    assignDetached(array->name, name);
    assignDetached(array->uid, uid);
    return array;
}

std::unique_ptr<ParamsArrayCell> ParamsArrayCell::create(unsigned int uid)
{
    auto cell = std::make_unique<ParamsArrayCell>();
    assignDetached(cell->uid, uid);
    return cell;
}

// The output number doubles as the dictionary key, since root outputs have their own
// DictionaryKeyOf. Two records with the same output in one indexed list count as duplicates, even
// if format or mipmaps differ.
std::unique_ptr<RootOutput> RootOutput::create(unsigned int output, unsigned int format, unsigned int mipmaps,
                                               const std::string& userTag, bool enabled)
{
    auto root = std::make_unique<RootOutput>();
    assignDetached(root->output, output);
    assignDetached(root->format, format);
    assignDetached(root->mipmaps, mipmaps);
    assignDetached(root->usertag, userTag);
    assignDetached(root->disabled, !enabled);
    return root;
}

} // namespace Tev::VGRData::Content

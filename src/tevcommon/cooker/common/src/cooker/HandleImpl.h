// The working state of one cook and its stages: load the pushed packages into
// intermediate structures, resolve them into the merged root graph, and lay
// out the binary assembly in the block buffer. Lives for one cook on the
// thread that cooks; nothing in it is locked.
#pragma once

#include "cooker/blocks/AsmBuffer.h"
#include "cooker/Context.h"
#include "cooker/describe/ExternalFile.h"
#include "cooker/load/InputBridges.h"
#include "cooker/IntermStructs.h"
#include "cooker/load/OutList.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace Tev::Data {
class BaseObject;
class ContainerUnionBase;
template <class T>
class ContainerList;
} // namespace Tev::Data

namespace Tev::VGRData::Content {
class CompFilter;
class CompNode;
class FxMapGraph;
class ParamsArray;
class FuncGraph;
class Function;
class Graph;
class GraphOutput;
class Package;
class PackagesList;
class Parameter;
class ParamInput;
class Preset;
class PresetInput;
class Resource;
} // namespace Tev::VGRData::Content

namespace Tev::Cooker::Detail {

class BackEnd;

struct InputInfo {
    std::string identifier;
    uint32_t uid = 0;
    QString graphUrl;
    uint16_t valueType = 0;
};

// The value type code a cook reports for an input's IO type.
uint16_t valueTypeOfIoType(uint32_t ioType);
// A node key not yet in `table` (any key when null): the time in seconds
// plus a process-wide counter.
uint32_t freshUid(const NodeTable* table);
// The uid of the next assembly written; the counter of freshUid makes two
// assemblies of the same second differ.
uint32_t nextAssemblyUid();

class HandleImpl {
public:
    using PackagesList = Tev::VGRData::Content::PackagesList;

    explicit HandleImpl(Context& context);
    ~HandleImpl();
    HandleImpl(const HandleImpl&) = delete;
    HandleImpl& operator=(const HandleImpl&) = delete;

    // The back end runs the resolution passes and writes the sections of the
    // assembly; it must outlive the handle.
    void setBackEnd(BackEnd* backEnd) { m_backEnd = backEnd; }

    // ---- Stages ----
    bool load(PackagesList* packages, const OutList& outList, const std::vector<OutputRequest>& requests,
              uint32_t flags);
    bool resolve();
    bool assemble(std::string& assembly, uint32_t& uid);
    // The package description of the resolved root graph, written to `stream`;
    // appends the graph icons and the current package's metadata files to
    // `files` and returns it. A stored value of the wrong kind throws
    // std::bad_variant_access.
    ExternalFiles& writeIODescription(ExternalFiles& files, std::ostream& stream, bool ioOnly, uint32_t assemblyUid);
    uint64_t compressedImageBytes() const { return m_compressedImageBytes; }

    // ---- What a cook produced ----
    bool listInputs(std::vector<InputInfo>& inputs, const QString& graphUrl) const;
    std::vector<uint32_t> outputUids() const;
    void nodeUidPaths(std::vector<std::vector<uint32_t>>& paths) const;
    // Appends the files that the main package's metadata names, then
    // "metadata.json"; nothing when the package has no metadata.
    void addMetadataEntries(ExternalFiles& files);

    // ---- Front end ----
    bool importPackage(PackagesList* urlContext, Tev::VGRData::Content::Package* package, uint32_t flags);
    // Loads the package and picks its colour and grayscale post filters;
    // false (and an error entry) when no graph of it qualifies.
    bool importPostFilter(PackagesList* urlContext, Tev::VGRData::Content::Package* package, int flag);
    // Loads and finalises the graph once per URL; false when its content failed.
    bool loadGraph(Tev::Data::BaseObject* urlContext, Tev::VGRData::Content::Graph* source);
    bool loadGraphContent(const GraphSPtr& graph, Tev::Data::BaseObject* urlContext,
                          Tev::VGRData::Content::Graph& source);
    // Gives the instance node its own sub-graph, loaded and finalised.
    void loadInstance(Tev::Data::BaseObject* urlContext, Tev::VGRData::Content::CompNode& content,
                      CompNodeStruct& instance);
    CompNodePtr createCompNode(Tev::Data::BaseObject* urlContext, Tev::VGRData::Content::CompNode& content,
                               GraphStruct& graph);
    // Inlines the instances and resolves the connections of a loaded graph.
    void finaliseCompositing(const GraphSPtr& graph);
    bool inlineInstance(const GraphSPtr& graph, CompNodeStruct& instance, NodeTable& table);
    bool resolveConnection(InputConnection& connection, const NodeTable& table);
    // A filter node whose output is its input: a warp for images, a value
    // processor for values.
    CompNodePtr createIdentityNode(GraphStruct* graph, uint32_t valueType);
    // The identity node standing for the input bridge, fed by it.
    CompNodePtr replaceByIdentityNode(CompNodeStruct& bridge);
    // Puts the post filters behind the image outputs of a cooked graph.
    void placePostFilters(const GraphSPtr& graph);

    bool importGraphInput(Tev::Data::BaseObject* urlContext, Tev::VGRData::Content::ParamInput& content,
                          ParamInputStruct& target);
    void importGraphOutput(Tev::VGRData::Content::GraphOutput& content, GraphStruct& graph);
    bool importPreset(Tev::VGRData::Content::Preset& content, GraphStruct& graph);
    bool importPresetInput(Tev::VGRData::Content::PresetInput& content, PresetStruct& preset);

    void importParameters(Tev::Data::BaseObject* urlContext,
                          const Tev::Data::ContainerList<Tev::VGRData::Content::Parameter>& parameters,
                          const Tev::VGRData::Desc::ParametersSet* set, bool useCommon, IntermStruct* owner,
                          ParamMap& out);
    // Null when the value cannot be used.
    ParamPtr importParameter(Tev::Data::BaseObject* urlContext, Tev::VGRData::Content::Parameter& parameter,
                             IntermStruct* owner, const Tev::VGRData::Desc::Parameter* desc);

    // Parameters, gradient keys, curves and FX-maps of a known filter.
    void loadFilterDetails(Tev::Data::BaseObject* urlContext, Tev::VGRData::Content::CompFilter& filter,
                           CompNodeStruct& node);
    GradientPtr importGradient(Tev::Data::BaseObject* urlContext, Tev::VGRData::Content::CompFilter& filter,
                               CompNodeStruct& node);
    CurvePtr loadCurves(Tev::Data::BaseObject* urlContext, Tev::VGRData::Content::CompFilter& filter,
                        CompNodeStruct& node);
    void importFxMapGraph(Tev::Data::BaseObject* urlContext, Tev::VGRData::Content::FxMapGraph& content,
                          CompNodeStruct& node);

    // One structure per resource URL; null when the resource is refused.
    ResourceSPtr loadResource(Tev::VGRData::Content::Resource* resource);

    // Fills kind and value from a content value holder; true when the kind is
    // set afterwards. `owner` names the graph in error messages.
    bool resolveParamValue(Tev::Data::BaseObject* urlContext, const Tev::Data::ContainerUnionBase& holder,
                           uint32_t& kind, ParamValue& value, const IntermStruct* owner,
                           const Tev::VGRData::Desc::Parameter* desc);
    bool resolveParamValue(Tev::Data::BaseObject* urlContext, const Tev::Data::ContainerUnionBase& holder,
                           ParamStruct& target, const Tev::VGRData::Desc::Parameter* desc);
    // A constant that is not a URL; 0 (and a debug error) when no class matches.
    static uint32_t convertConstant(const Tev::Data::ContainerUnionBase& holder, ParamValue& value);

    // The intermediate form of a function graph whose "pkg://" URLs resolve
    // against `urlContext`; empty when the graph has no usable root.
    FuncGraphSPtr importFuncGraph(Tev::Data::BaseObject* urlContext, Tev::VGRData::Content::FuncGraph& graph,
                                  IntermStruct* owner);
    // The shared structure of a package function, imported once per handle.
    std::shared_ptr<FunctionStruct> importFunction(Tev::VGRData::Content::Function& function);
    const std::map<QString, std::shared_ptr<FunctionStruct>>& functionsByUrl() const { return m_functionsByUrl; }
    const GraphSPtr& colorPostFilter() const { return m_colorPostFilter; }
    const GraphSPtr& grayscalePostFilter() const { return m_grayscalePostFilter; }

    Context& context() const { return m_context; }
    Errors& errors() const { return m_context.errors(); }
    const std::vector<GraphSPtr>& loadedGraphs() const { return m_loadedGraphs; }
    // The package of the last package entry loaded; null before a load.
    Tev::VGRData::Content::Package* currentPackage() const { return m_currentPackage.get(); }
    GraphStruct* rootGraph() const { return m_rootGraph.get(); }
    void setRootGraph(std::unique_ptr<GraphStruct> graph);
    const std::map<QString, ResourceSPtr>& resources() const { return m_resources; }
    BridgeScopeStack& bridgeScopes() { return m_bridgeScopes; }
    AsmBuffer& assemblyBuffer() { return m_assembly; }
    std::vector<uint32_t>& usedInputUids() { return m_usedInputUids; }
    uint32_t assemblyFlags = 0;
    void addCompressedImageBytes(uint64_t bytes) { m_compressedImageBytes += bytes; }

private:
    void pushError(int32_t level, int32_t category, const QString& message, Tev::Data::BaseObject* object);
    GraphSPtr findLoadedGraph(const QString& url) const;
    bool isAllowedFile(const QString& path) const;
    // The checked file of the resource a metadata URL names; empty otherwise.
    QString metadataSourcePath(Tev::Data::BaseObject* context, const std::string& url) const;

    Context& m_context;
    BackEnd* m_backEnd = nullptr;
    std::vector<OutputRequest> m_requests;
    // The packages of the current cook, whose folders bound the files it reads.
    PackagesList* m_packages = nullptr;
    Tev::Data::SecuredPtr<Tev::VGRData::Content::Package> m_currentPackage;
    std::vector<GraphSPtr> m_loadedGraphs;
    GraphSPtr m_colorPostFilter;
    GraphSPtr m_grayscalePostFilter;
    std::unique_ptr<GraphStruct> m_rootGraph;
    std::vector<uint32_t> m_usedInputUids;
    std::map<QString, std::shared_ptr<FunctionStruct>> m_functionsByUrl;
    std::map<QString, ResourceSPtr> m_resources;
    AsmBuffer m_assembly;
    uint64_t m_compressedImageBytes = 0;
    BridgeScopeStack m_bridgeScopes;
};

// The next structure out along owner links; null for a class with no owner
// link known here.
const IntermStruct* ownerOf(const IntermStruct* structure);

// The nearest structure of class T holding `structure`, itself included,
// following owner links; null when the chain leaves the known classes or ends.
template <class T>
T* findOwner(const IntermStruct* structure)
{
    for (const IntermStruct* current = structure; current != nullptr; current = ownerOf(current)) {
        if (const auto* found = dynamic_cast<const T*>(current))
            return const_cast<T*>(found);
    }
    return nullptr;
}

// The graph a structure belongs to, following owner links; null when the
// chain leaves the known classes or ends.
GraphStruct* findOwnerGraph(const IntermStruct* structure);
// The parameter whose function graph holds the structure.
ParamStruct* findOwnerParam(const IntermStruct* structure);

// Typed reads of a node's parameters: the default when the name is absent or
// of another kind.
float floatParam(const ParamMap& parameters, Text name, float fallback);
std::array<float, 2> float2Param(const ParamMap& parameters, Text name, const std::array<float, 2>& fallback);
std::array<float, 4> float4Param(const ParamMap& parameters, Text name, const std::array<float, 4>& fallback);
bool boolParam(const ParamMap& parameters, Text name, bool fallback);

} // namespace Tev::Cooker::Detail

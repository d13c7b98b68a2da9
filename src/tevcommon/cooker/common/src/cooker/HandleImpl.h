// The working state of one cook and its stages: load the pushed packages into
// intermediate structures, resolve them into the merged root graph, and lay
// out the binary assembly in the block buffer. Lives for one cook on the
// thread that cooks; nothing in it is locked.
#pragma once

#include "cooker/AsmBuffer.h"
#include "cooker/Context.h"
#include "cooker/InputBridges.h"
#include "cooker/IntermStructs.h"
#include "cooker/OutList.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Tev::Data {
class BaseObject;
class ContainerUnionBase;
} // namespace Tev::Data

namespace Tev::VGRData::Content {
class CompFilter;
class CompNode;
class FxMapGraph;
class ParamsArray;
class FuncGraph;
class Function;
class Graph;
class Package;
class PackagesList;
class Parameter;
class ParamInput;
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
    uint64_t compressedImageBytes() const { return m_compressedImageBytes; }

    // ---- What a cook produced ----
    bool listInputs(std::vector<InputInfo>& inputs, const QString& graphUrl) const;
    std::vector<uint32_t> outputUids() const;
    void nodeUidPaths(std::vector<std::vector<uint32_t>>& paths) const;

    // ---- Front end ----
    bool importPackage(PackagesList* urlContext, Tev::VGRData::Content::Package* package, uint32_t flags);
    bool importPostFilter(PackagesList* urlContext, Tev::VGRData::Content::Package* package, int flag);
    GraphSPtr loadGraph(PackagesList* urlContext, Tev::VGRData::Content::Graph* graph, bool deferImport);
    bool importGraph(const GraphSPtr& graph, PackagesList* urlContext, Tev::VGRData::Content::Graph* source,
                     int flag);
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

    Context& context() const { return m_context; }
    Errors& errors() const { return m_context.errors(); }
    const std::vector<GraphSPtr>& loadedGraphs() const { return m_loadedGraphs; }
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
    void readGraphInterface(GraphStruct& graph, PackagesList* urlContext, Tev::VGRData::Content::Graph& source);
    CompNodePtr importFilterNode(GraphStruct& graph, Tev::VGRData::Content::CompNode& content, bool& ok);
    bool importInstanceNode(GraphStruct& graph, CompNodeStruct& node, PackagesList* urlContext,
                            Tev::VGRData::Content::CompNode& content);
    void importParameters(CompNodeStruct& node, Tev::VGRData::Content::CompNode& content,
                          const std::vector<Tev::VGRData::Content::Parameter*>& parameters, GraphStruct* instanced);
    // Gradient keys, curves and the FX-map of a filter node.
    void importFilterData(CompNodeStruct& node, Tev::VGRData::Content::CompFilter& filter);
    GradientPtr importGradient(CompNodeStruct& node, Tev::VGRData::Content::CompFilter& filter);
    CurvePtr importCurves(CompNodeStruct& node, Tev::VGRData::Content::CompFilter& filter);
    FxMapSPtr importFxMap(CompNodeStruct& node, Tev::VGRData::Content::FxMapGraph& content);
    bool isAllowedFile(const QString& path) const;

    Context& m_context;
    BackEnd* m_backEnd = nullptr;
    std::vector<OutputRequest> m_requests;
    // The packages of the current cook, whose folders bound the files it reads.
    PackagesList* m_packages = nullptr;
    Tev::Data::SecuredPtr<Tev::VGRData::Content::Package> m_currentPackage;
    std::vector<GraphSPtr> m_loadedGraphs;
    std::unique_ptr<GraphStruct> m_rootGraph;
    std::vector<uint32_t> m_usedInputUids;
    std::map<QString, std::shared_ptr<FunctionStruct>> m_functionsByUrl;
    std::map<QString, ResourceSPtr> m_resources;
    // Graphs whose compositing is being imported, outermost first.
    std::vector<const GraphStruct*> m_importing;
    AsmBuffer m_assembly;
    uint64_t m_compressedImageBytes = 0;
    BridgeScopeStack m_bridgeScopes;
};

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

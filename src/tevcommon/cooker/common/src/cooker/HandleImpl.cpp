/*
 * Runs one cook as three stages that share the state of the handle and are called in order: load,
 * resolve, assemble. Loading imports packages and post filters into intermediate graphs; resolving
 * has the back end merge them into the root graph and adds two built-in inputs; assembling lays
 * that graph out as a binary block buffer. The back end writes the sections, while the code here
 * fixes their order and fills in the header last. The listing methods only read the root graph, so
 * they have nothing to report until it exists.
 */
#include "cooker/HandleImpl.h"

#include "cooker/BackEnd.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Package.h"

#include <algorithm>
#include <stdexcept>

namespace Tev::Cooker::Detail {

namespace {

constexpr uint32_t kHeaderSize = 52;
constexpr uint32_t kDescriptorBase = 52;
constexpr uint32_t kMaxTableCount = 65535;

void addStaticInput(GraphStruct& graph, const char* identifier, uint32_t uid, uint32_t ioType, uint32_t valueType,
                    int32_t index, ParamValue value)
{
    // An input that already holds this uid wins, so resolving again neither duplicates nor resets
    // it.
    if (graph.inputs.find(uid) != nullptr)
        return;
    ParamInputPtr input(new ParamInputStruct);
    input->owner = &graph;
    input->uid = uid;
    input->identifier = identifier;
    input->ioType = ioType;
    input->valueType = valueType;
    input->index = index;
    ParamPtr defaultValue(new ParamStruct);
    defaultValue->kind = valueType;
    defaultValue->value = std::move(value);
    input->defaultValue = defaultValue;
    graph.inputs.insert(uid, input);
}

} // namespace

// The codes don't follow the IO types in one run: 4 is a single integer, but its wider forms are 8
// to 10. An unknown IO type gives 0, which listInputs passes on as the value type.
uint16_t valueTypeOfIoType(uint32_t ioType)
{
    switch (ioType) {
    case 0: return TypeFloat1;
    case 1: return TypeFloat2;
    case 2: return TypeFloat3;
    case 3: return TypeFloat4;
    case 4: return TypeInteger1;
    case 5: return TypeGrayscale;
    case 6: return TypeString;
    case 7: return TypeResourcePath;
    case 8: return TypeInteger2;
    case 9: return TypeInteger3;
    case 10: return TypeInteger4;
    case 255: return TypeColor;
    default: return 0;
    }
}

// The context is held by reference, so it must outlive the handle.
HandleImpl::HandleImpl(Context& context) : m_context(context), m_bridgeScopes(context.commonParameters()) {}

HandleImpl::~HandleImpl() = default;

void HandleImpl::pushError(int32_t level, int32_t category, const QString& message, Tev::Data::BaseObject* object)
{
    m_context.errors().addError(Errors::Entry(level, category, message, object));
}

void HandleImpl::setRootGraph(std::unique_ptr<GraphStruct> graph)
{
    m_rootGraph = std::move(graph);
}

// Stops at the first entry that fails and keeps what was loaded up to then; post filters are
// placed only when all entries succeed.
bool HandleImpl::load(PackagesList* packages, const OutList& outList, const std::vector<OutputRequest>& requests,
                      uint32_t)
{
    if (&requests != &m_requests)
        m_requests = requests;
    m_packages = packages;
    for (const auto& entry : outList.entries()) {
        if (entry->kind() == OutList::OutEntry::Package) {
            // Set before the import, so it names the package even if that import fails. Post
            // filter entries leave it alone.
            m_currentPackage = entry->package();
            if (!importPackage(packages, entry->package(), 0))
                return false;
        } else if (entry->kind() == OutList::OutEntry::PostFilter) {
            if (!importPostFilter(packages, entry->package(), 0))
                return false;
        }
    }
    // Post filters go behind outputs whose type is known, which needs the
    // graph finalised; so they are placed once every entry is loaded.
    for (size_t i = 0; i < m_loadedGraphs.size(); ++i)
        placePostFilters(m_loadedGraphs[i]);
    return true;
}

bool HandleImpl::resolve()
{
    if (m_backEnd != nullptr) {
        setRootGraph(m_backEnd->buildRootGraph(*this));
        m_backEnd->runResolutionPasses(*this);
    }
    // Covers a cook with no back end as well as one whose back end built no graph. A root graph
    // set earlier is kept when there is no back end.
    if (!m_rootGraph) {
        m_rootGraph = std::make_unique<GraphStruct>(m_context.commonParameters());
        // listInputs recognises built-in inputs by this URL on their owner graph.
        m_rootGraph->url = QStringLiteral("static");
    }
    addStaticInput(*m_rootGraph, "$time", 0x80000000u, 0, TypeFloat1, 0, 0.0f);
    addStaticInput(*m_rootGraph, "$normalformat", 0x80000001u, 4, TypeInteger1, 1, int32_t(0));
    return true;
}

bool HandleImpl::assemble(std::string& assembly, uint32_t& uid)
{
    if (m_backEnd == nullptr || !m_rootGraph)
        throw std::logic_error("Assembly stage without back end or root graph");
    GraphStruct& root = *m_rootGraph;

    m_compressedImageBytes = 0;
    m_assembly.start(assembly);
    // Reserved first so that it leads the buffer, but filled last, because it holds the total size
    // and a block offset.
    const AsmBlock header = m_assembly.reserveBlock(kHeaderSize);
    const AsmBlock zeroWord = m_assembly.reserveBlock(4);
    std::fill_n(m_assembly.blockData(zeroWord), 4, '\0');

    m_backEnd->writeNodeBlocks(m_assembly, root);
    // Must come before the input section, the input count and the input table, so that all three
    // see the same reduced set of inputs.
    m_backEnd->dropUnusedInputs(root);
    const uint32_t nodeSection = m_backEnd->writeNodeSection(m_assembly, root);
    const uint32_t outputSection = m_backEnd->writeOutputSection(m_assembly, root);
    const uint32_t inputSection = m_backEnd->writeInputSection(m_assembly, root);

    AsmStreamBlock& descriptor = m_assembly.openStreamBlock();
    const uint32_t descriptorId = descriptor.id();
    AsmStream& stream = descriptor.stream();
    // The count field has 16 bits. Without the clamp, 70000 outputs would wrap to 4464; with it,
    // 65535 is written.
    stream.writeUInt16(static_cast<uint16_t>(std::min<size_t>(root.outputs.size(), kMaxTableCount)));
    stream.writeUInt16(static_cast<uint16_t>(std::min<size_t>(root.inputs.size(), kMaxTableCount)));
    m_backEnd->writeOutputTable(stream, root);
    m_backEnd->writeInputTable(stream, root);
    stream.writeUInt32(static_cast<uint32_t>(root.nodes.size()));
    stream.writeReference(nodeSection).writeReference(outputSection).writeReference(inputSection);

    // The total size and block offsets used below are read only after this step.
    m_assembly.finalize(kDescriptorBase);

    const auto totalSize = static_cast<uint32_t>(assembly.size());
    AsmStream headerStream(m_assembly, header);
    uid = m_backEnd->writeHeader(headerStream, totalSize);
    // The rest of the header is a block table of two entries: the data from
    // the zero word on, and the graph descriptor.
    headerStream.pad(4);
    // The block table starts at byte 28. The six words written after this loop take 24 bytes,
    // which ends the header exactly at kHeaderSize, 52.
    while (headerStream.position() < 28)
        headerStream.writeUInt32(0);
    headerStream.writeUInt32(totalSize - 28);
    headerStream.writeUInt32(0x00010002);
    headerStream.writeUInt32(0);
    headerStream.writeUInt32(1);
    // Offsets in the table count from the zero word, not from the start of the assembly: a
    // descriptor at 1052 with the zero word at 52 is stored as 1000.
    headerStream.writeUInt32(m_assembly.blockOffset(descriptorId) - m_assembly.blockOffset(zeroWord.id));
    headerStream.writeUInt32(2);
    return true;
}

// Appends to the list without clearing it. Built-in inputs come first and ignore the URL filter;
// the others follow graph by graph in URL order, sorted by index. An empty filter accepts every
// graph, and a missing root graph still returns true.
bool HandleImpl::listInputs(std::vector<InputInfo>& inputs, const QString& graphUrl) const
{
    if (!m_rootGraph)
        return true;
    std::vector<const ParamInputStruct*> statics;
    std::map<QString, std::vector<const ParamInputStruct*>> groups;
    for (const auto& entry : m_rootGraph->inputs) {
        const ParamInputStruct* input = entry.second.get();
        const QString url = input->owner != nullptr ? input->owner->url : QString();
        if (url == QLatin1String("static"))
            statics.push_back(input);
        else if (graphUrl.isEmpty() || graphUrl == url)
            groups[url].push_back(input);
    }
    auto emit = [&](const ParamInputStruct* input) {
        inputs.push_back({input->identifier != nullptr ? input->identifier : "", input->uid,
                          input->owner != nullptr ? input->owner->url : QString(), valueTypeOfIoType(input->ioType)});
    };
    for (const ParamInputStruct* input : statics)
        emit(input);
    for (auto& group : groups) {
        // The stable sort keeps inputs with equal indices in the order of the root graph's input
        // table.
        std::stable_sort(group.second.begin(), group.second.end(),
                         [](const ParamInputStruct* a, const ParamInputStruct* b) { return a->index < b->index; });
        for (const ParamInputStruct* input : group.second)
            emit(input);
    }
    return true;
}

std::vector<uint32_t> HandleImpl::outputUids() const
{
    std::vector<uint32_t> uids;
    if (m_rootGraph) {
        for (const GraphOutputPtr& output : m_rootGraph->outputs)
            uids.push_back(output->uid);
    }
    return uids;
}

// Gives one path per root node, in node order, so positions match the node list; nodes that aren't
// filters get an empty path. A path runs from the inside out: filter 5 in a graph inlined through
// instance 9, itself in a graph inlined through instance 12, gives 5, 9, 12.
void HandleImpl::nodeUidPaths(std::vector<std::vector<uint32_t>>& paths) const
{
    paths.clear();
    if (!m_rootGraph)
        return;
    for (const CompNodePtr& node : m_rootGraph->nodes) {
        std::vector<uint32_t> path;
        if (node->kind == CompNodeStruct::Filter) {
            path.push_back(node->uid);
            for (const GraphStruct* graph = node->owner; graph != nullptr && graph->inlinedIn;
                 graph = graph->inlinedIn->instance != nullptr ? graph->inlinedIn->instance->owner : nullptr) {
                if (graph->inlinedIn->instance == nullptr)
                    break;
                path.push_back(graph->inlinedIn->instance->uid);
            }
        }
        paths.push_back(std::move(path));
    }
}

} // namespace Tev::Cooker::Detail

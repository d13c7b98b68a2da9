/*
 * Collects translated graphs and the host's wishes about them (selection, formats, derived
 * outputs, connections, fusions) and turns them into one binary. Pushing gives outputs and inputs
 * uids that are unique in the session, and the other calls name things by those uids, so a graph
 * has to be pushed before it can be referred to. These calls check and record; the work is done in
 * link(), which numbers all nodes, adds nodes for derived outputs, orders what the outputs need,
 * assigns value slots, fills in the records and hands the content to writeBinary(). link() leaves
 * the session as it was, so it can be called again after further changes.
 */
#include "linker/LinkSession.h"

#include "linker/BinaryWriter.h"
#include "linker/CacheMapping.h"
#include "linker/ConstantPlacement.h"
#include "linker/LinkerBytes.h"
#include "linker/LinkerFailure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>

namespace SorbexLinker {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
// Input values are placed from this slot on, and the graphs' node value slots follow them.
constexpr unsigned kFirstValueSlot = 16;
constexpr unsigned kMaxLog2ValueSlots = 24;

// An input pushed with one of these uids is given another one, and freshUid() does not hand them
// out, for outputs either.
bool reservedInputUid(uint32_t uid)
{
    return uid == 0 || uid == 0x80000000u || uid == 0x80000001u;
}

// The 2-bit component type of an engine record, where its kind keeps it.
unsigned componentOf(const std::vector<uint8_t>& record)
{
    // Bit 7 is masked off because it is the mipmap flag that link() sets, not part of the kind.
    const unsigned kind = record[0] & 0x7F;
    for (const NodeMappingRow& row : nodeMappingTable())
        if (row.greyKind == kind || row.colourKind == kind)
            return (record[row.componentByte] >> row.componentBit) & 3;
    // A kind that the table does not list counts as component type 0.
    return 0;
}

// Every program a node carries, in its record's fields or in its constant
// blocks.
template <typename Visit>
void forEachProgram(const LinkNode& node, Visit visit)
{
    for (const LinkNode::ProgramField& field : node.programs)
        visit(field.program);
    for (const ConstantBlock& block : node.constants)
        for (const ConstantBlock::ProgramRef& ref : block.programs)
            visit(ref.program);
}

// The graph's node value slots: how many it uses, and for every node the
// nodes that store what its programs read. A value processor stores its
// result into its slots; a reader needs it computed first.
void linkValueSlots(TranslatedAssembly& assembly)
{
    // Filled in a pass of its own, since a reader may stand before its writer in node order. When
    // two nodes store the same slot, emplace() keeps the first one.
    std::map<uint32_t, uint32_t> writer; // slot -> node
    for (uint32_t i = 0; i < assembly.nodes.size(); ++i)
        forEachProgram(assembly.nodes[i], [&](const LinkProgram& program) {
            for (const LinkProgram::SlotUse& use : program.slotUses) {
                // The count is the highest slot touched plus one, by reads as well as stores: a
                // use of two words at slot 6 makes it at least 8.
                assembly.valueSlotCount = std::max(assembly.valueSlotCount, uint32_t(use.slot) + use.words);
                for (uint32_t w = 0; use.store && w < use.words; ++w)
                    writer.emplace(uint32_t(use.slot) + w, i);
            }
        });
    for (uint32_t i = 0; i < assembly.nodes.size(); ++i) {
        LinkNode& node = assembly.nodes[i];
        forEachProgram(node, [&](const LinkProgram& program) {
            for (const LinkProgram::SlotUse& use : program.slotUses)
                for (uint32_t w = 0; !use.store && w < use.words; ++w) {
                    const auto it = writer.find(uint32_t(use.slot) + w);
                    // A node does not depend on itself through its own slots, and a writer is
                    // listed once however many of its slots are read. Slots that no node stores
                    // add no dependency.
                    if (it != writer.end() && it->second != i &&
                        std::find(node.valueInputs.begin(), node.valueInputs.end(), it->second) ==
                            node.valueInputs.end())
                        node.valueInputs.push_back(it->second);
                }
        });
    }
}

// A node made by the link itself, reading other nodes by their link ids.
LinkNode madeNode(std::vector<uint8_t> record, std::vector<uint32_t> inputs, std::vector<size_t> fields)
{
    // `fields[k]` is the byte position in the record where the final index of `inputs[k]` is
    // stored. The inputs are link ids, not indices within a graph, which link() tells by the graph
    // number -1.
    LinkNode node;
    node.record = std::move(record);
    node.inputs = std::move(inputs);
    node.inputFields = std::move(fields);
    return node;
}

} // namespace

// The graph is read from the assembly's own copy of the bytes, not from the caller's buffer.
// Missing bytes with size 0 pass the check here and are left to readAssembly().
std::unique_ptr<TranslatedAssembly> translateAssembly(const uint8_t* bytes, uint64_t size)
{
    auto assembly = std::make_unique<TranslatedAssembly>();
    if (!bytes && size)
        throw LinkerFailure(SORBEX_LINKER_NULL_ARGUMENT, "assembly bytes missing");
    assembly->bytes.assign(bytes, bytes + size);
    assembly->graph = readAssembly(assembly->bytes.data(), assembly->bytes.size());
    const uint32_t count = uint32_t(assembly->graph.nodeOffsets.size());
    assembly->nodes.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        assembly->nodes.push_back(translateNode(assembly->graph, i));
    // Needs the complete node list, since slot readers and writers are matched across all nodes of
    // the graph.
    linkValueSlots(*assembly);
    return assembly;
}

// One past the highest used uid is tried first: {1, 5} gives 6. If that is reserved, as after
// 0x7FFFFFFF, or wraps to 0 after 0xFFFFFFFF, the lowest free uid from 1 up is taken.
uint32_t LinkSession::freshUid(const std::set<uint32_t>& used) const
{
    uint32_t candidate = used.empty() ? 1 : *used.rbegin() + 1;
    if (!reservedInputUid(candidate) && !used.count(candidate))
        return candidate;
    for (candidate = 1; used.count(candidate) || reservedInputUid(candidate); ++candidate) {
    }
    return candidate;
}

// Takes ownership of the assembly and keeps its nodes untouched; re-assigned uids live in the
// lists beside it, which run parallel to the assembly's outputs and inputs.
void LinkSession::push(std::unique_ptr<TranslatedAssembly> assembly, uint32_t graphId, const UidReport& report)
{
    Graph graph;
    graph.id = graphId;
    // Counts the earlier pushes with the same id, so the first instance gets 0 and the second 1.
    // Signatures use it to tell instances apart.
    for (const Graph& pushed : m_graphs)
        graph.pushOrdinal += pushed.id == graphId ? 1 : 0;
    // The reference outlives the move of the pointer below, because the assembly object itself
    // stays where it is.
    const AssemblyGraph& g = assembly->graph;
    // Checked before any member changes, so a refused graph leaves the session as it was.
    if (m_outputUids.size() + g.outputs.size() > 0xFFFF || m_inputUids.size() + g.inputs.size() > 0xFFFF)
        throw LinkerFailure(SORBEX_LINKER_TOO_LARGE, "too many outputs or inputs pushed");
    graph.assembly = std::move(assembly);
    // Re-assign first, report after: a graph is either pushed whole or not at all.
    std::vector<std::array<uint32_t, 3>> reports;
    // A new uid avoids the graph's own uids as well as the pushed ones.
    std::set<uint32_t> outputsTaken = m_outputUids, inputsTaken = m_inputUids;
    // With uids 1 and 2 pushed and a graph bringing 2 and 3, its 2 becomes 4 and its 3 stays.
    // Without the graph's own uids in the set, 2 would become 3 and push the real 3 aside too.
    for (const AssemblyOutput& output : g.outputs)
        outputsTaken.insert(output.uid);
    for (const AssemblyInput& input : g.inputs)
        inputsTaken.insert(input.uid);
    for (const AssemblyOutput& output : g.outputs) {
        uint32_t uid = output.uid;
        // The session's set grows with every output handled, so a uid that occurs twice in the
        // same graph is re-assigned as well. For outputs, 0 is the one uid refused outright.
        if (uid == 0 || m_outputUids.count(uid)) {
            uid = freshUid(outputsTaken);
            outputsTaken.insert(uid);
            reports.push_back({SORBEX_LINKER_UID_OUTPUT, output.uid, uid});
        }
        m_outputUids.insert(uid);
        graph.outputUids.push_back(uid);
    }
    for (const AssemblyInput& input : g.inputs) {
        uint32_t uid = input.uid;
        // Unlike outputs, inputs also give up the two reserved uids with the top bit set.
        if (reservedInputUid(uid) || m_inputUids.count(uid)) {
            uid = freshUid(inputsTaken);
            inputsTaken.insert(uid);
            reports.push_back({SORBEX_LINKER_UID_INPUT, input.uid, uid});
        }
        m_inputUids.insert(uid);
        graph.inputUids.push_back(uid);
    }
    m_graphs.push_back(std::move(graph));
    // The callback is optional and receives the kind, the old uid and the new one. The graph is
    // already part of the session when it runs.
    if (report)
        for (const auto& r : reports)
            report(r[0], r[1], r[2]);
}

// The uid sets have to go together with the graphs, or later pushes would be re-assigned around
// uids that nobody holds. Push ordinals start from 0 again, as they are counted from the graphs
// present.
void LinkSession::reset()
{
    m_graphs.clear();
    m_outputUids.clear();
    m_inputUids.clear();
    m_selectAll = false;
    m_selected.clear();
    m_overrides.clear();
    m_derived.clear();
    m_connections.clear();
    m_fusions.clear();
}

// Uids selected one by one stay recorded and count again once selectOutput() turns this flag off.
void LinkSession::selectAll()
{
    m_selectAll = true;
}

// Searches the pushed graphs first, then the derived outputs. A derived output is reported with
// graph -1 and its index in m_derived, so callers must test the graph before using it as an index.
// `ref` is left alone when nothing is found.
bool LinkSession::findOutput(uint32_t uid, OutputRef& ref) const
{
    for (size_t g = 0; g < m_graphs.size(); ++g)
        for (size_t i = 0; i < m_graphs[g].outputUids.size(); ++i)
            if (m_graphs[g].outputUids[i] == uid) {
                ref.graph = int(g);
                ref.index = i;
                return true;
            }
    for (size_t d = 0; d < m_derived.size(); ++d)
        if (m_derived[d].uid == uid) {
            ref.graph = -1;
            ref.index = d;
            return true;
        }
    return false;
}

// Looks at the session's uids, not those of the assembly. Fused and connected inputs are still
// found, although link() gives them no value of their own.
bool LinkSession::findInput(uint32_t uid, size_t& graph, size_t& index) const
{
    for (size_t g = 0; g < m_graphs.size(); ++g)
        for (size_t i = 0; i < m_graphs[g].inputUids.size(); ++i)
            if (m_graphs[g].inputUids[i] == uid) {
                graph = g;
                index = i;
                return true;
            }
    return false;
}

// Follows upper to lower inputs until one is not fused any further: after fuse(1, 2) and fuse(2,
// 3), uid 3 resolves to 1. A uid without a fusion comes back unchanged. The step count bounds the
// loop by the number of fusions.
uint32_t LinkSession::resolveInput(uint32_t uid) const
{
    for (size_t steps = 0; steps <= m_fusions.size(); ++steps) {
        const auto it = m_fusions.find(uid);
        if (it == m_fusions.end())
            return uid;
        uid = it->second;
    }
    return uid; // fuse() refuses cycles, so this is not reached
}

// Selecting a single output ends "select all". Derived outputs are accepted here too, though
// link() includes them whether selected or not.
void LinkSession::selectOutput(uint32_t uid)
{
    OutputRef ref;
    if (!findOutput(uid, ref))
        throw LinkerFailure(SORBEX_LINKER_NOT_FOUND, "no output " + std::to_string(uid));
    m_selectAll = false;
    m_selected.insert(uid);
}

// A value of -1 keeps what the output has. A second call for the same uid replaces both values,
// and link() applies them after a derived output's own format, so this setting wins.
void LinkSession::setOutputFormat(uint32_t uid, int32_t format, int32_t mipmaps)
{
    OutputRef ref;
    if (!findOutput(uid, ref))
        throw LinkerFailure(SORBEX_LINKER_NOT_FOUND, "no output " + std::to_string(uid));
    if (format < -1 || format > 255 || mipmaps < -1 || mipmaps > 15)
        throw LinkerFailure(SORBEX_LINKER_BAD_RECORD, "output format out of range");
    m_overrides[uid] = {format, mipmaps};
}

// Checks everything link() will rely on, since link() looks up the sources of a derived output
// without testing the result again.
uint32_t LinkSession::createOutput(uint32_t uid, const SorbexLinkerOutputFormat& format)
{
    OutputRef ref;
    // Deriving from a derived output is refused, so a source is always a node of a pushed graph.
    if (!findOutput(uid, ref) || ref.graph < 0)
        throw LinkerFailure(SORBEX_LINKER_NOT_FOUND, "no output " + std::to_string(uid) + " to derive from");
    const AssemblyOutput& source = m_graphs[size_t(ref.graph)].assembly->graph.outputs[ref.index];
    if (format.format < -1 || format.format > 255 || format.mipmaps < -1 || format.mipmaps > 15 ||
        format.remapped > 1)
        throw LinkerFailure(SORBEX_LINKER_BAD_RECORD, "output format record out of range");
    if (format.remapped) {
        // Bit 0x20000 of the format word marks a value output, which has no channels to shuffle.
        if (source.formatWord & 0x20000)
            throw LinkerFailure(SORBEX_LINKER_UNSUPPORTED, "channels of a value output");
        for (const SorbexLinkerOutputChannel& channel : format.channels) {
            OutputRef from;
            // The bounds end up as floats in a levels record, so infinities and NaN are kept out
            // here.
            if (channel.sourceChannel > 3 || !std::isfinite(channel.low) || !std::isfinite(channel.high))
                throw LinkerFailure(SORBEX_LINKER_BAD_RECORD, "output channel out of range");
            // A source uid of 0 means that the channel has no source and is filled from its low
            // bound alone.
            if (channel.sourceUid != 0 &&
                (!findOutput(channel.sourceUid, from) || from.graph < 0 ||
                 (m_graphs[size_t(from.graph)].assembly->graph.outputs[from.index].formatWord & 0x20000)))
                throw LinkerFailure(SORBEX_LINKER_NOT_FOUND,
                                    "no image output " + std::to_string(channel.sourceUid) + " for a channel");
        }
    }
    if (m_outputUids.size() >= 0xFFFF)
        throw LinkerFailure(SORBEX_LINKER_TOO_LARGE, "too many outputs");
    Derived derived;
    derived.uid = freshUid(m_outputUids);
    derived.from = uid;
    derived.format = format;
    m_outputUids.insert(derived.uid);
    m_derived.push_back(derived);
    return derived.uid;
}

// The connection is kept by input uid, so connecting the same input again replaces its source.
// Cycles are not looked for here; link() finds them when it follows the connections or orders the
// nodes.
void LinkSession::connect(uint32_t inputUid, uint32_t outputUid)
{
    size_t g = 0, i = 0;
    OutputRef ref;
    if (!findInput(inputUid, g, i) || !findOutput(outputUid, ref) || ref.graph < 0)
        throw LinkerFailure(SORBEX_LINKER_NOT_FOUND, "connection of unknown uids");
    // Kind 5 is the image kind; the output side is an image when its value bit is clear.
    const bool imageInput = m_graphs[g].assembly->graph.inputs[i].kind == 5;
    const bool imageOutput =
        !(m_graphs[size_t(ref.graph)].assembly->graph.outputs[ref.index].formatWord & 0x20000);
    if (!imageInput || !imageOutput)
        throw LinkerFailure(SORBEX_LINKER_UNSUPPORTED, "only image outputs feed image inputs");
    m_connections[inputUid] = outputUid;
}

// The upper input gets no slot or input record of its own; nodes that read it are given the lower
// one's through resolveInput(). That is why both must be of the same kind. Fusing an upper input
// again replaces its earlier fusion.
void LinkSession::fuse(uint32_t lowerUid, uint32_t upperUid)
{
    size_t lg = 0, li = 0, ug = 0, ui = 0;
    if (!findInput(lowerUid, lg, li) || !findInput(upperUid, ug, ui))
        throw LinkerFailure(SORBEX_LINKER_NOT_FOUND, "fusion of unknown inputs");
    if (m_graphs[lg].assembly->graph.inputs[li].kind != m_graphs[ug].assembly->graph.inputs[ui].kind)
        throw LinkerFailure(SORBEX_LINKER_BAD_RECORD, "fusion of inputs of different kinds");
    if (resolveInput(lowerUid) == upperUid)
        throw LinkerFailure(SORBEX_LINKER_BAD_RECORD, "fusion would make a cycle");
    m_fusions[upperUid] = lowerUid;
}

// Works in stages that build on each other: link ids, connections, derived nodes, node order,
// input slots, records, signature, outputs. The signature is filled only when the caller passes
// one.
std::vector<uint8_t> LinkSession::link(uint32_t platform, LinkSignature* signature) const
{
    // Every node of every graph gets a link id; derived outputs add theirs.
    std::deque<LinkNode> made;
    // Holds pointers to nodes in the assemblies and in `made`. The latter is a deque because its
    // elements stay in place when more are appended.
    std::vector<const LinkNode*> nodes;
    std::vector<int> graphOf;
    // The link id of each graph's first node: graphs of 3 and 2 nodes give 0 and 3, so node 1 of
    // the second graph has id 4.
    std::vector<uint32_t> base;
    for (size_t g = 0; g < m_graphs.size(); ++g) {
        base.push_back(uint32_t(nodes.size()));
        for (const LinkNode& node : m_graphs[g].assembly->nodes) {
            nodes.push_back(&node);
            graphOf.push_back(int(g));
        }
    }
    // Turns a uid as cooked into the session's uid, then into the one it is fused into. The binary
    // search needs the assembly's inputs in ascending uid order, and the position found also
    // indexes the parallel list of session uids.
    auto localInput = [&](size_t g, uint32_t uid) -> uint32_t {
        const auto& inputs = m_graphs[g].assembly->graph.inputs;
        const auto it = std::lower_bound(inputs.begin(), inputs.end(), uid,
                                         [](const AssemblyInput& in, uint32_t u) { return in.uid < u; });
        if (it == inputs.end() || it->uid != uid)
            throw LinkerFailure(SORBEX_LINKER_BAD_ASSEMBLY,
                                "a node reads input " + std::to_string(uid) + ", which its graph lacks",
                                m_graphs[g].id);
        return resolveInput(m_graphs[g].inputUids[size_t(it - inputs.begin())]);
    };
    // Valid for outputs of pushed graphs only; a derived output has no graph to index with.
    auto producer = [&](const OutputRef& ref) {
        return base[size_t(ref.graph)] + m_graphs[size_t(ref.graph)].assembly->graph.outputs[ref.index].node;
    };

    // Image inputs fed by outputs: their nodes forward to the producer.
    std::vector<uint32_t> forward(nodes.size(), kNone);
    for (uint32_t id = 0; id < nodes.size(); ++id) {
        if (!nodes[id]->showsInput)
            continue;
        // The lookup uses the uid after fusion, so connecting the lower input also feeds the image
        // nodes of inputs fused into it.
        const auto it = m_connections.find(localInput(size_t(graphOf[id]), nodes[id]->inputUid));
        OutputRef ref;
        if (it != m_connections.end() && findOutput(it->second, ref))
            forward[id] = producer(ref);
    }
    // A producer may itself be a connected image node, so the chain is followed to its end. More
    // steps than there are entries can only mean a loop.
    auto follow = [&](uint32_t id) {
        for (size_t steps = 0; id < forward.size() && forward[id] != kNone; ++steps) {
            if (steps > forward.size())
                throw LinkerFailure(SORBEX_LINKER_UNSUPPORTED, "connections form a cycle");
            id = forward[id];
        }
        return id;
    };

    // Derived outputs: channel shuffles of their sources, then their levels.
    std::vector<uint32_t> derivedNode(m_derived.size());
    // The lists indexed by link id must grow together. Graph -1 marks a node that belongs to no
    // pushed graph and whose inputs are link ids already.
    auto addNode = [&](LinkNode node) {
        made.push_back(std::move(node));
        nodes.push_back(&made.back());
        graphOf.push_back(-1);
        forward.push_back(kNone);
        return uint32_t(nodes.size() - 1);
    };
    for (size_t d = 0; d < m_derived.size(); ++d) {
        const Derived& derived = m_derived[d];
        OutputRef from;
        findOutput(derived.from, from);
        const uint32_t first = follow(producer(from));
        // Without a channel shuffle the derived output shares its source's node; just the format
        // differs, and that is applied when the outputs are written.
        if (!derived.format.remapped) {
            derivedNode[d] = first;
            continue;
        }
        // The made nodes take their size byte and component type from the source's record.
        const std::vector<uint8_t>& model = nodes[first]->record;
        const uint8_t size = model.size() > 1 ? model[1] : 0;
        const uint8_t component = uint8_t(model.empty() ? 0 : componentOf(model));
        std::vector<uint32_t> sources;
        uint32_t channelNode[4];
        for (unsigned k = 0; k < 4; ++k) {
            const uint32_t uid = derived.format.channels[k].sourceUid;
            uint32_t node = kNone;
            if (uid != 0) {
                OutputRef ref;
                findOutput(uid, ref);
                node = follow(producer(ref));
            }
            if (node == kNone) {
                // No source: a transparent black node, so levels map it to "low".
                std::vector<uint8_t> record = {13, size, uint8_t(1 | component << 3), 0};
                for (int i = 0; i < 4; ++i)
                    appendU32(record, 0);
                node = addNode(madeNode(record, {}, {}));
            }
            // Channels that share a node share one entry in `sources`, so the chain below meets
            // each source once.
            channelNode[k] = node;
            if (std::find(sources.begin(), sources.end(), node) == sources.end())
                sources.push_back(node);
        }
        // Channel k of the chain's result is channel k once its source was met.
        uint32_t current = sources[0];
        bool placed[4] = {false, false, false, false};
        // Each shuffle merges one more source into the result so far: three sources take two
        // shuffles. A single source still takes one, with the same node as both inputs, so that
        // its channels can be reordered.
        for (size_t s = 0; s < std::max<size_t>(sources.size(), 2) - 1; ++s) {
            const uint32_t other = sources.size() > 1 ? sources[s + 1] : sources[0];
            std::vector<uint8_t> record = {7, size, uint8_t(component << 2), 0, 0, 0, 0, 0};
            for (unsigned k = 0; k < 4; ++k) {
                // Selectors 0 to 3 pick from the first input, 4 to 7 from the second. Take sources
                // A, B, A, C with source channels 0, 1, 2, 3: the first shuffle reads A and B with
                // 0, 5, 2, 0, the second reads that result and C with 0, 1, 2, 7. The last 0 of
                // the first round is a filler until C is met.
                const unsigned channel = derived.format.channels[k].sourceChannel;
                uint8_t selector = uint8_t(k);
                if (s == 0 && channelNode[k] == sources[0]) {
                    selector = uint8_t(channel);
                    placed[k] = true;
                } else if (!placed[k] && channelNode[k] == other) {
                    selector = uint8_t(4 + channel);
                    placed[k] = true;
                } else if (s == 0 && !placed[k]) {
                    selector = 0;
                }
                record[4 + k] = selector;
            }
            appendU32(record, 0);
            appendU32(record, 0);
            // The two words just appended sit at bytes 8 and 12 and receive the input indices
            // later.
            current = addNode(madeNode(record, {current, other}, {8, 12}));
        }
        bool levelled = false;
        // Bounds of 0 and 1 on all four channels change nothing, and the levels node is then left
        // out.
        for (const SorbexLinkerOutputChannel& c : derived.format.channels)
            levelled = levelled || c.low != 0.0f || c.high != 1.0f;
        if (levelled) {
            // Inline values for all five rows; input range 0..1, linear mid.
            std::vector<uint8_t> record = {31, size, uint8_t(component << 2), uint8_t(1 << 5 | 1 << 3 | 1 << 1 | 1)};
            appendU32(record, 0);
            const float rows[3] = {0.0f, 1.0f, 0.5f};
            for (float v : rows)
                for (int k = 0; k < 4; ++k)
                    appendU32(record, floatBits(v));
            // The low row must come before the high row; a channel without a source enters as 0
            // and so leaves as its low bound.
            for (int k = 0; k < 4; ++k)
                appendU32(record, floatBits(derived.format.channels[k].low));
            for (int k = 0; k < 4; ++k)
                appendU32(record, floatBits(derived.format.channels[k].high));
            current = addNode(madeNode(record, {current}, {4}));
        }
        derivedNode[d] = current;
    }

    // The outputs to link.
    struct Selected {
        uint32_t uid;
        uint32_t node;
        // For a derived output this describes the source output, whose type and format serve as
        // the starting point; `derived` is null for outputs of the graphs themselves.
        const AssemblyOutput* desc;
        const Derived* derived;
    };
    std::vector<Selected> selected;
    for (size_t g = 0; g < m_graphs.size(); ++g)
        for (size_t i = 0; i < m_graphs[g].outputUids.size(); ++i) {
            const uint32_t uid = m_graphs[g].outputUids[i];
            if (m_selectAll || m_selected.count(uid))
                selected.push_back({uid, follow(producer({int(g), i})), &m_graphs[g].assembly->graph.outputs[i],
                                    nullptr});
        }
    // Derived outputs are linked whatever the selection says, so creating one is enough to get it
    // into the binary.
    for (size_t d = 0; d < m_derived.size(); ++d) {
        OutputRef from;
        findOutput(m_derived[d].from, from);
        selected.push_back({m_derived[d].uid, derivedNode[d],
                            &m_graphs[size_t(from.graph)].assembly->graph.outputs[from.index], &m_derived[d]});
    }
    if (selected.empty())
        throw LinkerFailure(SORBEX_LINKER_NOTHING_TO_LINK, "no output selected");

    // The nodes the outputs need, dependencies first (iterative depth-first
    // walk: a graph may be deep).
    // Record inputs first, then the value-slot writers.
    auto dependencyCount = [&](uint32_t id) { return nodes[id]->inputs.size() + nodes[id]->valueInputs.size(); };
    // Index k runs over the record inputs first and the value-slot writers after them. A graph's
    // node names its inputs by index within the graph, so the graph's base is added; a made node's
    // are used directly. Both pass through the connections, so replaced image nodes are not
    // reached.
    auto inputOf = [&](uint32_t id, size_t k) {
        const LinkNode& node = *nodes[id];
        const uint32_t local = k < node.inputs.size() ? node.inputs[k] : node.valueInputs[k - node.inputs.size()];
        return graphOf[id] >= 0 ? follow(base[size_t(graphOf[id])] + local) : follow(local);
    };
    std::vector<uint8_t> state(nodes.size(), 0); // 0 unseen, 1 open, 2 placed
    std::vector<uint32_t> order;
    // Maps a link id to the node's index in the binary; nodes that no linked output needs keep
    // kNone.
    std::vector<uint32_t> finalIndex(nodes.size(), kNone);
    for (const Selected& s : selected) {
        std::vector<std::pair<uint32_t, size_t>> stack;
        if (state[s.node] == 0) {
            state[s.node] = 1;
            stack.push_back({s.node, 0});
        }
        while (!stack.empty()) {
            // Both names refer into the top stack entry, which a push_back() may move. They are
            // therefore not used after a push; the loop starts over instead.
            auto& [id, next] = stack.back();
            const LinkNode& node = *nodes[id];
            // A node the linker cannot link is one of a pushed graph's (the
            // nodes a link makes always link): the failure names that graph.
            if (!node.supported)
                throw LinkerFailure(node.failureCode, node.failure, m_graphs[size_t(graphOf[id])].id);
            if (next < dependencyCount(id)) {
                const uint32_t input = inputOf(id, next++);
                // An open input is still on the stack, so the node being visited is needed by its
                // own input. Within one graph the failure names that graph; a loop that closes
                // between graphs is reported without an id.
                if (state[input] == 1 && graphOf[id] >= 0 && graphOf[id] == graphOf[input])
                    throw LinkerFailure(SORBEX_LINKER_BAD_ASSEMBLY, "nodes read each other in a cycle",
                                        m_graphs[size_t(graphOf[id])].id);
                if (state[input] == 1)
                    throw LinkerFailure(SORBEX_LINKER_BAD_ASSEMBLY, "nodes read each other in a cycle");
                if (state[input] == 0) {
                    state[input] = 1;
                    stack.push_back({input, 0});
                }
                continue;
            }
            // A node is placed after all its inputs, so an input's index is always lower than its
            // reader's: if C reads B and B reads A, they get 2, 1 and 0. A node needed by several
            // outputs is placed once.
            state[id] = 2;
            finalIndex[id] = uint32_t(order.size());
            order.push_back(id);
            stack.pop_back();
        }
    }

    // Inputs: every input of every graph, less fused and connected ones.
    struct InputEntry {
        uint8_t kind;
        const std::vector<uint32_t>* defaults;
        // A set, so a node that reads the input in several ways is listed once and the indices
        // come out ascending.
        std::set<uint32_t> affected;
        uint16_t slot = 0;
        const Graph* graph = nullptr;
        uint32_t ownUid = 0;
    };
    // Ordered by uid, which fixes both the order of the value slots and that of the input records.
    std::map<uint32_t, InputEntry> inputs;
    for (size_t g = 0; g < m_graphs.size(); ++g)
        for (size_t i = 0; i < m_graphs[g].inputUids.size(); ++i) {
            const uint32_t uid = m_graphs[g].inputUids[i];
            // A fused input is served by the slot of the lower one and a connected input by the
            // producer's node, so neither takes up a slot.
            if (m_fusions.count(uid) || m_connections.count(uid))
                continue;
            const AssemblyInput& in = m_graphs[g].assembly->graph.inputs[i];
            inputs.emplace(uid, InputEntry{in.kind, &in.defaults, {}, 0, &m_graphs[g], in.uid});
        }
    BinaryContent content;
    content.platform = platform;
    uint32_t words = 0;
    for (auto& [uid, entry] : inputs) {
        // Image and string inputs hold a host pointer, null until the host sets it.
        const bool hostPointer = entry.kind == 5 || entry.kind == 6;
        // The pointer takes two 32-bit words. If a one-word input is followed by an image input,
        // they get slots 16 and 17 and the next input starts at 19.
        const uint32_t count = hostPointer ? 2 : valueKindWords(entry.kind);
        if (kFirstValueSlot + words + count > 0xFFFF)
            throw LinkerFailure(SORBEX_LINKER_TOO_LARGE, "input values");
        entry.slot = uint16_t(kFirstValueSlot + words);
        words += count;
        for (uint32_t k = 0; k < count; ++k)
            content.initialValues.push_back(hostPointer ? 0 : (*entry.defaults)[k]);
    }
    // Each graph's node value slots follow the input values.
    std::vector<uint32_t> slotBase(m_graphs.size(), 0);
    // Instances of the same graph get separate ranges, or their value processors would overwrite
    // each other's results. With 5 words of input values and 8 slots in the first graph, the bases
    // are 21 and 29.
    for (size_t g = 0; g < m_graphs.size(); ++g) {
        slotBase[g] = kFirstValueSlot + words;
        words += m_graphs[g].assembly->valueSlotCount;
        if (kFirstValueSlot + uint64_t(words) > 0xFFFF)
            throw LinkerFailure(SORBEX_LINKER_TOO_LARGE, "node value slots");
    }
    unsigned log2Slots = 0;
    // Finds the smallest power of two that covers the slots with 64 to spare: 100 words plus the
    // first 16 make 116, which needs 2^6 + 64 = 128, while 40 words fit with exponent 0.
    while ((uint64_t(1) << log2Slots) + 64 < kFirstValueSlot + uint64_t(words))
        ++log2Slots;
    if (log2Slots > kMaxLog2ValueSlots)
        throw LinkerFailure(SORBEX_LINKER_TOO_LARGE, "input values");
    content.log2ValueSlots = log2Slots;

    // Node records with their fields filled in; what each node carries
    // besides its record is folded into its signature on the way.
    content.nodes.resize(order.size());
    // Sized once and not resized afterwards, because placeConstants() gets a pointer to an
    // element.
    std::vector<uint64_t> carried(order.size(), 0);
    std::map<std::vector<uint8_t>, uint64_t> sharedConstants;
    for (uint32_t n = 0; n < order.size(); ++n) {
        const uint32_t id = order[n];
        const LinkNode& node = *nodes[id];
        BinaryNode& out = content.nodes[n];
        out.record = node.record;
        for (size_t k = 0; k < dependencyCount(id); ++k) {
            const uint32_t input = finalIndex[inputOf(id, k)];
            out.inputs.push_back(input);
            // Value-slot writers have no word in the record; they appear in the dependency list
            // alone, which is enough to have them computed first.
            if (k < node.inputFields.size())
                storeU32(out.record.data() + node.inputFields[k], input);
        }
        const int g = graphOf[id];
        const uint32_t nodeSlotBase = g >= 0 ? slotBase[size_t(g)] : 0;
        // Needs a graph. Made nodes have neither programs nor inputs or constants, so it is not
        // called for them.
        auto translate = [&](uint32_t uid) { return localInput(size_t(g), uid); };
        for (const LinkNode::ProgramField& field : node.programs) {
            padTo(content.code, 4);
            // The offset is taken after the padding and before the program is appended, so it
            // points at the program's first byte.
            storeU32(out.record.data() + field.position, uint32_t(content.code.size()));
            const std::vector<uint8_t> bytes = relinkProgram(field.program, translate, nodeSlotBase);
            carried[n] = signatureOf(carried[n], bytes.data(), bytes.size());
            content.code.insert(content.code.end(), bytes.begin(), bytes.end());
            for (uint32_t uid : field.program.inputUids) {
                const auto it = inputs.find(translate(uid));
                // An input without an entry is passed over here, whereas the slot fields below
                // must have one.
                if (it != inputs.end())
                    it->second.affected.insert(n);
            }
        }
        // Connected image nodes do not get this far, since the walk went to their producer
        // instead.
        if (node.showsInput) {
            const auto it = inputs.find(translate(node.inputUid));
            if (it == inputs.end())
                throw LinkerFailure(SORBEX_LINKER_BAD_ASSEMBLY, "image node of an input that is not linked");
            it->second.affected.insert(n);
            storeU32(out.record.data() + node.inputSlotField, it->second.slot);
            const uint32_t uid = it->first;
            // The uid stands in for the slot in the signature. The slot is cleared there, as it
            // moves when other inputs are added or removed.
            carried[n] = signatureOf(carried[n], reinterpret_cast<const uint8_t*>(&uid), sizeof uid);
        }
        for (const LinkNode::InputSlotField& field : node.inputSlotFields) {
            const auto it = inputs.find(translate(field.uid));
            if (it == inputs.end())
                throw LinkerFailure(SORBEX_LINKER_BAD_ASSEMBLY, "a node reads input " + std::to_string(field.uid) +
                                                                    ", which is not linked");
            it->second.affected.insert(n);
            storeU32(out.record.data() + field.position, it->second.slot);
            const uint32_t uid = it->first;
            carried[n] = signatureOf(carried[n], reinterpret_cast<const uint8_t*>(&uid), sizeof uid);
        }
        if (node.hasResource) {
            carried[n] = signatureOf(carried[n], node.resource.data(), node.resource.size());
            // The record receives the resource's index in the table, so it has to be read before
            // the resource is appended.
            storeU32(out.record.data() + node.resourceField, uint32_t(content.resources.size()));
            content.resources.push_back(node.resource);
        }
        if (!node.constants.empty()) {
            ConstantLinks links;
            links.translate = translate;
            links.sharedBlocks = &sharedConstants;
            links.carried = &carried[n];
            links.valueSlotBase = nodeSlotBase;
            // Besides giving the slot, this notes node n as a reader, which placeConstants()
            // relies on for programs inside blocks.
            links.slotOf = [&inputs, n](uint32_t uid) -> uint16_t {
                const auto it = inputs.find(uid);
                if (it == inputs.end())
                    throw LinkerFailure(SORBEX_LINKER_BAD_ASSEMBLY, "a node reads input " + std::to_string(uid) +
                                                                        ", which is not linked");
                it->second.affected.insert(n);
                return it->second.slot;
            };
            placeConstants(node.constants, out, content, links);
        }
    }
    // Results sampled through mipmaps need their chain.
    for (uint32_t n = 0; n < order.size(); ++n) {
        const LinkNode& node = *nodes[order[n]];
        for (uint32_t local : node.mipmappedInputs) {
            const int g = graphOf[order[n]];
            const uint32_t input = finalIndex[follow(g >= 0 ? base[size_t(g)] + local : local)];
            // The flag is set on the binary's copy of the record, not on the session's node. It
            // has to be set before the signatures are made, so that a node that gains or loses its
            // chain no longer matches its earlier result.
            content.nodes[input].record[0] |= 0x80;
        }
    }
    if (signature) {
        // The record without the fields a link places (node indices, code,
        // constant-data and resource offsets, value slots), what it carries
        // (programs, constant blocks, resources, input uids), and the
        // signatures of the nodes it reads.
        signature->nodes.assign(order.size(), 0);
        // Going in binary order means that the signatures of a node's inputs are final before they
        // are folded into its own.
        for (uint32_t n = 0; n < order.size(); ++n) {
            const LinkNode& node = *nodes[order[n]];
            std::vector<uint8_t> masked = content.nodes[n].record;
            auto clear = [&masked](size_t at) {
                if (at + 4 <= masked.size())
                    std::memset(masked.data() + at, 0, 4);
            };
            for (size_t at : node.inputFields)
                clear(at);
            for (const LinkNode::ProgramField& field : node.programs)
                clear(field.position);
            // Offsets into the constant data keep what the translator wrote
            // (the place inside the block); the block's own place drops out.
            auto unplaced = [&masked, &node](size_t at) {
                // Copies back the word from before placement, so an unchanged block that merely
                // moved leaves the signature as it was.
                if (at + 4 <= masked.size() && at + 4 <= node.record.size())
                    std::memcpy(masked.data() + at, node.record.data() + at, 4);
            };
            for (const ConstantBlock& block : node.constants) {
                for (size_t at : block.recordFields)
                    unplaced(at);
                for (size_t at : block.recordBinaryFields)
                    unplaced(at);
            }
            if (node.hasResource)
                clear(node.resourceField);
            if (node.showsInput)
                clear(node.inputSlotField);
            for (const LinkNode::InputSlotField& field : node.inputSlotFields)
                clear(field.position);
            uint64_t h = signatureOf(carried[n], masked.data(), masked.size());
            // A graph's node pairs only with a node of the same graph: the
            // same record in another instance of the graph reads that
            // instance's values, under uids re-assigned by the order of the
            // pushes, so equal records may have been computed from others.
            if (const int g = graphOf[order[n]]; g >= 0) {
                const uint32_t owner[2] = {m_graphs[size_t(g)].id, m_graphs[size_t(g)].pushOrdinal};
                h = signatureOf(h, reinterpret_cast<const uint8_t*>(owner), sizeof owner);
            }
            // A change in one node thus alters the signature of everything computed from it, and
            // none of those results is kept.
            for (uint32_t input : content.nodes[n].inputs)
                h = signatureOf(h, reinterpret_cast<const uint8_t*>(&signature->nodes[input]), 8);
            signature->nodes[n] = h;
        }
        signature->inputs.clear();
        for (const auto& [uid, entry] : inputs)
            signature->inputs.push_back({uid, entry.kind, entry.slot,
                                         std::vector<uint32_t>(entry.affected.begin(), entry.affected.end()),
                                         entry.graph->id, entry.graph->pushOrdinal, entry.ownUid});
    }
    // Inputs that no linked node reads are written as well, with an empty list, so the host can
    // still set them.
    for (const auto& [uid, entry] : inputs) {
        BinaryInput in;
        in.uid = uid;
        in.type = entry.kind;
        in.valueSlot = entry.slot;
        in.affected.assign(entry.affected.begin(), entry.affected.end());
        content.inputs.push_back(std::move(in));
    }

    for (const Selected& s : selected) {
        BinaryOutput out;
        out.uid = s.uid;
        out.node = finalIndex[s.node];
        // A value output carries its type in the low four bits and no pixel format. For an image,
        // bit 0x10000 marks the dynamic size and the low 12 bits are taken over.
        if (s.desc->formatWord & 0x20000) {
            out.type = uint8_t(s.desc->formatWord & 0xF);
            out.formatWord = 0;
        } else {
            out.type = 5;
            out.formatWord = uint16_t(s.desc->formatWord & 0x0FFF);
            out.dynamicSize = (s.desc->formatWord & 0x10000) != 0;
        }
        // The format sits above four bits of mipmap levels, and -1 leaves a part alone. Starting
        // from 0x0A3, format 2 gives 0x023 and then one level gives 0x021. Value outputs ignore
        // both settings.
        auto apply = [&out](int32_t format, int32_t mipmaps) {
            if (out.type != 5)
                return;
            if (format >= 0)
                out.formatWord = uint16_t((out.formatWord & 0x00F) | uint32_t(format) << 4);
            if (mipmaps >= 0)
                out.formatWord = uint16_t((out.formatWord & 0xFF0) | uint32_t(mipmaps));
        };
        if (s.derived)
            apply(s.derived->format.format, s.derived->format.mipmaps);
        // Comes after the derived format, so a later part set here replaces it, while a part left
        // at -1 lets it stand.
        const auto it = m_overrides.find(s.uid);
        if (it != m_overrides.end())
            apply(it->second.format, it->second.mipmaps);
        content.outputs.push_back(out);
    }
    // They were gathered in push order with the derived ones last, but the output table is
    // expected in ascending uid order.
    std::sort(content.outputs.begin(), content.outputs.end(),
              [](const BinaryOutput& a, const BinaryOutput& b) { return a.uid < b.uid; });
    return writeBinary(content);
}

} // namespace SorbexLinker

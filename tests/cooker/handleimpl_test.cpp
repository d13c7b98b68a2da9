/*
 * Drives a cook handle through load, resolve, assemble and the input, output and node queries,
 * checking the state left behind after each stage. Most tests build a root graph by hand and pass
 * it to a fake back end, which hands it over during resolve and writes recognisable words during
 * assemble. The assembled bytes are then checked by offset and by parsing them with the real
 * assembly reader. A back end must be set before resolve, and resolve must come before assemble or
 * the queries. Graphs point to their owners with raw pointers, so the tests keep those objects
 * alive longer than the handle.
 */
#include "CookerFixture.h"

#include "cooker/BackEnd.h"
#include "cooker/Handle.h"
#include "vgrdatacontrol/reading/CookedAssembly.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Tev::Cooker::Detail {
namespace {

using Tev::Cooker::Test::CookerFixture;

// Copies four bytes in host byte order, so the offset needs no alignment. There is no bounds
// check: the caller keeps at + 4 within the string.
uint32_t wordAt(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// Writes each root node as a marker word, and the sections and tables in the
// shape the cooked assembly reader expects.
class RecordingBackEnd : public BackEnd {
public:
    explicit RecordingBackEnd(std::unique_ptr<GraphStruct> root) : m_root(std::move(root)) {}

    // Gives up ownership, so one back end can serve a single resolve; a second call would return
    // null. The graph's address doesn't change in the move, which keeps the owner pointers set by
    // rootGraph() valid.
    std::unique_ptr<GraphStruct> buildRootGraph(HandleImpl&) override { return std::move(m_root); }
    void runResolutionPasses(HandleImpl&) override { ++passes; }

    void writeNodeBlocks(AsmBuffer& buffer, GraphStruct& graph) override
    {
        // Ids from an earlier assemble would refer to blocks of another run, so the list starts
        // again each time.
        nodeBlocks.clear();
        for (const CompNodePtr& node : graph.nodes) {
            AsmStreamBlock& block = buffer.openStreamBlock();
            // The key goes into the low bits, so each block shows which node it came from: key 100
            // gives 0xC0DE0064.
            block.stream().writeUInt32(0xC0DE0000u + node->key);
            nodeBlocks.push_back(block.id());
        }
    }
    void dropUnusedInputs(GraphStruct& graph) override
    {
        // Zero means that nothing is dropped, so uid 0 can't be used as the input to remove.
        if (dropInput != 0)
            graph.inputs.erase(dropInput);
    }
    uint32_t writeNodeSection(AsmBuffer& buffer, GraphStruct&) override
    {
        AsmStreamBlock& block = buffer.openStreamBlock();
        // Depends on writeNodeBlocks having run first on the same buffer, since it refers to the
        // blocks by the ids saved there. The references follow node order, which the reader test
        // checks.
        for (uint32_t id : nodeBlocks)
            block.stream().writeReference(id);
        return block.id();
    }
    uint32_t writeOutputSection(AsmBuffer& buffer, GraphStruct& graph) override
    {
        AsmStreamBlock& block = buffer.openStreamBlock();
        // Two words per output. The reader test finds the second one, the uid, as the value of an
        // input binding.
        for (const GraphOutputPtr& output : graph.outputs)
            block.stream().writeUInt32((1u << 17) | 3).writeUInt32(output->uid);
        return block.id();
    }
    // Opens a block but writes nothing into it, so the section has an id that can be referenced
    // and a length of zero.
    uint32_t writeInputSection(AsmBuffer& buffer, GraphStruct&) override { return buffer.openStreamBlock().id(); }
    void writeOutputTable(AsmStream& descriptor, GraphStruct& graph) override
    {
        for (const GraphOutputPtr& output : graph.outputs)
            descriptor.writeUInt32(output->uid);
    }
    void writeInputTable(AsmStream& descriptor, GraphStruct& graph) override
    {
        // Two words per input, against one per output in the table above. The mask keeps the low
        // four bits of the io type, so 255 would be written as 15.
        for (const auto& entry : graph.inputs)
            descriptor.writeUInt32(entry.second->ioType & 0xF).writeUInt32(entry.first);
    }
    // Writes 4 + 4 * 4 + 2 * 4 = 28 bytes, which is why the tests look for the first word after
    // the header at offset 28. The returned value is the uid that assemble passes to its caller,
    // and it matches the one written in the header.
    uint32_t writeHeader(AsmStream& header, uint32_t totalSize) override
    {
        header.writeBytes("VGAM", 4);
        header.writeUInt32(0x00060000).writeUInt32(518219559).writeUInt32(0xFEED).writeUInt32(totalSize);
        header.writeUInt32(28).writeUInt32(0);
        return 0xFEED;
    }

    int passes = 0;
    uint32_t dropInput = 0;
    std::vector<uint32_t> nodeBlocks;

private:
    std::unique_ptr<GraphStruct> m_root;
};

// Google Test builds a new fixture object for each test, so the context and its error list start
// fresh every time. Tests that count errors rely on this.
class HandleStages : public ::testing::Test, protected CookerFixture {
protected:
    // A root graph of `nodes` filter nodes, one output and one input.
    std::unique_ptr<GraphStruct> rootGraph(uint32_t nodes, uint32_t outputs = 1)
    {
        // Node keys count up from 100 and output uids from 500, so a value found in the output can
        // be traced back to its position. The single input is stored under its own uid, 7.
        auto root = std::make_unique<GraphStruct>(context.commonParameters());
        root->url = QStringLiteral("static");
        for (uint32_t i = 0; i < nodes; ++i) {
            CompNodePtr node(new CompNodeStruct(context.commonParameters()));
            node->key = 100 + i;
            node->owner = root.get();
            root->nodes.push_back(node);
        }
        for (uint32_t i = 0; i < outputs; ++i) {
            GraphOutputPtr output(new GraphOutputStruct);
            output->uid = 500 + i;
            output->owner = root.get();
            root->outputs.push_back(output);
        }
        ParamInputPtr input(new ParamInputStruct);
        input->uid = 7;
        input->identifier = "tint";
        input->owner = root.get();
        root->inputs.insert(7, input);
        return root;
    }
};

TEST_F(HandleStages, LoadImportsEveryGraphOnce)
{
    HandleImpl handle(context);
    ASSERT_TRUE(load(handle));
    ASSERT_EQ(handle.loadedGraphs().size(), 2u);
    for (const GraphSPtr& graph : handle.loadedGraphs())
        EXPECT_EQ(graph->imported, 1) << graph->url.toStdString();
    // graph_b was imported through the instance in graph_a, then skipped.
    EXPECT_EQ(handle.loadedGraphs()[1]->nodes.size(), 1u);
    EXPECT_EQ(handle.loadedGraphs()[1]->outputNodes.size(), 1u);
}

TEST_F(HandleStages, EachHandleStartsFromEmptyContainers)
{
    Handle first(context);
    // An empty list is a successful load, and the same handle can be loaded again afterwards.
    ASSERT_TRUE(first.load(packages(), OutList(), {}, 0));
    OutList outList;
    outList.addPackage(package);
    ASSERT_TRUE(first.load(packages(), outList, {}, 0));
    EXPECT_EQ(first.impl().loadedGraphs().size(), 2u);

    Handle second(context);
    EXPECT_NE(&second.impl(), &first.impl());
    EXPECT_TRUE(second.impl().loadedGraphs().empty());
    EXPECT_TRUE(second.impl().resources().empty());
    EXPECT_EQ(second.impl().rootGraph(), nullptr);
}

TEST_F(HandleStages, AFailingEntryStopsTheLoad)
{
    const auto empty = Tev::VGRData::Content::Package::create(QStringLiteral("Empty"), QString());
    OutList outList;
    // The failing entry has to come first: the empty loadedGraphs() below then shows that the
    // valid package after it was never reached.
    outList.addPostFilter(empty.get());
    outList.addPackage(package);
    HandleImpl handle(context);
    EXPECT_FALSE(handle.load(packages(), outList, {}, 0));
    EXPECT_TRUE(handle.loadedGraphs().empty());
    ASSERT_EQ(context.errors().entries().size(), 1u);
    EXPECT_EQ(context.errors().entries().front().message, QStringLiteral("No post filter graph found"));
    EXPECT_EQ(context.errors().entries().front().level, Errors::Error);
}

TEST_F(HandleStages, ResolutionAddsTheStaticInputsLast)
{
    auto root = rootGraph(0);
    ParamInputPtr existing(new ParamInputStruct);
    // This is the uid that resolution would use for its second static input, so the two collide.
    existing->uid = 0x80000001u;
    existing->identifier = "kept";
    root->inputs.insert(existing->uid, existing);
    RecordingBackEnd backEnd(std::move(root));
    HandleImpl handle(context);
    handle.setBackEnd(&backEnd);
    ASSERT_TRUE(handle.resolve());
    EXPECT_EQ(backEnd.passes, 1);

    const GraphStruct& resolved = *handle.rootGraph();
    ASSERT_EQ(resolved.inputs.size(), 3u);
    // Entries come out in uid order: 7, 0x80000000, 0x80000001. The kept input went in before
    // $time but still follows it.
    EXPECT_EQ(resolved.inputs.at(0).first, 7u);
    const ParamInputStruct& time = *resolved.inputs.at(1).second;
    EXPECT_STREQ(time.identifier, "$time");
    EXPECT_EQ(time.uid, 0x80000000u);
    EXPECT_EQ(time.ioType, 0u);
    EXPECT_EQ(time.valueType, TypeFloat1);
    EXPECT_EQ(time.index, 0);
    EXPECT_EQ(time.owner, &resolved);
    EXPECT_EQ(time.defaultValue->kind, TypeFloat1);
    EXPECT_EQ(std::get<float>(time.defaultValue->value), 0.0f);
    // An input already under that uid is kept.
    EXPECT_STREQ(resolved.inputs.at(2).second->identifier, "kept");

    // With no back end set, resolve still succeeds and makes a root graph that holds just the two
    // static inputs.
    HandleImpl bare(context);
    ASSERT_TRUE(bare.resolve());
    EXPECT_EQ(bare.rootGraph()->url, QStringLiteral("static"));
    ASSERT_EQ(bare.rootGraph()->inputs.size(), 2u);
    EXPECT_STREQ(bare.rootGraph()->inputs.at(1).second->identifier, "$normalformat");
    EXPECT_EQ(bare.rootGraph()->inputs.at(1).second->ioType, 4u);
}

TEST_F(HandleStages, AssemblyReadsBackThroughTheAssemblyReader)
{
    RecordingBackEnd backEnd(rootGraph(3));
    HandleImpl handle(context);
    handle.setBackEnd(&backEnd);
    ASSERT_TRUE(handle.resolve());
    // A nonzero count beforehand makes the zero check after assemble meaningful.
    handle.addCompressedImageBytes(99);

    // Assemble must replace this text. If it appended instead, all the offsets below would be
    // shifted.
    std::string assembly = "left from an earlier cook";
    uint32_t uid = 0;
    ASSERT_TRUE(handle.assemble(assembly, uid));
    EXPECT_EQ(uid, 0xFEEDu);
    EXPECT_EQ(handle.compressedImageBytes(), 0u);

    const auto total = static_cast<uint32_t>(assembly.size());
    EXPECT_EQ(total % 4, 0u);
    EXPECT_EQ(wordAt(assembly, 28), total - 28);
    EXPECT_EQ(wordAt(assembly, 32), 0x00010002u);
    EXPECT_EQ(wordAt(assembly, 40), 1u);
    EXPECT_EQ(wordAt(assembly, 48), 2u);
    EXPECT_EQ(wordAt(assembly, 52), 0u);
    // The descriptor is the last block the stage opened.
    const uint32_t descriptor = handle.assemblyBuffer().blockOffset(handle.assemblyBuffer().blockCount() - 1);
    // Stored offsets count from byte 52 of the assembly, not from its start.
    EXPECT_EQ(wordAt(assembly, 44), descriptor - 52);
    // Outputs fill the low 16 bits and inputs the high 16, giving 0x00030001. The three inputs are
    // uid 7 and the two static ones.
    EXPECT_EQ(wordAt(assembly, descriptor), 1u | (3u << 16)); // one output, three inputs

    Qmx::Asm::Assembly reader;
    ASSERT_TRUE(reader.load(reader.errors(), reinterpret_cast<const uint8_t*>(assembly.data()), assembly.size(), 0))
        << (reader.errors().empty() ? "" : reader.errors().messages().front().text);
    ASSERT_EQ(reader.definitions().size(), 1u);
    const Qmx::Asm::GraphDefinition& definition = reader.definitions()[0]->definition;
    EXPECT_EQ(reader.definitions()[0]->uid, 0xFEEDu);
    ASSERT_EQ(definition.variants.size(), 1u);
    const Qmx::Asm::GraphVariant& variant = definition.variants[0];
    ASSERT_EQ(variant.nodes.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t marker = 0;
        std::memcpy(&marker, variant.nodes[i], 4);
        EXPECT_EQ(marker, 0xC0DE0000u + 100 + i);
        // The reader points into the assembly bytes instead of copying them, so the string must
        // stay alive and unchanged while the definition is in use.
        EXPECT_EQ(variant.nodes[i],
                  reinterpret_cast<const uint8_t*>(assembly.data()) +
                      handle.assemblyBuffer().blockOffset(backEnd.nodeBlocks[i]));
    }
    ASSERT_EQ(variant.inputBindings.size(), 1u);
    EXPECT_EQ(variant.inputBindings[0].value, 500u);
    // The input section stayed empty: referenced as offset 0.
    EXPECT_EQ(variant.extra, reinterpret_cast<const uint8_t*>(assembly.data()) + 52);
}

TEST_F(HandleStages, AssemblyCountsStopAtTheTableLimit)
{
    // 70000 doesn't fit in 16 bits. Unclamped, it would carry into the input count and leave 4464
    // in the low half.
    RecordingBackEnd backEnd(rootGraph(0, 70000));
    // Three inputs exist after resolve, so a count of two shows that counting happens after
    // dropUnusedInputs.
    backEnd.dropInput = 7;
    HandleImpl handle(context);
    handle.setBackEnd(&backEnd);
    ASSERT_TRUE(handle.resolve());
    std::string assembly;
    uint32_t uid = 0;
    ASSERT_TRUE(handle.assemble(assembly, uid));
    const uint32_t descriptor = handle.assemblyBuffer().blockOffset(handle.assemblyBuffer().blockCount() - 1);
    // 65535 outputs; two inputs once the unused one is dropped.
    EXPECT_EQ(wordAt(assembly, descriptor), 65535u | (2u << 16));
}

TEST_F(HandleStages, QueriesListInputsOutputsAndNodePaths)
{
    auto root = rootGraph(0, 2);
    // Kept because root is moved into the back end below, while owners and inlinedIn still need
    // the graph's address.
    GraphStruct* rootPtr = root.get();
    auto graphA = std::make_shared<GraphStruct>(context.commonParameters());
    graphA->url = QStringLiteral("pkg:///a");
    auto graphB = std::make_shared<GraphStruct>(context.commonParameters());
    graphB->url = QStringLiteral("pkg:///b");
    // Uids and indices are deliberately out of step: in graph a, uid 31 has index 0 and uid 30 has
    // index 2, so sorting by uid would give a different list.
    for (auto [graph, uid, index] : {std::tuple{graphB.get(), 20u, 1}, std::tuple{graphA.get(), 30u, 2},
                                     std::tuple{graphA.get(), 31u, 0}}) {
        ParamInputPtr input(new ParamInputStruct);
        input->uid = uid;
        input->identifier = "x";
        input->owner = graph;
        input->index = index;
        input->ioType = 1;
        root->inputs.insert(uid, input);
    }
    root->inputs.erase(7);

    // A filter inlined two levels deep: instance 11 in the root, instance 12 inside.
    CompNodePtr outerInstance(new CompNodeStruct(context.commonParameters()));
    outerInstance->uid = 11;
    outerInstance->owner = rootPtr;
    auto middle = std::make_shared<GraphStruct>(context.commonParameters());
    middle->inlinedIn = GraphStruct::InlinedIn{rootPtr, outerInstance.get()};
    CompNodePtr innerInstance(new CompNodeStruct(context.commonParameters()));
    innerInstance->uid = 12;
    innerInstance->owner = middle.get();
    auto leaf = std::make_shared<GraphStruct>(context.commonParameters());
    leaf->inlinedIn = GraphStruct::InlinedIn{middle.get(), innerInstance.get()};
    CompNodePtr filter(new CompNodeStruct(context.commonParameters()));
    filter->uid = 13;
    filter->owner = leaf.get();
    CompNodePtr bridge(new CompNodeStruct(context.commonParameters()));
    bridge->kind = CompNodeStruct::InputBridge;
    bridge->owner = rootPtr;
    root->nodes = {filter, bridge};

    RecordingBackEnd backEnd(std::move(root));
    HandleImpl handle(context);
    handle.setBackEnd(&backEnd);
    ASSERT_TRUE(handle.resolve());

    std::vector<InputInfo> inputs;
    ASSERT_TRUE(handle.listInputs(inputs, QString()));
    std::vector<std::pair<uint32_t, QString>> seen;
    for (const InputInfo& input : inputs)
        seen.emplace_back(input.uid, input.graphUrl);
    // Static inputs come first, then the others grouped by graph url and ordered by index within
    // each graph.
    const std::vector<std::pair<uint32_t, QString>> expected{
        {0x80000000u, QStringLiteral("static")}, {0x80000001u, QStringLiteral("static")},
        {31, QStringLiteral("pkg:///a")},        {30, QStringLiteral("pkg:///a")},
        {20, QStringLiteral("pkg:///b")}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(inputs[0].valueType, TypeFloat1);
    EXPECT_EQ(inputs[1].valueType, TypeInteger1);
    // The loop above set only the io type, 1, so the reported value type has to be derived from
    // it.
    EXPECT_EQ(inputs[2].valueType, TypeFloat2);
    inputs.clear();
    handle.listInputs(inputs, QStringLiteral("pkg:///b"));
    // Filtering by url keeps the two static inputs, so one match gives three entries.
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[2].uid, 20u);

    EXPECT_EQ(handle.outputUids(), (std::vector<uint32_t>{500, 501}));

    std::vector<std::vector<uint32_t>> paths;
    handle.nodeUidPaths(paths);
    ASSERT_EQ(paths.size(), 2u);
    // The path starts at the node and climbs through inlinedIn: 13 in leaf, 12 in middle, 11 in
    // the root.
    EXPECT_EQ(paths[0], (std::vector<uint32_t>{13, 12, 11}));
    // A bridge node still gets an entry, though an empty one, so paths stay aligned with the
    // root's node list.
    EXPECT_TRUE(paths[1].empty());
}

TEST(IoTypes, MapBackToValueTypes)
{
    // Types 0 to 10 each have a value type, and so does 255. Unmapped ones such as 11 and 254 give
    // 0.
    const std::pair<uint32_t, uint16_t> cases[] = {{0, 256},   {1, 512}, {2, 1024},  {3, 2048},  {4, 16},
                                                   {5, 2},     {6, 16384}, {7, 32768}, {8, 32}, {9, 64},
                                                   {10, 128},  {255, 1},  {11, 0},    {254, 0}};
    for (const auto& [ioType, valueType] : cases)
        EXPECT_EQ(valueTypeOfIoType(ioType), valueType) << ioType;
}

} // namespace
} // namespace Tev::Cooker::Detail

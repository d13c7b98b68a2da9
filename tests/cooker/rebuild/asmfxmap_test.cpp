// FX-map trees read back from hand-written assemblies: numbering, shared
// children, node types and their parameters.
#include "AsmGraphTestSupport.h"

#include "vgrdata/library/ParametersSet.h"

#include <gtest/gtest.h>

namespace Tev::Cooker::Test {
namespace {

using LinkerTest::blockRef;
using LinkerTest::floatWord;
using LinkerTest::word;

const FxMapStruct& fxMapOf(const CompNodeStruct& node)
{
    // The tests expect exactly one tree per FX-map node. A node whose block offset is 0 has none
    // and must not be passed here.
    EXPECT_EQ(node.fxMap.size(), 1u);
    return *node.fxMap.front();
}

using FxLinks = std::vector<std::pair<std::string, const FxMapNodesStruct*>>;

// Sources are returned as addresses, so a test can tell a shared child from an equal copy by
// comparing them with elements of fxNodes.
FxLinks links(const FxMapNodesStruct& node)
{
    FxLinks out;
    for (const FxMapConnection& input : node.inputs)
        out.emplace_back(input.name, input.source);
    return out;
}

std::string setName(const FxMapNodesStruct& node)
{
    return node.desc != nullptr ? node.desc->identifier().toStdString() : std::string("<none>");
}

// The names come in the order of the parameter list, which is kept sorted, so the expected lists
// are written alphabetically.
std::vector<std::string> names(const ParametersBaseStruct& owner)
{
    std::vector<std::string> out;
    for (const auto& entry : owner.parameters)
        out.push_back(entry.first);
    return out;
}

TEST(AsmFxMapImport, SharedChildrenAreOneNodeNumberedInPreOrder)
{
    // The low bits of a block's first word give the node type. For a quadrant, 1 at bit 16
    // announces four child references and 2 a single one used four times.
    const std::vector<std::vector<Item>> blocks{
        {word(1u << 16), blockRef(1), blockRef(2), blockRef(1), blockRef(3)}, // quadrant, four children
        {word(4)},                                                             // leaf
        {word(5 | 1u << 3)},                                                   // leaf, inherited seed
        {word(2u << 16), blockRef(1)},                                         // quadrant, one shared child
    };
    auto rebuilt = rebuildNodes({{word(header(8)), word(0), blockRef(0)}}, {}, blocks);
    const CompNodeStruct& node = rebuilt->node(0);
    const FxMapStruct& fx = fxMapOf(node);
    // Six references, the one from the node record included, lead to four distinct blocks, and a
    // block becomes one node however often it is named.
    ASSERT_EQ(fx.fxNodes.size(), 4u);
    ASSERT_EQ(fx.datas.size(), 4u);
    EXPECT_EQ(fx.root, &fx.fxNodes[0]);
    EXPECT_EQ(fx.node, &node);
    EXPECT_STREQ(fx.name, "");
    // Numbers restart at 0 in this map and are combined with the same constant as the keys of
    // graph nodes. The node and its data share the index k, the uid and the description.
    for (uint32_t k = 0; k < 4; ++k) {
        const FxMapNodesStruct& fxNode = fx.fxNodes[k];
        EXPECT_EQ(uint32_t(fxNode.uid), k ^ 0xFEED0000u);
        EXPECT_EQ(fxNode.owner, &node);
        EXPECT_EQ(fxNode.data, &fx.datas[k]);
        EXPECT_EQ(fx.datas[k].uid, fxNode.uid);
        EXPECT_EQ(fx.datas[k].desc, fxNode.desc);
        EXPECT_EQ(fx.datas[k].owner, &node);
    }
    const FxMapNodesStruct* n = fx.fxNodes.data();
    // Block 1 is met first through output0 and gets number 1; output2 finds it again and points to
    // the same address.
    EXPECT_EQ(links(n[0]), (FxLinks{
                               {"output0", &n[1]}, {"output1", &n[2]}, {"output2", &n[1]}, {"output3", &n[3]}}));
    // The single child reference of block 3 fans out to all four outputs.
    EXPECT_EQ(links(n[3]), (FxLinks{
                               {"output0", &n[1]}, {"output1", &n[1]}, {"output2", &n[1]}, {"output3", &n[1]}}));
    EXPECT_EQ(setName(n[0]), "paramset");
    // The leaf types 4 and 5 share one parameter set; they differ in the type number of the block,
    // not in the set's name.
    EXPECT_EQ(setName(n[1]), "markov2");
    EXPECT_EQ(setName(n[2]), "markov2");

    // A quadrant without parameters reads no block and has no seed.
    EXPECT_EQ(names(fx.datas[0]),
              (std::vector<std::string>{"blendingmode", "imagefiltering", "imagepremul", "randominherited"}));
    EXPECT_EQ(names(fx.datas[1]), (std::vector<std::string>{"randominherited"}));
    EXPECT_EQ(value<int32_t>(fx.datas[1], "randominherited"), 0);
    // The flag comes from bit 3 of the leaf word, set in block 2 and clear in block 1.
    EXPECT_EQ(value<int32_t>(fx.datas[2], "randominherited"), 1);
}

TEST(AsmFxMapImport, NumbersFollowDiscoveryNotOffsets)
{
    // The vector node's block reference makes the second child's block the
    // first one written, below the root and the first child.
    const std::vector<std::vector<Item>> blocks{
        {word(1), blockRef(1), blockRef(2)}, // two-way switch
        {word(4)},
        {word(6)},
    };
    // The order of the two nodes matters: the vector node has to be written first so that block 2
    // is laid out before blocks 0 and 1.
    auto rebuilt = rebuildNodes({{word(header(10)), blockRef(2)}, {word(header(8)), word(0), blockRef(0)}}, {},
                                blocks);
    const CompNodeStruct& vector = rebuilt->node(0);
    const FxMapStruct& fx = fxMapOf(rebuilt->node(1));
    ASSERT_EQ(fx.fxNodes.size(), 3u);
    const auto rootLinks = links(fx.fxNodes[0]);
    ASSERT_EQ(rootLinks.size(), 2u);
    // The walk from the root decides: block 1 is the first child and gets number 1, although block
    // 2 lies at a lower offset.
    EXPECT_EQ(rootLinks[0].second, &fx.fxNodes[1]);
    EXPECT_EQ(rootLinks[1].second, &fx.fxNodes[2]);
    // A switch word without a selector still gets the parameter, with the value false and a
    // boolean kind.
    EXPECT_EQ(value<int32_t>(fx.datas[0], "switch"), 0);
    EXPECT_EQ(param(fx.datas[0], "switch")->kind, uint32_t(TypeBoolean));
    // The vector node keeps the block of the second child: it lies first.
    ASSERT_NE(vector.blob, nullptr);
    // The word read back is that of block 2, which proves the layout this test depends on.
    EXPECT_EQ(Qmx::Asm::readU32(reinterpret_cast<const uint8_t*>(vector.blob)), 6u);
}

TEST(AsmFxMapImport, NodeTypesReadTheirParametersAndChildren)
{
    ProgramText selector;
    selector.constInt(1);
    ProgramText count;
    count.constInt(3);
    // The 5 at bit 8 comes out below as pattern type 7, so built-in patterns are shifted by two.
    // The 1 at bit 6 marks a built-in pattern; block 9 has a 2 there for an image.
    const uint32_t quadrant = 1u << 4 | 1u << 6 | 5u << 8 | 1u << 18 | 1u << 19 | 1u << 25 | 1u << 31;
    // Words after the first appear only when a flag announces them, in a fixed order: seed,
    // selector or count, then children. A child word of 0 means that this output is unused.
    const std::vector<std::vector<Item>> blocks{
        // 0: switch with a constant seed and a function selector; one child.
        {word(1 | 1u << 4 | 2u << 6), word(77), selector.item(), blockRef(5), word(0)},
        // 1: n-way switch with a constant selector and three children.
        {word(2 | 1u << 6 | 3u << 8), word(2), blockRef(5), blockRef(6), blockRef(7)},
        // 2: add node with a constant count and only its second output.
        {word(3 | 5u << 8), blockRef(5)},
        // 3: add node with a function count and both outputs.
        {word(3 | 1u << 6 | 1u << 7), count.item(), blockRef(6), blockRef(7)},
        // 4: quadrant with a built-in pattern and a parameter block.
        {word(quadrant), word(2u << 2 | 1u << 4), blockRef(8)},
        {word(4)},
        {word(4)},
        {word(4)},
        // 8: the quadrant's parameters: seed, opacity (one grey value), size.
        {word(9), floatWord(0.5f), floatWord(2.0f), floatWord(3.0f)},
        // 9: quadrant with an image pattern of input 3.
        {word(2u << 6 | 3u << 8)},
    };
    std::vector<std::vector<Item>> nodes;
    // One graph node per tree under test. Node indices follow this list and not the block numbers:
    // block 9 is rebuilt as node 5.
    for (uint32_t root : {0u, 1u, 2u, 3u, 4u, 9u})
        nodes.push_back({word(header(8)), word(0), blockRef(root)});
    auto rebuilt = rebuildNodes(nodes, {}, blocks);

    const FxMapStruct& twoWay = fxMapOf(rebuilt->node(0));
    const FxMapDatasStruct& twoWayData = twoWay.datas[0];
    // Bit 4 of the block word announces the seed. The add node of block 2 has it clear and gets no
    // randomseed at all.
    EXPECT_EQ(value<int32_t>(twoWayData, "randomseed"), 77);
    EXPECT_EQ(functionOf(twoWayData, "switch").nodes.size(), 1u);
    EXPECT_EQ(param(twoWayData, "switch")->owner, &twoWayData);
    // The second child word is 0 and leaves no connection, not an empty one.
    EXPECT_EQ(links(twoWay.fxNodes[0]).size(), 1u);
    EXPECT_EQ(links(twoWay.fxNodes[0])[0].first, "output0");

    const FxMapStruct& nWay = fxMapOf(rebuilt->node(1));
    EXPECT_EQ(setName(nWay.fxNodes[0]), "markovn");
    // The constant selector is the word after the header; the 3 at bit 8 is the number of children
    // and does not enter the value.
    EXPECT_EQ(value<int32_t>(nWay.datas[0], "switch"), 2);
    const auto nWayLinks = links(nWay.fxNodes[0]);
    ASSERT_EQ(nWayLinks.size(), 3u);
    // The third output is called outputn, not output2 as in a quadrant.
    EXPECT_EQ(nWayLinks[2].first, "outputn");
    EXPECT_EQ(nWayLinks[2].second, &nWay.fxNodes[3]);

    const FxMapStruct& addOne = fxMapOf(rebuilt->node(2));
    EXPECT_EQ(setName(addOne.fxNodes[0]), "addnode");
    // Without the function flag at bit 6 the count is taken from the block word itself: 5 << 8
    // gives 5.
    EXPECT_EQ(value<int32_t>(addOne.datas[0], "numberadded"), 5);
    EXPECT_EQ(param(addOne.datas[0], "randomseed"), nullptr);
    ASSERT_EQ(links(addOne.fxNodes[0]).size(), 1u);
    // The only child word of an add node belongs to its second output, so the connection is named
    // output1 even though it is the first in the list.
    EXPECT_EQ(links(addOne.fxNodes[0])[0].first, "output1");

    const FxMapStruct& addTwo = fxMapOf(rebuilt->node(3));
    EXPECT_EQ(functionOf(addTwo.datas[0], "numberadded").nodes.size(), 1u);
    const auto addLinks = links(addTwo.fxNodes[0]);
    ASSERT_EQ(addLinks.size(), 2u);
    EXPECT_EQ(addLinks[0].first, "output0");
    // The words are stored in reverse: the first one, numbered 1 by the walk, feeds output1 and
    // the second one feeds output0.
    EXPECT_EQ(addLinks[0].second, &addTwo.fxNodes[2]); // the second child word
    EXPECT_EQ(addLinks[1].first, "output1");

    const FxMapStruct& pattern = fxMapOf(rebuilt->node(4));
    const FxMapDatasStruct& patternData = pattern.datas[0];
    EXPECT_EQ(value<int32_t>(patternData, "patterntype"), 7);
    EXPECT_EQ(value<int32_t>(patternData, "blendingmode"), 1);
    EXPECT_EQ(value<int32_t>(patternData, "imagefiltering"), 2);
    EXPECT_EQ(value<int32_t>(patternData, "imagepremul"), 1);
    EXPECT_EQ(value<int32_t>(patternData, "randomseed"), 9);
    // A single opacity value is spread over red, green and blue with alpha 1. Seed, opacity and
    // size are read one after the other from block 8, so a wrong width for one would spoil the
    // next.
    EXPECT_EQ(value<F4>(patternData, "opacity"), (F4{0.5f, 0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(value<F2>(patternData, "patternsize"), (F2{2.0f, 3.0f}));
    EXPECT_EQ(param(patternData, "branchoffset"), nullptr);
    EXPECT_EQ(param(patternData, "imageindex"), nullptr);
    // Bits 16 and 17 of the block word are clear, so this quadrant has no children.
    EXPECT_TRUE(pattern.fxNodes[0].inputs.empty());

    const FxMapDatasStruct& image = fxMapOf(rebuilt->node(5)).datas[0];
    // Images share pattern type 1; which input is meant is told by imageindex, the 3 at bit 8.
    EXPECT_EQ(value<int32_t>(image, "patterntype"), 1);
    EXPECT_EQ(value<int32_t>(image, "imageindex"), 3);
    // Nor is there a parameter block to read, since the flags that would announce its values are
    // clear.
    EXPECT_EQ(param(image, "randomseed"), nullptr);
}

} // namespace
} // namespace Tev::Cooker::Test

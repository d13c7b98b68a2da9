// The rebuilding of a compiled graph from hand-written assemblies: graph
// outputs and their conversions, the common parameters and value encodings of
// node records, and the record layouts of the node kinds.
#include "AsmGraphTestSupport.h"
#include "CookerTestSupport.h"

#include "vgrdata/library/Filter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Tev::Cooker::Test {
namespace {

using LinkerTest::blockRef;
using LinkerTest::data;
using LinkerTest::floatWord;
using LinkerTest::half;
using LinkerTest::word;

std::string filterName(const CompNodeStruct& node)
{
    return node.filter != nullptr ? node.filter->identifier().toStdString() : std::string("<none>");
}

std::vector<uint8_t> u16s(std::initializer_list<uint16_t> values)
{
    std::vector<uint8_t> out;
    for (uint16_t v : values) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    return out;
}

// Low byte first, like the words of an assembly: 0x01020304 becomes 04 03 02 01.
std::vector<uint8_t> u32s(std::initializer_list<uint32_t> values)
{
    std::vector<uint8_t> out;
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    return out;
}

// Goes through the bit pattern and u32s, so floats and words share one byte order.
std::vector<uint8_t> f32s(std::initializer_list<float> values)
{
    std::vector<uint8_t> out;
    for (float v : values) {
        const std::vector<uint8_t> bytes = u32s({floatBits(v)});
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// ---- Graph outputs ----

TEST(AsmGraphImport, OutputsAreWiredWithTheConversionTheirFormatAsksFor)
{
    AssemblyBuilder builder;
    builder.addNode({word(header(12))});                          // 0 grayscale uniform
    builder.addNode({word(header(13))});                          // 1 colour uniform
    builder.addNode({word(header(32)), word(0x777)});             // 2 graph input image
    builder.addNode({word(header(5, 8, 8, 2u << 24)), word(31), word(1)}); // 3 colour transformation, tiling 2
    builder.addNode({word(header(12))});                          // 4 grayscale uniform
    // Each entry is uid, wanted format and source node. Uid 11 wants colour from grayscale node 4,
    // uid 12 grayscale from colour node 1; uid 13 takes an input image, uid 14 a node that fits
    // already.
    Rebuild rebuilt(std::move(builder),
                    {{10, 0, 0}, {11, 1, 4}, {12, 2, 1}, {13, 1, 2}, {14, 1, 3}});
    ASSERT_TRUE(rebuilt.run());
    GraphStruct& graph = *rebuilt.graph;
    ASSERT_EQ(graph.outputNodes.size(), 5u);

    // One row per output, in the order in which the outputs were given to the Rebuild; the loop
    // relies on that to index outputNodes and outputs alike.
    struct Case {
        uint32_t uid;
        uint32_t source;
        const char* conversion; // null: wired straight to the source
        bool gradient;
    };
    const Case cases[] = {
        {10, 0, nullptr, false},
        {11, 4, "gradient", true},
        {12, 1, "grayscaleconversion", false},
        {13, 2, "transformation", false},
        {14, 3, nullptr, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.uid);
        const GraphOutputEntry& entry = graph.outputNodes[i];
        const CompNodeStruct& output = *entry.node;
        EXPECT_EQ(entry.output->uid, c.uid);
        EXPECT_EQ(output.kind, CompNodeStruct::OutputBridge);
        // Output nodes and conversions derive their keys from the same uid with different
        // constants, so they cannot collide: uid 11 gives 0xDEADDEA6 here and 0x4E7E4E75 for its
        // conversion.
        EXPECT_EQ(output.key, c.uid ^ 0xDEADDEADu);
        EXPECT_EQ(output.uid, c.uid);
        // An output node has no value type of its own; the wanted format shows in the conversion
        // in front of it.
        EXPECT_EQ(output.valueType, 0u);
        ASSERT_EQ(output.inputs.size(), 1u);
        EXPECT_STREQ(output.inputs[0].name, "");
        const CompNodeStruct& source = rebuilt.node(c.source);
        if (c.conversion == nullptr) {
            EXPECT_EQ(output.inputs[0].source, &source);
            // Without a conversion there is no node in between, so the remaining checks do not
            // apply.
            continue;
        }
        const CompNodeStruct* conversion = output.inputs[0].source;
        ASSERT_NE(conversion, nullptr);
        EXPECT_EQ(conversion->key, c.uid ^ 0x4E7E4E7Eu);
        EXPECT_EQ(filterName(*conversion), c.conversion);
        EXPECT_EQ(conversion->valueType, rebuilt.graph->outputs[i]->channels);
        ASSERT_EQ(conversion->inputs.size(), 1u);
        EXPECT_STREQ(conversion->inputs[0].name, "input1");
        EXPECT_EQ(conversion->inputs[0].source, &source);
        // The conversion must be in the graph's node list as well, not just reachable through the
        // output. The cast is needed because the list holds handles to non-const nodes.
        EXPECT_NE(std::find(graph.nodes.begin(), graph.nodes.end(), CompNodePtr(const_cast<CompNodeStruct*>(conversion))),
                  graph.nodes.end());
        ASSERT_EQ(bool(conversion->gradient), c.gradient);
        if (c.gradient) {
            // Grayscale becomes colour through a ramp from opaque black to opaque white. The
            // midpoint of -1 stands for none.
            const GradientStruct& gradient = *conversion->gradient;
            EXPECT_EQ(gradient.hasMidpoints, 1);
            ASSERT_EQ(gradient.keys.size(), 2u);
            EXPECT_EQ(gradient.keys[0].position, 0.0f);
            EXPECT_EQ(gradient.keys[0].colour, (F4{0, 0, 0, 1}));
            EXPECT_EQ(gradient.keys[0].midpoint, -1.0f);
            EXPECT_EQ(gradient.keys[1].position, 1.0f);
            EXPECT_EQ(gradient.keys[1].colour, (F4{1, 1, 1, 1}));
        }
    }

    // Defaults go to the node feeding a formatted output, never to one that
    // feeds an output without format, and never over a value it has.
    EXPECT_EQ(param(rebuilt.node(0), "pixelsize"), nullptr);
    EXPECT_EQ(param(rebuilt.node(0), "tiling"), nullptr);
    // The nodes behind the converted outputs. The defaults are marked as relative, which sets them
    // apart from values read out of a record.
    for (uint32_t index : {1u, 2u, 4u}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(value<F2>(rebuilt.node(index), "pixelsize"), (F2{1, 1}));
        EXPECT_EQ(param(rebuilt.node(index), "pixelsize")->relativeTo, 1u);
        EXPECT_EQ(value<int32_t>(rebuilt.node(index), "tiling"), 0);
        EXPECT_EQ(param(rebuilt.node(index), "tiling")->relativeTo, 1u);
    }
    // The 2 at bit 24 of the node's header is an absolute tiling and is kept; the pixel size,
    // which the record lacks, is still filled in.
    EXPECT_EQ(value<int32_t>(rebuilt.node(3), "tiling"), 2);
    EXPECT_EQ(param(rebuilt.node(3), "tiling")->relativeTo, 0u);
    EXPECT_EQ(param(rebuilt.node(3), "pixelsize")->relativeTo, 1u);
}

TEST(AsmGraphImport, NodesKeepListOrderUidsAndReferencesOnlyToBuiltNodes)
{
    // Node 0 names node 1, which is built after it: the input stays unconnected.
    auto rebuilt = rebuildNodes({{word(header(15)), word(1), word(3)},
                                 {word(header(13))},
                                 {word(header(12))},
                                 {word(header(15)), word(1), word(2)}});
    GraphStruct& graph = *rebuilt->graph;
    ASSERT_EQ(graph.nodes.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(graph.nodes[i]->key, i ^ 0xFEED0000u);
        EXPECT_EQ(graph.nodes[i]->owner, &graph);
    }
    EXPECT_EQ(graph.nodes[3]->key, 0xFEED0003u);
    const CompNodeStruct& early = rebuilt->node(0);
    EXPECT_EQ(connectionNames(early), (std::vector<std::string>{"input1", "inputgradient"}));
    // The connection itself is kept with its name; just the source is null.
    EXPECT_EQ(early.inputs[0].source, nullptr);
    EXPECT_EQ(early.inputs[1].source, nullptr); // index 3 is not built yet either
    const CompNodeStruct& late = rebuilt->node(3);
    EXPECT_EQ(late.inputs[0].source, &rebuilt->node(1));
    EXPECT_EQ(late.inputs[1].source, &rebuilt->node(2));
    // A resolved input carries the key of its source next to the pointer, here for index 2.
    EXPECT_EQ(late.inputs[1].sourceKey, 0xFEED0002u);
}

TEST(AsmGraphImport, TheFirstAssemblyGraphOfferingEveryOutputIsTaken)
{
    AssemblyBuilder builder;
    builder.addNode({word(header(13))});
    {
        // The builder is passed as a copy, so the output added for this case does not end up in
        // the second one.
        Rebuild extraOutputs(builder, {{5, 0, 0}});
        // Cleared after construction: the assembly still offers uid 5 while the target graph asks
        // for nothing.
        extraOutputs.graph->outputs.clear(); // a graph without outputs matches any
        EXPECT_TRUE(extraOutputs.run());
        EXPECT_EQ(extraOutputs.graph->nodes.size(), 1u);
        EXPECT_TRUE(extraOutputs.graph->outputNodes.empty());
    }
    Rebuild missing(builder, {{5, 0, 0}});
    GraphOutputPtr absent(new GraphOutputStruct);
    // The assembly offers uid 5 but not 6. One absent output is enough to reject it, and the graph
    // must then be left without nodes.
    absent->uid = 6;
    missing.graph->outputs.push_back(absent);
    EXPECT_FALSE(missing.run());
    EXPECT_TRUE(missing.graph->nodes.empty());
}

// ---- Common parameters and value encodings ----

TEST(AsmGraphImport, CommonParametersFollowTheHeader)
{
    auto rebuilt = rebuildNodes({
        // Uniform 512 x 2048, 16 bits, no pixel size.
        {word(header(12, 9, 11, 1u << 20))},
        // Blur with two skipped words, a constant intensity after them and a
        // pixel size of mode 0.
        {word(header(20, 8, 8, 1u << 17 | 1u << 28)), word(0), word(0xAAAAAAAA), word(0xBBBBBBBB),
         floatWord(0.75f)},
        // Warp with a constant random seed and a constant pixel size.
        {word(header(14, 8, 8, 1u << 22 | 1u << 26 | 3u << 24)), word(0), word(0), word(1234), floatWord(2.0f),
         floatWord(0.5f)},
    });
    const CompNodeStruct& uniform = rebuilt->node(0);
    // Sizes stay exponents of two: 9 and 11 stand for 512 and 2048.
    EXPECT_EQ(value<I2>(uniform, "outputsize"), (I2{9, 11}));
    EXPECT_EQ(value<int32_t>(uniform, "format"), 1);
    EXPECT_EQ(value<int32_t>(uniform, "pixelratio"), 0);
    // A uniform has no input whose sampling would need a pixel size or a tiling, so neither
    // default is added.
    EXPECT_EQ(param(uniform, "pixelsize"), nullptr);
    EXPECT_EQ(param(uniform, "tiling"), nullptr);
    EXPECT_EQ(param(uniform, "randomseed"), nullptr);
    EXPECT_EQ(filterName(uniform), "uniform");
    EXPECT_EQ(uniform.valueType, uint32_t(TypeGrayscale));

    const CompNodeStruct& blur = rebuilt->node(1);
    EXPECT_EQ(filterName(blur), "blur");
    // The two filler words before the float must be skipped; if they were not, 0xAAAAAAAA would be
    // read as the intensity.
    EXPECT_EQ(value<float>(blur, "intensity"), 0.75f);
    // Unlike the uniform, the blur gets the default size of (1, 1) although its record holds none.
    EXPECT_EQ(value<F2>(blur, "pixelsize"), (F2{1.0f, 1.0f}));
    EXPECT_EQ(value<int32_t>(blur, "tiling"), 0);

    const CompNodeStruct& warp = rebuilt->node(2);
    EXPECT_EQ(value<int32_t>(warp, "tiling"), 3);
    // The seed is read before the pixel size; both follow the two input words, in that order.
    EXPECT_EQ(value<int32_t>(warp, "randomseed"), 1234);
    EXPECT_EQ(param(warp, "randomseed")->kind, uint32_t(TypeInteger1));
    // A seed stored in the record is absolute, so it is not marked as relative.
    EXPECT_EQ(param(warp, "randomseed")->relativeTo, 0u);
    EXPECT_NE(param(warp, "randomseed")->desc, nullptr);
    EXPECT_EQ(value<F2>(warp, "pixelsize"), (F2{2.0f, 0.5f}));
}

TEST(AsmGraphImport, ColourParametersFollowTheNodeFormat)
{
    auto rebuilt = rebuildNodes({
        {word(header(12, 8, 8, 1u << 24)), floatWord(0.25f)},
        {word(header(13, 8, 8, 1u << 24)), floatWord(0.1f), floatWord(0.2f), floatWord(0.3f), floatWord(0.4f)},
        {word(header(13, 8, 8, 3u << 24)), word(0x11223344)},
    });
    // A grayscale node stores one float, which is repeated for red, green and blue; alpha is 1.
    EXPECT_EQ(value<F4>(rebuilt->node(0), "outputcolor"),
              (F4{0.25f, 0.25f, 0.25f, 1.0f}));
    EXPECT_EQ(param(rebuilt->node(0), "outputcolor")->kind, uint32_t(TypeFloat4));
    EXPECT_EQ(value<F4>(rebuilt->node(1), "outputcolor"),
              (F4{0.1f, 0.2f, 0.3f, 0.4f}));
    // The packed form stores one byte per channel with red in the highest: 0x11 / 255 is about
    // 0.067.
    EXPECT_EQ(value<F4>(rebuilt->node(2), "outputcolor"),
              (F4{0x11 / 255.0f, 0x22 / 255.0f, 0x33 / 255.0f, 0x44 / 255.0f}));
}

TEST(AsmGraphImport, TypedSettersKeepTheListSortedAndReplaceValues)
{
    Context context;
    CompNodeStruct node(context.commonParameters());
    // The setters are used on a node that has its filter, and the parameter set below comes back
    // with a description.
    node.filter = context.filters().findByType(7).get();
    // The names are set in reverse alphabetical order, so the sorted result below cannot come from
    // plain appending.
    setIntParameter(node, "tiling", 2).relativeTo = 1;
    setFloat2Parameter(node, "pixelsize", {1, 1});
    setStringParameter(node, "alpha", "x");
    // Setting the name again replaces kind and value in the existing entry and resets relativeTo
    // from 1 to 0; a second tiling entry must not appear.
    ParamStruct& again = setBoolParameter(node, "tiling", true);
    EXPECT_EQ(again.relativeTo, 0u);
    EXPECT_EQ(again.kind, uint32_t(TypeBoolean));
    EXPECT_NE(again.desc, nullptr);
    std::vector<std::string> names;
    for (const auto& entry : node.parameters)
        names.push_back(entry.first);
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "pixelsize", "tiling"}));
}

// ---- Node kinds ----

TEST(AsmGraphImport, BlendWordsOpacityAndMasks)
{
    // The 1 at bit 6 selects a rectangle stored as four half words. The other record has a 2
    // there, for a mask in a block of its own.
    const uint32_t w = 14 | 3u << 4 | 1u << 6 | 1u << 8 | 1u << 9 | 2u << 11;
    const uint32_t vectorMask = 0 | 2u << 6;
    auto rebuilt = rebuildNodes(
        {{word(header(13))},
         {word(header(13))},
         {word(header(12))},
         {word(header(3)), word(w), word(0), word(1), word(2), floatWord(0.5f), half(0x4000), half(0x2000),
          half(0x6000), half(0x8000)},
         {word(header(3)), word(vectorMask), word(0), word(1),
          data(u32s({2u << 3 | 1, 0xAA, 0xBB, 3, 1u << 3 | 4, 0x12345678, 0, 0x10, 0xCC}))}});
    const CompNodeStruct& blend = rebuilt->node(3);
    EXPECT_EQ(filterName(blend), "blend");
    EXPECT_EQ(value<int32_t>(blend, "blendingmode"), 11);
    EXPECT_EQ(value<int32_t>(blend, "alphablending"), 1);
    EXPECT_EQ(value<int32_t>(blend, "colorblending"), 2);
    // The opacity connection comes last although its index stands in the record after the two
    // images; it is the grayscale uniform, node 2.
    EXPECT_EQ(connectionNames(blend), (std::vector<std::string>{"destination", "source", "opacity"}));
    EXPECT_EQ(blend.inputs[2].source, &rebuilt->node(2));
    EXPECT_EQ(value<float>(blend, "opacitymult"), 0.5f);
    // Half words are fractions of 0x8000, stored as 0.5, 0.25, 0.75, 1.0. The two in the middle
    // change places in the parameter.
    EXPECT_EQ(value<F4>(blend, "maskrectangle"), (F4{0.5f, 0.75f, 0.25f, 1.0f}));
    EXPECT_EQ(blend.blob, nullptr);

    // The vector mask block is a chain of tagged records up to the first tag
    // whose low bits are 0: 4 + 8, 4, 4 + 8, 4.
    const CompNodeStruct& masked = rebuilt->node(4);
    EXPECT_EQ(param(masked, "opacitymult"), nullptr);
    EXPECT_EQ(param(masked, "maskrectangle"), nullptr);
    ASSERT_NE(masked.blob, nullptr);
    // The zero inside the third record is payload and does not end the chain; 0x10 does, as its
    // low three bits are 0. It is counted too, which makes 12 + 4 + 12 + 4 bytes, and 0xCC stays
    // outside.
    EXPECT_EQ(masked.blobLength, 32u);
    EXPECT_EQ(Qmx::Asm::readU32(reinterpret_cast<const uint8_t*>(masked.blob)), 2u << 3 | 1);
}

TEST(AsmGraphImport, TransformationMipLevelsMatricesAndOffsets)
{
    // A mip level computed by a program; the record announces it with level 30 and places it
    // before the offset's half words.
    ProgramText level;
    level.constInt(4);
    // Mip 30 (function level), matrix mode 5 with exponents -1 and 1, offset
    // mode 3 with exponents 1 and 2, both negated.
    const uint32_t matrixWord = 30 | 5u << 6 | 0x01u << 9 | 0xFFu << 17 | 3u << 25;
    // The low five bits of the first word choose the mip mode: 31 switches it off, 30 reads a
    // function, and 29 is a plain level. Bit 5 turns filtering off.
    auto rebuilt = rebuildNodes({
        {word(header(13))},
        {word(header(5)), word(31 | 1u << 5), word(0)},
        {word(header(5)), word(29), word(0)},
        {word(header(5)), word(matrixWord), word(0), level.item(), half(1), half(2)},
        {word(header(5)), word(3u << 6), word(0), floatWord(2.0f), floatWord(3.0f)},
    });
    const CompNodeStruct& off = rebuilt->node(1);
    EXPECT_EQ(value<int32_t>(off, "mipmapmode"), 0);
    EXPECT_EQ(value<int32_t>(off, "filtering"), 0);
    EXPECT_EQ(param(off, "manualmiplevel"), nullptr);
    // Matrix mode 0 leaves the parameter out; an identity matrix is not written in its place.
    EXPECT_EQ(param(off, "matrix22"), nullptr);

    const CompNodeStruct& manual = rebuilt->node(2);
    EXPECT_EQ(value<int32_t>(manual, "mipmapmode"), 1);
    EXPECT_EQ(value<int32_t>(manual, "filtering"), 1);
    EXPECT_EQ(value<int32_t>(manual, "manualmiplevel"), 29);

    const CompNodeStruct& dynamic = rebuilt->node(3);
    EXPECT_EQ(value<int32_t>(dynamic, "mipmapmode"), 1);
    EXPECT_EQ(functionOf(dynamic, "manualmiplevel").nodes.size(), 1u);
    // The exponent at bit 17, 0xFF or -1, belongs to the first element and the one at bit 9 to the
    // last: 2^-1 negated is -0.5, and 2^1 is 2.
    EXPECT_EQ(value<F4>(dynamic, "matrix22"), (F4{-0.5f, 0.0f, 0.0f, 2.0f}));
    // The pair is stored in reverse order: exponent 2 comes second in the record and gives x = -4,
    // exponent 1 gives y = -2.
    EXPECT_EQ(value<F2>(dynamic, "offset"), (F2{-4.0f, -2.0f}));
    EXPECT_EQ(connectionNames(dynamic), (std::vector<std::string>{"input1"}));

    // Plain floats follow the same reversed order: 2.0 is stored first and becomes the last
    // element.
    EXPECT_EQ(value<F4>(rebuilt->node(4), "matrix22"),
              (F4{3.0f, 0.0f, 0.0f, 2.0f}));
}

TEST(AsmGraphImport, GradientKeysInEveryKeyForm)
{
    // Must exist before the rebuild, because the warning is written while the gradient record is
    // read.
    DebugCapture capture;
    // The first half word is the number of keys. An integer key is a position, then the colour,
    // then the midpoint if the header announces midpoints; a grayscale colour is one half word, a
    // full colour four bytes.
    auto rebuilt = rebuildNodes({
        {word(header(13))},
        // Grayscale, integer keys without midpoints.
        {word(header(0)), word(0), half(2), half(0), data(u16s({0x0000, 0x8000, 0xFFFF, 0xFFFF}))},
        // Grayscale, integer keys with midpoints.
        {word(header(0, 8, 8, 1u << 24)), word(0), half(2), half(0),
         data(u16s({0x0000, 0x0000, 0x8000, 0xFFFF, 0xFFFF, 0x7FFF}))},
        // Colour, float keys without midpoints: the separate-alpha warning.
        {word(header(1, 8, 8, 2u << 24 | 1u << 26)), word(0), half(1), half(0),
         data(f32s({0.5f, 0.1f, 0.2f, 0.3f, 0.4f}))},
        // Colour, integer keys with midpoints.
        {word(header(1, 8, 8, 1u << 24)), word(0), half(1), half(0),
         data({0xFF, 0xFF, 255, 0, 51, 255, 0x00, 0x00})},
    });
    const GradientStruct& grey = *rebuilt->node(1).gradient;
    EXPECT_EQ(grey.hasMidpoints, 0);
    ASSERT_EQ(grey.keys.size(), 2u);
    EXPECT_EQ(grey.keys[0].position, 0.0f);
    // Integers are divided by 65535, so 0x8000 gives 32768 / 65535 and not exactly one half.
    EXPECT_FLOAT_EQ(grey.keys[0].colour[0], 0.50000763f);
    EXPECT_EQ(grey.keys[0].colour[1], grey.keys[0].colour[0]);
    EXPECT_EQ(grey.keys[0].colour[3], 1.0f);
    EXPECT_EQ(grey.keys[1].position, 1.0f);
    EXPECT_EQ(connectionNames(rebuilt->node(1)), (std::vector<std::string>{"input1"}));
    EXPECT_EQ(value<int32_t>(rebuilt->node(1), "addressingrepeat"), 0);

    const GradientStruct& midpoints = *rebuilt->node(2).gradient;
    EXPECT_EQ(midpoints.hasMidpoints, 1);
    ASSERT_EQ(midpoints.keys.size(), 2u);
    // Midpoints are signed: 0x8000 is the lowest value and comes out as -1, for none.
    EXPECT_EQ(midpoints.keys[0].midpoint, -1.0f);
    // The highest signed value, 0x7FFF, maps to 1.
    EXPECT_EQ(midpoints.keys[1].midpoint, 1.0f);

    const GradientStruct& floats = *rebuilt->node(3).gradient;
    ASSERT_EQ(floats.keys.size(), 1u);
    EXPECT_EQ(floats.keys[0].position, 0.5f);
    EXPECT_EQ(floats.keys[0].colour, (F4{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(value<int32_t>(rebuilt->node(3), "addressingrepeat"), 1);

    const GradientStruct& colour = *rebuilt->node(4).gradient;
    ASSERT_EQ(colour.keys.size(), 1u);
    EXPECT_EQ(colour.keys[0].position, 1.0f);
    // One byte per channel, divided by 255: 51 gives 0.2.
    EXPECT_EQ(colour.keys[0].colour, (F4{1.0f, 0.0f, 0.2f, 1.0f}));
    // A stored 0 lies in the middle of the signed range: (0 + 32767) / 65534.
    EXPECT_FLOAT_EQ(colour.keys[0].midpoint, 32767.0f / 65534.0f);

    int warnings = 0;
    for (const DebugLine& line : capture.lines) {
        // The text is compared whole, newline included, and the source file and line are pinned
        // with it.
        if (line.text == "Arrays of separate alpha keys for Gradient nodes are no longer supported\n") {
            ++warnings;
            EXPECT_EQ(line.sourceFile, "cookerdetailasmgraph");
            EXPECT_EQ(line.line, 261);
        }
    }
    // Four gradients are read and just the float one may warn.
    EXPECT_EQ(warnings, 1);
}

TEST(AsmGraphImport, ShuffleGrayscaleConversionAndFxMapPatternInputs)
{
    // The 9 at bit 10 is the number of pattern inputs whose indices follow the block offset, with
    // the background's index after them.
    std::vector<Item> fxmap{word(header(9)), word(9u << 10 | 3), word(0)};
    // The indices alternate between nodes 0 and 1, both built before the FX map.
    for (uint32_t j = 0; j < 9; ++j)
        fxmap.push_back(word(j % 2));
    fxmap.push_back(word(1)); // the background input
    auto rebuilt = rebuildNodes({
        {word(header(13))},
        {word(header(12))},
        {word(header(7)), word(0x00010203), word(0), word(1)},
        {word(header(6, 8, 8, 1u << 28 | 1u << 24)), word(0), floatWord(0.1f), floatWord(0.2f), floatWord(0.3f),
         floatWord(0.4f)},
        fxmap,
    });
    // The shuffle's selectors are four bytes of the record: rebuilt apart.
    auto shuffled = rebuildNodes({{word(header(13))}, {word(header(7)), word(0x04030201), word(0), word(0)}});
    const CompNodeStruct& shuffle = shuffled->node(1);
    EXPECT_EQ(filterName(shuffle), "shuffle");
    // The lowest byte of 0x04030201 selects the red channel and the highest the alpha channel.
    EXPECT_EQ(value<int32_t>(shuffle, "channelred"), 1);
    EXPECT_EQ(value<int32_t>(shuffle, "channelgreen"), 2);
    EXPECT_EQ(value<int32_t>(shuffle, "channelblue"), 3);
    EXPECT_EQ(value<int32_t>(shuffle, "channelalpha"), 4);
    EXPECT_EQ(connectionNames(shuffle), (std::vector<std::string>{"input1", "input2"}));

    const CompNodeStruct& conversion = rebuilt->node(3);
    EXPECT_EQ(filterName(conversion), "grayscaleconversion");
    EXPECT_EQ(value<int32_t>(conversion, "alphamult"), 1);
    EXPECT_EQ(value<F4>(conversion, "channelsweights"),
              (F4{0.1f, 0.2f, 0.3f, 0.4f}));
    // No level is announced in the header, so the parameter is absent and not 0.
    EXPECT_EQ(param(conversion, "mattelevel"), nullptr);

    const CompNodeStruct& fx = rebuilt->node(4);
    EXPECT_EQ(filterName(fx), "fxmaps");
    // The block offset in the record is 0, which means no tree at all.
    EXPECT_TRUE(fx.fxMap.empty());
    const std::vector<std::string> names = connectionNames(fx);
    ASSERT_EQ(names.size(), 10u);
    EXPECT_EQ(names[0], "inputpattern");
    // The first input has the plain name; repeats get a colon and their zero-based number, so the
    // ninth is number 8.
    EXPECT_EQ(names[1], "inputpattern:1");
    EXPECT_EQ(names[7], "inputpattern:7");
    EXPECT_EQ(names[8], "inputpattern:8");
    EXPECT_EQ(names[9], "background");
    EXPECT_EQ(fx.inputs[9].source, &rebuilt->node(1));
    // The background comes from an image here, so no constant colour may be set beside it.
    EXPECT_EQ(param(fx, "background"), nullptr);
}

TEST(AsmGraphImport, UnknownAndColourOnlyKindsBecomeUniformColours)
{
    // Three different kinds, one of them with a further header bit and two with a word after the
    // header; none of this may leak into the result.
    auto rebuilt = rebuildNodes({{word(header(28, 8, 8, 1u << 24)), word(0)},
                                 {word(header(36)), word(0)},
                                 {word(header(200))}});
    for (uint32_t i = 0; i < 3; ++i) {
        const CompNodeStruct& node = rebuilt->node(i);
        EXPECT_EQ(filterName(node), "uniform");
        EXPECT_TRUE(node.inputs.empty());
        std::vector<std::string> names;
        for (const auto& entry : node.parameters)
            names.push_back(entry.first);
        // Nothing but the common parameters: no outputcolor is invented, and the extra word is not
        // taken for an input index.
        EXPECT_EQ(names, (std::vector<std::string>{"format", "outputsize", "pixelratio"}));
    }
}

TEST(AsmGraphImport, BitmapsStandForInputsOrKeepTheirPixelBlocks)
{
    std::vector<uint8_t> pixels(64);
    // Ascending values make a wrong start address visible, where a constant filling would not.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i);
    // Bits 24 and up hold the pixel format. The records share a size of 2^2 by 2^2 pixels, so
    // format 3 needs 4 x 4 x 4 = 64 bytes.
    auto rebuilt = rebuildNodes({
        {word(header(32, 8, 8, 0u << 24)), word(0x1234)},
        {word(header(33, 2, 2, 3u << 24)), data(pixels)},
        {word(header(33, 2, 2, 4u << 24)), data(pixels)},
        {word(header(33, 2, 2, 9u << 24)), data(u32s({3, 0xAABBCC})), data(u32s({1, 0x99}))},
        {word(header(33, 2, 2, 3u << 24)), word(0)},
    });
    const CompNodeStruct& input = rebuilt->node(0);
    // A bitmap that stands for a graph input becomes an input node under the input's uid and is
    // listed in inputNodes; the same node object is in both places.
    EXPECT_EQ(input.kind, CompNodeStruct::InputBridge);
    EXPECT_EQ(input.uid, 0x1234u);
    EXPECT_EQ(input.valueType, 0u);
    EXPECT_EQ(filterName(input), "bitmap");
    ASSERT_EQ(rebuilt->graph->inputNodes.size(), 1u);
    EXPECT_EQ(rebuilt->graph->inputNodes[0].get(), &input);
    EXPECT_NE(param(input, "outputsize"), nullptr);

    const RawDataBitmap& raw = *asmNodeData(rebuilt->node(1))->bitmap;
    EXPECT_EQ(raw.format, 3u);
    EXPECT_EQ(raw.length, 64u);
    ASSERT_NE(raw.block, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(raw.block, raw.block + 64), pixels);

    const RawDataBitmap& unknown = *asmNodeData(rebuilt->node(2))->bitmap;
    EXPECT_EQ(unknown.format, 4u);
    // The format is kept even when no pixel block is taken from the data.
    EXPECT_EQ(unknown.block, nullptr);

    const RawDataBitmap& split = *asmNodeData(rebuilt->node(3))->bitmap;
    // Both blocks begin with a four-byte length that counts as part of them: 4 + 3 = 7 and 4 + 1 =
    // 5.
    EXPECT_EQ(split.length, 7u);
    EXPECT_EQ(split.secondLength, 5u);
    ASSERT_NE(split.secondBlock, nullptr);
    // The first byte after the second block's length word.
    EXPECT_EQ(split.secondBlock[4], 0x99);

    // A data offset of 0 leaves the node without any bitmap data, unlike the unsupported format
    // above, which still has a record.
    EXPECT_EQ(asmNodeData(rebuilt->node(4)), nullptr);
}

TEST(AsmGraphImport, TextNodesReadTheirTextFontAndParameters)
{
    // "H", "é", "€" and one character beyond the basic plane as two units.
    const std::vector<uint8_t> text = u32s({5, 'H', 0xE9, 0x20AC, 0xD83D, 0xDE00});
    // The second word is the payload length, so the block spans 4 + 4 + 4 = 12 bytes.
    const std::vector<uint8_t> font = u32s({0xCAFE, 4, 0x01020304});
    const uint32_t bound = 1u << 1 | 1u << 0 | 1u << 4;     // bound to an input, no font, constant front colour
    const uint32_t constant = 1u << 2 | 3u << 12;            // constant background, function alignment
    ProgramText alignment;
    alignment.constInt(2);
    // The first two records differ only in the uid of the text input: 0x5150 is not among the
    // graph's inputs, 0x4242 is.
    auto rebuilt = rebuildNodes(
        {{word(header(35)), word(bound), word(7), word(0x5150), floatWord(0.1f), floatWord(0.2f), floatWord(0.3f),
          floatWord(0.4f)},
         {word(header(35)), word(bound), word(7), word(0x4242), floatWord(0.1f), floatWord(0.2f), floatWord(0.3f),
          floatWord(0.4f)},
         {word(header(35, 8, 8, 2u << 24)), word(constant), word(9), data(text), data(font), floatWord(0.5f),
          floatWord(0.6f), floatWord(0.7f), floatWord(0.8f), alignment.item()}},
        {{0x4242, "caption", 6}});

    const CompNodeStruct& unbound = rebuilt->node(0);
    // A binding to an unknown input gives no text parameter at all, but the rest of the record is
    // still read, as the font slot and the colour show.
    EXPECT_EQ(param(unbound, "text"), nullptr);
    EXPECT_EQ(asmNodeData(unbound)->fontSlot, 7u);
    EXPECT_EQ(value<F4>(unbound, "frontcolor"), (F4{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(unbound.blob, nullptr);
    EXPECT_EQ(value<int32_t>(unbound, "alignment"), 0);

    // The bound text becomes a function of a single node that reads the input by its name, with a
    // fixed uid instead of the numbered ones of compiled programs.
    const FuncGraphStruct& get = functionOf(rebuilt->node(1), "text");
    ASSERT_EQ(get.nodes.size(), 1u);
    EXPECT_EQ(get.root, &get.nodes[0]);
    EXPECT_EQ(get.nodes[0].uid, 0xBEEFBEEFu);
    EXPECT_EQ(functionName(get.nodes[0]), "get_string");
    EXPECT_EQ(get.nodes[0].type, uint32_t(TypeString));
    EXPECT_EQ(stringData(get.nodes[0]), "caption");
    EXPECT_EQ(param(rebuilt->node(1), "text")->relativeTo, 0u);

    const CompNodeStruct& written = rebuilt->node(2);
    EXPECT_EQ(filterName(written), "text");
    // The units come out as UTF-8: one, two and three bytes, and four for the pair, which must be
    // joined into one character first.
    EXPECT_EQ(value<std::string>(written, "text"), "H\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    ASSERT_NE(written.blob, nullptr);
    // The blob runs from the first font word to the end of the payload, both leading words
    // included.
    EXPECT_EQ(written.blobLength, 12u);
    EXPECT_EQ(value<int32_t>(written, "tiling"), 2);
    EXPECT_EQ(value<F4>(written, "background"), (F4{0.5f, 0.6f, 0.7f, 0.8f}));
    // The alignment program follows the four background floats, so reading it correctly also
    // proves that the colour took four words.
    EXPECT_EQ(functionOf(written, "alignment").nodes.size(), 1u);
}

TEST(AsmGraphImport, FilterKindsReadTheirWordsInputsAndParameters)
{
    // Nodes 0 and 1 are the colour and the grayscale source for the records after them, so their
    // places must not change.
    auto rebuilt = rebuildNodes({
        {word(header(13))},
        {word(header(12))},
        // 2 emboss: skipped pair, intensity and shadow colour constant.
        {word(header(17)), word(1 | 1u << 1 | 1u << 7), word(0), word(1), word(0), word(0), floatWord(2.0f),
         floatWord(0.1f), floatWord(0.2f), floatWord(0.3f), floatWord(0.4f)},
        // 3 levels with clamping off and a constant high input level.
        {word(header(31)), word(1u << 10 | 1u << 2), word(0), floatWord(0.2f), floatWord(0.4f), floatWord(0.6f),
         floatWord(1.0f)},
        // 4 normal with a boolean inverse and an alpha input.
        {word(header(37)), word(1u << 2 | 1u << 4), word(0)},
        // 5 distance with a source and combine.
        {word(header(42)), word(1 | 1u << 1), word(1), word(1)},
        // 6 dynamic gradient.
        {word(header(39, 8, 8, 1u << 24 | 1u << 27)), word(0), word(1)},
        // 7 directional warp, 8 directional blur, 9 motion blur, 10 hsl.
        {word(header(25)), word(1 | 1u << 3), word(0), word(1), word(0), word(0), floatWord(45.0f)},
        {word(header(23)), word(1u << 2), word(0), floatWord(30.0f)},
        {word(header(19)), word(1), word(0), word(1), floatWord(5.0f)},
        {word(header(29, 8, 8, 1u << 26)), word(0), floatWord(0.25f)},
    });
    const CompNodeStruct& emboss = rebuilt->node(2);
    EXPECT_EQ(filterName(emboss), "emboss");
    EXPECT_EQ(connectionNames(emboss), (std::vector<std::string>{"input1", "inputgradient"}));
    // Read after the skipped pair of words; taking one word too few would give 0 here.
    EXPECT_EQ(value<float>(emboss, "intensity"), 2.0f);
    // The record sets no flag for the angle, so the parameter is absent, not 0.
    EXPECT_EQ(param(emboss, "lightangle"), nullptr);
    EXPECT_EQ(value<F4>(emboss, "shadowcolor"), (F4{0.1f, 0.2f, 0.3f, 0.4f}));

    const CompNodeStruct& levels = rebuilt->node(3);
    // The flag in the record has the opposite sense: bit 10 set means that clamping is off.
    EXPECT_EQ(value<int32_t>(levels, "clampinterm"), 0);
    EXPECT_EQ(value<F4>(levels, "levelinhigh"), (F4{0.2f, 0.4f, 0.6f, 1.0f}));
    EXPECT_EQ(param(levels, "levelinlow"), nullptr);

    const CompNodeStruct& normal = rebuilt->node(4);
    EXPECT_EQ(filterName(normal), "normal");
    EXPECT_EQ(value<int32_t>(normal, "inversedy"), 1);
    EXPECT_EQ(value<int32_t>(normal, "input2alpha"), 1);
    EXPECT_EQ(value<F2>(normal, "pixelsize"), (F2{1, 1}));

    const CompNodeStruct& distance = rebuilt->node(5);
    // Both connections lead to node 1. They are told apart by name, and the second is there
    // because the record word announces a source.
    EXPECT_EQ(connectionNames(distance), (std::vector<std::string>{"mask", "source"}));
    EXPECT_EQ(value<int32_t>(distance, "combinedistance"), 1);
    EXPECT_EQ(value<int32_t>(distance, "colorswitch"), 0);

    const CompNodeStruct& dynamic = rebuilt->node(6);
    EXPECT_EQ(filterName(dynamic), "dyngradient");
    EXPECT_EQ(value<int32_t>(dynamic, "uvselector"), 1);
    EXPECT_EQ(value<int32_t>(dynamic, "addressingrepeat"), 1);
    EXPECT_EQ(connectionNames(dynamic), (std::vector<std::string>{"input1", "input2"}));

    EXPECT_EQ(connectionNames(rebuilt->node(7)), (std::vector<std::string>{"input1", "inputintensity"}));
    // The angle, like the intensity of the emboss, stands behind two words that are skipped.
    EXPECT_EQ(value<float>(rebuilt->node(7), "warpangle"), 45.0f);
    EXPECT_EQ(value<float>(rebuilt->node(8), "mblurangle"), 30.0f);
    EXPECT_EQ(value<float>(rebuilt->node(9), "intensity"), 5.0f);
    EXPECT_EQ(filterName(rebuilt->node(10)), "hsl");
    EXPECT_EQ(value<float>(rebuilt->node(10), "saturation"), 0.25f);
}

TEST(AsmGraphImport, ProcessorsAndCurves)
{
    ProgramText perPixel;
    perPixel.constFloat(0.5f);
    // One block holds the key count, two keys of six floats each (point, left handle, right
    // handle) and three trailing words.
    std::vector<uint8_t> curves = u32s({2});
    const std::vector<uint8_t> keys = f32s({0, 0, -0.1f, 0, 0.1f, 0, 1, 1, 0.9f, 1, 1.1f, 1});
    curves.insert(curves.end(), keys.begin(), keys.end());
    // These words follow the last key and must not be read as further keys or lists.
    const std::vector<uint8_t> more = u32s({7, 7, 7});
    curves.insert(curves.end(), more.begin(), more.end());
    auto rebuilt = rebuildNodes({
        {word(header(13))},
        {word(header(41)), word(2), word(0), word(0), perPixel.item()},
        {word(header(40)), word(1u << 17), perPixel.item()},
        {word(header(44, 8, 8, 1u << 24)), word(0), word(0xFFFF), data(curves)},
    });
    const CompNodeStruct& pixel = rebuilt->node(1);
    EXPECT_EQ(filterName(pixel), "pixelprocessor");
    // Two inputs announced by the first record word; as with the FX map, the first name stays
    // bare.
    EXPECT_EQ(connectionNames(pixel), (std::vector<std::string>{"input", "input:1"}));
    EXPECT_EQ(value<int32_t>(pixel, "colorswitch"), 1);
    EXPECT_EQ(functionOf(pixel, "perpixel").nodes.size(), 1u);

    const CompNodeStruct& valueNode = rebuilt->node(2);
    EXPECT_EQ(filterName(valueNode), "valueprocessor");
    // The per-pixel program has another parameter name in a value processor, so the two kinds must
    // not be mixed up.
    EXPECT_EQ(param(valueNode, "perpixel"), nullptr);
    EXPECT_EQ(functionOf(valueNode, "function").nodes.size(), 1u);
    // The type of the program's result, not an image format, becomes the value type of this node.
    EXPECT_EQ(valueNode.valueType, uint32_t(TypeFloat1));
    EXPECT_NE(param(valueNode, "function")->desc, nullptr);

    const CompNodeStruct& curve = rebuilt->node(3);
    EXPECT_EQ(filterName(curve), "curve");
    EXPECT_EQ(value<int32_t>(curve, "addressingrepeat"), 1);
    ASSERT_TRUE(curve.curve);
    EXPECT_EQ(curve.curve->owner, &curve);
    // The count applies to the first list; the other channels stay empty because the record gives
    // no keys for them.
    ASSERT_EQ(curve.curve->curves[0].size(), 2u);
    EXPECT_EQ(curve.curve->curves[0][0].left, (F2{-0.1f, 0.0f}));
    EXPECT_EQ(curve.curve->curves[0][1].right, (F2{1.1f, 1.0f}));
    for (int list = 1; list < CurveStruct::ChannelCount; ++list)
        EXPECT_TRUE(curve.curve->curves[size_t(list)].empty());
}

// ---- Damaged records ----

TEST(AsmGraphImport, ReadsPastTheDataAreaYieldIncompleteNodesNotCrashes)
{
    // Offsets and counts that point far outside the assembly.
    auto rebuilt = rebuildNodes({
        {word(header(13))},
        {word(header(1)), word(0), half(0xFFFF), half(0), word(0xFFFFFF00)},
        {word(header(33, 15, 15, 3u << 24)), word(0xFFFFFFF0)},
        {word(header(35)), word(0), word(0), word(0x7FFFFFF0), word(0xFFFFFFF0)},
        {word(header(45)), word(0), word(0), word(0xFFFFFFF0)},
        {word(header(8)), word(0), word(0xFFFFFFF0)},
        {word(header(3)), word(2u << 6), word(0), word(0), word(0xFFFFFFFC)},
    });
    // 65535 keys are announced, and none is kept when the block lies outside the data.
    EXPECT_TRUE(rebuilt->node(1).gradient->keys.empty());
    // The bitmap record exists with its format and a null block, so code using it must test the
    // block and not just the record.
    EXPECT_EQ(asmNodeData(rebuilt->node(2))->bitmap->block, nullptr);
    // The text parameter is still set, to an empty string, whereas a binding to an unknown input
    // leaves it out.
    EXPECT_EQ(value<std::string>(rebuilt->node(3), "text"), "");
    EXPECT_EQ(rebuilt->node(3).blob, nullptr);
    EXPECT_TRUE(rebuilt->node(4).curve->curves[0].empty());
    // A non-zero offset creates a tree even if nothing can be read there; only offset 0 leaves the
    // list empty.
    ASSERT_EQ(rebuilt->node(5).fxMap.size(), 1u);
    EXPECT_EQ(rebuilt->node(6).blob, nullptr);
}

} // namespace
} // namespace Tev::Cooker::Test

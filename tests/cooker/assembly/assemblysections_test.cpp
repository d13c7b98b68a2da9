/*
 * Checks the words of cooked assembly sections against literal values, along with the helpers that
 * choose codes and read data back. The Sections fixture shares one graph, error list, feature mask
 * and buffer: a test fills the graph, lets AssemblySections write a section into the buffer, and
 * reads single words from it with u32. Writing also changes the graph and the mask, so several
 * tests check those afterwards. The plain tests cover format codes, vector resources, text
 * decoding and the search for a precompiled graph.
 */
#include "cooker/assembly/AssemblySections.h"
#include "cooker/assembly/VectorResource.h"

#include "cooker/HandleImpl.h"
#include "qmx/cooker/errors.h"
#include "vgrdatacontrol/reading/CookedAssembly.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <variant>

namespace Tev::Cooker::Detail {
namespace {

// memcpy allows any byte offset, with no alignment needed. The word is taken in the host's byte
// order and the range is not checked, so `at + 4` has to stay within the string.
uint32_t u32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// Gives the same answer for each node, so a test sets the two fields and knows what the sections
// will be told.
class FixedFormats : public NodeFormatSource {
public:
    int32_t inheritedFormat(CompNodeStruct&) override { return format; }
    bool outputSizeIsDynamic(CompNodeStruct&) override { return dynamicSize; }
    int32_t format = 0;
    bool dynamicSize = false;
};

TEST(AssemblyFormat, VersionFollowsTheHighestFeature)
{
    EXPECT_EQ(assemblyVersion(0), 0x00020000u);
    EXPECT_EQ(assemblyVersion(1), 0x00030000u);
    // The argument is a bit mask whose highest set bit decides: 2 | 1 gives the version of feature
    // 2, and the lower bit changes nothing.
    EXPECT_EQ(assemblyVersion(2 | 1), 0x00040000u);
    EXPECT_EQ(assemblyVersion(4 | 2), 0x00050000u);
    EXPECT_EQ(assemblyVersion(8 | 4), 0x00060000u);
}

TEST(AssemblyFormat, PixelFormatsOfImageOutputs)
{
    // The position in each array is the format number passed in, 0 to 4, and the entry is the
    // pixel format expected for colour or for grey.
    const uint32_t colour[] = {1, 3, 16, 17, 0};
    const uint32_t grey[] = {2, 4, 14, 15, 0};
    for (int f = 0; f < 5; ++f) {
        EXPECT_EQ(outputPixelFormat(f, true), colour[f]);
        EXPECT_EQ(outputPixelFormat(f, false), grey[f]);
    }
    // These pairs continue from the formats above: colour format 3 gives pixel format 17, which
    // becomes engine code 64, the value the descriptor test expects. Several formats share code 0,
    // so the mapping cannot be reversed.
    const std::pair<uint32_t, uint32_t> codes[] = {{1, 0},   {2, 12},  {3, 16},  {4, 28},  {5, 1},   {6, 5},
                                                   {7, 9},   {8, 13},  {9, 17},  {10, 0},  {11, 25}, {12, 21},
                                                   {14, 92}, {15, 76}, {16, 80}, {17, 64}, {18, 0}};
    for (const auto& code : codes)
        EXPECT_EQ(enginePixelFormat(code.first), code.second) << code.first;
    EXPECT_EQ(outputKindCode(TypeBoolean), 4u);
    EXPECT_EQ(outputKindCode(TypeInteger3), 9u);
    EXPECT_EQ(outputKindCode(TypeFloat1), 0u);
    EXPECT_EQ(outputKindCode(TypeFloat4), 3u);
    EXPECT_EQ(inputKindCode(255), 5u);
}

// A root graph with image and value outputs and a few inputs, laid out by the
// sections alone.
class Sections : public ::testing::Test {
protected:
    // The 52 bytes reserved at the front match the 52 handed to finalize in the test that lays out
    // the whole buffer; change both together.
    Sections() : graph(nullptr), sections(errors, formats, features) { buffer.start(bytes); buffer.reserveBlock(52); }

    CompNodeStruct* addNode(uint32_t valueType)
    {
        CompNodePtr node(new CompNodeStruct(nullptr));
        node->valueType = valueType;
        // Taken before the push, so the index equals the node's position in the graph: 0 for the
        // first node.
        node->asmIndex = int32_t(graph.nodes.size());
        graph.nodes.push_back(node);
        return node.get();
    }
    GraphOutputPtr addOutput(CompNodeStruct* node, uint32_t uid)
    {
        GraphOutputPtr output(new GraphOutputStruct);
        output->uid = uid;
        graph.outputs.push_back(output);
        graph.outputNodes.push_back({CompNodePtr(node), -1, output});
        return output;
    }
    // The value is stored without a check against `valueType`, which lets a test build a
    // mismatched default. Passing std::nullopt leaves the input without a default.
    void addInput(uint32_t uid, uint32_t ioType, uint32_t valueType, std::optional<ParamValue> value)
    {
        ParamInputPtr input(new ParamInputStruct);
        input->uid = uid;
        input->ioType = ioType;
        input->valueType = valueType;
        if (value) {
            input->defaultValue = ParamPtr(new ParamStruct);
            input->defaultValue->kind = valueType;
            input->defaultValue->value = *value;
        }
        graph.inputs.insert(uid, input);
    }

    // `sections` is constructed from the error list, the formats and the feature mask, and members
    // are initialised in declaration order, so those three have to stay above it.
    Errors errors;
    FixedFormats formats;
    uint32_t features = 0;
    GraphStruct graph;
    AssemblySections sections;
    std::string bytes;
    AsmBuffer buffer;
};

TEST_F(Sections, OutputDescriptorsTellImagesFromValues)
{
    CompNodeStruct* colour = addNode(TypeColor);
    CompNodeStruct* value = addNode(TypeInteger2);
    GraphOutputPtr image = addOutput(colour, 7);
    image->mipmaps = 20;
    GraphOutputPtr number = addOutput(value, 8);
    formats.format = 3;
    formats.dynamicSize = true;
    const uint32_t id = sections.writeOutputDescriptors(buffer, graph);
    const uint32_t at = buffer.blockOffset(id);
    // Float colour: code 64, a dynamic size, mipmaps capped at 15.
    EXPECT_EQ(u32(bytes, at), 0x10000u | 64u << 4 | 15u);
    EXPECT_EQ(u32(bytes, at + 4), 0u);
    // A value output has 0x20000 in place of the image's 0x10000, plus its kind code, 8 for an
    // integer pair. Each descriptor takes two words, so the second one starts 8 bytes in.
    EXPECT_EQ(u32(bytes, at + 8), 0x20000u + 8u);
    EXPECT_EQ(u32(bytes, at + 12), 1u);
    // The writer raises bits in the fixture's own mask. writeHeader derives the version from that
    // mask, so a header written before the descriptors would miss this feature.
    EXPECT_EQ(features & 4u, 4u);
    // The results are also stored back in the graph's outputs: the engine code, the capped mipmap
    // count and, for the value, its kind code with mipmaps reset to 0.
    EXPECT_EQ(image->format, 64u);
    EXPECT_EQ(image->mipmaps, 15u);
    EXPECT_EQ(number->ioType, 8u);
    EXPECT_EQ(number->mipmaps, 0u);
}

TEST_F(Sections, UnusedInputsAreDroppedAndDefaultsFollowTheList)
{
    addInput(30, 4, TypeBoolean, ParamValue(int32_t(5)));
    addInput(10, 1, TypeFloat2, ParamValue(std::array<float, 2>{1.5f, -2.0f}));
    addInput(20, 255, TypeColor, std::nullopt);
    addInput(40, 9, TypeInteger3, std::nullopt);
    addInput(50, 0, TypeFloat1, ParamValue(0.5f));
    // The list is unsorted and names 30 twice, to show that neither matters; 50 is left out and
    // has to disappear from the graph.
    std::vector<uint32_t> used{40, 10, 20, 30, 30};
    sections.pruneInputs(graph, used);
    ASSERT_EQ(graph.inputs.size(), 4u);
    EXPECT_EQ(graph.inputs.find(50), nullptr);

    const uint32_t id = sections.writeInputDefaults(buffer, graph);
    AsmStreamBlock& list = buffer.openStreamBlock();
    sections.writeInputList(list.stream(), graph);
    const uint32_t listId = list.id();
    buffer.finalize(52);
    // The sizes add up to 8 + 0 + 4 + 12 = 24 bytes. 1.5f is 0x3FC00000 and -2.0f is 0xC0000000,
    // low byte first, and the boolean given as 5 is written as 1.
    const uint32_t at = buffer.blockOffset(id);
    // In uid order: the float pair, nothing for the image, the boolean as a
    // full word, three zero words for the integer triple without default.
    EXPECT_EQ(bytes.substr(at, 24), std::string("\x00\x00\xC0\x3F\x00\x00\x00\xC0\x01\x00\x00\x00", 12) +
                                        std::string(12, '\0'));
    const uint32_t listAt = buffer.blockOffset(listId);
    // Each list entry is a kind code followed by the uid: code 1 for input 10, then code 5 for the
    // image input 20, whose ioType is 255.
    EXPECT_EQ(u32(bytes, listAt), 1u);
    EXPECT_EQ(u32(bytes, listAt + 4), 10u);
    EXPECT_EQ(u32(bytes, listAt + 8), 5u);
    EXPECT_EQ(u32(bytes, listAt + 12), 20u);
}

TEST_F(Sections, AMismatchedDefaultThrows)
{
    // The input is declared as an integer but holds a float. The variant access throws, so the
    // float's bits never end up in the data as an integer.
    addInput(1, 4, TypeInteger1, ParamValue(1.0f));
    EXPECT_THROW(sections.writeInputDefaults(buffer, graph), std::bad_variant_access);
}

TEST_F(Sections, AtMost65535Outputs)
{
    CompNodeStruct* node = addNode(TypeGrayscale);
    for (uint32_t i = 0; i < 65535; ++i)
        addOutput(node, i);
    AsmStreamBlock& block = buffer.openStreamBlock();
    sections.writeOutputList(block.stream(), graph);
    EXPECT_TRUE(errors.entries().empty());
    // The 65536th output is one too many. The writer reports it and removes it from the graph
    // itself, so the list shrinks to 65535 entries of 4 bytes, 262140 in all.
    addOutput(node, 70000);
    AsmStreamBlock& again = buffer.openStreamBlock();
    sections.writeOutputList(again.stream(), graph);
    ASSERT_EQ(errors.entries().size(), 1u);
    EXPECT_EQ(errors.entries().front().message, QStringLiteral("Too many outputs in graph: 65536. (The maximum is 65535)"));
    EXPECT_EQ(graph.outputs.size(), 65535u);
    EXPECT_EQ(again.length(), 4u * 65535u);
}

TEST_F(Sections, HeaderWordsAndUids)
{
    AsmStreamBlock& first = buffer.openStreamBlock();
    features = 2;
    const uint32_t a = sections.writeHeader(first.stream(), 1000);
    const std::string& words = first.bytes();
    EXPECT_EQ(words.substr(0, 4), "VGAM");
    EXPECT_EQ(u32(words, 4), 0x00040000u);
    EXPECT_EQ(u32(words, 8), 0x1EE36727u);
    EXPECT_EQ(u32(words, 12), a);
    EXPECT_EQ(u32(words, 16), 1000u);
    EXPECT_EQ(u32(words, 20), 28u);
    EXPECT_EQ(u32(words, 24), 0u);
    AsmStreamBlock& second = buffer.openStreamBlock();
    // The same arguments give a different uid, so two headers cannot be compared byte for byte;
    // the word at 12 differs.
    EXPECT_NE(sections.writeHeader(second.stream(), 1000), a);
}

TEST(VectorResource, ErrorsAndWarningsComeBack)
{
    struct Case {
        const char* file;
        bool succeeds;
    } cases[] = {{"paths.svg", true}, {"malformed/nosize.svg", false}, {"malformed/unsupported.svg", true}};
    // A file with unsupported content still succeeds, while one without a size fails, and in that
    // case the last message has to have level 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QFile file(Tev::Test::dataPath(QStringLiteral("cooker/svg/") + QLatin1String(c.file)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        QBuffer device(&bytes);
        device.open(QIODevice::ReadOnly);
        std::ostringstream out;
        AsmStream stream(out);
        // One byte goes in first so that the position starts at 1, which tells a reader that
        // appends from one that starts over.
        stream.writeUInt8(1);
        // The stale entry shows that the message list is replaced by the call, not added to.
        std::vector<VectorMessage> messages{{0, "stale"}};
        EXPECT_EQ(readVectorResource(stream, device, {}, &messages), c.succeeds);
        // Written after what the stream held, whatever the outcome.
        EXPECT_GT(stream.position(), 1u);
        EXPECT_EQ(stream.position(), out.str().size());
        for (const VectorMessage& message : messages)
            EXPECT_NE(message.text, "stale");
        if (!c.succeeds) {
            ASSERT_FALSE(messages.empty());
            EXPECT_EQ(messages.back().level, 1);
        }
    }
}

TEST(AssemblyText, CodeUnitsAreReadBackChecked)
{
    // A text is a count word followed by one word for each UTF-16 unit: 3 units, where D834 and
    // DD1E form the surrogate pair of U+1D11E. Offset 16 is the fifth word, a count of 7 with a
    // single word left after it.
    const uint32_t words[] = {3, 0x48, 0xD834, 0xDD1E, 7, 0x10000};
    Qmx::Asm::UnpackedData unpacked;
    unpacked.data = reinterpret_cast<const uint8_t*>(words);
    unpacked.size = sizeof words;
    std::u16string text;
    ASSERT_TRUE(Qmx::Asm::readAssemblyText(unpacked, 0, text));
    EXPECT_EQ(text, u"H\U0001D11E");
    // A count beyond the data, and a word that is no code unit.
    EXPECT_FALSE(Qmx::Asm::readAssemblyText(unpacked, 16, text));
    const uint32_t bad[] = {1, 0x10000};
    unpacked.data = reinterpret_cast<const uint8_t*>(bad);
    unpacked.size = sizeof bad;
    EXPECT_FALSE(Qmx::Asm::readAssemblyText(unpacked, 0, text));
    // A failed read leaves the string empty, so the text of the earlier successful read does not
    // linger.
    EXPECT_TRUE(text.empty());
}

} // namespace
} // namespace Tev::Cooker::Detail

#include "cooker/rebuild/PrecompiledGraph.h"

namespace Tev::Cooker::Detail {
namespace {

TEST(PrecompiledGraph, FirstGraphProvidingEveryOutput)
{
    std::vector<std::unique_ptr<Qmx::Asm::LoadedGraph>> graphs;
    // Each list stands for one graph's outputs and is stored in `inputIdentifiers`, the field the
    // lookup is tested through.
    for (std::vector<uint32_t> outputs : {std::vector<uint32_t>{1, 2}, {3, 1, 2, 9}, {1, 2, 3}}) {
        graphs.push_back(std::make_unique<Qmx::Asm::LoadedGraph>());
        graphs.back()->definition.inputIdentifiers = outputs;
    }
    // The first lacks 3; the second has it, and an extra output does not matter.
    EXPECT_EQ(findPrecompiledGraph(graphs, {3, 1}), graphs[1].get());
    // All three graphs have 1 and 2, and the first one wins; the order of the request does not
    // matter.
    EXPECT_EQ(findPrecompiledGraph(graphs, {2, 1}), graphs[0].get());
    // An empty request is met by any graph, so the first is returned rather than null.
    EXPECT_EQ(findPrecompiledGraph(graphs, {}), graphs[0].get());
    EXPECT_EQ(findPrecompiledGraph(graphs, {4}), nullptr);
}

} // namespace
} // namespace Tev::Cooker::Detail

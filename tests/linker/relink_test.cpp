// A tweak changed between two links: the cache mapping of the second link
// lets the engine keep every result the tweak does not reach, so the new
// handle computes only the changed node and what reads it (the engine's
// GPU-work callback names each node it computes), and still shows what a
// fresh handle shows. The old handle holds results the way a host's does
// when it re-links while output jobs are pending: a first job is rendered
// and the handle paused from its job-done callback, so the results the
// second job reads stay cached.
#include "DeviceContext.h"
#include "EngineLibrary.h"
#include "GlPixels.h"
#include "GpuWorkRecorder.h"
#include "GraphKit.h"
#include "LinkerLibrary.h"

#include "cooker/svg/SvgImport.h"
#include "engine/api/SorbexEngine.h"
#include "engine/binary/byte_reader.h"
#include "engine/binary/linked_binary.h"
#include "linker/CacheMapping.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace LinkerTest;

namespace {

constexpr unsigned log2Size = 5;

// bitmap -> blur -> hsl -> output 101; bitmap -> levels (output 102) ->
// blend with a uniform colour (the tweak, output 103) -> output 100.
std::string tweakedGraph(float red)
{
    AssemblyBuilder b;
    const uint32_t bitmap = b.addNode(bitmapNode(patternPixels(log2Size), log2Size));
    const uint32_t blur = b.addNode({word(recordHeader(21, log2Size, log2Size, 0, 1u << 28)), word(bitmap),
                                     floatWord(40.0f)});
    const uint32_t levels = b.addNode(levelsNode(bitmap, log2Size, 0.1f, 0.9f, 0.5f, 0.05f, 0.95f));
    const uint32_t uniform = b.addNode(uniformNode({red, 0.3f, 0.1f, 1.0f}, log2Size));
    const uint32_t blend = b.addNode(blendNode(levels, uniform, log2Size, 3, 0.6f));
    const uint32_t hsl = b.addNode({word(recordHeader(29, log2Size, log2Size, 0, 1u << 24)), word(blur),
                                    floatWord(0.6f)});
    b.outputs.push_back({100, 0x01, blend});
    b.outputs.push_back({101, 0x01, hsl});
    b.outputs.push_back({102, 0x01, levels});
    b.outputs.push_back({103, 0x01, uniform});
    return b.build();
}

void putWord(std::vector<uint8_t>& out, uint32_t w)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(w >> (8 * i)));
}

std::vector<uint8_t> importedShapes()
{
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\">"
                     "<rect x='4' y='8' width='8' height='12' fill='rgb(255,128,0)'/></svg>";
    QBuffer buffer(&svg);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    std::ostringstream output;
    Tev::Cooker::Detail::Svg::SvgImportSettings settings;
    EXPECT_TRUE(Tev::Cooker::Detail::Svg::importSvgResource(output, buffer, settings));
    const std::string bytes = output.str();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Nodes that bring constant data into the binary: a text (its code points
// and embedded font), a vector shape list and a gradient map's keys, each an
// output of its own.
std::string constantDataGraph(const std::u16string& text)
{
    std::vector<uint8_t> points;
    putWord(points, uint32_t(text.size()));
    for (char16_t c : text)
        putWord(points, c);
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> font;
    putWord(font, 0x44332211u);
    putWord(font, uint32_t(file.size()));
    font.insert(font.end(), file.begin(), file.end());
    EXPECT_FALSE(file.empty());

    AssemblyBuilder b;
    const uint32_t textWord = 1u << 2 | 1u << 4 | 1u << 6 | 1u << 8 | 1u << 12;
    const uint32_t label = b.addNode({word(recordHeader(34, log2Size, log2Size)), word(textWord), word(0),
                                      data(points), data(font), floatWord(0.1f), floatWord(0.9f), floatWord(0.0f),
                                      floatWord(0.0f), floatWord(0.4f)});
    const uint32_t shape = b.addNode({word(recordHeader(11, log2Size, log2Size, 0, 1u << 25)),
                                      data(importedShapes()), floatWord(0.2f), floatWord(0.3f), floatWord(0.4f),
                                      floatWord(1.0f)});
    const uint32_t bitmap = b.addNode(bitmapNode(patternPixels(log2Size), log2Size));
    const std::vector<uint8_t> keys = {0, 0, 255, 0, 51, 255, 0xFF, 0xFF, 0, 204, 102, 0};
    const uint32_t gradient =
        b.addNode({word(recordHeader(1, log2Size, log2Size, 0, 1u << 26)), word(bitmap), word(2), data(keys)});
    b.outputs.push_back({100, 0x01, label});
    b.outputs.push_back({101, 0x01, shape});
    b.outputs.push_back({102, 0x01, gradient});
    return b.build();
}

class Relink : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LinkerLibrary::instance().missing.empty());
        ASSERT_TRUE(Tev::Test::openDeviceContext(context));
        recorder.listenTo(context);
    }
    void TearDown() override
    {
        if (context) {
            EXPECT_EQ(engine().sorbexContextRelease(context), 0u);
        }
    }
    static Tev::Test::EngineLibrary& engine() { return Tev::Test::EngineLibrary::instance(); }

    // Links the graph anew in `linker`; the binary stays in the linker.
    std::pair<const void*, uint64_t> link(LinkerSession& linker, float red)
    {
        return link(linker, tweakedGraph(red), 4);
    }
    // The same for `assembly` with its outputs 100 on, `outputs` of them.
    std::pair<const void*, uint64_t> link(LinkerSession& linker, const std::string& assembly, uint32_t outputs)
    {
        LinkerLibrary& lib = LinkerLibrary::instance();
        EXPECT_EQ(lib.sorbexLinkerHandleSelectOutputs(linker.handle, 2, 0), 0);
        EXPECT_EQ(linker.push(assembly), 0);
        for (uint32_t uid = 100; uid < 100 + outputs; ++uid)
            EXPECT_EQ(lib.sorbexLinkerHandleSelectOutputs(linker.handle, 1, uid), 0);
        const void* binary = nullptr;
        uint64_t size = 0;
        EXPECT_EQ(lib.sorbexLinkerHandleLink(linker.handle, &binary, &size), 0);
        return {binary, size};
    }

    engine_handle* load(std::pair<const void*, uint64_t> binary)
    {
        engine_handle* handle = nullptr;
        const resource_settings running = Tev::Test::GpuWorkRecorder::settings(false);
        EXPECT_EQ(engine().sorbexHandleInit(&handle, context, binary.first, binary.second, &running), 0u);
        return handle;
    }

    // Renders every output; the nodes computed meanwhile. With `keep`, a
    // second job for every output waits behind the first, and the handle
    // pauses once the first is done.
    std::vector<uint32_t> render(engine_handle* handle, bool keep = false) { return recorder.render(handle, keep); }

    std::vector<float> output(engine_handle* handle, uint32_t index)
    {
        uint32_t name = 0;
        EXPECT_EQ(engine().sorbexHandleGetOutputs(handle, 0, index, 1, &name), 0u);
        return name ? Tev::Test::takeRgbaFloat(name, size_t(1) << (2 * log2Size)) : std::vector<float>{};
    }

    engine_context* context = nullptr;
    Tev::Test::GpuWorkRecorder recorder;
};

TEST_F(Relink, ChangedTweakRecomputesOnlyTheNodesItReaches)
{
    LinkerSession linker;
    LinkerLibrary& lib = LinkerLibrary::instance();
    const auto first = link(linker, 0.8f);
    const void* mapping = nullptr;
    EXPECT_EQ(lib.sorbexLinkerHandleGetCacheMapping(linker.handle, &mapping, 0, nullptr), SORBEX_LINKER_NO_MAPPING)
        << "nothing was linked before";
    engine_handle* old = load(first);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(render(old, true).size(), 6u) << "a first render computes every node";

    const auto second = link(linker, 0.2f);
    ASSERT_EQ(lib.sorbexLinkerHandleGetCacheMapping(linker.handle, &mapping, 0, nullptr), 0);
    ASSERT_NE(mapping, nullptr);
    engine_handle* relinked = load(second);
    ASSERT_NE(relinked, nullptr);
    EXPECT_EQ(engine().sorbexHandleTransferCache(relinked, old, mapping), 0u);
    EXPECT_EQ(engine().sorbexHandleRelease(old), 0u);

    std::vector<uint32_t> dirty = Tev::Test::nodesOfKind(second.first, second.second, 13);
    const std::vector<uint32_t> blends = Tev::Test::nodesOfKind(second.first, second.second, 3);
    dirty.insert(dirty.end(), blends.begin(), blends.end());
    std::sort(dirty.begin(), dirty.end());
    ASSERT_EQ(dirty.size(), 2u);
    EXPECT_EQ(render(relinked), dirty) << "only the uniform colour and the blend that reads it";
    std::vector<float> kept[4];
    for (uint32_t i = 0; i < 4; ++i)
        kept[i] = output(relinked, i);

    // A fresh handle of the same binary shows the same images.
    engine_handle* fresh = load(second);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(render(fresh).size(), 6u);
    for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_FALSE(kept[i].empty()) << "output " << i;
        EXPECT_EQ(output(fresh, i), kept[i]) << "output " << i;
    }
    EXPECT_EQ(engine().sorbexHandleRelease(fresh), 0u);
    EXPECT_EQ(engine().sorbexHandleRelease(relinked), 0u);
}

TEST_F(Relink, UnchangedGraphKeepsEveryResult)
{
    LinkerSession linker;
    LinkerLibrary& lib = LinkerLibrary::instance();
    engine_handle* old = load(link(linker, 0.5f));
    ASSERT_NE(old, nullptr);
    render(old, true);
    const auto again = link(linker, 0.5f);
    const void* mapping = nullptr;
    ASSERT_EQ(lib.sorbexLinkerHandleGetCacheMapping(linker.handle, &mapping, 0, nullptr), 0);
    engine_handle* relinked = load(again);
    ASSERT_NE(relinked, nullptr);
    EXPECT_EQ(engine().sorbexHandleTransferCache(relinked, old, mapping), 0u);
    EXPECT_EQ(engine().sorbexHandleRelease(old), 0u);
    EXPECT_TRUE(render(relinked).empty()) << "nothing to compute again";
    EXPECT_FALSE(output(relinked, 0).empty());
    EXPECT_EQ(engine().sorbexHandleRelease(relinked), 0u);
}

// A longer text moves every constant block placed after it: the nodes
// whose data did not change keep their results all the same, and the text
// node, whose record is the same but whose data is not, is computed again.
TEST_F(Relink, ChangedConstantDataRecomputesOnlyItsNode)
{
    LinkerSession linker;
    LinkerLibrary& lib = LinkerLibrary::instance();
    const auto first = link(linker, constantDataGraph(u"ab"), 3);
    const std::string before(static_cast<const char*>(first.first), size_t(first.second));
    engine_handle* old = load(first);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(render(old, true).size(), 4u);

    const auto second = link(linker, constantDataGraph(u"abcdefghijklmnopqrstuvwxyz"), 3);
    const void* mapping = nullptr;
    ASSERT_EQ(lib.sorbexLinkerHandleGetCacheMapping(linker.handle, &mapping, 0, nullptr), 0);
    // The shape list or the gradient keys moved with the longer text; the
    // font is placed once for both links' texts, so it decides nothing.
    const std::string after(static_cast<const char*>(second.first), size_t(second.second));
    auto fieldOf = [](const std::string& binary, unsigned kind, size_t at) {
        const std::vector<uint32_t> nodes = Tev::Test::nodesOfKind(binary.data(), binary.size(), kind);
        sorbex::binary_view view;
        EXPECT_EQ(sorbex::parse_binary(reinterpret_cast<const uint8_t*>(binary.data()), binary.size(), view), 0);
        return nodes.size() == 1 ? sorbex::read_u32(view.node_record(nodes[0]) + at) : 0u;
    };
    EXPECT_TRUE(fieldOf(before, 11, 4) != fieldOf(after, 11, 4) || fieldOf(before, 1, 12) != fieldOf(after, 1, 12))
        << "nothing moved: the test shows nothing";

    engine_handle* relinked = load(second);
    ASSERT_NE(relinked, nullptr);
    EXPECT_EQ(engine().sorbexHandleTransferCache(relinked, old, mapping), 0u);
    EXPECT_EQ(engine().sorbexHandleRelease(old), 0u);
    EXPECT_EQ(render(relinked), Tev::Test::nodesOfKind(second.first, second.second, 34)) << "only the text";
    std::vector<float> kept[3];
    for (uint32_t i = 0; i < 3; ++i)
        kept[i] = output(relinked, i);
    engine_handle* fresh = load(second);
    ASSERT_NE(fresh, nullptr);
    render(fresh);
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_FALSE(kept[i].empty()) << "output " << i;
        EXPECT_EQ(output(fresh, i), kept[i]) << "output " << i;
    }
    EXPECT_EQ(engine().sorbexHandleRelease(fresh), 0u);
    EXPECT_EQ(engine().sorbexHandleRelease(relinked), 0u);
}

} // namespace

namespace {

uint32_t wordAt(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// The record's header, node pairs, value pairs and invalidated nodes.
TEST(CacheMappingRecord, PairsSignaturesAndSlotsAndInvalidatesReadersOfUnpairedInputs)
{
    using SorbexLinker::LinkSignature;
    LinkSignature before, after;
    before.nodes = {11, 22, 33, 22};
    after.nodes = {22, 44, 22, 22, 11};
    // Inputs of graph 7 under their own uids, but for 12 and 13: input 2 of
    // graph 8 took linked uid 12 after graph 8's input 6 had it before (the
    // order of the pushes re-assigns colliding uids).
    before.inputs = {{3, 0, 16, {1}, 7, 0, 3}, {5, 5, 17, {0}, 7, 0, 5}, {9, 1, 19, {2}, 7, 0, 9},
                     {12, 0, 21, {2}, 8, 0, 6}};
    after.inputs = {{3, 4, 20, {1, 4}, 7, 0, 3}, {5, 5, 16, {0}, 7, 0, 5}, {8, 0, 18, {3}, 7, 0, 8},
                    {12, 0, 22, {2}, 8, 0, 2}, {13, 0, 23, {1}, 8, 0, 6}};
    const std::vector<uint8_t> m = SorbexLinker::makeCacheMapping(before, after);
    ASSERT_GE(m.size(), 36u);
    EXPECT_EQ(wordAt(m, 0), 0x434D4150u);
    EXPECT_EQ(wordAt(m, 4) >> 16, 1u);
    EXPECT_NE(wordAt(m, 8), 0u);
    const uint32_t pairs = wordAt(m, 16), values = wordAt(m, 20), invalid = wordAt(m, 24);
    ASSERT_EQ(m.size(), 36u + 8 * pairs + 8 * values + 4 * invalid);
    std::vector<std::pair<uint32_t, uint32_t>> nodePairs;
    for (uint32_t i = 0; i < pairs; ++i)
        nodePairs.emplace_back(wordAt(m, 36 + 8 * i), wordAt(m, 40 + 8 * i));
    // Each old node serves one new node: old 1 and 3 (both 22), old 0 (11).
    EXPECT_EQ(nodePairs, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {2, 3}, {4, 0}}));
    const size_t v = 36 + 8 * pairs;
    ASSERT_EQ(values, 2u) << "input 5 keeps its owner and type, graph 8's input 6 its owner";
    EXPECT_EQ(wordAt(m, v), 16u);
    EXPECT_EQ(wordAt(m, v + 4), 17u);
    EXPECT_EQ(wordAt(m, v + 8), 23u) << "by its owner, not by the linked uid 12 it had";
    EXPECT_EQ(wordAt(m, v + 12), 21u);
    std::vector<uint32_t> dropped;
    for (uint32_t i = 0; i < invalid; ++i)
        dropped.push_back(wordAt(m, v + 8 * values + 4 * i));
    EXPECT_EQ(dropped, (std::vector<uint32_t>{1, 4, 3, 2}))
        << "readers of the retyped input 3, the new input 8 and graph 8's new input 2 under the old uid 12";

    // Nothing in common: the record says so.
    LinkSignature other;
    other.nodes = {99};
    EXPECT_EQ(wordAt(SorbexLinker::makeCacheMapping(before, other), 8), 0u);
}

} // namespace

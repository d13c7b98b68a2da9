/*
 * Drives the linker through its C functions and checks result codes, the data given to callbacks,
 * and the linked binary as read by the engine's own parser. Each test gets a new session, and the
 * fixture stores a Received in the handle's user data; during a push the callbacks find it through
 * that handle and add to it. Most tests push one or two small graphs, pick outputs or join uids,
 * link, and then follow node indices and byte offsets in the binary. Push order matters, because
 * the graph pushed first keeps its uids and a later one is renamed.
 */
#include "GraphKit.h"
#include "LinkerLibrary.h"

#include "../bytecode/ProgramWriter.h"
#include "engine/binary/byte_reader.h"
#include "engine/binary/linked_binary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace LinkerTest;

namespace {

LinkerLibrary& lib()
{
    return LinkerLibrary::instance();
}

// What the callbacks of one push received.
struct Received {
    std::vector<std::string> descriptions;
    std::vector<std::string> assemblies;
    std::map<std::u16string, std::string> resources;
    // Kind, old uid and new uid, in the order the calls arrive; the tests index into this list and
    // rely on that order.
    std::vector<std::array<uint32_t, 3>> reassigned;
};

// The user data must already point to a Received, as SetUp arranges, because the callbacks use the
// result at once.
Received* owner(SorbexLinkerHandle* handle)
{
    void* data = nullptr;
    lib().sorbexLinkerHandleGetUserData(handle, &data);
    return static_cast<Received*>(data);
}

// The text is copied by its length, not up to a zero byte, because a description may contain one.
void onDescription(SorbexLinkerHandle* h, uint32_t, const char* text, uint64_t length)
{
    owner(h)->descriptions.emplace_back(text, size_t(length));
}
void onAssembly(SorbexLinkerHandle* h, uint32_t, const void* bytes, uint64_t size)
{
    owner(h)->assemblies.emplace_back(static_cast<const char*>(bytes), size_t(size));
}
void onResource(SorbexLinkerHandle* h, const char16_t* name, const void* bytes, uint64_t size)
{
    owner(h)->resources[name] = std::string(static_cast<const char*>(bytes), size_t(size));
}
void onUid(SorbexLinkerHandle* h, uint32_t kind, uint32_t from, uint32_t to)
{
    owner(h)->reassigned.push_back({kind, from, to});
}

class LinkerApi : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so the tests need not check
        // the library or the session again.
        ASSERT_TRUE(lib().missing.empty()) << lib().missing;
        ASSERT_NE(session.handle, nullptr);
        lib().sorbexLinkerHandleSetUserData(session.handle, &received);
        // Ids 2 to 5 each have their own parameter list, which the cast hides from the compiler.
        // Pairing an id with the wrong function would still compile and then misread the
        // arguments.
        lib().sorbexLinkerContextSetCallback(session.context, 2, reinterpret_cast<SorbexLinkerCallback>(onDescription));
        lib().sorbexLinkerContextSetCallback(session.context, 3, reinterpret_cast<SorbexLinkerCallback>(onAssembly));
        lib().sorbexLinkerContextSetCallback(session.context, 4, reinterpret_cast<SorbexLinkerCallback>(onUid));
        lib().sorbexLinkerContextSetCallback(session.context, 5, reinterpret_cast<SorbexLinkerCallback>(onResource));
    }

    // The binary as the engine parses it.
    static sorbex::binary_view parsed(const std::string& binary, uint32_t& result)
    {
        sorbex::binary_view view;
        // The result is 0 on success, and the tests assert that before they read the view. They
        // also leave the string unchanged for as long as they use the view.
        result = sorbex::parse_binary(reinterpret_cast<const uint8_t*>(binary.data()), binary.size(), view);
        return view;
    }

    LinkerSession session;
    Received received;
};

TEST_F(LinkerApi, ContextAndHandleArgumentsAreChecked)
{
    SorbexLinkerContext* context = nullptr;
    EXPECT_EQ(lib().sorbexLinkerContextInit(&context, 0x10001, 12), SORBEX_LINKER_WRONG_VERSION);
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(lib().sorbexLinkerContextInit(nullptr, SORBEX_LINKER_API_VERSION, 12), SORBEX_LINKER_NULL_ARGUMENT);
    ASSERT_EQ(lib().sorbexLinkerContextInit(&context, SORBEX_LINKER_API_VERSION, 0), 0);
    EXPECT_EQ(lib().sorbexLinkerContextSetOption(context, 3, 0), 0);
    EXPECT_EQ(lib().sorbexLinkerContextSetOption(context, 7, 0), SORBEX_LINKER_UNKNOWN_ID);
    // The accepted callback ids are 2 to 5, so 1 and 6 test both edges.
    EXPECT_EQ(lib().sorbexLinkerContextSetCallback(context, 1, nullptr), SORBEX_LINKER_UNKNOWN_ID);
    EXPECT_EQ(lib().sorbexLinkerContextSetCallback(context, 6, nullptr), SORBEX_LINKER_UNKNOWN_ID);
    SorbexLinkerHandle* handle = nullptr;
    ASSERT_EQ(lib().sorbexLinkerHandleInit(&handle, context), 0);
    int marker = 0;
    void* data = nullptr;
    EXPECT_EQ(lib().sorbexLinkerHandleSetUserData(handle, &marker), 0);
    EXPECT_EQ(lib().sorbexLinkerHandleGetUserData(handle, &data), 0);
    EXPECT_EQ(data, &marker);
    // The refusal leaves the context intact: the handle goes on working, and the same call
    // succeeds once the handle is released.
    EXPECT_EQ(lib().sorbexLinkerContextRelease(context), SORBEX_LINKER_IN_USE) << "a handle still uses it";
    const void* mapping = &marker;
    EXPECT_EQ(lib().sorbexLinkerHandleGetCacheMapping(handle, &mapping, 0, nullptr), SORBEX_LINKER_NO_MAPPING);
    EXPECT_EQ(mapping, nullptr);
    EXPECT_EQ(lib().sorbexLinkerHandleRelease(handle), 0);
    EXPECT_EQ(lib().sorbexLinkerContextRelease(context), 0);
}

TEST_F(LinkerApi, ArchiveHandsOutDescriptionAssemblyAndContentFiles)
{
    const std::string assembly = chainGraph(3).build();
    const std::string description = "<package asmuid=\"1\"/>";
    std::string padded = description;
    // The zero byte is pushed by itself, since appending a C string stops at the first zero.
    padded.push_back('\0');
    padded += "bytes after a zero byte";
    const std::string archive = cookedArchive(assembly, padded,
                                              {{QStringLiteral("resources/leaf.png"), QByteArray("PNGDATA")},
                                               {QStringLiteral("notes.txt"), QByteArray("text")},
                                               {QStringLiteral("/other/outside.png"), QByteArray("never")}});
    ASSERT_FALSE(archive.empty());
    ASSERT_EQ(lib().sorbexLinkerHandlePushAssemblyMemory(session.handle, archive.data(), archive.size()), 0);
    ASSERT_EQ(received.descriptions.size(), 1u);
    EXPECT_EQ(received.descriptions[0], padded) << "every byte of the entry, past a zero byte";
    ASSERT_EQ(received.assemblies.size(), 1u);
    EXPECT_EQ(received.assemblies[0], assembly);
    // Three files went in and two come out: the one whose name begins with a slash is not handed
    // out. The count is checked before the lookups because operator[] adds an empty entry for a
    // missing name.
    EXPECT_EQ(received.resources.size(), 2u);
    EXPECT_EQ(received.resources[u"resources/leaf.png"], "PNGDATA");
    EXPECT_EQ(received.resources[u"notes.txt"], "text");
}

TEST_F(LinkerApi, BrokenArchivesAreRefusedBeforeAnyCallback)
{
    const std::string garbage = "definitely not a container";
    EXPECT_EQ(lib().sorbexLinkerHandlePushAssemblyMemory(session.handle, garbage.data(), garbage.size()),
              SORBEX_LINKER_BAD_ARCHIVE);
    std::string assembly = chainGraph(3).build();
    // Damages the first byte only, so the container is still readable and the refusal comes from
    // the assembly inside it.
    assembly[0] = 'X';
    const std::string archive = cookedArchive(assembly, "<package/>");
    EXPECT_EQ(lib().sorbexLinkerHandlePushAssemblyMemory(session.handle, archive.data(), archive.size()),
              SORBEX_LINKER_BAD_ASSEMBLY);
    // An entry whose name leads out of the archive's folder: its own answer.
    const std::string unsafe = cookedArchive(chainGraph(3).build(), "<package/>",
                                             {{QStringLiteral("assemblies/content/0000/../../../up.png"), QByteArray("x")}});
    EXPECT_EQ(lib().sorbexLinkerHandlePushAssemblyMemory(session.handle, unsafe.data(), unsafe.size()),
              SORBEX_LINKER_UNSAFE_NAME);
    // The last two archives carry a readable description, so the empty lists show that the whole
    // archive is checked before the first callback runs.
    EXPECT_TRUE(received.descriptions.empty());
    EXPECT_TRUE(received.assemblies.empty());
    EXPECT_EQ(lib().sorbexLinkerHandlePushAssemblyMemory(session.handle, nullptr, 10), SORBEX_LINKER_NULL_ARGUMENT);
}

TEST_F(LinkerApi, CollidingUidsOfTwoGraphsAreReassignedAndReported)
{
    // Both graphs use output uid 100 and input uid 7.
    AssemblyBuilder first = chainGraph(3, 100);
    first.inputs.push_back({7, 0, {0x3F000000}});
    AssemblyBuilder second;
    // Type 5 is an image, while input 7 of the first graph is a float: uids clash whatever the
    // types are.
    second.inputs.push_back({7, 5, {}});
    const uint32_t image = second.addNode(inputBitmapNode(7, 3));
    second.outputs.push_back({100, 0x01, image});
    second.outputs.push_back({101, 0x01, image});
    ASSERT_EQ(session.push(first.build(), 1), 0);
    EXPECT_TRUE(received.reassigned.empty());
    ASSERT_EQ(session.push(second.build(), 2), 0);
    // Only 100 and 7 clash; 101 is free and keeps its value. The output is reported before the
    // input.
    ASSERT_EQ(received.reassigned.size(), 2u);
    EXPECT_EQ(received.reassigned[0][0], uint32_t(SORBEX_LINKER_UID_OUTPUT));
    EXPECT_EQ(received.reassigned[0][1], 100u);
    const uint32_t newOutput = received.reassigned[0][2];
    EXPECT_NE(newOutput, 100u);
    EXPECT_NE(newOutput, 101u) << "a new uid never collides with one of the graph itself";
    EXPECT_EQ(received.reassigned[1][0], uint32_t(SORBEX_LINKER_UID_INPUT));
    EXPECT_EQ(received.reassigned[1][1], 7u);
    const uint32_t newInput = received.reassigned[1][2];
    EXPECT_NE(newInput, 7u);

    std::string binary;
    ASSERT_EQ(session.link(binary), 0);
    uint32_t result = 0;
    const sorbex::binary_view view = parsed(binary, result);
    ASSERT_EQ(result, 0u);
    ASSERT_EQ(view.output_count, 3u);
    std::vector<uint32_t> outputUids;
    for (uint32_t i = 0; i < view.output_count; ++i)
        outputUids.push_back(view.output(i).uid);
    std::vector<uint32_t> expected = {100, 101, newOutput};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(outputUids, expected) << "sorted by uid";
    ASSERT_EQ(view.input_count, 2u);
    std::vector<uint32_t> inputUids;
    size_t at = 0;
    for (uint32_t i = 0; i < view.input_count; ++i) {
        sorbex::input_record in;
        // The reader returns the length of the record it read, and adding it moves the position to
        // the next one.
        at += sorbex::read_input_record(view, at, in);
        inputUids.push_back(in.uid);
        if (in.uid == newInput) {
            EXPECT_EQ(in.type, 5u);
            ASSERT_EQ(in.affected_count, 1u) << "the bridge node of the second graph";
        }
    }
    // This list is not sorted before the comparison: 7, from the graph pushed first, must really
    // come first.
    EXPECT_EQ(inputUids, (std::vector<uint32_t>{7, newInput}));

    // The re-assigned uids name the second graph's outputs from now on.
    EXPECT_EQ(lib().sorbexLinkerHandleSelectOutputs(session.handle, 2, 0), 0);
    EXPECT_EQ(session.push(first.build(), 1), 0);
    EXPECT_EQ(session.push(second.build(), 2), 0);
    // Both graphs were pushed again under the same numbers, 1 and 2, and the renaming came out the
    // same, so the uid saved from the first push still finds its output.
    EXPECT_EQ(lib().sorbexLinkerHandleSelectOutputs(session.handle, 1, newOutput), 0);
    EXPECT_EQ(lib().sorbexLinkerHandleSelectOutputs(session.handle, 1, 4242), SORBEX_LINKER_NOT_FOUND);
    ASSERT_EQ(session.link(binary), 0);
    const sorbex::binary_view one = parsed(binary, result);
    ASSERT_EQ(result, 0u);
    ASSERT_EQ(one.output_count, 1u);
    EXPECT_EQ(one.output(0).uid, newOutput);
    EXPECT_EQ(one.node_count, 1u) << "only the nodes the selected output needs";
}

TEST_F(LinkerApi, ProgramsReadTheReassignedInputUid)
{
    // Two graphs whose uniform colour comes from a float input of uid 9.
    auto graph = [](uint32_t outputUid) {
        Tev::Test::ProgramWriter p;
        // The value read once from input 9 fills all four channels, so the program contains a
        // single uid for the linker to rewrite.
        const uint16_t grey = p.input(9, 4);
        p.emit(15, 7, {grey, grey, grey, grey});
        AssemblyBuilder b;
        b.inputs.push_back({9, 0, {0x3F000000}});
        b.addNode({word(recordHeader(13, 2, 2, 0, 2u << 24)), program(p.bytes())});
        b.outputs.push_back({outputUid, 0x01, 0});
        return b.build();
    };
    ASSERT_EQ(session.push(graph(1), 1), 0);
    ASSERT_EQ(session.push(graph(2), 2), 0);
    ASSERT_EQ(received.reassigned.size(), 1u);
    const uint32_t renamed = received.reassigned[0][2];
    std::string binary;
    ASSERT_EQ(session.link(binary), 0);
    uint32_t result = 0;
    const sorbex::binary_view view = parsed(binary, result);
    ASSERT_EQ(result, 0u);
    ASSERT_EQ(view.node_count, 2u);
    // Each node's program reads its own graph's input.
    std::vector<uint32_t> read;
    for (uint32_t n = 0; n < 2; ++n) {
        const uint8_t* record = view.node_record(n);
        const uint32_t offset = sorbex::read_u32(record + 4);
        // The record holds an offset into the code section, and the section's own offset counts
        // from the start of the binary, so both are added.
        const uint8_t* code = view.start + view.code.code_offset + offset;
        // Instruction 0 follows the count word: its header, then the 32-bit uid.
        read.push_back(sorbex::read_u32(code + 4));
    }
    std::sort(read.begin(), read.end());
    // The list was sorted, so this also expects the new uid to be above 9.
    EXPECT_EQ(read, (std::vector<uint32_t>{9, renamed}));
    size_t at = 0;
    for (uint32_t i = 0; i < view.input_count; ++i) {
        sorbex::input_record in;
        at += sorbex::read_input_record(view, at, in);
        EXPECT_EQ(in.affected_count, 1u) << "input " << in.uid << " changes the node that reads it";
    }
}

TEST_F(LinkerApi, OutputFormatsAndDerivedOutputs)
{
    AssemblyBuilder b = chainGraph(3, 100);
    b.outputs.push_back({200, 0x01, 2}); // the uniform node
    ASSERT_EQ(session.push(b.build()), 0);
    EXPECT_EQ(lib().sorbexLinkerHandleSetOutputFormat(session.handle, 100, 64, 3), 0);
    // A refused call changes nothing: output 100 is still linked with the 64 and 3 of the call
    // before.
    EXPECT_EQ(lib().sorbexLinkerHandleSetOutputFormat(session.handle, 100, 300, 3), SORBEX_LINKER_BAD_RECORD);
    EXPECT_EQ(lib().sorbexLinkerHandleSetOutputFormat(session.handle, 55, 0, 1), SORBEX_LINKER_NOT_FOUND);

    SorbexLinkerOutputFormat format{};
    format.format = 16;
    format.mipmaps = 1;
    format.remapped = 1;
    format.uid = 100;
    // Red from the uniform's green, green and blue from output 100, alpha none, levelled.
    format.channels[0] = {200, 1, 0.0f, 1.0f};
    // Channel numbers count from 0, so 1 is green. The last two numbers are the results for 0 and
    // 1: blue runs from 0.25 to 0.75, so 0.5 stays 0.5, while alpha has 1 at both ends and is
    // constant.
    format.channels[1] = {100, 1, 0.0f, 1.0f};
    format.channels[2] = {100, 2, 0.25f, 0.75f};
    format.channels[3] = {0, 0, 1.0f, 1.0f};
    // Works in both directions: the wanted uid goes in, 100 is already taken, and a free one comes
    // back.
    uint32_t uid = 100;
    ASSERT_EQ(lib().sorbexLinkerHandleCreateOutputEx(session.handle, &uid, &format), 0);
    EXPECT_NE(uid, 100u);
    EXPECT_NE(uid, 200u);
    uint32_t bad = 100;
    // One unknown source is enough to refuse the whole output; the binary below still has three
    // outputs, 100, 200 and the one created above.
    format.channels[1].sourceUid = 999;
    EXPECT_EQ(lib().sorbexLinkerHandleCreateOutputEx(session.handle, &bad, &format), SORBEX_LINKER_NOT_FOUND);

    std::string binary;
    ASSERT_EQ(session.link(binary), 0);
    uint32_t result = 0;
    const sorbex::binary_view view = parsed(binary, result);
    ASSERT_EQ(result, 0u);
    ASSERT_EQ(view.output_count, 3u);
    const sorbex::output_record o100 = view.output(0);
    EXPECT_EQ(o100.uid, 100u);
    EXPECT_EQ(o100.api_pixel_format, 64u);
    EXPECT_EQ(o100.mipmap_levels, 3u);
    // Outputs are sorted by uid, so index 2 expects the new uid to be above 200.
    const sorbex::output_record derived = view.output(2);
    EXPECT_EQ(derived.uid, uid);
    EXPECT_EQ(derived.api_pixel_format, 16u);
    // The derived output ends in levels (kind 31) over shuffles (kind 7).
    const uint8_t* levels = view.node_record(derived.node);
    // The low seven bits of a record's first byte are its kind; the mask drops the eighth.
    EXPECT_EQ(levels[0] & 0x7F, 31);
    // Its input is the last of the shuffles: sources 200 and 100 need one.
    const uint32_t shuffle = sorbex::read_u32(levels + 4);
    const uint8_t* mix = view.node_record(shuffle);
    ASSERT_EQ(mix[0] & 0x7F, 7);
    // Output low levels follow three rows of four: 0, 0.25 for blue, 1 for alpha.
    auto levelWord = [&](unsigned row, unsigned k) {
        // Eight bytes, the header and the input node, come before the rows of four floats. Row 3
        // holds the low output levels and row 4 the high ones, so the low level of blue is at 8 +
        // 48 + 8 = 64.
        uint32_t bits = sorbex::read_u32(levels + 8 + 16 * row + 4 * k);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    };
    EXPECT_EQ(levelWord(3, 2), 0.25f);
    EXPECT_EQ(levelWord(4, 2), 0.75f);
    EXPECT_EQ(levelWord(3, 3), 1.0f);
}

TEST_F(LinkerApi, ConnectedImageInputReadsTheOutputAndFusedInputsBecomeOne)
{
    // Lower graph: a uniform output 10. Upper graph: its image input 20 is
    // shown by node 0, a blend over a uniform, output 30; its float input 21
    // is fused with the lower graph's float input 11.
    AssemblyBuilder lower;
    lower.inputs.push_back({11, 0, {0}});
    lower.addNode(uniformNode({0.2f, 0.4f, 0.6f, 1.0f}, 3));
    lower.outputs.push_back({10, 0x01, 0});
    AssemblyBuilder upper;
    upper.inputs.push_back({20, 5, {}});
    upper.inputs.push_back({21, 0, {0}});
    const uint32_t shown = upper.addNode(inputBitmapNode(20, 3));
    const uint32_t top = upper.addNode(uniformNode({1, 1, 1, 1}, 3));
    upper.addNode(blendNode(shown, top, 3, 0, 0.5f));
    upper.outputs.push_back({30, 0x01, 2});
    ASSERT_EQ(session.push(lower.build(), 1), 0);
    ASSERT_EQ(session.push(upper.build(), 2), 0);
    EXPECT_EQ(lib().sorbexLinkerConnectOutputToInput(session.handle, 21, 10), SORBEX_LINKER_UNSUPPORTED)
        << "a float input is not fed by an image";
    // The input's uid goes first, then the output's. After this the upper graph's node 0 stands
    // for the lower graph's output.
    EXPECT_EQ(lib().sorbexLinkerConnectOutputToInput(session.handle, 20, 10), 0);
    // The first uid survives and the second is folded into it, so the reverse call would make each
    // stand for the other.
    EXPECT_EQ(lib().sorbexLinkerFuseInputs(session.handle, 11, 21), 0);
    EXPECT_EQ(lib().sorbexLinkerFuseInputs(session.handle, 21, 11), SORBEX_LINKER_BAD_RECORD) << "a cycle";
    // Output 10 is no longer listed, but its node stays, because the blend now reads it.
    EXPECT_EQ(lib().sorbexLinkerHandleSelectOutputs(session.handle, 1, 30), 0);
    std::string binary;
    ASSERT_EQ(session.link(binary), 0);
    uint32_t result = 0;
    const sorbex::binary_view view = parsed(binary, result);
    ASSERT_EQ(result, 0u);
    ASSERT_EQ(view.output_count, 1u);
    ASSERT_EQ(view.node_count, 3u) << "the image node is replaced by the lower graph's node";
    const uint8_t* blend = view.node_record(view.output(0).node);
    EXPECT_EQ(blend[0] & 0x7F, 3);
    const uint32_t background = sorbex::read_u32(blend + 12);
    EXPECT_EQ(view.node_record(background)[0] & 0x7F, 13) << "the lower graph's uniform node";
    // Input 20 went away with the connection, and 21 became 11.
    ASSERT_EQ(view.input_count, 1u) << "only the lower float input is left";
    sorbex::input_record in;
    sorbex::read_input_record(view, 0, in);
    EXPECT_EQ(in.uid, 11u);
}

TEST_F(LinkerApi, SelectionResetAndUnsupportedNodes)
{
    std::string binary;
    // Mode 2 empties the selection, mode 1 picks a single output by uid and mode 0 selects
    // everything.
    EXPECT_EQ(lib().sorbexLinkerHandleSelectOutputs(session.handle, 2, 0), 0);
    EXPECT_EQ(session.link(binary), SORBEX_LINKER_NOTHING_TO_LINK);
    EXPECT_EQ(lib().sorbexLinkerHandleSelectOutputs(session.handle, 9, 0), SORBEX_LINKER_UNKNOWN_ID);
    // A graph with an output of an opcode no filter type has and one this
    // linker links: only linking the first fails.
    AssemblyBuilder b;
    b.addNode(uniformNode({1, 0, 0, 1}, 2));
    b.addNode({word(recordHeader(46, 2, 2)), word(0)});
    b.outputs.push_back({1, 0x01, 0});
    b.outputs.push_back({2, 0x01, 1});
    ASSERT_EQ(session.push(b.build()), 0);
    EXPECT_EQ(lib().sorbexLinkerHandleSelectOutputs(session.handle, 1, 2), 0);
    EXPECT_EQ(session.link(binary), SORBEX_LINKER_UNSUPPORTED);
    EXPECT_TRUE(binary.empty());
    // Output 2 must leave the selection, as its node is the one that cannot be linked.
    EXPECT_EQ(lib().sorbexLinkerHandleSelectOutputs(session.handle, 2, 0), 0);
    ASSERT_EQ(session.push(b.build()), 0);
    EXPECT_EQ(lib().sorbexLinkerHandleSelectOutputs(session.handle, 1, 1), 0);
    EXPECT_EQ(session.link(binary), 0);
    EXPECT_EQ(lib().sorbexLinkerHandleSelectOutputs(session.handle, 0, 0), 0);
    EXPECT_EQ(session.link(binary), SORBEX_LINKER_UNSUPPORTED) << "select-all takes the unknown opcode too";
}

} // namespace

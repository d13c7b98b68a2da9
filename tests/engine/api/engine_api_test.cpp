// Drives the engine library as a host does: loaded by path, every export bound
// by name, a context without a graphics device (and one with a device where
// mutated binaries are drawn).
#include "../../bytecode/ProgramWriter.h"
#include "BinaryBuilder.h"
#include "DeviceContext.h"
#include "EngineLibrary.h"
#include "GlTestContext.h"

#include "engine/handle/engine_handle.h"
#include "engine/text/font_cache.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

using Tev::Test::AlignedBytes;
using Tev::Test::BinaryBuilder;
using Tev::Test::BinaryInput;
using Tev::Test::GlTestContext;
using Tev::Test::BinaryNode;
using Tev::Test::BinaryOutput;
using Tev::Test::EngineLibrary;
using Tev::Test::nodeRecord;

namespace {

// Checks the engine's exported functions by their result codes and by the records they fill,
// mostly on small binaries that a builder assembles in memory. One described graph is the common
// starting point: tests load it as it is, append inputs or nodes, or damage one field and expect
// the load to be refused. The fixtures own one context per test, while each test releases the
// handles it loads. The library has a single context slot, so a context that is not released makes
// the next test's setup fail. Some tests also read the engine's own handle structure, to see state
// that no export reports.
constexpr uint32_t imageUid = 10, numberUid = 20;

// Two outputs (a 256 x 128 colour image, a float), three inputs (a float2,
// an image read by an image input node, an integer affecting every node) and
// an unused image input.
BinaryBuilder describedGraph()
{
    BinaryBuilder b;
    b.initialValues = {0x3F800000u, 0x40000000u, 7u}; // slots 16, 17: (1, 2); slot 18: 7
    // The push order gives the node index that dependencies, outputs and affected lists use: 0
    // image input, 1 uniform colour, 2 blend, 3 the node behind the float output. A node may
    // depend only on lower indices. The 20 in this record is a value slot and has nothing to do
    // with numberUid.
    b.nodes.push_back({nodeRecord(33, 8, 7, 0x08, 0x40, {20}), {}, false}); // image input reading slot 20
    b.nodes.push_back({nodeRecord(13, 8, 7, 0x00, 0x00), {}, false});       // uniform colour
    b.nodes.push_back({nodeRecord(3, 8, 7, 0x00, 0x00, {0x20, 0, 1}), {0, 1}, false}); // blend of both
    b.nodes.push_back({nodeRecord(12, 0, 0, 0x00, 0x00), {}, false});
    // The last field names the node that is read. Node 2 is recorded with log2 sizes 8 and 7,
    // which the output summary later reports as 2^8 x 2^7, that is 256 x 128.
    b.outputs.push_back({imageUid, 80, 1, false, 5, 2});
    b.outputs.push_back({numberUid, 0, 0, false, 0, 3});
    BinaryInput f2;
    f2.type = 1;
    f2.valueSlot = 16;
    f2.uid = 100;
    f2.affected = {1};
    BinaryInput image;
    image.type = 5;
    image.valueSlot = 20;
    image.uid = 101;
    image.affected = {0};
    BinaryInput integer;
    integer.type = 4;
    integer.valueSlot = 18;
    integer.uid = 102;
    integer.everyNode = true;
    // With no affected node there is no reader to take a size and format from, so asking for this
    // input's image description answers 26.
    BinaryInput unusedImage;
    unusedImage.type = 5;
    unusedImage.valueSlot = 24;
    unusedImage.uid = 103;
    // The position in this list is the input index used by the tests: 0 float2, 1 image, 2
    // integer, 3 unused image. Index 4 is out of range here, and is the index a test gets when it
    // appends one more input.
    b.inputs = {f2, image, integer, unusedImage};
    return b;
}

// Gives each test a context without a graphics device and a helper that loads a binary and checks
// the result code. Handles are not tracked, so a test that loads one has to release it before the
// context goes in TearDown.
class EngineApi : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stops here when the library did not open, because every function pointer would be null.
        ASSERT_TRUE(api().library) << api().missing;
        ASSERT_EQ(api().sorbexContextInitImpl(&context, nullptr, 0x10009, -1), 0u);
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after SetUp failed, and then there may be no context to
        // release.
        if (context) {
            EXPECT_EQ(api().sorbexContextRelease(context), 0u);
        }
    }
    static EngineLibrary& api() { return EngineLibrary::instance(); }

    // A mismatch in the code is recorded without ending the test. The handle is null when the load
    // is refused, so callers that go on to use it assert on it first.
    engine_handle* load(const AlignedBytes& bytes, uint32_t expected = 0)
    {
        engine_handle* handle = nullptr;
        EXPECT_EQ(api().sorbexHandleInit(&handle, context, bytes.data(), bytes.size(), nullptr), expected);
        return handle;
    }

    engine_context* context = nullptr;
};

// The same exports on a context made on the test's OpenGL context, so that
// what loads is also drawn.
class EngineApiOnDevice : public EngineApi {
protected:
    // Replaces the base SetUp entirely, since a second context would be refused; the library check
    // is made inside openDeviceContext. The inherited TearDown releases this context too.
    void SetUp() override { ASSERT_TRUE(Tev::Test::openDeviceContext(context)); }
};

} // namespace

namespace {

// Names of the functions and data a shared object defines in its dynamic
// symbol table, read from the ELF file itself.
std::set<std::string> definedDynamicSymbols(const std::string& path)
{
    // The whole file is read into memory, and structures are copied out with memcpy because their
    // offsets need not suit the alignment of the ELF types. A file that cannot be opened gives no
    // bytes and so an empty set, which fails the caller's count.
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (bytes.size() < sizeof(Elf64_Ehdr))
        return names;
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section;
        std::memcpy(&section, bytes.data() + header.e_shoff + i * sizeof section, sizeof section);
        if (section.sh_type != SHT_DYNSYM)
            continue;
        // In a dynamic symbol section sh_link is the index of the string table that holds its
        // names; st_name is then an offset into that table.
        Elf64_Shdr strings;
        std::memcpy(&strings, bytes.data() + header.e_shoff + section.sh_link * sizeof strings, sizeof strings);
        // The bound asks for a whole entry, so a trailing partial one is not read.
        for (size_t at = 0; at + sizeof(Elf64_Sym) <= section.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, bytes.data() + section.sh_offset + at, sizeof symbol);
            const int type = ELF64_ST_TYPE(symbol.st_info);
            // Undefined entries are the functions the library imports, for instance from the C
            // library. Without this test they would be counted as exports.
            if (symbol.st_shndx != SHN_UNDEF && (type == STT_FUNC || type == STT_OBJECT))
                names.insert(bytes.data() + strings.sh_offset + symbol.st_name);
        }
    }
    return names;
}

} // namespace

// Looking names up can only show that the listed ones exist, so the symbol table is read as well
// to catch additional ones. An export added to the library needs an entry in the macro list and
// both counts here raised.
TEST(EngineLibrary, ExportsExactlyTheApiFunctions)
{
    EngineLibrary& lib = EngineLibrary::instance();
    ASSERT_NE(lib.library, nullptr) << lib.missing;
    EXPECT_EQ(lib.resolved, 32) << "missing: " << lib.missing;
    const std::set<std::string> exported = definedDynamicSymbols(EngineLibrary::path());
    EXPECT_EQ(exported.size(), 32u);
    for (const std::string& name : exported)
        EXPECT_EQ(name.rfind("sorbex", 0), 0u) << "unexpected export " << name;
}

// The caller's API version decides how much of the record is written, which lets a host built
// against a shorter record pass its own. Each case states which of the later fields must be
// filled: 0x10000 gets none of them, 0x10001 gets platformAgain and engineApiVersion, and 0x10008
// gets binaryFormat as well.
TEST(EngineLibrary, VersionRecordFollowsTheCallersApiVersion)
{
    EngineLibrary& lib = EngineLibrary::instance();
    struct Case {
        uint32_t apiVersion;
        bool items7and8;
        bool item9;
    };
    for (const Case c : {Case{0x10000, false, false}, Case{0x10001, true, false}, Case{0x10008, true, true}}) {
        engine_version_record r;
        // A field that the call leaves alone keeps this pattern and reads 0xABABABAB, which
        // differs from each expected value.
        std::memset(&r, 0xAB, sizeof r);
        lib.sorbexGetCurrentVersionImpl(&r, c.apiVersion);
        EXPECT_EQ(r.platform, 12u);
        EXPECT_STREQ(r.platformName, "OpenGL 3.x");
        // Folds three fields into one number: 7, 2 and 8 give 700 + 20 + 8 = 728.
        EXPECT_EQ(r.major * 100 + r.minor * 10 + r.patch, 728u);
        EXPECT_STREQ(r.tag, "");
        EXPECT_STREQ(r.buildDate, "Dec 19 2019");
        EXPECT_EQ(r.buildIdentifier, 0x325BB244u);
        // Compares a truth value with the expectation, so the line checks both that the fields are
        // filled for newer callers and that they are not for older ones.
        EXPECT_EQ(r.platformAgain == 12u && r.engineApiVersion == 0x10009u, c.items7and8) << std::hex << c.apiVersion;
        EXPECT_EQ(r.binaryFormat == 11u, c.item9) << std::hex << c.apiVersion;
        if (!c.item9) {
            EXPECT_EQ(r.binaryFormat, 0xABABABABu) << "untouched";
        }
    }
    lib.sorbexGetCurrentVersion(nullptr); // no crash
}

// Runs without a fixture because it needs the slot to be free at the start. The refused calls come
// first and must not take the slot, which the successful init after them proves.
TEST(EngineLibrary, ContextInitChecksArgumentsAndTheOneSlot)
{
    EngineLibrary& lib = EngineLibrary::instance();
    engine_context* context = nullptr;
    EXPECT_EQ(lib.sorbexContextInitImpl(nullptr, nullptr, 0x10009, -1), 16u);
    // 0x10009 is accepted, while a version whose upper half is 0 (0xFFFF) or 2 (0x20000) answers
    // 30.
    EXPECT_EQ(lib.sorbexContextInitImpl(&context, nullptr, 0xFFFF, -1), 30u);
    EXPECT_EQ(lib.sorbexContextInitImpl(&context, nullptr, 0x20000, -1), 30u);
    // The last argument names a platform: 12, the number the version record reports, and -1 are
    // accepted elsewhere in this test, and 5 answers 31.
    EXPECT_EQ(lib.sorbexContextInitImpl(&context, nullptr, 0x10009, 5), 31u);
    // A graphics device without a current OpenGL context cannot be set up:
    // 19, and the slot stays free for the next try.
    GlTestContext::releaseCurrent();
    uint8_t device[16] = {};
    EXPECT_EQ(lib.sorbexContextInitImpl(&context, device, 0x10009, 12), 19u);

    ASSERT_EQ(lib.sorbexContextInit(&context, nullptr), 0u);
    // Starts null so that the check below shows a refused init leaves the caller's pointer alone.
    engine_context* second = nullptr;
    EXPECT_EQ(lib.sorbexContextInitImpl(&second, nullptr, 0x10009, -1), 15u);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(lib.sorbexContextGetOpaqueGraphicsDevice(context), nullptr);
    // Callback indices end at 13, so 14 is the first one refused.
    EXPECT_EQ(lib.sorbexContextSetCallback(context, 14, nullptr), 16u);
    EXPECT_EQ(lib.sorbexContextSetCallback(context, 13, nullptr), 0u);
    EXPECT_EQ(lib.sorbexContextRelease(context), 0u);
    EXPECT_EQ(lib.sorbexContextRelease(context), 7u) << "released twice";
    EXPECT_EQ(lib.sorbexContextInitImpl(&second, nullptr, 0x10009, 12), 0u) << "slot free again";
    EXPECT_EQ(lib.sorbexContextRelease(second), 0u);

    // The address of a local int stands for a pointer the engine never handed out. No context is
    // live at this point, and each call has to answer 7 or null for it or for null instead of
    // reading through it.
    int foreign = 0;
    auto* bogus = reinterpret_cast<engine_context*>(&foreign);
    EXPECT_EQ(lib.sorbexContextRelease(nullptr), 7u);
    EXPECT_EQ(lib.sorbexContextRelease(bogus), 7u);
    EXPECT_EQ(lib.sorbexContextSetCallback(bogus, 0, nullptr), 7u);
    EXPECT_EQ(lib.sorbexContextMemoryFree(nullptr, nullptr), 7u);
    EXPECT_EQ(lib.sorbexContextTextureRelease(nullptr, nullptr), 7u);
    EXPECT_EQ(lib.sorbexContextRestoreStates(nullptr), 7u);
    EXPECT_EQ(lib.sorbexContextGetOpaqueGraphicsDevice(nullptr), nullptr);
    lib.sorbexContextJoinChildrenThread(nullptr);
}

// Follows a device context through its life in a host's GL context: what init binds, what a
// restore puts back, how a texture is given back and what the release deletes. The GL context has
// to stay current throughout, since the checks ask GL directly.
TEST(EngineLibrary, GraphicsDeviceContextRestoresStatesAndReleasesTextures)
{
    EngineLibrary& lib = EngineLibrary::instance();
    const std::string error = GlTestContext::makeCurrent();
    ASSERT_TRUE(error.empty()) << error;
    engine_context* context = nullptr;
    uint8_t device[16] = {};
    ASSERT_EQ(lib.sorbexContextInitImpl(&context, device, 0x10009, -1), 0u);
    GLint framebuffer = 0;
    // Init leaves the engine's own framebuffer bound. Its name is kept to compare after the
    // restore and again after the release.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    EXPECT_NE(framebuffer, 0);

    // Disturbs two states as a host's drawing would: another framebuffer and blending switched on.
    // The restore has to undo both.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glEnable(GL_BLEND);
    EXPECT_EQ(lib.sorbexContextRestoreStates(context), 0u);
    GLint restored = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &restored);
    EXPECT_EQ(restored, framebuffer);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    GLuint name = 0;
    glGenTextures(1, &name);
    // glGenTextures only reserves a name; the texture object exists from its first bind, and
    // without it glIsTexture would be false before the release too.
    glBindTexture(GL_TEXTURE_2D, name);
    glBindTexture(GL_TEXTURE_2D, 0);
    ASSERT_TRUE(glIsTexture(name));
    uint32_t texture = name;
    EXPECT_EQ(lib.sorbexContextTextureRelease(context, &texture), 0u);
    // The call takes the name by address and sets it to zero, so the caller is not left with the
    // name of a deleted texture.
    EXPECT_EQ(texture, 0u);
    EXPECT_FALSE(glIsTexture(name));

    EXPECT_EQ(lib.sorbexContextRelease(context), 0u);
    EXPECT_FALSE(glIsFramebuffer(GLuint(framebuffer))) << "the engine framebuffer is deleted with the context";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Calls that need a device answer 24 here, while describing, loading and releasing go on working.
TEST_F(EngineApi, GraphicsCallsOnAContextWithoutDevice)
{
    uint32_t texture = 0;
    EXPECT_EQ(api().sorbexContextTextureRelease(context, nullptr), 16u);
    // A zero name answers 16 and a non-zero one 24, so the argument is checked before the missing
    // device is.
    EXPECT_EQ(api().sorbexContextTextureRelease(context, &texture), 16u);
    texture = 5;
    EXPECT_EQ(api().sorbexContextTextureRelease(context, &texture), 24u);
    EXPECT_EQ(api().sorbexContextRestoreStates(context), 24u);
    EXPECT_EQ(api().sorbexContextMemoryFree(context, nullptr), 0u);

    const AlignedBytes bytes(describedGraph().build());
    engine_handle* handle = load(bytes);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(api().sorbexHandleStart(handle, 0), 24u);
    EXPECT_EQ(api().sorbexHandleStart(handle, 3), 24u);
    EXPECT_EQ(api().sorbexHandleSwitchHard(handle, 0, nullptr, nullptr, 0), 24u);
    EXPECT_EQ(api().sorbexHandleStop(handle, 0), 0u) << "not running: nothing to stop";
    // The pool can be restarted and the context stays usable.
    api().sorbexContextJoinChildrenThread(context);
    engine_handle* again = load(bytes);
    EXPECT_EQ(api().sorbexHandleRelease(again), 0u);
    EXPECT_EQ(api().sorbexHandleRelease(handle), 0u);
}

// Each fault has its own code, and the null arguments are told apart: 9 for the handle pointer, 7
// for the context, 16 for the bytes.
TEST_F(EngineApi, HandleInitChecksTheBinaryHeader)
{
    BinaryBuilder b = describedGraph();
    const AlignedBytes good(b.build());
    engine_handle* handle = nullptr;
    EXPECT_EQ(api().sorbexHandleInit(nullptr, context, good.data(), good.size(), nullptr), 9u);
    EXPECT_EQ(api().sorbexHandleInit(&handle, nullptr, good.data(), good.size(), nullptr), 7u);
    EXPECT_EQ(api().sorbexHandleInit(&handle, context, nullptr, good.size(), nullptr), 16u);

    struct Case {
        uint16_t header;
        uint32_t expected;
    };
    // The word packs several fields. For 0x308B, shifting right by 10 gives 12, the platform, and
    // the low bits 0x0B are 11, the format. 0x300B lacks bit 0x80 and answers 2, 0x308C has 12 in
    // the low bits and answers 4, and 0xB08B adds the top bit and answers 2. 0x008B differs only
    // in its platform, 0, and loads.
    for (const Case c : {Case{0x300B, 2}, Case{0x308C, 4}, Case{0xB08B, 2}, Case{0x008B, 0}, Case{0x308B, 0}}) {
        b.headerWord = c.header;
        const AlignedBytes bytes(b.build());
        engine_handle* h = load(bytes, c.expected);
        if (h) {
            handle_summary s;
            ASSERT_EQ(api().sorbexHandleGetDesc(h, &s), 0u);
            EXPECT_EQ(s.binaryFormat, 11u);
            EXPECT_EQ(s.platform, c.header >> 10) << "any platform is described without a device";
            EXPECT_EQ(api().sorbexHandleRelease(h), 0u);
        }
    }
    // Misalignment is reported before anything in the binary is read.
    b.headerWord = 0x300B;
    // The second argument shifts the bytes off their alignment. This header answers 2 when
    // aligned, so getting 6 shows which check comes first.
    const AlignedBytes odd(b.build(), 1);
    EXPECT_EQ(api().sorbexHandleInit(&handle, context, odd.data(), odd.size(), nullptr), 6u);

    // Another CPU architecture or record version is accepted for description.
    b.headerWord = 0x308B;
    b.architecture = 2;
    b.recordVersion = 4;
    const AlignedBytes foreign(b.build());
    // The temporary handle is released within the same expression; a null one would answer 9 and
    // fail the check.
    EXPECT_EQ(api().sorbexHandleRelease(load(foreign)), 0u);
}

// Reads back through the description calls what describedGraph put in, then tries the first index
// past each table and the null arguments.
TEST_F(EngineApi, DescribesOutputsAndInputs)
{
    const AlignedBytes bytes(describedGraph().build());
    engine_handle* h = load(bytes);
    ASSERT_NE(h, nullptr);

    handle_summary summary;
    ASSERT_EQ(api().sorbexHandleGetDesc(h, &summary), 0u);
    EXPECT_EQ(summary.outputCount, 2u);
    EXPECT_EQ(summary.inputCount, 4u);
    EXPECT_EQ(api().sorbexHandleGetDesc(h, nullptr), 16u);
    EXPECT_EQ(api().sorbexHandleGetDesc(nullptr, &summary), 9u);

    output_summary out;
    ASSERT_EQ(api().sorbexHandleGetOutputDesc(h, 0, &out), 0u);
    EXPECT_EQ(out.uid, imageUid);
    EXPECT_EQ(out.width, 256u);
    EXPECT_EQ(out.height, 128u);
    EXPECT_EQ(out.pixelFormat, 80);
    EXPECT_EQ(out.mipmapLevels, 1);
    EXPECT_EQ(out.state, 0u);
    EXPECT_EQ(out.type, 5u);
    ASSERT_EQ(api().sorbexHandleGetOutputDesc(h, 1, &out), 0u);
    EXPECT_EQ(out.uid, numberUid);
    EXPECT_EQ(out.width, 0u) << "non-image output has no size";
    // An output that is no image has no pixel format and reports 0xFF, because 0 could be taken
    // for a format.
    EXPECT_EQ(out.pixelFormat, 0xFF);
    EXPECT_EQ(out.mipmapLevels, 0);
    EXPECT_EQ(out.type, 0u);
    EXPECT_EQ(api().sorbexHandleGetOutputDesc(h, 2, &out), 1u);
    EXPECT_EQ(api().sorbexHandleGetOutputDesc(h, 0, nullptr), 16u);

    input_summary in;
    ASSERT_EQ(api().sorbexHandleGetInputDesc(h, 0, &in), 0u);
    EXPECT_EQ(in.uid, 100u);
    EXPECT_EQ(in.type, 1u);
    // The summary hands out a pointer to the value, not a copy. Input 0 begins at slot 16, the
    // first initial value, so its two floats are 1 and 2.
    const float* value = static_cast<const float*>(in.value);
    EXPECT_EQ(value[0], 1.0f) << "initial values start at slot 16";
    EXPECT_EQ(value[1], 2.0f);
    ASSERT_EQ(api().sorbexHandleGetInputDesc(h, 2, &in), 0u);
    EXPECT_EQ(*static_cast<const int32_t*>(in.value), 7);
    EXPECT_EQ(api().sorbexHandleGetInputDesc(h, 4, &in), 1u);

    image_input_summary image;
    // Fills the record first, so that a zero in the reserved field can only come from the call.
    std::memset(&image, 0x5A, sizeof image);
    ASSERT_EQ(api().sorbexHandleGetInputImageDesc(h, 1, &image), 0u);
    EXPECT_EQ(image.reserved, 0u);
    // The size comes from node 0, the image input node that reads this input, and not from any
    // pushed image.
    EXPECT_EQ(image.width, 256u);
    EXPECT_EQ(image.height, 128u);
    EXPECT_EQ(image.pixelFormat, 0x10) << "colour node, 16-bit components";
    EXPECT_EQ(image.mipmapLevels, 1);
    // Three different refusals: 25 for an input that is no image, 26 for an image that no node
    // reads, 1 for an index past the table.
    EXPECT_EQ(api().sorbexHandleGetInputImageDesc(h, 0, &image), 25u);
    EXPECT_EQ(api().sorbexHandleGetInputImageDesc(h, 3, &image), 26u);
    EXPECT_EQ(api().sorbexHandleGetInputImageDesc(h, 9, &image), 1u);

    int marker = 0;
    void* user = &marker;
    EXPECT_EQ(api().sorbexHandleGetUserData(h, &user), 0u);
    EXPECT_EQ(user, nullptr);
    EXPECT_EQ(api().sorbexHandleSetUserData(h, &marker), 0u);
    EXPECT_EQ(api().sorbexHandleGetUserData(h, &user), 0u);
    EXPECT_EQ(user, &marker);
    EXPECT_EQ(api().sorbexHandleGetUserData(h, nullptr), 16u);
    EXPECT_EQ(api().sorbexHandleGetParentContext(h), context);
    EXPECT_EQ(api().sorbexHandleGetParentContext(nullptr), nullptr);
    // The limits are log2 sizes and 15 is the largest accepted, 2^15 = 32768 pixels. The two calls
    // after this one put 16 on one axis at a time, so both axes are known to be checked.
    EXPECT_EQ(api().sorbexHandleSetMaxNodeSize(h, 15, 15), 0u);
    EXPECT_EQ(api().sorbexHandleSetMaxNodeSize(h, 16, 15), 16u);
    EXPECT_EQ(api().sorbexHandleSetMaxNodeSize(h, 15, 16), 16u);
    EXPECT_EQ(api().sorbexHandleRelease(h), 0u);
}

// Pushing only queues a change, so the test looks at the answers, at the state bits and at the
// value still visible before any render.
TEST_F(EngineApi, QueuesInputChangesWithTheirResultCodes)
{
    const AlignedBytes bytes(describedGraph().build());
    engine_handle* h = load(bytes);
    ASSERT_NE(h, nullptr);
    const float pair[2] = {0.5f, 0.25f};
    const int32_t integer = 3;
    const unsigned char fontBytes[4] = {1, 2, 3, 4};
    const font_input_value font{fontBytes, sizeof fontBytes, 0};
    struct Case {
        const char* what;
        uint32_t flags, index, type;
        const void* value;
        uint32_t expected;
    };
    // Each row changes little from a valid call, so its code has one cause. Flag 0x800 marks a
    // hint, which may come without a value, yet its type is still compared with the input's. A
    // null value clears an image but is refused for a float2.
    const Case cases[] = {
        {"float2", 0, 0, 1, pair, 0},
        {"integer", 0, 2, 4, &integer, 0},
        {"index out of range", 0, 4, 1, pair, 1},
        {"null value", 0, 0, 1, nullptr, 16},
        {"hint without value", 0x800, 0, 1, nullptr, 0},
        {"clearing an image", 0, 1, 5, nullptr, 0},
        {"type mismatch", 0, 0, 4, &integer, 12},
        {"image type for a float input", 0x800, 0, 5, nullptr, 12},
        {"unknown type as a hint", 0x800, 0, 11, nullptr, 34},
        {"font for a float input", 0, 0, 7, &font, 12},
    };
    for (const Case& c : cases)
        EXPECT_EQ(api().sorbexHandlePushSetInput(h, c.flags, c.index, c.type, c.value, nullptr), c.expected)
            << c.what;
    EXPECT_EQ(api().sorbexHandlePushSetInput(nullptr, 0, 0, 1, pair, nullptr), 9u);

    uint32_t bits = 0;
    // Starts non-null so that the null seen after the call must have been written by it.
    void* jobUser = &bits;
    ASSERT_EQ(api().sorbexHandleGetState(h, &jobUser, &bits), 0u);
    // Input changes are queued commands but not output jobs, which is why both bits are set
    // together.
    EXPECT_EQ(bits, uint32_t(SORBEX_STATE_NO_PENDING_JOB | SORBEX_STATE_COMMANDS_QUEUED));
    EXPECT_EQ(jobUser, nullptr);
    EXPECT_EQ(api().sorbexHandleGetState(h, nullptr, nullptr), 0u);
    EXPECT_EQ(api().sorbexHandleGetState(nullptr, nullptr, &bits), 9u);
    // The value is copied at the call: what the summary shows changes only
    // when the render loop applies the job.
    input_summary in;
    ASSERT_EQ(api().sorbexHandleGetInputDesc(h, 0, &in), 0u);
    // The pushed 0.5 is not visible here; the summary still shows the initial 1.
    EXPECT_EQ(static_cast<const float*>(in.value)[0], 1.0f);
    EXPECT_EQ(api().sorbexHandleFlush(h), 0u);
    EXPECT_EQ(api().sorbexHandleFlush(nullptr), 9u);
    EXPECT_EQ(api().sorbexHandleRelease(h), 0u);
}

// The font goes into one handle and is then transferred to a second one, so the test covers the
// load, the private copy and the move. The new input gets index 4, after the four of
// describedGraph.
TEST_F(EngineApi, FontInputsAreLoadedAtTheCallAndMoveWithTheCache)
{
    BinaryBuilder b = describedGraph();
    BinaryInput fontInput;
    fontInput.type = 7;
    fontInput.valueSlot = 30;
    fontInput.uid = 104;
    b.inputs.push_back(fontInput);
    const AlignedBytes bytes(b.build());
    engine_handle* h = load(bytes);
    engine_handle* other = load(bytes);
    ASSERT_TRUE(h && other);

    std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    std::vector<unsigned char> fontBytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GT(fontBytes.size(), 1000u);
    // Taken before the bytes are wiped; it is what identifies the font in the engine's list
    // afterwards.
    const uint32_t hash = sorbex::font_hash(fontBytes.data(), fontBytes.size());
    const font_input_value font{fontBytes.data(), uint32_t(fontBytes.size()), 0};
    EXPECT_EQ(api().sorbexHandlePushSetInput(other, 0, 4, 7, &font, nullptr), 0u);
    // The engine keeps its own copy: the host's bytes may go at once.
    std::fill(fontBytes.begin(), fontBytes.end(), 0);
    // The entry is there without any render, so the font was loaded during the push.
    ASSERT_NE(other->fonts.head, nullptr);
    EXPECT_EQ(other->fonts.head->hash, hash);
    EXPECT_EQ(other->fonts.head->valid, 1u);
    EXPECT_EQ(other->fonts.head->owned_copy, 1u);
    EXPECT_NE(other->fonts.head->bytes, fontBytes.data());

    std::vector<unsigned char> garbage(64, 7);
    const font_input_value notAFont{garbage.data(), uint32_t(garbage.size()), 1};
    const font_input_value empty{nullptr, 0, 0};
    EXPECT_EQ(api().sorbexHandlePushSetInput(h, 0, 4, 7, &notAFont, nullptr), 34u) << "refused, still queued";
    EXPECT_EQ(api().sorbexHandlePushSetInput(h, 0, 4, 7, &empty, nullptr), 34u) << "refused, still queued";

    // The loaded font moves with a cache transfer.
    const uint32_t mapping[9] = {0x434D4150u, 0x10000u, 1, 0, 0, 0, 0, 0, 0};
    // The first handle receives and the second gives.
    EXPECT_EQ(api().sorbexHandleTransferCache(h, other, mapping), 0u);
    // The source list is empty afterwards, so the entry was moved and has one owner.
    EXPECT_EQ(other->fonts.head, nullptr);
    bool moved = false;
    // The receiving handle was given two refused fonts before, so the whole list is searched and
    // not just its head.
    for (const sorbex::font_entry* e = h->fonts.head; e; e = e->next)
        moved = moved || (e->hash == hash && e->valid && e->owned_copy);
    EXPECT_TRUE(moved);
    EXPECT_EQ(api().sorbexHandleRelease(h), 0u);
    EXPECT_EQ(api().sorbexHandleRelease(other), 0u);
}

TEST_F(EngineApi, HostPointerSlotsStartEmptyWhateverTheBinarySays)
{
    // Initial values that would plant addresses in an image and a string
    // input are cleared at load; other initial values stay.
    BinaryBuilder b = describedGraph();
    BinaryInput image, text;
    image.type = 5;
    image.valueSlot = 40;
    image.uid = 105;
    text.type = 6;
    text.valueSlot = 42;
    text.uid = 106;
    b.inputs.push_back(image);
    b.inputs.push_back(text);
    // Initial values begin at slot 16, so 30 of them reach slot 45 and cover both inputs along
    // with a neighbour on either side.
    b.initialValues.resize(30, 0x12345678u);
    const AlignedBytes bytes(b.build());
    engine_handle* h = load(bytes);
    ASSERT_NE(h, nullptr);
    // A host pointer takes two 32-bit slots: 40 and 41 for the image, 42 and 43 for the string.
    // Both the pushed and the render copy must be cleared, since either could be read as an
    // address.
    for (uint32_t slot : {40u, 41u, 42u, 43u}) {
        EXPECT_EQ(h->pushed_values[slot], 0u) << slot;
        EXPECT_EQ(h->render_values[slot], 0u) << slot;
    }
    // Slots 39 and 44 lie just outside the two inputs; they show that the clearing does not spill
    // over.
    EXPECT_EQ(h->pushed_values[39], 0x12345678u);
    EXPECT_EQ(h->pushed_values[44], 0x12345678u);
    EXPECT_EQ(api().sorbexHandleRelease(h), 0u);
}

// Nothing is rendered here: requests are only queued, and the reads show what a host gets before
// the first result exists.
TEST_F(EngineApi, QueuesOutputRequestsAndReadsResults)
{
    const AlignedBytes bytes(describedGraph().build());
    engine_handle* h = load(bytes);
    ASSERT_NE(h, nullptr);
    const uint32_t indices[] = {1, 0};
    const uint32_t uids[] = {numberUid, 999};
    const uint32_t outOfRange[] = {0, 2};
    // A null list with count 0 asks for every output, whereas a real list with count 0 is refused
    // with 22 further down.
    EXPECT_EQ(api().sorbexHandlePushOutputs(h, 0, nullptr, 0, nullptr), 0u) << "all outputs";
    EXPECT_EQ(api().sorbexHandlePushOutputs(h, 0, indices, 2, nullptr), 0u);
    EXPECT_EQ(api().sorbexHandlePushOutputs(h, 0x1000, indices, 2, nullptr), 0u);
    EXPECT_EQ(api().sorbexHandlePushOutputs(h, 0x800, indices, 1, nullptr), 0u);
    // Flag 2 makes the numbers output uids instead of indices. The list is refused as a whole if
    // one entry is unknown, as the next call with 999 shows.
    EXPECT_EQ(api().sorbexHandlePushOutputs(h, 2, uids, 1, nullptr), 0u);
    EXPECT_EQ(api().sorbexHandlePushOutputs(h, 2, uids, 2, nullptr), 23u);
    EXPECT_EQ(api().sorbexHandlePushOutputs(h, 0, outOfRange, 2, nullptr), 1u);
    EXPECT_EQ(api().sorbexHandlePushOutputs(h, 0, indices, 0, nullptr), 22u);
    EXPECT_EQ(api().sorbexHandlePushOutputs(nullptr, 0, nullptr, 0, nullptr), 9u);

    // The 9s show how far a read writes: the float output replaces the first word and leaves the
    // second.
    uint32_t values[4] = {9, 9, 9, 9};
    EXPECT_EQ(api().sorbexHandleGetOutputs(h, 0x10, 1, 1, values), 0u);
    EXPECT_EQ(values[0], 0u) << "not yet computed values read as zero";
    EXPECT_EQ(values[1], 9u) << "a float output copies one word";
    EXPECT_EQ(api().sorbexHandleGetOutputs(h, 0x10 | 0x2, numberUid, 0, values), 0u);
    EXPECT_EQ(api().sorbexHandleGetOutputs(h, 0x10, 0, 1, values), 12u) << "image output read as numbers";
    EXPECT_EQ(api().sorbexHandleGetOutputs(h, 0x10, 1, 1, nullptr), 16u);
    uint32_t texture = 0;
    EXPECT_EQ(api().sorbexHandleGetOutputs(h, 0, 0, 1, &texture), 18u) << "not computed";
    EXPECT_EQ(api().sorbexHandleGetOutputs(h, 0, 1, 1, &texture), 12u) << "not an image";
    EXPECT_EQ(api().sorbexHandleGetOutputs(h, 0, 0, 0, &texture), 16u);
    // Starting at output 1, a count of 2 runs past the two outputs. The answer is 1 and not 12,
    // although output 1 is no image, so the range is checked before the type.
    EXPECT_EQ(api().sorbexHandleGetOutputs(h, 0, 1, 2, &texture), 1u);
    EXPECT_EQ(api().sorbexHandleGetOutputs(h, 0, 0, 1, nullptr), 16u);
    EXPECT_EQ(api().sorbexHandleGetOutputs(h, 2, 12345, 1, &texture), 23u);
    EXPECT_EQ(api().sorbexHandleGetOutputs(nullptr, 0, 0, 1, &texture), 9u);

    EXPECT_EQ(api().sorbexHandleSyncSetLabel(h, 42), 0u);
    // Starts at 1 so that the zero must come from the call; the 42 is still waiting in the queue.
    uint64_t label = 1;
    EXPECT_EQ(api().sorbexHandleSyncGetLabel(h, &label), 0u);
    EXPECT_EQ(label, 0u) << "the label is set when the loop runs the command";
    EXPECT_EQ(api().sorbexHandleSyncGetLabel(h, nullptr), 16u);
    EXPECT_EQ(api().sorbexHandleSyncSetLabel(nullptr, 1), 9u);
    EXPECT_EQ(api().sorbexHandleRelease(h), 0u);
    EXPECT_EQ(api().sorbexHandleRelease(nullptr), 9u);
}

// One mapping is changed a word at a time, and each word is put back before the next is changed,
// so every refusal has a single cause. Words 0 and 1 must hold fixed values or the answer is 28,
// and a zero in word 2 answers 29.
TEST_F(EngineApi, TransferCacheChecksItsMapping)
{
    const AlignedBytes bytes(describedGraph().build());
    engine_handle* a = load(bytes);
    engine_handle* b = load(bytes);
    ASSERT_TRUE(a && b);
    uint32_t mapping[9] = {0x434D4150u, 0x10000u, 1, 0, 0, 0, 0, 0, 0};
    // A handle cannot be its own source; this gets the same code as a null handle.
    EXPECT_EQ(api().sorbexHandleTransferCache(a, a, mapping), 9u);
    EXPECT_EQ(api().sorbexHandleTransferCache(nullptr, b, mapping), 9u);
    EXPECT_EQ(api().sorbexHandleTransferCache(a, nullptr, mapping), 9u);
    EXPECT_EQ(api().sorbexHandleTransferCache(a, b, nullptr), 16u);
    EXPECT_EQ(api().sorbexHandleTransferCache(a, b, mapping), 0u);
    mapping[1] = 0x20000u;
    EXPECT_EQ(api().sorbexHandleTransferCache(a, b, mapping), 28u);
    mapping[1] = 0x10000u;
    mapping[0] = 0x434D4151u;
    EXPECT_EQ(api().sorbexHandleTransferCache(a, b, mapping), 28u);
    mapping[0] = 0x434D4150u;
    mapping[2] = 0;
    EXPECT_EQ(api().sorbexHandleTransferCache(a, b, mapping), 29u);
    EXPECT_EQ(api().sorbexHandleRelease(a), 0u);
    EXPECT_EQ(api().sorbexHandleRelease(b), 0u);
}

namespace {

// Atomic, so the counts hold even if the engine allocates from more than one thread.
std::atomic<int> g_allocations{0};
std::atomic<int> g_releases{0};

void* countingAllocate(size_t size, size_t alignment)
{
    ++g_allocations;
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up:
    // 100 bytes at alignment 16 become (100 + 15) / 16 * 16 = 112. The block can be given to free.
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void countingRelease(void* block)
{
    ++g_releases;
    std::free(block);
}

} // namespace

TEST_F(EngineApi, AllocatesThroughTheHostsCallbacks)
{
    g_allocations = 0;
    g_releases = 0;
    // Both callbacks are set before the handle is loaded; a block allocated through one side only
    // would make the counts differ.
    ASSERT_EQ(api().sorbexContextSetCallback(context, 5, reinterpret_cast<sorbex_callback>(&countingAllocate)), 0u);
    ASSERT_EQ(api().sorbexContextSetCallback(context, 6, reinterpret_cast<sorbex_callback>(&countingRelease)), 0u);
    const AlignedBytes bytes(describedGraph().build());
    engine_handle* h = load(bytes);
    ASSERT_NE(h, nullptr);
    const float pair[2] = {1, 1};
    EXPECT_EQ(api().sorbexHandlePushSetInput(h, 0, 0, 1, pair, nullptr), 0u);
    EXPECT_EQ(api().sorbexHandlePushOutputs(h, 0, nullptr, 0, nullptr), 0u);
    // The handle is released with an input change and an output request still queued, so their
    // blocks have to be freed as well.
    EXPECT_EQ(api().sorbexHandleRelease(h), 0u);
    EXPECT_GT(g_allocations.load(), 0);
    EXPECT_EQ(g_allocations.load(), g_releases.load()) << "everything allocated is released";
    // Removed before TearDown releases the context, which was created without these callbacks.
    ASSERT_EQ(api().sorbexContextSetCallback(context, 5, nullptr), 0u);
    ASSERT_EQ(api().sorbexContextSetCallback(context, 6, nullptr), 0u);
}

// Each case starts again from a graph that loads and breaks one thing, so the 16 can be put down
// to that change.
TEST_F(EngineApi, RefusesBinariesWithInvalidPrograms)
{
    // A code block whose only program adds a register it has not computed.
    BinaryBuilder b = describedGraph();
    b.code = {0x01, 0x00, 0x12, 0x09, 0x05, 0x00, 0x00, 0x00};
    EXPECT_EQ(load(AlignedBytes(b.build()), 16), nullptr);

    // A dynamic size that names an offset inside a program, not its start.
    b = describedGraph();
    const uint32_t program = b.addProgram({0x01, 0x00, 0x00, 0x09, 0x00, 0x00, 0x20, 0x41});
    b.nodes.push_back({nodeRecord(12, 4, 4, 0, 0x80, {program + 2}), {}, false});
    EXPECT_EQ(load(AlignedBytes(b.build()), 16), nullptr);
    // The same node with the program's real start loads, which shows that the offset alone caused
    // the refusal above.
    b.nodes.back().record = nodeRecord(12, 4, 4, 0, 0x80, {program});
    EXPECT_EQ(api().sorbexHandleRelease(load(AlignedBytes(b.build()))), 0u);

    // Structural faults: a dependency on a later node, an output naming no
    // node, an input slot beyond the value area, a value area too large.
    b = describedGraph();
    b.nodes[1].inputs = {2};
    EXPECT_EQ(load(AlignedBytes(b.build()), 16), nullptr);
    b = describedGraph();
    // The graph has nodes 0 to 3, so 4 is the first index that names none.
    b.outputs[0].node = 4;
    EXPECT_EQ(load(AlignedBytes(b.build()), 16), nullptr);
    b = describedGraph();
    // A float2 takes two slots, so this input would also need slot 128.
    b.inputs[0].valueSlot = 127;
    EXPECT_EQ(load(AlignedBytes(b.build()), 16), nullptr);
    b = describedGraph();
    // The field is a power of two: 40 asks for 2^40 slots, or 4 TiB at four bytes each.
    b.log2ValueSlots = 40;
    EXPECT_EQ(load(AlignedBytes(b.build()), 16), nullptr);
    // Truncated to the header only.
    std::vector<uint8_t> headerOnly = describedGraph().build();
    headerOnly.resize(6);
    EXPECT_EQ(load(AlignedBytes(headerOnly), 16), nullptr);
}

// The smallest graph is valid: both counts are zero, and asking for all outputs succeeds with
// nothing to queue.
TEST_F(EngineApi, EmptyGraphLoads)
{
    BinaryBuilder b;
    const AlignedBytes bytes(b.build());
    engine_handle* h = load(bytes);
    ASSERT_NE(h, nullptr);
    handle_summary s;
    ASSERT_EQ(api().sorbexHandleGetDesc(h, &s), 0u);
    EXPECT_EQ(s.outputCount, 0u);
    EXPECT_EQ(s.inputCount, 0u);
    EXPECT_EQ(api().sorbexHandlePushOutputs(h, 0, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(api().sorbexHandleRelease(h), 0u);
}

// A thousand truncated and mutated binaries on a context with a graphics
// device: every answer is one of the engine's result codes, and whatever
// loads can be described, rendered, read and released.
TEST_F(EngineApiOnDevice, SurvivesMutatedBinaries)
{
    BinaryBuilder b = describedGraph();
    Tev::Test::BinaryNode dynamic;
    Tev::Test::ProgramWriter writer;
    writer.input(100, 5); // the float2 input as log2 sizes
    const std::vector<uint8_t> program = writer.bytes();
    // Flag 0x80 makes the node take its size from the program at this offset. It gives the
    // mutations a program to damage and makes the render evaluate a size.
    dynamic.record = nodeRecord(13, 4, 4, 0, 0x80, {b.addProgram(program)});
    b.nodes.push_back(dynamic);
    const std::vector<uint8_t> original = b.build();
    // A device adds the platform and instruction-set checks.
    const std::set<uint32_t> allowed = {0, 2, 3, 4, 16, 32, 33};
    const std::set<uint32_t> readCodes = {0, 1, 12, 18, 19};
    // The fixed seed gives the same mutants on each run, so the round number in a failure is
    // enough to find its binary again.
    std::mt19937 rng(7);
    int loaded = 0, drawn = 0;
    for (int round = 0; round < 1000; ++round) {
        std::vector<uint8_t> bytes = original;
        switch (round % 4) {
        // The remainder is below the full size, so at least one byte is cut and the result may be
        // empty.
        case 0: bytes.resize(rng() % bytes.size()); break;
        case 1: bytes[rng() % bytes.size()] = uint8_t(rng()); break;
        case 2: {
            // Hit the tables at the front, where counts and offsets live.
            const size_t front = std::min<size_t>(bytes.size(), 200);
            for (int k = 0; k < 3; ++k)
                bytes[rng() % front] ^= uint8_t(1u << (rng() % 8));
            break;
        }
        default: {
            // Leaving out the last four positions keeps the four-byte write inside the binary.
            // Half of the values are all ones, the largest count or offset, and the others are
            // below 4096, small enough to pass for real ones.
            const size_t at = rng() % (bytes.size() - 4);
            const uint32_t value = (rng() % 2) ? 0xFFFFFFFFu : uint32_t(rng() % 4096);
            std::memcpy(bytes.data() + at, &value, 4);
            break;
        }
        }
        const AlignedBytes aligned(bytes);
        engine_handle* h = nullptr;
        const uint32_t code = api().sorbexHandleInit(&h, context, aligned.data(), aligned.size(), nullptr);
        ASSERT_TRUE(allowed.count(code)) << "round " << round << " code " << code;
        // A refused binary leaves no handle, so there is nothing to describe or release.
        if (code != 0)
            continue;
        ++loaded;
        handle_summary s;
        ASSERT_EQ(api().sorbexHandleGetDesc(h, &s), 0u);
        for (uint32_t i = 0; i < s.outputCount; ++i) {
            output_summary o;
            EXPECT_EQ(api().sorbexHandleGetOutputDesc(h, i, &o), 0u);
        }
        for (uint32_t i = 0; i < s.inputCount; ++i) {
            image_input_summary image;
            // The code is not checked because the inputs are partly no images and may be damaged;
            // the call only has to return.
            api().sorbexHandleGetInputImageDesc(h, i, &image);
        }
        // Damaged sizes may ask for nodes of 32768 x 32768: keep them small
        // so that a thousand renders stay quick.
        EXPECT_EQ(api().sorbexHandleSetMaxNodeSize(h, 6, 6), 0u);
        // As log2 sizes these ask for 8 x 32 pixels. The push result is ignored, since a damaged
        // table may no longer have a float2 at index 0.
        const float log2Size[2] = {3.0f, 5.0f};
        api().sorbexHandlePushSetInput(h, 0, 0, SORBEX_TYPE_FLOAT2, log2Size, nullptr);
        EXPECT_EQ(api().sorbexHandlePushOutputs(h, 0, nullptr, 0, nullptr), 0u);
        ASSERT_EQ(api().sorbexHandleStart(h, 0), 0u) << "round " << round;
        for (uint32_t i = 0; i < s.outputCount; ++i) {
            // Cleared for each output, so a non-zero first word is a texture name from this read.
            uint32_t words[4] = {};
            const uint32_t image = api().sorbexHandleGetOutputs(h, 0, i, 1, words);
            EXPECT_TRUE(readCodes.count(image)) << "round " << round << " output " << i << " code " << image;
            if (image == 0 && words[0] != 0) {
                ++drawn;
                // A texture that was read belongs to the caller, so it is given back here;
                // otherwise they would pile up over the rounds.
                EXPECT_EQ(api().sorbexContextTextureRelease(context, &words[0]), 0u);
            }
            // Every output is read both ways whatever its type; the wrong way answers 12, which is
            // among the read codes.
            const uint32_t numeric = api().sorbexHandleGetOutputs(h, SORBEX_READ_NUMERIC, i, 1, words);
            EXPECT_TRUE(readCodes.count(numeric)) << "round " << round << " output " << i << " code " << numeric;
        }
        // Checked in each round because GL keeps an error until it is asked, and a later round
        // would be blamed for it.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "round " << round;
        EXPECT_EQ(api().sorbexHandleRelease(h), 0u);
    }
    // Without these two the test would also pass if every mutant were refused or nothing were
    // drawn.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(drawn, 0);
}

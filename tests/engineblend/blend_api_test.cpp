// What the blending engines tell a host that binds them by engine type: the
// "blend" platform and the API version of the interface, the result codes of
// their own calls, pixel memory that only their texture-release call frees,
// and symbols that never reach the process's dynamic symbol table from the
// statically linked engine.
#include "BlendEngines.h"

#include "../engine/BinaryBuilder.h"
#include "../engine/GlTestContext.h"
#include "support/TestSupport.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

using namespace Tev::Test;

namespace {

// A graph of one uniform colour output, 16 x 16 in 8-bit RGBA.
std::unique_ptr<AlignedBytes> colourGraph()
{
    BinaryBuilder b;
    b.nodes.push_back({nodeRecord(13, 4, 4, 0x00, 0x00), {}, false});
    // The 7 is the output's uid, which the by-uid fetch asks for further down.
    b.outputs.push_back({7, 0, 1, false, SORBEX_TYPE_IMAGE, 0});
    return std::make_unique<AlignedBytes>(b.build());
}

// Blocks handed out through the allocation callback and not yet released.
std::mutex g_blocksLock;
// Read and changed only under g_blocksLock, as the engine may call the callbacks from any thread.
std::set<void*> g_blocks;

void* allocateCounted(size_t size, size_t alignment)
{
    // The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 1000 bytes
    // at 256 become 1024.
    void* block = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    std::lock_guard<std::mutex> guard(g_blocksLock);
    g_blocks.insert(block);
    return block;
}

void releaseCounted(void* block)
{
    {
        std::lock_guard<std::mutex> guard(g_blocksLock);
        // Erase before freeing. Once freed, the same address could be handed to another thread and
        // inserted again, and a late erase would then drop a live block.
        g_blocks.erase(block);
    }
    std::free(block);
}

bool isLive(void* block)
{
    std::lock_guard<std::mutex> guard(g_blocksLock);
    return g_blocks.count(block) != 0;
}

// Filled by keepOutput without a lock, which works because these engines render on the thread that
// calls start. A reference into it lasts only until the next push_back.
std::vector<SorbexTexture> g_records;
EngineLibrary* g_lib = nullptr;

// Installed as the output callback, so it runs while start is still working. Fetching here takes
// the output over, and its pixels then stay allocated until the texture-release call. It has no
// access to the fixture, so g_lib must name the engine under test before start; a failed fetch
// records nothing.
void keepOutput(engine_handle* handle, uint32_t index, void*)
{
    SorbexTexture t{};
    if (g_lib->sorbexHandleGetOutputs(handle, 0, index, 1, &t) == 0)
        g_records.push_back(t);
}

// Runs each test against one engine type, the parameter. An engine has a single context slot, so a
// context left behind by one test would make the next test's init fail with 15.
class BlendApi : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(GlTestContext::makeCurrent().empty());
        ASSERT_TRUE(lib().missing.empty()) << lib().missing;
    }
    void TearDown() override
    {
        // The handle goes before the context it was made from. A test that releases either one
        // itself sets the pointer to null, so nothing is released twice here.
        if (handle) {
            EXPECT_EQ(lib().sorbexHandleRelease(handle), 0u);
        }
        if (context) {
            EXPECT_EQ(lib().sorbexContextRelease(context), 0u);
        }
        g_records.clear();
        g_lib = nullptr;
    }
    EngineLibrary& lib() { return engineOfType(GetParam()); }

    // Null platformData is accepted at this point and shows up only when rendering starts, as code
    // 24. Before a second call in one test, both handle and context must be released.
    void open(void* platformData)
    {
        ASSERT_EQ(lib().sorbexContextInitImpl(&context, platformData, 0x10009, SORBEX_PLATFORM_BLEND), 0u);
        binary = colourGraph();
        ASSERT_EQ(lib().sorbexHandleInit(&handle, context, binary->data(), binary->size(), nullptr), 0u);
    }

    uint8_t platformData[16] = {};
    engine_context* context = nullptr;
    engine_handle* handle = nullptr;
    // Held by the fixture so that the bytes outlive the handle made from them.
    std::unique_ptr<AlignedBytes> binary;
};

} // namespace

TEST_P(BlendApi, ReportsTheBlendPlatformAndTheInterfaceVersion)
{
    engine_version_record v;
    // The fill pattern shows which fields the call leaves alone: an unwritten 32-bit field still
    // reads 0xABABABAB.
    std::memset(&v, 0xAB, sizeof v);
    lib().sorbexGetCurrentVersionImpl(&v, 0x10009);
    EXPECT_EQ(v.platform, uint32_t(SORBEX_PLATFORM_BLEND));
    EXPECT_STREQ(v.platformName, "blend");
    EXPECT_EQ(v.platformAgain, uint32_t(SORBEX_PLATFORM_BLEND));
    EXPECT_GE(v.engineApiVersion, 0x10009u);
    EXPECT_EQ(v.binaryFormat, 11u);
    // A null record has to be tolerated; there is no result to check, only that the call returns.
    lib().sorbexGetCurrentVersionImpl(nullptr, 0x10009);

    // A caller of the first API version gets no fields it did not ask for.
    std::memset(&v, 0xAB, sizeof v);
    lib().sorbexGetCurrentVersionImpl(&v, 0x10000);
    EXPECT_EQ(v.platform, uint32_t(SORBEX_PLATFORM_BLEND));
    EXPECT_EQ(v.engineApiVersion, 0xABABABABu);
}

TEST_P(BlendApi, ContextInitChecksItsArgumentsAndTheOneSlot)
{
    engine_context* other = nullptr;
    EXPECT_EQ(lib().sorbexContextInitImpl(nullptr, platformData, 0x10009, -1), 16u);
    // 0xFFFF is one below the first API version, 0x10000, and 0x20000 is a major version ahead;
    // both give 30. A wrong platform has its own code, 31, while -1 is accepted as well as the
    // blend platform.
    EXPECT_EQ(lib().sorbexContextInitImpl(&other, platformData, 0xFFFF, -1), 30u);
    EXPECT_EQ(lib().sorbexContextInitImpl(&other, platformData, 0x20000, -1), 30u);
    EXPECT_EQ(lib().sorbexContextInitImpl(&other, platformData, 0x10009, SORBEX_PLATFORM_OGL3), 31u);
    EXPECT_EQ(other, nullptr);
    ASSERT_EQ(lib().sorbexContextInitImpl(&context, platformData, 0x10009, -1), 0u);
    // The arguments are valid this time; 15 comes from the slot being taken, and other must stay
    // null.
    EXPECT_EQ(lib().sorbexContextInitImpl(&other, platformData, 0x10009, SORBEX_PLATFORM_BLEND), 15u);
    EXPECT_EQ(other, nullptr);
    // 13 is the highest callback type accepted, so 14 is the first one refused.
    EXPECT_EQ(lib().sorbexContextSetCallback(context, 14, nullptr), 16u);
    EXPECT_EQ(lib().sorbexContextSetCallback(context, 13, nullptr), 0u);
    // Any pointer other than the live context gives 7, and so does the released one below.
    EXPECT_EQ(lib().sorbexContextSetCallback(reinterpret_cast<engine_context*>(platformData), 2, nullptr), 7u);
    EXPECT_EQ(lib().sorbexContextRestoreStates(context), 0u);
    EXPECT_EQ(lib().sorbexContextRelease(context), 0u);
    EXPECT_EQ(lib().sorbexContextRelease(context), 7u);
    context = nullptr;
    // The slot is free again, and a context can be made once more.
    ASSERT_EQ(lib().sorbexContextInitImpl(&context, platformData, 0x10009, -1), 0u);
}

TEST_P(BlendApi, RendersOnlyOnTheCallersThreadAndNeedsAGraphicsDevice)
{
    open(nullptr);
    // Without a device, both calls that need one answer 24, although the context and the handle
    // were created normally.
    EXPECT_EQ(lib().sorbexHandleStart(handle, 0), 24u);
    EXPECT_EQ(lib().sorbexContextRestoreStates(context), 24u);
    EXPECT_EQ(lib().sorbexHandleRelease(handle), 0u);
    handle = nullptr;
    EXPECT_EQ(lib().sorbexContextRelease(context), 0u);
    context = nullptr;

    open(platformData);
    ASSERT_EQ(lib().sorbexHandlePushOutputs(handle, 0, nullptr, 0, nullptr), 0u);
    // The own-thread start is refused with 16, and the pushed outputs are still there for the
    // plain start that follows.
    EXPECT_EQ(lib().sorbexHandleStart(handle, SORBEX_START_OWN_THREAD), 16u);
    EXPECT_EQ(lib().sorbexHandleStart(handle, 0), 0u);
    uint32_t state = 0;
    ASSERT_EQ(lib().sorbexHandleGetState(handle, nullptr, &state), 0u);
    // Rendering is over when start returns, so neither flag may remain set.
    EXPECT_EQ(state & (SORBEX_STATE_RUNNING | SORBEX_STATE_OWN_THREAD), 0u);
}

TEST_P(BlendApi, OutputPixelsAreTheEnginesUntilTheTextureReleaseCall)
{
    open(platformData);
    g_lib = &lib();
    // Types 5 and 6 are the allocation and release callbacks, set before start so that the
    // output's pixels pass through g_blocks; type 2 reports a finished output.
    ASSERT_EQ(lib().sorbexContextSetCallback(context, 5, reinterpret_cast<sorbex_callback>(&allocateCounted)), 0u);
    ASSERT_EQ(lib().sorbexContextSetCallback(context, 6, reinterpret_cast<sorbex_callback>(&releaseCounted)), 0u);
    ASSERT_EQ(lib().sorbexContextSetCallback(context, 2, reinterpret_cast<sorbex_callback>(&keepOutput)), 0u);
    ASSERT_EQ(lib().sorbexHandlePushOutputs(handle, 0, nullptr, 0, nullptr), 0u);
    ASSERT_EQ(lib().sorbexHandleStart(handle, 0), 0u);
    ASSERT_EQ(g_records.size(), 1u);
    SorbexTexture& t = g_records[0];
    EXPECT_EQ(t.platform, uint32_t(SORBEX_PLATFORM_BLEND));
    EXPECT_EQ(t.width, 16u);
    EXPECT_EQ(t.height, 16u);
    EXPECT_EQ(t.pixelFormat, 0u);
    EXPECT_EQ(t.mipmapCount, 1u);
    ASSERT_TRUE(isLive(t.pixels));
    // An output is handed over once.
    SorbexTexture again{};
    EXPECT_EQ(lib().sorbexHandleGetOutputs(handle, 0, 0, 1, &again), 18u);
    EXPECT_EQ(again.pixels, nullptr);

    // Remember the address, because a successful release sets t.pixels to null.
    void* pixels = t.pixels;
    EXPECT_EQ(lib().sorbexContextTextureRelease(reinterpret_cast<engine_context*>(platformData),
                                                reinterpret_cast<uint32_t*>(&t)),
              7u);
    EXPECT_EQ(lib().sorbexContextTextureRelease(context, nullptr), 16u);
    // Change a copy, so that t itself stays valid for the real release. None of the three refused
    // calls may free the block.
    SorbexTexture named = t;
    named.platform = SORBEX_PLATFORM_OGL3;
    EXPECT_EQ(lib().sorbexContextTextureRelease(context, reinterpret_cast<uint32_t*>(&named)), 16u);
    EXPECT_TRUE(isLive(pixels));
    ASSERT_EQ(lib().sorbexContextTextureRelease(context, reinterpret_cast<uint32_t*>(&t)), 0u);
    EXPECT_EQ(t.pixels, nullptr);
    EXPECT_FALSE(isLive(pixels));
    // With its pixels already null, the record is refused with 16 and nothing is freed twice.
    EXPECT_EQ(lib().sorbexContextTextureRelease(context, reinterpret_cast<uint32_t*>(&t)), 16u);
    ASSERT_EQ(lib().sorbexContextSetCallback(context, 5, nullptr), 0u);
    ASSERT_EQ(lib().sorbexContextSetCallback(context, 6, nullptr), 0u);
}

TEST_P(BlendApi, FetchingOutputsChecksItsArgumentsBeforeItReadsAnything)
{
    open(platformData);
    ASSERT_EQ(lib().sorbexHandlePushOutputs(handle, 0, nullptr, 0, nullptr), 0u);
    ASSERT_EQ(lib().sorbexHandleStart(handle, 0), 0u);
    SorbexTexture t{};
    // Each call has one thing wrong and its own answer: no handle 9, index past the only output 1,
    // zero count or null record 16, unknown uid 23, a numeric read of an image 12.
    EXPECT_EQ(lib().sorbexHandleGetOutputs(nullptr, 0, 0, 1, &t), 9u);
    EXPECT_EQ(lib().sorbexHandleGetOutputs(handle, 0, 1, 1, &t), 1u);
    EXPECT_EQ(lib().sorbexHandleGetOutputs(handle, 0, 0, 0, &t), 16u);
    EXPECT_EQ(lib().sorbexHandleGetOutputs(handle, 0, 0, 1, nullptr), 16u);
    EXPECT_EQ(lib().sorbexHandleGetOutputs(handle, SORBEX_OUTPUTS_BY_UID, 8, 1, &t), 23u);
    EXPECT_EQ(lib().sorbexHandleGetOutputs(handle, SORBEX_READ_NUMERIC, 0, 1, &t), 12u);
    // The refusals must not use up the output either: it can be handed over only once, and the
    // fetch below still gets it.
    EXPECT_EQ(t.pixels, nullptr);
    // By uid, the count is one whatever the caller says.
    ASSERT_EQ(lib().sorbexHandleGetOutputs(handle, SORBEX_OUTPUTS_BY_UID, 7, 5, &t), 0u);
    ASSERT_NE(t.pixels, nullptr);
    EXPECT_EQ(t.width, 16u);
    EXPECT_EQ(lib().sorbexContextTextureRelease(context, reinterpret_cast<uint32_t*>(&t)), 0u);
}

TEST_P(BlendApi, AnOutputCountBeyondTheBinaryIsRefusedWithoutSizingAnything)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves far more address space than the limit leaves";
#endif
    open(platformData);
    ASSERT_EQ(lib().sorbexHandlePushOutputs(handle, 0, nullptr, 0, nullptr), 0u);
    ASSERT_EQ(lib().sorbexHandleStart(handle, 0), 0u);
    // The statement runs in a child process, so the 64 MiB limit does not touch the other tests.
    // Exit code 0 means the count was refused with 1; 1 is any other result, 2 a failed allocation
    // and 3 another exception.
    EXPECT_EXIT(
        {
            Tev::Test::limitAddressSpace(std::uint64_t(64) << 20);
            int code = 3;
            try {
                SorbexTexture t{};
                code = lib().sorbexHandleGetOutputs(handle, 0, 0, 0xFFFFFFFFu, &t) == 1 ? 0 : 1;
            } catch (const std::bad_alloc&) {
                code = 2;
            } catch (...) {
            }
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

// Type 2, the OpenGL engine, is left out here and covered only by the BlendLibraries test.
INSTANTIATE_TEST_SUITE_P(EngineTypes, BlendApi, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("CpuBlend") : std::string("GpuBlend");
                         });

TEST(BlendLibraries, EachEngineIsBoundToItsOwnCopyAndTheStaticOneExportsNothing)
{
    // The host's tables: every export found in each library.
    EXPECT_TRUE(engineOfType(1).missing.empty()) << engineOfType(1).missing;
    EXPECT_TRUE(engineOfType(2).missing.empty()) << engineOfType(2).missing;
    EXPECT_EQ(engineOfType(1).resolved, engineOfType(2).resolved);
    EXPECT_EQ(engineOfType(0).resolved, engineOfType(2).resolved);
    // RTLD_DEFAULT searches the process's global scope, so a null result means that neither the
    // executable nor a globally loaded library offers the name.
    for (const char* name : {"sorbexHandleInit", "sorbexContextInitImpl", "sorbexGetCurrentVersionImpl"})
        EXPECT_EQ(dlsym(RTLD_DEFAULT, name), nullptr) << name << " is visible process-wide";
    // If the dynamic linker had bound one library's exports to another's, two tables would hold
    // the same address.
    EXPECT_NE(reinterpret_cast<void*>(engineOfType(0).sorbexHandleInit),
              reinterpret_cast<void*>(engineOfType(1).sorbexHandleInit));
    EXPECT_NE(reinterpret_cast<void*>(engineOfType(1).sorbexHandleInit),
              reinterpret_cast<void*>(engineOfType(2).sorbexHandleInit));

    // Their contexts are separate: each engine's one slot is taken at once.
    ASSERT_TRUE(GlTestContext::makeCurrent().empty());
    static uint8_t platformData[16] = {};
    engine_context* contexts[3] = {};
    // All three contexts are alive together before any is released; a slot shared between engines
    // would refuse the second init.
    for (int type = 0; type < 3; ++type)
        ASSERT_EQ(engineOfType(type).sorbexContextInitImpl(&contexts[type], platformData, 0x10009, -1), 0u)
            << "engine type " << type;
    // A context from one engine is unknown to another, so it gets 7 like any foreign pointer.
    EXPECT_EQ(engineOfType(0).sorbexContextSetCallback(contexts[1], 2, nullptr), 7u);
    EXPECT_EQ(engineOfType(1).sorbexContextSetCallback(contexts[2], 2, nullptr), 7u);
    for (int type = 0; type < 3; ++type)
        EXPECT_EQ(engineOfType(type).sorbexContextRelease(contexts[type]), 0u);
}

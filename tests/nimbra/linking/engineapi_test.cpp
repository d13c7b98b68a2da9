/*
 * Checks which engine library an EngineApi calls into: it begins on the engine linked into the
 * program, moves to another one through a dlopen handle passed to load, and goes back when load
 * gets null. The tests copy the function table and version record, call load, then compare against
 * the copies. A refused load has to leave both as they were, whichever engine was bound. Table
 * entries point into the opened library, so its handle must stay open while they are in use.
 */
#include "LinkingGraph.h"

#include "nimbra/linking/EngineApi.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

using namespace Nimbra;
using Details::EngineApi;

namespace {

// unique_ptr runs its deleter only on a non-null pointer, so a failed dlopen never reaches
// dlclose.
struct ModuleCloser {
    void operator()(void* module) const { dlclose(module); }
};
using Module = std::unique_ptr<void, ModuleCloser>;

Module openByPath(const std::string& path)
{
    // RTLD_LOCAL keeps equally named symbols of several engines out of each other's lookup, and
    // RTLD_NOW turns an unresolved function into a failure here rather than at its first call.
    Module module(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    // A failed expectation does not stop the function: the empty handle is still returned, so
    // callers assert on it before use.
    EXPECT_TRUE(module) << path << ": " << dlerror();
    return module;
}

std::string realEnginePath()
{
    return std::string(TEV_BINARY_DIR) + "/bin/libsorbex_ogl3.so";
}

std::array<EngineApi::Function, EngineApi::EntryCount> entries(const EngineApi& api)
{
    // Filled by value, so the snapshot stays fixed when a later load changes the table.
    std::array<EngineApi::Function, EngineApi::EntryCount> table;
    for (std::size_t index = 0; index < EngineApi::EntryCount; ++index)
        table[index] = api.get(index);
    return table;
}

bool sameVersion(const engine_version_record& a, const engine_version_record& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

} // namespace

TEST(EngineApi, StartsOnTheEngineLinkedIntoTheProgram)
{
    EngineApi api;
    EXPECT_EQ(api.version().platform, unsigned(SORBEX_PLATFORM_BLEND));
    EXPECT_EQ(api.version().engineApiVersion, Details::EngineApiVersion);
    EXPECT_EQ(api.get(EngineApi::HandleSetMaxNodeSize), reinterpret_cast<EngineApi::Function>(&sorbexHandleSetMaxNodeSize));
    EXPECT_STREQ(EngineApi::entryNames()[0], "sorbexGetCurrentVersionImpl");
    EXPECT_STREQ(EngineApi::entryNames()[26], "sorbexHandleSetMaxNodeSize");
    EXPECT_EQ(EngineApi::entryNames()[27], nullptr);
}

TEST(EngineApi, BindsTheOpenGlEngineThroughItsOwnHandleAndGoesBackOnNull)
{
    Module engine = openByPath(realEnginePath());
    ASSERT_TRUE(engine);
    EngineApi api;
    const auto staticTable = entries(api);

    ASSERT_TRUE(api.load(engine.get()));
    EXPECT_EQ(api.version().platform, unsigned(SORBEX_PLATFORM_OGL3));
    EXPECT_STREQ(api.version().platformName, "OpenGL 3.x");
    EXPECT_EQ(api.version().major, 7u);
    EXPECT_EQ(api.version().minor, 2u);
    EXPECT_EQ(api.version().patch, 8u);
    EXPECT_EQ(api.version().engineApiVersion, 0x10009u);
    EXPECT_EQ(api.version().binaryFormat, 11u);
    for (std::size_t index = 0; index < EngineApi::EntryCount; ++index) {
        // Looking the name up in the same handle gives the one right address; being different from
        // the static table then shows that no name resolved to the program's own engine.
        EXPECT_EQ(api.get(index), reinterpret_cast<EngineApi::Function>(
                                      dlsym(engine.get(), EngineApi::entryNames()[index])))
            << EngineApi::entryNames()[index];
        EXPECT_NE(api.get(index), staticTable[index]) << EngineApi::entryNames()[index];
    }
    // A call through the table reaches the loaded engine.
    engine_version_record record{};
    api.entry<EngineApi::GetCurrentVersionImpl>()(&record, Details::EngineApiVersion);
    EXPECT_EQ(record.platform, unsigned(SORBEX_PLATFORM_OGL3));

    // Null is a valid request, not a refusal, hence the true result.
    EXPECT_TRUE(api.load(nullptr));
    EXPECT_EQ(entries(api), staticTable);
    EXPECT_EQ(api.version().platform, unsigned(SORBEX_PLATFORM_BLEND));
}

TEST(EngineApi, RefusedEnginesLeaveThePreviousEngineBound)
{
    Module engine = openByPath(realEnginePath());
    ASSERT_TRUE(engine);
    struct Case {
        const char* library;
        const char* why;
    };
    const Case refused[] = {
        {"nimbra_engine_partial", "lacks sorbexHandleSetMaxNodeSize"},
        {"nimbra_engine_older", "reports API version 0x10008"},
        {"nimbra_engine_silent", "leaves the API version unwritten"},
    };
    // A refusal is tried both from the linked engine and from a loaded one, since falling back to
    // the linked engine would pass the first round but not the second.
    for (bool fromStatic : {true, false}) {
        EngineApi api;
        if (!fromStatic) {
            ASSERT_TRUE(api.load(engine.get()));
        }
        const auto before = entries(api);
        const engine_version_record versionBefore = api.version();
        for (const Case& c : refused) {
            // The refused module is closed at the end of each iteration, so the table must not
            // keep a pointer into it.
            Module module = openByPath(NimbraTest::fakeLibraryPath(c.library));
            ASSERT_TRUE(module);
            EXPECT_FALSE(api.load(module.get())) << c.library << " " << c.why;
            EXPECT_EQ(entries(api), before) << c.library;
            EXPECT_TRUE(sameVersion(api.version(), versionBefore)) << c.library;
        }
    }
}

TEST(EngineApi, AcceptsANewerApiVersion)
{
    Module module = openByPath(NimbraTest::fakeLibraryPath("nimbra_engine_newer"));
    ASSERT_TRUE(module);
    EngineApi api;
    ASSERT_TRUE(api.load(module.get()));
    EXPECT_EQ(api.version().platform, 77u);
    // One above the 0x10009 that the OpenGL engine reports, whereas 0x10008 is refused: the
    // version check is a minimum, not an exact match.
    EXPECT_EQ(api.version().engineApiVersion, 0x1000Au);
    EXPECT_EQ(api.get(EngineApi::HandleSetMaxNodeSize),
              reinterpret_cast<EngineApi::Function>(dlsym(module.get(), "sorbexHandleSetMaxNodeSize")));
}

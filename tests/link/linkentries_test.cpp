// Lifecycle, allocator hooks, trampolines and argument checks of the flat
// entries, seen from a host that links the library.
#include "LinkTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

using namespace LinkTest;

namespace {

std::atomic<long> g_allocations{0};
std::atomic<long> g_releases{0};

void* countingAllocate(std::size_t size)
{
    ++g_allocations;
    return std::malloc(size);
}

void countingRelease(void* block)
{
    ++g_releases;
    std::free(block);
}

void* failingAllocate(std::size_t)
{
    return nullptr;
}

std::atomic<int> g_secondTrampolineCalls{0};

void secondTrampoline(std::uint32_t, const std::uint32_t*, const char*)
{
    ++g_secondTrampolineCalls;
}

// Exits with 0 when every entry behaves as after a failed init.
[[noreturn]] void exitWithFailedInitChecks()
{
    int failures = 0;
    failures += sorbex_link_init(nullptr) == 1 ? 0 : 1;
    failures += sorbex_link_init("Later") == 1 ? 0 : 2;
    failures += sorbex_link_shutdown() == 1 ? 0 : 4;
    std::uint32_t context = 0;
    failures += sorbex_link_open_default_tcp(&context) == 1 ? 0 : 8;
    const std::uint32_t id[4] = {1, 2, 3, 4};
    failures += sorbex_link_write_message(0, id, "x") == 7 ? 0 : 16;
    failures += sorbex_link_set_allocators(&countingAllocate, &countingRelease) == 7 ? 0 : 32;
    std::_Exit(failures);
}

} // namespace

TEST(LinkEntries, VersionIsTheSameInEveryState)
{
    ScopedDataHome home;
    EXPECT_STREQ(sorbex_link_version(), "0.4.0");
    {
        LinkSession session;
        ASSERT_EQ(session.initResult(), 0);
        EXPECT_STREQ(sorbex_link_version(), "0.4.0");
    }
    EXPECT_STREQ(sorbex_link_version(), "0.4.0");
}

TEST(LinkEntries, InitAndShutdownRefuseTheWrongState)
{
    ScopedDataHome home;
    EXPECT_EQ(sorbex_link_shutdown(), 1);
    LinkSession session;
    ASSERT_EQ(session.initResult(), 0);
    EXPECT_EQ(sorbex_link_init("Second"), 1);

    // The first instance keeps running: it still opens listeners.
    std::uint32_t context = 99;
    EXPECT_EQ(sorbex_link_open_default_tcp(&context), 0);
    EXPECT_EQ(session.shutdown(), 0);
    EXPECT_EQ(sorbex_link_shutdown(), 1);

    // A new init after a complete shutdown starts with every context free.
    LinkSession again;
    ASSERT_EQ(again.initResult(), 0);
    EXPECT_EQ(sorbex_link_open_default_tcp(&context), 0);
    EXPECT_EQ(context, 0u);
}

TEST(LinkEntries, FailedInitLeavesTheLibraryUnusable)
{
    // State 296 lasts for the rest of the process, so it is checked in a child.
    EXPECT_EXIT(exitWithFailedInitChecks(), ::testing::ExitedWithCode(0), "");
}

TEST(LinkEntries, AllocatorHooksCarryEveryBlockAndResetAtShutdown)
{
    ScopedDataHome home;
    EXPECT_EQ(sorbex_link_set_allocators(nullptr, &countingRelease), 7);
    EXPECT_EQ(sorbex_link_set_allocators(&countingAllocate, nullptr), 7);

    g_allocations = 0;
    g_releases = 0;
    ASSERT_EQ(sorbex_link_set_allocators(&countingAllocate, &countingRelease), 0);
    {
        LinkSession session;
        ASSERT_EQ(session.initResult(), 0);
        // Hooks cannot change while running.
        EXPECT_EQ(sorbex_link_set_allocators(&failingAllocate, &countingRelease), 7);

        std::uint32_t listener = 0;
        ASSERT_EQ(sorbex_link_open_default_tcp(&listener), 0);
        RawPeer peer;
        ASSERT_TRUE(peer.connectTo(std::stoul(home.portFolderEntries().at(0))));
        WireMessage hello;
        ASSERT_TRUE(peer.receiveMessage(&hello));
        ASSERT_TRUE(peer.send(wireMessage(0x03DB, kHelloId, "Peer")));
        ASSERT_TRUE(peer.send(wireMessage(0x03C9, kLoadArchiveId, "/tmp/a.vgrar")));
        ASSERT_TRUE(EventLog::waitForCount(kLoadArchiveId, 1));
        const std::uint32_t id[4] = {1, 2, 3, 4};
        EXPECT_EQ(sorbex_link_write_message(5, id, "queued for nobody"), 0);
        EXPECT_EQ(session.shutdown(), 0);
    }
    EXPECT_GT(g_allocations.load(), 0);
    EXPECT_EQ(g_allocations.load(), g_releases.load());

    // Shutdown restored the defaults: the next session does not use the hooks.
    const long before = g_allocations.load();
    {
        LinkSession session;
        ASSERT_EQ(session.initResult(), 0);
    }
    EXPECT_EQ(g_allocations.load(), before);
}

TEST(LinkEntries, TrampolineListCallsEachNodeAndRemovesTheNewestFirst)
{
    ScopedDataHome home;
    EXPECT_EQ(sorbex_link_add_trampoline(&secondTrampoline), 1);
    EXPECT_EQ(sorbex_link_remove_trampoline(&secondTrampoline), 1);

    LinkSession session;
    ASSERT_EQ(session.initResult(), 0);
    EXPECT_EQ(sorbex_link_add_trampoline(nullptr), 7);
    EXPECT_EQ(sorbex_link_remove_trampoline(nullptr), 7);
    EXPECT_EQ(sorbex_link_remove_trampoline(&secondTrampoline), 7);

    g_secondTrampolineCalls = 0;
    ASSERT_EQ(sorbex_link_add_trampoline(&secondTrampoline), 0);
    ASSERT_EQ(sorbex_link_add_trampoline(&secondTrampoline), 0);

    std::uint32_t listener = 0;
    ASSERT_EQ(sorbex_link_open_default_tcp(&listener), 0);
    RawPeer peer;
    ASSERT_TRUE(peer.connectTo(std::stoul(home.portFolderEntries().at(0))));
    WireMessage hello;
    ASSERT_TRUE(peer.receiveMessage(&hello));
    ASSERT_TRUE(peer.send(wireMessage(0x03C9, kLoadArchiveId, "one")));
    ASSERT_TRUE(EventLog::waitForCount(kLoadArchiveId, 1));
    EXPECT_TRUE(waitUntil([] { return g_secondTrampolineCalls.load() == 2; }));

    ASSERT_EQ(sorbex_link_remove_trampoline(&secondTrampoline), 0);
    ASSERT_TRUE(peer.send(wireMessage(0x03C9, kLoadArchiveId, "two")));
    ASSERT_TRUE(EventLog::waitForCount(kLoadArchiveId, 2));
    EXPECT_TRUE(waitUntil([] { return g_secondTrampolineCalls.load() == 3; }));
    EXPECT_EQ(g_secondTrampolineCalls.load(), 3);
}

TEST(LinkEntries, ArgumentAndStateChecks)
{
    ScopedDataHome home;
    const std::uint32_t id[4] = {1, 2, 3, 4};
    std::uint32_t context = 0;

    struct LocalSocketEntry {
        const char* name;
        std::function<int(std::uint32_t*)> call;
    };
    const std::vector<LocalSocketEntry> localEntries = {
        {"open_unix", [](std::uint32_t* out) { return sorbex_link_open_unix("/tmp/x", out); }},
        {"connect_unix", [](std::uint32_t* out) { return sorbex_link_connect_unix("/tmp/x", out); }},
        {"open_default_unix", [](std::uint32_t* out) { return sorbex_link_open_default_unix(out); }},
    };

    for (const LocalSocketEntry& entry : localEntries)
        EXPECT_EQ(entry.call(&context), 1) << entry.name << " while stopped";
    EXPECT_EQ(sorbex_link_broadcast_unix(), 1);
    EXPECT_EQ(sorbex_link_write_message(0, id, "x"), 7);
    EXPECT_EQ(sorbex_link_open_default_tcp(&context), 1);
    EXPECT_EQ(sorbex_link_connect_tcp(1, &context), 1);
    EXPECT_EQ(sorbex_link_broadcast_tcp(), 1);

    LinkSession session;
    ASSERT_EQ(session.initResult(), 0);
    for (const LocalSocketEntry& entry : localEntries) {
        EXPECT_EQ(entry.call(&context), 6) << entry.name << " while running";
        EXPECT_EQ(entry.call(nullptr), 1) << entry.name << " without out pointer";
    }
    EXPECT_EQ(sorbex_link_broadcast_unix(), 6);
    EXPECT_EQ(sorbex_link_open_tcp(0, nullptr), 1);
    EXPECT_EQ(sorbex_link_connect_tcp(1, nullptr), 1);
    EXPECT_EQ(sorbex_link_open_default(nullptr), 1);

    EXPECT_EQ(sorbex_link_write_message(0, nullptr, "x"), 7);
    EXPECT_EQ(sorbex_link_write_message(0, id, nullptr), 7);
    // Queued without any check of the context: dropped later without notice.
    EXPECT_EQ(sorbex_link_write_message(31, id, "nobody"), 0);
    EXPECT_EQ(sorbex_link_write_message(200, id, "nobody"), 0);

    EXPECT_EQ(sorbex_link_close_context(32), 1);
    EXPECT_EQ(sorbex_link_close_context(7), 1); // a free slot
}

TEST(LinkEntries, ModuleTableListsTheEntriesInOrder)
{
    void* library = dlopen(SORBEX_LINK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto* table = static_cast<const sorbex_link_entry*>(dlsym(library, "sorbex_link_module_table"));
    ASSERT_NE(table, nullptr);
    const char* const names[SORBEX_LINK_MODULE_TABLE_SIZE] = {
        "version", "init", "shutdown", "set_allocators", "write_message", "add_trampoline",
        "remove_trampoline", "open_tcp", "open_unix", "close_context", "connect_tcp", "connect_unix",
        "broadcast_tcp", "broadcast_unix", "broadcast_default", "open_default_tcp", "open_default_unix",
        "open_default"};
    for (int i = 0; i < SORBEX_LINK_MODULE_TABLE_SIZE; ++i) {
        const std::string symbol = std::string("sorbex_link_") + names[i];
        EXPECT_EQ(reinterpret_cast<void*>(table[i]), dlsym(library, symbol.c_str())) << symbol;
    }
    using VersionEntry = const char* (*)();
    EXPECT_STREQ(reinterpret_cast<VersionEntry>(table[0])(), "0.4.0");
    // Nothing but the entries leaves the library.
    EXPECT_EQ(dlsym(library, "_ZN10SorbexLink8allocateEm"), nullptr);
    dlclose(library);
}

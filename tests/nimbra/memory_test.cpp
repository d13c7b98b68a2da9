/*
 * Drives the library's memory hooks, first the default ones and then a counting set that
 * ScopedCallbacks installs for the length of a scope. Raw blocks, containers and objects have to
 * reach whichever hooks are installed, and the counters and the table of live blocks show whether
 * the memory came back. The CountingCallbacks is declared before its scope, so it outlives the
 * time it is installed.
 */
#include "CountingCallbacks.h"

#include "nimbra/GlobalCallbacks.h"
#include "nimbra/Memory.h"
#include "nimbra/rendering/RenderCallbacks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

using namespace Nimbra;
using NimbraTest::CountingCallbacks;
using NimbraTest::ScopedCallbacks;

namespace {

bool alignedTo(const void* pointer, std::uintptr_t alignment)
{
    return reinterpret_cast<std::uintptr_t>(pointer) % alignment == 0;
}

} // namespace

TEST(FrameworkMemory, DefaultHooksAlignToAtLeastSixteen)
{
    struct Case {
        std::uint64_t requested;
        std::uintptr_t expected;
    };
    // Requests of 0 and 8 are raised to 16, while 64 and 4096 are kept as asked.
    for (const Case& c : {Case{0, 16}, Case{8, 16}, Case{16, 16}, Case{64, 64}, Case{4096, 4096}}) {
        // Several blocks, so a lucky single address proves nothing.
        void* blocks[8];
        for (void*& block : blocks) {
            block = Details::memoryAlloc(100, c.requested);
            ASSERT_NE(block, nullptr);
            EXPECT_TRUE(alignedTo(block, c.expected)) << "alignment " << c.requested;
        }
        for (void* block : blocks)
            Details::memoryFree(block);
    }
    Details::memoryFree(nullptr);
}

TEST(FrameworkMemory, DefaultHooksAskForNoNotificationsAndLeaveRenderingToTheRenderer)
{
    EXPECT_EQ(GlobalCallbacks::getInstance()->getEnabledNotifications(), 0u);
    EXPECT_TRUE(GlobalCallbacks::getInstance()->reservedText().empty());

    RenderCallbacks renderCallbacks;
    bool ran = false;
    auto function = [](void* flag) { *static_cast<bool*>(flag) = true; };
    EXPECT_FALSE(renderCallbacks.runRenderProcess(function, &ran));
    EXPECT_FALSE(ran);
}

TEST(FrameworkMemory, InstalledHooksReceiveEveryAllocationAndRelease)
{
    CountingCallbacks counting;
    {
        // Declared first in the block, so it is destroyed last: the containers below release their
        // memory while the counting hooks are still installed, and the totals after the block can
        // match.
        ScopedCallbacks scope(&counting);
        EXPECT_EQ(GlobalCallbacks::getInstance(), &counting);

        void* block = Details::memoryAlloc(48, 16);
        EXPECT_EQ(counting.allocations, 1u);
        Details::memoryFree(block);
        EXPECT_EQ(counting.releases, 1u);

        Vector<int> numbers(1000, 7);
        String text(200, 'x');
        Map<String, String> map;
        map.emplace("key with more than fifteen characters", "value with more than fifteen characters");
        // The raw block is one; the vector's buffer, the long string and the map's entry add at
        // least three. The exact number depends on the standard library.
        EXPECT_GE(counting.allocations, 4u);
    }
    EXPECT_EQ(counting.allocations, counting.releases);
    EXPECT_TRUE(counting.live.empty());
    EXPECT_EQ(counting.foreignReleases, 0u);
    EXPECT_NE(GlobalCallbacks::getInstance(), &counting);
}

TEST(FrameworkMemory, RefusedMemoryIsNullForObjectsAndBadAllocForContainers)
{
    CountingCallbacks counting;
    counting.refuse = true;
    ScopedCallbacks scope(&counting);

    EXPECT_EQ(Details::memoryAlloc(32, 16), nullptr);
    struct Plain {
        int value = 3;
    };
    EXPECT_EQ(Details::createObject<Plain>(), nullptr);
    Vector<int> numbers;
    // A standard container cannot report null, so its allocator has to throw; the failed resize
    // leaves the vector empty.
    EXPECT_THROW(numbers.resize(100), std::bad_alloc);
    EXPECT_TRUE(numbers.empty());
}

TEST(FrameworkMemory, ObjectsEndThroughTheirBaseAndAThrowingConstructorGivesItsBlockBack)
{
    CountingCallbacks counting;
    ScopedCallbacks scope(&counting);

    struct Base {
        virtual ~Base() = default;
        std::uint64_t a = 1;
    };
    struct Other {
        virtual ~Other() = default;
        std::uint64_t b = 2;
    };
    // Counted from this run's start, so the test also holds when repeated.
    static int destroyed;
    destroyed = 0;
    // Other comes first, which puts Base at an offset, so destroyObject has to find the block's
    // start from an inner address. The destructor can name `destroyed` only because that is
    // static.
    struct Derived : Other, Base {
        ~Derived() override { ++destroyed; }
    };
    Base* asBase = Details::createObject<Derived>();
    ASSERT_NE(asBase, nullptr);
    // The base sits inside the block, not at its start.
    EXPECT_EQ(counting.live.count(static_cast<void*>(asBase)), 0u);
    Details::destroyObject(asBase);
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(counting.live.empty());
    EXPECT_EQ(counting.foreignReleases, 0u);

    struct Throwing {
        Throwing() { throw std::runtime_error("no"); }
    };
    // The block exists before the constructor throws and no pointer reaches the caller, so
    // createObject itself has to free it.
    EXPECT_THROW(Details::createObject<Throwing>(), std::runtime_error);
    EXPECT_TRUE(counting.live.empty());
}

// The library allocator scope: "-memlimit" in KiB, the refusal below the
// bytes outstanding, and the installation in the library for the scope.
#include "PmTestSupport.h"

#include "kir/pm/LibraryAllocatorScope.h"

#include "kir/KIRException.h"

using namespace PmTests;
using namespace Velmora;

namespace {

// Checks that building a scope turns the "-memlimit" text into a byte limit on the given allocator
// and makes that allocator the library's, and that leaving the scope puts the default pool back. A
// second test drives the constructor into a refusal and expects both the limit and the installed
// allocator to be as before.
TEST(LibraryAllocatorScopeTest, MemlimitIsInKibAndTheAllocatorIsInstalledForTheScope)
{
    struct Case {
        const char* value;
        std::uint64_t limit;
    };
    // The last value is 2^54 KiB, which is 2^64 bytes and one more than 64 bits can hold, so the
    // limit becomes NoLimit instead of wrapping to 0.
    const Case cases[] = {{"1", 1024}, {"0", 0}, {"250", 256000}, {"not a number", 0},
                          {"18014398509481984", KIR::LimitedByteMemoryAllocatorBase::NoLimit}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        KIR::LimitedAlignedByteMemoryAllocator allocator;
        std::map<std::string, std::string> options{{"-memlimit", c.value}};
        {
            PM::LibraryAllocatorScope scope(&allocator, &options);
            EXPECT_EQ(allocator.limit(), c.limit);
            EXPECT_EQ(&PM::libraryAllocator(), static_cast<KIR::LimitedByteMemoryAllocatorBase*>(&allocator));
        }
        EXPECT_EQ(&PM::libraryAllocator(), &PM::libraryDefaultPool());
    }
}

TEST(LibraryAllocatorScopeTest, LimitBelowTheBytesOutstandingIsRefused)
{
    KIR::LimitedAlignedByteMemoryAllocator allocator;
    void* block = allocator.allocate(4096, 32);
    // 2 KiB is 2048 bytes, under the 4096 outstanding, so the constructor throws and the scope's
    // destructor never runs.
    std::map<std::string, std::string> options{{"-memlimit", "2"}};
    try {
        PM::LibraryAllocatorScope scope(&allocator, &options);
        ADD_FAILURE() << "the limit was accepted";
    } catch (const KIR::LimitedByteAllocatorException& error) {
        EXPECT_STREQ(error.message(), "attempted to set memory allocation limit below current allocation");
    }
    EXPECT_EQ(allocator.limit(), KIR::LimitedByteMemoryAllocatorBase::NoLimit);
    EXPECT_EQ(&PM::libraryAllocator(), &PM::libraryDefaultPool());
    allocator.deallocate(block, 4096);

    PM::LibraryAllocatorScope withoutOptions(&allocator, nullptr);
    EXPECT_EQ(allocator.limit(), KIR::LimitedByteMemoryAllocatorBase::NoLimit);
}

} // namespace

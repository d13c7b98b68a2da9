// Installs an allocator in the patch-match library for one synthesis run,
// with the run's "-memlimit" (KiB) as its limit; the library's own pool is
// back in force when the scope ends.
#pragma once

#include <cstdint>

#include "kir/MemoryAllocator.h"

#include <map>
#include <string>

namespace Velmora::PM {

class LibraryAllocatorScope {
public:
    // LimitedByteAllocatorException when "-memlimit" is below the bytes
    // outstanding; nothing is installed then.
    LibraryAllocatorScope(KIR::LimitedByteMemoryAllocatorBase* allocator,
                          const std::map<std::string, std::string>* options);
    LibraryAllocatorScope(const LibraryAllocatorScope&) = delete;
    LibraryAllocatorScope& operator=(const LibraryAllocatorScope&) = delete;
    // A run that ends by an exception gets the allocator's previous limit back,
    // so one failed run does not starve every later run on that allocator.
    ~LibraryAllocatorScope();

private:
    KIR::LimitedByteMemoryAllocatorBase* m_allocator = nullptr;
    std::uint64_t m_previousLimit = 0;
    int m_uncaughtAtStart = 0;
};

} // namespace Velmora::PM

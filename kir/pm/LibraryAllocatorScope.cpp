#include "kir/pm/LibraryAllocatorScope.h"

#include "vlmrpm/Library.h"

#include <cstdint>
#include <exception>
#include <locale>
#include <sstream>

namespace Velmora::PM {

LibraryAllocatorScope::LibraryAllocatorScope(KIR::LimitedByteMemoryAllocatorBase* allocator,
                                             const std::map<std::string, std::string>* options)
    : m_allocator(allocator)
    , m_previousLimit(allocator ? allocator->limit() : 0)
    , m_uncaughtAtStart(std::uncaught_exceptions())
{
    if (options) {
        const auto found = options->find("-memlimit");
        if (found != options->end()) {
            std::istringstream text(found->second);
            text.imbue(std::locale::classic());
            unsigned long long kib = 0;
            if (!(text >> kib))
                kib = 0;
            // A limit beyond 2^64 bytes is no limit, not a wrapped small one.
            const std::uint64_t bytes = kib > (~0ull >> 10) ? ~std::uint64_t(0) : std::uint64_t(kib) << 10;
            allocator->setLimit(bytes, "attempted to set memory allocation limit below current allocation");
        }
    }
    PM2_SetMemoryAllocator(allocator);
}

LibraryAllocatorScope::~LibraryAllocatorScope()
{
    PM2_SetMemoryAllocator(nullptr);
    if (m_allocator && std::uncaught_exceptions() > m_uncaughtAtStart) {
        try {
            m_allocator->setLimit(m_previousLimit, "previous limit below current allocation");
        } catch (...) {
            // Blocks of the failed run still outstanding: the next run's own
            // "-memlimit", or the end of a run, sets the limit again.
        }
    }
}

} // namespace Velmora::PM

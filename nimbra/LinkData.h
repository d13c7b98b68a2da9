// What a package hands to the linker when one of its graphs is linked: for a
// cooked package, the bytes of its one assembly.
#pragma once

#include "nimbra/Memory.h"

#include <cstdint>
#include <memory>

namespace Nimbra::Details {

class LinkData {
public:
    virtual ~LinkData();
};

class LinkDataAssembly : public LinkData {
public:
    // Takes the bytes over; `bytes` is left empty.
    explicit LinkDataAssembly(String&& bytes) noexcept;
    // Copies the bytes.
    LinkDataAssembly(const void* data, std::uint64_t size);

    const String& assembly() const { return m_assembly; }

private:
    String m_assembly;
};

using LinkDataSPtr = std::shared_ptr<LinkData>;

// The link data lives in one block of framework memory with its counts.
template <class T, class... Args>
LinkDataSPtr makeLinkData(Args&&... args)
{
    return std::allocate_shared<T>(aligned_allocator<T>(), std::forward<Args>(args)...);
}

} // namespace Nimbra::Details

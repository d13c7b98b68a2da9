/*
 * Fills link data either by taking over a string or by copying raw bytes.
 */
#include "nimbra/LinkData.h"

#include <utility>

namespace Nimbra::Details {

LinkData::~LinkData() = default;

LinkDataAssembly::LinkDataAssembly(String&& bytes) noexcept
    : m_assembly(std::move(bytes))
{
    // Moving alone leaves the source's content unspecified.
    bytes.clear();
}

LinkDataAssembly::LinkDataAssembly(const void* data, std::uint64_t size)
    : m_assembly(data ? String(static_cast<const char*>(data), static_cast<std::size_t>(size)) : String())
{
}

} // namespace Nimbra::Details

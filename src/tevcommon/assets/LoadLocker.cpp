/*
 * Keeps an asset's load lock count in step with its lockers: making or copying one acquires,
 * letting go releases, and a move passes the unit on without touching the count. After
 * construction the asset is reached only through the shared anchor, which skips it once its
 * destruction has begun.
 */
#include "assets/LoadLocker.h"

#include "assets/Asset.h"
#include "assets/LoadLockAnchor.h"

#include <utility>

namespace Tev::Assets {

LoadLocker::LoadLocker(Asset* asset)
{
    if (!asset)
        return;
    m_anchor = asset->loadLockAnchor();
    asset->acquireLoadLock();
}

LoadLocker::LoadLocker(const LoadLocker& other)
    : m_anchor(other.m_anchor)
{
    if (m_anchor)
        m_anchor->withAsset([](Asset* asset) { asset->acquireLoadLock(); });
}

LoadLocker::LoadLocker(LoadLocker&& other) noexcept
    : m_anchor(std::move(other.m_anchor))
{
    other.m_anchor.reset();
}

LoadLocker& LoadLocker::operator=(const LoadLocker& other)
{
    // Lockers on the same anchor each hold their own unit already, so the count is right as it
    // stands; two empty lockers end here too.
    if (this == &other || m_anchor == other.m_anchor)
        return *this;
    LoadLocker previous(std::move(*this));
    m_anchor = other.m_anchor;
    if (m_anchor)
        m_anchor->withAsset([](Asset* asset) { asset->acquireLoadLock(); });
    // The previous asset is released last (with `previous`), so an unload it
    // triggers never meets this locker half-changed.
    return *this;
}

LoadLocker& LoadLocker::operator=(LoadLocker&& other) noexcept
{
    // A source on the same anchor keeps its unit and releases it itself.
    if (this == &other || m_anchor == other.m_anchor)
        return *this;
    LoadLocker previous(std::move(*this));
    m_anchor = std::move(other.m_anchor);
    other.m_anchor.reset();
    return *this;
}

LoadLocker::~LoadLocker()
{
    release();
}

Asset* LoadLocker::asset() const
{
    return m_anchor ? m_anchor->asset() : nullptr;
}

void LoadLocker::release()
{
    if (!m_anchor)
        return;
    m_anchor->withAsset([](Asset* asset) { asset->releaseLoadLock(); });
    m_anchor.reset();
}

} // namespace Tev::Assets

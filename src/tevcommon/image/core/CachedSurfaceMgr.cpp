/*
 * Accounts for the pixel memory of registered surfaces and, once it passes the limit, moves pixels
 * to the backing store, starting at the front of the list. Registering, reserving and changing the
 * limit end in enforceLimit, which goes through freeMemory to swapOut; swapIn is the way back. An
 * item is listed while resident and leaves the list when stored. The lock order is owner first,
 * then manager, so code holding the manager's mutex may only try the owner's.
 */
#include "image/core/CachedSurfaceMgr.h"

#include "image/core/CachedSurface.h"

namespace Tev::Image::Core {

CachedSurfaceMgr::CacheItem::CacheItem(CachedSurface* owner, uint64_t size)
    : m_owner(owner)
    , m_size(size)
{
}

CachedSurfaceMgr::DummyMemory::DummyMemory(CachedSurfaceMgr* manager, uint64_t size)
    : m_manager(manager)
    , m_size(size)
{
}

CachedSurfaceMgr::DummyMemory::~DummyMemory()
{
    // Every reservation counts one item, empty ones included, so every one
    // gives it back.
    if (m_manager)
        m_manager->releaseMemory(m_size);
}

CachedSurfaceMgr::CachedSurfaceMgr(std::shared_ptr<SurfaceCache> backingStore)
    : m_backingStore(std::move(backingStore))
{
}

CachedSurfaceMgr::CacheItemSPtr CachedSurfaceMgr::registerSurface(CachedSurface& surface)
{
    // Read before m_mutex is taken: description() locks the surface's own mutex, and swapIn is
    // entered with that one already held, so the opposite order here could deadlock.
    const Tev::Surfaces::SurfaceDescription description = surface.description();
    // The pitch may be negative and only its magnitude counts: -400 over 100 rows is 40000 bytes.
    const uint64_t pitch = description.pitch < 0 ? static_cast<uint64_t>(-description.pitch)
                                                 : static_cast<uint64_t>(description.pitch);
    auto item = std::make_shared<CacheItem>(&surface, pitch * description.height);

    std::lock_guard<std::mutex> lock(m_mutex);
    m_statistics.totalSize += item->m_size;
    m_statistics.memoryUsed += item->m_size;
    ++m_statistics.itemCount;
    ++m_statistics.memoryItemCount;
    m_items.push_back(item);
    ++m_itemListLength;
    enforceLimit();
    return item;
}

// Each item must be passed only once, as a second call would subtract its size again;
// CachedSurface::clear sees to that by moving its pointer out first. The list entry stays until
// its weak pointer has expired and a later pass drops it.
bool CachedSurfaceMgr::unregisterSurface(const CacheItemSPtr& item)
{
    if (!item)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!item->m_key.empty()) {
        if (m_backingStore)
            m_backingStore->remove(item->m_key);
        item->m_key.clear();
        m_statistics.diskUsed -= item->m_size;
    } else {
        m_statistics.memoryUsed -= item->m_size;
        --m_statistics.memoryItemCount;
    }
    m_statistics.totalSize -= item->m_size;
    --m_statistics.itemCount;
    // The owner is going away: an eviction that still reaches the item must
    // not touch it.
    item->m_owner = nullptr;
    return true;
}

std::shared_ptr<CachedSurfaceMgr::DummyMemory> CachedSurfaceMgr::reserve(uint64_t bytes)
{
    // Created before the lock, so that if enforceLimit throws, the mutex is released before the
    // reservation's destructor takes it in releaseMemory.
    auto reservation = std::make_shared<DummyMemory>(this, bytes);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_statistics.memoryUsed += bytes;
    ++m_statistics.memoryItemCount;
    enforceLimit();
    return reservation;
}

void CachedSurfaceMgr::releaseMemory(uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_statistics.memoryUsed -= bytes;
    --m_statistics.memoryItemCount;
}

CachedSurfaceMgr::Statistics CachedSurfaceMgr::statistics() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_statistics;
}

void CachedSurfaceMgr::setMaxMemory(uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_statistics.maxMemory = bytes;
    enforceLimit();
}

void CachedSurfaceMgr::enforceLimit()
{
    // The limit is a goal, not a guarantee: reservations cannot be evicted, and surfaces that are
    // busy or fail to store stay in memory.
    if (m_statistics.memoryUsed > m_statistics.maxMemory)
        freeMemory(m_statistics.memoryUsed - m_statistics.maxMemory);
}

void CachedSurfaceMgr::pruneExpired()
{
    for (auto it = m_items.begin(); it != m_items.end();) {
        if (it->expired()) {
            it = m_items.erase(it);
            --m_itemListLength;
        } else {
            ++it;
        }
    }
}

void CachedSurfaceMgr::freeMemory(uint64_t amount)
{
    if (amount == 0)
        return;
    // With 900 used and 200 asked for, eviction stops at 700 or below.
    const uint64_t target = m_statistics.memoryUsed > amount ? m_statistics.memoryUsed - amount : 0;
    // Few resident items for the list's length hint at many expired entries: 70 to 100 gives 0.7
    // and prunes. Reservations raise the count without being listed, so the ratio can pass 1.
    if (m_itemListLength != 0 &&
        static_cast<float>(m_statistics.memoryItemCount) / static_cast<float>(m_itemListLength) < 0.8f)
        pruneExpired();
    for (auto it = m_items.begin(); it != m_items.end() && m_statistics.memoryUsed > target;) {
        const CacheItemSPtr item = it->lock();
        if (!item) {
            it = m_items.erase(it);
            --m_itemListLength;
            continue;
        }
        if (swapOut(*item)) {
            it = m_items.erase(it);
            --m_itemListLength;
        } else {
            ++it;
        }
    }
}

bool CachedSurfaceMgr::swapOut(CacheItem& item)
{
    // A non-null m_owner still exists here, since unregisterSurface clears it under the mutex held
    // now.
    if (!m_backingStore || !item.m_owner || !item.m_key.empty())
        return false;
    // The owner's mutex is only tried: its holder may be waiting for ours (a
    // load in progress), and a busy surface is simply skipped this time.
    CachedSurface& owner = *item.m_owner;
    std::unique_lock<std::mutex> ownerLock(owner.m_mutex, std::try_to_lock);
    if (!ownerLock.owns_lock())
        return false;
    // A cleared owner has nothing left to store.
    if (!owner.m_surface)
        return false;
    const std::string key = m_backingStore->store(owner.m_surface);
    if (key.empty())
        return false;
    m_statistics.memoryUsed -= item.m_size;
    --m_statistics.memoryItemCount;
    m_statistics.diskUsed += item.m_size;
    item.m_key = key;
    owner.m_surface.reset();
    return true;
}

bool CachedSurfaceMgr::swapIn(SurfaceSPtr& surface, const CacheItemSPtr& item)
{
    if (!item)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_backingStore || item->m_key.empty())
        return false;
    // The item being loaded is not in the list, so this eviction does not try the owner mutex that
    // the calling thread already holds. It may free less than asked, and the load goes ahead
    // anyway.
    if (m_statistics.memoryUsed + item->m_size > m_statistics.maxMemory)
        freeMemory(item->m_size);
    SurfaceSPtr loaded = m_backingStore->load(item->m_key);
    // Key and counters are still unchanged, so the item stays stored and a later call can retry.
    if (!loaded)
        return false;
    m_statistics.memoryUsed += item->m_size;
    ++m_statistics.memoryItemCount;
    m_backingStore->remove(item->m_key);
    item->m_key.clear();
    m_statistics.diskUsed -= item->m_size;
    // Listed again, so a reloaded surface can be swapped out once more and the
    // limit keeps holding. Until its caller has stored the pixels and released
    // the owner's mutex, eviction skips it.
    m_items.push_back(item);
    ++m_itemListLength;
    surface = std::move(loaded);
    return true;
}

} // namespace Tev::Image::Core

// Keeps the pixels of registered cached surfaces under a memory limit by
// swapping the oldest ones out to a backing store. Used from any thread: one
// mutex guards the list, the counters and every call into the backing store.
#pragma once

#include "image/core/SurfaceCache.h"

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace Tev::Image::Core {

class CachedSurface;

class CachedSurfaceMgr {
public:
    struct Statistics {
        uint64_t maxMemory = UINT64_MAX;
        uint64_t memoryUsed = 0;
        uint64_t totalSize = 0;
        uint64_t diskUsed = 0;
        uint64_t itemCount = 0;
        uint64_t memoryItemCount = 0;
    };

    // One registered surface; its CachedSurface holds the only strong reference.
    class CacheItem {
    public:
        CacheItem(CachedSurface* owner, uint64_t size);
        uint64_t size() const { return m_size; }

    private:
        friend class CachedSurfaceMgr;
        CachedSurface* m_owner;
        uint64_t m_size;
        std::string m_key; // backing-store key while stored, empty while resident
    };
    using CacheItemSPtr = std::shared_ptr<CacheItem>;

    // Memory counted as used for as long as it lives; the manager must outlive it.
    class DummyMemory {
    public:
        DummyMemory(CachedSurfaceMgr* manager, uint64_t size);
        ~DummyMemory();
        DummyMemory(const DummyMemory&) = delete;
        DummyMemory& operator=(const DummyMemory&) = delete;
        uint64_t size() const { return m_size; }

    private:
        CachedSurfaceMgr* m_manager;
        uint64_t m_size;
    };

    explicit CachedSurfaceMgr(std::shared_ptr<SurfaceCache> backingStore);
    CachedSurfaceMgr(const CachedSurfaceMgr&) = delete;
    CachedSurfaceMgr& operator=(const CachedSurfaceMgr&) = delete;

    CacheItemSPtr registerSurface(CachedSurface& surface);
    bool unregisterSurface(const CacheItemSPtr& item);
    std::shared_ptr<DummyMemory> reserve(uint64_t bytes);
    Statistics statistics() const;
    void setMaxMemory(uint64_t bytes);
    // Reloads a stored item; called by CachedSurface::surface with its own mutex held.
    bool swapIn(SurfaceSPtr& surface, const CacheItemSPtr& item);

private:
    void releaseMemory(uint64_t bytes);
    // The functions below expect m_mutex to be held.
    void enforceLimit();
    void pruneExpired();
    void freeMemory(uint64_t amount);
    bool swapOut(CacheItem& item);

    mutable std::mutex m_mutex; // not recursive; guards everything below
    std::shared_ptr<SurfaceCache> m_backingStore;
    std::list<std::weak_ptr<CacheItem>> m_items; // eviction order, oldest first
    uint64_t m_itemListLength = 0;
    Statistics m_statistics;
};

using CachedSurfaceMgrSPtr = std::shared_ptr<CachedSurfaceMgr>;

} // namespace Tev::Image::Core

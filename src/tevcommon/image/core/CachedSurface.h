// A long-lived image whose pixels the cached-surface manager may swap out to
// disk and reload on demand. Used from any thread (its own mutex).
#pragma once

#include "image/core/CachedSurfaceMgr.h"
#include "image/core/Surface.h"

#include <mutex>

namespace Tev::Image::Core {

class CachedSurface {
public:
    // Registers a non-null surface with a non-null manager.
    CachedSurface(CachedSurfaceMgrSPtr manager, SurfaceSPtr surface);
    ~CachedSurface();
    CachedSurface(const CachedSurface&) = delete;
    CachedSurface& operator=(const CachedSurface&) = delete;

    // The pixels; with `load`, pixels that were swapped out are read back first.
    // `forResolver` tells who asks and changes nothing.
    SurfaceSPtr surface(bool forResolver, bool load);
    void clear();
    // The description is kept while the pixels are swapped out.
    Tev::Surfaces::SurfaceDescription description() const;

private:
    // The manager swaps the pixels out under m_mutex, which it only tries to take.
    friend class CachedSurfaceMgr;

    mutable std::mutex m_mutex; // not recursive; guards the fields below
    CachedSurfaceMgrSPtr m_manager;
    SurfaceSPtr m_surface;
    Tev::Surfaces::SurfaceDescription m_description;
    CachedSurfaceMgr::CacheItemSPtr m_item;
};

} // namespace Tev::Image::Core

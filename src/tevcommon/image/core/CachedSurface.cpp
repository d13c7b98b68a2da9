#include "image/core/CachedSurface.h"

namespace Tev::Image::Core {

CachedSurface::CachedSurface(CachedSurfaceMgrSPtr manager, SurfaceSPtr surface)
    : m_manager(std::move(manager))
    , m_surface(std::move(surface))
{
    if (m_surface) {
        m_description = m_surface->description();
        // Registration may swap this very surface out, which takes m_mutex:
        // it must not be held here.
        if (m_manager) {
            CachedSurfaceMgr::CacheItemSPtr item = m_manager->registerSurface(*this);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_item = std::move(item);
        }
    }
}

CachedSurface::~CachedSurface()
{
    clear();
    m_manager.reset();
}

SurfaceSPtr CachedSurface::surface(bool forResolver, bool load)
{
    (void)forResolver;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (load && !m_surface && m_description.width != 0 && m_description.height != 0 && m_manager) {
        SurfaceSPtr loaded;
        if (m_manager->swapIn(loaded, m_item))
            m_surface = std::move(loaded);
    }
    return m_surface;
}

void CachedSurface::clear()
{
    CachedSurfaceMgr::CacheItemSPtr item;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        item = std::move(m_item);
        m_item.reset();
        m_surface.reset();
        m_description.init();
    }
    // Outside our mutex: eviction holds the manager's mutex while it takes ours.
    if (m_manager && item)
        m_manager->unregisterSurface(item);
}

Tev::Surfaces::SurfaceDescription CachedSurface::description() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_description;
}

} // namespace Tev::Image::Core

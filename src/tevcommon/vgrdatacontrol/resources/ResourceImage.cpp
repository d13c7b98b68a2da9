/*
 * Swaps and reads a shared surface pointer under a mutex, while the signal and the work on the
 * surface itself happen after the lock is released.
 */
#include "vgrdatacontrol/resources/ResourceImage.h"

namespace Tev::Resource {

void ResourceImage::setCachedSurface(const std::shared_ptr<Tev::Image::Core::CachedSurface>& surface)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_cachedSurface == surface)
            return;
        m_cachedSurface = surface;
    }
    // Emitted outside the lock because a directly connected slot may call surface(), which locks
    // the same non-recursive mutex.
    emit modified();
}

Tev::Surfaces::SurfaceSPtr ResourceImage::surface() const
{
    std::shared_ptr<Tev::Image::Core::CachedSurface> cached;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        cached = m_cachedSurface;
    }
    return cached ? cached->surface(false, true) : Tev::Surfaces::SurfaceSPtr();
}

Tev::Surfaces::SurfaceDescription ResourceImage::description() const
{
    std::shared_ptr<Tev::Image::Core::CachedSurface> cached;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        cached = m_cachedSurface;
    }
    return cached ? cached->description() : Tev::Surfaces::SurfaceDescription();
}

} // namespace Tev::Resource

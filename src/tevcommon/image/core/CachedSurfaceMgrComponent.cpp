/*
 * Stores the manager and the limit it is handed; applying that limit takes a separate call to the
 * manager's setMaxMemory.
 */
#include "image/core/CachedSurfaceMgrComponent.h"

namespace Tev::Image::Core {

CachedSurfaceMgrComponent::CachedSurfaceMgrComponent(CachedSurfaceMgrSPtr manager, uint64_t memoryLimit,
                                                     QObject* parent)
    : QObject(parent)
    , m_manager(std::move(manager))
    , m_memoryLimit(memoryLimit)
{
}

CachedSurfaceMgrComponent::~CachedSurfaceMgrComponent() = default;

} // namespace Tev::Image::Core

// Publishes the process's cached-surface manager and its configured limit.
#pragma once

#include "image/core/CachedSurfaceMgr.h"

#include <QObject>

namespace Tev::Image::Core {

// Shares ownership, so the manager lives at least as long as this component.
class CachedSurfaceMgrComponent : public QObject {
    Q_OBJECT
public:
    // 2^30, or 1 GiB when read as bytes, the unit setMaxMemory takes.
    static constexpr uint64_t DefaultMemoryLimit = 1073741824;

    explicit CachedSurfaceMgrComponent(CachedSurfaceMgrSPtr manager, uint64_t memoryLimit = DefaultMemoryLimit,
                                       QObject* parent = nullptr);
    ~CachedSurfaceMgrComponent() override;

    // Copy the pointer to keep the manager beyond this object; the reference alone does not.
    const CachedSurfaceMgrSPtr& manager() const { return m_manager; }
    uint64_t memoryLimit() const { return m_memoryLimit; }

private:
    CachedSurfaceMgrSPtr m_manager;
    uint64_t m_memoryLimit;
};

} // namespace Tev::Image::Core

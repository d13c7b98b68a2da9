// The decoded image of one resource tile as the editors and renderers share
// it: a cached surface that can be replaced (which signals `modified`). Any
// thread may read it; m_mutex guards the surface pointer.
#pragma once

#include "image/core/CachedSurface.h"
#include "image/core/Surface.h"

#include <QObject>

#include <memory>
#include <mutex>

namespace Tev::Resource {

class ResourceImage : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Signals `modified` unless the same object is set again.
    void setCachedSurface(const std::shared_ptr<Tev::Image::Core::CachedSurface>& surface);
    // The pixels, restored from the disk cache when they were swapped out;
    // empty without a cached surface.
    Tev::Surfaces::SurfaceSPtr surface() const;
    Tev::Surfaces::SurfaceDescription description() const;

signals:
    void modified();

private:
    mutable std::mutex m_mutex; // guards m_cachedSurface
    std::shared_ptr<Tev::Image::Core::CachedSurface> m_cachedSurface;
};

} // namespace Tev::Resource

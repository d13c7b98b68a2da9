// The backing store into which the cached-surface manager swaps surfaces out.
#pragma once

#include "image/core/Surface.h"

#include <string>

namespace Tev::Image::Core {

class SurfaceCache {
public:
    virtual ~SurfaceCache() = default;
    // The key under which `surface` was stored; empty when nothing was stored.
    virtual std::string store(const SurfaceSPtr& surface) = 0;
    // The stored surface, or null.
    virtual SurfaceSPtr load(const std::string& key) = 0;
    virtual void remove(const std::string& key) = 0;
};

} // namespace Tev::Image::Core

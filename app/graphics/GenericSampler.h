// Reading single pixels of a CPU surface of any of the 18 pixel formats as
// four floats, by nearest lookup, in place: the sampler neither copies nor
// owns the pixels, which must stay alive and unchanged while it is used. A
// sampler has no mutable state, so any thread may use it.
#pragma once

#include "core/logging/Logger.h"
#include "image/core/Surface.h"

namespace Tev::Surfaces {

struct alignas(16) SamplerColor {
    float r = 0.f;
    float g = 0.f;
    float b = 0.f;
    float a = 0.f;
};

class IGenericSampler : private Tev::noncopyable_::noncopyable {
public:
    virtual ~IGenericSampler() = default;
    // Column x from the left, row y from the bottom; the caller keeps both
    // inside the surface.
    virtual SamplerColor fetch(int32_t x, int32_t y) const = 0;
    // The pixel containing (u x width, v x height), (0, 0) at the bottom-left;
    // the caller keeps u and v in [0, 1).
    virtual SamplerColor sample(float u, float v) const = 0;

    static void* operator new(size_t size);
    static void operator delete(void* pointer);
};

// A new sampler owned by the caller; null for format 0, formats above 18, a
// surface without pixels or a row pitch that is not a whole number of pixels.
IGenericSampler* createGenericSampler(const Surface& surface);

} // namespace Tev::Surfaces

// The inner loops of patch comparison: sums over one row of a patch, in
// plain C++, SSE and AVX2 forms chosen at run time.
#pragma once

#include "vlmrpm/Library.h"

#include <cstddef>

namespace Velmora::PM {

// The sums colour adaptation fits a gain and a bias from (t target, s source).
struct ColorSums {
    float s = 0.0f;
    float ss = 0.0f;
    float t = 0.0f;
    float tt = 0.0f;
    float st = 0.0f;
};

struct PatchKernels {
    // Sum of (a[i] - b[i])^2.
    float (*squaredDifference)(const float* a, const float* b, std::size_t count);
    // The same over `rows` rows of `count` floats, `aStep` and `bStep` floats
    // apart, in one call for a whole patch: the sum of the rows up to the
    // first after which it exceeds `limit` (all of them when none does).
    // The wide forms may add in another order, so the sums agree within
    // rounding.
    float (*patchSquaredDifference)(const float* a, std::size_t aStep, const float* b, std::size_t bStep,
                                    std::size_t rows, std::size_t count, float limit);
    // Adds the five sums of target t and source s.
    void (*colorSums)(const float* t, const float* s, std::size_t count, ColorSums& sums);
};

PatchKernels patchKernels(SimdLevel level);

} // namespace Velmora::PM

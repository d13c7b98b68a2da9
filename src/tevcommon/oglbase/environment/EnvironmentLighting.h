// The CPU side of an environment panorama: the spherical-harmonics irradiance
// matrices, the importance-sampled shadow light rays and the highest mip level.
// Pure functions over a top-down 4-channel float surface; safe from any thread.
#pragma once

#include "image/core/Surface.h"

#include <QList>
#include <QMatrix4x4>
#include <QVector4D>

#include <array>
#include <cstdint>

namespace Tev::OGLBase {

// Red, green and blue, in that order: a shader evaluates n^T M n with
// n = (x, y, z, 1).
using IrradianceMatrices = std::array<QMatrix4x4, 3>;

// `panorama` holds 4 floats per pixel (format 18) with a positive pitch.
IrradianceMatrices computeIrradianceMatrices(const Tev::Surfaces::Surface& panorama);

// Up to `wantedRays` distinct pixels drawn in proportion to their luminance
// weight, at most 10 x `wantedRays` draws, from a generator seeded afresh, so
// a panorama always gives the same rays. Each ray is (x, y, z, count) with y
// the vertical axis, interleaved so every group of four spans the ranking.
QList<QVector4D> computeShadowLightRays(const Tev::Surfaces::Surface& panorama, int wantedRays);

// ceil(log2(max(width, height))); 0 for an empty size.
int32_t computeMaxLod(uint32_t width, uint32_t height);

} // namespace Tev::OGLBase

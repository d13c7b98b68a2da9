// The settings record of a synthesis run: filled by the filters, read and
// completed by the recomposition director. Its 80-byte layout is shared with
// the filters, which write it field by field.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Velmora::PM {

// How a target patch is compared with a source patch. Bit 0: colour
// adaptation (the source is matched through a gain and a bias); bit 1:
// geometric adaptation (the source patch may be rotated, scaled, mirrored).
enum class PatchCompareMethod : std::int32_t {
    Plain = 0,
    ColorAdapted = 1,
    Geometric = 2,
    ColorAndGeometric = 3,
};

inline bool adaptsColor(PatchCompareMethod method)
{
    return (std::int32_t(method) & 1) != 0;
}

inline bool adaptsGeometry(PatchCompareMethod method)
{
    return (std::int32_t(method) & 2) != 0;
}

// How far `direct` goes; only the whole synthesis exists.
enum WhatResolutionToRun : std::int32_t {
    RunFullResolution = 2,
};

// The filters of `MipMapInterface::resample`.
enum RescalingFilter : std::int32_t {
    RescaleNearest = 0,
    RescaleBox = 1, // each target sample is the area average of the source samples it covers
};

// Distances are mean squared differences per sample of samples scaled to
// 0 ... 1; positions and lengths are in pixels of the finest level.
//
// | offset | field                  | filters' value | meaning |
// |--------|------------------------|----------------|---------|
// | 0      | holeSearchWindow       | -500           | largest distance (per axis) between a target patch and the source patches searched for it; 0: the whole image; negative: at least -value, and at least the hole's larger side |
// | 4      | coarsestLevelSize      | 35             | the pyramid is halved while its coarsest level keeps at least this many pixels on its shorter side (and four patches); levels without source patches are left out |
// | 8      | searchRadiusRatio      | 1.3            | random search: the search radius is divided by this ratio (> 1) after each candidate |
// | 16     | patchRadius            | 3              | patches are (2 r + 1) x (2 r + 1) pixels; 1 to 8 |
// | 24     | searchPasses           | 1              | pairs of propagation and random-search passes (one forward, one backward) over the field in each iteration; 1 to 16 |
// | 32     | convergenceThreshold   | -1000          | negative: every iteration of a level runs; else a level stops once an iteration improves the mean distance by less than this |
// | 36     | compareMethod          | flags          | `PatchCompareMethod` |
// | 40, 44 | gainMin, gainMax       | 1/g, g         | range of the gain of colour adaptation (source sample x gain + bias) |
// | 48, 52 | biasMin, biasMax       | -b, b          | range of its bias |
// | 56     | maxRotation            | radians        | source patches are rotated by at most this angle either way |
// | 60     | scaleRange             | 0 or 0.1       | source patches are scaled by 1 / (1 + s) ... 1 + s |
// | 64     | allowMirror            | useMirror      | source patches may be mirrored left to right |
// | 68     | positionPrecision      | 1 or 2         | 1: geometric matches keep sub-pixel source positions; 2: source positions are whole pixels |
// | 72     | finestIterations       | 4              | iterations at the finest level |
// | 76     | iterationGrowth        | 1.25           | each coarser level runs this many times the iterations of the level below it (rounded) |
//
// Only the geometric comparison reads 56 to 68, only the colour comparison
// 40 to 52.
struct SynthesisParameters {
    std::int32_t holeSearchWindow = -500;
    std::int32_t coarsestLevelSize = 35;
    float searchRadiusRatio = 1.3f;
    std::uint32_t reserved12 = 0;
    std::int64_t patchRadius = 3;
    std::int64_t searchPasses = 1;
    float convergenceThreshold = -1000.0f;
    PatchCompareMethod compareMethod = PatchCompareMethod::Plain;
    float gainMin = 1.0f;
    float gainMax = 1.0f;
    float biasMin = 0.0f;
    float biasMax = 0.0f;
    float maxRotation = 0.0f;
    float scaleRange = 0.0f;
    std::uint8_t allowMirror = 0;
    std::uint8_t reserved65[3] = {};
    std::int32_t positionPrecision = 2;
    float finestIterations = 4.0f;
    float iterationGrowth = 1.25f;
};

static_assert(sizeof(SynthesisParameters) == 80, "the filters write the record by offset");
static_assert(offsetof(SynthesisParameters, patchRadius) == 16 && offsetof(SynthesisParameters, compareMethod) == 36
                  && offsetof(SynthesisParameters, maxRotation) == 56 && offsetof(SynthesisParameters, allowMirror) == 64
                  && offsetof(SynthesisParameters, positionPrecision) == 68
                  && offsetof(SynthesisParameters, iterationGrowth) == 76,
              "the filters write the record by offset");

} // namespace Velmora::PM

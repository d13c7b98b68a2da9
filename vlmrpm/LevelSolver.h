// One level of the multi-scale hole filling: the target image with its hole,
// the source the patches come from, and the nearest-neighbour field of the
// target pixels whose patch touches the hole. An iteration refreshes the
// field's distances, improves it by propagation and random search, and votes
// the hole's pixels from the matches. Each scan is worked on in small tiles,
// as a wavefront across the field, on the oneTBB workers of the run's arena;
// the result does not depend on the number of workers.
#pragma once

#include "vlmrpm/FieldStream.h"
#include "vlmrpm/Library.h"
#include "vlmrpm/PatchKernels.h"
#include "vlmrpm/SynthesisParameters.h"

#include "kir/Geometry.h"

#include <tbb/blocked_range.h>

#include <cstdint>
#include <vector>

namespace Velmora::PM {

template <typename T>
using BlockVector = std::vector<T, BlockAllocator<T>>;

// Pixels of `stride` floats each (the channels, padded to a multiple of 4).
struct FloatImage {
    BlockVector<float> data;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t stride = 0;

    void create(std::uint32_t w, std::uint32_t h, std::size_t pixelFloats);
    bool empty() const { return width == 0 || height == 0; }
    float* at(std::int64_t x, std::int64_t y) { return data.data() + (std::size_t(y) * width + std::size_t(x)) * stride; }
    const float* at(std::int64_t x, std::int64_t y) const
    {
        return data.data() + (std::size_t(y) * width + std::size_t(x)) * stride;
    }
};

struct ByteMap {
    BlockVector<std::uint8_t> data;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    void create(std::uint32_t w, std::uint32_t h);
    std::uint8_t at(std::int64_t x, std::int64_t y) const { return data[std::size_t(y) * width + std::size_t(x)]; }
    std::uint8_t& at(std::int64_t x, std::int64_t y) { return data[std::size_t(y) * width + std::size_t(x)]; }
};

// The set samples of a byte map: their number and the rectangle that holds
// them (empty when there are none).
std::uint64_t setSamples(const ByteMap& map, KIR::Rect& bounds);

struct SolverSettings {
    int radius = 3;
    int passes = 1;
    float radiusRatio = 1.3f;
    PatchCompareMethod method = PatchCompareMethod::Plain;
    float gainMin = 1.0f;
    float gainMax = 1.0f;
    float biasMin = 0.0f;
    float biasMax = 0.0f;
    float maxRotation = 0.0f;
    float scaleRange = 0.0f;
    bool mirror = false;
    bool subPixel = false;
    std::size_t channels = 1; // real channels; the padding is zero in every image
    PatchKernels kernels{};
    std::uint32_t seed = 1;
};

class LevelSolver {
public:
    // `source` empty: the source is the target outside its hole. `window`:
    // the search window at this level in pixels, 0 for none.
    LevelSolver(const SolverSettings& settings, int level, FloatImage&& target, FloatImage&& source, ByteMap&& hole,
                float window);
    LevelSolver(const LevelSolver&) = delete;
    LevelSolver& operator=(const LevelSolver&) = delete;

    bool hasSources() const { return !m_validCentres.empty(); }
    bool hasHole() const { return m_holePixels != 0; }
    std::uint64_t holePixels() const { return m_holePixels; }

    // The coarsest level: the hole is filled from its border inwards and
    // every target pixel gets a random source.
    void initialize();
    // A finer level: the hole starts as the coarser level's result and the
    // field as the coarser field, scaled up.
    void initializeFrom(const LevelSolver& coarser);
    // A read field: Exception when it does not fit this level.
    void useField(const FieldGeometry& geometry, FieldEntries&& entries);

    // One iteration; returns the mean distance of the field before the vote.
    double iterate(int iteration);
    void vote();
    // Recomputes every active entry's distance; returns their mean.
    double refreshDistances();

    const FloatImage& target() const { return m_target; }
    const ByteMap& hole() const { return m_hole; }
    const FieldEntries& field() const { return m_field; }
    KIR::Rect box() const { return m_box; }
    int radius() const { return m_settings.radius; }
    std::uint64_t candidates() const { return m_candidates; }

private:
    struct Candidate;
    class AreaCounts;
    const FloatImage& source() const { return m_source.empty() ? m_target : m_source; }
    FieldEntry& entryAt(std::int64_t x, std::int64_t y)
    {
        return m_field[std::size_t(y - m_box.y0) * std::size_t(m_box.x1 - m_box.x0) + std::size_t(x - m_box.x0)];
    }
    const FieldEntry& entryAt(std::int64_t x, std::int64_t y) const
    {
        return m_field[std::size_t(y - m_box.y0) * std::size_t(m_box.x1 - m_box.x0) + std::size_t(x - m_box.x0)];
    }
    // The rows of the field's box in tasks of at least `taskEntries` entries.
    tbb::blocked_range<std::int32_t> boxRows(std::size_t taskEntries) const;
    static bool isIdentity(const FieldEntry& entry)
    {
        return entry.angle == 0.0f && entry.scale == 1.0f && !entry.mirrored();
    }
    bool isAcceptable(FieldEntry& entry, std::int64_t x, std::int64_t y) const;
    bool isAcceptablePlain(FieldEntry& entry, std::int64_t x, std::int64_t y) const;
    float distance(std::int64_t x, std::int64_t y, FieldEntry& entry, float bound) const;
    void sampleSource(const FieldEntry& entry, float dx, float dy, float* out) const;
    void randomEntry(FieldEntry& entry, std::int64_t x, std::int64_t y, std::uint64_t& random) const;
    // `refresh`: the first scan of an iteration, which recomputes each entry's
    // distance before searching it.
    void searchTile(const KIR::Rect& tile, bool forward, bool refresh, std::uint64_t seed, std::uint64_t& candidates);
    // `holes`: the counts of the hole's pixels; `holeBounds`: the rectangle
    // that holds them.
    void computeValidity(const AreaCounts& holes);
    void computeBox(const AreaCounts& holes, const KIR::Rect& holeBounds);
    void fillHoleFromBorder();

    SolverSettings m_settings;
    int m_level;
    FloatImage m_target;
    FloatImage m_source;
    ByteMap m_hole;
    ByteMap m_valid;     // source centres whose plain patch is all source
    ByteMap m_validWide; // ... whose rotated or scaled patch is all source
    BlockVector<std::uint32_t> m_validCentres;
    float m_window;
    bool m_refining = false; // the field came from a coarser level
    int m_reach;
    KIR::Rect m_box;
    FieldEntries m_field;
    std::uint64_t m_holePixels = 0;
    std::uint64_t m_candidates = 0;
};

} // namespace Velmora::PM

/*
 * Fills the hole of one pyramid level with colours taken from matching source patches. The
 * constructor marks where source patches may lie and lays out a field with one entry per pixel of
 * the box around the hole. The first matches come from initialize, initializeFrom or useField;
 * iterate then improves them tile by tile and ends with vote, which repaints the hole from them.
 * As the vote changes the target, stored distances are stale until the next iterate or
 * refreshDistances. Random numbers are seeded from rows and tiles, not threads, which keeps
 * results independent of the worker count.
 */
#include "vlmrpm/LevelSolver.h"

#include "vlmrpm/PMException.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_for_each.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

namespace Velmora::PM {

namespace {

// The sides of the tiles a scan is cut into for the workers: small, so that
// the wavefront has many tiles to run at once even on a coarse level, and
// larger on a large field, where there are plenty and each costs less to
// hand out.
constexpr int SmallWaveTile = 2;
constexpr int LargeWaveTile = 4;
constexpr int LargeWaveField = 128;
// 2 x 8 + 1, the side of a patch of radius 8. Together with MaxStride it sizes the stack buffers
// of distance, fillHoleFromBorder and vote, so the constructor refuses larger patches and strides.
constexpr int MaxPatchSide = 17;
constexpr std::size_t MaxStride = 16;
// Stands both for no bound given to distance and for a candidate given up early. As the largest
// float it cannot be smaller than a current distance, so such a candidate cannot win.
constexpr float Unreached = std::numeric_limits<float>::max();
// In patch sides: at radius 3 a refining search starts 2 x 7 = 14 pixels out.
constexpr int RefiningRadiusPatches = 2;
// The field entries a task of the per-entry loops takes at least: a small
// field is then walked by one thread instead of waking all of them for a
// few rows each.
constexpr std::size_t MinimumTaskEntries = 2048;
// The vote gathers a patch's worth of samples for each hole pixel: its
// tasks are smaller.
constexpr std::size_t VoteTaskEntries = 256;
// The unrotated source positions an entry remembers within one scan.
constexpr std::size_t MaxTriedPositions = 32;

// Scrambles all 64 bits, so seeds that differ by one, as those of neighbouring rows do, start
// unrelated sequences. The addition in front keeps a zero seed from staying zero.
std::uint64_t mix(std::uint64_t value)
{
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

// Uniform in [-1, 1).
float uniformSigned(std::uint64_t& state)
{
    state = mix(state);
    // The top 24 bits fit a float exactly. 0 gives -1, and the largest value, 2^24 - 1, gives 1 -
    // 2^-23, so 1 itself is not reached.
    return float(state >> 40) * (2.0f / float(1 << 24)) - 1.0f;
}

// std::nearbyint in the default rounding mode, the only one the library runs
// in, without the call into the maths library: below 2^23 adding and taking
// away 2^23 rounds to the nearest integer, ties to even; larger floats are
// integers already, and NaN and the infinities stay what they are.
inline float roundToNearest(float value)
{
    constexpr float integral = 8388608.0f;
    const float magnitude = std::fabs(value);
    if (!(magnitude < integral))
        return value;
    // For 2.5 the sum falls between 8388610 and 8388611, goes to the even one, and 2 is left.
    // copysign puts back the sign that fabs took away. A build that lets the compiler reorder
    // float sums would cancel the two steps and lose the rounding.
    return std::copysign((magnitude + integral) - integral, value);
}

// The rotation and scale of an entry as the cosine and sine factors; the
// common unrotated entry skips the trigonometry (cos 0 and sin 0 are exact).
inline void rotationOf(float angle, float scale, float& c, float& s)
{
    if (angle == 0.0f) {
        c = scale;
        s = 0.0f * scale;
        return;
    }
    c = std::cos(angle) * scale;
    s = std::sin(angle) * scale;
}

// total += weight x (gain x value + bias) over the `stride` floats of a
// pixel (a multiple of 4), four lanes at a time where SSE2 is there: each
// lane is the same sum of the same products either way.
inline void accumulateVote(float* total, const float* value, std::size_t stride, float weight, float gain, float bias)
{
#ifdef __SSE2__
    // The loads and stores are the unaligned kind, so neither pointer needs 16-byte alignment.
    const __m128 w = _mm_set1_ps(weight), g = _mm_set1_ps(gain), b = _mm_set1_ps(bias);
    for (std::size_t k = 0; k < stride; k += 4) {
        const __m128 term = _mm_mul_ps(w, _mm_add_ps(_mm_mul_ps(g, _mm_loadu_ps(value + k)), b));
        _mm_storeu_ps(total + k, _mm_add_ps(_mm_loadu_ps(total + k), term));
    }
#else
    for (std::size_t k = 0; k < stride; ++k)
        total[k] += weight * (gain * value[k] + bias);
#endif
}

// The source position of an unrotated entry (whole pixels) as one number.
inline std::uint64_t positionKey(const FieldEntry& entry)
{
    // The coordinates must be non-negative: converting a negative float to an unsigned integer is
    // undefined. Callers make the key only after a bounds check. Position (5, 7) becomes 5 x 2^32
    // + 7, so two different positions cannot share a key.
    return (std::uint64_t(std::uint32_t(entry.sourceX)) << 32) | std::uint32_t(entry.sourceY);
}

// The bound must not be 0, as it is the divisor.
std::uint32_t uniformBelow(std::uint64_t& state, std::uint32_t bound)
{
    state = mix(state);
    return std::uint32_t((state >> 32) % bound);
}

} // namespace

// Counts of a byte map's set samples over rectangles, from a summed-area
// table of the region that holds all of them: only the hole's neighbourhood
// is summed, however large the image.
class LevelSolver::AreaCounts {
public:
    // The table has one more row and column than the region, both zero, so count can subtract at
    // the region's first row and column without a special case. Set samples outside the region are
    // not seen, hence the caller passes the bounds of them all.
    AreaCounts(const ByteMap& map, const KIR::Rect& region)
        : m_region(region), m_width(region.x1 > region.x0 ? std::size_t(region.x1 - region.x0) + 1 : 0)
    {
        // The table stays empty here. count never reaches it, because clipping to an empty region
        // leaves x0 > x1 or y0 > y1 and returns 0.
        if (region.x1 <= region.x0 || region.y1 <= region.y0)
            return;
        const std::size_t rows = std::size_t(region.y1 - region.y0);
        m_sums.assign(m_width * (rows + 1), 0);
        for (std::int64_t y = region.y0; y < region.y1; ++y) {
            std::uint32_t row = 0;
            const std::size_t at = std::size_t(y - region.y0 + 1) * m_width;
            for (std::int64_t x = region.x0; x < region.x1; ++x) {
                row += map.at(x, y) ? 1u : 0u;
                const std::size_t column = std::size_t(x - region.x0) + 1;
                // The sum of the rows above up to this column, plus this row's running count.
                m_sums[at + column] = m_sums[at - m_width + column] + row;
            }
        }
    }
    // Inclusive corners, anywhere.
    std::uint32_t count(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) const
    {
        // The corners become relative to the region. With a region starting at 10, a query from 8
        // to 12 becomes 0 to 2, which is read below as table column 3 minus column 0.
        x0 = std::max<std::int64_t>(x0, m_region.x0) - m_region.x0;
        y0 = std::max<std::int64_t>(y0, m_region.y0) - m_region.y0;
        x1 = std::min<std::int64_t>(x1, std::int64_t(m_region.x1) - 1) - m_region.x0;
        y1 = std::min<std::int64_t>(y1, std::int64_t(m_region.y1) - 1) - m_region.y0;
        if (x0 > x1 || y0 > y1)
            return 0;
        // Whole block to the lower right corner, minus the part above, minus the part to the left,
        // plus the corner that was taken away twice.
        return m_sums[std::size_t(y1 + 1) * m_width + std::size_t(x1 + 1)] - m_sums[std::size_t(y0) * m_width + std::size_t(x1 + 1)]
            - m_sums[std::size_t(y1 + 1) * m_width + std::size_t(x0)] + m_sums[std::size_t(y0) * m_width + std::size_t(x0)];
    }

private:
    KIR::Rect m_region;
    std::size_t m_width;
    BlockVector<std::uint32_t> m_sums;
};

// Returns the count of non-zero samples and sets bounds to their half-open bounding rectangle, or
// to an empty one when there are none.
std::uint64_t setSamples(const ByteMap& map, KIR::Rect& bounds)
{
    std::uint64_t total = 0;
    std::int64_t x0 = map.width, y0 = map.height, x1 = -1, y1 = -1;
    const auto set = [](std::uint8_t value) { return value != 0; };
    for (std::int64_t y = 0; y < map.height; ++y) {
        const std::uint8_t* row = map.data.data() + std::size_t(y) * map.width;
        const std::uint8_t* end = row + map.width;
        const auto count = std::size_t(std::count_if(row, end, set));
        if (count == 0)
            continue;
        total += count;
        y0 = std::min(y0, y);
        y1 = y;
        x0 = std::min<std::int64_t>(x0, std::find_if(row, end, set) - row);
        // The search runs backwards from the row's end: in a row 10 wide whose last set sample is
        // 7, it passes 2 samples and gives 10 - 1 - 2 = 7. A match is certain, since rows without
        // one were skipped above.
        x1 = std::max<std::int64_t>(x1, map.width - 1 - (std::find_if(std::make_reverse_iterator(end),
                                                                      std::make_reverse_iterator(row), set)
                                                         - std::make_reverse_iterator(end)));
    }
    bounds = total ? KIR::Rect{std::int32_t(x0), std::int32_t(y0), std::int32_t(x1 + 1), std::int32_t(y1 + 1)} : KIR::Rect{};
    return total;
}

void FloatImage::create(std::uint32_t w, std::uint32_t h, std::size_t pixelFloats)
{
    width = w;
    height = h;
    stride = pixelFloats;
    // The cast makes the product 64 bits wide where size_t is; 70000 x 70000 would not fit 32
    // bits.
    data.assign(std::size_t(w) * h * pixelFloats, 0.0f);
}

void ByteMap::create(std::uint32_t w, std::uint32_t h)
{
    width = w;
    height = h;
    data.assign(std::size_t(w) * h, 0);
}

// Takes over the three images. The hole counts serve both computeValidity and computeBox and are
// dropped afterwards, so the hole mask must not change during the solver's life: the maps, the box
// and the Active flags are not worked out again.
LevelSolver::LevelSolver(const SolverSettings& settings, int level, FloatImage&& target, FloatImage&& source,
                         ByteMap&& hole, float window)
    : m_settings(settings)
    , m_level(level)
    , m_target(std::move(target))
    , m_source(std::move(source))
    , m_hole(std::move(hole))
    , m_window(window)
    , m_reach(patchReach(settings.radius, 1.0f + settings.scaleRange))
{
    if (m_target.stride > MaxStride || m_settings.radius < 1 || 2 * m_settings.radius + 1 > MaxPatchSide)
        throw Exception("ERROR: Invalid synthesis parameter: patchRadius\n");
    if (m_hole.width != m_target.width || m_hole.height != m_target.height)
        throw Exception("ERROR: The hole mask and the image differ in size.\n");
    KIR::Rect holeBounds;
    m_holePixels = setSamples(m_hole, holeBounds);
    const AreaCounts holes(m_hole, holeBounds);
    computeValidity(holes);
    computeBox(holes, holeBounds);
}

// Marks the centres at which a whole source patch lies inside the image and clear of the hole.
// m_valid asks this for the plain square of the radius, m_validWide for the larger square of
// m_reach that a rotated or scaled patch may touch. When the method does not adapt geometry
// m_validWide stays zero, so isAcceptable turns down every entry that is not an identity.
void LevelSolver::computeValidity(const AreaCounts& targetHoles)
{
    const FloatImage& from = source();
    m_valid.create(from.width, from.height);
    m_validWide.create(from.width, from.height);
    m_validCentres.clear();
    // A separate source has no hole.
    const AreaCounts none(m_hole, KIR::Rect{});
    // Without a separate source the target serves as its own source, and its hole must not be
    // copied from.
    const AreaCounts& holes = m_source.empty() ? targetHoles : none;
    const int r = m_settings.radius;
    const bool geometric = adaptsGeometry(m_settings.method);
    // The maps by rows on the workers; the centres then in row order.
    const std::size_t rowsPerTask = std::max<std::size_t>(1, MinimumTaskEntries * 8 / std::max(1u, from.width));
    // Each task writes its own rows of the two maps and only reads the counts, so no locking is
    // needed. A source 1000 wide gets 2048 x 8 / 1000 = 16 rows to a task.
    tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, from.height, rowsPerTask), [&](const tbb::blocked_range<std::int64_t>& rows) {
        for (std::int64_t y = rows.begin(); y != rows.end(); ++y)
            for (std::int64_t x = 0; x < from.width; ++x) {
                if (x - r >= 0 && y - r >= 0 && x + r < from.width && y + r < from.height
                    && holes.count(x - r, y - r, x + r, y + r) == 0)
                    m_valid.at(x, y) = 1;
                const int w = m_reach;
                if (geometric && x - w >= 0 && y - w >= 0 && x + w < from.width && y + w < from.height
                    && holes.count(x - w, y - w, x + w, y + w) == 0)
                    m_validWide.at(x, y) = 1;
            }
    });
    // Collected in one thread after the maps are done, in row order: the list, and with it what
    // randomEntry picks from a given number, is the same on each run. The count beforehand avoids
    // growing the list step by step.
    m_validCentres.reserve(std::size_t(std::count(m_valid.data.begin(), m_valid.data.end(), std::uint8_t(1))));
    for (std::size_t i = 0; i < m_valid.data.size(); ++i)
        if (m_valid.data[i])
            m_validCentres.push_back(std::uint32_t(i));
}

// The box is the hole's bounds grown by the radius and clipped to the image, because a patch
// centred farther out cannot touch the hole. A hole at 10 ... 20 with radius 3 gives 7 ... 23.
// Without hole pixels both box and field stay empty.
void LevelSolver::computeBox(const AreaCounts& holes, const KIR::Rect& holeBounds)
{
    m_box = {};
    m_field.clear();
    if (m_holePixels == 0)
        return;
    const int r = m_settings.radius;
    m_box.x0 = std::int32_t(std::max<std::int64_t>(0, std::int64_t(holeBounds.x0) - r));
    m_box.y0 = std::int32_t(std::max<std::int64_t>(0, std::int64_t(holeBounds.y0) - r));
    m_box.x1 = std::int32_t(std::min<std::int64_t>(m_hole.width, std::int64_t(holeBounds.x1) + r));
    m_box.y1 = std::int32_t(std::min<std::int64_t>(m_hole.height, std::int64_t(holeBounds.y1) + r));
    m_field.assign(std::size_t(m_box.x1 - m_box.x0) * std::size_t(m_box.y1 - m_box.y0), FieldEntry());
    tbb::parallel_for(boxRows(MinimumTaskEntries), [&](const tbb::blocked_range<std::int32_t>& rows) {
        for (std::int64_t y = rows.begin(); y != rows.end(); ++y)
            for (std::int64_t x = m_box.x0; x < m_box.x1; ++x) {
                const std::int64_t ax = std::max<std::int64_t>(0, x - r), ay = std::max<std::int64_t>(0, y - r);
                const std::int64_t bx = std::min<std::int64_t>(m_hole.width - 1, x + r);
                const std::int64_t by = std::min<std::int64_t>(m_hole.height - 1, y + r);
                // An entry of the box can still miss the hole, for instance near the corners of a
                // round one. Such entries stay inactive and are skipped by the searches and the
                // vote.
                if (holes.count(ax, ay, bx, by) != 0)
                    entryAt(x, y).flags = FieldEntry::Active;
            }
    });
}

// Cuts the box into rows with enough of them per task to reach about taskEntries entries: 2048
// entries over a box 100 wide are 20 rows. Both lower limits of 1 matter: an empty box would
// divide by zero, and a box wider than taskEntries would get a grain of 0.
tbb::blocked_range<std::int32_t> LevelSolver::boxRows(std::size_t taskEntries) const
{
    const std::int32_t width = std::max(1, m_box.x1 - m_box.x0);
    const std::int32_t rows = std::max<std::int32_t>(1, std::int32_t(taskEntries) / width);
    return tbb::blocked_range<std::int32_t>(m_box.y0, m_box.y1, std::size_t(rows));
}

// Also changes the entry: its position is rounded to whole pixels when it is an identity or
// sub-pixel matches are off. Callers must therefore measure and store the entry as it comes back,
// not a copy made before.
bool LevelSolver::isAcceptable(FieldEntry& entry, std::int64_t x, std::int64_t y) const
{
    const bool identity = isIdentity(entry);
    if (identity || !m_settings.subPixel) {
        entry.sourceX = roundToNearest(entry.sourceX);
        entry.sourceY = roundToNearest(entry.sourceY);
    }
    // Has to come before the conversions to integers below, which are undefined for NaN,
    // infinities and values out of range.
    if (!std::isfinite(entry.sourceX) || !std::isfinite(entry.sourceY))
        return false;
    const FloatImage& from = source();
    const float ix = roundToNearest(entry.sourceX), iy = roundToNearest(entry.sourceY);
    if (ix < 0.0f || iy < 0.0f || ix >= float(from.width) || iy >= float(from.height))
        return false;
    // The window limits how far a match may lie from its target pixel. This has a meaning only
    // where both share one image; positions in a separate source are not comparable.
    if (m_window > 0.0f && m_source.empty()
        && (std::fabs(entry.sourceX - float(x)) > m_window || std::fabs(entry.sourceY - float(y)) > m_window))
        return false;
    // The position must lie in the map that fits the kind of entry. At radius 3 and scaleRange 0
    // an identity needs 3 clear pixels on each side, any other entry 7.
    return (identity ? m_valid : m_validWide).at(std::int64_t(ix), std::int64_t(iy)) != 0;
}

// Reads the source at offset (dx, dy) of the entry's patch. The offset is mirrored first, then
// rotated and scaled, and searchTile and initializeFrom move entries in the same order; changing
// one alone would make neighbouring matches disagree. There is no bounds check, so the entry must
// have been accepted before.
void LevelSolver::sampleSource(const FieldEntry& entry, float dx, float dy, float* out) const
{
    const float u = entry.mirrored() ? -dx : dx;
    float c, s;
    rotationOf(entry.angle, entry.scale, c, s);
    const float sx = entry.sourceX + c * u - s * dy;
    const float sy = entry.sourceY + s * u + c * dy;
    const FloatImage& from = source();
    const float fx0 = std::floor(sx), fy0 = std::floor(sy);
    const float fx = sx - fx0, fy = sy - fy0;
    const auto x0 = std::int64_t(fx0), y0 = std::int64_t(fy0);
    const float* a = from.at(x0, y0);
    const float* b = from.at(x0 + 1, y0);
    const float* c0 = from.at(x0, y0 + 1);
    const float* d = from.at(x0 + 1, y0 + 1);
    // Bilinear between four pixels: sx = 10.25 mixes column 10 with a quarter of the step to
    // column 11. The right and lower neighbours are read even when their share is 0, which is why
    // patchReach leaves room for them.
    for (std::size_t k = 0; k < from.stride; ++k) {
        const float top = a[k] + (b[k] - a[k]) * fx;
        const float bottom = c0[k] + (d[k] - c0[k]) * fx;
        out[k] = top + (bottom - top) * fy;
    }
}

// The mean squared difference between the target patch at (x, y) and the entry's source patch. It
// also writes the entry's gain and bias, fitted or reset to 1 and 0. With a plain comparison, a
// sum beyond the bound gives Unreached instead of the true value; the colour-fitting branch needs
// its sums complete and ignores the bound.
float LevelSolver::distance(std::int64_t x, std::int64_t y, FieldEntry& entry, float bound) const
{
    const int r = m_settings.radius;
    const FloatImage& from = source();
    const std::size_t stride = m_target.stride;
    // Offsets that fall outside the target are left out: at y = 1 with radius 3 the rows run from
    // -1 to 3. The mean is taken over what remains, so border patches stay comparable with whole
    // ones.
    const std::int64_t dy0 = std::max<std::int64_t>(-r, -y), dy1 = std::min<std::int64_t>(r, m_target.height - 1 - y);
    const std::int64_t dx0 = std::max<std::int64_t>(-r, -x), dx1 = std::min<std::int64_t>(r, m_target.width - 1 - x);
    const std::size_t columns = std::size_t(dx1 - dx0 + 1);
    const std::size_t rowFloats = columns * stride;
    // Counts the channels, while the kernels are handed all floats of the stride. The floats
    // beyond the channels must therefore agree in target and source, or they would add to the
    // distance; vote sets them to 0.
    const float count = float(std::size_t(dy1 - dy0 + 1) * columns * m_settings.channels);
    const bool color = adaptsColor(m_settings.method);
    const bool identity = isIdentity(entry);
    const auto sx = std::int64_t(entry.sourceX), sy = std::int64_t(entry.sourceY);
    float row[MaxPatchSide * MaxStride];
    // An identity patch is read in place. Any other is sampled into the one row buffer, which the
    // next call overwrites, so a returned row has to be used before asking for another.
    const auto sourceRow = [&](std::int64_t dy) -> const float* {
        if (identity)
            return from.at(sx + dx0, sy + dy);
        for (std::int64_t dx = dx0; dx <= dx1; ++dx)
            sampleSource(entry, float(dx), float(dy), row + std::size_t(dx - dx0) * stride);
        return row;
    };

    if (!color) {
        entry.gain = 1.0f;
        entry.bias = 0.0f;
        // The bound is a mean and the kernels add up a sum: a bound of 0.5 over 7 x 7 pixels of 3
        // channels allows 73.5. Unreached is passed on as it is, since multiplying it would
        // overflow.
        const float limit = bound < Unreached ? bound * count : Unreached;
        float sum = 0.0f;
        if (identity) {
            // The patch's rows lie in the source as they are: one call for all.
            sum = m_settings.kernels.patchSquaredDifference(
                m_target.at(x + dx0, y + dy0), std::size_t(m_target.width) * stride, from.at(sx + dx0, sy + dy0),
                std::size_t(from.width) * stride, std::size_t(dy1 - dy0 + 1), rowFloats, limit);
        } else {
            for (std::int64_t dy = dy0; dy <= dy1 && !(sum > limit); ++dy)
                sum += m_settings.kernels.squaredDifference(m_target.at(x + dx0, y + dy), sourceRow(dy), rowFloats);
        }
        return sum > limit ? Unreached : sum / count;
    }

    // A least-squares fit of target = gain x source + bias, one pair for all channels, from sums
    // gathered in one pass over the patch.
    ColorSums sums;
    for (std::int64_t dy = dy0; dy <= dy1; ++dy)
        m_settings.kernels.colorSums(m_target.at(x + dx0, y + dy), sourceRow(dy), rowFloats, sums);
    const float n = count;
    const float varianceS = sums.ss - sums.s * sums.s / n;
    const float covariance = sums.st - sums.s * sums.t / n;
    // A flat source patch has no variance to divide by; it keeps gain 1 and leaves the rest to the
    // bias. For source 1, 2, 3 and target 3, 5, 7 the variance term is 14 - 36 / 3 = 2 and the
    // covariance term 34 - 90 / 3 = 4, so the gain is 2.
    float gain = varianceS > 1e-9f ? covariance / varianceS : 1.0f;
    gain = std::clamp(gain, m_settings.gainMin, m_settings.gainMax);
    // Worked out after the gain is clamped, so that it makes up for the gain really used. In the
    // example above it is (15 - 2 x 6) / 3 = 1.
    const float bias = std::clamp((sums.t - gain * sums.s) / n, m_settings.biasMin, m_settings.biasMax);
    // The squares of gain x source + bias - target multiplied out, so the pixels need not be read
    // again. These large terms nearly cancel for a good match, and rounding can leave a sum
    // slightly below 0; the max on return deals with that.
    const float total = gain * gain * sums.ss + 2.0f * gain * bias * sums.s + n * bias * bias
        - 2.0f * gain * sums.st - 2.0f * bias * sums.t + sums.tt;
    entry.gain = gain;
    entry.bias = bias;
    return std::max(total, 0.0f) / n;
}

// Gives the entry a random acceptable match and keeps just its Active flag. The distance stays at
// the default 0, which no candidate could beat, so it must be measured before any comparison;
// iterate does so in its first pass. If all 16 tries fail, m_validCentres must hold at least one
// centre.
void LevelSolver::randomEntry(FieldEntry& entry, std::int64_t x, std::int64_t y, std::uint64_t& random) const
{
    const std::uint32_t flags = entry.flags & FieldEntry::Active;
    const FloatImage& from = source();
    const float spread = (m_window > 0.0f && m_source.empty()) ? m_window : float(std::max(from.width, from.height));
    for (int attempt = 0; attempt < 16; ++attempt) {
        FieldEntry candidate;
        candidate.flags = flags;
        // Within one image the tries spread around the target pixel itself, in a separate source
        // around its middle.
        const float cx = m_source.empty() ? float(x) : float(from.width) / 2.0f;
        const float cy = m_source.empty() ? float(y) : float(from.height) / 2.0f;
        candidate.sourceX = cx + uniformSigned(random) * spread;
        candidate.sourceY = cy + uniformSigned(random) * spread;
        if (isAcceptable(candidate, x, y)) {
            entry = candidate;
            return;
        }
    }
    // The window holds no source nearby: any source patch.
    const std::uint32_t index = m_validCentres[uniformBelow(random, std::uint32_t(m_validCentres.size()))];
    entry = FieldEntry();
    entry.flags = flags;
    // The inverse of y x width + x: index 1234 in a source 100 wide is column 34 of row 12.
    entry.sourceX = float(index % from.width);
    entry.sourceY = float(index / from.width);
}

// Fills the hole from its edge inwards, one ring of pixels a round, each pixel with the mean of
// its known neighbours among the eight around it. A strip 5 pixels wide takes 3 rounds. If no
// pixel of the image is known, the first ring is empty and the hole keeps what it held.
void LevelSolver::fillHoleFromBorder()
{
    ByteMap known;
    known.create(m_target.width, m_target.height);
    for (std::size_t i = 0; i < known.data.size(); ++i)
        known.data[i] = m_hole.data[i] ? 0 : 1;
    const std::size_t stride = m_target.stride;
    BlockVector<std::int64_t> ring;
    BlockVector<float> values;
    for (;;) {
        ring.clear();
        values.clear();
        for (std::int64_t y = m_box.y0; y < m_box.y1; ++y)
            for (std::int64_t x = m_box.x0; x < m_box.x1; ++x) {
                if (known.at(x, y))
                    continue;
                float sum[MaxStride] = {};
                int neighbours = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const std::int64_t u = x + dx, v = y + dy;
                        if (u < 0 || v < 0 || u >= m_target.width || v >= m_target.height || !known.at(u, v))
                            continue;
                        const float* pixel = m_target.at(u, v);
                        for (std::size_t k = 0; k < stride; ++k)
                            sum[k] += pixel[k];
                        ++neighbours;
                    }
                if (neighbours == 0)
                    continue;
                ring.push_back(y * m_target.width + x);
                for (std::size_t k = 0; k < stride; ++k)
                    values.push_back(sum[k] / float(neighbours));
            }
        if (ring.empty())
            return;
        // Written only after the whole scan, so the pixels of a ring do not see one another and
        // the result does not depend on the scan's direction.
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const std::int64_t x = ring[i] % m_target.width, y = ring[i] / m_target.width;
            std::copy_n(values.data() + i * stride, stride, m_target.at(x, y));
            known.at(x, y) = 1;
        }
    }
}

// The start without a coarser level. The hole is filled first because patches are compared with
// the hole pixels they contain, and these need some colour before the first distance is measured.
void LevelSolver::initialize()
{
    fillHoleFromBorder();
    const std::int32_t width = m_box.x1 - m_box.x0;
    tbb::parallel_for(boxRows(MinimumTaskEntries), [&](const tbb::blocked_range<std::int32_t>& rows) {
        for (std::int32_t y = rows.begin(); y != rows.end(); ++y) {
            // One sequence per row, made from seed, level and row number: whichever worker takes
            // the row, its entries come out the same.
            std::uint64_t random = mix(m_settings.seed * 0x100000001ull + std::uint64_t(m_level) * 7919u + std::uint64_t(y));
            for (std::int32_t x = m_box.x0; x < m_box.x0 + width; ++x) {
                FieldEntry& entry = entryAt(x, y);
                if (entry.active())
                    randomEntry(entry, x, y, random);
            }
        }
    });
}

// Starts from the next coarser solver, which must have finished its vote. The hole's colours are
// copied from the nearest coarse pixel, and each active entry takes the coarse match scaled up, or
// a random one where that does not fit. Both solvers must use the same stride.
void LevelSolver::initializeFrom(const LevelSolver& coarser)
{
    // Makes searchTile start its random search with a small radius, as the matches are already
    // near their goal.
    m_refining = true;
    const FloatImage& low = coarser.m_target;
    const double fx = double(m_target.width) / low.width, fy = double(m_target.height) / low.height;
    // The hole lies inside the field's box.
    for (std::int64_t y = m_box.y0; y < m_box.y1; ++y)
        for (std::int64_t x = m_box.x0; x < m_box.x1; ++x)
            if (m_hole.at(x, y)) {
                const auto u = std::min<std::int64_t>(low.width - 1, std::int64_t(double(x) / fx));
                const auto v = std::min<std::int64_t>(low.height - 1, std::int64_t(double(y) / fy));
                std::copy_n(low.at(u, v), m_target.stride, m_target.at(x, y));
            }
    const FloatImage& lowSource = coarser.source();
    const FloatImage& highSource = source();
    // The source has its own factors because a separate source may differ in size from the target.
    const float sfx = float(highSource.width) / float(lowSource.width);
    const float sfy = float(highSource.height) / float(lowSource.height);
    const KIR::Rect lowBox = coarser.m_box;
    tbb::parallel_for(boxRows(MinimumTaskEntries), [&](const tbb::blocked_range<std::int32_t>& rows) {
        for (std::int32_t y = rows.begin(); y != rows.end(); ++y) {
            std::uint64_t random = mix(m_settings.seed * 0x100000001ull + std::uint64_t(m_level) * 7919u + std::uint64_t(y));
            for (std::int32_t x = m_box.x0; x < m_box.x1; ++x) {
                FieldEntry& entry = entryAt(x, y);
                if (!entry.active())
                    continue;
                const auto u = std::int32_t(double(x) / fx), v = std::int32_t(double(y) / fy);
                bool placed = false;
                if (u >= lowBox.x0 && u < lowBox.x1 && v >= lowBox.y0 && v < lowBox.y1) {
                    const FieldEntry& low = coarser.entryAt(u, v);
                    if (low.active()) {
                        FieldEntry candidate = low;
                        // The distance from the coarse pixel's scaled-up position. At factor 2, x
                        // = 51 maps to u = 25 with an offset of 1; if entry 25 points to source
                        // column 30, pixel 50 gets 60 and pixel 51 gets 61. Without the offset
                        // both would point to 60 and the match would fall into steps.
                        const float ox = float(x) - float(u) * float(fx), oy = float(y) - float(v) * float(fy);
                        const float mu = low.mirrored() ? -ox : ox;
                        float c, s;
                        rotationOf(low.angle, low.scale, c, s);
                        candidate.sourceX = low.sourceX * sfx + c * mu - s * oy;
                        candidate.sourceY = low.sourceY * sfy + s * mu + c * oy;
                        // Mirroring belongs to the match and comes along; Active belongs to this
                        // level's own hole. The distance copied with the candidate is that of the
                        // coarse level and holds only until it is measured again.
                        candidate.flags = (low.flags & FieldEntry::Mirrored) | FieldEntry::Active;
                        if (isAcceptable(candidate, x, y)) {
                            entry = candidate;
                            placed = true;
                        }
                    }
                }
                if (!placed)
                    randomEntry(entry, x, y, random);
            }
        }
    });
}

// Replaces the active entries by stored matches after checking that sizes, patch radius and box
// fit this solver. The caller's entries are emptied once the matches are taken over. An Exception
// in the copying loop leaves the field partly replaced.
void LevelSolver::useField(const FieldGeometry& stored, FieldEntries&& entries)
{
    FieldGeometry geometry = stored;
    // A field written by a cropped run of the same image, read without a
    // crop: its coordinates move by the crop's corner.
    const KIR::Rect& crop = stored.crop;
    const bool cropped = crop.x1 > crop.x0 || crop.y1 > crop.y0;
    float shiftX = 0.0f, shiftY = 0.0f;
    // Taken only if the stored source has the target's size, the crop has exactly that size too
    // and fits this target, and the sizes really differ. For a crop corner at (100, 50), a box
    // starting at x = 10 then starts at 110, and a match at column 20 moves to 120.
    if (cropped && m_source.empty() && stored.sourceWidth == stored.targetWidth
        && stored.sourceHeight == stored.targetHeight && crop.x0 >= 0 && crop.y0 >= 0
        && std::uint32_t(crop.x1 - crop.x0) == stored.targetWidth && std::uint32_t(crop.y1 - crop.y0) == stored.targetHeight
        && std::uint32_t(crop.x1) <= m_target.width && std::uint32_t(crop.y1) <= m_target.height
        && (stored.targetWidth != m_target.width || stored.targetHeight != m_target.height)) {
        geometry.targetWidth = geometry.sourceWidth = m_target.width;
        geometry.targetHeight = geometry.sourceHeight = m_target.height;
        geometry.box = {stored.box.x0 + crop.x0, stored.box.y0 + crop.y0, stored.box.x1 + crop.x0, stored.box.y1 + crop.y0};
        shiftX = float(crop.x0);
        shiftY = float(crop.y0);
    }
    // The stored positions were checked against the stored source size, so they say something
    // about this source only if the sizes agree.
    if (geometry.targetWidth != m_target.width || geometry.targetHeight != m_target.height
        || geometry.sourceWidth != source().width || geometry.sourceHeight != source().height)
        throw Exception("ERROR: The stored field was made for images of another size.\n");
    if (int(geometry.patchRadius) != m_settings.radius)
        throw Exception("ERROR: The stored field was made with another patch size.\n");
    if (m_holePixels == 0)
        return;
    const KIR::Rect& fieldBox = geometry.box;
    if (m_box.x0 < fieldBox.x0 || m_box.y0 < fieldBox.y0 || m_box.x1 > fieldBox.x1 || m_box.y1 > fieldBox.y1)
        throw Exception("ERROR: The hole lies outside the stored field.\n");
    const std::size_t fieldWidth = std::size_t(fieldBox.x1 - fieldBox.x0);
    for (std::int64_t y = m_box.y0; y < m_box.y1; ++y)
        for (std::int64_t x = m_box.x0; x < m_box.x1; ++x) {
            FieldEntry& entry = entryAt(x, y);
            if (!entry.active())
                continue;
            // Indexed by the stored box, which may be larger than this one.
            const FieldEntry& read = entries[std::size_t(y - fieldBox.y0) * fieldWidth + std::size_t(x - fieldBox.x0)];
            // readField does not check the position of an inactive entry, so it must not be used
            // as a match.
            if (!read.active())
                throw Exception("ERROR: The hole lies outside the stored field.\n");
            entry = read;
            entry.sourceX += shiftX;
            entry.sourceY += shiftY;
        }
    entries.clear();
}

// Measures all active entries against the target as it is now and returns their mean, or 0 if
// there are none. Where the method adapts colour, gain and bias are fitted anew as well.
double LevelSolver::refreshDistances()
{
    tbb::parallel_for(boxRows(MinimumTaskEntries), [&](const tbb::blocked_range<std::int32_t>& rows) {
        for (std::int32_t y = rows.begin(); y != rows.end(); ++y)
            for (std::int32_t x = m_box.x0; x < m_box.x1; ++x) {
                FieldEntry& entry = entryAt(x, y);
                if (entry.active())
                    entry.distance = distance(x, y, entry, Unreached);
            }
    });
    // Added up in one thread and in field order, because float sums taken in another order could
    // differ in the last digits.
    double sum = 0.0;
    std::uint64_t count = 0;
    for (const FieldEntry& entry : m_field)
        if (entry.active()) {
            sum += entry.distance;
            ++count;
        }
    return count ? sum / double(count) : 0.0;
}

// Inlined into the candidate loop it is called from for most candidates.
[[gnu::always_inline]] inline bool LevelSolver::isAcceptablePlain(FieldEntry& entry, std::int64_t x,
                                                                  std::int64_t y) const
{
    // isAcceptable for an unrotated entry, the only kind a plain search makes.
    entry.sourceX = roundToNearest(entry.sourceX);
    entry.sourceY = roundToNearest(entry.sourceY);
    const FloatImage& from = source();
    // Also false for NaN; the infinities fail the bounds.
    if (!(entry.sourceX >= 0.0f && entry.sourceY >= 0.0f && entry.sourceX < float(from.width)
          && entry.sourceY < float(from.height)))
        return false;
    if (m_window > 0.0f && m_source.empty()
        && (std::fabs(entry.sourceX - float(x)) > m_window || std::fabs(entry.sourceY - float(y)) > m_window))
        return false;
    // The plain map is enough, since an identity patch reads whole pixels within its radius.
    return m_valid.at(std::int64_t(entry.sourceX), std::int64_t(entry.sourceY)) != 0;
}

// Improves the entries of one tile in scan order. Each tries its two neighbours' matches, then
// random positions at shrinking radii, then the four pixels next to its best match, keeping
// whatever is closer. It writes entries of its own tile only, but reads those before it across and
// down, so iterate must have finished the tiles that hold them.
void LevelSolver::searchTile(const KIR::Rect& tile, bool forward, bool refresh, std::uint64_t seed,
                             std::uint64_t& candidates)
{
    std::uint64_t random = mix(seed);
    const bool geometric = adaptsGeometry(m_settings.method);
    const bool plain = !geometric && !adaptsColor(m_settings.method);
    const float maxRotation = m_settings.maxRotation;
    // Scales are drawn evenly in the logarithm, so halving is as likely as doubling: a scaleRange
    // of 1 allows 0.5 ... 2.
    const float logScale = std::log1p(m_settings.scaleRange);
    const float minScale = 1.0f / (1.0f + m_settings.scaleRange), maxScale = 1.0f + m_settings.scaleRange;
    const FloatImage& from = source();
    float startRadius = float(std::max(from.width, from.height));
    if (m_window > 0.0f && m_source.empty())
        startRadius = std::min(startRadius, m_window);
    // Below the coarsest level the field comes from the level above: the
    // search refines it nearby rather than starting over.
    if (m_refining)
        startRadius = std::min(startRadius, float(RefiningRadiusPatches * (2 * m_settings.radius + 1)));
    const int r = m_settings.radius;
    const std::size_t stride = m_target.stride;
    const std::size_t targetStep = std::size_t(m_target.width) * stride;
    const std::size_t sourceStep = std::size_t(from.width) * stride;
    const int step = forward ? 1 : -1;
    const std::int32_t width = tile.x1 - tile.x0, height = tile.y1 - tile.y0;
    for (std::int32_t j = 0; j < height; ++j) {
        // The backward scan mirrors the forward one, starting at the last row and the last column.
        const std::int32_t y = forward ? tile.y0 + j : tile.y1 - 1 - j;
        for (std::int32_t i = 0; i < width; ++i) {
            const std::int32_t x = forward ? tile.x0 + i : tile.x1 - 1 - i;
            FieldEntry& current = entryAt(x, y);
            if (!current.active())
                continue;
            // The vote changed the hole: the entry's own distance is found
            // again before its first candidate. No other entry reads it.
            if (refresh)
                current.distance = distance(x, y, current, Unreached);
            // The target patch stays for every candidate of this entry: its
            // clipped extent is found once (the same as distance() finds).
            const std::int64_t dy0 = std::max<std::int64_t>(-r, -y);
            const std::int64_t dy1 = std::min<std::int64_t>(r, std::int64_t(m_target.height) - 1 - y);
            const std::int64_t dx0 = std::max<std::int64_t>(-r, -x);
            const std::int64_t dx1 = std::min<std::int64_t>(r, std::int64_t(m_target.width) - 1 - x);
            const std::size_t columns = std::size_t(dx1 - dx0 + 1), rows = std::size_t(dy1 - dy0 + 1);
            const std::size_t rowFloats = columns * stride;
            const float count = float(rows * columns * m_settings.channels);
            const float* targetPatch = m_target.at(x + dx0, y + dy0);
            // The unrotated source positions this entry has been compared
            // with in this scan: the target patch stays and the entry's
            // distance only falls, so a position met again cannot win and is
            // not measured again.
            std::uint64_t tried[MaxTriedPositions];
            std::size_t triedCount = 0;
            // Enters the current position as already compared. The bounds are tested first because
            // positionKey must not see a negative coordinate.
            if (plain && isIdentity(current) && current.sourceX >= 0.0f && current.sourceY >= 0.0f
                && current.sourceX < float(from.width) && current.sourceY < float(from.height)
                && roundToNearest(current.sourceX) == current.sourceX && roundToNearest(current.sourceY) == current.sourceY)
                tried[triedCount++] = positionKey(current);
            // Inlined into each of the three searches below.
            const auto consider = [&](FieldEntry& candidate) __attribute__((always_inline)) {
                // Counts proposals, including those turned down below without being measured.
                ++candidates;
                float d;
                if (plain && isIdentity(candidate)) {
                    if (!isAcceptablePlain(candidate, x, y))
                        return;
                    const std::uint64_t key = positionKey(candidate);
                    if (std::find(tried, tried + triedCount, key) != tried + triedCount)
                        return;
                    // Once 32 positions are held, further ones are still measured but not
                    // remembered, which costs time and does not change the result.
                    if (triedCount < MaxTriedPositions)
                        tried[triedCount++] = key;
                    candidate.gain = 1.0f;
                    candidate.bias = 0.0f;
                    const float bound = current.distance;
                    const float limit = bound < Unreached ? bound * count : Unreached;
                    const float* sourcePatch =
                        from.at(std::int64_t(candidate.sourceX) + dx0, std::int64_t(candidate.sourceY) + dy0);
                    // The same sum as the identity branch of distance, without working out the
                    // patch extent anew. The two must stay in step, as the values found here are
                    // compared with those distance gave.
                    const float sum = m_settings.kernels.patchSquaredDifference(targetPatch, targetStep, sourcePatch,
                                                                                sourceStep, rows, rowFloats, limit);
                    d = sum > limit ? Unreached : sum / count;
                } else {
                    if (!isAcceptable(candidate, x, y))
                        return;
                    d = distance(x, y, candidate, current.distance);
                }
                // On a tie the current match stays, and neither Unreached nor NaN can replace it.
                // Candidates come from active entries, so the copy keeps the Active flag.
                if (d < current.distance) {
                    candidate.distance = d;
                    current = candidate;
                }
            };
            // The two pixels the scan has already passed: left and above going forward, right and
            // below going back.
            const std::int32_t neighbours[2][2] = {{-step, 0}, {0, -step}};
            for (const auto& n : neighbours) {
                const std::int32_t qx = x + n[0], qy = y + n[1];
                if (qx < m_box.x0 || qy < m_box.y0 || qx >= m_box.x1 || qy >= m_box.y1)
                    continue;
                const FieldEntry& next = entryAt(qx, qy);
                if (!next.active())
                    continue;
                FieldEntry candidate = next;
                // The step from the neighbour to this pixel, carried through the neighbour's own
                // transform. If the left neighbour matches column 40 unrotated, this pixel tries
                // column 41, or 39 if the match is mirrored.
                const float ex = float(-n[0]), ey = float(-n[1]);
                const float u = next.mirrored() ? -ex : ex;
                float c, s;
                rotationOf(next.angle, next.scale, c, s);
                candidate.sourceX = next.sourceX + c * u - s * ey;
                candidate.sourceY = next.sourceY + s * u + c * ey;
                consider(candidate);
            }
            // radiusRatio must be greater than 1 for the loop to end. From 14 with ratio 2 the
            // radii are 14, 7, 3.5 and 1.75. Each round starts from the current entry, which an
            // earlier round may have improved.
            for (float radius = startRadius; radius >= 1.0f; radius /= m_settings.radiusRatio) {
                FieldEntry candidate = current;
                candidate.sourceX += uniformSigned(random) * radius;
                candidate.sourceY += uniformSigned(random) * radius;
                if (geometric) {
                    // Rotation and scale vary less as the radius shrinks, so late rounds fine-tune
                    // the match.
                    const float share = radius / startRadius;
                    candidate.angle = std::clamp(current.angle + uniformSigned(random) * maxRotation * share,
                                                 -maxRotation, maxRotation);
                    candidate.scale = std::clamp(current.scale * std::exp(uniformSigned(random) * logScale * share),
                                                 minScale, maxScale);
                    // A draw above 0.5 out of -1 ... 1 happens about once in four.
                    if (m_settings.mirror && uniformSigned(random) > 0.5f)
                        candidate.flags ^= FieldEntry::Mirrored;
                }
                consider(candidate);
            }
            // A match scaled up from a coarser level is often one pixel off.
            const float steps[4][2] = {{-1.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, -1.0f}, {0.0f, 1.0f}};
            // A copy, so that all four steps are taken from the same position even after one of
            // them has replaced the current entry.
            const FieldEntry best = current;
            for (const auto& offset : steps) {
                FieldEntry candidate = best;
                candidate.sourceX += offset[0];
                candidate.sourceY += offset[1];
                consider(candidate);
            }
        }
    }
}

// Runs the search passes, then the vote. The mean distance returned, like those left in the field,
// describes the target before that vote.
double LevelSolver::iterate(int iteration)
{
    const std::int32_t side = std::max(m_box.x1 - m_box.x0, m_box.y1 - m_box.y0);
    const std::int32_t tileSide = side < LargeWaveField ? SmallWaveTile : LargeWaveTile;
    // Rounded up: a box 9 wide with tiles of 2 has 5 across, the last one a single pixel wide.
    const std::int32_t tilesX = (m_box.x1 - m_box.x0 + tileSide - 1) / tileSide;
    const std::int32_t tilesY = (m_box.y1 - m_box.y0 + tileSide - 1) / tileSide;
    const std::int32_t tileCount = tilesX * tilesY;
    // A scan reads no entry after the one it searches, so a tile can start
    // once the tiles before it across and down are done: the workers run
    // the scan as a wavefront of tiles, and the field is the one a single
    // scan of the whole box gives, whatever the number of workers.
    BlockVector<std::atomic<int>> waiting(static_cast<std::size_t>(tileCount));
    std::atomic<std::uint64_t> candidates{0};
    // Each pass is a scan in both directions, so matches travel both ways.
    for (int pass = 0; pass < 2 * m_settings.passes; ++pass) {
        const bool forward = pass % 2 == 0;
        const std::int32_t step = forward ? 1 : -1;
        const std::int32_t firstX = forward ? 0 : tilesX - 1, firstY = forward ? 0 : tilesY - 1;
        // The number of neighbouring tiles each one waits for: 0 in the starting corner, 1 along
        // the first row and column, 2 elsewhere. Three by two tiles going forward hold 0 1 1 and 1
        // 2 2. No worker runs yet, so relaxed stores are enough.
        for (std::int32_t t = 0; t < tileCount; ++t)
            waiting[std::size_t(t)].store(int(t % tilesX != firstX) + int(t / tilesX != firstY),
                                          std::memory_order_relaxed);
        const auto searchOne = [&](std::int32_t t) {
            const std::int32_t tx = t % tilesX, ty = t / tilesX;
            KIR::Rect tile;
            tile.x0 = m_box.x0 + tx * tileSide;
            tile.y0 = m_box.y0 + ty * tileSide;
            tile.x1 = std::min(m_box.x1, tile.x0 + tileSide);
            tile.y1 = std::min(m_box.y1, tile.y0 + tileSide);
            // Made from the tile's number and the pass, not from the worker, so that a tile draws
            // the same numbers whoever searches it.
            const std::uint64_t seed = (std::uint64_t(m_settings.seed) << 48) ^ (std::uint64_t(m_level) << 40)
                ^ (std::uint64_t(iteration) << 28) ^ (std::uint64_t(pass) << 24) ^ std::uint64_t(t);
            // Counted locally first, so that the workers meet at the shared counter once per tile
            // and not at each candidate.
            std::uint64_t counted = 0;
            // Distances are measured anew in the first pass only: the target changes in the vote
            // alone, so they hold through the later passes.
            searchTile(tile, forward, pass == 0, seed, counted);
            candidates += counted;
        };
        const std::int32_t first = firstY * tilesX + firstX;
        // One tile is searched here: waking the workers would cost more.
        if (tileCount == 1) {
            searchOne(first);
            continue;
        }
        const std::int32_t start[1] = {first};
        tbb::parallel_for_each(start, start + 1, [&](std::int32_t t, tbb::feeder<std::int32_t>& feeder) {
            searchOne(t);
            const std::int32_t tx = t % tilesX, ty = t / tilesX;
            // The range test keeps the last tile of a row from releasing the first one of the
            // next. The decrement is atomic, so just one of the two tiles waited for sees 0 and
            // the tile is added once, after the entries it reads are complete.
            if (tx + step >= 0 && tx + step < tilesX && --waiting[std::size_t(t + step)] == 0)
                feeder.add(t + step);
            if (ty + step >= 0 && ty + step < tilesY && --waiting[std::size_t(t + step * tilesX)] == 0)
                feeder.add(t + step * tilesX);
        });
    }
    m_candidates += candidates.load();
    double sum = 0.0;
    std::uint64_t count = 0;
    for (const FieldEntry& entry : m_field)
        if (entry.active()) {
            sum += entry.distance;
            ++count;
        }
    vote();
    return count ? sum / double(count) : 0.0;
}

// Repaints each hole pixel with the weighted mean of what the patches covering it propose. Several
// workers write the target while others may read it as source; this works because an accepted
// match keeps its source patch clear of the hole, and only hole pixels are written.
void LevelSolver::vote()
{
    if (m_field.empty())
        return;
    double sum = 0.0;
    std::uint64_t count = 0;
    for (const FieldEntry& entry : m_field)
        if (entry.active()) {
            sum += entry.distance;
            ++count;
        }
    // A match at the mean distance gets the weight exp(-0.5) = 0.61, one at four times the mean
    // exp(-2) = 0.14. The small term keeps the division defined when all matches are exact; each
    // weight is then 1.
    const float inverseSpread = float(1.0 / (2.0 * (count ? sum / double(count) : 0.0) + 1e-6));
    BlockVector<float> weights(m_field.size(), 0.0f);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, m_field.size(), MinimumTaskEntries), [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i)
            if (m_field[i].active())
                weights[i] = std::exp(-m_field[i].distance * inverseSpread);
    });
    const std::size_t boxWidth = std::size_t(m_box.x1 - m_box.x0);
    const int r = m_settings.radius;
    const std::size_t stride = m_target.stride;
    const std::size_t channels = m_settings.channels;
    const FloatImage& from = source();
    // One hole pixel; `lanes`: the pixel's floats when known at compile
    // time (the common four, whose sums then stay in a register), else 0.
    const auto votePixel = [&](std::int32_t x, std::int32_t y, auto lanes) {
        constexpr std::size_t fixed = decltype(lanes)::value;
        const std::size_t floats = fixed ? fixed : stride;
        float sample[MaxStride];
        float total[MaxStride] = {};
        float weightSum = 0.0f;
        // The offsets whose entry lies in the box, row by row, in the
        // order the sums have always been made in.
        const int oy0 = int(std::max<std::int64_t>(-r, std::int64_t(y) - (m_box.y1 - 1)));
        const int oy1 = int(std::min<std::int64_t>(r, std::int64_t(y) - m_box.y0));
        const int ox0 = int(std::max<std::int64_t>(-r, std::int64_t(x) - (m_box.x1 - 1)));
        const int ox1 = int(std::min<std::int64_t>(r, std::int64_t(x) - m_box.x0));
        for (int oy = oy0; oy <= oy1; ++oy) {
            const std::int64_t py = std::int64_t(y) - oy;
            const FieldEntry* entryRow = &entryAt(m_box.x0, py);
            const float* weightRow = weights.data() + std::size_t(py - m_box.y0) * boxWidth;
            for (int ox = ox0; ox <= ox1; ++ox) {
                const std::size_t column = std::size_t(std::int64_t(x) - ox - m_box.x0);
                const FieldEntry& entry = entryRow[column];
                if (!entry.active())
                    continue;
                const float* value = sample;
                if (isIdentity(entry))
                    value = from.at(std::int64_t(entry.sourceX) + ox, std::int64_t(entry.sourceY) + oy);
                else
                    sampleSource(entry, float(ox), float(oy), sample);
                const float weight = weightRow[column];
                accumulateVote(total, value, floats, weight, entry.gain, entry.bias);
                weightSum += weight;
            }
        }
        // Very poor matches can have weights that underflow to 0. The pixel then keeps its colour
        // instead of being divided by zero.
        if (weightSum <= 0.0f)
            return;
        float* pixel = m_target.at(x, y);
        for (std::size_t k = 0; k < channels; ++k)
            pixel[k] = total[k] / weightSum;
        // The bias was added to these floats as well. Clearing them keeps them from counting in
        // distance, which hands the whole stride to the kernels.
        for (std::size_t k = channels; k < stride; ++k)
            pixel[k] = 0.0f;
    };
    tbb::parallel_for(boxRows(VoteTaskEntries), [&](const tbb::blocked_range<std::int32_t>& rows) {
        for (std::int32_t y = rows.begin(); y != rows.end(); ++y)
            for (std::int32_t x = m_box.x0; x < m_box.x1; ++x) {
                if (!m_hole.at(x, y))
                    continue;
                // The stride is tested here so that the common case gets a version of votePixel
                // with a fixed loop length; both versions compute the same sums.
                if (stride == 4)
                    votePixel(x, y, std::integral_constant<std::size_t, 4>());
                else
                    votePixel(x, y, std::integral_constant<std::size_t, 0>());
            }
    });
}

} // namespace Velmora::PM

// oneTBB comes before Qt, whose "emit" keyword would break its headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include "oglbase/environment/EnvironmentLighting.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

namespace Tev::OGLBase {

namespace {

constexpr double Pi = 3.14159265358979323846;

// Rows are looked up one at a time, so the code here never steps from one row to the next by a
// pitch of its own.
const float* pixelRow(const Tev::Surfaces::Surface& panorama, uint32_t y)
{
    return reinterpret_cast<const float*>(panorama.row(y));
}

// The nine weighted sums of bands 0 to 2, per colour channel.
struct HarmonicSums {
    std::array<std::array<double, 9>, 3> value{};

    // Adds a block of rows to a partial result and also joins two partial results. A fresh object
    // is all zeros, the neutral start value that the parallel reduction needs.
    HarmonicSums& operator+=(const HarmonicSums& other)
    {
        for (size_t c = 0; c < 3; ++c)
            for (size_t i = 0; i < 9; ++i)
                value[c][i] += other.value[c][i];
        return *this;
    }
};

HarmonicSums sumRows(const Tev::Surfaces::Surface& panorama, uint32_t firstRow, uint32_t endRow,
                     const std::vector<double>& cosPhi, const std::vector<double>& sinPhi)
{
    const uint32_t width = panorama.width();
    const uint32_t height = panorama.height();
    // A texel covers 2π²·sin(theta) / (width·height) of the sphere. One factor π is left out here,
    // so the matrices give irradiance divided by π: radiance 1 everywhere makes the first sum
    // about 4, L00 about 1.128 and c4·L00 about 1.
    const double solidAngle = 2.0 * Pi / (double(width) * double(height));
    HarmonicSums sums;
    for (uint32_t j = firstRow; j < endRow; ++j) {
        const double theta = double(j) * Pi / double(height);
        const double sinTheta = std::sin(theta);
        // In these sums z is the vertical axis and x and y follow cos and sin of phi, whereas
        // computeShadowLightRays() puts the vertical in y.
        const double z = std::cos(theta);
        const double weight = sinTheta * solidAngle;
        // Theta starts at 0 and stays below π, so row 0 is the one row skipped here.
        if (weight == 0.0)
            continue;
        // Per row, each basis function is a fixed combination of cos and sin
        // of phi, so the row is first reduced to the few sums of phi it needs.
        std::array<double, 3> r1{}, rc{}, rs{}, rcs{}, rcc{}, rss{};
        const float* row = pixelRow(panorama, j);
        for (uint32_t k = 0; k < width; ++k) {
            const double c = cosPhi[k];
            const double s = sinPhi[k];
            const float* pixel = row + size_t(k) * 4;
            for (size_t ch = 0; ch < 3; ++ch) {
                const double v = pixel[ch];
                r1[ch] += v;
                rc[ch] += v * c;
                rs[ch] += v * s;
                rcs[ch] += v * c * s;
                rcc[ch] += v * c * c;
                rss[ch] += v * s * s;
            }
        }
        for (size_t ch = 0; ch < 3; ++ch) {
            std::array<double, 9>& out = sums.value[ch];
            const double st = sinTheta;
            out[0] += weight * r1[ch];                                  // L00: 1
            out[1] += weight * st * rs[ch];                             // L1-1: y
            out[2] += weight * z * r1[ch];                              // L10: z
            out[3] += weight * st * rc[ch];                             // L11: x
            out[4] += weight * st * st * rcs[ch];                       // L2-2: x y
            out[5] += weight * st * z * rs[ch];                         // L2-1: y z
            out[6] += weight * st * z * rc[ch];                         // L21: x z
            out[7] += weight * (3.0 * z * z - 1.0) * r1[ch];            // L20: 3 z^2 - 1
            out[8] += weight * st * st * (rcc[ch] - rss[ch]);           // L22: x^2 - y^2
        }
    }
    return sums;
}

// Applies the basis normalisation to the raw sums, then packs the nine coefficients into a
// symmetric quadratic form. Each mixed term sits in two mirrored cells, so n^T M n counts it
// twice; symmetry also makes the result independent of row or column order.
QMatrix4x4 irradianceMatrix(const std::array<double, 9>& sums)
{
    const double L00 = 0.282095 * sums[0];
    const double L1m1 = 0.488603 * sums[1];
    const double L10 = 0.488603 * sums[2];
    const double L11 = 0.488603 * sums[3];
    const double L2m2 = 1.092548 * sums[4];
    const double L2m1 = 1.092548 * sums[5];
    const double L21 = 1.092548 * sums[6];
    const double L20 = 0.315392 * sums[7];
    const double L22 = 0.546274 * sums[8];
    // c5 is a third of c3, so the two L20 entries combine to c5·L20·(3z² − 1), the same polynomial
    // that was summed.
    const double c1 = 0.429043, c2 = 0.511664, c3 = 0.743125, c4 = 0.886227, c5 = 0.2477083;
    return QMatrix4x4(float(c1 * L22), float(c1 * L2m2), float(c1 * L21), float(c2 * L11),
                      float(c1 * L2m2), float(-c1 * L22), float(c1 * L2m1), float(c2 * L1m1),
                      float(c1 * L21), float(c1 * L2m1), float(c3 * L20), float(c2 * L10),
                      float(c2 * L11), float(c2 * L1m1), float(c2 * L10), float(c4 * L00 - c5 * L20));
}

// The luminance weight of a pixel, damped towards the poles by its row centre.
float rowWeightOf(uint32_t y, uint32_t height)
{
    // The half-row offset keeps the first and last rows above zero: with a height of 2, both rows
    // get sin(π/4), about 0.707.
    return float(std::sin((double(y) + 0.5) * Pi / double(height)));
}

float pixelWeight(const Tev::Surfaces::Surface& panorama, uint32_t x, uint32_t y)
{
    // This must stay the same formula as in the WeightTable constructor, or the ranking of the
    // drawn pixels would use other weights than the draw itself.
    const float* p = pixelRow(panorama, y) + size_t(x) * 4;
    return (p[0] + p[1] + p[2]) * rowWeightOf(y, panorama.height());
}

// Summed-area table of the ray weights, (width + 1) x (height + 1) floats
// with a zero first row and column.
class WeightTable {
public:
    explicit WeightTable(const Tev::Surfaces::Surface& panorama)
        : m_width(panorama.width()), m_height(panorama.height()),
          m_sums((size_t(m_width) + 1) * (size_t(m_height) + 1), 0.0f)
    {
        const size_t stride = size_t(m_width) + 1;
        for (uint32_t r = 1; r <= m_height; ++r) {
            const float rowWeight = rowWeightOf(r - 1, m_height);
            const float* pixels = pixelRow(panorama, r - 1);
            float* current = &m_sums[size_t(r) * stride];
            const float* previous = current - stride;
            for (uint32_t c = 1; c <= m_width; ++c) {
                const float* p = pixels + size_t(c - 1) * 4;
                const float w = (p[0] + p[1] + p[2]) * rowWeight;
                // The left and upper sums both contain the upper-left block, so it is subtracted
                // once. With four pixels of weight 1, the last cell is 2 + 2 − 1 + 1 = 4.
                current[c] = current[c - 1] + previous[c] - previous[c - 1] + w;
            }
        }
    }

    float at(uint32_t row, uint32_t column) const { return m_sums[size_t(row) * (size_t(m_width) + 1) + column]; }
    float sum(uint32_t c0, uint32_t c1, uint32_t r0, uint32_t r1) const
    {
        // The ranges are half-open, [c0, c1) by [r0, r1); the zero first row and column let a
        // range start at 0 without a special case.
        return at(r1, c1) - at(r0, c1) - at(r1, c0) + at(r0, c0);
    }

private:
    // Both sizes must stay declared before m_sums, whose initialiser reads them; members are
    // initialised in declaration order.
    uint32_t m_width;
    uint32_t m_height;
    std::vector<float> m_sums;
};

struct DrawnPixel {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t count = 0;
    float weight = 0;
};

} // namespace

IrradianceMatrices computeIrradianceMatrices(const Tev::Surfaces::Surface& panorama)
{
    const uint32_t width = panorama.width();
    const uint32_t height = panorama.height();
    // The cosines and sines depend on the column alone, so they are computed once and then only
    // read by the parallel blocks.
    std::vector<double> cosPhi(width), sinPhi(width);
    for (uint32_t k = 0; k < width; ++k) {
        const double phi = double(k) * 2.0 * Pi / double(width);
        cosPhi[k] = std::cos(phi);
        sinPhi[k] = std::sin(phi);
    }
    // Each block returns its own sums, so no lock is needed. The way the rows are split and joined
    // may vary between runs, and with it the last bits of the result.
    const HarmonicSums sums = tbb::parallel_reduce(
        tbb::blocked_range<uint32_t>(0, height, 16), HarmonicSums(),
        [&](const tbb::blocked_range<uint32_t>& rows, HarmonicSums partial) {
            partial += sumRows(panorama, rows.begin(), rows.end(), cosPhi, sinPhi);
            return partial;
        },
        [](HarmonicSums a, const HarmonicSums& b) {
            a += b;
            return a;
        });
    return {irradianceMatrix(sums.value[0]), irradianceMatrix(sums.value[1]), irradianceMatrix(sums.value[2])};
}

QList<QVector4D> computeShadowLightRays(const Tev::Surfaces::Surface& panorama, int wantedRays)
{
    const uint32_t width = panorama.width();
    const uint32_t height = panorama.height();
    QList<QVector4D> rays;
    if (width == 0 || height == 0 || wantedRays <= 0)
        return rays;
    const WeightTable table(panorama);
    std::mt19937 random(5489u);

    // Keys order the pixels by row, then column; 64 bits hold any size.
    std::map<uint64_t, DrawnPixel> drawn;
    // A repeated pixel raises a count but not the number of distinct pixels, so the cap ends the
    // loop when few pixels carry weight. A 1 x 1 panorama with 5 wanted rays takes 50 draws and
    // gives one ray with count 50.
    const int maxDraws = 10 * wantedRays;
    for (int draw = 0; draw < maxDraws && drawn.size() < size_t(wantedRays); ++draw) {
        uint32_t c0 = 0, c1 = width, r0 = 0, r1 = height;
        // Halves the rectangle until one pixel is left, taking a fresh random number per step. The
        // product of the step probabilities is the pixel's share of the total weight.
        while (c1 - c0 > 1 || r1 - r0 > 1) {
            const float total = table.sum(c0, c1, r0, r1);
            // The largest 32-bit values round up to 2^32 as floats, so u can reach 1.0 exactly.
            const float u = float(random()) / 4294967296.0f;
            // The longer side is split, and rows on a tie: 8 x 4 becomes 4 x 4, then 4 x 2. A side
            // of length 1 is thus never split, and mid always lies strictly inside the range.
            if (r1 - r0 < c1 - c0) {
                const uint32_t mid = (c0 + c1) / 2;
                // The first half is taken with the probability of its share of the weight. In an
                // all-black panorama 0 > 0 is false, so each draw ends at the last column of the
                // last row.
                if (table.sum(c0, mid, r0, r1) > u * total)
                    c1 = mid;
                else
                    c0 = mid;
            } else {
                const uint32_t mid = (r0 + r1) / 2;
                if (table.sum(c0, c1, r0, mid) > u * total)
                    r1 = mid;
                else
                    r0 = mid;
            }
        }
        const uint64_t key = (uint64_t(r0) << 32) | c0;
        auto found = drawn.find(key);
        if (found == drawn.end())
            drawn.emplace(key, DrawnPixel{c0, r0, 1, pixelWeight(panorama, c0, r0)});
        else
            ++found->second.count;
    }

    std::vector<DrawnPixel> ranked;
    ranked.reserve(drawn.size());
    for (const auto& entry : drawn)
        ranked.push_back(entry.second);
    // Brightest first, by count times weight. Equal products keep the row-then-column order of the
    // map, so the result does not hinge on how the library sorts ties.
    std::stable_sort(ranked.begin(), ranked.end(), [](const DrawnPixel& a, const DrawnPixel& b) {
        return float(a.count) * a.weight > float(b.count) * b.weight;
    });

    std::vector<DrawnPixel> ordered;
    ordered.reserve(ranked.size());
    // Ten ranked pixels give quarter = 2 and the order 0, 2, 4, 6, 1, 3, 5, 7, then the leftover
    // 8, 9. Fewer than four simply keep their ranking.
    const size_t quarter = ranked.size() / 4;
    for (size_t m = 0; m < quarter; ++m)
        for (size_t q = 0; q < 4; ++q)
            ordered.push_back(ranked[m + q * quarter]);
    for (size_t i = 4 * quarter; i < ranked.size(); ++i)
        ordered.push_back(ranked[i]);

    for (const DrawnPixel& pixel : ordered) {
        // Directions go through pixel centres, matching the row centres used for the weights.
        const double theta = (double(pixel.y) + 0.5) * Pi / double(height);
        const double phi = (double(pixel.x) + 0.5) * 2.0 * Pi / double(width);
        rays.append(QVector4D(float(std::sin(theta) * std::cos(phi)), float(std::cos(theta)),
                              float(std::sin(theta) * std::sin(phi)), float(pixel.count)));
    }
    return rays;
}

int32_t computeMaxLod(uint32_t width, uint32_t height)
{
    const uint32_t m = std::max(width, height);
    if (m == 0)
        return 0;
    int32_t lod = 0;
    // Finds floor(log2(m)); the test after the loop rounds up unless m is a power of two. For m =
    // 5 the loop stops at 2 and the result is 3; for m = 4 it stays 2.
    while ((uint32_t(1) << (lod + 1)) <= m && lod < 31)
        ++lod;
    if ((m & (m - 1)) != 0)
        ++lod;
    return lod;
}

} // namespace Tev::OGLBase

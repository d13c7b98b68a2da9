// oneTBB comes before Qt, whose "emit" keyword would break its headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include "filters/normalintegration/NormalIntegrationFilter.h"

#include "filters/FiltersLogger.h"

#include "poisson/Poisson.h"

#include "image/core/Surface.h"
#include "renderablebase/WorkflowChannel.h"

#include <Eigen/Sparse>
#include <Eigen/SparseLU>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Tev::Filters {

namespace {

using Tev::RenderableBase::CrucSurface;
using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::RenderableBase::Results;
using Tev::RenderableBase::Usage;
using Tev::Surfaces::Surface;
using Tev::Surfaces::SurfaceDescription;

constexpr int kLinearColorSpace = 2;

const Usage& builtInUsageNamed(const char* name)
{
    for (const Tev::RenderableBase::WorkflowChannel& channel : Tev::RenderableBase::builtInUsages())
        if (channel.usage().resolvedName() == QLatin1String(name))
            return channel.usage();
    static const Usage none;
    return none;
}

// The slopes of one normal: a component over its z, with z no smaller than
// 0.1; a component that is not a number has no slope. The components are
// first brought from the map's encoding to the rows-down frame the
// integration works in.
class Slopes {
public:
    Slopes(const Surface& normals, NormalEncoding encoding)
        : m_normals(normals)
        , m_scale(encoding.offset ? 2.0f : 1.0f)
        , m_offset(encoding.offset ? -1.0f : 0.0f)
        , m_ySign(encoding.greenUp ? -1.0f : 1.0f)
    {
    }
    float x(uint32_t k, uint32_t j) const { return slope(k, j, 0, 1.0f); }
    float y(uint32_t k, uint32_t j) const { return slope(k, j, 1, m_ySign); }

private:
    float slope(uint32_t k, uint32_t j, int component, float sign) const
    {
        const float* pixel = reinterpret_cast<const float*>(m_normals.row(j)) + std::size_t(k) * 3;
        const float value = sign * (m_scale * pixel[component] + m_offset);
        const float z = m_scale * pixel[2] + m_offset;
        if (!std::isfinite(value) || !std::isfinite(z))
            return 0.0f;
        return value / std::max(0.1f, z);
    }

    const Surface& m_normals;
    const float m_scale;
    const float m_offset;
    const float m_ySign;
};

struct Range {
    float minimum = std::numeric_limits<float>::infinity();
    float maximum = -std::numeric_limits<float>::infinity();
};

// Maps the values onto [0, 1]; constant values become 0. False when a value
// is not finite.
template <class Values>
bool normalise(Values& values, Range range)
{
    if (!std::isfinite(range.minimum) || !std::isfinite(range.maximum))
        return false;
    const float span = range.maximum - range.minimum;
    if (!(span > 0.0f) || !std::isfinite(span)) {
        values.fill(0.0f);
        return true;
    }
    values.transform([&](float v) { return (v - range.minimum) / span; });
    return true;
}

// The border pixels of a w × h map as one closed ring, clockwise from the
// top-left pixel, each with the height step to the next one: the mean of the
// two pixels' slopes along the step (a slope is the height's fall, so a step
// along +x climbs by −gx).
class BorderRing {
public:
    BorderRing(const Slopes& g, uint32_t w, uint32_t h)
    {
        const auto add = [&](uint32_t k, uint32_t j) { m_pixels.push_back({k, j}); };
        for (uint32_t k = 0; k < w; ++k)
            add(k, 0);
        for (uint32_t j = 1; j < h; ++j)
            add(w - 1, j);
        for (uint32_t k = w - 1; k-- > 0;)
            add(k, h - 1);
        for (uint32_t j = h - 1; j-- > 1;)
            add(0, j);
        const std::size_t n = m_pixels.size();
        m_steps.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const Pixel a = m_pixels[i];
            const Pixel b = m_pixels[(i + 1) % n];
            const int dk = int(b.k) - int(a.k);
            const int dj = int(b.j) - int(a.j);
            const float along = dk != 0 ? -float(dk) * (g.x(a.k, a.j) + g.x(b.k, b.j))
                                        : -float(dj) * (g.y(a.k, a.j) + g.y(b.k, b.j));
            m_steps[i] = 0.5f * along;
        }
    }

    struct Pixel {
        uint32_t k;
        uint32_t j;
    };
    const std::vector<Pixel>& pixels() const { return m_pixels; }
    const std::vector<float>& steps() const { return m_steps; }

private:
    std::vector<Pixel> m_pixels;
    std::vector<float> m_steps;
};

// The heights around the ring whose differences best match its steps (least
// squares, so a ring whose steps do not add up to zero spreads the mismatch
// evenly), the first pixel at 0; false when the system cannot be factorised.
bool solveBorder(const BorderRing& ring, Eigen::VectorXf& heights)
{
    const std::vector<float>& steps = ring.steps();
    const Eigen::Index n = Eigen::Index(steps.size());
    Eigen::VectorXf rhs(n);
    std::vector<Eigen::Triplet<float>> triplets;
    triplets.reserve(std::size_t(n) * 3);
    // The normal equations 2·x_i − x_(i−1) − x_(i+1) = t_(i−1) − t_i hold the
    // heights up to a constant; the first row fixes it instead.
    triplets.emplace_back(0, 0, 1.0f);
    rhs[0] = 0.0f;
    for (Eigen::Index i = 1; i < n; ++i) {
        const Eigen::Index previous = i - 1;
        const Eigen::Index next = (i + 1) % n;
        triplets.emplace_back(i, i, 2.0f);
        triplets.emplace_back(i, previous, -1.0f);
        triplets.emplace_back(i, next, -1.0f);
        rhs[i] = steps[std::size_t(previous)] - steps[std::size_t(i)];
    }
    Eigen::SparseMatrix<float> a(n, n);
    a.setFromTriplets(triplets.begin(), triplets.end());
    Eigen::SparseLU<Eigen::SparseMatrix<float>, Eigen::COLAMDOrdering<int>> lu;
    lu.analyzePattern(a);
    lu.factorize(a);
    if (lu.info() != Eigen::Success)
        return false;
    heights = lu.solve(rhs);
    return lu.info() == Eigen::Success && heights.allFinite();
}

// The rows of a one-channel float surface, visited in parallel.
class HeightRows {
public:
    explicit HeightRows(Surface& surface)
        : m_surface(surface)
    {
    }
    float* row(uint32_t j) const { return reinterpret_cast<float*>(m_surface.row(j)); }
    uint32_t width() const { return m_surface.width(); }
    uint32_t height() const { return m_surface.height(); }

    template <class F>
    void forEachRow(F f) const
    {
        tbb::parallel_for(tbb::blocked_range<uint32_t>(0, height()), [&](const tbb::blocked_range<uint32_t>& rows) {
            for (uint32_t j = rows.begin(); j != rows.end(); ++j)
                f(j, row(j));
        });
    }
    double sum() const
    {
        return tbb::parallel_reduce(
            tbb::blocked_range<uint32_t>(0, height()), 0.0,
            [&](const tbb::blocked_range<uint32_t>& rows, double total) {
                for (uint32_t j = rows.begin(); j != rows.end(); ++j) {
                    const float* values = row(j);
                    double rowTotal = 0.0;
                    for (uint32_t k = 0; k < width(); ++k)
                        rowTotal += values[k];
                    total += rowTotal;
                }
                return total;
            },
            [](double a, double b) { return a + b; });
    }
    Range range() const
    {
        return tbb::parallel_reduce(
            tbb::blocked_range<uint32_t>(0, height()), Range(),
            [&](const tbb::blocked_range<uint32_t>& rows, Range found) {
                for (uint32_t j = rows.begin(); j != rows.end(); ++j) {
                    const float* values = row(j);
                    for (uint32_t k = 0; k < width(); ++k) {
                        // NaN fails both comparisons: it is caught as a non-finite range.
                        if (!std::isfinite(values[k])) {
                            found.minimum = std::numeric_limits<float>::quiet_NaN();
                            return found;
                        }
                        found.minimum = std::min(found.minimum, values[k]);
                        found.maximum = std::max(found.maximum, values[k]);
                    }
                }
                return found;
            },
            [](Range a, Range b) {
                if (std::isnan(a.minimum) || std::isnan(b.minimum))
                    return Range{std::numeric_limits<float>::quiet_NaN(), 0.0f};
                return Range{std::min(a.minimum, b.minimum), std::max(a.maximum, b.maximum)};
            });
    }
    void fill(float value) const
    {
        forEachRow([&](uint32_t, float* values) { std::fill(values, values + width(), value); });
    }
    template <class F>
    void transform(F f) const
    {
        forEachRow([&](uint32_t, float* values) {
            for (uint32_t k = 0; k < width(); ++k)
                values[k] = f(values[k]);
        });
    }

private:
    Surface& m_surface;
};

} // namespace

NormalEncoding NormalEncoding::of(const CrucSurface& normals)
{
    using Tev::RenderableBase::OutputDesc;
    NormalEncoding encoding;
    encoding.offset = normals.getColorSpace() != OutputDesc::Signed;
    encoding.greenUp = normals.getColorSpace() == OutputDesc::NormalRightHanded;
    return encoding;
}

bool integrateNormals(const Surface& normals, Surface& heights, NormalEncoding encoding)
{
    const uint32_t w = normals.width();
    const uint32_t h = normals.height();
    if (w < 2 || h < 2 || !normals.hasPixels())
        return false;
    if (int64_t(w) + int64_t(h) > int64_t(std::numeric_limits<int32_t>::max() / 2 - 2))
        throw std::overflow_error("integrateNormals(): the border of the map is too long");

    Surface converted;
    const Surface* pixels = &normals;
    if (normals.pixelFormat() != Tev::Surfaces::PF_RGB32F) {
        normals.convertTo(converted, Tev::Surfaces::PF_RGB32F, 0);
        pixels = &converted;
    }
    if (pixels->pixelFormat() != Tev::Surfaces::PF_RGB32F || !pixels->hasPixels())
        return false;
    const Slopes g(*pixels, encoding);

    const BorderRing ring(g, w, h);
    Eigen::VectorXf border;
    if (!solveBorder(ring, border))
        return false;

    Surface result;
    result.allocate(SurfaceDescription(w, h, Tev::Surfaces::PF_LUM32F), 64);
    const HeightRows rows(result);
    // The inside's right-hand side: the slopes' central differences, one-sided
    // at the map's edges.
    rows.forEachRow([&](uint32_t j, float* b) {
        for (uint32_t k = 0; k < w; ++k) {
            float bx;
            if (k == 0)
                bx = -g.x(0, j) - g.x(1, j);
            else if (k == w - 1)
                bx = g.x(w - 1, j) + g.x(w - 2, j);
            else
                bx = g.x(k - 1, j) - g.x(k + 1, j);
            float by;
            if (j == 0)
                by = -g.y(k, 0) - g.y(k, 1);
            else if (j == h - 1)
                by = g.y(k, h - 1) + g.y(k, h - 2);
            else
                by = g.y(k, j - 1) - g.y(k, j + 1);
            b[k] = bx + by;
        }
    });
    const float mean = float(rows.sum() / (double(w) * double(h)));
    rows.transform([mean](float b) { return -(b - mean); });

    // The border heights are the Dirichlet values. The inside's right-hand side
    // holds differences two pixels wide, twice the Laplacian of the heights,
    // so the border takes twice its heights too.
    for (std::size_t i = 0; i < ring.pixels().size(); ++i)
        rows.row(ring.pixels()[i].j)[ring.pixels()[i].k] = 2.0f * border[Eigen::Index(i)];
    try {
        Tev::Poisson::solveDirichlet(rows.row(0), int(h), int(w),
                                     std::ptrdiff_t(result.pitch() / int64_t(sizeof(float))));
    } catch (const std::exception& error) {
        // A solver that cannot run is a failed integration, not a failed render.
        filtersLogger().error("Filters") << "integrateNormals(): " << error.what();
        return false;
    }
    if (!normalise(rows, rows.range()))
        return false;
    heights = std::move(result);
    return true;
}

const QString& NormalIntegrationFilter::filterName()
{
    static const QString name = QStringLiteral("Normal to Height");
    return name;
}

NormalIntegrationFilter::NormalIntegrationFilter()
{
    m_ioDesc.addInput(builtInUsageNamed("normal"), NormalInputUid);
    m_ioDesc.addOutput(builtInUsageNamed("height"), HeightOutputUid);
    m_ioDesc.updateParameterIndex();
}

NormalIntegrationFilter::~NormalIntegrationFilter() = default;

const Tev::RenderableBase::RenderableIODesc& NormalIntegrationFilter::getIODesc() const
{
    return m_ioDesc;
}

Results NormalIntegrationFilter::compute(const Results& inputs)
{
    const QString& normalName = builtInUsageNamed("normal").resolvedName();
    CrucSurfaceSPtr chosen;
    for (const auto& entry : inputs) {
        if (entry.second && entry.second->getUsage().resolvedName().compare(normalName, Qt::CaseInsensitive) == 0) {
            chosen = entry.second;
            break;
        }
    }
    if (!chosen || chosen->getUsage().baseUsage() != Usage::Normal)
        return {};
    Surface heights;
    if (!integrateNormals(chosen->getCPUSurface(), heights, NormalEncoding::of(*chosen))) {
        filtersLogger().error("Filters") << "Can not compute the height map from current input surface";
        return {};
    }
    auto surface = std::make_shared<CrucSurface>(std::move(heights), builtInUsageNamed("height"), kLinearColorSpace, true);
    return {{HeightOutputUid, std::move(surface)}};
}

} // namespace Tev::Filters

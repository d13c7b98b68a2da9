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
// 0.1; a component that is not a number has no slope.
class Slopes {
public:
    explicit Slopes(const Surface& normals)
        : m_normals(normals)
    {
    }
    float x(uint32_t k, uint32_t j) const { return slope(k, j, 0); }
    float y(uint32_t k, uint32_t j) const { return slope(k, j, 1); }

private:
    float slope(uint32_t k, uint32_t j, int component) const
    {
        const float* pixel = reinterpret_cast<const float*>(m_normals.row(j)) + std::size_t(k) * 3;
        const float value = pixel[component];
        const float z = pixel[2];
        if (!std::isfinite(value) || !std::isfinite(z))
            return 0.0f;
        return value / std::max(0.1f, z);
    }

    const Surface& m_normals;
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

// The border path of a w × h map, clockwise from the top-left pixel.
std::vector<float> borderSlopes(const Slopes& g, uint32_t w, uint32_t h, std::size_t length)
{
    std::vector<float> s(length);
    for (uint32_t k = 0; k < w; ++k)
        s[k] = -g.x(k, 0);
    s[w] = -g.y(w - 1, 0);
    for (uint32_t j = 0; j < h; ++j)
        s[std::size_t(w) + 1 + j] = -g.y(w - 1, j);
    s[std::size_t(w) + h + 1] = g.x(w - 1, h - 1);
    for (uint32_t k = 0; k < w; ++k)
        s[std::size_t(w) + h + 2 + (w - 1 - k)] = g.x(k, h - 1);
    s[2 * std::size_t(w) + h + 2] = g.y(0, h - 1);
    for (uint32_t j = 0; j < h; ++j)
        s[2 * std::size_t(w) + h + 3 + (h - 1 - j)] = g.y(0, j);
    return s;
}

// The border heights as `normalise` sees them.
struct BorderValues {
    Eigen::VectorXf& v;
    void fill(float value) { v.setConstant(value); }
    template <class F>
    void transform(F f)
    {
        for (Eigen::Index i = 0; i < v.size(); ++i)
            v[i] = f(v[i]);
    }
};

// The heights along the border path, normalised; false when the system
// cannot be factorised.
bool solveBorder(const std::vector<float>& s, Eigen::VectorXf& heights)
{
    const Eigen::Index length = Eigen::Index(s.size());
    Eigen::VectorXf r(length);
    r[0] = -s[0] - s[1];
    for (Eigen::Index i = 1; i + 1 < length; ++i)
        r[i] = s[std::size_t(i + 1)] - s[std::size_t(i - 1)];
    r[length - 1] = s[std::size_t(length - 1)] + s[std::size_t(length - 2)];
    r.array() -= r.mean();

    std::vector<Eigen::Triplet<float>> triplets;
    triplets.reserve(std::size_t(length) * 3);
    for (Eigen::Index i = 0; i < length; ++i) {
        triplets.emplace_back(i, i, 3.0f);
        if (i + 1 < length)
            triplets.emplace_back(i, i + 1, -1.0f);
        if (i > 0)
            triplets.emplace_back(i, i - 1, -1.0f);
    }
    Eigen::SparseMatrix<float> a(length, length);
    a.setFromTriplets(triplets.begin(), triplets.end());
    Eigen::SparseLU<Eigen::SparseMatrix<float>, Eigen::COLAMDOrdering<int>> lu;
    lu.analyzePattern(a);
    lu.factorize(a);
    if (lu.info() != Eigen::Success)
        return false;
    heights = lu.solve(r);
    if (lu.info() != Eigen::Success)
        return false;

    BorderValues values{heights};
    return normalise(values, Range{heights.minCoeff(), heights.maxCoeff()});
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

bool integrateNormals(const Surface& normals, Surface& heights)
{
    const uint32_t w = normals.width();
    const uint32_t h = normals.height();
    if (w < 2 || h < 2 || !normals.hasPixels())
        return false;
    if (int64_t(w) + int64_t(h) > int64_t(std::numeric_limits<int32_t>::max() / 2 - 2))
        throw std::overflow_error("integrateNormals(): the border of the map is too long");
    const std::size_t length = 2 * std::size_t(w) + 2 * std::size_t(h) + 3;

    Surface converted;
    const Surface* pixels = &normals;
    if (normals.pixelFormat() != Tev::Surfaces::PF_RGB32F) {
        normals.convertTo(converted, Tev::Surfaces::PF_RGB32F, 0);
        pixels = &converted;
    }
    if (pixels->pixelFormat() != Tev::Surfaces::PF_RGB32F || !pixels->hasPixels())
        return false;
    const Slopes g(*pixels);

    Eigen::VectorXf border;
    if (!solveBorder(borderSlopes(g, w, h, length), border))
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

    // The border heights are the Dirichlet values; each corner keeps its row's.
    for (uint32_t j = 0; j < h; ++j) {
        rows.row(j)[w - 1] = border[Eigen::Index(w) + 1 + j];
        rows.row(j)[0] = border[Eigen::Index(2 * std::size_t(w) + 2 * std::size_t(h) + 2 - j)];
    }
    for (uint32_t k = 0; k < w; ++k) {
        rows.row(0)[k] = border[Eigen::Index(k)];
        rows.row(h - 1)[k] = border[Eigen::Index(2 * std::size_t(w) + h + 1 - k)];
    }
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
    if (!integrateNormals(chosen->getCPUSurface(), heights)) {
        filtersLogger().error("Filters") << "Can not compute the height map from current input surface";
        return {};
    }
    auto surface = std::make_shared<CrucSurface>(std::move(heights), builtInUsageNamed("height"), kLinearColorSpace, true);
    return {{HeightOutputUid, std::move(surface)}};
}

} // namespace Tev::Filters

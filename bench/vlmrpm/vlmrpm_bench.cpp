// Hole filling of a 1024 x 1024 photograph with holes of 100 x 100 and
// 300 x 300 pixels: our library (multi-scale, oneTBB workers, SIMD distance
// kernels) against a plain reference written here (one thread, scalar
// distances, one scale, the same 7 x 7 patches, the same search rectangle
// and as many iterations as the library ran over all its levels). Reported:
// x_reference_speedup (reference time / library time, the target is 10 or
// more), library_distance and reference_distance (mean squared difference
// per sample, samples scaled to 0 ... 1, between each patch touching the hole
// and its match in the final image; the target is no higher for the library).
// BENCH_VLMRPM_CORES limits the library's workers (all cores by default).
#include "kir/pm/ClientProgressAbort.h"
#include "kir/pm/LibraryAllocatorScope.h"
#include "kir/pm/SimpleInputImageParams.h"

#include "vlmrpm/Library.h"
#include "vlmrpm/RecompositionDirectorInterface.h"
#include "vlmrpm/SearchBounds.h"

#include "kir/CPUAlignedPlanes.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <vector>

using namespace Velmora;

namespace {

constexpr const char* PhotoPath = "/usr/share/assimp/models/LWO/LWO2/MappingModes/earthCylindric.jpg";
constexpr int Size = 1024;
constexpr int Radius = 3;

std::unique_ptr<KIR::CPUAlignedRecycledPlanes> photo()
{
    // If the file can't be read, the image is null and its size is 0, so the size test below also
    // covers a missing photo.
    const QImage image = QImage(QString::fromLatin1(PhotoPath)).convertToFormat(QImage::Format_RGB888);
    auto planes = std::make_unique<KIR::CPUAlignedRecycledPlanes>();
    planes->allocate(KIR::PlaneLayout::Interleaved, {Size, Size}, KIR::SampleRange::forInteger(255), 3, 1, 3, false, {},
                     {}, {0, 0}, KIR::BasePlanes::DefaultGuardBytes, true);
    // The crop starts at column 512, so the photo must be at least 1536 pixels wide and 1024 high.
    // Otherwise a flat grey stands in and the benchmark still runs, but every patch then looks
    // alike and the distances say little.
    if (image.width() < 512 + Size || image.height() < Size) {
        planes->view.fillBytes(128);
        return planes;
    }
    for (int y = 0; y < Size; ++y)
        std::memcpy(planes->view.rowAt(std::size_t(y), 0), image.constScanLine(y) + 3 * 512, std::size_t(Size) * 3);
    return planes;
}

// One byte per pixel: 0 for known pixels and 255 inside the hole. PlainReference counts any
// non-zero byte as hole.
std::unique_ptr<KIR::CPUAlignedRecycledPlanes> maskFor(const KIR::Rect& hole)
{
    auto planes = std::make_unique<KIR::CPUAlignedRecycledPlanes>();
    planes->allocate(KIR::PlaneLayout::Interleaved, {Size, Size}, KIR::SampleRange::forInteger(255), 1, 1, 1, false, {},
                     {}, {0, 0}, KIR::BasePlanes::DefaultGuardBytes, true);
    planes->view.fillBytes(0);
    planes->view.subView(hole).fillBytes(255);
    return planes;
}

struct LibraryResult {
    // Covers the direct() call alone; building the parameters and the director is left out.
    double seconds = 0.0;
    PM::SynthesisStatistics statistics;
};

// The library through the client's parameter object, as a run does.
LibraryResult runLibrary(const KIR::View& image, const KIR::View& mask, const KIR::Rect& hole, const KIR::Rect& crop)
{
    // Declared first so that it is destroyed last: the parameters, the allocator scope and the
    // director below are all built while it exists and go before it.
    KIR::LimitedAlignedByteMemoryAllocator allocator;
    PM::SamplerViews views;
    views.source0 = &image;
    views.holeMask = &mask;
    PM::SimpleInputImageParams params(views, &allocator, nullptr, 2, hole);
    params.applyCrop(crop);
    PM::DefaultClientProgressAbort progress;
    LibraryResult result;
    PM::LibraryAllocatorScope scope(&allocator, nullptr);
    PM::RecompositionDirectorInterface director(&params, progress, PM::PatchCompareMethod::Plain, nullptr);
    PM::SynthesisParameters parameters;
    director.setSynthesisParameters(parameters);
    const auto start = std::chrono::steady_clock::now();
    director.direct(PM::RunFullResolution);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.statistics = director.statistics();
    return result;
}

// The plain reference: single-scale patch-match hole filling.
class PlainReference {
public:
    PlainReference(const KIR::View& image, const KIR::View& mask, const KIR::Rect& crop)
        : m_width(crop.x1 - crop.x0), m_height(crop.y1 - crop.y0)
    {
        // Samples become floats from 0 to 1, the scale in which the distances are reported. From
        // here on coordinates are relative to the crop, so pixel (0, 0) is (crop.x0, crop.y0) in
        // the photo.
        m_image.resize(std::size_t(m_width) * m_height * 3);
        m_hole.resize(std::size_t(m_width) * m_height);
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x) {
                const std::uint8_t* pixel = image.rowAt(std::size_t(y + crop.y0), 0) + 3 * std::size_t(x + crop.x0);
                for (int c = 0; c < 3; ++c)
                    m_image[index(x, y) * 3 + c] = float(pixel[c]) / 255.0f;
                m_hole[index(x, y)] = mask.rowAt(std::size_t(y + crop.y0), 0)[x + crop.x0] != 0;
            }
    }

    // Alternates search and vote, then returns the mean patch distance over the finished image. It
    // is meant to be called once per object, because prepare() appends to m_active; fillHole
    // builds a new object for each run.
    double run(int iterations)
    {
        prepare();
        for (int i = 0; i < iterations; ++i) {
            // The last vote() changed the hole's colours, so the stored distances are out of date.
            // Without this refresh, consider() would compare new candidates with costs measured on
            // the previous image.
            for (std::size_t p : m_active)
                m_distance[p] = distance(int(p % m_width), int(p / m_width), m_match[p], Unreached);
            search(i % 2 == 0);
            vote();
        }
        double sum = 0.0;
        for (std::size_t p : m_active)
            sum += distance(int(p % m_width), int(p / m_width), m_match[p], Unreached);
        return sum / double(m_active.size());
    }

private:
    // Has three uses: the distance of a pixel outside m_active, the result of a comparison given
    // up early, and a bound that never stops a comparison.
    static constexpr float Unreached = std::numeric_limits<float>::max();

    std::size_t index(int x, int y) const { return std::size_t(y) * std::size_t(m_width) + std::size_t(x); }

    void prepare()
    {
        // Sources: patches without a hole pixel; targets: patches touching the hole.
        m_valid.assign(m_hole.size(), 0);
        m_match.assign(m_hole.size(), 0);
        m_distance.assign(m_hole.size(), Unreached);
        std::vector<std::size_t> sources;
        double mean[3] = {};
        std::size_t known = 0;
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x) {
                // A source patch must lie wholly inside the crop, so x runs from 3 to m_width - 4.
                // Thus distance() and vote() can read around a source centre without a bounds
                // test, while target patches may overhang the border and are tested.
                bool clean = x >= Radius && y >= Radius && x + Radius < m_width && y + Radius < m_height;
                bool touches = false;
                for (int v = y - Radius; v <= y + Radius; ++v)
                    for (int u = x - Radius; u <= x + Radius; ++u) {
                        const bool inside = u >= 0 && v >= 0 && u < m_width && v < m_height;
                        if (inside && m_hole[index(u, v)]) {
                            clean = false;
                            touches = true;
                        }
                    }
                if (clean) {
                    m_valid[index(x, y)] = 1;
                    sources.push_back(index(x, y));
                }
                if (touches)
                    m_active.push_back(index(x, y));
                if (!m_hole[index(x, y)]) {
                    for (int c = 0; c < 3; ++c)
                        mean[c] += m_image[index(x, y) * 3 + c];
                    ++known;
                }
            }
        // The image still holds the real photo under the hole. Overwriting it with the mean known
        // colour keeps the reference from starting with the answer.
        for (std::size_t p = 0; p < m_hole.size(); ++p)
            if (m_hole[p])
                for (int c = 0; c < 3; ++c)
                    m_image[p * 3 + c] = float(mean[c] / double(known));
        for (std::size_t p : m_active)
            m_match[p] = sources[m_random() % sources.size()];
    }

    // Mean squared difference per sample between the target patch at (x, y) and a source patch.
    // Dividing by the samples actually compared, 147 for a full patch, keeps targets cut by the
    // border comparable with the others.
    float distance(int x, int y, std::size_t source, float bound) const
    {
        const int sx = int(source % m_width), sy = int(source / m_width);
        float sum = 0.0f;
        int count = 0;
        for (int dy = -Radius; dy <= Radius; ++dy) {
            if (y + dy < 0 || y + dy >= m_height)
                continue;
            for (int dx = -Radius; dx <= Radius; ++dx) {
                if (x + dx < 0 || x + dx >= m_width)
                    continue;
                const float* t = &m_image[index(x + dx, y + dy) * 3];
                const float* s = &m_image[index(sx + dx, sy + dy) * 3];
                for (int c = 0; c < 3; ++c)
                    sum += (t[c] - s[c]) * (t[c] - s[c]);
                count += 3;
            }
            // Gives up once the mean so far exceeds twice the bound. After a first full row of 21
            // samples and with a bound of 0.01, that is a sum above 0.42. With Unreached as the
            // bound the product overflows to infinity, so the comparison runs to its end.
            if (sum > bound * float(count) * 2.0f)
                return Unreached;
        }
        return sum / float(count);
    }

    void consider(std::size_t p, int cx, int cy)
    {
        if (cx < 0 || cy < 0 || cx >= m_width || cy >= m_height || !m_valid[index(cx, cy)])
            return;
        const float d = distance(int(p % m_width), int(p / m_width), index(cx, cy), m_distance[p]);
        // Strictly less, so a tie keeps the present match.
        if (d < m_distance[p]) {
            m_distance[p] = d;
            m_match[p] = index(cx, cy);
        }
    }

    // One pass over the targets, in raster order or backwards. Each target first tries the matches
    // of two neighbours already visited in this pass, then random places around its own best
    // match. Results are written in place, so a good match can spread across the hole within one
    // pass.
    void search(bool forward)
    {
        const std::size_t count = m_active.size();
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t p = m_active[forward ? k : count - 1 - k];
            const int x = int(p % m_width), y = int(p / m_width), step = forward ? 1 : -1;
            for (const auto& n : {std::pair<int, int>{-step, 0}, std::pair<int, int>{0, -step}}) {
                const int qx = x + n.first, qy = y + n.second;
                // Pixels outside m_active keep Unreached from prepare() and have no match worth
                // borrowing.
                if (qx < 0 || qy < 0 || qx >= m_width || qy >= m_height || m_distance[index(qx, qy)] == Unreached)
                    continue;
                // The neighbour's match is shifted back by the neighbour's offset. In a forward
                // pass, if the left neighbour is matched to (200, 90), this pixel tries (201, 90).
                const std::size_t q = m_match[index(qx, qy)];
                consider(p, int(q % m_width) - n.first, int(q / m_width) - n.second);
            }
            // The window halves each round, for example 700, 350, 175 and so on down to 1. The
            // centre is read again every time, so later rounds search around a match just
            // improved.
            for (int radius = std::max(m_width, m_height); radius >= 1; radius /= 2) {
                const int cx = int(m_match[p] % m_width), cy = int(m_match[p] / m_width);
                std::uniform_int_distribution<int> offset(-radius, radius);
                consider(p, cx + offset(m_random), cy + offset(m_random));
            }
        }
    }

    // Repaints each hole pixel as the weighted mean of what all patches covering it propose. It
    // relies on the distances search() left behind.
    void vote()
    {
        double sum = 0.0;
        for (std::size_t p : m_active)
            sum += m_distance[p];
        // Weights follow exp(-d / (2 * mean)): a patch at the mean distance counts about 0.61, one
        // at twice the mean about 0.37. The small constant avoids a division by zero when every
        // match is perfect.
        const float inverse = float(1.0 / (2.0 * sum / double(m_active.size()) + 1e-6));
        // Four floats per pixel: three colour sums and the sum of weights.
        std::vector<float> total(m_hole.size() * 4, 0.0f);
        for (std::size_t p : m_active) {
            const int x = int(p % m_width), y = int(p / m_width);
            const int sx = int(m_match[p] % m_width), sy = int(m_match[p] / m_width);
            const float weight = std::exp(-m_distance[p] * inverse);
            for (int dy = -Radius; dy <= Radius; ++dy)
                for (int dx = -Radius; dx <= Radius; ++dx) {
                    const int u = x + dx, v = y + dy;
                    if (u < 0 || v < 0 || u >= m_width || v >= m_height || !m_hole[index(u, v)])
                        continue;
                    const float* s = &m_image[index(sx + dx, sy + dy) * 3];
                    float* t = &total[index(u, v) * 4];
                    for (int c = 0; c < 3; ++c)
                        t[c] += weight * s[c];
                    t[3] += weight;
                }
        }
        // Only hole pixels are written, so the source patches never change. A pixel whose weights
        // all underflow to zero keeps its previous colour.
        for (std::size_t p = 0; p < m_hole.size(); ++p)
            if (m_hole[p] && total[p * 4 + 3] > 0.0f)
                for (int c = 0; c < 3; ++c)
                    m_image[p * 3 + c] = total[p * 4 + c] / total[p * 4 + 3];
    }

    int m_width;
    int m_height;
    std::vector<float> m_image;
    std::vector<std::uint8_t> m_hole;
    std::vector<std::uint8_t> m_valid;
    // Centres of the patches touching the hole, in raster order; search() depends on that order to
    // meet neighbours before the pixels that borrow from them.
    std::vector<std::size_t> m_active;
    // For each active pixel, the index of its source patch's centre. It always names a pixel set
    // in m_valid.
    std::vector<std::size_t> m_match;
    std::vector<float> m_distance;
    // A fixed seed makes every reference run take the same random choices, so repeated runs differ
    // in time and not in distance.
    std::mt19937 m_random{1};
};

constexpr int ReferenceRuns = 3;

void fillHole(benchmark::State& state)
{
    const int side = int(state.range(0));
    // Centred in the image: a side of 100 gives 462 to 562 on both axes, a side of 300 gives 362
    // to 662.
    const KIR::Rect hole{(Size - side) / 2, (Size - side) / 2, (Size + side) / 2, (Size + side) / 2};
    const auto source = photo();
    const auto mask = maskFor(hole);
    // Both sides get this same rectangle, so neither has a larger area to search.
    const KIR::Rect crop = PM::ProposeSearchBounds({Size, Size}, hole, 4.0f);
    // The library's workers: all cores, or BENCH_VLMRPM_CORES of them.
    std::map<std::string, std::string> options;
    if (const char* cores = std::getenv("BENCH_VLMRPM_CORES"))
        options["-cores"] = cores;
    PM::PM2_Initialize(&options, nullptr);

    // Both sides keep their best of several runs, so one run slowed by the
    // machine's load does not decide the ratio.
    LibraryResult library;
    double librarySeconds = std::numeric_limits<double>::max();
    for (auto _ : state) {
        KIR::CPUAlignedRecycledPlanes image;
        // Each run gets its own image built from the photo, outside the timed part. The reference
        // later reads the photo itself.
        image.createFrom(source->view, false);
        library = runLibrary(image.view, mask->view, hole, crop);
        librarySeconds = std::min(librarySeconds, library.seconds);
        state.SetIterationTime(library.seconds);
    }
    double referenceDistance = 0.0;
    double referenceSeconds = std::numeric_limits<double>::max();
    for (int run = 0; run < ReferenceRuns; ++run) {
        PlainReference reference(source->view, mask->view, crop);
        const auto start = std::chrono::steady_clock::now();
        // Needs the library's iteration count, so the reference can only run after the loop above.
        referenceDistance = reference.run(int(library.statistics.iterations));
        referenceSeconds = std::min(
            referenceSeconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    PM::PM2_Terminate();

    // Best time against best time: 5 s for the reference and 0.25 s for the library give 20.
    state.counters["x_reference_speedup"] = referenceSeconds / librarySeconds;
    state.counters["library_distance"] = library.statistics.meanDistance;
    state.counters["reference_distance"] = referenceDistance;
    state.counters["iterations"] = library.statistics.iterations;
    state.counters["reference_seconds"] = referenceSeconds;
}

BENCHMARK(fillHole)->Arg(100)->Arg(300)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

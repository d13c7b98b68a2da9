/*
 * Fills the hole of a client's image by patch matching, from the coarsest pyramid level to the
 * finest. direct opens a task arena and runs one Synthesis, which checks the client's views and
 * the parameters, copies each level's samples into float images, lets a LevelSolver iterate on
 * them and starts the next level from that result. A run can instead read a stored field and only
 * vote, or also write the field it found. Refusals and aborts leave as an Exception, and the
 * client is not asked to prepare its output before the solving is over.
 */
#include "vlmrpm/RecompositionDirectorInterface.h"

#include "vlmrpm/FieldStream.h"
#include "vlmrpm/LevelSolver.h"
#include "vlmrpm/Library.h"
#include "vlmrpm/PMException.h"
#include "vlmrpm/SampleAccess.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <optional>
#include <string>

namespace Velmora::PM {

namespace {

constexpr std::size_t MaxChannels = 16;
constexpr int MaxLevels = 10;
// Rows of an image read by one task.
constexpr std::size_t RowsPerTask = 32;

[[noreturn]] void refuse(const char* text)
{
    throw Exception(text);
}

[[noreturn]] void refuseParameter(const char* field)
{
    const std::string text = std::string("ERROR: Invalid synthesis parameter: ") + field + "\n";
    throw Exception(text.c_str());
}

SolverSettings solverSettings(const SynthesisParameters& p, std::size_t channels, SimdLevel simd)
{
    SolverSettings s;
    if (p.patchRadius < 1 || p.patchRadius > 8)
        refuseParameter("patchRadius");
    if (p.searchPasses < 1 || p.searchPasses > 16)
        refuseParameter("searchPasses");
    // Written as a negated range rather than as two opposite tests, so that NaN, for which
    // comparisons are false, is refused as well. The other float ranges below use the same form.
    if (!(p.searchRadiusRatio > 1.01f && p.searchRadiusRatio <= 16.0f))
        refuseParameter("searchRadiusRatio");
    if (std::int32_t(p.compareMethod) < 0 || std::int32_t(p.compareMethod) > 3)
        refuseParameter("compareMethod");
    if (!(p.gainMin > 0.0f && p.gainMin <= p.gainMax && p.gainMax <= 64.0f))
        refuseParameter("gain");
    if (!(p.biasMin <= p.biasMax && p.biasMin >= -64.0f && p.biasMax <= 64.0f))
        refuseParameter("bias");
    if (!(p.maxRotation >= 0.0f && p.maxRotation <= 3.1415927f))
        refuseParameter("maxRotation");
    if (!(p.scaleRange >= 0.0f && p.scaleRange <= 1.0f))
        refuseParameter("scaleRange");
    if (p.positionPrecision != 1 && p.positionPrecision != 2)
        refuseParameter("positionPrecision");
    if (!(p.finestIterations >= 1.0f && p.finestIterations <= 100.0f))
        refuseParameter("finestIterations");
    if (!(p.iterationGrowth >= 1.0f && p.iterationGrowth <= 4.0f))
        refuseParameter("iterationGrowth");
    if (p.coarsestLevelSize < 1)
        refuseParameter("coarsestLevelSize");
    if (std::isnan(p.convergenceThreshold))
        refuseParameter("convergenceThreshold");
    s.radius = int(p.patchRadius);
    s.passes = int(p.searchPasses);
    s.radiusRatio = p.searchRadiusRatio;
    s.method = p.compareMethod;
    s.gainMin = p.gainMin;
    s.gainMax = p.gainMax;
    s.biasMin = p.biasMin;
    s.biasMax = p.biasMax;
    // Rotation, scale, mirroring and sub-pixel positions apply only to methods that adapt
    // geometry; for the others they are switched off here, though their ranges have been checked
    // all the same.
    const bool geometric = adaptsGeometry(p.compareMethod);
    s.maxRotation = geometric ? p.maxRotation : 0.0f;
    s.scaleRange = geometric ? p.scaleRange : 0.0f;
    s.mirror = geometric && p.allowMirror != 0;
    s.subPixel = geometric && p.positionPrecision == 1;
    s.channels = channels;
    s.kernels = patchKernels(simd);
    return s;
}

// The images of one level, read from the client's views.
struct LevelImages {
    FloatImage target;
    FloatImage source; // empty when the target is its own source
    ByteMap hole;
};

// Copies a view into floats, multiplied by its sampleScale, with stride floats per pixel. Where
// stride exceeds the channel count (4 for 3 channels), the extra floats are not written here.
// Tasks write separate rows, so no locking is needed.
void readImage(const KIR::View& view, std::size_t stride, FloatImage& image)
{
    image.create(view.width, view.height, stride);
    const float scale = Detail::sampleScale(view);
    const std::size_t channels = view.channelCount();
    // The fast path reads sample[c] side by side, which fits only interleaved one-byte samples;
    // planar bytes take the general path.
    const bool bytes = view.bytesPerSample == 1 && view.layout != KIR::PlaneLayout::Planar;
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, view.height, RowsPerTask), [&](const tbb::blocked_range<std::uint32_t>& rows) {
        for (std::uint32_t y = rows.begin(); y != rows.end(); ++y) {
            if (bytes) {
                // Interleaved bytes, the common photograph: walked along the row.
                const std::uint8_t* sample = view.rowAt(y, 0);
                float* pixel = image.at(0, y);
                for (std::uint32_t x = 0; x < view.width; ++x, sample += view.pixelStride, pixel += stride)
                    for (std::size_t c = 0; c < channels; ++c)
                        pixel[c] = float(sample[c]) * scale;
                continue;
            }
            for (std::uint32_t x = 0; x < view.width; ++x) {
                float* pixel = image.at(x, y);
                for (std::size_t c = 0; c < channels; ++c)
                    pixel[c] = Detail::loadSample(Detail::sampleAddress(view, x, y, c), view.bytesPerSample) * scale;
            }
        }
    });
}

// A non-zero sample of the first channel marks a hole pixel, 1 as much as 255, so a mask softened
// by downscaling widens the hole rather than shrinking it.
void readHole(const KIR::View& view, ByteMap& hole)
{
    hole.create(view.width, view.height);
    const bool bytes = view.bytesPerSample == 1;
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, view.height, RowsPerTask), [&](const tbb::blocked_range<std::uint32_t>& rows) {
        for (std::uint32_t y = rows.begin(); y != rows.end(); ++y) {
            if (bytes) {
                const std::uint8_t* sample = Detail::sampleAddress(view, 0, y, 0);
                for (std::uint32_t x = 0; x < view.width; ++x, sample += view.pixelStride)
                    hole.at(x, y) = *sample != 0;
                continue;
            }
            for (std::uint32_t x = 0; x < view.width; ++x)
                hole.at(x, y) = Detail::loadSample(Detail::sampleAddress(view, x, y, 0), view.bytesPerSample) != 0.0f;
        }
    });
}

// Tells the client that the run is over when the scope is left, by return or by exception.
class RunEndGuard {
public:
    explicit RunEndGuard(PatchMatchClientInputImageParamsBase& params) : m_params(params) {}
    ~RunEndGuard() { m_params.runEnded(); }
    RunEndGuard(const RunEndGuard&) = delete;
    RunEndGuard& operator=(const RunEndGuard&) = delete;

private:
    PatchMatchClientInputImageParamsBase& m_params;
};

// One synthesis: the client's views, the pyramid and the output.
class Synthesis {
public:
    Synthesis(PatchMatchClientInputImageParamsBase& params, ClientProgressAbortBase& progress,
              const SynthesisParameters& parameters, const std::map<std::string, std::string>* options,
              SynthesisStatistics& statistics)
        : m_params(params), m_progress(progress), m_parameters(parameters), m_options(options), m_statistics(statistics)
    {
    }

    void run()
    {
        if (m_params.selectOriginals() != 0)
            refuse("ERROR: The client could not select its images.\n");
        const KIR::View* mask = m_params.views[ViewHoleMask];
        if (!m_params.hasHoleMask() || !mask || !Detail::isReadable(*mask))
            refuse("ERROR: Must provide a non-empty hole mask image.\n");
        m_separateSource = m_params.hasOutputWindow();
        const KIR::View* target = m_params.views[m_separateSource ? ViewOutputWindow : ViewSource0];
        const KIR::View* source = m_params.views[ViewSource0];
        if (!target || !source || !Detail::isReadable(*target) || !Detail::isReadable(*source))
            refuse("ERROR: Must provide a source image.\n");
        if (mask->width != target->width || mask->height != target->height)
            refuse("ERROR: The hole mask and the image differ in size.\n");
        m_channels = target->channelCount();
        if (m_channels > MaxChannels || source->channelCount() != m_channels)
            refuse("ERROR: The images have an unsupported number of channels.\n");
        // Rounded up to whole groups of four floats, so 3 channels take 4 and 5 take 8; the patch
        // kernels can then work on full vectors.
        m_stride = (m_channels + 3) / 4 * 4;
        m_targetSize = {target->width, target->height};
        m_sourceSize = {source->width, source->height};
        m_settings = solverSettings(m_parameters, m_channels, librarySettings().simd);

        // Read up front, since the hole's bounds decide the search window; the loop below takes
        // these images over at level 0 instead of reading them twice.
        LevelImages finest = readLevel();
        KIR::Rect holeBounds;
        m_statistics.holePixels = setSamples(finest.hole, holeBounds);
        // An empty hole needs no synthesis, but the client still prepares its output; no pixel is
        // stored and outputWritten is not called.
        if (m_statistics.holePixels == 0) {
            writeOutput(nullptr);
            return;
        }
        const auto side = std::uint32_t(std::max(holeBounds.x1 - holeBounds.x0, holeBounds.y1 - holeBounds.y0));
        m_window = resolveWindow(side);

        if (m_params.streamMode == 0) {
            readFieldAndVote(std::move(finest));
            return;
        }

        const int levels = levelCount();
        // Two levels are alive at a time: the one being solved and the
        // coarser one it starts from. They live here rather than on the heap
        // so that every block of the run comes from the installed allocator.
        std::optional<LevelSolver> slots[2];
        int coarser = -1;
        const bool moreDetails = m_options && m_options->count("-increase_details") != 0;
        int totalIterations = 0;
        // The planned total over the levels, for progress: 3 levels with 4 finest iterations and
        // growth 1.5 make 9 + 6 + 4 = 19, so the first report is 1/19.
        for (int k = levels - 1; k >= 0; --k)
            totalIterations += iterationsAt(k, moreDetails);
        int done = 0;
        for (int k = levels - 1; k >= 0; --k) {
            LevelImages images = k == 0 ? std::move(finest) : readScaledLevel(k);
            // Taken before the images are moved into the solver, and from the level's real width
            // rather than the power of two, so the client's rounding is followed.
            const float factor = float(m_targetSize.x) / float(images.target.width);
            // Picks the slot the coarser level does not occupy: 0 at first, then alternating
            // between solved levels.
            const int slot = coarser == 0 ? 1 : 0;
            // The window shrinks with the level, 200 pixels at factor 8 becoming 25, but not below
            // 1, so that it stays distinct from the 0 that is passed when there is no window.
            LevelSolver& solver = slots[slot].emplace(m_settings, k, std::move(images.target), std::move(images.source),
                                                      std::move(images.hole),
                                                      m_window > 0.0f ? std::max(1.0f, m_window / factor) : 0.0f);
            // A small hole can vanish at a coarse level, or a large one leave no source patch
            // there. Such a level is skipped, an earlier coarser result stays for the next level,
            // and the planned iterations count as done so that progress moves on. Level 0 has no
            // finer level to turn to, so there the run fails.
            if (!solver.hasSources() || !solver.hasHole()) {
                if (k == 0)
                    refuse("ERROR: The hole leaves no source patch outside it.\n");
                slots[slot].reset();
                done += iterationsAt(k, moreDetails);
                continue;
            }
            if (coarser >= 0) {
                solver.initializeFrom(*slots[coarser]);
                slots[coarser].reset();
            } else {
                solver.initialize();
            }
            coarser = slot;
            ++m_statistics.levels;
            const int iterations = iterationsAt(k, moreDetails);
            double previous = 0.0;
            for (int i = 0; i < iterations; ++i) {
                const double mean = solver.iterate(i);
                ++m_statistics.iterations;
                ++done;
                // Abort is asked about after each iteration, so a request waits for the current
                // one to end; the output has not been prepared at that point.
                m_progress.reportProgress(float(done) / float(totalIterations), k);
                if (m_progress.isAborted())
                    refuse("ABORTED: The synthesis was aborted by the client.\n");
                // Stops the level when an iteration lowers the mean by less than the threshold:
                // with 0.001, going from 0.0200 to 0.0195 ends it, and so does a rise. The first
                // iteration has no predecessor, hence i > 0. A negative threshold turns this off.
                if (m_parameters.convergenceThreshold >= 0.0f && i > 0
                    && previous - mean < double(m_parameters.convergenceThreshold))
                    break;
                previous = mean;
            }
            m_statistics.candidates += solver.candidates();
        }
        // coarser is a valid index here: level 0 either threw or became the last solved level.
        LevelSolver& result = *slots[coarser];
        if (m_params.streamMode == 1)
            writeFieldOf(result);
        m_statistics.meanDistance = result.refreshDistances();
        writeOutput(&result);
    }

private:
    // Returns 0 for no window. A positive setting is used as it is; a negative one is a minimum
    // that grows with the hole: -200 gives 350 for a hole 350 pixels on its longer side, and 200
    // for one of 120. The negation is done in 64 bits, because the lowest 32-bit value has no
    // positive counterpart.
    float resolveWindow(std::uint32_t side) const
    {
        const std::int32_t window = m_parameters.holeSearchWindow;
        if (window == 0 || m_separateSource)
            return 0.0f;
        if (window > 0)
            return float(window);
        return float(std::max<std::int64_t>(-std::int64_t(window), side));
    }

    // Halves the shortest side of target and source while it stays at least coarsestLevelSize and
    // four patch widths. With radius 3 (4 * 7 = 28), a coarsest size of 35 and a shortest side of
    // 1000, the sides 500, 250, 125 and 62 pass and 31 does not, giving 5 levels.
    int levelCount() const
    {
        const std::uint32_t smallest = std::min({m_targetSize.x, m_targetSize.y, m_sourceSize.x, m_sourceSize.y});
        const std::uint32_t minimum = 4u * std::uint32_t(2 * m_settings.radius + 1);
        int levels = 1;
        while (levels < MaxLevels && (smallest >> levels) >= std::uint32_t(m_parameters.coarsestLevelSize)
               && (smallest >> levels) >= minimum)
            ++levels;
        return levels;
    }

    // A growth above 1 gives coarser levels more iterations: 4 with growth 1.5 makes 4, 6 and 9
    // for levels 0, 1 and 2. The largest accepted values, 100 * 4^9, are about 26 million and fit
    // an int.
    int iterationsAt(int level, bool moreDetails) const
    {
        const double count = std::floor(double(m_parameters.finestIterations)
                                            * std::pow(double(m_parameters.iterationGrowth), level)
                                        + 0.5);
        return std::max(1, int(count)) + (level == 0 && moreDetails ? 2 : 0);
    }

    // Reads whichever views are selected at the moment, originals or scaled ones, so the selection
    // has to be made before the call.
    LevelImages readLevel()
    {
        LevelImages images;
        const KIR::View& target = *m_params.views[m_separateSource ? ViewOutputWindow : ViewSource0];
        const KIR::View& mask = *m_params.views[ViewHoleMask];
        if (target.width != mask.width || target.height != mask.height
            || target.channelCount() != m_channels)
            refuse("ERROR: The client's resampled images do not match.\n");
        readImage(target, m_stride, images.target);
        readHole(mask, images.hole);
        if (m_separateSource) {
            const KIR::View& source = *m_params.views[ViewSource0];
            if (source.channelCount() != m_channels)
                refuse("ERROR: The client's resampled images do not match.\n");
            readImage(source, m_stride, images.source);
        }
        return images;
    }

    // Borrows the client's views for one level: the client prepares and selects its scaled images,
    // they are copied, and the originals are selected again. The copy must come before that last
    // step, which changes the selection.
    LevelImages readScaledLevel(int level)
    {
        // Both rectangles stay in full-resolution pixels; the level is expressed by the scale
        // alone, 1/8 for level 3.
        m_params.scale = 1.0f / float(1 << level);
        m_params.sizeRectA = {0, 0, std::int32_t(m_targetSize.x), std::int32_t(m_targetSize.y)};
        m_params.sizeRectB = {0, 0, std::int32_t(m_sourceSize.x), std::int32_t(m_sourceSize.y)};
        const int prepared = m_params.prepareScaled();
        const int selected = prepared == 0 ? m_params.selectScaled() : 1;
        // Reset before the failure check, so the client is left at scale 1 even when the run is
        // refused.
        m_params.scale = 1.0f;
        if (prepared != 0 || selected != 0)
            refuse("ERROR: The client could not resample its images.\n");
        const KIR::View* target = m_params.views[m_separateSource ? ViewOutputWindow : ViewSource0];
        const KIR::View* mask = m_params.views[ViewHoleMask];
        const KIR::View* source = m_params.views[ViewSource0];
        if (!target || !mask || !source || !Detail::isReadable(*target) || !Detail::isReadable(*mask)
            || !Detail::isReadable(*source))
            refuse("ERROR: The client's resampled images do not match.\n");
        LevelImages images = readLevel();
        if (m_params.selectOriginals() != 0)
            refuse("ERROR: The client could not select its images.\n");
        return images;
    }

    // Rebuilds the hole from a stored field without searching: the solver takes the field over,
    // votes once from it, and the result is written. No iterations are counted in the statistics.
    void readFieldAndVote(LevelImages&& images)
    {
        if (!m_params.stream)
            refuse("ERROR: No stream holds the nearest-neighbour field.\n");
        FieldEntries entries;
        const FieldGeometry geometry = readField(*m_params.stream, entries);
        LevelSolver solver(m_settings, 0, std::move(images.target), std::move(images.source), std::move(images.hole),
                           0.0f);
        solver.useField(geometry, std::move(entries));
        solver.vote();
        m_statistics.levels = 1;
        writeOutput(&solver);
    }

    void writeFieldOf(const LevelSolver& solver)
    {
        if (!m_params.stream)
            refuse("ERROR: No stream for the nearest-neighbour field.\n");
        FieldGeometry geometry;
        geometry.targetWidth = m_targetSize.x;
        geometry.targetHeight = m_targetSize.y;
        geometry.sourceWidth = m_sourceSize.x;
        geometry.sourceHeight = m_sourceSize.y;
        geometry.box = solver.box();
        geometry.crop = m_params.cropRect();
        geometry.patchRadius = std::uint32_t(solver.radius());
        geometry.compareMethod = std::int32_t(m_settings.method);
        writeField(*m_params.stream, geometry, solver.field().data());
    }

    // Only hole pixels are stored; the others are left as prepareOutput made them. The view is
    // tested again because it comes from the client and is indexed with target coordinates.
    void writeOutput(const LevelSolver* solver)
    {
        if (m_params.prepareOutput() != 0)
            refuse("ERROR: The client could not prepare its output.\n");
        if (!solver)
            return;
        const KIR::Rect crop = m_params.cropRect();
        const bool cropped = crop.x1 > crop.x0 || crop.y1 > crop.y0;
        m_params.offsetX = cropped ? crop.x0 : 0;
        m_params.offsetY = cropped ? crop.y0 : 0;
        KIR::View out;
        const KIR::Rect window{0, 0, std::int32_t(m_targetSize.x), std::int32_t(m_targetSize.y)};
        if (m_params.outputSubView(out, window, true) != 0 || !Detail::isReadable(out) || out.width != m_targetSize.x
            || out.height != m_targetSize.y || out.channelCount() != m_channels)
            refuse("ERROR: The output does not hold the synthesis window.\n");
        // Pixels are multiplied by the range's maximum, 0.5 becoming 127.5 for a maximum of 255;
        // float output keeps its values.
        const float scale = out.range.isFloat ? 1.0f : out.range.maxValueF;
        const float maximum = out.range.isFloat ? 3.4e38f : out.range.maxValueF;
        const FloatImage& image = solver->target();
        const ByteMap& hole = solver->hole();
        // The hole lies inside the field's box.
        const KIR::Rect box = solver->box();
        for (std::int32_t y = box.y0; y < box.y1; ++y)
            for (std::int32_t x = box.x0; x < box.x1; ++x) {
                if (!hole.at(x, y))
                    continue;
                const float* pixel = image.at(x, y);
                for (std::size_t c = 0; c < m_channels; ++c)
                    Detail::storeSample(Detail::sampleAddress(out, x, y, c), out.bytesPerSample, pixel[c] * scale,
                                        maximum);
            }
        m_params.outputWritten();
    }

    PatchMatchClientInputImageParamsBase& m_params;
    ClientProgressAbortBase& m_progress;
    const SynthesisParameters& m_parameters;
    const std::map<std::string, std::string>* m_options;
    SynthesisStatistics& m_statistics;
    SolverSettings m_settings;
    bool m_separateSource = false;
    std::size_t m_channels = 0;
    std::size_t m_stride = 0;
    KIR::Point2<unsigned int> m_targetSize;
    KIR::Point2<unsigned int> m_sourceSize;
    float m_window = 0.0f;
};

} // namespace

// The parameter object is borrowed, not owned, and has to outlive the director. Its version is
// compared before other members are relied on, because another layout would shift them.
RecompositionDirectorInterface::RecompositionDirectorInterface(PatchMatchClientInputImageParamsBase* params,
                                                               ClientProgressAbortBase& progress,
                                                               PatchCompareMethod method,
                                                               std::map<std::string, std::string>* options)
    : m_params(params), m_progress(progress), m_options(options)
{
    if (!m_params)
        refuse("ERROR: No parameter object was given.\n");
    if (m_params->interfaceVersion != PatchMatchClientInputImageParamsBase::InterfaceVersion)
        refuse("ERROR: The parameter object has another layout.\n");
    m_parameters.compareMethod = method;
}

RecompositionDirectorInterface::~RecompositionDirectorInterface() = default;

void RecompositionDirectorInterface::getSynthesisParameters(SynthesisParameters& parameters) const
{
    // Completes the caller's record: fields left at zero that have no
    // meaning at zero take the director's values, the rest stay as given.
    const SynthesisParameters& mine = m_parameters;
    parameters.compareMethod = mine.compareMethod;
    if (parameters.coarsestLevelSize == 0)
        parameters.coarsestLevelSize = mine.coarsestLevelSize;
    if (parameters.searchRadiusRatio == 0.0f)
        parameters.searchRadiusRatio = mine.searchRadiusRatio;
    if (parameters.patchRadius == 0)
        parameters.patchRadius = mine.patchRadius;
    if (parameters.searchPasses == 0)
        parameters.searchPasses = mine.searchPasses;
    // Both ends are replaced together, and only when both are zero; filling in one alone could
    // leave the minimum above the maximum.
    if (parameters.gainMin == 0.0f && parameters.gainMax == 0.0f) {
        parameters.gainMin = mine.gainMin;
        parameters.gainMax = mine.gainMax;
    }
    if (parameters.positionPrecision == 0)
        parameters.positionPrecision = mine.positionPrecision;
    if (parameters.finestIterations == 0.0f)
        parameters.finestIterations = mine.finestIterations;
    if (parameters.iterationGrowth == 0.0f)
        parameters.iterationGrowth = mine.iterationGrowth;
}

// Replaces the whole record, compare method included, without checks; a value out of range shows
// up as an exception from direct.
void RecompositionDirectorInterface::setSynthesisParameters(const SynthesisParameters& parameters)
{
    m_parameters = parameters;
}

void RecompositionDirectorInterface::direct(WhatResolutionToRun resolution)
{
    if (resolution != RunFullResolution)
        refuse("ERROR: Only the full synthesis can be run.\n");
    m_statistics = SynthesisStatistics();
    // Declared before the arena and the synthesis, so that it is destroyed last and runEnded comes
    // after both are gone.
    RunEndGuard guard(*m_params);
    const LibrarySettings library = librarySettings();
    // Parallel loops started inside execute stay within this arena, which limits them to the set
    // number of workers. An exception thrown by run comes out of execute.
    tbb::task_arena arena(int(library.cores));
    Synthesis synthesis(*m_params, m_progress, m_parameters, m_options, m_statistics);
    arena.execute([&] { synthesis.run(); });
}

} // namespace Velmora::PM

/*
 * Measures the hole, wraps all views in one parameter object, crops them and lets the library's
 * director work on that object. The crop has to come before the director is built, because the
 * director reads the views through the pointer it gets. The allocator scope encloses the director,
 * so the director is destroyed while the run's allocator is still installed. The statistics are
 * written last, so a run that throws leaves those fields of the request as they were.
 */
#include "kir/pm/RunSynthesis.h"

#include "kir/pm/ClientProgressAbort.h"
#include "kir/pm/LibraryAllocatorScope.h"
#include "kir/pm/SimpleInputImageParams.h"

#include "vlmrpm/Library.h"
#include "vlmrpm/PMException.h"
#include "vlmrpm/RecompositionDirectorInterface.h"
#include "vlmrpm/SearchBounds.h"

#include <chrono>
#include <locale>
#include <sstream>

namespace Velmora::PM {

namespace {

struct HoleScan {
    std::uint64_t pixels = 0;
    KIR::Rect bounds;
};

HoleScan scanHole(const KIR::View& mask)
{
    HoleScan scan;
    if (SimpleSamplerServer::isEmpty(mask) || !mask.planes->plane[0])
        return scan;
    // These start values make the first hole pixel set all four edges, whatever its position.
    std::int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
    for (std::uint32_t y = 0; y < mask.height; ++y) {
        const std::uint8_t* row = mask.rowAt(y, 0);
        for (std::uint32_t x = 0; x < mask.width; ++x)
            if (row[x] != 0) {
                ++scan.pixels;
                x0 = std::min(x0, std::int32_t(x));
                x1 = std::max(x1, std::int32_t(x));
                y0 = std::min(y0, std::int32_t(y));
                y1 = std::max(y1, std::int32_t(y));
            }
    }
    // The far edges are exclusive: a single hole pixel at (5, 7) gives {5, 7, 6, 8}. Without a
    // hole pixel the start values never reach the result.
    if (scan.pixels)
        scan.bounds = {x0, y0, x1 + 1, y1 + 1};
    return scan;
}

// True means that the key is present, not that its text was readable. Unreadable text gives T(),
// while an absent key leaves the caller's default: "-search_crop_factor" set to "abc" yields 0 and
// so no search rectangle, but leaving it out keeps 4.
template <typename T>
bool readOption(const std::map<std::string, std::string>* options, const char* key, T& value)
{
    if (!options || options->count(key) == 0)
        return false;
    std::istringstream text(options->at(key));
    text.imbue(std::locale::classic());
    if (!(text >> value))
        value = T();
    return true;
}

} // namespace

void RunSynthesis(SynthesisParameters& parameters, const KIR::View& image, const KIR::View& holeMask,
                  SynthesisRequest& request)
{
    if (!request.allocator)
        throw Exception("ERROR: No allocator was given for the synthesis.\n");
    const HoleScan hole = scanHole(holeMask);

    // A source that is given but empty counts as none, so the image is then both read and filled.
    const bool separateSource = request.source && !SimpleSamplerServer::isEmpty(*request.source);
    const KIR::View& firstSource = separateSource ? *request.source : image;
    // The mask covers the image that receives the fill.
    if (!SimpleSamplerServer::isEmpty(holeMask) && (holeMask.width != image.width || holeMask.height != image.height))
        throw Exception("ERROR: The hole mask and the image differ in size.\n");

    SamplerViews views;
    views.source0 = &firstSource;
    views.source1 = request.source1;
    views.holeMask = &holeMask;
    views.secondary0 = request.secondary[0];
    views.secondary1 = request.secondary[1];
    views.outputTarget = separateSource ? &image : nullptr;
    views.bordered = request.bordered;
    views.scaled0 = request.scaled[0];
    views.scaled1 = request.scaled[1];
    views.scaled2 = request.scaled[2];
    SimpleInputImageParams params(views, request.allocator, request.stream, request.streamMode, hole.bounds);

    float cropFactor = 4.0f;
    readOption(request.options, "-search_crop_factor", cropFactor);
    // When the field is read from the stream, this overrides the option, and applyCrop gets a
    // default rectangle instead of a proposed one.
    if (request.streamMode == 0)
        cropFactor = 0.0f;
    KIR::Rect search;
    if (cropFactor > 0.0f) {
        search = ProposeSearchBounds({holeMask.width, holeMask.height}, hole.bounds, cropFactor);
        if (search.x0 > search.x1 || search.y0 > search.y1)
            throw Exception("INVALID_CROP_BOUND: The crop bounds returned by ProposeSearchBounds are invalid.\n");
    }
    params.applyCrop(search);

    DefaultClientProgressAbort defaultProgress;
    ClientProgressAbortBase& progress = request.progress ? *request.progress : defaultProgress;
    LibraryAllocatorScope allocatorScope(request.allocator, request.options);

    std::chrono::steady_clock::duration elapsed{};
    {
        // The inner block ends the director's life before the counters are reset and the library's
        // own pool returns.
        RecompositionDirectorInterface director(&params, progress, parameters.compareMethod, request.options);
        director.getSynthesisParameters(parameters);
        std::int32_t window = 0;
        if (readOption(request.options, "-hole_search_window", window))
            parameters.holeSearchWindow = window;
        const std::int32_t method = std::int32_t(parameters.compareMethod);
        // This comes after the option, so it wins: method 2 with mirroring allowed and
        // "-hole_search_window" 64 still ends with 0.
        if (params.hasOutputWindow() || ((method == 2 || method == 3) && parameters.allowMirror != 0))
            parameters.holeSearchWindow = 0;
        director.setSynthesisParameters(parameters);
        const auto start = std::chrono::steady_clock::now();
        director.direct(RunFullResolution);
        elapsed = std::chrono::steady_clock::now() - start;
    }
    request.allocator->resetCounters();
    PM2_SetMemoryAllocator(nullptr);

    // When the output is the first source itself, the result is already in place. Otherwise it
    // sits in the run's own storage, which dies with params, and must be copied out now.
    if (params.output && params.output != &params.sources[0]) {
        KIR::View destination = params.hasOutputWindow() ? params.outputTarget : params.sources[0];
        destination.copyPixels(*params.output, false);
    }

    request.seconds = std::chrono::duration<double>(elapsed).count();
    request.holePixels = hole.pixels;
    request.holeBoundsArea = std::uint64_t(hole.bounds.x1 - hole.bounds.x0) * std::uint64_t(hole.bounds.y1 - hole.bounds.y0);
    // With an output target only the cropped window is counted, without one the whole uncropped
    // source.
    request.outputPixels = params.hasOutputWindow()
        ? std::uint64_t(params.outputWindow.width) * params.outputWindow.height
        : std::uint64_t(firstSource.width) * firstSource.height;
    request.samplesPerPixel = firstSource.samplesPerPixel;
    request.bytesPerSample = firstSource.bytesPerSample;
    PM2_SetMemoryAllocator(nullptr);
}

// The request is local, so the statistics of such a run are dropped; it uses no stream and the
// default progress callback.
void RunSynthesisWithOptions(KIR::LimitedByteMemoryAllocatorBase* allocator, SynthesisParameters& parameters,
                             const KIR::View& image, const KIR::View& holeMask,
                             std::map<std::string, std::string>* options)
{
    SynthesisRequest request;
    request.allocator = allocator;
    request.options = options;
    RunSynthesis(parameters, image, holeMask, request);
}

} // namespace Velmora::PM

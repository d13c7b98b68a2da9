// "Image Lumarest" on a 2048² photograph with a 200² hole, as a ratio to the
// patch-match library filling the same hole alone (the photograph already a
// 16-bit plane, the mask already cropped to the same search rectangle, the
// same settings).
#include "filters/patchmatch/PatchMatchFilter.h"
#include "filters/patchmatch/PatchMatchUtils.h"

#include "renderablebase/WorkflowChannel.h"
#include "simpleassets/VersionedImage.h"

#include "kir/pm/RunSynthesis.h"
#include "vlmrpm/SearchBounds.h"

#include "image/core/Surface.h"
#include "kir/MemoryAllocator.h"

#include <QCoreApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

using Tev::Filters::PatchMatchFilter;
using Tev::RenderableBase::CrucSurface;
using Tev::RenderableBase::CrucSurfaceSPtr;

constexpr uint32_t kSide = 2048;
// The corners are x0, y0, x1, y1 with the far edges excluded: 1100 - 900 = 200 columns and 1200 -
// 1000 = 200 rows. The mask and the proposed search rectangle both derive from it.
const Velmora::KIR::Rect kHole{900, 1000, 1100, 1200};

Tev::RenderableBase::Usage scanUsage()
{
    for (const Tev::RenderableBase::WorkflowChannel& channel : Tev::RenderableBase::builtInUsages())
        if (channel.usage().resolvedName() == QLatin1String("scan1"))
            return channel.usage();
    return {};
}

// The retina photograph, tiled to 2048², 8-bit RGBA.
CrucSurfaceSPtr photograph()
{
    // When the picture can't be loaded the function returns null, and both benchmarks then report
    // themselves skipped.
    QImage image(QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/retina.jpg"));
    if (image.isNull())
        return nullptr;
    // Four bytes a pixel in R, G, B, A order, the layout of the surface below, so that pixels can
    // be copied as raw bytes.
    image = image.convertToFormat(QImage::Format_RGBA8888);
    Tev::Surfaces::Surface surface;
    surface.allocate(Tev::Surfaces::SurfaceDescription(kSide, kSide, Tev::Surfaces::PF_RGBA8));
    for (uint32_t y = 0; y < kSide; ++y) {
        // Rows and columns wrap around at the picture's own size: in a picture 1400 pixels wide,
        // column 1500 would repeat column 100.
        const uchar* source = image.constScanLine(int(y % uint32_t(image.height())));
        for (uint32_t x = 0; x < kSide; ++x)
            std::memcpy(surface.row(y) + std::size_t(x) * 4, source + std::size_t(x % uint32_t(image.width())) * 4, 4);
    }
    return std::make_shared<CrucSurface>(std::move(surface), scanUsage(), 0, false);
}

CrucSurfaceSPtr holeMask()
{
    Tev::Surfaces::Surface surface;
    surface.allocate(Tev::Surfaces::SurfaceDescription(kSide, kSide, Tev::Surfaces::PF_LUM8));
    // Pixels to be filled are 255 and all others 0, over the full size of the photograph.
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
            surface.row(y)[x] = int32_t(x) >= kHole.x0 && int32_t(x) < kHole.x1 && int32_t(y) >= kHole.y0
                                        && int32_t(y) < kHole.y1
                                    ? 255
                                    : 0;
    return std::make_shared<CrucSurface>(std::move(surface), Tev::RenderableBase::Usage(), 0, true);
}

void BM_ImageLumarest(benchmark::State& state)
{
    const CrucSurfaceSPtr photo = photograph();
    if (!photo) {
        state.SkipWithError("retina.jpg is missing");
        return;
    }
    PatchMatchFilter filter(false);
    // The mask goes in as a parameter, not as an input of compute, and is set once before the
    // loop, so building it isn't timed.
    filter.setParameters({{PatchMatchFilter::TgtMaskUid,
                           QVariant::fromValue(Tev::SimpleAssets::VersionedImage(holeMask(), 1))}});
    const Tev::RenderableBase::Results inputs{{0, photo}};
    for (auto _ : state) {
        Tev::RenderableBase::Results results = filter.compute(inputs);
        if (results.size() != 1) {
            state.SkipWithError("the hole was not filled");
            return;
        }
        benchmark::DoNotOptimize(results);
    }
}

void BM_LibraryFill(benchmark::State& state)
{
    const CrucSurfaceSPtr photo = photograph();
    if (!photo) {
        state.SkipWithError("retina.jpg is missing");
        return;
    }
    // No image passes through this filter object; it supplies the crop factor and the synthesis
    // parameters, so that the library runs with the settings of the filter timed above.
    PatchMatchFilter settings(false);
    Tev::Filters::PatchMatchChannel source, mask;
    // The conversion to 16 bits a channel happens once, outside the timing; the filter benchmark
    // starts from the 8-bit surface instead.
    Tev::Filters::PatchMatchUtils::channelFromSurface(photo, 0, source, Tev::Surfaces::PF_RGBA16, 0, 0);
    Tev::Filters::PatchMatchUtils::channelFromSurface(holeMask(), 0, mask, Tev::Surfaces::PF_LUM8, 0, 0);
    // One rectangle crops both the mask and the image view, which keeps their pixels aligned.
    // Changing it for one alone would shift the hole against the photograph.
    const Velmora::KIR::Rect search =
        Velmora::PM::ProposeSearchBounds({kSide, kSide}, kHole, float(settings.searchCropFactor()));
    Velmora::KIR::CPUAlignedRecycledPlanes maskCrop;
    Tev::Filters::PatchMatchUtils::cropMaskToRect(*mask.plane(), search, maskCrop);
    Tev::Surfaces::Surface work;
    // Given the description of the source so that the copy in the loop fits. The plane and the
    // view are made from it only once, so it must keep this allocation while the loop runs.
    work.allocate(source.surface.description());
    Velmora::KIR::EndosymbiontPlane workPlane;
    Tev::Filters::PatchMatchUtils::exportSurfaceToPlane(work, workPlane);
    const Velmora::KIR::View image = workPlane.view.subView(search);
    for (auto _ : state) {
        state.PauseTiming();
        // The fill is written into the work surface. Without a fresh copy, every iteration after
        // the first would start from a photograph whose hole is already filled.
        source.surface.copyPixelsTo(work);
        state.ResumeTiming();
        Velmora::PM::SynthesisParameters parameters = settings.makeSynthesisParameters();
        Velmora::PM::SynthesisRequest request;
        request.allocator = PatchMatchFilter::libraryAllocator();
        request.options = PatchMatchFilter::libraryOptions();
        Velmora::PM::RunSynthesis(parameters, image, maskCrop.view, request);
        benchmark::DoNotOptimize(work.data());
    }
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // The function name is enough as a key, since each benchmark is registered once and
        // without arguments.
        for (const Run& run : runs)
            times[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

} // namespace

BENCHMARK(BM_ImageLumarest)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_LibraryFill)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The library must be up before the first benchmark, as both use it, and is shut down only
    // after the ratio is printed. If it fails to start, nothing is measured.
    if (!PatchMatchFilter::initializePatchMatchLibrary())
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto filter = reporter.times.find("BM_ImageLumarest");
    const auto library = reporter.times.find("BM_LibraryFill");
    // Nothing is printed unless both benchmarks ran and the divisor is positive. Both report
    // milliseconds, so the quotient needs no conversion.
    if (filter != reporter.times.end() && library != reporter.times.end() && library->second > 0)
        std::printf("Image Lumarest / library fill of a 200 x 200 hole in 2048 x 2048 = %.2fx (target: under 1.2x)\n",
                    filter->second / library->second);
    PatchMatchFilter::terminatePatchMatchLibrary();
    return 0;
}

// Building the environment of a 4096 x 2048 Radiance panorama (decoding, the
// preview, the irradiance matrices, 256 shadow light rays and the mip level:
// everything Environment::get does before the texture) against decoding the
// same file alone. Reported: both times and their ratio (the aim: under 3).
#include "oglbase/environment/Environment.h"
#include "oglbase/environment/EnvironmentLighting.h"

#include "image/codecs/SurfacesIOService.h"

#include <benchmark/benchmark.h>

#include <FreeImage.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>

namespace {

// The sun in writePanorama is placed in absolute pixels, so another size would shift it relative
// to the sky.
constexpr int Width = 4096;
constexpr int Height = 2048;

// A sky over ground with a sun, written straight through FreeImage.
bool writePanorama(const QString& path)
{
    FreeImage_Initialise(FALSE);
    // 96 bits per pixel are three 32-bit floats, the layout of FIRGBF that the rows are cast to
    // below.
    FIBITMAP* bitmap = FreeImage_AllocateT(FIT_RGBF, Width, Height, 96);
    if (!bitmap)
        return false;
    for (int y = 0; y < Height; ++y) {
        // FreeImage stores the bottom row first; flipping the index makes y = 0 the top of the
        // picture.
        auto* line = reinterpret_cast<FIRGBF*>(FreeImage_GetScanLine(bitmap, Height - 1 - y));
        // Cosine of the angle from the zenith at the pixel's centre: close to 1 in the top row,
        // just above 0 in row 1023 and just below 0 in row 1024. The upper half therefore becomes
        // sky and the lower half ground.
        const float up = std::cos((y + 0.5f) * 3.14159265f / Height);
        for (int x = 0; x < Width; ++x) {
            // A square of 39 by 39 pixels, columns 1181 to 1219 and rows 581 to 619. Its values of
            // 40 to 50 lie far above the 0.8 that the sky reaches, which gives the lighting steps
            // a strong, small source.
            const bool sun = std::abs(x - 1200) < 20 && std::abs(y - 600) < 20;
            line[x].red = sun ? 50.0f : (up > 0 ? 0.3f + 0.5f * up : 0.2f);
            line[x].green = sun ? 45.0f : (up > 0 ? 0.4f + 0.4f * up : 0.15f);
            line[x].blue = sun ? 40.0f : (up > 0 ? 0.8f : 0.1f);
        }
    }
    const bool saved = FreeImage_Save(FIF_HDR, bitmap, QFile::encodeName(path).constData(), 0) != FALSE;
    FreeImage_Unload(bitmap);
    FreeImage_DeInitialise();
    return saved;
}

// The steady clock is not moved by changes of the system time, so a difference is never negative.
double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_EnvironmentAgainstDecoding(benchmark::State& state)
{
    // Owns the panorama and must outlive the loop, since every iteration reads the file twice.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("bench_panorama.hdr"));
    if (!folder.isValid() || !writePanorama(path)) {
        state.SkipWithError("cannot write the panorama");
        return;
    }
    // Set before the codecs are registered and anything is loaded, so that data paths derived from
    // it from here on lie in the temporary folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder.path()));
    Tev::SurfacesUtils::registerImageCodecs();

    double decodeTotal = 0;
    double environmentTotal = 0;
    double loadTotal = 0;
    double irradianceTotal = 0;
    double raysTotal = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const auto decoded = Tev::SurfacesUtils::SurfacesIOService().loadSurface(path);
        // The clock is read before the result is handed to DoNotOptimize, so only the decoding is
        // counted.
        decodeTotal += seconds(start);
        benchmark::DoNotOptimize(decoded.data());

        // Environment::get keeps one environment per path; its steps are run
        // here directly so that every iteration builds afresh.
        start = std::chrono::steady_clock::now();
        const auto surface = Tev::OGLBase::loadHDRSurfaceFromPath(path, true);
        loadTotal += seconds(start);
        // The stages have clocks of their own inside the span begun at start. The matrices and the
        // rays both need the loaded surface, so loading comes first.
        const auto lightingStart = std::chrono::steady_clock::now();
        const auto matrices = Tev::OGLBase::computeIrradianceMatrices(*surface);
        irradianceTotal += seconds(lightingStart);
        const auto raysStart = std::chrono::steady_clock::now();
        const auto rays = Tev::OGLBase::computeShadowLightRays(*surface, 256);
        raysTotal += seconds(raysStart);
        const int32_t maxLod = Tev::OGLBase::computeMaxLod(surface->width(), surface->height());
        // Measured from the start of loading, so it also takes in the mip level and the small gaps
        // between stages; environment_ms is therefore a little more than its three parts added up.
        const double elapsed = seconds(start);
        environmentTotal += elapsed;
        benchmark::DoNotOptimize(matrices);
        benchmark::DoNotOptimize(rays.size());
        benchmark::DoNotOptimize(maxLod);
        // Only the environment's share becomes the benchmark's own time; the plain decoding shows
        // up in the counters alone.
        state.SetIterationTime(elapsed);
    }
    // kAvgIterations divides by the iteration count when reporting: 0.5 s in total over 5
    // iterations is 500 / 5 = 100 ms.
    state.counters["decode_ms"] = benchmark::Counter(decodeTotal * 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["environment_ms"] =
        benchmark::Counter(environmentTotal * 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["load_and_preview_ms"] = benchmark::Counter(loadTotal * 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["irradiance_ms"] = benchmark::Counter(irradianceTotal * 1000.0, benchmark::Counter::kAvgIterations);
    state.counters["rays_ms"] = benchmark::Counter(raysTotal * 1000.0, benchmark::Counter::kAvgIterations);
    // Left as a plain number, because both totals span the same iterations and their quotient is
    // already an average. The test avoids a division by zero.
    state.counters["ratio"] = decodeTotal > 0 ? environmentTotal / decodeTotal : 0.0;
}

} // namespace

// With manual time the library counts what SetIterationTime is given, so each completed iteration
// has to call it.
BENCHMARK(BM_EnvironmentAgainstDecoding)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}

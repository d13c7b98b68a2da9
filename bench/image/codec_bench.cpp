// Loading and saving a 4096 x 4096 PNG, EXR and JPEG through the codec manager,
// each iteration also timing FreeImage called directly on the same file and
// flags, so the reported ratio is the manager's overhead measured side by side.
// BM_SaveExportPng is the export's form of a channel: 16-bit RGB PNG at the
// fastest deflate level, the manager's banded writer against FreeImage's.
#include "image/codecs/freeimage/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/SurfaceCodecManager.h"

#include <FreeImage.h>

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>

using namespace Tev::Image::Codec;
using namespace Tev::Surfaces;

namespace {

// At this size the 128-bit EXR source takes 256 MiB as a bitmap and the 24-bit ones 48 MiB each.
constexpr int Size = 4096;

struct Format {
    const char* extension;
    FREE_IMAGE_FORMAT id;
    int saveFlags; // what the manager's default options turn into
};

// The position is the benchmark argument: 0 is PNG, 1 EXR, 2 JPEG. BM_SaveExportPng also relies on
// PNG being first, so a reorder must be matched in the registrations below. FreeImage reads the
// PNG number as the deflate level and the JPEG one as the quality.
const Format formats[] = {{"png", FIF_PNG, 6}, {"exr", FIF_EXR, EXR_PIZ}, {"jpg", FIF_JPEG, 75}};

struct Environment {
    // Writes one source file per format with FreeImage itself, so the manager has no part in
    // making its own input. The library is initialised before the first bitmap is allocated.
    Environment()
    {
        FreeImage_Initialise(FALSE);
        manager.registerFactory(SurfaceCodecFactorySPtr(new Tev::Image::Plugins::FreeimageSurfaceCodecFactory));
        // The fixed seed gives the same pixels, and so the same work, in every run.
        std::mt19937 random(7);
        for (const Format& format : formats) {
            const bool hdr = format.id == FIF_EXR;
            FIBITMAP* bitmap = hdr ? FreeImage_AllocateT(FIT_RGBAF, Size, Size, 128) : FreeImage_Allocate(Size, Size, 24);
            for (int y = 0; y < Size; ++y) {
                uint8_t* line = FreeImage_GetScanLine(bitmap, y);
                for (int x = 0; x < Size; ++x) {
                    // Stays within 0 ... 1, so the cast of 255 * shade below fits a byte; the
                    // EXR's first channel reaches 4, beyond the 8-bit range.
                    const float shade = 0.5f + 0.5f * std::sin(x * 0.01f) * std::cos(y * 0.013f);
                    const float noise = float(random() % 16) / 255.0f;
                    if (hdr) {
                        const float rgba[4] = {shade * 4.0f, noise, 1.0f - shade, 1.0f};
                        std::memcpy(line + 16 * x, rgba, 16);
                    } else {
                        line[3 * x + 0] = uint8_t(255 * shade);
                        line[3 * x + 1] = uint8_t(255 * noise);
                        // Keeps the low eight bits: x = 300, y = 5 gives 297, stored as 41.
                        line[3 * x + 2] = uint8_t(x ^ y);
                    }
                }
            }
            FreeImage_Save(format.id, bitmap, QFile::encodeName(path(format)).constData(), format.saveFlags);
            FreeImage_Unload(bitmap);
        }
    }
    ~Environment() { FreeImage_DeInitialise(); }

    QString path(const Format& format) const { return folder.filePath(QString("source.") + format.extension); }
    // `who` keeps the two writers' files apart, as in target_direct.png and target_manager.png, so
    // neither overwrites the other's.
    QString target(const Format& format, const char* who) const
    {
        return folder.filePath(QString("target_") + who + "." + format.extension);
    }

    // Removes the sources and the targets when the environment is destroyed at exit.
    QTemporaryDir folder;
    SurfaceCodecManager manager;
};

// Built on the first call and shared by all the benchmarks. They call it before their loops, so
// writing the sources is never timed.
Environment& environment()
{
    static Environment instance;
    return instance;
}

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes totals over all iterations; kAvgIterations divides the two times, while the ratio needs no
// division by the count. Totals of 2.2 s and 2.0 s over 4 iterations show as 0.55, 0.5 and 1.1.
void reportRatio(benchmark::State& state, double managerTotal, double directTotal)
{
    state.counters["direct_s"] = benchmark::Counter(directTotal, benchmark::Counter::kAvgIterations);
    state.counters["manager_s"] = benchmark::Counter(managerTotal, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = directTotal > 0 ? managerTotal / directTotal : 0.0;
}

void BM_Load(benchmark::State& state)
{
    Environment& env = environment();
    const Format& format = formats[state.range(0)];
    const QByteArray file = QFile::encodeName(env.path(format));
    double managerTotal = 0;
    double directTotal = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        FIBITMAP* bitmap = FreeImage_Load(format.id, file.constData(), 0);
        benchmark::DoNotOptimize(bitmap);
        // Releasing the image is inside the timed span, as surface.reset() is for the manager, so
        // both sides pay for decoding and freeing.
        FreeImage_Unload(bitmap);
        directTotal += seconds(start);

        start = std::chrono::steady_clock::now();
        SurfaceSPtr surface = env.manager.load(env.path(format));
        benchmark::DoNotOptimize(surface);
        surface.reset();
        const double elapsed = seconds(start);
        managerTotal += elapsed;
        // Only the manager's time becomes the benchmark's own time; FreeImage's shows up in the
        // counters alone. This needs UseManualTime on the registration.
        state.SetIterationTime(elapsed);
    }
    state.SetLabel(format.extension);
    reportRatio(state, managerTotal, directTotal);
}

// Both sides encode the same picture, decoded once before the loop, so the timed spans hold only
// the saves. Each iteration writes over the files of the one before.
void BM_Save(benchmark::State& state)
{
    Environment& env = environment();
    const Format& format = formats[state.range(0)];
    FIBITMAP* bitmap = FreeImage_Load(format.id, QFile::encodeName(env.path(format)).constData(), 0);
    const SurfaceSPtr surface = env.manager.load(env.path(format));
    const QByteArray directTarget = QFile::encodeName(env.target(format, "direct"));
    double managerTotal = 0;
    double directTotal = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(FreeImage_Save(format.id, bitmap, directTarget.constData(), format.saveFlags));
        directTotal += seconds(start);

        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(env.manager.save(surface, env.target(format, "manager")));
        const double elapsed = seconds(start);
        managerTotal += elapsed;
        state.SetIterationTime(elapsed);
    }
    FreeImage_Unload(bitmap);
    state.SetLabel(format.extension);
    reportRatio(state, managerTotal, directTotal);
}

void BM_SaveExportPng(benchmark::State& state)
{
    Environment& env = environment();
    const Format& format = formats[0];
    FIBITMAP* loaded = FreeImage_Load(format.id, QFile::encodeName(env.path(format)).constData(), 0);
    // The conversion returns a new bitmap, so the 8-bit one can be released at once. Widening
    // happens before the loop on both sides and is not timed.
    FIBITMAP* bitmap = FreeImage_ConvertToType(loaded, FIT_RGB16);
    FreeImage_Unload(loaded);
    const SurfaceSPtr source = env.manager.load(env.path(format));
    const SurfaceSPtr surface = SurfaceSPtr::create();
    source->convertTo(*surface, PF_RGB16);
    // The manager's counterpart of PNG_Z_BEST_SPEED in the direct save; the two must change
    // together for the ratio to compare like with like.
    const SurfaceCodecOptions::Values options = {{QStringLiteral("png_compression"), QStringLiteral("best_speed")}};
    const QByteArray directTarget = QFile::encodeName(env.target(format, "direct16"));
    double managerTotal = 0;
    double directTotal = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(FreeImage_Save(FIF_PNG, bitmap, directTarget.constData(), PNG_Z_BEST_SPEED));
        directTotal += seconds(start);

        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(env.manager.save(surface, env.target(format, "manager16"), &options));
        const double elapsed = seconds(start);
        managerTotal += elapsed;
        state.SetIterationTime(elapsed);
    }
    FreeImage_Unload(bitmap);
    // Compares the files left by the last iteration, so it must follow the loop. Above 1 the
    // manager's file is the larger, which shows when speed was bought with weaker compression. The
    // floor of 1 avoids a division by zero if the direct file is missing or empty.
    state.counters["size_ratio"] = double(QFile(env.target(format, "manager16")).size())
                                   / double(std::max<qint64>(1, QFile(QString::fromLocal8Bit(directTarget)).size()));
    state.SetLabel("png rgb16 best_speed");
    reportRatio(state, managerTotal, directTotal);
}

} // namespace

// JPEG takes a tenth of the others' time: more runs of it keep its mean steady.
BENCHMARK(BM_Load)->DenseRange(0, 1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_Load)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(16);
// DenseRange includes both ends, so this runs PNG and EXR; JPEG is registered separately with its
// own count.
BENCHMARK(BM_Save)->DenseRange(0, 1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
// Takes no argument, because the function never reads state.range.
BENCHMARK(BM_SaveExportPng)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Save)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(16);

BENCHMARK_MAIN();

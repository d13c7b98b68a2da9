// Every kind of transform the engines hand out, on a 4096 x 4096 RGBA image in
// place, in float and in half, on all threads and on one: ours through the
// pixel kernels against OpenColorIO's own CPU processor of the same
// processing at the same bit depth, split by rows over oneTBB the same way
// and timed in turn in one process. The counter "ratio" is ours over
// OpenColorIO's; "max_difference" is the largest difference of a colour
// component between the two results.
//
// The kinds: the built-in sRGB encoding (against OpenColorIO's sRGB curve),
// and from an OpenColorIO configuration written for the run: its sRGB curve,
// a matrix and curve (linear Display P3 to sRGB), a 1D film lookup table, a 3D
// look lookup table and a display view (a look and a curve) through the
// display processor.
#include "colormanagement/BuiltInTransforms.h"
#include "colormanagement/DisplayTransform.h"
#include "colormanagement/OCIOColorManagementEngine.h"
#include "colormanagement/ParallelApply.h"

#include <OpenColorIO/OpenColorIO.h>

#include <benchmark/benchmark.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace OCIO = OCIO_NAMESPACE;
using namespace Tev::ColorManagement;

namespace {

// registerAll() names 24 benchmarks, six kinds by two depths by two threading modes, and each one
// runs againstOCIO(). That function asks kind() for a pair doing the same processing, ours as a
// callable and OpenColorIO's as a processor, and drives both over the same rows with forRows().
// The random source values and the configuration folder are built on first use and shared by all
// the benchmarks. Our time is the one reported per iteration, while OpenColorIO's time and the
// comparison of the results go into counters.
constexpr uint32_t Size = 4096;
constexpr PixelFormat RGBAHalf = 14;
constexpr PixelFormat RGBAFloat = 18;

enum class Depth { Float, Half };

// Four components of four or two bytes. A row of 4096 pixels is thus 65536 bytes in float and
// 32768 in half.
size_t pixelBytes(Depth depth) { return depth == Depth::Float ? 16 : 8; }
int64_t pitch(Depth depth) { return static_cast<int64_t>(Size) * static_cast<int64_t>(pixelBytes(depth)); }

// Drawn once from a fixed seed and kept as float, so both depths start from the same numbers and
// half differs only by rounding.
const std::vector<float>& sourceValues()
{
    static const std::vector<float> values = [] {
        std::vector<float> v(static_cast<size_t>(Size) * Size * 4);
        std::mt19937 random(1);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        for (float& f : v)
            f = value(random);
        return v;
    }();
    return values;
}

// Returns a new buffer on each call: 268435456 bytes in float, half of that in half.
std::vector<uint8_t> sourceImage(Depth depth)
{
    const std::vector<float>& values = sourceValues();
    std::vector<uint8_t> bytes(values.size() * (depth == Depth::Float ? 4 : 2));
    if (depth == Depth::Float) {
        std::memcpy(bytes.data(), values.data(), bytes.size());
    } else {
        for (size_t i = 0; i < values.size(); ++i) {
            // Goes through memcpy because the destination is a byte buffer, not an array of
            // uint16_t.
            const uint16_t h = floatToHalf(values[i]);
            std::memcpy(&bytes[2 * i], &h, sizeof h);
        }
    }
    return bytes;
}

// The configuration, its 1D table (an S-shaped film curve) and its 3D table
// (a warm, slightly desaturating look), in a folder that lives for the run.
class ConfigFolder {
public:
    // The process id in the folder name keeps two runs at the same time from sharing files. The
    // folder must exist before the writes, since an output stream does not create directories.
    ConfigFolder()
        : m_path(std::filesystem::temp_directory_path() /
                 ("tev_ocio_bench_" + std::to_string(static_cast<long>(::getpid()))))
    {
        std::filesystem::create_directories(m_path);
        writeFile("config.ocio", config());
        writeFile("film.spi1d", filmTable());
        writeFile("look.cube", lookTable());
    }
    ~ConfigFolder()
    {
        // The overload taking an error code reports failure without throwing, which matters in a
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    // A copy would hold the same path, and whichever object died first would delete the files of
    // the other.
    ConfigFolder(const ConfigFolder&) = delete;
    ConfigFolder& operator=(const ConfigFolder&) = delete;

    std::string configPath() const { return (m_path / "config.ocio").string(); }

private:
    static std::string config()
    {
        // The search path is relative to the configuration, so both tables are found by bare file
        // name and must keep the names the constructor gives them. The colour space, display and
        // view names are repeated as strings in kind() and displayProcessor(). "linear" has no
        // transform and so is the reference space. Each matrix column of three sums its inputs
        // into one output row, and a row adds up to about 1 (1.2249 - 0.2247 = 1.0002), which
        // keeps greys nearly grey.
        return "ocio_profile_version: 2\n"
               "search_path: \".\"\n"
               "strictparsing: true\n"
               "roles:\n"
               "  default: linear\n"
               "  scene_linear: linear\n"
               "  color_picking: srgb\n"
               "  data: raw\n"
               "displays:\n"
               "  sRGB:\n"
               "    - !<View> {name: Standard, colorspace: srgb}\n"
               "    - !<View> {name: Graded, colorspace: srgb, looks: grade}\n"
               "looks:\n"
               "  - !<Look>\n"
               "    name: grade\n"
               "    process_space: linear\n"
               "    transform: !<CDLTransform> {slope: [1.1, 1.0, 0.9], offset: [0.01, 0, -0.01], "
               "power: [1.2, 1.1, 1.0], sat: 0.9}\n"
               "colorspaces:\n"
               "  - !<ColorSpace>\n"
               "    name: linear\n"
               "  - !<ColorSpace>\n"
               "    name: raw\n"
               "    isdata: true\n"
               "  - !<ColorSpace>\n"
               "    name: srgb\n"
               "    from_scene_reference: !<ExponentWithLinearTransform> "
               "{gamma: [2.4, 2.4, 2.4, 1], offset: [0.055, 0.055, 0.055, 0], direction: inverse}\n"
               "  - !<ColorSpace>\n"
               "    name: p3\n"
               "    to_scene_reference: !<MatrixTransform> {matrix: [1.2249, -0.2247, 0, 0, -0.0420, 1.0419, 0, 0, "
               "-0.0197, -0.0786, 1.0979, 0, 0, 0, 0, 1]}\n"
               "  - !<ColorSpace>\n"
               "    name: film\n"
               "    from_scene_reference: !<FileTransform> {src: film.spi1d, interpolation: linear}\n"
               "  - !<ColorSpace>\n"
               "    name: graded\n"
               "    from_scene_reference: !<FileTransform> {src: look.cube, interpolation: tetrahedral}\n";
    }

    // Samples a tanh curve centred on 0.4. Input 0 gives about 0.06, 0.4 gives 0.5 and 1 gives
    // exactly 1, because the divisor tanh(1.8) equals the numerator there: 3 * (1 - 0.4) = 1.8.
    // Changing the slope or the centre means changing the divisor too.
    static std::string filmTable()
    {
        constexpr int Length = 4096;
        std::ostringstream text;
        text << "Version 1\nFrom 0.0 1.0\nLength " << Length << "\nComponents 1\n{\n";
        for (int i = 0; i < Length; ++i) {
            // Dividing by Length - 1 puts the last sample at 1.0, matching the range in the
            // header.
            const double x = static_cast<double>(i) / (Length - 1);
            text << 0.5 + 0.5 * std::tanh(3.0 * (x - 0.4)) / std::tanh(1.8) << "\n";
        }
        text << "}\n";
        return text.str();
    }

    // Writes 33 * 33 * 33 = 35937 rows, one for each grid point.
    static std::string lookTable()
    {
        constexpr int Edge = 33;
        std::ostringstream text;
        text << "LUT_3D_SIZE " << Edge << "\n";
        // Red fastest, as the format lists its rows.
        for (int b = 0; b < Edge; ++b) {
            for (int g = 0; g < Edge; ++g) {
                for (int r = 0; r < Edge; ++r) {
                    const double rgb[3] = {r / double(Edge - 1), g / double(Edge - 1), b / double(Edge - 1)};
                    // The weights add up to 1, so a grey has its own value as luma and the mixing
                    // below does not change it.
                    const double luma = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
                    // Each component keeps 80 percent of itself and takes 20 percent of luma, then
                    // red is raised and blue lowered. The clamps hold the ends inside 0 to 1:
                    // white becomes 1, 1, 0.98 and black becomes 0.03, 0, 0.
                    text << std::min(1.0, 0.8 * rgb[0] + 0.2 * luma + 0.03) << " "
                         << 0.8 * rgb[1] + 0.2 * luma << " " << std::max(0.0, 0.8 * rgb[2] + 0.2 * luma - 0.02)
                         << "\n";
                }
            }
        }
        return text.str();
    }

    void writeFile(const char* name, const std::string& text) const
    {
        // Binary mode keeps the line ends as written on every platform. The stream closes on
        // return, so the file is complete before a reader opens it.
        std::ofstream file(m_path / name, std::ios::binary);
        file << text;
    }

    std::filesystem::path m_path;
};

// Member order matters: the folder is built first because the initialisers of the other two use
// its path, and it is destroyed last.
struct Setup {
    ConfigFolder folder;
    OCIO::ConstConfigRcPtr config = OCIO::Config::CreateFromFile(folder.configPath().c_str());
    OCIOColorManagementEngine engine{folder.configPath(), OCIOEngineSettings()};
};

// Built on the first call, and the folder is removed when the static is destroyed at normal exit.
Setup& setup()
{
    static Setup instance;
    return instance;
}

// One row of the table: ours as a function over an image, theirs as a processor.
struct Kind {
    // Works on a band of rows: data points at the band's first row and rows is its height, so a
    // caller can hand out parts of an image.
    std::function<void(uint32_t rows, PixelFormat format, int64_t rowPitch, uint8_t* data)> ours;
    // Not yet tied to a bit depth; againstOCIO() derives a CPU processor from it for the depth
    // under test.
    OCIO::ConstProcessorRcPtr theirs;
};

// The lambda captures the transform pointer by value, so the returned Kind can be used after this
// function has ended.
Kind colorSpaceKind(ColorSpaceTransformSPtr transform, OCIO::ConstProcessorRcPtr processor)
{
    return Kind{[transform](uint32_t rows, PixelFormat format, int64_t rowPitch, uint8_t* data) {
                    transform->applyToPixels(Size, rows, format, 0, rowPitch, data);
                },
                std::move(processor)};
}

// A raw configuration is enough, since the curve is given directly and names no colour space. The
// numbers match the "srgb" space of the written configuration.
OCIO::ConstProcessorRcPtr srgbCurveProcessor()
{
    const OCIO::ExponentWithLinearTransformRcPtr curve = OCIO::ExponentWithLinearTransform::Create();
    curve->setGamma({2.4, 2.4, 2.4, 1.0});
    curve->setOffset({0.055, 0.055, 0.055, 0.0});
    curve->setDirection(OCIO::TRANSFORM_DIR_INVERSE);
    return OCIO::Config::CreateRaw()->getProcessor(curve);
}

// Starts from the scene_linear role, which the configuration maps to "linear". With "Graded" the
// look is applied before the curve.
OCIO::ConstProcessorRcPtr displayProcessor(const char* view)
{
    const OCIO::DisplayViewTransformRcPtr transform = OCIO::DisplayViewTransform::Create();
    transform->setSrc(OCIO::ROLE_SCENE_LINEAR);
    transform->setDisplay("sRGB");
    transform->setView(view);
    return setup().config->getProcessor(transform, OCIO::TRANSFORM_DIR_FORWARD);
}

// The index order must match KindNames, or results appear under the wrong name. Any index outside
// 0 to 4 gives the display view.
Kind kind(int index)
{
    Setup& s = setup();
    switch (index) {
    case 0: return colorSpaceKind(linearsRGBTosRGBTransform(), srgbCurveProcessor());
    // Both sides get the same source and destination names, read from the same configuration file;
    // the cases below follow this pattern.
    case 1: return colorSpaceKind(s.engine.createColorSpaceTransform("linear", "srgb"), s.config->getProcessor("linear", "srgb"));
    case 2: return colorSpaceKind(s.engine.createColorSpaceTransform("p3", "srgb"), s.config->getProcessor("p3", "srgb"));
    case 3: return colorSpaceKind(s.engine.createColorSpaceTransform("linear", "film"), s.config->getProcessor("linear", "film"));
    case 4: return colorSpaceKind(s.engine.createColorSpaceTransform("linear", "graded"), s.config->getProcessor("linear", "graded"));
    default: {
        // Held by shared pointer so that copies of the callable use one display transform.
        const auto display = std::make_shared<DisplayTransform>(s.engine.createDisplayTransform("sRGB", "Graded"));
        return Kind{[display](uint32_t rows, PixelFormat format, int64_t rowPitch, uint8_t* data) {
                        display->applyToPixels(Size, rows, format, rowPitch, data);
                    },
                    displayProcessor("Graded")};
    }
    }
}

// Calls work once for all rows on the calling thread, or many times at once on separate ranges.
// Work must therefore touch nothing but its own rows. Both sides go through here, so they are
// split under the same rule.
void forRows(bool parallel, const std::function<void(uint32_t first, uint32_t end)>& work)
{
    if (!parallel) {
        work(0, Size);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, Size, 1),
                      [&](const tbb::blocked_range<uint32_t>& rows) { work(rows.begin(), rows.end()); });
}

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The index counts components, not bytes: index 5 is green of the second pixel, at byte 20 in
// float or 10 in half.
float componentValue(const std::vector<uint8_t>& image, Depth depth, size_t index)
{
    if (depth == Depth::Float) {
        float f;
        std::memcpy(&f, &image[4 * index], sizeof f);
        return f;
    }
    uint16_t h;
    std::memcpy(&h, &image[2 * index], sizeof h);
    return halfToFloat(h);
}

void againstOCIO(benchmark::State& state, int kindIndex, Depth depth, bool parallel)
{
    // Transforms, processor and buffers are all prepared before the loop, so their cost is not
    // timed.
    const Kind k = kind(kindIndex);
    const OCIO::BitDepth bitDepth = depth == Depth::Float ? OCIO::BIT_DEPTH_F32 : OCIO::BIT_DEPTH_F16;
    // Input and output depth are the same because the pixels are processed in place.
    const OCIO::ConstCPUProcessorRcPtr processor =
        k.theirs->getOptimizedCPUProcessor(bitDepth, bitDepth, OCIO::OPTIMIZATION_DEFAULT);
    const PixelFormat format = depth == Depth::Float ? RGBAFloat : RGBAHalf;
    const int64_t rowPitch = pitch(depth);
    const std::vector<uint8_t> source = sourceImage(depth);
    std::vector<uint8_t> ours(source.size());
    std::vector<uint8_t> theirs(source.size());
    double oursTotal = 0.0;
    double theirsTotal = 0.0;
    for (auto _ : state) {
        // Restores the unprocessed pixels, since the previous iteration overwrote both buffers.
        std::memcpy(ours.data(), source.data(), source.size());
        std::memcpy(theirs.data(), source.data(), source.size());

        auto start = std::chrono::steady_clock::now();
        forRows(parallel, [&](uint32_t first, uint32_t end) {
            // The pitch is 64 bits wide, so the byte offset is computed in 64 bits. Automatic
            // strides follow from the bit depth and channel order, which lets one call serve both
            // depths.
            OCIO::PackedImageDesc rows(theirs.data() + first * rowPitch, Size, static_cast<long>(end - first),
                                       OCIO::CHANNEL_ORDERING_RGBA, bitDepth, OCIO::AutoStride, OCIO::AutoStride,
                                       rowPitch);
            processor->apply(rows);
        });
        theirsTotal += seconds(start);

        start = std::chrono::steady_clock::now();
        forRows(parallel, [&](uint32_t first, uint32_t end) {
            // The pointer is already moved to the band's first row, so only the number of rows is
            // passed, not where they lie in the image.
            k.ours(end - first, format, rowPitch, ours.data() + first * rowPitch);
        });
        const double elapsed = seconds(start);
        oursTotal += elapsed;
        // Only our time is given to the library, which uses it because the benchmarks are
        // registered with UseManualTime().
        state.SetIterationTime(elapsed);
        benchmark::DoNotOptimize(ours.data());
        benchmark::DoNotOptimize(theirs.data());
    }
    float largest = 0.0f;
    const size_t components = source.size() / (depth == Depth::Float ? 4 : 2);
    for (size_t i = 0; i < components; ++i) {
        // Skips components 3, 7, 11 and so on, which are alpha. The buffers hold the results of
        // the last iteration.
        if (i % 4 != 3)
            largest = std::max(largest, std::fabs(componentValue(ours, depth, i) - componentValue(theirs, depth, i)));
    }
    state.counters["max_difference"] = largest;
    state.counters["ours_ms"] = benchmark::Counter(oursTotal * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["ocio_ms"] = benchmark::Counter(theirsTotal * 1e3, benchmark::Counter::kAvgIterations);
    // A zero total gives 0 instead of a division by zero.
    state.counters["ratio"] = theirsTotal > 0 ? oursTotal / theirsTotal : 0.0;
}

// Indexed by the same number as kind().
const char* const KindNames[] = {"BuiltInSRGBCurve", "SRGBCurve", "MatrixAndCurve", "FilmLut1D", "LookLut3D",
                                 "DisplayView"};

void registerAll()
{
    // The bound must equal the number of entries in KindNames.
    for (int index = 0; index < 6; ++index) {
        for (Depth depth : {Depth::Float, Depth::Half}) {
            for (bool parallel : {true, false}) {
                // Gives names such as "BM_FilmLut1D/Half/OneThread", so a filter can pick a kind,
                // a depth or a threading mode.
                const std::string name = std::string("BM_") + KindNames[index] +
                                         (depth == Depth::Float ? "/Float" : "/Half") +
                                         (parallel ? "/AllThreads" : "/OneThread");
                // Captures by value because the body runs long after these loop variables are
                // gone. The iteration count is fixed, with fewer for the single thread.
                benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                    againstOCIO(state, index, depth, parallel);
                })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(parallel ? 10 : 2);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Must come before the run, which considers only benchmarks already registered.
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

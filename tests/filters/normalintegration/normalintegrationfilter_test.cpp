// "Normal to Height" on normal maps computed from known height fields: a
// float EXR rendered through its filter asset and the evaluation manager
// (read back, computed on the pool, uploaded by the surface worker), an
// 8-bit PNG integrated exactly as its float conversion, flat, grey, tiny and
// non-finite maps, the choice of the input, and damaged EXR and PNG files.
#include "FiltersTestKit.h"

#include "filters/FiltersLogger.h"
#include "filters/controller/CppFilterAsset.h"
#include "filters/controller/CppFilterController.h"
#include "filters/normalintegration/NormalIntegrationFilter.h"

#include "core/Exception.h"
#include "core/async/AsyncOperation.h"
#include "image/codecs/SurfacesIOService.h"
#include "renderablebase/SurfaceFactory.h"

#include "support/LogCapture.h"
#include "support/WarningCapture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <thread>

using FiltersTest::builtInUsage;
using FiltersTest::floatSurface;
using Tev::Filters::NormalIntegrationFilter;
using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::RenderableBase::Results;
using Tev::RenderableBase::Usage;

namespace {

// An arc cosine of −1 is π to double precision, with no need of M_PI, which standard C++ does not
// define.
const double kPi = std::acos(-1.0);

// Hills on a tilted ground, tens of pixels high, cut off anywhere by the
// map's border.
std::vector<float> knownHeights(uint32_t w, uint32_t h)
{
    std::vector<float> heights(std::size_t(w) * h);
    for (uint32_t j = 0; j < h; ++j)
        for (uint32_t k = 0; k < w; ++k) {
            // Both coordinates run from 0 to 1 inclusive, so the waves keep their shape at any map
            // size. The division needs w and h of at least 2: a side of 1 would give 0/0 and NaN
            // heights. The smallest map built here is 16 × 12.
            const double x = double(k) / (w - 1), y = double(j) / (h - 1);
            heights[std::size_t(j) * w + k] =
                float(30.0 * std::sin(2 * kPi * 1.3 * x + 0.4) * std::cos(2 * kPi * 0.7 * y) + 20.0 * x +
                      8.0 * std::sin(5 * kPi * x) * std::sin(2 * kPi * y));
        }
    return heights;
}

// Unit normals (−∂h/∂x, −∂h/∂y, 1) of a height field, signed, three floats a pixel.
std::vector<float> normalsOf(const std::vector<float>& heights, uint32_t w, uint32_t h)
{
    // Reads a height with its coordinates clamped to the map, so a neighbour beyond the border is
    // the border pixel itself. The coordinates are signed 64-bit because the left neighbour of
    // column 0 is −1, which unsigned arithmetic would wrap to a huge value and clamp to the wrong
    // side.
    const auto at = [&](int64_t k, int64_t j) {
        k = std::min<int64_t>(std::max<int64_t>(k, 0), w - 1);
        j = std::min<int64_t>(std::max<int64_t>(j, 0), h - 1);
        return double(heights[std::size_t(j) * w + std::size_t(k)]);
    };
    std::vector<float> normals(std::size_t(w) * h * 3);
    for (uint32_t j = 0; j < h; ++j)
        for (uint32_t k = 0; k < w; ++k) {
            // A central difference spans two pixels, but at the border clamping leaves only one,
            // hence the divisor 1. For heights of 0.3·k, column 5 gives (1.8 − 1.2) / 2 = 0.3 and
            // column 0 gives (0.3 − 0) / 1 = 0.3, so a plane keeps its exact slope up to the edge,
            // which the tilted plane test relies on.
            const double dx = (at(k + 1, j) - at(int64_t(k) - 1, j)) / (k == 0 || k == w - 1 ? 1.0 : 2.0);
            const double dy = (at(k, j + 1) - at(k, int64_t(j) - 1)) / (j == 0 || j == h - 1 ? 1.0 : 2.0);
            // The 1 under the root keeps the length at 1 or more, so the divisions below are
            // always defined and z stays positive.
            const double length = std::sqrt(dx * dx + dy * dy + 1.0);
            float* n = &normals[(std::size_t(j) * w + k) * 3];
            n[0] = float(-dx / length);
            n[1] = float(-dy / length);
            n[2] = float(1.0 / length);
        }
    return normals;
}

// The colour spaces of normal maps: signed components, (c + 1) / 2 with the
// green down the rows, and with the green up the image.
constexpr int kSigned = 3, kLeftHanded = 4, kRightHanded = 5;

// A float map of signed normals, tagged so.
CrucSurfaceSPtr normalMap(uint32_t w, uint32_t h, const std::vector<float>& normals)
{
    return floatSurface(w, h, Tev::Surfaces::PF_RGB32F, normals, builtInUsage("normal"), kSigned);
}

// The normals as a stack's channel or an image file holds them, (c + 1) / 2,
// their green up the image for a right-handed map.
std::vector<float> encoded(std::vector<float> normals, bool greenUp)
{
    // Index i % 3 == 1 is the green of each pixel. A green of 0.6 becomes 0.8, or 0.2 when it
    // points up the image. The vector is taken by value, so the caller's signed normals stay as
    // they were and can be encoded again another way.
    for (std::size_t i = 0; i < normals.size(); ++i)
        normals[i] = 0.5f * ((greenUp && i % 3 == 1) ? -normals[i] : normals[i]) + 0.5f;
    return normals;
}

// Copies a one-channel float surface into a tightly packed vector, row after row from the top.
// Going through row(j) leaves out any padding at the end of a row. The surface must hold one
// 32-bit float a pixel: with more channels only the first width() floats of each row would be
// taken.
std::vector<float> valuesOf(const Tev::Surfaces::Surface& surface)
{
    std::vector<float> values;
    for (uint32_t j = 0; j < surface.height(); ++j) {
        const float* row = reinterpret_cast<const float*>(surface.row(j));
        values.insert(values.end(), row, row + surface.width());
    }
    return values;
}

// Pearson correlation of two equally long series. It ignores offset and positive scale, so heights
// squeezed into [0, 1] can be compared with the original ones in pixels, while a relief turned
// upside down scores −1. A constant series has no variance and gives NaN, which fails the
// comparisons made with the result.
double correlation(const std::vector<float>& a, const std::vector<float>& b)
{
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= double(a.size());
    mb /= double(b.size());
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return ab / std::sqrt(aa * bb);
}

// The one height surface of a result, else null.
const Tev::Surfaces::Surface* heightsIn(const Results& results)
{
    // A result counts only if it holds exactly one entry, under the height uid, with its pixels in
    // main memory. Anything else gives null, so one check by the caller covers all these cases.
    const auto found = results.find(NormalIntegrationFilter::HeightOutputUid);
    if (results.size() != 1 || found == results.end() || !found->second || !found->second->isCPU())
        return nullptr;
    // The pointer refers into the surface that the results share, so it is valid only while they,
    // or another owner of that surface, live. Callers keep the results in a named variable or copy
    // the values within the same expression.
    return &found->second->getCPUSurface();
}

// Every value finite and in [0, 1].
bool inUnitRange(const Tev::Surfaces::Surface& heights)
{
    // The finite test is needed besides the two bounds, since NaN compares false with both and
    // would slip through.
    for (float v : valuesOf(heights))
        if (!std::isfinite(v) || v < 0.0f || v > 1.0f)
            return false;
    return true;
}

// GoogleTest builds a new fixture for each test, so no test sees the files or the filter of
// another.
class NormalToHeight : public ::testing::Test {
protected:
    void SetUp() override { Tev::RenderableBase::registerSurfaceMetaTypes(); }

    QString path(const QString& name) const { return QDir(folder.path()).filePath(name); }
    // The normals as an 8-bit PNG, 0.5 + 0.5·n, green down the rows.
    QString writePng(const QString& name, uint32_t w, uint32_t h, const std::vector<float>& normals) const
    {
        QImage image(int(w), int(h), QImage::Format_RGB888);
        for (uint32_t j = 0; j < h; ++j)
            for (uint32_t k = 0; k < w; ++k) {
                const float* n = &normals[(std::size_t(j) * w + k) * 3];
                // Maps −1 to 0 and 1 to 255. Zero falls on 127.5 and rounds away from zero to 128,
                // so a flat component reads back as about 0.004 and not exactly 0; this rounding
                // is why the 8-bit cases are held to a looser correlation.
                const auto byte = [](float v) { return int(std::lround((0.5 * v + 0.5) * 255.0)); };
                image.setPixel(int(k), int(j), qRgb(byte(n[0]), byte(n[1]), byte(n[2])));
            }
        const QString file = path(name);
        // An EXPECT, since the ASSERT macros return without a value and cannot be used in a
        // function that returns one. After a failed save the path is still returned, and the test
        // goes on to fail at loading.
        EXPECT_TRUE(image.save(file, "PNG"));
        return file;
    }
    QString writeExr(const QString& name, uint32_t w, uint32_t h, const std::vector<float>& normals) const
    {
        const QString file = path(name);
        const CrucSurfaceSPtr map = normalMap(w, h, normals);
        EXPECT_TRUE(Tev::SurfacesUtils::SurfacesIOService().saveSurface(map->getCPUSurface(), file));
        return file;
    }

    // The image codecs and a database for the filter asset.
    FiltersTest::FilterLibrary library;
    // The folder is deleted with its content when the fixture is destroyed, so the images written
    // by a test do not outlive it.
    QTemporaryDir folder;
    // Shared by all computations of a test, also by those running at once in the thread test.
    NormalIntegrationFilter filter;
};

} // namespace

TEST_F(NormalToHeight, AFloatExrRendersThroughItsAssetIntoTheHeightsItCameFrom)
{
    // Declared first so that it exists before the upload and is destroyed after the surfaces and
    // futures of this test.
    FiltersTest::RenderEnvironment environment;
    constexpr uint32_t w = 512, h = 384;
    const std::vector<float> heights = knownHeights(w, h);
    const QString exr = writeExr(QStringLiteral("normals.exr"), w, h, normalsOf(heights, w, h));
    const CrucSurfaceSPtr loaded = Tev::RenderableBase::SurfaceFactory::loadFromFile(exr, builtInUsage("normal"), 3);
    ASSERT_NE(loaded, nullptr);
    ASSERT_TRUE(Tev::Surfaces::isFloatingPointFormat(uint32_t(loaded->getFormat())));
    // Only on the GPU, as a layer below would hand it over.
    ASSERT_TRUE(FiltersTest::waitFor(Tev::RenderableBase::SurfaceFactory::uploadSurfacesToGPU({loaded})));
    // Only after the upload has finished, as the pixels must exist somewhere. From here on the map
    // has no CPU copy: calling the filter directly has to throw, while the render through the
    // asset below must succeed by reading the map back first.
    loaded->releaseCPU();
    EXPECT_THROW(filter.compute({{NormalIntegrationFilter::NormalInputUid, loaded}}),
                 Tev::Exception::InternalException);

    // The built-in filters must be registered before the library is asked for one of them by its
    // label.
    Tev::CppFilters::CppFilterController::instance().registerBuiltInFilters();
    Tev::Filters::CppFilterAsset* asset = library.filterAsset(QStringLiteral("Normal to Height"));
    ASSERT_NE(asset, nullptr);
    const Tev::RenderableBase::RenderableIODesc* ioDesc = asset->getIODesc();
    ASSERT_EQ(ioDesc->inputs.size(), 1u);
    ASSERT_EQ(ioDesc->outputs.size(), 1u);
    // The uids are part of what is checked: 15 for the input and 17 for the output, the same
    // numbers that other tests here pass as plain literals.
    EXPECT_EQ(ioDesc->inputs[0]->uid.value(), 15u);
    EXPECT_EQ(ioDesc->inputs[0]->identifier.value(), QStringLiteral("normal"));
    EXPECT_EQ(ioDesc->inputs[0]->label.value(), QStringLiteral("Normal"));
    EXPECT_EQ(ioDesc->outputs[0]->uid.value(), 17u);
    EXPECT_EQ(ioDesc->outputs[0]->identifier.value(), QStringLiteral("height"));
    EXPECT_EQ(ioDesc->parameters.size(), 0u);

    Tev::RenderableBase::RenderParameters parameters;
    // The input travels as a tweak under its uid, wrapped in a QVariant, and not as an argument as
    // in the direct calls to compute.
    parameters.tweaks.insert(NormalIntegrationFilter::NormalInputUid, QVariant::fromValue(loaded));
    const QFuture<Results> future = asset->render(parameters, std::make_shared<Tev::Async::AsyncController>());
    ASSERT_TRUE(FiltersTest::waitFor(future, 120000));
    // Cancellation and the result count are checked first, because result() may only be called on
    // a future that holds one.
    ASSERT_FALSE(future.isCanceled());
    ASSERT_EQ(future.resultCount(), 1);
    const Results results = future.result();
    ASSERT_EQ(results.size(), 1u);
    const CrucSurfaceSPtr surface = results.at(17);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->getFormat(), int(Tev::Surfaces::PF_LUM32F));
    EXPECT_EQ(surface->getUsage().resolvedName(), QStringLiteral("height"));
    EXPECT_EQ(surface->getUsage().baseUsage(), Usage::Height);
    EXPECT_EQ(surface->getColorSpace(), 2);
    EXPECT_TRUE(surface->isGrayScale());
    EXPECT_EQ(surface->getWidth(), int(w));
    EXPECT_EQ(surface->getHeight(), int(h));
    // Both copies are expected: the heights computed on the CPU remain, and the GPU has received
    // them as well. The values below are read from the CPU copy.
    EXPECT_TRUE(surface->isGPU());
    ASSERT_TRUE(surface->isCPU());
    const std::vector<float> result = valuesOf(surface->getCPUSurface());
    // The comparison is exact on purpose: the lowest height has to land on 0 and the highest on 1,
    // with no tolerance.
    EXPECT_EQ(*std::min_element(result.begin(), result.end()), 0.0f);
    EXPECT_EQ(*std::max_element(result.begin(), result.end()), 1.0f);
    EXPECT_GT(correlation(result, heights), 0.99);
}

TEST_F(NormalToHeight, ATiltedPlaneIntegratesToThePlaneBorderIncluded)
{
    constexpr uint32_t w = 64, h = 48;
    std::vector<float> plane(std::size_t(w) * h);
    for (uint32_t j = 0; j < h; ++j)
        for (uint32_t k = 0; k < w; ++k)
            plane[std::size_t(j) * w + k] = 0.3f * float(k) - 0.2f * float(j);
    const Results result = filter.compute({{15, normalMap(w, h, normalsOf(plane, w, h))}});
    ASSERT_NE(heightsIn(result), nullptr);
    const std::vector<float> heights = valuesOf(*heightsIn(result));
    const float low = *std::min_element(plane.begin(), plane.end());
    const float high = *std::max_element(plane.begin(), plane.end());
    float worst = 0.0f;
    // The plane is brought to [0, 1] as the filter does with its heights. Its lowest corner is
    // −0.2 · 47 = −9.4 and its highest 0.3 · 63 = 18.9, so pixel (0, 0) with height 0 is expected
    // at 9.4 / 28.3 ≈ 0.332. The tolerance of 1e-4 is then about 0.003 of a height unit, at the
    // border too.
    for (std::size_t i = 0; i < plane.size(); ++i)
        worst = std::max(worst, std::fabs(heights[i] - (plane[i] - low) / (high - low)));
    EXPECT_LT(worst, 1e-4f);
}

TEST_F(NormalToHeight, AnEightBitPngIntegratesExactlyAsItsFloatConversion)
{
    constexpr uint32_t w = 96, h = 64;
    const std::vector<float> heights = knownHeights(w, h);
    const QString png = writePng(QStringLiteral("normals.png"), w, h, normalsOf(heights, w, h));
    const CrucSurfaceSPtr eightBit = Tev::RenderableBase::SurfaceFactory::loadFromFile(png, builtInUsage("normal"), 4);
    ASSERT_NE(eightBit, nullptr);
    // The reader's 8-bit layout (blue first, with or without alpha) is its own.
    const int format = eightBit->getFormat();
    ASSERT_TRUE(format == Tev::Surfaces::PF_RGB8 || format == Tev::Surfaces::PF_BGR8 ||
                format == Tev::Surfaces::PF_RGBA8 || format == Tev::Surfaces::PF_BGRA8)
        << format;
    Tev::Surfaces::Surface converted;
    eightBit->getCPUSurface().convertTo(converted, Tev::Surfaces::PF_RGB32F, 0);
    // The float copy keeps the usage and the colour space 4 of the PNG, so the pixel format is the
    // only difference between the two inputs.
    const CrucSurfaceSPtr floats = std::make_shared<Tev::RenderableBase::CrucSurface>(
        std::move(converted), builtInUsage("normal"), 4, false);

    const Results fromBytes = filter.compute({{15, eightBit}});
    const Results fromFloats = filter.compute({{15, floats}});
    ASSERT_TRUE(heightsIn(fromBytes) && heightsIn(fromFloats));
    // Equality is exact, not approximate: a different scale or channel order in the reading of
    // bytes would show in at least some heights.
    EXPECT_EQ(valuesOf(*heightsIn(fromBytes)), valuesOf(*heightsIn(fromFloats)));
    EXPECT_TRUE(inUnitRange(*heightsIn(fromBytes)));
}

// Every encoding a map comes in gives the relief back: the signed float map,
// the stack's channels and image files that hold (c + 1) / 2 (float, and
// 8-bit as a PNG reads), a right-handed map whose green points up the image,
// and the stack's own 8-bit RGBA channel read back from its texture.
TEST_F(NormalToHeight, EveryEncodingOfTheNormalsIntegratesIntoTheirHeights)
{
    constexpr uint32_t w = 128, h = 96;
    const std::vector<float> heights = knownHeights(w, h);
    const std::vector<float> normals = normalsOf(heights, w, h);
    // Packs encoded normals into an 8-bit RGBA surface tagged as left-handed. The values must
    // already be in [0, 1], because a signed component would become negative and wrap when cast to
    // a byte. A component of 0.5 is stored as 128.
    const auto rgba8 = [&](const std::vector<float>& values) {
        Tev::Surfaces::Surface surface;
        surface.allocate(Tev::Surfaces::SurfaceDescription(w, h, Tev::Surfaces::PF_RGBA8));
        for (uint32_t j = 0; j < h; ++j)
            for (uint32_t k = 0; k < w; ++k) {
                uint8_t* pixel = surface.row(j) + std::size_t(k) * 4;
                for (int c = 0; c < 3; ++c)
                    pixel[c] = uint8_t(std::lround(values[(std::size_t(j) * w + k) * 3 + std::size_t(c)] * 255.0f));
                pixel[3] = 255;
            }
        return std::make_shared<Tev::RenderableBase::CrucSurface>(std::move(surface), builtInUsage("normal"),
                                                                  kLeftHanded, false);
    };
    const CrucSurfaceSPtr png = Tev::RenderableBase::SurfaceFactory::loadFromFile(
        writePng(QStringLiteral("normals.png"), w, h, normals), builtInUsage("normal"), kLeftHanded);
    ASSERT_NE(png, nullptr);
    struct Case {
        const char* name;
        CrucSurfaceSPtr map;
        // The lowest correlation accepted between the integrated and the known heights.
        double least;
    };
    // Eight bits round the slopes: their integral follows the heights a little less.
    for (const Case& c :
         {Case{"signed float", normalMap(w, h, normals), 0.999},
          Case{"encoded float", floatSurface(w, h, Tev::Surfaces::PF_RGB32F, encoded(normals, false),
                                             builtInUsage("normal"), kLeftHanded), 0.999},
          Case{"encoded float, linear", floatSurface(w, h, Tev::Surfaces::PF_RGB32F, encoded(normals, false),
                                                     builtInUsage("normal")), 0.999},
          Case{"right-handed float", floatSurface(w, h, Tev::Surfaces::PF_RGB32F, encoded(normals, true),
                                                  builtInUsage("normal"), kRightHanded), 0.999},
          Case{"8-bit RGBA channel", rgba8(encoded(normals, false)), 0.99}, Case{"8-bit PNG", png, 0.99}}) {
        // Adds the name of the encoding to a failure message, which otherwise would not tell which
        // of the cases failed.
        SCOPED_TRACE(c.name);
        const Results result = filter.compute({{15, c.map}});
        ASSERT_NE(heightsIn(result), nullptr);
        // Correlation also catches a wrong reading of the green direction: with it reversed, the
        // slopes down the rows change sign and the relief no longer follows the known heights.
        EXPECT_GE(correlation(valuesOf(*heightsIn(result)), heights), c.least);
    }
}

TEST_F(NormalToHeight, FlatAndGreyMapsGiveFiniteHeightsAndTinyMapsFail)
{
    // Flat: every slope is 0, so both stages have a zero range.
    std::vector<float> flat(64 * 48 * 3, 0.0f);
    // Starts at index 2 and steps by 3 to set only z, which makes each normal (0, 0, 1).
    for (std::size_t i = 2; i < flat.size(); i += 3)
        flat[i] = 1.0f;
    const Tev::Surfaces::Surface* zeros = nullptr;
    const Results flatResult = filter.compute({{15, normalMap(64, 48, flat)}});
    ASSERT_TRUE((zeros = heightsIn(flatResult)));
    // A zero range must give plain zeros and not the NaN of 0/0. The ASSERT stops at the first
    // wrong pixel instead of reporting up to 3072 of them.
    for (float v : valuesOf(*zeros))
        ASSERT_EQ(v, 0.0f);

    // Grey, one channel: its value stands for all three components.
    Tev::Surfaces::Surface grey;
    grey.allocate(Tev::Surfaces::SurfaceDescription(40, 30, Tev::Surfaces::PF_LUM8));
    grey.clearPixels();
    // The upper 15 rows get one grey and the lower 15 another, so the map is not uniform. One byte
    // a pixel makes 40 bytes a row.
    for (uint32_t j = 0; j < 30; ++j)
        std::memset(grey.row(j), j < 15 ? 128 : 30, 40);
    const Results greyResult = filter.compute(
        {{15, std::make_shared<Tev::RenderableBase::CrucSurface>(std::move(grey), builtInUsage("normal"), 2, true)}});
    ASSERT_NE(heightsIn(greyResult), nullptr);
    EXPECT_TRUE(inUnitRange(*heightsIn(greyResult)));

    struct Size {
        uint32_t w, h;
        bool integrates;
    };
    // The fixed seed gives the same normals on each run. They are neither of unit length nor
    // facing up, as z may be negative; only the size and range of the heights are checked for
    // them.
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> component(-1.0f, 1.0f);
    // Both sides must be at least 2 pixels: a map of 1 × 5 or 7 × 1 is refused, while 2 × 2 is the
    // smallest that integrates.
    for (const Size& size : {Size{1, 1, false}, Size{1, 5, false}, Size{7, 1, false}, Size{2, 2, true},
                             Size{2, 9, true}, Size{9, 2, true}, Size{3, 3, true}}) {
        std::vector<float> normals(std::size_t(size.w) * size.h * 3);
        for (float& v : normals)
            v = component(generator);
        // A new capture for each size, so the line counts below belong to this map alone: exactly
        // one line for a refused map and none for an integrated one.
        Tev::Test::LogCapture log(Tev::Filters::filtersLogger());
        const Results result = filter.compute({{15, normalMap(size.w, size.h, normals)}});
        if (!size.integrates) {
            EXPECT_TRUE(result.empty()) << size.w << "x" << size.h;
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_EQ(log.lines()[0].severity, 2);
            EXPECT_EQ(log.lines()[0].tag, "Filters");
            EXPECT_EQ(log.lines()[0].message, "Can not compute the height map from current input surface");
            continue;
        }
        ASSERT_NE(heightsIn(result), nullptr) << size.w << "x" << size.h;
        EXPECT_EQ(heightsIn(result)->width(), size.w);
        EXPECT_EQ(heightsIn(result)->height(), size.h);
        EXPECT_TRUE(inUnitRange(*heightsIn(result)));
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST_F(NormalToHeight, SlopesReadZAtLeastATenthAndNonFiniteComponentsAsFlat)
{
    constexpr uint32_t w = 24, h = 20;
    std::vector<float> normals = normalsOf(knownHeights(w, h), w, h);
    std::vector<float> steep = normals, steeper = normals;
    // Touches each seventh pixel, 69 of the 480, and leaves the others equal in both maps.
    for (std::size_t p = 0; p < std::size_t(w) * h; p += 7) {
        steep[p * 3 + 2] = 0.1f;
        steeper[p * 3 + 2] = 0.05f;
    }
    const Results a = filter.compute({{15, normalMap(w, h, steep)}});
    const Results b = filter.compute({{15, normalMap(w, h, steeper)}});
    ASSERT_TRUE(heightsIn(a) && heightsIn(b));
    // A z of 0.05 is read as 0.1, so an x of 0.3 gives a slope of size 3 in both maps and not 6 in
    // the second. The heights must therefore match exactly.
    EXPECT_EQ(valuesOf(*heightsIn(a)), valuesOf(*heightsIn(b)));

    std::vector<float> broken = normals;
    // One bad value for each component: x of pixel 5, y of pixel 40 and z of the last pixel, which
    // is also a corner of the map.
    broken[5 * 3] = std::numeric_limits<float>::quiet_NaN();
    broken[40 * 3 + 1] = std::numeric_limits<float>::infinity();
    broken[(w * h - 1) * 3 + 2] = -std::numeric_limits<float>::infinity();
    const Results c = filter.compute({{15, normalMap(w, h, broken)}});
    ASSERT_NE(heightsIn(c), nullptr);
    EXPECT_TRUE(inUnitRange(*heightsIn(c)));

    // Slopes whose sums overflow cannot be integrated.
    std::vector<float> huge = normals;
    // 3.0e38 is just below the float maximum of about 3.4e38, so two such values of one sign
    // already overflow. The width is even, so the sign alternates by column: even columns are
    // negative and odd ones positive.
    for (std::size_t p = 0; p < std::size_t(w) * h; ++p)
        huge[p * 3] = (p % 2 ? 1.0f : -1.0f) * 3.0e38f;
    Tev::Test::LogCapture log(Tev::Filters::filtersLogger());
    const Results d = filter.compute({{15, normalMap(w, h, huge)}});
    // Both outcomes are accepted, an empty result or heights within the range; what must not come
    // out are non-finite values. The empty check comes first, as there is no surface to look at
    // otherwise.
    EXPECT_TRUE(d.empty() || inUnitRange(*heightsIn(d)));
}

TEST_F(NormalToHeight, TheInputIsTheFirstOfTheNormalUsageWhateverTheLetterCase)
{
    constexpr uint32_t w = 16, h = 12;
    const std::vector<float> normals = normalsOf(knownHeights(w, h), w, h);
    Tev::Test::LogCapture log(Tev::Filters::filtersLogger());
    // With no normal map among the inputs the result is empty and, as checked below, nothing is
    // logged. That differs from a map that is found but too small, which leaves a message.
    EXPECT_TRUE(filter.compute({}).empty());
    EXPECT_TRUE(filter.compute({{15, floatSurface(w, h, Tev::Surfaces::PF_RGB32F, normals, builtInUsage("baseColor"))}})
                    .empty());
    // The name of the normal usage on a custom kind is not a normal map.
    const Usage customNormal(QStringLiteral("normal"), QStringLiteral("normal"), Usage::Custom);
    EXPECT_TRUE(filter.compute({{15, floatSurface(w, h, Tev::Surfaces::PF_RGB32F, normals, customNormal)}}).empty());
    EXPECT_TRUE(log.lines().empty());

    const Usage capitalised(QStringLiteral("Normal"), QStringLiteral("Normal"), Usage::Normal);
    // The map sits under uid 3 instead of 15, so it can only be found by its usage and not by its
    // key.
    const Results found =
        filter.compute({{3, floatSurface(w, h, Tev::Surfaces::PF_RGB32F, normals, capitalised, kSigned)}});
    ASSERT_NE(heightsIn(found), nullptr);
    const Results reference = filter.compute({{15, normalMap(w, h, normals)}});
    EXPECT_EQ(valuesOf(*heightsIn(found)), valuesOf(*heightsIn(reference)));
}

TEST_F(NormalToHeight, DamagedExrAndPngFilesNeverCrashNorGiveHeightsOutsideTheUnitRange)
{
    constexpr uint32_t w = 48, h = 32;
    const std::vector<float> normals = normalsOf(knownHeights(w, h), w, h);
    const QStringList sources{writeExr(QStringLiteral("fuzz.exr"), w, h, normals),
                              writePng(QStringLiteral("fuzz.png"), w, h, normals)};
    // One seeded generator drives all the damage, so a failing round comes back on the next run as
    // long as the codecs write the same bytes.
    std::mt19937 generator(2026);
    int decoded = 0, integrated = 0;
    for (const QString& source : sources) {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray original = file.readAll();
        // Also guarantees that the remainders taken by the file size below never divide by zero.
        ASSERT_GT(original.size(), 64);
        const QString suffix = source.endsWith(QLatin1String(".exr")) ? QStringLiteral(".exr") : QStringLiteral(".png");
        for (int round = 0; round < 200; ++round) {
            QByteArray damaged = original;
            // Each third round cuts the file at a random length, from empty to one byte short; the
            // others overwrite one to eight bytes. An overwrite may hit the same place twice or
            // store the value already there, so a round can leave the file intact.
            if (round % 3 == 0) {
                damaged.truncate(int(generator() % uint32_t(original.size())));
            } else {
                const int flips = 1 + int(generator() % 8);
                // Half of the rounds hit the header, where sizes and offsets live.
                const int span = round % 2 ? std::min(200, int(damaged.size())) : int(damaged.size());
                for (int f = 0; f < flips; ++f)
                    damaged[int(generator() % uint32_t(span))] = char(generator() & 0xff);
            }
            const QString damagedPath = path(QStringLiteral("damaged%1%2").arg(round).arg(suffix));
            QFile out(damagedPath);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(damaged);
            // Closing flushes the buffered bytes; without it the loader could open an incomplete
            // file.
            out.close();
            // The codecs' complaints are kept out of the test's output, where
            // hundreds of them would hide a failure; a refused file must leave one.
            Tev::Test::WarningCapture warnings;
            // The list of messages is shared between captures, so it is emptied to make sure that
            // a complaint found below comes from this file.
            Tev::Test::WarningCapture::messages().clear();
            // Both formats are loaded with the colour space of signed normals, the PNG too. That
            // is enough here, since only the range of the heights is checked and not their shape.
            const CrucSurfaceSPtr map =
                Tev::RenderableBase::SurfaceFactory::loadFromFile(damagedPath, builtInUsage("normal"), 3);
            QFile::remove(damagedPath);
            if (!map) {
                EXPECT_FALSE(Tev::Test::WarningCapture::messages().isEmpty()) << damagedPath.toStdString();
                continue;
            }
            ++decoded;
            const Results result = filter.compute({{15, map}});
            // An empty result is a valid answer to a damaged map; such a map counts as decoded but
            // not as integrated.
            if (result.empty())
                continue;
            ++integrated;
            ASSERT_NE(heightsIn(result), nullptr);
            ASSERT_TRUE(inUnitRange(*heightsIn(result))) << damagedPath.toStdString();
        }
    }
    // Some damage leaves a file readable: the filter did meet damaged pixels.
    EXPECT_GT(integrated, 0);
    EXPECT_GE(decoded, integrated);
}

TEST_F(NormalToHeight, OneFilterObjectIntegratesOnSeveralThreadsAtOnce)
{
    constexpr uint32_t w = 80, h = 60;
    const CrucSurfaceSPtr map = normalMap(w, h, normalsOf(knownHeights(w, h), w, h));
    // Computed on this thread before the others start, as the reference for them. The temporary
    // results live until the end of the full expression, long enough for the values to be copied.
    const std::vector<float> expected = valuesOf(*heightsIn(filter.compute({{15, map}})));
    // Sized before the threads start and never resized, so each thread writes to its own slot
    // without a lock.
    std::vector<std::vector<float>> seen(4);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while the threads run. A thread
    // stops at its first mismatch and leaves the wrong heights in its slot, where the comparison
    // after the join finds them.
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                const Results result = filter.compute({{15, map}});
                seen[t] = heightsIn(result) ? valuesOf(*heightsIn(result)) : std::vector<float>();
                if (seen[t] != expected)
                    return;
            }
        });
    // All threads are joined before the slots are read, which also makes their writes visible
    // here.
    for (std::thread& thread : threads)
        thread.join();
    for (const std::vector<float>& values : seen)
        EXPECT_EQ(values, expected);
}

TEST_F(NormalToHeight, ABorderLongerThanThirtyTwoBitsCanCountIsAnOverflowError)
{
    // A view over a few pixels that claims a huge width: nothing is read
    // before the length check.
    std::vector<float> pixels(12, 0.0f);
    // At two rows high, each pixel lies on the border: 2 · 0x40000000 = 2147483648 of them, one
    // more than a signed 32-bit integer can hold. The buffer itself has only 12 floats, or four
    // pixels, so reading by the claimed size would run far past its end.
    const Tev::Surfaces::Surface view(pixels.data(),
                                      Tev::Surfaces::SurfaceDescription(0x40000000u, 2, Tev::Surfaces::PF_RGB32F));
    Tev::Surfaces::Surface heights;
    EXPECT_THROW(Tev::Filters::integrateNormals(view, heights, {}), std::overflow_error);
    // The error has to come before the output is allocated, so the caller's surface is still empty
    // after it.
    EXPECT_FALSE(heights.hasPixels());
}

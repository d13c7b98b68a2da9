// The patch-match fills on photographs of the skimage data folder: the
// image fill rendered through its filter asset with a painted custom mask,
// the material fill of four channels sharing one field file, the failures
// found before any synthesis with their log lines, the fills with nothing to
// fill (no mask painted, only inputs too small), a failed synthesis, and
// the errors that leave compute (and end a render canceled).
#include "filters/FiltersLogger.h"
#include "filters/controller/CppFilterAsset.h"
#include "filters/controller/CppFilterController.h"
#include "filters/patchmatch/PatchMatchFilter.h"
#include "filters/patchmatch/PatchMatchUtils.h"

#include "renderablebase/RenderParameters.h"
#include "renderablebase/SurfaceFactory.h"
#include "renderablebase/descriptions/IODesc.h"
#include "simpleassets/ImageAsset.h"
#include "simpleassets/VersionedImage.h"

#include "kir/KIRException.h"
#include "kir/MemoryAllocator.h"
#include "vlmrpm/PMException.h"
#include "vlmrpm/SearchBounds.h"

#include "core/async/AsyncOperation.h"

#include "support/LogCapture.h"

#include "../FiltersTestKit.h"
#include "PatchMatchTestKit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

using FiltersTest::builtInUsage;
using PatchMatchTest::pixel16;
using Tev::Filters::PatchMatchFilter;
using Tev::RenderableBase::CrucSurface;
using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::RenderableBase::Results;

namespace {

// Paints the box of an 8-bit RGBA surface in one colour.
void paint(const CrucSurfaceSPtr& surface, const Velmora::KIR::Rect& box, uint8_t r, uint8_t g, uint8_t b)
{
    // The box is half-open and must lie inside the surface, as nothing clips it. Alpha keeps its
    // value.
    for (int32_t y = box.y0; y < box.y1; ++y)
        for (int32_t x = box.x0; x < box.x1; ++x) {
            uint8_t* pixel = surface->getCPUSurface().row(uint32_t(y)) + std::size_t(x) * 4;
            pixel[0] = r;
            pixel[1] = g;
            pixel[2] = b;
        }
}

// Half-open like the painted boxes, so a pixel counts as inside exactly when maskSurface or paint
// would have set it.
bool inside(const Velmora::KIR::Rect& box, uint32_t x, uint32_t y)
{
    return int32_t(x) >= box.x0 && int32_t(x) < box.x1 && int32_t(y) >= box.y0 && int32_t(y) < box.y1;
}

// A one-channel 16-bit surface of a grey photograph, `invert` giving 1 − value.
CrucSurfaceSPtr heightOf(const CrucSurfaceSPtr& picture, bool invert, const char* usage)
{
    Tev::Surfaces::Surface surface;
    const uint32_t w = uint32_t(picture->getWidth()), h = uint32_t(picture->getHeight());
    surface.allocate(Tev::Surfaces::SurfaceDescription(w, h, Tev::Surfaces::PF_LUM16));
    for (uint32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(surface.row(y));
        const uint8_t* source = picture->getCPUSurface().row(y);
        for (uint32_t x = 0; x < w; ++x) {
            // Takes the first channel of the RGBA picture and widens it to 16 bits: 100 becomes
            // 25700, and 39835 when inverted. A height and its inverse therefore add up to exactly
            // 65535 at each pixel, which the material test uses to see whether both were filled
            // from the same places.
            const uint16_t value = uint16_t(source[std::size_t(x) * 4] * 257);
            row[x] = invert ? uint16_t(65535 - value) : value;
        }
    }
    return std::make_shared<CrucSurface>(std::move(surface), builtInUsage(usage), 2, true);
}

// Normals of a height photograph, 8-bit RGBA.
CrucSurfaceSPtr normalsOf(const CrucSurfaceSPtr& picture)
{
    const uint32_t w = uint32_t(picture->getWidth()), h = uint32_t(picture->getHeight());
    Tev::Surfaces::Surface surface;
    surface.allocate(Tev::Surfaces::SurfaceDescription(w, h, Tev::Surfaces::PF_RGBA8));
    // Reads past the right or bottom edge return the last column or row, so the slope there
    // becomes zero and nothing outside the picture is read.
    const auto at = [&](uint32_t x, uint32_t y) {
        return float(picture->getCPUSurface().row(std::min(y, h - 1))[std::size_t(std::min(x, w - 1)) * 4]) / 255.0f;
    };
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const float dx = at(x + 1, y) - at(x, y), dy = at(x, y + 1) - at(x, y);
            // 0.01 is the square of the fixed z component 0.1. It keeps the length at about 0.1 or
            // more, so flat areas do not divide by zero; they give a normal that points straight
            // up.
            const float length = std::sqrt(dx * dx + dy * dy + 0.01f);
            uint8_t* pixel = surface.row(y) + std::size_t(x) * 4;
            pixel[0] = uint8_t(127.5f + 127.0f * -dx / length);
            pixel[1] = uint8_t(127.5f + 127.0f * -dy / length);
            pixel[2] = uint8_t(127.5f + 127.0f * 0.1f / length);
            pixel[3] = 255;
        }
    return std::make_shared<CrucSurface>(std::move(surface), builtInUsage("normal"), 2, false);
}

// The blank mask of a saved stack as its reopening reads it: the window's
// blank mask written as the save writes it, then read through the image
// asset that names the file. Read back it is opaque black: bytes that are
// not zero, no pixel painted.
CrucSurfaceSPtr reopenedBlankMask(SimpleAssetsTest::ImageLibrary& library, const QTemporaryDir& folder)
{
    const QString path = PatchMatchTest::saveBlankMask(folder.path());
    // These are EXPECT checks because GoogleTest's fatal ones need a function returning void. The
    // function returns null instead, and callers assert on that.
    EXPECT_FALSE(path.isEmpty());
    Tev::SimpleAssets::ImageAsset* asset = path.isEmpty() ? nullptr : library.insert(path);
    EXPECT_NE(asset, nullptr);
    if (!asset)
        return nullptr;
    const CrucSurfaceSPtr mask = Tev::SimpleAssets::VersionedImage(asset->ownReference(), 1).surface();
    EXPECT_TRUE(mask && mask->isCPU());
    if (!mask || !mask->isCPU())
        return nullptr;
    EXPECT_EQ(mask->getWidth(), 1024);
    const Tev::Surfaces::Surface& pixels = mask->getCPUSurface();
    // The point of this mask is that it has bytes other than zero although nothing is painted. If
    // it read back as plain zeros, the tests using it would no longer cover a filter that takes
    // such bytes for paint, so that is checked here.
    bool nonZero = false;
    for (uint32_t y = 0; y < pixels.height() && !nonZero; ++y)
        nonZero = std::any_of(pixels.row(y), pixels.row(y) + pixels.rowBytes(), [](uint8_t b) { return b != 0; });
    EXPECT_TRUE(nonZero) << "the blank mask read back holds only zero bytes";
    return mask;
}

// What the layer stack feeds each input of the filter when no layer below
// makes its channel: the input description's default, 32 x 32.
Results standInsOf(const PatchMatchFilter& filter)
{
    // Keyed by the uid of the input description, as compute expects its inputs.
    Results inputs;
    for (const Tev::RenderableBase::InputDesc* input : filter.getIODesc().inputs.values()) {
        const CrucSurfaceSPtr standIn = input->defaultValue.value().value<CrucSurfaceSPtr>();
        // 32 x 32 is the size that the fill treats as too small, so the tests of a fill without
        // usable inputs depend on it.
        EXPECT_TRUE(standIn && standIn->getWidth() == 32 && standIn->getHeight() == 32)
            << input->label.value().toStdString();
        inputs[input->uid.value()] = standIn;
    }
    return inputs;
}

// Fixture for tests that call compute on a filter object directly, without registration or an
// asynchronous render. The library is set up if no earlier test did so, and it stays initialised
// afterwards.
class PatchMatchCompute : public testing::Test {
protected:
    void SetUp() override
    {
        if (!PatchMatchFilter::isPatchMatchLibraryInitialized()) {
            ASSERT_TRUE(PatchMatchFilter::initializePatchMatchLibrary());
        }
    }
};

// Fixture for tests that go the whole way: filters registered with the controller, found by name
// in the library and rendered through their asset, with the result arriving in a future.
class PatchMatchRender : public testing::Test {
protected:
    void SetUp() override
    {
        // Registration sets the library up; one made by an earlier test
        // would keep the two fills from being registered in this database.
        if (PatchMatchFilter::isPatchMatchLibraryInitialized())
            PatchMatchFilter::terminatePatchMatchLibrary();
        Tev::CppFilters::CppFilterController::instance().registerBuiltInFilters();
        ASSERT_TRUE(PatchMatchFilter::isPatchMatchLibraryInitialized());
    }

    QFuture<Results> render(const QString& name, const Tev::RenderableBase::RenderParameters& parameters)
    {
        // An unknown name records a failure and returns an empty future. The check cannot be fatal
        // in a function that returns a value.
        Tev::Filters::CppFilterAsset* asset = library.filterAsset(name);
        EXPECT_NE(asset, nullptr);
        if (!asset)
            return {};
        return asset->render(parameters, std::make_shared<Tev::Async::AsyncController>());
    }

    // GoogleTest constructs the fixture before it calls SetUp, so the library and the render
    // environment exist by the time the filters are registered.
    FiltersTest::FilterLibrary library;
    FiltersTest::RenderEnvironment environment;
};

} // namespace

TEST_F(PatchMatchRender, ImageFillOfAPhotoWithAPaintedMask)
{
    const CrucSurfaceSPtr input = PatchMatchTest::photo("retina.jpg", 1024, 1024, builtInUsage("scan1"));
    ASSERT_NE(input, nullptr);
    const Velmora::KIR::Rect hole{450, 380, 570, 500};
    // Magenta marks the area to be replaced. Were the fill to leave the hole alone or copy from
    // inside it, the colour would show up in the output, where the count below finds it.
    paint(input, hole, 255, 0, 255);
    const CrucSurfaceSPtr mask = PatchMatchTest::maskSurface(1024, 1024, hole);

    Tev::RenderableBase::RenderParameters parameters;
    // Tweaks are keyed by input uid. The image goes in as a surface, while the mask goes in as a
    // versioned image under the mask's own uid.
    parameters.tweaks.insert(0, QVariant::fromValue(input));
    parameters.tweaks.insert(PatchMatchFilter::TgtMaskUid,
                             QVariant::fromValue(Tev::SimpleAssets::VersionedImage(mask, 1)));
    const QFuture<Results> future = render(QStringLiteral("Image Lumarest"), parameters);
    ASSERT_TRUE(FiltersTest::waitFor(future, 300000));
    // Checked before the result is read, because a canceled future may hold none.
    ASSERT_FALSE(future.isCanceled());
    const Results results = future.result();
    ASSERT_EQ(results.size(), 1u);
    // An output has the uid of its input plus 1000.
    const CrucSurfaceSPtr output = results.at(1000);
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(output->isCPU());
    // The output has 16 bits per channel although the input had 8, so the comparisons below
    // multiply source values by 257.
    EXPECT_EQ(output->getFormat(), int(Tev::Surfaces::PF_RGBA16));
    EXPECT_EQ(output->getWidth(), 1024);
    EXPECT_EQ(output->getHeight(), 1024);
    EXPECT_EQ(output->getUsage().resolvedName(), QStringLiteral("scan1"));

    // The rectangle around the hole that the fill works in. Pixels outside it must be exact copies
    // of the input; inside it, only the hole and a ring around it are examined.
    const Velmora::KIR::Rect search = Velmora::PM::ProposeSearchBounds({1024, 1024}, hole, 2.0f);
    std::size_t outsideDiffering = 0, magenta = 0;
    double holeSum[3] = {}, ringSum[3] = {};
    std::size_t holeCount = 0, ringCount = 0;
    // A border of 30 pixels: columns 420 to 599 and rows 350 to 529 with the hole cut out. Its
    // mean colour in the source stands for what the filled hole should look like.
    const Velmora::KIR::Rect ring{hole.x0 - 30, hole.y0 - 30, hole.x1 + 30, hole.y1 + 30};
    for (uint32_t y = 0; y < 1024; ++y)
        for (uint32_t x = 0; x < 1024; ++x) {
            const uint8_t* source = input->getCPUSurface().row(y) + std::size_t(x) * 4;
            const uint16_t* filled = pixel16(output, x, y);
            if (!inside(search, x, y)) {
                // Counts channels rather than pixels, alpha included. The continue below also
                // keeps pixels outside the search rectangle out of the ring's mean.
                for (int c = 0; c < 4; ++c)
                    outsideDiffering += filled[c] != source[c] * 257 ? 1 : 0;
                continue;
            }
            if (inside(hole, x, y)) {
                // Written in 8-bit terms and scaled: red and blue above 200 with green below 60.
                // The slack also catches magenta that was blended slightly with its surroundings.
                magenta += filled[0] > 200 * 257 && filled[1] < 60 * 257 && filled[2] > 200 * 257 ? 1 : 0;
                for (int c = 0; c < 3; ++c)
                    holeSum[c] += filled[c] / 257.0;
                ++holeCount;
            } else if (inside(ring, x, y)) {
                for (int c = 0; c < 3; ++c)
                    ringSum[c] += source[c];
                ++ringCount;
            }
        }
    EXPECT_EQ(outsideDiffering, 0u);
    EXPECT_EQ(magenta, 0u);
    // Both means are on the 8-bit scale. The synthesis does not reproduce given pixels, so the
    // hole is held to the average colour of its surroundings, within 40 levels per channel.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(holeSum[c] / double(holeCount), ringSum[c] / double(ringCount), 40.0) << c;
}

TEST_F(PatchMatchRender, MaterialFillOfFourChannelsSharesOneField)
{
    const CrucSurfaceSPtr baseColor = PatchMatchTest::photo("astronaut.png", 512, 512, builtInUsage("baseColor"));
    const CrucSurfaceSPtr bricks = PatchMatchTest::photo("brick.png", 512, 512, builtInUsage("height"));
    ASSERT_NE(baseColor, nullptr);
    ASSERT_NE(bricks, nullptr);
    const Velmora::KIR::Rect hole{300, 330, 380, 410};
    paint(baseColor, hole, 255, 0, 255);
    // Height, roughness and normals all come from the same brick picture, and roughness is the
    // exact inverse of height. Any pixel filled from a different place in the two would break
    // their sum of 65535.
    const CrucSurfaceSPtr height = heightOf(bricks, false, "height");
    const CrucSurfaceSPtr roughness = heightOf(bricks, true, "roughness");
    const CrucSurfaceSPtr normal = normalsOf(bricks);
    // Taken before the render so that the test can check afterwards that the field file is gone.
    const QString field = PatchMatchFilter::fieldFilePath();

    Tev::RenderableBase::RenderParameters parameters;
    parameters.tweaks.insert(0, QVariant::fromValue(baseColor));
    parameters.tweaks.insert(1, QVariant::fromValue(normal));
    parameters.tweaks.insert(2, QVariant::fromValue(roughness));
    parameters.tweaks.insert(4, QVariant::fromValue(height));
    // The stand-ins a stack gives the channels no layer below makes: left
    // out of the fill without a warning at every stroke of the mask.
    for (const auto& [uid, name] : {std::pair{5u, "ambientOcclusion"}, {6u, "opacity"}, {7u, "specularLevel"}})
        parameters.tweaks.insert(uid, QVariant::fromValue(PatchMatchTest::converted(
                                          PatchMatchTest::maskSurface(1, 1, {}), Tev::Surfaces::PF_RGBA8,
                                          builtInUsage(name))));
    parameters.tweaks.insert(PatchMatchFilter::TgtMaskUid,
                             QVariant::fromValue(Tev::SimpleAssets::VersionedImage(
                                 PatchMatchTest::maskSurface(512, 512, hole), 1)));
    // Opened after the inputs are built, so the lines checked below come from the render.
    Tev::Test::LogCapture log(Tev::Filters::filtersLogger());
    const QFuture<Results> future = render(QStringLiteral("Material Lumarest"), parameters);
    ASSERT_TRUE(FiltersTest::waitFor(future, 300000));
    ASSERT_FALSE(future.isCanceled());
    const Results results = future.result();
    ASSERT_EQ(results.size(), 4u);
    for (uint32_t uid : {1000u, 1001u, 1002u, 1004u}) {
        ASSERT_EQ(results.count(uid), 1u) << uid;
        EXPECT_EQ(results.at(uid)->getFormat(), int(Tev::Surfaces::PF_RGBA16));
        EXPECT_EQ(results.at(uid)->getWidth(), 512);
        ASSERT_TRUE(results.at(uid)->isCPU());
    }
    EXPECT_EQ(results.at(1002)->getUsage().resolvedName(), QStringLiteral("roughness"));
    // The channels share their field through this file while the fill runs; it must not outlive
    // the render.
    EXPECT_FALSE(QFile::exists(field));
    // Severity 0 is the info level, so this refuses warnings and errors.
    for (const auto& line : log.lines())
        EXPECT_LT(line.severity, 1) << line.message;

    // One field for every channel: roughness stays 1 − height in the hole,
    // and the hole no longer shows the painted colour.
    std::size_t broken = 0, magenta = 0, changed = 0;
    for (uint32_t y = uint32_t(hole.y0); y < uint32_t(hole.y1); ++y)
        for (uint32_t x = uint32_t(hole.x0); x < uint32_t(hole.x1); ++x) {
            // The results have four 16-bit channels; for the grey inputs the first one carries the
            // value.
            const int h = pixel16(results.at(1004), x, y)[0];
            const int r = pixel16(results.at(1002), x, y)[0];
            // One step of slack for rounding: with a height of 25700 the roughness may be 39834 to
            // 39836.
            broken += std::abs(h + r - 65535) > 1 ? 1 : 0;
            // The source height has a single channel, so it is indexed by x alone, unlike the
            // four-channel results.
            changed += h != reinterpret_cast<const uint16_t*>(height->getCPUSurface().row(y))[x] ? 1 : 0;
            const uint16_t* colour = pixel16(results.at(1000), x, y);
            magenta += colour[0] > 200 * 257 && colour[1] < 60 * 257 && colour[2] > 200 * 257 ? 1 : 0;
        }
    EXPECT_EQ(broken, 0u);
    EXPECT_EQ(magenta, 0u);
    // A fill that returned its inputs untouched would pass the sum check, since the sources
    // already add up. At least a quarter of the 6400 hole pixels, more than 1600, must therefore
    // have changed.
    EXPECT_GT(changed, 80u * 80u / 4);
}

// Until a mask is painted, both fills give their inputs back unchanged and
// say nothing above the info level: no mask at all (the parameter's default),
// a small default image, a blank mask of the image's size, an opaque black
// one, the blank mask of a saved stack as its reopening reads it; a mask
// another layer painted before does not count.
TEST_F(PatchMatchRender, WithoutAPaintedMaskTheInputsPassThroughUnchanged)
{
    const CrucSurfaceSPtr bricks = PatchMatchTest::photo("brick.png", 256, 256, builtInUsage("height"));
    ASSERT_NE(bricks, nullptr);
    // Keyed by input uid, so the same number plus 1000 finds the matching output below. Uid 3 is
    // not used.
    const std::map<uint32_t, CrucSurfaceSPtr> material{
        {0, PatchMatchTest::photo("astronaut.png", 256, 256, builtInUsage("baseColor"))},
        {1, normalsOf(bricks)},
        {2, heightOf(bricks, true, "roughness")},
        {4, heightOf(bricks, false, "height")}};
    const std::map<uint32_t, CrucSurfaceSPtr> image{
        {0, PatchMatchTest::photo("retina.jpg", 256, 256, builtInUsage("scan1"))}};
    const QTemporaryDir folder;
    // Read once and shared by both modes. The temporary folder is removed when the test ends, so
    // it is declared here and stays until the last render.
    const CrucSurfaceSPtr reopened = reopenedBlankMask(library, folder);
    ASSERT_NE(reopened, nullptr);
    const struct {
        const char* name;
        CrucSurfaceSPtr mask;
    } masks[] = {{"no mask", nullptr},
                 {"default image", PatchMatchTest::maskSurface(20, 20, {})},
                 {"blank mask", PatchMatchTest::maskSurface(256, 256, {})},
                 // Opaque black: bytes that are not zero, no pixel painted.
                 {"opaque black mask", PatchMatchTest::converted(PatchMatchTest::maskSurface(256, 256, {}),
                                                                 Tev::Surfaces::PF_RGBA8, Tev::RenderableBase::Usage())},
                 {"saved stack's blank mask, reopened", reopened}};
    // Both filters go through the same sequence: first a render with a painted mask, then one for
    // each of the unpainted masks.
    for (const bool materialMode : {true, false}) {
        const auto& inputs = materialMode ? material : image;
        const QString name = materialMode ? QStringLiteral("Material Lumarest") : QStringLiteral("Image Lumarest");
        {
            // Another layer's painted mask first: one filter object serves
            // every layer of its name, and must not fill with it later.
            Tev::RenderableBase::RenderParameters painted;
            for (const auto& [uid, surface] : inputs)
                painted.tweaks.insert(uid, QVariant::fromValue(surface));
            painted.tweaks.insert(PatchMatchFilter::TgtMaskUid,
                                  QVariant::fromValue(Tev::SimpleAssets::VersionedImage(
                                      PatchMatchTest::maskSurface(256, 256, {100, 100, 140, 140}), 1)));
            // This render has to succeed with one output per input, otherwise it would leave no
            // painted mask behind and the renders after it would prove nothing. Its pixels are not
            // examined.
            const QFuture<Results> filled = render(name, painted);
            ASSERT_TRUE(FiltersTest::waitFor(filled, 120000));
            ASSERT_FALSE(filled.isCanceled());
            ASSERT_EQ(filled.result().size(), inputs.size());
        }
        for (const auto& m : masks) {
            SCOPED_TRACE(std::string(materialMode ? "material, " : "image, ") + m.name);
            Tev::RenderableBase::RenderParameters parameters;
            for (const auto& [uid, surface] : inputs)
                parameters.tweaks.insert(uid, QVariant::fromValue(surface));
            // A null entry leaves the mask tweak out altogether, which makes the filter fall back
            // on the default of the parameter.
            if (m.mask)
                parameters.tweaks.insert(PatchMatchFilter::TgtMaskUid,
                                         QVariant::fromValue(Tev::SimpleAssets::VersionedImage(m.mask, 1)));
            // Started after the painted render, which may log as it likes; the lines below belong
            // to the render that should pass through.
            Tev::Test::LogCapture log(Tev::Filters::filtersLogger());
            const QFuture<Results> future = render(name, parameters);
            ASSERT_TRUE(FiltersTest::waitFor(future, 60000));
            ASSERT_FALSE(future.isCanceled());
            const Results results = future.result();
            ASSERT_EQ(results.size(), inputs.size());
            for (const auto& [uid, surface] : inputs) {
                ASSERT_EQ(results.count(1000 + uid), 1u) << uid;
                const CrucSurfaceSPtr& out = results.at(1000 + uid);
                ASSERT_TRUE(out && out->isCPU()) << uid;
                // Passing through covers the usage as well: an output must still say which channel
                // it is.
                EXPECT_EQ(out->getUsage().resolvedName(), surface->getUsage().resolvedName());
                // The evaluation hands the filter its inputs in its own format:
                // the pixels are compared in the output's.
                const Tev::Surfaces::Surface& b = out->getCPUSurface();
                Tev::Surfaces::Surface a;
                // Converting the source to the output's format makes the rows comparable byte by
                // byte. Comparing the raw surfaces would report a difference for an 8-bit input
                // even with unchanged values.
                surface->getCPUSurface().convertTo(a, b.pixelFormat(), 0);
                ASSERT_EQ(a.width(), b.width());
                ASSERT_EQ(a.height(), b.height());
                std::size_t differing = 0;
                // Counts rows, not pixels. The size checks above are fatal because memcmp would
                // otherwise read past the shorter surface.
                for (uint32_t y = 0; y < a.height(); ++y)
                    differing += std::memcmp(a.row(y), b.row(y), a.rowBytes()) != 0 ? 1 : 0;
                EXPECT_EQ(differing, 0u) << "rows changed in " << uid;
            }
            for (const auto& line : log.lines())
                EXPECT_LT(line.severity, 1) << line.message;
            // With nothing to fill no field may be left on disk, in material mode either.
            EXPECT_FALSE(QFile::exists(PatchMatchFilter::fieldFilePath()));
        }
    }
}

// Compute runs in the background here, so its exception has no caller to reach. The render must
// still finish, and as canceled rather than with a result.
TEST_F(PatchMatchRender, AnErrorLeavingComputeEndsTheRenderCanceled)
{
    const CrucSurfaceSPtr input = PatchMatchTest::photo("astronaut.png", 1024, 1024, builtInUsage("scan1"));
    ASSERT_NE(input, nullptr);
    // A mask twice as high keeps its size; its hole below the image puts the
    // search rectangle outside the image.
    Tev::RenderableBase::RenderParameters parameters;
    // The image is 1024 rows high and the hole covers rows 1500 to 1599 of the mask, so no part of
    // it lies over the image.
    parameters.tweaks.insert(0, QVariant::fromValue(input));
    parameters.tweaks.insert(PatchMatchFilter::TgtMaskUid,
                             QVariant::fromValue(Tev::SimpleAssets::VersionedImage(
                                 PatchMatchTest::maskSurface(1024, 2048, {400, 1500, 500, 1600}), 1)));
    const QFuture<Results> future = render(QStringLiteral("Image Lumarest"), parameters);
    ASSERT_TRUE(FiltersTest::waitFor(future, 120000));
    EXPECT_TRUE(future.isCanceled());
}

TEST_F(PatchMatchCompute, FailuresBeforeAnySynthesisWithTheirLogLines)
{
    // The mask is painted and of the image's size, so the failures below come from the inputs and
    // not from the mask.
    const CrucSurfaceSPtr goodMask = PatchMatchTest::maskSurface(256, 256, {100, 100, 140, 140});
    struct Line {
        int severity;
        const char* tag;
        const char* message;
    };
    const char* const pm = "PatchMatch Filter";
    const char* const utils = "PatchMatchUtils";
    struct Case {
        const char* name;
        bool material;
        Results inputs;
        CrucSurfaceSPtr mask;
        std::vector<Line> lines; // after "Launching new PatchMatch computation."; none at all for empty inputs
    };
    // In the second case two channels are given, and the normal is not among those the message
    // lists, so the reference falls short of three. In the third a height is given to the image
    // fill, which does not accept that usage. The lines must appear in this order.
    const Case cases[] = {
        {"empty inputs", false, {}, goodMask, {}},
        {"reference channel of two kinds",
         true,
         {{0, PatchMatchTest::photo("astronaut.png", 256, 256, builtInUsage("baseColor"))},
          {1, PatchMatchTest::photo("astronaut.png", 256, 256, builtInUsage("normal"))}},
         goodMask,
         {{2, utils,
           "Material PatchMatch needs at last 3 of the following: Base Color, Height, Roughness and Ambient Occlusion "
           "channel."},
          {2, pm, "Cannot generate Reference channel."},
          {2, pm, "No valid textures given to the patchmatch"}}},
        {"no image channel", false, {{0, PatchMatchTest::photo("astronaut.png", 256, 256, builtInUsage("height"))}},
         goodMask, {{2, pm, "No valid textures given to the patchmatch"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new filter for each case, so that no parameter or mask carries over from the one
        // before.
        PatchMatchFilter filter(c.material);
        filter.setParameters({{PatchMatchFilter::TgtMaskUid,
                               QVariant::fromValue(Tev::SimpleAssets::VersionedImage(c.mask, 1))}});
        Tev::Test::LogCapture log(Tev::Filters::filtersLogger());
        EXPECT_TRUE(filter.compute(c.inputs).empty());
        // Empty inputs return before the launch line, so the log must stay completely empty.
        if (c.inputs.empty()) {
            EXPECT_TRUE(log.lines().empty());
            continue;
        }
        // One more than the listed lines, for the launch message that comes first. Fatal, because
        // the loop below indexes by the listed count.
        ASSERT_EQ(log.lines().size(), c.lines.size() + 1);
        EXPECT_EQ(log.lines()[0].message, "Launching new PatchMatch computation.");
        EXPECT_EQ(log.lines()[0].severity, 0);
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(log.lines()[i + 1].severity, c.lines[i].severity) << i;
            EXPECT_EQ(log.lines()[i + 1].tag, c.lines[i].tag) << i;
            EXPECT_EQ(log.lines()[i + 1].message, c.lines[i].message) << i;
        }
    }
}

// A fill with nothing to fill gives its inputs back unchanged, says why in
// one info line and nothing above the info level: the blank mask of a saved
// stack, read back, above the stand-ins a fill is fed when no layer below
// makes the channels it reads (a photograph given as another scan, a stack
// of the fill alone); a painted mask, whose computation is announced first,
// above those stand-ins or above an image too small to be filled.
TEST_F(PatchMatchCompute, WithNothingToFillTheInputsPassThroughSayingWhy)
{
    SimpleAssetsTest::ImageLibrary library;
    const QTemporaryDir folder;
    const CrucSurfaceSPtr reopened = reopenedBlankMask(library, folder);
    ASSERT_NE(reopened, nullptr);
    // The painted box is 300 x 300, so an unpainted mask cannot be the reason for passing through;
    // in those cases it must be the size of the inputs.
    const CrucSurfaceSPtr painted = PatchMatchTest::maskSurface(1024, 1024, {100, 100, 400, 400});
    // The picture is cropped to the size asked for, so the small images hold real photograph
    // pixels under a usage the image fill accepts.
    const auto scan = [](uint32_t w, uint32_t h) {
        return PatchMatchTest::photo("astronaut.png", w, h, builtInUsage("scan1"));
    };
    const std::string unpainted = "No mask is painted yet: the input passes through unchanged.";
    const std::string tooSmall = "No input is larger than 32 x 32 pixels (no layer below makes the channels the fill "
                                 "reads): the input passes through unchanged.";
    const struct {
        const char* name;
        bool material;
        Results inputs; // the filter's stand-ins when empty
        CrucSurfaceSPtr mask;
        // A reference to one of the two strings above, which outlive the table.
        const std::string& line;
    } cases[] = {
        {"image, reopened blank mask over the stand-ins", false, {}, reopened, unpainted},
        {"material, reopened blank mask over the stand-ins", true, {}, reopened, unpainted},
        {"image, painted mask over the stand-ins", false, {}, painted, tooSmall},
        {"material, painted mask over the stand-ins", true, {}, painted, tooSmall},
        {"image, painted mask over an image of 30 x 20", false, {{0, scan(30, 20)}}, painted, tooSmall},
        // Wide but too low to be filled.
        {"image, painted mask over an image of 1000 x 16", false, {{0, scan(1000, 16)}}, painted, tooSmall},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PatchMatchFilter filter(c.material);
        filter.setParameters(
            {{PatchMatchFilter::TgtMaskUid, QVariant::fromValue(Tev::SimpleAssets::VersionedImage(c.mask, 1))}});
        const Results inputs = c.inputs.empty() ? standInsOf(filter) : c.inputs;
        // The material fill describes eight inputs and the image fill one. A change in the
        // descriptions shows up here instead of silently shrinking the test.
        ASSERT_EQ(inputs.size(), c.inputs.empty() ? (c.material ? 8u : 1u) : c.inputs.size());
        Tev::Test::LogCapture log(Tev::Filters::filtersLogger());
        const Results results = filter.compute(inputs);
        ASSERT_EQ(results.size(), inputs.size());
        for (const auto& [uid, surface] : inputs) {
            ASSERT_EQ(results.count(1000 + uid), 1u) << uid;
            // Compares pointers: called directly, compute must hand back the same surface and not
            // a copy with equal pixels.
            EXPECT_EQ(results.at(1000 + uid), surface) << uid;
        }
        // The filter looks at the mask first. Without paint it stops before announcing a
        // computation; with paint it logs the launch and then finds the inputs too small.
        const std::vector<std::string> expected =
            c.mask == painted ? std::vector<std::string>{"Launching new PatchMatch computation.", c.line}
                              : std::vector<std::string>{c.line};
        EXPECT_EQ(log.messages(), expected);
        for (const auto& line : log.lines())
            EXPECT_EQ(line.severity, 0) << line.message;
    }
}

TEST_F(PatchMatchCompute, ACapitalisedScanIsSelectedButReturnsNothing)
{
    PatchMatchFilter filter(false);
    filter.setParameters({{PatchMatchFilter::TgtMaskUid,
                           QVariant::fromValue(Tev::SimpleAssets::VersionedImage(
                               PatchMatchTest::maskSurface(128, 128, {50, 50, 70, 70}), 1))}});
    // A custom usage whose name differs from the built-in scan1 in its capitals.
    const Tev::RenderableBase::Usage capitals(QStringLiteral("SCAN1"), QStringLiteral("Scan 1"),
                                              Tev::RenderableBase::Usage::Custom);
    Tev::Test::LogCapture log(Tev::Filters::filtersLogger());
    EXPECT_TRUE(filter.compute({{0, PatchMatchTest::photo("astronaut.png", 128, 128, capitals)}}).empty());
    // Warnings are allowed here, errors are not: the run counts as completed although it returns
    // nothing.
    for (const auto& line : log.lines())
        EXPECT_LT(line.severity, 2) << line.message;
    ASSERT_FALSE(log.lines().empty());
    // Searching backwards from position 0 can match at the start alone, so this tests for a
    // prefix. The measured time after it varies from run to run.
    EXPECT_EQ(log.lines().back().message.rfind("PatchMatch Filter Execution Time : ", 0), 0u);
}

TEST_F(PatchMatchCompute, ErrorsThatLeaveCompute)
{
    // A valid image and mask, shared by the blocks below, so that each block has one thing wrong
    // with it.
    const Results image{{0, PatchMatchTest::photo("astronaut.png", 256, 256, builtInUsage("scan1"))}};
    const QVariant mask = QVariant::fromValue(
        Tev::SimpleAssets::VersionedImage(PatchMatchTest::maskSurface(256, 256, {100, 100, 140, 140}), 1));
    {
        PatchMatchFilter filter(false);
        // The value 9 for parameter 12 is accepted when it is set and raises the error in compute:
        // setParameters stands outside the EXPECT_THROW.
        filter.setParameters({{PatchMatchFilter::TgtMaskUid, mask}, {12, 9}});
        EXPECT_THROW(filter.compute(image), std::out_of_range);
    }
    {
        PatchMatchFilter filter(false);
        // The mask is 512 rows high over an image of 256, and its hole covers rows 400 to 439,
        // entirely below the image.
        filter.setParameters({{PatchMatchFilter::TgtMaskUid,
                               QVariant::fromValue(Tev::SimpleAssets::VersionedImage(
                                   PatchMatchTest::maskSurface(256, 512, {100, 400, 140, 440}), 1))}});
        EXPECT_THROW(filter.compute(image), Velmora::KIR::SubViewResetError);
    }
    {
        // A folder where the field file goes: it cannot be opened.
        const QString field = PatchMatchFilter::fieldFilePath();
        ASSERT_TRUE(QDir().mkpath(field));
        // Base colour, height and roughness are the three channels the reference needs at least,
        // so the fill gets as far as the field file.
        const Results material{
            {0, PatchMatchTest::photo("astronaut.png", 256, 256, builtInUsage("baseColor"))},
            {4, PatchMatchTest::photo("brick.png", 256, 256, builtInUsage("height"))},
            {2, PatchMatchTest::photo("coffee.png", 256, 256, builtInUsage("roughness"))}};
        PatchMatchFilter filter(true);
        filter.setParameters({{PatchMatchFilter::TgtMaskUid, mask}});
        try {
            filter.compute(material);
            // Reached when compute returns normally; without it the test would pass with no
            // exception thrown.
            ADD_FAILURE() << "the field file opened";
        } catch (const Velmora::PM::Exception& error) {
            // The text carries the path in the file system's encoding, so the expected message is
            // built with encodeName. An exception of another type is not caught here and fails the
            // test.
            EXPECT_EQ(std::string(error.text()),
                      "FileInputOutput: File " + QFile::encodeName(field).toStdString() + " does not exist\n");
        }
        // The folder has to go, since a later material fill would again fail to open its field,
        // and the checks that the file is gone would find it.
        EXPECT_TRUE(QDir(field).removeRecursively());
    }
}

TEST_F(PatchMatchCompute, AFailedSynthesisIsLoggedAndReturnsNothing)
{
    // Points to the options of the library itself, not a copy, so a change here affects the fills
    // that follow until it is undone.
    std::map<std::string, std::string>& options = *PatchMatchFilter::libraryOptions();
    // So low a memory limit makes the allocator refuse the synthesis, which gives a failure in the
    // middle of the computation without any broken input.
    options["-memlimit"] = "1";
    PatchMatchFilter filter(false);
    filter.setParameters({{PatchMatchFilter::TgtMaskUid,
                           QVariant::fromValue(Tev::SimpleAssets::VersionedImage(
                               PatchMatchTest::maskSurface(256, 256, {100, 100, 140, 140}), 1))}});
    Tev::Test::LogCapture log(Tev::Filters::filtersLogger());
    const Results results =
        filter.compute({{0, PatchMatchTest::photo("astronaut.png", 256, 256, builtInUsage("scan1"))}});
    // Undone directly after the call, before the fatal checks: one of those leaving early would
    // keep the limit for later tests.
    options.erase("-memlimit");
    EXPECT_TRUE(results.empty());
    ASSERT_FALSE(log.lines().empty());
    // Unlike the errors of the previous test, this one stays inside compute: it is turned into an
    // error line at the end of the log and an empty result.
    EXPECT_EQ(log.lines().back().severity, 2);
    EXPECT_EQ(log.lines().back().tag, "PatchMatch Filter");
    EXPECT_EQ(log.lines().back().message, "PatchMatch Exception: LimitedByteAllocatorException");
    // The run that failed leaves the limit in place; later tests need none.
    PatchMatchFilter::libraryAllocator()->resetCounters();
}

TEST_F(PatchMatchRender, ASurfaceOnlyOnTheGpuIsRefused)
{
    const CrucSurfaceSPtr input = PatchMatchTest::photo("astronaut.png", 128, 128, builtInUsage("scan1"));
    ASSERT_NE(input, nullptr);
    // The upload must have finished before the CPU copy is released, otherwise the surface could
    // lose its pixels before they reach the GPU. This test uses the render fixture although it
    // renders nothing, because the upload needs its environment.
    ASSERT_TRUE(FiltersTest::waitFor(Tev::RenderableBase::SurfaceFactory::uploadSurfacesToGPU({input})));
    input->releaseCPU();
    // Confirms the precondition: a surface still on the CPU would be usable and the refusal below
    // would not be tested.
    ASSERT_FALSE(input->isCPU());
    Tev::Test::LogCapture log(Tev::Filters::filtersLogger());
    EXPECT_FALSE(Tev::Filters::PatchMatchUtils::isUsableSurface(input));
    ASSERT_EQ(log.lines().size(), 1u);
    // Severity 1 lies between the info lines and the errors: the surface is refused with a
    // warning, and its usage name in the message tells which input it was.
    EXPECT_EQ(log.lines()[0].severity, 1);
    EXPECT_EQ(log.lines()[0].message, "Given surface (scan1) is not on CPU.");
}

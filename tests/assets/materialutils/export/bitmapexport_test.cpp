// The image export of a material: file names, sizes as powers of two, the
// grayscale flag, progress over the download and the writes, a cancel between
// two images, and whole exports of a material through the batch renderer.
#include "../MaterialUtilsTestSupport.h"

#include "assets/materialutils/export/BitmapExport.h"

#include "image/codecs/freeimage/PixelBlockCache.h"

#include "renderablebase/CrucSurfaceService.h"
#include "renderablebase/SurfaceFactory.h"
#include "renderablebase/Usage.h"

#include "image/core/SurfaceDescription.h"

#include "support/HangBound.h"
#include "support/OtherUser.h"
#include "support/QtGlContext.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Tev::MaterialUtils;
using Tev::RenderableBase::CrucSurface;
using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::RenderableBase::Usage;

Usage usageOf(const char* identifier, uint8_t kind)
{
    return Usage(identifier, "", identifier, kind);
}

// Makes a CPU surface with predictable pixels. Plain ones hold x + y modulo 256, x counting bytes,
// so a 64 x 64 grayscale surface runs from 0 to 126 at its far corner without wrapping. Noise
// fills 16-bit RGBA with bytes from a fixed seed, the same on each run and hard to compress.
// Grayscale wins over noise in the choice of the format.
CrucSurfaceSPtr cpuSurface(int width, int height, const Usage& usage, bool grayscale, bool noise = false)
{
    Tev::Surfaces::Surface pixels;
    const uint32_t format = grayscale ? Tev::Surfaces::PF_LUM8 : (noise ? Tev::Surfaces::PF_RGBA16 : Tev::Surfaces::PF_RGBA8);
    pixels.allocate(Tev::Surfaces::SurfaceDescription(uint32_t(width), uint32_t(height), format));
    std::mt19937 random(7);
    // Bytes per pixel follow the format chosen above: 1 for PF_LUM8, 8 for PF_RGBA16, 4 for
    // PF_RGBA8. The two choices have to change together, or the loop would run past the row or
    // leave part of it unset.
    const size_t rowBytes = size_t(width) * (grayscale ? 1 : noise ? 8 : 4);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = pixels.row(uint32_t(y));
        for (size_t x = 0; x < rowBytes; ++x)
            row[x] = noise ? uint8_t(random()) : uint8_t(x + size_t(y));
    }
    return std::make_shared<CrucSurface>(std::move(pixels), usage, 0, grayscale);
}

Tev::Async::FutureControllerSPtr<BitmapExportResults> newController()
{
    return Tev::Async::createFutureController<BitmapExportResults>(QStringLiteral("test"));
}

TEST(BitmapExportNames, FileNamesAndPowersOfTwo)
{
    const Usage baseColor = usageOf("baseColor", Usage::BaseColor);
    struct NameCase {
        QString folder, name, extension, expected;
    };
    // A slash in the name or extension becomes x and leading dots of the name become underscores,
    // so "../../x" turns into "__x..xx" and the file stays in its folder. The case with %1 and %2
    // would fail if the path were put together by chained QString::arg calls, which replace such
    // marks.
    for (const NameCase& c : {NameCase{"/F", "oak", "png", "/F/oak_baseColor.png"},
                              NameCase{"/F", "", "png", "/F/baseColor.png"},
                              NameCase{"/out/%1 dir", "a%2", "tga", "/out/%1 dir/a%2_baseColor.tga"},
                              NameCase{"/F", "../../x", "png", "/F/__x..xx_baseColor.png"},
                              NameCase{"/F", "a/b", "png/../../y", "/F/axb_baseColor.pngx..x..xy"}}) {
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(exportedFilePath(baseColor, c.folder, c.name, c.extension), c.expected);
    }
    // Rounds up to the next exponent: 512 is too small for 513, which gives 10, and 1025 just
    // passes 1024 and gives 11. Size 0, which has no logarithm, is expected to give 0.
    for (const auto& [size, exponent] : {std::pair{0, 0}, {1, 0}, {2, 1}, {3, 2}, {513, 10}, {1000, 10}, {1024, 10},
                                         {1025, 11}}) {
        EXPECT_EQ(log2Ceil(size), exponent) << size;
    }
}

using BitmapExport = MaterialUtilsTest::LibraryFixture;

TEST_F(BitmapExport, WritesEveryDownloadedSurfaceWithItsSizeFlagAndProgress)
{
    QTemporaryDir folder;
    struct SurfaceCase {
        Usage usage;
        int width, height;
        bool grayscale;
        QSize log2Size;
    };
    // The last column is the rounded-up exponent of each side: 1000 x 513 gives 10 and 10, 1025 x
    // 1 gives 11 and 0. The files themselves keep their true sizes, as the check on the image read
    // back shows.
    const std::vector<SurfaceCase> cases = {
        {usageOf("baseColor", Usage::BaseColor), 1024, 1024, false, {10, 10}},
        {usageOf("height", Usage::Height), 1000, 513, true, {10, 10}},
        {usageOf("scattering0", Usage::Scattering0), 1025, 1, false, {11, 0}},
    };
    Tev::RenderableBase::Results selected;
    for (size_t index = 0; index < cases.size(); ++index)
        selected.emplace(uint32_t(index), cpuSurface(cases[index].width, cases[index].height, cases[index].usage,
                                                     cases[index].grayscale));

    const auto controller = newController();
    QFuture<ChannelSurfaces> downloaded = downloadChannelSurfaces(selected, controller);
    EXPECT_EQ(controller->progressMinimum(), 0);
    // One step for the download and one for each of the three images make 4. The download step
    // already counts when the call returns, before the future is waited for.
    EXPECT_EQ(controller->progressMaximum(), 4);
    EXPECT_EQ(controller->progressValue(), 1);
    ASSERT_TRUE(Tev::Test::waitUntil([&downloaded] { return downloaded.isFinished(); }));
    const ChannelSurfaces surfaces = downloaded.result();
    ASSERT_EQ(surfaces.size(), 3u);

    BitmapExportResults results;
    Tev::Async::AsyncController state;
    writeChannelImages(surfaces, folder.path(), QStringLiteral("oak"), QStringLiteral("png"), results, controller, state);
    EXPECT_EQ(controller->progressValue(), 4);
    ASSERT_EQ(results.bitmaps.size(), 3);
    for (int index = 0; index < 3; ++index) {
        const ExportedBitmap& bitmap = results.bitmaps[index];
        // Bitmaps are matched by channel name and not by position, because the results container
        // they were selected from promises no order.
        const auto found = std::find_if(cases.begin(), cases.end(), [&bitmap](const SurfaceCase& c) {
            return c.usage.resolvedName() == bitmap.channel;
        });
        ASSERT_NE(found, cases.end()) << bitmap.channel.toStdString();
        SCOPED_TRACE(bitmap.channel.toStdString());
        EXPECT_EQ(bitmap.filePath, QDir(folder.path()).filePath("oak_" + found->usage.resolvedName() + ".png"));
        EXPECT_EQ(bitmap.usageName, found->usage.resolvedName());
        EXPECT_EQ(bitmap.isGrayscale, found->grayscale ? 1 : 0);
        EXPECT_EQ(bitmap.log2Size, found->log2Size);
        const QImage written(bitmap.filePath);
        EXPECT_EQ(written.size(), QSize(found->width, found->height));
        EXPECT_EQ(written.isGrayscale(), found->grayscale);
    }
}

// An export at 4096 converts each channel in a block the size of its image;
// the last one released would otherwise stay for the next conversion of its
// size, which may never come.
TEST_F(BitmapExport, NoConversionBlockOutlivesTheWrittenImages)
{
    QTemporaryDir folder;
    const ChannelSurfaces surfaces = {cpuSurface(2048, 2048, usageOf("baseColor", Usage::BaseColor), false)};
    BitmapExportResults results;
    Tev::Async::AsyncController state;
    writeChannelImages(surfaces, folder.path(), QStringLiteral("oak"), QStringLiteral("tif"), results, newController(),
                       state);
    ASSERT_EQ(results.bitmaps.size(), 1);
    // The question goes to the class and not to an object, so it is about the cache as a whole and
    // not just this export. At 4 bytes a pixel a 2048 x 2048 image takes 16 MiB, large enough to
    // matter if it stayed.
    EXPECT_EQ(Tev::Image::Plugins::PixelBlockCache::keptBytes(), 0u);
}

// A channel no layer makes comes from the render at a small fixed size (its
// default value); every file of one export still has the export's size.
// The surfaces of a render live on in the layers that made them: the export
// reads a texture into pixels of its own and leaves the rendered surface as
// it was, a CPU surface given as it is.
TEST_F(BitmapExport, ATextureIsReadIntoPixelsOfTheExportsOwn)
{
    // Declared before the GL context and the surfaces, so it outlives them: locals are destroyed
    // in reverse order.
    Tev::RenderableBase::CrucSurfaceService surfaceService;
    Tev::Test::QtGlContext glContext;
    ASSERT_EQ(glContext.error(), "");
    std::vector<uint8_t> rgba(4 * 3 * 4);
    // The 48 bytes run from 1 to 47 * 5 + 1 = 236 with no two alike, so swapped channels, pixels
    // or rows show up in the comparison below.
    for (size_t index = 0; index < rgba.size(); ++index)
        rgba[index] = uint8_t(index * 5 + 1);
    const CrucSurfaceSPtr texture = Tev::RenderableBase::SurfaceFactory::createTextureFromPixels(
        4, 3, rgba.data(), usageOf("baseColor", Usage::BaseColor));
    ASSERT_NE(texture, nullptr);
    const CrucSurfaceSPtr pixels = cpuSurface(4, 3, usageOf("height", Usage::Height), true);
    Tev::RenderableBase::Results selected;
    selected.emplace(0u, texture);
    selected.emplace(1u, pixels);

    QFuture<ChannelSurfaces> downloaded = downloadChannelSurfaces(selected, newController());
    // The poll does the service's work itself: on each pass it makes the context current, then
    // synchronizes, then renders. Nothing else in this test drives the service, and reading a
    // texture back needs a current context.
    ASSERT_TRUE(Tev::Test::waitUntil([&] {
        glContext.makeCurrent();
        surfaceService.synchronize();
        surfaceService.render();
        return downloaded.isFinished();
    }));
    ASSERT_EQ(downloaded.resultCount(), 1);
    const ChannelSurfaces surfaces = downloaded.result();
    ASSERT_EQ(surfaces.size(), 2u);
    // The list follows the results' order, which is no particular one.
    const bool textureFirst = surfaces[1] == pixels;
    EXPECT_EQ(surfaces[textureFirst ? 1 : 0], pixels);
    const CrucSurfaceSPtr& read = surfaces[textureFirst ? 0 : 1];
    // A new surface has to hold the pixels read back. Storing them in the rendered one would keep
    // that memory for as long as a layer holds its surface.
    EXPECT_NE(read, texture);
    EXPECT_FALSE(texture->isCPU()) << "the rendered surface keeps the pixels read for the export";
    EXPECT_TRUE(texture->isGPU());
    ASSERT_TRUE(read->isCPU());
    EXPECT_EQ(read->getUsage().resolvedName(), QStringLiteral("baseColor"));
    const Tev::Surfaces::Surface& image = read->getCPUSurface();
    ASSERT_EQ(image.width(), 4u);
    ASSERT_EQ(image.height(), 3u);
    for (uint32_t y = 0; y < 3; ++y)
        EXPECT_EQ(std::vector<uint8_t>(image.row(y), image.row(y) + 16),
                  std::vector<uint8_t>(rgba.begin() + y * 16, rgba.begin() + y * 16 + 16)) << "row " << y;
}

TEST(BitmapExportSizes, ChannelsSmallerThanTheExportAreScaledUpAndUniformOnesStayExact)
{
    const Usage opacity = usageOf("opacity", Usage::Opacity);
    const Usage specular = usageOf("specularLevel", Usage::SpecularLevel);
    const Usage height = usageOf("height", Usage::Height);
    // Fills a 32 x 32 surface with one value. The grayscale flag is derived from the format, so it
    // cannot disagree with the pixels.
    const auto uniform = [](const Usage& usage, uint32_t format, float value) {
        Tev::Surfaces::Surface pixels;
        pixels.allocate(Tev::Surfaces::SurfaceDescription(32, 32, format));
        pixels.fill(value, value, value, 1.0f);
        return std::make_shared<CrucSurface>(std::move(pixels), usage, 0, format == Tev::Surfaces::PF_LUM8);
    };
    const CrucSurfaceSPtr large = cpuSurface(256, 256, usageOf("baseColor", Usage::BaseColor), false);
    const CrucSurfaceSPtr flatOpacity = uniform(opacity, Tev::Surfaces::PF_LUM8, 1.0f);
    const CrucSurfaceSPtr flatSpecular = uniform(specular, Tev::Surfaces::PF_RGBA16, 0.5f);
    const CrucSurfaceSPtr smallDetail = cpuSurface(64, 64, height, true);

    // The 8 is an exponent: 2^8 = 256, the size the first surface already has, so just the other
    // three need scaling.
    const ChannelSurfaces matched = matchExportSize({large, flatOpacity, flatSpecular, smallDetail}, 8);
    ASSERT_EQ(matched.size(), 4u);
    EXPECT_EQ(matched[0], large) << "a channel at the export's size is the render's own";
    for (const CrucSurfaceSPtr& surface : matched) {
        SCOPED_TRACE(surface->getUsage().resolvedName().toStdString());
        EXPECT_EQ(surface->getCPUSurface().width(), 256u);
        EXPECT_EQ(surface->getCPUSurface().height(), 256u);
    }
    // Indices 1 and 2 are the two flat channels. One is 8-bit gray, the other 16-bit RGBA, and
    // both must come back in the format they went in with.
    for (size_t index : {size_t(1), size_t(2)}) {
        const Tev::Surfaces::Surface& source = (index == 1 ? flatOpacity : flatSpecular)->getCPUSurface();
        const Tev::Surfaces::Surface& scaled = matched[index]->getCPUSurface();
        SCOPED_TRACE(matched[index]->getUsage().resolvedName().toStdString());
        EXPECT_EQ(matched[index]->getUsage().resolvedName(), (index == 1 ? opacity : specular).resolvedName());
        EXPECT_EQ(matched[index]->isGrayScale(), index == 1);
        EXPECT_EQ(scaled.pixelFormat(), source.pixelFormat());
        const size_t pixel = Tev::Surfaces::bytesPerPixel(source.pixelFormat());
        // Each scaled pixel is compared byte for byte with the first source pixel. A filter whose
        // weights add up to slightly less than one would shift the value and fail here, for
        // instance by turning a stored 255 into 254.
        bool exact = true;
        for (uint32_t y = 0; y < scaled.height(); ++y)
            for (uint32_t x = 0; x < scaled.width(); ++x)
                exact = exact && std::memcmp(scaled.row(y) + x * pixel, source.row(0), pixel) == 0;
        EXPECT_TRUE(exact) << "every pixel keeps the one value";
    }
    // The detail of a smaller channel is spread over the larger one: its
    // corners keep their own values.
    const Tev::Surfaces::Surface& detail = matched[3]->getCPUSurface();
    EXPECT_EQ(detail.row(0)[0], smallDetail->getCPUSurface().row(0)[0]);
    // The source corner holds 63 + 63 = 126. The tolerance of 2 leaves room for how the filter
    // treats the edge, while the opposite corner, which holds 0, is expected exactly.
    EXPECT_NEAR(detail.row(255)[255], smallDetail->getCPUSurface().row(63)[63], 2);

    // When every channel is smaller than the asked size, the largest is
    // enlarged to it on its longer side, keeping its aspect.
    struct SmallCase {
        QSize detail;
        uint32_t log2Res;
        QSize exported;
    };
    // The longer side gets 2^log2Res and the other follows in proportion: 96 x 40 at 7 gives 128
    // and 40 * 128 / 96 = 53.3, so 53. In 64 x 128 at 8 the height is the longer side, which gives
    // 128 x 256.
    for (const SmallCase& c : {SmallCase{{64, 64}, 9, {512, 512}}, SmallCase{{128, 64}, 9, {512, 256}},
                               SmallCase{{64, 128}, 8, {128, 256}}, SmallCase{{96, 40}, 7, {128, 53}}}) {
        SCOPED_TRACE(testing::Message() << c.detail.width() << " x " << c.detail.height() << " at 2^" << c.log2Res);
        // The flat 32 x 32 opacity is the smaller of the two, so it does not set the size; it is
        // stretched to the other's shape even when that is not square.
        const ChannelSurfaces allSmall =
            matchExportSize({flatOpacity, cpuSurface(c.detail.width(), c.detail.height(), height, true)}, c.log2Res);
        for (const CrucSurfaceSPtr& surface : allSmall) {
            EXPECT_EQ(surface->getCPUSurface().width(), uint32_t(c.exported.width()));
            EXPECT_EQ(surface->getCPUSurface().height(), uint32_t(c.exported.height()));
        }
    }
}

TEST_F(BitmapExport, ACancelKeepsTheImagesWrittenBeforeItAndRemovesOneWrittenAfter)
{
    QTemporaryDir folder;
    // The images are written side by side; the large one is still being
    // encoded when the cancel comes.
    const ChannelSurfaces surfaces = {cpuSurface(4, 4, usageOf("baseColor", Usage::BaseColor), false),
                                      cpuSurface(2048, 2048, usageOf("normal", Usage::Normal), false, true),
                                      cpuSurface(4, 4, usageOf("roughness", Usage::Roughness), true)};
    const auto controller = newController();
    // In a whole export downloadChannelSurfaces sets the range and takes the first step. It is
    // skipped here, so both are set by hand: 4 steps for three images, with the download counted
    // as done.
    controller->setProgressRange(0, 4);
    controller->setProgressValue(1);
    BitmapExportResults results;
    Tev::Async::AsyncController state;
    // Written by the worker thread and read after wait() has returned, so it needs no atomic.
    bool cancelled = false;
    // writeChannelImages blocks until the images are done or the cancel throws, so it runs on a
    // thread of its own while the test waits and cancels. The exception is caught inside that
    // thread, as one that leaves a thread function ends the program.
    QThread* writer = QThread::create([&] {
        try {
            writeChannelImages(surfaces, folder.path(), QStringLiteral("oak"), QStringLiteral("png"), results,
                               controller, state);
        } catch (const Tev::Async::AsyncOperationCanceledException&) {
            cancelled = true;
        }
    });
    const QDir dir(folder.path());
    const auto written = [&dir] {
        return QFileInfo::exists(dir.filePath(QStringLiteral("oak_baseColor.png")))
               && QFileInfo::exists(dir.filePath(QStringLiteral("oak_roughness.png")));
    };
    writer->start();
    ASSERT_TRUE(Tev::Test::waitUntil(written, 20000));
    // If the large image were already there, the cancel would come too late and the checks below
    // would mean nothing, so the test stops.
    ASSERT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("oak_normal.png"))));
    state.cancel();
    ASSERT_TRUE(writer->wait(60000));
    delete writer;
    EXPECT_TRUE(cancelled);
    // The two entries keep the order of the input with the cancelled one left out, although the
    // images are written side by side.
    ASSERT_EQ(results.bitmaps.size(), 2);
    EXPECT_EQ(results.bitmaps[0].channel, QStringLiteral("baseColor"));
    EXPECT_EQ(results.bitmaps[1].channel, QStringLiteral("roughness"));
    // QDir::Hidden brings in names that start with a dot, so a hidden staging file left by the
    // cancelled image would be seen.
    EXPECT_EQ(dir.entryList(QDir::Files | QDir::Hidden), (QStringList{"oak_baseColor.png", "oak_roughness.png"}));
    EXPECT_EQ(controller->progressValue(), 3);
}

TEST_F(BitmapExport, AFileThatCannotBeWrittenIsLoggedNotListedAndTheExportFails)
{
    QTemporaryDir folder;
    // A folder below a plain file can never be made, whoever runs the test.
    QFile blocker(QDir(folder.path()).filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const ChannelSurfaces surfaces = {cpuSurface(4, 4, usageOf("baseColor", Usage::BaseColor), false)};
    const auto controller = newController();
    controller->setProgressRange(0, 2);
    controller->setProgressValue(1);
    BitmapExportResults results;
    Tev::Async::AsyncController state;
    // The failure is reported through results and not thrown: the call returns, failedFiles is 1,
    // and the progress stays at 1 of 2 because a failed image takes no step.
    writeChannelImages(surfaces, QDir(folder.path()).filePath(QStringLiteral("file/below")), QStringLiteral("oak"),
                       QStringLiteral("png"), results, controller, state);
    EXPECT_TRUE(results.bitmaps.isEmpty());
    EXPECT_EQ(results.failedFiles, 1);
    EXPECT_EQ(controller->progressValue(), 1);
}

// A name near the longest a folder takes: the files whose final names fit
// are written, even though their staging names once did not.
TEST_F(BitmapExport, AnExportNameNearTheLongestWritesEveryFileWhoseNameFits)
{
    QTemporaryDir folder;
    // With 235 characters, "_baseColor.png" and "_roughness.png" bring the name to 249 and
    // "_normal.png" to 246, within the 255 bytes that common file systems allow, while
    // "_ambientOcclusion.png" adds 21 and reaches 256.
    const QString name(235, QLatin1Char('n'));
    const ChannelSurfaces surfaces = {cpuSurface(4, 4, usageOf("baseColor", Usage::BaseColor), false),
                                      cpuSurface(4, 4, usageOf("normal", Usage::Normal), false),
                                      cpuSurface(4, 4, usageOf("roughness", Usage::Roughness), true),
                                      cpuSurface(4, 4, usageOf("ambientOcclusion", Usage::AmbientOcclusion), true)};
    const auto controller = newController();
    controller->setProgressRange(0, 5);
    BitmapExportResults results;
    Tev::Async::AsyncController state;
    writeChannelImages(surfaces, folder.path(), name, QStringLiteral("png"), results, controller, state);
    QStringList written;
    for (const ExportedBitmap& bitmap : results.bitmaps) {
        written << bitmap.channel;
        EXPECT_EQ(QImage(bitmap.filePath).size(), QSize(4, 4)) << bitmap.channel.toStdString();
    }
    EXPECT_EQ(written, (QStringList{"baseColor", "normal", "roughness"}));
    // "_ambientOcclusion.png" takes the name past 255 bytes.
    ASSERT_EQ(results.failures.size(), 1);
    EXPECT_TRUE(results.failures[0].filePath.endsWith(QStringLiteral("_ambientOcclusion.png")));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST_F(BitmapExport, ChannelsAreKindNamesAndCustomUsagesKeepTheirOwnName)
{
    QTemporaryDir folder;
    // For a known kind the channel takes the kind's name, whatever the usage calls itself:
    // "myColor" comes out as "baseColor". For a custom one the second argument is used, so "dirt"
    // comes out as "dirtMask" and the two custom channels do not end up in the same file.
    const ChannelSurfaces surfaces = {cpuSurface(2, 2, Usage("myColor", "Base Tint", "Base Tint", Usage::BaseColor), false),
                                      cpuSurface(2, 2, Usage("dirt", "dirtMask", "Dirt", Usage::Custom), true),
                                      cpuSurface(2, 2, Usage("wear", "wearMask", "Wear", Usage::Custom), true)};
    BitmapExportResults results;
    Tev::Async::AsyncController state;
    writeChannelImages(surfaces, folder.path(), QString(), QStringLiteral("png"), results, newController(), state);
    ASSERT_EQ(results.bitmaps.size(), 3);
    QStringList channels;
    for (const ExportedBitmap& bitmap : results.bitmaps)
        channels << bitmap.channel + QLatin1Char('/') + bitmap.usageName;
    EXPECT_EQ(channels, (QStringList{"baseColor/baseColor", "dirtMask/dirtMask", "wearMask/wearMask"}));
}

// Exports of a material whose renders give one 8 x 8 surface per workflow channel.
TEST_F(BitmapExport, ExportsTheRequestedChannelsOfARender)
{
    MaterialUtilsTest::WorkflowMaterial* asset = material("oak");
    struct ExportCase {
        const char* title;
        Tev::RenderableBase::Usages channels;
        QStringList files;
        int maximum;
    };
    // The maximum is one step for the download plus one for each matching channel, so 3 and 1. A
    // request that matches nothing still counts as a success with no files. The first request
    // spells BaseColor its own way, and the file name is still expected with a small b.
    const std::vector<ExportCase> cases = {
        {"a channel asked in other case and one more",
         {Usage("BaseColor", "BaseColor", 35), usageOf("normal", Usage::Normal)},
         {"oak_baseColor.png", "oak_normal.png"},
         3},
        {"nothing that matches", {usageOf("panorama", Usage::Panorama)}, {}, 1},
    };
    for (const ExportCase& c : cases) {
        SCOPED_TRACE(c.title);
        QTemporaryDir folder;
        ExportParameters options;
        options.evaluationParams = parameters();
        options.channels = c.channels;
        const auto operation = exportBitmaps(asset->ownReference(), options, folder.path(), QStringLiteral("oak"));
        ASSERT_TRUE(Tev::Test::waitUntil([&operation] { return operation.future().isFinished(); }, 20000));
        ASSERT_FALSE(operation.future().isCanceled());
        const BitmapExportResults results = operation.future().result();
        EXPECT_TRUE(results.success);
        QStringList written;
        for (const ExportedBitmap& bitmap : results.bitmaps)
            written << QFileInfo(bitmap.filePath).fileName();
        // Sorted because the order of the results is not fixed, while the expected lists are
        // alphabetical.
        written.sort();
        EXPECT_EQ(written, c.files);
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), c.files);
        EXPECT_EQ(operation.future().progressMaximum(), c.maximum);
        EXPECT_EQ(operation.future().progressValue(), c.maximum);
    }
}

TEST_F(BitmapExport, ACancelledRenderWritesNothing)
{
    MaterialUtilsTest::WorkflowMaterial* asset = material("held", false);
    QTemporaryDir folder;
    ExportParameters options;
    options.evaluationParams = parameters();
    options.channels = {usageOf("baseColor", Usage::BaseColor)};
    const auto operation = exportBitmaps(asset->ownReference(), options, folder.path(), QStringLiteral("oak"));
    // Holding the render, waiting for it to start, cancelling and then releasing keep the order
    // fixed: the cancel falls during the render, before there is a surface to write.
    ASSERT_TRUE(Tev::Test::waitUntil([asset] { return asset->renders.load() == 1; }));
    operation.controller()->cancel();
    asset->release();
    ASSERT_TRUE(Tev::Test::waitUntil([&operation] { return operation.future().isFinished(); }, 20000));
    EXPECT_TRUE(operation.future().isCanceled());
    EXPECT_EQ(operation.future().resultCount(), 0);
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
}

using Tev::Test::entryAt;
using Tev::Test::Entry;
using Tev::Test::plantEmptyFile;

// Root exports, the user whose files are at stake; "nobody" shares the export
// folder and plants, at the names the export used to stage each channel
// under, links to a file of root's alone, a FIFO and empty files of its own
// with mode 0666, and at one channel's file name a FIFO. In a folder anybody
// may change nothing is written; in a sticky one every channel but the FIFO's
// is put in place as root's own, and the FIFO's channel fails, saying why.
TEST_F(BitmapExport, WhatAnotherUserPlantsInTheFolderIsNeverWrittenThrough)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root and a second user";
    // A fixed mask makes the modes of the files written below predictable; the former mask is put
    // back at the end.
    const mode_t previousMask = ::umask(022);
    QTemporaryDir base;
    const QDir dir(base.path());
    // QTemporaryDir makes its folder for the owner alone. The second user must be able to pass
    // through it to reach the folders inside.
    ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    ASSERT_TRUE(dir.mkdir(QStringLiteral("private")));
    // The second user can point a link at a file in here without being able to open it, so a
    // change to that file would have come through root's export.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath(QStringLiteral("private"))).constData(), 0700), 0);
    const QString secret = dir.filePath(QStringLiteral("private/secret"));
    {
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("root only");
    }
    const QStringList usages = {"baseColor", "normal", "roughness", "height"};
    const ChannelSurfaces surfaces = {cpuSurface(4, 4, usageOf("baseColor", Usage::BaseColor), false),
                                      cpuSurface(4, 4, usageOf("normal", Usage::Normal), false),
                                      cpuSurface(4, 4, usageOf("roughness", Usage::Roughness), true),
                                      cpuSurface(4, 4, usageOf("height", Usage::Height), true)};
    struct FolderCase {
        const char* name;
        mode_t mode;
        QStringList written;
    };
    // With 0777 anybody may rename or remove what others put there, so no file is written. The
    // sticky bit in 01777 leaves that to the owner of the entry, the owner of the folder and root,
    // so root's files stay in place once written.
    for (const FolderCase& c : {FolderCase{"shared", 0777, {}},
                                FolderCase{"sticky", 01777, {"baseColor", "normal", "roughness"}}}) {
        SCOPED_TRACE(c.name);
        const QDir folder(dir.filePath(QString::fromLatin1(c.name)));
        ASSERT_TRUE(dir.mkdir(QString::fromLatin1(c.name)));
        ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), c.mode), 0);
        const auto file = [&folder](const QString& usage) { return folder.filePath("oak_" + usage + ".png"); };
        const auto staged = [&folder](const QString& usage) {
            return QFile::encodeName(folder.filePath(".oak_" + usage + ".partial.png"));
        };
        const QByteArray secretName = QFile::encodeName(secret);
        const QByteArray heightName = QFile::encodeName(file("height"));
        const QByteArray fifoName = staged("normal") + ".tmp";
        // Planted under the second user's id, so the entries belong to that user. The one at the
        // final name of roughness is a plain file: the sticky case expects root's to replace it,
        // the shared one expects it to stay.
        ASSERT_TRUE(Tev::Test::asOtherUser([&] {
            return ::symlink(secretName.constData(), (staged("baseColor") + ".tmp").constData()) == 0
                   && ::symlink(secretName.constData(), staged("baseColor").constData()) == 0
                   && ::mkfifo(fifoName.constData(), 0666) == 0
                   && plantEmptyFile(staged("roughness") + ".tmp") && plantEmptyFile(staged("roughness"))
                   && plantEmptyFile(QFile::encodeName(file("roughness")))
                   && ::mkfifo(heightName.constData(), 0666) == 0;
        }));

        BitmapExportResults results;
        Tev::Async::AsyncController state;
        const auto controller = newController();
        controller->setProgressRange(0, 5);
        // Opening a FIFO for writing blocks until a reader turns up. On a thread of its own such a
        // hang becomes a wait that runs out, and opening both FIFOs for reading then frees the
        // writers so that the test can end.
        auto exporting = std::async(std::launch::async, [&] {
            writeChannelImages(surfaces, folder.path(), QStringLiteral("oak"), QStringLiteral("png"), results,
                               controller, state);
        });
        std::vector<int> readers;
        if (exporting.wait_for(std::chrono::milliseconds(Tev::Test::hangBound(60000))) != std::future_status::ready) {
            // Only ends the hang of writers that opened a FIFO.
            for (const QByteArray& fifo : {fifoName, heightName})
                readers.push_back(::open(fifo.constData(), O_RDONLY | O_NONBLOCK));
            ADD_FAILURE() << "the export hangs";
        }
        // The readers stay open until the writers are done, as writing to a FIFO without a reader
        // raises SIGPIPE.
        exporting.get();
        for (const int reader : readers)
            if (reader >= 0)
                ::close(reader);

        QStringList written;
        for (const ExportedBitmap& bitmap : results.bitmaps)
            written << bitmap.channel;
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(results.failedFiles, usages.size() - c.written.size());
        ASSERT_EQ(results.failures.size(), results.failedFiles);
        for (const FailedBitmap& failure : results.failures) {
            SCOPED_TRACE(failure.filePath.toStdString());
            // In the shared folder the folder itself is refused, whatever lies at a channel's
            // name; in the sticky one the reason is about the single entry.
            const QString expected = c.written.isEmpty()
                                         ? "another user can change the folder '" + folder.path() + "'"
                                         : QStringLiteral("it is not a regular file");
            EXPECT_TRUE(failure.reason.contains(expected)) << failure.reason.toStdString();
            EXPECT_TRUE(failureSummary(results).contains(QFileInfo(failure.filePath).fileName() + " ("));
        }
        for (const QString& usage : c.written) {
            SCOPED_TRACE(usage.toStdString());
            // Type, owner and mode together tell a new file of root's from a planted one written
            // through, which would keep its other owner and its mode of 0666.
            const Entry entry = entryAt(file(usage));
            EXPECT_EQ(entry.type, mode_t(S_IFREG));
            EXPECT_EQ(entry.owner, 0u);
            EXPECT_EQ(entry.mode & 0022, 0u) << std::oct << entry.mode;
            EXPECT_EQ(QImage(file(usage)).size(), QSize(4, 4));
        }
        EXPECT_EQ(entryAt(file("height")).type, mode_t(S_IFIFO));
        if (c.written.isEmpty()) {
            EXPECT_EQ(entryAt(file("roughness")).owner, Tev::Test::otherUserId());
        }
        QFile kept(secret);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("root only"));
        EXPECT_EQ(entryAt(QString::fromLocal8Bit(staged("baseColor"))).type, mode_t(S_IFLNK));
    }
    ::umask(previousMask);
}

// Root exports; "nobody" may change a folder on the way through an entry of
// its access list alone, or through a group it shares with the user, or has
// planted a link of its own in a sticky folder: each is refused, however
// harmless the folder looks at the time, and nothing reaches the folder of
// root's alone that a link leads to.
TEST_F(BitmapExport, AFolderAnotherUserCanChangeOrLeadsToIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root and the user \"nobody\": run the test program as root";
    QTemporaryDir base;
    const QDir dir(base.path());
    ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    ASSERT_TRUE(dir.mkdir(QStringLiteral("rootonly")));
    const QString rootOnly = dir.filePath(QStringLiteral("rootonly"));
    ASSERT_EQ(::chmod(QFile::encodeName(rootOnly).constData(), 0700), 0);
    // The mode and group under test go on the outer folder and the export aims at "out" inside it,
    // so a check of the last folder alone would miss them. The chmod is a separate step because
    // mkpath applies the umask.
    const auto makeFolder = [&dir](const QString& name, mode_t mode, gid_t group = 0) {
        const QString path = dir.filePath(name);
        return QDir().mkpath(path + QStringLiteral("/out")) && ::chown(QFile::encodeName(path).constData(), 0, group) == 0
               && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
    };
    const Tev::Test::SharedGroup shared;
    ASSERT_TRUE(shared.isMade()) << shared.failure().toStdString();

    ASSERT_TRUE(makeFolder(QStringLiteral("acl"), 0755));
    // The mode bits 0755 let nobody but root write; the list entry does. It is added after the
    // chmod in makeFolder, since a chmod on a folder with an access list resets the list's mask
    // and would cut the entry down to reading and passing through.
    ASSERT_TRUE(Tev::Test::addToAccessList(dir.filePath(QStringLiteral("acl"))));
    ASSERT_TRUE(makeFolder(QStringLiteral("group"), 0775, shared.id()));
    ASSERT_TRUE(makeFolder(QStringLiteral("sticky"), 01777));
    ASSERT_TRUE(makeFolder(QStringLiteral("esub"), 01777));
    const QByteArray target = QFile::encodeName(rootOnly);
    // The folder the export names after itself, planted before it is made.
    const QByteArray exportFolder = QFile::encodeName(dir.filePath(QStringLiteral("esub/material")));
    const QByteArray sub = QFile::encodeName(dir.filePath(QStringLiteral("sticky/sub")));
    const QByteArray renamed = QFile::encodeName(dir.filePath(QStringLiteral("acl/out")));
    const QByteArray moved = QFile::encodeName(dir.filePath(QStringLiteral("acl/moved")));
    // Links made by root would belong to root, and the refusal tested here rests on the link being
    // someone else's.
    ASSERT_TRUE(Tev::Test::asOtherUser([&] {
        return ::symlink(target.constData(), exportFolder.constData()) == 0
               && ::symlink(target.constData(), sub.constData()) == 0;
    }));

    struct FolderCase {
        const char* name;
        const char* folder;
        QString refusal;
        bool swapped = false; // nobody renames the folder away and links it to root's
        bool inSharedGroup = false; // the export runs with the shared group as its own
    };
    const QString changeable = QStringLiteral("another user can change the folder '%1'");
    const QString link = QStringLiteral("the link '%1' is another user's");
    // The order matters: the second case renames acl/out away and leaves a link in its place,
    // which the first must not meet. Both expect the same refusal, about the folder acl, which
    // comes before the link on the path.
    const FolderCase cases[] = {
        {"access list", "acl/out", changeable.arg(dir.filePath(QStringLiteral("acl")))},
        {"access list, swapped for a link", "acl/out", changeable.arg(dir.filePath(QStringLiteral("acl"))), true},
        {"shared group", "group/out", changeable.arg(dir.filePath(QStringLiteral("group"))), false, true},
        {"link in a sticky folder", "sticky/sub", link.arg(QString::fromLocal8Bit(sub))},
        {"export folder planted in a sticky folder", "esub/material", link.arg(QString::fromLocal8Bit(exportFolder))},
    };
    const ChannelSurfaces surfaces = {cpuSurface(4, 4, usageOf("baseColor", Usage::BaseColor), false),
                                      cpuSurface(4, 4, usageOf("height", Usage::Height), true)};
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one pass of the loop, so the shared group is set for the case that asks for
        // it.
        std::optional<Tev::Test::EffectiveGroup> ownGroup;
        if (c.inSharedGroup) {
            ownGroup.emplace(shared.id());
            ASSERT_TRUE(ownGroup->isSet());
        }
        // Renaming an entry takes write access to the folder that holds it, and the list entry on
        // acl gives just that: the second user can put a link to rootonly in the place of "out"
        // without owning "out".
        if (c.swapped) {
            ASSERT_TRUE(Tev::Test::asOtherUser([&] {
                return ::rename(renamed.constData(), moved.constData()) == 0
                       && ::symlink(target.constData(), renamed.constData()) == 0;
            }));
        }
        BitmapExportResults results;
        Tev::Async::AsyncController state;
        const auto controller = newController();
        controller->setProgressRange(0, 3);
        writeChannelImages(surfaces, dir.filePath(QString::fromLatin1(c.folder)), QStringLiteral("oak"),
                           QStringLiteral("png"), results, controller, state);
        EXPECT_TRUE(results.bitmaps.isEmpty());
        EXPECT_EQ(results.failures.size(), 2);
        for (const FailedBitmap& failure : results.failures)
            EXPECT_TRUE(failure.reason.contains(c.refusal)) << failure.reason.toStdString();
        QDir reached(rootOnly);
        EXPECT_EQ(reached.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        // Anything found is removed, so a failure in one case is not reported again by those after
        // it.
        for (const QString& entry : reached.entryList(QDir::Files | QDir::Hidden))
            reached.remove(entry);
    }
}

// "nobody" hard-links a file of root's that anybody may write (mode 0666) at
// a name the export writes in a sticky folder: the new file is root's with
// the rights of a new file, the linked one stays as it was.
TEST_F(BitmapExport, AFileLinkedInPlaceLendsTheNewFileNoRights)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root and the user \"nobody\": run the test program as root";
    const mode_t previousMask = ::umask(022);
    QTemporaryDir base;
    const QDir dir(base.path());
    ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    const QString victim = dir.filePath(QStringLiteral("notes.txt"));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("root's notes");
    }
    // Set with chmod because the mask of 022 would have made it 0644. Linux systems that restrict
    // hard links let a user link another's file when that user may read and write it, which 0666
    // allows.
    ASSERT_EQ(::chmod(QFile::encodeName(victim).constData(), 0666), 0);
    const QString sticky = dir.filePath(QStringLiteral("sticky"));
    ASSERT_TRUE(dir.mkdir(QStringLiteral("sticky")));
    ASSERT_EQ(::chmod(QFile::encodeName(sticky).constData(), 01777), 0);
    const QString output = QDir(sticky).filePath(QStringLiteral("oak_baseColor.png"));
    const QByteArray victimName = QFile::encodeName(victim);
    const QByteArray outputName = QFile::encodeName(output);
    ASSERT_TRUE(Tev::Test::asOtherUser([&] { return ::link(victimName.constData(), outputName.constData()) == 0; }));

    BitmapExportResults results;
    Tev::Async::AsyncController state;
    const auto controller = newController();
    controller->setProgressRange(0, 2);
    // A hard link is a second name for the same file. Opening the output for writing would replace
    // the notes and leave the image with mode 0666, so a new file has to be put under that name.
    writeChannelImages({cpuSurface(4, 4, usageOf("baseColor", Usage::BaseColor), false)}, sticky,
                       QStringLiteral("oak"), QStringLiteral("png"), results, controller, state);
    ASSERT_EQ(results.bitmaps.size(), 1);
    const Tev::Test::Entry written = entryAt(output);
    EXPECT_EQ(written.owner, 0u);
    // 0666 less the mask 022 gives 0644, the mode of a new file here; 0666 would mean that the
    // linked file's rights had carried over.
    EXPECT_EQ(written.mode, mode_t(0644)) << std::oct << written.mode;
    EXPECT_EQ(QImage(output).size(), QSize(4, 4));
    EXPECT_FALSE(Tev::Test::asOtherUser([&] { return ::open(outputName.constData(), O_WRONLY | O_APPEND) >= 0; }));
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("root's notes"));
    ::umask(previousMask);
}

} // namespace

// Image assets over real PNG and JPEG photographs: outputs and their uids,
// renders on the CPU and GPU engines (the upload done by a real surface
// service under llvmpipe), the 1 x 1 stand-in of a missing file, debug lines,
// metadata from text keys, and blank masks kept through unloads.
#include "SimpleAssetsTestKit.h"

#include "simpleassets/ImageAsset.h"
#include "simpleassets/SimpleAssetsLogger.h"

#include "assets/LoadLockerCache.h"
#include "assets/MetaData.h"
#include "core/Exception.h"
#include "core/async/AsyncEventDispatcher.h"
#include "core/async/AsyncOperation.h"
#include "core/files/MurmurHash3.h"
#include "oglbase/TextureUtils.h"
#include "renderablebase/CrucSurfaceService.h"
#include "renderablebase/descriptions/RenderableIODesc.h"

#include "support/LogCapture.h"
#include "support/QtGlContext.h"
#include "support/TestSupport.h"
#include "support/WarningCapture.h"

#include <QCoreApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <map>

using Tev::RenderableBase::Results;
using Tev::RenderableBase::Usage;
using Tev::SimpleAssets::ImageAsset;

namespace {

using ParameterError = Tev::Exception::Exception<1, Tev::Exception::ParameterException>;

// Gives a copy of the asset's usage with this resolved name. An unknown name gives a
// default-constructed Usage rather than a failure here, so a misspelling shows up later, in what
// the caller compares.
Usage usageNamed(const ImageAsset& asset, const char* name)
{
    for (const Usage& usage : asset.usages())
        if (usage.resolvedName() == QLatin1String(name))
            return usage;
    return Usage();
}

// Members are destroyed in reverse order of declaration, so the library comes first in order to
// close its database last, after the controller, the GL context, the surface service and the
// dispatcher have been destroyed.
class ImageAssets : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tev::Async::setDispatcher(&dispatcher);
        ASSERT_EQ(context.error(), "");
    }
    // The global dispatcher pointer refers to a member of this fixture, so it is cleared before
    // that member dies. GoogleTest calls TearDown even when the assertion on the context fails in
    // SetUp.
    void TearDown() override { Tev::Async::setDispatcher(nullptr); }

    // The asset is read only when a usage is named, so it may be null without one; naming a usage
    // requires an asset. With no usage the tweak is left out and the render falls back to the
    // parameter's default, scan1.
    Tev::RenderableBase::RenderParameters parameters(int engineType, const char* usage = nullptr,
                                                     const ImageAsset* asset = nullptr)
    {
        Tev::RenderableBase::RenderParameters result;
        result.engineType = engineType;
        if (usage)
            result.tweaks.insert(ImageAsset::ImageParameterUid, QVariant::fromValue(usageNamed(*asset, usage)));
        return result;
    }
    // Runs the surface service's steps, as the window's render thread does,
    // until the future is finished.
    Results wait(QFuture<Results> future)
    {
        // Blocking on the future would keep this thread from running the surface service that an
        // upload waits for, so the loop polls and does the service's steps itself. The 60 second
        // limit turns a stuck render into a test failure.
        QElapsedTimer timer;
        timer.start();
        while (!future.isFinished() && timer.elapsed() < 60000) {
            // The surface service needs the context current for its GL work, and the events
            // processed at the end of a turn may run other code, so it is made current again on
            // each turn.
            context.makeCurrent();
            surfaceService.synchronize();
            surfaceService.render();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        EXPECT_TRUE(future.isFinished());
        // Asking a future without results for one would block after a timeout, hence the count
        // first. The caller then gets an empty map, which its own size or count checks report.
        return future.resultCount() ? future.result() : Results();
    }

    SimpleAssetsTest::ImageLibrary library;
    Tev::CrucBase::AsyncEventDispatcher_ dispatcher;
    Tev::RenderableBase::CrucSurfaceService surfaceService;
    Tev::Test::QtGlContext context;
    std::shared_ptr<Tev::Async::AsyncController> controller = std::make_shared<Tev::Async::AsyncController>();
};

} // namespace

TEST_F(ImageAssets, OfferSixteenOutputsKeyedByTheHashOfTheirUsage)
{
    ImageAsset* asset = library.insert(Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png")));
    ASSERT_NE(asset, nullptr);
    const Tev::RenderableBase::RenderableIODesc& io = *asset->getIODesc();
    ASSERT_EQ(io.outputs.size(), 16);
    EXPECT_EQ(io.outputs.at(0)->identifier.value(), QStringLiteral("scan1"));
    EXPECT_EQ(io.outputs.at(0)->label.value(), QStringLiteral("Scan 1"));
    EXPECT_EQ(io.outputs.at(8)->identifier.value(), QStringLiteral("baseColor"));
    ASSERT_EQ(io.parameters.size(), 1);
    const Tev::RenderableBase::ParameterDesc& usage = *io.parameters.at(0);
    EXPECT_EQ(usage.identifier.value(), QStringLiteral("outputUsage"));
    EXPECT_EQ(usage.uid.value(), 4242u);
    EXPECT_EQ(usage.widget.value(), Tev::RenderableBase::ParameterDesc::Widget_Combobox);
    // This default is what a render without a usage tweak produces, which is why the render tests
    // expect the name scan1 where a case names no usage.
    EXPECT_EQ(usage.defaultValue.value().value<Usage>().resolvedName(), QStringLiteral("scan1"));
    EXPECT_EQ(usage.enumValues.value().size(), 16);

    const QByteArray normal("normal");
    uint32_t expected = 0;
    // Recomputes the uid from the six bytes of "normal", without a terminator, and the fixed seed.
    // A change to the seed, to the hash or to the hashed text therefore breaks the comparison, and
    // the lookup below ties the same number to a real output.
    Tev::CrucBase::FileUtils::MurmurHash3_x86_32(normal.constData(), normal.size(), 713105u, &expected);
    EXPECT_EQ(ImageAsset::outputUid(QStringLiteral("normal")), expected);
    EXPECT_NE(io.outputByUid(expected), nullptr);
}

TEST_F(ImageAssets, PhotographsRenderOnTheCpuAndGpuEngines)
{
    // Each file appears once per engine, and each engine once with a named usage and once with
    // null, which stands for the default scan1.
    struct Case {
        const char* file;
        int engineType;
        const char* usage;
    } cases[] = {
        {"kir/photo_rgb8.png", 0, nullptr},
        {"kir/photo_rgb8.png", 2, "normal"},
        {"unshader/portrait.jpg", 0, "normal"},
        {"unshader/portrait.jpg", 2, nullptr},
    };
    std::map<QString, ImageAsset*> assets;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " on " + std::to_string(c.engineType));
        const QString path = Tev::Test::dataPath(QString::fromLatin1(c.file));
        // A reference into the map: a new path starts as null and is filled by the insert below,
        // while the second case of the same file finds the first one's asset. The second engine
        // therefore renders from an asset that has already rendered.
        ImageAsset*& asset = assets[path];
        if (!asset)
            asset = library.insert(path);
        ASSERT_NE(asset, nullptr);
        const Results results = wait(asset->render(parameters(c.engineType, c.usage, asset), controller));
        const QString name = QString::fromLatin1(c.usage ? c.usage : "scan1");
        ASSERT_EQ(results.size(), 1u);
        ASSERT_EQ(results.count(ImageAsset::outputUid(name)), 1u);
        const Tev::RenderableBase::CrucSurfaceSPtr& surface = results.begin()->second;
        EXPECT_EQ(surface->getUsage().resolvedName(), name);
        // Three bytes per pixel whatever the file holds, so pixel x of a row starts at byte 3 * x,
        // for example byte 15 for x = 5.
        const QImage reference = QImage(path).convertToFormat(QImage::Format_RGB888);
        EXPECT_EQ(surface->getWidth(), reference.width());
        EXPECT_EQ(surface->getHeight(), reference.height());
        if (c.engineType == 2) {
            ASSERT_TRUE(surface->isGPU()) << "a freshly read image is uploaded";
            // Reading the texture back needs the context, and events have been processed since the
            // wait loop last made it current.
            context.makeCurrent();
            const Tev::Surfaces::Surface back = Tev::OGLBase::readTextureIntoSurface(surface->getTextureId(), context.gl());
            ASSERT_TRUE(back.hasPixels());
            const unsigned step = Tev::Surfaces::bytesPerPixel(back.pixelFormat());
            // Compares the red byte of pixel 5 in row 3. If the texture comes back with four bytes
            // per pixel, that is byte 20 against byte 15 of the reference. QImage counts rows from
            // the top, so a flipped upload would be compared with a different row.
            EXPECT_EQ(back.row(3)[5 * step], reference.constScanLine(3)[5 * 3]);
        } else {
            ASSERT_TRUE(surface->isCPU());
            const Tev::Surfaces::Surface& pixels = surface->getCPUSurface();
            const unsigned step = Tev::Surfaces::bytesPerPixel(pixels.pixelFormat());
            // The offset of 1 picks the green byte, which has the same place in RGB and BGR order,
            // so this check does not depend on which of the two the decoder chose.
            EXPECT_EQ(pixels.row(3)[5 * step + 1], reference.constScanLine(3)[5 * 3 + 1]);
        }
    }
}

// A grey photograph's surface says so, and the views show it grey instead of
// its one channel red.
TEST_F(ImageAssets, GreyPhotographsRenderGreySurfaces)
{
    // Two grey files, the second named as 16 bit, must set the flag. The colour photograph is the
    // counterexample, without which a surface that reported grey for everything would pass.
    struct Case {
        const char* file;
        bool grey;
    } cases[] = {{"readcheck/png/oiio_grey.png", true},
                 {"readcheck/png/pil_grey16.png", true},
                 {"kir/photo_rgb8.png", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ImageAsset* asset = library.insert(Tev::Test::dataPath(QString::fromLatin1(c.file)));
        ASSERT_NE(asset, nullptr);
        const Results results = wait(asset->render(parameters(0, nullptr, asset), controller));
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results.begin()->second->isGrayScale(), c.grey);
    }
}

// A missing file renders as one black pixel, and says why once: a layer of
// it renders again at every edit and export of its stack, and each render
// wrote two warnings without the reason.
TEST_F(ImageAssets, AMissingFileRendersOneBlackPixelAndSaysWhyOnce)
{
    // Capturing starts before the asset is inserted, so the count of one message further down
    // covers the insertion as well as the first render.
    Tev::Test::LogCapture log(Tev::SimpleAssets::simpleAssetsLogger());
    const QString path = library.folder() + QStringLiteral("/gone.png");
    QImage(4, 4, QImage::Format_RGB888).save(path);
    ImageAsset* asset = library.insert(path);
    ASSERT_NE(asset, nullptr);
    int told = 0;
    // Counts changes of the failure state, not reads: it goes to 1 at the first failed read, stays
    // there when the same failure repeats, and reaches 2 when a successful read clears it.
    QObject::connect(asset, &ImageAsset::readFailureChanged, [&told] { ++told; });
    QFile::remove(path);
    // The file is already gone at this point, yet the answer is empty, because lastReadFailure
    // tells the outcome of an earlier read and does not look at the disk.
    EXPECT_EQ(asset->lastReadFailure(), QString()) << "nothing is known before a read";
    const Results results = wait(asset->render(parameters(0, "normal", asset), controller));
    ASSERT_EQ(results.count(ImageAsset::outputUid(QStringLiteral("normal"))), 1u);
    const Tev::RenderableBase::CrucSurfaceSPtr& surface = results.begin()->second;
    EXPECT_EQ(surface->getWidth(), 1);
    EXPECT_EQ(surface->getFormat(), 1);
    EXPECT_EQ(surface->getUsage().resolvedName(), QStringLiteral("normal"));
    ASSERT_EQ(log.messages().size(), 1u);
    // The message names the file by its URL, not by its plain path, and ends with the system's
    // reason. It is searched for as a part, so a prefix added by the logger does not matter.
    EXPECT_NE(log.messages()[0].find("failed to load image: " + QUrl::fromLocalFile(path).toString().toStdString() +
                                     ": No such file or directory"),
              std::string::npos)
        << log.messages()[0];
    EXPECT_EQ(asset->readFailure(), QStringLiteral("No such file or directory"));
    EXPECT_EQ(told, 1);
    wait(asset->render(parameters(0, "normal", asset), controller));
    EXPECT_EQ(log.messages().size(), 1u) << "a second render of the same failure is logged again";
    EXPECT_EQ(told, 1);
    // The file back, the failure goes with its next read.
    QImage(4, 4, QImage::Format_RGB888).save(path);
    // The asset picks up the restored file in a plain render, with no unload or reload asked for.
    // Losing the failure counts as a change too, which takes the signal count from 1 to 2.
    wait(asset->render(parameters(0, "normal", asset), controller));
    EXPECT_EQ(asset->lastReadFailure(), QString());
    EXPECT_EQ(told, 2);
    QFile::remove(path);
    // The render above has just read the good file, so the image is dropped first; the load then
    // meets the missing file and leaves nothing for debugInfo to describe.
    asset->unload();
    asset->load();
    EXPECT_EQ(asset->debugInfo(), QStringList{QStringLiteral("(null)")});
    // An engine type that is not supported is refused by render itself, before a future exists, so
    // there is nothing to wait for.
    EXPECT_THROW(asset->render(parameters(7), controller), ParameterError);

    // Cancelling comes last because the whole test shares this controller: a render given it
    // afterwards throws straight from the call instead of returning a future.
    controller->cancel();
    EXPECT_THROW(asset->render(parameters(0), controller), Tev::Async::AsyncOperationCanceledException);
}

// Importing a file of a format the program does not read, PICT here, gives
// no image and says so: one whose first row is longer than the loader's
// buffer crashed the program, named .png, and one without its header, named
// .pct, hung the import.
TEST_F(ImageAssets, FilesOfFormatsTheProgramDoesNotReadImportNoImage)
{
    Tev::Test::LogCapture log(Tev::SimpleAssets::simpleAssetsLogger());
    const QString foreign = Tev::Test::dataPath(QStringLiteral("image/foreign/"));
    const struct {
        // The fixture is the file to copy and the name is what the copy is called. The first case
        // puts PICT data behind a .png suffix, so the suffix alone must not decide how it is read.
        const char* fixture;
        const char* name;
    } cases[] = {{"row_longer_than_its_buffer.pict", "photograph.png"}, {"without_its_header.pct", "gradient.pct"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = library.folder() + QLatin1Char('/') + QLatin1String(c.name);
        ASSERT_TRUE(QFile::copy(foreign + QLatin1String(c.fixture), path));
        ImageAsset* asset = library.insert(path);
        ASSERT_NE(asset, nullptr);
        // Drops whatever the insertion logged, so that the single message expected below belongs
        // to the load.
        log.clear();
        asset->load();
        EXPECT_EQ(asset->surface(), nullptr);
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_NE(log.messages()[0].find("failed to load image"), std::string::npos) << log.messages()[0];
    }
}

TEST_F(ImageAssets, LoadedImagesDescribeThemselves)
{
    ImageAsset* asset = library.insert(Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png")));
    ASSERT_NE(asset, nullptr);
    // Keeps the image loaded to the end of the test. Without a lock an unload could take the
    // surface away between the checks.
    const Tev::Assets::LoadLocker lock = asset->lockLoaded();
    ASSERT_NE(asset->surface(), nullptr);
    const QImage reference(Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png")));
    ASSERT_EQ(asset->debugInfo().size(), 2);
    EXPECT_EQ(asset->debugInfo().at(0), QStringLiteral("size=%1x%2").arg(reference.width()).arg(reference.height()));

    struct Case {
        uint32_t format;
        const char* line;
    } cases[] = {{3, "pixelFormat=rgb8"}, {6, "pixelFormat=bgra8"}, {11, "pixelFormat=lum16f"},
                 {16, "pixelFormat=lumalpha32f"}, {18, "pixelFormat=rgba32f"}};
    for (const Case& c : cases) {
        // Each blank surface replaces the one before it, so debugInfo has to describe the current
        // surface, here 3x2, and not the photograph the asset was loaded from.
        asset->createBlankSurface(Usage(), Tev::Surfaces::SurfaceDescription(3, 2, c.format));
        EXPECT_EQ(asset->debugInfo(), (QStringList{QStringLiteral("size=3x2"), QString::fromLatin1(c.line)}));
    }
}

TEST_F(ImageAssets, TextKeysFillMetadataTheUserDidNotEdit)
{
    const QString path = library.folder() + QStringLiteral("/tagged.png");
    QImage image(4, 4, QImage::Format_RGB888);
    image.fill(Qt::red);
    image.setText(QStringLiteral("Author"), QStringLiteral("A. Painter"));
    // Text that is really a marker for an embedded profile must not become a description, so the
    // default value recorded below is expected to survive.
    image.setText(QStringLiteral("Description"), QStringLiteral("Raw profile type exif"));
    image.setText(QStringLiteral("Keywords"), QStringLiteral("brick"));
    ASSERT_TRUE(image.save(path));
    ImageAsset* asset = library.insert(path);
    ASSERT_NE(asset, nullptr);
    Tev::Assets::MetaData metaData;
    // Creates the standard items first; the lookups that follow dereference their result without a
    // check.
    metaData.fillDefaultItems();
    metaData.getItem(QStringLiteral("Category"))->value = QStringLiteral("mine");
    // The flag is what protects the value: an item marked as edited by the user keeps it when the
    // file's text is filled in.
    metaData.getItem(QStringLiteral("Category"))->modifiedByUser = true;
    const QVariant description = metaData.getItem(QStringLiteral("Description"))->value.value();
    EXPECT_TRUE(asset->fillDefaultMetaData(metaData));
    EXPECT_EQ(metaData.getItem(QStringLiteral("Author"))->value.value(), QVariant(QStringLiteral("A. Painter")));
    EXPECT_EQ(metaData.getItem(QStringLiteral("Description"))->value.value(), description);
    EXPECT_EQ(metaData.getItem(QStringLiteral("Category"))->value.value(), QVariant(QStringLiteral("mine")));
    // The return value tells whether something changed, not whether the file has text. The same
    // keys are found again, but the author is already in place, so the second call gives false.
    EXPECT_FALSE(asset->fillDefaultMetaData(metaData)) << "nothing left to change";
}

// Whether a file reads and what format it is are the program's own codecs'
// to tell: Qt's reader is asked only for the text of the formats that carry
// some (PNG, JPEG), by name. Asking it of any file logged Qt's "QTgaHandler::
// canRead()" warning for every colour-mapped TGA, which Qt does not read.
TEST_F(ImageAssets, MetadataComesWithoutQtProbingTheFile)
{
    const QString folder = library.folder() + QLatin1Char('/');
    QImage tagged(4, 4, QImage::Format_RGB888);
    tagged.fill(Qt::blue);
    tagged.setText(QStringLiteral("Author"), QStringLiteral("J. Peg"));
    // The item filled from this key is Description, as the table below expects; there is no
    // separate item checked for Comment.
    tagged.setText(QStringLiteral("Comment"), QStringLiteral("a wall at noon"));
    ASSERT_TRUE(tagged.save(folder + QStringLiteral("tagged.jpg"), "JPEG"));
    // A PNG under another name is read for its text all the same.
    tagged.setText(QStringLiteral("Author"), QStringLiteral("P. Ng"));
    ASSERT_TRUE(tagged.save(folder + QStringLiteral("tagged.tga"), "PNG"));
    for (const char* fixture : {"netpbm_cmap.tga", "im_colour_mapped.tga"}) {
        ASSERT_TRUE(QFile::copy(Tev::Test::dataPath(QStringLiteral("readcheck/tga/") + QLatin1String(fixture)),
                                folder + QLatin1String(fixture)));
    }
    // PICT data under a .png name: the suffix suggests a format with text, but the content has
    // none to give, and asking must not make Qt warn.
    ASSERT_TRUE(QFile::copy(Tev::Test::dataPath(QStringLiteral("image/foreign/without_its_header.pct")),
                            folder + QStringLiteral("unread.png")));

    // A null author or description means that the default must stay, while changed is the value
    // fillDefaultMetaData has to return.
    struct Case {
        const char* name;
        bool changed;
        const char* author;
        const char* description;
    };
    const Case cases[] = {
        {"netpbm_cmap.tga", false, nullptr, nullptr},
        {"im_colour_mapped.tga", false, nullptr, nullptr},
        {"unread.png", false, nullptr, nullptr},
        {"tagged.jpg", true, "J. Peg", "a wall at noon"},
        {"tagged.tga", true, "P. Ng", "a wall at noon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageAsset* asset = library.insert(folder + QLatin1String(c.name));
        ASSERT_NE(asset, nullptr);
        Tev::Assets::MetaData metaData;
        metaData.fillDefaultItems();
        // The defaults are copied before the call because it edits metaData in place; afterwards
        // there would be nothing to compare the untouched items with.
        const QVariant author = metaData.getItem(QStringLiteral("Author"))->value.value();
        const QVariant description = metaData.getItem(QStringLiteral("Description"))->value.value();
        // The message list is static and shared by all captures, so what an earlier case left is
        // cleared first. It also outlives the capture object, which is why it can be read after
        // the inner block.
        Tev::Test::WarningCapture::messages().clear();
        bool changed = false;
        {
            const Tev::Test::WarningCapture warnings;
            changed = asset->fillDefaultMetaData(metaData);
        }
        EXPECT_EQ(Tev::Test::WarningCapture::messages().join(QLatin1Char('\n')).toStdString(), "");
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(metaData.getItem(QStringLiteral("Author"))->value.value(),
                  c.author ? QVariant(QString::fromLatin1(c.author)) : author);
        EXPECT_EQ(metaData.getItem(QStringLiteral("Description"))->value.value(),
                  c.description ? QVariant(QString::fromLatin1(c.description)) : description);
    }
}

TEST_F(ImageAssets, BlankMasksAreZeroedAndBecomeTheSurface)
{
    ImageAsset* asset = library.insert(Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png")));
    ASSERT_NE(asset, nullptr);
    // The photograph has not been loaded when the mask is made, and the mask still becomes the
    // asset's surface: the very same object is returned and stored.
    const Tev::RenderableBase::CrucSurfaceSPtr mask = asset->createBlankSurface(
        usageNamed(*asset, "scan2"), Tev::Surfaces::SurfaceDescription(8, 4, Tev::Surfaces::PF_LUM8));
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(asset->surface(), mask);
    const Tev::Surfaces::Surface& pixels = mask->getCPUSurface();
    // Goes through row() for each line, so padding between rows, if there is some, is not
    // examined. One byte per pixel lets x index the bytes directly.
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(pixels.row(y)[x], 0);
    Tev::Surfaces::SurfaceDescription bottomUp(8, 4, Tev::Surfaces::PF_LUM8);
    // Eight pixels of one byte make a row of 8 bytes, and the minus sign stores the rows bottom
    // up. Such a layout is refused with a null result instead of a surface.
    bottomUp.pitch = -8;
    EXPECT_EQ(asset->createBlankSurface(Usage(), bottomUp), nullptr);
}

// An unload drops only what the next load reads again: the image of a file.
// An image made in memory has nothing to be read from, so it stays through
// the unloads, whether the asset is temporary (locked asynchronously, as the
// layer stack does) or inserted, and whether or not the asset has a file.
TEST_F(ImageAssets, UnloadsKeepImagesThatNoFileCanGiveBack)
{
    Tev::Assets::LoadLockerCache* cache = library.service().loadLockerCache();
    const int cacheSize = cache->maxSize();
    // With room for zero lockers the cache keeps no asset loaded after its last lock goes, so the
    // unloads this test is about really happen. The old size is put back at the end because the
    // service is process-wide.
    cache->setMaxSize(0);
    const QString photo = Tev::Test::dataPath(QStringLiteral("kir/photo_rgb8.png"));
    const Usage usage(QStringLiteral("clonePatchMask"), QStringLiteral("Clone Patch Mask"), Usage::Custom);
    const Tev::Surfaces::SurfaceDescription description(16, 8, Tev::Surfaces::PF_RGB8);

    // Locks, lets go, and locks again once the unload that followed is over.
    const auto relock = [](ImageAsset* asset, const Tev::RenderableBase::CrucSurfaceSPtr& mask) {
        // A failed ASSERT in this lambda leaves the lambda and not the test, so the loop below
        // carries on with its next step.
        QFuture<Tev::Assets::LoadLocker> locked = asset->loadAndLockAsync();
        ASSERT_TRUE(Tev::Test::waitUntil([&] { return locked.isFinished(); }));
        ASSERT_EQ(locked.result().asset(), asset);
        // The future holds the locker as its result. Overwriting it with an empty future releases
        // that last lock, which starts the unload; the asset counts as not loaded from then on.
        locked = QFuture<Tev::Assets::LoadLocker>();
        ASSERT_FALSE(asset->isLoaded());
        // Waits for that unload; the load after it reads the file when one is there.
        const Tev::Assets::LoadLocker held = asset->lockLoaded();
        ASSERT_TRUE(asset->isLoaded());
        // Compares pointers, so an equal copy or a freshly read photograph would fail. The lock
        // ends with the lambda, and that sets off another unload for the next round to deal with.
        EXPECT_EQ(asset->surface(), mask);
    };

    const struct Case {
        const char* name;
        bool withFile;
        bool inserted;
    } cases[] = {
        {"temporary, no file", false, false},
        {"inserted, no file", false, true},
        {"inserted, its file replaced by a mask", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty byte array selects the creation of an asset without a file, while the URL
        // gives it one that a load could read in place of the mask.
        auto* asset = qobject_cast<ImageAsset*>(
            c.withFile ? library.service().createAsset(QUrl::fromLocalFile(photo), ImageAsset::typeName())
                       : library.service().createAsset(QByteArray(), ImageAsset::typeName()));
        ASSERT_NE(asset, nullptr);
        if (c.inserted)
            library.service().insertAsset(asset);
        const Tev::RenderableBase::CrucSurfaceSPtr mask = asset->createBlankSurface(usage, description);
        ASSERT_NE(mask, nullptr);
        relock(asset, mask);
        // The second round begins after a full cycle of unload and load, so a mask that survived
        // just the first cycle would be caught here.
        relock(asset, mask);
        // One that never joined the database is the test's own.
        if (!c.inserted) {
            library.service().deleteAsset(asset);
            // Qt leaves a deferred deletion until control returns to the event loop. Delivering it
            // now lets the asset go before the next case starts.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // The image of a file goes with the last lock and is read again.
    const QString scan = Tev::Test::dataPath(QStringLiteral("kir/photo_rgb16.png"));
    ImageAsset* read = library.insert(scan);
    ASSERT_NE(read, nullptr);
    {
        // The lock ends with this block, and with the cache at zero nothing else holds the asset.
        // The unload runs on its own time, so the surface is waited for to become null rather than
        // checked at once.
        const Tev::Assets::LoadLocker lock = read->lockLoaded();
        ASSERT_NE(read->surface(), nullptr);
    }
    EXPECT_TRUE(Tev::Test::waitUntil([&] { return read->surface() == nullptr; }));
    // The opposite of the masks above: the surface was dropped, so a non-null one after this lock
    // must have been read from the file again, and its width is checked against Qt's own reading.
    const Tev::Assets::LoadLocker again = read->lockLoaded();
    ASSERT_NE(read->surface(), nullptr);
    EXPECT_EQ(read->surface()->getWidth(), QImage(scan).width());
    cache->setMaxSize(cacheSize);
}

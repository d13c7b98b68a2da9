// The surface factory with the own-context worker driving the service:
// batch transfers behind one future, real image files through both transfers,
// engine image inputs, the clipboard and textures made in the factory's own
// context.
#include "ServiceFixture.h"

#include "renderablebase/SurfaceFactory.h"

#include "image/codecs/freeimage/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/SurfaceCodecManager.h"
#include "image/codecs/SurfacesIOService.h"
#include "image/core/Half.h"

#include "core/async/AsyncEventDispatcher.h"
#include "core/Exception.h"

#include "nimbra/description/PackageDesc.h"
#include "nimbra/instances/GraphInstance.h"
#include "nimbra/instances/InputImage.h"
#include "nimbra/instances/InputInstance.h"

#include "support/TestSupport.h"

#include <QClipboard>
#include <QOffscreenSurface>
#include <QThread>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

namespace {

using namespace Tev::RenderableBase;
using namespace Tev::Surfaces;

// Moves surfaces between pixels in memory and textures in a real GL context and checks what
// arrives. The factory only queues a transfer and returns a future; the service does the work when
// it synchronizes and renders. The fixture lets the service do so from its own context, and one
// test switches that off to run the service on a second thread. A surface can hold pixels, a
// texture or both, so tests call releaseCPU before a read-back to be sure that the pixels come
// from the texture. kScan is a custom usage for surfaces whose usage does not matter.
const Usage kScan(QStringLiteral("scan1"), QStringLiteral("Scan 1"), Usage::Custom);

class SurfaceFactoryTest : public RenderableTest::ServiceFixture {
protected:
    void SetUp() override
    {
        // The image codecs, as the program's start-up registers them.
        static const bool codecs = [] {
            // The manager is one instance for the whole process, and the static initializer around
            // this call runs once, so later tests do not register the codecs again.
            Tev::Image::Codec::SurfaceCodecManager::instance().registerFactory(
                Tev::Image::Codec::SurfaceCodecFactorySPtr(new Tev::Image::Plugins::FreeimageSurfaceCodecFactory));
            return true;
        }();
        ASSERT_TRUE(codecs);
        // The base comes first, because the next line uses the service that it provides.
        RenderableTest::ServiceFixture::SetUp();
        service->setCallSynchronizeAndRenderFromOwnContext(true);
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the mode is switched off while the service is
        // still there.
        service->setCallSynchronizeAndRenderFromOwnContext(false);
        RenderableTest::ServiceFixture::TearDown();
    }

    // Gives false when the time runs out, so a completion that never comes fails the test and does
    // not hang it.
    bool wait(const QFuture<void>& future) { return Tev::Test::waitUntil([&] { return future.isFinished(); }, 5000); }

    // Makes a surface that has a texture and no pixels, so that a later isCPU can only be the
    // result of a read-back. The fill becomes the bytes 255, 128, 0, 255 for each pixel.
    CrucSurfaceSPtr gpuSurface(uint32_t width, uint32_t height)
    {
        Surface pixels;
        pixels.allocate(SurfaceDescription(width, height, PF_RGBA8));
        pixels.fill(1.0f, 0.5f, 0.0f, 1.0f);
        auto surface = std::make_shared<CrucSurface>(std::move(pixels), kScan, 0, false);
        CrucSurface::requestUploadToGPU(surface);
        // Runs the queued upload at once. The pixels may be released only after this, since the
        // upload reads them.
        service->synchronizeAndRenderFromOwnContextNow();
        surface->releaseCPU();
        return surface;
    }
};

TEST_F(SurfaceFactoryTest, NothingToTransferGivesAFinishedFutureWithoutProgressRange)
{
    auto cpu = std::make_shared<CrucSurface>(Surface(), kScan, 0, false);
    // An empty list and a list whose one surface has no texture both leave nothing to read back.
    // No completion would ever arrive to finish such a future, so it has to be finished when it is
    // returned.
    for (const std::vector<CrucSurfaceSPtr>& list : {std::vector<CrucSurfaceSPtr>{}, std::vector<CrucSurfaceSPtr>{cpu}}) {
        const QFuture<void> future = SurfaceFactory::downloadSurfacesToCPU(list);
        EXPECT_TRUE(future.isFinished());
        EXPECT_FALSE(future.isCanceled());
        // A maximum of 0 shows that the surface without a texture was not counted as a job.
        EXPECT_EQ(future.progressMaximum(), 0);
    }
    EXPECT_TRUE(SurfaceFactory::uploadSurfacesToGPU({}).isFinished());
}

TEST_F(SurfaceFactoryTest, ThreeReadBacksFinishTheFutureAtTheThird)
{
    std::vector<CrucSurfaceSPtr> surfaces{gpuSurface(2, 2), gpuSurface(3, 1), gpuSurface(1, 5)};
    const QFuture<void> future = SurfaceFactory::downloadSurfacesToCPU(surfaces);
    EXPECT_EQ(future.progressMinimum(), 0);
    // Progress counts completed jobs, one step for each surface in the list.
    EXPECT_EQ(future.progressMaximum(), 3);
    // The call has only queued the jobs, so nothing can have been delivered yet.
    EXPECT_FALSE(future.isFinished());
    ASSERT_TRUE(wait(future));
    EXPECT_FALSE(future.isCanceled());
    EXPECT_EQ(future.progressValue(), 3);
    for (const CrucSurfaceSPtr& surface : surfaces) {
        ASSERT_TRUE(surface->isCPU());
        // Byte 1 is the green of the first pixel: 0.5 of 255 is 127.5, stored as 128.
        EXPECT_EQ(surface->getCPUSurface().data()[1], 128);
    }
}

TEST_F(SurfaceFactoryTest, ASurfaceListedTwiceFinishesTheFutureOnlyAfterItsSecondJob)
{
    // Two image inputs naming one image: the second job replaces the buffer
    // or texture the first delivered, so the future must wait for it.
    for (const bool toCPU : {true, false}) {
        SCOPED_TRACE(toCPU ? "read-back" : "upload");
        CrucSurfaceSPtr surface;
        // Each direction starts without the side it is to deliver: the read-back with a texture
        // alone, the upload with pixels alone.
        if (toCPU) {
            surface = gpuSurface(2, 2);
        } else {
            Surface pixels;
            pixels.allocate(SurfaceDescription(2, 2, PF_RGBA8));
            pixels.fill(1.0f, 0.5f, 0.0f, 1.0f);
            surface = std::make_shared<CrucSurface>(std::move(pixels), kScan, 0, false);
        }
        const QFuture<void> future = toCPU ? SurfaceFactory::downloadSurfacesToCPU({surface, surface})
                                           : SurfaceFactory::uploadSurfacesToGPU({surface, surface});
        // The list is not reduced to distinct surfaces: one surface named twice is two jobs.
        EXPECT_EQ(future.progressMaximum(), 2);
        // Connected after the factory's handlers, so it sees the future as
        // the caller's continuation would after each job.
        std::vector<bool> finishedAfterJob;
        // Notes at each completion whether the future already counts as finished, which cannot be
        // seen from outside once the wait is over.
        const auto probe = [&](const CrucSurfaceSPtr&) { finishedAfterJob.push_back(future.isFinished()); };
        const QMetaObject::Connection connection =
            toCPU ? QObject::connect(surface.get(), &CrucSurface::signal_downloadedToCPU, probe)
                  : QObject::connect(surface.get(), &CrucSurface::signal_uploadedToGPU, probe);
        ASSERT_TRUE(wait(future));
        // The probe holds references to locals of this round, so it is detached as soon as the
        // future has finished, and the later transfer does not run it.
        QObject::disconnect(connection);
        // Two entries mean one signal for each job, and only the second may find the future
        // finished.
        EXPECT_EQ(finishedAfterJob, (std::vector<bool>{false, true}));
        EXPECT_EQ(future.progressValue(), 2);
        // A later transfer of the same surface is not counted by this one.
        if (toCPU) {
            surface->releaseCPU();
            ASSERT_TRUE(wait(SurfaceFactory::downloadSurfacesToCPU({surface})));
            // The value stays 2 because the handlers of the first call no longer react to this
            // surface's signals.
            EXPECT_EQ(future.progressValue(), 2);
        }
    }
}

TEST_F(SurfaceFactoryTest, WithTheServiceOnAnotherThreadEveryCompletionIsCounted)
{
    // The service runs on a thread of its own here, as on the window's render
    // thread: completions arrive there, some while later surfaces of the
    // list are still being queued, and the future finishes once, with all.
    service->setCallSynchronizeAndRenderFromOwnContext(false);
    // Sharing makes the textures of the main thread visible in this context. Qt reads the share
    // context in create(), so it has to be set before that call.
    QOpenGLContext renderContext;
    renderContext.setShareContext(QOpenGLContext::globalShareContext());
    ASSERT_TRUE(renderContext.create());
    // Qt wants an offscreen surface to be created on the main thread, so this happens here and not
    // in the thread's function. It takes the format of the context that will be made current on
    // it.
    QOffscreenSurface renderSurface;
    renderSurface.setFormat(renderContext.format());
    renderSurface.create();
    // Atomic, because this thread writes it while the render thread reads it.
    std::atomic<bool> stop{false};
    std::unique_ptr<QThread> renderThread(QThread::create([&] {
        renderContext.makeCurrent(&renderSurface);
        while (!stop) {
            service->synchronize();
            service->render();
        }
        // One more pass after the flag is seen, for work that was queued after the last pass of
        // the loop.
        service->synchronize();
        service->render();
        renderContext.doneCurrent();
    }));
    // A context can be made current only on the thread it belongs to, so it is moved before the
    // thread starts.
    renderContext.moveToThread(renderThread.get());
    renderThread->start();

    // How queueing and completion overlap differs from run to run; three rounds of 300 surfaces
    // give the overlap many chances to occur.
    for (int round = 0; round < 3; ++round) {
        std::vector<CrucSurfaceSPtr> surfaces;
        // Each surface wraps an existing 1 by 1 texture and carries a null fence, so nothing in
        // the surface tells the other context when the texture is ready. The glFinish below takes
        // care of that.
        for (int i = 0; i < 300; ++i)
            surfaces.push_back(std::make_shared<CrucSurface>(makeTexture(1, 1), 1, 1, kScan, int(PF_RGBA8), 0, false,
                                                             GLsync(nullptr), true));
        gl()->glFinish(); // the textures are complete before the other context reads them
        // Counts surfaces that have no pixels although the future says it is finished. The other
        // thread may well be done before the call returns, but then all 300 must have been
        // delivered.
        std::atomic<int> finishedEarly{0};
        const QFuture<void> future = SurfaceFactory::downloadSurfacesToCPU(surfaces);
        if (future.isFinished())
            for (const CrucSurfaceSPtr& surface : surfaces)
                if (!surface->isCPU())
                    ++finishedEarly;
        EXPECT_EQ(finishedEarly, 0);
        // Expected and not asserted: an assertion would leave the test with the thread still
        // running, and a running QThread must not be destroyed.
        EXPECT_TRUE(Tev::Test::waitUntil([&] { return future.isFinished(); }, 5000));
        EXPECT_EQ(future.progressValue(), 300);
        for (const CrucSurfaceSPtr& surface : surfaces)
            EXPECT_TRUE(surface->isCPU());
    }
    stop = true;
    // The thread's function refers to the context, the surface and the flag in this scope, so it
    // has to end before they do.
    renderThread->wait();
    context->makeCurrent();
}

TEST_F(SurfaceFactoryTest, RealFilesGoUpAndComeBackEqualToTheirBytes)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    Tev::SurfacesUtils::SurfacesIOService io;
    struct Case {
        const char* name;
        uint32_t format;
        uint32_t width;
    };
    // Several rows are not a multiple of four bytes long: 13 grey pixels take 13 bytes and 7 RGB8
    // pixels take 21. With GL's default row alignment of 4 such rows would be padded, so a
    // transfer that forgot to set the alignment would show here.
    const Case cases[] = {{"grey.png", PF_LUM8, 13}, {"colour.png", PF_RGB8, 7},   {"alpha.png", PF_RGBA8, 5},
                          {"deep.tif", PF_RGB16, 11}, {"deep_alpha.tif", PF_RGBA16, 3},
                          {"float.tif", PF_RGBA32F, 9}, {"half.exr", PF_RGBA16F, 9}, {"float.exr", PF_RGBA32F, 6}};
    // The fixed seed gives the same pixels in each run, so a failure can be repeated.
    std::mt19937 random(5);
    std::set<uint32_t> formatsSeen;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Surface written;
        written.allocate(SurfaceDescription(test.width, 5, test.format));
        for (uint32_t y = 0; y < 5; ++y) {
            uint8_t* row = written.row(y);
            if (componentType(test.format) == CT_FLOAT)
                for (size_t i = 0; i < written.rowBytes() / 4; ++i) {
                    // Values from 0 to 1 in steps of 1/999. Random bits could form a NaN, which is
                    // not equal even to itself and would break the comparison of half floats
                    // below.
                    const float value = float(random() % 1000) / 999.0f;
                    std::memcpy(row + i * 4, &value, 4);
                }
            else if (componentType(test.format) == CT_HALF)
                for (size_t i = 0; i < written.rowBytes() / 2; ++i) {
                    const uint16_t value = floatToHalf(float(random() % 1000) / 999.0f);
                    std::memcpy(row + i * 2, &value, 2);
                }
            else
                for (size_t i = 0; i < written.rowBytes(); ++i)
                    row[i] = uint8_t(random());
        }
        const QString path = folder.filePath(QString::fromLatin1(test.name));
        // The pixels move out of written here. The comparisons below use what is loaded from the
        // file, since a codec may deliver another layout than the one saved.
        Tev::Surfaces::SurfaceSPtr toSave(new Surface(std::move(written)));
        ASSERT_TRUE(io.saveSurface(toSave, path));

        const CrucSurfaceSPtr loaded = SurfaceFactory::loadFromFile(path, kScan, 2);
        ASSERT_NE(loaded, nullptr);
        // The grey flag has to follow from the format the codec delivered, not from the one in the
        // table.
        EXPECT_EQ(loaded->isGrayScale(), isGrayscaleFormat(uint32_t(loaded->getFormat())));
        EXPECT_EQ(loaded->getColorSpace(), 2);
        const SurfaceDescription read = loaded->getCPUSurface().description();
        // The bytes as loaded; half floats come back as floats.
        Surface expected;
        // A copy of its own is needed, because releaseCPU below drops the loaded pixels.
        expected.allocate(SurfaceDescription(read.width, read.height, read.pixelFormat));
        loaded->getCPUSurface().copyPixelsTo(expected);

        ASSERT_TRUE(wait(SurfaceFactory::uploadSurfacesToGPU({loaded})));
        ASSERT_TRUE(loaded->isGPU());
        ASSERT_NE(loaded->getTextureId(), 0u);
        // If the loaded pixels stayed, the comparison could succeed without anything having been
        // read from the texture.
        loaded->releaseCPU();
        ASSERT_TRUE(wait(SurfaceFactory::downloadSurfacesToCPU({loaded})));
        ASSERT_TRUE(loaded->isCPU());
        const Surface& back = loaded->getCPUSurface();
        // The sizes are asserted first, because the loops below index rows of both surfaces with
        // the same coordinates.
        ASSERT_EQ(back.width(), expected.width());
        ASSERT_EQ(back.height(), expected.height());
        // Component i lies at byte i * 2 in the half-float row and at byte i * 4 in the float row
        // that comes back. A 32-bit float can hold any half value exactly, so the two are compared
        // without a tolerance.
        if (expected.pixelFormat() == PF_RGBA16F || expected.pixelFormat() == PF_RGB16F ||
            expected.pixelFormat() == PF_LUM16F) {
            ASSERT_EQ(componentType(back.pixelFormat()), uint32_t(CT_FLOAT));
            for (uint32_t y = 0; y < back.height(); ++y)
                for (size_t i = 0; i < expected.rowBytes() / 2; ++i) {
                    uint16_t half;
                    float value;
                    std::memcpy(&half, expected.row(y) + i * 2, 2);
                    std::memcpy(&value, back.row(y) + i * 4, 4);
                    ASSERT_EQ(value, halfToFloat(half)) << y << "," << i;
                }
        } else if (isBGRFormat(expected.pixelFormat())) {
            // Blue-first pixels come back red-first, with the same values.
            ASSERT_EQ(channelCount(back.pixelFormat()), channelCount(expected.pixelFormat()));
            ASSERT_FALSE(isBGRFormat(back.pixelFormat()));
            const uint32_t channels = channelCount(expected.pixelFormat());
            // Channel c of the result belongs to channel 2 - c of the source: red at 0 is found at
            // 2, green stays at 1, blue at 2 is found at 0. Alpha, at 3, keeps its place.
            for (uint32_t y = 0; y < back.height(); ++y)
                for (uint32_t x = 0; x < back.width(); ++x)
                    for (uint32_t c = 0; c < channels; ++c)
                        ASSERT_EQ(back.row(y)[x * channels + c],
                                  expected.row(y)[x * channels + (c < 3 ? 2 - c : c)])
                            << x << "," << y << "," << c;
        } else {
            // The remaining formats have to come back in the same layout, and then their rows can
            // be compared as plain bytes.
            ASSERT_EQ(back.pixelFormat(), expected.pixelFormat());
            for (uint32_t y = 0; y < back.height(); ++y)
                ASSERT_EQ(std::memcmp(back.row(y), expected.row(y), expected.rowBytes()), 0) << "row " << y;
        }
        formatsSeen.insert(expected.pixelFormat());
    }
    // The files reach the transfers as the codecs give them: grey, blue-first
    // colour, 16-bit and float layouts (every other format is covered by the
    // GL helpers' own tests).
    std::string seen;
    for (uint32_t format : formatsSeen)
        seen += std::string(pixelFormatName(format)) + " ";
    // If the codecs turned the eight files into fewer than four layouts, the loop would have
    // tested the same few paths repeatedly. The message lists the layouts seen.
    EXPECT_GE(formatsSeen.size(), 4u) << seen;
}

TEST_F(SurfaceFactoryTest, UnreadableFilesGiveNoSurface)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    EXPECT_EQ(SurfaceFactory::loadFromFile(folder.filePath("missing.png"), kScan, 0), nullptr);
    // A real PNG cut short, and one with its data damaged.
    QFile source(QStringLiteral(TEV_TEST_DATA_DIR "/image/landscape_rgba.png"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    std::mt19937 random(11);
    // Even rounds cut the file to a length from 0 to one byte less than the whole. Odd rounds
    // overwrite 16 random positions, which may coincide.
    for (int i = 0; i < 40; ++i) {
        QByteArray damaged = bytes;
        if (i % 2 == 0)
            damaged.truncate(int(random() % uint32_t(bytes.size())));
        else
            for (int k = 0; k < 16; ++k)
                damaged[int(random() % uint32_t(bytes.size()))] = char(random());
        const QString path = folder.filePath(QStringLiteral("damaged%1.png").arg(i));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(damaged);
        out.close();
        const CrucSurfaceSPtr surface = SurfaceFactory::loadFromFile(path, kScan, 0);
        // Damage may miss everything the decoder checks, so both answers are accepted: null, or a
        // surface that has pixels and a width. An exception would fail the test.
        if (surface) {
            EXPECT_TRUE(surface->isCPU());
            EXPECT_GT(surface->getWidth(), 0);
        }
    }
    const QString empty = folder.filePath(QStringLiteral("empty.png"));
    // The temporary QFile creates the file and closes it at the end of the statement, leaving a
    // length of zero bytes.
    QFile(empty).open(QIODevice::WriteOnly);
    EXPECT_EQ(SurfaceFactory::loadFromFile(empty, kScan, 0), nullptr);
}

// Builds a package description from the XML in the test data. The assembly is just a short fixed
// string, since the test below sets image inputs and renders nothing.
std::unique_ptr<Nimbra::PackageDesc> linkingPackage()
{
    std::ifstream file(TEV_TEST_DATA_DIR "/nimbra/linking.xml", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    const std::string assembly = "assembly";
    return std::make_unique<Nimbra::PackageDesc>(assembly.data(), assembly.size(), text.str().c_str(),
                                                 Nimbra::PackageOptions());
}

TEST_F(SurfaceFactoryTest, AGpuSurfaceFeedsAnEngineImageInput)
{
    const std::unique_ptr<Nimbra::PackageDesc> package = linkingPackage();
    ASSERT_FALSE(package->graphs.empty());
    // The package is declared before the instance that is built on its graph, so it is destroyed
    // after it.
    Nimbra::GraphInstance instance(package->graphs[0]);
    // The cast gives null if input 26 is missing or is not an image input, and the assertion then
    // stops the test.
    auto* input = dynamic_cast<Nimbra::InputInstanceImage*>(instance.inputByUid(26));
    ASSERT_NE(input, nullptr);
    // Asking also clears the flag, so this call discards the state of a new instance. Each later
    // check then reports only what changed since the one before.
    input->isModified(nullptr);

    auto cpu = std::make_shared<CrucSurface>(Surface(), kScan, 0, false);
    // A surface without a texture is refused before the input is touched: it still has no image
    // and is not marked as modified.
    EXPECT_THROW(SurfaceFactory::setImageInput(cpu, *input), std::exception);
    EXPECT_EQ(input->getImage(), nullptr);
    EXPECT_FALSE(input->isModified(nullptr));

    auto gpu = gpuSurface(4, 4);
    SurfaceFactory::setImageInput(gpu, *input);
    ASSERT_NE(input->getImage(), nullptr);
    const Nimbra::TextureInputDescription& held = input->getImage()->getToken()->record().description;
    // The engine receives the name of the existing texture and not a copy of its pixels.
    EXPECT_EQ(held.textureName(), gpu->getTextureId());
    EXPECT_EQ(held.platform(), 12u);
    EXPECT_TRUE(input->isModified(nullptr));
    const Nimbra::InputImageSPtr first = input->getImage();
    SurfaceFactory::setImageInput(gpu, *input);
    EXPECT_EQ(input->getImage(), first) << "the same texture is the same image";
    EXPECT_FALSE(input->isModified(nullptr));
    // Equal in size and content to the first, yet another texture. The first surface is still
    // alive, so its texture name cannot be given out again, and the input has to take a new image.
    auto other = gpuSurface(4, 4);
    SurfaceFactory::setImageInput(other, *input);
    EXPECT_EQ(input->getImage()->getToken()->record().description.textureName(), other->getTextureId());
    EXPECT_TRUE(input->isModified(nullptr));
}

TEST_F(SurfaceFactoryTest, CopyToClipboardReadsBackThenCopiesOnTheMainThread)
{
    Tev::CrucBase::AsyncEventDispatcher_ dispatcher;
    // The dispatcher is a local object behind a global pointer, so the pointer is reset at the end
    // of the test, before the object goes away.
    Tev::Async::setDispatcher(&dispatcher);
    QClipboard* clipboard = QGuiApplication::clipboard();
    // An image left on the clipboard from before would end the wait below at once.
    clipboard->clear();
    Surface pixels;
    pixels.allocate(SurfaceDescription(3, 2, PF_RGBA8));
    pixels.fill(1.0f, 0.0f, 0.0f, 1.0f);
    auto surface = std::make_shared<CrucSurface>(std::move(pixels), kScan, 0, false);
    CrucSurface::requestUploadToGPU(surface);
    service->synchronizeAndRenderFromOwnContextNow();
    // With only the texture left, copying has to begin with a read-back.
    surface->releaseCPU();
    SurfaceFactory::copyToClipboard(surface);
    // Expected and not asserted, so that the dispatcher is reset at the end even if the image
    // never arrives.
    EXPECT_TRUE(Tev::Test::waitUntil([&] { return !clipboard->image().isNull(); }, 5000));
    const QImage image = clipboard->image();
    EXPECT_EQ(image.size(), QSize(3, 2));
    EXPECT_EQ(image.pixel(1, 1), qRgba(255, 0, 0, 255));
    EXPECT_TRUE(surface->isCPU());
    // The condition is never true, so this waits the full time and lets late work finish while the
    // dispatcher still exists.
    Tev::Test::waitUntil([] { return false; }, 50);
    Tev::Async::setDispatcher(nullptr);
}

TEST_F(SurfaceFactoryTest, TexturesFromPixelsImagesAndColours)
{
    const Usage usage(QStringLiteral("mask"), QStringLiteral("Mask"), Usage::Mask);
    const CrucSurfaceSPtr colour = SurfaceFactory::createTextureFromColor(5, 3, QColor(10, 20, 30, 40), usage);
    ASSERT_NE(colour, nullptr);
    EXPECT_TRUE(colour->isGPU());
    EXPECT_FALSE(colour->isCPU());
    EXPECT_EQ(colour->getFormat(), int(PF_RGBA8));
    // No fence means that the caller has nothing to wait for before using the texture.
    EXPECT_EQ(colour->getFence(), nullptr);
    EXPECT_TRUE(colour->ownsTexture());
    EXPECT_EQ(QOpenGLContext::currentContext(), &context->context()) << "the caller's context is current again";

    // Four different pixels, so that swapped channels or swapped rows show up. The last one has
    // alpha 6: if the colours were multiplied by alpha on the way, 9, 8 and 7 would all shrink to
    // about 0.
    QImage picture(2, 2, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(255, 0, 0, 255));
    picture.setPixel(1, 0, qRgba(0, 255, 0, 255));
    picture.setPixel(0, 1, qRgba(0, 0, 255, 255));
    picture.setPixel(1, 1, qRgba(9, 8, 7, 6));
    const CrucSurfaceSPtr image = SurfaceFactory::createTextureFromImage(picture, usage);
    ASSERT_NE(image, nullptr);

    ASSERT_TRUE(wait(SurfaceFactory::downloadSurfacesToCPU({colour, image})));
    const Surface& c = colour->getCPUSurface();
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            EXPECT_EQ(std::vector<uint8_t>(c.row(y) + x * 4, c.row(y) + x * 4 + 4), (std::vector<uint8_t>{10, 20, 30, 40}));
    const Surface& i = image->getCPUSurface();
    // Row 0 is the top row of the picture, red and then green. The bytes have to be in the order
    // red, green, blue, alpha, although QImage keeps each pixel as one packed 32-bit number.
    EXPECT_EQ(std::vector<uint8_t>(i.row(0), i.row(0) + 8), (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255}));
    EXPECT_EQ(std::vector<uint8_t>(i.row(1), i.row(1) + 8), (std::vector<uint8_t>{0, 0, 255, 255, 9, 8, 7, 6}));
}

} // namespace

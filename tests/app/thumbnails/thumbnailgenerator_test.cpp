// The thumbnail generator as the main window holds it (the wrapper component
// with its material viewport, 512 x 512) over a real library: materials of an
// archive cooked by cruccooker and a layer stack saved over one of them,
// rendered by the GPU engine and taken from the viewport's frames in a window
// under Xvfb, written into a thumbnail cache folder.
#include "MaterialUtilsTestKit.h"

#include "thumbnails/QQThumbnailGenerator.h"
#include "update/CrucGuiLogger.h"
#include "viewport/QQOffscreenSceneHost.h"
#include "viewport/QQOrbitCameraController.h"
#include "viewport/QQSorbexViewportQt3D.h"

#include "assets/thumbnails/ThumbnailCacheController.h"
#include "core/settings/ApplicationSettings.h"
#include "image/codecs/SurfacesIOService.h"
#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/control/TreeNodeControl.h"
#include "metacompositing/registration/MetaCompositingRegistration.h"
#include "metacompositing/tree/Tree.h"
#include "renderablebase/CrucSurfaceService.h"
#include "renderablebase/batch/BatchRenderer.h"
#include "renderablebase/qml/RenderableQmlTypes.h"
#include "renderablebase/registration/RenderableBaseRegistration.h"
#include "sorbex/Renderer.h"
#include "sorbex/assets/SorbexArchiveAsset.h"
#include "sorbex/assets/SorbexMaterialAsset.h"
#include "sorbex/evaluation/SorbexEvaluationManager.h"

#include "assets/materialutils/MonitoringRenderer.h"
#include "assets/projects/Document.h"
#include "assets/projects/DocumentControl.h"
#include "renderablebase/workflows/UserWorkflow.h"
#include "renderablebase/workflows/WorkflowControl.h"

#include "core/ScopedCallback.h"

#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSet>
#include <QSignalSpy>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

using Tev::CrucGUI::QQSorbexViewportQt3D;
using Tev::CrucGUI::QQThumbnailGenerator;
using Tev::Sorbex::SorbexMaterialAsset;

namespace {

// The commits of files under a folder, as fsync sees them while armed: the
// threads that made them, and a hold that keeps a commit off the main thread
// waiting until it is let go (one on the main thread is only counted, and
// would have held the window meanwhile).
struct CommitWatch {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> armed{false};
    QString folder;
    bool held = false;
    int onMain = 0;
    int offMain = 0;
    std::thread::id mainThread;
};

CommitWatch& commits()
{
    static CommitWatch watch;
    return watch;
}

} // namespace

// The program's files are committed through fsync: this one is the first the
// test program finds.
extern "C" int fsync(int fd)
{
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    CommitWatch& watch = commits();
    if (watch.armed.load()) {
        char link[4096] = {};
        const std::string proc = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t length = readlink(proc.c_str(), link, sizeof link - 1);
        std::unique_lock<std::mutex> lock(watch.mutex);
        if (length > 0 && QString::fromLocal8Bit(link, int(length)).startsWith(watch.folder)) {
            if (std::this_thread::get_id() == watch.mainThread) {
                ++watch.onMain;
            } else {
                ++watch.offMain;
                watch.changed.notify_all();
                // A bound for a test that never lets go.
                watch.changed.wait_for(lock, std::chrono::minutes(5), [&watch] { return !watch.held; });
            }
            watch.changed.notify_all();
        }
    }
    return real(fd);
}

namespace {

// Bounds for a program that hangs; every wait ends on its event. They are
// wide for the address-sanitizer build, where each frame of the view takes
// seconds (llvmpipe grows a buffer for the sphere's patches one patch at a
// time, and the sanitizer's realloc copies it whole every time) and the view
// renders its sixty frames before it is ready in about five minutes.
constexpr int kReadyTimeoutMs = 900000;
constexpr int kThumbnailTimeoutMs = 300000;
constexpr int kMaterials = 13;

QStringList& qtWarnings()
{
    static QStringList list;
    return list;
}

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
        qtWarnings() << message;
}

// One library, engine and window for the whole suite: the viewport takes its
// sixty frames to become ready once. Each test uses materials of its own.
struct Session {
    QTemporaryDir folder;
    MaterialUtilsTest::Library library;
    Tev::Sorbex::SorbexEvaluationManager_ manager;
    Tev::RenderableBase::CrucSurfaceService surfaceService;
    std::vector<SorbexMaterialAsset*> materials;
    std::unique_ptr<QQuickView> view;
    QQThumbnailGenerator* generator = nullptr;
    QQSorbexViewportQt3D* viewport = nullptr;
    QString error;

    Session()
    {
        Tev::Sorbex::Renderer::setEngineLibraryFolder(QStringLiteral(TEV_BINARY_DIR "/bin"));
        Tev::Assets::ThumbnailCacheController::instance().setCacheFolderPath(
            QDir(folder.path()).filePath(QStringLiteral("thumbnails")));
        const QString cooked = MaterialUtilsTest::cookedArchive(QStringLiteral("Stone"), kMaterials);
        const QString path = QDir(folder.path()).filePath(QStringLiteral("stone.vgrar"));
        auto* archive = MaterialUtilsTest::copyArchive(cooked, path) ? library.importArchive(path) : nullptr;
        if (archive)
            materials = library.childrenOf<SorbexMaterialAsset>(*archive);
        if (materials.size() != size_t(kMaterials)) {
            error = QStringLiteral("no cooked materials");
            return;
        }
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/crucgui"));
        QObject::connect(view.get(), &QQuickWindow::beforeSynchronizing, view.get(),
                         [this] { surfaceService.synchronize(); }, Qt::DirectConnection);
        QObject::connect(view.get(), &QQuickWindow::afterRendering, view.get(), [this] { surfaceService.render(); },
                         Qt::DirectConnection);
        // As in the program: the window draws only on change, and queued
        // surface work asks for the frame that runs it.
        surfaceService.setWorkQueuedHandler([window = view.get()] {
            QMetaObject::invokeMethod(window, [window] { window->update(); }, Qt::QueuedConnection);
        });
        view->resize(512, 512);
        view->setSource(QUrl::fromLocalFile(QStringLiteral(QML_TEST_DIR "/ThumbnailWindow.qml")));
        if (view->status() != QQuickView::Ready) {
            error = view->errors().value(0).toString();
            return;
        }
        generator = view->rootObject()->findChild<QQThumbnailGenerator*>(QStringLiteral("ThumbnailGenerator"));
        viewport = generator ? generator->viewport().value<QQSorbexViewportQt3D*>() : nullptr;
        if (!viewport)
            error = QStringLiteral("no generator with a viewport");
    }
    ~Session()
    {
        surfaceService.setWorkQueuedHandler({});
        view.reset();
        // The cache folder of the suite was a user setting.
        if (const Tev::Core::ISettingsSPtr settings = Tev::Core::ApplicationSettings::instance().userPreferences())
            settings->remove(QStringLiteral("thumbnailCacheFolderPath"));
        MaterialUtilsTest::waitUntil([] { return !Tev::RenderableBase::BatchRenderer::instance().isBusy(); });
        manager.shutdown();
        Tev::Sorbex::Renderer::setEngineLibraryFolder(QString());
    }
    bool showAndWaitReady()
    {
        if (!view->isVisible()) {
            view->show();
            if (!QTest::qWaitForWindowExposed(view.get()))
                return false;
        }
        return MaterialUtilsTest::waitUntil([this] { return viewport->property("isDisplayReady").toBool(); },
                                            kReadyTimeoutMs);
    }
};

class Thumbnails : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        previousHandler = qInstallMessageHandler(&collectWarnings);
        session = new Session();
    }
    static void TearDownTestSuite()
    {
        delete session;
        session = nullptr;
        qInstallMessageHandler(previousHandler);
    }
    void SetUp() override
    {
        qtWarnings().clear();
        ASSERT_TRUE(session->error.isEmpty()) << session->error.toStdString();
        generator = session->generator;
        viewport = session->viewport;
    }
    void TearDown() override { EXPECT_TRUE(qtWarnings().isEmpty()) << qtWarnings().join('\n').toStdString(); }

    static SorbexMaterialAsset* material(int index) { return session->materials.at(size_t(index)); }
    static bool waitThumbnail(const SorbexMaterialAsset* material)
    {
        return MaterialUtilsTest::waitUntil([material] { return material->hasThumbnail.value(); },
                                            kThumbnailTimeoutMs);
    }

    static Session* session;
    static QtMessageHandler previousHandler;
    QQThumbnailGenerator* generator = nullptr;
    QQSorbexViewportQt3D* viewport = nullptr;
};

Session* Thumbnails::session = nullptr;
QtMessageHandler Thumbnails::previousHandler = nullptr;

// First in the suite: the window is not shown yet.
TEST_F(Thumbnails, EarlyRequestsWaitForTheViewportThenAMaterialGetsItsPng)
{
    ASSERT_FALSE(viewport->property("isDisplayReady").toBool());
    SorbexMaterialAsset* first = material(0);
    generator->queueRendering(first->ownReference());
    // A request is served at once when it can be: after it and all it
    // started, nothing renders yet.
    EXPECT_FALSE(first->thumbnailIsComputing.value()) << "nothing renders before the viewport is ready";
    ASSERT_TRUE(Tev::Test::waitUntilSettled([] { return !Tev::RenderableBase::BatchRenderer::instance().isBusy(); }));
    EXPECT_FALSE(first->thumbnailIsComputing.value()) << "nothing renders before the viewport is ready";
    EXPECT_FALSE(first->hasThumbnail.value());

    // Warm-up frames over the view's frame budget (every one of them here,
    // as on a crowded machine) stay at their fraction of the size.
    viewport->setProperty("frameBudgetMilliseconds", 1);
    ASSERT_TRUE(session->showAndWaitReady());
    viewport->setProperty("frameBudgetMilliseconds", 3600000);
    // Nothing is captured before the view is ready: its first frames, all
    // of them together, shade fewer pixels than two captured frames.
    QObject* window = session->view->rootObject();
    EXPECT_GT(window->property("warmUpFrames").toInt(), 10);
    EXPECT_LT(window->property("warmUpPixels").toDouble(), 2 * 512.0 * 512.0)
        << window->property("warmUpFrames").toInt() << " frames";
    ASSERT_TRUE(waitThumbnail(first));
    EXPECT_FALSE(first->thumbnailIsComputing.value());

    const QString path = first->thumbnailFilePath();
    EXPECT_TRUE(path.startsWith(QDir(session->folder.path()).filePath(QStringLiteral("thumbnails"))));
    const QImage image(path);
    ASSERT_EQ(image.size(), QSize(512, 512)) << path.toStdString();
    // A shaded sphere, not a flat frame.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 8)
        for (int x = 0; x < image.width(); x += 8)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 50);
}

TEST_F(Thumbnails, RequestsOfOneAssetRenderOnceAndForgottenOnesNot)
{
    ASSERT_TRUE(session->showAndWaitReady());
    SorbexMaterialAsset* first = material(1);
    SorbexMaterialAsset* second = material(2);
    // Two reference objects of one asset share one entry.
    std::unique_ptr<Tev::Assets::AssetReference> twin(first->ownReference()->cloneReference());
    generator->queueRendering(first->ownReference());
    generator->queueRendering(twin.get());
    generator->forgetIAskedAnything(first->ownReference());
    // A request withdrawn before its turn is never served.
    generator->queueRendering(second->ownReference());
    generator->forgetIAskedAnything(second->ownReference());
    ASSERT_TRUE(waitThumbnail(first));

    // Were the asset rendered again, the file would come back before the
    // thumbnail of an asset asked for later: requests are served in order.
    ASSERT_TRUE(QFile::remove(first->thumbnailFilePath()));
    first->hasThumbnail = false;
    SorbexMaterialAsset* later = material(10);
    generator->queueRendering(later->ownReference());
    ASSERT_TRUE(waitThumbnail(later));
    EXPECT_FALSE(QFile::exists(first->thumbnailFilePath()));
    EXPECT_FALSE(first->hasThumbnail.value());
    EXPECT_FALSE(QFile::exists(second->thumbnailFilePath()));
    EXPECT_FALSE(second->thumbnailIsComputing.value());
}

// The view's frames render on a thread of its own: on the main thread each
// held the event loop while the software rasteriser drew it and while it
// waited for the OpenGL gate behind the other threads' work (seconds after
// the first save of a start). The main thread only takes the image, and the
// image is the material's: its sphere shows the material's warm base colour
// (0.5, 0.4, 0.15), not the grey stand-in of a frame begun before the
// outputs were on the view.
TEST_F(Thumbnails, FramesRenderOffTheMainThreadAndTheThumbnailShowsTheMaterial)
{
    ASSERT_TRUE(session->showAndWaitReady());
    auto* host = viewport->findChild<Tev::CrucGUI::QQOffscreenSceneHost*>();
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->content(), nullptr);
    QQuickWindow* hidden = host->content()->window();
    ASSERT_NE(hidden, nullptr);
    std::atomic<int> onMain{0}, offMain{0};
    QThread* const main = QThread::currentThread();
    const QMetaObject::Connection rendering = QObject::connect(
        hidden, &QQuickWindow::beforeRendering, hidden,
        [&, main] { ++(QThread::currentThread() == main ? onMain : offMain); }, Qt::DirectConnection);
    // The stand-ins' sphere, for comparison: the second frame from now has
    // begun after this, a frame still rendering may show the last asset.
    const int before = host->renderedFrames();
    host->requestFrames(2);
    ASSERT_TRUE(
        MaterialUtilsTest::waitUntil([&] { return host->renderedFrames() > before + 1; }, kThumbnailTimeoutMs));
    const QImage empty = host->lastImage();

    SorbexMaterialAsset* asset = material(3);
    generator->queueRendering(asset->ownReference());
    const bool served = waitThumbnail(asset);
    QObject::disconnect(rendering);
    ASSERT_TRUE(served);
    EXPECT_EQ(onMain.load(), 0) << "frames of the view rendered on the main thread";
    EXPECT_GT(offMain.load(), 0);

    const QImage image(asset->thumbnailFilePath());
    ASSERT_EQ(image.size(), QSize(512, 512));
    ASSERT_EQ(empty.size(), QSize(512, 512));
    // The middle of the sphere, lit from the front.
    auto mean = [](const QImage& picture) {
        double red = 0, green = 0, blue = 0;
        int count = 0;
        for (int y = 216; y < 296; y += 4)
            for (int x = 216; x < 296; x += 4) {
                const QColor colour = QColor::fromRgba(picture.pixel(x, y));
                red += colour.red();
                green += colour.green();
                blue += colour.blue();
                ++count;
            }
        return std::array<double, 3>{red / count, green / count, blue / count};
    };
    const auto material = mean(image);
    const auto standIn = mean(empty);
    EXPECT_GT(material[0], material[1]) << "the thumbnail's sphere is not the material's colour";
    EXPECT_GT(material[1], material[2] + 20) << "the thumbnail's sphere is not the material's colour";
    EXPECT_GT(material[0] - material[2], standIn[0] - standIn[2] + 40)
        << "the thumbnail shows the stand-ins' sphere (" << standIn[0] << ", " << standIn[1] << ", " << standIn[2]
        << "), not the material's (" << material[0] << ", " << material[1] << ", " << material[2] << ")";
}

// The captured frame is encoded and committed to the disk off the main
// thread: there the disk's wait (tenths of a second beside other work)
// held the window as the first save's thumbnail was written. The asset has
// its thumbnail once the file is there, not before.
TEST_F(Thumbnails, TheCapturedFrameIsWrittenOffTheMainThreadAndTheAssetHasItOnceWritten)
{
    ASSERT_TRUE(session->showAndWaitReady());
    CommitWatch& watch = commits();
    {
        std::lock_guard<std::mutex> lock(watch.mutex);
        watch.folder = QDir(session->folder.path()).filePath(QStringLiteral("thumbnails"));
        watch.mainThread = std::this_thread::get_id();
        watch.held = true;
        watch.onMain = 0;
        watch.offMain = 0;
    }
    const Tev::Core::ScopedCallback disarm([&watch] {
        std::lock_guard<std::mutex> lock(watch.mutex);
        watch.armed = false;
        watch.held = false;
        watch.changed.notify_all();
    });
    watch.armed = true;
    SorbexMaterialAsset* asset = material(4);
    generator->queueRendering(asset->ownReference());
    const auto committing = [&watch] {
        std::lock_guard<std::mutex> lock(watch.mutex);
        return watch.onMain + watch.offMain > 0;
    };
    ASSERT_TRUE(MaterialUtilsTest::waitUntil(committing, kThumbnailTimeoutMs));
    {
        std::lock_guard<std::mutex> lock(watch.mutex);
        EXPECT_EQ(watch.onMain, 0) << "the thumbnail's file was committed on the main thread";
        EXPECT_EQ(watch.offMain, 1);
    }
    // Its commit held: the window goes on, the asset still computing.
    int turns = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&turns] { ++turns; });
    ticks.start(10);
    EXPECT_TRUE(MaterialUtilsTest::waitUntil([&turns] { return turns >= 3; }, kThumbnailTimeoutMs));
    EXPECT_FALSE(asset->hasThumbnail.value());
    EXPECT_TRUE(asset->thumbnailIsComputing.value());

    {
        std::lock_guard<std::mutex> lock(watch.mutex);
        watch.held = false;
        watch.changed.notify_all();
    }
    ASSERT_TRUE(waitThumbnail(asset));
    EXPECT_FALSE(asset->thumbnailIsComputing.value());
    EXPECT_EQ(QImage(asset->thumbnailFilePath()).size(), QSize(512, 512));
}

TEST_F(Thumbnails, AnAssetDeletedWhileQueuedIsDroppedAndTheNextServed)
{
    ASSERT_TRUE(session->showAndWaitReady());
    SorbexMaterialAsset* busy = material(5);
    SorbexMaterialAsset* deleted = material(6);
    SorbexMaterialAsset* after = material(7);
    const QString deletedPath = deleted->thumbnailFilePath();
    generator->queueRendering(busy->ownReference());
    ASSERT_TRUE(busy->thumbnailIsComputing.value());
    generator->queueRendering(deleted->ownReference());
    generator->queueRendering(after->ownReference());
    session->library.service().deleteAsset(deleted);
    ASSERT_TRUE(waitThumbnail(after));
    EXPECT_TRUE(busy->hasThumbnail.value());
    EXPECT_FALSE(QFile::exists(deletedPath));
}

TEST_F(Thumbnails, ACacheFolderThatCannotBeMadeLeavesTheAssetWithoutThumbnail)
{
    ASSERT_TRUE(session->showAndWaitReady());
    const QString blocker = QDir(session->folder.path()).filePath(QStringLiteral("not-a-folder"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    auto& cache = Tev::Assets::ThumbnailCacheController::instance();
    const QString previous = cache.cacheFolderPath();
    cache.setCacheFolderPath(QDir(blocker).filePath(QStringLiteral("thumbnails")));

    Tev::Test::LogCapture log(Tev::CrucGUI::crucGuiLogger());
    SorbexMaterialAsset* asset = material(9);
    generator->queueRendering(asset->ownReference());
    ASSERT_TRUE(asset->thumbnailIsComputing.value());
    const bool ended = MaterialUtilsTest::waitUntil([asset] { return !asset->thumbnailIsComputing.value(); },
                                                    kThumbnailTimeoutMs);
    cache.setCacheFolderPath(previous);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(asset->hasThumbnail.value());
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines().back().severity, Tev::Logger::Error);
    EXPECT_NE(log.lines().back().message.find("Failed to create folder for thumbnail"), std::string::npos);
}

// A stack saved in the library and not loaded yet, asked for after a
// material: its turn comes as the material's capture completes, inside the
// view's 3D frame, and its render first reads the stack's file. A render
// started there turned the event loop inside that frame, whose next frame
// waited for it for ever: the program froze, and the stack had no picture.
TEST_F(Thumbnails, ASavedStackAfterAMaterialGetsItsPng)
{
    ASSERT_TRUE(session->showAndWaitReady());
    SorbexMaterialAsset* before = material(11);
    Tev::MetaCompositing::Tree tree;
    Tev::MetaCompositing::TreeNode* bottom = Tev::MetaCompositing::TreeControl::newRootNode(tree);
    Tev::MetaCompositing::TreeNodeControl::setMaterial(*bottom, before->ownReference());
    const QUrl url = QUrl::fromLocalFile(QDir(session->folder.path()).filePath(QStringLiteral("Saved stack.json")));
    ASSERT_TRUE(Tev::MetaCompositing::TreeControl::saveTreeOnDisk(tree, url));
    int status = -1;
    Tev::Assets::AssetReference* reference = session->library.service().getOrCreateReference(
        url, Tev::MetaCompositing::TreeAsset::typeName(), &status);
    ASSERT_EQ(status, 0);
    auto* stack = qobject_cast<Tev::MetaCompositing::TreeAsset*>(session->library.service().getAsset(reference));
    ASSERT_NE(stack, nullptr);
    ASSERT_FALSE(stack->isLoaded());

    generator->queueRendering(before->ownReference());
    generator->queueRendering(stack->ownReference());
    ASSERT_TRUE(waitThumbnail(before));
    ASSERT_TRUE(MaterialUtilsTest::waitUntil([stack] { return stack->hasThumbnail.value(); }, kThumbnailTimeoutMs));
    EXPECT_FALSE(stack->thumbnailIsComputing.value());
    const QImage image(stack->thumbnailFilePath());
    ASSERT_EQ(image.size(), QSize(512, 512));
    // The stack's material shaded on the sphere, not the empty view.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 8)
        for (int x = 0; x < image.width(); x += 8)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 50);
}

// The first render's channels given at start: the view draws its frames with
// stand-ins of their forms at once (where the software rasteriser builds its
// shader variants for them, which the first thumbnail after the first save
// paid otherwise), off the main thread and writing no file; the next
// thumbnail still shows its material, not the stand-ins.
TEST_F(Thumbnails, AWarmUpDrawsTheStandInsInTheChannelsFormsAndWritesNothing)
{
    ASSERT_TRUE(session->showAndWaitReady());
    auto* host = viewport->findChild<Tev::CrucGUI::QQOffscreenSceneHost*>();
    ASSERT_NE(host, nullptr);
    SorbexMaterialAsset* asset = material(12);
    Tev::CrucProject::Document document;
    Tev::CrucProject::DocumentControl::open(document, asset->ownReference(), nullptr);
    Tev::MaterialUtils::MonitoringRenderer renderer;
    Tev::RenderableBase::RenderParameters parameters;
    parameters.log2Res = 8;
    parameters.engineType = Tev::RenderableBase::ENGINE_GPU;
    parameters.priority = -1;
    parameters.userWorkflow = std::make_shared<Tev::RenderableBase::UserWorkflow>(
        Tev::RenderableBase::WorkflowControl::metallicRoughnessWorkflow(), Tev::RenderableBase::UserWorkflow::Policies());
    renderer.setRenderParameters(parameters);
    renderer.setAssetRef(asset->ownReference());
    QSignalSpy finished(&renderer, &Tev::MaterialUtils::MonitoringRenderer::renderFinished);
    renderer.requestEvaluation(Tev::MaterialUtils::EvaluationEnums::FinishRunningComputation,
                               Tev::MaterialUtils::DiskCacheStrategyEnums::DoNotLoadCache,
                               Tev::MaterialUtils::DiskCacheStrategyEnums::DoNotSaveCache);
    ASSERT_TRUE(MaterialUtilsTest::waitUntil([&finished] { return !finished.isEmpty(); }, kThumbnailTimeoutMs));
    const auto results = finished.first().at(0).value<Tev::RenderableBase::CrucSurfaceList>();
    ASSERT_FALSE(results.isEmpty());
    QVariantList surfaces;
    for (const Tev::RenderableBase::CrucSurfaceSPtr& surface : results)
        surfaces.append(QVariant::fromValue(surface));

    // The stand-ins as drawn before.
    int before = host->renderedFrames();
    host->requestFrames(2);
    ASSERT_TRUE(MaterialUtilsTest::waitUntil([&] { return host->renderedFrames() > before + 1; }, kThumbnailTimeoutMs));
    const QImage standIns = host->lastImage();

    QQuickWindow* hidden = host->content()->window();
    std::atomic<int> onMain{0};
    QThread* const main = QThread::currentThread();
    const QMetaObject::Connection rendering = QObject::connect(
        hidden, &QQuickWindow::beforeRendering, hidden,
        [&onMain, main] {
            if (QThread::currentThread() == main)
                ++onMain;
        },
        Qt::DirectConnection);
    // A material with opacity is drawn through the transparent passes until
    // its opacity is checked: the warm-up draws through them too, then
    // through the opaque ones, where it ends. The first render of a start
    // (a photograph's stack) makes an opacity; the stone makes none, and the
    // texture of its base colour lends the form of one.
    const auto form = std::find_if(results.begin(), results.end(), [](const Tev::RenderableBase::CrucSurfaceSPtr& surface) {
        return surface && surface->isGPU();
    });
    ASSERT_NE(form, results.end());
    const auto opacity = std::make_shared<Tev::RenderableBase::CrucSurface>(
        (*form)->getTextureId(), (*form)->getWidth(), (*form)->getHeight(),
        Tev::RenderableBase::Usage(QStringLiteral("opacity"), QStringLiteral("opacity"), 0), (*form)->getFormat(),
        (*form)->getColorSpace(), true, GLsync(nullptr), false);
    surfaces.append(QVariant::fromValue<Tev::RenderableBase::CrucSurfaceSPtr>(opacity));
    QObject* params = viewport->property("renderingParams").value<QObject*>();
    ASSERT_NE(params, nullptr);
    std::vector<bool> transparentFrames;
    const QMetaObject::Connection passes =
        QObject::connect(host, &Tev::CrucGUI::QQOffscreenSceneHost::frameRendered, host, [&] {
            transparentFrames.push_back(params->property("transparencyEnabled").toBool());
        });
    before = host->renderedFrames();
    generator->warmUp(surfaces);
    const bool drawn =
        MaterialUtilsTest::waitUntil([&] { return host->renderedFrames() >= before + 12; }, kThumbnailTimeoutMs);
    QObject::disconnect(rendering);
    QObject::disconnect(passes);
    ASSERT_TRUE(drawn) << "the view drew " << host->renderedFrames() - before << " frames after the warm-up";
    EXPECT_EQ(onMain.load(), 0) << "frames of the warm-up rendered on the main thread";
    EXPECT_GE(std::count(transparentFrames.begin(), transparentFrames.end(), true), 4)
        << "the warm-up drew no frames through the transparent passes";
    EXPECT_FALSE(params->property("transparencyEnabled").toBool()) << "the warm-up ends transparent";
    EXPECT_FALSE(asset->hasThumbnail.value());
    EXPECT_FALSE(QFile::exists(asset->thumbnailFilePath()));
    renderer.setAssetRef(nullptr);
    document.clear();
    generator->queueRendering(asset->ownReference());
    ASSERT_TRUE(waitThumbnail(asset));
    const QImage image(asset->thumbnailFilePath());
    ASSERT_EQ(image.size(), QSize(512, 512));
    int differing = 0;
    for (int y = 216; y < 296; y += 4)
        for (int x = 216; x < 296; x += 4)
            if (QColor::fromRgba(image.pixel(x, y)) != QColor::fromRgba(standIns.pixel(x, y)))
                ++differing;
    EXPECT_GT(differing, 300) << "the thumbnail after the warm-up shows the stand-ins";
}

// Last in the suite: it takes the generator's viewport away.
TEST_F(Thumbnails, AViewportOfAnotherClassIsRefused)
{
    QSignalSpy changed(generator, &QQThumbnailGenerator::viewportChanged);
    QObject other;
    generator->setViewport(QVariant::fromValue(&other));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(generator->viewport().value<QObject*>());
    generator->queueRendering(material(8)->ownReference());
    EXPECT_FALSE(material(8)->thumbnailIsComputing.value());
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QSurfaceFormat format;
    format.setVersion(4, 1);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setAlphaBufferSize(8);
    format.setDepthBufferSize(24);
    QSurfaceFormat::setDefaultFormat(format);
    QGuiApplication app(argc, argv);
    Tev::SurfacesUtils::registerImageCodecs();
    Tev::RenderableBase::registerTypes();
    Tev::MetaCompositing::registerTypes();
    Tev::RenderableBase::registerRenderableQmlTypes();
    Tev::CrucGUI::QQOrbitCameraController::registerQmlType();
    Tev::CrucGUI::QQSorbexViewportQt3D::registerQmlType();
    Tev::CrucGUI::QQThumbnailGenerator::registerQmlType();
    return RUN_ALL_TESTS();
}

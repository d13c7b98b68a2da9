// The program's GL threads drawing at once on the contexts the program
// makes: a window whose scene draws 48 textures in every frame on its render
// thread, a 3D view host rendering the same on its own thread, the engine
// rendering a material cooked by cruccooker on its render thread, the
// surface service uploading from its own context, and on the GUI thread a
// second 3D view host (as the thumbnails' view renders there) whose context
// stays current after its frames, through which the 3D view checks each new
// opacity channel and the surface service flushes. On Mesa 22.3's software
// renderer each of them walks every other context's lists of textures; run
// with each freed heap block unmapped (GLIBC_TUNABLES, set by CTest), such a
// walk racing its owner ends the process at once. With the gate they take
// turns, and every unit runs its count of times.
// The framework headers come before Qt's: one of them has a member named like
// a Qt keyword macro.
#include "nimbra/instances/GraphInstance.h"
#include "nimbra/instances/InputInstance.h"

#include "qmlhost/QuickWindowGate.h"
#include "viewport/QQOffscreenSceneHost.h"
#include "viewport/QQSorbexViewportQt3D.h"

#include "../../sorbex/SorbexTestKit.h"

#include "sorbex/Package.h"
#include "sorbex/Renderer.h"
#include "sorbex/Service.h"

#include "core/async/AsyncEventDispatcher.h"
#include "core/async/AsyncOperation.h"
#include "data/qml/QObjectListModel.h"
#include "oglbase/GLContextUtils.h"
#include "oglbase/GLGate.h"
#include "renderablebase/CrucSurface.h"
#include "renderablebase/CrucSurfaceService.h"
#include "renderablebase/qml/CrucSurfaceView.h"

#include "support/HangBound.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QSGTexture>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Tev::OGLBase::GLGate;

// More textures than one block of a pending frame's texture references
// holds (32), each its own texture (no atlas), drawn anew in every frame.
constexpr int kTextures = 48;

class TexturedGrid : public QQuickItem {
public:
    explicit TexturedGrid(int textures = kTextures)
        : m_textures(textures)
    {
        setFlag(ItemHasContents);
    }

    std::atomic<int> frames{0};
    // Where the scene was drawn: a render thread, not the GUI thread.
    std::atomic<QThread*> drawnOn{nullptr};

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData*) override
    {
        if (!node) {
            node = new QSGNode;
            for (int i = 0; i < m_textures; ++i) {
                QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
                image.fill(QColor::fromHsv(i * 360 / m_textures, 200, 220));
                auto* child = new QSGSimpleTextureNode;
                child->setTexture(window()->createTextureFromImage(image));
                child->setOwnsTexture(true);
                child->setRect(QRectF((i % 8) * 12, (i / 8) * 12, 24, 24));
                node->appendChildNode(child);
            }
        }
        // Every frame draws them all again.
        node->markDirty(QSGNode::DirtyMaterial);
        drawnOn = QThread::currentThread();
        ++frames;
        update();
        return node;
    }

private:
    const int m_textures;
};

// The decision the program makes at start-up, from a context of the group.
void decideGate()
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    context.setShareContext(QOpenGLContext::globalShareContext());
    ASSERT_TRUE(context.create() && context.makeCurrent(&surface));
    GLGate::decideForCurrentContext();
    context.doneCurrent();
}

Tev::RenderableBase::CrucSurfaceSPtr cpuSurface(int round, bool opacity = false)
{
    Tev::Surfaces::Surface surface;
    surface.allocate(Tev::Surfaces::SurfaceDescription(64, 64, Tev::Surfaces::PF_RGBA8));
    surface.fill(float(round % 7) / 7.0f, 0.5f, 0.25f, 1.0f);
    const Tev::RenderableBase::Usage usage =
        opacity ? Tev::RenderableBase::Usage(QStringLiteral("opacity"), QStringLiteral("opacity"), 0)
                : Tev::RenderableBase::Usage(QStringLiteral("normal"), QStringLiteral("Normal"),
                                             Tev::RenderableBase::Usage::Normal);
    return std::make_shared<Tev::RenderableBase::CrucSurface>(std::move(surface), usage, 0, false);
}

TEST(QuickWindowGate, TheProgramsGLThreadsDrawAtOnceOnTheSoftwareRenderer)
{
    decideGate();
    const Tev::CrucGUI::QuickWindowGate windowGate;

    // The engine: the cooked material, rendered again and again with a new
    // opacity, on the GPU engine's render thread.
    QTemporaryDir folder;
    const QString archive = folder.filePath(QStringLiteral("material.vgrar"));
    ASSERT_TRUE(SorbexTest::cookWithCruccooker(QStringLiteral("material.vgr"), QStringLiteral("SorbexMaterial"),
                                               archive));
    SorbexTest::ScopedLinker linker;
    ASSERT_TRUE(linker.loaded()) << linker.error();
    Tev::CrucBase::AsyncEventDispatcher_ dispatcher;
    Tev::Async::setDispatcher(&dispatcher);
    Tev::Sorbex::Renderer::setEngineLibraryFolder(QStringLiteral(TEV_BINARY_DIR "/bin"));
    Tev::RenderableBase::CrucSurfaceService surfaceService;
    surfaceService.setCallSynchronizeAndRenderFromOwnContext(true);
    {
        Tev::Sorbex::Service service;
        const Tev::Sorbex::PackageSPtr package = Tev::Sorbex::Package::create(QUrl::fromLocalFile(archive));
        Tev::Sorbex::GraphInstanceSPtr material;
        for (const QString& url : package->getGraphUrls())
            if (url.endsWith(QStringLiteral("/material")))
                material = std::shared_ptr<Tev::Sorbex::GraphInstance>(package->createGraphInstance(url));
        ASSERT_TRUE(material);
        uint32_t opacity = 0;
        for (const Nimbra::InputInstancePtr& input : material->engineInstance()->inputs())
            if (std::string(input->desc()->identifier.c_str()) == "opacity")
                opacity = input->desc()->uid;

        // The window, and in it the 3D view's host with a scene of its own.
        QQuickWindow window;
        window.resize(240, 200);
        auto* grid = new TexturedGrid;
        grid->setParent(window.contentItem());
        grid->setParentItem(window.contentItem());
        grid->setSize(QSizeF(100, 80));
        auto* host = new Tev::CrucGUI::QQOffscreenSceneHost(window.contentItem());
        host->setPosition(QPointF(110, 0));
        host->setSize(QSizeF(120, 100));
        auto* hidden = new TexturedGrid;
        hidden->setParent(host);
        hidden->setSize(QSizeF(120, 100));
        host->setContent(hidden);
        host->setBusy(true);
        auto* guiHost = new Tev::CrucGUI::QQOffscreenSceneHost(window.contentItem());
        guiHost->setOwnThread(false);
        guiHost->setPosition(QPointF(0, 110));
        guiHost->setSize(QSizeF(80, 60));
        auto* guiHidden = new TexturedGrid(4 * kTextures);
        guiHidden->setParent(guiHost);
        guiHidden->setSize(QSizeF(80, 60));
        guiHost->setContent(guiHidden);
        guiHost->setBusy(true);
        window.show();

        // The 3D view that shows the outputs, out of any window: only its
        // check of an opacity channel draws.
        Tev::QtUtils::QObjectListModel outputs;
        Tev::CrucGUI::QQSorbexViewportQt3D viewport;
        viewport.setOutputs(QVariant::fromValue(&outputs));
        int checks = 0;
        int flushes = 0;
        // On the GUI thread, with the context its 3D view host left current:
        // the 3D view checks each opacity channel uploaded last, and the
        // service's flush, as their textures go back, uploads the next ones
        // and others. Which of them comes first after a frame of that host
        // alternates: the first ends the frame's work in the driver.
        std::vector<Tev::RenderableBase::CrucSurfaceSPtr> opacities;
        auto check = [&] {
            if (opacities.empty() || !opacities.back()->isGPU())
                return;
            for (const Tev::RenderableBase::CrucSurfaceSPtr& opacity : opacities) {
                Tev::RenderableBase::CrucSurfaceView shown(opacity);
                outputs.setObjects(QVector<QObject*>{&shown});
                outputs.setObjects(QVector<QObject*>());
                ++checks;
            }
            opacities.clear();
        };
        auto flush = [&] {
            if (opacities.empty()) {
                for (int i = 0; i < 8; ++i) {
                    opacities.push_back(cpuSurface(checks + i, true));
                    Tev::RenderableBase::CrucSurface::requestUploadToGPU(opacities.back());
                }
            }
            for (int i = 0; i < 3; ++i)
                Tev::RenderableBase::CrucSurface::requestUploadToGPU(cpuSurface(flushes + i));
            surfaceService.flushTextureReleases();
            ++flushes;
        };
        auto onTheGuiThreadsContext = [&] {
            if (!QOpenGLContext::currentContext())
                return;
            if (flushes % 2 == 0) {
                check();
                flush();
            } else {
                flush();
                check();
            }
        };

        int renders = 0;
        int uploads = 0;
        QFuture<Tev::RenderableBase::Results> rendering;
        auto renderAgain = [&] {
            material->setTweaksAndInputs({{opacity, QVariant(float(renders % 5) / 5.0f)}});
            rendering = service.computeGraph(Tev::RenderableBase::ENGINE_GPU, material,
                                             std::make_shared<Tev::Async::AsyncController>());
        };
        renderAgain();
        constexpr int kRounds = 100;
        const bool allRan = Tev::Test::waitUntil(
            [&] {
                if (rendering.isFinished() && renders < kRounds) {
                    ++renders;
                    renderAgain();
                }
                // The service's worker uploads them from its own context.
                if (uploads < 20 * kRounds) {
                    Tev::RenderableBase::CrucSurface::requestUploadToGPU(cpuSurface(uploads));
                    ++uploads;
                }
                if (host->renderedFrames() < kRounds || hidden->frames < kRounds)
                    host->requestFrames(1);
                if (guiHost->renderedFrames() < kRounds)
                    guiHost->requestFrames(1);
                for (int i = 0; i < 2; ++i)
                    onTheGuiThreadsContext();
                return renders >= kRounds && grid->frames >= 4 * kRounds && host->renderedFrames() >= kRounds
                    && guiHost->renderedFrames() >= kRounds && checks >= 8 * kRounds;
            },
            Tev::Test::hangBound(240000));
        EXPECT_TRUE(allRan) << "engine renders " << renders << ", window frames " << grid->frames
                            << ", 3D view frames " << host->renderedFrames() << " and "
                            << guiHost->renderedFrames() << " on the GUI thread, opacity checks " << checks
                            << ", flushes " << flushes;
        EXPECT_NE(grid->drawnOn.load(), QThread::currentThread()) << "the window drew on the GUI thread";
        EXPECT_NE(hidden->drawnOn.load(), QThread::currentThread()) << "the 3D view's host drew on the GUI thread";
        EXPECT_NE(grid->drawnOn.load(), hidden->drawnOn.load());
        EXPECT_EQ(guiHidden->drawnOn.load(), QThread::currentThread());
        Tev::Test::waitUntil([&] { return rendering.isFinished(); }, Tev::Test::hangBound(60000));
        window.hide();
        service.shutdown();
    }
    surfaceService.setCallSynchronizeAndRenderFromOwnContext(false);
    Tev::Sorbex::Renderer::setEngineLibraryFolder(QString());
    Tev::Async::setDispatcher(nullptr);
}

// A window whose scene asks for no frame of its own once it is shown: after
// its first frames its render thread sleeps until someone wants another.
class StillSquare : public QQuickItem {
public:
    StillSquare() { setFlag(ItemHasContents); }

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData*) override
    {
        if (node)
            return node;
        QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::darkCyan);
        auto* square = new QSGSimpleTextureNode;
        square->setTexture(window()->createTextureFromImage(image));
        square->setOwnsTexture(true);
        square->setRect(QRectF(0, 0, 40, 40));
        return square;
    }
};

// Whether a thread can take the gate within the bound after `after`: the
// GUI thread itself when the window renders on another thread (it is the
// thread that waits for a grab's frame); else, with the frames on the GUI
// thread (the basic render loop), another thread while this one goes on
// with its events. A wait past the bound ends the program with the reason:
// the waiting thread could not be let go.
void gateComesWithin(bool guiThreadRenders, int milliseconds, const char* after)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    auto enter = [&] {
        const Tev::OGLBase::GLGateScope gate;
        {
            std::lock_guard<std::mutex> lock(mutex);
            entered = true;
        }
        changed.notify_all();
    };
    auto giveUp = [&] {
        std::fprintf(stderr, "A thread still waits for the OpenGL gate %d s %s\n", milliseconds / 1000, after);
        std::_Exit(EXIT_FAILURE);
    };
    if (guiThreadRenders) {
        std::thread other(enter);
        if (!Tev::Test::waitUntil(
                [&] {
                    std::lock_guard<std::mutex> lock(mutex);
                    return entered;
                },
                milliseconds))
            giveUp();
        other.join();
        return;
    }
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return entered; }))
            giveUp();
    });
    enter();
    watchdog.join();
}

// A grab renders a frame that is never swapped, of a window shown or hidden;
// the window's hold of the gate ends anyway, and the frames after it take
// and leave the gate as before. The program runs it with each render loop
// (QSG_RENDER_LOOP).
TEST(QuickWindowGate, AGrabbedFrameThatIsNeverSwappedLeavesTheGate)
{
    decideGate();
    ASSERT_TRUE(GLGate::isOn());
    const Tev::CrucGUI::QuickWindowGate windowGate;
    QQuickWindow window;
    window.resize(120, 100);
    auto* square = new StillSquare;
    square->setParent(window.contentItem());
    square->setParentItem(window.contentItem());
    square->setSize(QSizeF(40, 40));
    std::atomic<int> swapped{0};
    std::atomic<QThread*> renderedOn{nullptr};
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { ++swapped; }, Qt::DirectConnection);
    QObject::connect(
        &window, &QQuickWindow::beforeRendering, &window, [&] { renderedOn = QThread::currentThread(); },
        Qt::DirectConnection);
    window.show();
    ASSERT_TRUE(Tev::Test::waitUntil([&] { return swapped > 0; }, Tev::Test::hangBound(60000)));
    const bool onGuiThread = renderedOn.load() == QThread::currentThread();
    EXPECT_EQ(onGuiThread, qgetenv("QSG_RENDER_LOOP") == "basic");
    const int bound = Tev::Test::hangBound(30000);
    gateComesWithin(onGuiThread, bound, "after a swapped frame");

    const int swappedBefore = swapped;
    for (int grab = 0; grab < 3; ++grab) {
        const QImage image = window.grabWindow();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.pixelColor(20, 20), QColor(Qt::darkCyan));
        gateComesWithin(onGuiThread, bound, "after a grab of the window");
    }
    EXPECT_EQ(swapped, swappedBefore) << "a grab swapped: the case would not show the fault";

    // A swapped frame after the grabs leaves the gate: no level is kept.
    window.update();
    ASSERT_TRUE(Tev::Test::waitUntil([&] { return swapped > swappedBefore; }, Tev::Test::hangBound(60000)));
    gateComesWithin(onGuiThread, bound, "after a frame that followed the grabs");

    // A window no longer shown is grabbed by the threaded loop's render
    // thread too (the basic loop renders nothing for it).
    window.hide();
    ASSERT_TRUE(Tev::Test::waitUntil([&] { return !window.isExposed(); }, Tev::Test::hangBound(60000)));
    const QImage hidden = window.grabWindow();
    EXPECT_EQ(hidden.isNull(), onGuiThread);
    gateComesWithin(onGuiThread, bound, "after a grab of the hidden window");
}

// A texture of an image provider's that tells whether the gate was held
// where it was deleted: the render loop deletes the textures of the images
// whose source changed after the synchronisation in which they went.
class GateCheckedTexture : public QSGTexture {
public:
    GateCheckedTexture(std::atomic<int>& deleted, std::atomic<int>& deletedOutside)
        : m_deleted(deleted)
        , m_deletedOutside(deletedOutside)
    {
        QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
        gl->glGenTextures(1, &m_id);
        gl->glBindTexture(GL_TEXTURE_2D, m_id);
        const quint32 texels[4] = {0xff808000u, 0xff808000u, 0xff808000u, 0xff808000u};
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    }
    ~GateCheckedTexture() override
    {
        if (GLGate::levelsHeldHere() == 0)
            ++m_deletedOutside;
        if (QOpenGLContext* context = QOpenGLContext::currentContext())
            context->functions()->glDeleteTextures(1, &m_id);
        ++m_deleted;
    }
    int textureId() const override { return int(m_id); }
    QSize textureSize() const override { return QSize(2, 2); }
    bool hasAlphaChannel() const override { return false; }
    bool hasMipmaps() const override { return false; }
    void bind() override
    {
        QOpenGLContext::currentContext()->functions()->glBindTexture(GL_TEXTURE_2D, m_id);
        updateBindOptions();
    }

private:
    std::atomic<int>& m_deleted;
    std::atomic<int>& m_deletedOutside;
    GLuint m_id = 0;
};

struct TextureCounts {
    std::atomic<int> made{0};
    std::atomic<int> deleted{0};
    std::atomic<int> deletedOutside{0};
};

class GateCheckedFactory : public QQuickTextureFactory {
public:
    explicit GateCheckedFactory(TextureCounts& counts)
        : m_counts(counts)
    {
    }
    QSGTexture* createTexture(QQuickWindow*) const override
    {
        ++m_counts.made;
        return new GateCheckedTexture(m_counts.deleted, m_counts.deletedOutside);
    }
    QSize textureSize() const override { return QSize(2, 2); }
    int textureByteCount() const override { return 16; }

private:
    TextureCounts& m_counts;
};

class GateCheckedImages : public QQuickImageProvider {
public:
    explicit GateCheckedImages(TextureCounts& counts)
        : QQuickImageProvider(QQuickImageProvider::Texture)
        , m_counts(counts)
    {
    }
    QQuickTextureFactory* requestTexture(const QString&, QSize* size, const QSize&) override
    {
        *size = QSize(2, 2);
        return new GateCheckedFactory(m_counts);
    }

private:
    TextureCounts& m_counts;
};

TEST(QuickWindowGate, TheTexturesOfAnImageWhoseSourceChangedAreDeletedWithinTheGate)
{
    decideGate();
    ASSERT_TRUE(GLGate::isOn());
    const Tev::CrucGUI::QuickWindowGate windowGate;
    TextureCounts counts;
    QQmlEngine engine;
    engine.addImageProvider(QStringLiteral("checked"), new GateCheckedImages(counts));
    QQuickWindow window;
    window.resize(120, 100);
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.0\nImage { width: 40; height: 40; cache: false; source: \"image://checked/0\" }",
                      QUrl());
    std::unique_ptr<QQuickItem> image(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(image) << component.errorString().toStdString();
    image->setParentItem(window.contentItem());
    std::atomic<int> swapped{0};
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { ++swapped; }, Qt::DirectConnection);
    window.show();
    const int bound = Tev::Test::hangBound(60000);
    ASSERT_TRUE(Tev::Test::waitUntil([&] { return swapped > 0 && counts.made == 1; }, bound));
    for (int source = 1; source <= 4; ++source) {
        image->setProperty("source", QUrl(QStringLiteral("image://checked/%1").arg(source)));
        ASSERT_TRUE(Tev::Test::waitUntil([&] { return counts.made == source + 1 && counts.deleted == source; }, bound))
            << "source " << source << ": " << counts.made << " made, " << counts.deleted << " deleted";
    }
    // The window's own release at its end is not what this case judges.
    const int deletedOutside = counts.deletedOutside;
    EXPECT_EQ(deletedOutside, 0) << "of 4 textures deleted after the synchronisations in which their images went";
    image.reset();
}

// A window hidden, shown again and then destroyed while another window
// draws, shown or hidden again first (as a dialog closed before Quit): when
// it goes, its render thread releases the scene graph (the image's texture
// among its nodes', the renderer's buffers, the glyph caches and the context
// itself) within the gate, and the other window's frames still get their
// turns after each hide and each release.
TEST(QuickWindowGate, AWindowThatGoesShownOrHiddenReleasesItsSceneGraphWithinTheGate)
{
    decideGate();
    ASSERT_TRUE(GLGate::isOn());
    const Tev::CrucGUI::QuickWindowGate windowGate;
    const int bound = Tev::Test::hangBound(60000);
    QQuickWindow drawing;
    drawing.resize(120, 100);
    auto* grid = new TexturedGrid;
    grid->setParent(drawing.contentItem());
    grid->setParentItem(drawing.contentItem());
    grid->setSize(QSizeF(100, 80));
    drawing.show();
    ASSERT_TRUE(Tev::Test::waitUntil([&] { return grid->frames > 2; }, bound));

    TextureCounts counts;
    QQmlEngine engine;
    engine.addImageProvider(QStringLiteral("checked"), new GateCheckedImages(counts));
    const int rounds = 4;
    for (int round = 0; round < rounds; ++round) {
        const bool hiddenAtItsEnd = round % 2 == 1;
        auto window = std::make_unique<QQuickWindow>();
        window->resize(120, 100);
        QQmlComponent component(&engine);
        component.setData("import QtQuick 2.0\nItem { Image { width: 40; height: 40; cache: false; "
                          "source: \"image://checked/0\" } Text { y: 50; text: \"Released\" } }",
                          QUrl());
        QQuickItem* content = qobject_cast<QQuickItem*>(component.create());
        ASSERT_TRUE(content) << component.errorString().toStdString();
        content->setParent(window->contentItem());
        content->setParentItem(window->contentItem());
        std::atomic<int> swapped{0};
        QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [&] { ++swapped; },
                         Qt::DirectConnection);
        auto showAndWait = [&] {
            const int swappedBefore = swapped;
            window->show();
            return Tev::Test::waitUntil([&] { return swapped > swappedBefore && counts.made == round + 1; }, bound);
        };
        ASSERT_TRUE(showAndWait()) << "round " << round;
        // Hidden, the window keeps its scene graph: its render thread lets
        // the gate go at once.
        auto hideAndWait = [&] {
            window->hide();
            if (!Tev::Test::waitUntil([&] { return !window->isExposed(); }, bound))
                return false;
            const int framesHidden = grid->frames;
            return Tev::Test::waitUntil([&] { return grid->frames > framesHidden + 2; }, bound);
        };
        ASSERT_TRUE(hideAndWait()) << "round " << round << ": the other window drew no more after a hide";
        ASSERT_TRUE(showAndWait()) << "round " << round << ", shown again";
        if (hiddenAtItsEnd) {
            ASSERT_TRUE(hideAndWait()) << "round " << round << ": the other window drew no more after a hide";
        }
        window.reset();
        EXPECT_EQ(counts.deleted, round + 1) << "round " << round;
        const int framesBefore = grid->frames;
        ASSERT_TRUE(Tev::Test::waitUntil([&] { return grid->frames > framesBefore + 2; }, bound))
            << "round " << round << ": the other window drew no more after a window's end";
    }
    const int deletedOutside = counts.deletedOutside;
    EXPECT_EQ(deletedOutside, 0) << "of " << rounds << " images' textures released with their windows";
    gateComesWithin(false, Tev::Test::hangBound(30000), "after the windows' releases");
}

} // namespace

int main(int argc, char** argv)
{
    // As the program: every context in one share group, the program's format.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    Tev::OGLBase::setDefaultOpenGLFormat();
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

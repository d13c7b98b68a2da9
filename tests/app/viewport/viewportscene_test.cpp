// Renders the viewport component in a real window (Mesa under Xvfb) with
// PNG channels uploaded as GPU surfaces, and checks its captures.
#include "viewport/QQOffscreenSceneHost.h"
#include "viewport/QQOrbitCameraController.h"
#include "viewport/QQSorbexViewportQt3D.h"

#include "data/qml/QObjectListModel.h"
#include "image/codecs/SurfacesIOService.h"
#include "renderablebase/CrucSurfaceService.h"
#include "renderablebase/SurfaceFactory.h"
#include "renderablebase/qml/CrucSurfaceView.h"
#include "renderablebase/qml/QQUserWorkflowInfo.h"
#include "renderablebase/qml/RenderableQmlTypes.h"
#include "renderablebase/registration/RenderableBaseRegistration.h"
#include "renderablebase/workflows/UserWorkflow.h"
#include "renderablebase/workflows/WorkflowControl.h"

#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QPixmap>
#include <QSignalSpy>
#include <QSurfaceFormat>
#include <QDir>
#include <QElapsedTimer>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFunctions>
#include <QVector2D>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QTest>
#include <QTextStream>
#include <QThread>
#include <Qt3DRender/QCamera>
#include <Qt3DRender/QEffect>
#include <Qt3DRender/QMaterial>
#include <Qt3DRender/QMesh>
#include <Qt3DRender/QRenderCapture>

#include <gtest/gtest.h>

// Header-only: this program links no test support.
#include "../../support/Control.h"
#include "../../support/ControlWait.h"

#include <atomic>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace Tev::CrucGUI;
using Tev::RenderableBase::CrucSurfaceSPtr;
using Tev::RenderableBase::Usage;

namespace {

QStringList& qmlWarnings()
{
    static QStringList list;
    return list;
}

// What the scene tells in the log.
QStringList& qmlInfos()
{
    static QStringList list;
    return list;
}

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
        qmlWarnings() << message;
    else if (type == QtInfoMsg)
        qmlInfos() << message;
}

QString dataPath(const QString& name)
{
    return QStringLiteral(TEV_TEST_DATA_DIR "/app/viewport/") + name;
}

double psnr(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888).scaled(x.size());
    // An empty capture or reference compares as unlike anything.
    if (x.isNull() || y.isNull() || x.size() != y.size())
        return 0.0;
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 3; ++i)
            sum += (p[i] - q[i]) * (p[i] - q[i]);
    }
    const double mse = sum / (x.width() * x.height() * 3.0);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Keeps the window system's cursor moves from a window while a synthetic
// drag holds a button. The X server never saw the synthetic press, so the
// move that QCursor::setPos makes it report carries no button: Qt 3D's mouse
// device would read the button released until the next synthetic move, and
// the camera controller, which measures only between two frames of one
// drag, would measure nothing in every frame that saw such a move.
class SyntheticDragFilter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        return event->type() == QEvent::MouseMove && event->spontaneous();
    }
};

// Bounds of the waits for the viewport. Each wait ends as soon as its
// condition holds; the bounds only end a hang, in the time the machine
// answered in (ControlWait.h), and are generous because a slow build (a
// sanitizer build, where llvmpipe's shader compiler runs on the sanitizer's
// allocator) takes many times longer for the first frame after a shader
// change, and for each frame of the shadow accumulation.
using Tev::Test::waitForAnswered;
constexpr int kReadyTimeoutMs = 240000;
constexpr int kCaptureTimeoutMs = 180000;
constexpr int kShadowsTimeoutMs = 300000; // for one batch of the accumulation
constexpr int kChangeTimeoutMs = 60000;

// One window with the viewport component, its surface service run by the
// window's frames as the program does.
class SceneFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        qmlWarnings().clear();
        previousHandler = qInstallMessageHandler(&collectWarnings);
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/crucgui"));
        connect();
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(480, 270);
        view->setSource(QUrl::fromLocalFile(QStringLiteral(QML_TEST_DIR "/") + qmlFile()));
        ASSERT_EQ(view->status(), QQuickView::Ready) << view->errors().value(0).toString().toStdString();
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        viewport = view->rootObject()->findChild<QQSorbexViewportQt3D*>(QStringLiteral("viewport"));
        ASSERT_NE(viewport, nullptr);
    }

    void TearDown() override
    {
        viewport = nullptr;
        view.reset();
        qInstallMessageHandler(previousHandler);
        EXPECT_TRUE(qmlWarnings().isEmpty()) << qmlWarnings().join('\n').toStdString();
    }

    virtual QString qmlFile() const { return QStringLiteral("ViewportWindow.qml"); }

    void connect()
    {
        QObject::connect(view.get(), &QQuickWindow::beforeSynchronizing, view.get(),
                         [this] { service.synchronize(); }, Qt::DirectConnection);
        QObject::connect(view.get(), &QQuickWindow::afterRendering, view.get(), [this] { service.render(); },
                         Qt::DirectConnection);
    }

    // The material of the mesh: the scene's entities hang from its root
    // entity, above the camera.
    Qt3DRender::QMaterial* sceneMaterial() const
    {
        QObject* scene = viewport->property("camera").value<QObject*>();
        if (!scene)
            return nullptr;
        while (scene->parent())
            scene = scene->parent();
        Qt3DRender::QMaterial* material = nullptr;
        for (Qt3DRender::QMaterial* candidate : scene->findChildren<Qt3DRender::QMaterial*>())
            if (candidate->property("opacityTextureId").isValid())
                material = candidate;
        return material;
    }

    // The display is ready after its first sixty frames, which a loaded
    // machine draws many times slower: the bound ends a view that stopped
    // drawing, and each frame starts it again.
    bool waitReady()
    {
        auto ready = [this] { return viewport->property("isDisplayReady").toBool(); };
        auto frames = [this] { return viewport->property("renderedFrames").toInt(); };
        int seen = -1;
        while (!ready()) {
            if (!waitForAnswered([&] { return ready() || frames() != seen; }, kReadyTimeoutMs)) {
                ADD_FAILURE() << "the test waited for the 3D view's display to be ready, and the view drew no frame "
                                 "for "
                              << kReadyTimeoutMs << " ms of the time the machine answered in, after frame " << seen;
                return false;
            }
            seen = frames();
        }
        return true;
    }

    // Turns the shadows on and waits until every shadow light ray of the
    // environment is in the shadow mask: the accumulation (re)starts with
    // the first frame that sees the change, which the spy notices.
    bool accumulateShadows(double opacity)
    {
        QSignalSpy accumulation(viewport, SIGNAL(renderedShadowsChanged()));
        QObject* rendering = params();
        rendering->setProperty("shadowsEnabled", true);
        rendering->setProperty("shadowsOpacity", opacity);
        viewport->setProperty("nbShadowsPerFrame", 4);
        viewport->update();
        return waitFullAccumulation(accumulation);
    }

    // Waits until every shadow light ray is in the mask, counting from the
    // first accumulation step the spy sees. The bound ends a stalled
    // accumulation only: each batch of rays that reaches the mask starts it
    // again, as a full accumulation in the sanitizer build beside other heavy
    // work runs past any one bound.
    bool waitFullAccumulation(const QSignalSpy& accumulation)
    {
        int rendered = -1;
        for (;;) {
            const bool progressed = waitForAnswered(
                [&] {
                    return !accumulation.isEmpty() && viewport->property("renderedShadows").toInt() != rendered;
                },
                kShadowsTimeoutMs);
            if (!progressed)
                return false;
            rendered = viewport->property("renderedShadows").toInt();
            if (rendered >= viewport->shadowLightRayCount())
                return true;
        }
    }

    // Waits until `mesh` is the default sphere again, loaded, then lets the
    // frames show it.
    bool waitDefaultMesh(const Qt3DRender::QMesh& mesh)
    {
        const QUrl sphere(QStringLiteral("qrc:/crucgui/meshes/sphere.obj"));
        const bool loaded = waitForAnswered(
            [&] {
                return viewport->property("meshSource").toUrl() == sphere && mesh.source() == sphere
                    && mesh.status() == Qt3DRender::QMesh::Ready;
            },
            kChangeTimeoutMs);
        settle(1500);
        return loaded;
    }

    // Renders a few more frames, then captures.
    QImage capture()
    {
        QObject* renderCapture = viewport->property("renderCapture").value<QObject*>();
        if (!renderCapture)
            return {};
        auto* capture = qobject_cast<Qt3DRender::QRenderCapture*>(renderCapture);
        if (!capture)
            return {};
        Qt3DRender::QRenderCaptureReply* reply = capture->requestCapture();
        if (!reply)
            return {};
        // Frames come on demand: a capture asks for its own.
        QMetaObject::invokeMethod(viewport, "requestFrames");
        if (!waitForAnswered([reply] { return reply->isComplete(); }, kCaptureTimeoutMs))
            return {};
        const QImage image = reply->image();
        reply->deleteLater();
        return image;
    }

    // Captures until two frames in a row are alike: the scene has taken in
    // what the test changed (a loaded machine takes many frames for it).
    QImage settledCapture()
    {
        const Tev::Test::Control control;
        QImage previous = capture();
        while (!previous.isNull() && control.answered().count() < kChangeTimeoutMs) {
            const QImage next = capture();
            if (next.isNull() || psnr(previous, next) > 50.0)
                return next;
            previous = next;
        }
        return previous;
    }

    // A GPU surface of the PNG channel `file`, filed under `usage`.
    CrucSurfaceSPtr channel(const QString& usage, const QString& file, int colorSpace)
    {
        const QImage image(dataPath(file));
        EXPECT_FALSE(image.isNull()) << file.toStdString();
        return channel(usage, image, colorSpace, file);
    }
    CrucSurfaceSPtr channel(const QString& usage, const QImage& image, int colorSpace, const QString& file = {})
    {
        const Usage use(usage, usage, 0);
        CrucSurfaceSPtr uploaded = Tev::RenderableBase::SurfaceFactory::createTextureFromImage(image, use);
        EXPECT_TRUE(uploaded) << file.toStdString();
        if (!uploaded)
            return nullptr;
        uploads.push_back(uploaded);
        return std::make_shared<Tev::RenderableBase::CrucSurface>(uploaded->getTextureId(), uploaded->getWidth(),
                                                                  uploaded->getHeight(), use, uploaded->getFormat(),
                                                                  colorSpace, false, GLsync(nullptr), false);
    }

    // Shows the surfaces (a model reset), then lets the scene settle.
    void show(const std::vector<CrucSurfaceSPtr>& surfaces)
    {
        QVector<QObject*> views;
        for (const auto& surface : surfaces)
            views.append(new Tev::RenderableBase::CrucSurfaceView(surface, &viewOwner));
        model.setObjects(views);
        if (viewport->outputs().value<QObject*>() != &model)
            viewport->setOutputs(QVariant::fromValue(&model));
        settle();
    }

    std::vector<CrucSurfaceSPtr> metalRough()
    {
        return {channel("basecolor", "basecolor.png", 1), channel("roughness", "roughness.png", 2),
                channel("metallic", "metallic.png", 2), channel("normal", "normal.png", 5),
                channel("height", "height.png", 2)};
    }

    QObject* params() const { return viewport->property("renderingParams").value<QObject*>(); }

    // Lets the accumulation and the property changes reach the frames.
    void settle(int ms = 700)
    {
        viewport->update();
        QTest::qWait(ms);
    }

    // Compares with the reference of `name`; writes it instead when
    // TEV_UPDATE_VIEWPORT_REFERENCES is set.
    void expectLikeReference(const QImage& image, const QString& name, double threshold = 35.0)
    {
        ASSERT_FALSE(image.isNull());
        const QString path = dataPath(QStringLiteral("references/") + name + QStringLiteral(".png"));
        if (qEnvironmentVariableIsSet("TEV_UPDATE_VIEWPORT_REFERENCES")) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            image.convertToFormat(QImage::Format_RGB888).save(path);
            return;
        }
        const QImage reference(path);
        ASSERT_FALSE(reference.isNull()) << path.toStdString();
        EXPECT_GT(psnr(image, reference), threshold) << name.toStdString();
    }

    Tev::RenderableBase::CrucSurfaceService service;
    QObject viewOwner;
    Tev::QtUtils::QObjectListModel model;
    std::vector<CrucSurfaceSPtr> uploads;
    QtMessageHandler previousHandler = nullptr;
    std::unique_ptr<QQuickView> view;
    QQSorbexViewportQt3D* viewport = nullptr;
};

} // namespace

TEST_F(SceneFixture, DisplayBecomesReadyAfterSixtyFrames)
{
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(viewport->property("readyAtFrame").toInt(), 61);
    // Nothing changes any more, and the display stays ready.
    QTest::qWait(500);
    EXPECT_TRUE(viewport->property("isDisplayReady").toBool());
    EXPECT_GT(viewport->environmentMap(), 0);
    EXPECT_GT(viewport->environmentMapMaxLod(), 0);
    EXPECT_GT(viewport->shadowLightRayCount(), 0);
    const QImage image = capture();
    ASSERT_FALSE(image.isNull());
}

// Settings whose tessellation cannot be foreseen (both faces drawn, a
// quality beyond what the triangle budget draws) go by steps chosen from the
// frames' times, which are made up here with the view's own frames stopped.
// They start without tessellation, refine while the next step stays well
// within the budget, stop for good at a step that does not, coarsen at once
// for a frame over it and take fewer samples when the view alone is over it,
// and the log says so; resting frames well within the budget take the
// samples back, and the window's note over the view tells the user while the
// view draws less than the settings ask; other settings are left as they are.
TEST_F(SceneFixture, TessellationThatCannotBeForeseenGoesByStepsWithinTheFrameBudget)
{
    ASSERT_TRUE(waitReady());
    QObject* host = viewport->findChild<QObject*>(QStringLiteral("sceneHost"));
    ASSERT_NE(host, nullptr);
    host->setProperty("sceneReady", false);
    viewport->setProperty("frameBudgetMilliseconds", 150);
    QObject* rendering = params();
    auto steps = [this] { return viewport->property("tessellationCoarsening").toInt(); };
    auto samples = [this] { return viewport->property("specularSampleLimit").toInt(); };
    auto frame = [this](int milliseconds) {
        QMetaObject::invokeMethod(viewport, "frameDrawn", Q_ARG(QVariant, QVariant(milliseconds)));
    };
    // A change restarts the steps once it has reached every binding, in the
    // calls the event loop runs next.
    auto change = [&](const char* name, const QVariant& value) {
        rendering->setProperty(name, value);
        QCoreApplication::processEvents();
    };
    auto* note = viewport->findChild<QQuickItem*>(QStringLiteral("detailNote"));
    ASSERT_NE(note, nullptr);
    auto* noteText = viewport->findChild<QQuickItem*>(QStringLiteral("detailNoteText"));
    ASSERT_NE(noteText, nullptr);
    EXPECT_EQ(noteText->property("text").toString(),
              QStringLiteral("The 3D view shows less detail than the viewer settings ask: this machine cannot draw "
                             "them fast enough."));
    EXPECT_EQ(noteText->property("textFormat").toInt(), int(Qt::PlainText));
    change("specularSamples", 64);
    change("displacementMethod", 2);
    change("displacementQuality", 0.1);
    frame(100);
    EXPECT_EQ(steps(), 0) << "a foreseen tessellation went by steps";
    EXPECT_EQ(samples(), 64);
    EXPECT_FALSE(note->isVisible()) << "a foreseen tessellation is drawn as the settings ask";

    qmlInfos().clear();
    change("doubleSidedEnabled", true);
    EXPECT_EQ(steps(), 5);
    struct Frame {
        int milliseconds;
        int steps;
        int samples;
        bool note;
    };
    auto expectFrames = [&](std::initializer_list<Frame> frames) {
        for (const auto& step : frames) {
            frame(step.milliseconds);
            EXPECT_EQ(steps(), step.steps) << "after a frame of " << step.milliseconds << " ms";
            EXPECT_EQ(samples(), step.samples) << "after a frame of " << step.milliseconds << " ms";
            EXPECT_EQ(note->isVisible(), step.note) << "after a frame of " << step.milliseconds << " ms";
        }
    };
    EXPECT_FALSE(note->isVisible()) << "the steps on their way said the settings cannot be drawn";
    expectFrames({
        {20, 4, 64, false}, // the view without tessellation: 20 ms
        {30, 3, 64, false}, // 10 ms of tessellation, 40 the next step: finer
        {60, 3, 64, true},  // 40 ms, 160 the next step: it stays
        {25, 3, 64, true},  // and stays, however fast a later frame
        {700, 5, 64, true}, // over the budget: as coarse as it needs at once
        {400, 5, 32, true}, // the view alone over it: half the samples
        {400, 5, 16, true},
        {100, 5, 16, true}, // within it, but not twice that
        {50, 5, 32, true},  // at rest, twice that well within: the samples back
        {300, 5, 16, true}, // that went over: taken again at once
        {20, 5, 16, true},  // and no more taken back during this rest
    });
    // The camera's next rest takes them back again.
    const QPoint centre(240, 135);
    QTest::mousePress(view.get(), Qt::LeftButton, {}, centre);
    EXPECT_TRUE(waitForAnswered([this] { return viewport->property("moving").toBool(); }, kChangeTimeoutMs));
    frame(20);
    EXPECT_EQ(samples(), 16) << "a moving frame took the samples back";
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, centre);
    EXPECT_TRUE(waitForAnswered([this] { return !viewport->property("moving").toBool(); }, kChangeTimeoutMs));
    expectFrames({
        {20, 5, 32, true},
        {40, 5, 64, true},
        {30, 5, 64, true},
        {200, 5, 32, true}, // a later frame over the budget: fewer again,
        {20, 5, 32, true},  // and for the rest of this rest
    });
    EXPECT_TRUE(qmlInfos().filter(QStringLiteral("The 3D view draws the tessellation 1024 times coarser than the "
                                                 "settings ask and 16 of its 64 samples"))
                    .size()
                == 1)
        << qmlInfos().join('\n').toStdString();

    // With shadow maps: the samples first, then the maps a frame.
    viewport->setProperty("nbShadowsPerFrame", 4);
    QCoreApplication::processEvents();
    auto maps = [this] { return viewport->property("shadowsPerFrame").toInt(); };
    EXPECT_EQ(steps(), 5);
    EXPECT_EQ(samples(), 64);
    EXPECT_EQ(maps(), 4);
    EXPECT_EQ(viewport->property("renderScale").toDouble(), 1.0);
    const struct {
        int samples;
        int maps;
        bool halfSize;
    } overBudget[] = {{32, 4, false}, {16, 4, false}, {8, 4, false}, {4, 4, false},
                      {4, 2, false},  {4, 1, false},  {4, 1, true}};
    for (const auto& step : overBudget) {
        frame(400);
        EXPECT_EQ(steps(), 5);
        EXPECT_EQ(samples(), step.samples);
        EXPECT_EQ(maps(), step.maps);
        EXPECT_EQ(viewport->property("renderScale").toDouble(), step.halfSize ? 0.5 : 1.0);
    }
    // Nothing fewer to take: the tessellation keeps to half the budget on
    // top of the view.
    frame(400);
    EXPECT_EQ(steps(), 4);
    EXPECT_EQ(maps(), 1);
    frame(420);
    EXPECT_EQ(steps(), 4);
    EXPECT_TRUE(qmlInfos().filter(QStringLiteral("4 of its 64 samples, 1 of its 4 shadow maps a frame, at half the "
                                                 "size"))
                    .size()
                == 1)
        << qmlInfos().join('\n').toStdString();
    viewport->setProperty("nbShadowsPerFrame", 0);
    QCoreApplication::processEvents();

    // A machine busy for a while: the note shows on the window over the view
    // while the samples are fewer, and goes once resting frames have taken
    // them back, the tessellation as the settings ask.
    EXPECT_FALSE(note->isVisible());
    frame(400);
    EXPECT_EQ(samples(), 32);
    ASSERT_TRUE(note->isVisible());
    const QRect noteBox = note->mapRectToScene(QRectF(0, 0, note->width(), note->height())).toAlignedRect();
    ASSERT_TRUE(QRect(QPoint(0, 0), view->size()).contains(noteBox)) << "the note is not inside the window";
    const QImage withNote = view->grabWindow().copy(noteBox);
    expectFrames({{100, 4, 32, true}, {100, 3, 32, true}, {100, 2, 32, true}, {100, 1, 32, true},
                  {100, 0, 32, true}, {100, 0, 32, true}, {50, 0, 64, false}, {60, 0, 64, false}});
    const QImage withoutNote = view->grabWindow().copy(noteBox);
    ASSERT_EQ(withNote.size(), withoutNote.size());
    EXPECT_LT(psnr(withNote, withoutNote), 30.0) << "the window showed no note over the view";

    // A quality beyond the budget's, on one face: steps again, from the start.
    change("doubleSidedEnabled", false);
    EXPECT_EQ(steps(), 0);
    change("displacementQuality", 1.0);
    EXPECT_EQ(steps(), 5);
    EXPECT_EQ(samples(), 64);
    change("displacementMethod", 0);
    EXPECT_EQ(steps(), 0);
}

// Every resting frame keeps to the same budget, whatever the settings: at the
// defaults (no tessellation by steps) a frame of the view on a loaded machine
// took seconds and held every other context behind it. Each frame over the
// budget (made up here, the view's own frames stopped) takes the next step
// of the view's own work: half the samples down to one, half the shadow
// maps a frame down to one, then half the size; resting frames well within
// the budget take them back, and the note and the log say so.
TEST_F(SceneFixture, EveryRestingFrameKeepsToTheBudgetWhateverTheSettings)
{
    ASSERT_TRUE(waitReady());
    QObject* host = viewport->findChild<QObject*>(QStringLiteral("sceneHost"));
    ASSERT_NE(host, nullptr);
    host->setProperty("sceneReady", false);
    // The frame still rendering tells its own time; from then on the steps
    // start afresh and see only the frames made up here.
    ASSERT_TRUE(QTest::qWaitFor([host] { return !host->property("frameInFlight").toBool(); }, kChangeTimeoutMs));
    viewport->setProperty("frameBudgetMilliseconds", 150);
    QMetaObject::invokeMethod(viewport, "restartTessellationSteps");
    QObject* rendering = params();
    auto* note = viewport->findChild<QQuickItem*>(QStringLiteral("detailNote"));
    ASSERT_NE(note, nullptr);
    auto change = [&](QObject* object, const char* name, const QVariant& value) {
        object->setProperty(name, value);
        QCoreApplication::processEvents();
    };
    change(rendering, "specularSamples", 16);
    ASSERT_FALSE(viewport->property("tessellationStepped").toBool());
    qmlInfos().clear();
    struct Frame {
        int milliseconds;
        int samples;
        int maps;
        bool halfSize;
        bool note;
    };
    auto expectFrames = [&](const char* settings, std::initializer_list<Frame> frames) {
        for (const auto& step : frames) {
            QMetaObject::invokeMethod(viewport, "frameDrawn", Q_ARG(QVariant, QVariant(step.milliseconds)));
            const std::string after = std::string(settings) + ", after a frame of "
                + std::to_string(step.milliseconds) + " ms";
            // No limit reads as 64: the samples the settings ask.
            EXPECT_EQ(viewport->property("specularSampleLimit").toInt(), step.samples) << after;
            EXPECT_EQ(viewport->property("shadowsPerFrame").toInt(), step.maps) << after;
            EXPECT_EQ(viewport->property("renderScale").toDouble(), step.halfSize ? 0.5 : 1.0) << after;
            EXPECT_EQ(viewport->property("shadingSamples").toInt(), step.halfSize ? 1 : 2) << after;
            EXPECT_EQ(note->isVisible(), step.note) << after;
        }
    };
    expectFrames("the defaults", {
        {100, 64, 0, false, false}, // within the budget: as the settings ask
        {400, 8, 0, false, true},   // over it: half the samples,
        {400, 4, 0, false, true},
        {400, 2, 0, false, true},
        {400, 1, 0, false, true},   // down to one,
        {400, 1, 0, true, true},    // then half the size,
        {400, 1, 0, true, true},    // and nothing less to draw
        {20, 1, 0, true, true},     // four times the pixels, twice the samples: over 0.8 of it
        {10, 1, 0, false, true},    // well within: the full size back,
        {10, 2, 0, false, true},    // then the samples, step by step
        {30, 4, 0, false, true},
        {50, 8, 0, false, true},
        {100, 8, 0, false, true},   // twice 100 ms is over 0.8 of the budget: they stay
        {50, 64, 0, false, false},  // all back
    });
    expectFrames("the defaults, over the budget after a step was taken back", {
        {400, 8, 0, false, true},
        {50, 8, 0, false, true}, // none taken back during this rest
    });
    // The camera's next rest takes them back again.
    const QPoint centre(240, 135);
    QTest::mousePress(view.get(), Qt::LeftButton, {}, centre);
    ASSERT_TRUE(QTest::qWaitFor([this] { return viewport->property("moving").toBool(); }, kChangeTimeoutMs));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, centre);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !viewport->property("moving").toBool(); }, kChangeTimeoutMs));
    expectFrames("the defaults, at the next rest", {
        {50, 64, 0, false, false},
        {300, 8, 0, false, true}, // a step taken back over the budget: taken again at once,
        {20, 8, 0, false, true},  // and no more this rest
    });
    EXPECT_EQ(qmlInfos().filter(QStringLiteral("The 3D view draws 8 of its 16 samples: with more, its frames would "
                                               "hold the driver longer than the 150 ms the window may wait for one "
                                               "(the last took 400 ms)"))
                  .size(),
              1)
        << qmlInfos().join('\n').toStdString();
    EXPECT_EQ(qmlInfos().filter(QStringLiteral("The 3D view draws 1 of its 16 samples, at half the size")).size(), 1)
        << qmlInfos().join('\n').toStdString();

    // With shadows: the samples, then the maps a frame, then the size.
    change(rendering, "shadowsEnabled", true);
    change(viewport, "nbShadowsPerFrame", 4);
    ASSERT_FALSE(viewport->property("tessellationStepped").toBool());
    expectFrames("with shadows", {
        {100, 64, 4, false, false},
        {400, 8, 4, false, true},
        {400, 4, 4, false, true},
        {400, 2, 4, false, true},
        {400, 1, 4, false, true},
        {400, 1, 2, false, true},
        {400, 1, 1, false, true},
        {400, 1, 1, true, true},
    });
    change(viewport, "nbShadowsPerFrame", 0);
    change(rendering, "shadowsEnabled", false);

    // A foreseen tessellation is the view's own work too: it keeps its
    // quality, the view takes the steps.
    change(rendering, "displacementMethod", 2);
    change(rendering, "displacementQuality", 0.1);
    ASSERT_FALSE(viewport->property("tessellationStepped").toBool());
    expectFrames("a foreseen tessellation", {{1000, 8, 0, false, true}});
    EXPECT_EQ(viewport->property("tessellationCoarsening").toInt(), 0);
    change(rendering, "displacementMethod", 0);
}

TEST_F(SceneFixture, CapturesMatchTheReferences)
{
    ASSERT_TRUE(waitReady());
    show(metalRough());
    const QImage plain = settledCapture();
    expectLikeReference(plain, QStringLiteral("metal_rough"));

    QObject* rendering = params();
    rendering->setProperty("displacementMethod", 1);
    rendering->setProperty("displacementStrength", 0.5);
    rendering->setProperty("displacementQuality", 0.5);
    settle();
    const QImage parallax = settledCapture();
    expectLikeReference(parallax, QStringLiteral("parallax"));

    rendering->setProperty("displacementMethod", 2);
    rendering->setProperty("displacementStrength", 1.0);
    rendering->setProperty("displacementQuality", 0.3);
    settle();
    const QImage tessellation = settledCapture();
    expectLikeReference(tessellation, QStringLiteral("tessellation"));
    EXPECT_LT(psnr(parallax, tessellation), 40.0);
    rendering->setProperty("displacementMethod", 0);

    ASSERT_TRUE(accumulateShadows(1.0));
    const QImage shadowed = capture();
    expectLikeReference(shadowed, QStringLiteral("metal_rough_shadows"));
    EXPECT_LT(psnr(shadowed, plain), 40.0) << "the accumulated shadows show";
    rendering->setProperty("shadowsEnabled", false);
    settle();

    auto* workflowInfo = rendering->property("workflowInfo").value<Tev::RenderableBase::QQUserWorkflowInfo*>();
    ASSERT_NE(workflowInfo, nullptr);
    workflowInfo->setUserWorkflow(std::make_shared<Tev::RenderableBase::UserWorkflow>(
        Tev::RenderableBase::WorkflowControl::specularGlossinessWorkflow(),
        Tev::RenderableBase::UserWorkflow::Policies()));
    show({channel("diffuse", "diffuse.png", 1), channel("specular", "specular.png", 1),
          channel("glossiness", "glossiness.png", 2), channel("normal", "normal.png", 5)});
    expectLikeReference(settledCapture(), QStringLiteral("spec_gloss"));
}

TEST_F(SceneFixture, ShadingChecksWithoutReferences)
{
    ASSERT_TRUE(waitReady());
    show({channel("basecolor", "basecolor.png", 1), channel("roughness", "roughness.png", 2)});
    const QImage none = capture();

    // A flat normal channel shades like none.
    show({channel("basecolor", "basecolor.png", 1), channel("roughness", "roughness.png", 2),
          channel("normal", "normal_flat.png", 5)});
    const QImage flat = capture();
    EXPECT_GT(psnr(flat, none), 45.0);

    // normalYCoeff -1 (left-handed normals) mirrors the green channel.
    show({channel("basecolor", "basecolor.png", 1), channel("roughness", "roughness.png", 2),
          channel("normal", "normal.png", 4)});
    const QImage leftHanded = capture();
    EXPECT_EQ(params()->property("normalYCoeff").toInt(), -1);
    show({channel("basecolor", "basecolor.png", 1), channel("roughness", "roughness.png", 2),
          channel("normal", "normal_green_flipped.png", 5)});
    EXPECT_EQ(params()->property("normalYCoeff").toInt(), 1);
    const QImage flipped = capture();
    EXPECT_GT(psnr(leftHanded, flipped), 40.0);
    EXPECT_LT(psnr(leftHanded, none), 40.0); // the bumps do show

    // Shadows at opacity 0 look like shadows off.
    show({channel("basecolor", "basecolor.png", 1), channel("roughness", "roughness.png", 2)});
    QObject* rendering = params();
    ASSERT_TRUE(accumulateShadows(0.0));
    EXPECT_GT(psnr(capture(), none), 45.0);
    rendering->setProperty("shadowsEnabled", false);
    settle();

    // An opacity channel switches to the transparent passes, and back.
    show({channel("basecolor", "basecolor.png", 1), channel("roughness", "roughness.png", 2),
          channel("opacity", "opacity.png", 2)});
    EXPECT_TRUE(rendering->property("transparencyEnabled").toBool());
    EXPECT_LT(psnr(capture(), none), 35.0);
    show({channel("basecolor", "basecolor.png", 1), channel("roughness", "roughness.png", 2)});
    EXPECT_FALSE(rendering->property("transparencyEnabled").toBool());
    EXPECT_GT(psnr(capture(), none), 45.0);

    // An opacity of 1 everywhere (what a stack answers for an opacity no
    // layer makes) keeps the opaque passes, with the same image; one texel
    // below 1 is enough for the transparent ones.
    QImage opaque(64, 64, QImage::Format_Grayscale8);
    opaque.fill(255);
    show({channel("basecolor", "basecolor.png", 1), channel("roughness", "roughness.png", 2),
          channel("opacity", opaque, 2)});
    EXPECT_FALSE(rendering->property("transparencyEnabled").toBool());
    EXPECT_GT(psnr(capture(), none), 45.0);
    QImage holed = opaque;
    holed.setPixel(40, 23, qRgb(254, 254, 254));
    show({channel("basecolor", "basecolor.png", 1), channel("roughness", "roughness.png", 2),
          channel("opacity", holed, 2)});
    EXPECT_TRUE(rendering->property("transparencyEnabled").toBool());
}

namespace {
// The box of the pixels that differ from their row's first pixel: what
// stands before a background that varies only from row to row.
QRect foreground(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    QRect box;
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb edge = rgb.pixel(0, y);
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = rgb.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(edge)), std::abs(qGreen(p) - qGreen(edge)),
                                    std::abs(qBlue(p) - qBlue(edge))});
            if (d > 12)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}
} // namespace

// Each change the material's scene sees is a frame of the view's to render
// (and a switch of effect a new set of passes): a new render of the
// material changes each of its channels once and no other, and the effect
// only when the opacity comes or goes; the same outputs set again change
// nothing.
TEST_F(SceneFixture, ANewRenderChangesEachChannelOnceAndTheEffectOnlyWithTheOpacity)
{
    ASSERT_TRUE(waitReady());
    Qt3DRender::QMaterial* const material = sceneMaterial();
    ASSERT_NE(material, nullptr);
    QObject* rendering = params();
    auto render = [this](bool withOpacity) {
        std::vector<CrucSurfaceSPtr> surfaces{channel("basecolor", "basecolor.png", 1),
                                              channel("roughness", "roughness.png", 2)};
        if (withOpacity)
            surfaces.push_back(channel("opacity", "opacity.png", 2));
        QVector<QObject*> views;
        for (const auto& surface : surfaces)
            views.append(new Tev::RenderableBase::CrucSurfaceView(surface, &viewOwner));
        model.setObjects(views);
        if (viewport->outputs().value<QObject*>() != &model)
            viewport->setOutputs(QVariant::fromValue(&model));
        return surfaces;
    };
    render(true);
    ASSERT_TRUE(rendering->property("transparencyEnabled").toBool());

    qRegisterMetaType<Qt3DRender::QEffect*>("QEffect*"); // the name the signal gives its parameter
    QSignalSpy effect(material, &Qt3DRender::QMaterial::effectChanged);
    QSignalSpy transparency(rendering, SIGNAL(transparencyEnabledChanged()));
    QSignalSpy baseColor(material, SIGNAL(baseColorTextureIdChanged()));
    QSignalSpy roughness(material, SIGNAL(roughnessTextureIdChanged()));
    QSignalSpy opacity(material, SIGNAL(opacityTextureIdChanged()));
    QSignalSpy metallic(material, SIGNAL(metallicTextureIdChanged()));
    QSignalSpy baseColorSRGB(material, SIGNAL(baseColorTextureId_isSRGBChanged()));
    ASSERT_TRUE(effect.isValid() && transparency.isValid() && baseColor.isValid() && metallic.isValid()
                && baseColorSRGB.isValid());
    struct Counts {
        int effect, transparency, baseColor, roughness, opacity, metallic, baseColorSRGB;
    };
    auto expectCounts = [&](const Counts& c, const char* step) {
        EXPECT_EQ(effect.count(), c.effect) << step;
        EXPECT_EQ(transparency.count(), c.transparency) << step;
        EXPECT_EQ(baseColor.count(), c.baseColor) << step;
        EXPECT_EQ(roughness.count(), c.roughness) << step;
        EXPECT_EQ(opacity.count(), c.opacity) << step;
        EXPECT_EQ(metallic.count(), c.metallic) << step;
        EXPECT_EQ(baseColorSRGB.count(), c.baseColorSRGB) << step;
    };

    const std::vector<CrucSurfaceSPtr> next = render(true);
    expectCounts({0, 0, 1, 1, 1, 0, 0}, "a new render of the same channels");
    EXPECT_EQ(material->property("baseColorTextureId").toUInt(), next[0]->getTextureId());
    EXPECT_EQ(material->property("opacityTextureId").toUInt(), next[2]->getTextureId());
    // The window sets its outputs again whenever the document says they changed.
    viewport->setOutputs(QVariant::fromValue(&model));
    expectCounts({0, 0, 1, 1, 1, 0, 0}, "the same outputs set again");
    render(false);
    expectCounts({1, 1, 2, 2, 2, 0, 0}, "a render without opacity");
    EXPECT_FALSE(rendering->property("transparencyEnabled").toBool());
    render(true);
    expectCounts({2, 2, 3, 3, 3, 0, 0}, "the opacity back");
    EXPECT_TRUE(rendering->property("transparencyEnabled").toBool());
}

namespace {
// A material's channels in the forms the engine gives them: 8-bit colour,
// one-channel 8-bit maps, and float normal and height, each with its mip
// levels, sampled with linear filters and the nearest level; their texels
// vary, `shade` sets them apart from one material to the next. Made in a
// context of the share group, like the engine's.
std::vector<CrucSurfaceSPtr> engineLikeChannels(float shade)
{
    struct Form {
        const char* usage;
        GLint internalFormat;
        int colorSpace;
    };
    const Form forms[] = {{"basecolor", GL_RGBA8, 1}, {"roughness", GL_R8, 2}, {"metallic", GL_R8, 2},
                          {"normal", GL_RGBA32F, 5}, {"height", GL_R32F, 2}};
    constexpr int side = 64;
    std::vector<float> texels;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            texels.insert(texels.end(), {shade * float(x) / side, float(y) / side, 1.0f - shade, 1.0f});
    QOffscreenSurface offscreen;
    offscreen.create();
    QOpenGLContext context;
    context.setShareContext(QOpenGLContext::globalShareContext());
    std::vector<CrucSurfaceSPtr> channels;
    if (!context.create() || !context.makeCurrent(&offscreen))
        return channels;
    QOpenGLExtraFunctions* gl = context.extraFunctions();
    for (const Form& form : forms) {
        GLuint texture = 0;
        gl->glGenTextures(1, &texture);
        gl->glBindTexture(GL_TEXTURE_2D, texture);
        gl->glTexImage2D(GL_TEXTURE_2D, 0, form.internalFormat, side, side, 0, GL_RGBA, GL_FLOAT, texels.data());
        gl->glGenerateMipmap(GL_TEXTURE_2D);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        const Usage use(QString::fromLatin1(form.usage), QString::fromLatin1(form.usage), 0);
        channels.push_back(std::make_shared<Tev::RenderableBase::CrucSurface>(
            texture, side, side, use, int(Tev::Surfaces::PF_RGBA8), form.colorSpace, false, GLsync(nullptr), true));
    }
    gl->glFinish();
    context.doneCurrent();
    return channels;
}

// What the stand-in textures of the materials are: internal format, whether
// they have a second mip level, and minification filter, read in a context
// of the share group.
struct TextureForm {
    GLint internalFormat = 0;
    bool mipmapped = false;
    GLint minFilter = 0;
};
TextureForm formOf(GLuint texture)
{
    TextureForm form;
    QOffscreenSurface offscreen;
    offscreen.create();
    QOpenGLContext context;
    context.setShareContext(QOpenGLContext::globalShareContext());
    if (!context.create() || !context.makeCurrent(&offscreen))
        return form;
    QOpenGLExtraFunctions* gl = context.extraFunctions();
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    GLint secondLevel = 0;
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &form.internalFormat);
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &secondLevel);
    gl->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &form.minFilter);
    form.mipmapped = secondLevel > 0;
    context.doneCurrent();
    return form;
}
} // namespace

// Stand-ins that take the forms of a material's channels (what the frames
// before any material then compile their shader variants for) leave the
// empty material's picture as it was; the channels without a form keep
// their stand-ins.
TEST_F(SceneFixture, StandInsTakeTheFormsOfAMaterialsChannelsAndLookTheSame)
{
    ASSERT_TRUE(waitReady());
    Qt3DRender::QMaterial* const material = sceneMaterial();
    ASSERT_NE(material, nullptr);
    const QImage empty = settledCapture();
    ASSERT_FALSE(empty.isNull());
    const GLuint emissive = material->property("emissiveTextureId").toUInt();

    QVariantList forms;
    for (const CrucSurfaceSPtr& surface : engineLikeChannels(0.0f))
        forms.append(QVariant::fromValue(surface));
    ASSERT_EQ(forms.size(), 5);
    QSignalSpy normal(material, SIGNAL(normalTextureIdChanged()));
    viewport->takeStandInForms(forms);
    ASSERT_TRUE(waitForAnswered([&] { return normal.count() > 0; }, kChangeTimeoutMs));
    settle();
    EXPECT_GT(psnr(settledCapture(), empty), 60.0) << "the stand-ins look as before";

    struct Case {
        const char* property;
        GLint internalFormat;
    };
    const Case cases[] = {{"baseColorTextureId", GL_RGBA8}, {"roughnessTextureId", GL_R8},
                          {"metallicTextureId", GL_R8}, {"normalTextureId", GL_RGBA32F},
                          {"heightTextureId", GL_R32F}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        const TextureForm form = formOf(material->property(c.property).toUInt());
        EXPECT_EQ(form.internalFormat, c.internalFormat);
        EXPECT_TRUE(form.mipmapped);
        EXPECT_EQ(form.minFilter, GL_LINEAR_MIPMAP_NEAREST);
    }
    EXPECT_EQ(material->property("emissiveTextureId").toUInt(), emissive) << "a channel without a form";

    show(engineLikeChannels(1.0f));
    EXPECT_LT(psnr(settledCapture(), empty), 30.0) << "a material in those forms shows";
}

TEST_F(SceneFixture, MouseAndKeysMoveTheCamera)
{
    ASSERT_TRUE(waitReady());
    auto* camera = viewport->property("camera").value<Qt3DRender::QCamera*>();
    ASSERT_NE(camera, nullptr);
    const QPoint centre(240, 135);
    auto* host = viewport->findChild<Tev::CrucGUI::QQOffscreenSceneHost*>();
    ASSERT_NE(host, nullptr);
    const int restingWidth = viewport->property("targetWidth").toInt();
    QImage moving;
    auto drag = [&, this, centre](Qt::MouseButton button, QPoint to, Qt::KeyboardModifiers modifiers) {
        QTest::mousePress(view.get(), button, modifiers, centre);
        SyntheticDragFilter filter;
        view->installEventFilter(&filter);
        const int steps = 20;
        for (int i = 1; i <= steps; ++i) {
            const QPoint p = centre + (to - centre) * i / steps;
            QCursor::setPos(view->mapToGlobal(p));
            QMouseEvent move(QEvent::MouseMove, p, view->mapToGlobal(p), Qt::NoButton, button, modifiers);
            // The camera reads the cursor in the scene's frames: each step
            // waits for the frame that follows it (the first frames of a drag
            // make the smaller targets the moving camera is shaded into).
            const int framesBefore = host->renderedFrames();
            QGuiApplication::sendEvent(view.get(), &move);
            EXPECT_TRUE(waitForAnswered([&] { return host->renderedFrames() > framesBefore; }, kReadyTimeoutMs));
            if (i == steps / 2 && moving.isNull()) {
                // A frame made while the button is held, the whole of it.
                const int frames = host->renderedFrames();
                EXPECT_TRUE(waitForAnswered([&] { return host->renderedFrames() >= frames + 2; }, kReadyTimeoutMs));
                EXPECT_EQ(viewport->property("targetWidth").toInt(), qRound(restingWidth * 0.5));
                moving = host->lastImage();
            }
        }
        view->removeEventFilter(&filter);
        QTest::mouseRelease(view.get(), button, modifiers, to);
        QTest::qWait(100);
    };
    QCursor::setPos(view->mapToGlobal(centre));
    QTest::qWait(200);

    const QVector3D start = camera->position();
    const float framing = viewport->property("framingDistance").toFloat();
    EXPECT_NEAR(start.length(), framing, 1e-3) << "the camera starts at the framing distance";
    const QImage resting = host->lastImage();
    drag(Qt::LeftButton, centre + QPoint(120, 0), Qt::NoModifier);
    EXPECT_GT((camera->position() - start).length(), 0.5f) << "orbit";
    // While the camera moved the scene was shaded at half the size and
    // scaled up: the sphere kept its place and size on the screen.
    EXPECT_EQ(viewport->property("targetWidth").toInt(), restingWidth);
    ASSERT_FALSE(moving.isNull());
    const QRect restingSphere = foreground(resting), movingSphere = foreground(moving);
    ASSERT_FALSE(restingSphere.isEmpty());
    EXPECT_NEAR(movingSphere.width(), restingSphere.width(), restingSphere.width() / 10);
    EXPECT_NEAR(movingSphere.height(), restingSphere.height(), restingSphere.height() / 10);
    EXPECT_NEAR(movingSphere.center().x(), restingSphere.center().x(), restingSphere.width() / 10);
    EXPECT_NEAR(movingSphere.center().y(), restingSphere.center().y(), restingSphere.height() / 10);
    EXPECT_NEAR((camera->position() - camera->viewCenter()).length(), framing, 1e-2);

    const QVector3D centreBefore = camera->viewCenter();
    drag(Qt::MiddleButton, centre + QPoint(80, 0), Qt::NoModifier);
    EXPECT_GT((camera->viewCenter() - centreBefore).length(), 0.1f) << "pan";

    // A long drag towards the centre stops at the zoom-in limit.
    drag(Qt::RightButton, centre + QPoint(0, 800), Qt::NoModifier);
    EXPECT_NEAR((camera->position() - camera->viewCenter()).length(), 2.f, 1e-3) << "dolly stops at 2";
    EXPECT_NEAR(camera->top(), 0.5f, 1e-3);

    const float rotation = viewport->environmentRotation();
    QTest::keyPress(view.get(), Qt::Key_Shift);
    drag(Qt::RightButton, centre + QPoint(150, 0), Qt::ShiftModifier);
    QTest::keyRelease(view.get(), Qt::Key_Shift);
    EXPECT_NE(viewport->environmentRotation(), rotation) << "environment turn";
    EXPECT_NEAR((camera->position() - camera->viewCenter()).length(), 2.f, 1e-3);

    QTest::keyClick(view.get(), Qt::Key_F);
    QTest::qWait(300);
    EXPECT_NEAR(camera->position().length(), framing, 1e-3);
    // The orthographic half height is about half the distance.
    EXPECT_NEAR(camera->top(), 0.5f * framing, 0.1f);
    EXPECT_EQ(camera->viewCenter(), QVector3D(0, 0, 0));
    EXPECT_LT((camera->upVector() - QVector3D(0, 1, 0)).length(), 1e-5f);
}


// The moving frames are cheaper (half the size, one sample, coarser
// tessellation, fewer samples of the environment): once the button is
// released none of it stays in the picture. A displaced material at full
// quality, orbited away and put back where it was, shows the picture it
// showed before the drag.
TEST_F(SceneFixture, TheRestingPictureAfterADragIsTheOneBeforeIt)
{
    ASSERT_TRUE(waitReady());
    show(metalRough());
    QObject* rendering = params();
    rendering->setProperty("specularSamples", 16);
    rendering->setProperty("displacementMethod", 2);
    rendering->setProperty("displacementStrength", 0.5);
    rendering->setProperty("displacementQuality", 0.3);
    settle();
    const QImage before = settledCapture();
    ASSERT_FALSE(before.isNull());
    auto* camera = viewport->property("camera").value<Qt3DRender::QCamera*>();
    auto* host = viewport->findChild<Tev::CrucGUI::QQOffscreenSceneHost*>();
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(host, nullptr);
    const QVector3D position = camera->position(), up = camera->upVector(), centreOfView = camera->viewCenter();

    // The cursor's own moves (from the display, after the events sent here)
    // would tell the view that no button is held.
    SyntheticDragFilter filter;
    view->installEventFilter(&filter);
    const QPoint centre(240, 135);
    QCursor::setPos(view->mapToGlobal(centre));
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, centre);
    for (int i = 1; i <= 6; ++i) {
        const QPoint p = centre + QPoint(15 * i, 0);
        QCursor::setPos(view->mapToGlobal(p));
        QMouseEvent move(QEvent::MouseMove, p, view->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        const int framesBefore = host->renderedFrames();
        QGuiApplication::sendEvent(view.get(), &move);
        EXPECT_TRUE(waitForAnswered([&] { return host->renderedFrames() > framesBefore; }, kReadyTimeoutMs));
    }
    EXPECT_TRUE(viewport->property("moving").toBool());
    EXPECT_GT((camera->position() - position).length(), 0.1f) << "the drag orbits";
    view->removeEventFilter(&filter);
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, centre + QPoint(90, 0));
    ASSERT_TRUE(waitForAnswered([this] { return !viewport->property("moving").toBool(); }, kChangeTimeoutMs));

    camera->setPosition(position);
    camera->setUpVector(up);
    camera->setViewCenter(centreOfView);
    settle();
    const QImage after = settledCapture();
    ASSERT_FALSE(after.isNull());
    EXPECT_GT(psnr(before, after), 50.0);
}


// With shadows, while a button moves the camera and nothing else changes,
// the shadow maps of the first batch of light rays stay as rendered: the
// mask of each new camera reads them. A turn of the light or a change of the
// displaced surface renders them again during the drag, and with a
// displacement the resting frame after the release renders them for its own
// camera (the tessellation follows the screen), so the resting picture is
// the one the same camera showed before the drag.
TEST_F(SceneFixture, ShadowMapsStayWhileOnlyTheCameraMoves)
{
    ASSERT_TRUE(waitReady());
    show(metalRough());
    QObject* rendering = params();
    rendering->setProperty("specularSamples", 16);
    // The program's default displacement.
    rendering->setProperty("displacementMethod", 2);
    rendering->setProperty("displacementStrength", 0.2);
    rendering->setProperty("displacementQuality", 0.1);
    ASSERT_TRUE(accumulateShadows(1.0));
    const QImage before = settledCapture();
    ASSERT_FALSE(before.isNull());
    ASSERT_TRUE(viewport->property("renderedShadowMaps").isValid());
    const auto maps = [this] { return viewport->property("renderedShadowMaps").toInt(); };
    auto* camera = viewport->property("camera").value<Qt3DRender::QCamera*>();
    auto* host = viewport->findChild<Tev::CrucGUI::QQOffscreenSceneHost*>();
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(host, nullptr);
    const QVector3D position = camera->position(), up = camera->upVector(), centreOfView = camera->viewCenter();
    const float rotation = viewport->environmentRotation();

    SyntheticDragFilter filter;
    view->installEventFilter(&filter);
    const int atRest = maps();
    QPoint cursor(240, 135);
    QCursor::setPos(view->mapToGlobal(cursor));
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, cursor);
    const auto move = [&] {
        cursor += QPoint(10, 0);
        QCursor::setPos(view->mapToGlobal(cursor));
        QMouseEvent event(QEvent::MouseMove, cursor, view->mapToGlobal(cursor), Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
        const int framesBefore = host->renderedFrames();
        QGuiApplication::sendEvent(view.get(), &event);
        return waitForAnswered([&] { return host->renderedFrames() > framesBefore + 1; }, kReadyTimeoutMs);
    };
    // The first moves start the accumulation again at the first batch.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(move());
    ASSERT_TRUE(viewport->property("moving").toBool());
    int rendered = maps();
    EXPECT_GT(rendered, atRest) << "the first batch's maps for the drag";
    for (int i = 0; i < 4; ++i) {
        const QVector3D from = camera->position();
        ASSERT_TRUE(move());
        EXPECT_GT((camera->position() - from).length(), 0.01f) << "the drag orbits";
    }
    EXPECT_EQ(maps(), rendered) << "only the camera moved";
    EXPECT_EQ(viewport->property("renderedShadows").toInt(), 0);
    // A frame that comes after the accumulation's pause (a loaded machine)
    // is no rest of the drag: the mask keeps the first batch alone.
    auto* pause = viewport->findChild<QObject*>(QStringLiteral("shadowTimer"));
    ASSERT_NE(pause, nullptr);
    ASSERT_TRUE(waitForAnswered([&] { return !pause->property("running").toBool(); }, kChangeTimeoutMs));
    const int framesAfterPause = host->renderedFrames();
    ASSERT_TRUE(waitForAnswered([&] { return host->renderedFrames() > framesAfterPause + 2; }, kReadyTimeoutMs));
    EXPECT_EQ(viewport->property("renderedShadows").toInt(), 0) << "a late frame of the drag";
    ASSERT_TRUE(move());
    EXPECT_EQ(maps(), rendered) << "the drag after a late frame";

    // A change each of the light and of the displaced surface, while the
    // button is held.
    const std::vector<std::function<void()>> changes = {
        [&] { viewport->setEnvironmentRotation(rotation + 0.1f); },
        [&] { rendering->setProperty("displacementStrength", 0.3); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        rendered = maps();
        changes[i]();
        EXPECT_TRUE(waitForAnswered([&] { return maps() > rendered; }, kChangeTimeoutMs)) << "change " << i;
        ASSERT_TRUE(move());
        rendered = maps();
        ASSERT_TRUE(move());
        EXPECT_EQ(maps(), rendered) << "after change " << i;
    }

    view->removeEventFilter(&filter);
    rendered = maps();
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, cursor);
    ASSERT_TRUE(waitForAnswered([this] { return !viewport->property("moving").toBool(); }, kChangeTimeoutMs));
    EXPECT_TRUE(waitForAnswered([&] { return maps() > rendered; }, kChangeTimeoutMs)) << "the resting frame's maps";

    QSignalSpy accumulation(viewport, SIGNAL(renderedShadowsChanged()));
    viewport->setEnvironmentRotation(rotation);
    rendering->setProperty("displacementStrength", 0.2);
    camera->setPosition(position);
    camera->setUpVector(up);
    camera->setViewCenter(centreOfView);
    ASSERT_TRUE(waitFullAccumulation(accumulation));
    const QImage after = settledCapture();
    ASSERT_FALSE(after.isNull());
    EXPECT_GT(psnr(before, after), 50.0);
}


// The default camera shows the whole sphere with a margin on its narrower
// side, in a wide view and in a tall one, and the framing follows the view
// until the user moves the camera.
TEST_F(SceneFixture, DefaultCameraFramesTheWholeMeshWithAMargin)
{
    ASSERT_TRUE(waitReady());
    viewport->setProperty("environmentVisible", false);
    for (const QSize size : {QSize(480, 270), QSize(270, 480)}) {
        view->resize(size);
        ASSERT_TRUE(waitForAnswered([&] { return viewport->size().toSize() == size; }, kChangeTimeoutMs));
        settle();
        const QImage image = capture();
        ASSERT_FALSE(image.isNull());
        const QRect sphere = foreground(image);
        const std::string what = std::to_string(size.width()) + " x " + std::to_string(size.height());
        ASSERT_FALSE(sphere.isEmpty()) << what;
        const int narrow = std::min(image.width(), image.height());
        // The margin is 15 % of the radius: about 6 % of the narrow side.
        const int margin = std::min({sphere.left(), sphere.top(), image.width() - 1 - sphere.right(),
                                     image.height() - 1 - sphere.bottom()});
        EXPECT_GE(margin, narrow * 3 / 100) << what << ": the sphere touches the border";
        EXPECT_LE(margin, narrow * 12 / 100) << what << ": the sphere is too small";
        EXPECT_NEAR(sphere.width(), sphere.height(), 4) << what;
        EXPECT_NEAR(sphere.center().x(), image.width() / 2, 4) << what;
        EXPECT_NEAR(sphere.center().y(), image.height() / 2, 4) << what;
    }
}

// Without perspective the camera shows the frame the perspective camera sees
// at the view centre: the sphere keeps about its size, at the default field
// of view and at a wide one (where the framed camera stands close to the
// sphere), displaced or not.
TEST_F(SceneFixture, TheOrthographicViewKeepsTheSphereAboutItsPerspectiveSize)
{
    ASSERT_TRUE(waitReady());
    show(metalRough());
    viewport->setProperty("environmentVisible", false);
    QObject* rendering = params();
    struct Case {
        int fov;
        int displacementMethod;
    };
    for (const Case& c : {Case{45, 0}, Case{101, 0}, Case{101, 2}}) {
        const std::string what = "field of view " + std::to_string(c.fov) + ", displacement method "
            + std::to_string(c.displacementMethod);
        rendering->setProperty("cameraFov", c.fov);
        rendering->setProperty("displacementMethod", c.displacementMethod);
        rendering->setProperty("displacementStrength", 0.83);
        rendering->setProperty("displacementQuality", 0.05);
        rendering->setProperty("cameraPerspective", true);
        settle();
        const QImage perspective = capture();
        rendering->setProperty("cameraPerspective", false);
        settle();
        const QImage orthographic = capture();
        ASSERT_FALSE(perspective.isNull() || orthographic.isNull()) << what;
        const QRect seen = foreground(perspective);
        const QRect flat = foreground(orthographic);
        ASSERT_FALSE(seen.isEmpty() || flat.isEmpty()) << what;
        EXPECT_TRUE(QRect(QPoint(1, 1), orthographic.size() - QSize(2, 2)).contains(flat))
            << what << ": the orthographic sphere fills the view";
        const double ratio = double(flat.height()) / seen.height();
        EXPECT_GT(ratio, 0.6) << what;
        EXPECT_LT(ratio, 1.05) << what;
        EXPECT_NEAR(flat.center().y(), orthographic.height() / 2, 4) << what;
    }
}

// The sphere's texture seam (u = 0 and 1) faces away from the default
// camera: a colour only along the seam does not show in front.
TEST_F(SceneFixture, SphereSeamFacesAwayFromTheDefaultCamera)
{
    ASSERT_TRUE(waitReady());
    QImage seamed(256, 128, QImage::Format_RGB888);
    seamed.fill(QColor(128, 128, 128));
    for (int y = 0; y < seamed.height(); ++y)
        for (int x : {0, 1, 2, 3, 4, 5, 250, 251, 252, 253, 254, 255})
            seamed.setPixelColor(x, y, QColor(255, 0, 0));
    const Usage use(QStringLiteral("basecolor"), QStringLiteral("basecolor"), 0);
    CrucSurfaceSPtr uploaded = Tev::RenderableBase::SurfaceFactory::createTextureFromImage(seamed, use);
    ASSERT_TRUE(uploaded);
    uploads.push_back(uploaded);
    // The sphere is seen without texture repeats.
    params()->setProperty("textureScale", QVector2D(1, 1));
    show({std::make_shared<Tev::RenderableBase::CrucSurface>(uploaded->getTextureId(), uploaded->getWidth(),
                                                             uploaded->getHeight(), use, uploaded->getFormat(), 1,
                                                             false, GLsync(nullptr), false)});
    auto reddish = [](const QImage& shot) {
        const QImage rgb = shot.convertToFormat(QImage::Format_RGB888);
        int count = 0;
        for (int y = 0; y < rgb.height(); ++y)
            for (int x = 0; x < rgb.width(); ++x) {
                const QRgb p = rgb.pixel(x, y);
                count += qRed(p) > qGreen(p) + 60 && qRed(p) > qBlue(p) + 60;
            }
        return count;
    };
    const QImage front = capture();
    ASSERT_FALSE(front.isNull());
    EXPECT_EQ(reddish(front), 0) << "the seam shows in front";
    // Turned half round, the camera sees it: the check can fail.
    auto* camera = viewport->property("camera").value<Qt3DRender::QCamera*>();
    ASSERT_NE(camera, nullptr);
    camera->setPosition(-camera->position());
    settle();
    EXPECT_GT(reddish(capture()), 50) << "the seam does not show from behind";
}

namespace {

// A constant panorama of radiance 0.5 (RGBE 128 128 128 128, flat rows).
bool writeConstantPanorama(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 32 +X 64\n");
    return file.write(QByteArray(64 * 32 * 4, char(128))) == 64 * 32 * 4;
}

} // namespace

// Each viewer setting the view reads changes its pixels, and going back
// restores them.
TEST_F(SceneFixture, EachViewerSettingChangesThePicture)
{
    ASSERT_TRUE(waitReady());
    auto surfaces = metalRough();
    surfaces.push_back(channel("opacity", "opacity.png", 2));
    show(surfaces);
    QObject* rendering = params();
    const QString ao = QUrl::fromLocalFile(dataPath(QStringLiteral("roughness.png"))).toString();
    const QString normal = QUrl::fromLocalFile(dataPath(QStringLiteral("normal.png"))).toString();
    struct Setting {
        const char* name;
        QVariant value;
    };
    // From parallax occlusion mapping at a low quality, the mesh's maps mixed in.
    const std::vector<Setting> settings{
        {"textureOffset", QVector2D(0.3f, 0.2f)},
        {"textureRotation", 0.125},
        {"textureScale", QVector2D(3, 3)},
        {"displacementMethod", 0},
        {"displacementMethod", 2},
        {"displacementQuality", 1.0},
        {"meshAOPath", QString()},
        {"aoMixingMode", 0},
        {"meshNormalPath", QString()},
        {"normalMixingMode", 0},
        {"specularSamples", 2},
        {"cameraPerspective", false},
        {"cameraFov", 25},
    };
    rendering->setProperty("textureScale", QVector2D(1, 1));
    rendering->setProperty("displacementMethod", 1);
    rendering->setProperty("displacementStrength", 0.5);
    rendering->setProperty("displacementQuality", 0.1);
    rendering->setProperty("meshAOPath", ao);
    rendering->setProperty("meshNormalPath", normal);
    rendering->setProperty("aoMixingMode", 1);
    rendering->setProperty("normalMixingMode", 1);
    // The view's own: the gradient's bottom colour behind the sphere, and
    // another environment map (a constant panorama).
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString constant = folder.filePath(QStringLiteral("constant.hdr"));
    ASSERT_TRUE(writeConstantPanorama(constant));
    const std::vector<Setting> viewSettings{
        {"backgroundBottomColor", QColor(200, 60, 40)},
        {"environmentMapPath", constant},
    };
    viewport->setProperty("environmentVisible", false);
    settle();
    const QImage base = capture();
    ASSERT_FALSE(base.isNull());
    const auto showsAndGoesBack = [&](QObject* target, const Setting& setting) {
        const QVariant previous = target->property(setting.name);
        ASSERT_TRUE(target->setProperty(setting.name, setting.value)) << setting.name;
        settle();
        const QImage changed = capture();
        EXPECT_LT(psnr(changed, base), 40.0) << setting.name << " does not show";
        target->setProperty(setting.name, previous);
        settle();
        EXPECT_GT(psnr(capture(), base), 45.0) << setting.name << " did not go back";
    };
    for (const Setting& setting : settings)
        showsAndGoesBack(rendering, setting);
    for (const Setting& setting : viewSettings)
        showsAndGoesBack(viewport, setting);
    // The green channel of the mesh's normal map counts: read the other way
    // up, the combined normals change the picture.
    showsAndGoesBack(rendering, {"baseNormalYCoeff", -rendering->property("baseNormalYCoeff").toInt()});
    // The shadows, accumulated.
    ASSERT_TRUE(accumulateShadows(1.0));
    EXPECT_LT(psnr(capture(), base), 40.0) << "shadowsEnabled does not show";
}

// A mesh file of the user's takes the sphere's place and stays: its
// geometry's extents come after the mesh is ready, which made a whole file
// look empty.
TEST_F(SceneFixture, AMeshFileTakesTheSpheresPlace)
{
    ASSERT_TRUE(waitReady());
    viewport->setProperty("environmentVisible", false);
    show({channel("basecolor", "basecolor.png", 1), channel("roughness", "roughness.png", 2)});
    const QImage sphere = capture();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("cube.obj"));
    {
        // A cube from -1 to 1, each face two triangles holding the whole texture.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QTextStream obj(&file);
        obj << "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
        const int axes[6][3] = {{0, 1, 2}, {0, 1, 2}, {1, 2, 0}, {1, 2, 0}, {2, 0, 1}, {2, 0, 1}};
        for (int face = 0; face < 6; ++face) {
            const int sign = face % 2 ? -1 : 1;
            const int* a = axes[face];
            float n[3] = {0, 0, 0};
            n[a[2]] = float(sign);
            obj << "vn " << n[0] << ' ' << n[1] << ' ' << n[2] << '\n';
            for (const auto& [u, v] : {std::pair(-1, -1), std::pair(1, -1), std::pair(1, 1), std::pair(-1, 1)}) {
                float p[3];
                p[a[0]] = float(u * sign);
                p[a[1]] = float(v);
                p[a[2]] = float(sign);
                obj << "v " << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
            }
            const int first = 4 * face + 1;
            obj << "f " << first << '/' << 1 << '/' << face + 1 << ' ' << first + 1 << '/' << 2 << '/' << face + 1 << ' '
                << first + 2 << '/' << 3 << '/' << face + 1 << '\n';
            obj << "f " << first << '/' << 1 << '/' << face + 1 << ' ' << first + 2 << '/' << 3 << '/' << face + 1 << ' '
                << first + 3 << '/' << 4 << '/' << face + 1 << '\n';
        }
    }
    const QUrl cube = QUrl::fromLocalFile(path);
    viewport->setProperty("meshSource", cube);
    QImage shown;
    EXPECT_TRUE(waitForAnswered([&] { return psnr(shown = capture(), sphere) < 30.0; }, kChangeTimeoutMs))
        << "the cube does not show: " << psnr(shown, sphere);
    EXPECT_EQ(viewport->property("meshSource").toUrl(), cube);
    EXPECT_TRUE(qmlWarnings().filter(QStringLiteral("showing the default mesh instead")).isEmpty())
        << qmlWarnings().join('\n').toStdString();
}

TEST_F(SceneFixture, DamagedUserFilesFallBackToTheDefaults)
{
    ASSERT_TRUE(waitReady());
    show({channel("basecolor", "basecolor.png", 1), channel("roughness", "roughness.png", 2)});
    const QImage reference = capture();
    const int builtInEnvironment = viewport->environmentMap();

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString damagedHdr = folder.filePath(QStringLiteral("damaged.hdr"));
    const QString damagedObj = folder.filePath(QStringLiteral("damaged.obj"));
    for (const QString& path : {damagedHdr, damagedObj}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#?RADIANCE\nnot really an image\n\x01\x02\x03");
    }
    for (const QString& path : {folder.filePath(QStringLiteral("missing.hdr")), damagedHdr}) {
        viewport->setEnvironmentMapPath(path);
        settle();
        EXPECT_EQ(viewport->environmentMap(), builtInEnvironment) << path.toStdString();
        EXPECT_GT(psnr(capture(), reference), 45.0) << path.toStdString();
    }
    viewport->setEnvironmentMapPath(QString());
    settle();

    // The mesh component, found under the root entity of the 3D scene item.
    Qt3DRender::QMesh* mesh = nullptr;
    for (const QQuickItem* item : viewport->findChildren<QQuickItem*>()) {
        const auto* scene = item->property("entity").value<QObject*>();
        for (auto* candidate : scene ? scene->findChildren<Qt3DRender::QMesh*>() : QList<Qt3DRender::QMesh*>())
            if (candidate->source() == viewport->property("meshSource").toUrl())
                mesh = candidate;
    }
    ASSERT_NE(mesh, nullptr);
    for (const QString& path : {folder.filePath(QStringLiteral("missing.obj")), damagedObj}) {
        viewport->setProperty("meshSource", QUrl::fromLocalFile(path));
        EXPECT_TRUE(waitDefaultMesh(*mesh)) << path.toStdString();
        EXPECT_GT(psnr(capture(), reference), 45.0) << path.toStdString();
    }
    // Each fallback said so; Qt 3D's own loader messages may come with it.
    // (A missing file can be told twice: refused before the loader and by
    // the loader's own error, which Qt 3D may still report for it.)
    EXPECT_GE(qmlWarnings().filter(QStringLiteral("showing the default mesh instead")).size(), 2)
        << qmlWarnings().join('\n').toStdString();
    qmlWarnings().clear();
}

TEST_F(SceneFixture, DielectricWithoutSpecularIsUniformUnderAConstantEnvironment)
{
    ASSERT_TRUE(waitReady());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("constant.hdr"));
    ASSERT_TRUE(writeConstantPanorama(path));
    const int builtInEnvironment = viewport->environmentMap();
    viewport->setEnvironmentMapPath(path);
    auto colour = [this](const char* usage, QColor value) {
        const Usage use(QString::fromLatin1(usage), QString::fromLatin1(usage), 0);
        CrucSurfaceSPtr uploaded = Tev::RenderableBase::SurfaceFactory::createTextureFromColor(4, 4, value, use);
        uploads.push_back(uploaded);
        return std::make_shared<Tev::RenderableBase::CrucSurface>(uploaded->getTextureId(), 4, 4, use,
                                                                  uploaded->getFormat(), 2, false, GLsync(nullptr),
                                                                  false);
    };
    show({colour("basecolor", QColor(150, 120, 90)), colour("metallic", Qt::black),
          colour("specularlevel", Qt::black), colour("roughness", QColor(128, 128, 128))});
    settle();
    ASSERT_TRUE(waitForAnswered([&] { return viewport->environmentMap() != builtInEnvironment; }, kChangeTimeoutMs))
        << "the constant panorama is shown";
    const QImage image = capture().convertToFormat(QImage::Format_RGB888);
    ASSERT_FALSE(image.isNull());
    const QPoint centre(image.width() / 2, image.height() / 2);
    const int radius = image.height() * 2 / 10;
    int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
    for (int y = centre.y() - radius; y <= centre.y() + radius; ++y) {
        for (int x = centre.x() - radius; x <= centre.x() + radius; ++x) {
            if ((x - centre.x()) * (x - centre.x()) + (y - centre.y()) * (y - centre.y()) > radius * radius)
                continue;
            const uchar* p = image.constScanLine(y) + 3 * x;
            for (int c = 0; c < 3; ++c) {
                low[c] = std::min(low[c], int(p[c]));
                high[c] = std::max(high[c], int(p[c]));
            }
        }
    }
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(high[c] - low[c], 3) << "channel " << c << " from " << low[c] << " to " << high[c];
    EXPECT_GT(high[0], high[2]); // the base colour shows
}

namespace {
// A one-channel 1024 x 1024 map of seeded noise with level 0 only, as the
// engine makes some outputs, in the sampling state another view of it leaves
// (the 2D view set anisotropic filtering and, for a texture without mip
// levels, a filter that reads level 0). Made in a context of the program's
// share group, as the engine's are.
class NoiseMap {
public:
    NoiseMap()
    {
        m_surface.setFormat(QSurfaceFormat::defaultFormat());
        m_surface.create();
        m_context.setShareContext(QOpenGLContext::globalShareContext());
        if (!m_context.create() || !m_context.makeCurrent(&m_surface))
            return;
        std::mt19937 random(146);
        std::uniform_int_distribution<int> level(60, 200);
        std::vector<unsigned char> pixels(std::size_t(kSize) * kSize);
        for (unsigned char& pixel : pixels)
            pixel = static_cast<unsigned char>(level(random));
        QOpenGLFunctions* gl = m_context.functions();
        gl->glGenTextures(1, &m_texture);
        gl->glBindTexture(GL_TEXTURE_2D, m_texture);
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, kSize, kSize, 0, GL_RED, GL_UNSIGNED_BYTE, pixels.data());
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        gl->glTexParameterf(GL_TEXTURE_2D, 0x84FE /* GL_TEXTURE_MAX_ANISOTROPY */, 16.0f);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        gl->glFinish();
        m_context.doneCurrent();
    }
    ~NoiseMap()
    {
        if (m_texture != 0 && m_context.makeCurrent(&m_surface)) {
            m_context.functions()->glDeleteTextures(1, &m_texture);
            m_context.doneCurrent();
        }
    }
    NoiseMap(const NoiseMap&) = delete;
    NoiseMap& operator=(const NoiseMap&) = delete;

    GLuint texture() const { return m_texture; }
    static constexpr int kSize = 1024;

private:
    QOffscreenSurface m_surface;
    QOpenGLContext m_context;
    GLuint m_texture = 0;
};
} // namespace

// The noise map, tiled two thousand times over the sphere as base colour: the
// frame ends (the software rasteriser's anisotropic filter read every texel
// under each pixel's footprint, millions a pixel, and the frame
// took hours while every context of the program waited), and the grey map
// shows a grey sphere, not a red one.
TEST_F(SceneFixture, AMiplessGreyMapLeftAnisotropicByAnotherViewGivesAGreySphereInAFrameThatEnds)
{
    ASSERT_TRUE(waitReady());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("constant.hdr"));
    ASSERT_TRUE(writeConstantPanorama(path));
    const int builtInEnvironment = viewport->environmentMap();
    viewport->setEnvironmentMapPath(path);
    ASSERT_TRUE(waitForAnswered([&] { return viewport->environmentMap() != builtInEnvironment; }, kChangeTimeoutMs));

    const NoiseMap map;
    ASSERT_NE(map.texture(), 0u);
    const Usage base(QStringLiteral("basecolor"), QStringLiteral("basecolor"), 0);
    auto colour = [this](const char* usage, QColor value) {
        const Usage use(QString::fromLatin1(usage), QString::fromLatin1(usage), 0);
        CrucSurfaceSPtr uploaded = Tev::RenderableBase::SurfaceFactory::createTextureFromColor(4, 4, value, use);
        uploads.push_back(uploaded);
        return std::make_shared<Tev::RenderableBase::CrucSurface>(uploaded->getTextureId(), 4, 4, use,
                                                                  uploaded->getFormat(), 2, false, GLsync(nullptr),
                                                                  false);
    };
    params()->setProperty("textureScale", QVector2D(2000, 2000));
    show({std::make_shared<Tev::RenderableBase::CrucSurface>(map.texture(), NoiseMap::kSize, NoiseMap::kSize, base,
                                                             GL_R8, 2, true, GLsync(nullptr), false),
          colour("metallic", Qt::black), colour("specularlevel", Qt::black),
          colour("roughness", QColor(128, 128, 128))});
    QElapsedTimer frame;
    frame.start();
    const QImage image = capture().convertToFormat(QImage::Format_RGB888);
    ASSERT_FALSE(image.isNull()) << "no frame after " << frame.elapsed() << " ms";
    const QPoint centre(image.width() / 2, image.height() / 2);
    const int radius = image.height() * 2 / 10;
    double sum[3] = {0, 0, 0};
    int spread = 0;
    int count = 0;
    for (int y = centre.y() - radius; y <= centre.y() + radius; ++y) {
        for (int x = centre.x() - radius; x <= centre.x() + radius; ++x) {
            if ((x - centre.x()) * (x - centre.x()) + (y - centre.y()) * (y - centre.y()) > radius * radius)
                continue;
            const uchar* p = image.constScanLine(y) + 3 * x;
            for (int c = 0; c < 3; ++c)
                sum[c] += p[c];
            spread = std::max({spread, std::abs(p[0] - p[1]), std::abs(p[0] - p[2]), std::abs(p[1] - p[2])});
            ++count;
        }
    }
    ASSERT_GT(count, 0);
    EXPECT_GT(sum[0] / count, 30.0) << "the sphere is lit";
    EXPECT_LE(spread, 3) << "mean colour " << sum[0] / count << ", " << sum[1] / count << ", " << sum[2] / count;
}

namespace {
// The viewport beside a Text item in one window.
class BesideTextFixture : public SceneFixture {
protected:
    QString qmlFile() const override { return QStringLiteral("ViewportBesideText.qml"); }

    // What the window system shows of the window.
    QImage screenShot() const
    {
        return view->screen()->grabWindow(view->winId()).toImage().convertToFormat(QImage::Format_RGB888);
    }
};
} // namespace

// The window keeps drawing the sphere and the glyphs of its Text item once the
// view's frames come on demand: both look as they did while every frame was
// rendered.
TEST_F(BesideTextFixture, SphereAndTextStayOnceFramesComeOnDemand)
{
    ASSERT_TRUE(waitForAnswered([this] { return viewport->property("renderedFrames").toInt() >= 20; },
                                kReadyTimeoutMs));
    const QImage before = screenShot();
    ASSERT_FALSE(viewport->property("isDisplayReady").toBool()) << "the shot before the switch came too late";
    ASSERT_TRUE(waitReady());
    settle(1500);
    const QImage after = screenShot();
    ASSERT_EQ(after.size(), before.size());

    const QRect sphere(before.width() / 3 - 60, before.height() / 2 - 60, 120, 120);
    const QRect text(before.width() * 2 / 3, 0, before.width() / 3, before.height() / 3);
    // The sphere, dark under the built-in panorama, and white glyphs show at all.
    auto brightPixels = [](const QImage& image, const QRect& area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += qGray(image.pixel(x, y)) > 200;
        return count;
    };
    EXPECT_GT(brightPixels(before, text), 200);
    EXPECT_LT(brightPixels(before, sphere), 100);
    EXPECT_GT(psnr(after.copy(sphere), before.copy(sphere)), 30.0) << "the sphere";
    EXPECT_GT(psnr(after.copy(text), before.copy(text)), 30.0) << "the text";
}

// Once the view has converged neither the scene nor the window draws a frame;
// a change of its inputs draws a few, shows, and the frames stop again.
// A handler of the scene that turns the event loop while a frame is being
// made (a saved stack's file read for its render) gets no frame inside that
// one: there the scene's renderer would wait for the frame it runs inside,
// and the program froze. The frame it asked for follows.
TEST_F(BesideTextFixture, AFrameAskedForInsideAFrameFollowsIt)
{
    ASSERT_TRUE(waitReady());
    auto* host = viewport->findChild<Tev::CrucGUI::QQOffscreenSceneHost*>();
    ASSERT_NE(host, nullptr);
    bool inside = false;
    bool asked = false;
    int renderedInside = 0;
    QObject context;
    QObject::connect(host, &Tev::CrucGUI::QQOffscreenSceneHost::frameRendered, &context,
                     [&] { renderedInside += inside ? 1 : 0; });
    QObject::connect(host, &Tev::CrucGUI::QQOffscreenSceneHost::aboutToRender, &context, [&] {
        if (asked)
            return;
        asked = true;
        inside = true;
        host->requestFrames(1);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        inside = false;
    });
    const int before = host->renderedFrames();
    host->requestFrames(1);
    ASSERT_TRUE(waitForAnswered([&] { return host->renderedFrames() >= before + 2; }, kReadyTimeoutMs))
        << "the frame asked for inside the first did not follow it";
    EXPECT_TRUE(asked);
    EXPECT_EQ(renderedInside, 0) << "a frame was made inside another";
}

// The scene renders on a thread of its own, so the window's other items and
// its input go on while a slow frame (seconds on a loaded software
// rasteriser) renders; the GUI thread only waits while the scene is
// synchronised.
TEST_F(BesideTextFixture, TheSceneRendersOffTheGuiThread)
{
    ASSERT_TRUE(waitReady());
    auto* host = viewport->findChild<Tev::CrucGUI::QQOffscreenSceneHost*>();
    ASSERT_NE(host, nullptr);
    ASSERT_NE(host->content(), nullptr);
    QQuickWindow* hidden = host->content()->window();
    ASSERT_NE(hidden, nullptr);
    std::atomic<int> onGui{0}, offGui{0};
    QThread* const gui = QThread::currentThread();
    const QMetaObject::Connection rendering = QObject::connect(
        hidden, &QQuickWindow::beforeRendering, hidden,
        [&, gui] { ++(QThread::currentThread() == gui ? onGui : offGui); }, Qt::DirectConnection);
    const int before = host->renderedFrames();
    host->requestFrames(2);
    const bool rendered = waitForAnswered([&] { return host->renderedFrames() >= before + 2; }, kReadyTimeoutMs);
    QObject::disconnect(rendering);
    ASSERT_TRUE(rendered);
    EXPECT_EQ(onGui.load(), 0);
    EXPECT_GE(offGui.load(), 1);
}

TEST_F(BesideTextFixture, FramesStopOnceConvergedAndComeBackForAChange)
{
    ASSERT_TRUE(waitReady());
    int swaps = 0;
    // Counted through a context of this test: a frame the render thread
    // announces after the test has ended reaches no counter that is gone.
    QObject swapsContext;
    QObject::connect(view.get(), &QQuickWindow::frameSwapped, &swapsContext, [&swaps] { ++swaps; });
    auto sceneFrames = [this] { return viewport->property("sceneFrames").toInt(); };
    // Whatever the start left to draw ends: two seconds without a frame, and
    // twice the longest time between two frames so far, which a loaded
    // machine makes longer.
    auto waitQuiet = [&] {
        int quietFrom = sceneFrames();
        qint64 longestGap = 0;
        QElapsedTimer quiet;
        quiet.start();
        return waitForAnswered(
            [&] {
                if (sceneFrames() != quietFrom) {
                    quietFrom = sceneFrames();
                    longestGap = std::max(longestGap, quiet.restart());
                }
                return quiet.elapsed() > std::max<qint64>(2000, 2 * longestGap);
            },
            kReadyTimeoutMs);
    };
    ASSERT_TRUE(waitQuiet()) << "the scene never stopped rendering";
    swaps = 0;
    const int framesBefore = sceneFrames();
    QTest::qWait(3000);
    EXPECT_EQ(sceneFrames(), framesBefore) << "the scene kept rendering";
    EXPECT_EQ(swaps, 0) << "the window kept drawing";
    const QImage before = screenShot();

    // The panorama behind the sphere gives way to the plain background.
    viewport->setProperty("environmentVisible", false);
    ASSERT_TRUE(waitForAnswered([&] { return sceneFrames() > framesBefore; }, kChangeTimeoutMs));
    ASSERT_TRUE(waitForAnswered([&] { return swaps > 0; }, kChangeTimeoutMs));
    const QRect background(0, 0, before.width() / 8, before.height() / 4);
    ASSERT_TRUE(waitForAnswered([&] { return psnr(screenShot().copy(background), before.copy(background)) < 30.0; },
                                kChangeTimeoutMs))
        << "the change is not on the screen";
    ASSERT_TRUE(waitQuiet()) << "the frames did not stop after the change";
    const int framesAfter = sceneFrames();
    QTest::qWait(2000);
    EXPECT_EQ(sceneFrames(), framesAfter) << "the frames did not stop after the change";
    EXPECT_LE(framesAfter - framesBefore, 12);
}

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
    Tev::RenderableBase::registerRenderableQmlTypes();
    QQOrbitCameraController::registerQmlType();
    QQSorbexViewportQt3D::registerQmlType();
    return RUN_ALL_TESTS();
}

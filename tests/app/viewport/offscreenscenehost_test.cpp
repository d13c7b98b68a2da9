// The 3D view's host under the OpenGL gate of the software renderer: while
// another thread holds the gate for seconds (a 3D frame or an engine step on
// a loaded machine) the GUI thread goes on answering, the view renders no
// frame meanwhile and shows frames again once the gate is free; with the
// view's frames on a thread of its own and on the GUI thread. The view's
// material reads whether its opacity hides anything off the GUI thread. A
// view of Qt 3D that goes right after its first frame leaves nothing behind.
#include "viewport/QQOffscreenSceneHost.h"
#include "viewport/QQSorbexViewportQt3D.h"

#include "data/qml/QObjectListModel.h"
#include "oglbase/GLGate.h"
#include "renderablebase/CrucSurfaceService.h"
#include "renderablebase/qml/CrucSurfaceView.h"

// Header-only: this program links no test support.
#include "../../support/Control.h"
#include "../../support/ControlWait.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QSurfaceFormat>
#include <QTest>
#include <QTimer>
#include <Qt3DRender/QMaterial>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Tev::CrucGUI::QQOffscreenSceneHost;
using Tev::OGLBase::GLGate;

// Long beside what the window may stand still for.
constexpr std::chrono::milliseconds kHold{4000};
// The longest the GUI thread may stand still while the gate is held, beyond
// what a thread of the process that only sleeps was kept from running over
// the same span: where it waited for the gate it stood for the whole hold.
constexpr qint64 kLongestStillMs = 1500;
// A view with no frame for this long is at rest.
constexpr int kQuietMs = 500;
// Only ends a hang, in the time the machine answered in.
constexpr int kBoundMs = 120000;
using Tev::Test::waitForAnswered;

// A window the host fills, `content` in the host: QML of an item, whose
// modules beyond the window's are `imports`.
QByteArray hostWindow(const QByteArray& imports, const QByteArray& content)
{
    return R"(import QtQuick 2.15
import QtQuick.Window 2.15
)" + imports + R"(import QQCrucivel 1.0
Window {
    width: 160; height: 120
    visible: true
    property alias host: host
    QQOffscreenSceneHost {
        id: host
        anchors.fill: parent
        content: )" + content + R"(
    }
}
)";
}

const QByteArray kScene = hostWindow("", R"(Rectangle { color: "steelblue" })");

class HostUnderTheGate : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(GLGate::isOn());
        QQmlComponent component(&engine);
        component.setData(kScene, QUrl());
        window.reset(qobject_cast<QQuickWindow*>(component.beginCreate(engine.rootContext())));
        ASSERT_NE(window, nullptr) << component.errorString().toStdString();
        host = window->property("host").value<QQOffscreenSceneHost*>();
        ASSERT_NE(host, nullptr);
        host->setOwnThread(GetParam());
        component.completeCreate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(waitForAnswered([this] { return host->renderedFrames() >= 2; }, kBoundMs));
        // The first frames end: a frame the view wants next begins at once,
        // as one a change asks for in a view at rest does.
        int frames = -1;
        ASSERT_TRUE(waitForAnswered(
            [&] {
                const bool still = host->renderedFrames() == frames;
                frames = host->renderedFrames();
                QTest::qWait(kQuietMs);
                return still && host->renderedFrames() == frames;
            },
            kBoundMs));
    }

    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QQOffscreenSceneHost* host = nullptr;
};

TEST_P(HostUnderTheGate, TheGuiThreadAnswersWhileAnotherThreadHoldsTheGate)
{
    std::atomic<bool> inside{false};
    std::atomic<bool> released{false};
    std::thread holder([&] {
        const Tev::OGLBase::GLGateScope unit;
        inside = true;
        std::this_thread::sleep_for(kHold);
        released = true;
    });
    ASSERT_TRUE(waitForAnswered([&] { return inside.load(); }, kBoundMs));
    const int framesAtStart = host->renderedFrames();

    // The GUI thread's answer: the longest time between two ticks of a timer,
    // beside its control, woken as often.
    Tev::Test::Control control(std::chrono::milliseconds(10));
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longestStill = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { longestStill = std::max(longestStill, sinceTick.restart()); });
    tick.start(10);
    int framesWhileHeld = 0;
    // Frames asked for as changes would, while the gate is held and after.
    QTimer asking;
    QObject::connect(&asking, &QTimer::timeout, [&] {
        if (!released)
            framesWhileHeld = host->renderedFrames();
        host->requestFrames();
    });
    asking.start(50);
    const bool ended = waitForAnswered([&] { return released.load(); }, kBoundMs);
    tick.stop();
    longestStill = std::max(longestStill, sinceTick.elapsed());
    control.stop();
    holder.join();
    ASSERT_TRUE(ended);
    // A frame whose last unit ended as the holder came in may be told after.
    EXPECT_LE(framesWhileHeld, framesAtStart + 1) << "the view rendered while another thread held the gate";
    EXPECT_LT(longestStill, kLongestStillMs + control.longestLateness().count())
        << "the GUI thread stood still for " << longestStill << " ms; " << control.describe();
    const int framesAtRelease = host->renderedFrames();
    EXPECT_TRUE(waitForAnswered([&] { return host->renderedFrames() >= framesAtRelease + 2; }, kBoundMs))
        << "the view's frames did not come back";
}

INSTANTIATE_TEST_SUITE_P(OwnThreadAndGuiThread, HostUnderTheGate, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("OnItsOwnThread") : std::string("OnTheGuiThread");
                         });

// A view of a Qt 3D scene that goes in the turn of the event loop its first
// frame began in: Qt 3D's renderer, set up in that frame on the render
// thread, has queued to the GUI thread the making of the surface its shutdown
// frees its OpenGL resources on, a call that reads the renderer. The view
// goes before the GUI thread turns (Quit, a closed project or a dropped view
// right after the view came), and the events after must find nothing of it.
const QByteArray kQt3DScene = hostWindow(R"(import QtQuick.Scene3D 2.15
import Qt3D.Core 2.15 as Q3D
import Qt3D.Render 2.15 as Q3DRender
)",
                                          R"(Item {
    Scene3D {
        anchors.fill: parent
        aspects: []
        multisample: false
        Q3D.Entity {
            components: [
                Q3DRender.RenderSettings {
                    activeFrameGraph: Q3DRender.RenderSurfaceSelector {
                        surface: host.surface
                        Q3DRender.ClearBuffers {
                            buffers: Q3DRender.ClearBuffers.ColorDepthBuffer
                            clearColor: "steelblue"
                            Q3DRender.NoDraw {}
                        }
                    }
                }
            ]
        }
    }
})");

// Qt's warnings while it lives.
class Warnings {
public:
    Warnings() : m_previous(qInstallMessageHandler(&Warnings::collect)) { s_lines.clear(); }
    ~Warnings() { qInstallMessageHandler(m_previous); }
    Warnings(const Warnings&) = delete;
    Warnings& operator=(const Warnings&) = delete;
    QStringList containing(const QString& text) const { return s_lines.filter(text); }

private:
    static void collect(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type == QtWarningMsg)
            s_lines.append(message);
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

TEST(HostTeardown, AViewGoneInTheTurnOfItsFirstFrameLeavesNoCallBehind)
{
    const Warnings warnings;
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kQt3DScene, QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    ASSERT_NE(window, nullptr) << component.errorString().toStdString();
    auto* host = window->property("host").value<QQOffscreenSceneHost*>();
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(host->ownThread());
    // Posted as the first frame begins, before its synchronisation queues
    // anything: it runs right after the frame's start, before those calls.
    bool gone = false;
    bool eventsAfter = false;
    QObject guard;
    QObject::connect(host, &QQOffscreenSceneHost::aboutToRender, &guard, [&] {
        QMetaObject::invokeMethod(
            &guard,
            [&] {
                EXPECT_EQ(host->renderedFrames(), 0);
                window.reset();
                gone = true;
                // Behind every call queued before the view went.
                QMetaObject::invokeMethod(&guard, [&] { eventsAfter = true; }, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
        QObject::disconnect(host, &QQOffscreenSceneHost::aboutToRender, &guard, nullptr);
    });
    ASSERT_TRUE(waitForAnswered([&] { return eventsAfter; }, kBoundMs));
    EXPECT_TRUE(gone);
    // Qt 3D's shutdown had its surface: it freed its OpenGL resources.
    EXPECT_EQ(warnings.containing(QStringLiteral("OpenGL resources will not be destroyed")), QStringList());
}

// A one-channel 64 x 64 texture of the share group, 255 everywhere but at
// the texel `holed` (254 there; none for -1), made with a context of this
// thread's that is no longer current once made.
class OpacityTextures {
public:
    OpacityTextures()
    {
        m_context.setShareContext(QOpenGLContext::globalShareContext());
        m_surface.setFormat(m_context.format());
        m_surface.create();
        m_ready = m_context.create() && m_context.makeCurrent(&m_surface);
        if (m_ready)
            m_context.doneCurrent();
    }
    ~OpacityTextures()
    {
        if (m_context.makeCurrent(&m_surface)) {
            m_context.functions()->glDeleteTextures(GLsizei(m_textures.size()), m_textures.data());
            m_context.doneCurrent();
        }
    }
    bool ready() const { return m_ready; }
    GLuint make(int holed)
    {
        const Tev::OGLBase::GLGateScope unit;
        if (!m_context.makeCurrent(&m_surface))
            return 0;
        std::vector<unsigned char> texels(64 * 64, 255);
        if (holed >= 0)
            texels[std::size_t(holed)] = 254;
        QOpenGLFunctions* gl = m_context.functions();
        GLuint texture = 0;
        gl->glGenTextures(1, &texture);
        gl->glBindTexture(GL_TEXTURE_2D, texture);
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, 64, 64, 0, GL_RED, GL_UNSIGNED_BYTE, texels.data());
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        gl->glFinish();
        m_context.doneCurrent();
        m_textures.push_back(texture);
        return texture;
    }

private:
    QOpenGLContext m_context;
    QOffscreenSurface m_surface;
    std::vector<GLuint> m_textures;
    bool m_ready = false;
};

// Each render of a stack hands the view a new opacity output. Whether it
// hides anything decides the material's passes, and finding out reads the
// texture back through the gate: the GUI thread must not wait for it there
// behind another thread's unit. The answer comes once the gate is free, and
// each later output's answer follows its own texels.
TEST(ViewportUnderTheGate, AnOpacityOutputIsReadWithoutTheGuiThreadWaitingForTheGate)
{
    OpacityTextures textures;
    ASSERT_TRUE(textures.ready());
    Tev::RenderableBase::CrucSurfaceService service; // takes the repeat-wrap requests
    QObject params;
    params.setProperty("transparencyEnabled", false);
    Qt3DRender::QMaterial material;
    material.setProperty("renderingParams", QVariant::fromValue<QObject*>(&params));
    Tev::CrucGUI::QQSorbexViewportQt3D viewport;
    viewport.registerMaterial(&material);
    QObject owner;
    Tev::QtUtils::QObjectListModel model;
    auto show = [&](GLuint texture) {
        const Tev::RenderableBase::Usage usage(QStringLiteral("opacity"), QStringLiteral("opacity"), 0);
        auto surface = std::make_shared<Tev::RenderableBase::CrucSurface>(texture, 64, 64, usage, 5, 2, false,
                                                                          GLsync(nullptr), false);
        model.setObjects({new Tev::RenderableBase::CrucSurfaceView(surface, &owner)});
        if (viewport.outputs().value<QObject*>() != &model)
            viewport.setOutputs(QVariant::fromValue(&model));
    };
    auto transparent = [&] { return params.property("transparencyEnabled").toBool(); };

    const GLuint opaque = textures.make(-1);
    const GLuint holed = textures.make(40 * 64 + 23);
    ASSERT_NE(opaque, 0u);
    ASSERT_NE(holed, 0u);
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        const Tev::OGLBase::GLGateScope unit;
        inside = true;
        const auto until = std::chrono::steady_clock::now() + kHold;
        while (!release && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    ASSERT_TRUE(waitForAnswered([&] { return inside.load(); }, kBoundMs));
    Tev::Test::Control control;
    QElapsedTimer call;
    call.start();
    show(opaque);
    const qint64 calledMs = call.elapsed();
    control.stop();
    // Until the answer the opacity may hide something.
    const bool transparentMeanwhile = transparent();
    release = true;
    holder.join();
    EXPECT_LT(calledMs, kLongestStillMs + control.longestLateness().count())
        << "the GUI thread waited " << calledMs << " ms to show an opacity; " << control.describe();
    EXPECT_TRUE(transparentMeanwhile);
    EXPECT_TRUE(waitForAnswered([&] { return !transparent(); }, kBoundMs))
        << "an opacity of 1 everywhere kept the transparent passes";

    show(holed);
    EXPECT_TRUE(waitForAnswered([&] { return transparent(); }, kBoundMs))
        << "an opacity with a texel below 1 kept the opaque passes";
    show(opaque);
    EXPECT_TRUE(waitForAnswered([&] { return !transparent(); }, kBoundMs));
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
    // The gate as the software renderer of Debian 12 needs it, whatever the
    // display's driver.
    GLGate::decide(QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)"), QStringLiteral("4.5 (Core Profile) Mesa 22.3.6"));
    QQOffscreenSceneHost::registerQmlType();
    return RUN_ALL_TESTS();
}

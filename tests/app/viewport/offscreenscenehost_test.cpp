// The 3D view's host under the OpenGL gate of the software renderer: while
// another thread holds the gate for seconds (a 3D frame or an engine step on
// a loaded machine) the GUI thread goes on answering, the view renders no
// frame meanwhile and shows frames again once the gate is free; with the
// view's frames on a thread of its own and on the GUI thread.
#include "viewport/QQOffscreenSceneHost.h"

#include "oglbase/GLGate.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSurfaceFormat>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using Tev::CrucGUI::QQOffscreenSceneHost;
using Tev::OGLBase::GLGate;

// Long beside what the window may stand still for.
constexpr std::chrono::milliseconds kHold{4000};
// The longest the GUI thread may stand still while the gate is held: where it
// stood for the whole hold.
constexpr qint64 kLongestStillMs = 1500;
// A view with no frame for this long is at rest.
constexpr int kQuietMs = 500;
// Only ends a hang.
constexpr int kBoundMs = 120000;

const char* const kScene = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import QQCrucivel 1.0
Window {
    width: 160; height: 120
    visible: true
    property alias host: host
    QQOffscreenSceneHost {
        id: host
        anchors.fill: parent
        content: Rectangle { color: "steelblue" }
    }
}
)";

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
        ASSERT_TRUE(QTest::qWaitFor([this] { return host->renderedFrames() >= 2; }, kBoundMs));
        // The first frames end: a frame the view wants next begins at once,
        // as one a change asks for in a view at rest does.
        int frames = -1;
        ASSERT_TRUE(QTest::qWaitFor(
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return inside.load(); }, kBoundMs));
    const int framesAtStart = host->renderedFrames();

    // The GUI thread's answer: the longest time between two ticks of a timer.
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
    const bool ended = QTest::qWaitFor([&] { return released.load(); }, kBoundMs);
    tick.stop();
    longestStill = std::max(longestStill, sinceTick.elapsed());
    holder.join();
    ASSERT_TRUE(ended);
    // A frame whose last unit ended as the holder came in may be told after.
    EXPECT_LE(framesWhileHeld, framesAtStart + 1) << "the view rendered while another thread held the gate";
    EXPECT_LT(longestStill, kLongestStillMs) << "the GUI thread stood still for " << longestStill << " ms";
    const int framesAtRelease = host->renderedFrames();
    EXPECT_TRUE(QTest::qWaitFor([&] { return host->renderedFrames() >= framesAtRelease + 2; }, kBoundMs))
        << "the view's frames did not come back";
}

INSTANTIATE_TEST_SUITE_P(OwnThreadAndGuiThread, HostUnderTheGate, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("OnItsOwnThread") : std::string("OnTheGuiThread");
                         });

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

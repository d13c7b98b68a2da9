// The QML engine host in real windows (under xvfb): which document it loads
// for the state of the asset library and the options, its fall-back window,
// and the render callbacks of the main window. The tests run in order: the
// library is missing until the fail-safe case is done, then loaded.
#include "qmlhost/EventManager.h"
#include "qmlhost/GUI.h"

#include "debug/QQDebugUtils.h"
#include "update/CrucGuiLogger.h"

#include "assets/AssetDatabaseService.h"
#include "core/Exception.h"

#include "support/FrameWait.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QImage>
#include <QQmlComponent>
#include <QTcpServer>
#include <QTcpSocket>
#include <QPointer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlPropertyMap>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <memory>
#include <thread>

using Tev::CrucGUI::GUI;

namespace {

class HostEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", m_home->filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CACHE_HOME", m_home->filePath(QStringLiteral("cache")).toUtf8());
        // What the test documents use of the program.
        Tev::CrucGUI::QQDebugUtils::registerQmlType();
    }
    void TearDown() override
    {
        Tev::Assets::AssetDatabaseService::shutdown();
        m_home.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> m_home;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new HostEnvironment);

const QString& resources()
{
    static const QString folder = QStringLiteral(TEV_TEST_DATA_DIR "/app/resources");
    return folder;
}

QString documentUrl(const QString& application, const QString& file)
{
    return QUrl::fromLocalFile(resources() + QStringLiteral("/Apps/") + application + QLatin1Char('/') + file)
        .toString();
}

// Counts the render callbacks, which run on the window's render thread.
struct RenderCounters {
    std::atomic<int> synchronize{0};
    std::atomic<int> render{0};

    void install(GUI& gui)
    {
        gui.setRenderCallbacks([this] { ++synchronize; }, [this] { ++render; });
    }
};

// Shows frames for a while so that render callbacks, if connected, run.
void renderFrames(QQuickWindow* window, int milliseconds = 1500)
{
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        window->update();
        QTest::qWait(20);
    }
}

// The application object as the test documents see it.
class TestGUI : public GUI {
public:
    TestGUI(const QString& application, const QString& file)
        : GUI(application, file, resources())
    {
        m_application.insert(QStringLiteral("applicationName"), QStringLiteral("Sorbex Crucivel"));
        engine()->rootContext()->setContextProperty(QStringLiteral("GUIApp"), &m_application);
    }

private:
    QQmlPropertyMap m_application;
};

bool logHas(const Tev::Test::LogCapture& log, const std::string& message)
{
    for (const std::string& line : log.messages())
        if (line == message)
            return true;
    return false;
}

} // namespace

TEST(GUIHost, WithoutALibraryTheFailSafeWindowLoadsEvenForTheSandbox)
{
    // The cases after this one load the library; a run that repeats the
    // cases comes back here with it loaded.
    Tev::Assets::AssetDatabaseService::shutdown();
    ASSERT_EQ(Tev::Assets::AssetDatabaseService::instance()->getDatabase(), nullptr);
    Tev::Test::LogCapture log(Tev::CrucGUI::crucGuiLogger());
    TestGUI gui(QStringLiteral("Sorbex Crucivel"), QStringLiteral("Sandbox.qml"));
    RenderCounters counters;
    counters.install(gui);
    gui.initializeAndRun();
    QQuickWindow* window = gui.rootWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), QStringLiteral("Test Fail-safe"));
    EXPECT_EQ(gui.engine()->rootObjects().size(), 1);
    EXPECT_TRUE(logHas(log, "Tev::CrucGUI::GUI::run(): Showing database failsafe window"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    renderFrames(window);
    // The fail-safe window is never connected to the surface service.
    EXPECT_EQ(counters.synchronize.load(), 0);
    EXPECT_EQ(counters.render.load(), 0);
}

TEST(GUIHost, WithALibraryTheMainOrSandboxDocumentLoadsAndRenders)
{
    ASSERT_TRUE(Tev::Assets::AssetDatabaseService::instance()->load());
    const std::vector<std::pair<QString, QString>> cases{{QStringLiteral("Main.qml"), QStringLiteral("Test Main")},
                                                         {QStringLiteral("Sandbox.qml"), QStringLiteral("Test Sandbox")}};
    for (const auto& [file, title] : cases) {
        Tev::Test::LogCapture log(Tev::CrucGUI::crucGuiLogger());
        TestGUI gui(QStringLiteral("Sorbex Crucivel"), file);
        RenderCounters counters;
        gui.initializeAndRun();
        // As the application object does: the window may render already.
        counters.install(gui);
        QQuickWindow* window = gui.rootWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->title(), title);
        EXPECT_EQ(gui.engine()->rootObjects().size(), 1);
        EXPECT_TRUE(logHas(log, "Tev::CrucGUI::GUI::run(): Loading QML engine with file: " +
                                    documentUrl(QStringLiteral("Sorbex Crucivel"), file).toStdString()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        renderFrames(window);
        EXPECT_GT(counters.synchronize.load(), 0);
        EXPECT_GT(counters.render.load(), 0);
    }
}

// The threaded render loop calls the event manager until the window it
// renders is gone, so the manager (and the callbacks it holds) must outlive
// the engine and its windows.
TEST(GUIHost, TheEventManagerOutlivesTheEnginesWindows)
{
    ASSERT_TRUE(Tev::Assets::AssetDatabaseService::instance()->load());
    struct WindowWatch {
        QPointer<QQuickWindow> window;
        int* windowsAliveAtRelease = nullptr;
        ~WindowWatch()
        {
            if (windowsAliveAtRelease)
                *windowsAliveAtRelease += window.isNull() ? 0 : 1;
        }
    };
    int windowsAliveAtRelease = -1;
    {
        auto gui = std::make_unique<TestGUI>(QStringLiteral("Sorbex Crucivel"), QStringLiteral("Main.qml"));
        gui->initializeAndRun();
        QQuickWindow* window = gui->rootWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        auto watch = std::make_shared<WindowWatch>();
        watch->window = window;
        watch->windowsAliveAtRelease = &windowsAliveAtRelease;
        std::atomic<int> renders{0};
        gui->setRenderCallbacks([watch] {}, [&renders] { ++renders; });
        watch.reset();
        // The callbacks are in use before the host goes.
        ASSERT_TRUE(Tev::Test::waitUntil(
            [&] {
                window->update();
                return renders.load() > 0;
            },
            30000));
        windowsAliveAtRelease = 0;
        gui.reset();
    }
    EXPECT_EQ(windowsAliveAtRelease, 0) << "the callbacks went while the window could still render";
}

// The main window draws only when something in it changes; work for the
// render callbacks queued from another thread asks for the frame that runs
// them, or it would wait until the user next moved something.
TEST(GUIHost, AFrameAskedForFromAnotherThreadRunsTheCallbacksOfAnIdleWindow)
{
    ASSERT_TRUE(Tev::Assets::AssetDatabaseService::instance()->load());
    TestGUI gui(QStringLiteral("Sorbex Crucivel"), QStringLiteral("Main.qml"));
    gui.initializeAndRun();
    QQuickWindow* window = gui.rootWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Its last frame: nothing in the document changes after it.
    ASSERT_TRUE(Tev::Test::waitForNextFrame(window, 10000));
    RenderCounters counters;
    counters.install(gui);
    std::thread([&gui] { gui.requestRender(); }).join();
    EXPECT_TRUE(Tev::Test::waitUntil([&] { return counters.synchronize.load() > 0 && counters.render.load() > 0; },
                                     10000));
}

TEST(GUIHost, WithoutAVisibleMainWindowTheFallbackWindowIsAdded)
{
    struct Case {
        QString application;
        int rootObjects;
    };
    // No such application folder: nothing loads. A window of another name:
    // it stays, and the fallback comes on top.
    const std::vector<Case> cases{{QStringLiteral("No Such Application"), 1}, {QStringLiteral("Renamed"), 2}};
    for (const Case& c : cases) {
        TestGUI gui(c.application, QStringLiteral("Main.qml"));
        gui.initializeAndRun();
        EXPECT_EQ(gui.engine()->rootObjects().size(), c.rootObjects) << c.application.toStdString();
        QQuickWindow* window = gui.rootWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->objectName(), QStringLiteral("mainWindow"));
        EXPECT_EQ(window->title(), QStringLiteral("Aaah!"));
        EXPECT_EQ(window->size(), QSize(200, 50));
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        gui.raiseWindow();
    }
}

TEST(GUIHost, RunningAgainLoadsANewestRootWindow)
{
    TestGUI gui(QStringLiteral("Sorbex Crucivel"), QStringLiteral("Main.qml"));
    gui.initializeAndRun();
    QQuickWindow* first = gui.rootWindow();
    gui.run();
    ASSERT_EQ(gui.engine()->rootObjects().size(), 2);
    EXPECT_NE(gui.rootWindow(), first);
    EXPECT_EQ(gui.rootWindow(), gui.engine()->rootObjects().last());
    EXPECT_TRUE(gui.getComponents(QStringLiteral("no object of that name")).isEmpty());
}

TEST(GUIHost, RefusalsWithoutAWindowOrAHost)
{
    Tev::Test::LogCapture log(Tev::CrucGUI::crucGuiLogger());
    GUI gui(QStringLiteral("Sorbex Crucivel"), QStringLiteral("Main.qml"), resources());
    EXPECT_EQ(gui.rootWindow(), nullptr);
    gui.raiseWindow();
    using NoWindowError = Tev::Exception::Exception<0, Tev::Exception::InternalException>;
    EXPECT_THROW(gui.getComponents(QStringLiteral("x")), NoWindowError);
    EXPECT_TRUE(logHas(log, "Exception thrown: Tev::CrucGUI::GUI::getComponents(): QML is not instantiated"));
    using NullHostError = Tev::Exception::Exception<0, Tev::Exception::ParameterException>;
    EXPECT_THROW(std::make_unique<Tev::CrucGUI::EventManager>(nullptr), NullHostError);
    EXPECT_TRUE(logHas(log, "Exception thrown: Tev::CrucGUI::EventManager::EventManager(): Null GUI given to the "
                            "Event Manager"));
}

// Text from files may name a remote image (a label holding <img src="http:…">):
// the program's engine opens no connection for it, and still reads its own
// files.
TEST(GUIHost, TheEngineOpensNoConnectionForARemoteImage)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = listener.nextPendingConnection()) {
            ++connections;
            socket->close();
        }
    });
    QTemporaryDir folder;
    const QString local = folder.filePath(QStringLiteral("local.png"));
    QImage pixels(4, 4, QImage::Format_RGB32);
    pixels.fill(Qt::red);
    ASSERT_TRUE(pixels.save(local));

    TestGUI gui(QStringLiteral("Sorbex Crucivel"), QStringLiteral("main.qml"));
    QQmlComponent component(gui.engine());
    component.setData(QStringLiteral("import QtQuick 2.13\n"
                                      "Item {\n"
                                      "    property alias remote: remote.status\n"
                                      "    property alias local: local.status\n"
                                      "    Image { id: remote; source: 'http://127.0.0.1:%1/beacon.png' }\n"
                                      "    Image { id: local; source: '%2' }\n"
                                      "}\n")
                          .arg(listener.serverPort())
                          .arg(QUrl::fromLocalFile(local).toString())
                          .toUtf8(),
                      QUrl());
    std::unique_ptr<QObject> item(component.create());
    ASSERT_NE(item, nullptr) << component.errorString().toStdString();
    auto settled = [&item](const char* name) {
        const int status = item->property(name).toInt();
        return status != 2; // Image.Loading
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled("remote") && settled("local"); }, 20000));
    EXPECT_EQ(item->property("remote").toInt(), 3); // Image.Error
    EXPECT_EQ(item->property("local").toInt(), 1);  // Image.Ready
    QCoreApplication::processEvents();
    EXPECT_EQ(connections, 0);
}

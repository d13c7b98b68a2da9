// The desktop program's application object, built once from a command line
// whose resources folder is missing, with the program's registrations, QML
// types, compiled-in resources and context objects in place as its start-up
// routine makes them: the queue of context properties, the start of the user
// interface on the compiled-in main window and the exit hooks.
#include "gui/GUIApp.h"

#include "main/Startup.h"

#include "CrucGuiResources.h"

#include "assetutils/AssetUtils.h"
#include "context/GlobalScope.h"
#include "context/KeysManager.h"
#include "context/PauseManager.h"
#include "context/QmlUtils.h"
#include "qmlhost/GUI.h"
#include "settings/UserSettingsController.h"
#include "update/CrucGuiLogger.h"

#include "assets/AssetDatabaseService.h"
#include "core/Exception.h"
#include "core/async/AsyncEventDispatcher.h"
#include "renderablebase/CrucSurfaceService.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <QLatin1String>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QStringList>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Tev::CrucGUI::GUIApp;

namespace {

QTemporaryDir* g_home = nullptr;
std::unique_ptr<Tev::Test::LogCapture>* g_startLog = nullptr;

// The QML engine's warnings about the documents (they name a document line,
// "qrc:/...qml:12:5: ..."), kept from the start on; other messages pass on.
QStringList g_documentWarnings;
QtMessageHandler g_previousHandler = nullptr;

void recordDocumentWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && message.contains(QLatin1String(".qml:")))
        g_documentWarnings << message;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

QString missingResources()
{
    return g_home->filePath(QStringLiteral("no resources here"));
}

GUIApp& app()
{
    return *static_cast<GUIApp*>(QCoreApplication::instance());
}

bool logHas(const Tev::Test::LogCapture& log, const std::string& message)
{
    for (const std::string& line : log.messages())
        if (line == message)
            return true;
    return false;
}

} // namespace

TEST(GUIApp, AMissingResourcesFolderIsLoggedAndTheCompiledInDocumentsLoad)
{
    EXPECT_TRUE(logHas(**g_startLog,
                       "Tev::CrucGUI::GUIApp::initialize(): Failed to set external resources path (directory not found: " +
                           missingResources().toStdString() + ")"));
    EXPECT_TRUE(logHas(**g_startLog, "Tev::CrucGUI::GUI::run(): Loading QML engine with file: "
                                     "qrc:/crucgui/Apps/Sorbex Crucivel/Main.qml"));
    ASSERT_NE(app().gui(), nullptr);
    QQuickWindow* window = app().gui()->rootWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), QStringLiteral("mainWindow"));
    EXPECT_EQ(window->title(), QStringLiteral("Sorbex Crucivel"));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(g_documentWarnings, QStringList());
}

TEST(GUIApp, ContextPropertiesArePublishedOnceByName)
{
    QQmlContext* context = app().gui()->engine()->rootContext();
    EXPECT_EQ(context->contextProperty(QStringLiteral("GUIApp")).value<QObject*>(), &app());

    Tev::Test::LogCapture log(Tev::CrucGUI::crucGuiLogger());
    QObject other;
    using DuplicateError = Tev::Exception::Exception<2, Tev::Exception::InternalException>;
    EXPECT_THROW(app().queueAddContextProperty(QStringLiteral("GUIApp"), &other), DuplicateError);
    EXPECT_TRUE(logHas(log, "Exception thrown: Tev::CrucGUI::GUIApp::queueAddContextProperty(): A property of the "
                            "same name already exists: GUIApp"));
    // Queued after initialize: never published.
    app().queueAddContextProperty(QStringLiteral("Late"), &other);
    EXPECT_FALSE(context->contextProperty(QStringLiteral("Late")).isValid());
    EXPECT_EQ(context->contextProperty(QStringLiteral("GUIApp")).value<QObject*>(), &app());
}

TEST(GUIApp, QmlInterface)
{
    EXPECT_FALSE(app().property("sorbexServiceStatus").isValid());
    EXPECT_EQ(app().property("updateManager").value<QObject*>(), app().updateManager());
    EXPECT_NE(app().updateManager(), nullptr);
    EXPECT_EQ(app().styleHints()->mousePressAndHoldInterval(), 300);
    EXPECT_TRUE(app().parser().isSet(QStringLiteral("resources")));
    EXPECT_EQ(app().parser().value(QStringLiteral("application")), QStringLiteral("Sorbex Crucivel"));
    app().raiseWindow();
}

TEST(GUIApp, ReloadLoadsTheDocumentOfTheLibraryStateAgain)
{
    QQmlApplicationEngine* engine = app().gui()->engine();
    const int before = engine->rootObjects().size();
    QQuickWindow* previous = app().gui()->rootWindow();
    app().reload();
    EXPECT_EQ(engine->rootObjects().size(), before + 1);
    ASSERT_NE(app().gui()->rootWindow(), nullptr);
    EXPECT_NE(app().gui()->rootWindow(), previous);
    EXPECT_EQ(app().gui()->rootWindow()->title(), QStringLiteral("Sorbex Crucivel"));
    EXPECT_EQ(app().gui()->rootWindow()->objectName(), QStringLiteral("mainWindow"));
    EXPECT_EQ(g_documentWarnings, QStringList());
}

TEST(GUIApp, TheExitHooksDeleteTheQmlEngineHost)
{
    app().slot_cleanupBeforeExit();
    EXPECT_EQ(app().gui(), nullptr);
    // Nothing left to raise.
    app().raiseWindow();
}

static void registerCompiledInResources()
{
    Q_INIT_RESOURCE(crucgui);
    Tev::CrucGUI::registerModuleResources();
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir home;
    g_home = &home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    registerCompiledInResources();
    QCoreApplication::setOrganizationName(QStringLiteral("SorbexTests"));
    QCoreApplication::setApplicationName(QStringLiteral("SorbexCrucivelGuiAppTests"));
    QByteArray program(argv[0]);
    QByteArray resourcesOption("-r");
    QByteArray resources = missingResources().toUtf8();
    QByteArray skip("--skip-version-check");
    char* arguments[] = {program.data(), resourcesOption.data(), resources.data(), skip.data(), nullptr};
    int count = 4;
    GUIApp application(count, arguments);
    // What the program's start-up routine sets up before the interface: the
    // modules' types, the QML types with the resources they bring, the
    // services and the context objects the main window reaches.
    Tev::AppUtils::registerTypes();
    const std::vector<QString> packs = Tev::AppUtils::resourcePacks();
    const Tev::Settings::UserSettingsSingleton userSettings;
    const Tev::RenderableBase::CrucSurfaceService surfaceService;
    Tev::CrucBase::AsyncEventDispatcher_ dispatcher;
    Tev::Async::setDispatcher(&dispatcher);
    Tev::CrucGUI::PauseManager pauseManager;
    Tev::CrucGUI::KeysManager keysManager;
    Tev::CrucGUI::GlobalScope globalScope;
    Tev::CrucGUI::QmlUtils qmlUtils;
    Tev::Assets::AssetDatabaseService::instance()->load();
    Tev::CrucGUI::AssetUtils assetUtils;
    application.queueAddContextProperty(QStringLiteral("GUIApp"), &application);
    application.queueAddContextProperty(QStringLiteral("PauseManager"), &pauseManager);
    application.queueAddContextProperty(QStringLiteral("KeysManager"), &keysManager);
    application.queueAddContextProperty(QStringLiteral("GlobalScope"), &globalScope);
    application.queueAddContextProperty(QStringLiteral("QmlUtils"), &qmlUtils);
    application.queueAddContextProperty(QStringLiteral("AssetUtils"), &assetUtils);

    std::unique_ptr<Tev::Test::LogCapture> startLog = std::make_unique<Tev::Test::LogCapture>(Tev::CrucGUI::crucGuiLogger());
    g_startLog = &startLog;
    g_previousHandler = qInstallMessageHandler(recordDocumentWarnings);
    application.initialize(packs);
    const int result = RUN_ALL_TESTS();
    startLog.reset();
    qInstallMessageHandler(g_previousHandler);
    Tev::Assets::AssetDatabaseService::shutdown();
    Tev::Async::setDispatcher(nullptr);
    return result;
}

#include "main/Startup.h"


#include "main/DatabaseCompletion.h"
#include "main/ExitInsideEventLoop.h"
#include "main/Registration.h"
#include "main/RunStage.h"
#include "main/TerminationSignal.h"

#include "CrucGuiResources.h"

#include "assetutils/AssetUtils.h"
#include "assetutils/AssetUtilsLogger.h"
#include "colorvariations/DevazirLogger.h"
#include "crash/CrashReporterLogger.h"
#include "context/FileDialogTypedNames.h"
#include "context/GlobalScope.h"
#include "context/KeysManager.h"
#include "context/PauseManager.h"
#include "context/QmlUtils.h"
#include "debug/QQDebugUtils.h"
#include "graphics/GLContextManager.h"
#include "gui/GUIApp.h"
#include "ipc/IPC.h"
#include "qmlhost/GUI.h"
#include "materialutils/collections/LinkedCollectionsWatcher.h"
#include "messaging/MessagingService.h"
#include "network/NetUtilsLogger.h"
#include "news/AppUtilsLogger.h"
#include "settings/SettingsLogger.h"
#include "systeminfo/SystemInfoLogger.h"
#include "update/CrucGuiLogger.h"
#include "update/UpdateManager.h"

#include "assets/materialutils/MaterialUtilsLogger.h"
#include "assets/AssetDatabaseService.h"
#include "assets/AssetsLogger.h"
#include "core/BaseLogger.h"
#include "core/BaseUtils.h"
#include "data/DataLogger.h"
#include "filters/FiltersLogger.h"
#include "filters/controller/CppFilterController.h"
#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/passthrough/PassThroughAsset.h"
#include "vgrdata/content/ContentLogger.h"
#include "vgrservice/Service.h"
#include "vgrservice/VgrServiceLogger.h"
#include "oglbase/CheckGLScope.h"
#include "oglbase/OGLBaseLogger.h"
#include "renderablebase/RenderableBaseLogger.h"
#include "simpleassets/SimpleAssetsLogger.h"
#include "sorbex/SorbexLogger.h"
#include "settings/ResourcesPreConfigurationRequest.h"
#include "settings/LoadLockerCacheSetting.h"
#include "settings/UserSettingsController.h"
#include "settings/UserSettingsView.h"
#include "sorbex/Service.h"
#include "sorbex/evaluation/RenderRefusals.h"
#include "sorbex/evaluation/SorbexEvaluationManager.h"
#include "network/NetworkService.h"
#include "renderablebase/CrucSurfaceService.h"
#include "core/async/AsyncEventDispatcher.h"
#include "sorbex/budget/BudgetTable.h"
#include "assets/thumbnails/ThumbnailCacheController.h"
#include "systeminfo/VideoDrivers.h"
#include "renderablebase/cache/RenderableCacheController.h"
#include "core/components/ComponentsTable.h"
#include "core/files/FileUtils.h"
#include "core/logging/Log.h"
#include "core/settings/ApplicationSettings.h"

#include "nimbra/linking/LinkerApi.h"
#include "nimbra/linking/LinkerLibrary.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QMetaObject>
#include <QMutexLocker>
#include <QQuickWindow>

#include <QVector>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

// The resource initialiser must be called outside any namespace.
static void registerCompiledInResources()
{
    Q_INIT_RESOURCE(crucgui);
    Tev::CrucGUI::registerModuleResources();
}

namespace Tev::AppUtils {

void installLogging()
{
    const QString logFile = App::logFilePath();
    Tev::CrucBase::FileUtils::ensureDirExists(Tev::CrucBase::FileUtils::parentDirectoryPath(logFile));
    Tev::Core::Log::instance();
    Tev::Core::Log::installQtMessageHandler();
    Tev::Core::Log::addDelegate(Tev::Core::Log::AbstractDelegateSPtr(new Tev::Core::Log::LogToFileDelegate(logFile)));
    Tev::Core::Log::addDelegate(Tev::Core::Log::AbstractDelegateSPtr(new Tev::Core::Log::LogToConsoleDelegate()));
    // The categories in the program's order; that of the colour-variation
    // module joins with its module. The graph
    // content model writes under "Data" beside the data module.
    const std::pair<Tev::Logger*, const char*> categories[] = {
        {&appUtilsLogger(), "AppUtils"},
        {&Tev::Assets::assetsLogger(), "Assets"},
        {&Tev::crashReporterLogger(), "CrashReporter"},
        {&Tev::CrucBase::baseLogger(), "Base"},
        {&Tev::OGLBase::oglBaseLogger(), "OGLBase"},
        {&Tev::Sorbex::sorbexLogger(), "SorbexService"},
        {&Tev::Data::dataLogger(), "Data"},
        {&Tev::VGRData::Content::contentLogger(), "Data"},
        {&Tev::CrucGUI::crucGuiLogger(), "CrucGUI"},
        {&Tev::CrucGUI::assetUtilsLogger(), "CrucGUI"},
        {&Tev::Devazir::devazirLogger(), "Devazir"},
        {&Tev::MaterialUtils::materialUtilsLogger(), "MaterialUtils"},
        {&Tev::MetaCompositing::metaCompositingLogger(), "MetaCompositing"},
        {&Tev::Filters::filtersLogger(), "Filters"},
        {&Tev::NetUtils::netUtilsLogger(), "NetUtils"},
        {&Tev::RenderableBase::renderableBaseLogger(), "RenderableBase"},
        {&Tev::RuntimeInfo::runtimeInfoLogger(), "RuntimeInfo"},
        {&Tev::Vgr::logger(), "VgrService"},
        {&Tev::Settings::settingsLogger(), "Settings"},
        {&Tev::SimpleAssets::simpleAssetsLogger(), "SimpleAssets"},
    };
    for (const auto& [logger, name] : categories)
        Tev::Core::Log::bindLogger(*logger, QString::fromLatin1(name));
    App::logPreparationWarnings();
}

void registerTypes()
{
    registerModuleTypes();
}

ScopedGLContextManager::ScopedGLContextManager()
{
    Tev::Core::LockedComponentsTable* components = Tev::Core::ComponentsTable::instance();
    QMutexLocker locker(&components->mutex);
    m_manager = components->table.addObject(new Tev::Graphics::GLContextManager);
}

ScopedGLContextManager::~ScopedGLContextManager()
{
    // The exit hooks may have cleared the registry already.
    Tev::Core::LockedComponentsTable* components = Tev::Core::ComponentsTable::instance();
    QMutexLocker locker(&components->mutex);
    components->table.removeObject(m_manager.staticCast<QObject>());
}

std::vector<QString> resourcePacks()
{
    std::vector<QString> packs;
    registerQmlTypes(packs);
    for (const QString& pack : applicationResourcePacks())
        packs.push_back(pack);
    return packs;
}

namespace {

// The graph linker beside the program; packages are read through it. It is
// made before the services that read packages, so it stays loaded until they
// are gone at exit.
void loadLinkerLibrary()
{
    static Nimbra::Details::LinkerLibrary library;
    const QString path = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("libsorbex_linker.so"));
    if (!library.load(QDir::toNativeSeparators(path).toLocal8Bit().constData())) {
        appUtilsLogger().error("Startup") << "Cannot load the graph linker " << path << ": "
                                          << library.errorText().c_str();
        return;
    }
    Nimbra::Details::setLinkerApi(&library.api());
}

// The process-wide network service for the life of the start.
class ScopedNetworkService {
public:
    ScopedNetworkService() { Tev::NetUtils::NetworkService::create(); }
    ~ScopedNetworkService() { Tev::NetUtils::NetworkService::destroy(); }
    ScopedNetworkService(const ScopedNetworkService&) = delete;
    ScopedNetworkService& operator=(const ScopedNetworkService&) = delete;
};

// The asynchronous event dispatcher, published for the life of the start.
class ScopedDispatcher {
public:
    ScopedDispatcher()
    {
        if (!Tev::Async::dispatcher())
            Tev::Async::setDispatcher(&m_dispatcher);
    }
    ~ScopedDispatcher()
    {
        if (Tev::Async::dispatcher() == &m_dispatcher)
            Tev::Async::setDispatcher(nullptr);
    }
    ScopedDispatcher(const ScopedDispatcher&) = delete;
    ScopedDispatcher& operator=(const ScopedDispatcher&) = delete;

private:
    Tev::CrucBase::AsyncEventDispatcher_ m_dispatcher;
};

// The process-wide render cache, published for the life of the start.
class ScopedRenderCache {
public:
    ScopedRenderCache()
        : m_controller(Tev::RenderableBase::RenderableCacheFolderSetting{
              [] {
                  const Tev::Settings::UserSettingsController* settings = Tev::Settings::UserSettingsSingleton::controller();
                  return settings && settings->settings() ? settings->settings()->renderableCacheFolderPath() : QString();
              },
              [](const QString& path) {
                  Tev::Settings::UserSettingsController* settings = Tev::Settings::UserSettingsSingleton::controller();
                  if (settings && settings->settings())
                      settings->settings()->setRenderableCacheFolderPath(path);
              }})
    {
        if (!Tev::RenderableBase::renderableCacheController())
            Tev::RenderableBase::setRenderableCacheController(&m_controller);
    }
    ~ScopedRenderCache()
    {
        if (Tev::RenderableBase::renderableCacheController() == &m_controller)
            Tev::RenderableBase::setRenderableCacheController(nullptr);
    }
    ScopedRenderCache(const ScopedRenderCache&) = delete;
    ScopedRenderCache& operator=(const ScopedRenderCache&) = delete;

private:
    Tev::RenderableBase::RenderableCacheController m_controller;
};

// The thumbnail cache follows the user setting "thumbnailCacheFolderPath" of
// the user settings while they exist.
class ScopedThumbnailCacheFolder {
public:
    ScopedThumbnailCacheFolder()
    {
        Tev::Assets::ThumbnailCacheController::setFolderSetting(Tev::Assets::ThumbnailCacheFolderSetting{
            [] {
                const Tev::Settings::UserSettingsController* settings = Tev::Settings::UserSettingsSingleton::controller();
                return settings && settings->settings() ? settings->settings()->thumbnailCacheFolderPath() : QString();
            },
            [](const QString& path) {
                Tev::Settings::UserSettingsController* settings = Tev::Settings::UserSettingsSingleton::controller();
                if (settings && settings->settings())
                    settings->settings()->setThumbnailCacheFolderPath(path);
            }});
    }
    ~ScopedThumbnailCacheFolder() { Tev::Assets::ThumbnailCacheController::setFolderSetting({}); }
    ScopedThumbnailCacheFolder(const ScopedThumbnailCacheFolder&) = delete;
    ScopedThumbnailCacheFolder& operator=(const ScopedThumbnailCacheFolder&) = delete;
};

// The exit code of a start that ends at the pre-configuration, or -2 when the
// start goes on.
constexpr int continueStart = -2;

// The early exits run no exit hook: the linked-folder watcher goes here, in
// their order, before the database it fills. Its synchronisations still
// queued are dropped with it; left alive, they would run in the turns of the
// event loop the closing database takes while it waits for its assets.
void closeAssetLibrary()
{
    Tev::MaterialUtils::LinkedCollectionsWatcher::destroyInstance();
    Tev::Assets::AssetDatabaseService::shutdown();
}

// A SIGTERM ends the program as Quit does, without asking: the main window
// first keeps an unsaved stack of the user's. A window without that step (the
// fail-safe one) or none at all ends at once; a repeated request changes
// nothing while the first one runs.
void endOnTermination(Tev::CrucGUI::GUIApp& application, bool& ending)
{
    if (ending)
        return;
    ending = true;
    appUtilsLogger().info("Startup") << "SIGTERM received: the program ends as Quit does";
    QQuickWindow* window = application.gui() ? application.gui()->rootWindow() : nullptr;
    if (!window || window->metaObject()->indexOfMethod("endWithoutQuestion()") < 0
        || !QMetaObject::invokeMethod(window, "endWithoutQuestion"))
        QCoreApplication::quit();
}

int applyPreConfigurationRequest()
{
    const Tev::Settings::ResourcesPreConfigurationRequest* request =
        Tev::Settings::resourcesPreConfigurationRequest();
    if (!request)
        return continueStart;
    if (!Tev::Settings::isApplyMode(*request) && !Tev::Settings::writeRequestedPreConfiguration(*request)) {
        Tev::Settings::releaseResourcesPreConfigurationRequest();
        closeAssetLibrary();
        return -1;
    }
    if (Tev::Settings::quitAfterwards(*request)) {
        closeAssetLibrary();
        return 0;
    }
    return continueStart;
}

// A help or the version asked for is printed from a console application:
// the window's application object would need a display before the command
// line is read. Anything else (Qt's own window options among them) goes to
// that object.
void printHelpWithoutWindow(int& argc, char** argv)
{
    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments << QString::fromLocal8Bit(argv[index]);
    if (arguments.size() == 2 && arguments[1] == QLatin1String("--version")) {
        std::printf("Sorbex Crucivel %s\n", qPrintable(Tev::CrucBase::versionString()));
        std::fflush(stdout);
        std::exit(0);
    }
    QCommandLineParser parser;
    Tev::CrucGUI::GUIApp::describeCommandLine(parser);
    if (!parser.parse(arguments)
        || !(parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))))
        return;
    const QCoreApplication console(argc, argv);
    // Prints the help and ends the process with code 0.
    parser.process(console);
}

// While the window's application object starts: Qt ends a start it can
// give no window (no display, or one it cannot reach) with a fatal message
// that speaks of reinstalling, and an abort. The start says in one line that
// it needs a display and ends with code 1 instead; the platform's messages
// before it are held, and handed on when the start goes on.
class DisplayNeeded {
public:
    DisplayNeeded() { s_previous = qInstallMessageHandler(&DisplayNeeded::handle); }
    ~DisplayNeeded()
    {
        qInstallMessageHandler(s_previous);
        for (const Held& message : qAsConst(s_held)) {
            const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
            s_previous(message.type, context, message.text);
        }
        s_held.clear();
    }
    DisplayNeeded(const DisplayNeeded&) = delete;
    DisplayNeeded& operator=(const DisplayNeeded&) = delete;

private:
    struct Held {
        QtMsgType type;
        QByteArray category;
        QString text;
    };
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        const QByteArray category(context.category ? context.category : "");
        if (type == QtFatalMsg && (!s_held.isEmpty() || text.contains(QLatin1String("platform plugin")))) {
            const QByteArray display = qgetenv("DISPLAY");
            std::fprintf(stderr, "Sorbex Crucivel needs a display for its window and could not open one (%s).\n",
                         display.isEmpty() ? "DISPLAY is not set"
                                           : qPrintable(QStringLiteral("DISPLAY is \"%1\"")
                                                            .arg(QString::fromLocal8Bit(display))));
            std::fflush(stderr);
            // Nothing of the start has to end in order yet.
            std::_Exit(1);
        }
        if (category.startsWith("qt.qpa")) {
            s_held.append({type, category, text});
            return;
        }
        s_previous(type, context, text);
    }

    static QtMessageHandler s_previous;
    static QVector<Held> s_held;
};

QtMessageHandler DisplayNeeded::s_previous = nullptr;
QVector<DisplayNeeded::Held> DisplayNeeded::s_held;

// The window's application object, or the start's one line and its end
// without a display.
std::unique_ptr<Tev::CrucGUI::GUIApp> startWindowApplication(int& argc, char** argv)
{
    const DisplayNeeded displayNeeded;
    return std::make_unique<Tev::CrucGUI::GUIApp>(argc, argv);
}

} // namespace

int runApplication(int argc, char** argv)
{
    printHelpWithoutWindow(argc, argv);
    Tev::OGLBase::setCheckScopesEnabled(true);
    registerCompiledInResources();
    App::prepareApplication();
    const std::unique_ptr<Tev::CrucGUI::GUIApp> started = startWindowApplication(argc, argv);
    Tev::CrucGUI::GUIApp& application = *started;
    installLogging();
    // From here on a SIGTERM waits for the event loop, which ends the program
    // in order; an early end of the start leaves it unread.
    TerminationSignal termination;
    bool ending = false;
    QObject::connect(&termination, &TerminationSignal::terminationRequested, &application,
                     [&application, &ending] { endOnTermination(application, ending); });
    loadLinkerLibrary();
    registerTypes();
    if (!Tev::Settings::parseResourcesPreConfigurationOptions(application.parser()))
        return 1;
    // The process-wide services, deleted in the reverse order at the end;
    // the user settings take the pre-configuration request as they load.
    // The user settings stay for the whole process: code that runs after this
    // routine (the process-wide services' own ends) may still read them, and
    // every change has been saved as it was made.
    static const Tev::Settings::UserSettingsSingleton* const userSettings = new Tev::Settings::UserSettingsSingleton;
    Q_UNUSED(userSettings);
    const ScopedNetworkService networkService;
    const Tev::RenderableBase::CrucSurfaceService surfaceService;
    const ScopedDispatcher dispatcher;
    // Graph renders go through the evaluation manager while the program runs;
    // its GPU renderer is made just before the event loop.
    Tev::Sorbex::SorbexEvaluationManager_ evaluationManager;
    // What the window says of materials that could not be rendered.
    Tev::Sorbex::RenderRefusals renderRefusals;
    Tev::Sorbex::BudgetTable::setVideoMemoryQuery([] { return Tevqt::SystemInfo::dedicatedVideoMemory(); });
    try {
        Tev::Assets::AssetDatabaseService::setAssetsBackupPath(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/assetsBackup"));
    } catch (const std::exception&) {
        // Logged where it was thrown; the program runs without asset backups.
    }
    const ScopedRenderCache renderCache;
    const ScopedThumbnailCacheFolder thumbnailCacheFolder;
    Tev::Assets::ThumbnailCacheController::instance();

    const std::vector<QString> packs = resourcePacks();

    // The file dialogs of the QML take what their name field holds at Return.
    const Tev::CrucGUI::FileDialogTypedNames fileDialogTypedNames;
    Tev::CrucGUI::PauseManager pauseManager;
    Tev::CrucGUI::KeysManager keysManager;
    application.queueAddContextProperty(QStringLiteral("GUIApp"), &application);
    application.queueAddContextProperty(QStringLiteral("SurfacesIOUtils"), surfacesIOService());
    application.queueAddContextProperty(QStringLiteral("PauseManager"), &pauseManager);
    application.queueAddContextProperty(QStringLiteral("KeysManager"), &keysManager);
    Tev::CrucGUI::GlobalScope globalScope;
    application.queueAddContextProperty(QStringLiteral("GlobalScope"), &globalScope);
    Tev::CrucGUI::QmlUtils qmlUtils;
    application.queueAddContextProperty(QStringLiteral("QmlUtils"), &qmlUtils);
    application.queueAddContextProperty(QStringLiteral("RenderRefusals"), &renderRefusals);

    auto ipc = std::make_unique<IPC>();
    QObject::connect(
        ipc.get(), &IPC::argumentsReceivedSignal, ipc.get(),
        [&application](const Tev::Communication::IPC::TStringListTable&) {
            QMetaObject::invokeMethod(&application, "raiseWindow");
        },
        Qt::DirectConnection);
    QString runningServer;
    if (ipc->findRunningInstance(runningServer)) {
        ipc->sendArguments(QCoreApplication::arguments(), runningServer);
        ipc.reset();
        Tev::Settings::releaseResourcesPreConfigurationRequest();
        return 0;
    }
    ipc->registerThisInstance();
    ipc->enableDelivery();

    Tev::Assets::AssetDatabaseService* service = Tev::Assets::AssetDatabaseService::instance();
    if (Tev::Settings::UserSettingsController* settings = Tev::Settings::UserSettingsSingleton::controller())
        Tev::Settings::followLoadLockerCacheSize(settings->settings(), service->loadLockerCache());
    QObject::connect(service, &Tev::Assets::AssetDatabaseService::databaseChanged, service,
                     [service] { onDatabaseChanged(service); });
    service->load();
    // After the load: it takes a pending resources pre-configuration.
    auto assetUtils = std::make_unique<Tev::CrucGUI::AssetUtils>();

    const int preConfigurationCode = applyPreConfigurationRequest();
    if (preConfigurationCode != continueStart) {
        // A failed export lets the asset utilities go before the instance.
        if (preConfigurationCode != 0)
            assetUtils.reset();
        ipc->disableDelivery();
        ipc.reset();
        Tev::Settings::releaseResourcesPreConfigurationRequest();
        Tev::Core::ApplicationSettings::destroyInstance();
        return preConfigurationCode;
    }

    application.queueAddContextProperty(QStringLiteral("AssetUtils"), assetUtils.get());

    // The one GL context of the image views' editable images.
    const ScopedGLContextManager glContextManager;
    application.initialize(packs);
    application.addExitHook([] {
        appUtilsLogger().info("Startup") << "Exit hook: delete the linked-folder watcher";
        Tev::MaterialUtils::LinkedCollectionsWatcher::destroyInstance();
    });
    application.addExitHook([] {
        appUtilsLogger().info("Startup") << "Exit hook: save and close the asset database";
        Tev::Assets::AssetDatabaseService::shutdown();
    });
    application.addExitHook([] {
        appUtilsLogger().info("Startup") << "Exit hook: shut the built-in filters down";
        Tev::CppFilters::CppFilterController::instance().shutdown();
    });
    application.addExitHook([] {
        appUtilsLogger().info("Startup") << "Exit hook: switch the OpenGL check scopes off";
        Tev::OGLBase::setCheckScopesEnabled(false);
    });
    // The engine's GPU renderer belongs to this, the UI, thread.
    evaluationManager.initRenderer();
    int exitCode = 0;
    {
        const ExitInsideEventLoop guard;
        setRunStage(RunStage::Running);
        exitCode = QApplication::exec();
    }
    setRunStage(RunStage::Quitting);
    evaluationManager.shutdown();
    Tev::MetaCompositing::releaseKeptPassThroughAssets();

    ipc->disableDelivery();
    ipc.reset();
    // The graph-file service's singletons read the application settings as
    // they go: they go first.
    Tev::Vgr::releaseGlobalServices();
    Tev::Settings::releaseResourcesPreConfigurationRequest();
    Tev::Core::ApplicationSettings::destroyInstance();
    return exitCode;
}

} // namespace Tev::AppUtils

#include "main/Startup.h"

#include "context/GlobalScope.h"
#include "context/KeysManager.h"
#include "context/PauseManager.h"
#include "context/QmlUtils.h"
#include "debug/QQDebugUtils.h"
#include "gui/GUIApp.h"
#include "ipc/IPC.h"
#include "messaging/MessagingService.h"
#include "network/NetUtilsLogger.h"
#include "news/AppUtilsLogger.h"
#include "settings/SettingsLogger.h"
#include "systeminfo/SystemInfoLogger.h"
#include "update/CrucGuiLogger.h"
#include "update/UpdateManager.h"

#include "assets/AssetDatabaseService.h"
#include "assets/AssetsLogger.h"
#include "core/BaseLogger.h"
#include "data/DataLogger.h"
#include "oglbase/OGLBaseLogger.h"
#include "renderablebase/RenderableBaseLogger.h"
#include "simpleassets/SimpleAssetsLogger.h"
#include "sorbex/SorbexLogger.h"
#include "core/files/FileUtils.h"
#include "core/logging/Log.h"
#include "core/settings/ApplicationSettings.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <memory>

// The resource initialiser must be called outside any namespace.
static void registerCompiledInResources()
{
    Q_INIT_RESOURCE(crucgui);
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
    // The categories of the modules the program holds so far, in the
    // program's order; the others join as their modules come in.
    const std::pair<Tev::Logger*, const char*> categories[] = {
        {&appUtilsLogger(), "AppUtils"},
        {&Tev::Assets::assetsLogger(), "Assets"},
        {&Tev::CrucBase::baseLogger(), "Base"},
        {&Tev::OGLBase::oglBaseLogger(), "OGLBase"},
        {&Tev::Sorbex::sorbexLogger(), "SorbexService"},
        {&Tev::Data::dataLogger(), "Data"},
        {&Tev::CrucGUI::crucGuiLogger(), "CrucGUI"},
        {&Tev::NetUtils::netUtilsLogger(), "NetUtils"},
        {&Tev::RenderableBase::renderableBaseLogger(), "RenderableBase"},
        {&Tev::RuntimeInfo::runtimeInfoLogger(), "RuntimeInfo"},
        {&Tev::Settings::settingsLogger(), "Settings"},
        {&Tev::SimpleAssets::simpleAssetsLogger(), "SimpleAssets"},
    };
    for (const auto& [logger, name] : categories)
        Tev::Core::Log::bindLogger(*logger, QString::fromLatin1(name));
}

void registerTypes()
{
    Tev::CrucGUI::MessagingService::registerQmlTypes();
    Tev::CrucGUI::QQDebugUtils::registerQmlType();
    Tev::CrucGUI::UpdateManager::registerQmlType();
}

std::vector<QString> resourcePacks()
{
    return {};
}

int runApplication(int argc, char** argv)
{
    registerCompiledInResources();
    App::prepareApplication();
    Tev::CrucGUI::GUIApp application(argc, argv);
    installLogging();
    registerTypes();

    Tev::CrucGUI::PauseManager pauseManager;
    Tev::CrucGUI::KeysManager keysManager;
    application.queueAddContextProperty(QStringLiteral("GUIApp"), &application);
    application.queueAddContextProperty(QStringLiteral("PauseManager"), &pauseManager);
    application.queueAddContextProperty(QStringLiteral("KeysManager"), &keysManager);
    Tev::CrucGUI::GlobalScope globalScope;
    application.queueAddContextProperty(QStringLiteral("GlobalScope"), &globalScope);
    Tev::CrucGUI::QmlUtils qmlUtils;
    application.queueAddContextProperty(QStringLiteral("QmlUtils"), &qmlUtils);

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
        return 0;
    }
    ipc->registerThisInstance();
    ipc->enableDelivery();

    Tev::Assets::AssetDatabaseService::instance()->load();

    application.initialize(resourcePacks());
    application.addExitHook([] { Tev::Assets::AssetDatabaseService::shutdown(); });
    const int exitCode = QApplication::exec();

    ipc->disableDelivery();
    ipc.reset();
    Tev::Core::ApplicationSettings::destroyInstance();
    return exitCode;
}

} // namespace Tev::AppUtils

/*
 * Brings up the desktop program from its command line, QML window, surface rendering, update check
 * and crash reporter, and arranges how it is taken down. The constructor declares the options.
 * Objects given to queueAddContextProperty() wait in a hash until initialize() hands them to the
 * QML root context. initialize() also registers the exit hooks, whose order matters: the window
 * goes before the library service is shut down, and the shared tables are released after that.
 * raiseWindow() and reload() test for the window, since it exists only between initialize() and
 * its exit hook.
 */
#include "gui/GUIApp.h"

#include "crash/CrashReporter.h"
#include "debug/QQDebugUtils.h"
#include "qmlhost/GUI.h"
#include "reports/BugReportDialog.h"
#include "update/CrucGuiLogger.h"

#include "assets/AssetDatabaseService.h"
#include "core/BaseUtils.h"
#include "core/Exception.h"
#include "core/components/ComponentsTable.h"
#include "renderablebase/CrucSurfaceService.h"
#include "sorbex/Service.h"
#include "vgrdata/library/OutputComponents.h"
#include "vgrdata/library/OutputUsage.h"
#include "vgrdata/library/StaticVariables.h"
#include "vgrdatacontrol/component/DataDescAccessor.h"

#include "TevBuildVersion.h"

#include <QFile>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QStyleHints>
#include <QTimer>

namespace Tev::CrucGUI {

namespace {

// A function-local static is built on first use, so the tag can be used at any moment of start-up
// without depending on the order in which globals are initialised.
const std::string& guiAppTag()
{
    static const std::string tag("GUIApp");
    return tag;
}

QString fullBuildVersion()
{
    // The pre-release suffix, or "release" for a release, and the build's own
    // configuration name the build a report comes from.
    const QString preRelease = QStringLiteral(TEV_VERSION_PRERELEASE);
    const QString buildType = QStringLiteral(TEV_BUILD_TYPE);
    QStringList parts{Tev::CrucBase::versionString(),
                      preRelease.isEmpty() ? QStringLiteral("release") : preRelease,
                      QString::number(TEV_VERSION_BUILD),
                      QStringLiteral("gcc"),
                      QStringLiteral("x86_64"),
                      QStringLiteral("standard"),
                      buildType.isEmpty() ? QStringLiteral("unspecified") : buildType,
                      QStringLiteral(TEV_VERSION_COMMIT)};
    return parts.join(QLatin1Char('-'));
}

} // namespace

GUIApp::GUIApp(int& argc, char** argv)
    : App(argc, argv), m_updateManager(&parser(), this)
{
    // Called from this body, where virtual calls already reach this class's
    // addCommandLineOptions() and helpText(); made from the base constructor they would stop at
    // the base class.
    setUpCommandLine();
    applyAssetsOption();
    // In milliseconds: a press held this long counts as press-and-hold.
    styleHints()->setMousePressAndHoldInterval(300);
}

// The hash holds plain pointers, so clearing it deletes none of the published objects. The crash
// reporter is reset by hand because members die in reverse order of declaration, which would
// otherwise put it after m_gui.
GUIApp::~GUIApp()
{
    m_contextProperties.clear();
    m_crashReporter.reset();
}

// Only stores the pair: initialize() walks the hash once, so a name queued after that never
// reaches QML. Ownership stays with the caller, and the object must live as long as the QML that
// uses it.
void GUIApp::queueAddContextProperty(const QString& name, QObject* object)
{
    // Tested first because QHash::insert() would silently replace the object already stored under
    // the name.
    if (m_contextProperties.contains(name))
        Tev::Exception::throwInternalException<2>(
            crucGuiLogger(), guiAppTag(),
            "Tev::CrucGUI::GUIApp::queueAddContextProperty(): A property of the same name already exists: " +
                name.toStdString());
    m_contextProperties.insert(name, object);
}

QString GUIApp::helpText() const
{
    return desktopHelpText();
}

// Static, so that describeCommandLine() can use it without an application object. The
// {{EXECUTABLE_NAME}} marks are still in the returned text; describeCommandLine() passes it
// through withProgramName() before showing it.
QString GUIApp::desktopHelpText()
{
    // The examples name the command a shell runs; the prose names the program.
    static const char* const lines[] = {
        "    # Embedded Resources Path",
        "",
        "    By default the program uses its embedded resources.",
        "    Use the -r or --resources command line switch to force either the embedded resources or a valid local "
        "resources path.",
        "      $ sorbexcrucivel -r=embedded # Force embedded resources",
        "      $ sorbexcrucivel -r=/path/to/resources # Force resources location",
        "",
        "    # Launch specific application",
        "",
        "    By default the application launched is \"{{EXECUTABLE_NAME}}\". When selecting the application, Qt "
        "relies on the folder named after the",
        "    application within the \"Apps\" folder of qml resources.",
        "    Arguments -a and --application allow you to launch a given application among the ones available in "
        "the \"Apps\" folder.",
        "      $ sorbexcrucivel -a=\"{{EXECUTABLE_NAME}}\"   # Launch {{EXECUTABLE_NAME}} application",
        "",
        "    # Sandboxes",
        "",
        "    It is possible to launch a sandbox to test UI elements for each application. Sandboxed files are located "
        "in a \"Sandbox\" folder for each application.",
        "    The -s or --sandbox command line switch makes {{EXECUTABLE_NAME}} use \"Sandbox.qml\" of an "
        "application instead of the \"Main.qml\".",
        "      $ sorbexcrucivel -s              # Launch the {{EXECUTABLE_NAME}} sandbox",
        "",
        "    # Updates",
        "",
        "    At startup {{EXECUTABLE_NAME}} checks for application update availability only when a release-notes "
        "address is set, and none is set by default. The --skip-version-check command line switch disables this "
        "checking.",
    };
    QStringList text{QStringLiteral("{{EXECUTABLE_NAME}} makes physically based materials (base colour, normal, "
                                    "height, roughness, metallic, ambient occlusion...) from photographs, scans "
                                    "and procedural graphs.")};
    // The base help joins the description in the same list entry, after a line break, so it comes
    // before the desktop sections.
    text.last().append(QLatin1Char('\n') + App::baseHelpText());
    for (const char* line : lines)
        text.append(QString::fromUtf8(line));
    return text.join(QLatin1Char('\n'));
}

void GUIApp::addCommandLineOptions()
{
    addDesktopOptions(parser());
}

// Shared by the running application, through addCommandLineOptions(), and by
// describeCommandLine(), so that both declare the same switches. An option added here appears in
// both.
void GUIApp::addDesktopOptions(QCommandLineParser& commandLine)
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("main", text); };
    // Passed below as the value's name, not as a default. It makes these options take a value and
    // shows in the help, while value() stays empty when the switch is absent.
    const QString configValue = QStringLiteral("resources.json");
    // Has a default, so value("resources") is not empty even without the switch; initialize()
    // therefore passes isSet() along with the value.
    commandLine.addOption(QCommandLineOption({QStringLiteral("r"), QStringLiteral("resources")},
                                             tr("Specify QML resources root directory."), tr("embedded"),
                                             tr("embedded")));
    // No value name, so this is a plain flag that initialize() tests with isSet().
    commandLine.addOption(QCommandLineOption(
        {QStringLiteral("s"), QStringLiteral("sandbox")},
        tr("Tells to launch the application sandbox instead of Sorbex Crucivel.")));
    // The last argument is the default, so initialize() can read value("application") without
    // asking whether the switch was given.
    commandLine.addOption(QCommandLineOption({QStringLiteral("a"), QStringLiteral("application")},
                                             tr("Specify name of QML application to launch."),
                                             tr("Sorbex Crucivel"), tr("Sorbex Crucivel")));
    commandLine.addOption(QCommandLineOption({QStringLiteral("d"), QStringLiteral("debug")},
                                             tr("Tells the GUI that it can display debug info.")));
    commandLine.addOption(QCommandLineOption({QStringLiteral("c"), QStringLiteral("resources-config-file")},
                                             tr("Specify the full path of a resources configuration file."),
                                             configValue));
    commandLine.addOption(QCommandLineOption(
        {QStringLiteral("resources-config-file-silent")},
        tr("Specify the full path of a resources configuration file. Once applied, the application returns immediately."),
        configValue));
    commandLine.addOption(QCommandLineOption({QStringLiteral("e"), QStringLiteral("export-resources-config-file")},
                                             tr("Exports configuration."), configValue));
    commandLine.addOption(QCommandLineOption({QStringLiteral("skip-version-check")},
                                             tr("Disable update availability checking.")));
    App::addBaseOptions(commandLine);
}

void GUIApp::describeCommandLine(QCommandLineParser& parser)
{
    parser.setApplicationDescription(withProgramName(desktopHelpText()));
    addDesktopOptions(parser);
}

// The sequence matters: context properties are set before the QML runs, render callbacks are
// attached once the window is up, and the exit hooks are added in the order the teardown needs.
void GUIApp::initialize(const std::vector<QString>& resourcePacks)
{
    App::initialize(resourcePacks);
    setWindowIcon(QIcon(QStringLiteral(":/crucgui/Apps/Sorbex Crucivel/WindowIcon.png")));
    m_updateManager.runCheckForUpdateThread();
    // Added right after the start, so the thread is stopped before the hooks below take the window
    // and the services apart.
    addExitHook([this] { m_updateManager.stopCheckForUpdateThread(); });

    const QCommandLineParser& commandLine = parser();
    const QString application = commandLine.value(QStringLiteral("application"));
    const QString qmlFile =
        commandLine.isSet(QStringLiteral("sandbox")) ? QStringLiteral("Sandbox.qml") : QStringLiteral("Main.qml");
    QString root;
    // An unusable resources path is not fatal: the error is logged, root stays empty and the
    // embedded resources are used instead. Only exceptions derived from std::exception are handled
    // this way.
    try {
        root = Tev::AppUtils::resolveResourcesRoot(commandLine.isSet(QStringLiteral("resources")),
                                                   commandLine.value(QStringLiteral("resources")), QString());
    } catch (const std::exception& error) {
        crucGuiLogger().error(guiAppTag())
            << "Tev::CrucGUI::GUIApp::initialize(): Failed to set external resources path (" << error.what() << ")";
        root.clear();
    }
    // An empty root selects the embedded ":/crucgui" tree. With no switches the GUI is given
    // "Sorbex Crucivel", "Main.qml" and ":/crucgui"; adding -s changes only the file, to
    // "Sandbox.qml".
    m_gui = std::make_unique<GUI>(application, qmlFile, root.isEmpty() ? QStringLiteral(":/crucgui") : root);
    QQmlContext* context = m_gui->engine()->rootContext();
    // Must come before initializeAndRun(), so that the names exist when the QML bindings are first
    // evaluated. setContextProperty() does not take ownership of the objects.
    for (auto it = m_contextProperties.cbegin(); it != m_contextProperties.cend(); ++it)
        context->setContextProperty(it.key(), it.value());
    if (commandLine.isSet(QStringLiteral("debug")))
        QQDebugUtils::setDebugBuild(true);
    m_gui->initializeAndRun();
    m_gui->setRenderCallbacks(
        [] {
            // The service is looked up on each call instead of being captured, so a frame drawn
            // when there is no service does nothing.
            if (auto* service = Tev::RenderableBase::CrucSurfaceService::instance())
                service->synchronize();
        },
        [] {
            if (auto* service = Tev::RenderableBase::CrucSurfaceService::instance())
                service->render();
        });
    // The window draws only when something in it changes: queued surface
    // work asks for the frame that runs it.
    if (auto* service = Tev::RenderableBase::CrucSurfaceService::instance())
        service->setWorkQueuedHandler([gui = m_gui.get()] { gui->requestRender(); });

    // Has to precede the hook that resets m_gui: the handler holds a raw pointer to the GUI, and
    // work queued after the reset would call requestRender() on a destroyed object.
    addExitHook([] {
        if (auto* service = Tev::RenderableBase::CrucSurfaceService::instance())
            service->setWorkQueuedHandler({});
    });
    // Destroys the window and its QML engine while the services behind them are still up.
    addExitHook([this] { m_gui.reset(); });
    // The window's frames ran the surface work; the renders the later hooks
    // wait for (the library's close ends its stacks' renders) still upload
    // and read back, from the service's own context.
    addExitHook([] {
        if (auto* service = Tev::RenderableBase::CrucSurfaceService::instance())
            service->setCallSynchronizeAndRenderFromOwnContext(true);
    });
    // Needs the switch made by the previous hook: with the window gone, no frame is left to run
    // the surface work that this shutdown waits for.
    addExitHook([] { Tev::Sorbex::Service::instance().shutdown(); });
    // The shared tables are emptied last, after the shutdown above has ended the work of the
    // library.
    addExitHook([] {
        Tev::Core::LockedComponentsTable* components = Tev::Core::ComponentsTable::instance();
        components->table.clear(&components->mutex);
        Tev::VGRDataControl::DataDescAccessor::release();
        Tev::VGRData::Desc::OutputUsage::release();
        Tev::VGRData::Desc::OutputComponents::release();
        Tev::VGRData::Desc::StaticVariables::release();
    });

    // The log is attached as an ordinary file, while the extra fields go to a second file next to
    // it. The suffix is appended, not exchanged: "run.log" gives "run.log.json".
    // showBugReportGui() builds the same two paths, so a change here must be made there too.
    Tev::CrashReporterSettings crash;
    crash.productName = displayName();
    crash.product = displayName();
    crash.buildId = fullBuildVersion();
    crash.attachments = QStringList{logFilePath()};
    crash.disclaimer = QCoreApplication::translate(
        "Tev::CrashReportDialog",
        "You must fill in fields marked with an asterisk (*).  A crash dump, a txt and a json log file and your "
        "version information will be attached to your report.");
    crash.extraFieldsPath = logFilePath() + QStringLiteral(".json");
    // Only constructed here; it is started by the timer below, on the first turn of the event
    // loop.
    m_crashReporter = std::make_unique<Tev::CrashReporter>(crash);
    // Once the log is up, which comes after this object: a refused fields
    // file is said there.
    QTimer::singleShot(0, this, [this] {
        // The timer's context object already drops the call once this object is gone; this test
        // covers a reporter that was reset earlier.
        if (!m_crashReporter)
            return;
        // Written before start(), so that the fields file is there when reporting begins, even
        // with no fields to store.
        m_crashReporter->saveExtraFields({});
        m_crashReporter->start();
    });

    // Read from the embedded resources even when -r names another root. A failure is logged and
    // the widgets keep their default look.
    QFile styleSheet(QStringLiteral(":/crucgui/StyleSheets/QWidgets.qss"));
    if (styleSheet.open(QIODevice::ReadOnly | QIODevice::Text)) {
        setStyleSheet(QString::fromUtf8(styleSheet.readAll()));
    } else {
        crucGuiLogger().error(guiAppTag())
            << "Tev::CrucGUI::GUIApp::initialize"
            << QStringLiteral("(): Failed to load stylesheet for legacy widgets.  Error %1: %2")
                   .arg(static_cast<int>(styleSheet.error()))
                   .arg(styleSheet.errorString());
    }
}

// Does nothing before initialize() and after the exit hook that resets the GUI.
void GUIApp::raiseWindow()
{
    if (m_gui)
        m_gui->raiseWindow();
}

// The asset database is loaded first, so that the QML started again by run() meets the reloaded
// data. Without a window only the database is loaded.
void GUIApp::reload()
{
    Tev::Assets::AssetDatabaseService::instance()->load();
    if (m_gui)
        m_gui->run();
}

// exec() runs its own event loop and returns when the dialog closes, so the dialog can live on the
// stack.
void GUIApp::showBugReportGui()
{
    Tev::BugReportDialog dialog(
        displayName(), QStringList{logFilePath(), logFilePath() + QStringLiteral(".json")}, QString(), QString(),
        QCoreApplication::translate("Tev::BugReportDialog",
                                    "* denotes mandatory information. The log file and your version information "
                                    "will also be reported automatically."),
        0, {}, nullptr);
    dialog.exec();
}

} // namespace Tev::CrucGUI

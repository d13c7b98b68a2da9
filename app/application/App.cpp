/*
 * Sets the desktop program up and takes it down again: Qt settings, command line, assets folder,
 * GPU record, exit hooks and log export. prepareApplication comes first and needs no application
 * object; it sets the names from which Qt builds the data and cache folders, then places the
 * shader cache. Once setUpCommandLine has parsed the arguments, applyAssetsOption keeps the chosen
 * assets root in a function-local static that applicationAssetsPath reads. A warning found before
 * logging exists waits in another such static for logPreparationWarnings. At the end aboutToQuit
 * runs the hooks inside a shutdown budget that the destructor closes.
 */
#include "application/App.h"

#include "oglbase/GLContextUtils.h"
#include "oglbase/GLGate.h"

#include "news/AppUtilsLogger.h"
#include "systeminfo/RuntimeInfo.h"
#include "systeminfo/SystemInfo.h"
#include "systeminfo/VideoDrivers.h"

#include "core/BaseUtils.h"
#include "core/Exception.h"
#include "core/async/ShutdownBudget.h"
#include "core/files/FileUtils.h"
#include "core/files/PrivateFolder.h"
#include "core/files/RegularFile.h"
#include "core/plugins/SharedLibrary.h"

#include "TevBuildVersion.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QStandardPaths>
#include <QSurfaceFormat>
#include <QUrl>
#include <QVector>

#include <ctime>

namespace Tev::AppUtils {

namespace {

const std::string& appTag()
{
    static const std::string tag("App");
    return tag;
}

// Empty means that no folder was given on the command line. applyAssetsOption writes it and
// applicationAssetsPath reads it.
QString& assetsRootOverride()
{
    static QString root;
    return root;
}

// Read once and kept for the whole run. Qt knows this folder only when the application object
// exists, so licensesFolder and other users of it must not be called earlier.
const QString& applicationFolder()
{
    static const QString folder = QCoreApplication::applicationDirPath();
    return folder;
}

// Logs only a folder it has just made, so a start that finds the folder in place writes nothing.
void createFolderLogged(QStandardPaths::StandardLocation location, const char* what)
{
    const QString path = QStandardPaths::writableLocation(location);
    if (path.isEmpty() || QDir(path).exists())
        return;
    if (QDir().mkpath(path))
        appUtilsLogger().info(appTag()) << what << path;
}

// Reads a whole text file for a property getter: QML reads these, so a
// missing file gives the empty text (the reader has logged why).
QString readTextOrEmpty(const QString& path)
{
    try {
        return Tev::CrucBase::FileUtils::readTextFile(path);
    } catch (const std::exception&) {
        // Only exceptions derived from std::exception become the empty text; others pass on to the
        // caller.
        return QString();
    }
}

// Said once logging is up: the cache is placed before the application
// object exists, and with it the log.
QString& shaderCacheWarning()
{
    static QString warning;
    return warning;
}

// Qt 3D keeps the shaders it generates in the shared temporary folder under
// fixed names unless told otherwise; another user could plant a FIFO, a link
// or a shader there. The cache goes to the user's own cache folder, made
// private, or is turned off. Qt 3D reads these variables when it starts.
void placeShaderCache()
{
    // Either variable, set from outside, wins: no folder is made, nothing is overwritten and no
    // warning is kept.
    if (qEnvironmentVariableIsSet("QT3D_WRITABLE_CACHE_PATH") || qEnvironmentVariableIsSet("QT3D_DISABLE_SHADER_CACHE"))
        return;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const QString folder = QDir(cache).filePath(QStringLiteral("qt3dshaders"));
    // This text stands when the cache location is empty or cannot be made, because the condition
    // below then stops before ensure, which is handed the same string.
    QString problem = QStringLiteral("there is no cache folder");
    if (!cache.isEmpty() && QDir().mkpath(cache) && Tev::Core::PrivateFolder::ensure(folder, problem)) {
        // encodeName gives the path as bytes in the encoding Qt uses for file names, which is what
        // an environment variable holds.
        qputenv("QT3D_WRITABLE_CACHE_PATH", QFile::encodeName(folder));
        return;
    }
    shaderCacheWarning() = QStringLiteral("The 3D shader cache is off: the folder %1 cannot be used (%2)")
                               .arg(folder, problem);
    qputenv("QT3D_DISABLE_SHADER_CACHE", "1");
}

} // namespace

App::App(int& argc, char** argv)
    : QApplication(argc, argv), m_countryCode(QStringLiteral("Unsetted"))
{
    // Qt emits aboutToQuit as the event loop ends, so the hooks run while this object is still
    // whole and not from its destructor.
    connect(this, &QCoreApplication::aboutToQuit, this, &App::slot_cleanupBeforeExit);
    // Registered by name so that Qt can carry this list type through queued connections.
    qRegisterMetaType<QVector<QAction*>>("QVector<QAction*>");
}

App::~App()
{
    // Closes what slot_cleanupBeforeExit began, so waits made between the hooks and this point
    // still fall under the shared bound.
    Tev::Core::ShutdownBudget::end();
}

void App::prepareApplication()
{
    // Must be set before the application object is built; Qt takes no notice of it afterwards.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral(TEV_ORGANIZATION_DOMAIN));
    QCoreApplication::setApplicationName(displayName());
    Tev::OGLBase::setDefaultOpenGLFormat();
    // Comes after the names are set: Qt builds the cache location from the organization and
    // application names, so an earlier call would place the shaders in another folder.
    placeShaderCache();
}

void App::logPreparationWarnings()
{
    if (shaderCacheWarning().isEmpty())
        return;
    appUtilsLogger().warning(appTag()) << shaderCacheWarning();
    // Cleared once logged, so a second call says nothing.
    shaderCacheWarning().clear();
}

// Depends on the names set by prepareApplication; called before it, this would give a different
// folder.
QString App::logFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/log.txt");
}

// The override is returned as it was given, without a look at the disk: with --assets=/data/a the
// result is /data/a. The folder beside the program is tested on each call, and the build's folder
// is the last resort, also untested.
QString App::applicationAssetsPath()
{
    if (!assetsRootOverride().isEmpty())
        return assetsRootOverride();
    const QString beside = QDir(applicationFolder()).filePath(QStringLiteral("Resources/assets"));
    if (QDir(beside).exists())
        return beside;
    return QStringLiteral(TEV_DEFAULT_ASSETS_DIR);
}

QString App::displayName()
{
    return QStringLiteral("Sorbex Crucivel");
}

void App::initialize(const std::vector<QString>& resourcePacks)
{
    createFolderLogged(QStandardPaths::AppDataLocation, "AppData folder created: ");
    createFolderLogged(QStandardPaths::AppLocalDataLocation, "AppLocalData folder created: ");
    logGpuMemory();
    {
        // The GPU record is read from a current context of the share group.
        QOffscreenSurface surface;
        surface.create();
        // Null unless Qt was told to share contexts between windows; the context made below then
        // stands alone.
        QOpenGLContext* shared = QOpenGLContext::globalShareContext();
        QOpenGLContext context;
        if (shared)
            context.setShareContext(shared);
        // Both steps must succeed before OpenGL can be asked anything. If either fails, the
        // software and system records are still logged, but there is no GPU record and
        // GLGate::decide is not called.
        if (context.create() && context.makeCurrent(&surface)) {
            Tev::RuntimeInfo::logSoftwareInfo();
            Tev::RuntimeInfo::logOsInfo();
            Tev::RuntimeInfo::logGpuInfo();
            // Before any thread that draws has started.
            const Tev::RuntimeInfo::GpuInfo gpu = Tev::RuntimeInfo::gpuInfo();
            Tev::OGLBase::GLGate::decide(gpu.glRenderer, gpu.glVersion);
            // Released before the block ends, where the context is destroyed first and its surface
            // after it.
            context.doneCurrent();
        } else {
            Tev::RuntimeInfo::logSoftwareInfo();
            Tev::RuntimeInfo::logOsInfo();
        }
    }
    for (const QString& pack : resourcePacks)
        Tev::CrucBase::registerExternalResource(pack);
    appUtilsLogger().info(appTag()) << "Application resources path: " << applicationAssetsPath();
}

QString App::helpText() const
{
    return baseHelpText();
}

QString App::baseHelpText()
{
    return QStringLiteral(
        "\n    # Application assets directory\n\n"
        "    By default the application looks for its assets in the Resources/assets folder beside the program.\n"
        "    Argument --assets allows you to change this directory to a custom one.\n"
        "      $ sorbexcrucivel --assets=/path/to/assets # Set the application assets directory to "
        "/path/to/assets\n");
}

void App::addCommandLineOptions()
{
    addBaseOptions(m_parser);
}

// Static, so a parser without an application object can be filled too. applyAssetsOption looks the
// option up by the name "assets", so the two must stay the same.
void App::addBaseOptions(QCommandLineParser& parser)
{
    QCommandLineOption assets(QStringList{QStringLiteral("assets")},
                              QCoreApplication::translate("main", "Specify application assets root directory."),
                              QCoreApplication::translate("main", "none"), QCoreApplication::translate("main", ""));
    parser.addOption(assets);
    parser.addHelpOption();
}

QString App::withProgramName(QString text)
{
    text.replace(QStringLiteral("{{EXECUTABLE_NAME}}"), displayName());
    return text;
}

// Hooks run in the order they were added. An empty function is accepted here and passed over when
// its turn comes.
void App::addExitHook(std::function<void()> hook)
{
    m_exitHooks.push_back(std::move(hook));
}

void App::slot_cleanupBeforeExit()
{
    // The waits of the end for work that does not end (an export, the
    // engines' renders, all on one hung engine) share one bound, where each
    // waited its own, one after the other.
    Tev::Core::ShutdownBudget::begin();
    // A hook may add further hooks; they run too, in order.
    for (std::size_t index = 0; index < m_exitHooks.size(); ++index) {
        // Copied because a hook that calls addExitHook can make the vector reallocate, which would
        // destroy the function while it runs. The size is read again each round: if the first of
        // two hooks adds one, the loop goes on to index 2.
        const std::function<void()> hook = m_exitHooks[index];
        if (hook)
            hook();
    }
    // Emptied so that a second run of this slot does not repeat the hooks.
    m_exitHooks.clear();
}

// The order matters: process ends the program itself for the help option or an unknown argument,
// so the description and all options must be in place before it.
void App::setUpCommandLine()
{
    applyApplicationDescription();
    addCommandLineOptions();
    m_parser.process(*this);
}

// Needs a parsed command line, so it follows setUpCommandLine. The path published is the resolved
// one, whether or not the option was given.
void App::applyAssetsOption()
{
    if (m_parser.isSet(QStringLiteral("assets")))
        assetsRootOverride() = m_parser.value(QStringLiteral("assets"));
    // The de-lighting plug-in finds its weights there.
    Tev::CrucBase::publishApplicationAssetsPath(applicationAssetsPath());
}

void App::applyApplicationDescription()
{
    m_parser.setApplicationDescription(withProgramName(helpText()));
}

// Each check returns its own message and nothing is written until all have passed. The log is
// located with logFilePath, so it is the same file the program names elsewhere.
QString App::exportLogFileToPath(const QString& path) const
{
    const QFileInfo target(path);
    // A folder that does not exist has no permissions in QFileInfo, so it ends here as well.
    if (!target.permissions().testFlag(QFileDevice::WriteUser)) {
        appUtilsLogger().error(appTag())
            << "Target folder " << path << " to export the log file don't have the right permissions.";
        return tr("The folder '%1' cannot be written to.").arg(path);
    }
    const QString logPath = logFilePath();
    const QFileInfo log(logPath);
    if (!log.exists()) {
        appUtilsLogger().error(appTag()) << "Log file " << logPath << " doesn't exist.";
        return tr("There is no log file '%1'.").arg(logPath);
    }
    if (!log.permissions().testFlag(QFileDevice::ReadOwner)) {
        appUtilsLogger().error(appTag()) << "Log file " << logPath << " don't have the right permissions.";
        return tr("The log file '%1' cannot be read.").arg(logPath);
    }
    char stamp[64] = {};
    const std::time_t now = std::time(nullptr);
    // localtime_r fills this local structure instead of the static one that localtime shares
    // between threads.
    std::tm local{};
    localtime_r(&now, &local);
    // The stamp takes 19 characters for a four-digit year, well within the 64. Hyphens stand in
    // the time because some file systems refuse colons in names.
    std::strftime(stamp, sizeof stamp, "%F_%H-%M-%S", &local);
    QString name = displayName();
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    // For the folder /tmp/out the copy begins with /tmp/out/Log_Sorbex_Crucivel_, then come the
    // version, the stamp and the ending.
    const QString copy = path + QStringLiteral("/Log_") + name + QLatin1Char('_') + applicationVersionText() +
                         QLatin1Char('_') + QString::fromLatin1(stamp) + QStringLiteral(".txt");
    // A copy of that name (made in the same second) is kept, not replaced.
    if (QFileInfo::exists(copy) || QFileInfo(copy).isSymLink()) {
        appUtilsLogger().error(appTag()) << "The log was not exported: " << copy << " exists already.";
        return tr("'%1' exists already.").arg(copy);
    }
    // The folder is the user's choice and may be anybody's: the copy goes
    // through the writer that refuses a folder another user can change or a
    // link of his on the way, as every other file the user exports does.
    QString error;
    if (!Tev::CrucBase::copyRegularFile(logPath, copy, &error)) {
        appUtilsLogger().error(appTag()) << "The log was not exported: " << error;
        return error;
    }
    return QString();
}

void App::windowApplicationShown()
{
    emit guiStarted();
}

QString App::chinaCountryCode() const
{
    return QStringLiteral("CN");
}

QString App::applicationVersionText() const
{
    return Tev::CrucBase::versionString();
}

QString App::applicationCodename() const
{
    return QStringLiteral(TEV_APPLICATION_CODENAME);
}

int App::applicationBuildNumber() const
{
    return TEV_APPLICATION_BUILD_NUMBER;
}

QString App::applicationBuildHash() const
{
    return QStringLiteral(TEV_SOURCE_REVISION);
}

QString App::applicationLicences() const
{
    return readTextOrEmpty(QDir(licensesFolder()).filePath(QStringLiteral("credits.html")));
}

QString App::applicationLicensesFolder() const
{
    return QUrl::fromLocalFile(licensesFolder()).toString();
}

QString App::applicationReleaseNotesLink() const
{
    return readTextOrEmpty(QStringLiteral(":/crucgui/Assets/releaseNotesLink.txt"));
}

QString App::osVersion() const
{
    return Tev::RuntimeInfo::osInfo().osName;
}

// The order is fixed for the reader: vendor, renderer, memory in whole mebibytes, memory text.
// 8589934592 bytes give "8192"; the division drops any remainder.
QStringList App::gpuInfo() const
{
    const Tev::RuntimeInfo::GpuInfo gpu = Tev::RuntimeInfo::gpuInfo();
    return {gpu.glVendor, gpu.glRenderer, QString::number(gpu.videoMemory / (1024 * 1024)), gpu.videoMemoryText};
}

// The signal goes out only on a real change, so a binding that writes the same code back does not
// start another round.
void App::setCountryCode(const QString& code)
{
    if (code == m_countryCode)
        return;
    m_countryCode = code;
    emit countryCodeChanged();
}

void App::logGpuMemory()
{
    const std::uint64_t memory = Tevqt::SystemInfo::dedicatedVideoMemory();
    appUtilsLogger().info(appTag()) << "GPU VRAM Amount: " << Tevqt::SystemInfo::humanReadableSize(memory, 2, 0) << " (" << memory
                                    << " bytes)";
    const auto drivers = Tevqt::SystemInfo::gpuDrivers();
    static const char* const properties[] = {"manufacturer", "date", "description", "version", "releaseVersion"};
    for (std::size_t index = 0; index < drivers.size(); ++index) {
        appUtilsLogger().info(appTag()) << "GPU " << index << ":";
        for (const char* property : properties)
            appUtilsLogger().info(appTag()) << "    GPU " << property << ": " << drivers[index]->variable(property).value;
    }
}

// The default root is checked like a given one. An empty root skips the check, which is how
// "embedded" gets through: it is turned into the empty text first and returned as such.
QString resolveResourcesRoot(bool optionGiven, const QString& optionValue, const QString& defaultRoot)
{
    QString root = defaultRoot;
    if (optionGiven)
        root = optionValue == QLatin1String("embedded") ? QString() : optionValue;
    if (!root.isEmpty() && !QFileInfo(root).isDir()) {
        static const std::string tag("ResourcesTools");
        Tev::Exception::throwParameterException<1>(appUtilsLogger(), tag,
                                                   "directory not found: " + root.toStdString());
    }
    return root;
}

QString licensesFolder()
{
    const QString beside = QDir(applicationFolder()).filePath(QStringLiteral("thirdparty_licenses"));
    if (QDir(beside).exists())
        return beside;
    return QDir(QStringLiteral(TEV_DEFAULT_RESOURCES_DIR)).filePath(QStringLiteral("Licenses"));
}

} // namespace Tev::AppUtils

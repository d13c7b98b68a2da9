#include "vgrservice/Service.h"
#include "core/files/RegularFile.h"
#include "core/files/SafeSaveFile.h"

#include "TevBuildVersion.h"
#include "core/settings/ApplicationSettings.h"
#include "core/application/ApplicationVersion.h"
#include "core/commands/CommandManager.h"
#include "core/components/ComponentsTable.h"
#include "core/files/TempFiles.h"
#include "core/urls/UrlAliases.h"
#include "data/modifications/DataModifierAsync.h"
#include "image/core/CachedSurfaceMgrComponent.h"
#include "image/core/SurfaceCacheDisk.h"
#include "image/font/FontDatabase.h"
#include "sceneload/manager/SceneManager.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/library/OutputComponents.h"
#include "vgrdata/library/OutputUsage.h"
#include "vgrdata/library/StaticVariables.h"
#include "vgrdatacontrol/component/Component.h"
#include "vgrdatacontrol/component/DataDescAccessor.h"
#include "vgrdatacontrol/behaviours/DataNotifier.h"
#include "vgrdatacontrol/reading/InterfaceDB.h"
#include "vgrdatacontrol/reading/PackageReader.h"
#include "vgrdatacontrol/reading/ScreenedDom.h"
#include "vgrdatacontrol/packages/PackagesListManager.h"
#include "vgrservice/VgrServiceLogger.h"

#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QUrl>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace Tev::Vgr {

namespace {

const char kServiceTag[] = "VGR service";
const char kCookerTag[] = "VGRAR cooker";

// Major, minor, patch and build number of the shared core.
constexpr int kCoreVersion[4] = {2, 1, 0, 36};

const uint64_t kCachedSurfacesBudget = 1073741824;
// Include folders under their own alias: the cooker also resolves the
// alias's URLs against its first folder, and the folders of linked files
// must never become the root of the default alias.
const char kIncludeAlias[] = "linkedresources";

// Entries the cooker recorded per handle (warnings and errors), reported once
// the cook ends. Filled from the cooker's threads, hence the lock.
std::mutex errorCountsMutex;
std::map<const SorbexCookerHandle*, int> errorCounts;

int recordedEntries(const SorbexCookerHandle* handle)
{
    std::lock_guard<std::mutex> lock(errorCountsMutex);
    const auto found = errorCounts.find(handle);
    return found == errorCounts.end() ? 0 : found->second;
}

// Counts the handle's recorded entries for as long as the cook runs.
class ErrorCountScope {
public:
    explicit ErrorCountScope(const SorbexCookerHandle* handle) : m_handle(handle)
    {
        std::lock_guard<std::mutex> lock(errorCountsMutex);
        errorCounts[m_handle] = 0;
    }
    ~ErrorCountScope()
    {
        std::lock_guard<std::mutex> lock(errorCountsMutex);
        errorCounts.erase(m_handle);
    }
    ErrorCountScope(const ErrorCountScope&) = delete;
    ErrorCountScope& operator=(const ErrorCountScope&) = delete;

private:
    const SorbexCookerHandle* m_handle;
};

// Archive entries are named after the package name, so a ".." step in it
// would give entries that no archive reader accepts.
bool isValidArchiveName(const QString& name)
{
    if (name.isEmpty())
        return false;
    const QStringList steps = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    return !steps.contains(QStringLiteral(".."));
}

// A cooker status as the log says it: the number and what it means.
QString statusText(uint32_t status)
{
    const char* meaning = "unknown status";
    switch (status) {
    case SorbexCookerSuccess: meaning = "success"; break;
    case SorbexCookerInvalidArgument: meaning = "invalid argument"; break;
    case SorbexCookerInternalError: meaning = "internal error"; break;
    case SorbexCookerNotSupported: meaning = "not supported"; break;
    case SorbexCookerPackageNotFound: meaning = "package not found"; break;
    case SorbexCookerDirectoryNotFound: meaning = "folder not found"; break;
    case SorbexCookerNothingToCook: meaning = "nothing to cook"; break;
    case SorbexCookerLoadFailed: meaning = "a package could not be loaded"; break;
    case SorbexCookerResolveFailed: meaning = "a reference could not be resolved"; break;
    case SorbexCookerAssemblyFailed: meaning = "the assembly could not be built"; break;
    case SorbexCookerNotCooked: meaning = "nothing cooked yet"; break;
    case SorbexCookerVersionNotSupported: meaning = "format version not supported"; break;
    case SorbexCookerDependencyUnreadable: meaning = "a dependency cannot be read"; break;
    case SorbexCookerDependencyNotSupported: meaning = "a dependency is not supported"; break;
    case SorbexCookerExtraDataNotSupported: meaning = "extra data not supported"; break;
    default: break;
    }
    return QStringLiteral("%1 (%2)").arg(status).arg(QLatin1String(meaning));
}

// Why outside XML was refused, as the log says it.
QString refusalText(const Tev::Data::XmlCheckFailure& failure)
{
    return QStringLiteral("%1 (line %2, column %3)").arg(failure.message).arg(failure.line).arg(failure.column);
}

// The packages a package file names as its dependencies, each marked when no
// file of that name is beside it; the package itself ("?himself") left out.
// The file is the user's: it is read through the screening every package
// goes through (old packages' control characters included), so a file of
// huge tags or deep nesting is refused at once; on nullopt `refusal` says why.
std::optional<QStringList> namedPackages(const QString& packagePath, QString& refusal)
{
    QFile file;
    if (!Tev::CrucBase::openRegularFile(file, packagePath, QIODevice::ReadOnly)) {
        refusal = file.errorString();
        return std::nullopt;
    }
    Tev::Data::XmlCheckFailure failure;
    QDomDocument document;
    if (!Tev::VGRDataControl::readScreenedLegacyDom(file.readAll(), document, &failure)) {
        refusal = refusalText(failure);
        return std::nullopt;
    }
    const QDir folder = QFileInfo(packagePath).absoluteDir();
    QStringList names;
    const QDomElement dependencies = document.documentElement().firstChildElement(QStringLiteral("dependencies"));
    for (QDomElement dependency = dependencies.firstChildElement(); !dependency.isNull();
         dependency = dependency.nextSiblingElement()) {
        for (QDomElement filename = dependency.firstChildElement(QStringLiteral("filename")); !filename.isNull();
             filename = filename.nextSiblingElement(QStringLiteral("filename"))) {
            const QString name = filename.attribute(QStringLiteral("v"));
            if (name.isEmpty() || name.startsWith(QLatin1Char('?')))
                continue;
            const bool local = !name.contains(QStringLiteral(":/"));
            names << (local && !QFileInfo(folder.filePath(name)).isFile()
                          ? QStringLiteral("'%1' (no such file)").arg(name)
                          : QStringLiteral("'%1'").arg(name));
        }
    }
    return names;
}

// The graphs of a cooked archive's IO description that have at least one
// output: what a renderer can take from the archive. Its names come from the
// package, so it is read through the screening too, as the archive's readers
// read it (the cooker names the document type and writes no processing
// instruction); nullopt when refused.
std::optional<int> graphsWithOutputs(const char* description, QString& refusal)
{
    Tev::Data::XmlCheckFailure failure;
    QDomDocument document;
    if (!Tev::VGRDataControl::readScreenedDom(QByteArray(description), document, &failure,
                                              Tev::Data::DocumentTypePolicy::AllowExternalOnly,
                                              Tev::Data::InstructionPolicy::Refuse)) {
        refusal = refusalText(failure);
        return std::nullopt;
    }
    int graphs = 0;
    const QDomNodeList all = document.elementsByTagName(QStringLiteral("graph"));
    for (int index = 0; index < all.size(); ++index) {
        if (!all.at(index).toElement().elementsByTagName(QStringLiteral("output")).isEmpty())
            ++graphs;
    }
    return graphs;
}

template <class T>
QSharedPointer<T> registerComponent(T* object)
{
    Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
    QMutexLocker locker(&record->mutex);
    return record->table.addObject(object);
}

Tev::VGRDataControl::PackageVersion toPackageVersion(const Tev::Core::Extensions::Version& version)
{
    return {version.first, version.second, version.third, version.fourth};
}

// Empty when the data folder cannot be made: no trace then.
QString traceFilePath()
{
    const QDir folder = Tev::Core::ApplicationSettings::instance().applicationDataDir();
    return folder.exists() ? folder.absoluteFilePath(QStringLiteral("commands.log")) : QString();
}

// Surfaces over the budget go to files in the process's temporary folder.
void registerCachedSurfaces()
{
    const QString folder = Tev::Core::TempFiles::instance().temporaryPath(QStringLiteral("cached_surfaces"));
    auto disk = std::make_shared<Tev::Image::Core::SurfaceCacheDisk>(folder);
    auto manager = std::make_shared<Tev::Image::Core::CachedSurfaceMgr>(disk);
    manager->setMaxMemory(kCachedSurfacesBudget);
    registerComponent(new Tev::Image::Core::CachedSurfaceMgrComponent(manager, kCachedSurfacesBudget));
}

// The data-control component registers the data-control layer's own objects
// (the packages list manager and the data notifier among them) from the
// services above; from then on every package listed gets its behaviours.
void registerDataControl()
{
    using Tev::Core::firstComponent;
    registerComponent(new Tev::VGRDataControl::Component(
        firstComponent<Tev::Data::DataModifierAsync>(), firstComponent<Tev::SceneLoad::SceneManager>(),
        firstComponent<Tev::Core::UrlAliasesMgr>(), firstComponent<Tev::Image::Core::CachedSurfaceMgrComponent>(),
        firstComponent<Tev::Font::FontDatabase>()));
    const auto packages = firstComponent<Tev::VGRDataControl::PackagesListManager>();
    const auto notifier = firstComponent<Tev::VGRDataControl::DataNotifier>();
    if (packages && notifier)
        notifier->setRoot(Tev::Data::SecuredPtr<Tev::Data::BaseObject>(packages->packagesList()));
}

// The versions a package written now carries: those of the newest updater
// for project files. Only the file name's extension matters to the lookup.
void readCurrentVersions(Service& service)
{
    const QUrl probe = QUrl::fromLocalFile(QStringLiteral("test_wrapped.vgr"));
    std::unique_ptr<Tev::VGRDataControl::InterfaceDB> database = Tev::VGRDataControl::InterfaceDB::create();
    const auto updater = Tev::VGRDataControl::PackageReader::latestUpdater(database.get(), probe);
    if (!updater)
        return;
    service.formatVersion =
        toPackageVersion(Tev::VGRDataControl::PackageReader::latestFormatVersion(database.get(), probe));
    service.updaterVersion = toPackageVersion(updater->updaterVersion());
}

// Releases the handle on every path out of a cook-to-file.
class HandleGuard {
public:
    explicit HandleGuard(SorbexCookerHandle* handle) : m_handle(handle) {}
    ~HandleGuard()
    {
        const uint32_t status = sorbexCookerHandleRelease(m_handle);
        if (status != 0)
            logger().error(kServiceTag) << "Failed to release cooker handle with error: " << statusText(status);
    }
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;

private:
    SorbexCookerHandle* m_handle;
};

} // namespace

Service& Service::instance()
{
    static std::once_flag once;
    static Service* service = nullptr;
    std::call_once(once, [] { service = create(); });
    return *service;
}

Service* Service::create()
{
    auto service = std::make_unique<Service>();
    // The core's version record names the settings group ("2_x") and the
    // data folders (".../2") that every process of this version shares.
    Tev::Core::ApplicationVersion::instance().setVersion(kCoreVersion[0], kCoreVersion[1], kCoreVersion[2],
                                                         kCoreVersion[3], QStringLiteral(TEV_SOURCE_REVISION));
    registerComponent(new Tev::Core::UrlAliasesMgr);
    registerComponent(new Tev::SceneLoad::SceneManager);
    registerComponent(new Tev::Font::FontDatabase);
    // Held until the end of the set-up only: makes sure the store exists.
    const Tev::Core::ISettingsSPtr preferences = Tev::Core::ApplicationSettings::instance().userPreferences();
    auto* commands = new Tev::Core::CommandManager;
    commands->setFlags(commands->flags() | Tev::Core::CommandManager::TraceCommands);
    // The trace is the application's, kept in its data folder: never in the
    // folder of whoever started the process.
    commands->setTraceFilePath(traceFilePath());
    const QSharedPointer<Tev::Core::CommandManager> commandManager = registerComponent(commands);
    registerComponent(new Tev::Data::DataModifierAsync(commandManager));
    registerCachedSurfaces();
    registerDataControl();
    readCurrentVersions(*service);
    sorbexCookerContextInit(&service->cookerContext, SORBEX_COOKER_VERSION);
    sorbexCookerContextSetCallback(service->cookerContext, 1, reinterpret_cast<SorbexCookerCallback>(cookerLogCallback));
    return service.release();
}

void cookerLogCallback(SorbexCookerHandle* handle, int32_t level, const char* text)
{
    const std::string message = text != nullptr ? text : "";
    {
        std::lock_guard<std::mutex> lock(errorCountsMutex);
        const auto found = errorCounts.find(handle);
        if (found != errorCounts.end())
            ++found->second;
    }
    if (level == 0)
        logger().warning(kCookerTag) << message;
    else if (level == 1)
        logger().error(kCookerTag) << message;
    else
        logger().error(kCookerTag) << "***CRITICAL*** " << message;
}

void releaseGlobalServices()
{
    Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
    record->table.clear(&record->mutex);
    Tev::VGRDataControl::DataDescAccessor::release();
    Tev::VGRData::Desc::OutputUsage::release();
    Tev::VGRData::Desc::OutputComponents::release();
    Tev::VGRData::Desc::StaticVariables::release();
}

bool Service::cookToFile(const QString& packagePath, const QString& archiveName, const QString& outputPath,
                         const QStringList& includeFolders)
{
    if (!isValidArchiveName(archiveName)) {
        logger().error(kServiceTag) << "Invalid package name '" << archiveName
                                    << "': it must not be empty or hold a \"..\" step";
        return false;
    }
    SorbexCookerHandle* handle = nullptr;
    uint32_t status = sorbexCookerHandleInit(&handle, cookerContext);
    if (status != 0) {
        logger().error(kServiceTag) << "Failed to allocate cooker handle with error: " << statusText(status);
        return false;
    }
    HandleGuard guard(handle);
    const ErrorCountScope errorCount(handle);
    // Every cooked archive exposes its graphs' output size as an input.
    sorbexCookerContextSetOption(cookerContext, 4, 1);
    // Known before the package is read, so its files are checked against them.
    for (const QString& folder : includeFolders) {
        const std::u16string include = folder.toStdU16String();
        status = sorbexCookerHandlePushIncludeDirW(handle, include.c_str(), kIncludeAlias);
        if (status != 0) {
            logger().error(kServiceTag) << "Failed to add the include folder '" << folder
                                        << "' to the cooker with error: " << statusText(status);
            return false;
        }
    }
    const std::u16string path = packagePath.toStdU16String();
    status = sorbexCookerHandlePushPackageFileW(handle, path.c_str());
    if (status != 0) {
        logger().error(kServiceTag) << "Failed to add the package to the cooker with error: " << statusText(status);
        return false;
    }
    status = sorbexCookerHandleCook(handle);
    if (status != 0) {
        logger().error(kServiceTag) << "Failed to cook the package with error: " << statusText(status);
        // The package or one it depends on could not be read: the names the
        // file holds tell the user where to look.
        if (status == SorbexCookerPackageNotFound) {
            QString refusal;
            if (const std::optional<QStringList> named = namedPackages(packagePath, refusal); !named) {
                logger().error(kServiceTag) << "The package '" << packagePath
                                            << "' could not be read for the packages it names: " << refusal;
            } else {
                logger().error(kServiceTag) << "The package '" << packagePath << "' names "
                                            << (named->isEmpty() ? QStringLiteral("no other package")
                                                                 : QStringLiteral("the packages ") + named->join(", "));
            }
        }
        return false;
    }
    const std::u16string name = archiveName.toStdU16String();
    const void* data = nullptr;
    uint64_t size = 0;
    status = sorbexCookerHandleGetArchive(handle, name.c_str(), &data, &size);
    if (status != 0) {
        logger().error(kServiceTag) << "Failed to get the cooked archive with error: " << statusText(status);
        return false;
    }
    if (data == nullptr) {
        logger().error(kServiceTag) << "Failed to read the archive";
        return false;
    }
    // Recorded entries do not stop the cook: the archive holds what cooked.
    // Only an archive with no graph to render is not worth writing.
    const char* description = nullptr;
    status = sorbexCookerHandleGetIODesc(handle, &description);
    if (status != 0 || description == nullptr) {
        logger().error(kServiceTag) << "Failed to read the cooked archive's description with error: " << statusText(status);
        return false;
    }
    QString refusal;
    const std::optional<int> graphs = graphsWithOutputs(description, refusal);
    if (!graphs) {
        logger().error(kServiceTag) << "The cooked archive's description was refused: " << refusal
                                    << ": no archive written";
        return false;
    }
    if (*graphs == 0) {
        logger().error(kServiceTag) << "The cook gave no graph with outputs: no archive written";
        return false;
    }
    if (const int entries = recordedEntries(handle); entries != 0) {
        logger().warning(kServiceTag) << "The cook recorded " << entries
                                      << " entr" << (entries == 1 ? "y" : "ies")
                                      << " (above): the archive holds what cooked";
    }
    // Written beside the target and renamed over it, so a failed write never
    // leaves a cut archive or damages the file that was there.
    Tev::CrucBase::SafeSaveFile output(outputPath);
    if (!output.open(QIODevice::WriteOnly) ||
        output.write(static_cast<const char*>(data), static_cast<qint64>(size)) != static_cast<qint64>(size) ||
        !output.commit()) {
        logger().error(kServiceTag) << "Failed to write the archive to '" << outputPath << "': "
                                    << output.errorString();
        return false;
    }
    return true;
}

} // namespace Tev::Vgr

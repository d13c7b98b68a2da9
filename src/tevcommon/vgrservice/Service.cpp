#include "vgrservice/Service.h"

#include "core/ComponentsTable.h"
#include "core/UrlAliases.h"
#include "vgrdatacontrol/DataDescAccessor.h"
#include "vgrdatacontrol/PackagesListManager.h"
#include "vgrservice/VgrServiceLogger.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <memory>
#include <mutex>

namespace Tev::Vgr {

namespace {

const char kServiceTag[] = "VGR service";
const char kCookerTag[] = "VGRAR cooker";

template <class T>
void registerComponent(T* object)
{
    Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
    QMutexLocker locker(&record->mutex);
    record->table.addObject(object);
}

// Releases the handle on every path out of a cook-to-file.
class HandleGuard {
public:
    explicit HandleGuard(SorbexCookerHandle* handle) : m_handle(handle) {}
    ~HandleGuard()
    {
        const uint32_t status = sorbexCookerHandleRelease(m_handle);
        if (status != 0)
            logger().error(kServiceTag) << "Failed to release cooker handle with error: " << status;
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
    registerComponent(new Tev::Core::UrlAliasesMgr);
    // The least of the data-control layer a cook needs: the packages list
    // manager that keeps the packages of every cook of the process.
    registerComponent(new Tev::VGRDataControl::PackagesListManager);
    sorbexCookerContextInit(&service->cookerContext, SORBEX_COOKER_VERSION);
    sorbexCookerContextSetCallback(service->cookerContext, 1, reinterpret_cast<SorbexCookerCallback>(cookerLogCallback));
    return service.release();
}

void cookerLogCallback(SorbexCookerHandle* handle, int32_t level, const char* text)
{
    Q_UNUSED(handle);
    const std::string message = text != nullptr ? text : "";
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
    Tev::VGRDataControl::DataDescAccessor::destroyInstance();
}

bool Service::cookToFile(const QString& packagePath, const QString& archiveName, const QString& outputPath)
{
    SorbexCookerHandle* handle = nullptr;
    uint32_t status = sorbexCookerHandleInit(&handle, cookerContext);
    if (status != 0) {
        logger().error(kServiceTag) << "Failed to allocate cooker handle with error: " << status;
        return false;
    }
    HandleGuard guard(handle);
    // Every cooked archive exposes its graphs' output size as an input.
    sorbexCookerContextSetOption(cookerContext, 4, 1);
    const std::u16string path = packagePath.toStdU16String();
    status = sorbexCookerHandlePushPackageFileW(handle, path.c_str());
    if (status != 0) {
        logger().error(kServiceTag) << "Failed to add the package to the cooker with error: " << status;
        return false;
    }
    status = sorbexCookerHandleCook(handle);
    if (status != 0) {
        logger().error(kServiceTag) << "Failed to cook the package with error: " << status;
        return false;
    }
    const std::u16string name = archiveName.toStdU16String();
    const void* data = nullptr;
    uint64_t size = 0;
    status = sorbexCookerHandleGetArchive(handle, name.c_str(), &data, &size);
    if (status != 0) {
        logger().error(kServiceTag) << "Failed to get the cooked archive with error: " << status;
        return false;
    }
    if (data == nullptr) {
        logger().error(kServiceTag) << "Failed to read the archive";
        return false;
    }
    // Written beside the target and renamed over it, so a failed write never
    // leaves a cut archive or damages the file that was there.
    QSaveFile output(outputPath);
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

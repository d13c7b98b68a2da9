/*
 * Turns a render request into a key and a list of usages, then finds, reads or writes one file per
 * channel under that key. The overloads that take render parameters derive these two values and
 * hand over to the overloads that take them directly. A load looks the files up on the calling
 * thread, decodes them in the pool and returns to the main thread for an optional GPU upload. A
 * store takes the key's lock, brings the pixels to the CPU, writes them in the pool and then
 * releases the lock.
 */
#include "renderablebase/cache/RenderableCacheController.h"

#include "renderablebase/RenderableBaseLogger.h"
#include "renderablebase/SurfaceFactory.h"
#include "renderablebase/cache/RenderCacheFiles.h"
#include "renderablebase/cache/RenderCacheTiff.h"
#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/workflows/UserWorkflow.h"
#include "renderablebase/workflows/WorkflowData.h"

#include "assets/Asset.h"
#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"
#include "core/Exception.h"
#include "core/async/FutureChain.h"
#include "core/files/FileUtils.h"

#include <QDir>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <vector>

namespace Tev::RenderableBase {

namespace {

const std::string Tag = "RenderableCacheController";

// Not owned: the controller's maker also destroys it, and the destructor clears this pointer.
RenderableCacheController* g_controller = nullptr;

bool isLookedUp(const Usage& usage)
{
    return usage.baseUsage() != Usage::Custom && usage.baseUsage() != Usage::Unset;
}

// Channel names come from archives and workflows: one that would leave the
// cache folder, or name no file, is neither stored nor loaded.
bool hasPlainChannelName(const Usage& usage)
{
    const QString channel = channelName(usage);
    if (isPlainFileNamePart(channel))
        return true;
    renderableBaseLogger().warning(Tag) << "Tev::RenderableBase::RenderableCacheController: the channel name \""
                                        << channel << "\" is no plain file name, it is not cached";
    return false;
}

// Usages without a file are absent from the result, which keeps the order of the request. The name
// check comes before findCacheFile(), so no path is built from an unsuitable channel name; custom
// and unset usages drop out before it and cause no warning.
std::vector<CacheEntry> findEntries(const QString& folder, const QString& key, const Usages& usages)
{
    std::vector<CacheEntry> entries;
    for (const Usage& usage : usages) {
        if (!isLookedUp(usage) || !hasPlainChannelName(usage))
            continue;
        if (std::optional<CacheEntry> entry = findCacheFile(folder, key, usage))
            entries.push_back(*entry);
    }
    return entries;
}

// Works on the entries handed in, without touching the setting or the controller, so it can run in
// a pool thread.
CrucSurfaceList readEntries(const std::vector<CacheEntry>& entries)
{
    CrucSurfaceList surfaces;
    for (const CacheEntry& entry : entries) {
        CrucSurfaceSPtr surface;
        // The cache's own files come back in the format they were rendered
        // in; other TIFF layouts go through the image codecs.
        if (std::optional<Tev::Surfaces::Surface> pixels = readCacheTiff(entry.path)) {
            // One or two channels count as grey, the second being alpha in the files
            // writeCacheTiff() makes; three or four are colour.
            const bool grey = Tev::Surfaces::channelCount(pixels->pixelFormat()) <= 2;
            surface = std::make_shared<CrucSurface>(std::move(*pixels), entry.usage, entry.colorSpace, grey);
        } else {
            surface = SurfaceFactory::loadFromFile(entry.path, entry.usage, entry.colorSpace);
        }
        if (surface)
            surfaces.append(std::move(surface));
        else
            renderableBaseLogger().warning(Tag)
                << "Tev::RenderableBase::RenderableCacheController::loadFromCache(): cannot read " << entry.path
                << ", the channel is left out";
    }
    return surfaces;
}

// The store's counterpart to findCacheFile(). The colour space comes from the surface, so the same
// channel in another colour space has a different path and counts as a different file.
QString channelFilePath(const QString& folder, const QString& key, const CrucSurfaceSPtr& surface)
{
    return QDir(folder).filePath(cacheFileName(key, channelName(surface->getUsage()), surface->getColorSpace()));
}

// The answer of a store with nothing to do: finished and not cancelled, so a caller waiting on it
// goes on normally.
QFuture<void> finishedFuture()
{
    QFutureInterface<void> done;
    done.reportStarted();
    done.reportFinished();
    return done.future();
}

// Without a workflow the list is empty, which makes a lookup find nothing and a store filter out
// each result.
Usages requestUsages(const RenderParameters& parameters, const RenderableIODesc& description)
{
    return parameters.userWorkflow ? parameters.userWorkflow->selectOutputUsages(description) : Usages();
}

// Copies the shared pointers, not the pixels, into the container the transfers of SurfaceFactory
// take.
std::vector<CrucSurfaceSPtr> toVector(const CrucSurfaceList& surfaces)
{
    return std::vector<CrucSurfaceSPtr>(surfaces.cbegin(), surfaces.cend());
}

} // namespace

RenderableCacheController::RenderableCacheController(RenderableCacheFolderSetting setting)
    : m_setting(std::move(setting))
{
    // cacheFolderPath() answers from m_setting, which the initialiser list has filled by now.
    ensureDirectoryExists();
}

RenderableCacheController::~RenderableCacheController()
{
    // A controller that has been replaced must not clear the registration of its successor.
    if (g_controller == this)
        g_controller = nullptr;
}

QString RenderableCacheController::cacheFolderPath() const
{
    // The callback is asked at each call and no path is kept here, so a changed setting counts
    // from the next lookup or store. Without a callback the path is empty.
    return m_setting.read ? m_setting.read() : QString();
}

void RenderableCacheController::setCacheFolderPath(QString path)
{
    if (m_setting.write)
        m_setting.write(path);
}

QString RenderableCacheController::cacheKey(const Tev::Assets::AssetReference* reference, uint32_t log2Res,
                                            int normalFormat)
{
    // No render has a side of 2^64 pixels or more: such a request names nothing.
    if (!reference || log2Res >= 64)
        return QString();
    QByteArray id;
    if (reference->isPersistent()) {
        id = reference->id();
    } else {
        Tev::Assets::AssetDatabaseService* service = Tev::Assets::AssetDatabaseService::instance();
        const Tev::Assets::Asset* asset = service ? service->getAsset(reference) : nullptr;
        // A missing service and a missing asset end the same way: with an empty key, at which
        // cachedUsages() and saveIntoCache() stop.
        if (!asset)
            return QString();
        try {
            id = asset->generateId();
        } catch (const Tev::Exception::Data::SerializationException& error) {
            // An unsaved material may name assets that live only in memory
            // (a built-in filter's description, a painted mask): its content
            // cannot be written, so it has no name to cache its renders under.
            renderableBaseLogger().info(Tag) << "cacheKey(): " << reference->debugStringOfAsset().toStdString()
                                             << " is not cached: " << error.what();
            return QString();
        }
    }
    // The shift is done in 64 bits, hence the limit on log2Res above: shifting by the full width
    // is undefined. A log2Res of 10 gives 1024, and with normal format 1 the key ends in
    // "-1024x1024-1".
    const QString resolution = QString::number(qulonglong(1) << log2Res);
    return QStringLiteral("%1-%2x%3-%4")
        .arg(Tev::CrucBase::FileUtils::hashToString(id), resolution, resolution, QString::number(normalFormat));
}

QString RenderableCacheController::cacheKey(const Tev::Assets::AssetReference* reference,
                                            const RenderParameters& parameters)
{
    // The normal format is read from the workflow's data, so a workflow without data gives no key
    // either.
    const UserWorkflowSPtr& workflow = parameters.userWorkflow;
    if (!workflow || !workflow->data())
        return QString();
    return cacheKey(reference, parameters.log2Res, int(workflow->data()->normalFormat.value()));
}

Usages RenderableCacheController::cachedUsages(const Tev::Assets::AssetReference* reference,
                                               const RenderParameters& parameters,
                                               const RenderableIODesc& description) const
{
    return cachedUsages(cacheKey(reference, parameters), requestUsages(parameters, description));
}

QFuture<CrucSurfaceList> RenderableCacheController::loadFromCache(const Tev::Assets::AssetReference* reference,
                                                                   const RenderParameters& parameters,
                                                                   const RenderableIODesc& description) const
{
    return loadFromCache(cacheKey(reference, parameters), requestUsages(parameters, description),
                         parameters.engineType);
}

QFuture<void> RenderableCacheController::saveIntoCache(const QString& key, const RenderParameters& parameters,
                                                       const CrucSurfaceList& results,
                                                       const RenderableIODesc& description) const
{
    return saveIntoCache(key, requestUsages(parameters, description), results);
}

Usages RenderableCacheController::cachedUsages(const QString& key, const Usages& usages) const
{
    // A file counts as cached because it exists; it is not opened here. A damaged one is therefore
    // listed, although loadFromCache() leaves it out.
    Usages cached;
    if (key.isEmpty())
        return cached;
    for (const CacheEntry& entry : findEntries(cacheFolderPath(), key, usages))
        cached.append(entry.usage);
    return cached;
}

QFuture<CrucSurfaceList> RenderableCacheController::loadFromCache(const QString& key, const Usages& usages,
                                                                   int engineType) const
{
    // The setting is read and the files are looked up here, before the pool takes over; the pool
    // task gets its own copy of the entries.
    const std::vector<CacheEntry> entries = findEntries(cacheFolderPath(), key, usages);
    auto controller = Tev::Async::createFutureController<CrucSurfaceList>(
        QStringLiteral("Tev::RenderableBase::RenderableCacheController::loadFromCache"));
    // The caller holds this future, not that of the read: it finishes after the read and, where
    // one is needed, the upload.
    QFuture<CrucSurfaceList> result = controller->future();

    QThreadPool* pool = Tev::Async::Private::requireDispatcher().threadPool();
    const QFuture<CrucSurfaceList> read = QtConcurrent::run(pool, [entries] { return readEntries(entries); });
    Tev::Async::Private::chainOnMainThread(read, [controller, read, engineType] {
        const CrucSurfaceList surfaces = read.result();
        // An empty list is still reported as a result, so a request with nothing cached ends as a
        // success without surfaces, not as a cancellation.
        if (engineType == 0 || surfaces.isEmpty()) {
            controller->reportResult(surfaces);
            controller->reportFinished();
            return;
        }
        const QFuture<void> upload = SurfaceFactory::uploadSurfacesToGPU(toVector(surfaces));
        // The surfaces are reported only once the upload has finished. The second callback ends
        // the caller's future as cancelled, so a waiter is not left hanging when the upload does
        // not complete.
        Tev::Async::Private::watchFuture<void>(
            upload,
            [controller, surfaces] {
                controller->reportResult(surfaces);
                controller->reportFinished();
            },
            [controller] { controller->cancelAndFinish(); });
    });
    return result;
}

QFuture<void> RenderableCacheController::saveIntoCache(const QString& key, const Usages& usages,
                                                       const CrucSurfaceList& results) const
{
    // An empty key names no asset: its files would be shared by all of them.
    if (key.isEmpty())
        return finishedFuture();
    // Filtering comes before the lock, so a store with nothing to write does not touch the disk.
    // Null surfaces are dropped here; the steps below dereference the rest without a check.
    CrucSurfaceList stored;
    for (const CrucSurfaceSPtr& surface : results)
        if (surface && containsUsageName(usages, surface->getUsage().resolvedName()) &&
            hasPlainChannelName(surface->getUsage()))
            stored.append(surface);
    if (stored.isEmpty())
        return finishedFuture();

    const QString folder = cacheFolderPath();
    // From here on the key is locked: each return and the asynchronous end must call
    // unlockCache(), or lockCache() turns away later stores of this key.
    if (!lockCache(folder, key))
        return finishedFuture();

    // Checked after locking, since a store in progress would change the answer. One missing file
    // is enough to write all the channels again: with three of four present, four are written.
    bool allExist = true;
    for (const CrucSurfaceSPtr& surface : stored)
        allExist = allExist && Tev::CrucBase::FileUtils::isExistingFile(channelFilePath(folder, key, surface));
    if (allExist) {
        unlockCache(folder, key);
        return finishedFuture();
    }

    // The name in the message is a pattern for all channels: key "k" gives "k_*_.tif", where the
    // value 0 adds an empty colour-space text.
    renderableBaseLogger().info(Tag)
        << "Tev::RenderableBase::RenderableCacheController::saveIntoCache(): Cache stored (asynchronously) at "
        << folder << "/" << cacheFileName(key, QStringLiteral("*"), 0);

    // The writer reads getCPUSurface(), so the pixels have to be on the CPU before the pool task
    // starts. An exception here comes before any continuation exists that could release the lock,
    // so the handler does it.
    QFuture<void> download;
    try {
        download = SurfaceFactory::downloadSurfacesToCPU(toVector(stored));
    } catch (const std::exception& error) {
        renderableBaseLogger().warning(Tag)
            << "Tev::RenderableBase::RenderableCacheController::saveIntoCache(): nothing stored: " << error.what();
        unlockCache(folder, key);
        return finishedFuture();
    }

    // The folder is the one read above: the setting belongs to the main thread.
    const QFuture<void> written =
        Tev::Async::Private::chainInThreadPool<void, void>(download, [folder, key, stored] {
            // An exception must not skip the unlockCache() below. A failed write is no exception:
            // writeCacheTiff() logs it and returns false, and the loop goes on with the next
            // channel. The captured `stored` keeps the surfaces alive until the writing ends.
            try {
                for (const CrucSurfaceSPtr& surface : stored)
                    writeCacheTiff(surface->getCPUSurface(), channelFilePath(folder, key, surface));
            } catch (const std::exception& error) {
                renderableBaseLogger().warning(Tag)
                    << "Tev::RenderableBase::RenderableCacheController::saveIntoCache(): store stopped: "
                    << error.what();
            }
            unlockCache(folder, key);
        });
    // A store that never ran must not leave its key locked.
    Tev::Async::Private::watchFuture<void>(written, {}, [folder, key] { unlockCache(folder, key); });
    // When the pool task has run, the lock is already gone by the time this future finishes, so a
    // caller that waits for it can store the same key again.
    return written;
}

RenderableCacheController* renderableCacheController()
{
    return g_controller;
}

void setRenderableCacheController(RenderableCacheController* controller)
{
    // Only the pointer changes; a controller registered before is neither deleted nor told.
    g_controller = controller;
}

} // namespace Tev::RenderableBase

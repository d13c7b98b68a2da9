#include "assets/Asset.h"

#include "assets/AssetDatabase.h"

#include "assets/AssetDatabaseService.h"
#include "assets/AssetPrivate.h"
#include "assets/AssetsLogger.h"
#include "assets/LoadLockerCache.h"
#include "assets/MetaData.h"
#include "assets/thumbnails/ThumbnailCacheController.h"

#include "data/objects/ScopedOptionInhibitor.h"

#include "core/async/AsyncEventDispatcher.h"
#include "core/async/FutureChain.h"
#include "core/files/FileUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFutureInterface>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <exception>
#include <memory>

namespace Tev::Assets {

using Tev::Data::SerializableFieldBase;

namespace {

bool onMainThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

// Loads and unloads run on the dispatcher's pool; a process without one uses Qt's.
QThreadPool* loadPool()
{
    if (Tev::CrucBase::AsyncEventDispatcher_* dispatcher = Tev::Async::dispatcher())
        return dispatcher->threadPool();
    return QThreadPool::globalInstance();
}

// The service of the asset's document, else the process-wide one.
AssetDatabaseService* serviceFor(const Asset* asset)
{
    if (AssetDatabaseService* service = AssetDatabaseService::fromAsset(asset))
        return service;
    return AssetDatabaseService::instance();
}

// The load lock joins the cache of the asset's service. An asset of a
// document that was reset or closed has no service any more: a cache (the
// process-wide one by default) would keep an asset about to go.
void cacheLocker(const Asset* asset, const LoadLocker& locker)
{
    if (qobject_cast<const AssetDatabase*>(asset->parent()) && !AssetDatabaseService::fromAsset(asset))
        return;
    serviceFor(asset)->loadLockerCache()->addLocker(locker);
}

// A child found by a discovery that joins no database. Made on a pool
// thread, it does not own the objects of its fields yet (an insertion makes
// them its children): it takes them before it goes.
void discardUninsertedChild(Asset* child)
{
    if (child->thread() == QThread::currentThread()) {
        child->adoptFieldObjects();
        delete child;
    } else {
        child->deleteLater();
    }
}

const QString& uncategorizedKind()
{
    static const QString kind = QStringLiteral("uncategorized");
    return kind;
}

} // namespace

// --- private state --------------------------------------------------------

Asset::Impl_::Impl_(Asset* owner)
    : QObject(owner)
    , asset(owner)
    , anchor(std::make_shared<LoadLockAnchor>(owner))
{
}

Asset::Impl_::~Impl_() = default;

template <class Done>
void Asset::Impl_::waitUntil(std::unique_lock<std::mutex>& lock, Done done)
{
    if (!onMainThread()) {
        changed.wait(lock, done);
        return;
    }
    while (!done()) {
        lock.unlock();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        lock.lock();
        if (!done())
            changed.wait_for(lock, std::chrono::milliseconds(1));
    }
}

class Asset::Impl_::TaskScope {
public:
    explicit TaskScope(Impl_* impl)
        : m_impl(impl)
    {
    }
    ~TaskScope()
    {
        // Notified under the mutex: a destructor waiting for this may free the
        // condition as soon as it can lock.
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        --m_impl->tasksRunning;
        m_impl->changed.notify_all();
    }
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;

private:
    Impl_* m_impl;
};

void Asset::Impl_::loadOnce(bool claimed)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!claimed) {
        waitUntil(lock, [this] { return !loading; });
        if (loaded)
            return;
        loading = true;
    }
    // No unload is scheduled while `loading` is set: this wait ends.
    waitUntil(lock, [this] { return unloadsFinished == unloadsScheduled; });
    lock.unlock();
    try {
        asset->load();
    } catch (...) {
        lock.lock();
        loading = false;
        changed.notify_all();
        throw;
    }
    lock.lock();
    loading = false;
    loaded = true;
    changed.notify_all();
}

LoadLocker Asset::Impl_::lockIfLoaded()
{
    // Made under the mutex: the unload decision re-reads the count under it.
    std::unique_lock<std::mutex> lock(mutex);
    if (!loaded)
        return LoadLocker();
    return LoadLocker(asset);
}

// --- construction ---------------------------------------------------------

Asset::Asset(QObject* parent)
    : SerializableData(true, parent)
    , name(this, QStringLiteral("name"), SerializableFieldBase::SendEvent)
    , assetExternalFileURL(this, QStringLiteral("assetExternalFileURL"))
    , assetExternalFileBackupURL(this, QStringLiteral("assetExternalFileBackupURL"))
    , assetHash(this, QStringLiteral("assetHash"))
    , childrenDiscovered(this, QStringLiteral("childrenDiscovered"))
    // Lists and information items follow the children and the newer version.
    , children(this, QStringLiteral("children"), SerializableFieldBase::SendEvent)
    , parentAsset(this, QStringLiteral("parentAsset"))
    , dependencies(this, QStringLiteral("dependencies"))
    , nextVersion(this, QStringLiteral("nextVersion"), SerializableFieldBase::SendEvent)
    , hasThumbnail(this, QStringLiteral("hasThumbnail"), SerializableFieldBase::SendEvent | SerializableFieldBase::Transient)
    , thumbnailIsComputing(this, QStringLiteral("thumbnailIsComputing"),
                           SerializableFieldBase::SendEvent | SerializableFieldBase::Transient)
    , d(new Impl_(this))
{
}

Asset::~Asset()
{
    // Nothing is left running when the owner stopped the work first.
    stopBackgroundWork();
    // From here on a locker let go on another thread leaves the asset alone
    // (and the background work, which has ended, no longer needs lockers).
    d->anchor->detach();
    // Children found but never inserted (the continuation that inserts them
    // had not run yet) belong to no database: they go with this asset.
    QList<Asset*> uninserted;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        uninserted.swap(d->discoveredChildren);
    }
    for (Asset* child : uninserted)
        discardUninsertedChild(child);
    // An own reference made on another thread and never adopted has no
    // parent to take it along.
    if (AssetReference* reference = assetHash.value(); reference && !reference->parent())
        delete reference;
    if (d->thread() == QThread::currentThread())
        delete d;
    else
        d->deleteLater();
}

void Asset::stopBackgroundWork()
{
    // The wait turns the event loop on the main thread; a discovery
    // continuation that comes due meanwhile must leave this asset alone.
    std::unique_lock<std::mutex> lock(d->mutex);
    d->destroying = true;
    d->waitUntil(lock, [this] { return d->tasksRunning == 0 && d->unloadsFinished == d->unloadsScheduled; });
}

bool Asset::event(QEvent* event)
{
    // QObject's handler deletes the asset, most derived part first.
    if (event->type() == QEvent::DeferredDelete)
        stopBackgroundWork();
    return SerializableData::event(event);
}

// --- virtual defaults -----------------------------------------------------

const QString& Asset::assetKind() const
{
    return uncategorizedKind();
}

bool Asset::isExternalFileAvailable() const
{
    return Tev::CrucBase::FileUtils::isExistingFileUrl(resolveExternalFileUrl());
}

QUrl Asset::externalFileUrl() const
{
    return assetExternalFileURL.value();
}

const AssetReference* Asset::metaDataSource() const
{
    return nullptr;
}

bool Asset::isMadeAgainFromItsFile() const
{
    return false;
}

void Asset::updateDependencies() {}

QByteArray Asset::generateId() const
{
    const QUrl& url = assetExternalFileURL.value();
    if (Tev::CrucBase::FileUtils::isExistingFileUrl(url))
        return Tev::CrucBase::FileUtils::hashFile(url.toLocalFile());
    const AssetReference* reference = ownReference();
    return reference ? reference->id() : QByteArray();
}

void Asset::load() {}

void Asset::unload() {}

QStringList Asset::debugDetails() const
{
    return {};
}

QStringList Asset::debugInfo() const
{
    if (d->loading)
        return {QStringLiteral("loading")};
    if (d->loaded)
        return {QStringLiteral("loaded")};
    return {QStringLiteral("unloaded")};
}

QList<Asset*> Asset::discoverChildren()
{
    return {};
}

void Asset::onChildrenDiscovered() {}

void Asset::adoptPreviousVersion() {}

// --- identity -------------------------------------------------------------

void Asset::initialize(const QUrl& url, const QByteArray& id)
{
    assetExternalFileURL = url;
    const QByteArray ownId = id.isEmpty() ? QUuid::createUuid().toByteArray() : id;
    setReference(ownId, AssetReference::Scope::Temporary);
}

void Asset::setReference(const QByteArray& id, AssetReference::Scope scope)
{
    // The own reference is the asset's child: it goes with the asset, and
    // whoever it is handed to (a QML engine among them) never takes it over.
    // Made on another thread, it joins the asset's thread without parent and
    // the asset takes it when its field objects are adopted (at insertion).
    AssetReference* previous = assetHash.value();
    const bool here = thread() == QThread::currentThread();
    auto* reference = new AssetReference(id, description(), scope, here ? this : nullptr);
    if (!here)
        reference->moveToThread(thread());
    assetHash = reference;
    if (previous && (!previous->parent() || previous->parent() == this))
        delete previous;
}

bool Asset::isTemporary() const
{
    const AssetReference* reference = ownReference();
    return reference && reference->scope() == AssetReference::Scope::Temporary;
}

QUrl Asset::resolveExternalFileUrl() const
{
    const QUrl& backup = assetExternalFileBackupURL.value();
    if (!backup.isEmpty() && Tev::CrucBase::FileUtils::isExistingFileUrl(backup))
        return backup;
    return assetExternalFileURL.value();
}

void Asset::updateExternalFileUrl(const QUrl& url)
{
    if (url != assetExternalFileURL.value()
        && !Tev::CrucBase::FileUtils::isExistingFileUrl(assetExternalFileURL.value()))
        assetExternalFileURL = url;
}

void Asset::onFieldChanged(const Tev::Data::FieldEvent& event)
{
    if (event.transient)
        return;
    if (AssetDatabaseService* service = AssetDatabaseService::fromAsset(this))
        service->requestSave(this);
}

// --- loading --------------------------------------------------------------

LoadLocker Asset::lockLoaded()
{
    // A running asynchronous load has set `loading`: loadOnce waits for it.
    for (;;) {
        d->loadOnce(false);
        if (isTemporary()) {
            std::unique_lock<std::mutex> lock(d->mutex);
            if (d->loaded)
                return LoadLocker();
            continue;
        }
        LoadLocker locker = d->lockIfLoaded();
        // Unloaded again between the load and the lock: load once more.
        if (!locker.asset())
            continue;
        cacheLocker(this, locker);
        return locker;
    }
}

QFuture<LoadLocker> Asset::loadAndLockAsync()
{
    LoadLocker locker;
    {
        std::unique_lock<std::mutex> lock(d->mutex);
        if (d->loaded) {
            locker = LoadLocker(this);
        } else if (d->pendingLoad) {
            return *d->pendingLoad;
        } else {
            // Claimed at once, so that no other lock starts a second load
            // before the task runs.
            const bool claimed = !d->loading;
            if (claimed)
                d->loading = true;
            Impl_* impl = d;
            ++d->tasksRunning;
            const QFuture<LoadLocker> task = QtConcurrent::run(loadPool(), [impl, claimed]() -> LoadLocker {
                const Impl_::TaskScope running(impl);
                try {
                    impl->loadOnce(claimed);
                    for (;;) {
                        LoadLocker loaded = impl->lockIfLoaded();
                        if (!loaded.asset()) {
                            impl->loadOnce(false);
                            continue;
                        }
                        cacheLocker(impl->asset, loaded);
                        std::unique_lock<std::mutex> taskLock(impl->mutex);
                        impl->pendingLoad.reset();
                        return loaded;
                    }
                } catch (...) {
                    // The next lock loads again.
                    std::unique_lock<std::mutex> taskLock(impl->mutex);
                    impl->pendingLoad.reset();
                    throw;
                }
            });
            d->pendingLoad = std::make_unique<QFuture<LoadLocker>>(task);
            return task;
        }
    }
    // Handed over outside the asset's mutex: the cache may release other assets.
    cacheLocker(this, locker);
    return Tev::Async::completedFuture(locker);
}

std::shared_ptr<LoadLockAnchor> Asset::loadLockAnchor() const
{
    return d->anchor;
}

int Asset::acquireLoadLock()
{
    return d->loadLockCount.fetch_add(1);
}

void Asset::releaseLoadLock()
{
    if (d->loadLockCount.fetch_sub(1) != 1)
        return;
    std::unique_lock<std::mutex> lock(d->mutex);
    // A locker made since the count reached zero keeps the asset; so does a
    // release that already scheduled the unload.
    if (d->loadLockCount.load() != 0 || !d->loaded)
        return;
    d->loaded = false;
    // A going asset drops its content with its members; so does every asset
    // while the application object is destroyed, when the events it drops
    // let their lockers go and no pool may start work any more.
    if (!d->destroying && !QCoreApplication::closingDown())
        d->scheduleUnload();
}

void Asset::Impl_::scheduleUnload()
{
    // Unloads run one after the other without anyone waiting here, so a lock
    // taken meanwhile, on any thread, never blocks on this asset's mutex.
    const quint64 ticket = unloadsScheduled++;
    Impl_* impl = this;
    QtConcurrent::run(loadPool(), [impl, ticket] {
        {
            std::unique_lock<std::mutex> lock(impl->mutex);
            impl->changed.wait(lock, [impl, ticket] { return impl->unloadsFinished == ticket; });
        }
        impl->asset->unload();
        std::lock_guard<std::mutex> lock(impl->mutex);
        ++impl->unloadsFinished;
        impl->changed.notify_all();
    });
}

int Asset::loadLockCount() const
{
    return d->loadLockCount.load();
}

bool Asset::isLoaded() const
{
    return d->loaded;
}

bool Asset::isLoading() const
{
    return d->loading;
}

bool Asset::isDiscoveringChildren() const
{
    return d->discoveringChildren;
}

bool Asset::isAvailable() const
{
    return d->available;
}

void Asset::setAvailable(bool available)
{
    d->available = available;
}

// --- children discovery ---------------------------------------------------

namespace {

// Counts one discovery task of an asset for as long as the task exists. The
// service drops the queued work of its pool as it closes: a dropped task goes
// without having run, and releases its count all the same, so that nobody
// waits for it, and the asset may be discovered again. Its future finishes
// as the ticket goes (canceled when the task never ran), so that the
// continuation waiting for it never outlives a dropped task.
class DiscoveryTicket {
public:
    explicit DiscoveryTicket(Asset::Impl_* impl)
        : m_impl(impl)
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        ++m_impl->tasksRunning;
        m_done.reportStarted();
    }
    ~DiscoveryTicket()
    {
        // Notified under the mutex: a destructor waiting for this may free the
        // condition as soon as it can lock.
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        if (!m_started)
            m_impl->discoveringChildren = false;
        --m_impl->tasksRunning;
        m_impl->changed.notify_all();
        if (!m_started)
            m_done.reportCanceled();
        m_done.reportFinished();
    }
    DiscoveryTicket(const DiscoveryTicket&) = delete;
    DiscoveryTicket& operator=(const DiscoveryTicket&) = delete;

    void start() { m_started = true; }
    QFuture<void> future() { return m_done.future(); }

private:
    Asset::Impl_* m_impl;
    bool m_started = false;
    QFutureInterface<void> m_done;
};

} // namespace

void Asset::Impl_::startDiscovery()
{
    AssetDatabaseService* service = AssetDatabaseService::forAsset(asset);
    Impl_* impl = this;
    // Held by the task alone: it goes when the pool is done with the task.
    auto ticket = std::make_shared<DiscoveryTicket>(impl);
    const QFuture<void> task = ticket->future();
    QtConcurrent::run(service->threadPool(), [impl, ticket = std::move(ticket)] {
        ticket->start();
        QList<Asset*> found = impl->asset->discoverChildren();
        std::lock_guard<std::mutex> lock(impl->mutex);
        impl->discoveredChildren = found;
    });
    const QPointer<Asset> guarded(asset);
    Tev::Async::Private::chainOnMainThread(task, [guarded] {
        if (!guarded || guarded->d->destroying)
            return;
        guarded->d->insertDiscoveredChildrenIntoDataObject();
        AssetDatabaseService* owner = AssetDatabaseService::fromAsset(guarded);
        if (!owner)
            return;
        for (AssetReference* reference : guarded->children) {
            Asset* child = owner->getAsset(reference);
            if (!child)
                continue;
            std::unique_lock<std::mutex> lock(child->d->mutex);
            if (child->childrenDiscovered.value() || child->d->discoveringChildren)
                continue;
            child->d->discoveringChildren = true;
            lock.unlock();
            child->d->startDiscovery();
        }
    });
}

bool Asset::discoverChildrenAsync()
{
    {
        std::unique_lock<std::mutex> lock(d->mutex);
        if (childrenDiscovered.value())
            return false;
        if (d->discoveringChildren)
            return true;
        d->discoveringChildren = true;
    }
    d->startDiscovery();
    return true;
}

void Asset::discoverChildrenRecursively()
{
    if (childrenDiscovered.value())
        return;
    d->discoveredChildren = discoverChildren();
    d->insertDiscoveredChildrenIntoDataObject();
    AssetDatabaseService* service = serviceFor(this);
    const std::vector<AssetReference*> references = children.values();
    for (AssetReference* reference : references) {
        if (Asset* child = service->getAsset(reference))
            child->discoverChildrenRecursively();
    }
}

void Asset::Impl_::insertDiscoveredChildrenIntoDataObject()
{
    AssetDatabaseService* service = serviceFor(asset);
    QList<Asset*> found;
    {
        std::unique_lock<std::mutex> lock(mutex);
        found.swap(discoveredChildren);
    }
    QList<Asset*> inserted;
    for (Asset* child : found) {
        try {
            service->insertChildAsset(asset, child);
            inserted << child;
        } catch (const std::exception&) {
            // Logged where it was thrown; the child joins no database.
            discardUninsertedChild(child);
        }
    }
    asset->onChildrenDiscovered();
    {
        // The children's records are made from what their parent reads (a
        // graph's presets from its archive): held loaded through them all, it
        // is read once, where each record loaded it again once the one before
        // had let it go (an archive of thousands of presets, its description
        // of 64 MiB parsed twice a preset on the main thread).
        const LoadLocker loaded = inserted.isEmpty() ? LoadLocker() : asset->lockLoaded();
        for (Asset* child : inserted)
            service->getMetaData(child->ownReference());
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        discoveringChildren = false;
        const Tev::Data::ScopedOptionInhibitor writable(asset, Tev::Data::ScopedOptionInhibitor::ReadOnly);
        asset->childrenDiscovered = true;
    }
    emit asset->onChildrenDiscoveredChanged();
}

// --- texts ----------------------------------------------------------------

QString Asset::thumbnailFilePath() const
{
    const AssetReference* reference = ownReference();
    if (!reference)
        return QString();
    const QString fileName = Tev::CrucBase::FileUtils::hashToString(Tev::CrucBase::FileUtils::hashBytes(reference->id()))
                             + QStringLiteral(".png");
    return QDir(ThumbnailCacheController::instance().cacheFolderPath()).filePath(fileName);
}

QUrl Asset::thumbnailUrl() const
{
    return QUrl::fromLocalFile(thumbnailFilePath());
}

QString Asset::description() const
{
    const QString& typeName = assetTypeName();
    QStringList parts{typeName.mid(typeName.lastIndexOf(QLatin1Char(':')) + 1)};
    if (!name.value().isEmpty())
        parts << QStringLiteral("name=\"%1\"").arg(name.value());
    if (!assetExternalFileURL.value().isEmpty())
        parts << QStringLiteral("file=\"%1\"").arg(assetExternalFileURL.value().toString());
    parts << debugDetails();
    return parts.join(QLatin1Char(';'));
}

QString Asset::debugString() const
{
    QStringList parts = debugInfo();
    parts.insert(0, description());
    const AssetReference* reference = ownReference();
    parts.insert(1, QStringLiteral("id=%1").arg(reference ? reference->idDebugString()
                                                          : QStringLiteral("<null asset ref>")));
    return parts.join(QLatin1Char(';'));
}

bool Asset::operator==(const Asset& other) const
{
    return AssetReference::equals(ownReference(), other.ownReference());
}

} // namespace Tev::Assets

/*
 * Turns a render request for a graph asset into an engine job in two stages. requestEvaluation
 * collects the image surfaces among the tweaks and starts moving them to the side the engine
 * reads. Once that transfer finishes, a step queued on the main thread takes an instance from
 * graphInstanceFor and hands it to the engine service. Instances are shared through the cache, so
 * the request's settings are put on them just before computing. A missing asset or instance ends
 * as an empty result map, while a canceled transfer or a step that throws a standard exception
 * cancels the future.
 */
#include "sorbex/evaluation/SorbexEvaluationManager.h"

#include "sorbex/Package.h"
#include "sorbex/Service.h"
#include "sorbex/SorbexLogger.h"
#include "sorbex/assets/GraphAsset.h"
#include "sorbex/assets/SorbexArchiveAsset.h"

#include "simpleassets/ImageAsset.h"
#include "simpleassets/VersionedImage.h"

#include "assets/AssetDatabaseService.h"
#include "core/Exception.h"
#include "core/async/FutureChain.h"
#include "renderablebase/SurfaceFactory.h"
#include "renderablebase/assets/RenderableAsset.h"
#include "renderablebase/descriptions/ParameterDesc.h"
#include "renderablebase/descriptions/RenderableIODesc.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Tev::Sorbex {

namespace {

using Tev::Assets::AssetDatabaseService;
using Tev::Assets::AssetReference;
using RenderableBase::CrucSurfaceSPtr;
using RenderableBase::Results;

const std::string& tag()
{
    static const std::string text("SorbexEvaluationManager");
    return text;
}

SorbexEvaluationManager_*& processManager()
{
    static SorbexEvaluationManager_* manager = nullptr;
    return manager;
}

// Accepts a reference stored under its own pointer type or as a plain QObject pointer. The latter
// goes through a cast, so an unrelated object gives null.
const AssetReference* referenceIn(const QVariant& value)
{
    if (value.canConvert<AssetReference*>())
        return value.value<AssetReference*>();
    if (value.canConvert<QObject*>())
        return qobject_cast<const AssetReference*>(value.value<QObject*>());
    return nullptr;
}

// A tweak may address a parameter or an input, so a uid not found among the parameters is looked
// up among the inputs.
const RenderableBase::ParameterDesc* descriptionOf(const RenderableBase::RenderableIODesc* ioDesc, uint32_t uid)
{
    if (!ioDesc)
        return nullptr;
    if (const RenderableBase::ParameterDesc* parameter = ioDesc->parameterByUid(uid))
        return parameter;
    return ioDesc->inputByUid(uid);
}

// The surfaces of image tweaks that are not yet where the engine reads them.
std::vector<CrucSurfaceSPtr> extractSurfacesFromTweaks(const QHash<uint32_t, QVariant>& tweaks,
                                                       const RenderableBase::RenderableIODesc* ioDesc,
                                                       RenderableBase::EngineType engineType)
{
    static const std::string prefix = "Tev::Sorbex::`anonymous-namespace'::extractSurfacesFromTweaks(): ";
    std::vector<CrucSurfaceSPtr> surfaces;
    for (auto it = tweaks.cbegin(); it != tweaks.cend(); ++it) {
        const RenderableBase::ParameterDesc* desc = descriptionOf(ioDesc, it.key());
        // Without an IO description, as when the asset is not a renderable, no tweak passes this
        // test and the list stays empty.
        if (!desc || desc->type.value() != RenderableBase::ParameterDesc::Image)
            continue;
        const QVariant& value = it.value();
        const AssetReference* reference = referenceIn(value);
        // An image value comes in three forms: a reference, a versioned image that holds one, or a
        // surface itself. A versioned image without a reference has nothing to look up and is
        // passed over.
        if (!reference && value.canConvert<Tev::SimpleAssets::VersionedImage>()) {
            reference = value.value<Tev::SimpleAssets::VersionedImage>().assetReference();
            if (!reference)
                continue;
        } else if (!reference) {
            if (value.canConvert<CrucSurfaceSPtr>())
                if (CrucSurfaceSPtr surface = value.value<CrucSurfaceSPtr>())
                    surfaces.push_back(std::move(surface));
            continue;
        }
        auto* image = qobject_cast<Tev::SimpleAssets::ImageAsset*>(AssetDatabaseService::instance()->getAsset(reference));
        if (!image) {
            sorbexLogger().error(tag()) << prefix << "faild to find asset: "
                                        << Tev::Assets::assetReferenceToStdString(reference);
            continue;
        }
        // The lock lasts until the end of this iteration, so it covers both taking the surface and
        // testing where it is.
        const Tev::Assets::LoadLocker lock = image->lockLoaded();
        CrucSurfaceSPtr surface = image->surface();
        if (!surface) {
            sorbexLogger().error(tag()) << prefix << "faild to load asset: " << image->debugString();
            continue;
        }
        // ENGINE_CPU_BLEND needs the surface on the CPU, the other engines need it on the GPU; one
        // that is already there is left out of the transfer.
        const bool inPlace = engineType == RenderableBase::ENGINE_CPU_BLEND ? surface->isCPU() : surface->isGPU();
        if (!inPlace)
            surfaces.push_back(std::move(surface));
    }
    return surfaces;
}

// Runs `step` on the main thread once `source` finished uncanceled and
// forwards the future it returns; a canceled source cancels the result.
QFuture<Results> chainEvaluationOnMainThread(const QFuture<void>& source, std::function<QFuture<Results>()> step)
{
    auto controller = Tev::Async::createFutureController<Results>(
        QStringLiteral("Tev::Async::Private::chainOnMainThread"));
    QFuture<Results> result = controller->future();
    Tev::Async::Private::watchFuture<void>(
        source,
        [controller, step = std::move(step)] {
            // Posting to the application object brings the step to the main thread whatever thread
            // the callback runs on. Being queued, it starts from the event loop even when the
            // callback is already on that thread.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [controller, step] {
                    QFuture<Results> inner;
                    // A standard exception becomes a canceled result, so it neither leaves through
                    // the event loop nor keeps the caller waiting on an unfinished future.
                    try {
                        inner = step();
                    } catch (const std::exception& error) {
                        Tev::Async::Private::logStepFailure("chainOnMainThread", QString::fromLocal8Bit(error.what()));
                        controller->cancelAndFinish();
                        return;
                    }
                    // The step's early exits return futures that are already completed; those are
                    // forwarded at once, without a watcher.
                    if (inner.isFinished()) {
                        if (inner.isCanceled())
                            controller->cancelAndFinish();
                        else
                            controller->complete(inner);
                        return;
                    }
                    Tev::Async::Private::watchFuture<Results>(
                        inner, [controller, inner] { controller->complete(inner); },
                        [controller] { controller->cancelAndFinish(); });
                },
                Qt::QueuedConnection);
        },
        [controller] { controller->cancelAndFinish(); });
    return result;
}

} // namespace

// The reusable graph instances, least recently used evicted first.
class SorbexEvaluationManager_::InstanceCache {
public:
    // The package is part of the key, so the same graph URL in two packages gets two instances.
    // The key holds the package by its shared pointer, so the address that is hashed cannot pass
    // to another package while the entry exists.
    struct Key {
        PackageSPtr package;
        QUrl url;
        bool operator==(const Key& other) const { return package == other.package && url == other.url; }
    };
    struct KeyHash {
        size_t operator()(const Key& key) const
        {
            // Uses the same two fields as operator==, so equal keys hash alike, and mixes in the
            // URL to spread the graphs of one package.
            const size_t pointer = std::hash<const Package*>()(key.package.get());
            return pointer ^ (size_t(qHash(key.url)) + 0x9e3779b97f4a7c15ull + (pointer << 6) + (pointer >> 2));
        }
    };
    // The stamp is the entry's key in useOrder. The two must change together, or eviction would
    // pick the wrong entry.
    struct Entry {
        int32_t useStamp = 0;
        GraphInstanceSPtr instance;
    };

    // A hit also makes the entry the most recently used, so even a lookup changes both containers
    // and needs the mutex.
    GraphInstanceSPtr find(const Key& key)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = entries.find(key);
        if (found == entries.end())
            return nullptr;
        touch(found->first, found->second);
        return found->second.instance;
    }

    void insert(const Key& key, const GraphInstanceSPtr& instance)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto found = entries.find(key);
        if (found != entries.end()) {
            // Another caller cached one meanwhile: that one stays.
            touch(found->first, found->second);
            return;
        }
        // Makes room before adding. With stamps 0 to 7 in a full cache, finding the entry stamped
        // 0 restamps it 8, so the next insert evicts stamp 1 and takes 9. Eviction drops only the
        // cache's own pointer: a render that still holds the instance keeps it alive.
        if (useOrder.size() >= capacity) {
            auto oldest = useOrder.begin();
            // The entry goes first because its key is read from the order record erased next.
            entries.erase(oldest->second);
            useOrder.erase(oldest);
        }
        const int32_t stamp = nextUseStamp++;
        useOrder.emplace(stamp, key);
        entries.emplace(key, Entry{stamp, instance});
    }

    // Does not count as a use, so asking leaves the eviction order as it was.
    bool contains(const Key& key) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return entries.count(key) != 0;
    }

    size_t size() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return entries.size();
    }

private:
    // Expects the caller to hold the mutex. The old stamp is erased before the new one is added;
    // otherwise useOrder would hold two records for one key and its size would no longer match
    // that of entries.
    void touch(const Key& key, Entry& entry)
    {
        useOrder.erase(entry.useStamp);
        entry.useStamp = nextUseStamp++;
        useOrder.emplace(entry.useStamp, key);
    }

    mutable std::mutex mutex;
    const size_t capacity = CacheCapacity;
    std::map<int32_t, Key> useOrder;
    std::unordered_map<Key, Entry, KeyHash> entries;
    int32_t nextUseStamp = 0;
};

SorbexEvaluationManager_::SorbexEvaluationManager_(QObject* parent)
    : QObject(parent)
    , m_cache(std::make_unique<InstanceCache>())
{
    processManager() = this;
}

SorbexEvaluationManager_::~SorbexEvaluationManager_()
{
    // A manager that a newer one has replaced leaves the pointer alone.
    if (processManager() == this)
        processManager() = nullptr;
}

SorbexEvaluationManager_* SorbexEvaluationManager_::instance()
{
    return processManager();
}

void SorbexEvaluationManager_::initRenderer()
{
    Service::instance().initRenderer();
}

void SorbexEvaluationManager_::shutdown()
{
    Service::instance().shutdown();
}

GraphInstanceSPtr SorbexEvaluationManager_::graphInstanceFor(const SorbexArchiveAsset* archive,
                                                             const QString& urlInPackage)
{
    if (!archive)
        return nullptr;
    PackageSPtr package;
    try {
        package = Package::fromArchiveAsset(*archive);
    } catch (const Tev::Exception::BaseException&) {
        // Logged by the package.
    }
    if (!package)
        return nullptr;
    const InstanceCache::Key key{package, QUrl(urlInPackage)};
    if (GraphInstanceSPtr cached = m_cache->find(key))
        return cached;
    GraphInstanceSPtr created;
    try {
        created = GraphInstanceSPtr(package->createGraphInstance(urlInPackage));
    } catch (const Tev::Exception::BaseException&) {
        // Logged by the package.
    }
    if (!created)
        return nullptr;
    // The mutex is free while an instance is being created, so two callers may each make one for
    // the same key. The cache keeps the first, and the second caller still gets the one it made.
    m_cache->insert(key, created);
    return created;
}

bool SorbexEvaluationManager_::isCached(const PackageSPtr& package, const QString& urlInPackage) const
{
    return m_cache->contains({package, QUrl(urlInPackage)});
}

size_t SorbexEvaluationManager_::cachedCount() const
{
    return m_cache->size();
}

QFuture<Results> SorbexEvaluationManager_::requestEvaluation(
    const AssetReference* assetReference, int32_t log2Res, const QHash<uint32_t, QVariant>& tweaks,
    const RenderableBase::UserWorkflowSPtr& userWorkflow, RenderableBase::EngineType engineType, int32_t priority,
    const std::shared_ptr<Tev::Async::AsyncController>& operationState, bool oneOff)
{
    Q_UNUSED(priority);
    QPointer<QObject> asset = assetReference ? AssetDatabaseService::instance()->getAsset(assetReference) : nullptr;
    auto* renderable = qobject_cast<RenderableBase::RenderableAsset*>(asset.data());
    const std::vector<CrucSurfaceSPtr> surfaces =
        extractSurfacesFromTweaks(tweaks, renderable ? renderable->getIODesc() : nullptr, engineType);
    // The transfer is requested even when the list is empty, so the step has a future to follow in
    // either case.
    const QFuture<void> transfer = engineType != RenderableBase::ENGINE_CPU_BLEND
                                       ? RenderableBase::SurfaceFactory::uploadSurfacesToGPU(surfaces)
                                       : RenderableBase::SurfaceFactory::downloadSurfacesToCPU(surfaces);
    QPointer<SorbexEvaluationManager_> manager(this);
    // Remembers whether an asset existed at the time of the request. The step can then tell one
    // destroyed since, which is logged as information, from one that was not found at all, which
    // is logged as an error.
    const bool assetFound = !asset.isNull();
    return chainEvaluationOnMainThread(
        transfer,
        [manager, asset, assetFound, tweaks, log2Res, userWorkflow, engineType, operationState,
         oneOff]() -> QFuture<Results> {
            // An asset (or the manager) gone between the request and its
            // start leaves nothing to render, as when the library closes at
            // the program's end while a request waits for its uploads.
            if ((assetFound && asset.isNull()) || !manager) {
                sorbexLogger().info(tag()) << "requestEvaluation(): the asset went before its evaluation began.";
                return Tev::Async::completedFuture(Results());
            }
            auto* graph = qobject_cast<GraphAsset*>(asset.data());
            if (!graph) {
                sorbexLogger().error(tag()) << "requestEvaluation(): failed to get graph asset.";
                return Tev::Async::completedFuture(Results());
            }
            GraphInstanceSPtr instance = manager->graphInstanceFor(graph->archiveAsset(), graph->urlInPackage.value());
            if (!instance) {
                sorbexLogger().error(tag())
                    << "requestEvaluation(): failed to create a graph instance for asset reference "
                    << Tev::Assets::assetReferenceToStdString(graph->archiveReference.value());
                return Tev::Async::completedFuture(Results());
            }
            // A cached instance may still carry an earlier request's values, so all three are set
            // each time. Nothing here returns to the event loop, so the step of another request
            // cannot change the same instance before computeGraph is called.
            instance->setTweaksAndInputs(tweaks);
            instance->setResolution(log2Res);
            instance->setWorkflow(userWorkflow);
            return Service::instance().computeGraph(engineType, instance, operationState, oneOff);
        });
}

} // namespace Tev::Sorbex

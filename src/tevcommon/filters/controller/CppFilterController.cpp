/*
 * Keeps creators and filter objects by name and manages the libraries behind some filters.
 * Registration stores a creator and publishes an asset; create() later turns the creator into the
 * single object for that name, falling back to the mute filter. Shutdown runs in the opposite
 * direction: evaluations finish, objects are deleted, then the libraries they depend on are
 * closed. One mutex covers the maps, and it is not recursive, so code running under it must not
 * call a locking method.
 */
#include "filters/controller/CppFilterController.h"

#include "filters/FiltersLogger.h"
#include "filters/base/MockMuteFilter.h"
#include "filters/controller/CppFilterAsset.h"
#include "filters/evaluation/FilterEvaluationManager.h"
#include "filters/normalintegration/NormalIntegrationFilter.h"
#include "filters/patchmatch/PatchMatchFilter.h"
#include "filters/plugins/UnshaderPluginLoader.h"
#include "filters/plugins/UnshaderRequirements.h"

#include "sorbex/filters/FilterManager.h"

#include "assets/AssetDatabaseService.h"
#include "data/objects/ScopedOptionInhibitor.h"
#include "renderablebase/CrucSurfaceService.h"

#include <QHash> // std::hash of QString calls qHash

#include <mutex>
#include <unordered_map>

namespace Tev::CppFilters {

using Tev::Assets::AssetDatabaseService;
using Tev::Filters::CppFilterAsset;
using Tev::Filters::FilterBase;

class CppFilterController::Impl_ {
public:
    // Declared first so that it goes last.
    Tev::Filters::MockMuteFilter muteFilter;
    mutable std::mutex mutex; // guards creators and instances
    std::unordered_map<QString, Creator> creators;
    std::unordered_map<QString, std::unique_ptr<FilterBase>> instances;
    // Made by the first registration that passes the requirement checks;
    // written on the main thread under the mutex.
    std::unique_ptr<Tev::Filters::UnshaderPluginLoader> unshaderLoader;

    // Members are destroyed in reverse order of declaration, so unshaderLoader would go before the
    // maps. Emptying them in the destructor body deletes plug-in filters while the loader still
    // exists.
    ~Impl_()
    {
        // The filters before the creators that may have made them.
        instances.clear();
        creators.clear();
    }

    void shutdownFilterLibraries();
};

namespace {

const char* const filtersTag = "Filters";

} // namespace

// Called by shutdown() with the mutex held and the filter objects already deleted.
void CppFilterController::Impl_::shutdownFilterLibraries()
{
    Tev::Filters::UnshaderPluginLoader* loader = unshaderLoader.get();
    // Nothing needs closing when no loader was made or its library did not load; a loader that
    // failed to load is kept.
    if (!loader || !loader->loaded())
        return;
    if (!loader->isGloballyInitialized) {
        Tev::Filters::filtersLogger().error(filtersTag)
            << "isGloballyInitialized function of Unshader plugin have not been loaded";
        return;
    }
    // A plug-in that stays initialised stays loaded until the process ends.
    if (!loader->isGloballyInitialized())
        return;
    // Deinitialising has to precede freeLibrary(), because the function lives in that library. A
    // missing function is logged and the library is freed all the same.
    if (loader->globalDeinitialize)
        loader->globalDeinitialize();
    else
        Tev::Filters::filtersLogger().error(filtersTag)
            << "globalDeinitialize function of Unshader plugin have not been loaded";
    loader->freeLibrary();
    // With the loader gone, the "Unshader" creator returns null and a later
    // registerBuiltInFilters() builds a new loader.
    unshaderLoader.reset();
}

CppFilterController::CppFilterController()
    : d(std::make_unique<Impl_>())
{
}

// Defined here because unique_ptr needs the complete Impl_ to delete it.
CppFilterController::~CppFilterController() = default;

CppFilterController& CppFilterController::instance()
{
    static CppFilterController controller;
    return controller;
}

void CppFilterController::registerFilter(const QString& name, const Creator& creator)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->creators[name] = creator;
    AssetDatabaseService* service = AssetDatabaseService::instance();
    int status = 4;
    Tev::Assets::AssetReference* reference =
        service->getOrCreateReference(CppFilterAsset::idOf(name), CppFilterAsset::typeName(), &status);
    if (auto* asset = qobject_cast<CppFilterAsset*>(service->getAsset(reference))) {
        // Applies to assets that already existed too, such as one loaded from disk before its
        // filter was registered.
        asset->setAvailable(true);
        // Name and filter are written only on status 0; the starting value 4 keeps this branch off
        // unless the call sets it.
        if (status == 0) {
            asset->name = name;
            // CppFilterAsset constructs the filter field as ReadOnly, hence the inhibitor, which
            // lasts until the end of this block.
            const Tev::Data::ScopedOptionInhibitor inhibitor(asset, Tev::Data::ScopedOptionInhibitor::ReadOnly);
            asset->filter = name;
        }
    }
    // Reached even when no CppFilterAsset came back above.
    Tev::Sorbex::FilterManager::instance().registerFilter(name, reference);
}

// Lookup and construction happen under one lock, so two threads asking for a new name at once
// still get the same object.
FilterBase* CppFilterController::create(const QString& name)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const auto found = d->instances.find(name);
    if (found != d->instances.end())
        return found->second.get();
    const auto creator = d->creators.find(name);
    // An empty creator counts as none here, although isRegistered() reports its name. The mute
    // filter is not stored in instances, so registering a real creator later takes effect on the
    // next call.
    if (creator == d->creators.end() || !creator->second)
        return &d->muteFilter;
    std::unique_ptr<FilterBase> filter(creator->second());
    if (!filter) {
        // No caller can handle a null filter: the name renders as a mute one
        // and its creator is asked again next time.
        Tev::Filters::filtersLogger().error("Filters") << "create(): the creator of " << name << " made no filter";
        return &d->muteFilter;
    }
    // The raw pointer is taken before the move empties the unique_ptr.
    FilterBase* made = filter.get();
    d->instances.emplace(name, std::move(filter));
    return made;
}

bool CppFilterController::isRegistered(const QString& name) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->creators.count(name) != 0;
}

std::vector<QString> CppFilterController::registeredFilterNames() const
{
    // The names come in the unspecified order of the hash map; a caller that needs a stable order
    // must sort them.
    std::lock_guard<std::mutex> lock(d->mutex);
    std::vector<QString> names;
    names.reserve(d->creators.size());
    for (const auto& entry : d->creators)
        names.push_back(entry.first);
    return names;
}

void CppFilterController::registerBuiltInFilters()
{
    registerBuiltInFilters(Tev::Filters::currentUnshaderFacts(), Tev::Filters::UnshaderPluginLoader::libraryFileName());
}

// Each failed check ends only the plug-in part: filters registered before it stay. With unmet
// requirements, for example, normal integration is still available, and so is PatchMatch if its
// library initialised.
void CppFilterController::registerBuiltInFilters(const Tev::Filters::UnshaderRequirementFacts& facts,
                                                 const QString& pluginFile)
{
    using Tev::Filters::UnshaderPluginLoader;
    Tev::Logger& log = Tev::Filters::filtersLogger();
    registerFilter(Tev::Filters::NormalIntegrationFilter::filterName(),
                   [] { return new Tev::Filters::NormalIntegrationFilter(); });
    using Tev::Filters::PatchMatchFilter;
    // Both PatchMatch names depend on the library, so neither is registered when it fails to
    // initialise. One class serves both, told apart by the constructor flag.
    if (PatchMatchFilter::initializePatchMatchLibrary()) {
        registerFilter(PatchMatchFilter::materialFilterName(), [] { return new PatchMatchFilter(true); });
        registerFilter(PatchMatchFilter::imageFilterName(), [] { return new PatchMatchFilter(false); });
    }

    const Tev::Filters::UnshaderRequirementCheck check = Tev::Filters::checkUnshaderRequirements(facts);
    if (!check.met) {
        log.error(filtersTag) << check.message;
        return;
    }
    UnshaderPluginLoader* loader = nullptr;
    {
        // The lock ends with this block because registerFilter() below takes the same mutex. An
        // existing loader is reused, in which case pluginFile has no effect.
        std::lock_guard<std::mutex> lock(d->mutex);
        if (!d->unshaderLoader)
            d->unshaderLoader = std::make_unique<UnshaderPluginLoader>(pluginFile);
        loader = d->unshaderLoader.get();
    }
    if (!loader->loaded()) {
        log.error(filtersTag) << "Unshader plugin loading failed. Unshader will not be available.";
        return;
    }
    // The logger is handed over before initialisation so that the plug-in already has it then.
    // Lacking this function is only logged, whereas lacking globalInitialize leaves initialized
    // false and ends the registration.
    if (loader->globalSetLogger)
        loader->globalSetLogger(&log);
    else
        log.error(filtersTag) << "globalSetLogger function of Unshader plugin have not been loaded";
    bool initialized = false;
    if (loader->globalInitialize)
        initialized = loader->globalInitialize(Tev::RenderableBase::CrucSurfaceService::instance());
    else
        log.error(filtersTag) << "globalInitialize function of Unshader plugin have not been loaded";
    if (!initialized) {
        log.error(filtersTag) << "Unshader initialization failed. Unshader will not be available.";
        return;
    }
    // The plug-in has said what it runs on.
    log.info(filtersTag) << "Unshader initialized";
    // Runs under the mutex, from whichever thread first needs the filter.
    registerFilter(QStringLiteral("Unshader"), [this]() -> FilterBase* {
        // The loader is looked up on each call, not captured, because shutdown() resets it while
        // the creator stays registered. No lock is taken, as create() already holds the mutex;
        // locking again would deadlock. Returning null makes create() answer with the mute filter.
        UnshaderPluginLoader* current = d->unshaderLoader.get();
        if (!current || !current->create) {
            Tev::Filters::filtersLogger().error(filtersTag) << "create function of Unshader plugin have not been loaded";
            return nullptr;
        }
        return current->create(1, 1);
    });
}

void CppFilterController::shutdown()
{
    // An evaluation still running uses its filter object; the filters go only
    // once the manager is idle.
    Tev::Filters::FilterEvaluationManager::instance().waitUntilIdle();
    // Locked only after the wait, since a thread calling create() in the meantime would otherwise
    // block on the mutex.
    std::lock_guard<std::mutex> lock(d->mutex);
    // The plug-in's filter objects before the library their code lives in.
    d->instances.clear();
    // This controller's PatchMatch objects were deleted just above, so none of them outlives the
    // library's termination.
    if (Tev::Filters::PatchMatchFilter::isPatchMatchLibraryInitialized())
        Tev::Filters::PatchMatchFilter::terminatePatchMatchLibrary();
    d->shutdownFilterLibraries();
}

// Counts filters actually made: three registered names with one used give 1. The mute filter is
// not included.
std::size_t CppFilterController::instanceCount() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->instances.size();
}

} // namespace Tev::CppFilters

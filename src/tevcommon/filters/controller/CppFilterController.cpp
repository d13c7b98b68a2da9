#include "filters/controller/CppFilterController.h"

#include "filters/FiltersLogger.h"
#include "filters/base/MockMuteFilter.h"
#include "filters/controller/CppFilterAsset.h"
#include "filters/evaluation/FilterEvaluationManager.h"
#include "filters/normalintegration/NormalIntegrationFilter.h"
#include "filters/patchmatch/PatchMatchFilter.h"

#include "sorbex/filters/FilterManager.h"

#include "assets/AssetDatabaseService.h"
#include "data/objects/ScopedOptionInhibitor.h"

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

    ~Impl_()
    {
        // The filters before the creators that may have made them.
        instances.clear();
        creators.clear();
    }
};

CppFilterController::CppFilterController()
    : d(std::make_unique<Impl_>())
{
}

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
        asset->setAvailable(true);
        if (status == 0) {
            asset->name = name;
            const Tev::Data::ScopedOptionInhibitor inhibitor(asset, Tev::Data::ScopedOptionInhibitor::ReadOnly);
            asset->filter = name;
        }
    }
    Tev::Sorbex::FilterManager::instance().registerFilter(name, reference);
}

FilterBase* CppFilterController::create(const QString& name)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const auto found = d->instances.find(name);
    if (found != d->instances.end())
        return found->second.get();
    const auto creator = d->creators.find(name);
    if (creator == d->creators.end() || !creator->second)
        return &d->muteFilter;
    std::unique_ptr<FilterBase> filter(creator->second());
    if (!filter) {
        // No caller can handle a null filter: the name renders as a mute one
        // and its creator is asked again next time.
        Tev::Filters::filtersLogger().error("Filters") << "create(): the creator of " << name << " made no filter";
        return &d->muteFilter;
    }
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
    std::lock_guard<std::mutex> lock(d->mutex);
    std::vector<QString> names;
    names.reserve(d->creators.size());
    for (const auto& entry : d->creators)
        names.push_back(entry.first);
    return names;
}

void CppFilterController::registerBuiltInFilters()
{
    registerFilter(Tev::Filters::NormalIntegrationFilter::filterName(),
                   [] { return new Tev::Filters::NormalIntegrationFilter(); });
    using Tev::Filters::PatchMatchFilter;
    if (PatchMatchFilter::initializePatchMatchLibrary()) {
        registerFilter(PatchMatchFilter::materialFilterName(), [] { return new PatchMatchFilter(true); });
        registerFilter(PatchMatchFilter::imageFilterName(), [] { return new PatchMatchFilter(false); });
    }
}

void CppFilterController::shutdown()
{
    // An evaluation still running uses its filter object; the filters go only
    // once the manager is idle.
    Tev::Filters::FilterEvaluationManager::instance().waitUntilIdle();
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->instances.clear();
    }
    if (Tev::Filters::PatchMatchFilter::isPatchMatchLibraryInitialized())
        Tev::Filters::PatchMatchFilter::terminatePatchMatchLibrary();
}

std::size_t CppFilterController::instanceCount() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->instances.size();
}

} // namespace Tev::CppFilters

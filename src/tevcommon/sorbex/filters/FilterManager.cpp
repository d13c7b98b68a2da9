/*
 * Keeps, under each filter name, the ids of the assets registered for it, and maintains the filter
 * descriptions and their category collections in the asset database. registerFilter follows an
 * asset to its newest version, lists that one and makes sure the name has a description.
 * getOrCreateFilterDesc files the description under the category that readBuiltinCategories stored
 * for the name. The categories therefore have to be read first; a description made earlier is
 * filed only when it is next asked for through getOrCreateFilterDesc.
 */
#include "sorbex/filters/FilterManager.h"

#include "assets/Asset.h"
#include "assets/AssetDatabaseService.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"
#include "renderablebase/RenderableBaseLogger.h"
#include "renderablebase/assets/FilterDescAsset.h"

#include <QFile>
#include <QSet>

#include <nlohmann/json.hpp>

#include <set>
#include <string>

namespace Tev::Sorbex {

namespace {

using Tev::Assets::Asset;
using Tev::Assets::AssetDatabaseService;
using Tev::Assets::AssetReference;
using Tev::Assets::CollectionAsset;

const std::string& tag()
{
    static const std::string text("FilterManager");
    return text;
}

const QByteArray& builtinFiltersCollectionId()
{
    static const QByteArray id = QStringLiteral("collection://crucivelFilters").toUtf8();
    return id;
}

// The id uses the lower-case name, so "Blur" and "blur" share one description, while the asset
// lists and the categories are keyed by the name as written.
QByteArray filterDescId(const QString& filterName)
{
    return (QStringLiteral("filterDesc://") + filterName.toLower()).toUtf8();
}

AssetDatabaseService& database()
{
    return *AssetDatabaseService::instance();
}

} // namespace

FilterManager::FilterManager() = default;
FilterManager::~FilterManager() = default;

FilterManager& FilterManager::instance()
{
    static FilterManager manager;
    return manager;
}

void FilterManager::registerFilter(const QString& filterName, const AssetReference* reference)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    registerFilterLocked(filterName, reference);
}

// Expects the caller to hold m_mutex.
void FilterManager::registerFilterLocked(const QString& filterName, const AssetReference* reference)
{
    QList<QByteArray>& listed = m_filterAssets[filterName];
    Asset* asset = reference ? database().getAsset(reference) : nullptr;
    if (!asset || !asset->ownReference())
        return;
    // Version chains read from a document may loop: each asset is passed once.
    QSet<const Asset*> visited{asset};
    // Moves to the newest version the database can supply and unlists the older ones on the way.
    // With A followed by B and then C, registering A removes the ids of A and B and lists C. If C
    // cannot be found, the walk ends at B and lists that.
    while (asset->nextVersion.value()) {
        Asset* newer = database().getAsset(asset->nextVersion.value());
        if (!newer || visited.contains(newer) || !newer->ownReference())
            break;
        listed.removeAll(asset->ownReference()->id());
        visited.insert(newer);
        asset = newer;
    }
    const QByteArray id = asset->ownReference()->id();
    // Registering an old version again ends here, since the walk leads to the same newest id.
    if (listed.contains(id))
        return;
    listed.append(id);
    getOrCreateFilterDesc(filterName);
}

FilterManager::References FilterManager::filters(const QString& filterName) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    References references;
    // Ids are resolved at each call, and one that no longer gives an asset is skipped, so the
    // result may be shorter than the stored list.
    for (const QByteArray& id : m_filterAssets.value(filterName))
        if (const Asset* asset = database().getAssetById(id); asset && asset->ownReference())
            references.append(asset->ownReference());
    return references;
}

Tev::RenderableBase::FilterDescAsset* FilterManager::getOrCreateFilterDesc(const QString& filterName)
{
    const QByteArray id = filterDescId(filterName);
    auto* desc = qobject_cast<Tev::RenderableBase::FilterDescAsset*>(database().getAssetById(id));
    if (!desc) {
        const AssetReference* reference =
            database().getOrCreateReference(id, Tev::RenderableBase::FilterDescAsset::typeName());
        desc = qobject_cast<Tev::RenderableBase::FilterDescAsset*>(database().getAsset(reference));
        if (!desc)
            return nullptr;
        // Set only on a description made here; one that already exists keeps its name, even if
        // this call spells it with other capitals.
        desc->name = filterName;
    }
    const auto category = m_builtinCategories.constFind(filterName);
    // A name without a stored category still gets its description, just not filed under any
    // collection here.
    if (category != m_builtinCategories.cend()) {
        CollectionAsset* filters = builtinFiltersCollection();
        CollectionAsset* sub = Tev::Assets::CollectionControl::getOrCreateSubCollection(filters, category.value());
        // This runs at each request for the description, so the test keeps it from being added
        // again.
        if (sub && !Tev::Assets::CollectionControl::containsAsset(sub, desc->ownReference()))
            Tev::Assets::CollectionControl::addAsset(sub, desc->ownReference());
        // A library filed by an earlier categories file keeps the filter
        // under its former category too: it is listed under its own only.
        for (std::size_t i = 0; sub && filters && i < filters->collectionAssetAssets.size(); ++i) {
            auto* other = qobject_cast<CollectionAsset*>(database().getAsset(filters->collectionAssetAssets[i]));
            if (other && other != sub && Tev::Assets::CollectionControl::containsAsset(other, desc->ownReference()))
                Tev::Assets::CollectionControl::removeAsset(other, desc->ownReference());
        }
    }
    return desc;
}

const AssetReference* FilterManager::getFilterDescReference(const QString& filterName)
{
    const Asset* desc = getOrCreateFilterDesc(filterName);
    return desc ? desc->ownReference() : nullptr;
}

CollectionAsset* FilterManager::builtinFiltersCollection() const
{
    const AssetReference* reference =
        database().getOrCreateReference(builtinFiltersCollectionId(), CollectionAsset::typeName());
    return qobject_cast<CollectionAsset*>(database().getAsset(reference));
}

const AssetReference* FilterManager::builtinFiltersCollectionReference() const
{
    const Asset* collection = builtinFiltersCollection();
    return collection ? collection->ownReference() : nullptr;
}

void FilterManager::readBuiltinCategories(const QUrl& url)
{
    // A URL that is not a local file gives an empty path, and opening it then ends in the warning
    // below.
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        Tev::RenderableBase::renderableBaseLogger().warning(tag()) << "Cannot open the builtin categories file: " << file.fileName();
        return;
    }
    const QByteArray text = file.readAll();
    file.close();
    try {
        const nlohmann::json document = nlohmann::json::parse(text.constData(), text.constData() + text.size());
        // Catches null, {} and []; a file with no text at all fails in the parser instead and is
        // reported as a parse error.
        if (document.is_null() || ((document.is_object() || document.is_array()) && document.empty())) {
            Tev::RenderableBase::renderableBaseLogger().warning(tag()) << "The builtin categories file is empty.";
            return;
        }
        std::set<std::string> categories;
        for (const auto& [key, value] : document.items()) {
            // items() also walks arrays and single values, so a document such as ["Blur"] is
            // refused at its first element, before anything is stored.
            if (!document.is_object())
                throw std::runtime_error("not an object");
            // A value that is not a string throws and ends the reading: the pairs before it stay
            // stored, but the collections below are not created.
            const std::string category = value.get<std::string>();
            categories.insert(category);
            const QString name = QString::fromStdString(key);
            // The first category read for a name stays, so reading a second file adds new names
            // without moving known ones.
            if (!m_builtinCategories.contains(name))
                m_builtinCategories.insert(name, QString::fromStdString(category));
        }
        // Makes the collections up front, so a category exists even before any of its filters has
        // a description. The set yields each category once, in sorted order.
        for (const std::string& category : categories)
            Tev::Assets::CollectionControl::getOrCreateSubCollection(builtinFiltersCollection(),
                                                                    QString::fromStdString(category));
        Tev::RenderableBase::renderableBaseLogger().info(tag()) << "Found " << categories.size() << " builtin filter categories in "
                                           << url.toString();
    } catch (const nlohmann::json::parse_error& error) {
        Tev::RenderableBase::renderableBaseLogger().warning(tag()) << "Cannot parse the builtin categories file: " << error.what();
    } catch (const std::exception&) {
        Tev::RenderableBase::renderableBaseLogger().warning(tag()) << "Cannot parse the builtin categories file: (unknown error)";
    }
}

} // namespace Tev::Sorbex

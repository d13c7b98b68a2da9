/*
 * Reads a cooked archive into a package, shares that package under a mutex and makes one child
 * asset for each graph it can describe. load() works on a local pointer and publishes it as its
 * last step, so readers see either the earlier package or the finished one. Problems end in the
 * log or in a message queued for the user, and a failed read leaves the package null, which
 * discoverChildren() answers with an empty list. After a re-import, adoptPreviousVersion() pairs
 * the new children with the old ones and carries their metadata over; it needs the new children to
 * be listed already.
 */
#include "sorbex/assets/SorbexArchiveAsset.h"

#include "assets/MetaData.h"

#include "sorbex/Package.h"
#include "sorbex/SorbexLogger.h"
#include "sorbex/assets/GraphAsset.h"
#include "sorbex/assets/SorbexFilterAsset.h"
#include "sorbex/assets/SorbexMaterialAsset.h"
#include "sorbex/evaluation/RefusalWords.h"
#include "sorbex/evaluation/RenderRefusals.h"

#include "simpleassets/RenderablePresetAsset.h"

#include "assets/AssetDatabaseService.h"
#include "core/Exception.h"

#include "nimbra/description/PackageDesc.h"

namespace Tev::Sorbex {

namespace {

using Tev::Assets::Asset;
using Tev::Assets::AssetDatabaseService;
using Tev::Assets::AssetReference;
using Tev::SimpleAssets::RenderablePresetAsset;

const std::string& tag()
{
    static const std::string text("SorbexArchiveAsset");
    return text;
}

std::vector<Asset*> childAssets(const Asset& asset)
{
    std::vector<Asset*> result;
    AssetDatabaseService* service = AssetDatabaseService::forAsset(&asset);
    // References that lead to no asset are skipped, so the result can be shorter than the child
    // list.
    for (AssetReference* reference : asset.children.values())
        if (Asset* child = service->getAsset(reference))
            result.push_back(child);
    return result;
}

// The old child that the new one continues, or null.
Asset* matchingChild(const Asset& newChild, const std::vector<Asset*>& oldChildren, bool singleChildren)
{
    // Graphs pair by their URL in the package. When both versions have exactly one child, the URL
    // is ignored, so an only graph renamed from "wood" to "oak" still counts as the same one.
    if (const auto* graph = qobject_cast<const GraphAsset*>(&newChild)) {
        for (Asset* old : oldChildren) {
            const auto* oldGraph = qobject_cast<const GraphAsset*>(old);
            if (oldGraph && (singleChildren || oldGraph->urlInPackage.value() == graph->urlInPackage.value()))
                return old;
        }
    } else if (const auto* preset = qobject_cast<const RenderablePresetAsset*>(&newChild)) {
        // Presets pair by name alone; singleChildren has no effect on them.
        for (Asset* old : oldChildren) {
            const auto* oldPreset = qobject_cast<const RenderablePresetAsset*>(old);
            if (oldPreset && oldPreset->presetName.value() == preset->presetName.value())
                return old;
        }
    }
    return nullptr;
}

} // namespace

const QString& SorbexArchiveAsset::typeName()
{
    static const QString name = QStringLiteral("Tev::Sorbex::SorbexArchiveAsset");
    return name;
}

SorbexArchiveAsset::SorbexArchiveAsset(QObject* parent)
    : Asset(parent)
{
}

SorbexArchiveAsset::~SorbexArchiveAsset() = default;

const QString& SorbexArchiveAsset::assetTypeName() const
{
    return typeName();
}

bool SorbexArchiveAsset::fillDefaultMetaData(Tev::Assets::MetaData&)
{
    return false;
}

void SorbexArchiveAsset::load()
{
    // Filled without holding the mutex, so package() does not have to wait while the file is read.
    PackageSPtr package;
    try {
        package = Package::fromArchiveAsset(*this);
        // A description the screening refused leaves the archive without a
        // material, as a refused archive is: said in the window the same way.
        const Nimbra::PackageDesc* desc = package ? package->desc() : nullptr;
        // This is no failure of the load: the package is kept and published below, and only the
        // message is added.
        if (desc && !desc->descriptionError.empty()) {
            const QUrl url = resolveExternalFileUrl();
            const QString reason =
                QString::fromStdString(std::string(desc->descriptionError.begin(), desc->descriptionError.end()));
            RenderRefusals::tellLater(url.toString() + QLatin1Char('\n') + reason,
                                      RefusalWords::archiveMessage(url.fileName(), {},
                                                                   RefusalWords::descriptionReason(reason)));
        }
        // The presets left out are missing from the library without a trace
        // of their own; the user is told which archive lost them.
        if (package) {
            // Compares what the archive describes with what the package offers: 5 described and 3
            // offered gives a message with both numbers, while equal counts stay silent. The
            // presets below follow the same rule, and one archive can cause both messages.
            const Package::GraphCount graphs = package->graphCount();
            if (graphs.offered < graphs.described) {
                const QUrl url = resolveExternalFileUrl();
                RenderRefusals::tellLater(url.toString() + QStringLiteral("\ngraphs"),
                                          RefusalWords::graphsLeftOutMessage(url.fileName(), graphs.described,
                                                                             graphs.offered));
            }
            const Package::PresetCount presets = package->presetCount();
            if (presets.offered < presets.described) {
                const QUrl url = resolveExternalFileUrl();
                RenderRefusals::tellLater(url.toString() + QStringLiteral("\npresets"),
                                          RefusalWords::presetsLeftOutMessage(url.fileName(), presets.described,
                                                                              presets.offered));
            }
        }
    } catch (const ArchiveRefusedException& error) {
        const QUrl url = resolveExternalFileUrl();
        sorbexLogger().warning(tag()) << "SorbexArchiveAsset::load(): cannot load " << url.toString() << ": "
                                      << error.what();
        // Such an archive offers no material at all, which the library would
        // show only by leaving it out.
        RenderRefusals::tellLater(url.toString() + QLatin1Char('\n') + error.reason(),
                                  RefusalWords::archiveMessage(url.fileName(), error.materials(), error.reason()));
    } catch (const Tev::Exception::BaseException& error) {
        // Other failures reach only the log; no message is queued for the window.
        sorbexLogger().warning(tag()) << "SorbexArchiveAsset::load(): cannot load "
                                      << resolveExternalFileUrl().toString() << ": " << error.what();
    }
    // Reached after a caught exception too. If fromArchiveAsset() threw, the local pointer is
    // still null and replaces whatever an earlier load had left.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_package = std::move(package);
}

void SorbexArchiveAsset::unload()
{
    // Declared before the lock so that it is destroyed after it: if this was the last reference,
    // the package is torn down with the mutex already free.
    PackageSPtr released;
    std::lock_guard<std::mutex> lock(m_mutex);
    released.swap(m_package);
}

PackageSPtr SorbexArchiveAsset::package() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The caller gets its own shared reference, so a package in use outlives an unload() that
    // happens meanwhile.
    return m_package;
}

QList<Asset*> SorbexArchiveAsset::discoverChildren()
{
    // Keeps this archive loaded for the whole discovery; without it package() could be null or the
    // archive unloaded halfway.
    const Tev::Assets::LoadLocker self = lockLoaded();
    QList<Asset*> found;
    const PackageSPtr loaded = package();
    if (!loaded)
        return found;
    AssetDatabaseService* service = AssetDatabaseService::forAsset(this);
    for (const QString& url : loaded->getGraphUrls()) {
        GraphInfoSPtr info;
        // The try block covers one graph at a time, so a graph that cannot be described is left
        // out and the rest are still found.
        try {
            info = loaded->getGraphInfo(url);
        } catch (const Tev::Exception::BaseException&) {
            // Logged by the package.
        }
        if (!info)
            continue;
        const bool isFilter = isFilterUserTag(info->userTag);
        // The class is chosen by the user tag: "crucivel::type=filter" makes a filter asset, and
        // any other tag, or none, a material.
        auto* graph = qobject_cast<GraphAsset*>(
            service->createAsset(QByteArray(), isFilter ? SorbexFilterAsset::typeName() : SorbexMaterialAsset::typeName()));
        if (!graph)
            continue;
        // A virtual call, through which a filter also fills its own fields from the tag. It must
        // precede anything that needs the graph's URL, such as its id.
        graph->initFromGraphInfo(ownReference(), url, *info);
        found.append(graph);
    }
    sorbexLogger().info(tag()) << "SorbexArchiveAsset::discoverChildren(): found " << found.size()
                               << " child(ren) for " << assetExternalFileURL.value().toString();
    return found;
}

// Known by the hash of its file, its entries discovered from it again.
bool SorbexArchiveAsset::isMadeAgainFromItsFile() const
{
    return true;
}

void SorbexArchiveAsset::adoptPreviousVersion()
{
    AssetDatabaseService* service = AssetDatabaseService::forAsset(this);
    const auto* previous = qobject_cast<const SorbexArchiveAsset*>(service->findPreviousVersion(ownReference()));
    if (!previous)
        return;
    const std::vector<Asset*> newChildren = childAssets(*this);
    const std::vector<Asset*> oldChildren = childAssets(*previous);
    // Both sides must have exactly one child; with 1 old and 2 new ones, graphs pair by URL only.
    const bool single = newChildren.size() == 1 && oldChildren.size() == 1;
    for (Asset* child : newChildren) {
        Asset* old = matchingChild(*child, oldChildren, single);
        if (!old || !child->ownReference())
            continue;
        // The old child's metadata stays in the database under its own id;
        // the new child continues it (the user's rating, description, tags),
        // with the texts the user left alone refreshed from the new package.
        if (AssetReference::equals(old->nextVersion.value(), child->ownReference()))
            continue;
        // Setting this link also marks the pair as done: the check above skips it on a later run,
        // so edits made to the new child since then are not overwritten by another copy.
        old->nextVersion = child->ownReference()->cloneReference(old);
        if (service->hasMetaData(old->ownReference())) {
            // The copy has to come before the refresh, because fillDefaultMetaData() spares items
            // by their edited mark. A description the user wrote stays, while an untouched
            // category takes the new package's text.
            service->copyMetaData(old->ownReference(), child->ownReference());
            if (Tev::Assets::MetaData* metaData = service->getMetaData(child->ownReference()))
                child->fillDefaultMetaData(*metaData);
        }
    }
}

} // namespace Tev::Sorbex

/*
 * Keeps only an archive reference, a URL inside the package and copies of the graph's label and IO
 * description; anything else is looked up in the archive's package when asked for. Metadata and
 * child discovery go through graphInfo(), which turns a missing archive, package or graph into
 * null, so they add nothing from the graph then. initFromGraphInfo() must have filled the fields
 * before any lookup can succeed. load() holds the archive loaded until unload(), which
 * createTweakedGraphInstance() relies on, as it takes no lock of its own.
 */
#include "sorbex/assets/GraphAsset.h"

#include "sorbex/Package.h"
#include "sorbex/SorbexLogger.h"
#include "sorbex/assets/SorbexArchiveAsset.h"
#include "sorbex/evaluation/SorbexEvaluationManager.h"

#include "simpleassets/RenderablePresetAsset.h"

#include "assets/AssetDatabaseService.h"
#include "assets/MetaData.h"
#include "core/Exception.h"
#include "core/async/FutureChain.h"
#include "core/files/FileUtils.h"
#include "data/objects/ScopedOptionInhibitor.h"
#include "renderablebase/descriptions/RenderableIODesc.h"

#include <QStringList>

namespace Tev::Sorbex {

namespace {

using Tev::Assets::Asset;
using Tev::Assets::AssetDatabaseService;
using Tev::Assets::AssetReference;
using Tev::Data::ScopedOptionInhibitor;
using Tev::Data::SerializableFieldBase;
using Tev::SimpleAssets::RenderablePresetAsset;

const std::string& tag()
{
    static const std::string text("GraphAsset");
    return text;
}

// Sets an item the user did not edit; true when its value changed.
bool setItem(Tev::Assets::MetaData& metaData, const QString& name, const QVariant& value)
{
    Tev::Assets::MetaDataItem* item = metaData.getItem(name);
    // A missing item is not created, and an equal value is not assigned again, so true means a
    // real change.
    if (!item || item->modifiedByUser.value() || item->value.value() == value)
        return false;
    item->value = value;
    return true;
}

} // namespace

QHash<QString, QString> parseUserTag(const QString& userTag)
{
    QHash<QString, QString> items;
    for (const QString& item : userTag.split(QLatin1Char(';'))) {
        // Nothing is trimmed, and empty parts count: "mode=" gives two parts and is kept with an
        // empty value, while "mode=a=b" gives three and is dropped.
        const QStringList parts = item.split(QLatin1Char('='));
        if (parts.size() == 2)
            items.insert(parts[0], parts[1]);
    }
    return items;
}

bool isFilterUserTag(const QString& userTag)
{
    // The comparison is exact and case-sensitive; a graph without the key gets a default string
    // here and so is no filter.
    return parseUserTag(userTag).value(QStringLiteral("crucivel::type")) == QLatin1String("filter");
}

GraphAsset::GraphAsset(QObject* parent)
    : RenderableAsset(parent)
    , archiveReference(this, QStringLiteral("archiveReference"), SerializableFieldBase::ReadOnly)
    , graphName(this, QStringLiteral("graphName"), SerializableFieldBase::ReadOnly)
    , urlInPackage(this, QStringLiteral("urlInPackage"), SerializableFieldBase::ReadOnly)
    , ioDesc(this, QStringLiteral("ioDesc"), SerializableFieldBase::ReadOnly)
{
}

GraphAsset::~GraphAsset() = default;

SorbexArchiveAsset* GraphAsset::archiveAsset() const
{
    const AssetReference* reference = archiveReference.value();
    // The cast also gives null when the reference leads to an asset of another class, so callers
    // need only one null check.
    return reference ? qobject_cast<SorbexArchiveAsset*>(AssetDatabaseService::forAsset(this)->getAsset(reference)) : nullptr;
}

GraphInfoSPtr GraphAsset::graphInfo() const
{
    SorbexArchiveAsset* archive = archiveAsset();
    if (!archive)
        return nullptr;
    // Must come before package(), which is null while the archive is not loaded; the lock then
    // holds until the lookup has returned.
    const Tev::Assets::LoadLocker lock = archive->lockLoaded();
    const PackageSPtr package = archive->package();
    if (!package)
        return nullptr;
    try {
        return package->getGraphInfo(urlInPackage.value());
    } catch (const Tev::Exception::BaseException&) {
        // Logged by the package.
        return nullptr;
    }
}

bool GraphAsset::isExternalFileAvailable() const
{
    const SorbexArchiveAsset* archive = archiveAsset();
    // Checks the resolved URL, whereas externalFileUrl() returns the archive's stored field as it
    // is.
    return archive && Tev::CrucBase::FileUtils::isExistingFileUrl(archive->resolveExternalFileUrl());
}

QUrl GraphAsset::externalFileUrl() const
{
    const SorbexArchiveAsset* archive = archiveAsset();
    return archive ? archive->assetExternalFileURL.value() : QUrl();
}

bool GraphAsset::fillDefaultMetaData(Tev::Assets::MetaData& metaData)
{
    const GraphInfoSPtr info = graphInfo();
    if (!info)
        return false;
    bool changed = false;
    const std::pair<const char*, const QString*> texts[] = {
        {"Author", &info->author}, {"Category", &info->category}, {"Description", &info->description}};
    // An empty text in the package leaves the item alone rather than blanking it. The |= still
    // calls setItem() for later texts once one has changed.
    for (const auto& [name, text] : texts)
        if (!text->isEmpty())
            changed |= setItem(metaData, QString::fromLatin1(name), *text);

    Tev::Assets::MetaDataItem* tags = metaData.getItem(QStringLiteral("Tags"));
    if (!info->keywords.isEmpty() && tags && !tags->modifiedByUser.value()) {
        // Keywords are added to the tags already there, not put in their place. With tags "wood",
        // "oak" and keywords "oak;;old", the empty part is skipped and the merge gives "wood",
        // "oak", "old"; a second call finds nothing new and reports no change.
        const QStringList current = tags->value.value().toStringList();
        QStringList merged = current;
        merged.append(info->keywords.split(QLatin1Char(';'), Qt::SkipEmptyParts));
        merged.removeDuplicates();
        if (merged != current) {
            tags->value = QVariant(merged);
            changed = true;
        }
    }
    return changed;
}

bool GraphAsset::fillPresetDefaultMetaData(const QString& presetName, Tev::Assets::MetaData& metaData)
{
    // The base result is dropped: the return value tells only whether the preset's description was
    // written here.
    RenderableAsset::fillPresetDefaultMetaData(presetName, metaData);
    const GraphInfoSPtr info = graphInfo();
    if (!info)
        return false;
    for (const GraphPreset& preset : info->presets) {
        if (preset.label != presetName)
            continue;
        // The first preset with this label decides, even if its description is empty; later ones
        // of the same label are not looked at.
        return !preset.description.isEmpty() &&
               setItem(metaData, QStringLiteral("Description"), preset.description);
    }
    return false;
}

QByteArray GraphAsset::generateId() const
{
    QByteArray bytes;
    // Graphs of one archive differ only by URL, and the same URL in an archive with another id
    // hashes differently. Without a reference the URL alone is hashed.
    if (const AssetReference* archive = archiveReference.value())
        bytes = archive->id();
    bytes += urlInPackage.value().toUtf8();
    return Tev::CrucBase::FileUtils::hashBytes(bytes);
}

// Discovered from its archive, under the same id and with the same record.
bool GraphAsset::isMadeAgainFromItsFile() const
{
    return true;
}

void GraphAsset::load()
{
    // A missing archive is no error at this point; the asset then loads without a lock, and
    // createTweakedGraphInstance() throws later.
    if (SorbexArchiveAsset* archive = archiveAsset())
        m_archiveLock = archive->lockLoaded();
}

void GraphAsset::unload()
{
    m_archiveLock = Tev::Assets::LoadLocker();
}

QList<Asset*> GraphAsset::discoverChildren()
{
    QList<Asset*> found;
    const GraphInfoSPtr info = graphInfo();
    if (!info)
        return found;
    AssetDatabaseService* service = AssetDatabaseService::forAsset(this);
    for (const GraphPreset& preset : info->presets) {
        auto* presetAsset = qobject_cast<RenderablePresetAsset*>(
            service->createAsset(QByteArray(), RenderablePresetAsset::typeName()));
        if (!presetAsset)
            continue;
        RenderableBase::RenderablePreset::Values values;
        for (const auto& [uid, value] : preset.values)
            values.insert(uid, value);
        Tev::SimpleAssets::createRenderablePresetAsset(*presetAsset, *this, values, preset.label,
                                                       RenderablePresetAsset::VGRAR);
        found.append(presetAsset);
    }
    sorbexLogger().info(tag()) << "GraphAsset::discoverChildren(): found " << found.size() << " child(ren) for "
                               << graphName.value();
    return found;
}

RenderableBase::RenderableIODesc* GraphAsset::getIODesc()
{
    return ioDesc.value();
}

QFuture<RenderableBase::Results> GraphAsset::render(RenderableBase::RenderParameters parameters,
                                                    std::shared_ptr<Tev::Async::AsyncController> controller)
{
    SorbexEvaluationManager_* manager = SorbexEvaluationManager_::instance();
    // Callers get a finished future with empty results, not an exception, so they need no separate
    // path for this case.
    if (!manager) {
        sorbexLogger().error(tag()) << "GraphAsset::render(): no evaluation manager.";
        return Tev::Async::completedFuture(RenderableBase::Results());
    }
    return manager->requestEvaluation(ownReference(), int(parameters.log2Res), parameters.tweaks,
                                      parameters.userWorkflow, parameters.engineType, parameters.priority,
                                      std::move(controller), parameters.oneOff);
}

void GraphAsset::initFromGraphInfo(const AssetReference* archive, const QString& graphUrl, const GraphInfo& info)
{
    // The fields are declared read-only, so they can be assigned only while this inhibitor is in
    // scope.
    ScopedOptionInhibitor inhibitor(this, ScopedOptionInhibitor::ReadOnly);
    AssetReference* previousArchive = archiveReference.value();
    archiveReference = archive ? archive->cloneReference(this) : nullptr;
    // The old reference is released only after the field points to the clone, and through the
    // event loop, so the field does not point to a deleted object. The clone has this asset as its
    // parent, which owns it.
    if (previousArchive && previousArchive != archiveReference.value())
        previousArchive->deleteLater();
    graphName = info.label;
    urlInPackage = graphUrl;
    RenderableBase::RenderableIODesc* previousDesc = ioDesc.value();
    // Cloned so that the asset's description does not depend on how long the package's graph info
    // lives; it is null when the graph has none.
    ioDesc = info.ioDesc ? qobject_cast<RenderableBase::RenderableIODesc*>(info.ioDesc->clone(this)) : nullptr;
    if (previousDesc && previousDesc != ioDesc.value())
        previousDesc->deleteLater();
    name = graphName.value();
}

GraphInstanceSPtr GraphAsset::createTweakedGraphInstance() const
{
    const SorbexArchiveAsset* archive = archiveAsset();
    if (!archive)
        Tev::Exception::throwParameterException<1>(
            sorbexLogger(), tag(),
            "createTweakedGraphInstance(): cannot find archive " +
                Tev::Assets::assetReferenceToStdString(archiveReference.value()));
    // Null here means that the archive exists but has no package at the moment, a case kept apart
    // from the missing archive that throws above.
    const PackageSPtr package = archive->package();
    return package ? GraphInstanceSPtr(package->createGraphInstance(urlInPackage.value())) : nullptr;
}

} // namespace Tev::Sorbex

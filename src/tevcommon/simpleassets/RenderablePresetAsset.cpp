/*
 * Stands for a source renderable asset combined with stored parameter values, and hands rendering,
 * description and default metadata over to that source. Nearly every method starts from the
 * reference held in the preset object and resolves it in the asset database at each call, so a
 * source that appears or goes away is noticed without any cached pointer. Loading takes a lock on
 * the source and unloading gives it back. The free functions at the end fill such assets or point
 * presets at them, and flatten a source that is itself a preset asset.
 */
#include "simpleassets/RenderablePresetAsset.h"

#include "simpleassets/SimpleAssetsLogger.h"
#include "simpleassets/VersionedImage.h"

#include "assets/AssetClassUpgraders.h"
#include "assets/AssetDatabaseService.h"
#include "core/Exception.h"
#include "core/async/FutureChain.h"
#include "core/files/FileUtils.h"
#include "data/objects/ScopedOptionInhibitor.h"
#include "data/serialization/ClassRegistry.h"
#include "data/serialization/SerializationNode.h"

#include <QCoreApplication>
#include <QSet>

#include <vector>

namespace Tev::SimpleAssets {

namespace {

using Tev::Assets::Asset;
using Tev::Assets::AssetDatabaseService;
using Tev::Assets::AssetReference;
using Tev::Data::ScopedOptionInhibitor;
using Tev::Data::SerializableFieldBase;
using Tev::RenderableBase::RenderablePreset;

const std::string& tag()
{
    static const std::string text("RenderablePresetAsset");
    return text;
}

// The lookup goes through the database service that belongs to the owner. A null reference gives
// null, as an unresolved one may, so callers test the result once.
Asset* assetOf(const Asset* owner, const AssetReference* reference)
{
    return reference ? AssetDatabaseService::forAsset(owner)->getAsset(reference) : nullptr;
}

// Null when there is no preset object as well as when the preset names no source. The reference
// still belongs to the preset.
const AssetReference* sourceReferenceOf(const RenderablePresetAsset& asset)
{
    const RenderablePreset* preset = asset.preset.value();
    return preset ? preset->assetRef.value() : nullptr;
}

} // namespace

const QString& RenderablePresetAsset::typeName()
{
    static const QString name = QStringLiteral("Tev::SimpleAssets::RenderablePresetAsset");
    return name;
}

RenderablePresetAsset::RenderablePresetAsset(QObject* parent)
    : RenderableAsset(parent)
    , preset(this, QStringLiteral("preset"), SerializableFieldBase::SendEvent)
    , presetName(this, QStringLiteral("presetName"), SerializableFieldBase::SendEvent)
    , origin(this, QStringLiteral("origin"), SerializableFieldBase::SendEvent)
{
    // The read-only option is suspended while the inhibitor lives, so that the field can take its
    // first preset object. The object is a child of this asset and is destroyed with it.
    ScopedOptionInhibitor inhibitor(this, ScopedOptionInhibitor::ReadOnly);
    preset = new RenderablePreset(this);
}

RenderablePresetAsset::~RenderablePresetAsset() = default;

const QString& RenderablePresetAsset::assetTypeName() const
{
    return typeName();
}

const QString& RenderablePresetAsset::assetKind() const
{
    static const QString kind = QStringLiteral("preset");
    return kind;
}

// The cast also gives null for an asset that exists but is not renderable, so callers treat a
// source of the wrong kind like a missing one.
RenderableBase::RenderableAsset* RenderablePresetAsset::sourceAsset() const
{
    return qobject_cast<RenderableBase::RenderableAsset*>(assetOf(this, sourceReferenceOf(*this)));
}

bool RenderablePresetAsset::fillDefaultMetaData(Tev::Assets::MetaData& metaData)
{
    RenderableBase::RenderableAsset* source = sourceAsset();
    return source ? source->fillPresetDefaultMetaData(presetName.value(), metaData) : false;
}

const AssetReference* RenderablePresetAsset::metaDataSource() const
{
    return sourceReferenceOf(*this);
}

bool RenderablePresetAsset::isMadeAgainFromItsFile() const
{
    return origin.value() == VGRAR;
}

// Passes on the name it was given, not this asset's own presetName: the caller asks about some
// preset of this asset, and the source answers for it.
bool RenderablePresetAsset::fillPresetDefaultMetaData(const QString& name, Tev::Assets::MetaData& metaData)
{
    RenderableBase::RenderableAsset* source = sourceAsset();
    return source ? source->fillPresetDefaultMetaData(name, metaData) : false;
}

void RenderablePresetAsset::updateDependencies()
{
    // Keeps this asset loaded until the function returns, while its fields are read and its
    // dependency list is rewritten.
    const Tev::Assets::LoadLocker self = lockLoaded();
    std::vector<const AssetReference*> found;
    QSet<QByteArray> ids;
    // Skips null references and ids already seen, keeping the order of first appearance. With
    // parent A, source A and an image parameter naming B, the list becomes A, B.
    auto add = [&](const AssetReference* reference) {
        if (reference && !ids.contains(reference->id())) {
            ids.insert(reference->id());
            found.push_back(reference);
        }
    };
    add(parentAsset.value());
    add(sourceReferenceOf(*this));
    if (const RenderablePreset* values = preset.value()) {
        // Parameter values can name image assets too, and the preset depends on them as much as on
        // its source. An image that holds only a surface has no reference, and add skips it.
        for (const QVariant& value : values->tweaks.values()) {
            if (value.canConvert<VersionedImage>())
                add(value.value<VersionedImage>().assetReference());
        }
    }
    // Clone first: the list may hold the very references being replaced.
    std::vector<AssetReference*> copies;
    copies.reserve(found.size());
    for (const AssetReference* reference : found)
        copies.push_back(reference->cloneReference(this));
    dependencies.clear();
    for (AssetReference* copy : copies)
        dependencies.append(copy);
}

QByteArray RenderablePresetAsset::generateId() const
{
    QByteArray bytes;
    const AssetReference* source = sourceReferenceOf(*this);
    // A persistent source counts through the id in its reference. For other scopes the id is
    // generated afresh from the source, under a lock that keeps it loaded meanwhile; if that
    // source cannot be found it adds nothing to the hash.
    if (source && source->scope() != AssetReference::Scope::Persistent) {
        if (Asset* asset = assetOf(this, source)) {
            const Tev::Assets::LoadLocker lock = asset->lockLoaded();
            bytes += asset->generateId();
        }
    } else if (source) {
        bytes += source->id();
    }
    // The order and text form of these parts are part of the id: changing either gives existing
    // presets new ids. Since the name takes part, two presets with equal source, origin and values
    // still differ when their names do.
    bytes += QByteArray::number(origin.value());
    bytes += name.value().toUtf8();
    Tev::Data::Serialization::Node node;
    if (const RenderablePreset* values = preset.value())
        values->tweaks.serialize(node);
    bytes += node.toByteArray();
    return Tev::CrucBase::FileUtils::hashBytes(bytes);
}

// The lock stays in the member after the call, so the source remains loaded as long as this asset
// is. Without a source nothing is locked and loading still completes.
void RenderablePresetAsset::load()
{
    if (Asset* source = assetOf(this, sourceReferenceOf(*this)))
        m_sourceLock = source->lockLoaded();
}

void RenderablePresetAsset::unload()
{
    // Assigning an empty locker drops the hold on the source.
    m_sourceLock = Tev::Assets::LoadLocker();
}

QStringList RenderablePresetAsset::debugInfo() const
{
    return {QStringLiteral("asset=[%1]").arg(Tev::Assets::assetReferenceToString(sourceReferenceOf(*this)))};
}

RenderableBase::RenderableIODesc* RenderablePresetAsset::getIODesc()
{
    RenderableBase::RenderableAsset* source = sourceAsset();
    return source ? source->getIODesc() : nullptr;
}

const RenderableBase::ParameterValues& RenderablePresetAsset::parameterValues() const
{
    // The map is rebuilt at each call and returned by reference, so the next call changes what an
    // earlier caller still refers to. Copy it to keep it.
    m_values.clear();
    if (const RenderablePreset* values = preset.value())
        for (auto it = values->tweaks.values().cbegin(); it != values->tweaks.values().cend(); ++it)
            m_values.insert(it.key(), it.value());
    return m_values;
}

QFuture<RenderableBase::Results> RenderablePresetAsset::render(RenderableBase::RenderParameters parameters,
                                                               std::shared_ptr<Tev::Async::AsyncController> controller)
{
    // A value is added only where the caller gave none. With preset values 5 = 1.0 and 7 = 2.0 and
    // a caller's 5 = 3.0, the source gets 5 = 3.0 and 7 = 2.0. The parameters came by value, so
    // the caller's own set does not change.
    if (const RenderablePreset* values = preset.value()) {
        for (auto it = values->tweaks.values().cbegin(); it != values->tweaks.values().cend(); ++it)
            if (!parameters.tweaks.contains(it.key()))
                parameters.tweaks.insert(it.key(), it.value());
    }
    if (RenderableBase::RenderableAsset* source = sourceAsset())
        return source->render(std::move(parameters), std::move(controller));
    auto cancelled = Tev::Async::createFutureController<RenderableBase::Results>(
        QStringLiteral("%1::%2").arg(typeName(), QStringLiteral("Tev::SimpleAssets::RenderablePresetAsset::render")));
    // The future is finished as well as cancelled, so code waiting for its end does not hang.
    cancelled->reportCanceled();
    cancelled->reportFinished();
    return cancelled->future();
}

void createRenderablePresetAsset(RenderablePresetAsset& presetAsset, Asset& source,
                                 const RenderablePreset::Values& tweaks, const QString& presetName,
                                 RenderablePresetAsset::Origin origin)
{
    // Both this check and the one for a preset without an asset come before the first write, so a
    // throw leaves presetAsset as it was.
    if (origin == RenderablePresetAsset::Unknown)
        Tev::Exception::throwParameterException<1>(simpleAssetsLogger(), tag(),
                                                   "Cannot create a RenderablePresetAsset with un unknown origin");
    RenderablePreset::Values values;
    Asset* first = &source;
    // One step is enough to reach the first asset, because preset assets filled here never name
    // another preset asset. The chain's values are copied now and merged with the new ones below.
    if (auto* sourcePreset = qobject_cast<RenderablePresetAsset*>(&source)) {
        if (const RenderablePreset* chained = sourcePreset->preset.value()) {
            values = chained->tweaks.values();
            first = assetOf(&source, chained->assetRef.value());
        } else {
            first = nullptr;
        }
        if (!first)
            Tev::Exception::throwParameterException<1>(
                simpleAssetsLogger(), tag(),
                "createRenderablePresetAsset(): the source preset names no asset: " +
                    Tev::Assets::assetReferenceToStdString(sourceReferenceOf(*sourcePreset)));
    }
    RenderablePreset* preset = presetAsset.preset.value();
    if (!preset) {
        ScopedOptionInhibitor inhibitor(&presetAsset, ScopedOptionInhibitor::ReadOnly);
        presetAsset.preset = preset = new RenderablePreset(&presetAsset);
    }

    const QString sourceName = first->name.value();
    // A source "Brick" with the preset name "Wet" gives "Brick - Wet"; the pattern can be
    // translated.
    presetAsset.name = presetName.isEmpty()
                           ? sourceName
                           : QCoreApplication::translate("RenderablePresetAsset", "%1 - %2").arg(sourceName, presetName);
    {
        ScopedOptionInhibitor inhibitor(preset, ScopedOptionInhibitor::ReadOnly);
        // The field holds a plain pointer, so the replaced reference must be deleted here.
        // Deferred deletion keeps it valid for code that still uses it during the current event,
        // and the comparison spares an object the field still holds.
        AssetReference* previous = preset->assetRef.value();
        preset->assetRef = first->ownReference() ? first->ownReference()->cloneReference(preset) : nullptr;
        if (previous && previous != preset->assetRef.value())
            previous->deleteLater();
    }
    // The chain's values go in first and the new ones are set over them: chain 5 = 1, 7 = 2 with
    // tweaks 7 = 3 gives 5 = 1, 7 = 3.
    preset->tweaks.clear();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        preset->tweaks.insert(it.key(), it.value());
    for (auto it = tweaks.cbegin(); it != tweaks.cend(); ++it)
        preset->tweaks.set(it.key(), it.value());

    // The inhibitor above covered the preset object only; the asset's own fields need this one.
    ScopedOptionInhibitor inhibitor(&presetAsset, ScopedOptionInhibitor::ReadOnly);
    presetAsset.origin = origin;
    presetAsset.presetName = presetName;
    AssetReference* previousParent = presetAsset.parentAsset.value();
    presetAsset.parentAsset = first->ownReference() ? first->ownReference()->cloneReference(&presetAsset) : nullptr;
    if (previousParent && previousParent != presetAsset.parentAsset.value())
        previousParent->deleteLater();
}

// A reference that resolves to no asset is still stored as given, with no values. A preset asset
// without a preset object clears both the source and the values.
void setPresetSource(RenderablePreset& preset, const AssetReference* reference)
{
    const Asset* asset = reference ? AssetDatabaseService::instance()->getAsset(reference) : nullptr;
    if (const auto* presetAsset = qobject_cast<const RenderablePresetAsset*>(asset)) {
        const RenderablePreset* source = presetAsset->preset.value();
        preset.set(source ? source->assetRef.value() : nullptr, source ? source->tweaks.values() : RenderablePreset::Values());
        return;
    }
    preset.set(reference, {});
}

const AssetReference* presetSourceReference(const AssetReference* reference)
{
    if (!reference)
        return nullptr;
    // An unresolved reference ends up null here as well, since the cast of a null asset is null.
    const auto* presetAsset =
        qobject_cast<const RenderablePresetAsset*>(AssetDatabaseService::instance()->getAsset(reference));
    return presetAsset ? sourceReferenceOf(*presetAsset) : nullptr;
}

void registerRenderablePresetAssetType()
{
    Tev::Data::declareType<RenderablePresetAsset>(RenderablePresetAsset::ClassVersion);
    // Both aliases lead to the one registered type, so data that uses either name is read as this
    // class.
    Tev::Data::declareClassNameAlias(QStringLiteral("Tev::Sorbex::v2::RenderablePresetAsset"),
                                     RenderablePresetAsset::typeName());
    Tev::Data::declareClassNameAlias(QStringLiteral("Tev::RenderableBase::RenderablePresetAsset"),
                                     RenderablePresetAsset::typeName());
    AssetDatabaseService::registerAssetType(RenderablePresetAsset::typeName());
}

} // namespace Tev::SimpleAssets

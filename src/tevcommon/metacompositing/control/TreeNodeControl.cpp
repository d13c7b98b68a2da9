/*
 * Turns a tree node into a blend, filter, image or material stage, and later refreshes, measures
 * and compares what it holds. The setters share one path: lift the node's read-only option, drop
 * the old type and presets through resetStage, then insert new presets under string keys.
 * References are resolved through the asset database, and the functions that use it check for a
 * null database first. The comparing functions report differences as preset keys, so a caller can
 * tell which presets of a node differ and not just that the node does.
 */
#include "metacompositing/control/TreeNodeControl.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/blend/BlendPresets.h"
#include "metacompositing/passthrough/PassThroughAsset.h"

#include "renderablebase/assets/RenderableAsset.h"
#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/assets/FilterDescAsset.h"
#include "renderablebase/presets/RenderablePreset.h"

#include "filters/controller/CppFilterAsset.h"

#include "sorbex/assets/SorbexFilterAsset.h"
#include "sorbex/filters/FilterManager.h"

#include "simpleassets/ImageAsset.h"
#include "simpleassets/RenderablePresetAsset.h"

#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"

#include "data/QObjectDeleteLater.h"
#include "data/objects/ScopedOptionInhibitor.h"

#include <memory>
#include <utility>
#include <vector>

namespace Tev::MetaCompositing::TreeNodeControl {

using Tev::Assets::AssetReference;
using Tev::Data::ScopedOptionInhibitor;
using Tev::RenderableBase::ParameterDesc;
using Tev::RenderableBase::RenderableAsset;
using Tev::RenderableBase::RenderablePreset;

namespace {

const char* const kTag = "TreeNodeControl";

// Sets the type and drops the old presets (released with the map reset).
void resetStage(TreeNode& node, const QString& type)
{
    node.type = type;
    // The pointers are copied out first because clearing the map drops them; the presets are
    // released only once the node no longer lists them.
    std::vector<RenderablePreset*> previous;
    for (RenderablePreset* preset : node.presets.values())
        previous.push_back(preset);
    node.presets.clear();
    for (RenderablePreset* preset : previous)
        Tev::QObjectDeleteLater()(preset);
}

// Finds the integer parameter that tells how many materials a renderable takes. A parameter with
// the right identifier but another type is passed over, and null means the asset has no such
// input.
const ParameterDesc* materialInputParameter(RenderableAsset& asset)
{
    const Tev::RenderableBase::RenderableIODesc* desc = asset.getIODesc();
    if (!desc)
        return nullptr;
    for (const ParameterDesc* parameter : desc->parameters) {
        if (parameter && parameter->identifier.value() == QLatin1String("material_input")
            && parameter->type.value() == ParameterDesc::Integer)
            return parameter;
    }
    return nullptr;
}

// Reads a number from a loosely typed value: the text "3" gives 3, while text that is no number,
// or an unset value, gives 0.
int toInt(const QVariant& value)
{
    if (value.type() == QVariant::Int)
        return value.toInt();
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? number : 0;
}

Tev::Assets::AssetDatabaseService* database()
{
    return Tev::Assets::AssetDatabaseService::instance();
}

} // namespace

void setBlend(TreeNode& node)
{
    // Has to stand before resetStage, which already writes to the node; the option stays lifted
    // until the function returns.
    ScopedOptionInhibitor writable(&node, ScopedOptionInhibitor::ReadOnly);
    resetStage(node, QStringLiteral("blend"));
    for (const BlendPreset& blend : blendPresets()) {
        // The reference from graph() is owned here and released at the end of each pass, after the
        // preset has been set from it.
        std::unique_ptr<AssetReference, Tev::QObjectDeleteLater> graph(blend.graph());
        auto* preset = new RenderablePreset(&node);
        preset->set(graph.get(), {});
        node.presets.insert(QString::fromLatin1(blend.key), preset);
    }
    node.flavour = QStringLiteral("blendOverwrite");
}

// Gives the node up to two presets, one for filters that take images and one for the rest, then
// makes room for the material inputs. Without a filter description the node still becomes a filter
// stage, but with no presets.
void setFilter(TreeNode& node, const AssetReference* filterDescReference)
{
    auto* desc = filterDescReference && database()
                     ? qobject_cast<Tev::RenderableBase::FilterDescAsset*>(database()->getAsset(filterDescReference))
                     : nullptr;
    if (!desc) {
        metaCompositingLogger().warning(kTag) << "setFilter(): no filter description for "
                                              << (filterDescReference ? filterDescReference->toString() : QString());
    }
    ScopedOptionInhibitor writable(&node, ScopedOptionInhibitor::ReadOnly);
    resetStage(node, QStringLiteral("filter"));
    int materialInputs = 0;
    const auto filters =
        desc ? Tev::Sorbex::FilterManager::instance().filters(desc->name.value()) : Tev::Sorbex::FilterManager::References();
    for (const AssetReference* filterReference : filters) {
        auto* preset = new RenderablePreset(&node);
        {
            ScopedOptionInhibitor presetWritable(preset, ScopedOptionInhibitor::ReadOnly);
            preset->set(filterReference, {});
        }
        Tev::Assets::Asset* filter = database() ? database()->getAsset(filterReference) : nullptr;
        // Graph filters say whether they take images; built-in filters
        // whether they take materials.
        const auto* graphFilter = qobject_cast<const Tev::Sorbex::SorbexFilterAsset*>(filter);
        const auto* builtInFilter = qobject_cast<const Tev::Filters::CppFilterAsset*>(filter);
        // A filter that cannot be resolved matches neither test and is therefore filed under
        // "filterMat".
        const bool takesImages =
            (graphFilter && graphFilter->filterVariationType.value() == QLatin1String("multi")) ||
            (builtInFilter && !builtInFilter->isMaterialFilter());
        const QString key = takesImages ? QStringLiteral("filterImg") : QStringLiteral("filterMat");
        // A later filter of the same kind takes over the key. The earlier preset is fetched before
        // the insert, since afterwards the map no longer leads to it.
        RenderablePreset* replaced = node.presets.value(key);
        node.presets.insert(key, preset);
        if (replaced && replaced != preset)
            Tev::QObjectDeleteLater()(replaced);

        auto* renderable = qobject_cast<RenderableAsset*>(filter);
        const ParameterDesc* parameter = renderable ? materialInputParameter(*renderable) : nullptr;
        if (!parameter)
            continue;
        // A combobox counts by its number of entries, so that there is a slot for whichever entry
        // is chosen; other widgets count by their default value. A combobox with 3 entries gives
        // 3, whatever its default is.
        const int count = parameter->widget.value() == ParameterDesc::Widget_Combobox
                              ? int(parameter->enumValues.value().size())
                              : toInt(parameter->defaultValue.value());
        if (count >= 0)
            materialInputs = std::max(materialInputs, count);
    }
    // The count is passed as an index because slot 0 belongs to the stage below: 2 material inputs
    // need slots 0, 1 and 2. With a count of 0, slot 0 is still made.
    padChildren(node, materialInputs);
}

// Makes one preset per image, keyed by the resolved name of the usage it is given. References that
// yield no image, or an image without usages, are logged and skipped without using up a usage
// position.
void setImages(TreeNode& node, const QList<const AssetReference*>& imageReferences)
{
    ScopedOptionInhibitor writable(&node, ScopedOptionInhibitor::ReadOnly);
    resetStage(node, QStringLiteral("image"));
    int counter = 0;
    for (const AssetReference* reference : imageReferences) {
        auto* image = reference && database()
                          ? qobject_cast<Tev::SimpleAssets::ImageAsset*>(database()->getAsset(reference))
                          : nullptr;
        if (!image || image->usages().isEmpty()) {
            metaCompositingLogger().warning(kTag) << "setImages(): no image asset for "
                                                  << (reference ? reference->toString() : QString());
            continue;
        }
        const auto& usages = image->usages();
        Tev::RenderableBase::Usage usage = usages.first();
        // Images listing the same usages are spread over them. With usages A and B on each of
        // three images, the first gets A and the second B; the third finds the counter at 2, falls
        // back to A, and is skipped below because that key is taken.
        if (counter < usages.size())
            usage = usages[counter++];
        const QString key = usage.resolvedName();
        if (node.presets.contains(key))
            continue;
        auto* preset = new RenderablePreset(&node);
        preset->set(reference, {{Tev::SimpleAssets::ImageAsset::ImageParameterUid, QVariant::fromValue(usage)}});
        node.presets.insert(key, preset);
    }
}

void setMaterial(TreeNode& node, const AssetReference* reference)
{
    ScopedOptionInhibitor writable(&node, ScopedOptionInhibitor::ReadOnly);
    resetStage(node, QStringLiteral("material"));
    auto* preset = new RenderablePreset(&node);
    {
        ScopedOptionInhibitor presetWritable(preset, ScopedOptionInhibitor::ReadOnly);
        Tev::SimpleAssets::setPresetSource(*preset, reference);
    }
    node.presets.insert(QStringLiteral("mat"), preset);
}

namespace {

// Differs from setMaterial in clearing the flavour and in taking the asset's own reference. A null
// asset still leaves a "mat" preset, set from a null reference.
void setPassThrough(TreeNode& node, const PassThroughAsset* asset)
{
    ScopedOptionInhibitor writable(&node, ScopedOptionInhibitor::ReadOnly);
    resetStage(node, QStringLiteral("material"));
    node.flavour = QString();
    auto* preset = new RenderablePreset(&node);
    {
        ScopedOptionInhibitor presetWritable(preset, ScopedOptionInhibitor::ReadOnly);
        preset->set(asset ? asset->ownReference() : nullptr, {});
    }
    node.presets.insert(QStringLiteral("mat"), preset);
}

} // namespace

void setPassThroughMaterial(TreeNode& node, const Tev::RenderableBase::RenderableIODesc& desc)
{
    setPassThrough(node, getOrCreatePassThroughAsset(desc));
}

void setPassThroughMaterial(TreeNode& node, const Tev::RenderableBase::UserWorkflow& workflow)
{
    setPassThrough(node, getOrCreatePassThroughAsset(workflow));
}

// Points the presets at other assets and returns whether an asset id changed. The given references
// are used only if there is exactly one per preset, paired in the map's iteration order; with any
// other number, an empty list included, each preset moves to the newest version of its own asset.
bool updateNodeAssets(TreeNode& node, const QList<const AssetReference*>& references)
{
    if (node.presets.isEmpty())
        return false;
    std::vector<std::pair<RenderablePreset*, const AssetReference*>> targets;
    const bool given = references.size() == node.presets.size();
    int position = 0;
    for (RenderablePreset* preset : node.presets.values()) {
        const AssetReference* target = nullptr;
        if (given) {
            target = references[position];
        } else if (preset && preset->assetRef.value() && database()) {
            // The database's own reference of the newest version.
            const AssetReference* newest = database()->getUpToDateReference(preset->assetRef.value());
            // An asset for which the database knows no newer reference keeps its current one, so
            // it does not count as a change.
            target = newest ? newest : preset->assetRef.value();
        } else if (preset) {
            target = preset->assetRef.value();
        }
        targets.emplace_back(preset, target);
        ++position;
    }

    // The targets are compared before anything is written, so a call that changes nothing leaves
    // each preset untouched. A missing reference counts as an empty id, which makes setting or
    // clearing an asset a change too.
    bool changed = false;
    for (const auto& [preset, target] : targets) {
        const AssetReference* current = preset ? preset->assetRef.value() : nullptr;
        const QByteArray currentId = current ? current->id() : QByteArray();
        const QByteArray targetId = target ? target->id() : QByteArray();
        if (preset && currentId != targetId)
            changed = true;
    }
    if (!changed)
        return false;

    for (const auto& [preset, target] : targets) {
        if (!preset)
            continue;
        ScopedOptionInhibitor writable(preset, ScopedOptionInhibitor::ReadOnly);
        AssetReference* previous = preset->assetRef.value();
        if (Tev::Assets::AssetReference::equals(previous, target))
            continue;
        // The target may belong to the caller or the database, so the preset gets a clone of its
        // own. The previous reference is released after it has been replaced.
        preset->assetRef = target ? target->cloneReference(preset) : nullptr;
        Tev::QObjectDeleteLater()(previous);
    }
    return true;
}

// Asks the same question as updateNodeAssets without references, but changes nothing and stops at
// the first outdated preset. Presets without an asset are ignored.
bool hasOutdatedAssets(const TreeNode& node)
{
    if (!database())
        return false;
    for (const RenderablePreset* preset : node.presets.values()) {
        if (!preset || !preset->assetRef.value())
            continue;
        const AssetReference* newest = database()->getUpToDateReference(preset->assetRef.value());
        if (newest && newest->id() != preset->assetRef.value()->id())
            return true;
    }
    return false;
}

// Returns the value in effect for this preset: a tweak stored under the parameter's uid wins over
// the default, so a tweak of 2 over a default of 4 gives 2. The result -1 means there is no such
// parameter, as distinct from an input set to 0.
int countMaterialInputs(RenderableAsset& asset, const RenderablePreset& preset)
{
    const ParameterDesc* parameter = materialInputParameter(asset);
    if (!parameter)
        return -1;
    const auto& tweaks = preset.tweaks.values();
    const auto found = tweaks.constFind(parameter->uid.value());
    return toInt(found != tweaks.cend() ? found.value() : parameter->defaultValue.value());
}

int countMaterialInputs(const RenderablePreset& preset)
{
    if (!preset.assetRef.value() || !database())
        return -1;
    auto* asset = qobject_cast<RenderableAsset*>(database()->getAsset(preset.assetRef.value()));
    return asset ? countMaterialInputs(*asset, preset) : -1;
}

// The largest count among the presets, since they share the node's child slots: counts of -1 and 2
// give 2. It stays -1 when no preset has a material input.
int countMaterialInputs(const TreeNode& node)
{
    int count = -1;
    for (const RenderablePreset* preset : node.presets.values())
        if (preset)
            count = std::max(count, countMaterialInputs(*preset));
    return count;
}

// Makes the index valid by appending empty slots; existing slots are neither changed nor removed.
// With one slot present, index 3 appends three, and a negative index does nothing.
void padChildren(TreeNode& node, qint64 index)
{
    while (index >= qint64(node.childrenIds.size()))
        node.childrenIds.append(NoNode);
}

// Pass an empty set: the result for matching nodes is read from it, so a key left from an earlier
// call would make equal nodes look different.
bool equal(const TreeNode& a, const TreeNode& b, QSet<QString>& changedKeys)
{
    if (a.id.value() != b.id.value() || a.type.value() != b.type.value() || a.flavour.value() != b.flavour.value()
        || a.visible.value() != b.visible.value() || a.childrenIds.values() != b.childrenIds.values()
        || a.presets.size() != b.presets.size()) {
        // A difference in the node itself marks all presets of the first node as changed. If that
        // node has none, the set stays empty, so the return value has to be checked as well.
        addAllPresetKeys(a, changedKeys);
        return false;
    }
    const auto& presetsA = a.presets.values();
    const auto& presetsB = b.presets.values();
    // Walking the first node's keys is enough because the sizes match here. With "mat" in one and
    // "filterMat" in the other, "mat" is reported, the key of the first node.
    for (auto it = presetsA.cbegin(); it != presetsA.cend(); ++it) {
        const auto other = presetsB.constFind(it.key());
        if (other == presetsB.cend()) {
            changedKeys.insert(it.key());
            continue;
        }
        if (!it.value() != !other.value()) {
            metaCompositingLogger().warning(kTag) << "equal(): a node contains a null asset.";
            changedKeys.insert(it.key());
        } else if (!it.value()) {
            // Two null presets are reported as changed rather than equal, since there is nothing
            // to compare.
            metaCompositingLogger().warning(kTag) << "equal(): both nodes contain a null asset.";
            changedKeys.insert(it.key());
        } else if (!presetsEqual(*it.value(), *other.value())) {
            changedKeys.insert(it.key());
        }
    }
    return changedKeys.isEmpty();
}

// Compares by asset id and tweak values, not by reference object. Two presets without an asset are
// equal if their tweaks are.
bool presetsEqual(const RenderablePreset& a, const RenderablePreset& b)
{
    const AssetReference* refA = a.assetRef.value();
    const AssetReference* refB = b.assetRef.value();
    if (!refA != !refB)
        return false;
    if (refA && refA->id() != refB->id())
        return false;
    const auto& tweaksA = a.tweaks.values();
    const auto& tweaksB = b.tweaks.values();
    // With equal sizes, finding each tweak of the first in the second proves that the second has
    // no extra ones.
    if (tweaksA.size() != tweaksB.size())
        return false;
    for (auto it = tweaksA.cbegin(); it != tweaksA.cend(); ++it) {
        const auto other = tweaksB.constFind(it.key());
        if (other == tweaksB.cend() || other.value() != it.value())
            return false;
    }
    return true;
}

void addAllPresetKeys(const TreeNode& node, QSet<QString>& keys)
{
    for (const QString& key : node.presets.keys())
        keys.insert(key);
}

} // namespace Tev::MetaCompositing::TreeNodeControl

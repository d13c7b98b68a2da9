/*
 * Builds the evaluation structure of a single stage: a description of its outputs, a graph and the
 * preset keys behind them. Each createStructure looks the node up in the tree, settles on preset
 * keys, resolves their assets through the asset database and fills the structure from asset and
 * workflow; a node or asset that cannot be found ends in an empty structure. A filter first walks
 * the chain below it to learn which variant it needs. The record of misplaced filters is shared by
 * the whole process and guarded by a mutex.
 */
#include "metacompositing/structure/NodeStructurers.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/passthrough/PassThroughAsset.h"

#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/presets/RenderablePreset.h"
#include "renderablebase/workflows/WorkflowData.h"

#include "simpleassets/ImageAsset.h"

#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace Tev::MetaCompositing {

using Tev::RenderableBase::OutputDesc;
using Tev::RenderableBase::ParameterDesc;
using Tev::RenderableBase::RenderableAsset;
using Tev::RenderableBase::RenderableIODesc;
using Tev::RenderableBase::RenderablePreset;
using Tev::RenderableBase::Usage;
using Tev::RenderableBase::WorkflowData;

namespace {

const char* const kBlendTag = "BlendNodeStructurer";
const char* const kFilterTag = "FilterNodeStructurer";
const char* const kMaterialTag = "MaterialNodeStructurer";
const char* const kFilterPrefix = "Tev::MetaCompositing::FilterNodeStructurer::createStructure";
const QString kBlendOverwrite = QStringLiteral("blendOverwrite");
const QString kFilterImg = QStringLiteral("filterImg");
const QString kFilterMat = QStringLiteral("filterMat");

// Presets in key order, so that structures do not depend on hash order.
QStringList sortedKeys(const TreeNode& node)
{
    // QString order goes character by character, so "filterImg" comes before "filterMat", and a
    // key "10" before "2".
    QStringList keys = node.presets.keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Gives null without a log line when the preset, its reference or the service is missing, or when
// the asset is of another type. Use resolvePresetAsset() where a warning is wanted.
RenderableAsset* presetAsset(const RenderablePreset* preset)
{
    const Tev::Assets::AssetReference* reference = preset ? preset->assetRef.value() : nullptr;
    auto* service = Tev::Assets::AssetDatabaseService::instance();
    return reference && service ? qobject_cast<RenderableAsset*>(service->getAsset(reference)) : nullptr;
}

// The stage's asset, or null with a warning: nothing can be built from a
// preset whose asset is not a renderable asset of the database.
RenderableAsset* resolvePresetAsset(const TreeNode& node, const QString& key, const char* tag)
{
    RenderableAsset* asset = presetAsset(node.presets.value(key));
    if (!asset) {
        metaCompositingLogger().warning(tag)
            << "createStructure(): the preset <" << key << "> of node " << node.id.value()
            << " does not name a renderable asset.";
    }
    return asset;
}

RenderableAsset& emptyPassThrough()
{
    static const WorkflowData* const empty = new WorkflowData;
    return *getOrCreatePassThroughAsset(*empty);
}

TreeNodeStructure startStructure()
{
    TreeNodeStructure structure;
    structure.ioDesc.reset(new RenderableIODesc);
    return structure;
}

Usage usageOf(const QVariant& value)
{
    return value.canConvert<Usage>() ? value.value<Usage>() : Usage();
}

// The match is exact, case included: "scan3" is a scan, "Scan3" and "scan9" are not. A further
// slot needs its name here, or filterPresetKeyForImageNode() picks the material variant for it.
bool isScan(const Usage& usage)
{
    static const QStringList scans = {QStringLiteral("scan1"), QStringLiteral("scan2"), QStringLiteral("scan3"),
                                      QStringLiteral("scan4"), QStringLiteral("scan5"), QStringLiteral("scan6"),
                                      QStringLiteral("scan7"), QStringLiteral("scan8")};
    return scans.contains(usage.resolvedName(), Qt::CaseSensitive);
}

// Returns the first match in description order. Names are compared without regard to case, unlike
// in isScan(). Null means no description or no output with that usage.
const OutputDesc* outputForUsage(RenderableAsset& asset, const Usage& usage)
{
    const RenderableIODesc* desc = asset.getIODesc();
    if (!desc)
        return nullptr;
    for (const OutputDesc* output : desc->outputs) {
        if (!output)
            continue;
        for (const Usage& candidate : output->usages) {
            if (candidate.resolvedName().compare(usage.resolvedName(), Qt::CaseInsensitive) == 0)
                return output;
        }
    }
    return nullptr;
}

// Whether a filter stage hands images on to the stage above: its image
// variant gives photographs (scans) only. A filter that makes a material of
// its photograph (Image to Material) ends the chain of image filters.
bool passesImagesOn(const TreeNode& filter)
{
    RenderableAsset* asset = presetAsset(filter.presets.value(kFilterImg));
    const RenderableIODesc* desc = asset ? asset->getIODesc() : nullptr;
    // A filter whose asset is unresolved or has no outputs also ends the chain, as nothing shows
    // that it gives images.
    if (!desc || desc->outputs.empty())
        return false;
    for (const OutputDesc* output : desc->outputs) {
        if (!output)
            continue;
        // One usage outside the scans is enough: outputs scan1 and scan2 give true, scan1 and
        // "roughness" give false.
        for (const Usage& usage : output->usages)
            if (!isScan(usage))
                return false;
    }
    return true;
}

// The filter's name, for the messages that are about it.
QString filterNameOf(const TreeNode& node)
{
    for (const QString& key : sortedKeys(node)) {
        const RenderablePreset* preset = node.presets.value(key);
        const Tev::Assets::AssetReference* reference = preset ? preset->assetRef.value() : nullptr;
        auto* service = Tev::Assets::AssetDatabaseService::instance();
        const Tev::Assets::Asset* asset = reference && service ? service->getAsset(reference) : nullptr;
        if (asset && !asset->name.value().isEmpty())
            return asset->name.value();
    }
    return QString();
}

// The filters and places the log heard of in this run.
struct MisplacedRecord {
    std::mutex mutex;
    std::set<QString> logged;
};

MisplacedRecord& misplacedRecord()
{
    static MisplacedRecord record;
    return record;
}

// A filter in a place it cannot serve stays so through every rebuild of the
// stack: the log hears of each such filter and place once.
void logMisplacedOnce(const TreeNode& node, const QString& wanted)
{
    // The entry joins name and variant, for example "Blur/filterImg". Two nodes whose filters
    // share a name share the entry, so the second stays silent, while "Blur/filterMat" is logged
    // on its own.
    const QString cause = filterNameOf(node) + QLatin1Char('/') + wanted;
    {
        MisplacedRecord& record = misplacedRecord();
        // The lock ends before the message is written, so logging never holds up the record.
        // insert() tests and adds in one step.
        std::lock_guard<std::mutex> lock(record.mutex);
        if (!record.logged.insert(cause).second)
            return;
    }
    metaCompositingLogger().warning(kFilterTag)
        << kFilterPrefix << "(): could not find a filter of type " << wanted << " in \"" << filterNameOf(node)
        << "\": it passes its input through unchanged";
}

void swapWithMisplacedRecord(std::set<QString>& saved)
{
    MisplacedRecord& record = misplacedRecord();
    std::lock_guard<std::mutex> lock(record.mutex);
    record.logged.swap(saved);
}

} // namespace

ScopedEmptyMisplacedFilterRecord::ScopedEmptyMisplacedFilterRecord()
{
    // saved_ starts empty, so this swap empties the record and parks the run's entries in saved_.
    // The destructor swaps them back, and what was logged in between goes with saved_. Nested
    // guards must end in reverse order, or the wrong set is put back.
    swapWithMisplacedRecord(saved_);
}

ScopedEmptyMisplacedFilterRecord::~ScopedEmptyMisplacedFilterRecord()
{
    swapWithMisplacedRecord(saved_);
}

// Steps down while there is exactly one child and stops at the first stage that decides. If no
// image is reached, the answer is "filterMat" with a count of 0. A filter above an image filter
// above an image stage with three scan presets gets "filterImg" and 3. The child links must hold
// no cycle, since nothing else bounds the walk.
QString wantedFilterVariant(const Tree& tree, const TreeNode& node, int* imageCount)
{
    // The variant follows the image at the bottom of a chain of image
    // filters. A filter of materials on that chain does nothing there and
    // hands the images on.
    QString wanted = kFilterMat;
    int count = 0;
    bool throughMaterialFilter = false;
    const TreeNode* current = &node;
    while (current->childrenIds.size() == 1) {
        const TreeNodeId childId = current->childrenIds[0];
        // Nothing below: the bottom of the stack.
        if (childId == NoNode)
            break;
        const TreeNode* child = TreeControl::getNode(tree, childId);
        if (!child) {
            metaCompositingLogger().warning(kFilterTag)
                << kFilterPrefix << "(): cannot find the child node with id " << childId;
            break;
        }
        if (child->type.value() == QLatin1String("image")) {
            // The image stage settles the variant. If it asks for "filterMat" and a filter without
            // image variant lies between, this node takes that filter's result, so the count stays
            // 0.
            wanted = filterPresetKeyForImageNode(*child);
            // A filter of materials takes the images' material in this case.
            if (throughMaterialFilter && wanted == kFilterMat)
                break;
            count = child->presets.size();
            break;
        }
        if (child->type.value() != QLatin1String("filter") || child->presets.isEmpty())
            break;
        // A filter without an image variant is stepped over; one with such a variant is stepped
        // over only if its outputs are all scans.
        if (!child->presets.contains(kFilterImg)) {
            throughMaterialFilter = true;
        } else if (!passesImagesOn(*child)) {
            break;
        }
        current = child;
    }
    if (imageCount)
        *imageCount = count;
    return wanted;
}

TreeNodeStructure BlendNodeStructurer::createStructure(Tree& tree, TreeNodeId nodeId,
                                                       const WorkflowData& workflow) const
{
    const TreeNode* node = TreeControl::getNode(tree, nodeId);
    if (!node) {
        metaCompositingLogger().warning(kBlendTag) << "createStructure(): cannot find node " << nodeId;
        return {};
    }
    // A blend with nothing below takes its layer as it is.
    QString key = node->flavour.value();
    if (node->childrenIds.size() == 2 && node->childrenIds[0] == NoNode)
        key = kBlendOverwrite;
    // An unknown flavour falls back to the overwrite blend with a warning. The stage gives up only
    // when that preset is absent too.
    if (!node->presets.contains(key)) {
        metaCompositingLogger().warning(kBlendTag) << "createStructure(): cannot find asset with key " << key;
        key = kBlendOverwrite;
        if (!node->presets.contains(key)) {
            metaCompositingLogger().warning(kBlendTag)
                << "createStructure(): cannot find asset with key " << key << ". Aborting.";
            return {};
        }
    }
    RenderableAsset* asset = nullptr;
    // The preset's asset is resolved only when the blend will run, so a hidden blend, or one with
    // fewer than two children, gets its pass-through even if that asset is gone.
    if (node->childrenIds.size() >= 2 && node->visible.value()) {
        asset = resolvePresetAsset(*node, key, kBlendTag);
        if (!asset)
            return {};
    } else {
        asset = &emptyPassThrough();
    }
    TreeNodeStructure structure = startStructure();
    structure.presetKeys.push_back(key);
    structure.fillIODesc(*asset, workflow);
    structure.graph = buildSingleNodeGraph(*asset, key);
    return structure;
}

TreeNodeStructure MaterialNodeStructurer::createStructure(Tree& tree, TreeNodeId nodeId,
                                                          const WorkflowData& workflow) const
{
    const TreeNode* node = TreeControl::getNode(tree, nodeId);
    if (!node || node->presets.isEmpty())
        return {};
    const QString key = sortedKeys(*node).first();
    RenderableAsset* asset = resolvePresetAsset(*node, key, kMaterialTag);
    if (!asset)
        return {};
    TreeNodeStructure structure = startStructure();
    structure.presetKeys.push_back(key);
    // A hidden material keeps its place in the graph and shows nothing.
    structure.fillIODesc(node->visible.value() ? *asset : emptyPassThrough(), workflow);
    structure.graph = buildSingleNodeGraph(*asset, key);
    return structure;
}

TreeNodeStructure FilterNodeStructurer::createStructure(Tree& tree, TreeNodeId nodeId,
                                                        const WorkflowData& workflow) const
{
    TreeNode* node = TreeControl::getNode(tree, nodeId);
    if (!node) {
        metaCompositingLogger().warning(kFilterTag)
            << kFilterPrefix << "(): the tree does not have a node with id " << nodeId;
        return {};
    }
    if (node->presets.isEmpty()) {
        metaCompositingLogger().warning(kFilterTag) << kFilterPrefix << "(): the tree node does not have any asset!";
        return {};
    }

    int imageCount = 0;
    const QString wanted = wantedFilterVariant(tree, *node, &imageCount);
    QString key = wanted;
    const bool misplaced = !node->presets.contains(wanted);
    if (misplaced) {
        // A misplaced filter still needs a key for its graph and presetKeys. One that holds
        // "filterImg" alone but sits on a material keeps the key "filterImg" and is evaluated as a
        // pass-through.
        key = node->presets.contains(kFilterMat) ? kFilterMat : sortedKeys(*node).first();
        logMisplacedOnce(*node, wanted);
    }
    RenderablePreset* preset = node->presets.value(key);
    // A failure here returns before any tweak is written, so the tree stays as it was.
    RenderableAsset* asset = resolvePresetAsset(*node, key, kFilterTag);
    if (!asset)
        return {};

    if (const RenderableIODesc* desc = asset->getIODesc()) {
        const QList<ParameterDesc*> counts = desc->findParameters([](const ParameterDesc& parameter) {
            return parameter.identifier.value() == QLatin1String("input_count");
        });
        // Written only when exactly one parameter bears the identifier. Hidden and misplaced
        // filters get the count too, as this runs before the evaluated asset is chosen. An image
        // stage with three presets stores 3, no image stores 0.
        if (counts.size() == 1 && preset)
            preset->tweaks.set(counts.first()->uid.value(), QVariant(imageCount));
    }
    // The variants not taken hold no count of their own: the count follows
    // the stack's shape, so an edit undone gives back the very same presets.
    for (const QString& otherKey : sortedKeys(*node)) {
        // The chosen key becomes a null preset, which has no description and is skipped, so the
        // count just written is not removed.
        RenderablePreset* other = otherKey == key ? nullptr : node->presets.value(otherKey);
        RenderableAsset* otherAsset = presetAsset(other);
        const RenderableIODesc* otherDesc = otherAsset ? otherAsset->getIODesc() : nullptr;
        if (!otherDesc)
            continue;
        for (const ParameterDesc* count : otherDesc->findParameters([](const ParameterDesc& parameter) {
                 return parameter.identifier.value() == QLatin1String("input_count");
             }))
            if (other->tweaks.contains(count->uid.value()))
                other->tweaks.remove(count->uid.value());
    }

    // A filter with no variant for its place does nothing there: like a
    // hidden one, it hands on what it is given.
    RenderableAsset& evaluated = node->visible.value() && !misplaced ? *asset : emptyPassThrough();
    TreeNodeStructure structure = startStructure();
    structure.presetKeys.push_back(key);
    structure.fillIODesc(evaluated, workflow);
    structure.graph = buildSingleNodeGraph(evaluated, key);
    return structure;
}

TreeNodeStructure ImageNodeStructurer::createStructure(Tree& tree, TreeNodeId nodeId,
                                                       const WorkflowData& workflow) const
{
    const TreeNode* node = TreeControl::getNode(tree, nodeId);
    if (!node) {
        metaCompositingLogger().warning(kFilterTag)
            << "createStructure(): the tree does not have a node with id " << nodeId;
        return {};
    }
    if (node->presets.isEmpty()) {
        metaCompositingLogger().warning(kFilterTag) << "createStructure(): the tree node does not have any asset!";
        return {};
    }
    // The presets of a hidden image are not resolved, so broken ones raise no warning here and no
    // preset keys are recorded.
    if (!node->visible.value())
        return startStructure();
    const QStringList keys = sortedKeys(*node);
    for (const QString& key : keys) {
        if (!resolvePresetAsset(*node, key, kFilterTag))
            return {};
    }
    TreeNodeStructure structure = startStructure();
    // The description comes from the first key's asset alone, while the graph covers the other
    // presets too. presetKeys lists even the keys that buildGraph() leaves out.
    structure.fillIODesc(*presetAsset(node->presets.value(keys.first())), workflow);
    structure.graph = buildGraph(*node);
    for (const QString& key : keys)
        structure.presetKeys.push_back(key);
    return structure;
}

EvaluationGraph buildGraph(const TreeNode& imageNode)
{
    EvaluationGraph graph;
    for (const QString& key : sortedKeys(imageNode)) {
        const RenderablePreset* preset = imageNode.presets.value(key);
        RenderableAsset* asset = presetAsset(preset);
        // A preset skipped in this loop gets neither node nor connection, and the others are still
        // built. Null presets end here too, so preset can be dereferenced below.
        if (!asset)
            continue;
        const auto& tweaks = preset->tweaks.values();
        const auto found = tweaks.constFind(Tev::SimpleAssets::ImageAsset::imageParameterUid());
        if (found == tweaks.cend()) {
            metaCompositingLogger().warning(kFilterTag)
                << "buildGraph(): cannot find output number in preset, the node was probably not created with "
                   "TreeNodeControl::setImages().";
            continue;
        }
        const Usage usage = usageOf(found.value());
        const OutputDesc* output = outputForUsage(*asset, usage);
        if (!output) {
            metaCompositingLogger().warning(kFilterTag)
                << "buildGraph(): cannot find output associated to an image with name <" << usage.resolvedName()
                << ">.";
            continue;
        }
        const uint32_t uid = output->uid.value();
        // Both ends carry the output's uid. A preset "a" with usage scan2, matched to an output
        // with uid 7, gives a connection from output 7 of "a" to 7 at the boundary.
        graph.connections.push_back({GraphNodeIO{key, uid}, GraphNodeIO{QString(), uid}});
        graph.nodes.insert(key, GraphNode{key, asset, key});
    }
    return graph;
}

QString filterPresetKeyForImageNode(const TreeNode& imageNode)
{
    for (const RenderablePreset* preset : imageNode.presets.values()) {
        if (!preset)
            continue;
        // Every tweak is tested, not just the one under imageParameterUid(), and a single value
        // that is no scan decides. A stage without presets or tweaks falls through to "filterImg".
        for (const QVariant& value : preset->tweaks.values()) {
            if (!isScan(usageOf(value)))
                return kFilterMat;
        }
    }
    return kFilterImg;
}

} // namespace Tev::MetaCompositing

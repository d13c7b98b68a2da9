/*
 * Holds the stages of a layer stack along with what is derived from them: a workflow with one
 * channel per usage, the description made from it, and a cache of structures by node id. A field
 * change only empties the description, and getIODesc() derives it again when next asked. The
 * structures do not follow changes by themselves: updateStructures() rebuilds them all through the
 * registered structurers, and the nodeStructure readers serve what the cache holds at that moment.
 */
#include "metacompositing/tree/Tree.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/structure/TreeNodeStructurer.h"

#include "renderablebase/WorkflowChannel.h"
#include "renderablebase/assets/RenderableAsset.h"

#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"

#include "data/QObjectDeleteLater.h"
#include "data/objects/ScopedOptionInhibitor.h"

#include <QVector4D>

#include <set>
#include <vector>

namespace Tev::MetaCompositing {

using Tev::Data::SerializableFieldBase;
using Tev::RenderableBase::OutputDesc;
using Tev::RenderableBase::RenderableAsset;
using Tev::RenderableBase::RenderableIODesc;
using Tev::RenderableBase::Usage;
using Tev::RenderableBase::WorkflowChannel;

namespace {

const char* const kTag = "Tree";
const char* const kFill = "Tev::MetaCompositing::Tree::fillIODescFromWorkflowAndTweaks";

void clearIODesc(RenderableIODesc& desc)
{
    Tev::Data::ScopedOptionInhibitor writable(&desc, Tev::Data::ScopedOptionInhibitor::ReadOnly);
    std::vector<QObject*> released;
    for (auto* p : desc.parameters)
        released.push_back(p);
    for (auto* p : desc.inputs)
        released.push_back(p);
    for (auto* p : desc.outputs)
        released.push_back(p);
    // The lists are emptied before their objects go to the deleter, so they never hold a released
    // pointer. The index is rebuilt last, from the empty lists, for the same reason.
    desc.parameters.clear();
    desc.inputs.clear();
    desc.outputs.clear();
    for (QObject* object : released)
        Tev::QObjectDeleteLater()(object);
    desc.updateParameterIndex();
}

QVector4D channelDefault(const OutputDesc& output, const Usage& usage)
{
    // Three sources in order: the output's own default if it converts to a vector, then the
    // default of the built-in usage, then all zeros. A default of an unsuitable type falls through
    // like a missing one.
    const QVariant& value = output.defaultValue.value();
    if (value.isValid() && value.canConvert<QVector4D>())
        return value.value<QVector4D>();
    if (auto builtIn = Tev::RenderableBase::builtInUsage(usage))
        return builtIn->defaultValue();
    return QVector4D(0.0f, 0.0f, 0.0f, 0.0f);
}

} // namespace

Tree::Tree(QObject* parent)
    : SerializableData(true, parent)
    , rootNodeId(this, QStringLiteral("rootNodeId"), SerializableFieldBase::SendEvent)
    , nodes(this, QStringLiteral("nodes"), SerializableFieldBase::SendEvent)
{
    m_structures.max_load_factor(1.0f);
    // With a load factor of 1, eight buckets take eight nodes before the first rehash.
    m_structures.rehash(8);
}

Tree::~Tree()
{
    clearStructures();
}

Tev::Data::SerializableData* Tree::clone(QObject* parent) const
{
    std::unique_ptr<Tree, Tev::QObjectDeleteLater> copy(qobject_cast<Tree*>(SerializableData::clone(nullptr)));
    if (!copy)
        return nullptr;
    copy->fillIODescFromWorkflowAndTweaks();
    for (const auto& [nodeId, entry] : m_structures) {
        TreeNodeStructure structure;
        if (entry.ioDesc)
            structure.ioDesc.reset(qobject_cast<RenderableIODesc*>(entry.ioDesc->clone(nullptr)));
        structure.graph = entry.graph;
        structure.presetKeys = entry.presetKeys;
        copy->m_structures.emplace(nodeId, std::move(structure));
    }
    if (parent) {
        if (parent->thread() == QThread::currentThread()) {
            copy->setParent(parent);
        } else {
            // Qt allows a parent only within one thread, so here the copy moves to the parent's
            // thread and stays without a parent. The cached descriptions were cloned without a
            // parent and do not move along with the tree, hence the loop.
            for (auto& entry : copy->m_structures) {
                if (entry.second.ioDesc)
                    entry.second.ioDesc->moveToThread(parent->thread());
            }
            copy->moveToThread(parent->thread());
        }
    }
    return copy.release();
}

Tree* Tree::cloneTree(QObject* parent) const
{
    return qobject_cast<Tree*>(clone(parent));
}

void Tree::onLoadedFromDisk()
{
    fillIODescFromWorkflowAndTweaks();
}

void Tree::onFieldChanged(const Tev::Data::FieldEvent& event)
{
    // Which field changed does not matter. Empty outputs are the mark by which getIODesc() knows
    // that it must derive again.
    Q_UNUSED(event);
    clearIODesc(m_ioDesc);
}

void Tree::fillIODescFromWorkflowAndTweaks()
{
    clearIODesc(m_ioDesc);

    auto* service = Tev::Assets::AssetDatabaseService::instance();
    std::set<Usage> seen;
    std::vector<WorkflowChannel> channels;
    for (const TreeNode* node : nodes) {
        if (!node)
            continue;
        const auto& presetMap = node->presets.values();
        for (auto it = presetMap.cbegin(); it != presetMap.cend(); ++it) {
            const Tev::RenderableBase::RenderablePreset* preset = it.value();
            const Tev::Assets::AssetReference* reference = preset ? preset->assetRef.value() : nullptr;
            if (!reference || reference->id().isEmpty()) {
                metaCompositingLogger().warning(kTag)
                    << kFill << "(): in node " << node->id.value() << ", the preset <" << it.key()
                    << "> has an empty asset reference.";
                continue;
            }
            auto* asset = service ? qobject_cast<RenderableAsset*>(service->getAsset(reference)) : nullptr;
            RenderableIODesc* desc = asset ? asset->getIODesc() : nullptr;
            if (!desc) {
                metaCompositingLogger().warning(kTag)
                    << kFill << "(): in node " << node->id.value() << ", for preset <" << it.key()
                    << ">, the asset " << reference->toString() << " was not found.";
                continue;
            }
            for (const OutputDesc* output : desc->outputs) {
                if (!output) {
                    metaCompositingLogger().warning(kTag)
                        << kFill << "(): in node " << node->id.value() << ", for preset <" << it.key()
                        << ">, with asset " << reference->toString() << ", an output desc was null";
                    continue;
                }
                for (const Usage& usage : output->usages) {
                    // The first output met with a usage sets the channel's default and pixel
                    // format. If two nodes both give a usage, with formats 1 and 2, the one
                    // channel has format 1.
                    if (seen.count(usage))
                        continue;
                    seen.insert(usage);
                    channels.emplace_back(usage, channelDefault(*output, usage),
                                          uint32_t(output->pixelFormat.value()));
                }
            }
        }
    }

    {
        Tev::Data::ScopedOptionInhibitor writable(&m_workflow, Tev::Data::ScopedOptionInhibitor::ReadOnly);
        m_workflow.workflowChannels.clear();
        for (const WorkflowChannel& channel : channels)
            m_workflow.workflowChannels.append(channel);
    }
    Tev::Data::ScopedOptionInhibitor writable(&m_ioDesc, Tev::Data::ScopedOptionInhibitor::ReadOnly);
    m_ioDesc.setFromWorkflow(m_workflow);
}

RenderableIODesc& Tree::getIODesc()
{
    // A tree whose workflow yields no outputs looks the same as a changed one, so it is derived
    // again on each call.
    if (m_ioDesc.outputs.empty())
        fillIODescFromWorkflowAndTweaks();
    return m_ioDesc;
}

void Tree::updateStructures()
{
    clearStructures();
    // The structurers keep the outputs the stack's workflow computes: derive
    // it first when the tree changed since.
    getIODesc();
    const std::vector<TreeNode*> current(nodes.begin(), nodes.end());
    for (const TreeNode* node : current) {
        if (!node)
            continue;
        // An unknown type throws here, after the old cache is gone. If the second of three nodes
        // has one, only the first has a structure afterwards.
        const TreeNodeStructurer& structurer = getStructurer(node->type.value());
        const TreeNodeId nodeId = node->id.value();
        m_structures[nodeId] = structurer.createStructure(*this, nodeId, m_workflow);
    }
}

void Tree::setNodeStructure(TreeNodeId nodeId, TreeNodeStructure structure)
{
    m_structures[nodeId] = std::move(structure);
}

void Tree::clearStructures()
{
    // The descriptions go with the map.
    StructureCache removed;
    // Swapping first means that the member is already empty while the old structures are destroyed
    // at the end of the scope.
    removed.swap(m_structures);
}

const EvaluationGraph& Tree::nodeStructureGraph(TreeNodeId nodeId) const
{
    static const EvaluationGraph* const empty = new EvaluationGraph;
    const auto found = m_structures.find(nodeId);
    // An unknown id gives the shared empty graph, which is never deleted. A graph from the cache
    // is valid only until its entry is replaced or the cache is cleared, so do not keep the
    // reference across updateStructures().
    return found == m_structures.end() ? *empty : found->second.graph;
}

const RenderableIODesc& Tree::nodeStructureIODesc(TreeNodeId nodeId) const
{
    static const RenderableIODesc* const empty = new RenderableIODesc;
    const auto found = m_structures.find(nodeId);
    return found == m_structures.end() || !found->second.ioDesc ? *empty : *found->second.ioDesc;
}

const std::vector<QString>& Tree::nodeStructurePresetKeys(TreeNodeId nodeId) const
{
    static const std::vector<QString>* const empty = new std::vector<QString>;
    const auto found = m_structures.find(nodeId);
    return found == m_structures.end() ? *empty : found->second.presetKeys;
}

} // namespace Tev::MetaCompositing

/*
 * Turns a tree asset's nodes into rows for item views: stages lying over one another become
 * siblings, and a stage's material inputs hang under it below header rows. setTreeAsset() connects
 * the asset's signals, and rebuild() walks the tree into m_rows, where key 0 is a hidden root; the
 * item model methods read that table and look nodes up by id. Structural changes rebuild the rows
 * inside a model reset, while smaller edits refresh single rows or roles. The selection is a row
 * key, carried over a rebuild by node id, and its presets, surfaces and unavailability reason
 * follow through afterSelectionChange() and announce().
 */
#include "stack/models/StackDataModel.h"

#include "stack/models/FilterRequirements.h"
#include "stack/models/ImageImportDataModel.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/control/TreeNodeControl.h"
#include "metacompositing/render/TreeRenderer.h"
#include "metacompositing/structure/NodeStructurers.h"
#include "metacompositing/tree/Tree.h"

#include "renderablebase/qml/CrucSurfaceView.h"
#include "renderablebase/qml/OrderedCrucSurfaceViewList.h"
#include "renderablebase/assets/RenderableAsset.h"
#include "renderablebase/descriptions/ParameterDesc.h"
#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/presets/RenderablePreset.h"

#include "simpleassets/ImageAsset.h"

#include "assets/Asset.h"
#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"

#include "metacompositing/commands/StackCommands.h"

#include "data/QObjectDeleteLater.h"
#include "data/modifications/UndoStackUtils.h"

#include <QFileInfo>

#include <exception>
#include <memory>

namespace Tev::MetaCompositing {

using Tev::RenderableBase::RenderablePreset;

namespace {

// The image asset a preset of a photograph's stage runs, null for another.
const Tev::SimpleAssets::ImageAsset* imageAssetOf(const RenderablePreset* preset)
{
    // A null preset, an unset reference or an absent database service ends in null, and so does an
    // asset of another type, through the cast; callers need just one null check.
    const Tev::Assets::AssetReference* reference = preset ? preset->assetRef.value() : nullptr;
    auto* service = Tev::Assets::AssetDatabaseService::instance();
    return reference && service ? qobject_cast<const Tev::SimpleAssets::ImageAsset*>(service->getAsset(reference))
                                : nullptr;
}

const char* const kTag = "StackDataModel";

// Null stands for several cases here: no preset, no database, no asset reference, or a reference
// the database cannot resolve. The Name and Disabled roles treat them alike, as a missing asset.
Tev::Assets::Asset* assetOf(const RenderablePreset* preset)
{
    auto* database = Tev::Assets::AssetDatabaseService::instance();
    if (!preset || !database || !preset->assetRef.value())
        return nullptr;
    return database->getAsset(preset->assetRef.value());
}

// One view per surface, in the order of the renderer's table.
QVector<QObject*> viewsOf(const Tev::RenderableBase::Results& surfaces, QObject* parent)
{
    // The views get the given parent, which would delete them at the latest; replaceViews()
    // normally does so earlier, as soon as the next set is in place.
    QVector<QObject*> views;
    for (const auto& each : surfaces)
        views.append(new Tev::RenderableBase::CrucSurfaceView(each.second, parent));
    return views;
}

// Hands the list its new views and deletes the ones it showed before.
void replaceViews(Tev::RenderableBase::OrderedCrucSurfaceViewList& list, const QVector<QObject*>& views)
{
    // The old views are copied out first because setObjects() replaces the list's content. They go
    // only after the list has its new content, so the list does not keep pointers to views handed
    // over for deletion.
    const QVector<QObject*> previous = list.objects();
    list.setObjects(views);
    for (QObject* view : previous)
        Tev::QObjectDeleteLater()(view);
}

} // namespace

StackDataModel::StackDataModel(QObject* parent)
    : QAbstractItemModel(parent)
    , m_inputs(new Tev::RenderableBase::OrderedCrucSurfaceViewList(Tev::RenderableBase::CrucSurfaceView::lessThan))
    , m_outputs(new Tev::RenderableBase::OrderedCrucSurfaceViewList(Tev::RenderableBase::CrucSurfaceView::lessThan))
    , m_imageModel(new ImageImportDataModel(this))
{
    // The reason depends on the selected stage's presets, so it is announced again whenever they
    // are. announce() relies on this link and emits the reason's own signal only when the presets
    // did not change.
    connect(this, &StackDataModel::selectedRenderablePresetsChanged, this,
            &StackDataModel::selectedLayerUnavailableReasonChanged);
}

StackDataModel::~StackDataModel()
{
    // QObject's destructor would drop these connections too, but only after this class's members
    // are destroyed. Cutting them here keeps a late signal from reaching a slot that reads m_rows.
    for (const auto& connection : qAsConst(m_nodeConnections))
        disconnect(connection);
    for (const auto& connection : qAsConst(m_assetConnections))
        disconnect(connection);
    // An empty set of views makes replaceViews() dispose of the views still shown; this must come
    // before the lists themselves are given up.
    replaceViews(*m_inputs, {});
    replaceViews(*m_outputs, {});
    Tev::QObjectDeleteLater()(m_inputs);
    Tev::QObjectDeleteLater()(m_outputs);
}

Tree* StackDataModel::tree() const
{
    return m_treeAsset ? m_treeAsset->tree() : nullptr;
}

TreeNode* StackDataModel::node(TreeNodeId id) const
{
    Tree* held = tree();
    // The rows keep the ids of the stack they were built from: between an
    // edit made through another view and this view's rebuild, a row's stage
    // may be gone.
    if (!held || id == NoNode || !TreeControl::containsNode(*held, id))
        return nullptr;
    return TreeControl::getNode(*held, id);
}

// The presets of a node in the order of its evaluation structure.
QList<RenderablePreset*> StackDataModel::presetsOf(TreeNodeId id) const
{
    // Brings the structures up to date and takes the presets in the order of the structure's keys.
    // The first preset of the result matters most, since data() takes the stage's name and asset
    // reference from it. An unknown node gives an empty list, and entries holding a null preset
    // are left out.
    QList<RenderablePreset*> result;
    TreeNode* found = node(id);
    if (!found)
        return result;
    bool structured = true;
    try {
        m_treeAsset->updateStructures();
    } catch (const std::exception& exception) {
        metaCompositingLogger().warning(kTag) << "presetsOf(): cannot structure the stack: " << exception.what();
        structured = false;
    }
    const auto& presets = found->presets.values();
    for (const QString& name : structured ? tree()->nodeStructurePresetKeys(id) : std::vector<QString>()) {
        const auto entry = presets.constFind(name);
        if (entry != presets.cend() && entry.value())
            result.append(entry.value());
    }
    // A stage whose asset cannot be resolved gets no structure; its presets
    // still show (by key) so the row can say what is missing.
    if (result.isEmpty()) {
        // Sorting makes the fallback order depend on the key names alone, so the same stage shows
        // the same first preset at each read.
        QStringList keys = presets.keys();
        keys.sort();
        for (const QString& key : qAsConst(keys))
            if (RenderablePreset* preset = presets.value(key))
                result.append(preset);
    }
    return result;
}

QVariantList StackDataModel::presetVariants(TreeNodeId id) const
{
    QVariantList result;
    for (RenderablePreset* preset : presetsOf(id))
        result.append(QVariant::fromValue(preset));
    return result;
}

void StackDataModel::bumpPresetFetches(int count) const
{
    // Called from const readers such as data(), hence the cast for the signal. The count only
    // feeds debugStrings().
    m_presetFetches += count;
    emit const_cast<StackDataModel*>(this)->debugStringsChanged();
}

// ---- item model

int StackDataModel::columnCount(const QModelIndex&) const
{
    return 1;
}

const StackDataModel::StageRow* StackDataModel::row(const QModelIndex& index) const
{
    // An index carries the address of its row inside m_rows. rebuild() clears that table, so an
    // index from before a rebuild must not be used after it; the model reset around rebuild()
    // tells the views to drop theirs.
    return index.isValid() ? static_cast<const StageRow*>(index.internalPointer()) : nullptr;
}

int StackDataModel::rowCount(const QModelIndex& parent) const
{
    // With no tree there is not even a root row. A tree without nodes has the root at key 0 with
    // no children, which gives zero as well.
    if (m_rows.isEmpty())
        return 0;
    // An invalid parent index means the top level to Qt, and the top level is the children of the
    // hidden row at key 0.
    const StageRow* parentRow = parent.isValid() ? row(parent) : &m_rows.find(0).value();
    return parentRow ? parentRow->childKeys.size() : 0;
}

QModelIndex StackDataModel::index(int row, int column, const QModelIndex& parent) const
{
    if (m_rows.isEmpty() || column != 0)
        return {};
    const StageRow* parentRow = parent.isValid() ? this->row(parent) : &m_rows.find(0).value();
    if (!parentRow)
        return {};
    // A negative row is read as the first one: index(-1, 0) gives the same index as index(0, 0). A
    // row past the end gives an invalid index.
    row = std::max(row, 0);
    if (row >= parentRow->childKeys.size())
        return {};
    const auto child = m_rows.find(parentRow->childKeys.at(row));
    if (child == m_rows.end())
        return {};
    return createIndex(row, 0, const_cast<StageRow*>(&child.value()));
}

QModelIndex StackDataModel::parent(const QModelIndex& index) const
{
    // Top-level rows have parent key 0. That row is hidden and has no index, so their parent is
    // the invalid index, as Qt expects for the top level.
    const StageRow* child = row(index);
    if (!child || m_rows.isEmpty() || child->parentKey == 0)
        return {};
    return indexOfKey(child->parentKey);
}

QModelIndex StackDataModel::indexOfKey(RowKey key) const
{
    // Builds the index of a row from its key alone. The row number is not stored but found as the
    // key's position in the parent's child list, so it holds only as long as that list is
    // unchanged. Key 0 and unknown keys give an invalid index.
    const auto found = m_rows.find(key);
    if (key == 0 || found == m_rows.end())
        return {};
    const auto parent = m_rows.find(found->parentKey);
    if (parent == m_rows.end())
        return {};
    const int position = parent->childKeys.indexOf(key);
    if (position < 0)
        return {};
    return createIndex(position, 0, const_cast<StageRow*>(&found.value()));
}

QModelIndex StackDataModel::indexOfNode(TreeNodeId nodeId) const
{
    if (nodeId == NoNode || m_rows.isEmpty())
        return {};
    // Depth first, in display order.
    QList<RowKey> pending{0};
    // The list works as a stack whose top is the front. Children are prepended last to first, so
    // the first child comes out next: with root children 1 and 4, and 2 and 3 under 1, the keys
    // are visited as 0, 1, 2, 3, 4.
    while (!pending.isEmpty()) {
        const StageRow& current = m_rows.find(pending.takeFirst()).value();
        // A blend row answers to both its nodes, the blend and the material it lays over the
        // stack, so a change to either node finds the same row.
        if (current.key != 0 && (current.mainNodeId == nodeId || current.blendNodeId == nodeId))
            return indexOfKey(current.key);
        for (int i = current.childKeys.size() - 1; i >= 0; --i)
            pending.prepend(current.childKeys.at(i));
    }
    return {};
}

QHash<int, QByteArray> StackDataModel::roleNames() const
{
    // These strings are the names under which QML delegates reach the roles; a changed string
    // breaks the bindings that use it without an error at compile time.
    return {{Roles::Name, "nameRole"},
            {Roles::AssetRef, "assetRefRole"},
            {Roles::IsBlendLayer, "isBlendLayerRole"},
            {Roles::HasOutdatedAsset, "hasOutdatedAssetsRole"},
            {Roles::IsVisible, "isVisibleRole"},
            {Roles::LayerType, "layerTypeRole"},
            {Roles::ParametersSource, "parametersSourceRole"},
            {Roles::Selected, "selectedRole"},
            {Roles::MainNodeStatus, "mainNodeStatusRole"},
            {Roles::BlendNodeStatus, "blendNodeStatusRole"},
            {Roles::AssetCount, "assetCountRole"},
            {Roles::Disabled, "disabledRole"}};
}

Evaluation::TreeRenderer* StackDataModel::renderer() const
{
    return m_treeAsset ? m_treeAsset->renderer() : nullptr;
}

StackDataModelRoles::NodeStatus StackDataModel::nodeStatus(TreeNodeId id) const
{
    // Translates the renderer's state into the value the views know. Without a renderer, or for a
    // state not listed here, the status is Invalid.
    const Evaluation::TreeRenderer* evaluation = renderer();
    switch (evaluation ? evaluation->nodeRenderingState(id) : Evaluation::Invalid) {
    case Evaluation::NoRenderNeeded:
        return Roles::NodeStatus::NoRenderNeeded;
    case Evaluation::WaitingToRender:
        return Roles::NodeStatus::WaitingToRender;
    case Evaluation::Rendering:
        return Roles::NodeStatus::Rendering;
    case Evaluation::Rendered:
        return Roles::NodeStatus::Rendered;
    default:
        return Roles::NodeStatus::Invalid;
    }
}

QVariant StackDataModel::data(const QModelIndex& index, int role) const
{
    const StageRow* stage = row(index);
    if (!stage)
        return {};
    // A main node with an empty type gives no data for any role. Rows without a main node, such as
    // input headers and placeholders, pass this test and are handled role by role.
    const TreeNode* mainNode = node(stage->mainNodeId);
    if (mainNode && mainNode->type.value().isEmpty())
        return {};
    switch (role) {
    case Roles::Name: {
        // Headers and placeholders have no node to take a name from, so they are answered before
        // the presets are read. A header's number is its position under the stage plus one: the
        // second header reads "INPUT 2".
        if (stage->layerType == Roles::InputHeaderLayer) {
            const StageRow& parent = m_rows.find(stage->parentKey).value();
            return tr("INPUT %1").arg(parent.childKeys.indexOf(stage->key) + 1);
        }
        if (stage->layerType == Roles::PlaceHolderLayer)
            return tr("Drag & drop a material here...");
        const QList<RenderablePreset*> presets = presetsOf(stage->mainNodeId);
        bumpPresetFetches(1);
        if (presets.isEmpty())
            return {};
        const Tev::Assets::Asset* asset = assetOf(presets.first());
        return asset ? asset->name.value() : tr("Missing asset");
    }
    case Roles::AssetRef: {
        const QList<RenderablePreset*> presets = presetsOf(stage->mainNodeId);
        bumpPresetFetches(1);
        if (presets.isEmpty() || !presets.first()->assetRef.value())
            return {};
        return QVariant::fromValue(presets.first()->assetRef.value());
    }
    case Roles::IsBlendLayer:
        // A blend node with nothing below it has nothing to blend with, so its row is shown as an
        // ordinary layer although it keeps the blend node's id.
        return stage->blendNodeId != NoNode && !stage->blendWithoutBackground;
    case Roles::HasOutdatedAsset: {
        // The main node decides, and the blend node is asked only when there is no main node.
        // recountOutdatedLayers() follows the same order, so the count agrees with the rows marked
        // here.
        if (mainNode)
            return TreeNodeControl::hasOutdatedAssets(*mainNode);
        const TreeNode* blendNode = node(stage->blendNodeId);
        return blendNode ? TreeNodeControl::hasOutdatedAssets(*blendNode) : false;
    }
    case Roles::IsVisible:
        return mainNode ? mainNode->visible.value() : true;
    case Roles::LayerType:
        return int(stage->layerType);
    case Roles::ParametersSource:
        return int(stage->parametersSource);
    case Roles::Selected:
        return stage->key == m_selectedKey;
    case Roles::MainNodeStatus:
        return QVariant::fromValue(nodeStatus(stage->mainNodeId));
    case Roles::BlendNodeStatus:
        return QVariant::fromValue(nodeStatus(stage->blendNodeId));
    case Roles::AssetCount:
        return presetsOf(stage->mainNodeId).size();
    case Roles::Disabled: {
        // A preset naming an asset the database lacks disables the stage too.
        QList<RenderablePreset*> presets = presetsOf(stage->mainNodeId);
        // The blend node's presets count too: a material that is available still shows as disabled
        // when its blend's asset is not. A row with no presets at all, such as a header, is never
        // disabled.
        presets += presetsOf(stage->blendNodeId);
        for (const RenderablePreset* preset : qAsConst(presets)) {
            const Tev::Assets::Asset* asset = assetOf(preset);
            if (!asset || !asset->isAvailable())
                return true;
        }
        return false;
    }
    default:
        metaCompositingLogger().info(kTag) << "Requesting data for un unknown role";
        return {};
    }
}

bool StackDataModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const StageRow* found = row(index);
    // The row is fetched again by key because the index gives only read access. The contains()
    // test comes first, since operator[] would add an empty row for an unknown key.
    if (!found || !m_rows.contains(found->key))
        return false;
    StageRow& stage = m_rows[found->key];
    switch (role) {
    case Roles::Selected: {
        const bool select = value.toBool();
        if (select == (stage.key == m_selectedKey))
            return false;
        // A selection made here takes the place of the one waiting for the next rebuild; otherwise
        // restoreSelection() would jump away from the row just chosen.
        m_pendingSelection.clear();
        if (select) {
            m_selectedKey = stage.key;
            // recordNeighbours() writes only the neighbours that exist, so both are emptied first.
            // For the topmost row of two, the one above stays NoNode and the one below is filled
            // in.
            m_aboveNodeId = NoNode;
            m_belowNodeId = NoNode;
            recordNeighbours();
        } else {
            m_selectedKey = 0;
        }
        // All rows are told, not just this one, because the row selected before has to drop its
        // mark as well.
        invalidateAllRolesRecursively({Roles::Selected});
        afterSelectionChange();
        emit blendModeChanged();
        emit stageIsSelectedChanged();
        return true;
    }
    case Roles::ParametersSource:
        // The row keeps its choice between main and blend parameters. selectedParametersNodeId()
        // reads it, so the presets and surfaces of the selected stage are read again right after.
        stage.parametersSource = Roles::ParameterSource(value.toInt());
        emit dataChanged(index, index, {Roles::ParametersSource});
        afterSelectionChange();
        return false;
    case Roles::IsVisible: {
        TreeNode* mainNode = node(stage.mainNodeId);
        if (!mainNode)
            return false;
        const bool visible = value.toBool();
        if (visible == mainNode->visible.value())
            return false;
        // A blend row is hidden and shown as a whole: for main node 8 under blend node 7 the
        // command gets 8 and 7, while a plain stage passes its main node alone. The main node must
        // stay first, as ids.front() is used below.
        std::vector<int> ids{stage.mainNodeId};
        if (node(stage.blendNodeId))
            ids.push_back(stage.blendNodeId);
        {
            // The macro groups whatever the command pushes into one undo step, and the inner block
            // closes it before the change is announced.
            Tev::QtUtils::ScopedUndoMacro macro(m_undoStack, QStringLiteral("setVisibilityMode"));
            try {
                StackControl::Commands::setStageVisibility(m_treeAsset, ids, visible, m_undoStack);
            } catch (const std::exception& exception) {
                metaCompositingLogger().warning(kTag)
                    << "setData(): the stack could not be edited: " << exception.what();
            }
        }
        // The field event is sent by hand, as the edit itself sends none for visibility; it leads
        // to slot_nodeChanged() and evaluationNeeded(). The node is looked up again instead of
        // using the pointer from before the edit.
        if (TreeNode* still = node(ids.front()))
            emit still->changed(Tev::Data::FieldEvent{QStringLiteral("visible")});
        return false;
    }
    default:
        return false;
    }
}

// ---- tree asset and rebuilds

void StackDataModel::setUndoStack(const QSharedPointer<QUndoStack>& undoStack)
{
    m_undoStack = undoStack;
}

bool StackDataModel::isEmpty() const
{
    // A model with no asset, or an asset with no tree, counts as empty too.
    const Tree* held = tree();
    return !held || held->nodes.size() == 0;
}

void StackDataModel::setTreeAsset(TreeAsset* treeAsset)
{
    // Setting the same asset again does nothing, so the selection, the counters and the
    // connections stay as they are.
    if (treeAsset == m_treeAsset)
        return;
    for (const auto& connection : qAsConst(m_assetConnections))
        disconnect(connection);
    m_assetConnections.clear();
    beginResetModel();
    // Held by pointer so that it can end before endResetModel(). While the depth is above zero,
    // invalidateAllRolesRecursively() stays silent; once the reset ends, the views must be able to
    // hear changes again.
    auto resetting = std::make_unique<DepthScope>(m_resetDepth);
    m_fullRebuilds = m_nodeRebuilds = m_presetFetches = 0;
    // The selection is carried to the new asset only if asked for and if a row is really selected.
    // It is carried by node id: rebuild() reads the id from the old rows, which are still present
    // here, and selects the node with that id in the new tree, or a neighbour.
    const bool keep = m_keepPresetsOpened && m_selectedKey != 0 && m_rows.contains(m_selectedKey);
    const Roles::ParameterSource keptSource =
        keep ? m_rows.value(m_selectedKey).parametersSource : Roles::MainAssetParameters;
    if (!keep) {
        m_aboveNodeId = m_belowNodeId = NoNode;
        m_pendingSelection.clear();
        m_selectedKey = 0;
    }
    m_renderingNodeId = NoNode;
    m_treeAsset = treeAsset;
    // The previous asset's lock is let go first; an asset without a reference of its own leaves
    // the lock empty.
    m_loadLock = Tev::Assets::LoadLocker();
    if (treeAsset) {
        if (treeAsset->ownReference())
            m_loadLock = treeAsset->lockLoaded();
        if (Tree* held = treeAsset->tree())
            m_assetConnections << connect(held, &Tree::changed, this, &StackDataModel::slot_reloadData);
        m_assetConnections << connect(treeAsset, &TreeAsset::topologyChanged, this, &StackDataModel::evaluationNeeded);
        m_assetConnections << connect(treeAsset, &TreeAsset::topologyChanged, this, &StackDataModel::topologyChanged);
        // Undo and redo of a blend mode or a visibility change reach the rows
        // through these alone (a stage's visibility changes without a field
        // event), so the views follow the undo stack too.
        m_assetConnections << connect(treeAsset, &TreeAsset::blendModeChanged, this, &StackDataModel::blendModeChanged);
        m_assetConnections << connect(treeAsset, &TreeAsset::nodeVisibilityChanged, this, [this] {
            invalidateAllRolesRecursively({Roles::IsVisible});
            emit blendModeChanged();
        });
        if (Evaluation::TreeRenderer* evaluation = treeAsset->renderer()) {
            m_assetConnections << connect(evaluation, &Evaluation::TreeRenderer::renderingTreeNode, this,
                                          &StackDataModel::renderingTreeNode);
            m_assetConnections << connect(evaluation, &Evaluation::TreeRenderer::renderedTreeNode, this,
                                          &StackDataModel::renderedTreeNode);
        }
    }
    rebuild();
    // rebuild() makes new rows with the default parameter source and announces the selection with
    // it. The kept source is put back afterwards, so the selected stage has to be announced once
    // more.
    if (keep && m_selectedKey != 0) {
        m_rows[m_selectedKey].parametersSource = keptSource;
        announce(SelectedStage);
    }
    resetting.reset();
    endResetModel();
    emit stageIsSelectedChanged();
}

StackDataModel::StageRow& StackDataModel::newRow(TreeNodeId mainNodeId, RowKey parentKey, Roles::StackLayerType type)
{
    // Stores a row under a fresh key and appends it to its parent's children, so the order of
    // calls is the display order, topmost first. The parent must already be in m_rows, as
    // operator[] would add an empty one. Keys keep counting up over rebuilds, so a key from an
    // earlier build never names a new row.
    StageRow created;
    created.key = m_nextRowKey++;
    created.mainNodeId = mainNodeId;
    created.parentKey = parentKey;
    created.layerType = type;
    StageRow& stored = m_rows[created.key];
    stored = created;
    m_rows[parentKey].childKeys.append(created.key);
    return stored;
}

void StackDataModel::rebuild()
{
    // Replaces all rows and the node connections. Callers must have begun a model reset, because
    // the rows that existing indexes point to are destroyed here.
    for (const auto& connection : qAsConst(m_nodeConnections))
        disconnect(connection);
    TreeNodeId previousNodeId = NoNode;
    if (!m_rows.isEmpty()) {
        // The selected node and its neighbours can be read only from the old rows, so this comes
        // before m_rows is cleared.
        previousNodeId = m_rows.value(m_selectedKey).mainNodeId;
        recordNeighbours();
    }
    m_nodeConnections.clear();
    m_rows.clear();
    m_selectedKey = 0;
    emit stageIsSelectedChanged();
    Tree* held = tree();
    if (!held) {
        m_aboveNodeId = m_belowNodeId = NoNode;
        return;
    }
    // The renderer works on a copy of the tree: it gets the new shape.
    m_treeAsset->updateRendererTree();
    // The hidden root goes in before any newRow() call, because the top-level rows attach
    // themselves to key 0.
    StageRow root;
    m_rows.insert(0, root);
    // A new stack has no node yet, and its root id names none.
    if (const TreeNode* rootNode = held->nodes.empty() ? nullptr : TreeControl::getRootNode(*held)) {
        const RowKey top = newRow(rootNode->id.value(), 0, Roles::RegularLayer).key;
        // A damaged document may link nodes in a cycle: a node gets one row.
        QSet<TreeNodeId> visited;
        expandRow(top, visited);
        try {
            m_treeAsset->updateStructures();
        } catch (const std::exception& exception) {
            metaCompositingLogger().warning(kTag) << "rebuild(): cannot structure the stack: " << exception.what();
        }
        for (TreeNode* each : held->nodes) {
            if (!each)
                continue;
            // Each node has two listeners: one updates the rows, the other asks for a new
            // evaluation. Both are dropped at the start of the next rebuild, so nodes do not
            // gather duplicate connections.
            m_nodeConnections << connect(each, &TreeNode::changed, this, &StackDataModel::slot_nodeChanged);
            m_nodeConnections << connect(each, &TreeNode::changed, this, &StackDataModel::evaluationNeeded);
            // A photograph is read by its layer's render, off this thread.
            for (const RenderablePreset* preset : each->presets.values())
                if (const Tev::SimpleAssets::ImageAsset* image = imageAssetOf(preset))
                    m_nodeConnections << connect(image, &Tev::SimpleAssets::ImageAsset::readFailureChanged, this,
                                                 [this] { announce(UnavailableReason); });
            const auto& presets = each->presets.values();
            // The keys come from the structures updated above, which is why the connections are
            // made after that step. Presets outside the structure are not followed.
            for (const QString& name : held->nodeStructurePresetKeys(each->id.value())) {
                const auto entry = presets.constFind(name);
                if (entry == presets.cend() || !entry.value())
                    continue;
                m_nodeConnections << connect(entry.value(), &RenderablePreset::changed, this,
                                             &StackDataModel::slot_presetInNodeChanged);
                m_nodeConnections << connect(entry.value(), &RenderablePreset::changed, this,
                                             &StackDataModel::evaluationNeeded);
            }
        }
    }
    recountOutdatedLayers();
    // Runs once all rows exist, since it searches them by node id. Its change notices for the rows
    // are held back by the reset depth, while the selection signals are sent.
    restoreSelection(previousNodeId);
    emit blendModeChanged();
    ++m_fullRebuilds;
    emit debugStringsChanged();
}

void StackDataModel::resetAndRebuild()
{
    beginResetModel();
    {
        // The inner block ends the scope before endResetModel(), the same order as in
        // setTreeAsset().
        DepthScope resetting(m_resetDepth);
        rebuild();
    }
    endResetModel();
}

void StackDataModel::expandRow(RowKey key, QSet<TreeNodeId>& visited)
{
    Tree* held = tree();
    // A stack document is outside input: a slot naming a missing node reads
    // as an empty place, and a node reached a second time (a cycle) ends the
    // walk, so every node gets one row at most.
    auto slotAt = [&](const std::vector<int>& children, std::size_t i) {
        const TreeNodeId id = i < children.size() ? children[i] : NoNode;
        if (id == NoNode)
            return NoNode;
        if (!TreeControl::containsNode(*held, id)) {
            metaCompositingLogger().warning(kTag) << "expandRow(): the stack names a missing node " << id;
            return NoNode;
        }
        if (visited.contains(id)) {
            metaCompositingLogger().warning(kTag) << "expandRow(): node " << id << " is reached twice";
            return NoNode;
        }
        return id;
    };
    // Each turn handles one stage and moves on to the stage below it, which becomes the next
    // sibling. Only branches recurse, so a long plain stack does not deepen the call stack.
    for (;;) {
        StageRow& stage = m_rows[key];
        const RowKey parentKey = stage.parentKey;
        const TreeNode* current = node(stage.mainNodeId);
        if (!current)
            return;
        visited.insert(current->id.value());
        const std::vector<int> children = current->childrenIds.values();
        if (current->type.value() == QLatin1String("blend")) {
            // The row was made for the blend node; now it takes slot 1 as its main node and keeps
            // the blend beside it. With blend 7 and children 5 and 8, this row gets main node 8
            // and blend node 7, and the walk goes on with a sibling row for 5.
            stage.blendNodeId = current->id.value();
            stage.mainNodeId = slotAt(children, 1);
            // The main node gets no turn of its own in the loop, so it is marked here; otherwise
            // it could get a second row further down.
            if (stage.mainNodeId != NoNode)
                visited.insert(stage.mainNodeId);
            const TreeNodeId below = slotAt(children, 0);
            if (below == NoNode) {
                stage.blendWithoutBackground = true;
                return;
            }
            key = newRow(below, parentKey, Roles::RegularLayer).key;
            continue;
        }
        // A single child is the stage below, as for a filter over a material: it becomes a
        // sibling, not a child row.
        if (children.size() == 1) {
            const TreeNodeId below = slotAt(children, 0);
            if (below == NoNode)
                return;
            key = newRow(below, parentKey, Roles::RegularLayer).key;
            continue;
        }
        if (children.size() < 2)
            return;
        // With several children, slot 0 is again the stage below and the later slots are material
        // inputs. The stage below is walked first, so a node reachable both ways gets its row
        // there and the input shows a placeholder.
        const TreeNodeId below = slotAt(children, 0);
        if (below != NoNode)
            expandRow(newRow(below, parentKey, Roles::RegularLayer).key, visited);
        // A negative count means the number of inputs is not known, and then each slot after the
        // first is taken as one. The count is also capped by the slots present: a count of 3 with
        // children 4, 5 and 6 gives two inputs, 5 and 6.
        int inputs = TreeNodeControl::countMaterialInputs(*current);
        if (inputs < 0)
            inputs = int(children.size()) - 1;
        inputs = std::min(inputs, int(children.size()) - 1);
        for (int i = 1; i <= inputs; ++i) {
            // Each input gets a header under this stage, even when its slot is empty, so the
            // numbering matches the slots. Below the header stands either the input's own stack or
            // a placeholder to drop a material on.
            const RowKey header = newRow(NoNode, key, Roles::InputHeaderLayer).key;
            const TreeNodeId input = slotAt(children, std::size_t(i));
            if (input == NoNode)
                newRow(NoNode, header, Roles::PlaceHolderLayer);
            else
                expandRow(newRow(input, header, Roles::RegularLayer).key, visited);
        }
        return;
    }
}

// ---- selection

void StackDataModel::recordNeighbours()
{
    // Remembers the stages above and below the selected one, for the case that a rebuild no longer
    // finds it. A side without a neighbour keeps its former value, and a row directly under an
    // input header records none.
    const auto selected = m_rows.find(m_selectedKey);
    if (m_selectedKey == 0 || selected == m_rows.end())
        return;
    const auto parent = m_rows.find(selected->parentKey);
    if (parent == m_rows.end() || parent->layerType != Roles::RegularLayer)
        return;
    const int position = parent->childKeys.indexOf(m_selectedKey);
    if (position < 0)
        return;
    if (position > 0)
        m_aboveNodeId = m_rows.value(parent->childKeys.at(position - 1)).stageNodeId();
    if (position + 1 < parent->childKeys.size())
        m_belowNodeId = m_rows.value(parent->childKeys.at(position + 1)).stageNodeId();
}

void StackDataModel::restoreSelection(TreeNodeId previousNodeId)
{
    // Selects the row showing the given node and reports whether there is one; NoNode never
    // matches.
    auto select = [this](TreeNodeId id) {
        const QModelIndex found = indexOfNode(id);
        if (!found.isValid())
            return false;
        m_selectedKey = row(found)->key;
        emit stageIsSelectedChanged();
        return true;
    };
    bool matched = false;
    // Requested nodes are tried in their order and the first one with a row wins. If none has a
    // row yet, the list is kept for the next rebuild.
    for (TreeNodeId id : qAsConst(m_pendingSelection)) {
        if (select(id)) {
            m_pendingSelection.clear();
            matched = true;
            break;
        }
    }
    // The order is the former node, then the one below, then the one above. With stages 9, 7 and 5
    // from the top and 7 selected, deleting 7 selects 5, and 9 only if 5 is gone too. If nothing
    // matches, the selection stays empty.
    if (!matched && !select(previousNodeId) && !select(m_belowNodeId))
        select(m_aboveNodeId);
    afterSelectionChange();
    emit blendModeChanged();
    invalidateAllRolesRecursively({Roles::Selected});
}

void StackDataModel::afterSelectionChange()
{
    announce(SelectedStage);
    refreshStageSurfaces();
}

TreeNodeId StackDataModel::selectedParametersNodeId() const
{
    // A blend row has two sets of parameters, and its parameter source picks the node they come
    // from. The presets, the surfaces and the unavailability reason all go through this choice.
    const auto selected = m_rows.find(m_selectedKey);
    if (m_selectedKey == 0 || selected == m_rows.end())
        return NoNode;
    return selected->parametersSource == Roles::BlendParameters ? selected->blendNodeId : selected->mainNodeId;
}

void StackDataModel::announce(int what)
{
    // While a getter of the selected stage is running, a signal would make its reader call the
    // getter again from within. The notice is therefore collected and sent from the event loop.
    if (m_selectionReads > 0) {
        // Only the first notice posts a call, later ones just add their bits. UnavailableReason
        // followed by SelectedStage during one read ends in a single call carrying both.
        if (m_pendingAnnouncements == 0) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    const int pending = m_pendingAnnouncements;
                    // Cleared before announcing, so a notice raised from here on posts a new call
                    // instead of being lost.
                    m_pendingAnnouncements = 0;
                    announce(pending);
                },
                Qt::QueuedConnection);
        }
        m_pendingAnnouncements |= what;
        return;
    }
    // SelectedStage covers the reason as well, through the connection made in the constructor; the
    // else keeps the reason from being announced twice.
    if (what & SelectedStage) {
        emit selectedImageImportDataModelChanged();
        emit selectedRenderablePresetsChanged();
    } else if (what & UnavailableReason) {
        emit selectedLayerUnavailableReasonChanged();
    }
}

QVariantList StackDataModel::selectedRenderablePresets()
{
    // updateStructures() runs beneath this read, and anything announced during it is put off until
    // the read is over.
    const DepthScope reading(m_selectionReads);
    if (m_selectedKey == 0)
        return {};
    bumpPresetFetches(1);
    const TreeNodeId id = selectedParametersNodeId();
    const TreeNode* found = node(id);
    // Image stages give an empty list here; their presets are shown through
    // selectedImageImportDataModel() instead.
    if (!found || found->type.value() == QLatin1String("image"))
        return {};
    bumpPresetFetches(1);
    return presetVariants(id);
}

namespace {

// A filter stage's presets name the filters registered under the filter's
// name, not its description: the description's id is made of that name.
QByteArray filterDescIdOf(const Tev::Assets::AssetReference& reference)
{
    if (reference.id().startsWith("filterDesc://"))
        return reference.id();
    auto* service = Tev::Assets::AssetDatabaseService::instance();
    const Tev::Assets::Asset* filter = service ? service->getAsset(&reference) : nullptr;
    return filter ? (QStringLiteral("filterDesc://") + filter->name.value().toLower()).toUtf8() : QByteArray();
}

// The area to fill is painted once the layer holds a target position (the
// clone-patch tool sets it with the first stroke and clears it when the
// mask is cleared).
QString maskWaitReasonOf(const RenderablePreset& preset, const Tev::Assets::AssetReference& reference)
{
    auto* service = Tev::Assets::AssetDatabaseService::instance();
    auto* filter = service ? qobject_cast<Tev::RenderableBase::RenderableAsset*>(service->getAsset(&reference)) : nullptr;
    Tev::RenderableBase::RenderableIODesc* io = filter ? filter->getIODesc() : nullptr;
    if (!io)
        return {};
    // Only a filter that declares this parameter can be waiting for a mask; any other gets no
    // reason. Tweaks are keyed by the parameter's uid, not by its identifier, hence the lookup in
    // the description first.
    const QList<Tev::RenderableBase::ParameterDesc*> targets = io->findParameters(
        [](const Tev::RenderableBase::ParameterDesc& parameter) {
            return parameter.identifier.value() == QLatin1String("tgt_position");
        });
    if (targets.isEmpty())
        return {};
    return maskWaitReason(filterDescIdOf(reference), filter->name.value(),
                          preset.tweaks.contains(targets.front()->uid.value()));
}

// Why a photograph of the stage could not be read at its last read, empty
// when each was read or has not been tried.
QString unreadPhotographReason(const TreeNode& stage)
{
    if (stage.type.value() != QLatin1String("image"))
        return {};
    // The first photograph with a recorded failure is reported; further ones show only once that
    // one reads again.
    for (const RenderablePreset* preset : stage.presets.values()) {
        const Tev::SimpleAssets::ImageAsset* image = imageAssetOf(preset);
        const QString failure = image ? image->lastReadFailure() : QString();
        if (!failure.isEmpty())
            return StackDataModel::tr("The photograph \"%1\" could not be read: %2. Its layer's maps are blank.")
                .arg(QFileInfo(image->resolveExternalFileUrl().toLocalFile()).fileName(), failure);
    }
    return {};
}

} // namespace

QString StackDataModel::selectedLayerUnavailableReason() const
{
    // Tries the reasons from the most specific to the most general and returns the first: a
    // missing filter variant, an unavailable filter, a missing mask, an unread photograph of this
    // stage, then one anywhere in the stack. An empty text means there is nothing to report.
    const DepthScope reading(m_selectionReads);
    if (m_selectedKey == 0)
        return unreadPhotographOfStack();
    // A filter with no variant for what reaches it.
    const Tree* stack = tree();
    const TreeNode* selected = node(selectedParametersNodeId());
    if (stack && selected && selected->type.value() == QLatin1String("filter") && !selected->presets.isEmpty()) {
        const QString wanted = wantedFilterVariant(*stack, *selected);
        // A filter stage keys its presets by variant, so a missing key means that the filter has
        // nothing to run on the input it gets here. Any preset will do for the name shown, as it
        // is only used in the message.
        if (!selected->presets.contains(wanted)) {
            const RenderablePreset* preset = selected->presets.value(selected->presets.keys().first());
            const Tev::Assets::AssetReference* reference = preset ? preset->assetRef.value() : nullptr;
            auto* service = Tev::Assets::AssetDatabaseService::instance();
            const Tev::Assets::Asset* filter = reference && service ? service->getAsset(reference) : nullptr;
            return misplacedFilterReason(filter ? filter->name.value() : QStringLiteral("This filter"), wanted);
        }
    }
    for (const RenderablePreset* preset : presetsOf(selectedParametersNodeId())) {
        const Tev::Assets::AssetReference* reference = preset ? preset->assetRef.value() : nullptr;
        if (!reference)
            continue;
        QString reason = filterUnavailableReason(filterDescIdOf(*reference));
        if (reason.isEmpty())
            reason = maskWaitReasonOf(*preset, *reference);
        if (!reason.isEmpty())
            return reason;
    }
    if (selected) {
        const QString unread = unreadPhotographReason(*selected);
        if (!unread.isEmpty())
            return unread;
    }
    return unreadPhotographOfStack();
}

QString StackDataModel::unreadPhotographOfStack() const
{
    // Its black maps show on the sphere, and no other row would tell why.
    if (const Tree* stack = tree())
        for (const TreeNode* each : stack->nodes) {
            const QString unread = each ? unreadPhotographReason(*each) : QString();
            if (!unread.isEmpty())
                return unread;
        }
    return {};
}

ImageImportDataModel* StackDataModel::selectedImageImportDataModel()
{
    // Refills one model object owned by this one and returns it, so a reader sees its content
    // change rather than a new object. Null is returned only without a selection; a stage of
    // another type gets the model with an empty list.
    const DepthScope reading(m_selectionReads);
    if (m_selectedKey == 0)
        return nullptr;
    bumpPresetFetches(1);
    const TreeNodeId id = selectedParametersNodeId();
    const TreeNode* found = node(id);
    QList<RenderablePreset*> presets;
    if (found && found->type.value() == QLatin1String("image")) {
        bumpPresetFetches(1);
        presets = presetsOf(id);
    }
    m_imageModel->setPresets(presets);
    return m_imageModel;
}

QVariant StackDataModel::selectedStageOutputs() const
{
    // The variant holds the list itself, which stays the same object while refreshStageSurfaces()
    // changes its views.
    return QVariant::fromValue(m_outputs);
}

QVariant StackDataModel::selectedStageInputs() const
{
    return QVariant::fromValue(m_inputs);
}

QString StackDataModel::blendMode() const
{
    // Empty means that there is no blend mode to show: nothing selected, no blend node, nothing
    // below to blend with, or a blend node that is hidden. Otherwise it is the flavour of the
    // blend node.
    const auto selected = m_rows.find(m_selectedKey);
    if (m_selectedKey == 0 || selected == m_rows.end() || selected->blendNodeId < 0
        || selected->blendWithoutBackground)
        return {};
    const TreeNode* blend = node(selected->blendNodeId);
    return blend && blend->visible.value() ? blend->flavour.value() : QString();
}

void StackDataModel::refreshStageSurfaces()
{
    QVector<QObject*> inputs;
    QVector<QObject*> outputs;
    const auto selected = m_rows.find(m_selectedKey);
    const Evaluation::TreeRenderer* evaluation = renderer();
    const TreeNodeId id = selectedParametersNodeId();
    // Without a selected node or a renderer both lists stay empty and are still handed over below,
    // which removes the views of the stage shown before.
    if (m_selectedKey != 0 && selected != m_rows.end() && evaluation && node(id)) {
        try {
            m_treeAsset->updateStructures();
        } catch (const std::exception& exception) {
            metaCompositingLogger().warning(kTag)
                << "refreshStageSurfaces(): cannot structure the stack: " << exception.what();
        }
        // The renderer is asked first whether it holds surfaces for the node, as a stage that was
        // not rendered yet may have none.
        if (evaluation->hasNodeInputs(id))
            inputs = viewsOf(evaluation->nodeInputs(id), this);
        if (evaluation->hasNodeResults(id))
            outputs = viewsOf(evaluation->nodeResults(id), this);
    }
    replaceViews(*m_outputs, outputs);
    replaceViews(*m_inputs, inputs);
    emit selectedStageInputsChanged();
    emit selectedStageOutputsChanged();
}

QStringList StackDataModel::debugStrings() const
{
    // The three counters start again from zero whenever another asset is set.
    return {QStringLiteral("Full rebuilds: %1").arg(m_fullRebuilds),
            QStringLiteral("Node rebuilds: %1").arg(m_nodeRebuilds),
            QStringLiteral("Renderable preset fetches: %1").arg(m_presetFetches)};
}

void StackDataModel::setKeepPresetsOpened(bool keep)
{
    if (keep == m_keepPresetsOpened)
        return;
    // Takes effect the next time another asset is set; the present selection is not touched.
    m_keepPresetsOpened = keep;
    emit keepPresetsOpenedChanged();
}

void StackDataModel::recountOutdatedLayers()
{
    int count = 0;
    // Counts rows, not nodes: a blend row adds one at most, judged by its main node if it has one.
    // Headers and placeholders have no node and do not count, and the signal goes out only when
    // the number differs.
    for (const StageRow& each : qAsConst(m_rows)) {
        if (each.key == 0)
            continue;
        const TreeNode* mainNode = node(each.mainNodeId);
        const TreeNode* counted = mainNode ? mainNode : node(each.blendNodeId);
        if (counted && TreeNodeControl::hasOutdatedAssets(*counted))
            ++count;
    }
    if (count != m_outdatedLayerCount) {
        m_outdatedLayerCount = count;
        emit outdatedLayerCountChanged();
    }
}

// ---- following changes

void StackDataModel::slot_reloadData(const Tev::Data::FieldEvent& fieldEvent)
{
    // Only a change of the node list, or one that names no field, alters the rows; the other
    // fields of the tree leave them as they are.
    if (fieldEvent.fieldName == QLatin1String("nodes") || fieldEvent.fieldName.isEmpty())
        resetAndRebuild();
    emit debugStringsChanged();
}

void StackDataModel::slot_nodeChanged(const Tev::Data::FieldEvent& fieldEvent)
{
    const auto* sender = qobject_cast<TreeNode*>(QObject::sender());
    // These fields decide which rows exist and where they stand, so the whole table is built
    // again. A change without a field name could be any of them and is treated the same way.
    if (fieldEvent.fieldName == QLatin1String("childrenIds") || fieldEvent.fieldName == QLatin1String("parentId")
        || fieldEvent.fieldName.isEmpty()) {
        resetAndRebuild();
        return;
    }
    if (sender) {
        const QModelIndex found = indexOfNode(sender->id.value());
        if (found.isValid()) {
            // An empty role list tells the views that every role of the row may have changed.
            emit dataChanged(found, found, {});
            if (row(found)->key == m_selectedKey) {
                // The renderer holds its own copy of the tree, so it gets the new flavour before
                // the selected stage's surfaces are read again.
                if (fieldEvent.fieldName == QLatin1String("flavour"))
                    m_treeAsset->updateRendererTree();
                afterSelectionChange();
            }
        }
    }
    ++m_nodeRebuilds;
    emit debugStringsChanged();
    recountOutdatedLayers();
}

void StackDataModel::slot_presetInNodeChanged(const Tev::Data::FieldEvent& fieldEvent)
{
    auto* sender = qobject_cast<RenderablePreset*>(QObject::sender());
    if (!sender || m_selectedKey == 0)
        return;
    const TreeNodeId id = selectedParametersNodeId();
    // Connections exist for the presets of all nodes, but only those whose parameters are now
    // shown matter here; a change to another preset ends at this point.
    if (!presetsOf(id).contains(sender))
        return;
    if (fieldEvent.fieldName == QLatin1String("tweaks")) {
        announce(UnavailableReason);
        // A parameter can change how many materials a stage takes. If a tweak raises the count
        // from 1 to 2 while one header is shown, the rows are rebuilt to add the second. A
        // negative count means unknown and leaves the rows alone.
        const int inputs = TreeNodeControl::countMaterialInputs(*sender);
        int headers = 0;
        for (RowKey child : m_rows.value(m_selectedKey).childKeys)
            headers += m_rows.value(child).layerType == Roles::InputHeaderLayer ? 1 : 0;
        if (inputs >= 0 && inputs != headers)
            resetAndRebuild();
    } else if (fieldEvent.fieldName == QLatin1String("assetRef")) {
        // Another asset changes the stage's name, reference and availability, so its row is
        // refreshed and the selected stage's data announced, but the rows themselves stay.
        const QModelIndex found = indexOfNode(id);
        if (found.isValid())
            emit dataChanged(found, found, {});
        announce(SelectedStage);
        ++m_nodeRebuilds;
        emit debugStringsChanged();
    }
}

void StackDataModel::invalidateAllRolesRecursively(const QVector<int>& roles, const QModelIndex& parent)
{
    // Inside a reset the views read every row anew once it ends; a change
    // announced meanwhile would name rows they do not have.
    if (m_resetDepth > 0)
        return;
    const int count = rowCount(parent);
    if (count == 0)
        return;
    // dataChanged() covers rows of one parent only, so each level sends its own signal and the
    // loop below goes down into the children.
    emit dataChanged(index(0, 0, parent), index(count - 1, 0, parent), roles);
    for (int i = 0; i < count; ++i)
        invalidateAllRolesRecursively(roles, index(i, 0, parent));
}

void StackDataModel::renderingTreeNode(TreeNodeId treeNodeId)
{
    // Remembers which node is being rendered, so that renderedTreeNode() can recognise its end.
    // All rows are told, since the state of any stage may have moved on.
    m_renderingNodeId = treeNodeId;
    invalidateAllRolesRecursively({Roles::MainNodeStatus, Roles::BlendNodeStatus});
}

void StackDataModel::renderedTreeNode(TreeNodeId treeNodeId, Tev::RenderableBase::Results)
{
    // The surfaces are read again only when the node last reported as rendering is done. The
    // results passed in are not used; refreshStageSurfaces() asks the renderer for those of the
    // selected stage, which may be another node.
    if (treeNodeId == m_renderingNodeId) {
        m_renderingNodeId = NoNode;
        refreshStageSurfaces();
    }
    invalidateAllRolesRecursively({Roles::MainNodeStatus, Roles::BlendNodeStatus});
}

} // namespace Tev::MetaCompositing

/*
 * Serves the nodes of a tree as item-model rows, looking nodes and child slots up in the tree on
 * demand and keeping no copy of them. Each index carries a pointer to a cached node-and-parent
 * pair, from which the lookups for rows, parents and data start. A tree change, or a new asset,
 * resets the whole model and empties that cache, so no index outlives a reset. The selection is
 * held as a node id instead of a pointer, and setting the selected role moves it and refreshes
 * that role across the tree.
 */
#include "stack/models/TreeDataModel.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/tree/Tree.h"

#include "renderablebase/presets/RenderablePreset.h"

#include "assets/Asset.h"
#include "assets/AssetDatabaseService.h"

#include <algorithm>

namespace Tev::MetaCompositing {

using Tev::RenderableBase::RenderablePreset;

namespace {

const char* const kTag = "TreeDataModel";

} // namespace

TreeDataModel::TreeDataModel(QObject* parent)
    : QAbstractItemModel(parent)
{
}

// Cuts the connection before the members go: the base class would do so only after m_places is
// destroyed. A connection that was never made is accepted too.
TreeDataModel::~TreeDataModel()
{
    disconnect(m_treeConnection);
}

// Finds or creates the pair by linear search. Qt compares internal pointers when it compares
// indexes, so index() and parent() must get the same address for the same place. Empty slots of
// one parent share a pair and differ only by the row in their index.
const TreeDataModel::Place* TreeDataModel::placeFor(TreeNode* node, TreeNode* parent) const
{
    for (const auto& each : m_places)
        if (each->node == node && each->parent == parent)
            return each.get();
    // Each pair has its own allocation, so growing the vector leaves the addresses already held by
    // indexes unchanged.
    m_places.push_back(std::make_unique<Place>(Place{node, parent}));
    return m_places.back().get();
}

const TreeDataModel::Place* TreeDataModel::place(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<const Place*>(index.internalPointer()) : nullptr;
}

TreeNode* TreeDataModel::nodeOf(const QModelIndex& index) const
{
    // An invalid index stands for the root node here, so data() and setData() called with one act
    // on the root.
    if (index.isValid())
        return place(index)->node;
    Tree* tree = m_treeAsset ? m_treeAsset->tree() : nullptr;
    return tree ? TreeControl::getRootNode(*tree) : nullptr;
}

int TreeDataModel::columnCount(const QModelIndex&) const
{
    return 1;
}

int TreeDataModel::rowCount(const QModelIndex& parent) const
{
    if (!m_treeAsset || !m_treeAsset->tree() || parent.column() > 0)
        return 0;
    // The top level has one row even when the tree has no nodes; that row then shows a null node.
    if (!parent.isValid())
        return 1;
    const TreeNode* node = place(parent)->node;
    return node ? int(node->childrenIds.size()) : 0;
}

QModelIndex TreeDataModel::index(int row, int column, const QModelIndex& parent) const
{
    // hasIndex() goes through rowCount(), so past this check the asset and its tree exist, and a
    // valid parent has a node with a slot at this row.
    if (!hasIndex(row, column, parent)) {
        metaCompositingLogger().warning(kTag) << "Invalid index";
        return {};
    }
    Tree* tree = m_treeAsset->tree();
    if (!parent.isValid()) {
        // A new stack has no node yet, and its root id names none.
        TreeNode* root = tree->nodes.empty() ? nullptr : TreeControl::getRootNode(*tree);
        return createIndex(row, column, const_cast<Place*>(placeFor(root, nullptr)));
    }
    TreeNode* parentNode = place(parent)->node;
    const TreeNodeId childId = parentNode->childrenIds[std::size_t(row)];
    TreeNode* child = childId == NoNode ? nullptr : TreeControl::getNode(*tree, childId);
    // A dangling id still gets a row with a null node, which keeps the rows in step with
    // rowCount(). An empty slot gets one too, without the warning.
    if (!child && childId != NoNode)
        metaCompositingLogger().warning(kTag) << "Cannot find stage";
    return createIndex(row, column, const_cast<Place*>(placeFor(child, parentNode)));
}

QModelIndex TreeDataModel::parent(const QModelIndex& index) const
{
    const Place* child = place(index);
    if (!child || !child->parent || !m_treeAsset || !m_treeAsset->tree())
        return {};
    TreeNode* parentNode = child->parent;
    Tree* tree = m_treeAsset->tree();
    TreeNode* root = TreeControl::getRootNode(*tree);
    // The root row, or a parent whose own parent is gone: row 0 at the top.
    const TreeNodeId grandId = parentNode->parentId.value();
    TreeNode* grand = parentNode == root || grandId == NoNode || !TreeControl::containsNode(*tree, grandId)
                          ? nullptr
                          : TreeControl::getNode(*tree, grandId);
    // The root's pair must have a null parent, exactly as index() builds it, or the two indexes
    // would not compare equal.
    if (!grand)
        return parentNode == root ? createIndex(0, 0, const_cast<Place*>(placeFor(parentNode, nullptr))) : QModelIndex();
    const auto& childIds = grand->childrenIds.values();
    // The row is the parent's position among its own siblings: with child ids 4, 9, 12 and a
    // parent node 9, the result is row 1.
    const auto found = std::find(childIds.begin(), childIds.end(), parentNode->id.value());
    if (found == childIds.end()) {
        metaCompositingLogger().warning(kTag) << "Invalid parenting";
        return {};
    }
    return createIndex(int(found - childIds.begin()), 0, const_cast<Place*>(placeFor(parentNode, grand)));
}

Qt::ItemFlags TreeDataModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? QAbstractItemModel::flags(index) : Qt::NoItemFlags;
}

QHash<int, QByteArray> TreeDataModel::roleNames() const
{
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
            {Roles::AssetCount, "assetCountRole"}};
}

// Follows the order of the structure's preset keys, not that of the node's map, and skips keys
// with a missing or null preset, so callers may dereference each result. The asset and its tree
// must exist.
QVariantList TreeDataModel::presetsOf(const TreeNode& node) const
{
    QVariantList result;
    const auto& presets = node.presets.values();
    for (const QString& name : m_treeAsset->tree()->nodeStructurePresetKeys(node.id.value())) {
        const auto entry = presets.constFind(name);
        if (entry != presets.cend() && entry.value())
            result.append(QVariant::fromValue(entry.value()));
    }
    return result;
}

QVariant TreeDataModel::data(const QModelIndex& index, int role) const
{
    const TreeNode* node = nodeOf(index);
    if (!node) {
        metaCompositingLogger().error(kTag)
            << "Could not translate QModelIndex to tree node. Something is seriously broken.";
        return {};
    }
    switch (role) {
    case Roles::Name: {
        const QVariantList presets = presetsOf(*node);
        if (presets.isEmpty())
            return {};
        // Node 7 with one preset on an asset called Wood gives "[7], Wood"; a preset whose asset
        // is not found adds the separator and an empty name.
        QString text = QStringLiteral("[%1]").arg(node->id.value());
        auto* database = Tev::Assets::AssetDatabaseService::instance();
        for (const QVariant& each : presets) {
            const auto* preset = each.value<RenderablePreset*>();
            const Tev::Assets::Asset* asset =
                database && preset->assetRef.value() ? database->getAsset(preset->assetRef.value()) : nullptr;
            text += QStringLiteral(", ") + (asset ? asset->name.value() : QString());
        }
        return text;
    }
    case Roles::AssetRef: {
        const QVariantList presets = presetsOf(*node);
        if (presets.isEmpty())
            return {};
        return QVariant::fromValue(presets.first().value<RenderablePreset*>()->assetRef.value());
    }
    case Roles::IsBlendLayer:
    case Roles::HasOutdatedAsset:
        return false;
    case Roles::IsVisible:
        return true;
    case Roles::LayerType:
    case Roles::ParametersSource:
        return 0;
    case Roles::Selected:
        return node->id.value() == m_selectedNodeId;
    case Roles::MainNodeStatus:
    case Roles::BlendNodeStatus:
        return 2;
    default:
        return {};
    }
}

bool TreeDataModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Roles::Selected)
        return false;
    const TreeNode* node = nodeOf(index);
    if (!node)
        return false;
    const bool select = value.toBool();
    const bool selected = node->id.value() == m_selectedNodeId;
    // Returns before any signal when nothing changes, such as deselecting a node that is not the
    // selected one.
    if (select == selected)
        return false;
    m_selectedNodeId = select ? node->id.value() : NoNode;
    // Selecting node 5 while 3 is selected changes two rows anywhere in the tree, so the role is
    // refreshed everywhere.
    invalidateSelected(QModelIndex());
    emit selectedRenderablePresetsChanged();
    return true;
}

void TreeDataModel::invalidateSelected(const QModelIndex& parent)
{
    const int count = rowCount(parent);
    if (count == 0)
        return;
    // dataChanged needs both corners under one parent, hence one signal per group of siblings,
    // then a descent into each row. Rows with a null node count zero children and end it.
    emit dataChanged(index(0, 0, parent), index(count - 1, 0, parent), {Roles::Selected});
    for (int i = 0; i < count; ++i)
        invalidateSelected(index(i, 0, parent));
}

void TreeDataModel::setTreeAsset(TreeAsset* treeAsset)
{
    disconnect(m_treeConnection);
    beginResetModel();
    // Cleared only inside the reset, as indexes held by views point into these pairs until then.
    m_places.clear();
    m_treeAsset = treeAsset;
    if (treeAsset && treeAsset->tree())
        m_treeConnection = connect(treeAsset->tree(), &Tree::changed, this, &TreeDataModel::slot_reloadData);
    endResetModel();
}

void TreeDataModel::slot_reloadData(const Tev::Data::FieldEvent&)
{
    beginResetModel();
    m_places.clear();
    endResetModel();
}

QVariantList TreeDataModel::selectedRenderablePresets() const
{
    if (!m_treeAsset || !m_treeAsset->tree() || m_selectedNodeId == NoNode)
        return {};
    const TreeNode* node = TreeControl::getNode(*m_treeAsset->tree(), m_selectedNodeId);
    if (!node) {
        metaCompositingLogger().warning(kTag)
            << "Selected node is set (" << m_selectedNodeId << ") but cannot be found";
        return {};
    }
    return presetsOf(*node);
}

} // namespace Tev::MetaCompositing

/*
 * Edits a layer stack through undo commands. A public function checks the depth limit, and for
 * inserts the size limit, where the edit can make the stack grow, then builds a command and hands
 * it to the undo stack, or runs it once when there is none. The command's constructor records the
 * state an undo needs, so it has to run before the edit; redo() and undo() then change the tree
 * and emit signals on the tree asset. Detached nodes are kept as objects and put back by undo or
 * redo, so ids held by other commands on the undo stack stay valid.
 */
#include "metacompositing/commands/StackCommands.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/control/TreeNodeControl.h"
#include "metacompositing/tree/Tree.h"

#include "assets/Asset.h"
#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"

#include "data/QObjectDeleteLater.h"
#include "data/modifications/UndoStackUtils.h"
#include "data/objects/ScopedOptionInhibitor.h"

#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>
#include <exception>
#include <memory>
#include <unordered_map>
#include <utility>

namespace Tev::MetaCompositing::StackControl::Commands {

namespace {

using Tev::Assets::AssetReference;
using Tev::Data::ScopedOptionInhibitor;
using RemovedNodes = QList<TreeControl::DetachedNode>;
using ReferencePtr = std::unique_ptr<AssetReference, Tev::QObjectDeleteLater>;

// The two asset types that become a single stage. Other type names, including the empty one
// assetTypeOf() gives for a null or unresolved reference, are handled as a material and get a
// blend stage with a material stage beside it.
const QString kFilterDescType = QStringLiteral("Tev::RenderableBase::FilterDescAsset");
const QString kImageType = QStringLiteral("Tev::SimpleAssets::ImageAsset");

// Change events of the tree and of its nodes are queued for the extent of an
// edit and delivered when it ends, tree first.
class QueuedNotificationScope {
public:
    // Covers the nodes that are in the tree at construction. A node created while the scope is
    // open gets no inhibitor from it.
    explicit QueuedNotificationScope(Tree& tree)
    {
        m_inhibitors.emplace_back(new ScopedOptionInhibitor(&tree, ScopedOptionInhibitor::QueueEvent));
        for (TreeNode* node : tree.nodes)
            if (node)
                m_inhibitors.emplace_back(new ScopedOptionInhibitor(node, ScopedOptionInhibitor::QueueEvent));
    }
    // Releases the inhibitors by index, so the tree's, stored first by the constructor, goes
    // before those of the nodes. The vector's own destructor would not do, since the language does
    // not fix the order in which it destroys its elements.
    ~QueuedNotificationScope()
    {
        for (auto& inhibitor : m_inhibitors)
            inhibitor.reset();
    }
    QueuedNotificationScope(const QueuedNotificationScope&) = delete;
    QueuedNotificationScope& operator=(const QueuedNotificationScope&) = delete;

private:
    std::vector<std::unique_ptr<ScopedOptionInhibitor, Tev::QObjectDeleteLater>> m_inhibitors;
};

Tev::Assets::AssetDatabaseService* database()
{
    return Tev::Assets::AssetDatabaseService::instance();
}

// Gives an empty string for a null reference, a missing database service and an asset the database
// does not find, so callers can compare the result without testing first.
QString assetTypeOf(const AssetReference* reference)
{
    const Tev::Assets::Asset* asset = reference && database() ? database()->getAsset(reference) : nullptr;
    return asset ? asset->assetTypeName() : QString();
}

// Takes the id from the front and shortens the caller's list, so the next call hands out the next
// entry. With nothing left it gives NoNode, and createNode() picks a fresh id for a value of zero
// or less.
int takeReusedId(std::vector<int>& reuse)
{
    if (reuse.empty())
        return NoNode;
    const int id = reuse.front();
    reuse.erase(reuse.begin());
    return id;
}

// Without a parent the layer becomes the new root with the former root in its slot 0, and index
// plays no part. With a parent the result is null when newNodeAfter() finds no place, for instance
// because the parent id is unknown; callers test for that before they fill the node.
TreeNode* createLayerNode(Tree& tree, int parentId, std::size_t index, std::vector<int>& reuse)
{
    const int id = takeReusedId(reuse);
    return parentId == NoNode ? TreeControl::newRootNode(tree, id)
                              : TreeControl::newNodeAfter(tree, parentId, qint64(index), id);
}

// Holds the tree asset and the steps the commands share for detaching, restoring, trimming and
// announcing. A structural command changes the tree first and calls finishStructuralEdit() last,
// after its notification scopes have closed.
class TreeAssetCommand : public QUndoCommand {
public:
    explicit TreeAssetCommand(TreeAsset* treeAsset)
        : m_treeAsset(treeAsset)
    {
    }

protected:
    // Dereferences the pointer without a check, so a command that reaches the tree needs an asset
    // that holds one.
    Tree& tree() const { return *m_treeAsset->tree(); }

    // The evaluation structures follow the new shape before anyone hears of
    // it. A stack that cannot be structured (a document naming a node type
    // nobody knows) is still edited: the edit is done and must stay undoable,
    // so the failure is told and the command completes.
    void finishStructuralEdit()
    {
        try {
            m_treeAsset->updateStructures();
        } catch (const std::exception& exception) {
            metaCompositingLogger().warning("StackCommands")
                << "finishStructuralEdit(): the stack cannot be structured: " << exception.what();
        }
        emit m_treeAsset->topologyChanged();
    }

    // A stage is removed or moved only once the evaluation running over the
    // stack has been told to stop.
    void cancelRendering() { m_treeAsset->cancelRendering(); }

    // Sets both flags: the node objects stay alive for an undo, and the stack in slot 0 closes the
    // gap. Take 1 with 2 in slot 0, and 2 with 3 in slot 0 and 4 in slot 1. Detaching 2 records 4
    // (parent 2, slot 1), then 2 (parent 1, slot 0), and leaves 3 in slot 0 of 1.
    RemovedNodes detachBranch(int nodeId)
    {
        cancelRendering();
        QueuedNotificationScope scope(tree());
        return TreeControl::detachBranch(tree(), nodeId, true, true);
    }

    // The number of slots of a node, so that an undo can drop the empty slots
    // the edit added to reach a side slot; 0 for the top of the stack.
    std::size_t slotCount(int nodeId) const
    {
        const TreeNode* node = nodeId == NoNode || !m_treeAsset->tree() ? nullptr : TreeControl::getNode(tree(), nodeId);
        return node ? node->childrenIds.size() : 0;
    }
    // A tree emptied by an undo names the root it named before the edit (a
    // lone root taken out leaves its id behind).
    void restoreEmptyRoot(int rootId)
    {
        // When a child takes the root's place, removeNode() moves the root id on by itself, so
        // this matters for a tree with no nodes left. An insert into an empty tree makes node 1
        // the root; its undo empties the list but leaves 1 as the root id, which is set back here.
        if (!tree().nodes.empty() || tree().rootNodeId.value() == rootId)
            return;
        QueuedNotificationScope scope(tree());
        tree().rootNodeId = rootId;
    }
    // Drops slots from the end while they are empty and exceed the old count, so a slot in use
    // stops the trimming. Example: a parent with 1 slot gets a node in slot 2; after the undo
    // slots 2 and 1 are empty and go, and the parent has 1 slot again.
    void trimSlots(int nodeId, std::size_t count)
    {
        TreeNode* node = nodeId == NoNode ? nullptr : TreeControl::getNode(tree(), nodeId);
        if (!node || node->childrenIds.size() <= count)
            return;
        QueuedNotificationScope scope(tree());
        while (node->childrenIds.size() > count && node->childrenIds[node->childrenIds.size() - 1] == NoNode)
            node->childrenIds.removeAt(qint64(node->childrenIds.size()) - 1);
    }

    // The given node comes back first: the child that took its place becomes
    // its slot-0 child again, and its side branches follow into their slots.
    void restoreBranch(const RemovedNodes& records)
    {
        QueuedNotificationScope scope(tree());
        // Side branches are recorded before the node that carries them, so the records are walked
        // backwards. With 4 and then 2 recorded, 2 returns to slot 0 of 1 and takes 3 into its own
        // slot 0; then 4 finds its parent 2 in the tree again. In forward order insertNodeAfter()
        // would refuse 4, because 2 is still unknown.
        for (auto it = records.crbegin(); it != records.crend(); ++it) {
            if (it->parentId == NoNode)
                TreeControl::insertRootNode(tree(), it->node);
            else
                TreeControl::insertNodeAfter(tree(), it->node, it->parentId, it->childIndex);
        }
    }

    // Returns the id of the layer's top node, or an empty list when no place was found. For a
    // material that is the blend: put on top of a tree holding just node 1, blend 2 gets 1 in slot
    // 0 and material 3 in slot 1, and the result is {2}. The material's id is left out because
    // detaching the blend takes its side slots along.
    std::vector<int> addAssetNode(const AssetReference* asset, int parentId, std::size_t index, std::vector<int> reuse)
    {
        QueuedNotificationScope scope(tree());
        const QString type = assetTypeOf(asset);
        TreeNode* node = createLayerNode(tree(), parentId, index, reuse);
        if (!node)
            return {};
        if (type == kFilterDescType) {
            TreeNodeControl::setFilter(*node, asset);
        } else if (type == kImageType) {
            TreeNodeControl::setImages(*node, {asset});
        } else {
            TreeNodeControl::setBlend(*node);
            node->flavour = QStringLiteral("blendHeight");
            if (TreeNode* material = TreeControl::newNodeAfter(tree(), node->id.value(), 1, takeReusedId(reuse)))
                TreeNodeControl::setMaterial(*material, asset);
        }
        // Runs once the nodes carry their content and while the scope is still open, so the queued
        // events go out after this update.
        m_treeAsset->updateRendererTree();
        return {node->id.value()};
    }

    // Inserting asset after asset into the same slot pushes the earlier ones down. With A and B
    // for slot 0 of 1, A lands under 1 first, then B takes that slot with A in its own slot 0,
    // giving 1, B, A from the top. The returned ids keep the order of creation, on which the undo
    // relies.
    std::vector<int> addAssetNodes(const std::vector<ReferencePtr>& assets, int parentId, std::size_t index,
                                   std::vector<int> reuse)
    {
        // Starts as true, so an empty list also takes the image path and yields one stage without
        // images, the same count addedDepth() assumes.
        bool allImages = true;
        for (const ReferencePtr& asset : assets)
            allImages = allImages && assetTypeOf(asset.get()) == kImageType;
        if (allImages) {
            QueuedNotificationScope scope(tree());
            TreeNode* node = createLayerNode(tree(), parentId, index, reuse);
            if (!node)
                return {};
            QList<const AssetReference*> images;
            for (const ReferencePtr& asset : assets)
                images.append(asset.get());
            TreeNodeControl::setImages(*node, images);
            return {node->id.value()};
        }
        std::vector<int> created;
        for (const ReferencePtr& asset : assets) {
            const std::vector<int> ids = addAssetNode(asset.get(), parentId, index, reuse);
            for (int id : ids) {
                created.push_back(id);
                // addAssetNode() works on its own copy of the list, so an id it has used is struck
                // off here; otherwise the next asset would be given the same id.
                reuse.erase(std::remove(reuse.begin(), reuse.end(), id), reuse.end());
            }
        }
        return created;
    }

    // Not owned. It has to outlive the command, which the undo stack may run again much later.
    TreeAsset* m_treeAsset;
};

// Lets a command run again after the caller's reference is gone. Null stays null.
ReferencePtr ownCopy(const AssetReference* reference)
{
    return ReferencePtr(reference ? reference->cloneReference(nullptr) : nullptr);
}

// Inserts one asset as a layer. The nodes are built once; after an undo, redo() puts the very same
// nodes back with their ids and content.
class InsertAssetAfterCommand : public TreeAssetCommand {
public:
    InsertAssetAfterCommand(TreeAsset* treeAsset, const AssetReference* asset, int parentId, std::size_t index)
        : TreeAssetCommand(treeAsset)
        , m_asset(ownCopy(asset))
        , m_parentId(parentId)
        , m_index(index)
        , m_parentSlots(slotCount(parentId))
        , m_rootBefore(treeAsset->tree() ? treeAsset->tree()->rootNodeId.value() : NoNode)
    {
    }
    ~InsertAssetAfterCommand() override = default;

    void redo() override
    {
        // No records means that no undo has detached anything yet, so the nodes still have to be
        // made.
        if (m_removedNodes.isEmpty())
            m_createdIds = addAssetNode(m_asset.get(), m_parentId, m_index, m_createdIds);
        else
            restoreBranch(m_removedNodes);
        finishStructuralEdit();
    }
    void undo() override
    {
        // An insertion that found no place created nothing, so there is nothing to detach.
        // Trimming comes after detaching because trimSlots() stops at a slot that is still in use.
        if (!m_createdIds.empty())
            m_removedNodes = detachBranch(m_createdIds.front());
        trimSlots(m_parentId, m_parentSlots);
        restoreEmptyRoot(m_rootBefore);
        finishStructuralEdit();
    }

    // Empty until redo() has run, which is why pushInsertion() reads it after the push.
    const std::vector<int>& createdIds() const { return m_createdIds; }

private:
    ReferencePtr m_asset;
    int m_parentId;
    std::size_t m_index;
    // Taken in the constructor together with the root id below, because redo() may pad the
    // parent's slots and replace the root.
    std::size_t m_parentSlots;
    int m_rootBefore;
    std::vector<int> m_createdIds;
    RemovedNodes m_removedNodes;
};

// Inserts several assets in one undo step. The records are grouped per branch, as the place noted
// for one branch depends on which of the others were already detached.
class InsertAssetsAfterCommand : public TreeAssetCommand {
public:
    InsertAssetsAfterCommand(TreeAsset* treeAsset, const std::vector<const AssetReference*>& assets, int parentId,
                             std::size_t index)
        : TreeAssetCommand(treeAsset)
        , m_parentId(parentId)
        , m_index(index)
        , m_parentSlots(slotCount(parentId))
        , m_rootBefore(treeAsset->tree() ? treeAsset->tree()->rootNodeId.value() : NoNode)
    {
        for (const AssetReference* asset : assets)
            m_assets.push_back(ownCopy(asset));
    }
    ~InsertAssetsAfterCommand() override = default;

    void redo() override
    {
        if (m_removedBranches.empty()) {
            m_createdIds = addAssetNodes(m_assets, m_parentId, m_index, m_createdIds);
        } else {
            for (auto it = m_removedBranches.crbegin(); it != m_removedBranches.crend(); ++it)
                restoreBranch(*it);
        }
        finishStructuralEdit();
    }
    void undo() override
    {
        // Records are kept from the first undo that detaches something. Later undos take the same
        // nodes from the same places, so their records would repeat those already held.
        const bool keep = m_removedBranches.empty();
        // The last layer made sits nearest the parent and is detached first. With 5 and then 6
        // created in slot 0 of 1, the order 1, 6, 5 shrinks to 1, 5 and then to 1, and both
        // records name slot 0 of 1. redo() walks the branches backwards: 5 returns first, then 6
        // pushes it down again.
        for (auto it = m_createdIds.crbegin(); it != m_createdIds.crend(); ++it) {
            RemovedNodes records = detachBranch(*it);
            if (keep)
                m_removedBranches.push_back(std::move(records));
        }
        trimSlots(m_parentId, m_parentSlots);
        restoreEmptyRoot(m_rootBefore);
        finishStructuralEdit();
    }

    const std::vector<int>& createdIds() const { return m_createdIds; }

private:
    std::vector<ReferencePtr> m_assets;
    int m_parentId;
    std::size_t m_index;
    std::size_t m_parentSlots;
    int m_rootBefore;
    std::vector<int> m_createdIds;
    std::vector<RemovedNodes> m_removedBranches;
};

// Keeps just the id for redo(): undo() puts back the same node object, so the id still names it
// the next time round.
class DeleteStageCommand : public TreeAssetCommand {
public:
    DeleteStageCommand(TreeAsset* treeAsset, int nodeId)
        : TreeAssetCommand(treeAsset)
        , m_nodeId(nodeId)
    {
    }
    ~DeleteStageCommand() override = default;

    void redo() override
    {
        m_removedNodes = detachBranch(m_nodeId);
        finishStructuralEdit();
    }
    void undo() override
    {
        restoreBranch(m_removedNodes);
        finishStructuralEdit();
    }

private:
    int m_nodeId;
    RemovedNodes m_removedNodes;
};

// Moves one stage with its side branches and can move it back. Taking 2 to the top of 1, 2, 3
// gives 2, 1, 3; the undo puts 2 into slot 0 of 1 again, and 3 goes back under it.
class MoveStageAfterCommand : public TreeAssetCommand {
public:
    MoveStageAfterCommand(TreeAsset* treeAsset, int nodeId, int newParentId, std::size_t index)
        : TreeAssetCommand(treeAsset)
        , m_nodeId(nodeId)
        , m_newParentId(newParentId)
        , m_index(index)
        , m_newParentSlots(slotCount(newParentId))
    {
        // The old place is read before the first move. A root has NoNode for its parent, which
        // moveNodeAfter() takes as a move to the top, so undoing works for it too.
        if (const TreeNode* node = TreeControl::getNode(tree(), nodeId)) {
            m_oldParentId = node->parentId.value();
            m_oldIndex = TreeControl::childIndex(tree(), *node);
        }
    }
    ~MoveStageAfterCommand() override = default;

    void redo() override { move(m_newParentId, qint64(m_index), false); }
    void undo() override { move(m_oldParentId, m_oldIndex, true); }

private:
    // Undone, the move also drops the slots it added to the new parent.
    void move(int parentId, qint64 index, bool undoing)
    {
        cancelRendering();
        {
            // The inner block closes the scope before slots are trimmed and structures rebuilt, so
            // the events queued by the move go out ahead of topologyChanged().
            QueuedNotificationScope scope(tree());
            TreeControl::moveNodeAfter(tree(), m_nodeId, parentId, index);
        }
        if (undoing)
            trimSlots(m_newParentId, m_newParentSlots);
        finishStructuralEdit();
    }

    int m_nodeId;
    int m_newParentId;
    int m_oldParentId = NoNode;
    std::size_t m_index;
    std::size_t m_newParentSlots;
    qint64 m_oldIndex = 0;
};

// Changes a property and leaves the links between stages alone, so it neither cancels rendering
// nor rebuilds the evaluation structures. The signals go out even when the node is not found.
class SetStageFlavourCommand : public TreeAssetCommand {
public:
    SetStageFlavourCommand(TreeAsset* treeAsset, int nodeId, const QString& flavour)
        : TreeAssetCommand(treeAsset)
        , m_nodeId(nodeId)
        , m_newFlavour(flavour)
    {
        if (const TreeNode* node = TreeControl::getNode(tree(), nodeId))
            m_oldFlavour = node->flavour.value();
    }
    ~SetStageFlavourCommand() override = default;

    void redo() override { apply(m_newFlavour); }
    void undo() override { apply(m_oldFlavour); }

private:
    void apply(const QString& flavour)
    {
        if (TreeNode* node = TreeControl::getNode(tree(), m_nodeId))
            node->flavour = flavour;
        emit m_treeAsset->blendModeChanged();
        emit m_treeAsset->topologyChanged();
    }

    int m_nodeId;
    QString m_oldFlavour;
    QString m_newFlavour;
};

class SetStageVisibilityCommand : public TreeAssetCommand {
public:
    SetStageVisibilityCommand(TreeAsset* treeAsset, const std::vector<int>& nodeIds, bool visible)
        : TreeAssetCommand(treeAsset)
        , m_nodeIds(nodeIds)
        , m_visible(visible)
    {
        // Each stage's own visibility comes back on undo, whatever the others'.
        for (int id : nodeIds) {
            const TreeNode* node = TreeControl::getNode(tree(), id);
            // m_previous runs parallel to m_nodeIds, so an unknown id needs an entry too; its
            // value has no effect, as setVisible() skips ids without a node. An id listed twice
            // records the same original value both times, since nothing changes until redo().
            m_previous.push_back(node ? node->visible.value() : !visible);
        }
    }
    ~SetStageVisibilityCommand() override = default;

    void redo() override
    {
        for (int id : m_nodeIds)
            setVisible(id, m_visible);
        signal();
    }
    void undo() override
    {
        for (std::size_t i = 0; i < m_nodeIds.size(); ++i)
            setVisible(m_nodeIds[i], m_previous[i]);
        signal();
    }

private:
    void setVisible(int id, bool visible)
    {
        TreeNode* node = TreeControl::getNode(tree(), id);
        if (!node || node->visible.value() == visible)
            return;
        // Holds back the node's own event for this write; signal() announces the whole group once
        // afterwards.
        ScopedOptionInhibitor silent(node, ScopedOptionInhibitor::SendEvent);
        node->visible = visible;
    }
    void signal()
    {
        emit m_treeAsset->nodeVisibilityChanged();
        emit m_treeAsset->topologyChanged();
    }

    std::vector<int> m_nodeIds;
    bool m_visible;
    std::vector<bool> m_previous;
};

class UpdateNodeAssetsCommand : public TreeAssetCommand {
public:
    // The command keeps its own copies of the references: the presets'
    // references are replaced, and deleted, by every execution.
    using References = std::vector<ReferencePtr>;

    // Builds both tables up front: one list per node, with one entry per preset in the order of
    // the presets. A preset without an asset gets a null entry, which keeps the positions aligned.
    // Where no newer reference is found, both tables hold a copy of the current one.
    explicit UpdateNodeAssetsCommand(TreeAsset* treeAsset)
        : TreeAssetCommand(treeAsset)
    {
        for (const TreeNode* node : tree().nodes) {
            if (!node)
                continue;
            References& oldAssets = m_oldAssets[node->id.value()];
            References& newAssets = m_newAssets[node->id.value()];
            for (const Tev::RenderableBase::RenderablePreset* preset : node->presets.values()) {
                const AssetReference* current = preset ? preset->assetRef.value() : nullptr;
                const AssetReference* newest =
                    current && database() ? database()->getUpToDateReference(current) : nullptr;
                oldAssets.push_back(ownCopy(current));
                newAssets.push_back(ownCopy(newest ? newest : current));
            }
        }
    }
    ~UpdateNodeAssetsCommand() override = default;

    void redo() override { apply(m_newAssets); }
    void undo() override { apply(m_oldAssets); }

private:
    void apply(const std::unordered_map<int, References>& table)
    {
        for (TreeNode* node : tree().nodes) {
            if (!node)
                continue;
            QList<const AssetReference*> references;
            // at() throws for an id missing from the table, so the tree must hold no nodes beyond
            // those present at construction. On an undo stack this follows from the order, as
            // later edits are undone first.
            for (const ReferencePtr& reference : table.at(node->id.value()))
                references.append(reference.get());
            TreeNodeControl::updateNodeAssets(*node, references);
        }
        emit m_treeAsset->topologyChanged();
    }

    std::unordered_map<int, References> m_oldAssets;
    std::unordered_map<int, References> m_newAssets;
};

// The insertion functions answer with what the first execution created, so
// the command must outlive its push.
template <class Command>
std::vector<int> pushInsertion(std::unique_ptr<Command> command, const QSharedPointer<QUndoStack>& undoStack)
{
    // push() takes ownership and runs redo() before it returns. Qt would delete the command there
    // if it merged into an earlier one or were obsolete; the insert commands keep the default
    // id(), which rules out merging, and do not mark themselves obsolete, so the pointer can still
    // be read.
    if (undoStack) {
        Command* pushed = command.release();
        undoStack->push(pushed);
        return pushed->createdIds();
    }
    command->redo();
    return command->createdIds();
}

void run(std::unique_ptr<QUndoCommand> command, const QSharedPointer<QUndoStack>& undoStack)
{
    // Without a stack the command runs once and goes.
    Tev::QtUtils::pushOrRedo(undoStack ? command.release() : command.get(), undoStack);
}

// How much deeper a layer of the asset can make the stack: its stage, and
// for a material the material stage in the side slot of its blend.
std::size_t addedDepth(const AssetReference* asset)
{
    // A null or unresolved reference counts as a material, the larger figure, in line with
    // addAssetNode().
    const QString type = assetTypeOf(asset);
    return type == kFilterDescType || type == kImageType ? 1 : 2;
}

std::size_t addedDepth(const std::vector<const AssetReference*>& assets)
{
    if (std::all_of(assets.begin(), assets.end(), [](const AssetReference* a) { return assetTypeOf(a) == kImageType; }))
        return 1; // one image stage holds them all
    // The layers are stacked on one another, so their depths add up: a filter and a material give
    // 1 + 2 = 3. This is an upper bound, since a material stage in a side slot need not lie on the
    // deepest path.
    std::size_t added = 0;
    for (const AssetReference* asset : assets)
        added += addedDepth(asset);
    return added;
}

// Edits add stages one at a time, but many at once come in one drop, and a
// moved stage takes its side branches along: the stack stays within the
// depth every walk of a tree is made for. `added` bounds how much deeper
// the edit makes the stack.
bool staysWithinDepth(const TreeAsset* treeAsset, std::size_t added, const char* operation)
{
    // No asset or no tree counts as depth 0. Reaching the limit exactly is allowed: on a stack 2
    // short of it a material (2) passes, while a filter with a material (3) is refused.
    const Tree* tree = treeAsset ? treeAsset->tree() : nullptr;
    const std::size_t depth = tree ? std::size_t(TreeControl::treeDepth(*tree)) : 0;
    if (depth + added <= std::size_t(TreeControl::MaxTreeDepth))
        return true;
    metaCompositingLogger().error("StackCommands")
        << operation << "(): the stack would nest more than " << TreeControl::MaxTreeDepth
        << " stages one in another: the edit is not made.";
    return false;
}

// A stack holds no more stages than a document of it may list, so that what
// is saved opens again. `added` bounds the stages the edit adds.
bool staysWithinSize(const TreeAsset* treeAsset, std::size_t added, const char* operation)
{
    const Tree* tree = treeAsset ? treeAsset->tree() : nullptr;
    const std::size_t stages = tree ? tree->nodes.size() : 0;
    if (stages + added <= std::size_t(TreeControl::MaxTreeNodes))
        return true;
    metaCompositingLogger().error("StackCommands")
        << operation << "(): the stack would hold more than " << TreeControl::MaxTreeNodes
        << " stages: the edit is not made.";
    return false;
}

// The depth the stack would have once the stage moved, measured on a copy.
bool moveStaysWithinDepth(const TreeAsset* treeAsset, int nodeId, int newParentId, std::size_t index)
{
    const Tree* tree = treeAsset ? treeAsset->tree() : nullptr;
    if (!tree)
        return true;
    // The moved stage lands at most as deep as the stack is, with its side
    // branches at most as deep again.
    const std::size_t depth = std::size_t(TreeControl::treeDepth(*tree));
    // Settles shallow stacks without a copy: a depth of 10 gives 21, and if that is within the
    // limit no move can exceed it. Beyond this the whole tree is cloned and measured.
    if (2 * depth + 1 <= std::size_t(TreeControl::MaxTreeDepth))
        return true;
    // The trial runs on the clone, so a refused move leaves the real tree untouched. Just the
    // growth is passed on: going from depth 10 to 12 counts as 2, and a move that makes the stack
    // shallower counts as 0.
    std::unique_ptr<Tree, Tev::QObjectDeleteLater> moved(tree->cloneTree(nullptr));
    TreeControl::moveNodeAfter(*moved, nodeId, newParentId, qint64(index));
    return staysWithinDepth(treeAsset, std::size_t(std::max(0, TreeControl::treeDepth(*moved) - int(depth))),
                            "moveStageAfter");
}

} // namespace

// The limits are checked before the command exists, so a refused insert returns an empty list and
// puts nothing on the undo stack.
std::vector<int> insertAssetAfter(TreeAsset* treeAsset, const AssetReference* asset, int parentId, std::size_t index,
                                  const QSharedPointer<QUndoStack>& undoStack)
{
    // A layer adds as many stages as it can nest deeper.
    if (!staysWithinDepth(treeAsset, addedDepth(asset), "insertAssetAfter") || !staysWithinSize(treeAsset, addedDepth(asset), "insertAssetAfter"))
        return {};
    return pushInsertion(std::make_unique<InsertAssetAfterCommand>(treeAsset, asset, parentId, index), undoStack);
}

std::vector<int> insertAssetsAfter(TreeAsset* treeAsset, std::vector<const AssetReference*> assets, int parentId,
                                   std::size_t index, const QSharedPointer<QUndoStack>& undoStack)
{
    // A layer adds as many stages as it can nest deeper.
    if (!staysWithinDepth(treeAsset, addedDepth(assets), "insertAssetsAfter") || !staysWithinSize(treeAsset, addedDepth(assets), "insertAssetsAfter"))
        return {};
    return pushInsertion(std::make_unique<InsertAssetsAfterCommand>(treeAsset, assets, parentId, index), undoStack);
}

// Needs no limit check: taking a stage out adds neither stages nor depth.
void deleteStage(TreeAsset* treeAsset, int nodeId, const QSharedPointer<QUndoStack>& undoStack)
{
    run(std::make_unique<DeleteStageCommand>(treeAsset, nodeId), undoStack);
}

// Checks the depth alone, since a move keeps the number of stages.
void moveStageAfter(TreeAsset* treeAsset, int nodeId, int newParentId, std::size_t index,
                    const QSharedPointer<QUndoStack>& undoStack)
{
    if (!moveStaysWithinDepth(treeAsset, nodeId, newParentId, index))
        return;
    run(std::make_unique<MoveStageAfterCommand>(treeAsset, nodeId, newParentId, index), undoStack);
}

void setStageFlavour(TreeAsset* treeAsset, int nodeId, const QString& flavour,
                     const QSharedPointer<QUndoStack>& undoStack)
{
    run(std::make_unique<SetStageFlavourCommand>(treeAsset, nodeId, flavour), undoStack);
}

void setStageVisibility(TreeAsset* treeAsset, const std::vector<int>& nodeIds, bool visible,
                        const QSharedPointer<QUndoStack>& undoStack)
{
    run(std::make_unique<SetStageVisibilityCommand>(treeAsset, nodeIds, visible), undoStack);
}

void updateNodeAssets(TreeAsset* treeAsset, const QSharedPointer<QUndoStack>& undoStack)
{
    run(std::make_unique<UpdateNodeAssetsCommand>(treeAsset), undoStack);
}

TreeNode* findBottomStage(TreeAsset* treeAsset)
{
    Tree* tree = treeAsset ? treeAsset->tree() : nullptr;
    // Ids are tested with containsNode() before they are fetched, because getNode() logs an error
    // for an unknown id and a broken link is an ordinary result here. For 1, 2, 3 linked through
    // slot 0, with slot 0 of 3 present but empty, the answer is 3; had 3 no slots at all, it would
    // be null.
    if (!tree || !TreeControl::containsNode(*tree, tree->rootNodeId.value()))
        return nullptr;
    TreeNode* node = TreeControl::getRootNode(*tree);
    while (node) {
        if (node->childrenIds.empty())
            return nullptr;
        const int below = node->childrenIds[0];
        if (below == NoNode)
            return node;
        if (!TreeControl::containsNode(*tree, below))
            return nullptr;
        node = TreeControl::getNode(*tree, below);
    }
    return nullptr;
}

} // namespace Tev::MetaCompositing::StackControl::Commands

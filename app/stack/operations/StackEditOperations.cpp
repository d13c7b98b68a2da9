// The edit operations of the stage model: each turns rows into a place in
// the tree, opens one undo macro and runs a stack command; the tree's change
// events then rebuild the rows.
#include "stack/models/StackDataModel.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/commands/StackCommands.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/tree/Tree.h"

#include "sorbex/filters/FilterManager.h"

#include "data/modifications/UndoStackUtils.h"

#include <exception>

namespace Tev::MetaCompositing {

namespace Commands = StackControl::Commands;
using Tev::QtUtils::ScopedUndoMacro;

namespace {

// Gives NoNode when the tree has no bottom stage, so that callers can pass the result on without a
// test of their own.
TreeNodeId bottomNodeId(TreeAsset* treeAsset)
{
    const TreeNode* bottom = Commands::findBottomStage(treeAsset);
    return bottom ? bottom->id.value() : NoNode;
}

// A stack document is outside input: a command that cannot structure the
// stack it edits (an unknown node type...) throws; the edit is then logged
// and given up rather than thrown into QML.
template <typename Edit>
void guarded(const char* operation, const Edit& edit)
{
    // Only exceptions derived from std::exception are caught here. The callers open their undo
    // macro outside this call, so the macro is still closed in the normal way after a failure, and
    // whatever the edit was to assign keeps the value it had before.
    try {
        edit();
    } catch (const std::exception& exception) {
        metaCompositingLogger().warning("StackDataModel")
            << operation << "(): the stack could not be edited: " << exception.what();
    }
}

const Tev::Assets::AssetReference* filterReference(const QString& name)
{
    return Tev::Sorbex::FilterManager::instance().getFilterDescReference(name);
}

} // namespace

// Turns a row and a side of it into a node to insert after and a slot. The row looked at is the
// one that would stand just above the new stage: for Under the first child or else the row itself,
// otherwise the row above or else the parent. With the other direction, row 2 looks at row 1 of
// the same parent, and row 0 looks at the parent. A point left at NoNode means that no stage was
// found there.
StackDataModel::InsertionPoint StackDataModel::insertionPoint(const QModelIndex& index,
                                                              Roles::InsertionDirection direction) const
{
    InsertionPoint point;
    const bool under = direction == Roles::InsertionDirection::Under;
    if (index.isValid()) {
        QModelIndex target;
        if (under) {
            target = rowCount(index) > 0 ? this->index(0, 0, index) : index;
        } else {
            target = index.row() > 0 ? this->index(index.row() - 1, 0, index.parent()) : index.parent();
        }
        // A placeholder names no stage, so the place is that of the nearest ancestor that is not
        // one. The climb may run out at the root, which leaves the target invalid and the point
        // unset. Each valid index met here must have a row, since the row is read directly.
        while (target.isValid() && row(target)->layerType == Roles::PlaceHolderLayer)
            target = target.parent();
        if (const StageRow* stage = row(target)) {
            if (stage->layerType == Roles::RegularLayer) {
                point.nodeId = stage->stageNodeId();
            } else if (stage->layerType == Roles::InputHeaderLayer) {
                // An input header has no node of its own: the place is the owner's node plus the
                // input's number, counted from 1. The header that is second among the owner's
                // children has index 1 and gives slot 2. The owner must still be in m_rows, as the
                // iterator is read without a test.
                const StageRow& owner = m_rows.find(stage->parentKey).value();
                point.nodeId = owner.stageNodeId();
                point.slot = owner.childKeys.indexOf(stage->key) + 1;
            }
        }
    }
    // With nothing found, Under means below the whole stack, for instance on an invalid index. The
    // other direction keeps NoNode. In a tree without stages the bottom is NoNode as well.
    if (point.nodeId == NoNode && under && m_treeAsset)
        point = {bottomNodeId(m_treeAsset), 0};
    return point;
}

void StackDataModel::insertAsset(const Tev::Assets::AssetReference* asset, const QModelIndex& index,
                                 Roles::InsertionDirection direction)
{
    if (!m_treeAsset || !asset)
        return;
    // The place is worked out before the command runs, because the command's change events rebuild
    // the rows and the index would no longer describe them.
    const InsertionPoint point = insertionPoint(index, direction);
    ScopedUndoMacro macro(m_undoStack, QStringLiteral("insertAsset"));
    std::vector<int> created;
    guarded("insertAsset", [&] {
        created = Commands::insertAssetAfter(m_treeAsset, asset, point.nodeId, std::size_t(point.slot), m_undoStack);
    });
    // The new ids replace any earlier pending selection. After a failed command the list is empty.
    m_pendingSelection = QList<TreeNodeId>(created.begin(), created.end());
    restoreSelection(NoNode);
}

// Inserts the whole list at one place with one command, so a single undo step takes it all back.
// The side is the one given by the direction, as in insertAsset().
void StackDataModel::insertAssetsBefore(const QList<const Tev::Assets::AssetReference*>& assets,
                                        const QModelIndex& index, Roles::InsertionDirection direction)
{
    if (!m_treeAsset || assets.isEmpty())
        return;
    const InsertionPoint point = insertionPoint(index, direction);
    ScopedUndoMacro macro(m_undoStack, QStringLiteral("insertAssetsBefore"));
    std::vector<int> created;
    guarded("insertAssetsBefore", [&] {
        created = Commands::insertAssetsAfter(
            m_treeAsset, std::vector<const Tev::Assets::AssetReference*>(assets.begin(), assets.end()), point.nodeId,
            std::size_t(point.slot), m_undoStack);
    });
    m_pendingSelection = QList<TreeNodeId>(created.begin(), created.end());
    restoreSelection(NoNode);
}

// Stacks up to three insertions in one undo macro: a converter for the two drop types that ask for
// it, the images, then the base material. The steps share one guarded call, so a throw in one
// skips those that follow. The tree is not tested for being empty.
void StackDataModel::insertImageLayerInEmptyTree(const QList<const Tev::Assets::AssetReference*>& images,
                                                 Roles::ImageDropType dropType)
{
    if (!m_treeAsset)
        return;
    ScopedUndoMacro macro(m_undoStack, QStringLiteral("insertImageLayerInEmptyTree"));
    // Stays null for the other drop types, and also when no filter is found under the name; the
    // images are then inserted without a converter.
    const Tev::Assets::AssetReference* converter = nullptr;
    if (dropType == Roles::ImageDropType::ImageLayerWithI2M)
        converter = filterReference(QStringLiteral("Image to Material"));
    else if (dropType == Roles::ImageDropType::ImageLayerWithM2M)
        converter = filterReference(QStringLiteral("Multiangle To Material"));
    guarded("insertImageLayerInEmptyTree", [&] {
        if (converter)
            Commands::insertAssetAfter(m_treeAsset, converter, bottomNodeId(m_treeAsset), 0, m_undoStack);
        // The bottom is looked up again for this step and for the next, because the insertion
        // before may have changed which stage is last.
        Commands::insertAssetsAfter(m_treeAsset,
                                    std::vector<const Tev::Assets::AssetReference*>(images.begin(), images.end()),
                                    bottomNodeId(m_treeAsset), 0, m_undoStack);
        const TreeNodeId bottom = bottomNodeId(m_treeAsset);
        if (const Tev::Assets::AssetReference* base = filterReference(QStringLiteral("Base Material")))
            Commands::insertAssetAfter(m_treeAsset, base, bottom, 0, m_undoStack);
    });
}

void StackDataModel::moveStageBefore(const QModelIndex& moved, const QModelIndex& target,
                                     Roles::InsertionDirection direction)
{
    // Header and placeholder rows have no stage id and are turned away here together with invalid
    // indexes.
    const StageRow* stage = row(moved);
    if (!m_treeAsset || !stage || stage->stageNodeId() == NoNode) {
        metaCompositingLogger().info("StackDataModel") << "Trying to move invalid stage. Just ignore it";
        return;
    }
    // The id is copied out, and the target resolved, before the command: the stage pointer leads
    // into rows that the command's events rebuild.
    const TreeNodeId movedId = stage->stageNodeId();
    const InsertionPoint point = insertionPoint(target, direction);
    ScopedUndoMacro macro(m_undoStack, QStringLiteral("moveStageBefore"));
    guarded("moveStageBefore", [&] {
        Commands::moveStageAfter(m_treeAsset, movedId, point.nodeId, std::size_t(point.slot), m_undoStack);
    });
}

void StackDataModel::deleteSelectedStage()
{
    // Key 0 stands for no selection. The end of the map is tested before the iterator is read
    // further down.
    const auto selected = m_rows.find(m_selectedKey);
    if (!m_treeAsset || m_selectedKey == 0 || selected == m_rows.end())
        return;
    // A header or placeholder row names no stage: nothing to delete.
    const TreeNodeId id = selected->stageNodeId();
    if (id == NoNode)
        return;
    ScopedUndoMacro macro(m_undoStack, QStringLiteral("deleteSelectedStage"));
    guarded("deleteSelectedStage", [&] { Commands::deleteStage(m_treeAsset, id, m_undoStack); });
}

void StackDataModel::setBlendMode(const QString& flavour)
{
    // The blend belongs to a node of its own, not to the stage's node. The edit is dropped when
    // the row has no such node (a negative id), when it blends without a background, or when the
    // node is no longer in the tree.
    const auto selected = m_rows.find(m_selectedKey);
    if (!m_treeAsset || m_selectedKey == 0 || selected == m_rows.end() || selected->blendNodeId < 0
        || selected->blendWithoutBackground || !node(selected->blendNodeId))
        return;
    const TreeNodeId id = selected->blendNodeId;
    ScopedUndoMacro macro(m_undoStack, QStringLiteral("setBlendMode"));
    guarded("setBlendMode", [&] { Commands::setStageFlavour(m_treeAsset, id, flavour, m_undoStack); });
}

} // namespace Tev::MetaCompositing

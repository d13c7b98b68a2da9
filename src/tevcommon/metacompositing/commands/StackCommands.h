// The undoable edits of a material's layer stack: inserting one or several
// assets as layers, deleting, moving, re-blending and hiding stages, and
// moving every layer to the newest versions of its assets. Each function runs
// its command on the given undo stack (which takes it), or once without undo
// when the stack is null. Main thread only, like the stacks and the tree.
#pragma once

#include "metacompositing/tree/TreeNode.h"

#include <QSharedPointer>
#include <QString>

#include <vector>

class QUndoStack;

namespace Tev::Assets {
class AssetReference;
}

namespace Tev::MetaCompositing {
class TreeAsset;
}

namespace Tev::MetaCompositing::StackControl::Commands {

// The ids of the nodes the first execution made: a filter or image stage, or
// the blend stage of a material (its material node is the blend's slot 1).
std::vector<int> insertAssetAfter(TreeAsset* treeAsset, const Tev::Assets::AssetReference* asset, int parentId,
                                  std::size_t index, const QSharedPointer<QUndoStack>& undoStack);
// Images only (or none): one image stage holding them all; otherwise one
// layer per asset in the same slot, the last one nearest the parent.
std::vector<int> insertAssetsAfter(TreeAsset* treeAsset, std::vector<const Tev::Assets::AssetReference*> assets,
                                   int parentId, std::size_t index, const QSharedPointer<QUndoStack>& undoStack);
// The stage and everything in its side slots; the stack below takes its place.
void deleteStage(TreeAsset* treeAsset, int nodeId, const QSharedPointer<QUndoStack>& undoStack);
void moveStageAfter(TreeAsset* treeAsset, int nodeId, int newParentId, std::size_t index,
                    const QSharedPointer<QUndoStack>& undoStack);
void setStageFlavour(TreeAsset* treeAsset, int nodeId, const QString& flavour,
                     const QSharedPointer<QUndoStack>& undoStack);
// Undo gives each stage back its own previous visibility.
void setStageVisibility(TreeAsset* treeAsset, const std::vector<int>& nodeIds, bool visible,
                        const QSharedPointer<QUndoStack>& undoStack);
void updateNodeAssets(TreeAsset* treeAsset, const QSharedPointer<QUndoStack>& undoStack);

// The first stage down slot 0 from the root whose slot 0 is empty; null when
// the way breaks off or there is no root.
TreeNode* findBottomStage(TreeAsset* treeAsset);

} // namespace Tev::MetaCompositing::StackControl::Commands

// Editing, checking, comparing and storing the shape of a layer tree. Every
// function keeps the tree's shape rules: nodes sorted by id, child slot 0 is
// the stage below, parent links match child slots, -1 for "no node".
#pragma once

#include "metacompositing/tree/Tree.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <vector>

namespace Tev::Assets {
class AssetReference;
}

namespace Tev::MetaCompositing::TreeControl {

// One node taken out by detachBranch: the node (alive, owned by the caller),
// the slot it held in its parent and the parent's id (-1 for a root).
struct DetachedNode {
    TreeNode* node = nullptr;
    qint64 childIndex = 0;
    TreeNodeId parentId = NoNode;
};

using ChangedPresets = QHash<TreeNodeId, QSet<QString>>;
using NodeIterator = std::vector<TreeNode*>::const_iterator;

NodeIterator findNode(const Tree& tree, TreeNodeId id);
bool containsNode(const Tree& tree, TreeNodeId id);
TreeNode* getNode(Tree& tree, TreeNodeId id);
const TreeNode* getNode(const Tree& tree, TreeNodeId id);
TreeNode* getRootNode(Tree& tree);
const TreeNode* getRootNode(const Tree& tree);
qint64 childIndex(const Tree& tree, const TreeNode& node);

TreeNode* createNode(Tree& tree, TreeNodeId id);
void insertSorted(Tree& tree, TreeNode* node);
// False, with the tree unchanged, when the parent or the slot's occupant is
// not in the tree or the index is negative.
bool insertNodeAfter(Tree& tree, TreeNode* node, TreeNodeId parentId, qint64 index);
void insertRootNode(Tree& tree, TreeNode* node);
// Null when the node could not be inserted (see insertNodeAfter).
TreeNode* newNodeAfter(Tree& tree, TreeNodeId parentId, qint64 index, TreeNodeId id = 0);
TreeNode* newRootNode(Tree& tree, TreeNodeId id = 0);
void setChild(TreeNode& node, qint64 index, TreeNodeId id);

void moveNodeAfter(Tree& tree, TreeNodeId id, TreeNodeId newParentId, qint64 index);
void removeNode(Tree& tree, TreeNodeId id, bool keep);
void removeBranch(Tree& tree, TreeNodeId id);
QList<DetachedNode> detachBranch(Tree& tree, TreeNodeId id, bool keep, bool keepSlot0);

bool validateTree(const Tree& tree);

// The deepest a stack may nest its stages (the stage below, a layer in a
// group's slot): far beyond any stack made by hand, and shallow enough for
// every walk of a tree to run on the smallest thread stack in use (a sanitized
// build's pool thread included). Stacks deeper are refused where a tree comes
// in: a document read, an edit that adds or moves stages.
constexpr int MaxTreeDepth = 1000;
// The most stages a stack document may list. Each stage costs a few
// kilobytes as objects, and the stack is held several times over (the
// document, its views, its renderer): far more than any stack made by hand,
// a stack of this size stays within a few hundred megabytes. A document
// listing more is refused before any stage is made.
constexpr int MaxTreeNodes = 5000;
// The number of nodes on the longest way down from the root along the child
// slots: 0 for a tree without root. A node reached a second time is not
// walked again, and slots naming no node of the tree end the way.
int treeDepth(const Tree& tree);

QSet<QString> allPresetKeys(const TreeNode& node);
ChangedPresets diffTrees(const Tree& first, const Tree& second);

QString createdMaterialsFolder();
void writeTree(const Tree& tree, const QUrl& url);
bool saveTreeOnDisk(const Tree& tree, const QUrl& url);
// The database's own reference of the tree asset (not the caller's).
// `openStack`, when given, is the saved stack the tree was opened from: the
// same layers saved under another name rename that stack. Equal layers of
// any other stack under another name make a new stack of their own; under
// the same name they are that stack.
Tev::Assets::AssetReference* createTreeReference(const Tree& tree, const QString& name, bool overwrite,
                                                 const Tev::Assets::AssetReference* openStack = nullptr);
// The same, written at the URL (over the file there).
Tev::Assets::AssetReference* createTreeReferenceAt(const Tree& tree, const QString& name, const QUrl& url,
                                                   const Tev::Assets::AssetReference* openStack = nullptr);

} // namespace Tev::MetaCompositing::TreeControl

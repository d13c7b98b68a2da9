/*
 * Keeps a stack's tree consistent while nodes are created, linked, moved and removed, and saves a
 * tree as an asset of the library. The nodes sit in one list sorted by id, on which the binary
 * search in findNode() depends. A link is stored twice, as a parent id in the child and as a slot
 * entry in the parent, so an edit has to update both sides. Slot 0 holds the stack below a node,
 * the other slots its side branches. Saving writes the document first and then asks the asset
 * database for a reference, unless the open stack merely gets a new name.
 */
#include "metacompositing/control/TreeControl.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/control/TreeNodeControl.h"

#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"
#include "assets/LoadLocker.h"
#include "assets/AssetDatabase.h"
#include "assets/AssetDatabaseController.h"
#include "assets/MetaData.h"
#include "assets/collections/CollectionControl.h"

#include "data/QObjectDeleteLater.h"
#include "data/objects/ScopedOptionInhibitor.h"
#include "data/serialization/ObjectSerialization.h"

#include "core/Exception.h"
#include "core/files/FileUtils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace Tev::MetaCompositing::TreeControl {

namespace {

const char* const kTag = "TreeControl";
const char* const kValidate = "Tev::MetaCompositing::TreeControl::`anonymous-namespace'::validateBranch";

Tev::StreamLogger error()
{
    return metaCompositingLogger().error(kTag);
}

// Index of the first slot of `parent` holding `id`, or -1.
qint64 slotOf(const TreeNode& parent, TreeNodeId id)
{
    const auto& slotIds = parent.childrenIds.values();
    const auto found = std::find(slotIds.begin(), slotIds.end(), id);
    return found == slotIds.end() ? -1 : qint64(found - slotIds.begin());
}

// Reads a slot that may not exist: an index below zero or past the end counts as an empty slot.
TreeNodeId slotValue(const TreeNode& node, qint64 index)
{
    return index >= 0 && index < qint64(node.childrenIds.size()) ? node.childrenIds[std::size_t(index)] : NoNode;
}

// Iterative: a stack document may link any number of stages one below the
// other, more than any thread's stack holds frames for.
bool validateBranch(const Tree& tree, TreeNodeId rootId)
{
    // Catches cycles and nodes reached by two ways; without it a cycle would keep the loop running
    // for ever.
    QSet<TreeNodeId> visited;
    std::vector<TreeNodeId> pending{rootId};
    while (!pending.empty()) {
        const TreeNodeId id = pending.back();
        pending.pop_back();
        const TreeNode* node = getNode(tree, id);
        if (!node) {
            // An empty root id fails the check without a message, so a tree without a root does
            // not validate.
            if (id != NoNode)
                error() << kValidate << "(): cannot find node with id: " << id;
            return false;
        }
        if (visited.contains(id)) {
            error() << kValidate << "(): node " << id << " is reached twice.";
            return false;
        }
        visited.insert(id);
        const std::vector<int>& slotIds = node->childrenIds.values();
        for (TreeNodeId childId : slotIds) {
            if (childId == NoNode)
                continue;
            const TreeNode* child = getNode(tree, childId);
            if (!child) {
                error() << kValidate << "(): cannot find node with id: " << childId;
                return false;
            }
            // Both directions of the link have to agree: a child named in a slot must name this
            // node as its parent.
            if (child->parentId.value() != id) {
                error() << kValidate << "(): wrong parenting! node " << id << " has child " << childId
                        << " that has " << child->parentId.value() << " for parent.";
                return false;
            }
        }
        // The first slot is walked first, as a recursion would.
        for (auto it = slotIds.rbegin(); it != slotIds.rend(); ++it)
            if (*it != NoNode)
                pending.push_back(*it);
    }
    return true;
}

// Removes the children first, so in an intact tree a node's slots are empty when its own turn
// comes and removeNode() has no reason to throw. The visited set ends the recursion when damaged
// links form a cycle.
void removeBranch(Tree& tree, TreeNodeId id, QSet<TreeNodeId>& visited)
{
    if (findNode(tree, id) == tree.nodes.end()) {
        if (id != NoNode)
            metaCompositingLogger().warning(kTag) << "removeBranch(): cannot find node with id: " << id;
        return;
    }
    if (visited.contains(id))
        return;
    visited.insert(id);
    // A copy, because removing a child writes to the slots of this very node.
    const std::vector<int> slotIds = getNode(tree, id)->childrenIds.values();
    for (TreeNodeId childId : slotIds)
        removeBranch(tree, childId, visited);
    if (findNode(tree, id) != tree.nodes.end())
        removeNode(tree, id, false);
}

// Works from the leaves up and appends a node after its side branches, so whoever restores the
// records goes through them backwards. keepSlot0 holds for the first node alone: the recursion
// passes false, and a side branch goes whole, its own slot 0 included.
void detachBranch(Tree& tree, TreeNodeId id, bool keep, bool keepSlot0, QSet<TreeNodeId>& visited,
                  QList<DetachedNode>& records)
{
    if (id == NoNode || visited.contains(id))
        return;
    TreeNode* node = getNode(tree, id);
    if (!node) {
        error() << "Tev::MetaCompositing::TreeControl::detachBranch(): cannot find node with id: " << id;
        return;
    }
    visited.insert(id);
    for (std::size_t i = 0; i < node->childrenIds.size(); ++i) {
        if (i == 0 && keepSlot0)
            continue;
        detachBranch(tree, node->childrenIds[i], keep, false, visited, records);
    }
    DetachedNode record;
    record.node = node;
    // Parent and slot are noted before removeNode(), which gives the slot to the child below or
    // empties it. A root, or a node its parent does not list, is recorded with slot 0.
    record.parentId = node->parentId.value();
    const TreeNode* parent = getNode(tree, record.parentId);
    const qint64 index = parent ? slotOf(*parent, id) : -1;
    record.childIndex = index < 0 ? 0 : index;
    try {
        removeNode(tree, id, keep);
    } catch (const Tev::Exception::InternalException&) {
        // A node with more than one child left (a slot that kept its branch):
        // it stays in place and is not recorded.
        return;
    }
    records.append(record);
}

} // namespace

// Binary search, so the nodes have to be sorted by id; null entries compare as smaller than the id
// sought. In 1, 3, 7 a search for 3 stops on it, while one for 4 stops on 7, and the comparison
// afterwards turns that into the end iterator. Ids of zero or less are not looked up.
NodeIterator findNode(const Tree& tree, TreeNodeId id)
{
    const auto& values = tree.nodes.values();
    if (id <= 0)
        return values.end();
    const auto found = std::lower_bound(values.begin(), values.end(), id,
                                        [](const TreeNode* node, TreeNodeId value) {
                                            return node ? node->id.value() < value : true;
                                        });
    if (found != values.end() && *found && (*found)->id.value() == id)
        return found;
    return values.end();
}

// The quiet test: unlike getNode() it logs nothing for an unknown id.
bool containsNode(const Tree& tree, TreeNodeId id)
{
    return findNode(tree, id) != tree.nodes.end();
}

TreeNode* getNode(Tree& tree, TreeNodeId id)
{
    // The search is written once, in the const overload. Casting const away again is allowed
    // because the caller passed a tree it may change.
    return const_cast<TreeNode*>(getNode(static_cast<const Tree&>(tree), id));
}

// Null for an unknown id, with an error in the log unless the id is NoNode. Looking up the parent
// of a root therefore stays silent.
const TreeNode* getNode(const Tree& tree, TreeNodeId id)
{
    const auto found = findNode(tree, id);
    if (found != tree.nodes.end())
        return *found;
    if (id != NoNode)
        error() << "Tev::MetaCompositing::TreeControl::getNode(): cannot find node with id: " << id;
    return nullptr;
}

TreeNode* getRootNode(Tree& tree)
{
    return getNode(tree, tree.rootNodeId.value());
}

const TreeNode* getRootNode(const Tree& tree)
{
    return getNode(tree, tree.rootNodeId.value());
}

// A root and a node missing from its parent's slots both give 0, so the result alone does not
// prove that the parent lists the node.
qint64 childIndex(const Tree& tree, const TreeNode& node)
{
    const TreeNode* parent = getNode(tree, node.parentId.value());
    if (!parent)
        return 0;
    const qint64 index = slotOf(*parent, node.id.value());
    return index < 0 ? 0 : index;
}

// The node is not in the tree's list yet; insertNodeAfter() or insertRootNode() puts it there. A
// caller that names an id must know it to be free, as nothing is checked here.
TreeNode* createNode(Tree& tree, TreeNodeId id)
{
    auto* node = new TreeNode(&tree);
    TreeNodeId chosen = id;
    // The list is sorted, so its last node has the highest id: after 1, 2, 5 the next is 6. Gaps
    // are not filled while 5 is there, but once 5 is taken out the next id is 3.
    if (chosen <= 0)
        chosen = tree.nodes.empty() || !tree.nodes.values().back() ? 1 : tree.nodes.values().back()->id.value() + 1;
    // Lifts the read-only mark while it lives, so that the id can be set.
    Tev::Data::ScopedOptionInhibitor writable(node, Tev::Data::ScopedOptionInhibitor::ReadOnly);
    node->id = chosen;
    return node;
}

// Keeps the order findNode() relies on: 4 goes into 1, 3, 7 at position 2. The node must have its
// id before the call, and changing it later would break the search. Null entries count as smaller
// here too.
void insertSorted(Tree& tree, TreeNode* node)
{
    const auto& values = tree.nodes.values();
    const TreeNodeId id = node->id.value();
    const auto position = std::upper_bound(values.begin(), values.end(), id,
                                           [](TreeNodeId value, const TreeNode* other) {
                                               return other ? value < other->id.value() : false;
                                           });
    tree.nodes.insert(qint64(position - values.begin()), node);
}

// Pads first so that the slot exists when it is written, and ignores a negative index. This sets
// just the parent's side of the link; the child's parentId is up to the caller.
void setChild(TreeNode& node, qint64 index, TreeNodeId id)
{
    if (index < 0)
        return;
    TreeNodeControl::padChildren(node, index);
    node.childrenIds.set(index, id);
}

// Puts the node between the parent and whatever the slot held: 5 into slot 0 of 1, where 2 sits,
// gives 1, 5, 2. The tests come before the links are written, so on false the node is not in the
// tree and still belongs to the caller.
bool insertNodeAfter(Tree& tree, TreeNode* node, TreeNodeId parentId, qint64 index)
{
    const auto parentIt = findNode(tree, parentId);
    if (parentIt == tree.nodes.end()) {
        error() << "Tev::MetaCompositing::TreeControl::insertNodeAfter(): cannot find node with id: " << parentId;
        return false;
    }
    if (index < 0) {
        error() << "Tev::MetaCompositing::TreeControl::insertNodeAfter(): invalid slot index: " << index;
        return false;
    }
    TreeNode* parent = *parentIt;
    TreeNodeControl::padChildren(*parent, index);
    const TreeNodeId occupantId = parent->childrenIds[std::size_t(index)];
    if (occupantId != NoNode) {
        const auto occupant = findNode(tree, occupantId);
        if (occupant == tree.nodes.end()) {
            error() << "Tev::MetaCompositing::TreeControl::insertNodeAfter(): cannot find child node with id: "
                    << occupantId;
            return false;
        }
        (*occupant)->parentId = node->id.value();
    }
    parent->childrenIds.set(index, node->id.value());
    node->parentId = parentId;
    // Written even when the slot was free, because a node coming back from an undo may still name
    // the child it had before.
    setChild(*node, 0, occupantId);
    insertSorted(tree, node);
    return true;
}

void insertRootNode(Tree& tree, TreeNode* node)
{
    if (tree.nodes.empty()) {
        // An emptied tree can still carry the id of its last root, so that id is not taken over as
        // a child.
        setChild(*node, 0, NoNode);
    } else {
        if (TreeNode* root = getRootNode(tree))
            root->parentId = node->id.value();
        // Reads the old root id, so it has to come before the assignment to rootNodeId below.
        setChild(*node, 0, tree.rootNodeId.value());
    }
    tree.rootNodeId = node->id.value();
    node->parentId = NoNode;
    insertSorted(tree, node);
}

TreeNode* newNodeAfter(Tree& tree, TreeNodeId parentId, qint64 index, TreeNodeId id)
{
    // Owns the node until it is linked, so a node whose insertion fails is disposed of on return.
    std::unique_ptr<TreeNode, Tev::QObjectDeleteLater> node(createNode(tree, id));
    // A node that found no place is no node of the tree: none is answered.
    if (!insertNodeAfter(tree, node.get(), parentId, index))
        return nullptr;
    return node.release();
}

TreeNode* newRootNode(Tree& tree, TreeNodeId id)
{
    std::unique_ptr<TreeNode, Tev::QObjectDeleteLater> node(createNode(tree, id));
    insertRootNode(tree, node.get());
    return node.release();
}

// Takes the node out of its place and puts it into a slot of the new parent: the checks come
// first, then the gap is closed, then the new links are set. The stack in slot 0 stays behind and
// the side branches travel along, so moving 2 after 3 in 1, 2, 3, 4 gives 1, 3, 2, 4. A refused
// move returns before a link has changed. NoNode as the new parent makes the node the root.
void moveNodeAfter(Tree& tree, TreeNodeId id, TreeNodeId newParentId, qint64 index)
{
    if (id == newParentId) {
        error() << "Tev::MetaCompositing::TreeControl::moveNodeAfter(): trying to move node after itself: " << id;
        return;
    }
    TreeNode* node = getNode(tree, id);
    if (!node) {
        if (id != NoNode)
            error() << "Tev::MetaCompositing::TreeControl::moveNodeAfter(): cannot find node with id: " << id;
        return;
    }
    // The index matters where there is a parent to hold the slot; a move to the top does not use
    // it.
    if (index < 0 && containsNode(tree, newParentId)) {
        error() << "Tev::MetaCompositing::TreeControl::moveNodeAfter(): invalid slot index: " << index;
        return;
    }
    const TreeNodeId belowId = slotValue(*node, 0);
    if (belowId != newParentId) {
        // Walk up from the new parent; bounded by the node count so that a
        // damaged tree with a parent cycle cannot hold the walk.
        const TreeNode* walker = findNode(tree, newParentId) != tree.nodes.end() ? getNode(tree, newParentId)
                                                                                  : nullptr;
        for (std::size_t steps = 0; walker && steps <= tree.nodes.size(); ++steps) {
            // Here the walk has reached a child of the moved node, which decides the case. Through
            // slot 0 the new parent lies in the stack that stays behind, which is allowed; through
            // another slot it lies in a side branch, and the node would end up below itself.
            if (walker->parentId.value() == id) {
                if (walker->id.value() == belowId)
                    break;
                error() << "Tev::MetaCompositing::TreeControl::moveNodeAfter(): trying to move node in its own "
                           "children: "
                        << id;
                return;
            }
            const auto up = findNode(tree, walker->parentId.value());
            walker = up == tree.nodes.end() ? nullptr : *up;
        }
    }

    const auto belowIt = findNode(tree, belowId);
    TreeNode* below = belowIt == tree.nodes.end() ? nullptr : *belowIt;
    const auto parentIt = findNode(tree, node->parentId.value());
    TreeNode* parent = parentIt == tree.nodes.end() ? nullptr : *parentIt;
    // The gap is closed before the new parent's slot is read. When 2 in 1, 2, 3 is moved to slot 0
    // of 1, where it already sits, the slot first becomes 3, and 3 is then the occupant that goes
    // back under 2. Read the other way round, the occupant would be 2 itself and 3 would be lost.
    if (below) {
        below->parentId = node->parentId.value();
        if (!parent)
            tree.rootNodeId = below->id.value();
    }
    if (parent) {
        const qint64 slot = slotOf(*parent, id);
        if (slot >= 0)
            parent->childrenIds.set(slot, below ? below->id.value() : NoNode);
    }

    node->parentId = newParentId;
    TreeNode* newParent = getNode(tree, newParentId);
    TreeNodeId occupantId = NoNode;
    if (newParent) {
        TreeNodeControl::padChildren(*newParent, index);
        occupantId = newParent->childrenIds[std::size_t(index)];
        newParent->childrenIds.set(index, id);
    } else {
        occupantId = tree.rootNodeId.value();
        tree.rootNodeId = id;
    }
    // Happens when a root with nothing below it is moved to the top: the root id still names the
    // node, and without this test it would become its own child.
    if (occupantId == id)
        occupantId = NoNode;
    const auto occupant = findNode(tree, occupantId);
    if (occupant != tree.nodes.end())
        (*occupant)->parentId = id;
    // Slot 0 still names the stack that stayed behind, so it is overwritten even when there is no
    // occupant.
    setChild(*node, 0, occupantId);
}

// Takes one node out and lets its single child, whatever slot it sat in, move into its place. The
// throw comes before the first change, so the tree is intact when it is caught. The removed node
// keeps its own parent id and slots; the insert functions overwrite the parent id and slot 0 when
// it returns. With keep the object is not deleted, and the caller has to hold on to its pointer.
void removeNode(Tree& tree, TreeNodeId id, bool keep)
{
    const auto found = findNode(tree, id);
    if (found == tree.nodes.end()) {
        if (id != NoNode)
            metaCompositingLogger().warning(kTag) << "removeNode(): cannot find node with id: " << id;
        return;
    }
    TreeNode* node = *found;
    std::vector<TreeNodeId> children;
    for (TreeNodeId childId : node->childrenIds)
        if (childId != NoNode)
            children.push_back(childId);
    if (children.size() > 1) {
        Tev::Exception::throwInternalException<0>(metaCompositingLogger(), kTag,
                                                  "removeNode(): cannot remove a node with more than 1 child");
    }
    TreeNode* parent = getNode(tree, node->parentId.value());
    if (!children.empty()) {
        const TreeNodeId childId = children.front();
        const auto child = findNode(tree, childId);
        if (child != tree.nodes.end())
            (*child)->parentId = node->parentId.value();
        if (parent) {
            // If the parent does not list the node, the child is appended, so that it can still be
            // reached from the parent.
            const qint64 slot = slotOf(*parent, id);
            if (slot >= 0)
                parent->childrenIds.set(slot, childId);
            else
                parent->childrenIds.append(childId);
        } else {
            tree.rootNodeId = childId;
        }
    } else if (parent) {
        // The slot is emptied and not taken out, because the position of a slot has a meaning:
        // removing slot 0 would turn a side branch in slot 1 into the stack below. With neither
        // child nor parent, the root id stays as it is.
        const qint64 slot = slotOf(*parent, id);
        if (slot >= 0)
            parent->childrenIds.set(slot, NoNode);
    }
    tree.nodes.removeAt(qint64(findNode(tree, id) - tree.nodes.values().begin()));
    if (!keep)
        node->deleteLater();
}

void removeBranch(Tree& tree, TreeNodeId id)
{
    QSet<TreeNodeId> visited;
    removeBranch(tree, id, visited);
}

// The records point at the nodes, so they can be used for restoring just when keep is set;
// otherwise the nodes have been given to deleteLater().
QList<DetachedNode> detachBranch(Tree& tree, TreeNodeId id, bool keep, bool keepSlot0)
{
    QList<DetachedNode> records;
    QSet<TreeNodeId> visited;
    detachBranch(tree, id, keep, keepSlot0, visited, records);
    return records;
}

bool validateTree(const Tree& tree)
{
    return validateBranch(tree, tree.rootNodeId.value());
}

// Counts the nodes on the longest way down from the root, through side slots as well: 0 without a
// root, 3 for 1, 2, 3, and 2 for a blend with one stage below and a material beside it. The
// pending list replaces recursion, so a very deep document does not exhaust the thread's stack.
// Links to unknown nodes are passed over.
int treeDepth(const Tree& tree)
{
    int deepest = 0;
    QSet<TreeNodeId> visited;
    std::vector<std::pair<TreeNodeId, int>> pending;
    if (containsNode(tree, tree.rootNodeId.value()))
        pending.emplace_back(tree.rootNodeId.value(), 1);
    while (!pending.empty()) {
        const auto [id, depth] = pending.back();
        pending.pop_back();
        // In a damaged tree a node can be linked twice; it counts with the depth at which it is
        // first taken up, and a cycle ends here.
        if (visited.contains(id))
            continue;
        visited.insert(id);
        deepest = std::max(deepest, depth);
        for (TreeNodeId childId : (*findNode(tree, id))->childrenIds)
            if (childId != NoNode && containsNode(tree, childId))
                pending.emplace_back(childId, depth + 1);
    }
    return deepest;
}

QSet<QString> allPresetKeys(const TreeNode& node)
{
    QSet<QString> keys;
    TreeNodeControl::addAllPresetKeys(node, keys);
    return keys;
}

ChangedPresets diffTrees(const Tree& first, const Tree& second)
{
    ChangedPresets changed;
    if (first.nodes.empty() && second.nodes.empty())
        return changed;
    // With one tree empty, the nodes of the other are reported with all their keys, whichever of
    // the two is the empty one.
    if (first.nodes.empty() || second.nodes.empty()) {
        const Tree& filled = first.nodes.empty() ? second : first;
        for (const TreeNode* node : filled.nodes)
            if (node)
                changed.insert(node->id.value(), allPresetKeys(*node));
        return changed;
    }
    for (const TreeNode* node : first.nodes) {
        if (!node)
            continue;
        // A node the second tree lacks was removed: no fault to report.
        const auto found = findNode(second, node->id.value());
        if (found == second.nodes.end() || !*found) {
            // Entered with an empty key set, as there is no counterpart whose presets could be
            // compared.
            changed.insert(node->id.value(), {});
            continue;
        }
        const TreeNode* other = *found;
        QSet<QString> keys;
        if (!TreeNodeControl::equal(*other, *node, keys))
            changed.insert(node->id.value(), keys);
    }
    if (second.nodes.size() > first.nodes.size()) {
        for (const TreeNode* node : second.nodes)
            if (node && !containsNode(first, node->id.value()))
                changed.insert(node->id.value(), allPresetKeys(*node));
    }
    return changed;
}

QString createdMaterialsFolder()
{
    const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                               .filePath(QStringLiteral("createdMaterials"));
    Tev::CrucBase::FileUtils::ensureDirExists(folder);
    return folder;
}

void writeTree(const Tree& tree, const QUrl& url)
{
    Tev::Data::saveObjectToFile(tree, url);
}

// Turns a failed write into a log entry and false, whereas writeTree() lets the exception through.
bool saveTreeOnDisk(const Tree& tree, const QUrl& url)
{
    try {
        writeTree(tree, url);
    } catch (const std::exception& failure) {
        error() << "Tev::MetaCompositing::TreeControl::saveTreeOnDisk(): Serialisation error " << failure.what()
                << "\n";
        return false;
    }
    return true;
}

// Chooses the file and leaves the saving to createTreeReferenceAt(). With overwrite the path
// follows from the name alone, so saving again under that name aims at the same document;
// otherwise makeNumberedFilePath() picks the path. The stack gets the name as given, the file the
// form toValidFileName() makes of it.
Tev::Assets::AssetReference* createTreeReference(const Tree& tree, const QString& name, bool overwrite,
                                                 const Tev::Assets::AssetReference* openStack)
{
    const QString fileName = Tev::CrucBase::FileUtils::toValidFileName(name);
    const QString folder = createdMaterialsFolder();
    QString path;
    if (overwrite) {
        path = QDir(folder).filePath(fileName + QStringLiteral(".json"));
    } else {
        QString chosen;
        path = Tev::CrucBase::FileUtils::makeNumberedFilePath(folder, fileName, QStringLiteral(".json"), chosen);
    }
    return createTreeReferenceAt(tree, name, QUrl::fromLocalFile(path), openStack);
}

namespace {

// The member of a stack document that records the name its stack was first
// saved under. The library knows a stack by its document's content: only so
// do equal layers saved under two names stay two stacks. Readers of the
// layers pass over it.
const char* const kStackNameMember = "stackName";

// Writes an object with two members, the tree and the name. The same layers named A and B thus
// give different bytes, and with them different content hashes.
void writeNamedTree(const Tree& tree, const QString& name, const QUrl& url)
{
    Tev::Data::Serialization::TextWriter writer;
    try {
        writer.beginObject();
        writer.key(std::string_view("CrucivelObject"));
        Tev::Data::writeObjectText(writer, tree);
        writer.key(std::string_view(kStackNameMember));
        writer.stringValue(name);
        writer.endObject();
    } catch (Tev::Exception::Data::SerializationException& error) {
        // Adds the target to the exception and passes it on; createTreeReferenceAt() catches and
        // logs it.
        error.addContext(url.toString().toStdString());
        throw;
    }
    Tev::Data::Serialization::saveDocumentText(writer.data(), writer.size(), url);
}

// Whether an asset of the database other than `except` has the file.
bool fileOfAnother(const Tev::Assets::AssetDatabaseService& service, const QUrl& file,
                   const Tev::Assets::Asset* except)
{
    const Tev::Assets::AssetDatabase* database = service.getDatabase();
    // Without a database there is no telling who has the file, so the answer is the one that keeps
    // renameOpenStack() from moving to it or deleting it.
    if (!database)
        return true;
    for (const Tev::Assets::Asset* asset : database->assets)
        if (asset && asset != except && asset->assetExternalFileURL.value() == file)
            return true;
    return false;
}

// True for files directly in the folder; one in a subfolder has another absolutePath().
// renameOpenStack() thereby leaves documents kept elsewhere where they are.
bool inCreatedMaterials(const QUrl& file)
{
    return file.isLocalFile()
           && QFileInfo(file.toLocalFile()).absolutePath() == QDir(createdMaterialsFolder()).absolutePath();
}

// The open stack, when the tree holds its very layers under another name.
TreeAsset* renamedOpenStack(Tev::Assets::AssetDatabaseService& service, const Tree& tree, const QString& name,
                            const Tev::Assets::AssetReference* openStack)
{
    auto* open = openStack ? qobject_cast<TreeAsset*>(service.getAsset(openStack)) : nullptr;
    // An unchanged name means an ordinary save, so the layers need no comparison.
    if (!open || open->name.value() == name)
        return nullptr;
    // Held while the tree is read and compared, and released when the function returns.
    const Tev::Assets::LoadLocker loaded = open->lockLoaded();
    return open->tree() && open->tree()->isEqual(tree) ? open : nullptr;
}

// The versions the stack superseded that still name its file: they are its
// history, and a reference to one of them opens the stack itself.
QList<Tev::Assets::Asset*> earlierVersionsAt(const Tev::Assets::AssetDatabaseService& service,
                                             const TreeAsset& stack, const QUrl& file)
{
    QList<Tev::Assets::Asset*> versions;
    // Starts with the stack itself, so a chain of versions that leads back into itself ends the
    // loop.
    QSet<const Tev::Assets::Asset*> seen{&stack};
    for (Tev::Assets::Asset* earlier = service.findPreviousVersion(stack.ownReference());
         earlier && !seen.contains(earlier); earlier = service.findPreviousVersion(earlier->ownReference())) {
        seen.insert(earlier);
        if (earlier->assetExternalFileURL.value() == file)
            versions.append(earlier);
    }
    return versions;
}

// The open stack takes the name, and its document (the same bytes, so the
// same stack) moves to the file of that name, unless that file is another
// stack's, its earlier versions with it; its former file goes unless another
// entry has it.
bool renameOpenStack(Tev::Assets::AssetDatabaseService& service, TreeAsset& stack, const QString& name,
                     const QUrl& url)
{
    // Kept aside because the stack's URL is overwritten below, while the old one is still needed
    // for the notifications, the earlier versions and the clean-up.
    const QUrl previous = stack.assetExternalFileURL.value();
    if (previous != url && inCreatedMaterials(previous) && QFileInfo::exists(previous.toLocalFile())
        && !fileOfAnother(service, url, &stack)) {
        const QString target = url.toLocalFile();
        // QFile::copy() does not overwrite, so a file already at the target has to go first. The
        // condition above has made sure that no other asset in the database names it.
        if (QFileInfo::exists(target))
            QFile::remove(target);
        if (!QFile::copy(previous.toLocalFile(), target)) {
            error() << "saveTree(): saving tree " << name << " on disk " << url.toString() << " failed!";
            return false;
        }
        stack.assetExternalFileURL = url;
        service.controller()->fileMoved(&stack, previous);
        // The earlier versions follow before the old file is judged: while one of them still named
        // it, fileOfAnother() would count it as taken and the file would stay.
        for (Tev::Assets::Asset* earlier : earlierVersionsAt(service, stack, previous)) {
            earlier->assetExternalFileURL = url;
            service.controller()->fileMoved(earlier, previous);
        }
        if (!fileOfAnother(service, previous, &stack))
            QFile::remove(previous.toLocalFile());
    }
    // Reached also when the document stays where it is, since the new name does not depend on the
    // move. The backup comes after both changes, so that it is made from the new name and URL.
    stack.name = name;
    service.backupAssetToDisk(stack.ownReference());
    // The lists that show the stack show it under its new name at once.
    Tev::Assets::CollectionControl::announceMemberChanged(&service, stack.ownReference());
    return true;
}

} // namespace

// Saves the tree and answers with its reference. A caller has to expect two forms of failure: null
// when the document cannot be written or the renaming fails, and an exception when no usable
// reference comes back, which includes having no database service.
Tev::Assets::AssetReference* createTreeReferenceAt(const Tree& tree, const QString& name, const QUrl& url,
                                                   const Tev::Assets::AssetReference* openStack)
{
    auto* service = Tev::Assets::AssetDatabaseService::instance();
    if (TreeAsset* open = service ? renamedOpenStack(*service, tree, name, openStack) : nullptr)
        return renameOpenStack(*service, *open, name, url) ? open->ownReference() : nullptr;

    if (!saveTreeOnDisk(tree, url)) {
        error() << "saveTree(): saving tree " << name << " on disk " << url.toString() << " failed!";
        return nullptr;
    }
    // A stack of these very layers whose file is gone follows the file just
    // written: where it was is kept, since the file may become another's.
    const Tev::Assets::Asset* sameBefore =
        service ? service->getAssetById(Tev::CrucBase::FileUtils::hashFile(url.toLocalFile())) : nullptr;
    // Read before getOrCreateReference(), which may point the asset at the new file. The old URL
    // is put back further down if the layers turn out to belong to a stack of another name.
    const QUrl fileBefore = sameBefore ? sameBefore->assetExternalFileURL.value() : QUrl();
    // The status steers what follows: with 0 or 1 the asset is filled in, with 2 the reference is
    // returned without that, and other values end in the exception. The starting value 4 is one of
    // those, so a call that was skipped is not taken for a success.
    int status = 4;
    Tev::Assets::AssetReference* reference =
        service ? service->getOrCreateReference(url, TreeAsset::typeName(), &status) : nullptr;
    Tev::Assets::Asset* same = reference && status == 2 ? service->getAsset(reference) : nullptr;
    if (same && same->name.value() != name) {
        // Another stack's layers under a name of their own: a stack of their
        // own, whose document says its name.
        if (same == sameBefore && same->assetExternalFileURL.value() != fileBefore)
            same->assetExternalFileURL = fileBefore;
        try {
            // Goes over the file just saved. The added name changes the content hash, so the
            // second request is made for a document that differs from the other stack's.
            writeNamedTree(tree, name, url);
        } catch (const std::exception& failure) {
            error() << "Tev::MetaCompositing::TreeControl::saveTreeOnDisk(): Serialisation error " << failure.what()
                    << "\n";
            error() << "saveTree(): saving tree " << name << " on disk " << url.toString() << " failed!";
            return nullptr;
        }
        // Reset so that the 2 of the first request cannot pass for the result of the second.
        status = 4;
        reference = service->getOrCreateReference(url, TreeAsset::typeName(), &status);
    }
    if (reference && (status == 0 || status == 1)) {
        if (status == 1) {
            // The layers written over a saved stack are a new version, with
            // an id and a picture of its own: the picture of the version it
            // follows shows layers that are no longer saved anywhere.
            if (const Tev::Assets::Asset* previous = service->findPreviousVersion(reference)) {
                // A picture that cannot be deleted costs a warning, and the save goes on.
                const QString picture = previous->thumbnailFilePath();
                if (!picture.isEmpty() && QFileInfo::exists(picture) && !QFile::remove(picture))
                    metaCompositingLogger().warning(kTag)
                        << "saveTree(): the picture " << picture << " of the stack's previous version stays";
            }
        }
        if (auto* asset = qobject_cast<TreeAsset*>(service->getAsset(reference))) {
            // Name and layers go in first, then the date, and the backup comes last so that it is
            // made from the finished state.
            asset->initTreeAsset(name, tree);
            if (Tev::Assets::MetaData* metaData = service->getMetaData(reference)) {
                if (Tev::Assets::MetaDataItem* item = metaData->getItem(QStringLiteral("Update date")))
                    item->value = QVariant(QDateTime::currentDateTimeUtc());
            }
            service->backupAssetToDisk(reference);
        }
    } else if (!reference || status != 2) {
        Tev::Exception::throwAssetsDatabaseException<1>(
            metaCompositingLogger(), kTag,
            QStringLiteral("createTreeReference(): Could not create tree asset \"%1\" at url \"%2\"")
                .arg(name, url.toString())
                .toStdString());
    }
    return reference;
}

} // namespace Tev::MetaCompositing::TreeControl

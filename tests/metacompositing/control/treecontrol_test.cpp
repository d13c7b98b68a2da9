// The tree control: ids and lookups, insertions, moves, removals, detaching
// and putting back, validation, tree differences and saving a stack as a new
// material.
#include "MetaCompositingTestSupport.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/control/TreeNodeControl.h"

#include "assets/MetaData.h"

#include "core/Exception.h"

#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QEvent>
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

namespace {

using namespace Tev::MetaCompositing;
using MetaCompositingTest::StackFixture;
using InternalError0 = Tev::Exception::Exception<0, Tev::Exception::InternalException>;
using InternalError1 = Tev::Exception::Exception<1, Tev::Exception::InternalException>;

// Shape of a tree in one line: root, then "id:parent[slots]" per node.
std::string shape(const Tree& tree)
{
    // The list is walked in its stored order, not by following links from the root, so a node that
    // no slot names still shows up and a wrong sort order changes the text.
    QString text = QStringLiteral("root=%1").arg(tree.rootNodeId.value());
    for (const TreeNode* node : tree.nodes) {
        QStringList slotIds;
        for (int id : node->childrenIds)
            slotIds << QString::number(id);
        // Empty slots and a missing parent both print as -1. A root 2 over node 1 gives "root=2
        // 1:2[-1] 2:-1[1]".
        text += QStringLiteral(" %1:%2[%3]").arg(node->id.value()).arg(node->parentId.value()).arg(slotIds.join(','));
    }
    return text.toStdString();
}

// A stack of three stages 1 (bottom), 2, 3 (root) with a blend side branch:
// node 3 is a blend whose slot 1 holds node 4, itself over node 5.
void buildBlendStack(Tree& tree)
{
    // Each call puts a new node on top and moves the former root into its slot 0, so the ids come
    // out as 1, 2, 3 from the bottom up.
    TreeControl::newRootNode(tree);
    TreeControl::newRootNode(tree);
    TreeControl::newRootNode(tree);
    // Slot 0 of node 3 already holds node 2, so slot 1 starts the side branch. The new nodes take
    // ids 4 and 5, and the result is "root=3 1:2[-1] 2:3[1] 3:-1[2,4] 4:3[5] 5:4[-1]". Many
    // expected strings and ids below count on exactly this shape.
    TreeControl::newNodeAfter(tree, 3, 1);
    TreeControl::newNodeAfter(tree, 4, 0);
}

// Adds nothing to the fixture. The type of its own gives these tests their own suite name.
class TreeControlTest : public StackFixture {};

TEST_F(TreeControlTest, NewIdsAndLookups)
{
    Tree tree;
    // An id of 0 asks for the next one, which is 1 in an empty tree. The node becomes a child of
    // the tree but does not enter its node list; that takes a separate insertion.
    std::unique_ptr<TreeNode> first(TreeControl::createNode(tree, 0));
    EXPECT_EQ(first->id.value(), 1);
    EXPECT_EQ(first->parent(), &tree);
    first.reset();
    // The gap between 2 and 7 tells two numbering rules apart: the next id is the highest plus
    // one, 8, and not the first free one, 3.
    for (int id : {1, 2, 7})
        TreeControl::insertSorted(tree, TreeControl::createNode(tree, id));
    EXPECT_EQ(TreeControl::createNode(tree, 0)->id.value(), 8);
    // This is 8 again although the call before also made a node 8. Only nodes in the list count
    // towards the next id, and a negative id asks for a new one just as 0 does.
    EXPECT_EQ(TreeControl::createNode(tree, -3)->id.value(), 8);
    EXPECT_EQ(TreeControl::createNode(tree, 5)->id.value(), 5);
    // Node 5 arrives last but has to land between 2 and 7, so the list is ordered by id and not by
    // arrival.
    TreeControl::insertSorted(tree, TreeControl::createNode(tree, 5));
    std::vector<int> ids;
    for (const TreeNode* node : tree.nodes)
        ids.push_back(node->id.value());
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 5, 7}));

    Tev::Test::LogCapture log(metaCompositingLogger());
    // Found and logged are separate because -1 is the value of an empty slot: looking it up finds
    // nothing and stays silent, while 0, -4 and an unused 3 are reported.
    struct Case {
        int id;
        bool found;
        bool logged;
    };
    for (const Case& c : {Case{7, true, false}, Case{3, false, true}, Case{0, false, true}, Case{-1, false, false},
                          Case{-4, false, true}}) {
        // Cleared for each row, so that a line left by the previous id cannot pass for one of this
        // id.
        log.clear();
        EXPECT_EQ(TreeControl::getNode(tree, c.id) != nullptr, c.found) << c.id;
        EXPECT_EQ(TreeControl::containsNode(tree, c.id), c.found) << c.id;
        // Both lookups have run by now, so a silent row shows that neither of them logs. In the
        // other rows the first line belongs to getNode, which ran first.
        EXPECT_EQ(!log.lines().empty(), c.logged) << c.id;
        if (c.logged) {
            EXPECT_EQ(log.lines()[0].message,
                      "Tev::MetaCompositing::TreeControl::getNode(): cannot find node with id: " + std::to_string(c.id));
        }
    }
}

TEST_F(TreeControlTest, InsertionsKeepTheShapeRules)
{
    Tree tree;
    // The pointer is kept and compared further down, to show that later insertions relink this
    // node object and do not replace it.
    TreeNode* first = TreeControl::newRootNode(tree);
    EXPECT_EQ(shape(tree), "root=1 1:-1[-1]");
    TreeControl::newRootNode(tree);
    EXPECT_EQ(shape(tree), "root=2 1:2[-1] 2:-1[1]");
    // Into slot 3 of the root: the missing slots are padded with -1.
    TreeControl::newNodeAfter(tree, 2, 3);
    // The new node takes id 3, which only happens to equal its slot number. Slots 1 and 2 are
    // filled with -1 so that the index of a slot keeps its meaning.
    EXPECT_EQ(shape(tree), "root=2 1:2[-1] 2:-1[1,-1,-1,3] 3:2[-1]");
    // Between the root and the stage below.
    TreeControl::newNodeAfter(tree, 2, 0, 9);
    // Slot 0 was taken by node 1, so node 9 takes the slot and node 1 moves to slot 0 of node 9.
    // Both directions of the link change: the slot of 2, the slot of 9 and the parent of 1.
    EXPECT_EQ(shape(tree), "root=2 1:9[-1] 2:-1[9,-1,-1,3] 3:2[-1] 9:2[1]");
    EXPECT_TRUE(TreeControl::validateTree(tree));
    // The index is the slot number, not the rank among the filled slots: node 3 is the second real
    // child of the root but answers 3.
    EXPECT_EQ(TreeControl::childIndex(tree, *TreeControl::getNode(tree, 3)), 3);
    // The root sits in no slot and still answers 0, so a 0 alone does not tell the root from a
    // node in slot 0.
    EXPECT_EQ(TreeControl::childIndex(tree, *TreeControl::getNode(tree, 2)), 0);
    EXPECT_EQ(first, TreeControl::getNode(tree, 1));

    Tev::Test::LogCapture log(metaCompositingLogger());
    const std::string before = shape(tree);
    // The stray node is a child of the tree without being in its list. A refused insertion leaves
    // it with the caller; here the unique_ptr is declared after the tree and so deletes the node
    // first.
    std::unique_ptr<TreeNode> stray(TreeControl::createNode(tree, 20));
    EXPECT_FALSE(TreeControl::insertNodeAfter(tree, stray.get(), 42, 0));
    EXPECT_EQ(shape(tree), before);
    // Exactly one line is expected, under the name of insertNodeAfter, so the failed search for
    // the parent must not add a message from getNode.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].message,
              "Tev::MetaCompositing::TreeControl::insertNodeAfter(): cannot find node with id: 42");
    log.clear();
    // The parent exists this time, so the slot index is the only thing to refuse. It has to be
    // checked before any padding or linking, or the shape below would differ.
    EXPECT_FALSE(TreeControl::insertNodeAfter(tree, stray.get(), 2, -2));
    EXPECT_EQ(shape(tree), before);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].message, "Tev::MetaCompositing::TreeControl::insertNodeAfter(): invalid slot index: -2");

    // A new node that found no place is answered as none, and is in no list.
    for (const auto& place : {std::make_pair(42, qint64(0)), std::make_pair(2, qint64(-1))}) {
        EXPECT_EQ(TreeControl::newNodeAfter(tree, place.first, place.second), nullptr) << place.first;
        EXPECT_EQ(shape(tree), before);
    }
    // Deferred deletions wait for an event loop, and this test runs none. Delivering them here
    // lets nodes that were dropped with a deferred delete disappear before the children are
    // counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The list holds 1, 2, 3 and 9, so five children are expected with the stray one. A sixth
    // would be a node left over from the refused calls above.
    EXPECT_EQ(tree.children().size(), std::size_t(tree.nodes.size()) + 1u) << "only the stray node stays a child";
}

// A move takes the node out, closes the gap with its slot 0 child and inserts it at the new place.
// The branches in its other slots travel with it, which is why a target inside such a branch is
// refused while a target further down slot 0 is allowed.
TEST_F(TreeControlTest, MovesFollowTheStackAndRefuseSideBranches)
{
    struct Case {
        const char* name;
        int id;
        int newParent;
        qint64 index;
        const char* expected;  // shape after, or null when unchanged
        const char* message;   // the error, or null
    };
    // Take root 3 moved after 2: node 2 becomes the root, 3 enters its slot 0, and node 1, which
    // was there, moves to slot 0 of 3, while 4 stays in slot 1 of 3. Moved after 1 instead, node 3
    // ends at the bottom with an empty slot 0 and still carries 4. A new parent of -1 means the
    // top: node 1 becomes root and the former root 3 goes into its slot 0.
    const Case cases[] = {
        {"after itself", 3, 3, 0, nullptr,
         "Tev::MetaCompositing::TreeControl::moveNodeAfter(): trying to move node after itself: 3"},
        {"missing node", 12, 1, 0, nullptr,
         "Tev::MetaCompositing::TreeControl::getNode(): cannot find node with id: 12"},
        {"into its own side branch", 3, 4, 0, nullptr,
         "Tev::MetaCompositing::TreeControl::moveNodeAfter(): trying to move node in its own children: 3"},
        {"root after the stage below swaps them", 3, 2, 0, "root=2 1:3[-1] 2:-1[3] 3:2[1,4] 4:3[5] 5:4[-1]",
         nullptr},
        {"down its own stack", 3, 1, 0, "root=2 1:2[3] 2:-1[1] 3:1[-1,4] 4:3[5] 5:4[-1]", nullptr},
        {"to the top", 1, -1, 0, "root=1 1:-1[3] 2:3[-1] 3:1[2,4] 4:3[5] 5:4[-1]", nullptr},
        {"negative slot", 5, 1, -1, nullptr,
         "Tev::MetaCompositing::TreeControl::moveNodeAfter(): invalid slot index: -1"},
    };
    for (const Case& c : cases) {
        // Each row gets a tree of its own, because an accepted move would change the starting
        // point of the rows after it.
        Tree tree;
        buildBlendStack(tree);
        // The expected shapes in the table are worked out from this start. If the helper ever
        // builds something else, the test stops here and not at a puzzling difference later.
        ASSERT_EQ(shape(tree), "root=3 1:2[-1] 2:3[1] 3:-1[2,4] 4:3[5] 5:4[-1]");
        const std::string before = shape(tree);
        Tev::Test::LogCapture log(metaCompositingLogger());
        TreeControl::moveNodeAfter(tree, c.id, c.newParent, c.index);
        // A refused move must leave every link as it was, so the checks have to come before the
        // node is taken out. The negative slot row shows it: node 5 and target 1 both exist, and
        // only the index is wrong.
        EXPECT_EQ(shape(tree), c.expected ? std::string(c.expected) : before) << c.name;
        if (c.message) {
            ASSERT_FALSE(log.lines().empty()) << c.name;
            EXPECT_EQ(log.lines()[0].message, c.message) << c.name;
        } else {
            // The shape is compared as text only. This adds that each slot and parent link of the
            // moved result agree.
            EXPECT_TRUE(TreeControl::validateTree(tree)) << c.name;
        }
    }
}

// Only the filled slots of a node count for its removal: with none the parent's slot becomes -1,
// with one the child takes over that slot, and with more the call throws.
TEST_F(TreeControlTest, RemovalsJoinTheSingleChildToTheParent)
{
    {
        Tree tree;
        buildBlendStack(tree);
        TreeControl::removeNode(tree, 2, false);
        // Node 1 takes the place of node 2 in slot 0 of node 3, and its parent changes from 2 to
        // 3.
        EXPECT_EQ(shape(tree), "root=3 1:3[-1] 3:-1[1,4] 4:3[5] 5:4[-1]");
        // A node whose only child sits in slot 1.
        TreeControl::removeNode(tree, 1, false);
        // Node 4 had its child in slot 0. Emptying that slot before filling slot 1 leaves one
        // filled slot, [-1,5], so the removal must search the slots and not just read the first.
        TreeControl::setChild(*TreeControl::getNode(tree, 4), 0, -1);
        TreeControl::setChild(*TreeControl::getNode(tree, 4), 1, 5);
        TreeControl::removeNode(tree, 4, false);
        // Node 5 now stands in slot 1 of node 3, where node 4 was. Slot 0 of node 3 has been empty
        // since the leaf 1 was removed.
        EXPECT_EQ(shape(tree), "root=3 3:-1[-1,5] 5:3[-1]");
        Tev::Test::LogCapture log(metaCompositingLogger());
        // Node 5 is now named by both slots. Slots are counted, not distinct nodes, so this makes
        // two children and the removal is refused.
        TreeControl::setChild(*TreeControl::getNode(tree, 3), 0, 5);
        EXPECT_THROW(TreeControl::removeNode(tree, 3, false),
                     InternalError0);
        ASSERT_FALSE(log.lines().empty());
        EXPECT_EQ(log.lines()[0].message,
                  "Exception thrown: removeNode(): cannot remove a node with more than 1 child");
        // The throw comes before any change, so a caller that catches it still has the tree as it
        // was.
        EXPECT_EQ(shape(tree), "root=3 3:-1[5,5] 5:3[-1]");
        log.clear();
        // An unknown id is milder than too many children: a warning and no exception.
        TreeControl::removeNode(tree, 77, false);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].severity, Tev::Logger::Warning);
        EXPECT_EQ(log.lines()[0].message, "removeNode(): cannot find node with id: 77");
    }
    {
        Tree tree;
        TreeControl::newRootNode(tree);
        TreeControl::removeNode(tree, 1, false);
        // With the last node gone, rootNodeId still says 1 although no such node exists. Whether a
        // tree is empty has to be read from its node list, not from the root id.
        EXPECT_EQ(shape(tree), "root=1") << "the lone root leaves its id as root";
    }
    {
        Tree tree;
        buildBlendStack(tree);
        TreeControl::removeBranch(tree, 4);
        // Node 5 goes along with 4. The slot in node 3 is emptied but not cut off, so it keeps its
        // two slots.
        EXPECT_EQ(shape(tree), "root=3 1:2[-1] 2:3[1] 3:-1[2,-1]");
        // Unlike detachBranch in the next test, this follows slot 0 as well: removing the root's
        // branch also takes nodes 2 and 1.
        TreeControl::removeBranch(tree, 3);
        EXPECT_TRUE(tree.nodes.empty());
    }
}

// Detaching hands out the nodes with enough about their old place to undo it. The stage below in
// slot 0 is not part of the branch: it stays in the tree and moves up.
TEST_F(TreeControlTest, DetachedBranchesGoBackAsTheyWere)
{
    Tree tree;
    buildBlendStack(tree);
    // The whole document is compared, not only the shape, so a lost or changed node property would
    // show as well.
    const QByteArray before = MetaCompositingTest::documentText(tree);
    Tev::Test::LogCapture log(metaCompositingLogger());
    // The records come deepest first: 5, then 4, then 3. Each node leaves after everything that
    // hangs from its side slots.
    QList<TreeControl::DetachedNode> records = TreeControl::detachBranch(tree, 3, true, true);
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].node->id.value(), 5);
    EXPECT_EQ(records[1].node->id.value(), 4);
    // Parent and slot are those from before the detaching, though node 3 has left the tree too.
    // That is what the insertion below needs.
    EXPECT_EQ(records[1].parentId, 3);
    EXPECT_EQ(records[1].childIndex, 1);
    EXPECT_EQ(records[2].node->id.value(), 3);
    // A parent of -1 marks the former root, which has no slot to go back to and needs
    // insertRootNode.
    EXPECT_EQ(records[2].parentId, -1);
    EXPECT_EQ(shape(tree), "root=2 1:2[-1] 2:-1[1]") << "the stage below takes the stage's place";
    EXPECT_TRUE(log.lines().empty());

    // Read backwards, since a parent must be in the tree before its child can be inserted. First 3
    // goes on top and takes 2 into its slot 0, then 4 goes into slot 1 of 3, and at last 5 into
    // slot 0 of 4. In the order of the records, 5 would find no node 4.
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        if (it->parentId == -1)
            TreeControl::insertRootNode(tree, it->node);
        else
            TreeControl::insertNodeAfter(tree, it->node, it->parentId, it->childIndex);
    }
    EXPECT_EQ(MetaCompositingTest::documentText(tree), before);

    // Missing ids change nothing.
    EXPECT_TRUE(TreeControl::detachBranch(tree, -1, true, true).isEmpty());
    EXPECT_TRUE(TreeControl::detachBranch(tree, 99, true, true).isEmpty());
    EXPECT_FALSE(log.lines().empty());
    EXPECT_EQ(MetaCompositingTest::documentText(tree), before);
}

TEST_F(TreeControlTest, ValidationFindsBrokenLinksAndCycles)
{
    // Each row damages a fresh blend stack in one way. A null message means that only the result
    // is checked.
    struct Case {
        const char* name;
        std::function<void(Tree&)> damage;
        bool valid;
        const char* message;
    };
    // The logged name carries the full scope, backquote included, and the comparison below is
    // exact. Renaming or moving the function changes the text these rows expect.
    const std::string prefix = "Tev::MetaCompositing::TreeControl::`anonymous-namespace'::validateBranch";
    const Case cases[] = {
        {"intact", [](Tree&) {}, true, nullptr},
        {"wrong parent", [](Tree& t) { TreeControl::getNode(t, 5)->parentId = 2; }, false,
         "(): wrong parenting! node 4 has child 5 that has 2 for parent."},
        {"dangling slot", [](Tree& t) { TreeControl::setChild(*TreeControl::getNode(t, 4), 0, 40); }, false,
         "(): cannot find node with id: 40"},
        {"cycle", [](Tree& t) {
             // Slot and parent link are both set, so the two sides agree and no wrong parent can
             // be what fails. What is left is the ring 3, 4, 5 and back to 3, which a plain walk
             // would follow without end.
             TreeControl::setChild(*TreeControl::getNode(t, 5), 0, 3);
             TreeControl::getNode(t, 3)->parentId = 5;
         }, false, nullptr},
        {"no root", [](Tree& t) { t.rootNodeId = 0; }, false, "(): cannot find node with id: 0"},
    };
    for (const Case& c : cases) {
        Tree tree;
        buildBlendStack(tree);
        c.damage(tree);
        // Capturing starts after the damage is done, so only lines written by the validation are
        // searched.
        Tev::Test::LogCapture log(metaCompositingLogger());
        EXPECT_EQ(TreeControl::validateTree(tree), c.valid) << c.name;
        if (c.message) {
            bool seen = false;
            // The whole log is searched, because other lines may stand before or after the
            // expected one.
            for (const auto& line : log.lines())
                seen = seen || line.message == prefix + c.message;
            EXPECT_TRUE(seen) << c.name;
        }
    }
    // An empty tree has no root to start from and counts as invalid, although its depth is simply
    // 0.
    EXPECT_FALSE(TreeControl::validateTree(Tree())) << "a tree without nodes";
}

// The depth counts the nodes of the longest way down through every slot, each
// node once: a cycle or a slot naming no node ends the way. A chain deeper
// than any thread's stack has frames for is measured and validated, on a
// pool thread as a stack document is.
TEST_F(TreeControlTest, DepthIsTheLongestWayDownAndValidationTakesAnyDepth)
{
    Tree tree;
    EXPECT_EQ(TreeControl::treeDepth(tree), 0) << "no root";
    buildBlendStack(tree);
    // Both ways, 3-2-1 and 3-4-5, are three nodes long. The root itself counts.
    EXPECT_EQ(TreeControl::treeDepth(tree), 3);
    TreeControl::newNodeAfter(tree, 5, 0);
    // Node 6 now hangs under 5, so 3-4-5-6 is four nodes, against three through slot 0.
    EXPECT_EQ(TreeControl::treeDepth(tree), 4) << "the side branch is the longer way";
    // The way 3-2-1 now leads back to 3, which is already counted, so it ends after three nodes
    // and the side branch still decides.
    TreeControl::setChild(*TreeControl::getNode(tree, 1), 0, 3);
    EXPECT_EQ(TreeControl::treeDepth(tree), 4) << "a cycle back to the root";
    TreeControl::setChild(*TreeControl::getNode(tree, 1), 0, 40);
    EXPECT_EQ(TreeControl::treeDepth(tree), 4) << "a slot naming no node";

    // Every new root takes the previous one into slot 0, which makes a single chain of 100000
    // nodes. A walk that called itself once per node would need as many nested calls.
    Tree deep;
    for (int i = 0; i < 100000; ++i)
        TreeControl::newRootNode(deep);
    // The pool thread writes these through references, so they may be read only after waitForDone,
    // which also keeps them alive until the work is over.
    bool valid = false;
    int depth = 0;
    QThreadPool pool;
    pool.start([&] {
        valid = TreeControl::validateTree(deep);
        depth = TreeControl::treeDepth(deep);
    });
    pool.waitForDone();
    EXPECT_TRUE(valid);
    EXPECT_EQ(depth, 100000);
}

TEST_F(TreeControlTest, DiffsNameTheChangedNodesAndKeys)
{
    auto* stage = addStage(QByteArrayLiteral("stage://diff"));
    Tree first;
    buildBlendStack(first);
    // Only node 4 gets a preset. The other nodes have none, so a changed key can only come from
    // it.
    TreeNodeControl::setMaterial(*TreeControl::getNode(first, 4), ref(stage));
    // The clone belongs to the caller. It must have presets of its own, or the tweak added below
    // would also change the first tree and the difference would vanish.
    std::unique_ptr<Tree> second(first.cloneTree());
    EXPECT_TRUE(TreeControl::diffTrees(first, *second).isEmpty());

    TreeControl::getNode(*second, 4)->presets.value(QStringLiteral("mat"))->tweaks.insert(7, QVariant(0.5));
    TreeControl::ChangedPresets changed = TreeControl::diffTrees(first, *second);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.value(4), QSet<QString>{QStringLiteral("mat")});

    // Node 3 now has 6 for parent and is no longer the root, but neither counts as a change of
    // node 3.
    TreeControl::newRootNode(*second, 6);
    changed = TreeControl::diffTrees(first, *second);
    EXPECT_EQ(changed.size(), 2) << "a new parent link is no change of node 3; node 6 is new";
    EXPECT_TRUE(changed.contains(4));
    EXPECT_TRUE(changed.contains(6));
    // A new node without presets is listed with an empty set. What marks a node as changed is that
    // its id is in the map, so testing the set alone would miss it.
    EXPECT_TRUE(changed.value(6).isEmpty());

    // Looking for a missing node through getNode would log an error. Comparing has to search
    // quietly, since a node that only one tree has is a normal result.
    Tev::Test::LogCapture log(metaCompositingLogger());
    changed = TreeControl::diffTrees(*second, first);
    EXPECT_TRUE(changed.contains(6) && changed.value(6).isEmpty()) << "a node the second tree lacks maps to nothing";
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(log.lines().empty()) << "a removed node is no error: " << log.lines().front().message;
    EXPECT_EQ(TreeControl::diffTrees(Tree(), first).size(), 5);
    // A node that only the first tree has is reported with its own preset keys, here "mat" for
    // node 4. Node 6 above gave an empty set because it has no presets.
    EXPECT_EQ(TreeControl::diffTrees(first, Tree()).value(4), QSet<QString>{QStringLiteral("mat")});
    EXPECT_TRUE(TreeControl::diffTrees(Tree(), Tree()).isEmpty());
}

// Two ways to write: saveTreeOnDisk turns a failure into a logged error and false, while writeTree
// lets the exception through to its caller.
TEST_F(TreeControlTest, SavingWritesTheDocumentOrReportsTheFailure)
{
    Tree tree;
    buildBlendStack(tree);
    const QString file = dataHome.filePath(QStringLiteral("saved.json"));
    EXPECT_TRUE(TreeControl::saveTreeOnDisk(tree, QUrl::fromLocalFile(file)));
    EXPECT_EQ(MetaCompositingTest::readFile(file), MetaCompositingTest::documentText(tree));

    Tev::Test::LogCapture log(metaCompositingLogger());
    // saved.json was written above as a plain file, so no file can be created inside it. The
    // failure therefore depends on the successful save coming first.
    const QUrl blocked = QUrl::fromLocalFile(dataHome.filePath(QStringLiteral("saved.json/inside.json")));
    EXPECT_FALSE(TreeControl::saveTreeOnDisk(tree, blocked));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].severity, Tev::Logger::Error);
    // Searching backwards from position 0 can only match at the start, so this tests the prefix.
    // The rest of the message is left open.
    EXPECT_EQ(log.lines()[0].message.rfind(
                  "Tev::MetaCompositing::TreeControl::saveTreeOnDisk(): Serialisation error ", 0),
              0u);
    EXPECT_THROW(TreeControl::writeTree(tree, blocked), std::exception);
}

TEST_F(TreeControlTest, NewMaterialsAreNumberedFilesWithOneAsset)
{
    auto* stage = addStage(QByteArrayLiteral("stage://material"));
    stage->addOutput(QStringLiteral("baseColor"), QVariant(), 5);
    Tree tree;
    buildBlendStack(tree);
    TreeNodeControl::setMaterial(*TreeControl::getNode(tree, 4), ref(stage));

    // Asking for the folder is enough to have it: the path answered exists as a directory before
    // anything has been saved.
    const QString folder = TreeControl::createdMaterialsFolder();
    EXPECT_TRUE(folder.startsWith(dataHome.path())) << folder.toStdString();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(QFileInfo(folder).fileName(), QStringLiteral("createdMaterials"));

    const Tev::Assets::AssetReference* first =
        TreeControl::createTreeReference(tree, QStringLiteral("Rust/Paint"), false);
    ASSERT_NE(first, nullptr);
    // The slash cannot be part of a file name and becomes an x in it. The asset keeps the name as
    // given.
    const QString firstFile = QDir(folder).filePath(QStringLiteral("RustxPaint.json"));
    EXPECT_EQ(MetaCompositingTest::readFile(firstFile), MetaCompositingTest::documentText(tree));
    auto* asset = qobject_cast<TreeAsset*>(service->getAsset(first));
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->name.value(), QStringLiteral("Rust/Paint"));
    ASSERT_NE(asset->tree(), nullptr);
    EXPECT_TRUE(asset->tree()->isEqual(tree));
    // The asset holds a tree of equal content but not this object, so later edits of the caller's
    // tree do not reach the saved material.
    EXPECT_NE(asset->tree(), &tree);
    Tev::Assets::MetaData* metaData = service->getMetaData(first);
    ASSERT_NE(metaData, nullptr);
    const QDateTime updated = metaData->getItem(QStringLiteral("Update date"))->value.value().toDateTime();
    EXPECT_LE(qAbs(updated.secsTo(QDateTime::currentDateTimeUtc())), 60);
    // Read again later (METADATA shows it, RESOURCES sorts by it), it keeps
    // the time of the save.
    const QDateTime saved(QDate(2024, 3, 5), QTime(15, 18), Qt::UTC);
    metaData->getItem(QStringLiteral("Update date"))->value = QVariant(saved);
    ASSERT_EQ(service->getMetaData(first), metaData);
    EXPECT_EQ(metaData->getItem(QStringLiteral("Update date"))->value.value().toDateTime(), saved);

    // The name is taken and the flag is false, so the next numbered file is written. Name and
    // layers are the same, and so is the id.
    const Tev::Assets::AssetReference* second =
        TreeControl::createTreeReference(tree, QStringLiteral("Rust/Paint"), false);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("RustxPaint_001.json"))));
    EXPECT_EQ(second->id(), first->id()) << "same content, same asset";

    // With the flag set no further number is used, so 002 does not appear.
    const Tev::Assets::AssetReference* third =
        TreeControl::createTreeReference(tree, QStringLiteral("Rust/Paint"), true);
    ASSERT_NE(third, nullptr);
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("RustxPaint_002.json"))));

    // The same layers saved under another name while that stack is open:
    // the one entry takes the name and the file just written; its former
    // file goes.
    const Tev::Assets::AssetReference* renamed =
        TreeControl::createTreeReference(tree, QStringLiteral("Iron"), true, first);
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->id(), first->id());
    // The pointer fetched before the rename shows the new name, so the existing asset was changed
    // in place.
    EXPECT_EQ(asset->name.value(), QStringLiteral("Iron"));
    const QString renamedFile = QDir(folder).filePath(QStringLiteral("Iron.json"));
    EXPECT_EQ(asset->assetExternalFileURL.value(), QUrl::fromLocalFile(renamedFile));
    EXPECT_EQ(MetaCompositingTest::readFile(renamedFile), MetaCompositingTest::documentText(tree));
    EXPECT_FALSE(QFileInfo::exists(firstFile));
    EXPECT_EQ(service->getReferenceByUrl(QUrl::fromLocalFile(renamedFile)), renamed);
    // The old address must stop leading to this entry, or a lookup would answer a stack whose file
    // is gone.
    EXPECT_NE(service->getReferenceByUrl(QUrl::fromLocalFile(firstFile)), renamed);
}

// Stacks of equal layers saved under two names are two stacks, each with its
// file, whichever of them is open; no save takes another stack's name or
// file, a superseded version's included.
TEST_F(TreeControlTest, EqualLayersUnderTwoNamesAreTwoStacks)
{
    const QString folder = TreeControl::createdMaterialsFolder();
    // Reads the address from the asset at each call, so it follows a rename. Paths needed after a
    // rename are stored beforehand.
    auto fileOf = [this](const Tev::Assets::AssetReference* reference) {
        return service->getAsset(reference)->assetExternalFileURL.value().toLocalFile();
    };
    Tree tree;
    buildBlendStack(tree);
    Tev::Assets::AssetReference* kept = TreeControl::createTreeReference(tree, QStringLiteral("Kept stack"), false);
    ASSERT_NE(kept, nullptr);
    const QByteArray keptText = MetaCompositingTest::readFile(fileOf(kept));

    // A new stack of the same layers under another name.
    Tev::Assets::AssetReference* twin = TreeControl::createTreeReference(tree, QStringLiteral("Twin"), false);
    ASSERT_NE(twin, nullptr);
    // The layers are equal, so the id cannot depend on them alone: a save under another name has
    // to end in an id of its own.
    EXPECT_NE(twin->id(), kept->id());
    EXPECT_EQ(service->getAsset(twin)->name.value(), QStringLiteral("Twin"));
    const QString twinFile = fileOf(twin);
    EXPECT_EQ(QFileInfo(twinFile).fileName(), QStringLiteral("Twin.json"));
    EXPECT_EQ(service->getAsset(kept)->name.value(), QStringLiteral("Kept stack"));
    EXPECT_EQ(MetaCompositingTest::readFile(fileOf(kept)), keptText);
    // Its document reads back as the same layers.
    auto* read = qobject_cast<TreeAsset*>(service->getAsset(twin));
    // Dropping the tree and loading it again forces a read from the file. Without it the check
    // would only see what is still in memory.
    read->unload();
    read->load();
    ASSERT_NE(read->tree(), nullptr);
    EXPECT_TRUE(read->tree()->isEqual(tree));
    // The same layers under the same name again are that stack.
    EXPECT_EQ(TreeControl::createTreeReference(tree, QStringLiteral("Twin"), false)->id(), twin->id());

    // The twin open and saved under a third name: the twin is renamed, its
    // document moves; the kept stack, of equal layers, stays as it was.
    const QByteArray twinText = MetaCompositingTest::readFile(twinFile);
    // Two stacks now have these layers. The reference passed last decides which of them is
    // renamed, not a search by content.
    const Tev::Assets::AssetReference* renamedTwin =
        TreeControl::createTreeReference(tree, QStringLiteral("Third"), false, twin);
    ASSERT_NE(renamedTwin, nullptr);
    EXPECT_EQ(renamedTwin->id(), twin->id());
    EXPECT_EQ(service->getAsset(twin)->name.value(), QStringLiteral("Third"));
    EXPECT_EQ(QFileInfo(fileOf(twin)).fileName(), QStringLiteral("Third.json"));
    EXPECT_EQ(MetaCompositingTest::readFile(fileOf(twin)), twinText);
    EXPECT_FALSE(QFileInfo::exists(twinFile));
    EXPECT_EQ(service->getAsset(kept)->name.value(), QStringLiteral("Kept stack"));
    EXPECT_EQ(MetaCompositingTest::readFile(fileOf(kept)), keptText);

    // A saved, then edited and saved again: the first layers saved as C
    // while A is open are a new stack, and A's file stays A's.
    Tree first;
    buildBlendStack(first);
    // The explicit root id 9 sets these layers apart from the stacks saved above, and the 10 used
    // further down sets the edited ones apart from these.
    TreeControl::newRootNode(first, 9);
    const QUrl aFile = QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("A.json")));
    const Tev::Assets::AssetReference* aBefore = TreeControl::createTreeReferenceAt(first, QStringLiteral("A"), aFile);
    ASSERT_NE(aBefore, nullptr);
    // The id is copied, because the next save under the same address replaces the current version.
    const QByteArray beforeId = aBefore->id();
    Tree edited;
    buildBlendStack(edited);
    TreeControl::newRootNode(edited, 10);
    Tev::Assets::AssetReference* aNow = TreeControl::createTreeReferenceAt(edited, QStringLiteral("A"), aFile);
    ASSERT_NE(aNow, nullptr);
    ASSERT_NE(aNow->id(), beforeId);
    const QByteArray aText = MetaCompositingTest::readFile(aFile.toLocalFile());
    // These are the layers of the superseded A, not those of the open one, so this is no rename.
    // The result needs an id that differs from both versions of A, or it would bring back the old
    // one.
    const Tev::Assets::AssetReference* c = TreeControl::createTreeReference(first, QStringLiteral("C"), false, aNow);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->id(), aNow->id());
    EXPECT_NE(c->id(), beforeId);
    EXPECT_EQ(service->getAsset(c)->name.value(), QStringLiteral("C"));
    EXPECT_EQ(MetaCompositingTest::readFile(aFile.toLocalFile()), aText) << "the file of the current A was touched";
    EXPECT_EQ(fileOf(aNow), aFile.toLocalFile());
    EXPECT_EQ(service->getAsset(aNow)->name.value(), QStringLiteral("A"));

    // The current A renamed while open: its file moves to B.json, and the
    // version it superseded, which named A.json too, follows it: no file of
    // the old name stays behind in the folder, and C's file is untouched.
    const QByteArray cText = MetaCompositingTest::readFile(fileOf(c));
    // This time the layers are those of the open A, so the stack is renamed and its file moves.
    const Tev::Assets::AssetReference* renamed =
        TreeControl::createTreeReference(edited, QStringLiteral("B"), false, aNow);
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->id(), aNow->id());
    EXPECT_EQ(QFileInfo(fileOf(aNow)).fileName(), QStringLiteral("B.json"));
    // Both versions shared A.json. If the older one still named it, it would point at a file that
    // no longer exists.
    EXPECT_EQ(QFileInfo(fileOf(aBefore)).fileName(), QStringLiteral("B.json"));
    EXPECT_FALSE(QFileInfo::exists(aFile.toLocalFile())) << "the renamed stack's old file stayed behind";
    EXPECT_EQ(MetaCompositingTest::readFile(fileOf(c)), cText);
    // The rename must not break the chain of versions: from the superseded one the lookup still
    // arrives at the current one.
    EXPECT_EQ(service->getUpToDateAsset(service->getAsset(aBefore)), service->getAsset(aNow));
}

// Layers written over a saved stack make a new version with an id, and so a
// picture, of its own: the picture of the version before goes with it; the
// same layers saved again are the same asset and keep theirs.
TEST_F(TreeControlTest, LayersWrittenOverAStackLeaveNoPictureOfThePreviousVersion)
{
    Tree tree;
    buildBlendStack(tree);
    const QUrl url = QUrl::fromLocalFile(QDir(TreeControl::createdMaterialsFolder()).filePath(QStringLiteral("Oak.json")));
    const Tev::Assets::AssetReference* first = TreeControl::createTreeReferenceAt(tree, QStringLiteral("Oak"), url);
    ASSERT_NE(first, nullptr);
    const QByteArray firstId = first->id();
    // Puts a three-byte file where the asset expects its picture and answers the path, or an empty
    // string if writing failed. Only the existence of the file matters, not its content. The
    // folder is made first, since opening a file does not create it.
    auto plantPicture = [this](const Tev::Assets::AssetReference* reference) {
        const QString path = service->getAsset(reference)->thumbnailFilePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("png") == 3 ? path : QString();
    };
    const QString firstPicture = plantPicture(first);
    ASSERT_FALSE(firstPicture.isEmpty());

    Tree edited;
    buildBlendStack(edited);
    // One more root changes the layers, so the save at the same address gives a new id. The
    // picture path has to be remembered from before, as the first version's picture should be gone
    // by then.
    TreeControl::newRootNode(edited, 6);
    const Tev::Assets::AssetReference* second = TreeControl::createTreeReferenceAt(edited, QStringLiteral("Oak"), url);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second->id(), firstId);
    EXPECT_FALSE(QFileInfo::exists(firstPicture)) << "the picture of the layers before the edit stays";

    const QString secondPicture = plantPicture(second);
    ASSERT_FALSE(secondPicture.isEmpty());
    // Nothing has changed since the last save, so the id stays the same and the clearing of old
    // pictures must not touch this one.
    const Tev::Assets::AssetReference* again = TreeControl::createTreeReferenceAt(edited, QStringLiteral("Oak"), url);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->id(), second->id());
    EXPECT_TRUE(QFileInfo::exists(secondPicture)) << "the same layers saved again lost their picture";
}

} // namespace

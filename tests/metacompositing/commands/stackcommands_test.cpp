// The layer-stack undo commands on real assets: every edit undone and redone
// gives back the very same stack document and node ids; without an undo
// stack an edit happens once.
#include "MaterialAssetsFixture.h"

#include "metacompositing/commands/StackCommands.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/control/TreeNodeControl.h"
#include "metacompositing/passthrough/PassThroughAsset.h"
#include "metacompositing/tree/Tree.h"

#include "renderablebase/presets/RenderablePreset.h"
#include "renderablebase/workflows/UserWorkflow.h"
#include "renderablebase/workflows/WorkflowData.h"

#include "sorbex/assets/SorbexFilterAsset.h"

#include "simpleassets/ImageAsset.h"

#include "data/objects/ScopedOptionInhibitor.h"

#include "metacompositing/MetaCompositingLogger.h"

#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QUndoStack>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Tev::MetaCompositing;
namespace Commands = Tev::MetaCompositing::StackControl::Commands;
using MetaCompositingTest::MaterialAssetsFixture;

struct StackState {
    QByteArray document;
    std::vector<int> ids;

    bool operator==(const StackState& other) const { return document == other.document && ids == other.ids; }
    bool operator!=(const StackState& other) const { return !(*this == other); }
};

class StackCommandsTest : public MaterialAssetsFixture {
protected:
    void SetUp() override
    {
        MaterialAssetsFixture::SetUp();
        stack = materialStack();
        undoStack.reset(new QUndoStack);
    }

    Tree& tree() const { return *stack->tree(); }
    TreeNode* node(int id) const { return TreeControl::getNode(tree(), id); }

    // The stack as it is saved, and its node ids.
    StackState state() const
    {
        const QString file = dataHome.filePath(QStringLiteral("stack.json"));
        TreeControl::writeTree(tree(), QUrl::fromLocalFile(file));
        StackState result{MetaCompositingTest::readFile(file), {}};
        for (const TreeNode* each : tree().nodes)
            result.ids.push_back(each->id.value());
        return result;
    }

    // Runs the edit, then undo, redo, undo and redo again: each step lands on
    // the state before or after the edit, byte for byte.
    void roundTrip(const char* what, const std::function<void()>& edit)
    {
        SCOPED_TRACE(what);
        const StackState before = state();
        edit();
        const StackState after = state();
        ASSERT_FALSE(before.document.isEmpty());
        ASSERT_NE(before, after) << "the edit changed nothing";
        ASSERT_TRUE(TreeControl::validateTree(tree()));
        for (int pass = 0; pass < 2; ++pass) {
            undoStack->undo();
            EXPECT_EQ(state(), before) << "undo " << pass;
            EXPECT_TRUE(TreeControl::validateTree(tree()));
            undoStack->redo();
            EXPECT_EQ(state(), after) << "redo " << pass;
        }
    }

    std::unique_ptr<TreeAsset> stack;
    QSharedPointer<QUndoStack> undoStack;
};

TEST_F(StackCommandsTest, EveryEditUndoesAndRedoesToTheSameStack)
{
    QSignalSpy topology(stack.get(), &TreeAsset::topologyChanged);
    std::vector<int> created;

    roundTrip("an image layer at the root",
              [&] { created = Commands::insertAssetAfter(stack.get(), photo, -1, 0, undoStack); });
    EXPECT_EQ(created, std::vector<int>{2});
    EXPECT_EQ(node(2)->type.value(), QStringLiteral("image"));
    EXPECT_EQ(tree().rootNodeId.value(), 2);
    EXPECT_EQ(node(2)->childrenIds[0], 1);

    roundTrip("a material above stage 1",
              [&] { created = Commands::insertAssetAfter(stack.get(), ref(baseMaterial), 2, 0, undoStack); });
    EXPECT_EQ(created, std::vector<int>{3}) << "the blend stage only";
    EXPECT_EQ(node(3)->type.value(), QStringLiteral("blend"));
    EXPECT_EQ(node(3)->flavour.value(), QStringLiteral("blendHeight"));
    EXPECT_EQ(node(3)->childrenIds.values(), (std::vector<int>{1, 4}));
    EXPECT_EQ(node(4)->type.value(), QStringLiteral("material"));
    EXPECT_EQ(node(2)->childrenIds[0], 3);

    roundTrip("a filter at the root",
              [&] { created = Commands::insertAssetAfter(stack.get(), imageToMaterial, -1, 0, undoStack); });
    EXPECT_EQ(created, std::vector<int>{5});
    EXPECT_EQ(node(5)->type.value(), QStringLiteral("filter"));
    EXPECT_EQ(tree().rootNodeId.value(), 5);
    EXPECT_EQ(node(5)->childrenIds[0], 2) << "the previous root below";
    QStringList variants = node(5)->presets.keys();
    variants.sort();
    EXPECT_EQ(variants, (QStringList{"filterImg", "filterMat"})) << "both graphs of the filter";

    QSignalSpy blendMode(stack.get(), &TreeAsset::blendModeChanged);
    roundTrip("a blend mode",
              [&] { Commands::setStageFlavour(stack.get(), 3, QStringLiteral("blendOpacity"), undoStack); });
    EXPECT_EQ(node(3)->flavour.value(), QStringLiteral("blendOpacity"));
    EXPECT_EQ(blendMode.count(), 5);

    QSignalSpy visibility(stack.get(), &TreeAsset::nodeVisibilityChanged);
    roundTrip("one stage hidden", [&] { Commands::setStageVisibility(stack.get(), {4}, false, undoStack); });
    roundTrip("a visible and a hidden stage shown",
              [&] { Commands::setStageVisibility(stack.get(), {3, 4}, true, undoStack); });
    undoStack->undo();
    EXPECT_TRUE(node(3)->visible.value()) << "each stage gets its own visibility back";
    EXPECT_FALSE(node(4)->visible.value());
    undoStack->redo();
    EXPECT_EQ(visibility.count(), 12);

    roundTrip("a move to the root", [&] { Commands::moveStageAfter(stack.get(), 3, -1, 0, undoStack); });
    EXPECT_EQ(tree().rootNodeId.value(), 3);
    EXPECT_EQ(node(3)->childrenIds.values(), (std::vector<int>{5, 4}));
    EXPECT_EQ(node(2)->childrenIds[0], 1) << "the stage below took its place";

    roundTrip("the root deleted", [&] { Commands::deleteStage(stack.get(), 3, undoStack); });
    EXPECT_EQ(tree().rootNodeId.value(), 5);
    EXPECT_FALSE(TreeControl::containsNode(tree(), 3));
    EXPECT_FALSE(TreeControl::containsNode(tree(), 4)) << "its layer went with it";

    // The rebuilt structures: the filter runs its image variant on the one
    // photograph below it.
    EXPECT_EQ(tree().nodeStructurePresetKeys(5), std::vector<QString>{QStringLiteral("filterImg")});
    EXPECT_EQ(tree().nodeStructureGraph(5).nodes.value(QStringLiteral("main")).asset, imageVariant);
    EXPECT_EQ(node(5)->presets.value(QStringLiteral("filterImg"))->tweaks.value(
                  imageVariant->getIODesc()->findParameters([](const auto& parameter) {
                      return parameter.identifier.value() == QLatin1String("input_count");
                  }).first()->uid.value()),
              QVariant(1));
    EXPECT_EQ(tree().nodeStructurePresetKeys(2), std::vector<QString>{QStringLiteral("scan1")});
    EXPECT_EQ(tree().nodeStructureGraph(1).nodes.value(QStringLiteral("main")).asset, baseMaterial);

    EXPECT_GT(topology.count(), 30);
    TreeNode* bottom = Commands::findBottomStage(stack.get());
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(bottom->id.value(), 1);
    EXPECT_FALSE(tree().structures().empty()) << "structural edits rebuild the structures";

    // Back to the start, all the way down the undo stack.
    while (undoStack->canUndo())
        undoStack->undo();
    EXPECT_EQ(tree().nodes.size(), 1u);
    EXPECT_EQ(tree().rootNodeId.value(), 1);
}

TEST_F(StackCommandsTest, InsertingSeveralAssets)
{
    QList<const Tev::Assets::AssetReference*> images{photo};
    for (const char* file : {"unshader/portrait.jpg", "kir/photo_rgb16.png"}) {
        const QUrl url = QUrl::fromLocalFile(Tev::Test::dataPath(QString::fromLatin1(file)));
        Tev::Assets::Asset* image = service->createAsset(url, Tev::SimpleAssets::ImageAsset::typeName());
        ASSERT_NE(image, nullptr);
        service->insertAsset(image);
        images.append(ref(image));
    }
    std::vector<int> created;
    roundTrip("no asset", [&] { created = Commands::insertAssetsAfter(stack.get(), {}, -1, 0, undoStack); });
    ASSERT_EQ(created, std::vector<int>{2});
    EXPECT_EQ(node(2)->type.value(), QStringLiteral("image"));
    EXPECT_TRUE(node(2)->presets.isEmpty());

    roundTrip("three images", [&] {
        created = Commands::insertAssetsAfter(stack.get(), {images[0], images[1], images[2]}, 2, 0, undoStack);
    });
    ASSERT_EQ(created, std::vector<int>{3});
    EXPECT_EQ(node(3)->presets.size(), 3);

    roundTrip("an image and a material",
              [&] { created = Commands::insertAssetsAfter(stack.get(), {photo, ref(baseMaterial)}, 2, 0, undoStack); });
    ASSERT_EQ(created, (std::vector<int>{4, 5}));
    EXPECT_EQ(node(2)->childrenIds[0], 5) << "the material's blend nearest the parent";
    EXPECT_EQ(node(5)->type.value(), QStringLiteral("blend"));
    EXPECT_EQ(node(5)->childrenIds[0], 4);
    EXPECT_EQ(node(4)->type.value(), QStringLiteral("image"));
    EXPECT_EQ(node(4)->childrenIds[0], 3);
}

TEST_F(StackCommandsTest, WithoutAnUndoStackAnEditHappensOnce)
{
    const QSharedPointer<QUndoStack> none;
    const std::vector<int> created = Commands::insertAssetAfter(stack.get(), ref(baseMaterial), -1, 0, none);
    EXPECT_EQ(created, std::vector<int>{2});
    EXPECT_EQ(tree().nodes.size(), 3u);
    Commands::setStageVisibility(stack.get(), {2}, false, none);
    EXPECT_FALSE(node(2)->visible.value());
    Commands::deleteStage(stack.get(), 2, none);
    EXPECT_EQ(tree().nodes.size(), 1u);
    EXPECT_EQ(tree().rootNodeId.value(), 1);
    EXPECT_EQ(undoStack->count(), 0);
}

TEST_F(StackCommandsTest, LayersMoveToTheNewestVersionsOfTheirAssets)
{
    auto* older = addStage(QByteArrayLiteral("stage://v1"));
    auto* newer = addStage(QByteArrayLiteral("stage://v2"));
    {
        Tev::Data::ScopedOptionInhibitor writable(older, Tev::Data::ScopedOptionInhibitor::ReadOnly);
        older->nextVersion = newer->ownReference()->cloneReference(older);
    }
    Commands::insertAssetAfter(stack.get(), ref(older), -1, 0, undoStack);
    const auto materialAsset = [&] { return node(3)->presets.value(QStringLiteral("mat"))->assetRef->id(); };
    ASSERT_EQ(materialAsset(), QByteArrayLiteral("stage://v1"));
    roundTrip("assets updated", [&] { Commands::updateNodeAssets(stack.get(), undoStack); });
    EXPECT_EQ(materialAsset(), QByteArrayLiteral("stage://v2"));
    undoStack->undo();
    EXPECT_EQ(materialAsset(), QByteArrayLiteral("stage://v1"));
}

TEST_F(StackCommandsTest, TheBottomStage)
{
    EXPECT_EQ(Commands::findBottomStage(stack.get())->id.value(), 1);
    TreeAsset empty;
    EXPECT_EQ(Commands::findBottomStage(&empty), nullptr) << "no tree";
    empty.initTreeAsset(QStringLiteral("Empty"), Tree());
    EXPECT_EQ(Commands::findBottomStage(&empty), nullptr) << "no nodes";
}

TEST_F(StackCommandsTest, APassThroughStageRefersToTheAssetOfItsChannels)
{
    TreeNode* top = TreeControl::newRootNode(tree());
    top->flavour = QStringLiteral("blendHeight");
    TreeNodeControl::setPassThroughMaterial(*top, tree().getIODesc());
    EXPECT_EQ(top->type.value(), QStringLiteral("material"));
    EXPECT_TRUE(top->flavour.value().isEmpty());
    ASSERT_EQ(top->presets.keys(), QList<QString>{QStringLiteral("mat")});
    PassThroughAsset* expected = getOrCreatePassThroughAsset(tree().getIODesc());
    EXPECT_EQ(top->presets.value(QStringLiteral("mat"))->assetRef->id(), expected->ownReference()->id());
    EXPECT_EQ(expected->getIODesc()->outputs.size(), tree().getIODesc().outputs.size());

    const Tev::RenderableBase::UserWorkflow user(tree().workflow(), {});
    TreeNodeControl::setPassThroughMaterial(*top, user);
    EXPECT_EQ(top->presets.value(QStringLiteral("mat"))->assetRef->id(),
              getOrCreatePassThroughAsset(user)->ownReference()->id());
}

// Edits that reach side slots and empty trees: undone, each gives back the
// very slots, counts and root it found.
TEST_F(StackCommandsTest, SideSlotsAndEmptyTreesUndoExactly)
{
    roundTrip("a material into slot 2 of a stage with one slot",
              [&] { Commands::insertAssetAfter(stack.get(), ref(baseMaterial), 1, 2, undoStack); });
    roundTrip("a filter above all", [&] { Commands::insertAssetAfter(stack.get(), imageToMaterial, -1, 0, undoStack); });
    const int filter = tree().rootNodeId.value();
    roundTrip("a photograph under the filter, which then counts it",
              [&] { Commands::insertAssetsAfter(stack.get(), {photo}, filter, 0, undoStack); });
    const int image = node(filter)->childrenIds[0];
    roundTrip("the photograph moved into a side slot of the bottom stage",
              [&] { Commands::moveStageAfter(stack.get(), image, 1, 1, undoStack); });
    roundTrip("two layers into slot 3 of the filter", [&] {
        Commands::insertAssetsAfter(stack.get(), {ref(baseMaterial), imageToMaterial}, filter, 3, undoStack);
    });

    // Every stage deleted, then a new root on the empty tree.
    while (!tree().nodes.empty())
        Commands::deleteStage(stack.get(), tree().rootNodeId.value(), undoStack);
    // (An emptied tree keeps the id of its last root, which no check of a
    // tree with nodes accepts; the documents are compared alone.)
    const StackState emptied = state();
    Commands::insertAssetAfter(stack.get(), ref(baseMaterial), -1, 0, undoStack);
    const StackState rooted = state();
    for (int pass = 0; pass < 2; ++pass) {
        undoStack->undo();
        EXPECT_EQ(state(), emptied) << "the root the emptied tree named";
        undoStack->redo();
        EXPECT_EQ(state(), rooted);
    }
}

// Random edits in random places: each one undone and redone lands on the
// stacks before and after it, and the whole history unwinds and replays.
TEST_F(StackCommandsTest, RandomEditSequencesUndoAndRedoExactly)
{
    for (unsigned seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const auto below = [&](int n) { return int(random() % unsigned(n)); };
        stack = materialStack();
        undoStack.reset(new QUndoStack);
        std::vector<StackState> states{state()};
        for (int step = 0; step < 10; ++step) {
            std::vector<int> ids;
            for (const TreeNode* each : tree().nodes)
                ids.push_back(each->id.value());
            const auto pick = [&] { return ids.empty() ? -1 : ids[std::size_t(below(int(ids.size())))]; };
            const int place = below(4) == 0 ? -1 : pick();
            const std::size_t slot = std::size_t(below(3));
            const int count = undoStack->count();
            switch (below(6)) {
            case 0: Commands::insertAssetAfter(stack.get(), ref(baseMaterial), place, slot, undoStack); break;
            case 1: Commands::insertAssetAfter(stack.get(), imageToMaterial, place, slot, undoStack); break;
            case 2: Commands::insertAssetsAfter(stack.get(), {photo}, place, slot, undoStack); break;
            case 3:
                Commands::insertAssetsAfter(stack.get(), {ref(baseMaterial), imageToMaterial}, place, slot, undoStack);
                break;
            case 4: Commands::moveStageAfter(stack.get(), pick(), place, slot, undoStack); break;
            default: Commands::deleteStage(stack.get(), pick(), undoStack); break;
            }
            if (undoStack->count() == count)
                continue;
            const StackState after = state();
            undoStack->undo();
            ASSERT_EQ(state(), states.back()) << "undo of step " << step;
            undoStack->redo();
            ASSERT_EQ(state(), after) << "redo of step " << step;
            states.push_back(after);
        }
        for (auto it = states.rbegin() + 1; it != states.rend(); ++it) {
            undoStack->undo();
            ASSERT_EQ(state(), *it);
        }
        for (auto it = states.begin() + 1; it != states.end(); ++it) {
            undoStack->redo();
            ASSERT_EQ(state(), *it);
        }
    }
}

// A stack document naming a node type nobody knows cannot be structured;
// an edit of it still happens once and stays on the undo stack.
TEST_F(StackCommandsTest, AnEditOfAStackThatCannotBeStructuredStaysUndoable)
{
    TreeNode* odd = TreeControl::newRootNode(tree());
    {
        Tev::Data::ScopedOptionInhibitor writable(odd, Tev::Data::ScopedOptionInhibitor::ReadOnly);
        odd->type = QStringLiteral("sphere");
    }
    const StackState before = state();
    Tev::Test::LogCapture log(metaCompositingLogger());
    std::vector<int> created;
    EXPECT_NO_THROW(created = Commands::insertAssetAfter(stack.get(), photo, -1, 0, undoStack));
    ASSERT_EQ(created.size(), 1u);
    ASSERT_EQ(undoStack->count(), 1) << "recorded";
    const StackState after = state();
    EXPECT_NE(after, before);
    const auto messages = log.messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& message) {
        return message.rfind("finishStructuralEdit(): the stack cannot be structured: ", 0) == 0;
    }));
    undoStack->undo();
    EXPECT_EQ(state(), before);
    undoStack->redo();
    EXPECT_EQ(state(), after);
    Commands::deleteStage(stack.get(), created.front(), undoStack);
    EXPECT_EQ(state(), before);
    undoStack->undo();
    EXPECT_EQ(state(), after);
}

// A stack listing as many stages as a stack may hold takes no layer more, so
// that what is saved opens again: refused with the reason, the stack and the
// undo history as they were.
TEST_F(StackCommandsTest, EditsKeepTheStackWithinItsStages)
{
    // 833 stages one below the other, each with a branch of 5 in its side
    // slot: 2 stages short of the limit, far within the depth.
    while (!tree().nodes.empty())
        TreeControl::removeNode(tree(), tree().rootNodeId.value(), false);
    for (int i = 0; i < 833; ++i) {
        TreeNode* top = TreeControl::newRootNode(tree());
        TreeNodeControl::setFilter(*top, imageToMaterial);
        int parent = top->id.value();
        for (int j = 0; j < 5; ++j) {
            TreeNode* side = TreeControl::newNodeAfter(tree(), parent, j == 0 ? 1 : 0);
            ASSERT_NE(side, nullptr);
            TreeNodeControl::setFilter(*side, imageToMaterial);
            parent = side->id.value();
        }
    }
    ASSERT_EQ(tree().nodes.size(), std::size_t(TreeControl::MaxTreeNodes - 2));
    ASSERT_LT(TreeControl::treeDepth(tree()), TreeControl::MaxTreeDepth - 10);
    ASSERT_EQ(Commands::insertAssetAfter(stack.get(), ref(baseMaterial), -1, 0, undoStack).size(), 1u);
    EXPECT_EQ(tree().nodes.size(), std::size_t(TreeControl::MaxTreeNodes)) << "a material's two stages reach it";
    const StackState before = state();
    for (const auto& [what, edit] : std::vector<std::pair<const char*, std::function<void()>>>{
             {"a filter", [&] { Commands::insertAssetAfter(stack.get(), imageToMaterial, -1, 0, undoStack); }},
             {"a photograph", [&] { Commands::insertAssetsAfter(stack.get(), {photo}, -1, 0, undoStack); }}}) {
        SCOPED_TRACE(what);
        Tev::Test::LogCapture log(metaCompositingLogger());
        edit();
        EXPECT_EQ(state(), before);
        EXPECT_EQ(undoStack->count(), 1);
        const auto messages = log.messages();
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
            return m.find("(): the stack would hold more than 5000 stages: the edit is not made.") != std::string::npos;
        })) << what;
    }
}

// A stack as deep as a stack may be takes no edit that would nest it deeper:
// the edit is refused with the reason, the stack and the undo history stay
// as they were. An edit that keeps within the depth is made.
TEST_F(StackCommandsTest, EditsKeepTheStackWithinItsDepth)
{
    // Filter stages one below the other, 2 short of the limit.
    const auto stageOnTop = [&] { TreeNodeControl::setFilter(*TreeControl::newRootNode(tree()), imageToMaterial); };
    while (TreeControl::treeDepth(tree()) < TreeControl::MaxTreeDepth - 2)
        stageOnTop();
    const auto refused = [&](const char* what, const std::function<void()>& edit) {
        SCOPED_TRACE(what);
        const StackState before = state();
        const int recorded = undoStack->count();
        Tev::Test::LogCapture log(metaCompositingLogger());
        edit();
        EXPECT_EQ(state(), before);
        EXPECT_EQ(undoStack->count(), recorded);
        const auto messages = log.messages();
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& message) {
            return message.find("(): the stack would nest more than 1000 stages one in another: the edit is not made.")
                != std::string::npos;
        }));
    };
    refused("a filter and a material at the top",
            [&] { Commands::insertAssetsAfter(stack.get(), {imageToMaterial, ref(baseMaterial)}, -1, 0, undoStack); });
    ASSERT_EQ(Commands::insertAssetAfter(stack.get(), ref(baseMaterial), -1, 0, undoStack).size(), 1u);
    EXPECT_EQ(TreeControl::treeDepth(tree()), TreeControl::MaxTreeDepth - 1);
    const int bottom = Commands::findBottomStage(stack.get())->id.value();
    refused("a material at the bottom", [&] { Commands::insertAssetAfter(stack.get(), ref(baseMaterial), bottom, 0,
                                                                         undoStack); });
    ASSERT_EQ(Commands::insertAssetsAfter(stack.get(), {photo}, bottom, 0, undoStack).size(), 1u);
    EXPECT_EQ(TreeControl::treeDepth(tree()), TreeControl::MaxTreeDepth) << "a photograph reaches the limit";
    refused("a filter at the top", [&] { Commands::insertAssetAfter(stack.get(), imageToMaterial, -1, 0, undoStack); });
    undoStack->undo();
    undoStack->undo();
    EXPECT_EQ(TreeControl::treeDepth(tree()), TreeControl::MaxTreeDepth - 2);

    // A stage moves with its side branch: the top stage, holding a branch of
    // `side` stages in its slot 1, moved under the bottom stage.
    undoStack->clear();
    while (!tree().nodes.empty())
        TreeControl::removeNode(tree(), tree().rootNodeId.value(), false);
    for (int i = 0; i < 600; ++i)
        stageOnTop();
    const int top = tree().rootNodeId.value();
    int sideParent = top;
    for (int i = 0; i < 350; ++i) {
        TreeNode* side = TreeControl::newNodeAfter(tree(), sideParent, sideParent == top ? 1 : 0);
        ASSERT_NE(side, nullptr);
        TreeNodeControl::setFilter(*side, imageToMaterial);
        sideParent = side->id.value();
    }
    ASSERT_EQ(TreeControl::treeDepth(tree()), 600);
    const int lowest = Commands::findBottomStage(stack.get())->id.value();
    Commands::moveStageAfter(stack.get(), top, lowest, 0, undoStack);
    EXPECT_EQ(TreeControl::treeDepth(tree()), 950) << "moved within the depth";
    ASSERT_TRUE(TreeControl::validateTree(tree()));
    undoStack->undo();
    ASSERT_EQ(TreeControl::treeDepth(tree()), 600);
    for (int i = 0; i < 100; ++i) {
        TreeNode* side = TreeControl::newNodeAfter(tree(), sideParent, 0);
        ASSERT_NE(side, nullptr);
        TreeNodeControl::setFilter(*side, imageToMaterial);
        sideParent = side->id.value();
    }
    refused("the top stage and its branch of 450 under the bottom stage",
            [&] { Commands::moveStageAfter(stack.get(), top, lowest, 0, undoStack); });
}

} // namespace

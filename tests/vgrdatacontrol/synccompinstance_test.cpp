// The instance synchronisation behaviour on the two shape packages:
// shapes_a.vgr (graph "scene": uniform 820 feeding "source" of instance node
// 810, whose outputs 811 "color" and 812 "height" feed "destination" and
// "source" of blend 830; parameter "mode" set on the instance) and
// shapes_b.vgr (graph "shape": inputs "source", "mode", "mask", outputs
// "color" (COLOR) and "height" (GRAYSCALE); and graph "ring"). Every edit of
// "shape" runs as one undoable modification, and its undo must give back
// both packages as they were saved.

#include "PackagesHarness.h"

#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/PackageDocument.h"
#include "vgrdatacontrol/BehaviorFactory.h"
#include "vgrdatacontrol/CompGraphController.h"
#include "vgrdatacontrol/ContentCreation.h"
#include "vgrdatacontrol/ControllerModifications.h"
#include "vgrdatacontrol/DataNotifier.h"
#include "vgrdatacontrol/OutputController.h"
#include "vgrdatacontrol/SyncCompInstance.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

namespace Content = Tev::VGRData::Content;
using Tev::Data::ModificationContext;
using Tev::VGRDataControl::DataDynamicFactory;
using Tev::VGRDataControl::DataNotifier;
using Tev::VGRDataControl::Behavior::SyncCompInstance;

using Pair = std::pair<unsigned int, std::string>;

class InstancedShape : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString shapePath = packages.copyFixture(QStringLiteral("shapes_b.vgr"));
        const QString scenePath = packages.copyFixture(QStringLiteral("shapes_a.vgr"));
        ASSERT_EQ(packages.loadWithDependencies(scenePath).size(), 2);
        scenePackage = packages.manager->packageByFilePath(scenePath).get();
        shapePackage = packages.manager->packageByFilePath(shapePath).get();
        ASSERT_TRUE(scenePackage && shapePackage);
        scene = dynamic_cast<Content::Graph*>(scenePackage->content.at(0));
        shape = dynamic_cast<Content::Graph*>(shapePackage->content.at(0));
        ASSERT_TRUE(scene && shape);
        auto factory = std::make_unique<DataDynamicFactory<SyncCompInstance>>();
        instances = factory.get();
        notifier.addFunctor(std::move(factory));
        notifier.setRoot(Tev::Data::SecuredPtr<Tev::Data::BaseObject>(packages.manager->packagesList()));
        node = nodeByUid(810);
        ASSERT_TRUE(node);
        instance = node->compImplementation.compInstance();
        savedScene = Content::writePackageDocument(*scenePackage);
        savedShape = Content::writePackageDocument(*shapePackage);
    }

    Content::CompNode* nodeByUid(unsigned int uid) const
    {
        for (std::size_t index = 0; index < scene->compNodes.count(); ++index) {
            if (scene->compNodes.elementAt(index)->uid.value() == uid)
                return scene->compNodes.elementAt(index);
        }
        return nullptr;
    }

    bool modify(const std::function<bool(ModificationContext&)>& change)
    {
        return Tev::VGRDataControl::commandSucceeded(
            packages.modifier->executeDataModification(change, QStringLiteral("Test"), QString()));
    }

    // The node's outputs as {CompOutput uid, comptype} and the bridgings as
    // {uid, identifier}, in list order.
    std::vector<std::pair<unsigned int, unsigned int>> compOutputs() const
    {
        std::vector<std::pair<unsigned int, unsigned int>> result;
        for (std::size_t index = 0; index < node->compOutputs.count(); ++index)
            result.emplace_back(node->compOutputs.elementAt(index)->uid.value(),
                                node->compOutputs.elementAt(index)->comptype.value());
        return result;
    }
    std::vector<Pair> bridgings() const
    {
        std::vector<Pair> result;
        for (std::size_t index = 0; index < instance->outputBridgings.count(); ++index)
            result.emplace_back(instance->outputBridgings.elementAt(index)->uid.value(),
                                instance->outputBridgings.elementAt(index)->identifier.value());
        return result;
    }
    // The connections of a node as {input, source output uid}.
    std::vector<Pair> connectionsOf(unsigned int uid) const
    {
        std::vector<Pair> result;
        Content::CompNode* reader = nodeByUid(uid);
        for (std::size_t index = 0; reader && index < reader->connections.count(); ++index)
            result.emplace_back(reader->connections.elementAt(index)->connRefOutput.value(),
                                reader->connections.elementAt(index)->identifier.value());
        return result;
    }

    void expectOneUndoRestoresBoth()
    {
        ASSERT_TRUE(packages.modifier->history().undo());
        EXPECT_EQ(Content::writePackageDocument(*scenePackage).toStdString(), savedScene.toStdString());
        EXPECT_EQ(Content::writePackageDocument(*shapePackage).toStdString(), savedShape.toStdString());
    }

    // A stale instance output "bump" (813) and its bridging, which no graph
    // output of the shape matches.
    void addStaleBump(ModificationContext& context) const
    {
        node->compOutputs.append(context, Content::CompOutput::create(2, 813));
        auto bridging = std::make_unique<Content::OutputBridging>();
        bridging->uid.fromString("813");
        bridging->identifier.fromString("bump");
        instance->outputBridgings.append(context, std::move(bridging));
    }

    Tev::VGRDataControl::OutputController* outputController(const char* identifier) const
    {
        auto* controller = Tev::VGRDataControl::CompGraphController::fromGraph(*shape);
        return controller ? controller->graphOutputControllerByIdentifier(std::string(identifier)) : nullptr;
    }

    Tev::Test::PackagesHarness packages{true};
    DataNotifier notifier;
    DataDynamicFactory<SyncCompInstance>* instances = nullptr;
    Content::Package* scenePackage = nullptr;
    Content::Package* shapePackage = nullptr;
    Content::Graph* scene = nullptr;
    Content::Graph* shape = nullptr;
    Content::CompNode* node = nullptr;
    Content::CompInstance* instance = nullptr;
    QByteArray savedScene;
    QByteArray savedShape;
};

TEST_F(InstancedShape, AttachingPairsGraphOutputsWithBridgingsByIdentifier)
{
    ASSERT_EQ(instances->size(), 1u);
    const SyncCompInstance* behavior = instances->behaviorFor(instance);
    ASSERT_TRUE(behavior);
    EXPECT_EQ(behavior->graph(), shape);
    std::vector<Pair> records;
    for (const auto& record : behavior->outputRecords())
        records.emplace_back(record->counterpartUid, record->identifier);
    EXPECT_EQ(records, (std::vector<Pair>{{811, "color"}, {812, "height"}}));
    EXPECT_EQ(behavior->inputRecords().size(), 3u);
    EXPECT_EQ(Content::writePackageDocument(*scenePackage), savedScene);
}

TEST_F(InstancedShape, AddedOutputGetsAnInstanceOutputAtItsIndex)
{
    ASSERT_TRUE(modify([this](ModificationContext& context) {
        Content::GraphOutput* output =
            Tev::VGRDataControl::createGraphOutput(context, *shape, QStringLiteral("rough"), 0, 1);
        output->channels.setValue(context, 2);
        return true;
    }));
    const std::vector<Pair> pairs = bridgings();
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[1].second, "rough");
    EXPECT_NE(pairs[1].first, 0u);
    EXPECT_EQ(compOutputs(), (std::vector<std::pair<unsigned int, unsigned int>>{{811, 1}, {pairs[1].first, 2}, {812, 2}}));
    expectOneUndoRestoresBoth();
}

TEST_F(InstancedShape, RenamedOutputRenamesItsBridgingAndKeepsItsReaders)
{
    Tev::VGRDataControl::OutputController* color = outputController("color");
    ASSERT_TRUE(color);
    // Taken by the other output: the controller makes the name unique.
    ASSERT_TRUE(color->setIdentifier(QStringLiteral("height")));
    const std::string renamed = shape->graphOutputs.elementAt(0)->identifier.value();
    ASSERT_NE(renamed, "color");
    ASSERT_NE(renamed, "height");
    EXPECT_EQ(bridgings(), (std::vector<Pair>{{811, renamed}, {812, "height"}}));
    EXPECT_EQ(connectionsOf(830), (std::vector<Pair>{{812, "source"}, {811, "destination"}}));
    expectOneUndoRestoresBoth();
}

TEST_F(InstancedShape, RenameOntoAStaleBridgingTakesOverItsReaders)
{
    // A stale instance output "bump" (813), read by the blend's "opacity".
    ASSERT_TRUE(modify([this](ModificationContext& context) {
        addStaleBump(context);
        nodeByUid(830)->connections.append(context, Content::Connection::create("opacity", 810, 813));
        return true;
    }));
    savedScene = Content::writePackageDocument(*scenePackage);
    Tev::VGRDataControl::OutputController* color = outputController("color");
    ASSERT_TRUE(color);
    ASSERT_TRUE(color->setIdentifier(QStringLiteral("bump")));
    EXPECT_EQ(bridgings(), (std::vector<Pair>{{811, "bump"}, {812, "height"}}));
    EXPECT_EQ(compOutputs(), (std::vector<std::pair<unsigned int, unsigned int>>{{811, 1}, {812, 2}}));
    EXPECT_EQ(connectionsOf(830), (std::vector<Pair>{{812, "source"}, {811, "destination"}, {811, "opacity"}}));
    expectOneUndoRestoresBoth();
}

TEST_F(InstancedShape, AddedOutputPairsWithABridgingOfItsName)
{
    ASSERT_TRUE(modify([this](ModificationContext& context) {
        addStaleBump(context);
        return true;
    }));
    savedScene = Content::writePackageDocument(*scenePackage);
    ASSERT_TRUE(modify([this](ModificationContext& context) {
        Tev::VGRDataControl::createGraphOutput(context, *shape, QStringLiteral("bump"), 0, 0);
        return true;
    }));
    EXPECT_EQ(bridgings(), (std::vector<Pair>{{811, "color"}, {812, "height"}, {813, "bump"}}));
    const SyncCompInstance* behavior = instances->behaviorFor(instance);
    ASSERT_TRUE(behavior);
    EXPECT_EQ(behavior->outputRecords().front()->counterpartUid, 813u);
    // The undo takes the graph output back and leaves the pair it found.
    expectOneUndoRestoresBoth();
    ASSERT_TRUE(packages.modifier->history().redo());
    EXPECT_EQ(bridgings(), (std::vector<Pair>{{811, "color"}, {812, "height"}, {813, "bump"}}));
    expectOneUndoRestoresBoth();
}

TEST_F(InstancedShape, RetypedOutputRetypesItsCompOutput)
{
    ASSERT_TRUE(modify([this](ModificationContext& context) {
        shape->graphOutputs.elementAt(1)->channels.setValue(context, 1);
        return true;
    }));
    EXPECT_EQ(compOutputs(), (std::vector<std::pair<unsigned int, unsigned int>>{{811, 1}, {812, 1}}));
    expectOneUndoRestoresBoth();
}

TEST_F(InstancedShape, MovedOutputMovesItsInstanceOutput)
{
    ASSERT_TRUE(modify([this](ModificationContext& context) {
        shape->graphOutputs.move(context, 0, 1);
        return true;
    }));
    EXPECT_EQ(bridgings(), (std::vector<Pair>{{812, "height"}, {811, "color"}}));
    EXPECT_EQ(compOutputs(), (std::vector<std::pair<unsigned int, unsigned int>>{{812, 2}, {811, 1}}));
    expectOneUndoRestoresBoth();
}

TEST_F(InstancedShape, RemovedOutputTakesItsInstanceOutputAndReaders)
{
    ASSERT_TRUE(modify([this](ModificationContext& context) {
        shape->graphOutputs.erase(context, 1, 1);
        return true;
    }));
    EXPECT_EQ(bridgings(), (std::vector<Pair>{{811, "color"}}));
    EXPECT_EQ(compOutputs(), (std::vector<std::pair<unsigned int, unsigned int>>{{811, 1}}));
    EXPECT_EQ(connectionsOf(830), (std::vector<Pair>{{811, "destination"}}));
    expectOneUndoRestoresBoth();
    ASSERT_TRUE(packages.modifier->history().redo());
    EXPECT_EQ(bridgings(), (std::vector<Pair>{{811, "color"}}));
    EXPECT_EQ(connectionsOf(830), (std::vector<Pair>{{811, "destination"}}));
}

TEST_F(InstancedShape, RemovedInputsTakeTheirConnectionOrParameter)
{
    ASSERT_TRUE(modify([this](ModificationContext& context) {
        // "source" (connectable) and "mode" (a value).
        shape->paraminputs.erase(context, 0, 2);
        return true;
    }));
    EXPECT_TRUE(connectionsOf(810).empty());
    EXPECT_EQ(instance->parameters.count(), 0u);
    expectOneUndoRestoresBoth();
}

TEST_F(InstancedShape, PathToNoGraphChangesNoOutputs)
{
    ASSERT_TRUE(modify([this](ModificationContext& context) {
        instance->path.setValue(context, "pkg:///nothing?dependency=7100");
        return true;
    }));
    const SyncCompInstance* behavior = instances->behaviorFor(instance);
    ASSERT_TRUE(behavior);
    EXPECT_EQ(behavior->graph(), nullptr);
    EXPECT_TRUE(behavior->outputRecords().empty());
    EXPECT_EQ(bridgings(), (std::vector<Pair>{{811, "color"}, {812, "height"}}));
    // The former graph no longer reaches the node.
    ASSERT_TRUE(modify([this](ModificationContext& context) {
        shape->graphOutputs.erase(context, 1, 1);
        return true;
    }));
    EXPECT_EQ(bridgings().size(), 2u);
}

TEST_F(InstancedShape, InsertedRemovedUndoneAndRedoneNodesKeepOneBehaviourEach)
{
    Content::CompNode* added = nullptr;
    ASSERT_TRUE(modify([this, &added](ModificationContext& context) {
        added = Tev::VGRDataControl::createInstanceNode(context, *scene, Tev::Data::SecuredPtr<Content::Graph>(shape));
        return added != nullptr;
    }));
    Content::CompInstance* addedInstance = added->compImplementation.compInstance();
    ASSERT_TRUE(addedInstance);
    const auto recordsOf = [this](const Content::CompInstance* object) {
        std::size_t count = 0;
        for (const auto& entry : instances->entries())
            count += entry.object.get() == object ? 1 : 0;
        return count;
    };
    EXPECT_EQ(instances->size(), 2u);
    ASSERT_TRUE(instances->behaviorFor(addedInstance));
    EXPECT_EQ(instances->behaviorFor(addedInstance)->graph(), shape);

    ASSERT_TRUE(packages.modifier->history().undo());
    EXPECT_EQ(instances->size(), 1u);
    ASSERT_TRUE(packages.modifier->history().redo());
    EXPECT_EQ(instances->size(), 2u);
    EXPECT_EQ(recordsOf(addedInstance), 1u);

    const std::size_t index = scene->compNodes.count() - 1;
    ASSERT_EQ(scene->compNodes.elementAt(index), added);
    ASSERT_TRUE(modify([this, index](ModificationContext& context) {
        scene->compNodes.erase(context, index, 1);
        return true;
    }));
    EXPECT_EQ(instances->size(), 1u);
    EXPECT_EQ(recordsOf(instance), 1u);
    ASSERT_TRUE(packages.modifier->history().undo());
    EXPECT_EQ(instances->size(), 2u);
    EXPECT_EQ(recordsOf(addedInstance), 1u);

    // One behaviour per instance: a graph output added afterwards gives each
    // node exactly one new output.
    ASSERT_TRUE(modify([this](ModificationContext& context) {
        Tev::VGRDataControl::createGraphOutput(context, *shape, QStringLiteral("rough"), 0, 5);
        return true;
    }));
    EXPECT_EQ(bridgings().size(), 3u);
    EXPECT_EQ(added->compOutputs.count(), addedInstance->outputBridgings.count());
    std::size_t rough = 0;
    for (std::size_t at = 0; at < addedInstance->outputBridgings.count(); ++at)
        rough += addedInstance->outputBridgings.elementAt(at)->identifier.value() == "rough" ? 1 : 0;
    EXPECT_EQ(rough, 1u);
}

TEST_F(InstancedShape, OnlyInstancesInsideANodeAreAccepted)
{
    EXPECT_TRUE(SyncCompInstance::accepts(instance));
    auto loose = Content::CompInstance::create("pkg:///shape?dependency=7100");
    EXPECT_FALSE(SyncCompInstance::accepts(loose.get()));
    EXPECT_FALSE(SyncCompInstance::accepts(node));
}

} // namespace

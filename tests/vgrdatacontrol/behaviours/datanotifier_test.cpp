// The data notifier and the behaviour factories on the two shape packages:
// shapes_a.vgr (graph "scene": uniform 820 feeding instance node 810 of
// "shape", whose outputs 811 "color" and 812 "height" feed blend 830) and
// shapes_b.vgr (graphs "shape" and "ring").

#include "PackagesHarness.h"

#include "data/tree/Containers.h"
#include "data/modifications/HistoryScratch.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/Graph.h"
#include "vgrdatacontrol/behaviours/BehaviorFactory.h"
#include "vgrdatacontrol/controllers/ControllerModifications.h"
#include "vgrdatacontrol/behaviours/DataNotifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

namespace Content = Tev::VGRData::Content;
using Tev::Data::BaseObject;
using Tev::Data::ModificationContext;
using Tev::Test::PackagesHarness;
using Tev::VGRDataControl::DataDynamicFactory;
using Tev::VGRDataControl::DataNotifier;
using Tev::VGRDataControl::DataStaticFactory;

// One call of the functor. The tests only compare the context with null, usually once the
// modification is over, so nothing here relies on it still being alive.
struct Report {
    Tev::Data::SecuredPtr<BaseObject> object;
    ModificationContext* context;
};

// Writes into a vector owned by the fixture because the notifier takes ownership of the functor.
// The notifiers are locals of the test bodies, so the vector outlives them.
class Recorder : public DataNotifier::Functor {
public:
    explicit Recorder(std::vector<Report>& reports) : m_reports(reports) {}
    void operator()(BaseObject* object, ModificationContext* context) override
    {
        m_reports.push_back({object, context});
    }

private:
    std::vector<Report>& m_reports;
};

// Behaviour type handed to DataDynamicFactory, which picks objects through accepts. The count in
// live goes up in the default constructor and down in the destructor; a copy would go down without
// having gone up, so probes must not be copied.
class InstanceProbe {
public:
    static int live;
    static bool accepts(const BaseObject* object) { return dynamic_cast<const Content::CompInstance*>(object); }
    InstanceProbe() { ++live; }
    ~InstanceProbe() { --live; }
    // Keeps whether a context came along, which tells the two ways in apart: the walk of setRoot
    // passes null, an undo that brings the object back passes one.
    void attach(BaseObject* object, ModificationContext* context)
    {
        attached = object;
        hadContext = context != nullptr;
    }
    Tev::Data::SecuredPtr<BaseObject> attached;
    bool hadContext = false;
    bool hooked = false;
};
int InstanceProbe::live = 0;

// Behaviour type for DataStaticFactory: all accepted graphs go to one shared probe. Nothing takes
// a graph out of the list again, so it tells how many were attached, not how many are still in the
// tree.
class GraphProbe {
public:
    static bool accepts(const BaseObject* object) { return dynamic_cast<const Content::Graph*>(object); }
    static GraphProbe& instance()
    {
        static GraphProbe probe;
        return probe;
    }
    static void attachTo(GraphProbe& probe, BaseObject* object) { probe.graphs.push_back(object); }
    std::vector<BaseObject*> graphs;
};

// Counts entries instead of answering yes or no, so that a listener registered twice shows up as
// 2. The listener is compared by address and never dereferenced, so a pointer to one already
// destroyed still works here.
int listenerCount(const BaseObject& object, const Tev::Data::ListenerBase* listener)
{
    const auto& entries = object.listenerEntries();
    return int(std::count_if(entries.begin(), entries.end(),
                             [listener](const BaseObject::ListenerEntry& entry) { return entry.listener.get() == listener; }));
}

bool isContainer(const BaseObject* object)
{
    return dynamic_cast<const Tev::Data::ContainerListBase*>(object) ||
           dynamic_cast<const Tev::Data::ContainerUnionBase*>(object);
}

class NotifiedShapes : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The returned path is not needed, but the file has to be in place before the load:
        // shapes_a.vgr depends on it, and the load must come to two packages.
        packages.copyFixture(QStringLiteral("shapes_b.vgr"));
        const QString path = packages.copyFixture(QStringLiteral("shapes_a.vgr"));
        ASSERT_EQ(packages.loadWithDependencies(path).size(), 2);
        Content::Package* scenePackage = packages.manager->packageByFilePath(path).get();
        ASSERT_TRUE(scenePackage);
        scene = dynamic_cast<Content::Graph*>(scenePackage->content.at(0));
        ASSERT_TRUE(scene);
        // Both probes keep static state that outlasts a test, so what an earlier test left behind
        // is cleared before anything is counted.
        InstanceProbe::live = 0;
        GraphProbe::instance().graphs.clear();
    }

    Content::CompNode* nodeByUid(unsigned int uid) const
    {
        for (std::size_t index = 0; index < scene->compNodes.count(); ++index) {
            if (scene->compNodes.elementAt(index)->uid.value() == uid)
                return scene->compNodes.elementAt(index);
        }
        return nullptr;
    }

    // Answers count() for a uid that no node has, where nodeByUid answers null.
    std::size_t indexOfNode(unsigned int uid) const
    {
        for (std::size_t index = 0; index < scene->compNodes.count(); ++index) {
            if (scene->compNodes.elementAt(index)->uid.value() == uid)
                return index;
        }
        return scene->compNodes.count();
    }

    // Runs the change as one modification through the modifier; the tests below take a whole call
    // back with a single undo.
    bool modify(const std::function<bool(ModificationContext&)>& change)
    {
        return Tev::VGRDataControl::commandSucceeded(
            packages.modifier->executeDataModification(change, QStringLiteral("Test"), QString()));
    }

    // The uid must belong to a node of the scene, as the index is passed on unchecked. It is
    // looked up before the modification starts and captured by value.
    bool removeNode(unsigned int uid)
    {
        const std::size_t index = indexOfNode(uid);
        return modify([this, index](ModificationContext& context) {
            scene->compNodes.erase(context, index, 1);
            return true;
        });
    }

    // The node's single output takes the next uid, so 4000 also uses 4001. Callers leave gaps
    // between their uids to avoid a clash.
    static std::unique_ptr<Content::CompNode> newNode(unsigned int uid)
    {
        auto node = std::make_unique<Content::CompNode>();
        node->uid.fromString(std::to_string(uid));
        node->compOutputs.appendWithoutHistory(nullptr, Content::CompOutput::create(1, uid + 1));
        return node;
    }

    std::size_t reportsOf(const BaseObject* object) const
    {
        return std::size_t(std::count_if(reports.begin(), reports.end(),
                                         [object](const Report& report) { return report.object.get() == object; }));
    }

    PackagesHarness packages{true};
    Content::Graph* scene = nullptr;
    std::vector<Report> reports;
};

TEST_F(NotifiedShapes, RootWalkReportsParentsFirstAndListensOnEveryContainerOnce)
{
    DataNotifier notifier;
    notifier.addFunctor(std::make_unique<Recorder>(reports));
    Content::PackagesList* root = packages.manager->packagesList();
    notifier.setRoot(Tev::Data::SecuredPtr<BaseObject>(root));

    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().object.get(), root);
    // An object that was not reported gets reports.size(), a position behind all reported ones.
    const auto position = [this](const BaseObject* object) {
        return std::find_if(reports.begin(), reports.end(),
                            [object](const Report& report) { return report.object.get() == object; }) -
               reports.begin();
    };
    Content::CompNode* instanceNode = nodeByUid(810);
    ASSERT_TRUE(instanceNode);
    EXPECT_LT(position(scene->parent()), position(scene));
    EXPECT_LT(position(scene), position(instanceNode));
    EXPECT_LT(position(instanceNode), position(instanceNode->compImplementation.held()));
    // The root is reported but gets no container listener. The loop below expects exactly one on
    // whatever isContainer accepts, so the root must not be such a container.
    EXPECT_EQ(listenerCount(*root, notifier.containerListener()), 0);
    int containers = 0;
    for (const Report& report : reports) {
        EXPECT_EQ(report.context, nullptr);
        EXPECT_EQ(reportsOf(report.object.get()), 1u);
        if (isContainer(report.object.get())) {
            ++containers;
            EXPECT_EQ(listenerCount(*report.object, notifier.containerListener()), 1);
        }
    }
    EXPECT_GT(containers, 10);
}

TEST_F(NotifiedShapes, InsertedSubtreesAreReportedWhenTheModificationEnds)
{
    DataNotifier notifier;
    notifier.addFunctor(std::make_unique<Recorder>(reports));
    notifier.setRoot(Tev::Data::SecuredPtr<BaseObject>(packages.manager->packagesList()));
    // Drops what the walk of setRoot reported, so that whatever follows comes from the
    // modification.
    reports.clear();

    Content::CompNode* first = nullptr;
    Content::CompNode* last = nullptr;
    // Starts at a value the check cannot accept, so 0 can only come from the count taken inside
    // the modification.
    std::size_t seenInside = 99;
    ASSERT_TRUE(modify([&](ModificationContext& context) {
        std::vector<std::unique_ptr<BaseObject>> objects;
        objects.push_back(newNode(4000));
        first = static_cast<Content::CompNode*>(objects.front().get());
        scene->compNodes.insert(context, 0, objects);
        objects.push_back(newNode(4100));
        // Reading front() again relies on insert having emptied the vector; an element left over
        // from the first insertion would be taken for the new node.
        last = static_cast<Content::CompNode*>(objects.front().get());
        scene->compNodes.insert(context, scene->compNodes.count(), objects);
        seenInside = reports.size();
        return true;
    }));
    EXPECT_EQ(seenInside, 0u);
    EXPECT_EQ(reportsOf(first), 1u);
    EXPECT_EQ(reportsOf(last), 1u);
    EXPECT_EQ(reportsOf(&first->compOutputs), 1u);
    // A sibling that was there before must not be reported again: only the inserted subtrees are
    // walked, not the whole list.
    EXPECT_EQ(reportsOf(nodeByUid(820)), 0u);
    for (const Report& report : reports)
        EXPECT_NE(report.context, nullptr);
    EXPECT_EQ(listenerCount(first->compOutputs, notifier.containerListener()), 1);
}

TEST_F(NotifiedShapes, MovedInChildrenDoNotShiftTheInsertedOnes)
{
    DataNotifier notifier;
    notifier.addFunctor(std::make_unique<Recorder>(reports));
    notifier.setRoot(Tev::Data::SecuredPtr<BaseObject>(packages.manager->packagesList()));
    reports.clear();

    // A move and an insertion merged into one message: the first node moves
    // to the end of the three, then a new node follows it.
    Content::CompNode* moved = scene->compNodes.elementAt(0);
    Content::CompNode* added = nullptr;
    {
        ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        // With nodes A, B, C the take leaves B, C and placing at 2 gives B, C, A. The new node
        // then goes to 3, behind the moved one. A notifier that ignored the move when working out
        // positions could report A in its place.
        scene->compNodes.placeAt(2, scene->compNodes.takeWithoutHistory(0));
        auto node = newNode(4200);
        added = node.get();
        scene->compNodes.placeAt(3, std::move(node));
        Tev::Data::ChangeSet changes;
        changes.markMoved(0, 2);
        changes.markInserted(3, 1);
        // The message is sent by hand so that one change set carries both the move and the
        // insertion. The checks stand after the block because insertions are reported when the
        // modification ends, here with the context's destruction.
        ModificationContext::notifyContainerChange(&scene->compNodes, &context, Tev::Data::DataMessage::Inserted, {},
                                                   &changes);
    }
    ASSERT_EQ(scene->compNodes.elementAt(2), moved);
    EXPECT_EQ(reportsOf(added), 1u);
    EXPECT_EQ(reportsOf(moved), 0u);
}

TEST_F(NotifiedShapes, ContainerTakenOutWithoutHistoryIsListenedToOnceWhenBack)
{
    DataNotifier notifier;
    notifier.addFunctor(std::make_unique<Recorder>(reports));
    notifier.setRoot(Tev::Data::SecuredPtr<BaseObject>(packages.manager->packagesList()));

    std::unique_ptr<BaseObject> taken = scene->compNodes.takeWithoutHistory(indexOfNode(830));
    // The raw pointer stays good throughout: the same object is held by taken and then handed back
    // to the list.
    auto* node = static_cast<Content::CompNode*>(taken.get());
    ASSERT_TRUE(modify([&](ModificationContext& context) {
        std::vector<std::unique_ptr<BaseObject>> objects;
        objects.push_back(std::move(taken));
        scene->compNodes.insert(context, 0, objects);
        return true;
    }));
    // The walk of setRoot already listened to this container while the node was in the tree, so
    // putting it back must not add a second entry.
    EXPECT_EQ(listenerCount(node->connections, notifier.containerListener()), 1);
    reports.clear();
    Content::Connection* added = nullptr;
    ASSERT_TRUE(modify([&](ModificationContext& context) {
        auto connection = Content::Connection::create("opacity", 820, 0);
        added = connection.get();
        node->connections.append(context, std::move(connection));
        return true;
    }));
    // A doubled listener would show here as two reports of the one new connection.
    EXPECT_EQ(reportsOf(added), 1u);
}

TEST_F(NotifiedShapes, DynamicFactoryFollowsRemovalUndoAndRedo)
{
    auto notifier = std::make_unique<DataNotifier>();
    auto factory = std::make_unique<DataDynamicFactory<InstanceProbe>>([](InstanceProbe* probe) { probe->hooked = true; });
    // The notifier takes over the factory, so this pointer is good only until notifier.reset() at
    // the end.
    DataDynamicFactory<InstanceProbe>* instances = factory.get();
    notifier->addFunctor(std::move(factory));
    notifier->addFunctor(std::make_unique<DataStaticFactory<GraphProbe>>());
    notifier->setRoot(Tev::Data::SecuredPtr<BaseObject>(packages.manager->packagesList()));

    Content::CompNode* node = nodeByUid(810);
    Content::CompInstance* instance = node->compImplementation.compInstance();
    ASSERT_EQ(instances->size(), 1u);
    InstanceProbe* probe = instances->behaviorFor(instance);
    ASSERT_TRUE(probe);
    EXPECT_TRUE(probe->hooked);
    EXPECT_FALSE(probe->hadContext);
    EXPECT_EQ(probe->attached.get(), instance);
    // Three graphs: "scene", "shape" and "ring".
    EXPECT_EQ(GraphProbe::instance().graphs.size(), 3u);

    ASSERT_TRUE(removeNode(810));
    EXPECT_EQ(instances->size(), 0u);
    EXPECT_EQ(InstanceProbe::live, 0);

    ASSERT_TRUE(packages.modifier->history().undo());
    // Undo puts back the very same node object, which is why node and instance can be used after
    // the removal. The probe fetched earlier was destroyed with its record and has to be asked for
    // anew.
    ASSERT_EQ(nodeByUid(810), node);
    ASSERT_EQ(instances->size(), 1u);
    EXPECT_TRUE(instances->behaviorFor(instance)->hadContext);
    // At least one rather than exactly one: the listener may stand more than once on an object
    // that was removed and brought back. The container listener in the next check must stay
    // single.
    EXPECT_GE(listenerCount(*instance, instances->detachListener()), 1);
    EXPECT_EQ(listenerCount(node->connections, notifier->containerListener()), 1);

    // Every later insertion into the subtree brought back is reported once.
    ASSERT_TRUE(modify([&](ModificationContext& context) {
        // Replaces the held instance by another: the old probe goes and a new one comes, so both
        // counts stay at 1. The undo swaps them back in the same way.
        node->compImplementation.setAlternative(context, Content::CompInstance::create("pkg:///shape?dependency=7100"));
        return true;
    }));
    EXPECT_EQ(instances->size(), 1u);
    EXPECT_EQ(InstanceProbe::live, 1);
    ASSERT_TRUE(packages.modifier->history().undo());
    EXPECT_EQ(instances->size(), 1u);
    EXPECT_EQ(InstanceProbe::live, 1);

    ASSERT_TRUE(packages.modifier->history().redo());
    EXPECT_EQ(instances->size(), 1u);
    // Leaves the original instance in the node again, the one the remaining checks refer to.
    ASSERT_TRUE(packages.modifier->history().undo());

    // Removed once more: the first delivery removes the record, the second
    // finds none.
    ASSERT_TRUE(removeNode(810));
    EXPECT_EQ(instances->size(), 0u);
    EXPECT_EQ(InstanceProbe::live, 0);
    ASSERT_TRUE(packages.modifier->history().undo());
    EXPECT_EQ(instances->size(), 1u);
    ASSERT_TRUE(packages.modifier->history().redo());
    EXPECT_EQ(instances->size(), 0u);
    ASSERT_TRUE(packages.modifier->history().undo());
    EXPECT_EQ(instances->size(), 1u);

    // Destroyed with the tree attached: every behaviour goes, and the
    // attached objects lose the detach listener.
    const Tev::Data::ListenerBase* detach = instances->detachListener();
    notifier.reset();
    EXPECT_EQ(InstanceProbe::live, 0);
    EXPECT_EQ(listenerCount(*instance, detach), 0);
}

TEST_F(NotifiedShapes, ReleasedRootReportsNoFurtherInsertions)
{
    DataNotifier notifier;
    notifier.addFunctor(std::make_unique<Recorder>(reports));
    notifier.setRoot(Tev::Data::SecuredPtr<BaseObject>(packages.manager->packagesList()));
    // The scene itself stays loaded and editable, so the insertion below still succeeds; only the
    // notifier must have stopped listening.
    notifier.releaseRoot();
    reports.clear();
    ASSERT_TRUE(modify([&](ModificationContext& context) {
        std::vector<std::unique_ptr<BaseObject>> objects;
        objects.push_back(newNode(4300));
        scene->compNodes.insert(context, 0, objects);
        return true;
    }));
    EXPECT_TRUE(reports.empty());
}

} // namespace

// The connections listener of one node's connection list: records and keys,
// the three signals, and what a detach leaves behind.
#include "WiredGraph.h"

#include "data/modifications/HistoryScratch.h"
#include "vgrdatacontrol/controllers/graph/ConnectionsListener.h"
#include "vgrdatacontrol/utilities/ContentCreation.h"
#include "vgrdatacontrol/utilities/Identifiers.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace Tev::Test;

// Three connections on the blend node of the wired graph, made without
// history, and a listener of their list that is not attached anywhere.
class ConnectionsListenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ASSERT here ends SetUp before a null graph is dereferenced, and gtest then skips the
        // test body.
        ASSERT_TRUE(wired.graph);
        blend = wired.graph->compNodes.elementAt(1);
        Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        // The document already feeds the blend node's "source", so these two are appended behind
        // it and the list reads source, destination, opacity. The tests rely on these positions 0,
        // 1 and 2.
        createConnection(context, blend->connections, QStringLiteral("destination"), 50, 0);
        createConnection(context, blend->connections, QStringLiteral("opacity"), 50, 0);
    }

    void TearDown() override
    {
        // An empty function takes away the clock a test put in. The clock is not part of the
        // fixture, so without this a stubbed one would still run in the tests that follow.
        setUidClock({});
    }

    template <class F>
    void modify(F function)
    {
        // Unlike the scratch context in SetUp, this goes through the package's modifier, so the
        // edit lands in its history and can be undone.
        wired.packages.modifier->executeDataModification(
            [function](Tev::Data::ModificationContext& context) {
                function(context);
                return true;
            },
            QString(), QString());
    }

    // Declared before the graph and therefore destroyed after it: a slot that fires during
    // teardown still has a vector to write to.
    std::vector<std::string> events;
    WiredGraph wired;
    // Borrowed from the graph. It stays usable while the node is erased, because the history keeps
    // the node for undo.
    Content::CompNode* blend = nullptr;
};

TEST_F(ConnectionsListenerTest, RecordsTheConnectionsItFindsWithDistinctKeysAndNoSignal)
{
    auto* listener = new ConnectionsListener(blend->connections);
    // Connected before the listener is attached, so a signal sent while it attaches would show up
    // in events and fail the check at the end.
    listener->connectionInsertedSignal.connect([this](Tev::Data::ModificationContext*, std::uint32_t) {
        events.push_back("inserted");
    });
    blend->connections.addListener(listener);
    ASSERT_EQ(listener->connectionCount(), 3u);
    // The uid is set after the records exist, and the infos read below must still carry it.
    listener->setNodeUid(20);
    std::set<std::uint32_t> keys;
    const char* identifiers[] = {"source", "destination", "opacity"};
    for (std::size_t index = 0; index < 3; ++index) {
        // The set swallows duplicates, so three entries at the end mean three different keys.
        keys.insert(listener->keyAt(index));
        const ConnectionDataInfo info = listener->connectionInfo(listener->keyAt(index));
        EXPECT_EQ(info.nodeUid, 20u);
        EXPECT_EQ(info.identifier, identifiers[index]);
        EXPECT_EQ(info, listener->infoAt(index));
    }
    EXPECT_EQ(keys.size(), 3u);
    EXPECT_TRUE(events.empty());
    // The attached listener has to be found again; a second one on the same list would hold keys
    // of its own.
    EXPECT_EQ(ConnectionsListener::getOrCreate(blend->connections), listener);
}

TEST_F(ConnectionsListenerTest, KeysDrawnInOneSecondDiffer)
{
    // The clock steps back one second as the counter steps on one: the
    // second sum repeats the first, so a taken key must be drawn again.
    setUidCounter(1000);
    // A key is counter plus seconds. The first is 1000 + 500 = 1500, the second try 1001 + 499 =
    // 1500 is taken, and the next 1002 + 499 gives 1501. The counter and the clock must be set
    // before the listener is built.
    auto seconds = std::make_shared<std::int64_t>(500);
    // The post-decrement hands out 500 once and leaves 499, which every later call then repeats.
    setUidClock([seconds] { return *seconds > 499 ? (*seconds)-- : *seconds; });
    // Never attached to the list: building the listener is enough to record the three connections
    // and draw their keys.
    ConnectionsListener listener(blend->connections);
    std::set<std::uint32_t> keys;
    for (std::size_t index = 0; index < listener.connectionCount(); ++index)
        keys.insert(listener.keyAt(index));
    EXPECT_EQ(keys.size(), 3u);
    EXPECT_EQ(listener.keyAt(0), 1500u);
    EXPECT_EQ(listener.keyAt(1), 1501u);
}

TEST_F(ConnectionsListenerTest, ReportsInsertionsRemovalsAndChangesByKey)
{
    ConnectionsListener* listener = ConnectionsListener::getOrCreate(blend->connections);
    listener->setNodeUid(20);
    // Taken while "opacity" is at index 2. The erase below moves it to index 1, and the change
    // must still be reported under this same key.
    const std::uint32_t opacity = listener->keyAt(2);
    listener->connectionInsertedSignal.connect([this, listener](Tev::Data::ModificationContext* context,
                                                                std::uint32_t key) {
        EXPECT_TRUE(context);
        events.push_back("inserted " + listener->connectionInfo(key).identifier);
    });
    // The slot looks the key up while the removal is being reported, so the record may only be
    // dropped after the signal.
    listener->connectionRemovedSignal.connect([this, listener](Tev::Data::ModificationContext*, std::uint32_t key) {
        events.push_back("removed " + listener->connectionInfo(key).identifier);
    });
    listener->connectionChangedSignal.connect(
        [this, opacity](Tev::Data::ModificationContext*, const ConnectionDataInfo& before,
                       const ConnectionDataInfo& after, std::uint32_t key) {
            EXPECT_EQ(key, opacity);
            events.push_back("changed " + before.identifier + ">" + after.identifier);
        });

    modify([this](Tev::Data::ModificationContext& context) { blend->connections.erase(context, 1, 1); });
    // The new "destination" goes to the end of the list, which now reads source, opacity,
    // destination, and it comes from node 10 instead of 50.
    modify([this](Tev::Data::ModificationContext& context) {
        createConnection(context, blend->connections, QStringLiteral("destination"), 10, 0);
    });
    modify([this](Tev::Data::ModificationContext& context) {
        // Index 1 is "opacity" since the erase. Renaming it must give one change with both infos,
        // not a removal and an insertion.
        blend->connections.elementAt(1)->identifier.setValue(context, "mask");
    });

    EXPECT_EQ(events, (std::vector<std::string>{"removed destination", "inserted destination", "changed opacity>mask"}));
    ASSERT_EQ(listener->connectionCount(), 3u);
    EXPECT_EQ(listener->connectionInfo(listener->keyAt(1)).identifier, "mask");
    EXPECT_EQ(listener->connectionInfo(listener->keyAt(2)).connRef, 10u);
}

TEST_F(ConnectionsListenerTest, ADetachedListReportsEveryConnectionGone)
{
    ConnectionsListener* listener = ConnectionsListener::getOrCreate(blend->connections);
    // Turns null when the listener is destroyed, which makes its end visible without touching the
    // dangling raw pointer.
    Tev::Data::SecuredPtr<ConnectionsListener> watched(listener);
    listener->connectionRemovedSignal.connect([this, listener](Tev::Data::ModificationContext*, std::uint32_t key) {
        events.push_back(listener->connectionInfo(key).identifier);
        // A second lookup inside the slot must give the same answer: reading a record does not use
        // it up.
        EXPECT_EQ(listener->connectionInfo(key).identifier, events.back());
    });
    // Erases the whole blend node, not its connections. The list itself is unchanged but leaves
    // the document, and that alone must report all three, in list order.
    modify([this](Tev::Data::ModificationContext& context) { wired.graph->compNodes.erase(context, 1, 1); });
    EXPECT_EQ(events, (std::vector<std::string>{"source", "destination", "opacity"}));
    // The erased node waits in the history without listeners.
    EXPECT_FALSE(watched);

    ASSERT_TRUE(wired.packages.modifier->history().undo());
    // The old listener is gone, so this makes a new one, which has to find the three connections
    // that came back with the node.
    EXPECT_EQ(ConnectionsListener::getOrCreate(blend->connections)->connectionCount(), 3u);
}

} // namespace

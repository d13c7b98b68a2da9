// A listed package survives a long random run of undoable edits of its node
// and output lists (insert, erase, move, key rewrite), then undo of all and
// redo of all, with every dictionary matching its list after each step.
#include "PackagesHarness.h"

#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/ContentSupport.h"
#include "vgrdata/content/Dictionary.h"
#include "vgrdata/content/Graph.h"

#include <algorithm>
#include <random>

using namespace Tev::VGRData;
using namespace Tev::VGRData::Content;
using Tev::Data::ModificationContext;

namespace {

// The dictionary agrees with the list: one mirrored key per element in list
// order, one map entry per key, each designating the element with that key.
template <class L>
::testing::AssertionResult consistent(L& list)
{
    // Fetches the dictionary on every call, so the check works both for the first use of a list
    // and for a dictionary that has followed earlier edits.
    Dictionary<L>* dictionary = Dictionary<L>::getOrCreate(list);
    std::vector<unsigned int> keys;
    for (std::size_t index = 0; index < list.count(); ++index)
        keys.push_back(list.elementAt(index)->uid.value());
    if (dictionary->mirror() != keys)
        return ::testing::AssertionFailure() << "mirror out of list order";
    // The mirror is compared in list order above, but the map returns its keys in ascending order,
    // so a sorted copy is needed. With list keys 7, 3, 5 the mirror must be 7, 3, 5 and the map
    // keys 3, 5, 7.
    std::vector<unsigned int> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    if (dictionary->keys() != sorted)
        return ::testing::AssertionFailure() << "map keys differ from the list's";
    // Matching key sets are not enough, since a key could still point at the wrong element after a
    // move. Each key is therefore looked up in both ways and compared by address.
    for (std::size_t index = 0; index < list.count(); ++index) {
        if (dictionary->designated(keys[index]) != list.elementAt(index) ||
            dictionary->find(keys[index]) != list.elementAt(index))
            return ::testing::AssertionFailure() << "key " << keys[index] << " designates another element";
    }
    return ::testing::AssertionSuccess();
}

class DictionaryEditsTest : public ::testing::Test {
protected:
    DictionaryEditsTest() : harness(true)
    {
        const QString path = harness.copyFixture(QStringLiteral("deps_c.vgr"));
        EXPECT_EQ(harness.loadWithDependencies(path).size(), 1);
        // The cast gives null if the first content object is not a graph; the test asserts the
        // pointer before it uses it.
        graph = dynamic_cast<Graph*>(harness.manager->packageByFilePath(path)->content.at(0));
    }

    ::testing::AssertionResult allConsistent()
    {
        auto result = consistent(graph->compNodes);
        // The same node list seen through its base type. Dictionary is a template on the list
        // type, so this goes through another instantiation, and both must follow the edits.
        if (result)
            result = consistent(static_cast<Tev::Data::ContainerList<CompNode>&>(graph->compNodes));
        if (result)
            result = consistent(graph->graphOutputs);
        return result;
    }

    // Makes exactly one undo step per call: 0 inserts, 1 erases, 2 moves and 3 rewrites a key.
    // Kinds the list is too short for are swapped for one that works, because the test later
    // counts one step per call.
    template <class L, class Make>
    void edit(L& list, int kind, Make make)
    {
        const std::size_t count = list.count();
        // An empty list has nothing to erase, move or rewrite, so an insertion takes the place of
        // the drawn kind.
        if (count == 0)
            kind = 0;
        // A move needs a second position to go to; with a single element its key is rewritten
        // instead.
        if (kind == 2 && count < 2)
            kind = 3;
        const std::size_t index = count ? random() % count : 0;
        switch (kind) {
        case 0: {
            // One more than the count, so that appending after the last element is drawn too.
            const std::size_t at = random() % (count + 1);
            const unsigned int uid = nextUid++;
            run([&list, at, uid, make](ModificationContext& context) {
                std::vector<std::unique_ptr<Tev::Data::BaseObject>> objects;
                objects.push_back(make(uid));
                list.insert(context, at, objects);
                return true;
            });
            break;
        }
        case 1:
            run([&list, index](ModificationContext& context) {
                list.erase(context, index, 1);
                return true;
            });
            break;
        case 2: {
            // Draws a target position and turns it into an offset, which keeps the move inside the
            // list: with 5 elements, index 3 and target 1 the offset is -2.
            const int delta = int(random() % count) - int(index);
            run([&list, index, delta](ModificationContext& context) {
                // An offset of 0 would move nothing, so the element goes one place forward
                // instead, or one place back if it is the last. This relies on the list having at
                // least two elements.
                list.move(context, index, delta != 0 ? delta : (index + 1 < list.count() ? 1 : -1));
                return true;
            });
            break;
        }
        default: {
            const unsigned int uid = nextUid++;
            run([&list, index, uid](ModificationContext& context) {
                list.elementAt(index)->uid.setValue(context, uid);
                return true;
            });
            break;
        }
        }
    }

    void run(std::function<bool(ModificationContext&)> change)
    {
        harness.modifier->executeDataModification(std::move(change), QStringLiteral("Edit"), QString());
    }

    Tev::Test::PackagesHarness harness;
    Graph* graph = nullptr;
    // The fixed seed gives the same edits in every run, so a failing step number can be
    // reproduced. Adding or reordering a draw changes all edits after it.
    std::mt19937 random{32};
    // Only ever counts up and is shared by both lists, so no new key repeats an earlier one; 500
    // edits reach 10499 at most.
    unsigned int nextUid = 10000;
};

} // namespace

TEST_F(DictionaryEditsTest, RandomEditsUndoAndRedo)
{
    ASSERT_TRUE(graph);
    ASSERT_TRUE(allConsistent());
    const int edits = 500;
    // The listing of the package is the first step of the history.
    const int listing = harness.modifier->history().undoCount();
    for (int step = 0; step < edits; ++step) {
        const int kind = int(random() % 4);
        // About one edit in three goes to the outputs and the others to the nodes, so steps of the
        // two lists are interleaved in one history.
        if (random() % 3 == 0) {
            edit(graph->graphOutputs, kind, [](unsigned int uid) {
                return GraphOutput::create(QStringLiteral("out%1").arg(uid), uid, 0, std::string(), true);
            });
        } else {
            edit(graph->compNodes, kind, [](unsigned int uid) {
                auto node = std::make_unique<CompNode>();
                assignDetached<unsigned int>(node->uid, uid);
                return node;
            });
        }
        // Checked after every edit and not just at the end, so the message names the first step
        // that broke a dictionary.
        ASSERT_TRUE(allConsistent()) << "after edit " << step;
    }
    Tev::Data::ModificationHistory& history = harness.modifier->history();
    // Confirms that no edit was dropped or split; the loops below undo and redo exactly this many
    // steps.
    ASSERT_EQ(history.undoCount(), listing + edits);
    for (int step = 0; step < edits; ++step) {
        ASSERT_TRUE(history.undo());
        ASSERT_TRUE(allConsistent()) << "after undo " << step;
    }
    // Undoing the edits but not the listing step must bring back the two nodes that the graph
    // started with.
    EXPECT_EQ(graph->compNodes.count(), 2u);
    EXPECT_EQ(graph->compNodes.elementAt(0)->uid.value(), 410u);
    for (int step = 0; step < edits; ++step) {
        ASSERT_TRUE(history.redo());
        ASSERT_TRUE(allConsistent()) << "after redo " << step;
    }
    EXPECT_FALSE(history.canRedo());
}

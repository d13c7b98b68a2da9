// Identifier dictionaries over content lists: building, following
// insertions, removals, moves and key rewrites (one modification context at
// a time), the warnings on inconsistent keys, and the name-exists predicates.
#include "data/modifications/HistoryScratch.h"
#include "image/core/DebugListener.h"
#include "data/modifications/ModificationContext.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/ContentSupport.h"
#include "vgrdata/content/Dictionary.h"
#include "vgrdata/content/Graph.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using namespace Tev::VGRData;
using namespace Tev::VGRData::Content;
using Tev::Data::ModificationContext;

namespace {

// Collects the debug warnings sent while it lives, with their source and line.
class LogCapture : public Tev::DebugListener {
public:
    // Messages of other levels are dropped before anything is stored. The two lists grow together,
    // so the same index in both refers to one warning, and a source reads as the file, a colon and
    // the line.
    void message(uint32_t level, const char* text, const char* sourceFile, int32_t line) override
    {
        if (level != Tev::DebugLevelWarning)
            return;
        messages << QString::fromUtf8(text);
        sources << QStringLiteral("%1:%2").arg(QString::fromUtf8(sourceFile)).arg(line);
    }
    QStringList messages;
    QStringList sources;
};

// The uid is written without a modification context, as the node belongs to no list yet and no
// dictionary has to follow the change.
std::unique_ptr<CompNode> node(unsigned int uid)
{
    auto created = std::make_unique<CompNode>();
    assignDetached<unsigned int>(created->uid, uid);
    return created;
}

// The two numbers are the same for all connections, which leaves the identifier as the one thing
// that tells them apart.
std::unique_ptr<Connection> connection(const std::string& identifier)
{
    return Connection::create(identifier, 1, 2);
}

class DictionaryTest : public ::testing::Test {
protected:

    using NodeDictionary = Dictionary<CompNodes>;

    // All nodes go in through a single insert call, the first at the given index and the others
    // after it. Uids may repeat, which the duplicate tests rely on. Taking the context from the
    // caller lets an insertion share it with an erase or a move.
    void insertNodes(std::size_t index, std::initializer_list<unsigned int> uids, ModificationContext& context)
    {
        std::vector<std::unique_ptr<Tev::Data::BaseObject>> objects;
        for (unsigned int uid : uids)
            objects.push_back(node(uid));
        graph.compNodes.insert(context, index, objects);
    }

    // The context ends before this returns, so a test that reads the dictionary afterwards sees it
    // with no modification still open. The scratch history is dropped with it, and the insertion
    // can't be reverted later.
    void insertNodes(std::size_t index, std::initializer_list<unsigned int> uids)
    {
        ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        insertNodes(index, uids, context);
    }

    // Reads the uids straight from the list, in list order, as the independent value that the
    // dictionary's mirror is compared with.
    std::vector<unsigned int> listUids() const
    {
        std::vector<unsigned int> uids;
        for (std::size_t index = 0; index < graph.compNodes.count(); ++index)
            uids.push_back(graph.compNodes.elementAt(index)->uid.value());
        return uids;
    }

    // The index is the position at the time of the call, so after a move or an erase it can mean
    // another node than before.
    void setUid(std::size_t index, unsigned int uid)
    {
        ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        graph.compNodes.elementAt(index)->uid.setValue(context, uid);
    }

    // Matches the word shared by "Duplicate identifier" and "Duplicate renamed identifier", so
    // warnings on other subjects don't disturb the counts.
    QStringList warnings() const { return capture->messages.filter(QStringLiteral("identifier")); }

    Graph graph;
    // Declared after the graph and therefore destroyed before it, so what the graph's own
    // destruction may report is not collected.
    std::unique_ptr<LogCapture> capture = std::make_unique<LogCapture>();
};

} // namespace

TEST_F(DictionaryTest, OneDictionaryPerListAndTypeBuiltFromPresentElements)
{
    // Created while the list is empty, so this dictionary learns of 5 and 6 through the later
    // insertion and not through its initial build.
    NodeDictionary* empty = NodeDictionary::getOrCreate(graph.compNodes);
    EXPECT_FALSE(empty->contains(0));
    EXPECT_TRUE(empty->keys().empty());
    EXPECT_EQ(NodeDictionary::getOrCreate(graph.compNodes), empty);

    insertNodes(0, {5, 6});
    // A dictionary of another type on the same list is a separate object. It is built when 5 and 6
    // are already present, so equal keys show that building and following end in the same state.
    auto* other = Dictionary<Tev::Data::ContainerList<CompNode>>::getOrCreate(graph.compNodes);
    // The two pointers have unrelated types and can be compared only after a cast to void*.
    EXPECT_NE(static_cast<void*>(other), static_cast<void*>(empty));
    EXPECT_EQ(other->keys(), empty->keys());
    EXPECT_EQ(empty->mirror(), (std::vector<unsigned int>{5, 6}));
    EXPECT_EQ(empty->find(6), graph.compNodes.elementAt(1));
    EXPECT_EQ(empty->find(7), nullptr);
    // An absent key gives the element count, here 2, as its index, where find gives a null
    // pointer.
    EXPECT_EQ(empty->findIndex(7), graph.compNodes.count());
}

TEST_F(DictionaryTest, DuplicatesWarnOnceAndStayKnownTillTheLastHolderGoes)
{
    insertNodes(0, {7, 3, 7});
    NodeDictionary* dictionary = NodeDictionary::getOrCreate(graph.compNodes);
    // The dictionary is built over 7, 3, 7, so the warning comes from the build. It is given for
    // the second 7, and the count of holders still reaches 2.
    ASSERT_EQ(warnings().size(), 1);
    EXPECT_EQ(warnings().front(), QStringLiteral("Duplicate identifier '7'"));
    EXPECT_EQ(capture->sources.front(), QStringLiteral("src/tevcommon/vgrdata/include/vgrdata/dictionary:149"));
    EXPECT_EQ(dictionary->holders(7), 2);
    EXPECT_EQ(dictionary->find(7), graph.compNodes.elementAt(0));

    // Removing the first holder leaves the key with the other one.
    CompNode* second = graph.compNodes.elementAt(2);
    {
        ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        graph.compNodes.erase(context, 0, 1);
    }
    EXPECT_TRUE(dictionary->contains(7));
    EXPECT_EQ(dictionary->find(7), second);
    EXPECT_EQ(dictionary->designated(7), second);
    // The list is now 3, 7, so the static lookup gives index 1 for the remaining holder, which
    // stood at index 2 before the erase.
    EXPECT_EQ(NodeDictionary::find(graph.compNodes, 7), 1u);
    {
        ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        graph.compNodes.erase(context, 1, 1);
    }
    // With the last 7 erased, the list is just 3. The lookup now gives the count, 1, and neither
    // removal has added a warning.
    EXPECT_FALSE(dictionary->contains(7));
    EXPECT_EQ(NodeDictionary::find(graph.compNodes, 7), graph.compNodes.count());
    EXPECT_EQ(warnings().size(), 1) << warnings().join('\n').toStdString();
    EXPECT_EQ(dictionary->mirror(), (std::vector<unsigned int>{3}));
}

TEST_F(DictionaryTest, RenamingOneOfTwoHoldersKeepsTheKeyForTheOther)
{
    insertNodes(0, {4, 4, 5});
    NodeDictionary* dictionary = NodeDictionary::getOrCreate(graph.compNodes);
    // The list 4, 4, 5 becomes 6, 4, 5. The renamed node was the first holder of 4, so the key has
    // to pass to the node at index 1 instead of vanishing with the rename.
    setUid(0, 6);
    EXPECT_TRUE(dictionary->contains(4));
    EXPECT_EQ(dictionary->designated(4), graph.compNodes.elementAt(1));
    EXPECT_EQ(dictionary->find(6), graph.compNodes.elementAt(0));

    // Renaming onto a held key warns, and both holders count.
    setUid(2, 6);
    EXPECT_EQ(warnings().last(), QStringLiteral("Duplicate renamed identifier '6'"));
    EXPECT_EQ(capture->sources.last(), QStringLiteral("src/tevcommon/vgrdata/include/vgrdata/dictionary:110"));
    // The list is now 6, 4, 6. Key 5 had a single holder, so it goes away even though the rename
    // ran into a duplicate.
    EXPECT_FALSE(dictionary->contains(5));
    // This gives 8, 4, 6, and the node at index 2 takes over key 6. That works only if it was
    // counted as a holder when its rename was reported as a duplicate.
    setUid(0, 8);
    EXPECT_EQ(dictionary->find(6), graph.compNodes.elementAt(2));
    EXPECT_EQ(dictionary->designated(6), graph.compNodes.elementAt(2));
    EXPECT_EQ(dictionary->mirror(), listUids());
}

TEST_F(DictionaryTest, LookingForAnAttachedDictionaryCreatesNone)
{
    EXPECT_EQ(NodeDictionary::attachedTo(graph.compNodes), nullptr);
    // The empty listener list shows that the lookup left no trace. Creating the dictionary then
    // adds exactly one entry to it.
    EXPECT_TRUE(graph.compNodes.listenerEntries().empty());
    NodeDictionary* created = NodeDictionary::getOrCreate(graph.compNodes);
    EXPECT_EQ(NodeDictionary::attachedTo(graph.compNodes), created);
    EXPECT_EQ(graph.compNodes.listenerEntries().size(), 1u);
}

TEST_F(DictionaryTest, ReplacingAnElementByOneWithTheSameKeyIsSilent)
{
    insertNodes(0, {1, 2, 3});
    NodeDictionary* dictionary = NodeDictionary::getOrCreate(graph.compNodes);
    {
        ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        // The erase comes first, so the list is 1, 3 when the new 2 arrives at index 1. In the
        // reverse order two nodes would hold 2 at once. Both edits share one context, and the key
        // must end up pointing at the new node.
        graph.compNodes.erase(context, 1, 1);
        insertNodes(1, {2}, context);
    }
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join('\n').toStdString();
    EXPECT_EQ(dictionary->designated(2), graph.compNodes.elementAt(1));
    EXPECT_EQ(dictionary->mirror(), listUids());
}

TEST_F(DictionaryTest, MovesKeepTheMapAndReorderTheMirror)
{
    insertNodes(0, {1, 2, 3, 4});
    NodeDictionary* dictionary = NodeDictionary::getOrCreate(graph.compNodes);
    const std::vector<unsigned int> keys = dictionary->keys();

    {
        ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        // The last argument is an offset and not a target index: moving index 0 by 2 turns 1, 2,
        // 3, 4 into 2, 3, 1, 4. The key set stays the same while the mirror has to follow the new
        // order.
        graph.compNodes.move(context, 0, 2);
    }
    EXPECT_EQ(dictionary->keys(), keys);
    EXPECT_EQ(dictionary->mirror(), listUids());
    // The rename reaches the entry of the moved element.
    setUid(2, 10);
    EXPECT_EQ(listUids(), (std::vector<unsigned int>{2, 3, 10, 4}));
    EXPECT_EQ(dictionary->mirror(), listUids());
    EXPECT_FALSE(dictionary->contains(1));
    EXPECT_EQ(dictionary->find(10), graph.compNodes.elementAt(2));

    struct Case {
        const char* name;
        std::function<void(ModificationContext&)> edit;
    };
    // The cases build on each other, as nothing resets the list between them. From 2, 3, 10, 4 the
    // first gives 4, 50, 2, 3, 10, the second 2, 3, 10, 4 again, and the third 3, 2, 10, 4, 60. A
    // new case must therefore suit the list the previous one leaves behind.
    const Case cases[] = {
        {"last to front, then insert at 1",
         [this](ModificationContext& context) {
             // The cast to int is applied before the minus sign, so the offset is a signed
             // negative number, -3 for four nodes.
             graph.compNodes.move(context, graph.compNodes.count() - 1, -int(graph.compNodes.count() - 1));
             insertNodes(1, {50}, context);
         }},
        {"first to end, then remove the first",
         [this](ModificationContext& context) {
             graph.compNodes.move(context, 0, int(graph.compNodes.count() - 1));
             graph.compNodes.erase(context, 0, 1);
         }},
        {"two moves crossing, then an insert at the end",
         [this](ModificationContext& context) {
             graph.compNodes.move(context, 1, 2);
             graph.compNodes.move(context, 3, -3);
             insertNodes(graph.compNodes.count(), {60}, context);
         }},
    };
    for (const Case& c : cases) {
        // The temporary context lives until the end of this statement, so the edit is complete
        // before the next line compares the mirror.
        c.edit(*std::make_unique<ModificationContext>(std::make_shared<Tev::Data::HistoryScratch>()));
        EXPECT_EQ(dictionary->mirror(), listUids()) << c.name;
        // keys() is in ascending order whereas the mirror keeps list order, so the uids are sorted
        // before the comparison.
        std::vector<unsigned int> sorted = listUids();
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(dictionary->keys(), sorted) << c.name;
        // No uid repeats in these cases, so the designated holder and the one found must be the
        // same node.
        for (unsigned int uid : sorted)
            EXPECT_EQ(dictionary->designated(uid), dictionary->find(uid)) << c.name << " " << uid;
    }
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join('\n').toStdString();
}

TEST_F(DictionaryTest, RewrittenKeys)
{
    insertNodes(0, {1, 2});
    NodeDictionary* dictionary = NodeDictionary::getOrCreate(graph.compNodes);
    // Writing the value the key already has must not count the node as a duplicate of itself.
    setUid(0, 1);
    EXPECT_TRUE(warnings().isEmpty());

    setUid(0, 2);
    ASSERT_EQ(warnings().size(), 1);
    EXPECT_TRUE(warnings().front().startsWith(QStringLiteral("Duplicate renamed identifier '2'")));
    EXPECT_FALSE(dictionary->contains(1));
    // The node at index 1 held 2 before the rename and stays designated, although the renamed node
    // stands ahead of it in the list.
    EXPECT_EQ(dictionary->designated(2), graph.compNodes.elementAt(1));
    EXPECT_EQ(dictionary->mirror(), (std::vector<unsigned int>{2, 2}));

    // An element kept alive outside the list (by the undo scratch) has lost
    // its listeners: its key changes reach the dictionary no more, and when
    // it comes back it is entered again with its key of the moment.
    auto history = std::make_shared<Tev::Data::HistoryScratch>();
    CompNode* removed = graph.compNodes.elementAt(1);
    {
        ModificationContext context(history);
        graph.compNodes.erase(context, 1, 1);
    }
    const int before = capture->messages.size();
    {
        ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        // This change goes to a scratch of its own, so the history kept above holds just the
        // erase. Reverting that history puts the node back without undoing the new uid, and the
        // dictionary must enter it under 99 instead of 2.
        removed->uid.setValue(context, 99);
    }
    EXPECT_EQ(capture->messages.size(), before);
    EXPECT_FALSE(dictionary->contains(99));
    {
        ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        history->revertAll(context);
    }
    EXPECT_EQ(dictionary->find(99), removed);
    // A further rename shows that the returned node is listened to again and not merely listed.
    setUid(1, 100);
    EXPECT_EQ(dictionary->find(100), removed);
    EXPECT_EQ(dictionary->mirror(), listUids());
}

TEST_F(DictionaryTest, StringKeysAreCaseSensitive)
{
    CompNode* holder = nullptr;
    {
        ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        insertNodes(0, {1}, context);
    }
    holder = graph.compNodes.elementAt(0);
    // Created on the empty connection list of a node, this dictionary is keyed by text and must
    // take in both connections from one insertion.
    auto* dictionary = Dictionary<ConnectionList>::getOrCreate(holder->connections);
    {
        ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        std::vector<std::unique_ptr<Tev::Data::BaseObject>> objects;
        objects.push_back(connection("input"));
        objects.push_back(connection("Input"));
        holder->connections.insert(context, 0, objects);
    }
    EXPECT_TRUE(warnings().isEmpty());
    EXPECT_EQ(dictionary->find("Input"), holder->connections.elementAt(1));
    EXPECT_FALSE(dictionary->contains("INPUT"));
}

TEST_F(DictionaryTest, NameExistsComparesWholeIdentifiers)
{
    // Built once, before any output exists, and called again after the insertion: the predicate
    // looks at the list on each call and keeps no copy of the names.
    GraphOutputNameExist outputs(&graph.graphOutputs);
    EXPECT_FALSE(outputs(QStringLiteral("input")));
    {
        ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        std::vector<std::unique_ptr<Tev::Data::BaseObject>> objects;
        objects.push_back(GraphOutput::create(QStringLiteral("input_1"), 4, 0, std::string(), true));
        graph.graphOutputs.insert(context, 0, objects);
    }
    // "input" is the beginning of "input_1", so a prefix comparison would wrongly find it.
    EXPECT_FALSE(outputs(QStringLiteral("input")));
    EXPECT_TRUE(outputs(QStringLiteral("input_1")));
    EXPECT_FALSE(outputs(QStringLiteral("Input_1")));
    // The graph has an output of this name but no such parameter input, and the predicate looks at
    // its own list alone.
    EXPECT_FALSE(ParamInputNameExist(&graph.paraminputs)(QStringLiteral("input_1")));
}

// The change-list replay on a mirror of live objects: change lists written
// out by hand for the cursor rules, and change sets recorded by the data
// model for real list edits.
#include "data/listeners/ChangeSet.h"
#include "vgrdatacontrol/utilities/ChangeListReplay.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Tev::VGRDataControl;
using ChangeRun = Tev::Data::ChangeSet::Run;
using Tev::Data::ChangeSet;

namespace {

// Identity here is the heap address. Moving a unique_ptr between list nodes keeps the object where
// it is, so a test can tell a moved element from one that was built again under the same name.
struct Mirrored {
    std::string name;
};
using Element = std::unique_ptr<Mirrored>;

// Content list of names, a mirror of owned objects, and the hook calls.
class ReplayFixture : public ::testing::Test {
protected:
    ReplayFixture()
    {
        // The hooks append to one shared log, so the tests check the order across hook kinds as
        // well as the arguments. They capture this, which ties them to the life of the fixture.
        hooks.create = [this](std::string content, int index) {
            calls.push_back("create " + content + " " + std::to_string(index));
            return std::make_unique<Mirrored>(Mirrored{content});
        };
        hooks.remove = [this](Element& element, int index) {
            calls.push_back("remove " + element->name + " " + std::to_string(index));
        };
        // The content is handed over once more next to the finished element. Comparing the two
        // names catches a replay that pairs a new element with the content of another index.
        hooks.inserted = [this](std::string content, Element& element, int index) {
            EXPECT_EQ(content, element->name);
            calls.push_back("inserted " + content + " " + std::to_string(index));
        };
        hooks.moved = [this](std::string content, Element& element, int from, int to) {
            EXPECT_EQ(content, element->name);
            calls.push_back("moved " + content + " " + std::to_string(from) + " " + std::to_string(to));
        };
    }

    // Builds the starting state through the replay itself, so the mirror must be empty beforehand:
    // the initial list holds insertions for names.size() items and removes nothing. The content
    // has to be set first because the replay reads it, and the log is cleared last so that a test
    // sees its own calls alone.
    void fill(const std::vector<std::string>& names)
    {
        content = names;
        replay(initialChangeList(static_cast<int>(names.size())));
        calls.clear();
    }

    void replay(const std::vector<ChangeRun>& changes)
    {
        // The reader looks into the content as it stands after the edit, so a test assigns the new
        // content before it replays. With at(), an index past the end throws instead of reading
        // foreign memory.
        replayChangeList<Element, std::string>(
            changes, [this](int index) { return content.at(static_cast<std::size_t>(index)); }, 0, mirror, hooks);
    }

    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (const Element& element : mirror)
            result.push_back(element->name);
        return result;
    }

    // Returns bare addresses for comparison. An address taken before a removal may belong to a
    // destroyed element, so it must not be dereferenced afterwards.
    std::vector<const Mirrored*> identities() const
    {
        std::vector<const Mirrored*> result;
        for (const Element& element : mirror)
            result.push_back(element.get());
        return result;
    }

    std::vector<std::string> content;
    std::list<Element> mirror;
    ReplayHooks<Element, std::string> hooks;
    std::vector<std::string> calls;
};

TEST_F(ReplayFixture, ConstructionFillsTheMirrorInListOrder)
{
    content = {"a", "b", "c"};
    replay(initialChangeList(3));
    EXPECT_EQ(names(), content);
    EXPECT_EQ(calls, (std::vector<std::string>{"create a 0", "inserted a 0", "create b 1", "inserted b 1",
                                                "create c 2", "inserted c 2"}));
}

TEST_F(ReplayFixture, SwapKeepsIdentitiesInBothEntryOrders)
{
    fill({"a", "b", "c"});
    const auto before = identities();
    content = {"c", "b", "a"};
    // c's destination comes before its source, a's source before its
    // destination.
    replay({{ChangeSet::MovedTo, 1, 3}, {ChangeSet::MovedFrom, 1, 3}, {ChangeSet::Kept, 1, 0},
            {ChangeSet::MovedFrom, 1, -3}, {ChangeSet::MovedTo, 1, -3}});
    EXPECT_EQ(names(), content);
    EXPECT_EQ(identities(), (std::vector<const Mirrored*>{before[2], before[1], before[0]}));
    // Indices are those at the moment of the move. Once c has gone from 2 to 0 the mirror reads c,
    // a, b, so a leaves from 1 and not from its old index 0. Each pair of entries is reported
    // once.
    EXPECT_EQ(calls, (std::vector<std::string>{"moved c 2 0", "moved a 1 2"}));
}

TEST_F(ReplayFixture, RemovalsInsertionsAndInertEntries)
{
    fill({"a", "b", "c"});
    const auto before = identities();
    content = {"a", "x", "c", "y"};
    // Three entries must have no effect: the run of length 0, the run of length -4 and the unknown
    // kind 99. If the last one consumed its 5 items, the reader would be asked for content past
    // index 3.
    replay({{ChangeSet::Kept, 1, 0}, {ChangeSet::Removed, 0, 0}, {ChangeSet::Changed, -4, 0},
            {ChangeSet::Removed, 1, 0}, {ChangeSet::Inserted, 1, 0}, {ChangeSet::Kept, 1, 0},
            {ChangeSet::Inserted, 1, 0}, {99, 5, 0}});
    EXPECT_EQ(names(), content);
    EXPECT_EQ(identities()[0], before[0]);
    EXPECT_EQ(identities()[2], before[2]);
    // b leaves index 1 before x is created, so x takes the same index. Kept c then stands at 2 and
    // y arrives at 3.
    EXPECT_EQ(calls, (std::vector<std::string>{"remove b 1", "create x 1", "inserted x 1", "create y 3",
                                                "inserted y 3"}));
}

// Change sets as the data model records them for list edits.
TEST_F(ReplayFixture, FollowsRecordedChangeSets)
{
    // Each case starts from a, b, c, d. The after list is written by hand and has to agree with
    // what record marks, because the replay takes names from the one and positions from the other.
    const struct {
        const char* what;
        std::vector<std::string> after;
        std::function<void(ChangeSet&)> record;
    } cases[] = {
        {"move first to last", {"b", "c", "d", "a"}, [](ChangeSet& set) { set.markMoved(0, 3); }},
        {"move last to first", {"d", "a", "b", "c"}, [](ChangeSet& set) { set.markMoved(3, -3); }},
        {"move then insert after it",
         {"b", "a", "n", "c", "d"},
         [](ChangeSet& set) {
             // The second argument is a distance: a goes from 0 to 0 + 1, giving b, a, c, d. The
             // insertion index 2 then counts in that already changed list, which puts n behind a.
             set.markMoved(0, 1);
             set.markInserted(2, 1);
         }},
        {"remove and insert",
         {"a", "n", "d"},
         [](ChangeSet& set) {
             // Taking two items from index 1 leaves a, d, and the insertion at 1 lands between
             // them.
             set.markRemoved(1, 2);
             set.markInserted(1, 1);
         }},
    };
    for (const auto& item : cases) {
        fill({"a", "b", "c", "d"});
        ChangeSet set;
        item.record(set);
        content = item.after;
        replay(set.runs());
        EXPECT_EQ(names(), item.after) << item.what;
        // The next fill needs an empty mirror. Clearing the list directly bypasses the remove
        // hook.
        mirror.clear();
    }
}

TEST_F(ReplayFixture, MovedOnlyElementsAreNeverRecreated)
{
    fill({"a", "b", "c", "d"});
    const auto before = identities();
    ChangeSet set;
    // b travels from 1 to 1 + 2 = 3, and c and d each slide one place forward without a call of
    // their own.
    set.markMoved(1, 2);
    content = {"a", "c", "d", "b"};
    replay(set.runs());
    EXPECT_EQ(names(), content);
    EXPECT_EQ(identities(), (std::vector<const Mirrored*>{before[0], before[2], before[3], before[1]}));
    EXPECT_EQ(calls.size(), 1u);
}

} // namespace

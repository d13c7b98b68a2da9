#include "data/listeners/ChangeSet.h"

#include <gtest/gtest.h>

#include <functional>

using Tev::Data::ChangeSet;
using Runs = std::vector<ChangeSet::Run>;
using SetRun = ChangeSet::Run;

namespace {

SetRun run(int kind, int count, int link = 0)
{
    return SetRun{kind, count, link};
}

// Applies a change set to the old list (letters) to get the current list,
// independently of the code under test: kept, changed and moved elements
// keep their letter, inserted ones read '+'.
std::string applyRuns(const std::string& old, const Runs& runs)
{
    std::string current;
    std::size_t source = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const SetRun& r = runs[i];
        switch (r.kind) {
        case ChangeSet::Kept:
        case ChangeSet::Changed:
            current += old.substr(source, std::size_t(r.count));
            source += std::size_t(r.count);
            break;
        case ChangeSet::Removed:
            source += std::size_t(r.count);
            break;
        case ChangeSet::Inserted:
            current += std::string(std::size_t(r.count), '+');
            break;
        case ChangeSet::MovedFrom:
            source += 1;
            break;
        case ChangeSet::MovedTo: {
            // The letter is found at the partner's old position.
            std::size_t from = 0;
            const std::size_t partner = i + std::size_t(r.link);
            for (std::size_t k = 0; k < partner; ++k) {
                if (runs[k].kind != ChangeSet::Inserted && runs[k].kind != ChangeSet::MovedTo)
                    from += std::size_t(runs[k].count);
            }
            current += old[from];
            break;
        }
        }
    }
    return current + old.substr(std::min(source, old.size()));
}

} // namespace

TEST(ChangeSetTest, InsertRemoveAndMoveSequencesGiveTheirRuns)
{
    ChangeSet insertedThenRemoved;
    insertedThenRemoved.markInserted(2, 2);
    insertedThenRemoved.markRemoved(2, 2);
    EXPECT_EQ(insertedThenRemoved.runs(), (Runs{run(ChangeSet::Kept, 2)}));

    ChangeSet removedTwice;
    removedTwice.markRemoved(2, 1);
    removedTwice.markRemoved(1, 1);
    EXPECT_EQ(removedTwice.runs(), (Runs{run(ChangeSet::Kept, 1), run(ChangeSet::Removed, 2)}));

    ChangeSet moved;
    moved.markMoved(0, 2);
    EXPECT_EQ(moved.runs(), (Runs{run(ChangeSet::MovedFrom, 1, 2), run(ChangeSet::Kept, 2),
                                              run(ChangeSet::MovedTo, 1, -2)}));

    ChangeSet changed;
    changed.markChanged(1, 1);
    EXPECT_EQ(changed.runs(), (Runs{run(ChangeSet::Kept, 1), run(ChangeSet::Changed, 1)}));
}

TEST(ChangeSetTest, RunsGrowMergeAndCancel)
{
    ChangeSet set;
    set.markInserted(1, 1);
    set.markInserted(1, 2); // at the start of an inserted run: it grows
    EXPECT_EQ(set.runs(), (Runs{run(ChangeSet::Kept, 1), run(ChangeSet::Inserted, 3)}));

    set.markChanged(0, 3); // reported inserted elements stay inserted
    EXPECT_EQ(set.runs(), (Runs{run(ChangeSet::Changed, 1), run(ChangeSet::Inserted, 3)}));

    ChangeSet movedAway;
    movedAway.markMoved(1, 2);
    movedAway.markRemoved(3, 1); // removing the moved element leaves a removal at its old place
    EXPECT_EQ(movedAway.runs(),
              (Runs{run(ChangeSet::Kept, 1), run(ChangeSet::Removed, 1), run(ChangeSet::Kept, 2)}));

    ChangeSet insertedThenMoved;
    insertedThenMoved.markInserted(1, 1);
    insertedThenMoved.markMoved(1, 2); // an element new to the list has no former place
    EXPECT_EQ(insertedThenMoved.runs(), (Runs{run(ChangeSet::Kept, 3), run(ChangeSet::Inserted, 1)}));

    ChangeSet movedTwice;
    movedTwice.markMoved(0, 1);
    movedTwice.markMoved(1, 1);
    EXPECT_EQ(movedTwice.runs(), (Runs{run(ChangeSet::MovedFrom, 1, 2), run(ChangeSet::Kept, 2),
                                                   run(ChangeSet::MovedTo, 1, -2)}));
}

TEST(ChangeSetTest, SequencesDescribeTheResultingList)
{
    // Each step is applied to a plain string and to the change set; the
    // change set applied to the old list must give the same string.
    struct Step {
        char op;
        int index;
        int amount;
    };
    const std::vector<std::vector<Step>> sequences = {
        {{'r', 1, 2}, {'i', 0, 1}, {'c', 3, 1}},
        {{'m', 0, 3}, {'m', 4, -4}, {'r', 2, 1}},
        {{'i', 5, 2}, {'m', 6, -6}, {'r', 1, 3}, {'c', 0, 2}},
        {{'m', 2, 2}, {'i', 3, 1}, {'r', 4, 2}},
        {{'r', 0, 1}, {'r', 0, 1}, {'i', 0, 2}, {'m', 1, 3}},
    };
    for (std::size_t s = 0; s < sequences.size(); ++s) {
        const std::string old = "abcdefgh";
        std::string expected = old;
        ChangeSet set;
        // Messages collect one single-change set per change, as posting does.
        ChangeSet accumulated;
        for (const Step& step : sequences[s]) {
            const auto at = std::size_t(step.index);
            ChangeSet single;
            switch (step.op) {
            case 'r':
                expected.erase(at, std::size_t(step.amount));
                set.markRemoved(step.index, step.amount);
                single.markRemoved(step.index, step.amount);
                break;
            case 'i':
                expected.insert(at, std::size_t(step.amount), '+');
                set.markInserted(step.index, step.amount);
                single.markInserted(step.index, step.amount);
                break;
            case 'm': {
                const char element = expected[at];
                expected.erase(at, 1);
                expected.insert(at + std::size_t(step.amount), 1, element);
                set.markMoved(step.index, step.amount);
                single.markMoved(step.index, step.amount);
                break;
            }
            case 'c':
                set.markChanged(step.index, step.amount);
                single.markChanged(step.index, step.amount);
                break;
            }
            accumulated.merge(single);
        }
        EXPECT_EQ(applyRuns(old, set.runs()), expected) << "sequence " << s;

        EXPECT_EQ(applyRuns(old, accumulated.runs()), expected) << "accumulated sequence " << s;
    }
}

TEST(ChangeSetTest, MergeAppendsALaterSetRecordedAgainstTheCurrentList)
{
    ChangeSet first;
    first.markRemoved(0, 1); // "abcd" -> "bcd"
    ChangeSet second;
    second.markInserted(1, 1); // "bcd" -> "b+cd"
    second.markChanged(3, 1);
    first.merge(second);
    EXPECT_EQ(first.runs(), (Runs{run(ChangeSet::Removed, 1), run(ChangeSet::Kept, 1),
                                              run(ChangeSet::Inserted, 1), run(ChangeSet::Kept, 1),
                                              run(ChangeSet::Changed, 1)}));
    EXPECT_EQ(applyRuns("abcd", first.runs()), "b+cd");
}

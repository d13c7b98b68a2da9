// A run-length description of how a container's children changed since the
// change set was started: the old list merged with the current one.
#pragma once

#include <vector>

namespace Tev::Data {

class ChangeSet {
public:
    enum RunKind { Kept = 0, Removed = 1, Inserted = 2, Changed = 3, MovedFrom = 4, MovedTo = 5 };

    // One run; `link` is the signed distance in runs from a MovedFrom or
    // MovedTo run to its partner, 0 for the other kinds.
    struct Run {
        int kind = Kept;
        int count = 0;
        int link = 0;
        bool operator==(const Run& other) const
        {
            return kind == other.kind && count == other.count && link == other.link;
        }
    };

    // Indices are positions in the current list.
    void markChanged(int index, int count);
    void markInserted(int index, int count);
    void markRemoved(int index, int count);
    void markMoved(int index, int delta);
    // Appends the effect of `other`, recorded against this set's current list.
    void merge(const ChangeSet& other);

    bool isEmpty() const { return m_runs.empty(); }
    void clear() { m_runs.clear(); }
    std::vector<Run> runs() const;

private:
    // Partners are tied by a shared id; links are derived from positions so
    // that inserting or deleting runs never leaves a stale distance.
    struct Entry {
        int kind;
        int count;
        int pair;
    };
    struct Stop {
        std::size_t run;
        int offset;
    };

    Stop walk(int index) const;
    std::size_t split(Stop stop);
    std::size_t partnerOf(std::size_t run) const;
    void mergeAdjacentRemoved();

    std::vector<Entry> m_runs;
    int m_nextPair = 1;
};

} // namespace Tev::Data

/*
 * Keeps an ordered list of runs and rewrites it with each recorded edit. Each edit first uses walk
 * to turn a current-list index into a run and offset, then usually split to get a run boundary
 * there. Removed and MovedFrom runs take up no index, and elements behind the last run count as
 * kept without being stored. merge replays another set through the same mark methods, and runs()
 * turns pair ids into relative links.
 */
#include "data/listeners/ChangeSet.h"

#include <algorithm>

namespace Tev::Data {

namespace {

bool occupiesPosition(int kind)
{
    return kind != ChangeSet::Removed && kind != ChangeSet::MovedFrom;
}

} // namespace

std::vector<ChangeSet::Run> ChangeSet::runs() const
{
    std::vector<Run> result;
    result.reserve(m_runs.size());
    for (std::size_t i = 0; i < m_runs.size(); ++i) {
        Run run{m_runs[i].kind, m_runs[i].count, 0};
        if (m_runs[i].pair != 0) {
            const std::size_t partner = partnerOf(i);
            if (partner < m_runs.size())
                run.link = int(partner) - int(i);
        }
        result.push_back(run);
    }
    return result;
}

// Finds the run holding an index, passing over runs that occupy no position. With Kept 3, Removed
// 2, Inserted 1, index 3 gives run 2 at offset 0. Index 5 lies past the end and gives run 3 at
// offset 1, the offset being the number of implicitly kept elements in between.
ChangeSet::Stop ChangeSet::walk(int index) const
{
    int remaining = index;
    for (std::size_t i = 0; i < m_runs.size(); ++i) {
        if (!occupiesPosition(m_runs[i].kind))
            continue;
        if (remaining < m_runs[i].count)
            return {i, remaining};
        remaining -= m_runs[i].count;
    }
    return {m_runs.size(), remaining};
}

// Makes a run begin exactly at the stop and returns its index: Kept 5 at offset 2 becomes Kept 2
// and Kept 3, and the second is returned. Past the end, the implicitly kept elements are first
// written out as a Kept run. The new part can carry pair 0 because moved runs have count 1 and are
// never cut.
std::size_t ChangeSet::split(Stop stop)
{
    if (stop.offset <= 0)
        return stop.run;
    if (stop.run >= m_runs.size()) {
        if (!m_runs.empty() && m_runs.back().kind == Kept)
            m_runs.back().count += stop.offset;
        else
            m_runs.push_back({Kept, stop.offset, 0});
        return m_runs.size();
    }
    Entry& run = m_runs[stop.run];
    Entry rest{run.kind, run.count - stop.offset, 0};
    run.count = stop.offset;
    m_runs.insert(m_runs.begin() + std::ptrdiff_t(stop.run) + 1, rest);
    return stop.run + 1;
}

std::size_t ChangeSet::partnerOf(std::size_t run) const
{
    const int pair = m_runs[run].pair;
    for (std::size_t i = 0; i < m_runs.size(); ++i) {
        if (i != run && m_runs[i].pair == pair)
            return i;
    }
    return m_runs.size();
}

void ChangeSet::mergeAdjacentRemoved()
{
    for (std::size_t i = 0; i + 1 < m_runs.size();) {
        if (m_runs[i].kind == Removed && m_runs[i + 1].kind == Removed) {
            m_runs[i].count += m_runs[i + 1].count;
            m_runs.erase(m_runs.begin() + std::ptrdiff_t(i) + 1);
        } else {
            ++i;
        }
    }
}

void ChangeSet::markChanged(int index, int count)
{
    if (count <= 0)
        return;
    Stop stop = walk(index);
    std::size_t i;
    // Only Kept runs change kind, so another run need not be cut. The count is extended back to
    // the run's start instead: marking 2 elements at index 1 of Inserted 4 consumes 3 from that
    // run and leaves it as it is.
    if (stop.run < m_runs.size() && stop.offset > 0 && m_runs[stop.run].kind != Kept) {
        count += stop.offset;
        i = stop.run;
    } else {
        i = split(stop);
    }
    while (count > 0) {
        if (i >= m_runs.size()) {
            m_runs.push_back({Changed, count, 0});
            return;
        }
        Entry& run = m_runs[i];
        if (!occupiesPosition(run.kind)) {
            ++i;
            continue;
        }
        if (run.kind == Kept && run.count > count) {
            // split may reallocate the vector and invalidate the reference, hence the fresh lookup
            // by index afterwards.
            split({i, count});
            m_runs[i].kind = Changed;
            return;
        }
        if (run.kind == Kept)
            run.kind = Changed;
        count -= std::min(count, run.count);
        ++i;
    }
}

void ChangeSet::markInserted(int index, int count)
{
    if (count <= 0)
        return;
    const Stop stop = walk(index);
    // Also applies at offset 0, so inserting directly in front of an Inserted run extends it.
    if (stop.run < m_runs.size() && m_runs[stop.run].kind == Inserted) {
        m_runs[stop.run].count += count;
        return;
    }
    const std::size_t i = split(stop);
    m_runs.insert(m_runs.begin() + std::ptrdiff_t(i), Entry{Inserted, count, 0});
}

void ChangeSet::markRemoved(int index, int count)
{
    if (count <= 0)
        return;
    std::size_t i = split(walk(index));
    // Counts the old-list elements the final Removed run must report, so inserted elements do not
    // contribute. Removing 3 at index 1 from Kept 2, Inserted 3 gives Kept 1, Removed 1, Inserted
    // 1.
    int removed = count;
    while (count > 0 && i < m_runs.size()) {
        Entry& run = m_runs[i];
        switch (run.kind) {
        case Removed:
            removed += run.count;
            m_runs.erase(m_runs.begin() + std::ptrdiff_t(i));
            break;
        case MovedFrom:
            ++i;
            break;
        case MovedTo: {
            // The moved element is removed again: its former place now reads
            // as a plain removal.
            const std::size_t partner = partnerOf(i);
            if (partner < m_runs.size()) {
                m_runs[partner].kind = Removed;
                m_runs[partner].pair = 0;
            }
            m_runs.erase(m_runs.begin() + std::ptrdiff_t(i));
            --count;
            --removed;
            break;
        }
        default: {
            const int taken = std::min(count, run.count);
            run.count -= taken;
            count -= taken;
            if (run.kind == Inserted)
                removed -= taken;
            if (run.count == 0)
                m_runs.erase(m_runs.begin() + std::ptrdiff_t(i));
            break;
        }
        }
    }
    // Positions past the last run are implicitly kept; they simply go.
    while (i < m_runs.size() && m_runs[i].kind == Removed) {
        removed += m_runs[i].count;
        m_runs.erase(m_runs.begin() + std::ptrdiff_t(i));
    }
    if (removed > 0)
        m_runs.insert(m_runs.begin() + std::ptrdiff_t(i), Entry{Removed, removed, 0});
    // Needed because the new run may touch an earlier Removed run, and a former MovedFrom run may
    // have just become one.
    mergeAdjacentRemoved();
}

void ChangeSet::markMoved(int index, int delta)
{
    if (delta == 0)
        return;
    const std::size_t i = split(walk(index));
    int pair = 0;
    if (i >= m_runs.size()) {
        pair = m_nextPair++;
        m_runs.push_back({MovedFrom, 1, pair});
    } else if (m_runs[i].kind == MovedTo) {
        // Moved before: the first former place stays the one reported.
        pair = m_runs[i].pair;
        // The MovedFrom run stays, so moving an element back to where it began still reports a
        // pair.
        m_runs.erase(m_runs.begin() + std::ptrdiff_t(i));
    } else if (m_runs[i].kind == Inserted) {
        // An element that was not in the old list has no former place: it
        // stays inserted, only somewhere else.
        if (--m_runs[i].count == 0)
            m_runs.erase(m_runs.begin() + std::ptrdiff_t(i));
        markInserted(index + delta, 1);
        return;
    } else {
        pair = m_nextPair++;
        if (m_runs[i].count == 1) {
            m_runs[i].kind = MovedFrom;
            m_runs[i].pair = pair;
        } else {
            m_runs[i].count -= 1;
            m_runs.insert(m_runs.begin() + std::ptrdiff_t(i), Entry{MovedFrom, 1, pair});
        }
    }
    // The element has been taken out by now, so index + delta is its final position. Moving index
    // 0 by 2 in an empty set yields MovedFrom 1, Kept 2, MovedTo 1, with links 2 and -2.
    const std::size_t target = split(walk(index + delta));
    m_runs.insert(m_runs.begin() + std::ptrdiff_t(target), Entry{MovedTo, 1, pair});
}

void ChangeSet::merge(const ChangeSet& other)
{
    const std::vector<Run> runs = other.runs();
    int position = 0;
    auto distance = [&runs](std::size_t from, std::size_t to) {
        int sum = 0;
        for (std::size_t k = from + 1; k < to; ++k) {
            const int kind = runs[k].kind;
            // Removed elements ahead are still present because the replay has not reached them,
            // while Inserted ones do not exist yet.
            if (kind == Kept || kind == Removed || kind == Changed || kind == MovedTo)
                sum += runs[k].count;
        }
        return sum;
    };
    for (std::size_t k = 0; k < runs.size(); ++k) {
        const Run& run = runs[k];
        switch (run.kind) {
        case Removed:
            markRemoved(position, run.count);
            break;
        case Inserted:
            markInserted(position, run.count);
            position += run.count;
            break;
        case Kept:
            position += run.count;
            break;
        case Changed:
            markChanged(position, run.count);
            position += run.count;
            break;
        case MovedFrom:
            // A positive link means the partner lies ahead, so each pair is replayed once, at
            // whichever end comes first. For MovedFrom 1, Kept 2, MovedTo 1 the call is
            // markMoved(0, 2), and the MovedTo run later only advances the position.
            if (run.link > 0)
                markMoved(position, distance(k, k + std::size_t(run.link)));
            break;
        case MovedTo:
            if (run.link > 0) {
                const int d = distance(k, k + std::size_t(run.link));
                markMoved(position + d, -d);
            }
            position += 1;
            break;
        default:
            break;
        }
    }
}

} // namespace Tev::Data

// Levels, a greedy list scheduler that prefers steps freeing at least as much
// memory as they allocate, and a refinement that moves chains of vertices
// away from the peak.
#include "cooker/resolve/cookerdetailoptimizetopologicalsort.h"

#include "image/core/DebugListener.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

namespace Tev::Cooker::Detail {

namespace {

constexpr char kSourceFile[] = "cookerdetailoptimizetopologicalsort";
// Marks a vertex outside the ready list, and in refine() stands for "no consumer found". Slots and
// positions are 32-bit, so a real index has to stay below it.
constexpr uint32_t kNotReady = std::numeric_limits<uint32_t>::max();
constexpr int kMaxPasses = 1000;

class BitSet {
public:
    // Rounds up to whole 32-bit blocks: 33 vertices take two blocks, 32 take one and none take
    // none. Indices are not checked against the count.
    explicit BitSet(size_t count) : m_blocks((count + 31) / 32, 0) {}
    bool test(uint64_t i) const { return (m_blocks[size_t(i / 32)] >> (i % 32)) & 1u; }
    void set(uint64_t i) { m_blocks[size_t(i / 32)] |= 1u << (i % 32); }
    void reset(uint64_t i) { m_blocks[size_t(i / 32)] &= ~(1u << (i % 32)); }

private:
    std::vector<uint32_t> m_blocks;
};

// The vertices whose producers have all run, as a dense list for scanning plus the slot of each
// vertex in it. For a contained v, m_list[m_slots[v]] == v, which makes lookup, insertion and
// removal constant time.
class ReadySet {
public:
    explicit ReadySet(size_t count) : m_slots(count, kNotReady) {}
    bool contains(uint64_t v) const { return m_slots[size_t(v)] != kNotReady; }
    bool empty() const { return m_list.empty(); }
    const std::vector<uint64_t>& list() const { return m_list; }
    void insert(uint64_t v)
    {
        // A consumer joined to one producer by two edges is offered twice in a single run() call,
        // so a repeated insert must change nothing.
        if (contains(v))
            return;
        m_slots[size_t(v)] = uint32_t(m_list.size());
        m_list.push_back(v);
    }
    // The last element takes the freed place, so scans follow a changing order.
    void remove(uint64_t v)
    {
        const uint32_t slot = m_slots[size_t(v)];
        if (slot == kNotReady)
            return;
        const uint64_t last = m_list.back();
        m_list[slot] = last;
        // Must come before v's own slot is cleared: when v is itself the last element, both writes
        // hit the same slot and the second has to win. Removing 4 from [4, 7, 9] leaves [9, 7],
        // with 9 now in slot 0.
        m_slots[size_t(last)] = slot;
        m_list.pop_back();
        m_slots[size_t(v)] = kNotReady;
    }

private:
    std::vector<uint64_t> m_list;
    std::vector<uint32_t> m_slots;
};

// Builds a schedule in the caller's order vector, then optionally improves it. scheduleGreedy()
// has to run before refine(), which starts from the order it left. The graph must be acyclic and
// `sizes` must hold one entry per vertex; all three arguments are held by reference and must
// outlive the object.
class TopologicalSortOptimizer {
public:
    TopologicalSortOptimizer(std::vector<uint64_t>& order, const NodeDependencyGraph& graph,
                             const std::vector<uint64_t>& sizes)
        : m_order(order), m_graph(graph), m_sizes(sizes), m_n(uint32_t(graph.size())), m_height(m_n, 0),
          m_depth(m_n, 0), m_scheduled(m_n), m_seen(m_n), m_ready(m_n)
    {
        computeLevels();
    }

    void scheduleGreedy();
    void refine();

private:
    const std::vector<uint64_t>& in(uint64_t v) const { return m_graph.vertex(v).in; }
    const std::vector<uint64_t>& out(uint64_t v) const { return m_graph.vertex(v).out; }
    int64_t size(uint64_t v) const { return int64_t(m_sizes[size_t(v)]); }

    void computeLevels();
    int64_t delta(uint64_t x);
    void run(uint64_t e);
    int64_t bestBatch(std::vector<uint64_t>& batch);
    uint64_t bestSingle(const std::vector<uint64_t>& candidates);

    // Refinement over the schedule list, held as a sequence with positions.
    bool releasedAt(uint64_t producer, uint32_t position) const;
    void recompute(uint32_t from, uint32_t to);
    uint32_t findPeak(bool later) const;
    void moveChain(uint32_t first, uint32_t count, uint32_t before);
    bool noteMove(bool later, int64_t& best, int& improvements);

    // The caller's vector: the greedy pass fills it, and refinement replaces it only with a
    // schedule of lower peak.
    std::vector<uint64_t>& m_order;
    const NodeDependencyGraph& m_graph;
    const std::vector<uint64_t>& m_sizes;
    uint32_t m_n;
    // Vertices on the longest path down to a vertex without consumers, itself included. In a chain
    // a, b, c the heights are 3, 2, 1.
    std::vector<uint32_t> m_height;
    // The same count up to a vertex without producers, so 1, 2, 3 in that chain; run() lowers it
    // to 1 for a vertex that becomes ready.
    std::vector<uint32_t> m_depth;
    BitSet m_scheduled;
    // Scratch marks that let a producer listed twice count once. Each user clears its marks before
    // returning, and the next one relies on that.
    BitSet m_seen;
    ReadySet m_ready;
    // The vertex the greedy pass is working around. It may be already scheduled, or a target whose
    // producers still have to run.
    uint64_t m_current = 0;

    // The working sequence of the refinement. It also keeps moves that did not lower the peak, so
    // it can be worse than m_order.
    std::vector<uint64_t> m_list;
    std::vector<uint32_t> m_position;
    // Bytes live after the entry at each position has run and its finished producers are released.
    std::vector<int64_t> m_live;
    uint32_t m_peak = 0;
};

// Uses an explicit stack, so long chains cannot exhaust the call stack. A vertex is pushed once to
// be expanded and again, flagged, to be finished after its producers, which is why their depths
// are known when its own is computed.
void TopologicalSortOptimizer::computeLevels()
{
    // One walk along in-edges from the vertices without consumers; its
    // post-order is topological and only serves to order the height pass.
    std::vector<uint64_t> post;
    post.reserve(m_n);
    std::vector<std::pair<uint64_t, bool>> stack;
    for (uint64_t root = 0; root < m_n; ++root) {
        if (!out(root).empty() || m_seen.test(root))
            continue;
        stack.emplace_back(root, false);
        while (!stack.empty()) {
            auto [v, visited] = stack.back();
            stack.pop_back();
            if (visited) {
                uint32_t depth = 1;
                for (uint64_t p : in(v))
                    depth = std::max(depth, m_depth[size_t(p)] + 1);
                m_depth[size_t(v)] = depth;
                post.push_back(v);
                continue;
            }
            // Several consumers can push the same producer before it is expanded; the later copies
            // are dropped here.
            if (m_seen.test(v))
                continue;
            m_seen.set(v);
            stack.emplace_back(v, true);
            for (auto it = in(v).rbegin(); it != in(v).rend(); ++it) {
                if (!m_seen.test(*it))
                    stack.emplace_back(*it, false);
            }
        }
    }
    // Backwards, the post-order gives consumers before producers, so the consumer heights read
    // here are final.
    for (auto it = post.rbegin(); it != post.rend(); ++it) {
        uint32_t height = 1;
        for (uint64_t c : out(*it))
            height = std::max(height, m_height[size_t(c)] + 1);
        m_height[size_t(*it)] = height;
    }
    for (uint64_t v : post)
        m_seen.reset(v);
}

// Net change in live bytes if x ran now: its own size minus each distinct producer for which x is
// the last unscheduled consumer. With size 10, a producer of 6 used only by x and one of 8 still
// needed elsewhere, the result is 10 - 6 = 4.
int64_t TopologicalSortOptimizer::delta(uint64_t x)
{
    int64_t result = size(x);
    const auto& producers = in(x);
    for (uint64_t p : producers) {
        if (m_seen.test(p))
            continue;
        m_seen.set(p);
        bool released = out(p).size() < 2;
        if (!released) {
            released = std::all_of(out(p).begin(), out(p).end(),
                                   [&](uint64_t c) { return c == x || m_scheduled.test(c); });
        }
        if (released)
            result -= size(p);
    }
    for (uint64_t p : producers)
        m_seen.reset(p);
    return result;
}

// Every producer of e must already be scheduled. The mark is set first because the readiness test
// on the consumers looks at e too.
void TopologicalSortOptimizer::run(uint64_t e)
{
    m_scheduled.set(e);
    m_order.push_back(e);
    for (uint64_t c : out(e)) {
        if (m_scheduled.test(c))
            continue;
        const bool ready = std::all_of(in(c).begin(), in(c).end(), [&](uint64_t p) { return m_scheduled.test(p); });
        if (ready) {
            m_ready.insert(c);
            m_depth[size_t(c)] = 1;
        }
    }
    m_ready.remove(e);
    const auto& currentConsumers = out(m_current);
    // Follows the schedule downstream, also through the vertices of a batch, so that the next
    // single step continues from the newest result.
    if (std::find(currentConsumers.begin(), currentConsumers.end(), e) != currentConsumers.end())
        m_current = e;
}

// Tries each ready vertex alone, then together with one consumer l and whatever other ready
// producers l needs. The batch is listed in runnable order, l last. If c has size 8 and frees 6,
// it scores 2 alone; its sole consumer l of size 3, reading only c, then frees those 8, giving 2 +
// 3 - 8 = -3, so {c, l} wins.
int64_t TopologicalSortOptimizer::bestBatch(std::vector<uint64_t>& batch)
{
    int64_t best = std::numeric_limits<int64_t>::max();
    batch.clear();
    std::vector<uint64_t> option;
    std::vector<uint64_t> marked;
    const std::vector<uint64_t> candidates = m_ready.list();
    for (uint64_t c : candidates) {
        int64_t total = delta(c);
        if (total < best) {
            batch.assign(1, c);
            best = total;
        }
        for (uint64_t l : out(c)) {
            // Marks c as scheduled for the trial only, so that the later deltas see the releases
            // it makes possible. Each vertex marked this way goes into `marked` and is reset
            // before the next consumer is tried.
            m_scheduled.set(c);
            marked.assign(1, c);
            option.assign(1, c);
            bool possible = true;
            if (in(l).size() > 1) {
                for (uint64_t p : in(l)) {
                    if (m_scheduled.test(p))
                        continue;
                    // A producer that is neither scheduled nor ready would need steps of its own
                    // first, so l cannot end this batch.
                    if (!m_ready.contains(p)) {
                        possible = false;
                        break;
                    }
                    total += delta(p);
                    option.push_back(p);
                    m_scheduled.set(p);
                    marked.push_back(p);
                }
            }
            if (possible) {
                total += delta(l);
                if (total < best) {
                    batch = option;
                    batch.push_back(l);
                    best = total;
                }
            }
            for (uint64_t v : marked)
                m_scheduled.reset(v);
        }
    }
    return best;
}

// Smallest delta wins; on a tie the greater height does, which favours the longer remaining path.
// The candidate list must not be empty.
uint64_t TopologicalSortOptimizer::bestSingle(const std::vector<uint64_t>& candidates)
{
    uint64_t chosen = candidates.front();
    int64_t chosenDelta = delta(chosen);
    for (size_t i = 1; i < candidates.size(); ++i) {
        const int64_t d = delta(candidates[i]);
        if (d < chosenDelta || (d == chosenDelta && m_height[size_t(candidates[i])] > m_height[size_t(chosen)])) {
            chosen = candidates[i];
            chosenDelta = d;
        }
    }
    return chosen;
}

void TopologicalSortOptimizer::scheduleGreedy()
{
    m_order.clear();
    m_order.reserve(m_n);
    bool any = false;
    for (uint64_t v = 0; v < m_n; ++v) {
        if (!in(v).empty())
            continue;
        m_ready.insert(v);
        // Starts from the source with the longest path below it. `any` is needed because the
        // initial m_current of 0 need not be a source.
        if (!any || m_height[size_t(v)] > m_height[size_t(m_current)])
            m_current = v;
        any = true;
    }
    std::vector<uint64_t> batch;
    std::vector<uint64_t> candidates;
    while (!m_ready.empty()) {
        // A batch that does not raise live memory is run whole. Otherwise one vertex is run near
        // m_current, or only m_current is moved and the loop tries again.
        if (bestBatch(batch) <= 0) {
            for (uint64_t e : batch)
                run(e);
            continue;
        }
        if (m_scheduled.test(m_current)) {
            candidates.clear();
            for (uint64_t c : out(m_current)) {
                if (m_ready.contains(c) && std::find(candidates.begin(), candidates.end(), c) == candidates.end())
                    candidates.push_back(c);
            }
            if (!candidates.empty()) {
                const uint64_t chosen = bestSingle(candidates);
                run(chosen);
                m_current = chosen;
                continue;
            }
            bool moved = false;
            for (uint64_t c : out(m_current)) {
                if (m_scheduled.test(c))
                    continue;
                // No consumer is ready, so the unscheduled one with the smallest height becomes
                // the target, and the next pass climbs to the producers it lacks. With no
                // unscheduled consumer left, the search steps back to the first producer, and from
                // a source it jumps to the best ready vertex.
                if (!moved || m_height[size_t(c)] < m_height[size_t(candidates.front())]) {
                    candidates.assign(1, c);
                    moved = true;
                }
            }
            if (moved)
                m_current = candidates.front();
            else if (!in(m_current).empty())
                m_current = in(m_current).front();
            else
                m_current = bestSingle(m_ready.list());
            continue;
        }
        // Walk up to the deepest unscheduled producer; ready vertices carry
        // depth 1, so producers not yet ready come first.
        uint64_t v = m_current;
        // Ends at a vertex with no unscheduled producer, which is therefore ready; this may be
        // m_current itself. Termination relies on the graph having no cycle.
        for (;;) {
            bool found = false;
            uint64_t next = 0;
            for (uint64_t p : in(v)) {
                if (m_scheduled.test(p))
                    continue;
                if (!found || m_depth[size_t(p)] > m_depth[size_t(next)]) {
                    next = p;
                    found = true;
                }
            }
            if (!found)
                break;
            v = next;
        }
        const uint64_t current = m_current;
        run(v);
        // The target stays in place, so later single steps go on supplying its producers until it
        // can run.
        m_current = current;
    }
}

// True when no consumer stands after `position`; it reads m_position, which must be current for
// all the consumers.
bool TopologicalSortOptimizer::releasedAt(uint64_t producer, uint32_t position) const
{
    return std::none_of(out(producer).begin(), out(producer).end(),
                        [&](uint64_t c) { return m_position[size_t(c)] > position; });
}

// Refreshes [from, to) after a move inside that range. Live bytes depend only on which vertices
// have run, so entries outside the range stay valid. All positions are rewritten before the first
// live value, because releasedAt() looks at consumers further on.
void TopologicalSortOptimizer::recompute(uint32_t from, uint32_t to)
{
    for (uint32_t i = from; i < to; ++i)
        m_position[size_t(m_list[i])] = i;
    for (uint32_t i = from; i < to; ++i) {
        const uint64_t v = m_list[i];
        int64_t live = (i == 0 ? 0 : m_live[i - 1]) + size(v);
        for (uint64_t p : in(v)) {
            if (m_seen.test(p))
                continue;
            m_seen.set(p);
            if (releasedAt(p, i))
                live -= size(p);
        }
        for (uint64_t p : in(v))
            m_seen.reset(p);
        m_live[i] = live;
    }
}

// Among equal peaks returns the last if `later` is set, else the first: live values 5, 9, 3, 9
// give 3 or 1.
uint32_t TopologicalSortOptimizer::findPeak(bool later) const
{
    uint32_t peak = 0;
    for (uint32_t i = 1; i < m_list.size(); ++i) {
        if (m_live[i] > m_live[peak] || (later && m_live[i] == m_live[peak]))
            peak = i;
    }
    return peak;
}

// Moves list[first, first + count) to stand just before position `before`
// (an index into the list as it is before the move).
void TopologicalSortOptimizer::moveChain(uint32_t first, uint32_t count, uint32_t before)
{
    auto begin = m_list.begin();
    // `before` must lie outside the chain. In [a b c d e], moving two entries from 1 to before 4
    // gives [a d b c e]. Positions and live values are stale until recompute() runs.
    if (before > first)
        std::rotate(begin + first, begin + first + count, begin + before);
    else
        std::rotate(begin + before, begin + first, begin + first + count);
}

bool TopologicalSortOptimizer::noteMove(bool later, int64_t& best, int& improvements)
{
    m_peak = findPeak(later);
    // Only a strictly lower peak is copied to the result. The move itself stays in m_list either
    // way, and the search continues from there.
    if (m_live[m_peak] >= best)
        return false;
    ++improvements;
    m_order = m_list;
    best = m_live[m_peak];
    return true;
}

void TopologicalSortOptimizer::refine()
{
    if (m_order.size() < 3)
        return;
    m_list = m_order;
    const auto n = uint32_t(m_list.size());
    m_position.assign(m_n, 0);
    m_live.assign(n, 0);
    for (uint32_t i = 0; i < n; ++i)
        m_position[size_t(m_list[i])] = i;
    recompute(0, n);
    m_peak = findPeak(true);
    int64_t best = m_live[m_peak];

    auto consumes = [&](uint64_t consumer, uint64_t producer) {
        const auto& producers = in(consumer);
        return std::find(producers.begin(), producers.end(), producer) != producers.end();
    };

    for (int pass = 0;;) {
        int improvements = 0;

        // Phase 1: postpone chains that stand before the peak.
        if (m_peak > 0) {
            uint64_t x = m_list[m_peak];
            for (;;) {
                const uint32_t xPos = m_position[size_t(x)];
                if (xPos < 1)
                    break;
                // Taken before the move, which may shift x; the walk towards the front then
                // continues from the entry that preceded it.
                const uint64_t y = m_list[xPos - 1];
                uint32_t end = xPos + 1;
                // A chain is a run of neighbours in which each entry consumes the one before it;
                // it is moved as a unit.
                while (end < n && consumes(m_list[end], m_list[end - 1]))
                    ++end;
                if (end < n) {
                    const uint32_t zPos = end;
                    uint32_t tPos = kNotReady;
                    for (uint32_t i = xPos; i < end; ++i) {
                        for (uint64_t c : out(m_list[i])) {
                            const uint32_t p = m_position[size_t(c)];
                            if (p >= zPos && p < tPos)
                                tPos = p;
                        }
                    }
                    // tPos is the earliest consumer outside the chain, so stopping just before it
                    // keeps the order topological. The move must cross at least one entry and land
                    // beyond the peak. With a chain at position 1, the peak at 3 and its first
                    // consumer at 5, the chain ends up at 4 and its output is no longer live at
                    // the old peak.
                    if (tPos != kNotReady && tPos > zPos && tPos > m_peak) {
                        moveChain(xPos, end - xPos, tPos);
                        recompute(xPos, tPos);
                        noteMove(true, best, improvements);
                    }
                }
                x = y;
            }
        }

        // Phase 2: advance chains that stand after the peak.
        m_peak = findPeak(false);
        // Walks from the first peak to the end of the list, each time looking at the chain that
        // ends just before e. Moves happen entirely before e, so its position holds.
        for (uint64_t e = m_list[m_peak];;) {
            const uint32_t ePos = m_position[size_t(e)];
            const bool last = ePos + 1 >= n;
            const uint64_t next = last ? 0 : m_list[ePos + 1];
            if (ePos >= 2) {
                const uint32_t sPos = ePos - 1;
                uint32_t first = sPos;
                while (first > 0 && consumes(m_list[first], m_list[first - 1]))
                    --first;
                // H, the entry before the chain, must exist and not be the first.
                if (first >= 2) {
                    uint32_t pPos = 0;
                    for (uint32_t i = first; i <= sPos; ++i) {
                        for (uint64_t p : in(m_list[i])) {
                            const uint32_t position = m_position[size_t(p)];
                            if (position < first && position > pPos)
                                pPos = position;
                        }
                    }
                    // pPos is the latest producer outside the chain, so the place right after it
                    // is the earliest valid one. Zero means no such producer or one at the very
                    // front, and the chain stays. For a chain at 5 and 6 with pPos 2, the chain
                    // moves to 3 and 4 and positions 3 to 6 are recomputed.
                    if (pPos > 0 && pPos + 1 != first && pPos + 1 <= m_peak) {
                        moveChain(first, sPos + 1 - first, pPos + 1);
                        recompute(pPos + 1, ePos);
                        noteMove(false, best, improvements);
                    }
                }
            }
            if (last)
                break;
            e = next;
        }

        // Another pass is made only if this one lowered the best peak at least twice.
        if (improvements < 2)
            break;
        if (++pass >= kMaxPasses) {
            Tev::debugWarning("warning : max iterations\n", kSourceFile, 364);
            break;
        }
        m_peak = findPeak(true);
    }
}

// Every vertex as soon as its producers have run, the lowest number first:
// the node numbering itself whenever that is already topological.
std::vector<uint64_t> naiveOrder(const NodeDependencyGraph& graph)
{
    // Counts in-edges, not distinct producers, so a double edge is counted down twice through the
    // producer's consumer list.
    std::vector<size_t> waiting(graph.size());
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<uint64_t>> ready;
    for (uint64_t v = 0; v < graph.size(); ++v) {
        waiting[size_t(v)] = graph.vertex(v).in.size();
        if (waiting[size_t(v)] == 0)
            ready.push(v);
    }
    std::vector<uint64_t> order;
    order.reserve(graph.size());
    while (!ready.empty()) {
        const uint64_t v = ready.top();
        ready.pop();
        order.push_back(v);
        for (uint64_t c : graph.vertex(v).out) {
            if (--waiting[size_t(c)] == 0)
                ready.push(c);
        }
    }
    return order;
}

} // namespace

// `order` is output only: its previous content is discarded. The plain order replaces the schedule
// only when its peak is strictly lower, so a tie keeps the schedule.
void optimizeTopologicalSort(std::vector<uint64_t>& order, const NodeDependencyGraph& graph,
                             const std::vector<uint64_t>& sizes, bool refine)
{
    {
        TopologicalSortOptimizer optimizer(order, graph, sizes);
        optimizer.scheduleGreedy();
        if (refine)
            optimizer.refine();
    }
    // The batch scores only weigh what a step frees against what it
    // allocates, not the peak reached inside the step, so the schedule can
    // lose to plain numbering order; that order is kept then.
    std::vector<uint64_t> naive = naiveOrder(graph);
    if (naive.size() == order.size() && peakLiveBytes(naive, graph, sizes) < peakLiveBytes(order, graph, sizes))
        order = std::move(naive);
}

// Measures an order by the same rule as the refinement: the peak is taken after a step's finished
// producers are released. A chain of sizes 4, 2, 1 has live values 4, 2, 1 and a peak of 4, not 6.
// Vertices without consumers stay live to the end, and an empty order gives 0.
uint64_t peakLiveBytes(const std::vector<uint64_t>& order, const NodeDependencyGraph& graph,
                       const std::vector<uint64_t>& sizes)
{
    std::vector<size_t> remaining(graph.size());
    for (size_t v = 0; v < graph.size(); ++v)
        remaining[v] = graph.vertex(v).out.size();
    int64_t live = 0;
    int64_t peak = 0;
    std::vector<uint64_t> released;
    for (uint64_t v : order) {
        live += int64_t(sizes[size_t(v)]);
        released.clear();
        for (uint64_t p : graph.vertex(v).in) {
            if (--remaining[size_t(p)] == 0)
                released.push_back(p);
        }
        for (uint64_t p : released)
            live -= int64_t(sizes[size_t(p)]);
        peak = std::max(peak, live);
    }
    return uint64_t(peak);
}

} // namespace Tev::Cooker::Detail

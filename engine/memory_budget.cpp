/*
 * Holds a handle's results to its byte budget for each memory kind, 0 for CPU memory and otherwise
 * GPU. A check made before memory is taken works out a target, and the purge then empties the
 * shared texture pool and gives up results in stages: unused ones, those only later jobs read,
 * those the head job's current output can do without, and last those the host can hold a copy of.
 * A stage ends once usage is down to the target. An evicted node keeps its description and a flag
 * until it is restored, and a flag in the scheduler state stops purges from nesting.
 */
#include "engine/memory_budget.h"

#include "engine/command_queue.h"
#include "engine/engine_handle.h"
#include "engine/gl/texture_pool.h"
#include "engine/node_scheduler.h"
#include "engine/passes/node_pass.h"

#include <algorithm>
#include <vector>

namespace sorbex {

namespace {

uint64_t pooled_bytes(const engine_handle& h, unsigned kind)
{
    const gl_render_context& render = h.context->gl.render;
    return kind ? render.cached_gpu_bytes : render.cached_cpu_bytes;
}

void refresh_shared_usage(engine_handle& h)
{
    h.context->shared_usage[0] = pooled_bytes(h, 0);
    h.context->shared_usage[1] = pooled_bytes(h, 1);
}

// Usage alone above the budget decides at once; otherwise the pool is spread over the free room of
// the handles in the context. With 50 bytes pooled and rooms of 20 and 40, the first room leaves
// 30 and the second covers it, so the answer is false.
bool over_budget(const engine_handle& h, unsigned kind, uint64_t usage)
{
    const uint64_t budget = h.budgets[kind];
    if (usage > budget)
        return true;
    uint64_t pooled = pooled_bytes(h, kind);
    if (usage + pooled <= budget)
        return false;
    // The pool is shared: it fits when some handle's free room covers what
    // is left of it after the rooms before.
    for (const engine_handle* other = h.context->handles; other; other = other->next) {
        const uint64_t room = other->budgets[kind] > other->usage[kind] ? other->budgets[kind] - other->usage[kind] : 0;
        if (room >= pooled)
            return false;
        pooled -= room;
    }
    return true;
}

// The purge changes the pool's cached byte counts, so the shared usage is read again afterwards.
void trim_pool(engine_handle& h)
{
    texture_pool_purge(*h.context->gl.render.textures);
    refresh_shared_usage(h);
}

// Input and hint jobs are skipped, so the result is the first job that delivers outputs, or null
// when the queue has none.
const render_job* head_output_job(const engine_handle& h)
{
    const render_job* job = h.jobs_head;
    while (job && (job->flags & (job_input | job_hint)))
        job = job->next;
    return job;
}

bool any_output_job(const engine_handle& h)
{
    return head_output_job(h) != nullptr;
}

struct candidate {
    uint32_t node;
    int64_t key;
};

// Cheap to recompute and large go first: they end up last in the array.
void sort_for_release(std::vector<candidate>& list)
{
    std::sort(list.begin(), list.end(), [](const candidate& a, const candidate& b) { return a.key > b.key; });
}

// The key is the cost less a power of two that grows with the size class. Cost 5 at class 10 gives
// 5 - 8 = -3, while the same cost at class 7 or below gives 5 - 1 = 4, so the larger result goes
// first. The shift stops at 62 to stay inside a signed 64-bit value.
int64_t release_key(const engine_handle& h, uint32_t node)
{
    const node_entry& e = h.nodes[node];
    const unsigned shift = e.size_class > 7 ? e.size_class - 7u : 0u;
    return int64_t(e.cost) - (int64_t(1) << (shift > 62 ? 62 : shift));
}

// Takes from the back, where the smallest key is, and ends when usage reaches the target or the
// list runs out.
void release_until(engine_handle& h, unsigned kind, uint64_t target, std::vector<candidate>& list)
{
    sort_for_release(list);
    while (!list.empty() && h.usage[kind] > target) {
        release_result(h, list.back().node);
        list.pop_back();
    }
}

// Evicted nodes hold no texture to free, and a node in progress must keep its result, so neither
// is offered for release.
bool is_candidate(const engine_handle& h, uint32_t node, unsigned kind)
{
    const node_entry& e = h.nodes[node];
    const texture_view* view = h.scheduler->results[node].view;
    return view && !(e.flags & (node_in_progress | node_evicted)) && memory_kind(view->texture->desc) == kind;
}

// Nodes whose kept results the job's current output reads: the walk from
// the output's node down through nodes still to compute.
void current_output_needs(const engine_handle& h, const render_job& job, std::vector<uint8_t>& needs)
{
    const binary_view& b = h.binary;
    needs.assign(b.node_count, 0);
    if (job.position >= job.output_count)
        return;
    const uint32_t target = b.output(job.outputs[job.position]).node;
    needs[target] = 1;
    // One downward pass is enough because a node's inputs have lower indices than the node. A node
    // with a result is read as it is, so its inputs are not marked: if 5 reads 3 and 2, and 3 is
    // kept, then 5, 3 and 2 are marked but not what 3 reads.
    for (uint32_t i = target + 1; i-- > 0;) {
        if (!needs[i] || h.nodes[i].result)
            continue;
        for (uint32_t k = 0; k < b.node_input_count(i); ++k)
            needs[b.dependency(h.nodes[i].first_input + k)] = 1;
    }
}

// The job computes the node again, and whatever of its inputs is gone.
void mark_needed_again(engine_handle& h, render_job& job, uint32_t node)
{
    const binary_view& b = h.binary;
    set_bit(job.to_compute, node);
    // The job moves back to the lowest node it has to redo; otherwise it would go on past the
    // released one.
    if (node < job.current_node)
        job.current_node = node;
    for (uint32_t k = 0; k < b.node_input_count(node); ++k) {
        const uint32_t input = b.dependency(h.nodes[node].first_input + k);
        // The bit is set before the recursion, so an input shared by several nodes is visited
        // once.
        if (!h.nodes[input].result && !test_bit(job.to_compute, input))
            mark_needed_again(h, job, input);
    }
}

void ordered_purge(engine_handle& h, unsigned kind, uint64_t target)
{
    const uint32_t count = h.binary.node_count;
    render_job* head = const_cast<render_job*>(head_output_job(h));
    std::vector<candidate> unused, later, headOnly;
    for (uint32_t n = 0; n < count; ++n) {
        if (!is_candidate(h, n, kind))
            continue;
        const candidate c{n, release_key(h, n)};
        if (!result_needed(h, n))
            unused.push_back(c);
        else
            later.push_back(c);
    }
    release_until(h, kind, target, unused);
    if (h.usage[kind] <= target || !head)
        return;

    // Results only later jobs read: they compute them again when they start.
    std::vector<candidate> forHead;
    // The head job reads a result if a node it still has to compute consumes it, or if one of its
    // outputs from the current position on is that node.
    for (const candidate& c : later) {
        bool headReads = false;
        for (uint32_t k = 0; k < h.nodes[c.node].consumer_count && !headReads; ++k)
            headReads = test_bit(head->to_compute, h.nodes[c.node].consumers[k]);
        for (uint32_t p = head->position; p < head->output_count && !headReads; ++p)
            headReads = h.binary.output(head->outputs[p]).node == c.node;
        (headReads ? forHead : headOnly).push_back(c);
    }
    release_until(h, kind, target, headOnly);
    if (h.usage[kind] <= target)
        return;

    // The head job keeps only what its current output reads.
    std::vector<uint8_t> needs;
    current_output_needs(h, *head, needs);
    std::vector<candidate> spare, kept;
    for (const candidate& c : forHead)
        (needs[c.node] ? kept : spare).push_back(c);
    sort_for_release(spare);
    while (!spare.empty() && h.usage[kind] > target) {
        const uint32_t node = spare.back().node;
        spare.pop_back();
        release_result(h, node);
        // The head job had counted on this result, so it has to be scheduled again along with any
        // missing inputs.
        mark_needed_again(h, *head, node);
    }
    if (h.usage[kind] <= target || !h.context->callbacks[11])
        return;

    // Last, the host keeps copies: the largest results first.
    kept.insert(kept.end(), spare.begin(), spare.end());
    std::sort(kept.begin(), kept.end(), [&h](const candidate& a, const candidate& b) {
        return h.nodes[a.node].size_class > h.nodes[b.node].size_class;
    });
    for (const candidate& c : kept) {
        if (h.usage[kind] <= target)
            break;
        evict_to_host(h, c.node);
    }
}

} // namespace

// A budget of all ones means no limit. The target leaves room for the addition: a budget of 100
// with 30 to add purges down to 70, and an addition as large as the budget or larger purges down
// to 0.
void check_budget(engine_handle& h, unsigned kind, uint64_t adding)
{
    if (!h.scheduler || h.budgets[kind] == ~0ull)
        return;
    refresh_shared_usage(h);
    if (!over_budget(h, kind, h.usage[kind] + adding))
        return;
    purge(h, kind, h.budgets[kind] > adding ? h.budgets[kind] - adding : 0);
}

void purge(engine_handle& h, unsigned kind, uint64_t target)
{
    scheduler_state* s = scheduler_of(h);
    if (!s || s->purging)
        return;
    // Set for the whole purge, so a call that arrives meanwhile, such as from a host callback,
    // returns without touching the lists being worked on.
    s->purging = true;
    trim_pool(h);
    if (h.usage[kind] > target) {
        // With no output job waiting and a target of at most 4095 bytes there is nothing to rank,
        // and every result goes.
        if (any_output_job(h) || target > 4095) {
            ordered_purge(h, kind, target);
        } else {
            drop_all_results(h);
        }
        // Eviction hands textures back to the pool rather than freeing them, so the pool is
        // emptied a second time.
        trim_pool(h);
    }
    // The host hears of it only when the stages above could not reach the target.
    if (h.usage[kind] > target) {
        if (auto budget = reinterpret_cast<sorbex_budget_callback>(h.context->callbacks[3]))
            budget(&h, kind == 0 ? 0u : 16u);
    }
    s->purging = false;
}

bool evict_to_host(engine_handle& h, uint32_t node)
{
    const auto host = reinterpret_cast<sorbex_host_cache_callback>(h.context->callbacks[11]);
    scheduler_state* s = h.scheduler;
    if (!host || !s || node >= h.binary.node_count)
        return false;
    texture_view* view = s->results[node].view;
    if (!view || view->texture->desc.levels() != 1)
        return false;
    // Copied by value, since the view goes back to the pool before the description is stored.
    const texture_desc desc = view->texture->desc;
    const size_t bytes = result_bytes(desc);
    void* buffer = engine_allocate(*h.context, bytes, 16);
    if (!buffer)
        return false;
    pixel_region region;
    region.log2_width = desc.log2_width;
    region.log2_height = desc.log2_height;
    region.format = desc.format;
    gl_render_context& render = h.context->gl.render;
    texture_read_back(render, *view, buffer, region, (1u << channel_count(desc.format)) - 1);
    host(&h, 1, node, buffer, bytes);
    // The buffer is gone once the callback returns, so the host has to copy the bytes during the
    // call.
    engine_release(*h.context, buffer);
    uint64_t& usage = h.usage[memory_kind(desc)];
    usage -= bytes < usage ? bytes : usage;
    texture_pool_release(*render.textures, view);
    s->results[node] = node_result();
    s->evicted[node] = desc;
    // The result pointer stays set, now to the description, so the node still counts as having a
    // result and is not computed again.
    h.nodes[node].result = &s->evicted[node];
    h.nodes[node].flags = uint16_t(h.nodes[node].flags | node_evicted);
    h.host_cache_bytes += bytes;
    return true;
}

bool restore_from_host(engine_handle& h, uint32_t node)
{
    const auto host = reinterpret_cast<sorbex_host_cache_callback>(h.context->callbacks[11]);
    scheduler_state* s = h.scheduler;
    if (!s || node >= h.binary.node_count || !(h.nodes[node].flags & node_evicted))
        return false;
    const texture_desc desc = s->evicted[node];
    const size_t bytes = result_bytes(desc);
    void* buffer = host ? engine_allocate(*h.context, bytes, 16) : nullptr;
    texture_view* view = nullptr;
    if (buffer) {
        host(&h, 6, node, buffer, bytes);
        pixel_region region;
        region.log2_width = desc.log2_width;
        region.log2_height = desc.log2_height;
        region.format = desc.format;
        // Room is made before the upload adds its bytes. The node is still flagged as evicted
        // here, so this purge does not pick it.
        check_budget(h, memory_kind(desc), bytes);
        view = texture_upload(h.context->gl.render, desc.usage, buffer, region, (1u << channel_count(desc.format)) - 1);
        engine_release(*h.context, buffer);
    }
    // The host forgot its copy with flags 6 (or there is no host): the
    // description goes either way.
    h.nodes[node].flags = uint16_t(h.nodes[node].flags & ~node_evicted);
    h.host_cache_bytes -= bytes < h.host_cache_bytes ? bytes : h.host_cache_bytes;
    s->results[node] = node_result();
    h.nodes[node].result = nullptr;
    // Without a texture the node is left with no result, as if it had never been computed.
    if (!view)
        return false;
    store_result(h, node, view);
    return true;
}

} // namespace sorbex

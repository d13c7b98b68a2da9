#include "engine/schedule/memory_budget.h"

#include "engine/handle/command_queue.h"
#include "engine/handle/engine_handle.h"
#include "engine/gl/texture_pool.h"
#include "engine/schedule/node_scheduler.h"
#include "engine/passes/node_pass.h"

#include <unistd.h>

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

void trim_pool(engine_handle& h)
{
    texture_pool_purge(*h.context->gl.render.textures);
    refresh_shared_usage(h);
}

// Hint jobs count: what they read is kept for the host's next request.
const render_job* head_output_job(const engine_handle& h)
{
    const render_job* job = h.jobs_head;
    while (job && (job->flags & job_input))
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
    // Index of the first output job that needs the result, or -1.
    int owner;
};

// Cheap to recompute and large go first: they end up last in the array.
void sort_for_release(std::vector<candidate>& list)
{
    std::sort(list.begin(), list.end(), [](const candidate& a, const candidate& b) { return a.key > b.key; });
}

int64_t release_key(const engine_handle& h, uint32_t node)
{
    const node_entry& e = h.nodes[node];
    const unsigned shift = e.size_class > 7 ? e.size_class - 7u : 0u;
    return int64_t(e.cost) - (int64_t(1) << (shift > 62 ? 62 : shift));
}

bool is_candidate(const engine_handle& h, uint32_t node, unsigned kind)
{
    const node_entry& e = h.nodes[node];
    const texture_view* view = h.scheduler->results[node].view;
    return view && !(e.flags & (node_in_progress | node_evicted)) && memory_kind(view->texture->desc) == kind;
}

// A job reads a result through a consumer it still computes or an output it
// has not delivered; a job not yet started also through its queued set.
// Its set stops at results kept when it was queued, so their consumers
// count as well.
bool job_needs(const engine_handle& h, const render_job& job, uint32_t node)
{
    if (!(job.flags & job_started) && test_bit(job.needed, node))
        return true;
    const node_entry& entry = h.nodes[node];
    // A switchable consumer reduced to another input does not read it.
    for (uint32_t k = 0; k < entry.consumer_count; ++k) {
        const uint32_t consumer = entry.consumers[k];
        const uint32_t chosen = job.selection ? job.selection[consumer] : every_input;
        if (test_bit(job.to_compute, consumer) && (chosen == every_input || chosen == node))
            return true;
    }
    for (uint32_t p = job.position; p < job.output_count; ++p)
        if (h.binary.output(job.outputs[p]).node == node)
            return true;
    return false;
}

// The job computes the node again, and whatever of its inputs is gone.
void mark_needed_again(engine_handle& h, render_job& job, uint32_t node)
{
    const binary_view& b = h.binary;
    if (!(job.flags & job_started)) {
        // Planned again from the released node down to kept results.
        mark_needed(h, job, node);
        return;
    }
    // The handle's stack, as any walk down a graph: each node is taken once
    // (then it is in to_compute), so its consumers' edges bound the pushes.
    uint32_t* stack = h.walk_stack;
    const uint64_t room = uint64_t(h.binary.code.dependency_count) + 1;
    uint32_t depth = 0;
    stack[depth++] = node;
    bool first = true;
    while (depth > 0) {
        const uint32_t n = stack[--depth];
        if (!first && (h.nodes[n].result || test_bit(job.to_compute, n)))
            continue;
        first = false;
        set_bit(job.needed, n);
        set_bit(job.to_compute, n);
        if (n < job.current_node)
            job.current_node = n;
        for (uint32_t k = 0; k < b.node_input_count(n); ++k) {
            const uint32_t input = b.dependency(h.nodes[n].first_input + k);
            if (!h.nodes[input].result && !test_bit(job.to_compute, input) && depth < room)
                stack[depth++] = input;
        }
    }
}

// Releases from the cheap end of the sorted list while above the target;
// each released result is computed again by the job that needs it.
void release_until(engine_handle& h, unsigned kind, uint64_t target, std::vector<candidate>& list,
                   render_job* needing)
{
    sort_for_release(list);
    while (!list.empty() && h.usage[kind] > target) {
        const uint32_t node = list.back().node;
        list.pop_back();
        release_result(h, node);
        if (needing)
            mark_needed_again(h, *needing, node);
    }
}

// Marked mode: the head job computes only what its current output reads.
// Marks below the output's node are rebuilt from the output down through
// nodes without a result, so a candidate the output no longer reads loses
// its mark.
void mark_current_output(engine_handle& h, render_job& job)
{
    const binary_view& b = h.binary;
    if (job.position >= job.output_count)
        return;
    const uint32_t target = b.output(job.outputs[job.position]).node;
    for (uint32_t i = 0; i <= target; ++i)
        h.nodes[i].purge_mark = 0;
    h.nodes[target].purge_mark = purge_mark_current;
    for (uint32_t i = target + 1; i-- > 0;) {
        if (h.nodes[i].purge_mark != purge_mark_current || h.nodes[i].result)
            continue;
        for (uint32_t k = 0; k < b.node_input_count(i); ++k)
            h.nodes[b.dependency(h.nodes[i].first_input + k)].purge_mark = purge_mark_current;
    }
    job.flags |= job_marked;
}

void ordered_purge(engine_handle& h, unsigned kind, uint64_t target)
{
    const uint32_t count = h.binary.node_count;
    std::vector<render_job*> jobs;
    for (render_job* j = h.jobs_head; j; j = j->next) {
        if (j->flags & job_input)
            continue;
        j->order = uint32_t((jobs.size() + 1) & 0x7FFF) << 1;
        j->cost = 0;
        jobs.push_back(j);
    }
    std::vector<candidate> unused, needed;
    for (uint32_t n = 0; n < count; ++n) {
        if (!is_candidate(h, n, kind))
            continue;
        candidate c{n, release_key(h, n), -1};
        for (size_t j = 0; j < jobs.size() && c.owner < 0; ++j)
            if (job_needs(h, *jobs[j], n))
                c.owner = int(j);
        node_entry& entry = h.nodes[n];
        if (c.owner < 0) {
            entry.purge_mark = purge_mark_unused;
            unused.push_back(c);
        } else {
            entry.purge_mark = uint16_t(jobs[size_t(c.owner)]->order);
            jobs[size_t(c.owner)]->cost += result_bytes(h.scheduler->results[n].view->texture->desc);
            needed.push_back(c);
        }
    }
    release_until(h, kind, target, unused, nullptr);

    // Results only later jobs read, the last job's first: each computes
    // them again when it starts.
    for (size_t j = jobs.size(); j-- > 1 && h.usage[kind] > target;) {
        std::vector<candidate> own;
        for (const candidate& c : needed)
            if (c.owner == int(j))
                own.push_back(c);
        release_until(h, kind, target, own, jobs[j]);
    }
    if (h.usage[kind] <= target || jobs.empty())
        return;

    render_job& head = *jobs.front();
    // A hint job computes nothing: all it keeps may go.
    const bool computing = !(head.flags & job_hint);
    if (computing)
        mark_current_output(h, head);
    std::vector<candidate> unmarked;
    for (const candidate& c : needed)
        if (c.owner == 0 && h.scheduler->results[c.node].view && (!computing || h.nodes[c.node].purge_mark == 0))
            unmarked.push_back(c);
    release_until(h, kind, target, unmarked, &head);
    if (h.usage[kind] <= target || !h.context->callbacks[11])
        return;

    // Last, the host keeps copies: the largest results first.
    std::vector<candidate> kept;
    for (const candidate& c : needed)
        if (is_candidate(h, c.node, kind))
            kept.push_back(c);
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

void check_budget(engine_handle& h, unsigned kind, uint64_t adding)
{
    if (!h.scheduler || h.budgets[kind] == ~0ull)
        return;
    refresh_shared_usage(h);
    if (!over_budget(h, kind, h.usage[kind] + adding))
        return;
    purge(h, kind, h.budgets[kind] > adding ? h.budgets[kind] - adding : 0);
}

namespace {

uint64_t machine_memory_bytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
}

} // namespace

bool fits_alone(engine_handle& h, unsigned kind, uint64_t bytes)
{
    static const uint64_t machine = machine_memory_bytes();
    if (bytes <= h.budgets[kind] && (machine == 0 || bytes <= machine))
        return true;
    if (auto budget = reinterpret_cast<sorbex_budget_callback>(h.context->callbacks[3]))
        budget(&h, kind == 0 ? 0u : 16u);
    return false;
}

void budget_before_allocation(void* owner, unsigned kind, uint64_t bytes)
{
    check_budget(*static_cast<engine_handle*>(owner), kind, bytes);
}

void purge(engine_handle& h, unsigned kind, uint64_t target)
{
    scheduler_state* s = scheduler_of(h);
    if (!s || s->purging)
        return;
    s->purging = true;
    trim_pool(h);
    if (h.usage[kind] > target) {
        if (any_output_job(h) || target > 4095) {
            ordered_purge(h, kind, target);
        } else {
            drop_all_results(h);
        }
        trim_pool(h);
    }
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
    engine_release(*h.context, buffer);
    uint64_t& usage = h.usage[memory_kind(desc)];
    usage -= bytes < usage ? bytes : usage;
    texture_pool_release(*render.textures, view);
    s->results[node] = node_result();
    s->evicted[node] = desc;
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
    if (!view)
        return false;
    store_result(h, node, view);
    return true;
}

} // namespace sorbex

/*
 * Keeps linked graph programs under a four-word key, in a doubly linked list ordered from the most
 * to the least recently used. graph_program_get moves a hit to the head; on a miss it links a new
 * program, reusing the tail entry once the cache is full. Entries live in a small_object_pool that
 * the caller passes in, and the same pool must be given to each call on a cache.
 */
#include "engine/gl/graph_program_cache.h"

#include <epoxy/gl.h>

#include <cstring>
#include <new>

namespace sorbex {

namespace {

bool same_key(const graph_program_entry& entry, const uint32_t key[4])
{
    return std::memcmp(entry.key, key, sizeof entry.key) == 0;
}

void unlink(graph_program_cache& cache, graph_program_entry* entry)
{
    if (entry->previous)
        entry->previous->next = entry->next;
    else
        cache.head = entry->next;
    if (entry->next)
        entry->next->previous = entry->previous;
    else
        cache.tail = entry->previous;
    entry->previous = entry->next = nullptr;
    --cache.count;
}

void push_front(graph_program_cache& cache, graph_program_entry* entry)
{
    entry->previous = nullptr;
    entry->next = cache.head;
    if (cache.head)
        cache.head->previous = entry;
    cache.head = entry;
    if (!cache.tail)
        cache.tail = entry;
    ++cache.count;
}

void delete_program(graph_program_entry& entry)
{
    if (entry.slot.name != no_gl_name)
        glDeleteProgram(entry.slot.name);
    entry.slot = program_slot{};
}

graph_program_entry* find(const graph_program_cache& cache, const uint32_t key[4])
{
    for (graph_program_entry* at = cache.head; at; at = at->next)
        if (same_key(*at, key))
            return at;
    return nullptr;
}

} // namespace

// Unlike graph_program_get, a lookup here leaves the order of use unchanged.
const graph_program_entry* graph_program_find(const graph_program_cache& cache, const uint32_t key[4])
{
    return find(cache, key);
}

// The returned slot belongs to the cache. Moving an entry in the list keeps its address, but the
// slot is lost once the entry is evicted or the cache cleared, so a pointer held across later
// calls can go stale.
program_slot* graph_program_get(graph_program_cache& cache, small_object_pool& entries, program_cache& programs,
                                const uint32_t key[4], const uint8_t* textRecord, size_t available)
{
    if (graph_program_entry* hit = find(cache, key)) {
        unlink(cache, hit);
        push_front(cache, hit);
        return &hit->slot;
    }
    graph_program_entry* entry = nullptr;
    if (cache.count >= graph_program_capacity && cache.tail) {
        // The entry of the program unused longest is reused for the new one.
        entry = cache.tail;
        unlink(cache, entry);
        // The state cache must not keep a deleted name as the one in use: a
        // later program given the same name would never be bound.
        gl_state_cache* state = programs.render ? programs.render->state : nullptr;
        if (state && state->current_program == entry->slot.name) {
            glUseProgram(0);
            state->current_program = 0;
        }
        delete_program(*entry);
    } else {
        void* block = entries.allocate();
        if (!block)
            return nullptr;
        entry = new (block) graph_program_entry();
    }
    std::memcpy(entry->key, key, sizeof entry->key);
    entry->slot = program_slot{};
    if (link_graph_program(entry->slot, programs, textRecord, available, nullptr) != 0) {
        // The entry is in no list at this point, whether new or taken from the tail, so it can go
        // straight back to the pool. After a failed reuse the cache is therefore one entry
        // shorter.
        entry->~graph_program_entry();
        entries.release(entry);
        return nullptr;
    }
    push_front(cache, entry);
    return &entry->slot;
}

void graph_program_cache_clear(graph_program_cache& cache, small_object_pool& entries)
{
    graph_program_entry* at = cache.head;
    while (at) {
        // The link is read first because the entry's memory goes back to the pool below.
        graph_program_entry* next = at->next;
        delete_program(*at);
        at->~graph_program_entry();
        entries.release(at);
        at = next;
    }
    cache = graph_program_cache{};
}

} // namespace sorbex

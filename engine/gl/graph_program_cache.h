// The engine context's cache of the fragment programs that linked binaries
// carry for their pixel processors: up to 256 linked programs keyed by the
// binary's 16-byte program key, kept in most-recently-used order so the one
// unused longest is the one deleted. Render thread only (and the context's
// release); its entries come from the context's small-object pool.
#pragma once

#include "engine/gl/programs.h"
#include "engine/threads/small_object_pool.h"

#include <cstddef>
#include <cstdint>

namespace sorbex {

constexpr unsigned graph_program_capacity = 256;

struct graph_program_entry {
    graph_program_entry* previous = nullptr;
    graph_program_entry* next = nullptr;
    uint32_t key[4] = {0, 0, 0, 0};
    program_slot slot;
};
static_assert(sizeof(graph_program_entry) <= small_object_pool::slot_bytes, "an entry fits a small-object slot");

struct graph_program_cache {
    graph_program_entry* head = nullptr; // most recently used
    graph_program_entry* tail = nullptr; // least recently used
    unsigned count = 0;
};

// The program with this key, moved to the front; on a miss it is built from
// the shader text record (a 32-bit length followed by the GLSL text, within
// `available` bytes), deleting the least recently used program first when
// the cache is full. Null when the text does not compile or link, or no
// entry can be had; nothing is kept for a failed build.
program_slot* graph_program_get(graph_program_cache& cache, small_object_pool& entries, program_cache& programs,
                                const uint32_t key[4], const uint8_t* textRecord, size_t available);

// The entry with this key without changing the order, or null.
const graph_program_entry* graph_program_find(const graph_program_cache& cache, const uint32_t key[4]);

// Deletes every program (their OpenGL names) and returns every entry.
void graph_program_cache_clear(graph_program_cache& cache, small_object_pool& entries);

} // namespace sorbex

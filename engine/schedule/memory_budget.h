// Keeps a handle's kept node results within its memory budgets: the budget
// test, the purge that releases or evicts results in a cost order, and the
// round trip of a result through the host's cache. Rendering thread only.
#pragma once

#include <cstdint>

struct engine_handle;

namespace sorbex {

// Purges kind `kind` (0 main, 1 graphics) when adding `adding` bytes would
// put the handle over its budget; calls the budget callback when the purge
// cannot reach it.
void check_budget(engine_handle& handle, unsigned kind, uint64_t adding);

// Whether a result of `bytes` bytes of kind `kind` may be made at all: not
// when it alone is larger than the handle's budget of that kind or than the
// machine's memory. A result that may not gets the budget callback's report
// and is not allocated, so the purge never tries to make room for it.
bool fits_alone(engine_handle& handle, unsigned kind, uint64_t bytes);

// The texture pool's allocation hook: `owner` is the rendering handle.
void budget_before_allocation(void* owner, unsigned kind, uint64_t bytes);

// Releases (or evicts to the host) kept results of `kind` until the handle's
// usage is at most `target`.
void purge(engine_handle& handle, unsigned kind, uint64_t target);

// Reads the node's result back, gives the host a copy through the host
// cache callback and keeps only its description. False when the result
// cannot be evicted (no callback, no single-level GPU texture, no memory).
bool evict_to_host(engine_handle& handle, uint32_t node);
// Brings an evicted result back into a new texture from the host's copy.
bool restore_from_host(engine_handle& handle, uint32_t node);

} // namespace sorbex

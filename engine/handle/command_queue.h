// The handle's command queue and job list: what the pushing exports queue and
// how the render loop executes each command. Functions named *_locked expect
// the handle's queue lock to be held.
#pragma once

#include "engine/handle/engine_handle.h"

namespace sorbex {

uint32_t push_outputs(engine_handle& handle, uint32_t flags, const uint32_t* list, uint32_t count, void* userData);
uint32_t push_set_input(engine_handle& handle, uint32_t flags, uint32_t index, uint32_t type, const void* value,
                        void* userData);
uint32_t push_flush(engine_handle& handle);
uint32_t push_label(engine_handle& handle, uint64_t label);
// The waiting calls; `own thread` waits only apply to a handle rendering on
// its own thread.
uint32_t push_stop(engine_handle& handle, uint32_t flags);
uint32_t push_switch(engine_handle& handle, uint32_t flags, const resource_settings* now,
                     const resource_settings* later, uint32_t delayMicroseconds);
void get_state(engine_handle& handle, void** currentJobUserData, uint32_t* apiStateBits);

// Runs and removes every queued command in order.
void process_commands_locked(engine_handle& handle);
// Installs settings as a switch does: budgets, settings changed, not paused.
void install_settings_locked(engine_handle& handle, const resource_settings& settings);

// Adds the node and, through its inputs, everything the job must compute
// for it, stopping at results that will still be there when the job runs.
void mark_needed(engine_handle& handle, render_job& job, uint32_t node);

void unlink_job(engine_handle& handle, render_job* job);
void release_job(engine_handle& handle, render_job* job);
// Drops every job and queued command (handle release).
void release_jobs_and_commands(engine_handle& handle);

inline bool test_bit(const uint64_t* bits, uint32_t i) { return (bits[i / 64] >> (i % 64)) & 1; }
inline void set_bit(uint64_t* bits, uint32_t i) { bits[i / 64] |= uint64_t(1) << (i % 64); }
inline void clear_bit(uint64_t* bits, uint32_t i) { bits[i / 64] &= ~(uint64_t(1) << (i % 64)); }

} // namespace sorbex

// Runs output jobs node by node on a handle's rendering thread: chooses the
// next node to compute, computes it through its pass, keeps results while a
// pending job needs them and hands finished outputs to the host.
#pragma once

#include <cstdint>

struct engine_handle;

namespace sorbex {

struct render_job;
struct node_result;
struct decoded_node;

// Per-handle scheduler storage: one result and one decoded record per node.
struct scheduler_state {
    node_result* results = nullptr;
    decoded_node* decoded = nullptr;
};

constexpr uint16_t node_in_progress = 0x2000;
constexpr uint32_t job_started = 0x200;

// One step of the head output job; true when the job is finished.
bool evaluation_step(engine_handle* handle, render_job* job);

// Releases every kept result of the handle.
void drop_all_results(engine_handle& handle);
// Releases the results of the given nodes and of every node depending on
// them (used when an input change invalidates them).
void release_result(engine_handle& handle, uint32_t node);
// Frees the scheduler storage (results released first).
void scheduler_release(engine_handle& handle);

// The internal pixel format an output's API pixel format is delivered in.
uint8_t output_pixel_format(uint8_t apiFormat);

} // namespace sorbex

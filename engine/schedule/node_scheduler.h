// Runs output jobs node by node on a handle's rendering thread: chooses the
// next node to compute, computes it through its pass, keeps results while a
// pending job needs them and hands finished outputs to the host.
#pragma once

#include "engine/gl/pixel_format.h"

#include <cstddef>
#include <cstdint>

struct engine_handle;

namespace sorbex {

struct render_job;
struct node_result;
struct decoded_node;
struct texture_view;

// Per-handle scheduler storage: one result, one decoded record and the
// description of a result kept by the host, per node.
struct scheduler_state {
    node_result* results = nullptr;
    decoded_node* decoded = nullptr;
    texture_desc* evicted = nullptr;
    // For each switchable node, the one input the current job reads, or
    // every_input when it reads them all.
    uint32_t* selection = nullptr;
    // Per node, node_status_* bits.
    uint8_t* status = nullptr;
    // Room for the walk through a node's inline inputs, one entry per node.
    uint32_t* walk = nullptr;
    bool purging = false;
    // The largest node size the kept results were computed within.
    uint8_t kept_max_log2_width = 15;
    uint8_t kept_max_log2_height = 15;
};

// Computed and still holding what it computed (a value processor holds no
// texture); cleared when the result is released.
constexpr uint8_t node_status_computed = 0x1;
// GL failed while computing the node, or it read a node that failed: no
// result, and outputs of it report the failure.
constexpr uint8_t node_status_failed = 0x2;

constexpr uint32_t every_input = 0xFFFFFFFFu;

// The single input a switchable node's decoded record reduces to, or
// every_input: a blend at opacity 0 shows its first input (the
// background), a full-opacity replacing blend its second.
uint32_t switchable_selection(const engine_handle& handle, uint32_t node, const decoded_node& decoded);

constexpr uint16_t node_in_progress = 0x2000;
constexpr uint16_t node_evicted = 0x4000;
constexpr uint32_t job_started = 0x200;
// Under memory pressure the head job computes only the nodes carrying a
// purge mark until its current output is delivered.
constexpr uint32_t job_marked = 0x400;
constexpr uint16_t purge_mark_current = 1;
constexpr uint16_t purge_mark_unused = 0x7FFF;

// One step of the head output job; true when the job is finished.
bool evaluation_step(engine_handle* handle, render_job* job);

// The scheduler storage of the handle, made on first use; null when out of
// memory.
scheduler_state* scheduler_of(engine_handle& handle);

// Releases every kept result of the handle.
void drop_all_results(engine_handle& handle);
// Releases the node's result, kept or evicted to the host (which is told to
// forget its copy).
void release_result(engine_handle& handle, uint32_t node);
// Keeps `view` as the node's result and counts it in the handle's usage.
void store_result(engine_handle& handle, uint32_t node, texture_view* view);
// Bytes a result texture holds and the memory kind it counts in (0 main,
// 1 graphics).
size_t result_bytes(const texture_desc& desc);
unsigned memory_kind(const texture_desc& desc);
// Whether a pending output job still needs the node's result.
bool result_needed(const engine_handle& handle, uint32_t node);
// Frees the scheduler storage (results released first).
void scheduler_release(engine_handle& handle);

// The internal pixel format an output's API pixel format is delivered in.
uint8_t output_pixel_format(uint8_t apiFormat);

} // namespace sorbex

// One loaded linked graph binary with everything needed to render it: the
// parsed tables, value areas, output status records, the command queue and
// the job list. Used from several threads: the queue lock guards the command
// queue, the state bits, the wait kind and the label; the output lock guards
// the output status records; the render loop alone owns the jobs, the node
// table and the value areas while it runs.
#pragma once

#include "engine/api/SorbexEngine.h"
#include "engine/handle/engine_context.h"
#include "engine/text/font_cache.h"
#include "engine/binary/linked_binary.h"
#include "engine/binary/node_layout.h"
#include "engine/binary/program_runner.h"
#include "engine/threads/sync_primitives.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

namespace sorbex {

struct scheduler_state;

// Internal state bits of a handle.
enum : uint32_t {
    state_running = 0x01,
    state_own_thread = 0x02,
    state_paused = 0x04,
    state_stay_alive = 0x08,
    state_idle = 0x10,
};

enum wait_kind : uint32_t { wait_none = 0, wait_switch = 1, wait_delayed_switch = 2, wait_stop = 3 };

enum command_kind : uint32_t {
    command_push_outputs = 0,
    command_set_input = 1,
    command_flush = 2,
    command_stop = 3,
    command_switch = 4,
    command_label = 5,
};

enum : uint32_t { job_input = 0x100, job_hint = 0x10 };

// State of an output: 0 not computed, 1 computed, 2 taken, or failed (GL
// could not compute it; reported as SORBEX_GRAPHICS_FAILED when read).
constexpr uint8_t output_failed = 3;

struct output_status {
    uint32_t texture = 0;
    uint32_t values[4] = {0, 0, 0, 0};
    // Written under the output lock; read without it by the output summary.
    std::atomic<uint8_t> state{0};
};

struct node_entry {
    void* result = nullptr;
    const uint32_t* consumers = nullptr;
    uint32_t consumer_count = 0;
    uint32_t first_input = 0; // first entry of the node's inputs in the dependency list
    uint16_t flags = 0;       // bits 0-12 input count
    int32_t switchable_slot = -1;
    uint64_t cost = 0;
    uint16_t size_class = 0;
    uint16_t purge_mark = 0x7FFF;
};

enum class image_lock_outcome : uint8_t { host_record, engine_texture, refused };

struct input_change {
    uint32_t input = 0;
    uint32_t value_slot = 0;
    uint32_t word_count = 0;
    uint32_t values[4] = {0, 0, 0, 0};
    bool image_pixels = false; // the image record holds pixels (SORBEX_IMAGE_PIXELS)
    void* user_data = nullptr;
};

constexpr unsigned max_changes_per_job = 16;

// Bytes of a decoded record's leading fields kept with a job's selection.
constexpr size_t selection_header_bytes = 20;

struct render_job {
    // The render loop adds progress bits while a host's state query reads
    // the kind bits.
    std::atomic<uint32_t> flags{0};
    engine_handle* handle = nullptr;
    render_job* next = nullptr;
    render_job* previous = nullptr;
    // Needed nodes (output jobs: what the outputs depend on; input jobs: what
    // the changes invalidate) and the nodes still to compute.
    uint64_t* needed = nullptr;
    uint32_t needed_low = 0, needed_high = 0;
    uint64_t* to_compute = nullptr;
    uint32_t compute_low = 0, compute_high = 0;
    uint32_t* outputs = nullptr;
    uint32_t output_count = 0;
    // Output jobs: per node, the one input a switchable node shows this job
    // (every_input when it reads them all) and the leading bytes of its
    // decoded record, both fixed with the values current when it was queued.
    uint32_t* selection = nullptr;
    uint8_t* selection_headers = nullptr;
    uint32_t position = 0;
    uint32_t current_node = 0;
    uint32_t order = 0;
    void* user_data = nullptr;
    uint64_t cost = 0;
    input_change changes[max_changes_per_job];
    uint32_t change_count = 0;
};

struct handle_command {
    uint32_t kind = 0;
    uint32_t flags = 0;
    handle_command* next = nullptr;
    handle_command* previous = nullptr;
    bool from_ring = false;
    bool ring_busy = false;
    // push outputs
    const uint32_t* list = nullptr;
    uint32_t count = 0;
    void* user_data = nullptr;
    render_job* job = nullptr;
    bool list_in_job = false;
    // set input
    uint32_t index = 0;
    uint32_t values[4] = {0, 0, 0, 0};
    uint32_t word_count = 0;
    // switch
    resource_settings now = {};
    resource_settings later = {};
    uint32_t delay_microseconds = 0;
    std::chrono::steady_clock::time_point stamp;
    // label
    uint64_t label = 0;
};

constexpr unsigned command_ring_size = 32;

} // namespace sorbex

struct engine_handle {
    engine_handle() = default;
    engine_handle(const engine_handle&) = delete;
    engine_handle& operator=(const engine_handle&) = delete;

    engine_context* context = nullptr;
    sorbex::binary_view binary;
    sorbex::code_directory code;

    const uint8_t** input_records = nullptr;
    sorbex::input_slot* input_slots = nullptr;
    uint16_t* host_slots = nullptr; // value slots of image and string inputs, ascending
    uint32_t host_slot_count = 0;
    uint32_t* program_offsets = nullptr;
    uint32_t* pushed_values = nullptr;
    uint32_t* render_values = nullptr;
    void** input_user = nullptr;
    // Per input, as applied with its value: whether its image record holds
    // pixels rather than a texture name (the push's SORBEX_IMAGE_PIXELS).
    uint8_t* input_pixels = nullptr;
    // What an engine's own image-lock step (render thread) made of the
    // host's record for the pass that called it: nothing, a texture of the
    // engine's context lent in its place, or a refusal already explained
    // (the pass fails its node without a second line).
    sorbex::image_lock_outcome image_lock = sorbex::image_lock_outcome::host_record;
    sorbex::output_status* outputs = nullptr;
    sorbex::node_entry* nodes = nullptr;
    // Node results and decoded records, made on the first evaluation step.
    sorbex::scheduler_state* scheduler = nullptr;
    uint32_t* consumer_storage = nullptr;
    // Room for walks down the graph (render loop only): one entry per
    // dependency, plus the start.
    uint32_t* walk_stack = nullptr;
    uint8_t* aligned_constants = nullptr;
    const uint8_t* constant_data = nullptr;

    uint8_t max_log2_width = 15;
    uint8_t max_log2_height = 15;
    uint8_t render_max_log2_width = 15;
    uint8_t render_max_log2_height = 15;

    // The rendering thread's frame (reads the pushed value area) and its
    // register file; the per-worker frames are made on first use.
    sorbex::evaluation_frame render_frame;
    Tev::Bytecode::Value* render_registers = nullptr;
    sorbex::evaluation_frame* worker_frames = nullptr;
    unsigned worker_frame_count = 0;

    std::mutex output_lock; // guards outputs[]

    // Fonts of font inputs and embedded fonts, kept for the handle's life.
    std::mutex font_lock; // guards lookups in `fonts` (host and render threads)
    sorbex::font_cache fonts;

    std::mutex queue_lock; // guards everything down to sync_label
    sorbex::handle_command ring[sorbex::command_ring_size];
    unsigned ring_cursor = 0;
    unsigned ring_in_use = 0;
    sorbex::handle_command* queue_head = nullptr;
    sorbex::handle_command* queue_tail = nullptr;
    uint32_t state_bits = 0;
    uint32_t pending_wait = sorbex::wait_none;
    // A waiting stop ran on the handle's own thread: its caller is let go
    // once that thread has left its loop.
    bool stop_waiter_after_thread = false;
    sorbex::bounded_semaphore done{1};
    sorbex::bounded_semaphore wake{1};
    std::thread thread;
    uint64_t sync_label = 0;

    // Render loop state.
    sorbex::render_job* jobs_head = nullptr;
    sorbex::render_job* jobs_tail = nullptr;
    uint32_t output_job_counter = 0;
    uint64_t budgets[2] = {~0ull, ~0ull};
    uint64_t usage[2] = {0, 0};
    uint64_t host_cache_bytes = 0;
    resource_settings initial_settings = {};
    resource_settings current_settings = {};
    resource_settings pending_settings = {};
    float pending_delay = 0.0f;
    std::chrono::steady_clock::time_point pending_stamp;
    bool pending_waiter = false;
    bool settings_changed = true;

    engine_handle* next = nullptr;
    engine_handle** previous_link = nullptr;
    void* user_data = nullptr;
};

namespace sorbex {

uint32_t handle_init(engine_context* context, engine_handle** out, const void* binary, size_t size,
                     const resource_settings* settings);
uint32_t handle_release(engine_handle* handle);

// Decodes node `node`'s size the way a pass sees it: the record's size,
// replaced by the dynamic size function's result when it has one, then
// clamped to the handle's maximum. Writes the node size into value slots 1-4
// of the frame's value area, as functions expect.
node_size decode_node_size(engine_handle& handle, evaluation_frame& frame, uint32_t node);

// The per-worker frames, made on first use with copies of the render value
// area; null when the allocation fails.
evaluation_frame* handle_worker_frames(engine_handle& handle);
// Input `index` of the handle's input table (index below the input count).
input_record handle_input(const engine_handle& handle, uint32_t index);
// Whether the image record of input `input`, as the render loop applied it,
// holds pixels in memory rather than a texture name; false for an index not
// below the input count.
bool image_input_holds_pixels(const engine_handle& handle, uint32_t input);

// How many pool members a pass may use: those whose byte in the current
// settings is not 1, at least one.
unsigned usable_worker_count(const engine_handle& handle);

// Image read of `count` outputs from `index` (texture names into
// `destination`), or with SORBEX_READ_NUMERIC the value words of one output.
uint32_t handle_get_outputs(engine_handle& handle, uint32_t flags, uint32_t index, uint32_t count,
                            void* destination);

// Budgets from settings: 0 means unlimited.
void apply_budgets(engine_handle& handle, const resource_settings& settings);

} // namespace sorbex

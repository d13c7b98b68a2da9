// The pattern generator pass: walks a node's pattern tree and draws its
// elements as instanced triangles. The pass runs on the render thread; the
// tree walk also runs on idle pool workers, each with its own frame and
// batch buffers (see pattern_walk_tree).
#pragma once

#include "engine/passes/node_pass.h"
#include "engine/binary/program_runner.h"
#include "engine/threads/worker_pool.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace sorbex {

// Decoded record of kinds 8 and 9.
struct pattern_record {
    node_header header;
    int32_t tiling = 0;           // bit 0 tiles along x, bit 1 along y
    uint8_t flags = 0;            // pattern_background_input, pattern_cull
    uint8_t passed = 0;           // byte 2 bits 0-2 of the linked record, kept as read
    uint16_t image_count = 0;     // I
    uint32_t native_image_count = 0;
    float background[4] = {0, 0, 0, 0};
    float range_a[4] = {0, 1, 0, 1}; // x min, x max, y min, y max
    float range_b[4] = {0, 1, 0, 1};
    float level_factor = 1.0f;
    float intensity = 1.0f;
    uint32_t seed = 0;
    const uint8_t* tree = nullptr;          // first tree node in the constant data, or null
    const uint8_t* native_images = nullptr; // native_image_count 32-bit node indices
    const uint8_t* images = nullptr;        // image_count 32-bit node indices
};

constexpr uint8_t pattern_background_input = 0x01;
constexpr uint8_t pattern_cull = 0x02;

// Tree node types (bits 5-7 of a node's first byte). A seed node sets the
// random state of the subtree at w: to its seed, or, with bit 0 of byte 2,
// to the walk's state plus its seed; the seed is child word 0, or with bit 4
// of byte 0 the integer result of the function at that offset. Types 5 to 7
// draw nothing.
enum : unsigned {
    pattern_element = 0,
    pattern_choice = 1,
    pattern_indexed_choice = 2,
    pattern_repetition = 3,
    pattern_seed = 4,
};
constexpr uint8_t pattern_seed_relative = 0x01;

// What one element contributes to a batch: parameter slots 0 to 11 after the
// walk (tint, opacity, extent, position, size, rotation, shape parameter).
struct pattern_instance {
    float v[12];
};
static_assert(sizeof(pattern_instance) == 48, "instances are 48 bytes");

constexpr unsigned pattern_shape_slots = 32;  // shape index x 2 + blend variant
constexpr unsigned pattern_image_modes = 16;
constexpr unsigned pattern_batch_instances = 5460;

// Batch number of a shape slot or of an image batch.
inline unsigned pattern_shape_batch(unsigned shape, unsigned variant) { return shape * 2 + (variant & 1); }
inline unsigned pattern_image_batch(unsigned image, unsigned mode)
{
    return pattern_shape_slots + image * pattern_image_modes + (mode & 15);
}

// Limits that keep a damaged tree from walking forever: nested tree nodes
// per chain, element levels, node visits per pass, tiling copies per axis.
constexpr unsigned pattern_max_nesting = 64;
constexpr unsigned pattern_max_levels = 24;
constexpr uint32_t pattern_default_visit_limit = 1u << 21;
constexpr unsigned pattern_max_copies = 64;

// The state a walk carries down the tree (per call).
struct pattern_walk_state {
    float offset_x = 0.5f;
    float offset_y = 0.5f;
    float scale = 1.0f;
    float depth_value = 0.0f;
    unsigned depth = 0;
    uint32_t random = 0;
    float opacity = 1.0f;
    evaluation_frame* frame = nullptr;
    unsigned slot = 0; // batch buffer set of the walking thread
    unsigned nesting = 0;
};

// A child still to walk: its node offset and its state.
struct pattern_child {
    uint32_t offset = 0;
    pattern_walk_state state;
};

// Where walked elements go. emit receives every instance (one per tiling
// copy) with its batch; split may take children[0..count) for another
// thread and returns true when it did (the walker then skips them).
struct pattern_sink {
    void (*emit)(void* context, const pattern_walk_state& state, unsigned batch, const pattern_instance& instance) =
        nullptr;
    bool (*split)(void* context, const pattern_walk_state& parent, const pattern_child* children, unsigned count) =
        nullptr;
    void* context = nullptr;
};

// One pattern tree as the walk reads it.
struct pattern_tree {
    const uint8_t* base = nullptr; // the constant data block
    uint32_t size = 0;
    const code_directory* code = nullptr;
    uint32_t image_count = 0;
    float level_factor = 1.0f;
    float range_b[4] = {0, 1, 0, 1};
    int32_t tiling = 0;
    bool cull = false;
    unsigned split_depth = 0;
    uint32_t visit_limit = pattern_default_visit_limit;
    std::atomic<uint32_t>* visits = nullptr; // shared by every walking thread
};

// What the depth scan found: the depth D (deepest element chain minus one)
// and the batches the tree may use.
struct pattern_scan_result {
    unsigned depth = 0;
    bool any_element = false;
    uint32_t shape_slots = 0;     // bit per shape slot
    uint16_t all_image_modes = 0; // modes used with the image index from the parameters
    // Modes used per image named by byte 3.
    uint16_t image_modes[256] = {};
};

pattern_scan_result pattern_scan(const pattern_tree& tree, uint32_t root);

// Opacity of the root level for depth D, level factor f and intensity v.
float pattern_root_opacity(unsigned depth, float levelFactor, float intensity);
// Levels above which the walk may split: D - min(D, 5).
inline unsigned pattern_split_depth(unsigned depth) { return depth - (depth < 5 ? depth : 5); }

// The quarter-wave approximation of cos and sin of 2 pi turns.
void pattern_cos_sin(float turns, float& cosine, float& sine);

// The 32-bit random state advanced for a child at `depth` (generator pair of
// depth modulo 16), and for a repetition's walk.
uint32_t pattern_child_random(uint32_t state, unsigned depth);
inline uint32_t pattern_repeat_random(uint32_t state) { return state * 1501704889u + 14533u; }

// Walks the tree node at `offset` (of tree.base) with `state`.
void pattern_walk_tree(const pattern_tree& tree, uint32_t offset, const pattern_walk_state& state,
                       const pattern_sink& sink);

// Appends an instance and its period-shifted copies (tiling) to the sink.
void pattern_emit_element(const pattern_tree& tree, const pattern_walk_state& state, unsigned batch,
                          const pattern_instance& instance, const pattern_sink& sink);

// The built-in program of a shape index (0 to 15).
unsigned pattern_shape_program(unsigned shape);

texture_view* pattern_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target);

// The job that walks split-off children on a worker (argument: the pass's job
// description).
void pattern_tile_job(pool_item* item);

} // namespace sorbex

// Turns one scheduled node into its result: the kind-to-pass table, the
// node's target texture description, forwarding, and the steps every GPU
// pass shares (program, inputs and their channel vectors, target, samplers,
// uniform slot, draw, finish, usage fix-up). Render thread only.
#pragma once

#include "engine/gl/box_blur.h"
#include "engine/gl/pass_blocks.h"
#include "engine/gl/programs.h"

#include <cstdint>
#include <cstring>

struct engine_context;
struct engine_handle;

namespace sorbex {

// The common start of every decoded node record; the kind's own fields
// follow it at node_fields_offset.
struct node_header {
    uint8_t kind = 0;        // bit 0: four channels
    uint8_t size = 0;        // high nibble log2 width, low nibble log2 height
    uint8_t depth = 0;       // bits 0-1 component type
    uint8_t region_flag = 0; // 16 or more: region used
    int32_t region[4] = {0, 0, 0, 0};
};
constexpr unsigned node_fields_offset = sizeof(node_header);
static_assert(node_fields_offset == 20, "decoded records put the kind's fields after a 20-byte header");

enum : int32_t { input_slot_none = 0, input_slot_node = 1, input_slot_result = 2 };

struct scheduler_node;

struct scheduler_input {
    int32_t kind = input_slot_none;
    uint32_t index = 0;
    void* pointer = nullptr; // scheduler_node* for kind 1, texture_view* for kind 2
};

constexpr uint8_t node_forward = 0x01;

struct scheduler_node {
    uint8_t* params = nullptr; // the decoded record, starting with a node_header
    uint8_t flags = 0;
    uint8_t mip_count = 1;
    scheduler_input inputs[3];
};

// One entry of the node result table.
struct node_result {
    texture_view* view = nullptr;
    uint32_t values[4] = {0, 0, 0, 0};
};

// What a pass needs besides its node: the engine's GL back end, the handle
// (for passes that use its worker pool or parameter area) and the results.
struct node_pass_state {
    engine_context* context = nullptr;
    engine_handle* handle = nullptr;
    node_result* results = nullptr;
    // Set by a pass that met an input it cannot read: the node fails, as one
    // whose drawing met a GL error, instead of showing a stand-in.
    bool failed = false;
};

using node_pass_fn = texture_view* (*)(node_pass_state& state, const scheduler_node& node,
                                       const texture_desc& target);

// The pass of a node kind; null for kinds that yield no texture.
node_pass_fn pass_for_kind(unsigned kind);

// Each nibble of the size byte limited to the render context's largest level.
uint8_t clamp_size_byte(uint8_t size, int32_t maxTextureLevel);
// The description of the node's result texture.
texture_desc node_target_desc(const node_header& header, uint8_t mipCount);
// The node whose kind, record and inputs a forwarded node uses.
const scheduler_node& forwarded_node(const scheduler_node& node);
// The computed view an input slot leads to (kind 1 links followed through
// their first slot), or null.
texture_view* resolve_input(const scheduler_node& node, unsigned slot);
// One at the index of a single-channel view's channel, else (0, 0, 0, 1).
void input_channel_vector(unsigned channelMask, float out[4]);
// The view read with `sampler` and its channel vector.
pass_input input_of(gl_render_context& render, texture_view* view, const sampler_desc& sampler);
// The node's region, when it has one, limits the target's drawing; the
// target is cleared to transparent black first, so nothing shows outside it.
void apply_node_region(pass_target& target, const node_header& header);
// A new target of `target` with `source` copied into the node's region
// only (the whole target when the node has none); `exclusion`, when not
// null, is kept out of the acquisition. The view, or null.
texture_view* copy_into_node_region(gl_render_context& render, const texture_desc& target, const node_header& header,
                                    gpu_texture& source, unsigned sourceMask, texture_view* exclusion);
// A parameter limited to [0, 1] (NaN gives 0).
float clamp_unit(float value);
// A parameter limited to [0, 1] for integer results; unchanged for float.
float clamp_for_format(float value, uint8_t format);

// The kind's decoded record, copied out of a node's parameters.
template <typename Record>
Record read_record(const uint8_t* params)
{
    Record record;
    std::memcpy(static_cast<void*>(&record), params, sizeof record);
    return record;
}

// Runs the pass of the node and stores its view (or null) in
// state.results[index]. Always 0.
uint32_t run_node_pass(node_pass_state& state, scheduler_node& node, uint32_t index);

// Sends the difference between the wanted blend key and the cached one.
void blend_state_apply(gl_render_context& render, uint32_t wanted);

// One draw of a built-in program into the node's target, as every GPU pass
// does it: begin, write uniforms, finish.
class gpu_pass {
public:
    gpu_pass() = default;
    gpu_pass(const gpu_pass&) = delete;
    gpu_pass& operator=(const gpu_pass&) = delete;
    ~gpu_pass();

    // Program `program` with vertex shader 0, the first `inputCount` inputs
    // of the node bound on units 0.. with the default sampler and their
    // channel vectors written, the target acquired (inputs excluded) and
    // bound with the record's region. False when any of it fails.
    bool begin(gl_render_context& render, unsigned program, const scheduler_node& node, const texture_desc& target,
               unsigned inputCount);
    // The same with the input views given: `views` on units 0.., the target
    // acquired with `exclusions` kept out.
    bool begin_views(gl_render_context& render, unsigned program, const uint8_t* params, const texture_desc& target,
                     texture_view* const* views, unsigned count, texture_view* const* exclusions,
                     unsigned exclusionCount);
    // Replaces the sampling of input `unit`.
    void set_sampler(unsigned unit, const sampler_desc& sampler);
    // Binds a one-dimensional lookup table to sampler `unit` of the program.
    void bind_table(unsigned unit, texture_view& table, const sampler_desc& sampler);
    // Writes a block member by name; unknown names are ignored.
    void set_uniform(const char* member, const float* values, unsigned count);
    void set_uniform(const char* member, float value) { set_uniform(member, &value, 1); }
    // Nine floats, three rows of a 3x3 matrix member.
    void set_matrix(const char* member, const float* rows);
    // Draws, finishes the target and fixes its usage; the result view (owned
    // by the caller) or null, also when a uniform could not be written.
    texture_view* draw();

    texture_view* input(unsigned unit) const { return inputs_[unit]; }

private:
    gl_render_context* render_ = nullptr;
    program_slot* program_ = nullptr;
    unsigned index_ = 0;
    pass_target target_;
    texture_view* inputs_[max_program_samplers] = {};
    unsigned input_count_ = 0;
    // The uniform ring gave no slot for a value: the draw would read another
    // draw's values.
    bool uniforms_lost_ = false;
};

// Usage fix-up after a pass drew into `view`: a view with the usage the
// description asked for (the first one released), or the view itself.
texture_view* fix_target_usage(gl_render_context& render, const texture_desc& requested, texture_view* view);

// Kinds 12 and 13: the node filled with one colour.
texture_view* uniform_color_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target);

} // namespace sorbex

// Turns a node record of a linked binary into the decoded record its pass
// reads: the common header (kind, size, component type, region) followed by
// the kind's fields, with every parameter slot evaluated against one
// evaluating thread's frame. Used by the thread that owns the frame.
#pragma once

#include "engine/binary/program_runner.h"

#include <cstddef>
#include <cstdint>

struct engine_handle;

namespace sorbex {

// Reads parameter slots one after another from a record: inline words,
// a function's results, packed RGBA bytes or the kind's default.
class parameter_reader {
public:
    parameter_reader(const engine_handle& handle, evaluation_frame& frame, const uint8_t* at, const uint8_t* end)
        : handle_(handle), frame_(frame), at_(at), end_(end)
    {
    }

    // One 32-bit word of the record; false (and 0) past its end.
    bool word(uint32_t& out);
    // A slot of `count` words selected by `selector`; `replicate` spreads a
    // single stored word over all `count` words. Unset words take
    // `defaults`. False when the record ends early or a function is missing.
    bool slot(unsigned selector, unsigned count, const float* defaults, float* out, bool replicate = false);

    bool failed() const { return failed_; }

private:
    const engine_handle& handle_;
    evaluation_frame& frame_;
    const uint8_t* at_;
    const uint8_t* end_;
    bool failed_ = false;
};

constexpr size_t decoded_record_bytes = 256;

struct decoded_node {
    alignas(16) uint8_t bytes[decoded_record_bytes] = {};
    // The node indices the record names as inputs, in the pass's slot order.
    uint32_t inputs[3] = {0, 0, 0};
    unsigned input_count = 0;
};

// Decodes node `node` with `frame` (whose value area supplies the inputs'
// values; the node size is written into it). False for a kind this engine
// has no reader for, a record that ends early or a named input that does not
// come before the node.
bool decode_node(engine_handle& handle, evaluation_frame& frame, uint32_t node, decoded_node& out);

} // namespace sorbex

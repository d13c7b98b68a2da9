/*
 * Turns the decoded record of a colour node into the uniform values of one fragment program and
 * draws it once. The *_members functions do the arithmetic without touching GL, and each pass then
 * begins its program, sets the uniforms by their block member names and draws. A pass whose begin
 * fails returns null before any uniform is set.
 */
#include "engine/passes/colour_passes.h"

#include "engine/handle/engine_context.h"

#include <cstring>
#include <limits>

namespace sorbex {

levels_uniforms levels_members(const levels_record& record, uint8_t format)
{
    levels_uniforms u{};
    for (unsigned c = 0; c < 4; ++c) {
        u.input_low[c] = clamp_for_format(record.input_low[c], format);
        const float high = clamp_for_format(record.input_high[c], format);
        u.output_low[c] = clamp_for_format(record.output_low[c], format);
        u.output_high[c] = clamp_for_format(record.output_high[c], format);
        const float mid = clamp_unit(record.mid[c]);
        // g runs from -8 to 8, and the two branches give reciprocal exponents about the neutral
        // middle: mid 0.25 gives 1/5, 0.5 gives 1 and 0.75 gives 5. The split also keeps 1 - g
        // from reaching zero.
        const float g = (mid - 0.5f) * 16.0f;
        u.mid_exponent[c] = mid < 0.5f ? 1.0f / (1.0f - g) : g + 1.0f;
        // Compared after clamping, so ends that clamp to the same value also take the steep fixed
        // scale instead of a division by zero. A high end below the low one gives a negative
        // scale, which inverts the channel.
        u.input_scale[c] = high == u.input_low[c] ? 10000.0f : 1.0f / (high - u.input_low[c]);
    }
    if (record.clamp) {
        u.range[0] = 0.0f;
        u.range[1] = 1.0f;
    } else {
        // Infinite bounds turn the program's clamp into a no-op, so it needs no second variant.
        u.range[0] = -std::numeric_limits<float>::infinity();
        u.range[1] = std::numeric_limits<float>::infinity();
    }
    return u;
}

void hsl_members(const hsl_record& record, float out[3])
{
    // One half is neutral in all three members. Hue is in sixths of a turn, so 0 and 1 give -6 and
    // 6, a full turn either way.
    out[0] = 12.0f * record.hue - 6.0f;
    out[1] = 2.0f * record.saturation - 1.0f;
    out[2] = 2.0f * record.lightness - 1.0f;
}

void channel_mix_members(const uint8_t sources[4], float mux0[16], float mux1[16])
{
    std::memset(mux0, 0, 16 * sizeof(float));
    std::memset(mux1, 0, 16 * sizeof(float));
    for (unsigned c = 0; c < 4; ++c) {
        const unsigned source = sources[c];
        // The source picks the column and the output channel the row: sources[0] = 2 sets mux0[8],
        // so red takes the first input's blue. Sources 4 to 7 select from the second input in the
        // same way, and a value of 8 or more leaves the row zero, so that output channel is 0.
        if (source < 4)
            mux0[source * 4 + c] = 1.0f;
        else if (source < 8)
            mux1[(source - 4) * 4 + c] = 1.0f;
    }
}

texture_view* levels_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target)
{
    const levels_uniforms u = levels_members(read_record<levels_record>(node.params), target.format);
    gpu_pass pass;
    if (!pass.begin(state.context->gl.render, 30, node, target, 1))
        return nullptr;
    pass.set_uniform("lvil", u.input_low, 4);
    pass.set_uniform("lvim", u.mid_exponent, 4);
    pass.set_uniform("lvir", u.input_scale, 4);
    pass.set_uniform("lvol", u.output_low, 4);
    pass.set_uniform("lvoh", u.output_high, 4);
    pass.set_uniform("clamprng", u.range, 2);
    return pass.draw();
}

texture_view* hsl_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target)
{
    float hsls[3];
    hsl_members(read_record<hsl_record>(node.params), hsls);
    gpu_pass pass;
    if (!pass.begin(state.context->gl.render, 29, node, target, 1))
        return nullptr;
    pass.set_uniform("hsls", hsls, 3);
    return pass.draw();
}

texture_view* grayscale_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target)
{
    const grayscale_record record = read_record<grayscale_record>(node.params);
    float weights[4];
    for (unsigned c = 0; c < 4; ++c)
        weights[c] = clamp_for_format(record.weights[c], target.format);
    gpu_pass pass;
    if (!pass.begin(state.context->gl.render, 28, node, target, 1))
        return nullptr;
    pass.set_uniform("f", weights, 4);
    // With b at 0 the program's mix(1, m, b) is 1, so the weighted sum passes unscaled and m is
    // ignored.
    pass.set_uniform("m", record.use_value ? clamp_for_format(record.value, target.format) : 0.0f);
    pass.set_uniform("b", record.use_value ? 1.0f : 0.0f);
    return pass.draw();
}

texture_view* channel_mix_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target)
{
    const channel_mix_record record = read_record<channel_mix_record>(node.params);
    float mux0[16], mux1[16];
    channel_mix_members(record.sources, mux0, mux1);
    gpu_pass pass;
    if (!pass.begin(state.context->gl.render, 15, node, target, 2))
        return nullptr;
    pass.set_uniform("mux0", mux0, 16);
    pass.set_uniform("mux1", mux1, 16);
    return pass.draw();
}

} // namespace sorbex

/*
 * The kind in a node's record picks a program, its input count and the input whose size matters;
 * the record then becomes one set of uniforms for a single draw. neighbourhood_members does the
 * arithmetic without touching GL, while neighbourhood_pass resolves the inputs, sets their
 * samplers and uploads the values. Several kinds scale their strength by the input's size relative
 * to 256 pixels, so that it covers the same share of a small and a large image.
 */
#include "engine/passes/neighbourhood_passes.h"

#include "engine/handle/engine_context.h"

#include <cmath>
#include <cstring>

namespace sorbex {

namespace {

// 2048 pixels give 8, 256 give 1 and 16 give 0.0625.
float size_factor(unsigned log2Size) { return std::ldexp(1.0f, int(log2Size) - 8); }

constexpr float two_pi = 6.28318530717958647692f;

struct family_entry {
    unsigned program;
    unsigned inputs;
    unsigned measured_input; // whose size d and S use
};

// Program 0 marks a kind outside the family, for which neighbourhood_pass returns null before
// acquiring a target. The two-input kinds measure their second input.
family_entry family_of(unsigned kind)
{
    switch (kind) {
    case 14:
    case 15: return {38, 2, 1};
    case 16:
    case 17: return {26, 2, 1};
    case 18:
    case 19: return {31, 2, 1};
    case 24:
    case 25: return {17, 2, 1};
    case 26:
    case 27: return {33, 1, 0};
    case 37: return {32, 1, 0};
    default: return {0, 0, 0};
    }
}

} // namespace

sampler_desc neighbourhood_sampler(uint8_t wrap)
{
    sampler_desc sampler = copy_sampler();
    sampler.wrap = (wrap & 3) == 3 ? 3 : wrap;
    return sampler;
}

neighbourhood_uniforms neighbourhood_members(const uint8_t* params, unsigned log2Width, unsigned log2Height)
{
    neighbourhood_uniforms u;
    const unsigned kind = params[0] & 0x7F;
    const float width = std::ldexp(1.0f, int(log2Width));
    const float height = std::ldexp(1.0f, int(log2Height));
    u.d[0] = 1.0f / width;
    u.d[1] = 1.0f / height;
    const float sx = size_factor(log2Width), sy = size_factor(log2Height);
    switch (kind) {
    case 16:
    case 17: {
        const emboss_record r = read_record<emboss_record>(params);
        // Angles are stored in turns: 0.25 gives cosine 0 and sine 1, an offset along y alone.
        const float turn = two_pi * r.angle;
        u.a[0] = std::cos(turn) * r.intensity * r.shared.x_scale * sx;
        u.a[1] = std::sin(turn) * r.intensity * r.shared.y_scale * sy;
        // The shadow colour is handed over inverted and with alpha 0, while the highlight goes
        // through as stored.
        for (int c = 0; c < 3; ++c)
            u.shadow[c] = 1.0f - r.shadow[c];
        u.shadow[3] = 0.0f;
        std::memcpy(u.highlight, r.highlight, sizeof u.highlight);
        break;
    }
    case 14:
    case 15: {
        const amount_record r = read_record<amount_record>(params);
        u.a[0] = r.intensity * r.shared.x_scale * sx;
        u.a[1] = r.intensity * r.shared.y_scale * sy;
        break;
    }
    case 18:
    case 19: {
        const angled_amount_record r = read_record<angled_amount_record>(params);
        u.a[0] = r.intensity * r.shared.x_scale * sx;
        u.a[1] = r.intensity * r.shared.y_scale * sy;
        u.s[0] = std::cos(two_pi * r.angle);
        u.s[1] = std::sin(two_pi * r.angle);
        break;
    }
    case 24:
    case 25: {
        const angled_amount_record r = read_record<angled_amount_record>(params);
        // Dividing by 256 replaces the size factor: sx times d[0] is 1/256 at every width, such as
        // 4 times 1/1024, so this offset is already a fraction of the image.
        u.a[0] = std::cos(two_pi * r.angle) * r.intensity * r.shared.x_scale / 256.0f;
        u.a[1] = std::sin(two_pi * r.angle) * r.intensity * r.shared.y_scale / 256.0f;
        break;
    }
    case 26:
    case 27: {
        const amount_record r = read_record<amount_record>(params);
        u.a[0] = r.intensity * r.shared.x_scale;
        u.a[1] = r.intensity * r.shared.y_scale;
        break;
    }
    case 37: {
        const one_to_color_record r = read_record<one_to_color_record>(params);
        u.a[0] = r.intensity * r.shared.x_scale * sx;
        u.a[1] = r.intensity * r.shared.y_scale * sy;
        // The y direction flips only when both switches are set.
        if (r.switches[0] && r.switches[1])
            u.a[1] = -u.a[1];
        u.input2alpha = r.alpha_mode == 1 ? 1.0f : 0.0f;
        break;
    }
    default:
        break;
    }
    return u;
}

bool shows_first_input_only(const uint8_t* params)
{
    // Kinds with a single input take the default case whatever their intensity. The comparison is
    // exact, so a tiny intensity still needs its draw.
    float intensity = 1.0f;
    switch (params[0] & 0x7F) {
    case 14: case 15: intensity = read_record<amount_record>(params).intensity; break;
    case 16: case 17: intensity = read_record<emboss_record>(params).intensity; break;
    case 18: case 19: case 24: case 25: intensity = read_record<angled_amount_record>(params).intensity; break;
    default: return false;
    }
    return intensity == 0.0f;
}

texture_view* neighbourhood_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target)
{
    const family_entry family = family_of(node.params[0] & 0x7F);
    if (!family.program)
        return nullptr;
    gpu_pass pass;
    if (!pass.begin(state.context->gl.render, family.program, node, target, family.inputs))
        return nullptr;
    // Each record of the family begins with the header and these shared fields, and amount_record
    // is the shortest, so this read suits all of them.
    const neighbourhood_fields shared = read_record<amount_record>(node.params).shared;
    const sampler_desc sampler = neighbourhood_sampler(shared.wrap);
    for (unsigned i = 0; i < family.inputs; ++i)
        pass.set_sampler(i, sampler);
    const texture_desc& measured = pass.input(family.measured_input)->texture->desc;
    const neighbourhood_uniforms u = neighbourhood_members(node.params, measured.log2_width, measured.log2_height);
    // The whole set is offered to each program, as set_uniform ignores names the program does not
    // have.
    pass.set_uniform("a", u.a, 2);
    pass.set_uniform("d", u.d, 2);
    pass.set_uniform("s", u.s, 2);
    pass.set_uniform("shdw", u.shadow, 4);
    pass.set_uniform("hglt", u.highlight, 4);
    pass.set_uniform("input2alpha", u.input2alpha);
    return pass.draw();
}

} // namespace sorbex

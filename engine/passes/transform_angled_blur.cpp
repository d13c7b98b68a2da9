/*
 * Blurs an image along a direction at any angle. angled_blur_shape_of measures the blur vector in
 * target pixels and chooses one of three ways: a small blur for a short vector, a box blur for one
 * along an axis, or, for a slanted one, shearing the image until the vector runs along v, box
 * blurring there and shearing back. angled_blur_pass follows that choice. Paths that draw whole
 * textures have their result copied into the node's region afterwards, while the others apply the
 * region in their last draw. Scoped holders release the intermediates.
 */
#include "engine/passes/transform_passes.h"

#include "engine/handle/engine_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sorbex {

// Works in fractions of the target and converts to pixels last. On a 256 by 256 target, intensity
// 16 with scale 1 and angle 0 gives a length of 0.0625, less half a pixel, so ax is 15.5 and ay is
// 0: an axis-aligned horizontal blur of radius 15.5.
angled_blur_shape angled_blur_shape_of(const angled_blur_record& r, unsigned log2Width, unsigned log2Height)
{
    const float w = std::ldexp(1.0f, int(log2Width)), h = std::ldexp(1.0f, int(log2Height));
    const float length = r.intensity / 256.0f;
    const float lx = std::max(length * r.x_scale - 0.5f / w, 0.0f);
    const float ly = std::max(length * r.y_scale - 0.5f / h, 0.0f);
    // The angle counts full turns: 0.25 points along y.
    const float turn = 6.28318530717958647692f * r.angle;
    angled_blur_shape shape;
    shape.dx = std::cos(turn) * lx;
    shape.dy = std::sin(turn) * ly;
    shape.ax = std::fabs(shape.dx * w);
    shape.ay = std::fabs(shape.dy * h);
    shape.horizontal = std::fabs(shape.dy) < std::fabs(shape.dx);
    // Tested first, so a blur of at most one pixel on both axes, a zero one included, does not
    // reach the other paths. The small threshold after it takes in an axis whose cosine or sine is
    // not exactly zero in float, as at a quarter turn.
    if (shape.ax <= 1.0f && shape.ay <= 1.0f)
        shape.path = angled_blur_shape::short_blur;
    else if (shape.ax < 0.00001f || shape.ay < 0.00001f)
        shape.path = angled_blur_shape::axis_aligned;
    else
        shape.path = angled_blur_shape::sheared;
    // A sheared blur runs along its longer axis and the shear supplies the movement along the
    // other, so the radius is the part on that axis alone.
    shape.radius = shape.path == angled_blur_shape::sheared ? (shape.horizontal ? shape.ax : shape.ay)
                                                            : std::max(shape.ax, shape.ay);
    // The divisor is the larger of the two components, which keeps the shear between -1 and 1 for
    // a vector that is not zero. A zero vector takes the short path, which does not read the
    // shear.
    shape.shear = shape.horizontal ? -shape.dy / shape.dx : shape.dx / shape.dy;
    return shape;
}

// Builds a shear about the image centre, and its inverse, for row vectors (u, v, 1). The vertical
// form changes u to u + f * (v - 0.5); the horizontal one also turns the image, giving (1 - v, u +
// f * (v - 0.5)), so that the blur's v follows x. With f = 0.5 the vertical form takes (0.5, 1) to
// (0.75, 1) and its inverse takes that back.
void shear_rows(float f, bool horizontal, float shear[9], float inverse[9])
{
    const float c = 0.5f - (f + 1.0f) * 0.5f;
    const float vertical[9] = {1, 0, 0, f, 1, 0, -f * 0.5f, 0, 1};
    const float verticalBack[9] = {1, 0, 0, -f, 1, 0, f * 0.5f, 0, 1};
    const float across[9] = {0, 1, 0, -1, f, 0, 1, c, 1};
    const float acrossBack[9] = {f, -1, 0, 1, 0, 0, c, 1, 1};
    std::memcpy(shear, horizontal ? across : vertical, sizeof vertical);
    std::memcpy(inverse, horizontal ? acrossBack : verticalBack, sizeof vertical);
}

namespace {

// Draws `input` through `rows` into a fresh target of `desc`; null when it
// fails. The node's region limits the draw when `params` is given.
texture_view* copy_through(gl_render_context& render, const texture_desc& desc, const pass_input& input,
                           const float rows[9], const uint8_t* params, texture_view* also)
{
    pass_target target;
    texture_view* exclusions[2] = {input.view, also};
    if (!acquire_pass_target(target, render, desc, exclusions, also ? 2 : 1))
        return nullptr;
    if (params) {
        node_header header = read_record<node_header>(params);
        apply_node_region(target, header);
    }
    float engineRows[9];
    engine_rows_of(rows, engineRows);
    const bool drawn = transformed_copy(render, target, input, engineRows);
    // Reset before the result is looked at, so that success and failure leave the same scissor
    // state behind.
    state_scissor(*render.state, 0, 0, 0, 0);
    if (!drawn) {
        texture_pool_release(*render.textures, target.view);
        return nullptr;
    }
    return target.view;
}

// The four results of the box blurs of a sheared blur (two blurs and their
// edge bands), released when the pass ends.
struct band_set {
    explicit band_set(gl_render_context& render) : render(render) {}
    // A copy would release the same four views a second time.
    band_set(const band_set&) = delete;
    band_set& operator=(const band_set&) = delete;
    ~band_set()
    {
        for (texture_view* view : views)
            if (view)
                texture_pool_release(*render.textures, view);
    }
    gl_render_context& render;
    texture_view* views[4] = {};
};

// Input 0 through the shear with its rows lined up at one edge (round 0,
// weights (f, 1)) or the other (round 1, weights (f, -1)), blurred along
// the sheared rows into bands.views[round] and, when the image tiles along
// the blur only, the edge band of that round into slot 2 or 3.
bool sheared_round(gl_render_context& render, band_set& bands, unsigned round, const texture_desc& blurDesc,
                   const angled_blur_shape& shape, unsigned blurWrap, unsigned levels, const float shear[9],
                   const pass_input& source)
{
    view_holder sheared(render);
    pass_target target;
    texture_view* exclusions[1] = {source.view};
    if (!acquire_pass_target(target, render, blurDesc, exclusions, 1))
        return false;
    // Handed to the holder before the next step can fail, so that the early return below releases
    // the target too.
    sheared.view = target.view;
    float engineRows[9];
    engine_rows_of(shear, engineRows);
    const float weights[2] = {shape.shear, round == 0 ? 1.0f : -1.0f};
    if (!weighted_copy(render, target, source, weights, engineRows))
        return false;
    return box_blur_two_sided(render, bands.views, round, shape.radius, blurDesc,
                              input_of(render, sheared.view, wrap_sampler(blurWrap, 0x11)), levels, blurWrap,
                              shape.shear);
}

texture_view* sheared_blur(gl_render_context& render, const scheduler_node& node, const texture_desc& target,
                           const angled_blur_shape& shape, unsigned wrap, texture_view* input)
{
    const bool horizontal = shape.horizontal;
    // For a horizontal blur the sides are exchanged, since the shear turns the image's x onto the
    // blur's v. The wrap bits are exchanged to match: wrap 1 becomes blurWrap 2.
    texture_desc blurDesc = horizontal ? transposed(target) : target;
    blurDesc.usage = uint8_t(blurDesc.usage & ~usage_gpu_mips);
    blurDesc.mip_count = 1;
    // Bit 0: the sheared image tiles across its rows (along u), bit 1 along
    // the blur.
    unsigned blurWrap = horizontal ? ((wrap & 1) << 1 | (wrap >> 1 & 1)) : (wrap & 3);
    const unsigned levels = box_blur_levels(shape.radius, blurDesc.log2_height);
    float shear[9], inverse[9];
    shear_rows(shape.shear, horizontal, shear, inverse);
    const pass_input source = input_of(render, input, wrap_sampler(wrap, 0x11));
    band_set bands(render);

    if (blurWrap & 1) {
        // Every column the shear pushes out comes back from the other side:
        // one sheared image holds them all, and its rows wrap with it.
        {
            view_holder sheared(render);
            sheared.view = copy_through(render, blurDesc, source, shear, nullptr, nullptr);
            if (!sheared.view ||
                !box_blur_two_sided(render, bands.views, 0, shape.radius, blurDesc,
                                    input_of(render, sheared.view, wrap_sampler(blurWrap, 0x11)), levels, blurWrap,
                                    shape.shear))
                return nullptr;
        }
        return copy_through(render, target, input_of(render, bands.views[0], wrap_sampler(blurWrap, 0x11)), inverse,
                            node.params, nullptr);
    }

    for (unsigned round = 0; round < 2; ++round)
        if (!sheared_round(render, bands, round, blurDesc, shape, blurWrap, levels, shear, source))
            return nullptr;
    texture_view* const* v = bands.views;
    texture_view* views[4] = {v[0], v[1], v[2] ? v[2] : v[0], v[3] ? v[3] : v[0]};
    texture_view* exclusions[4];
    unsigned excluded = 0;
    for (texture_view* view : bands.views)
        if (view)
            exclusions[excluded++] = view;
    // Declared after bands, so it is destroyed first and the blurred views outlive the draw that
    // reads them.
    gpu_pass pass;
    if (!pass.begin_views(render, 22, node.params, target, views, 4, exclusions, excluded))
        return nullptr;
    const float bk0[4] = {shape.shear, v[2] ? 1.0f : 0.0f, std::ldexp(1.0f, blurDesc.log2_width),
                          horizontal ? 1.0f : 0.0f};
    pass.set_matrix("intr", inverse);
    pass.set_uniform("bk0", bk0, 4);
    return pass.draw();
}

} // namespace

texture_view* angled_blur_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target)
{
    gl_render_context& render = state.context->gl.render;
    angled_blur_record r = read_record<angled_blur_record>(node.params);
    texture_view* input = resolve_input(node, 0);
    if (!input)
        return nullptr;
    const angled_blur_shape shape = angled_blur_shape_of(r, target.log2_width, target.log2_height);
    const unsigned wrap = r.wrap & 3;
    const pass_input source = input_of(render, input, wrap_sampler(wrap, 0x11));

    texture_view* result = nullptr;
    // Whether the path drew through the node's region already.
    bool limited = true;
    switch (shape.path) {
    case angled_blur_shape::short_blur:
        limited = false;
        result = box_blur_small(render, shape.radius, target, source, nullptr,
                                small_blur_offset(shape.radius, target.log2_height));
        break;
    case angled_blur_shape::axis_aligned:
        if (!shape.horizontal) {
            limited = false;
            result = box_blur(render, shape.radius, target, source, nullptr, wrap & box_blur_wrap_rows);
        } else {
            // The quarter turn puts x along the blur's v. The copy back undoes the turn and
            // applies the region, so limited stays true.
            view_holder across(render);
            across.view = turned_box_blur(render, shape.radius, transposed(target), source, quarter_turn,
                                          (wrap & 1) ? box_blur_wrap_rows : 0);
            if (across.view)
                result = copy_through(render, target, input_of(render, across.view, wrap_sampler(3, 0x11)),
                                      quarter_turn_back, node.params, input);
        }
        break;
    case angled_blur_shape::sheared:
        result = sheared_blur(render, node, target, shape, wrap, input);
        break;
    }
    // The short and the vertical blurs draw whole textures: with a region,
    // the result is copied into a target limited to it.
    if (result && !limited && r.header.region_flag >= 16) {
        view_holder whole(render);
        whole.view = result;
        return copy_into_node_region(render, target, r.header, *result->texture, result->channel_mask, result);
    }
    return result ? fix_target_usage(render, target, result) : nullptr;
}

} // namespace sorbex

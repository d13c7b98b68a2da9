/*
 * Compresses a texture into block formats with GPU passes and writes the blocks to the output's
 * CPU memory. finish_compressed_output drives the work: it prepares a source with the right
 * channels, levels and encoding, has encode_blocks write level 0, then has build_mip_atlas lay the
 * smaller levels out in one texture and encode_blocks cut that up into levels 1 and beyond. Within
 * encode_blocks, endpoint passes feed index passes, a packing pass joins their results into whole
 * blocks, and the read-back follows. plan_mip_atlas is called on both the drawing and the cutting
 * side, and the two must agree on where each level lies.
 */
#include "engine/gl/block_compression.h"

#include "engine/handle/engine_context.h"
#include "engine/gl/pass_blocks.h"
#include "engine/gl/programs.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sorbex {

namespace {

// These values are the program numbers handed to get_program, interface_of and layout_of, so they
// must stay in step with those tables.
enum encode_program : unsigned {
    program_colour_endpoints = 56,
    program_colour_indices = 57,
    program_alpha_endpoints = 58,
    program_alpha_indices = 59,
    program_explicit_alpha = 60,
    program_pack = 61,
};

// The encoding passes read their source texel by texel: nearest, no mips.
const sampler_desc g_block_source_sampler{3, 0x00, 2, 0, {0, 0, 0, 0}};
// The packing pass reads the per-block results without repeating them.
const sampler_desc g_pack_sampler{0, 0x00, 2, 0, {0, 0, 0, 0}};
// The atlas draws let the level of detail pick the source's mip level.
const sampler_desc g_atlas_sampler{3, 0x00, 0, 255, {0, 0, 0, 0}};

struct block_source {
    gpu_texture* texture = nullptr;
    const sampler_desc* sampler = nullptr;
};

struct member_value {
    const char* name;
    const float* values;
    unsigned count;
};

// Finds a uniform member's offset by name; the name list and the layout's offsets share one index.
// The list ends at the first null name, and an unknown name gives -1.
int32_t member_offset(unsigned program, const char* name)
{
    const program_interface& names = interface_of(program);
    const program_layout& layout = layout_of(program);
    for (unsigned i = 0; i < max_program_members && names.members[i]; ++i)
        if (std::strcmp(names.members[i], name) == 0)
            return layout.offsets[i];
    return -1;
}

// One full-screen draw of an encoding program into a fresh target.
texture_view* run_pass(gl_render_context& render, unsigned program, const texture_desc& desc,
                       const block_source* inputs, unsigned inputCount, const member_value* members,
                       unsigned memberCount)
{
    // The program is fetched before the target is acquired, so a missing program leaves nothing to
    // release. On success the caller owns the returned view and has to release it to the pool.
    program_slot* slot = get_program(*render.programs, 0, program);
    if (!slot)
        return nullptr;
    pass_target target;
    if (!acquire_pass_target(target, render, desc, nullptr, 0))
        return nullptr;
    gl_state_cache& state = *render.state;
    bind_target(target);
    state_use_program(state, slot->name);
    if (!prepare_uniform_slot(*slot)) {
        texture_pool_release(*render.textures, target.view);
        return nullptr;
    }
    // The members go into the slot that prepare_uniform_slot has just set up, and that slot is
    // bound only once they are all written, right before the draw.
    for (unsigned i = 0; i < memberCount; ++i)
        write_uniform_vec(slot->ring_slot, member_offset(program, members[i].name), members[i].values,
                          members[i].count);
    const program_layout& layout = layout_of(program);
    // Input i is bound to texture unit i and to the program's sampler i, so the order of the
    // inputs array is part of each program's interface.
    for (unsigned i = 0; i < inputCount; ++i) {
        glUniform1i(layout.samplers[i], GLint(i));
        state_active_texture(state, GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, inputs[i].texture->name);
        apply_sampler(GL_TEXTURE_2D, *inputs[i].sampler, inputs[i].texture->sampler);
    }
    state_active_texture(state, GL_TEXTURE0);
    bind_uniform_slot(*slot);
    draw_triangle(state);
    finish_target(target);
    return target.view;
}

bool premultiplied(uint8_t format)
{
    return format == format_dxt2 || format == format_dxt4;
}

// These formats store alpha as four plain bits per texel instead of endpoints and indices, so they
// take a pass of their own.
bool explicit_alpha(uint8_t format)
{
    return format == format_dxt2 || format == format_bc2;
}

bool interpolated_alpha(uint8_t format)
{
    return format == format_dxt4 || format == format_bc3;
}

// The channel a one-channel block reads: the lowest bit of the mask.
void mask_selector(unsigned mask, float selector[4])
{
    for (unsigned i = 0; i < 4; ++i)
        selector[i] = 0.0f;
    for (unsigned i = 0; i < 4; ++i) {
        if (mask & (1u << i)) {
            selector[i] = 1.0f;
            return;
        }
    }
    // An empty mask falls back to red.
    selector[0] = 1.0f;
}

// Owns the views of one encoding, so that every early return hands them back to the pool. Unfilled
// slots stay null and are passed to texture_pool_release as well, which therefore has to accept
// null. Copying is barred because two owners would release the same views twice.
struct encode_views {
    gl_render_context& render;
    texture_view* views[7] = {};
    explicit encode_views(gl_render_context& r) : render(r) {}
    ~encode_views()
    {
        for (texture_view* view : views)
            texture_pool_release(*render.textures, view);
    }
    encode_views(const encode_views&) = delete;
    encode_views& operator=(const encode_views&) = delete;
};

// The memory a read-back fills: CPU memory of the engine released on exit.
struct staging_memory {
    // The allocation may fail, leaving bytes null, so users test it before reading back into it.
    // The context reference must outlive this object, which releases through it.
    const engine_context& context;
    uint8_t* bytes = nullptr;
    staging_memory(const engine_context& c, size_t size)
        : context(c), bytes(static_cast<uint8_t*>(engine_allocate(c, size, 16)))
    {
    }
    ~staging_memory() { engine_release(context, bytes); }
    staging_memory(const staging_memory&) = delete;
    staging_memory& operator=(const staging_memory&) = delete;
};

// Compares the dimensions alone; format and level count may differ.
bool same_size(const texture_desc& a, const texture_desc& b)
{
    return a.log2_width == b.log2_width && a.log2_height == b.log2_height;
}

} // namespace

bool is_block_format(uint8_t format)
{
    switch (format) {
    case format_bc1:
    case format_dxt2:
    case format_bc2:
    case format_dxt4:
    case format_bc3:
    case format_bc4:
    case format_bc5: return true;
    default: return false;
    }
}

// Anything other than BC1 and BC4 gets 16, even a format that has no blocks, so test
// is_block_format first.
unsigned block_bytes(uint8_t format)
{
    return format == format_bc1 || format == format_bc4 ? 8u : 16u;
}

// Fills 16 x, y pairs row by row: the texel centres of a 4x4 block, measured from its corner in
// texture coordinates. For an image 16 texels wide a block is 0.25 wide and the first x is 0.25 *
// 0.125 = 0.03125, half a texel.
void block_sample_offsets(float blockWidth, float blockHeight, float offsets[32])
{
    static const float centres[4] = {0.125f, 0.375f, 0.625f, 0.875f};
    for (unsigned y = 0; y < 4; ++y) {
        for (unsigned x = 0; x < 4; ++x) {
            offsets[2 * (y * 4 + x)] = blockWidth * centres[x];
            offsets[2 * (y * 4 + x) + 1] = blockHeight * centres[y];
        }
    }
}

// One texel per 4x4 block: a 256x64 image gives a 64x16 grid. Sides shorter than four texels still
// take one whole block.
texture_desc block_grid_desc(unsigned log2Width, unsigned log2Height)
{
    texture_desc grid;
    grid.log2_width = uint8_t(log2Width > 2 ? log2Width - 2 : 0);
    grid.log2_height = uint8_t(log2Height > 2 ? log2Height - 2 : 0);
    grid.dimension = 2;
    grid.format = format_rgba8;
    grid.usage = usage_sampled | usage_render_target;
    grid.mip_count = 1;
    return grid;
}

// Places levels 1 to n-1 in one image without overlap; level 0 is not in it. The corners depend
// only on the image size and the level's number, while the atlas size also depends on the level
// count. Plans made with different counts therefore still agree on every corner they share.
mip_atlas_layout plan_mip_atlas(unsigned log2Width, unsigned log2Height, unsigned levels)
{
    mip_atlas_layout layout;
    const unsigned b = log2Width, c = log2Height;
    const unsigned n = std::min({levels, std::max(b, c) + 1, max_atlas_levels});
    layout.levels = n;
    unsigned atlasWidth = std::max(b, 2u), atlasHeight = std::max(c, 2u);
    enum { left_to_right, top_to_bottom, alternating } mode;
    // Flat images put their levels in one row. For 256x8 the widths 128, 64, 32, 16, 8, 4, 4 and 4
    // add up to 260, just over 256, so more than three levels need double the width. With three
    // levels or fewer, 128 + 64 fits.
    if (c <= 3) {
        mode = left_to_right;
        if (n > 3)
            ++atlasWidth;
    } else if (b > 3) {
        // Level 1 fills the halved width and the rest go below it, turning right and down by
        // turns. For 256x256 the atlas is 128x256: level 1 at (0,0), level 2 at (0,128), level 3
        // at (64,128), level 4 at (64,160).
        mode = alternating;
        atlasWidth = b - 1;
    } else {
        mode = top_to_bottom;
        if (n > 3)
            ++atlasHeight;
    }
    int32_t x = 0, y = 0, extentX = 0, extentY = 0;
    for (unsigned i = 1; i < n; ++i) {
        const uint32_t wi = std::max((1u << b) >> i, 1u);
        const uint32_t hi = std::max((1u << c) >> i, 1u);
        // Levels smaller than a block still take a full 4x4 rectangle. As every rectangle side is
        // a power of two of at least 4, every corner falls on a block boundary, which the division
        // by 4 in encode_blocks relies on.
        const int32_t rw = int32_t(std::max(wi, 4u)), rh = int32_t(std::max(hi, 4u));
        layout.corner[i][0] = x;
        layout.corner[i][1] = y;
        layout.level_size[i][0] = wi;
        layout.level_size[i][1] = hi;
        extentX = std::max(extentX, x + rw);
        extentY = std::max(extentY, y + rh);
        bool down = mode == top_to_bottom;
        // Once a level is one texel wide the walk only goes down, since further steps to the right
        // could leave a narrow atlas. At a height of one texel it only goes right until then.
        if (mode == alternating)
            down = ((i & 1) && hi > 1) || wi < 2;
        if (down)
            y += rh;
        else
            x += rw;
    }
    // A 4x4 image keeps its two smallest levels side by side in 4x4
    // rectangles, which the starting size cannot hold: grow to fit.
    while ((int32_t(1) << atlasWidth) < extentX)
        ++atlasWidth;
    while ((int32_t(1) << atlasHeight) < extentY)
        ++atlasHeight;
    layout.log2_width = uint8_t(atlasWidth);
    layout.log2_height = uint8_t(atlasHeight);
    layout.level_size[0][0] = 1u << b;
    layout.level_size[0][1] = 1u << c;
    return layout;
}

// Draws the source's lower levels into the rectangles of the plan. `desc` comes in with the size
// of level 0 and is changed to the atlas's own size, even when a later step fails. Null when the
// source has no second level or no GL texture, or when a pass fails; otherwise the caller owns the
// view.
texture_view* build_mip_atlas(gl_render_context& render, texture_desc& desc, gpu_texture& source,
                              unsigned sourceMask)
{
    const unsigned b = desc.log2_width, c = desc.log2_height;
    const unsigned n = levels_used(b, c, source.desc.mip_count);
    if (n < 2 || source.name == no_gl_name)
        return nullptr;
    const mip_atlas_layout layout = plan_mip_atlas(b, c, n);
    desc.log2_width = layout.log2_width;
    desc.log2_height = layout.log2_height;
    desc.mip_count = 1;
    pass_target target;
    if (!acquire_pass_target(target, render, desc, nullptr, 0))
        return nullptr;
    for (unsigned i = 1; i < layout.levels; ++i) {
        const int32_t x = layout.corner[i][0], y = layout.corner[i][1];
        const int32_t rw = int32_t(std::max(layout.level_size[i][0], 4u));
        const int32_t rh = int32_t(std::max(layout.level_size[i][1], 4u));
        // Repeating maps each rectangle onto the whole source; the scale
        // makes the level of detail land on level i exactly.
        const float sx = std::ldexp(1.0f, int(layout.log2_width) - std::max(int(b) - int(i), 0));
        // For 256x256, level 3 in the 128-wide atlas gets sx = 2^(7-5) = 4. Its corner at x = 64
        // then maps to 0.5 * 4 = 2, a whole number of repeats, and one atlas pixel spans 256 * 4 /
        // 128 = 8 source texels, which selects level 3.
        const float sy = std::ldexp(1.0f, int(layout.log2_height) - std::max(int(c) - int(i), 0));
        const float transform[9] = {sx, 0, 0, 0, sy, 0, 0, 0, 1};
        target.scissor[0] = x;
        target.scissor[1] = y;
        // The scissor holds the far edges, not a width and height.
        target.scissor[2] = x + rw;
        target.scissor[3] = y + rh;
        if (i + 1 < layout.levels)
            target.flags |= target_skip_mips;
        if (!draw_copy_pass(render, target, source, sourceMask, transform, &g_atlas_sampler)) {
            state_scissor(*render.state, 0, 0, 0, 0);
            texture_pool_release(*render.textures, target.view);
            return nullptr;
        }
    }
    state_scissor(*render.state, 0, 0, 0, 0);
    return target.view;
}

// Writes either level 0 or the levels below it, never both: a `levels` of one level encodes the
// source as level 0, while two or more mean the source is a mip atlas and level 0 is left alone. A
// false return can leave some levels already written.
bool encode_blocks(gl_render_context& render, gpu_texture& output, const texture_desc& levels, gpu_texture& source,
                   unsigned sourceMask)
{
    const uint8_t format = levels.format;
    if (!is_block_format(format) || !output.memory || source.name == no_gl_name)
        return false;
    const texture_desc& out = output.desc;
    const unsigned count = levels_used(levels.log2_width, levels.log2_height, levels.mip_count);
    const bool atlas = count >= 2;
    if (!same_size(out, levels) || levels_used(out.log2_width, out.log2_height, out.mip_count) < count ||
        out.format != format)
        return false;
    // An atlas differs in size from the output by design, so only a plain source is held to the
    // same size.
    if (!atlas && !same_size(source.desc, levels))
        return false;

    // The grid follows the source, so for an atlas it covers the whole atlas.
    const texture_desc grid = block_grid_desc(source.desc.log2_width, source.desc.log2_height);
    const float blockWidth = std::ldexp(1.0f, -int(grid.log2_width));
    const float blockHeight = std::ldexp(1.0f, -int(grid.log2_height));
    // The third component tells the passes whether the format holds colours premultiplied by
    // alpha.
    const float blockSize[4] = {blockWidth, blockHeight, premultiplied(format) ? 1.0f : 0.0f, 0.0f};
    float offsets[32];
    block_sample_offsets(blockWidth, blockHeight, offsets);
    const block_source src{&source, &g_block_source_sampler};

    encode_views v(render);
    texture_view*& a = v.views[0];
    texture_view*& b = v.views[1];
    texture_view*& cv = v.views[2];
    texture_view*& d = v.views[3];
    texture_view*& e = v.views[4];
    texture_view*& f = v.views[5];
    texture_view*& g = v.views[6];

    const member_value blockMembers[2] = {{"uvs", offsets, 32}, {"blksz", blockSize, 4}};
    if (format != format_bc4 && format != format_bc5) {
        a = run_pass(render, program_colour_endpoints, grid, &src, 1, blockMembers, 2);
        if (!a)
            return false;
        // The index pass reads the source again beside the endpoints just found, so the endpoint
        // pass has to come first.
        const block_source withEndpoints[2] = {src, {a->texture, &g_block_source_sampler}};
        b = run_pass(render, program_colour_indices, grid, withEndpoints, 2, blockMembers, 2);
        if (!b)
            return false;
    }
    if (explicit_alpha(format)) {
        // Four bits per pixel take two texels per block: rows 0-1, then 2-3.
        texture_desc wide = grid;
        wide.log2_width = uint8_t(grid.log2_width + 1);
        const float imageSize[4] = {std::ldexp(4.0f, int(grid.log2_width)), std::ldexp(4.0f, int(grid.log2_height)),
                                    0.0f, 0.0f};
        const member_value sizeMember[1] = {{"texsz", imageSize, 4}};
        cv = run_pass(render, program_explicit_alpha, wide, &src, 1, sizeMember, 1);
        if (!cv)
            return false;
    }
    // Runs the endpoint and index passes for the one channel the selector picks. The results land
    // directly in slots of `v`, so the endpoints are released even when the index pass fails.
    auto alpha_pair = [&](const float* selector, texture_view*& endpoints, texture_view*& indices) {
        const member_value members[3] = {{"uvs", offsets, 32}, {"blksz", blockSize, 4}, {"chnsel", selector, 4}};
        endpoints = run_pass(render, program_alpha_endpoints, grid, &src, 1, members, 3);
        if (!endpoints)
            return false;
        const block_source withEndpoints[2] = {src, {endpoints->texture, &g_block_source_sampler}};
        indices = run_pass(render, program_alpha_indices, grid, withEndpoints, 2, members, 3);
        return indices != nullptr;
    };
    static const float alphaSelector[4] = {0, 0, 0, 1};
    static const float redSelector[4] = {1, 0, 0, 0};
    static const float greenSelector[4] = {0, 1, 0, 0};
    if (interpolated_alpha(format) && !alpha_pair(alphaSelector, d, e))
        return false;
    if (format == format_bc4) {
        float selector[4];
        mask_selector(sourceMask, selector);
        if (!alpha_pair(selector, d, e))
            return false;
    }
    if (format == format_bc5 && (!alpha_pair(redSelector, d, e) || !alpha_pair(greenSelector, f, g)))
        return false;

    // The four inputs follow the byte order of a block: alpha before colour, or red before green
    // for BC5, and endpoints before indices. The 8-byte formats have only two inputs to give and
    // repeat them to fill the four samplers.
    texture_view* order[4] = {};
    switch (format) {
    case format_bc1: order[0] = a; order[1] = b; order[2] = a; order[3] = b; break;
    case format_dxt2:
    case format_bc2: order[0] = cv; order[1] = cv; order[2] = a; order[3] = b; break;
    case format_dxt4:
    case format_bc3: order[0] = d; order[1] = e; order[2] = a; order[3] = b; break;
    case format_bc4: order[0] = d; order[1] = e; order[2] = d; order[3] = e; break;
    default: order[0] = d; order[1] = e; order[2] = f; order[3] = g; break;
    }
    const unsigned perBlock = block_bytes(format);
    texture_desc packedDesc = grid;
    // Each packed texel carries four bytes of a block, so a block is two texels wide for 8 bytes
    // and four for 16.
    packedDesc.log2_width = uint8_t(grid.log2_width + (perBlock == 8 ? 1 : 2));
    const float outw = std::ldexp(1.0f, int(packedDesc.log2_width)) * 0.25f;
    // Explicit alpha is a single texture bound as both first inputs, and this offset is one of its
    // texels. With 4 blocks across, outw is 16 / 4 = 4 and the offset 0.125, one texel of the
    // 8-wide alpha target.
    const float in1offs = explicit_alpha(format) ? 0.5f / outw : 0.0f;
    const member_value packMembers[2] = {{"outw", &outw, 1}, {"in1offs", &in1offs, 1}};
    block_source packInputs[4];
    for (unsigned i = 0; i < 4; ++i)
        packInputs[i] = {order[i]->texture, &g_pack_sampler};
    texture_view* packed = run_pass(render, program_pack, packedDesc, packInputs, 4, packMembers, 2);
    if (!packed)
        return false;
    // All seven slots of `v` have their uses already, so the packed view gets an owner of its own.
    encode_views packedOwner(render);
    packedOwner.views[0] = packed;

    pixel_region region;
    region.log2_width = packedDesc.log2_width;
    region.log2_height = packedDesc.log2_height;
    region.format = format_rgba8;
    region.row_pitch = size_t(4) << packedDesc.log2_width;
    region.channel_order = channel_order_bgra;
    const size_t packedBytes = region.row_pitch << packedDesc.log2_height;

    if (!atlas) {
        // Level 0 is read straight into the output without a staging copy, which works only if the
        // packed image has exactly that level's size. A 16x16 BC1 image packs into 8x4 texels of 4
        // bytes, 128 bytes for its 16 blocks.
        if (packedBytes != level_bytes(format, out.log2_width, out.log2_height, 0))
            return false;
        texture_read_back(render, *packed, output.memory, region, 15);
        return true;
    }
    staging_memory staging(*render.engine, packedBytes);
    if (!staging.bytes)
        return false;
    texture_read_back(render, *packed, staging.bytes, region, 15);
    const mip_atlas_layout layout = plan_mip_atlas(levels.log2_width, levels.log2_height, count);
    const size_t pitch = region.row_pitch;
    const size_t packedRows = size_t(1) << packedDesc.log2_height;
    for (unsigned i = 1; i < layout.levels; ++i) {
        // For a 256x256 BC1 image, level 3 at (64,128) starts at block column 16 and block row 32,
        // so its rows begin at byte 16 * 8 = 128 of the staging rows, which are 256 bytes long.
        const size_t blockX = size_t(layout.corner[i][0]) / 4, blockY = size_t(layout.corner[i][1]) / 4;
        const size_t rowBytes = size_t(perBlock) * units_along(format, out.log2_width, i);
        const size_t rows = units_along(format, out.log2_height, i);
        // Checked before each level's copy, so that no row is read from beyond the staging memory.
        if (blockX * perBlock + rowBytes > pitch || blockY + rows > packedRows)
            return false;
        uint8_t* level = output.memory + level_offset(format, out.log2_width, out.log2_height, i);
        const size_t levelPitch = level_row_pitch(format, out.log2_width, i);
        for (size_t r = 0; r < rows; ++r)
            std::memcpy(level + r * levelPitch, staging.bytes + (blockY + r) * pitch + blockX * perBlock, rowBytes);
    }
    return true;
}

// Encodes all levels of a block output from `source`, which must match the output's size but may
// lack channels or levels. `override` replaces the output's own description when given.
bool finish_compressed_output(gl_render_context& render, gpu_texture& output, unsigned channelMask,
                              const texture_desc* override, gpu_texture& source, unsigned sourceMask)
{
    (void)channelMask; // block outputs always carry every channel of their format
    texture_desc wanted = override ? *override : output.desc;
    if (!is_block_format(wanted.format) || !output.memory || source.name == no_gl_name ||
        !same_size(wanted, source.desc))
        return false;
    const unsigned e = levels_used(wanted.log2_width, wanted.log2_height, wanted.mip_count);
    const bool bc4 = wanted.format == format_bc4;
    const uint8_t working = bc4 ? format_r8 : format_rgba8;
    // A source with all four channels gives BC4 its red; a narrower mask is kept, and
    // mask_selector picks from it.
    if (bc4 && (sourceMask & 15) == 15)
        sourceMask = 1;
    const bool srgb = wanted.colour_space != 0;
    if (srgb && !epoxy_has_gl_extension("GL_EXT_texture_sRGB_decode"))
        return false;
    // A copy is needed when a colour format's source lacks a channel, when it has fewer levels
    // than wanted, or for sRGB. BC4 gets by with a partial mask because its selector picks the
    // channel.
    const unsigned sourceLevels = levels_used(source.desc.log2_width, source.desc.log2_height, source.desc.mip_count);
    // sRGB outputs are encoded from a copy that holds the encoded values.
    const bool copy = (!bc4 && (sourceMask & 15) != 15) || sourceLevels < e || srgb;

    encode_views owned(render);
    gpu_texture* from = &source;
    unsigned mask = sourceMask;
    if (copy) {
        texture_desc copyDesc = source.desc;
        copyDesc.format = working;
        copyDesc.mip_count = uint8_t(e);
        copyDesc.usage = e >= 2 ? 0x07 : 0x03;
        copyDesc.colour_space = srgb ? 1 : 0;
        // With this enabled GL converts linear values to sRGB as they are written to the copy. It
        // is switched off straight after, so that the encoding passes write their results
        // unchanged.
        if (srgb)
            glEnable(GL_FRAMEBUFFER_SRGB);
        owned.views[0] = copy_to_new_target(render, copyDesc, source, sourceMask);
        if (srgb)
            glDisable(GL_FRAMEBUFFER_SRGB);
        if (!owned.views[0])
            return false;
        from = owned.views[0]->texture;
        mask = owned.views[0]->channel_mask;
        if (srgb) {
            // The passes read the encoded bytes as they are stored.
            glBindTexture(GL_TEXTURE_2D, from->name);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SRGB_DECODE_EXT, GL_SKIP_DECODE_EXT);
        }
    }

    texture_desc first = wanted;
    first.mip_count = 1;
    // Level 0 goes first and on its own, from the full-size source; the atlas holds only the
    // levels below it.
    bool ok = encode_blocks(render, output, first, *from, mask);
    if (ok && e >= 2) {
        texture_desc atlasDesc = from->desc;
        atlasDesc.format = working;
        atlasDesc.usage = 0x03;
        atlasDesc.mip_count = 1;
        // A linear atlas keeps the already encoded bytes as they are, with no second conversion.
        atlasDesc.colour_space = 0;
        owned.views[1] = build_mip_atlas(render, atlasDesc, *from, mask);
        texture_desc lower = wanted;
        lower.mip_count = uint8_t(e);
        ok = owned.views[1] &&
             encode_blocks(render, output, lower, *owned.views[1]->texture, owned.views[1]->channel_mask);
    }
    if (srgb && copy) {
        // The copy goes back to the pool when `owned` ends, so decoding is restored for whoever
        // gets the texture next. This runs on failure of the encoding too.
        glBindTexture(GL_TEXTURE_2D, from->name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SRGB_DECODE_EXT, GL_DECODE_EXT);
    }
    return ok;
}

} // namespace sorbex

/*
 * Recycles GPU textures and CPU pixel blocks by size and description, and moves pixels into and
 * out of them. Callers hold views, each owning some channels of a texture, and several one-channel
 * views may share one texture. Buckets of sorted lists hold the textures that can still be handed
 * out; releasing the last view leaves the texture there for reuse, and only purge and destroy free
 * it. Upload picks a supported format and stages the pixels through a CPU texture of the same pool
 * when they don't fit as they are; read-back works the other way round. Functions that reach GL
 * need the engine's context current on the calling thread.
 */
#include "engine/gl/texture_pool.h"

#include "engine/handle/engine_context.h"
#include "engine/gl/pass_blocks.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <bitset>

namespace sorbex {

namespace {

// Size of the top level alone. All byte counters use this figure when adding and when subtracting,
// so they balance, but mip levels below the top are not counted.
size_t level0_bytes(const texture_desc& desc)
{
    return level_bytes(desc.format, desc.log2_width, desc.log2_height, 0);
}

void count_in_use(gl_render_context& render, const texture_desc& desc, bool add)
{
    uint64_t& counter = is_cpu_only(desc.usage) ? render.in_use_cpu_bytes : render.in_use_gpu_bytes;
    const uint64_t bytes = level0_bytes(desc);
    // Subtraction stops at zero, because an unsigned counter that went below it would wrap to a
    // huge value.
    counter = add ? counter + bytes : (counter > bytes ? counter - bytes : 0);
}

void count_cached(gl_render_context& render, const texture_desc& desc, bool add)
{
    uint64_t& counter = is_cpu_only(desc.usage) ? render.cached_cpu_bytes : render.cached_gpu_bytes;
    const uint64_t bytes = level0_bytes(desc);
    counter = add ? counter + bytes : (counter > bytes ? counter - bytes : 0);
}

gpu_texture*& bucket_of(texture_pool& pool, const texture_desc& desc)
{
    // One list for each pair of log2 sizes, 0 to 15 along each axis. The size is not part of the
    // sort key, so textures in one list are told apart only by pool_key_of.
    return pool.buckets[desc.log2_height & 15][desc.log2_width & 15];
}

// Does nothing for a texture that is in no list, so callers need not check. It clears next and
// prev, so a loop over a list must fetch the next texture before calling this.
void unlink(texture_pool& pool, gpu_texture* texture)
{
    if (!texture->listed)
        return;
    gpu_texture*& head = bucket_of(pool, texture->desc);
    if (texture->prev)
        texture->prev->next = texture->next;
    else
        head = texture->next;
    if (texture->next)
        texture->next->prev = texture->prev;
    texture->next = texture->prev = nullptr;
    texture->listed = false;
}

void insert_sorted(texture_pool& pool, gpu_texture* texture)
{
    if (texture->listed)
        return;
    gpu_texture*& head = bucket_of(pool, texture->desc);
    gpu_texture* before = nullptr;
    gpu_texture* at = head;
    // Passing over equal keys puts the newcomer behind them, so textures that entered the list
    // earlier are found first. The ascending order is what lets texture_pool_acquire stop at the
    // first larger key.
    while (at && at->key <= texture->key) {
        before = at;
        at = at->next;
    }
    texture->prev = before;
    texture->next = at;
    if (at)
        at->prev = texture;
    if (before)
        before->next = texture;
    else
        head = texture;
    texture->listed = true;
}

void link_view(gpu_texture* texture, texture_view* view)
{
    view->texture = texture;
    view->prev = nullptr;
    view->next = texture->views;
    if (texture->views)
        texture->views->prev = view;
    texture->views = view;
}

// True when one of the given views lies on this texture. Null entries are skipped, so a caller can
// pass a fixed-size array that is partly filled.
bool excluded(const gpu_texture* texture, texture_view* const* exclusions, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        if (exclusions[i] && exclusions[i]->texture == texture)
            return true;
    return false;
}

// Takes the bytes off the cached counter, so it is meant for idle textures, whose bytes
// texture_pool_release has already moved there. It does not touch the bucket list; the caller
// unlinks or clears the head.
void free_texture(gl_render_context& render, gpu_texture* texture)
{
    if (texture->name != no_gl_name) {
        GLuint name = texture->name;
        glDeleteTextures(1, &name);
    }
    engine_release(*render.engine, texture->memory);
    count_cached(render, texture->desc, false);
    engine_delete(*render.engine, texture);
}

GLenum texture_target(const texture_desc& desc)
{
    return desc.dimension == 1 ? GL_TEXTURE_1D : GL_TEXTURE_2D;
}

unsigned mask_bits(unsigned mask)
{
    // Looks at the low four bits only: mask 5 (binary 0101) gives 2.
    return unsigned(std::bitset<4>(mask & 15).count());
}

uint8_t one_channel_of(uint8_t format)
{
    // Keeps the component type in bits 3 and 4 and sets the channel count in the low bits to one:
    // format 12 (component 1, four channels) becomes 9.
    return uint8_t((format & 0x18) | 1);
}

// Sets the pack or unpack row length for CPU rows padded beyond their pixels.
void set_row_length(GLenum parameter, uint8_t format, size_t pitch, size_t tight)
{
    const size_t unit = bytes_per_unit(format);
    // GL counts row length in pixels, not bytes: a pitch of 64 with 4-byte pixels gives 16. Zero
    // tells GL that rows are as long as the image is wide. The division drops any remainder, so
    // the pitch has to be a multiple of the pixel size.
    glPixelStorei(parameter, (pitch != tight && unit && !is_compressed(format)) ? GLint(pitch / unit) : 0);
}

} // namespace

// Packs the description, without its size, into 32 bits: colour space and mip count in the top
// byte, then format, usage, two bits of dimension and six of pool_key. Colour space 1, mip count
// 1, format 12, usage 3, dimension 2 and pool_key 0 give 0x210C0380. Nothing is masked, so a value
// too large for its field would spill into its neighbour and match the wrong textures.
uint32_t pool_key_of(const texture_desc& desc)
{
    uint32_t key = uint32_t(desc.colour_space) << 5 | desc.mip_count;
    key = key << 8 | desc.format;
    key = key << 8 | desc.usage;
    key = key << 2 | desc.dimension;
    key = key << 6 | desc.pool_key;
    return key;
}

uint8_t effective_usage(const format_caps& caps, const texture_desc& desc)
{
    uint8_t usage = desc.usage;
    // This has to come before the sampled test below, so that a texture wanted for GPU mips also
    // picks up the filter capability of its format.
    if (usage & usage_gpu_mips)
        usage |= usage_sampled;
    // Either CPU flag turns on both, so requests that name only one of them get the same pool key
    // and can reuse each other's textures.
    if (usage & (usage_cpu_memory | usage_cpu_memory_too))
        usage |= usage_cpu_memory | usage_cpu_memory_too;
    const uint8_t byte = caps_of(caps, desc.format);
    if (usage & usage_sampled)
        usage |= byte & usage_filter;
    if (usage & usage_render_target)
        usage |= byte & usage_blend;
    return usage;
}

bool is_cpu_only(uint8_t usage)
{
    // Also true for a usage of 0, which is therefore counted as CPU memory.
    return (usage & ~0x18) == 0;
}

// A four-channel format offers three channels for sharing, so a texture counts as full once three
// are taken, and a request for three or four takes it whole.
unsigned usable_channels(uint8_t format)
{
    const unsigned channels = channel_count(format);
    return channels == 4 ? 3 : channels;
}

unsigned view_channel_count(const texture_view& view)
{
    return mask_bits(view.channel_mask);
}

// Reuses an idle texture with the same key, or shares a partly used one, or creates a new one.
// Returns null when a view or texture record cannot be allocated. The caller owns the view and
// gives it back with texture_pool_release or texture_hand_over.
texture_view* texture_pool_acquire(texture_pool& pool, const texture_desc& requested, unsigned channelRequest,
                                   texture_view* const* exclusions, unsigned exclusionCount)
{
    gl_render_context& render = *pool.render;
    // The channel count is in the low seven bits; 0 is raised to 1 and anything above 4 is lowered
    // to 4.
    const unsigned channels = std::clamp(channelRequest & 0x7Fu, 1u, 4u);
    const bool exclusive = (channelRequest & channel_request_exclusive) != 0;
    auto* view = engine_new<texture_view>(*render.engine);
    if (!view)
        return nullptr;
    view->channel_mask = uint8_t((1u << channels) - 1);

    texture_desc desc = requested;
    // The key must be built from the completed usage, since that is what the stored textures were
    // keyed by; the raw request could miss a matching texture.
    desc.usage = effective_usage(render.caps, requested);
    const uint32_t key = pool_key_of(desc);
    const unsigned usable = usable_channels(desc.format);

    gpu_texture* found = nullptr;
    for (gpu_texture* at = bucket_of(pool, desc); at && at->key <= key; at = at->next) {
        if (at->key < key)
            continue;
        // No views means idle: the occupancy is overwritten rather than added to, and the bytes go
        // from cached back to in use.
        if (!at->views) {
            found = at;
            found->occupancy = view->channel_mask;
            count_cached(render, found->desc, false);
            count_in_use(render, found->desc, true);
            // A texture with no channel left leaves the list. For a four-channel format the limit
            // is 3, so a request for 4, cut to 3, takes it out, while a plain request for 1 leaves
            // it listed for two more.
            if (std::min(channels, 3u) >= usable)
                unlink(pool, found);
            break;
        }
        // Only a request of exactly 1 may share, so any flag bit set beside the count rules it
        // out. The exclusions keep the new view off textures the caller names.
        const bool shareable = channelRequest == 1 && !(desc.usage & usage_keep_channels) &&
                               !excluded(at, exclusions, exclusionCount);
        if (!shareable)
            continue;
        found = at;
        // Takes the lowest free channel. With occupancy binary 001 the view gets 010 and the
        // occupancy becomes 011; the next view gets 100, which makes 111, and the texture leaves
        // the list.
        for (unsigned bit = 0; bit < 4; ++bit) {
            if (!(found->occupancy & (1u << bit))) {
                view->channel_mask = uint8_t(1u << bit);
                break;
            }
        }
        found->occupancy |= view->channel_mask;
        if (found->occupancy == (1u << usable) - 1)
            unlink(pool, found);
        break;
    }

    if (!found) {
        // Called with 0 for CPU memory or 1 for GPU memory, and the size about to be allocated. No
        // list pointer is held at this point, so a callback that purges the pool does not upset
        // this function.
        if (pool.before_allocation)
            pool.before_allocation(pool.allocation_owner, is_cpu_only(desc.usage) ? 0u : 1u, desc.cpu_bytes());
        found = engine_new<gpu_texture>(*render.engine);
        if (!found) {
            engine_delete(*render.engine, view);
            return nullptr;
        }
        texture_create(*found, render, desc);
        count_in_use(render, found->desc, true);
        found->key = key;
        found->occupancy = view->channel_mask;
        // A new texture is listed only if another view may still join it. The others stay out of
        // every bucket until texture_pool_release puts them in.
        if (!(desc.usage & usage_keep_channels) && !exclusive && channels < usable)
            insert_sorted(pool, found);
    }
    link_view(found, view);
    return view;
}

// Accepts null, which lets callers release an optional staging view unconditionally. The texture
// keeps its GL name and memory.
void texture_pool_release(texture_pool& pool, texture_view* view)
{
    if (!view)
        return;
    gl_render_context& render = *pool.render;
    gpu_texture* texture = view->texture;
    if (view->prev)
        view->prev->next = view->next;
    else
        texture->views = view->next;
    if (view->next)
        view->next->prev = view->prev;
    texture->occupancy &= uint8_t(~view->channel_mask);
    // A full or exclusive texture was in no list, so it goes back in now that channels are free;
    // one that is already listed stays where it is.
    insert_sorted(pool, texture);
    // Acquire judges a texture idle by its empty view list, this by its empty occupancy. The two
    // agree only as long as the views on one texture hold separate channels and each gives back
    // just its own.
    if (texture->occupancy == 0) {
        count_cached(render, texture->desc, true);
        count_in_use(render, texture->desc, false);
    }
    engine_delete(*render.engine, view);
}

// Frees idle textures only; a texture with a channel still taken stays in its list.
void texture_pool_purge(texture_pool& pool)
{
    for (auto& row : pool.buckets) {
        for (gpu_texture*& head : row) {
            gpu_texture* at = head;
            while (at) {
                // Fetched first, because the texture may be unlinked and deleted before the loop
                // moves on.
                gpu_texture* next = at->next;
                if (at->occupancy == 0) {
                    unlink(pool, at);
                    free_texture(*pool.render, at);
                }
                at = next;
            }
        }
    }
}

// Reaches listed textures only. A texture that is full or held exclusively is in no bucket, so its
// views must be released before this call, or it is left behind. Views themselves are not deleted
// here.
void texture_pool_destroy(texture_pool& pool)
{
    for (auto& row : pool.buckets) {
        for (gpu_texture*& head : row) {
            gpu_texture* at = head;
            while (at) {
                gpu_texture* next = at->next;
                free_texture(*pool.render, at);
                at = next;
            }
            head = nullptr;
        }
    }
}

// Gives the GL texture itself to the caller, who must delete the name from then on. The view, the
// texture record and any CPU memory are gone afterwards. The view must be the only one on its
// texture, since others would be left pointing at a deleted record.
uint32_t texture_hand_over(texture_pool& pool, texture_view* view)
{
    gl_render_context& render = *pool.render;
    gpu_texture* texture = view->texture;
    const uint32_t name = texture->name;
    // The name leaves the engine's control here, so the state tracker is told to drop it first.
    if (render.state)
        state_forget_texture(*render.state, name);
    unlink(pool, texture);
    count_in_use(render, texture->desc, false);
    engine_release(*render.engine, texture->memory);
    engine_delete(*render.engine, view);
    engine_delete(*render.engine, texture);
    return name;
}

void texture_create(gpu_texture& texture, gl_render_context& render, const texture_desc& desc)
{
    texture.desc = desc;
    texture.name = no_gl_name;
    texture.memory = nullptr;
    // CPU-only textures get no GL name. A texture for GPU mips does, provided the usage went
    // through effective_usage, which adds the sampled flag.
    if (desc.usage & (usage_render_target | usage_sampled)) {
        GLuint name = 0;
        glGenTextures(1, &name);
        texture.name = name;
    }
    if (desc.usage & (usage_cpu_memory | usage_cpu_memory_too))
        texture.memory = static_cast<uint8_t*>(engine_allocate(*render.engine, desc.cpu_bytes(), 64));
    // A render target needs storage before it can be attached and drawn to. A texture that is only
    // sampled gets its storage with its first upload.
    if (desc.usage & usage_render_target) {
        pixel_region none;
        none.log2_width = desc.log2_width;
        none.log2_height = desc.log2_height;
        none.format = desc.format;
        texture_upload_level(texture, nullptr, none, 0);
    }
    texture.sampler = sampler_cache{};
    // These are the values GL gives every new texture object, so the cached sampler matches the
    // real one without any GL call. Changing one here alone would make the cache disagree with GL.
    texture.sampler.min_filter = GL_NEAREST_MIPMAP_LINEAR;
    texture.sampler.mag_filter = GL_LINEAR;
    texture.sampler.wrap_s = GL_REPEAT;
    texture.sampler.wrap_t = GL_REPEAT;
    texture.sampler.base_level = 0;
    texture.sampler.max_level = 1000;
    texture.sampler.level_limit = int32_t(desc.levels()) - 1;
}

void texture_upload_level(gpu_texture& texture, const void* pixels, const pixel_region& source, unsigned level)
{
    const texture_desc& desc = texture.desc;
    const GLenum target = texture_target(desc);
    glBindTexture(target, texture.name);
    const gl_format internal = gl_format_of(desc.format);
    const GLint internalFormat = GLint(desc.colour_space ? internal.internal_format_srgb : internal.internal_format);
    // The pixels may be in another format than the texture: GL is told the source's own layout and
    // type and converts while copying.
    const gl_format external = gl_format_of(pixels ? source.format : desc.format);
    GLenum layout = external.layout;
    if (pixels && source.format == format_rgba8 && source.channel_order != 0 &&
        source.channel_order != channel_order_bgra)
        layout = GL_RGBA;
    auto size_at = [&](unsigned n, unsigned log2) { return GLsizei(units_along(format_r8, log2, n)); };

    // Storage for every level is made at once, because GL treats a texture sampled with a mipmap
    // filter as incomplete while levels are missing.
    if (!pixels && (desc.usage & usage_gpu_mips)) {
        const unsigned levels = desc.levels();
        for (unsigned n = 0; n < levels; ++n)
            glTexImage2D(target, GLint(n), internalFormat, size_at(n, desc.log2_width), size_at(n, desc.log2_height),
                         0, layout, external.type, nullptr);
        return;
    }
    const GLsizei width = size_at(level, desc.log2_width);
    const GLsizei height = size_at(level, desc.log2_height);
    if (pixels && !is_compressed(source.format)) {
        const size_t tight = bytes_per_unit(source.format) * size_t(width);
        // A row pitch of 0 means the rows are tightly packed.
        set_row_length(GL_UNPACK_ROW_LENGTH, source.format, source.row_pitch ? source.row_pitch : tight, tight);
    }
    if (desc.dimension == 1) {
        glTexImage1D(target, GLint(level), internalFormat, width, 0, layout, external.type, pixels);
    } else if (!is_compressed(desc.format)) {
        glTexImage2D(target, GLint(level), internalFormat, width, height, 0, layout, external.type, pixels);
    } else {
        const auto bytes = GLsizei(level_bytes(desc.format, desc.log2_width, desc.log2_height, level));
        glCompressedTexImage2D(target, GLint(level), GLenum(internalFormat), width, height, 0, bytes, pixels);
    }
    // Unpack state belongs to the whole context, so it is put back to avoid skewing the next
    // upload.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (pixels && (desc.usage & usage_gpu_mips))
        glGenerateMipmap(target);
}

// Creates a texture from the caller's pixels, first settling on a format and then on whether the
// pixels must be rearranged on the CPU. Returns null when no format is supported or an acquire
// fails, with nothing left held.
texture_view* texture_upload(gl_render_context& render, uint8_t usage, const void* pixels, const pixel_region& region,
                             unsigned channelMask)
{
    const unsigned regionChannels = channel_count(region.format);
    const unsigned wantedChannels = mask_bits(channelMask);
    const bool allChannels = wantedChannels >= regionChannels;
    const bool mipsRequested = (usage & usage_gpu_mips) != 0;

    texture_desc wanted;
    wanted.log2_width = region.log2_width;
    wanted.log2_height = region.log2_height;
    // When fewer channels are wanted than the pixels have, the target is a one-channel format of
    // the same component type.
    wanted.format = allChannels ? region.format : one_channel_of(region.format);
    wanted.mip_count = 1;
    wanted.usage = uint8_t(usage & ~usage_cpu_memory_too);
    wanted.colour_space = 0;

    const uint8_t first = pick_supported_format(render.caps, wanted);
    const unsigned regionType = component_of(region.format);
    uint8_t picked = first;
    bool keepMips = first && channel_count(first) == wantedChannels &&
                    (!mipsRequested || component_of(first) == regionType);
    // Second choice: drop GPU mip generation and see whether a better format turns up. If float
    // pixels get only a half format with GPU mips but a float one without, float wins and the mips
    // are built on the CPU.
    if (!keepMips) {
        texture_desc second = wanted;
        second.usage = uint8_t(second.usage & ~usage_gpu_mips);
        const uint8_t other = pick_supported_format(render.caps, second);
        const bool useFirst = first && channel_count(first) == wantedChannels &&
                              !(component_of(first) != regionType && other && component_of(other) == regionType) &&
                              !(component_of(first) == component_half && other && component_of(other) != component_half);
        if (useFirst) {
            picked = first;
            keepMips = true;
        } else {
            picked = other;
            wanted.usage = second.usage;
            // A mip count of 0 asks for the full chain, which build_cpu_mips then fills in the
            // staging texture.
            if (mipsRequested)
                wanted.mip_count = 0;
        }
    }
    if (!picked)
        return nullptr;
    wanted.format = picked;

    // At least 4 bytes, which matches GL's default row alignment for uploads. A two-pixel row of
    // one-byte pixels takes 2 bytes, differs from 4 and so goes through staging.
    const size_t pickedTight = std::max<size_t>(bytes_per_unit(picked) * units_along(picked, region.log2_width, 0), 4);
    const size_t regionPitch = region.row_pitch
                                   ? region.row_pitch
                                   : bytes_per_unit(region.format) * units_along(region.format, region.log2_width, 0);
    // A different component type alone is no reason to stage, since GL converts that during the
    // upload.
    const bool staging = (mipsRequested && !keepMips) || !allChannels || channel_count(picked) != regionChannels ||
                         regionPitch != pickedTight;

    texture_view* stage = nullptr;
    if (staging) {
        texture_desc cpu = wanted;
        cpu.usage = usage_cpu_memory | usage_cpu_memory_too;
        cpu.mip_count = (mipsRequested && !keepMips) ? 0 : 1;
        stage = texture_pool_acquire(*render.textures, cpu, channel_count(picked) | channel_request_exclusive,
                                     nullptr, 0);
        if (!stage)
            return nullptr;
        pixel_region target;
        target.log2_width = region.log2_width;
        target.log2_height = region.log2_height;
        target.format = picked;
        target.row_pitch = level_row_pitch(picked, region.log2_width, 0);
        convert_pixels(stage->texture->memory, target, channel_count(picked) == 4 ? 15u : 1u, pixels, region,
                       channelMask);
        if (cpu.mip_count == 0)
            build_cpu_mips(stage->texture->memory, stage->texture->desc, 15);
    }

    texture_view* result =
        texture_pool_acquire(*render.textures, wanted, wantedChannels | channel_request_exclusive, nullptr, 0);
    if (!result) {
        texture_pool_release(*render.textures, stage);
        return nullptr;
    }
    if (stage) {
        const texture_desc& cpu = stage->texture->desc;
        const unsigned levels = cpu.levels();
        for (unsigned n = 0; n < levels; ++n) {
            pixel_region source;
            source.log2_width = uint8_t(std::max(int(cpu.log2_width) - int(n), 0));
            source.log2_height = uint8_t(std::max(int(cpu.log2_height) - int(n), 0));
            source.format = cpu.format;
            source.row_pitch = level_row_pitch(cpu.format, cpu.log2_width, n);
            // GL copies client pixels before the call returns, so the staging texture can go back
            // to the pool right after the loop.
            texture_upload_level(*result->texture,
                                 stage->texture->memory + level_offset(cpu.format, cpu.log2_width, cpu.log2_height, n),
                                 source, n);
        }
        texture_pool_release(*render.textures, stage);
    } else {
        texture_upload_level(*result->texture, pixels, region, 0);
    }
    if (mipsRequested) {
        glBindTexture(GL_TEXTURE_2D, result->texture->name);
        apply_sampler(GL_TEXTURE_2D, default_sampler(), result->texture->sampler);
        glGenerateMipmap(GL_TEXTURE_2D);
    }
    return result;
}

// The source must have CPU memory, as every level is read from it. Size, format, mip count and
// colour space carry over, and the source view remains the caller's.
texture_view* texture_copy_to_gpu(gl_render_context& render, uint8_t usage, const texture_view& source)
{
    texture_desc desc = source.texture->desc;
    desc.usage = uint8_t(usage & ~(usage_cpu_memory | usage_cpu_memory_too));
    texture_view* view = texture_pool_acquire(*render.textures, desc,
                                              view_channel_count(source) | channel_request_exclusive, nullptr, 0);
    if (!view)
        return nullptr;
    const unsigned levels = desc.levels();
    for (unsigned n = 0; n < levels; ++n) {
        pixel_region region;
        region.log2_width = uint8_t(std::max(int(desc.log2_width) - int(n), 0));
        region.log2_height = uint8_t(std::max(int(desc.log2_height) - int(n), 0));
        region.format = desc.format;
        region.row_pitch = level_row_pitch(desc.format, desc.log2_width, n);
        texture_upload_level(*view->texture,
                             source.texture->memory + level_offset(desc.format, desc.log2_width, desc.log2_height, n),
                             region, n);
    }
    return view;
}

void texture_read_back(gl_render_context& render, const texture_view& view, void* destination,
                       const pixel_region& destinationRegion, unsigned destinationMask)
{
    // A non-null result is a pooled view holding a converted copy, which is read in place of the
    // original. Its texture and channel mask are used to the end, so it is released last.
    texture_view* converted = convert_for_read_back(render, view, destinationRegion, destinationMask);
    const texture_view& read = converted ? *converted : view;
    const gpu_texture& texture = *read.texture;
    const uint8_t format = texture.desc.format;
    const unsigned formatMask = (1u << channel_count(format)) - 1;
    const unsigned destinationFormatMask = (1u << channel_count(destinationRegion.format)) - 1;
    const size_t destinationTight = bytes_per_unit(destinationRegion.format) *
                                    units_along(destinationRegion.format, destinationRegion.log2_width, 0);
    // Reading straight into the destination needs a view that owns all channels of its format, a
    // destination that takes all of its own, and rows without padding. Otherwise the pixels go
    // through a CPU texture, and convert_pixels picks the channels and applies the pitch.
    const bool direct = (read.channel_mask & formatMask) == formatMask &&
                        (destinationMask & destinationFormatMask) == destinationFormatMask &&
                        destinationRegion.row_pitch == destinationTight;

    texture_view* stage = nullptr;
    void* memory = destination;
    uint8_t readFormat = destinationRegion.format;
    if (!direct) {
        texture_desc cpu = texture.desc;
        cpu.usage = usage_cpu_memory;
        cpu.mip_count = 1;
        stage = texture_pool_acquire(*render.textures, cpu, channel_count(format) | channel_request_exclusive,
                                     nullptr, 0);
        memory = stage->texture->memory;
        readFormat = format;
    }
    state_bind_framebuffer_texture(*render.state, texture.name);
    const gl_format external = gl_format_of(readFormat);
    const GLenum layout = channel_count(readFormat) == 1 ? GL_RED : external.layout;
    const GLsizei width = GLsizei(units_along(format_r8, texture.desc.log2_width, 0));
    const GLsizei height = GLsizei(units_along(format_r8, texture.desc.log2_height, 0));
    if (stage) {
        const size_t tight = bytes_per_unit(readFormat) * size_t(width);
        // Staging rows follow the pool's own pitch, which may be wider than the pixels, so GL must
        // skip the padding while writing.
        set_row_length(GL_PACK_ROW_LENGTH, readFormat, level_row_pitch(readFormat, texture.desc.log2_width, 0), tight);
    }
    // Reading into client memory waits until the GPU has finished the drawing that affects these
    // pixels.
    glReadPixels(0, 0, width, height, layout, external.type, memory);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);

    if (stage) {
        pixel_region source;
        source.log2_width = texture.desc.log2_width;
        source.log2_height = texture.desc.log2_height;
        source.format = format;
        source.row_pitch = level_row_pitch(format, texture.desc.log2_width, 0);
        convert_pixels(destination, destinationRegion, destinationMask, memory, source, read.channel_mask);
        texture_pool_release(*render.textures, stage);
    }
    if (converted)
        texture_pool_release(*render.textures, converted);
}

// Half floats are delivered as full floats. Only a mask with all four channels gives a
// four-channel format; any other gives one channel. With component 1, mask 15 gives 12 and mask 7
// gives 9.
uint8_t output_delivery_format(uint8_t format, unsigned outputMask)
{
    unsigned component = component_of(format);
    if (component == component_half)
        component = component_float;
    return uint8_t(component << 3 | ((outputMask & 15) == 15 ? 4u : 1u));
}

// Allocates the output block and fills it. On success the memory stays in output and is not freed
// here. On false, size, format and byte count are already set but memory is null.
bool output_read_back(gl_render_context& render, const texture_view& view, unsigned outputMask,
                      cpu_image_output& output)
{
    const texture_desc& desc = view.texture->desc;
    output.log2_width = desc.log2_width;
    output.log2_height = desc.log2_height;
    output.format = output_delivery_format(desc.format, outputMask);
    output.bytes = bytes_per_unit(output.format) * units_along(output.format, desc.log2_width, 0) *
                   units_along(output.format, desc.log2_height, 0);
    output.memory = engine_allocate(*render.engine, output.bytes, 16);
    if (!output.memory)
        return false;
    pixel_region region;
    region.log2_width = desc.log2_width;
    region.log2_height = desc.log2_height;
    region.format = output.format;
    // Set explicitly to the unpadded width, because texture_read_back compares it with the tight
    // pitch and a 0 would force the staging path.
    region.row_pitch = bytes_per_unit(output.format) * units_along(output.format, desc.log2_width, 0);
    texture_read_back(render, view, output.memory, region, (outputMask & 15) == 15 ? 15u : 1u);
    return true;
}

} // namespace sorbex

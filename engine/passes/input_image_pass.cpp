/*
 * Makes the texture for an image node from one of four sources: an OpenGL texture lent by the
 * host, an embedded JPEG, embedded raw pixels, or a cleared transparent black target. The pass
 * calls the host's lock callback, reads the record the host left in its slot, copies the texture,
 * and calls unlock last. A host record that is refused or unusable marks the node state as failed
 * and yields null, while an embedded image that cannot be made falls back to transparent black.
 * Embedded images are built at full size and then cut to the node's region; a lent texture is
 * copied straight into it.
 */
#include "engine/passes/input_image_pass.h"

#include "engine/binary/byte_reader.h"
#include "engine/handle/engine_handle.h"
#include "engine/gl/cpu_kernels.h"

#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace sorbex {

namespace {

// Reads only the node_header at the start of params, so it needs nothing of the image record
// behind it. Null means that no target could be acquired.
texture_view* transparent_black(gl_render_context& render, const texture_desc& target, const uint8_t* params)
{
    pass_target pass;
    if (!acquire_pass_target(pass, render, target, nullptr, 0))
        return nullptr;
    node_header header = read_record<node_header>(params);
    apply_node_region(pass, header);
    bind_target(pass);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    finish_target(pass);
    return fix_target_usage(render, target, pass.view);
}

// An image made whole (uploaded or decoded) limited to the node's region.
texture_view* keep_to_region(gl_render_context& render, const texture_desc& target, const node_header& header,
                             texture_view* view)
{
    // A null view passes through, so a failed decode stays null for the caller to see. A
    // region_flag below 16 keeps the whole image without a second copy.
    if (!view || header.region_flag < 16)
        return view;
    texture_view* limited = copy_into_node_region(render, target, header, *view->texture, view->channel_mask, view);
    // The full-size view is given back even when the copy returned null, so the caller must not
    // use it after this call.
    texture_pool_release(*render.textures, view);
    return limited;
}

// A lent texture of one channel samples as (L, 0, 0, 1); a colour node reads
// a grey image as (L, L, L, 1). For the copy the texture's swizzle repeats
// its red channel, and the host's own swizzle is put back afterwards. A grey
// node keeps reading the one channel as it is.
class grey_read_as_colour {
public:
    grey_read_as_colour(uint32_t name, const texture_desc& target) : m_name(name)
    {
        // With a target of any other channel count m_applied stays false, and the destructor then
        // does nothing.
        if (channel_count(target.format) != 4)
            return;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &m_bound);
        glBindTexture(GL_TEXTURE_2D, name);
        GLint red = GL_NONE, green = GL_NONE;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_RED_TYPE, &red);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_GREEN_TYPE, &green);
        // A red component without a green one picks out single-channel textures: GL_R8 qualifies,
        // GL_RG8 and GL_RGBA8 do not.
        m_applied = red != GL_NONE && green == GL_NONE;
        if (m_applied) {
            static const GLint grey[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
            // Swizzle is state of the texture object itself, which belongs to the host, so it must
            // be saved before it is overwritten.
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, m_swizzle);
            glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, grey);
        }
        glBindTexture(GL_TEXTURE_2D, GLuint(m_bound));
    }
    // A copy would restore the swizzle a second time, possibly after the host had changed it.
    grey_read_as_colour(const grey_read_as_colour&) = delete;
    grey_read_as_colour& operator=(const grey_read_as_colour&) = delete;
    ~grey_read_as_colour()
    {
        if (!m_applied)
            return;
        // The copy may have bound another texture since the constructor ran, so the binding is
        // read afresh here.
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &m_bound);
        glBindTexture(GL_TEXTURE_2D, m_name);
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, m_swizzle);
        glBindTexture(GL_TEXTURE_2D, GLuint(m_bound));
    }

private:
    uint32_t m_name;
    GLint m_bound = 0;
    GLint m_swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    bool m_applied = false;
};

texture_view* from_host_texture(gl_render_context& render, const texture_desc& target, const node_header& header,
                                uint32_t name)
{
    // Must stay alive across the copy: the destructor runs after the return expression is
    // evaluated, so the swizzle is still in place while the texture is read.
    const grey_read_as_colour grey(name, target);
    gpu_texture lent;
    // The lent texture is described by the target's own desc; its real size and format are not
    // queried.
    lent.desc = target;
    lent.name = name;
    // One bit for each channel: four channels give 15, one channel gives 1.
    const unsigned mask = (1u << channel_count(target.format)) - 1;
    if (header.region_flag >= 16)
        return copy_into_node_region(render, target, header, lent, mask, nullptr);
    return copy_to_new_target(render, target, lent, mask);
}

texture_view* from_raw_pixels(gl_render_context& render, const texture_desc& target, const uint8_t* pixels,
                              uint64_t size)
{
    // Data longer than needed is accepted; shorter data would let the upload read past its end.
    if (size < raw_embedded_bytes(target))
        return nullptr;
    pixel_region region;
    region.log2_width = target.log2_width;
    region.log2_height = target.log2_height;
    region.format = target.format;
    // Rows are packed without padding: 32 bits per pixel at log2_width 8 gives 4 * 256 = 1024
    // bytes.
    region.row_pitch = bits_per_pixel(target.format) / 8 * (size_t(1) << target.log2_width);
    // Embedded pixels are stored red first, whatever the format's own order.
    if (channel_count(target.format) == 4)
        region.channel_order = 228;
    return texture_upload(render, target.usage, pixels, region, (1u << channel_count(target.format)) - 1);
}

// Null with `why` set when the image cannot be made.
texture_view* from_jpeg(gl_render_context& render, const texture_desc& target, const input_image_record& record,
                        std::string& why)
{
    const uint8_t* colour = nullptr;
    const uint8_t* alpha = nullptr;
    uint32_t colourLength = 0, alphaLength = 0;
    if (!split_embedded_jpeg(record.embedded_data, record.embedded_size, record.alpha_switch == 2, colour,
                             colourLength, alpha, alphaLength)) {
        why = "has stream lengths that pass the end of its data";
        return nullptr;
    }
    texture_view* view = nullptr;
    // Only a result of 2 counts as success. The decoder gets `why` to fill in its own reason.
    if (jpeg_input_to_texture(render, colour, colourLength, alpha, alphaLength, &view, &why) != 2)
        return nullptr;
    return fix_target_usage(render, target, view);
}

} // namespace

uint64_t raw_embedded_bytes(const texture_desc& target)
{
    // Shifting by the sum of the logarithms multiplies by width and height: 4 bytes at 8 and 7 is
    // 4 << 15 = 131072. The widening to 64 bits comes before the shift, so large targets do not
    // overflow.
    return uint64_t(bits_per_pixel(target.format) / 8) << (target.log2_width + target.log2_height);
}

bool split_embedded_jpeg(const uint8_t* data, uint64_t size, bool withAlpha, const uint8_t*& colour,
                         uint32_t& colourLength, const uint8_t*& alpha, uint32_t& alphaLength)
{
    // The data opens with the colour length, then the alpha length if there is one, then the two
    // streams back to back. Lengths 100 and 40 need at least 148 bytes, with alpha starting at
    // offset 108.
    const uint64_t header = withAlpha ? 8 : 4;
    if (!data || size < header)
        return false;
    colourLength = read_u32(data);
    alphaLength = withAlpha ? read_u32(data + 4) : 0;
    // The header size is 64 bits wide, so adding a 32-bit length to it cannot wrap. On failure the
    // lengths may already be changed, but the two pointers are not.
    if (!range_fits(header, colourLength, size) || !range_fits(header + colourLength, alphaLength, size))
        return false;
    colour = data + header;
    // An alpha stream of length zero is passed on as null, the same as no alpha at all.
    alpha = alphaLength ? colour + colourLength : nullptr;
    return true;
}

// The two numberings overlap, so a value must be mapped only once: 1 becomes 12, but 12 becomes
// 16. Unlisted formats give 0.
uint8_t lock_request_format(uint8_t format)
{
    switch (format) {
    case 1: return 12;
    case 9: return 28;
    case 12: return 16;
    case 17: return 92;
    case 20: return 80;
    case 25: return 76;
    case 28: return 64;
    default: return 0;
    }
}

void report_image_failure(engine_handle* handle, void* jobData, const std::string& reason)
{
    std::fprintf(stderr, "Sorbex engine: %s\n", reason.c_str());
    if (!handle || !handle->context)
        return;
    // The text belongs to `reason`, so a host that wants to keep it must copy it during the call.
    if (const auto told = reinterpret_cast<sorbex_image_failure_callback>(handle->context->callbacks[13]))
        told(handle, jobData, reason.c_str());
}

void report_unreadable_image_input(engine_handle* handle, void* jobData, uint32_t input, const char* why)
{
    // Stays 0 when the index is out of range, as it is when input_index_of finds no match.
    unsigned long long uid = 0;
    if (handle && input < handle->binary.input_count)
        uid = handle_input(*handle, input).uid;
    report_image_failure(handle, jobData,
                         "image input " + std::to_string(input) + " (uid " + std::to_string(uid) + ") " + why +
                             "; the outputs that show it are not delivered");
}

uint32_t input_index_of(const engine_handle& handle, uint64_t uid)
{
    const binary_view& b = handle.binary;
    for (uint32_t i = 0; i < b.input_count; ++i) {
        const input_record record = handle_input(handle, i);
        if (record.uid == uid)
            return i;
    }
    // The count itself means not found, so callers must check the index before using it. With
    // duplicate uids the first input wins.
    return b.input_count;
}

texture_view* input_image_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target)
{
    gl_render_context& render = state.context->gl.render;
    input_image_record record = read_record<input_image_record>(node.params);
    engine_handle* handle = state.handle;
    const auto lock = reinterpret_cast<sorbex_image_lock_callback>(state.context->callbacks[9]);
    const auto unlock = reinterpret_cast<sorbex_image_unlock_callback>(state.context->callbacks[10]);

    uint32_t input = 0;
    void* jobData = handle && handle->jobs_head ? handle->jobs_head->user_data : nullptr;
    texture_view* result = nullptr;
    if (handle && (lock || unlock || record.host_input))
        input = input_index_of(*handle, record.uid);
    if (record.host_input && handle) {
        if (lock && record.value) {
            image_lock_request request;
            request.width = 1u << target.log2_width;
            request.height = 1u << target.log2_height;
            request.api_format = lock_request_format(target.format);
            // Set before the callback because the field lives on the handle: otherwise a callback
            // that leaves it alone would inherit the outcome of an earlier image.
            handle->image_lock = image_lock_outcome::host_record;
            lock(handle, jobData, input, record.value, reinterpret_cast<uint32_t*>(&request));
        }
        // The slot is read only after the lock call, so a record placed there by the callback is
        // seen. An empty slot is not a failure: the node goes on to embedded raw pixels if it has
        // them, else to transparent black.
        if (record.value && *record.value) {
            // The push said what the record holds; a texture record is read
            // as its first field alone, which may be all the host owns.
            uint32_t textureName = 0;
            std::memcpy(&textureName, *record.value, sizeof textureName);
            // Without a lock callback the field on the handle may be left from before, so it is
            // ignored.
            const image_lock_outcome lent = lock ? handle->image_lock : image_lock_outcome::host_record;
            // The order matters: a record holding pixels is ruled out before its first field is
            // judged as a texture name.
            if (lent == image_lock_outcome::refused) {
                state.failed = true;
            } else if (lent == image_lock_outcome::host_record && image_input_holds_pixels(*handle, input)) {
                report_unreadable_image_input(handle, jobData, input,
                                              "holds pixels in memory, which this engine does not read: it "
                                              "reads OpenGL textures");
                state.failed = true;
            } else if (textureName == 0) {
                report_unreadable_image_input(handle, jobData, input, "names no OpenGL texture (texture name 0)");
                state.failed = true;
            } else if (!glIsTexture(textureName)) {
                // A deleted texture's name, or one the context never made:
                // the copy would fail without a word.
                report_unreadable_image_input(handle, jobData, input,
                                              ("names OpenGL texture " + std::to_string(textureName) +
                                               ", which is no texture of the caller's context")
                                                  .c_str());
                // glIsTexture is also false for a name that was generated but never bound.
                state.failed = true;
            } else {
                // A null from the copy does not set failed, so the node then falls back like one
                // with an empty slot.
                result = from_host_texture(render, target, record.header, textureName);
            }
        }
    }
    // A JPEG that does not decode, like any other embedded kind, leaves
    // the node transparent black; the host hears why, as the picture alone
    // cannot tell a refused image from a black one.
    if (state.failed) {
        // A failed node skips every fallback, so its caller gets null and not a black picture.
        result = nullptr;
    } else if (!result && record.embedded_data && !record.host_input && record.embedded_kind == embedded_jpeg) {
        std::string why;
        result = keep_to_region(render, target, record.header, from_jpeg(render, target, record, why));
        // `why` is still empty if the decode succeeded but the region copy did not; the node then
        // turns black without a report.
        if (!result && !why.empty())
            report_image_failure(handle, jobData,
                                 "an embedded JPEG image " + why + "; the node shows transparent black");
    } else if (!result && record.embedded_data && record.embedded_kind == embedded_none_or_raw)
        result = keep_to_region(render, target, record.header,
                                from_raw_pixels(render, target, record.embedded_data, record.embedded_size));
    if (!result && !state.failed)
        result = transparent_black(render, target, node.params);
    // Comes after the copy, so the host keeps its record until it has been used. It is called for
    // any filled slot, after a failure too.
    if (handle && unlock && record.value && *record.value)
        unlock(handle, jobData, input, *record.value);
    return result;
}

} // namespace sorbex

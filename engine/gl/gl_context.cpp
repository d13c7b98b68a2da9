/*
 * Sets the engine up on the current OpenGL context, works out which texture formats it can use,
 * and changes GL state through a cache. gl_context_setup checks the version, fills the capability
 * table with probe_format_caps, creates a framebuffer and a vertex array, then brings GL and the
 * cache to a known state; a restore repeats little more than that last part. pick_supported_format
 * reads the table to answer texture requests. The state setters compare with the cache first, so
 * state changed behind its back stays wrong until the next restore.
 */
#include "engine/gl/gl_context.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace sorbex {

namespace {

// The OpenGL internal formats probed for each class of the table; 0 where a
// class is never used on the GPU.
constexpr GLenum probed_formats[16] = {
    GL_R8, 0, GL_RGBA8, 0,
    GL_R16, GL_RG16, GL_RGBA16, 0,
    GL_R16F, GL_RG16F, GL_RGBA16F, 0,
    GL_R32F, GL_RG32F, GL_RGBA32F, 0,
};

// Support with caveats counts as none. Starting from GL_NONE makes a query that writes nothing
// read as unsupported too.
bool full_support(GLenum format, GLenum query)
{
    GLint value = GL_NONE;
    glGetInternalformativ(GL_TEXTURE_2D, format, query, 1, &value);
    return value == GL_FULL_SUPPORT;
}

// Adds what the driver reports to a fixed base of 0x9A. Filtering alone gives 0x9A | 0x40 = 0xDA,
// the same byte as block_format_caps; rendering, blending and mipmaps on top give 0xFF. The last
// two are asked only of renderable formats, so no other format gets their bits.
uint8_t probe_one(GLenum format)
{
    GLint supported = GL_FALSE;
    glGetInternalformativ(GL_TEXTURE_2D, format, GL_INTERNALFORMAT_SUPPORTED, 1, &supported);
    if (supported != GL_TRUE)
        return 0;
    uint8_t byte = 0x9A;
    if (full_support(format, GL_FILTER))
        byte |= 0x40;
    if (full_support(format, GL_FRAMEBUFFER_RENDERABLE)) {
        byte |= 0x01;
        if (full_support(format, GL_FRAMEBUFFER_BLEND))
            byte |= 0x20;
        // GL_MIPMAP answers a boolean, not a support level.
        GLint mipmaps = GL_FALSE;
        glGetInternalformativ(GL_TEXTURE_2D, format, GL_MIPMAP, 1, &mipmaps);
        if (mipmaps == GL_TRUE)
            byte |= 0x04;
    }
    return byte;
}

unsigned channel_index(unsigned channels)
{
    return channels == 1 ? 0u : channels == 2 ? 1u : 2u;
}

uint8_t make_format(unsigned component, unsigned channels)
{
    return uint8_t(component << 3 | channels);
}

} // namespace

// Component 1 with two channels gives 1 * 4 + 1 = 5, the GL_RG16 entry of probed_formats. Three
// channels must be turned away here, because channel_index would count them as four.
int format_caps_index(uint8_t format)
{
    if (is_compressed(format))
        return -1;
    const unsigned channels = channel_count(format);
    if (channels != 1 && channels != 2 && channels != 4)
        return -1;
    return int(component_of(format) * 4 + channel_index(channels));
}

uint8_t caps_of(const format_caps& caps, uint8_t format)
{
    if (is_compressed(format))
        return block_format_caps;
    const int index = format_caps_index(format);
    return index < 0 ? 0 : caps.bytes[index];
}

// The match is case-sensitive, so the lower-case "ati" in a word like Corporation does not pass
// the second test. With 0, finish_format_caps skips its vendor rule.
uint32_t adapter_vendor_id()
{
    const auto* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    if (!vendor)
        return 0;
    if (std::strstr(vendor, "NVIDIA"))
        return 0x10DE;
    if (std::strstr(vendor, "ATI") || std::strstr(vendor, "AMD"))
        return 0x1002;
    if (std::strstr(vendor, "Intel"))
        return 0x8086;
    return 0;
}

bool renderer_rasterises_on_cpu(const char* renderer)
{
    if (!renderer)
        return false;
    for (const char* name : {"llvmpipe", "softpipe", "swrast"})
        if (std::strstr(renderer, name))
            return true;
    return false;
}

uint32_t probe_format_caps(format_caps& caps)
{
    std::memset(caps.bytes, 0, sizeof caps.bytes);
    if (epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_ARB_internalformat_query2")) {
        for (int i = 0; i < 16; ++i)
            caps.bytes[i] = probed_formats[i] ? probe_one(probed_formats[i]) : 0;
    } else {
        // Without the query, keep to what every OpenGL 3 implementation must
        // offer: all these formats render, filter and take mipmaps; blending
        // into float targets is not guaranteed.
        for (int i = 0; i < 16; ++i) {
            if (!probed_formats[i])
                continue;
            caps.bytes[i] = i >= 8 ? 0xDF : 0xFF;
        }
    }
    // Both paths get the corrections. On the fallback path entry 14 is 0xDF, without the blend bit
    // 0x20, so a 0x10DE adapter loses entry 6 there.
    finish_format_caps(caps, adapter_vendor_id());
    return 0;
}

void finish_format_caps(format_caps& caps, uint32_t vendorId)
{
    uint8_t* b = caps.bytes;
    // Entries 4 to 6 are the 16-bit formats with one, two and four channels. This test must
    // precede the vendor rule, which can zero entry 6: run afterwards, it would also take blending
    // from entry 4.
    if (!(b[6] & 0x20)) {
        b[4] &= uint8_t(~0x20);
        b[5] &= uint8_t(~0x20);
    }
    if (vendorId == 0x10DE && !(b[14] & 0x20)) {
        b[5] &= uint8_t(~0x21);
        b[6] = 0;
    }
    // A zero byte makes pick_supported_format pass over the entry. Entry 1 is not probed either,
    // so after probe_format_caps an uncompressed two-channel request ends at four channels, or
    // fails when channels must be kept.
    b[5] = 0;
    b[9] = 0;
    b[13] = 0;
}

// Tries the requested format, then more channels of the same component, then other components in
// the same way. A 16-bit request goes on to float and then half float, or straight to half float
// when channels must be kept; 8-bit and float go to half float, the last resort. A block format
// asked to be rendered to fails first, as 0xDA lacks bit 0x01, and starts at half float.
uint8_t pick_supported_format(const format_caps& caps, const texture_desc& desc)
{
    const uint8_t wanted = desc.usage;
    const bool exact = (wanted & usage_keep_channels) != 0;
    auto accepts = [&](uint8_t format) {
        const uint8_t byte = caps_of(caps, format);
        // All wanted bits must be present, the keep-channels bit included. The zero check matters
        // for a usage of 0, which unsupported formats would otherwise satisfy.
        return byte != 0 && (byte & wanted) == wanted;
    };
    if (accepts(desc.format))
        return desc.format;

    unsigned channels = channel_count(desc.format);
    channels = channels <= 1 ? 1 : channels == 2 ? 2 : 4;
    auto try_component = [&](unsigned component) -> uint8_t {
        for (unsigned n = channels; n <= 4; n *= 2) {
            const uint8_t format = make_format(component, n);
            if (accepts(format))
                return format;
            if (exact)
                break;
        }
        return 0;
    };

    unsigned component = is_compressed(desc.format) ? component_half : component_of(desc.format);
    if (!is_compressed(desc.format)) {
        if (const uint8_t format = try_component(component))
            return format;
    }
    for (;;) {
        if (is_compressed(desc.format) && component == component_half) {
            // Block formats go straight to half float.
        } else if (component == component_unorm8 || component == component_float) {
            component = component_half;
        } else if (component == component_unorm16) {
            component = exact ? component_half : component_float;
        } else {
            return 0; // half float failed
        }
        if (const uint8_t format = try_component(component))
            return format;
        if (component == component_half)
            return 0;
    }
}

// A size of 1000 gives 9, since 512 fits and 1024 does not; 32768 gives 14.
int32_t max_texture_level_for(int32_t maxTextureSize)
{
    if (maxTextureSize < 1)
        return 0;
    int32_t level = 0;
    while (level < 14 && (int64_t(1) << (level + 1)) <= maxTextureSize)
        ++level;
    return level;
}

// Reads one digit as the major version: "4.6" passes, "3.3" passes only with the extensions. Text
// without a dot in second place, such as "10.0", is accepted without reading further.
bool version_supported(const char* version, bool hasExtensions)
{
    if (!version || !version[0])
        return false;
    if (version[1] != '.')
        return true;
    const unsigned major = unsigned(static_cast<unsigned char>(version[0])) - unsigned('0');
    if (major < 3)
        return false;
    if (major == 3)
        return hasExtensions;
    return true;
}

uint32_t gl_context_setup(gl_state_cache& state, gl_render_context& render, uint32_t first)
{
    if (first) {
        glGetError();
        const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        if (!version)
            return 1; // no current context
        const bool extensions = epoxy_has_gl_extension("GL_ARB_uniform_buffer_object") &&
                                epoxy_has_gl_extension("GL_ARB_buffer_storage");
        // The failure returns of this block come before the first object is created, so they have
        // nothing to delete.
        if (!version_supported(version, extensions))
            return 1;
        GLint maxSize = 14;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        state.max_texture_level = max_texture_level_for(maxSize);
        std::memset(render.caps.bytes, 0, sizeof render.caps.bytes);
        if (probe_format_caps(render.caps) != 0)
            return 1;
        render.cpu_rasteriser =
            renderer_rasterises_on_cpu(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
        GLuint name = 0;
        glGenFramebuffers(1, &name);
        state.framebuffer = name;
        glGenVertexArrays(1, &name);
        state.vertex_array = name;
    } else {
        render.blend_key = blend_key_none;
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindFramebuffer(GL_FRAMEBUFFER, state.framebuffer);
    state.viewport_width = -1;
    state.viewport_height = -1;
    state.colour_mask = 15;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    state.scissor_enabled = 0;
    glDisable(GL_SCISSOR_TEST);
    for (auto& corner : state.scissor)
        corner = 0;
    state.blending_enabled = 0;
    glDisable(GL_BLEND);
    // Callers pass GL_TEXTURE0 + n, so 0 matches no unit and the next state_active_texture call
    // reaches GL. highest_texture_unit is left alone, so state_forget_texture still covers units
    // used before a restore.
    state.active_texture_unit = 0;
    state.attached_texture = no_gl_name;
    state.bound_vertex_array = 0;
    state.current_program = no_gl_name;
    state.render = &render;
    render.state = &state;
    return 0;
}

// Needs the context of the set-up to be current. The names return to no_gl_name, so a second call
// deletes nothing.
void gl_context_teardown(gl_state_cache& state)
{
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (state.framebuffer != no_gl_name) {
        GLuint name = state.framebuffer;
        glDeleteFramebuffers(1, &name);
    }
    state.framebuffer = no_gl_name;
    glBindVertexArray(0);
    if (state.vertex_array != no_gl_name) {
        GLuint name = state.vertex_array;
        glDeleteVertexArrays(1, &name);
    }
    state.vertex_array = no_gl_name;
    state.bound_vertex_array = 0;
}

void state_viewport(gl_state_cache& state, int32_t width, int32_t height)
{
    if (state.viewport_width == width && state.viewport_height == height)
        return;
    glViewport(0, 0, width, height);
    state.viewport_width = width;
    state.viewport_height = height;
}

// Bits 0 to 3 are red, green, blue and alpha: 7 writes colour and leaves alpha alone.
void state_colour_mask(gl_state_cache& state, uint32_t mask)
{
    mask &= 15;
    if (state.colour_mask == mask)
        return;
    glColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
    state.colour_mask = mask;
}

// Takes two corners, not a size: (10, 20, 110, 70) becomes glScissor(10, 20, 100, 50). A y1 of 0
// switches the test off whatever the rest says. The cached rectangle survives that, so the same
// corners later send only glEnable.
void state_scissor(gl_state_cache& state, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    if (y1 == 0) {
        if (state.scissor_enabled) {
            glDisable(GL_SCISSOR_TEST);
            state.scissor_enabled = 0;
        }
        return;
    }
    // GL rejects a negative width or height and keeps its old rectangle; an
    // inverted rectangle limits drawing to nothing instead.
    if (x1 < x0)
        x1 = x0;
    if (y1 < y0)
        y1 = y0;
    if (!state.scissor_enabled) {
        glEnable(GL_SCISSOR_TEST);
        state.scissor_enabled = 1;
    }
    if (state.scissor[0] != x0 || state.scissor[1] != y0 || state.scissor[2] != x1 || state.scissor[3] != y1) {
        glScissor(x0, y0, x1 - x0, y1 - y0);
        state.scissor[0] = x0;
        state.scissor[1] = y0;
        state.scissor[2] = x1;
        state.scissor[3] = y1;
    }
}

// Only names are compared, so code that deletes the current program must also reset
// current_program, as graph_program_get does.
void state_use_program(gl_state_cache& state, uint32_t program)
{
    if (state.current_program == program)
        return;
    glUseProgram(program);
    state.current_program = program;
}

void state_active_texture(gl_state_cache& state, uint32_t unit)
{
    if (state.active_texture_unit == unit)
        return;
    glActiveTexture(unit);
    state.active_texture_unit = unit;
    if (unit - GL_TEXTURE0 > state.highest_texture_unit)
        state.highest_texture_unit = unit - GL_TEXTURE0;
}

// The cache does not record what each unit has bound, so GL itself is asked, for both targets on
// each unit up to the highest one used. The detach acts on the framebuffer bound at the time,
// which set-up makes the engine's own.
void state_forget_texture(gl_state_cache& state, uint32_t name)
{
    if (name == no_gl_name || name == 0)
        return;
    if (state.attached_texture == name) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        state.attached_texture = no_gl_name;
    }
    const uint32_t active = state.active_texture_unit;
    const struct {
        GLenum target;
        GLenum binding;
    } kinds[2] = {{GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D}, {GL_TEXTURE_1D, GL_TEXTURE_BINDING_1D}};
    for (uint32_t unit = 0; unit <= state.highest_texture_unit; ++unit) {
        state_active_texture(state, GL_TEXTURE0 + unit);
        for (const auto& kind : kinds) {
            GLint bound = 0;
            glGetIntegerv(kind.binding, &bound);
            if (GLuint(bound) == name)
                glBindTexture(kind.target, 0);
        }
    }
    // A cached unit of 0 means none was selected since the last set-up, so there is none to return
    // to.
    if (active)
        state_active_texture(state, active);
}

// The blend key is cleared along with GL_BLEND so that it does not go on describing a mode that is
// off.
void state_blend_off(gl_state_cache& state)
{
    if (!state.blending_enabled)
        return;
    glDisable(GL_BLEND);
    state.blending_enabled = 0;
    if (state.render)
        state.render->blend_key = blend_key_none;
}

} // namespace sorbex

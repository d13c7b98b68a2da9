#include "engine/blend/blend_images.h"

#include "engine/blend/blend_gl.h"
#include "engine/handle/engine_context.h"

#include <epoxy/gl.h>

#include <cstddef>
#include <cstring>

#include <string>
#include <vector>

namespace sorbex::blend {

namespace {

// What a pixel record holds for the engine: the pointer, the sizes, the
// format, the channel order and the level count.
constexpr size_t pixel_record_bytes = offsetof(SorbexImageInput, widthAgain);
static_assert(pixel_record_bytes == 16, "a pixel record's engine part is its first 16 bytes");

// Pixel transfer state of the current context, put back when done, so that
// neither the engine's state cache nor a caller's context sees a change.
class pixel_store_guard {
public:
    pixel_store_guard()
    {
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &m_texture);
        glGetIntegerv(GL_PACK_ALIGNMENT, &m_packAlignment);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &m_unpackAlignment);
        glGetIntegerv(GL_PACK_ROW_LENGTH, &m_packRowLength);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &m_unpackRowLength);
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &m_packBuffer);
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &m_unpackBuffer);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
    pixel_store_guard(const pixel_store_guard&) = delete;
    pixel_store_guard& operator=(const pixel_store_guard&) = delete;
    ~pixel_store_guard()
    {
        glPixelStorei(GL_PACK_ALIGNMENT, m_packAlignment);
        glPixelStorei(GL_UNPACK_ALIGNMENT, m_unpackAlignment);
        glPixelStorei(GL_PACK_ROW_LENGTH, m_packRowLength);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, m_unpackRowLength);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(m_packBuffer));
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(m_unpackBuffer));
        glBindTexture(GL_TEXTURE_2D, GLuint(m_texture));
    }

private:
    GLint m_texture = 0;
    GLint m_packAlignment = 4;
    GLint m_unpackAlignment = 4;
    GLint m_packRowLength = 0;
    GLint m_unpackRowLength = 0;
    GLint m_packBuffer = 0;
    GLint m_unpackBuffer = 0;
};

// How a texture's pixels travel to and from memory.
struct transfer_format {
    uint8_t api_format = 0;
    GLenum internal_format = 0;
    GLenum layout = 0;
    GLenum type = 0;
    unsigned bytes_per_pixel = 0;
    bool one_channel = false;
};

// The memory form of a texture's internal format; textures of formats
// without one are read as 32-bit float RGBA, block formats as 8-bit RGBA.
transfer_format output_transfer(GLint internalFormat)
{
    switch (internalFormat) {
    case GL_RGBA8: return {0, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false};
    case GL_SRGB8_ALPHA8: return {0x20, GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false};
    case GL_R8: return {12, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, true};
    case GL_RGBA16: return {16, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8, false};
    case GL_R16: return {28, GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2, true};
    case GL_RGBA16F: return {80, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, false};
    case GL_R16F: return {92, GL_R16F, GL_RED, GL_HALF_FLOAT, 2, true};
    case GL_RGBA32F: return {64, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, false};
    case GL_R32F: return {76, GL_R32F, GL_RED, GL_FLOAT, 4, true};
    default: break;
    }
    GLint compressed = GL_FALSE;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &compressed);
    if (compressed)
        return {0, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false};
    return {64, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, false};
}

// The memory form of an input record's pixel format (its layout and
// component bits), or none (bytes_per_pixel 0).
transfer_format input_transfer(uint8_t pixelFormat)
{
    switch (pixelFormat & 0x5C) {
    case 0: case 4: return {0, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false};
    case 12: return {12, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, true};
    case 16: case 20: return {16, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8, false};
    case 28: return {28, GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2, true};
    case 64: case 68: return {64, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, false};
    case 76: return {76, GL_R32F, GL_RED, GL_FLOAT, 4, true};
    case 80: case 84: return {80, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, false};
    case 92: return {92, GL_R16F, GL_RED, GL_HALF_FLOAT, 2, true};
    default: return {};
    }
}

GLint level_parameter(GLint level, GLenum name)
{
    GLint value = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, name, &value);
    return value;
}

// A new texture of one level with the given pixels; linear filtering and
// clamped edges, so that it is complete whatever samples it.
uint32_t make_texture(const transfer_format& format, GLsizei width, GLsizei height, const void* pixels,
                      const GLint* swizzle)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(format.internal_format), width, height, 0, format.layout, format.type,
                 pixels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (swizzle)
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        return 0;
    }
    return name;
}

// Level 0 of a texture of the current context as float pixels, with its
// size: one channel for a texture of one channel, else RGBA.
std::vector<float> read_float(uint32_t name, GLint& width, GLint& height, bool& oneChannel)
{
    std::vector<float> pixels;
    glBindTexture(GL_TEXTURE_2D, name);
    width = level_parameter(0, GL_TEXTURE_WIDTH);
    height = level_parameter(0, GL_TEXTURE_HEIGHT);
    oneChannel = level_parameter(0, GL_TEXTURE_RED_TYPE) != GL_NONE &&
                 level_parameter(0, GL_TEXTURE_GREEN_TYPE) == GL_NONE;
    if (glGetError() != GL_NO_ERROR || width <= 0 || height <= 0)
        return pixels;
    pixels.resize(size_t(width) * size_t(height) * (oneChannel ? 1 : 4));
    glGetTexImage(GL_TEXTURE_2D, 0, oneChannel ? GL_RED : GL_RGBA, GL_FLOAT, pixels.data());
    if (glGetError() != GL_NO_ERROR)
        pixels.clear();
    return pixels;
}

uint32_t upload_named_texture(uint32_t hostName, std::string& why)
{
    if (hostName == 0) {
        why = "names no OpenGL texture (texture name 0)";
        return 0;
    }
    std::vector<float> pixels;
    GLint width = 0, height = 0;
    bool oneChannel = false;
    bool texture = false;
    const bool read = context_scope::with_caller_context([&] {
        while (glGetError() != GL_NO_ERROR) {
        }
        // Binding a name the context never made would make it a texture of
        // the caller's (the low half of a pixel pointer, say).
        texture = glIsTexture(hostName) == GL_TRUE;
        if (!texture)
            return;
        const pixel_store_guard guard;
        pixels = read_float(hostName, width, height, oneChannel);
    });
    // A host that pushes a record of pixels without SORBEX_IMAGE_PIXELS is
    // read as naming a texture; the words say what it should have pushed.
    static const char* const pixelsHint =
        "; a record holding pixels in memory is read as pixels only when pushed with SORBEX_IMAGE_PIXELS";
    if (!read) {
        why = std::string("names an OpenGL texture, but no OpenGL context of the caller is current on the "
                          "rendering thread to read it through") +
              pixelsHint;
        return 0;
    }
    if (!texture) {
        why = "names OpenGL texture " + std::to_string(hostName) + ", which is no texture of the caller's context" +
              pixelsHint;
        return 0;
    }
    if (pixels.empty()) {
        why = "names OpenGL texture " + std::to_string(hostName) + ", which the caller's context cannot read back";
        return 0;
    }
    // A grey texture stays grey: the image input pass reads it as a grey
    // image, as it reads the host's own texture.
    const pixel_store_guard guard;
    const uint32_t name = make_texture(input_transfer(oneChannel ? 76 : 64), width, height, pixels.data(), nullptr);
    if (!name)
        why = "names an OpenGL texture whose pixels could not be uploaded to the engine's context";
    return name;
}

uint32_t upload_pixel_record(const SorbexImageInput& record, std::string& why)
{
    const transfer_format format = input_transfer(record.pixelFormat);
    if (!record.pixels || format.bytes_per_pixel == 0 || record.width == 0 || record.height == 0) {
        why = "holds pixels this engine does not read (" +
              std::string(record.pixels ? "" : "no pixel pointer, ") + std::to_string(record.width) + " x " +
              std::to_string(record.height) + " in pixel format " + std::to_string(record.pixelFormat) + ")";
        return 0;
    }
    const size_t count = size_t(record.width) * record.height;
    const void* pixels = record.pixels;
    std::vector<uint8_t> reordered;
    GLenum layout = format.layout;
    if (format.api_format == 0 && record.channelOrder == SORBEX_CHANNEL_ORDER_BGRA) {
        layout = GL_BGRA;
    } else if (format.api_format == 0 && record.channelOrder != SORBEX_CHANNEL_ORDER_RGBA) {
        // Destination channel i takes the byte named by bits 2i..2i+1.
        reordered.resize(count * 4);
        const auto* source = static_cast<const uint8_t*>(record.pixels);
        for (size_t p = 0; p < count; ++p)
            for (unsigned i = 0; i < 4; ++i)
                reordered[p * 4 + i] = source[p * 4 + ((record.channelOrder >> (2 * i)) & 3)];
        pixels = reordered.data();
    }
    // RGBx layouts (bits 2-3 = 1) read as opaque. Luminance stays one
    // channel, which the image input pass reads as grey.
    static const GLint opaque[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ONE};
    const GLint* swizzle = ((record.pixelFormat >> 2) & 3) == 1 ? opaque : nullptr;
    transfer_format upload = format;
    upload.layout = layout;
    const uint32_t name = make_texture(upload, record.width, record.height, pixels, swizzle);
    if (!name)
        why = "holds pixels that could not be uploaded to the engine's context";
    return name;
}

} // namespace

bool read_output(const engine_context& context, uint32_t name, uint8_t apiFormat, SorbexTexture& out)
{
    while (glGetError() != GL_NO_ERROR) {
    }
    const pixel_store_guard guard;
    glBindTexture(GL_TEXTURE_2D, name);
    const GLint width = level_parameter(0, GL_TEXTURE_WIDTH);
    const GLint height = level_parameter(0, GL_TEXTURE_HEIGHT);
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF)
        return false;
    transfer_format format = output_transfer(level_parameter(0, GL_TEXTURE_INTERNAL_FORMAT));
    if (!format.one_channel && ((apiFormat >> 2) & 3) != 0 && ((apiFormat >> 2) & 3) != 3)
        format.api_format = uint8_t((format.api_format & ~0x0C) | 0x04);
    GLint maxLevel = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &maxLevel);
    unsigned levels = 1;
    size_t bytes = size_t(width) * size_t(height) * format.bytes_per_pixel;
    while (levels < 16 && GLint(levels) <= maxLevel && (width >> levels || height >> levels)) {
        const GLint w = level_parameter(GLint(levels), GL_TEXTURE_WIDTH);
        const GLint h = level_parameter(GLint(levels), GL_TEXTURE_HEIGHT);
        if (w <= 0 || h <= 0)
            break;
        bytes += size_t(w) * size_t(h) * format.bytes_per_pixel;
        ++levels;
    }
    auto* pixels = static_cast<uint8_t*>(engine_allocate(context, bytes, 64));
    if (!pixels)
        return false;
    size_t at = 0;
    for (unsigned level = 0; level < levels; ++level) {
        glGetTexImage(GL_TEXTURE_2D, GLint(level), format.layout, format.type, pixels + at);
        at += size_t(level_parameter(GLint(level), GL_TEXTURE_WIDTH)) *
              size_t(level_parameter(GLint(level), GL_TEXTURE_HEIGHT)) * format.bytes_per_pixel;
    }
    if (glGetError() != GL_NO_ERROR) {
        engine_release(context, pixels);
        return false;
    }
    out.pixels = pixels;
    out.width = uint16_t(width);
    out.height = uint16_t(height);
    out.pixelFormat = format.api_format;
    out.channelOrder = SORBEX_CHANNEL_ORDER_RGBA;
    out.mipmapCount = uint8_t(levels);
    out.reserved0 = 0;
    out.platform = SORBEX_PLATFORM_BLEND;
    return true;
}

uint32_t upload_host_texture(const void* record, std::string& why)
{
    while (glGetError() != GL_NO_ERROR) {
    }
    uint32_t name = 0;
    std::memcpy(&name, record, sizeof name);
    return upload_named_texture(name, why);
}

uint32_t upload_pixels(const void* record, std::string& why)
{
    while (glGetError() != GL_NO_ERROR) {
    }
    // Only the pixel part is the host's to read: the rest of the engine's
    // own record stays zero.
    SorbexImageInput pixels{};
    std::memcpy(&pixels, record, pixel_record_bytes);
    const pixel_store_guard guard;
    return upload_pixel_record(pixels, why);
}

} // namespace sorbex::blend

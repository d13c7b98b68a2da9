/*
 * Moves pixels between surfaces in memory and GL textures, and answers questions about a texture's
 * size and content. On the way up the surface's format picks the GL formats, its rows fill level
 * 0, and each further level is averaged on the CPU from the one above. On the way down the
 * texture's internal format picks the surface's. The context that the passed functions belong to
 * must be current. Creating, reading back and measuring a texture end with GL_TEXTURE_2D bound to
 * 0, so a caller's own binding is lost.
 */
#include "oglbase/TextureUtils.h"

#include "oglbase/CheckGLScope.h"
#include "oglbase/GLContextUtils.h"
#include "oglbase/OGLBaseLogger.h"
#include "oglbase/ScopedSharedContext.h"

#include "image/core/Half.h"
#include "image/core/SurfaceResize.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Tev::OGLBase {

using namespace Tev::Surfaces;

namespace {

// The largest pixel-store alignment a row of `rowBytes` satisfies, so that GL
// steps from row to row exactly as the buffer does.
GLint alignmentFor(int64_t rowBytes)
{
    // Tried from the largest down: 12 bytes give 4, 9 bytes give 1.
    for (GLint alignment : {8, 4, 2})
        if (rowBytes % alignment == 0)
            return alignment;
    return 1;
}

// Sets one pixel-store parameter for a scope and puts the old value back.
class ScopedPixelStore {
public:
    ScopedPixelStore(QOpenGLFunctions_3_3_Core* gl, GLenum name, GLint value)
        : m_gl(gl), m_name(name)
    {
        // The old value is read before the new one is set; several of these in one block are
        // undone in reverse order.
        m_gl->glGetIntegerv(name, &m_previous);
        m_gl->glPixelStorei(name, value);
    }
    ~ScopedPixelStore() { m_gl->glPixelStorei(m_name, m_previous); }
    // A copy would put the old value back a second time, perhaps over a value set since.
    ScopedPixelStore(const ScopedPixelStore&) = delete;
    ScopedPixelStore& operator=(const ScopedPixelStore&) = delete;

private:
    // Not owned; it must stay valid, with its context current, until the destructor has run.
    QOpenGLFunctions_3_3_Core* m_gl;
    GLenum m_name;
    GLint m_previous = 0;
};

// One level of a texture from a surface whose rows are `pitch` bytes apart.
void uploadLevel(QOpenGLFunctions_3_3_Core* gl, GLint level, const GLUploadFormat& upload, const Surface& source,
                 int64_t pitch)
{
    const int64_t bytesPerPixelValue = bytesPerPixel(source.pixelFormat());
    ScopedPixelStore alignment(gl, GL_UNPACK_ALIGNMENT, alignmentFor(pitch));
    // GL counts the row length in pixels, with 0 standing for the width of the image. A BGRA8 row
    // of 100 pixels at a pitch of 512 bytes gives 512 / 4 = 128. The division must leave no
    // remainder, which createTextureFromSurface sees to before it calls.
    ScopedPixelStore rowLength(gl, GL_UNPACK_ROW_LENGTH,
                               pitch == int64_t(source.rowBytes()) ? 0 : GLint(pitch / bytesPerPixelValue));
    // Expects no buffer bound to GL_PIXEL_UNPACK_BUFFER, since GL would then take the pointer as
    // an offset into it. A null pointer reserves the level without filling it.
    gl->glTexImage2D(GL_TEXTURE_2D, level, GLint(upload.internalFormat), GLsizei(source.width()),
                     GLsizei(source.height()), 0, upload.format, upload.type, source.data());
}

// The texels of one level that a texel of the next averages along one axis,
// with integer weights over `divisor`: the pair under it; across an odd size
// 2n + 1, the three its box of 2 + 1/n texels overlaps, by how much.
struct Taps {
    uint32_t first = 0;
    uint32_t count = 1;
    uint32_t weight[3] = {1, 0, 0};
    uint32_t divisor = 1;
};

std::vector<Taps> tapsAlong(uint32_t sourceSize, uint32_t size)
{
    std::vector<Taps> taps(size);
    // A side of 1 stays 1 while the other side still shrinks; the default taps copy its single
    // texel with weight 1 over 1.
    if (sourceSize == 1)
        return taps;
    // For 5 texels onto 2 the weights are 2, 2, 1 from texel 0 and 1, 2, 2 from texel 2, each over
    // 5. The values 10, 20, 30, 40, 50 become 90 / 5 = 18 and 210 / 5 = 42, whose mean is still
    // 30. Texel 2 is shared by both, and the weights always add up to the divisor.
    for (uint32_t i = 0; i < size; ++i)
        taps[i] = sourceSize % 2 == 0 ? Taps{2 * i, 2, {1, 1, 0}, 2}
                                      : Taps{2 * i, 3, {size - i, size, i + 1}, sourceSize};
    return taps;
}

// The components of one type as the reduction reads and writes them (the
// half type is a plain 16-bit integer, so the kind is named apart).
template <uint32_t Type>
struct Component;
template <>
struct Component<CT_U8> {
    using Stored = uint8_t;
    static double load(Stored value) { return double(value); }
    // The conversion cuts off the fraction, so adding 0.5 first rounds to nearest: 18.5 is stored
    // as 19. The limit keeps 255 from passing the top of the range. Averages of unsigned values
    // are never negative, so no lower limit is needed.
    static Stored store(double value) { return Stored(std::min(255.0, value + 0.5)); }
};
template <>
struct Component<CT_U16> {
    using Stored = uint16_t;
    static double load(Stored value) { return double(value); }
    static Stored store(double value) { return Stored(std::min(65535.0, value + 0.5)); }
};
template <>
struct Component<CT_HALF> {
    using Stored = TevHalf16;
    // Half bits cannot be averaged as integers, so they are widened to real values first and
    // packed again in store.
    static double load(Stored value) { return double(halfToFloat(value)); }
    static Stored store(double value) { return floatToHalf(float(value)); }
};
template <>
struct Component<CT_FLOAT> {
    using Stored = float;
    static double load(Stored value) { return double(value); }
    static Stored store(double value) { return float(value); }
};

// The next level of a box-filtered mip chain across an odd size: a sum of
// integer weights divided once, so that a level of equal values stays
// exactly that value (the opacity check compares the last level with 1).
template <uint32_t Type>
void reduceLevel(const Surface& source, Surface& target)
{
    using C = Component<Type>;
    using T = typename C::Stored;
    // Copies the bytes out instead of casting the pointer, so that a component need not lie at an
    // address aligned for its type.
    const auto load = [](const uint8_t* at) {
        T value;
        std::memcpy(&value, at, sizeof value);
        return C::load(value);
    };
    const uint32_t channels = channelCount(source.pixelFormat());
    // The taps depend on the column or row alone, so they are worked out once per axis and not for
    // each texel.
    const std::vector<Taps> alongX = tapsAlong(source.width(), target.width());
    const std::vector<Taps> alongY = tapsAlong(source.height(), target.height());
    const size_t pixel = size_t(channels) * sizeof(T);
    for (uint32_t y = 0; y < target.height(); ++y) {
        const Taps& ty = alongY[y];
        uint8_t* out = target.row(y);
        for (uint32_t x = 0; x < target.width(); ++x) {
            const Taps& tx = alongX[x];
            // The weights of both axes multiply, and so do their divisors: 5 texels onto 2 across
            // and an even height give 5 x 2 = 10. Dividing only at the end keeps the sum of 8-bit
            // and 16-bit values free of rounding until then.
            const double divisor = double(tx.divisor) * double(ty.divisor);
            for (uint32_t c = 0; c < channels; ++c) {
                double sum = 0.0;
                for (uint32_t j = 0; j < ty.count; ++j) {
                    // Points at channel c of the row's first pixel; stepping by whole pixels from
                    // there stays in that channel.
                    const uint8_t* row = source.row(ty.first + j) + c * sizeof(T);
                    double rowSum = 0.0;
                    for (uint32_t i = 0; i < tx.count; ++i)
                        rowSum += double(tx.weight[i]) * load(row + (tx.first + i) * pixel);
                    sum += double(ty.weight[j]) * rowSum;
                }
                const T stored = C::store(sum / divisor);
                std::memcpy(out + x * pixel + c * sizeof(T), &stored, sizeof stored);
            }
        }
    }
}

bool alignedForVectors(const Surface& surface)
{
    // Tests the start address and the row step, so that every row begins on a 16-byte boundary. A
    // packed BGRA8 level passes with a width of 8, 12, 16 and so on; the small levels at the end
    // of a chain do not.
    return surface.pitch() >= 32 && surface.pitch() % 16 == 0 && reinterpret_cast<uintptr_t>(surface.data()) % 16 == 0;
}

void reduceLevelOf(const Surface& source, Surface& target)
{
    // Even sizes halve by the image library's 2x2 averages, vectorised for
    // the common formats: a 4096 px photograph's chain costs a fraction.
    if (source.width() % 2 == 0 && source.height() % 2 == 0) {
        // The vector version is tried only when both surfaces qualify, and it may still decline by
        // returning false; the plain version then does the level.
        if (!(alignedForVectors(source) && alignedForVectors(target) &&
              halveBoxVector(source, target, target.width(), target.height())))
            halveBox(source, target, target.width(), target.height());
        return;
    }
    // Reached when at least one side is odd, a side of 1 included. The other side may be even,
    // which tapsAlong handles as pairs.
    switch (componentType(source.pixelFormat())) {
    case CT_U8: reduceLevel<CT_U8>(source, target); break;
    case CT_U16: reduceLevel<CT_U16>(source, target); break;
    case CT_HALF: reduceLevel<CT_HALF>(source, target); break;
    case CT_FLOAT: reduceLevel<CT_FLOAT>(source, target); break;
    default: break;
    }
}

} // namespace

// Maps a surface format to the internal format, channel order and component type for glTexImage2D.
// An unlisted format returns false and leaves the result untouched. One-channel formats land in
// red alone, so a shader reads green and blue as 0. BGR orders are swapped by GL during the
// transfer and stored as RGB.
bool uploadFormatOf(uint32_t surfaceFormat, GLUploadFormat& result)
{
    switch (surfaceFormat) {
    case PF_LUM8: result = {GL_R8, GL_RED, GL_UNSIGNED_BYTE}; return true;
    case PF_RGB8: result = {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE}; return true;
    case PF_BGR8: result = {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE}; return true;
    case PF_RGBA8: result = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE}; return true;
    case PF_BGRA8: result = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE}; return true;
    case PF_LUM16: result = {GL_R16, GL_RED, GL_UNSIGNED_SHORT}; return true;
    case PF_RGB16: result = {GL_RGB16, GL_RGB, GL_UNSIGNED_SHORT}; return true;
    case PF_RGBA16: result = {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT}; return true;
    case PF_LUM16F: result = {GL_R16F, GL_RED, GL_HALF_FLOAT}; return true;
    case PF_RGB16F: result = {GL_RGB16F, GL_RGB, GL_HALF_FLOAT}; return true;
    case PF_RGBA16F: result = {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT}; return true;
    case PF_LUM32F: result = {GL_R32F, GL_RED, GL_FLOAT}; return true;
    case PF_RGB32F: result = {GL_RGB32F, GL_RGB, GL_FLOAT}; return true;
    case PF_RGBA32F: result = {GL_RGBA32F, GL_RGBA, GL_FLOAT}; return true;
    default: return false;
    }
}

// The reverse mapping, though not an exact inverse. Half-float textures come back as 32-bit
// floats, so a PF_RGBA16F surface sent up and read back is PF_RGBA32F; a PF_BGRA8 one returns as
// PF_RGBA8. The outputs are set only when the result is true.
bool readBackFormatOf(unsigned internalFormat, uint32_t& surfaceFormat, unsigned& format, unsigned& type)
{
    switch (internalFormat) {
    case GL_R8: surfaceFormat = PF_LUM8; format = GL_RED; type = GL_UNSIGNED_BYTE; return true;
    case GL_R16: surfaceFormat = PF_LUM16; format = GL_RED; type = GL_UNSIGNED_SHORT; return true;
    case GL_R16F:
    case GL_R32F: surfaceFormat = PF_LUM32F; format = GL_RED; type = GL_FLOAT; return true;
    case GL_RGB8: surfaceFormat = PF_RGB8; format = GL_RGB; type = GL_UNSIGNED_BYTE; return true;
    case GL_RGB16: surfaceFormat = PF_RGB16; format = GL_RGB; type = GL_UNSIGNED_SHORT; return true;
    case GL_RGB16F:
    case GL_RGB32F: surfaceFormat = PF_RGB32F; format = GL_RGB; type = GL_FLOAT; return true;
    case GL_RGBA8:
    case GL_SRGB8_ALPHA8: surfaceFormat = PF_RGBA8; format = GL_RGBA; type = GL_UNSIGNED_BYTE; return true;
    case GL_RGBA16: surfaceFormat = PF_RGBA16; format = GL_RGBA; type = GL_UNSIGNED_SHORT; return true;
    case GL_RGBA16F:
    case GL_RGBA32F: surfaceFormat = PF_RGBA32F; format = GL_RGBA; type = GL_FLOAT; return true;
    default: return false;
    }
}

unsigned createTextureFromSurface(const Surface& surface, QOpenGLFunctions_3_3_Core* functions)
{
    GLUploadFormat upload;
    // Checked before a texture name is made, so this failure leaves nothing to delete.
    if (!uploadFormatOf(surface.pixelFormat(), upload)) {
        oglBaseLogger().error("OGLBase") << "Cannot upload surface to GPU : unhandled surface format "
                                         << surface.pixelFormat();
        return 0;
    }
    // Bottom-up rows, and pitches that are no whole number of pixels, are
    // first copied into a packed top-down buffer.
    const int64_t bytesPerPixelValue = bytesPerPixel(surface.pixelFormat());
    const Surface* source = &surface;
    Surface packed;
    // An RGB8 row of 9 bytes at a pitch of 10 is such a case: 10 / 3 is no whole row length. A
    // pitch of 12 is 4 pixels and needs no copy. A surface without pixels has nothing to copy and
    // passes as it is.
    if (surface.hasPixels() && (surface.pitch() < 0 || surface.pitch() % bytesPerPixelValue != 0)) {
        packed.allocate(SurfaceDescription(surface.width(), surface.height(), surface.pixelFormat()));
        surface.copyPixelsTo(packed);
        source = &packed;
    }
    // A pitch of 0 is read as rows without padding; uploadLevel needs a positive one for its
    // alignment and row length.
    const int64_t pitch = source->pitch() == 0 ? int64_t(source->rowBytes()) : source->pitch();

    GLuint texture = 0;
    functions->glGenTextures(1, &texture);
    if (texture == 0)
        return 0;
    functions->glBindTexture(GL_TEXTURE_2D, texture);
    uploadLevel(functions, 0, upload, *source, pitch);
    // The mip chain is built here, not with glGenerateMipmap: on a software
    // rasteriser that all contexts share, its blits queue behind whatever
    // frame another context has queued (the 3D view's take seconds), and the
    // uploading thread (the window's) would wait for them.
    // A surface without pixels gets levels of its sizes without contents.
    try {
        // Two surfaces suffice because a level is made from the one directly above. Level 1 goes
        // into levels[1], level 2 into levels[0], and level 3 overwrites level 1, which is no
        // longer read.
        Surface levels[2];
        const Surface* above = source;
        // Halves each side, rounding down and stopping at 1, as GL expects of a complete chain: 5
        // x 3 is followed by 2 x 1 and 1 x 1. A missing level would make the texture incomplete
        // under GL's default minification filter, which is not changed here. A 1 x 1 surface skips
        // the loop.
        for (GLint level = 1; above->width() > 1 || above->height() > 1; ++level) {
            Surface& next = levels[level % 2];
            const SurfaceDescription size(std::max(above->width() / 2, 1u), std::max(above->height() / 2, 1u),
                                          above->pixelFormat());
            if (above->hasPixels()) {
                next.allocate(size);
                reduceLevelOf(*above, next);
            } else {
                next = Surface(nullptr, size);
            }
            // Passes the row bytes as the pitch, so a level has to be allocated without padding
            // between its rows.
            uploadLevel(functions, level, upload, next, int64_t(next.rowBytes()));
            above = &next;
        }
    } catch (...) {
        // A level the memory could not take: no half-made texture is left behind.
        functions->glBindTexture(GL_TEXTURE_2D, 0);
        functions->glDeleteTextures(1, &texture);
        throw;
    }
    functions->glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

Surface readTextureIntoSurface(unsigned texture, QOpenGLFunctions_3_3_Core* functions)
{
    functions->glBindTexture(GL_TEXTURE_2D, texture);
    GLint width = 0;
    GLint height = 0;
    GLint internalFormat = 0;
    functions->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    functions->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    functions->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
    uint32_t surfaceFormat = PF_UNKNOWN;
    unsigned format = 0;
    unsigned type = 0;
    Surface result;
    // A format that cannot be read back still yields the texture's size, in a surface of unknown
    // format without pixels. Callers should test for pixels before they use the data.
    if (!readBackFormatOf(unsigned(internalFormat), surfaceFormat, format, type)) {
        SurfaceDescription description;
        description.width = uint32_t(std::max(width, 0));
        description.height = uint32_t(std::max(height, 0));
        description.pixelFormat = PF_UNKNOWN;
        functions->glBindTexture(GL_TEXTURE_2D, 0);
        return Surface(nullptr, description);
    }
    result.allocate(SurfaceDescription(uint32_t(width), uint32_t(height), surfaceFormat));
    if (result.hasPixels()) {
        // Makes GL write rows exactly as far apart as the packed surface holds them; a larger
        // alignment or a row length left set by other code could write past its end.
        ScopedPixelStore alignment(functions, GL_PACK_ALIGNMENT, alignmentFor(int64_t(result.rowBytes())));
        ScopedPixelStore rowLength(functions, GL_PACK_ROW_LENGTH, 0);
        functions->glGetTexImage(GL_TEXTURE_2D, 0, format, type, result.data());
    }
    functions->glBindTexture(GL_TEXTURE_2D, 0);
    return result;
}

// Leaves width and height unchanged when no GL functions are to be had, so callers should set them
// beforehand.
void getTextureSize(unsigned texture, int& width, int& height)
{
    auto read = [&](QOpenGLFunctions_3_3_Core* gl) {
        if (!gl)
            return;
        gl->glBindTexture(GL_TEXTURE_2D, texture);
        gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
    };
    // The choice is needed because ScopedSharedContext throws when a context is already current.
    // The temporary context can see the texture only if it belongs to the global share group.
    if (QOpenGLContext::currentContext()) {
        read(currentFunctions());
        return;
    }
    ScopedSharedContext context;
    read(context.functions());
}

namespace {
// Level `level` of the texture bound to GL_TEXTURE_2D, its first channel as
// floats, compared with 1; false for a level without texels.
bool levelIsOneEverywhere(QOpenGLFunctions_3_3_Core* gl, GLint level)
{
    GLint width = 0;
    GLint height = 0;
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
    if (width <= 0 || height <= 0)
        return false;
    // One float per texel, as only the red channel is requested.
    std::vector<float> texels(std::size_t(width) * std::size_t(height));
    {
        ScopedPixelStore alignment(gl, GL_PACK_ALIGNMENT, 4);
        ScopedPixelStore rowLength(gl, GL_PACK_ROW_LENGTH, 0);
        gl->glGetTexImage(GL_TEXTURE_2D, level, GL_RED, GL_FLOAT, texels.data());
    }
    // An 8-bit 255 reads back as exactly 1.0, while 254 gives about 0.996 and fails. Float texels
    // above 1 pass, and a NaN fails.
    return std::all_of(texels.begin(), texels.end(), [](float value) { return value >= 1.0f; });
}
} // namespace

// Tries the smallest level first, since one texel there can rule out a large texture without
// reading level 0. The caller's texture and pack buffer bindings are put back at the end, unlike
// in the other readers here.
bool firstChannelIsOneEverywhere(unsigned texture, QOpenGLFunctions_3_3_Core* functions)
{
    if (!functions || texture == 0 || !functions->glIsTexture(texture))
        return false;
    CheckGLScope scope("Tev::OGLBase::firstChannelIsOneEverywhere", functions);
    GLint previous = 0;
    GLint packBuffer = 0;
    functions->glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    functions->glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
    // With a pack buffer bound, glGetTexImage would write into that buffer and take the vector's
    // address as an offset.
    functions->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    functions->glBindTexture(GL_TEXTURE_2D, texture);
    GLint width = 0;
    GLint height = 0;
    GLint maxLevel = 0;
    functions->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    functions->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    functions->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &maxLevel);
    GLint last = 0;
    // Finds the 1 x 1 level or the texture's own limit, whichever comes first. For 300 x 200, 300
    // >> 8 is 1 and 300 >> 9 is 0, so last becomes 8; with a maximum level of 4 it stops at 4.
    while (last < maxLevel && (std::max(width, height) >> (last + 1)) > 0)
        ++last;
    // The last level averages level 0: below 1 there, some texel is too. A
    // level never filled can only make the answer false, the safe one.
    bool one = width > 0 && height > 0;
    if (one && last > 0) {
        GLint lastWidth = 0;
        functions->glGetTexLevelParameteriv(GL_TEXTURE_2D, last, GL_TEXTURE_WIDTH, &lastWidth);
        // A level that was never defined has width 0 and proves nothing, so the decision passes to
        // level 0.
        one = lastWidth <= 0 || levelIsOneEverywhere(functions, last);
    }
    // Needed even when the last level reads 1: in a large 8-bit texture a single texel of 254 is
    // lost in the rounding of the averages.
    one = one && levelIsOneEverywhere(functions, 0);
    functions->glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    functions->glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(packBuffer));
    // The bindings are restored before this test, so an early return cannot leave them changed. An
    // error reported by the scope turns the answer to false.
    return one && !scope.hasError();
}

// Reads level 0 of whatever texture is bound to GL_TEXTURE_2D and leaves it bound. The result is
// null when the scope reports an error, either after the size query or after the read.
std::unique_ptr<QImage> getCurrentTexture2D(QOpenGLFunctions_3_3_Core* functions)
{
    CheckGLScope scope("Tev::OGLBase::getCurrentTexture2D", functions);
    GLint width = 0;
    GLint height = 0;
    functions->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    functions->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    if (scope.hasError())
        return nullptr;
    auto image = std::make_unique<QImage>(width, height, QImage::Format_ARGB32);
    {
        // QImage rows are 32-bit aligned: ARGB32 rows are exactly 4 x width.
        ScopedPixelStore alignment(functions, GL_PACK_ALIGNMENT, 4);
        // On a little-endian machine an ARGB32 pixel lies in memory as B, G, R, A, which is what
        // this format and type deliver. The texture's first row becomes the image's top row;
        // nothing is flipped.
        functions->glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, image->bits());
    }
    if (scope.hasError()) {
        oglBaseLogger().error("OGLBase") << " Can't retrieve current texture in context";
        return nullptr;
    }
    return image;
}

// Returns a surface and a texture of equal size and format, to be filled later. The caller has to
// delete the texture, which is 0 when the format cannot be uploaded, although the surface is still
// returned.
Surface createTextureForSurfaceDescription(const SurfaceDescription& description, QOpenGLFunctions_3_3_Core* functions,
                                           unsigned& texture)
{
    // Takes over only the size and the format, so the new surface does not depend on anything else
    // in the description.
    SurfaceDescription packed(description.width, description.height, description.pixelFormat);
    Surface surface;
    surface.allocate(packed);
    texture = createTextureFromSurface(surface, functions);
    return surface;
}

Surface createTextureForSurfaceDescription(const SurfaceDescription& description, float scale,
                                           QOpenGLFunctions_3_3_Core* functions, unsigned& texture)
{
    // Halves round away from zero: 101 at a scale of 0.5 is 50.5 and becomes 51. A side whose
    // product is below 0.5 becomes 0.
    SurfaceDescription scaled(uint32_t(std::lround(double(description.width) * scale)),
                              uint32_t(std::lround(double(description.height) * scale)), description.pixelFormat);
    return createTextureForSurfaceDescription(scaled, functions, texture);
}

// Either name may be 0, which GL ignores when deleting. The result is true in every case and says
// nothing about GL errors.
bool CleanGLResources(unsigned texture, unsigned buffer, QOpenGLFunctions_3_3_Core* functions)
{
    CheckGLScope scope("CleanGLResources", functions);
    functions->glDeleteTextures(1, &texture);
    functions->glDeleteBuffers(1, &buffer);
    return true;
}

// Copies a pixel buffer into level 0 of an existing texture, whose storage must already cover
// width x height. Other levels keep their old contents, and the texture stays bound afterwards.
void GrabGLTexture(unsigned texture, unsigned format, unsigned type, int width, int height, unsigned buffer,
                   QOpenGLFunctions_3_3_Core* functions)
{
    CheckGLScope scope("GrabGLTexture", functions);
    functions->glBindTexture(GL_TEXTURE_2D, texture);
    functions->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
    // With the unpack buffer bound, the null pointer means offset 0 in that buffer, not missing
    // data.
    functions->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, type, nullptr);
    functions->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

// Creates a texture with level 0 alone and returns 0 when there are no current functions. Null
// data reserves the storage without filling it. The caller owns the texture.
unsigned createTexture(const TextureDescription& description, const void* data)
{
    QOpenGLFunctions_3_3_Core* gl = currentFunctions();
    if (!gl)
        return 0;
    GLuint texture = 0;
    gl->glGenTextures(1, &texture);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    {
        // The data is taken as rows without padding: 3 RGB8 pixels are 9 bytes, and GL's default
        // alignment of 4 would step 12 bytes from row to row.
        ScopedPixelStore alignment(gl, GL_UNPACK_ALIGNMENT, 1);
        gl->glTexImage2D(GL_TEXTURE_2D, 0, description.internalFormat, description.width, description.height, 0,
                         GLenum(description.pixelFormat), GLenum(description.pixelType), data);
    }
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // A mipmapping filter works only once the caller adds the further levels or lowers the
    // texture's maximum level.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, description.minFilter);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, description.magFilter);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

} // namespace Tev::OGLBase

// CPU surfaces into GL textures and back, and small texture utilities. Every
// operation runs with a context current on the calling thread (the context's
// 3.3 core functions are passed in) and takes no lock.
#pragma once

#include "image/core/Surface.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <vector>

class QOpenGLFunctions_3_3_Core;

namespace Tev::OGLBase {

// The GL triple a surface format uploads with; false for the formats that
// cannot be uploaded (0 and the two-channel formats).
struct GLUploadFormat {
    unsigned internalFormat = 0;
    unsigned format = 0;
    unsigned type = 0;
};
bool uploadFormatOf(uint32_t surfaceFormat, GLUploadFormat& result);

// The surface format a texture of `internalFormat` reads back as, with the
// format and type of the read; false when the internal format is unknown.
bool readBackFormatOf(unsigned internalFormat, uint32_t& surfaceFormat, unsigned& format, unsigned& type);

// The levels of a surface's texture, made on the processor without a
// context: level 0 (the surface itself, or a packed copy of rows GL cannot
// step through) and the box-filtered mip chain below it down to 1 x 1 (a
// third of the texels across an odd size). Apart from the upload, so that a
// thread that holds the GL gate can leave it while they are made. Level 0 is
// read from the surface, which outlives the levels; a surface of a format
// that cannot be uploaded has none.
class TextureLevels {
public:
    explicit TextureLevels(const Tev::Surfaces::Surface& surface);
    TextureLevels(const TextureLevels&) = delete;
    TextureLevels& operator=(const TextureLevels&) = delete;

    bool uploadable() const { return m_uploadable; }
    uint32_t pixelFormat() const { return m_pixelFormat; }
    const GLUploadFormat& uploadFormat() const { return m_upload; }
    // Level 0 first; none when not uploadable.
    size_t count() const { return m_uploadable ? 1 + m_below.size() : 0; }
    const Tev::Surfaces::Surface& level(size_t index) const { return index == 0 ? *m_top : m_below[index - 1]; }
    // The bytes between two rows of a level as the upload steps them.
    int64_t pitch(size_t index) const;

private:
    uint32_t m_pixelFormat = 0;
    GLUploadFormat m_upload;
    bool m_uploadable = false;
    const Tev::Surfaces::Surface* m_top = nullptr;
    Tev::Surfaces::Surface m_packed;
    std::vector<Tev::Surfaces::Surface> m_below;
};

// A new mipmapped 2D texture of the levels; 0 (with an error line) for a
// format that cannot be uploaded. The pixel-store state is restored
// afterwards; no GPU work is queued but the uploads.
unsigned createTextureFromLevels(const TextureLevels& levels, QOpenGLFunctions_3_3_Core* functions);

// As createTextureFromLevels with the surface's levels, made on the calling
// thread. Rows of any pitch are read as the surface lays them out.
unsigned createTextureFromSurface(const Tev::Surfaces::Surface& surface, QOpenGLFunctions_3_3_Core* functions);

// Level 0 of a 2D texture as a new 64-byte aligned surface; format 0 without
// pixels for an internal format the read-back does not know.
Tev::Surfaces::Surface readTextureIntoSurface(unsigned texture, QOpenGLFunctions_3_3_Core* functions);

// Level-0 size, through the current context or a borrowed shared one.
void getTextureSize(unsigned texture, int& width, int& height);

// Whether the first channel of the 2D texture is 1 or more at every texel of
// level 0: an opacity that hides nothing. The last mip level is read first,
// so that a map with any texel below 1 is seldom read whole; false for a
// texture without pixels and for a NaN.
bool firstChannelIsOneEverywhere(unsigned texture, QOpenGLFunctions_3_3_Core* functions);

// The texture bound to GL_TEXTURE_2D as an ARGB32 image; null on a GL error.
std::unique_ptr<QImage> getCurrentTexture2D(QOpenGLFunctions_3_3_Core* functions);

// A surface of the description (scaled when `scale` is given, pitch packed)
// and the texture made from it.
Tev::Surfaces::Surface createTextureForSurfaceDescription(const Tev::Surfaces::SurfaceDescription& description,
                                                          QOpenGLFunctions_3_3_Core* functions, unsigned& texture);
Tev::Surfaces::Surface createTextureForSurfaceDescription(const Tev::Surfaces::SurfaceDescription& description,
                                                          float scale, QOpenGLFunctions_3_3_Core* functions,
                                                          unsigned& texture);

bool CleanGLResources(unsigned texture, unsigned buffer, QOpenGLFunctions_3_3_Core* functions);
// Replaces level 0 of the texture by the pixel-unpack buffer's content.
void GrabGLTexture(unsigned texture, unsigned format, unsigned type, int width, int height, unsigned buffer,
                   QOpenGLFunctions_3_3_Core* functions);

struct TextureDescription {
    int32_t internalFormat = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pixelFormat = 0;
    int32_t pixelType = 0;
    int32_t minFilter = 0;
    int32_t magFilter = 0;
};
// A repeat-wrapped texture of the description filled from `data`, with the
// current context; 0 when none is current.
unsigned createTexture(const TextureDescription& description, const void* data);

} // namespace Tev::OGLBase

// CPU surfaces into GL textures and back, and small texture utilities. Every
// operation runs with a context current on the calling thread (the context's
// 3.3 core functions are passed in) and takes no lock.
#pragma once

#include "image/core/Surface.h"

#include <QImage>

#include <cstdint>
#include <memory>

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

// A new mipmapped 2D texture holding the surface; 0 (with an error line) for
// a format that cannot be uploaded. Rows of any pitch are read as the surface
// lays them out; the pixel-store state is restored afterwards. The mip chain
// is box-filtered on the calling thread and queues no GPU work.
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

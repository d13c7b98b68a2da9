/*
 * Builds the surface and framebuffer forms from a size and a format.
 */
#include "graphics/ImageForms.h"

#include "image/core/SurfaceShared.h"

namespace Tev::Graphics {

SurfaceData::SurfaceData(int width, int height, uint32_t pixelFormat)
{
    // Leaves m_surface null. The test must precede the casts below, which would turn a width of -1
    // into 4294967295.
    if (pixelFormat == Tev::Surfaces::PF_UNKNOWN || width <= 0 || height <= 0)
        return;
    Tev::Surfaces::Surface surface;
    surface.allocate(Tev::Surfaces::SurfaceDescription(uint32_t(width), uint32_t(height), pixelFormat),
                     Tev::Surfaces::SurfaceAlignment);
    m_surface = Tev::Surfaces::makeSurfaceSPtr(surface);
}

FBOData::FBOData(const QSize& size, unsigned internalFormat, int samples, int attachment)
    : m_samples(samples)
    , m_attachment(attachment)
{
    QGLFramebufferObjectFormat format;
    format.setTextureTarget(GL_TEXTURE_2D);
    format.setSamples(samples);
    format.setAttachment(QGLFramebufferObject::Attachment(attachment));
    if (internalFormat != 0)
        format.setInternalTextureFormat(internalFormat);
    // Read back from the format, so a requested 0 is stored as the default Qt chose. m_samples, in
    // contrast, keeps the requested number.
    m_internalFormat = format.internalTextureFormat();
    m_framebuffer = std::make_unique<QGLFramebufferObject>(size, format);
}

} // namespace Tev::Graphics

// The three forms in which a polymorphic image holds its pixels: a QImage, a
// CPU surface and a GL framebuffer object, told apart by their dynamic type.
// Framebuffers are made and deleted inside a GLContextScope.
#pragma once

#include "image/core/Surface.h"

#include <QGLFramebufferObject>
#include <QImage>
#include <QSharedPointer>

#include <memory>

namespace Tev::Graphics {

class IData {
public:
    virtual ~IData() = default;
};
using IDataSPtr = QSharedPointer<IData>;

class QImageData : public IData {
public:
    explicit QImageData(QImage image) : m_image(std::move(image)) {}
    QImage& image() { return m_image; }

private:
    QImage m_image;
};

class SurfaceData : public IData {
public:
    // Pixel format 0 holds no surface.
    SurfaceData(int width, int height, uint32_t pixelFormat);
    explicit SurfaceData(Tev::Surfaces::SurfaceSPtr surface) : m_surface(std::move(surface)) {}
    Tev::Surfaces::SurfaceSPtr& surface() { return m_surface; }

private:
    Tev::Surfaces::SurfaceSPtr m_surface;
};

class FBOData : public IData {
public:
    // `internalFormat` 0 takes Qt's default.
    FBOData(const QSize& size, unsigned internalFormat, int samples, int attachment);
    QGLFramebufferObject* framebuffer() const { return m_framebuffer.get(); }
    int samples() const { return m_samples; }
    int attachment() const { return m_attachment; }
    unsigned internalFormat() const { return m_internalFormat; }

private:
    std::unique_ptr<QGLFramebufferObject> m_framebuffer;
    int m_samples = 0;
    int m_attachment = 0;
    unsigned m_internalFormat = 0;
};

} // namespace Tev::Graphics

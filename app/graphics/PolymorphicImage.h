// One image whose pixels can be reached as a QImage, a CPU surface or a GL
// framebuffer. Each form is made on first use and kept; writing through one
// form makes the written region stale in the others, and a stale region is
// refreshed the next time its form is asked for. QPainter drawing goes
// through the image's paint engine into the framebuffer form. Used by one
// thread at a time; a GL context manager must be registered first.
#pragma once

#include "image/core/Surface.h"

#include <QPaintDevice>
#include <QRect>
#include <QRectF>

#include <memory>

class QGLFramebufferObject;
class QImage;

namespace Tev::Graphics {

class PolymorphicEngine;

class PolymorphicImage : public QPaintDevice {
public:
    enum Format { Rgba8 = 0, RgbaFloat = 1, Gray8 = 2, GrayFloat = 3 };
    enum AccessMode { ReadOnly = 0, WriteOnly = 1, ReadWrite = 2 };
    enum AccessFlag { ImageAccessFlag = 1, FramebufferAccessFlag = 2 };

    PolymorphicImage(int width, int height, int format);
    ~PolymorphicImage() override;
    PolymorphicImage(const PolymorphicImage&) = delete;
    PolymorphicImage& operator=(const PolymorphicImage&) = delete;

    QPaintEngine* paintEngine() const override;

    int width() const;
    int height() const;
    int format() const;
    int supportedAccess() const;

    // Each returns the locked object, or null when none could be made (no
    // context manager, an empty image, a rectangle outside the image). A
    // rectangle reaching outside the image is cut to it. A lock taken while
    // another is held replaces it without writing it back.
    QGLFramebufferObject* lockFramebuffer(AccessMode mode, const QRect& rect, int samples, int attachment);
    QImage* lockImage(AccessMode mode, const QRect& rect);
    Tev::Surfaces::SurfaceSPtr lockSurface(AccessMode mode, const QRect& rect);
    // Releases the access with the whole image as modified region.
    void unlock();
    // Releases the access with `modified` as modified region.
    void unlock(const QRect& modified);

    // The pixel at (x, y), y from the top, as values 0..1 for 8-bit formats.
    bool readPixel(int x, int y, float& r, float& g, float& b, float& a);

    // Scoped accesses: the constructor locks, the destructor releases with the
    // modified rectangle once one was set, else with the whole image.
    class Access {
    public:
        Access(const Access&) = delete;
        Access& operator=(const Access&) = delete;
        void setModifiedRect(const QRect& rect);
        // x and y truncated, width and height rounded.
        void setModifiedRect(const QRectF& rect);
        bool isModified() const { return m_modified; }
        QRect modifiedRect() const { return m_modifiedRect; }

    protected:
        explicit Access(PolymorphicImage& image) : m_image(image) {}
        ~Access();
        virtual QSize lockedSize() const = 0;

        PolymorphicImage& m_image;

    private:
        bool m_modified = false;
        QRect m_modifiedRect;
    };

    class FramebufferAccess : public Access {
    public:
        FramebufferAccess(PolymorphicImage& image, AccessMode mode, const QRect& rect, int samples, int attachment);
        QGLFramebufferObject* framebuffer() const { return m_framebuffer; }

    private:
        QSize lockedSize() const override;
        QGLFramebufferObject* m_framebuffer = nullptr;
    };

    class ImageAccess : public Access {
    public:
        ImageAccess(PolymorphicImage& image, AccessMode mode, const QRect& rect);
        QImage* image() const { return m_locked; }

    private:
        QSize lockedSize() const override;
        QImage* m_locked = nullptr;
    };

    class SurfaceAccess : public Access {
    public:
        SurfaceAccess(PolymorphicImage& image, AccessMode mode, const QRect& rect);
        Tev::Surfaces::SurfaceSPtr surface() const { return m_surface; }
        // Copies `source` (same width and height) into the locked surface,
        // converting its pixel format first when it differs. False when the
        // sizes differ or nothing is locked.
        bool copyFrom(const Tev::Surfaces::SurfaceSPtr& source);

    private:
        QSize lockedSize() const override;
        Tev::Surfaces::SurfaceSPtr m_surface;
    };

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    class Impl_;
    std::unique_ptr<Impl_> m_impl;
};

} // namespace Tev::Graphics

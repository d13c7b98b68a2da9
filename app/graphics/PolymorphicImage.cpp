/*
 * Keeps one picture in up to three interchangeable forms, a QImage, an OpenGL framebuffer and a
 * surface, which are made on first use. A lock brings the wanted form up to date from another one
 * and hands out the form or a temporary copy; the unlock stores what was written and marks or
 * drops the other forms. The access classes pair the two calls through constructor and destructor.
 * A single access is recorded at a time, so each lock has to be released before the next is taken.
 */
#include "graphics/PolymorphicImage.h"

#include "graphics/GLContextManager.h"
#include "graphics/GraphicsLogger.h"
#include "graphics/ImageForms.h"
#include "graphics/PolymorphicEngine.h"
#include "graphics/RepresentationTransfers.h"
#include "image/core/SurfaceShared.h"

#include <QGLFramebufferObject>
#include <QImage>

#include <array>

namespace Tev::Graphics {

namespace S = Tev::Surfaces;

namespace {

// The values index `forms`, `stale` and SourceOrder, so the order of all of these has to change
// together.
enum Kind { ImageKind = 0, FramebufferKind = 1, SurfaceKind = 2 };

// Where a form that is made or refreshed takes its pixels from, best first.
constexpr std::array<std::array<Kind, 2>, 3> SourceOrder = {{
    {FramebufferKind, SurfaceKind}, // image
    {SurfaceKind, ImageKind},       // framebuffer
    {FramebufferKind, ImageKind},   // surface
}};

unsigned internalFormatOf(int format)
{
    switch (format) {
    case PolymorphicImage::Rgba8:
        return GL_RGBA8;
    case PolymorphicImage::RgbaFloat:
        return GL_RGBA32F;
    case PolymorphicImage::Gray8:
        return GL_RED;
    case PolymorphicImage::GrayFloat:
        return GL_R32F;
    default:
        return 0;
    }
}

// The range test needs Rgba8 to stay the lowest and GrayFloat the highest of the known formats.
bool isKnownFormat(int format) { return format >= PolymorphicImage::Rgba8 && format <= PolymorphicImage::GrayFloat; }

} // namespace

// Holds the forms and the bookkeeping of the current access. A stored form has the size of the
// whole image; smaller objects exist just as the temporary target of an access.
class PolymorphicImage::Impl_ {
public:
    Impl_(int width, int height, int format) : width(width), height(height), format(format) {}

    int width;
    int height;
    int format;
    std::array<IDataSPtr, 3> forms;
    // Per form, the box whose pixels are older than those of the form written last; null means the
    // form is current.
    std::array<QRect, 3> stale;
    // Keeps the handed-out object alive until release(), and is empty when nothing is locked.
    IDataSPtr access;
    Kind accessKind = ImageKind;
    AccessMode accessMode = ReadOnly;
    // The locked part in image coordinates; null when the whole image is locked.
    QRect accessRect;
    mutable std::unique_ptr<PolymorphicEngine> engine;

    QRect whole() const { return QRect(0, 0, width, height); }

    // The image's own format decides the framebuffer format alone. An image form is 8-bit
    // premultiplied ARGB and a surface form is BGRA8, so float pixels lose precision in both. An
    // unknown format gives a null QImage.
    IDataSPtr makeForm(Kind kind, const QSize& size, int samples, int attachment) const
    {
        switch (kind) {
        case ImageKind:
            return IDataSPtr(new QImageData(isKnownFormat(format)
                                                ? QImage(size, QImage::Format_ARGB32_Premultiplied)
                                                : QImage()));
        case SurfaceKind:
            return IDataSPtr(new SurfaceData(size.width(), size.height(), S::PF_BGRA8));
        case FramebufferKind:
            return IDataSPtr(new FBOData(size, internalFormatOf(format), samples, attachment));
        }
        return {};
    }

    // The first existing form in `kind`'s order that is not stale itself
    // where `region` lies (the whole image when null); the form written last
    // always qualifies. Falls back to the first existing one.
    IDataSPtr sourceFor(Kind kind, const QRect& region) const
    {
        const QRect wanted = region.isNull() ? whole() : region;
        IDataSPtr fallback;
        for (Kind candidate : SourceOrder[size_t(kind)]) {
            const IDataSPtr& form = forms[size_t(candidate)];
            if (!form)
                continue;
            // A null stale box intersects nothing, so a current form qualifies at once. If the
            // framebuffer is stale in the 10 x 10 corner and an image needs (5, 5, 20, 20), the
            // boxes meet and the surface is tried next.
            if (!stale[size_t(candidate)].intersects(wanted))
                return form;
            if (!fallback)
                fallback = form;
        }
        return fallback;
    }

    // Makes the form when it does not exist and refreshes its stale region.
    void prepare(Kind kind, const QRect& rect, int samples, int attachment)
    {
        IDataSPtr& form = forms[size_t(kind)];
        if (!form) {
            stale[size_t(kind)] = QRect();
            // A whole-image request builds the form with the wanted samples and attachment, so
            // lock() can hand it out directly. For a part, lock() makes a separate object with
            // those settings, and a plain form is enough here.
            form = rect.isNull() ? makeForm(kind, whole().size(), samples, attachment)
                                 : makeForm(kind, whole().size(), 0, 0);
            if (const IDataSPtr source = sourceFor(kind, QRect()))
                copyData(source, QRect(), form, QRect());
        }
        // Skipped for a form made above, since it was just filled in full and its stale box
        // cleared.
        if (!stale[size_t(kind)].isNull()) {
            if (const IDataSPtr source = sourceFor(kind, stale[size_t(kind)]))
                copyData(source, stale[size_t(kind)], form, stale[size_t(kind)]);
            stale[size_t(kind)] = QRect();
        }
    }

    // Returns an empty pointer for an image without area, a part outside it or an invalid
    // framebuffer. No access is recorded then, so the matching release() finds nothing of this
    // lock to store.
    IDataSPtr lock(Kind kind, AccessMode mode, QRect rect, int samples, int attachment)
    {
        if (width <= 0 || height <= 0)
            return {};
        if (!rect.isNull()) {
            // Clipped to the image: (90, 90, 20, 20) on a 100 x 100 image becomes (90, 90, 10,
            // 10).
            rect &= whole();
            // A part wholly outside becomes a null rectangle, which the code below would take for
            // the whole image.
            if (rect.isEmpty())
                return {};
        }
        // Needed for WriteOnly as well, because a partial write replaces just some pixels of the
        // form and the rest must be current.
        prepare(kind, rect, samples, attachment);
        const IDataSPtr& form = forms[size_t(kind)];
        IDataSPtr object;
        if (kind == FramebufferKind) {
            const auto* fbo = static_cast<const FBOData*>(form.data());
            // The stored framebuffer can be handed out itself when its settings match. Otherwise a
            // new one is made with the requested settings; after a whole-image write, release()
            // stores it as the form, and after a read it is dropped.
            if (rect.isNull() && fbo->samples() == samples && fbo->attachment() == attachment) {
                object = form;
            } else {
                object = makeForm(kind, rect.isNull() ? whole().size() : rect.size(), samples, attachment);
                if (mode != WriteOnly)
                    copyData(form, rect, object, QRect());
            }
            if (!static_cast<FBOData*>(object.data())->framebuffer()->isValid())
                return {};
        } else if (rect.isNull()) {
            object = form;
        } else {
            object = makeForm(kind, rect.size(), 0, 0);
            // With WriteOnly the temporary is handed out unfilled. The caller has to write all of
            // it, since release() copies the full part back.
            if (mode != WriteOnly)
                copyData(form, rect, object, QRect());
        }
        access = object;
        accessKind = kind;
        accessMode = mode;
        accessRect = rect;
        return object;
    }

    // `partial` tells whether `modified` means anything. False reports the whole locked area as
    // written; true with a null rectangle reports that nothing was, and the content is not stored.
    void release(bool partial, const QRect& modified)
    {
        if (!access)
            return;
        if (accessMode != ReadOnly && (!partial || !modified.isNull())) {
            if (!accessRect.isNull()) {
                // For a locked part `modified` no longer matters: the temporary is copied back
                // whole, and the other existing forms become stale over the same area.
                for (size_t k = 0; k < forms.size(); ++k) {
                    if (!forms[k])
                        continue;
                    if (Kind(k) == accessKind)
                        copyData(access, QRect(), forms[k], accessRect);
                    else
                        stale[k] = stale[k].united(accessRect);
                }
            } else {
                // Replaces the stored form when lock() made a framebuffer with other settings;
                // otherwise it is the same object.
                forms[size_t(accessKind)] = access;
                stale[size_t(accessKind)] = QRect();
                for (size_t k = 0; k < forms.size(); ++k) {
                    if (Kind(k) == accessKind || !forms[k])
                        continue;
                    if (partial) {
                        // The union is a bounding box and may cover more than was changed: (0, 0,
                        // 10, 10) with (50, 50, 10, 10) gives (0, 0, 60, 60).
                        stale[k] = stale[k].united(modified);
                    } else {
                        // Nothing in the other forms is still valid, so they are freed and
                        // prepare() rebuilds them when they are next asked for.
                        forms[k].reset();
                        stale[k] = QRect();
                    }
                }
            }
        }
        access.reset();
        accessRect = QRect();
    }
};

PolymorphicImage::PolymorphicImage(int width, int height, int format)
    : m_impl(std::make_unique<Impl_>(width, height, format))
{
    GLContextScope scope;
}

PolymorphicImage::~PolymorphicImage()
{
    // The framebuffers go while the manager's context is current.
    GLContextScope scope;
    // Released by hand because m_impl is destroyed after this body, when the scope has already
    // ended.
    m_impl->engine.reset();
    m_impl->access.reset();
    for (IDataSPtr& form : m_impl->forms)
        form.reset();
}

QPaintEngine* PolymorphicImage::paintEngine() const
{
    if (!m_impl->engine)
        m_impl->engine = std::make_unique<PolymorphicEngine>();
    return m_impl->engine.get();
}

int PolymorphicImage::width() const { return m_impl->width; }
int PolymorphicImage::height() const { return m_impl->height; }
int PolymorphicImage::format() const { return m_impl->format; }

// The 8-bit formats offer both kinds of access at any time. A float format offers image access
// once an image or surface form exists, and an unknown format offers just what its existing forms
// allow: a surface gives both, a framebuffer gives itself.
int PolymorphicImage::supportedAccess() const
{
    const bool image = bool(m_impl->forms[ImageKind]);
    const bool surface = bool(m_impl->forms[SurfaceKind]);
    const bool framebuffer = bool(m_impl->forms[FramebufferKind]);
    switch (m_impl->format) {
    case Rgba8:
    case Gray8:
        return ImageAccessFlag | FramebufferAccessFlag;
    case RgbaFloat:
    case GrayFloat:
        return FramebufferAccessFlag | (image || surface ? ImageAccessFlag : 0);
    default:
        return (image ? ImageAccessFlag : 0) | (framebuffer ? FramebufferAccessFlag : 0)
               | (surface ? ImageAccessFlag | FramebufferAccessFlag : 0);
    }
}

// The framebuffer stays owned by the image. The pointer may name a temporary that unlock()
// destroys, so it must not be kept beyond that call.
QGLFramebufferObject* PolymorphicImage::lockFramebuffer(AccessMode mode, const QRect& rect, int samples,
                                                        int attachment)
{
    GLContextScope scope;
    if (!scope.isActive())
        return nullptr;
    const IDataSPtr object = m_impl->lock(FramebufferKind, mode, rect, samples, attachment);
    return object ? static_cast<FBOData*>(object.data())->framebuffer() : nullptr;
}

QImage* PolymorphicImage::lockImage(AccessMode mode, const QRect& rect)
{
    // A context is required even for a QImage, because its pixels may have to be read back from
    // the framebuffer.
    GLContextScope scope;
    if (!scope.isActive())
        return nullptr;
    const IDataSPtr object = m_impl->lock(ImageKind, mode, rect, 0, 0);
    return object ? &static_cast<QImageData*>(object.data())->image() : nullptr;
}

S::SurfaceSPtr PolymorphicImage::lockSurface(AccessMode mode, const QRect& rect)
{
    GLContextScope scope;
    if (!scope.isActive())
        return {};
    const IDataSPtr object = m_impl->lock(SurfaceKind, mode, rect, 0, 0);
    return object ? static_cast<SurfaceData*>(object.data())->surface() : S::SurfaceSPtr();
}

// Counts the whole locked area as written, which after a whole-image write drops the other forms.
// Passing a rectangle to the other overload keeps them.
void PolymorphicImage::unlock()
{
    GLContextScope scope;
    m_impl->release(false, QRect());
}

void PolymorphicImage::unlock(const QRect& modified)
{
    GLContextScope scope;
    m_impl->release(true, modified);
}

bool PolymorphicImage::readPixel(int x, int y, float& r, float& g, float& b, float& a)
{
    GLContextScope scope;
    if (!scope.isActive() || x < 0 || y < 0 || x >= width() || y >= height())
        return false;
    // Asking for 0 samples means that a framebuffer left multisampled by antialiased painting is
    // read through a single-sample copy. This takes the one access record, so it must not run
    // while another access is open.
    QGLFramebufferObject* fbo = lockFramebuffer(ReadOnly, QRect(), 0, 0);
    const bool read = readFramebufferPixel(fbo, x, y, r, g, b, a);
    unlock();
    return read;
}

// Answers from the framebuffer if there is one, else from the image form. With just a surface, or
// no form at all, the base class answers.
int PolymorphicImage::metric(PaintDeviceMetric metric) const
{
    const QPaintDevice* device = nullptr;
    if (const auto* fbo = dynamic_cast<const FBOData*>(m_impl->forms[FramebufferKind].data()))
        device = fbo->framebuffer();
    else if (auto* image = dynamic_cast<QImageData*>(m_impl->forms[ImageKind].data()))
        device = &image->image();
    if (!device)
        return QPaintDevice::metric(metric);
    switch (metric) {
    case PdmWidth:
        return device->width();
    case PdmHeight:
        return device->height();
    case PdmWidthMM:
        return device->widthMM();
    case PdmHeightMM:
        return device->heightMM();
    case PdmNumColors:
        return device->colorCount();
    case PdmDepth:
        return device->depth();
    case PdmDpiX:
        return device->logicalDpiX();
    case PdmDpiY:
        return device->logicalDpiY();
    case PdmPhysicalDpiX:
        return device->physicalDpiX();
    case PdmPhysicalDpiY:
        return device->physicalDpiY();
    case PdmDevicePixelRatio:
        return device->devicePixelRatio();
    case PdmDevicePixelRatioScaled:
        // Qt takes this metric as a fixed-point number: a ratio of 1.5 is returned as 98304.
        return int(device->devicePixelRatioF() * 65536);
    }
    return 0;
}

// Without a call of setModifiedRect() the whole locked area counts as modified, so writers may
// leave it out at the price of larger refreshes.
PolymorphicImage::Access::~Access()
{
    if (m_modified)
        m_image.unlock(m_modifiedRect);
    else
        m_image.unlock();
}

void PolymorphicImage::Access::setModifiedRect(const QRect& rect)
{
    m_modified = true;
    // Counted from the corner of the locked part. A rectangle outside it becomes null, and the
    // unlock then treats the access as unmodified.
    m_modifiedRect = rect & QRect(QPoint(0, 0), lockedSize());
}

void PolymorphicImage::Access::setModifiedRect(const QRectF& rect)
{
    // The position is cut and the size rounded: x 2.7 and width 10.5 become 2 and 11.
    setModifiedRect(QRect(int(rect.x()), int(rect.y()), int(rect.width() + 0.5), int(rect.height() + 0.5)));
}

PolymorphicImage::FramebufferAccess::FramebufferAccess(PolymorphicImage& image, AccessMode mode, const QRect& rect,
                                                       int samples, int attachment)
    : Access(image)
    , m_framebuffer(image.lockFramebuffer(mode, rect, samples, attachment))
{
}

QSize PolymorphicImage::FramebufferAccess::lockedSize() const
{
    // An access whose lock failed holds a null pointer and reports an invalid size.
    return m_framebuffer ? m_framebuffer->size() : QSize();
}

PolymorphicImage::ImageAccess::ImageAccess(PolymorphicImage& image, AccessMode mode, const QRect& rect)
    : Access(image)
    , m_locked(image.lockImage(mode, rect))
{
}

QSize PolymorphicImage::ImageAccess::lockedSize() const { return m_locked ? m_locked->size() : QSize(); }

PolymorphicImage::SurfaceAccess::SurfaceAccess(PolymorphicImage& image, AccessMode mode, const QRect& rect)
    : Access(image)
    , m_surface(image.lockSurface(mode, rect))
{
}

QSize PolymorphicImage::SurfaceAccess::lockedSize() const
{
    return m_surface ? QSize(int(m_surface->width()), int(m_surface->height())) : QSize();
}

// Copies without scaling, so both sizes must match. Failure is answered with false, and the access
// stays open until it is destroyed.
bool PolymorphicImage::SurfaceAccess::copyFrom(const S::SurfaceSPtr& source)
{
    if (!m_surface || !source || source->width() != m_surface->width() || source->height() != m_surface->height())
        return false;
    try {
        // The locked surface is BGRA8, as makeForm() builds it; a source in another format goes
        // through a converted intermediate.
        if (source->pixelFormat() != m_surface->pixelFormat()) {
            S::SurfaceSPtr converted;
            S::convertIntoShared(*source, converted, m_surface->pixelFormat());
            converted->copyPixelsTo(*m_surface);
        } else {
            source->copyPixelsTo(*m_surface);
        }
    } catch (const std::exception& error) {
        graphicsLogger().error("SurfaceAccess") << "The surface cannot be copied: " << error.what();
        return false;
    }
    return true;
}

} // namespace Tev::Graphics

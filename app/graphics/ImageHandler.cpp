/*
 * Takes a cached surface, has it converted by a scheduled job and shows the result through a
 * polymorphic image and a scene item. One conversion runs at a time: setSurface() starts it, its
 * signal leads to applyConvertedSurface(), and a request arriving meanwhile waits in a single slot
 * that a timer retries. The source surface is kept beside the converted image, so that colours and
 * image information come from the original format. The item is found or created when a scene is
 * attached, and its change signal drives the scene rectangle and visibility.
 */
#include "graphics/ImageHandler.h"

#include "graphics/GenericSampler.h"
#include "graphics/ImageEditProperties.h"
#include "graphics/ImageSelection.h"
#include "graphics/PImageGraphicsItem.h"
#include "graphics/PolymorphicImage.h"
#include "image/codecs/SurfacesIOService.h"
#include "image/core/SurfaceQImage.h"
#include "image/core/SurfaceShared.h"

#include <QGraphicsScene>
#include <QTimerEvent>

#include <cstdlib>

namespace Tev::Graphics {

namespace S = Tev::Surfaces;
namespace IC = Tev::Image::Core;

namespace {

constexpr int RetryMilliseconds = 50;

void registerSurfaceType()
{
    // A queued signal can carry this type only once it is registered; the static makes that happen
    // a single time.
    static const int id = qRegisterMetaType<IC::SurfaceSPtr>("Tev::Image::Core::SurfaceSPtr");
    Q_UNUSED(id);
}

} // namespace

SurfaceConverterJob::SurfaceConverterJob(std::shared_ptr<IC::CachedSurface> source, int targetFormat)
    : m_source(std::move(source))
    , m_targetFormat(targetFormat)
{
}

// Worked out from the description without requesting the pixels. The absolute value covers a
// negative pitch: 7680 bytes by 1080 rows gives 8294400 either way.
int64_t SurfaceConverterJob::memorySize() const
{
    if (!m_source)
        return 0;
    const S::SurfaceDescription description = m_source->description();
    return std::abs(description.pitch * int64_t(description.height));
}

// Cancellation is checked before and after each costly step, and a cancelled job ends without a
// signal. Otherwise finished() is sent even with an empty result, because the handler accepts no
// new conversion until it hears back.
void SurfaceConverterJob::run()
{
    if (isCanceled())
        return;
    if (!m_source) {
        emit finished({});
        return;
    }
    const IC::SurfaceSPtr pixels = m_source->surface(false, true);
    IC::SurfaceSPtr converted;
    if (pixels && pixels->hasPixels()) {
        if (isCanceled())
            return;
        S::convertIntoShared(*pixels, converted, uint32_t(m_targetFormat));
    }
    if (isCanceled())
        return;
    emit finished(converted);
}

ImageHandlerSurfaceConverter::ImageHandlerSurfaceConverter(IC::SurfaceTaskSchedulerSPtr scheduler)
    : SurfaceJob(std::move(scheduler))
{
}

void ImageHandlerSurfaceConverter::convert(std::shared_ptr<IC::CachedSurface> source, int pixelFormat)
{
    registerSurfaceType();
    auto* job = new SurfaceConverterJob(std::move(source), pixelFormat);
    // Connected before the start, so that a job finishing at once is not missed.
    connect(job, &SurfaceConverterJob::finished, this, &ImageHandlerSurfaceConverter::onJobFinished);
    start(IC::SurfaceTaskSPtr(job));
}

void ImageHandlerSurfaceConverter::onJobFinished(IC::SurfaceSPtr surface)
{
    // Stored before the signal, whose receiver fetches it with convertedSurface().
    m_convertedSurface = std::move(surface);
    emit surfaceGenerated();
}

ImageHandler::ImageHandler(QObject* parent)
    : QObject(parent)
{
}

// The selection has no parent and is deleted by hand, whereas m_properties is a child of this
// object. For the item, only the reference is dropped.
ImageHandler::~ImageHandler()
{
    watchScene(nullptr);
    delete m_selection;
    m_item.clear();
    m_pendingSurface.reset();
    m_convertingSurface.reset();
    m_surface.reset();
    delete m_converter;
    m_image.reset();
}

// An empty request clears the view at once, even during a conversion. Any other request either
// starts a conversion or, while one runs, replaces the waiting one: if B and then C arrive during
// A, B is never converted.
void ImageHandler::setSurface(std::shared_ptr<IC::CachedSurface> surface, IC::SurfaceTaskSchedulerSPtr scheduler)
{
    if (!surface || surface->description().width == 0 || surface->description().height == 0) {
        dropConversion();
        applyConvertedSurface({}, {});
        return;
    }
    if (m_convertingSurface) {
        m_pendingSurface = std::move(surface);
        m_pendingScheduler = std::move(scheduler);
        // A running timer is left alone, so a quick series of requests cannot keep postponing the
        // retry.
        if (m_pendingTimerId == 0)
            m_pendingTimerId = startTimer(RetryMilliseconds, Qt::CoarseTimer);
        return;
    }
    m_computing = true;
    m_convertingSurface = surface;
    delete m_converter;
    m_converter = new SurfaceConverter(std::move(scheduler));
    SurfaceConverter* converter = m_converter;
    // The captured copy keeps the source alive for the callback, which resets m_convertingSurface
    // before it reads the pixels.
    const std::shared_ptr<IC::CachedSurface> requested = surface;
    connect(converter, &SurfaceConverter::surfaceGenerated, this, [this, converter, requested]() {
        // The converter sending this signal is taken out of the handler's hands
        // first: applying an empty result clears the view, which would otherwise
        // delete the very object that is still emitting.
        if (m_converter == converter)
            m_converter = nullptr;
        // Cleared before the result is applied, so that a slot of imageChanged() can call
        // setSurface() and start directly instead of waiting.
        m_convertingSurface.reset();
        const S::SurfaceSPtr pixels = requested->surface(false, true);
        m_computing = false;
        applyConvertedSurface(pixels, converter->convertedSurface());
        converter->deleteLater();
    });
    // The request starting now is either the waiting one or newer than it, so the slot and its
    // timer are emptied. On a retry the arguments are copies and survive this.
    if (m_pendingTimerId > 0) {
        killTimer(m_pendingTimerId);
        m_pendingTimerId = 0;
    }
    m_pendingSurface.reset();
    m_pendingScheduler.reset();
    converter->convert(m_convertingSurface, S::PF_BGRA8);
}

// While a conversion is still running, setSurface() puts the same request back in the slot and the
// timer ticks on.
void ImageHandler::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_pendingTimerId)
        setSurface(m_pendingSurface, m_pendingScheduler);
}

void ImageHandler::dropConversion()
{
    // The running conversion's result is never applied: its converter goes,
    // and with it the connection and the task (cancelled). The empty request
    // is the newest, so nothing older waits after it.
    delete m_converter;
    // applyConvertedSurface() deletes m_converter again for an empty surface, so the pointer must
    // be null by then.
    m_converter = nullptr;
    m_convertingSurface.reset();
    m_pendingSurface.reset();
    m_pendingScheduler.reset();
    if (m_pendingTimerId > 0) {
        killTimer(m_pendingTimerId);
        m_pendingTimerId = 0;
    }
}

void ImageHandler::applyConvertedSurface(S::SurfaceSPtr surface, const S::SurfaceSPtr& converted)
{
    m_surface = std::move(surface);
    if (m_surface) {
        const int w = int(m_surface->width());
        const int h = int(m_surface->height());
        // An image of the same size is reused and gets new pixels in place; another size makes a
        // new object.
        if (!m_image || m_image->width() != w || m_image->height() != h)
            m_image = std::make_shared<PolymorphicImage>(w, h, PolymorphicImage::RgbaFloat);
        {
            // The block ends the write access before updateItem() hands the image on.
            PolymorphicImage::SurfaceAccess access(*m_image, PolymorphicImage::WriteOnly, QRect());
            if (converted)
                access.copyFrom(converted);
        }
        updateItem();
    } else {
        m_computing = false;
        delete m_converter;
        m_converter = nullptr;
        m_image.reset();
        // The item is forgotten, not deleted; updateItem() does nothing until ensureItem() has set
        // it again.
        m_item.clear();
    }
    emit imageChanged();
}

void ImageHandler::attachToScene(QGraphicsScene* scene)
{
    watchScene(scene);
    m_item = ensureItem(scene);
}

void ImageHandler::detachFromScene() { watchScene(nullptr); }

// Maps the unit square to pixels: for a 640 x 480 image, (0.5, 0.5) becomes (320, 240).
QTransform ImageHandler::transform() const
{
    if (!m_image)
        return QTransform();
    return QTransform::fromScale(m_image->width(), m_image->height());
}

void ImageHandler::setDisplayTransform(std::shared_ptr<Tev::ColorManagement::DisplayTransform> transform)
{
    // The transform is not remembered, so without an item the call has no effect.
    if (m_item)
        m_item->setDisplayTransform(std::move(transform));
}

ISelection* ImageHandler::selection()
{
    if (!m_selection)
        m_selection = new ImageSelection();
    return m_selection;
}

// Borrowed: a later surface that is empty or of another size makes the handler let go of this
// image, so do not keep the pointer across setSurface().
PolymorphicImage* ImageHandler::polymorphicImage() const { return m_image.get(); }

void ImageHandler::beginImageChange() {}

bool ImageHandler::hasImage() const { return bool(m_image); }

bool ImageHandler::endImageChange()
{
    onDisplayedImageChanged();
    emit imageChanged();
    return hasImage();
}

void ImageHandler::imageInfo(ImageInfo& info) const
{
    info.computing = m_computing;
    if (m_surface && m_surface->pixelFormat() != S::PF_UNKNOWN)
        describeSurface(info, m_surface->description());
}

ImageEditProperties* ImageHandler::editProperties()
{
    if (!m_properties)
        m_properties = new ImageEditProperties(this);
    return m_properties;
}

// Reads the original surface first, for its full precision, and falls back to the image when that
// surface cannot be sampled.
Tev::Core::TaggedColor ImageHandler::pixelColor(uint32_t x, uint32_t y) const
{
    if (m_surface && x < m_surface->width() && y < m_surface->height()) {
        const std::unique_ptr<S::IGenericSampler> sampler(S::createGenericSampler(*m_surface));
        if (sampler) {
            const float w = float(m_surface->width());
            const float h = float(m_surface->height());
            // y counts from the top here but from the bottom in the sampler: with height 4, y = 0
            // gives v = 3 / 4, the top row. The bounds check above keeps the unsigned subtraction
            // from wrapping.
            const S::SamplerColor c = sampler->sample(float(x) / w, float(m_surface->height() - y - 1) / h);
            return Tev::Core::TaggedColor(c.r, c.g, c.b, c.a);
        }
    }
    if (m_image) {
        float r = 0.f, g = 0.f, b = 0.f, a = 0.f;
        if (m_image->readPixel(int(x), int(y), r, g, b, a))
            return Tev::Core::TaggedColor(r, g, b, a);
    }
    return Tev::Core::TaggedColor();
}

int ImageHandler::width() const
{
    if (m_image)
        return m_image->width();
    return m_surface ? int(m_surface->width()) : 0;
}

int ImageHandler::height() const
{
    if (m_image)
        return m_image->height();
    return m_surface ? int(m_surface->height()) : 0;
}

QSize ImageHandler::size() const
{
    if (m_image)
        return QSize(m_image->width(), m_image->height());
    if (m_surface)
        return QSize(int(m_surface->width()), int(m_surface->height()));
    // An invalid size of -1 x -1, whereas width() and height() report 0 in this case.
    return QSize();
}

QRect ImageHandler::rect() const { return QRect(QPoint(0, 0), size()); }

// Prefers the image, so edits made to it are included. The fallback is a clone, which keeps the
// caller's changes away from m_surface.
S::SurfaceSPtr ImageHandler::currentSurface() const
{
    if (m_image) {
        PolymorphicImage::ImageAccess access(*m_image, PolymorphicImage::ReadOnly, QRect());
        if (!access.image())
            return {};
        S::Surface surface = S::surfaceFromQImage(*access.image());
        return S::makeSurfaceSPtr(surface);
    }
    if (m_surface)
        return S::cloneSurface(*m_surface);
    return {};
}

PImageGraphicsItem* ImageHandler::ensureItem(QGraphicsScene* scene)
{
    if (m_item)
        return m_item;
    m_item.clear();
    if (scene) {
        // Topmost first, so an existing image item nearest the viewer is adopted before a new one
        // is made.
        const QList<QGraphicsItem*> items = scene->items(Qt::DescendingOrder);
        for (QGraphicsItem* candidate : items) {
            if (auto* imageItem = dynamic_cast<PImageGraphicsItem*>(candidate)) {
                m_item = imageItem;
                break;
            }
        }
        if (!m_item)
            m_item = new PImageGraphicsItem(scene);
    }
    if (m_item) {
        // An item found again in the scene may still be connected from before; without this the
        // slot would run twice for each change.
        disconnect(m_item.data(), &PImageGraphicsItem::displayedImageChanged, this,
                   &ImageHandler::onDisplayedImageChanged);
        connect(m_item.data(), &PImageGraphicsItem::displayedImageChanged, this,
                &ImageHandler::onDisplayedImageChanged);
    }
    updateItem();
    return m_item;
}

// The old scene is disconnected first, so that its later destruction does not clear the item and
// scene held by then.
void ImageHandler::watchScene(QGraphicsScene* scene)
{
    if (scene == m_scene)
        return;
    if (m_scene)
        disconnect(m_scene, &QObject::destroyed, this, &ImageHandler::onSceneDestroyed);
    m_scene = scene;
    if (m_scene)
        connect(m_scene, &QObject::destroyed, this, &ImageHandler::onSceneDestroyed);
}

void ImageHandler::onSceneDestroyed()
{
    // The scene deletes its items as it goes, and a null m_scene keeps watchScene() from
    // disconnecting a dead object.
    m_item.clear();
    m_scene = nullptr;
}

void ImageHandler::updateItem()
{
    if (m_item && m_image && m_surface)
        m_item->setSource(m_image, m_surface);
}

// Fits the scene to the item and hides the item while its bounds are empty; imageItemUpdated() is
// sent in both cases.
void ImageHandler::onDisplayedImageChanged()
{
    if (!m_item)
        return;
    const QRectF bounds = m_item->boundingRect();
    if (QGraphicsScene* itemScene = m_item->scene())
        itemScene->setSceneRect(bounds);
    m_item->setVisible(!bounds.isEmpty());
    emit imageItemUpdated();
}

} // namespace Tev::Graphics

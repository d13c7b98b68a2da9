// Connects one image of the surface cache to a 2D view on a graphics scene:
// converts the cached surface to 8-bit BGRA in the background, keeps the
// full-precision surface for pixel queries and its description, fills an
// editable polymorphic image with the converted pixels and shows it through
// one image item of the scene. Requests made while a conversion runs are
// coalesced: the newest waits and starts on a 50 ms timer once the running
// one has ended. GUI thread; the conversion runs on the scheduler's pool.
#pragma once

#include "colormanagement/DisplayTransform.h"
#include "core/values/TaggedColor.h"
#include "graphics/ImageInfo.h"
#include "image/core/CachedSurface.h"
#include "image/core/SurfaceJob.h"
#include "image/core/SurfaceTask.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTransform>

#include <memory>

class QGraphicsScene;

namespace Tev::Graphics {

class ISelection;
class ImageEditProperties;
class ImageSelection;
class PImageGraphicsItem;
class PolymorphicImage;

class IDisplayHandler {
public:
    virtual ~IDisplayHandler() = default;
    virtual void attachToScene(QGraphicsScene* scene) = 0;
    virtual void detachFromScene() = 0;
    virtual QTransform transform() const = 0;
    virtual void setDisplayTransform(std::shared_ptr<Tev::ColorManagement::DisplayTransform> transform) = 0;
};

class IEditHandler {
public:
    virtual ~IEditHandler() = default;
    virtual ISelection* selection() = 0;
    virtual PolymorphicImage* polymorphicImage() const = 0;
    virtual QTransform transform() const = 0;
    virtual void beginImageChange() = 0;
    virtual bool hasImage() const = 0;
    virtual bool endImageChange() = 0;
    virtual void setDisplayTransform(std::shared_ptr<Tev::ColorManagement::DisplayTransform> transform) = 0;
};

} // namespace Tev::Graphics

Q_DECLARE_INTERFACE(Tev::Graphics::IDisplayHandler, "IDisplayHandler")
Q_DECLARE_INTERFACE(Tev::Graphics::IEditHandler, "IEditHandler")
Q_DECLARE_INTERFACE(Tev::Image::Core::SurfaceJob, "Tev::Image::Core::SurfaceJob")
Q_DECLARE_INTERFACE(Tev::Image::Core::SurfaceTask, "Tev::Image::Core::SurfaceTask")

namespace Tev::Graphics {

// Converts one cached surface into another pixel format on the task's thread
// and reports the result once, unless it was cancelled first.
class SurfaceConverterJob : public QObject, public Tev::Image::Core::SurfaceTask {
    Q_OBJECT
    Q_INTERFACES(Tev::Image::Core::SurfaceTask)
public:
    SurfaceConverterJob(std::shared_ptr<Tev::Image::Core::CachedSurface> source, int targetFormat);

    int64_t memorySize() const override;
    void run() override;

signals:
    void finished(Tev::Image::Core::SurfaceSPtr convertedSurface);

private:
    std::shared_ptr<Tev::Image::Core::CachedSurface> m_source;
    int m_targetFormat;
};

// The latest conversion request of an image handler; deleting it cancels its task.
class ImageHandlerSurfaceConverter : public QObject, public Tev::Image::Core::SurfaceJob {
    Q_OBJECT
    Q_INTERFACES(Tev::Image::Core::SurfaceJob)
public:
    explicit ImageHandlerSurfaceConverter(Tev::Image::Core::SurfaceTaskSchedulerSPtr scheduler);
    void convert(std::shared_ptr<Tev::Image::Core::CachedSurface> source, int pixelFormat);
    const Tev::Image::Core::SurfaceSPtr& convertedSurface() const { return m_convertedSurface; }

signals:
    void surfaceGenerated();

private:
    void onJobFinished(Tev::Image::Core::SurfaceSPtr surface);
    Tev::Image::Core::SurfaceSPtr m_convertedSurface;
};


class ImageHandler : public QObject, public IDisplayHandler, public IEditHandler {
    Q_OBJECT
    Q_INTERFACES(Tev::Graphics::IDisplayHandler Tev::Graphics::IEditHandler)
public:
    // moc takes no nested classes: the converter is declared beside the handler.
    using SurfaceConverter = ImageHandlerSurfaceConverter;

    explicit ImageHandler(QObject* parent = nullptr);
    ~ImageHandler() override;

    // Asks to show `surface` (either argument may be empty; an empty or
    // zero-sized surface clears the view).
    void setSurface(std::shared_ptr<Tev::Image::Core::CachedSurface> surface,
                    Tev::Image::Core::SurfaceTaskSchedulerSPtr scheduler);

    void attachToScene(QGraphicsScene* scene) override;
    void detachFromScene() override;
    QTransform transform() const override;
    void setDisplayTransform(std::shared_ptr<Tev::ColorManagement::DisplayTransform> transform) override;

    ISelection* selection() override;
    PolymorphicImage* polymorphicImage() const override;
    void beginImageChange() override;
    bool hasImage() const override;
    bool endImageChange() override;

    void imageInfo(ImageInfo& info) const;
    ImageEditProperties* editProperties();
    // y counted from the top.
    Tev::Core::TaggedColor pixelColor(uint32_t x, uint32_t y) const;
    int width() const;
    int height() const;
    QSize size() const;
    QRect rect() const;
    Tev::Surfaces::SurfaceSPtr currentSurface() const;

    bool isComputing() const { return m_computing; }
    PImageGraphicsItem* item() const { return m_item.data(); }
    QGraphicsScene* scene() const { return m_scene; }

signals:
    void imageChanged();
    void imageItemUpdated();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void applyConvertedSurface(Tev::Surfaces::SurfaceSPtr surface, const Tev::Surfaces::SurfaceSPtr& converted);
    PImageGraphicsItem* ensureItem(QGraphicsScene* scene);
    void watchScene(QGraphicsScene* scene);
    void onSceneDestroyed();
    void updateItem();
    void onDisplayedImageChanged();
    void dropConversion();

    std::shared_ptr<PolymorphicImage> m_image;
    ImageSelection* m_selection = nullptr;
    ImageEditProperties* m_properties = nullptr;
    QPointer<PImageGraphicsItem> m_item;
    QGraphicsScene* m_scene = nullptr;
    Tev::Surfaces::SurfaceSPtr m_surface;
    SurfaceConverter* m_converter = nullptr;
    int m_pendingTimerId = 0;
    std::shared_ptr<Tev::Image::Core::CachedSurface> m_convertingSurface;
    std::shared_ptr<Tev::Image::Core::CachedSurface> m_pendingSurface;
    Tev::Image::Core::SurfaceTaskSchedulerSPtr m_pendingScheduler;
    bool m_computing = false;
};

} // namespace Tev::Graphics

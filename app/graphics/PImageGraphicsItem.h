// The item of a graphics scene that shows an image: it holds the editable
// image, the full-precision surface it shows and the viewer's display
// transform, and recomputes its 8-bit display image in the background when
// one of them changes. At most one computation runs; of the requests made
// meanwhile only the newest is kept. GUI thread.
#pragma once

#include "graphics/DisplayImage.h"

#include <QGraphicsItem>
#include <QObject>

#include <memory>

class QGraphicsScene;

namespace Tev::Graphics {

class PolymorphicImage;

class PImageGraphicsItem : public QObject, public QGraphicsItem {
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)
public:
    // Made with the scene as QObject parent and added to it.
    explicit PImageGraphicsItem(QGraphicsScene* scene);
    ~PImageGraphicsItem() override;

    void setSource(std::shared_ptr<PolymorphicImage> image, Tev::Surfaces::SurfaceSPtr surface);
    void setDisplayTransform(std::shared_ptr<Tev::ColorManagement::DisplayTransform> transform);
    void regenerate();

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    const QImage& displayedImage() const { return m_displayedImage; }
    bool isComputing() const { return m_runningGenerator != nullptr; }
    bool hasPendingRequest() const { return m_pendingGenerator != nullptr; }

    // The part of an image of `imageSize` that a painter with `deviceToItem`
    // (the inverse of its transform) over a device of `deviceSize` shows.
    static QRect visibleRect(const QTransform& deviceToItem, const QSize& deviceSize, const QSize& imageSize);

signals:
    void displayedImageChanged();

private:
    void startPending();
    void onImageGenerated();

    std::shared_ptr<PolymorphicImage> m_polymorphicImage;
    Tev::Surfaces::SurfaceSPtr m_surface;
    std::shared_ptr<Tev::ColorManagement::DisplayTransform> m_displayTransform;
    QImageGenerator* m_pendingGenerator = nullptr;
    QImageGenerator* m_runningGenerator = nullptr;
    QImage m_displayedImage;
};

} // namespace Tev::Graphics

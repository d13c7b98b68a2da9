/*
 * Shows an image in a scene from an 8-bit picture that generators compute in the background. A
 * changed source or display transform leads to regenerate(), which queues a generator;
 * onImageGenerated() takes over its picture, starts the queued successor if there is one and
 * repaints. Both the bounding rectangle and the painting depend on the last finished picture, so
 * the old one stays visible while a new one is computed.
 */
#include "graphics/PImageGraphicsItem.h"

#include "graphics/PolymorphicImage.h"

#include <QGraphicsScene>
#include <QPainter>

#include <algorithm>

namespace Tev::Graphics {

PImageGraphicsItem::PImageGraphicsItem(QGraphicsScene* scene)
    : QObject(scene)
{
    if (scene)
        scene->addItem(this);
}

PImageGraphicsItem::~PImageGraphicsItem()
{
    delete m_pendingGenerator;
    delete m_runningGenerator;
}

void PImageGraphicsItem::setSource(std::shared_ptr<PolymorphicImage> image, Tev::Surfaces::SurfaceSPtr surface)
{
    m_polymorphicImage = std::move(image);
    m_surface = std::move(surface);
    regenerate();
}

void PImageGraphicsItem::setDisplayTransform(std::shared_ptr<Tev::ColorManagement::DisplayTransform> transform)
{
    m_displayTransform = std::move(transform);
    regenerate();
}

void PImageGraphicsItem::regenerate()
{
    QImageGenerator::UData data;
    data.surface = m_surface;
    // The surface takes precedence; the editable image is read when no surface is set. The access
    // ends with this block, which unlocks the image again.
    if (!m_surface && m_polymorphicImage) {
        PolymorphicImage::ImageAccess access(*m_polymorphicImage, PolymorphicImage::ReadOnly, QRect());
        if (access.image())
            data.image = *access.image(); // shared; a later edit of the form detaches it
    }
    data.displayTransform = m_displayTransform;
    delete m_pendingGenerator;
    m_pendingGenerator = new QImageGenerator(std::move(data));
    if (!m_runningGenerator)
        startPending();
}

void PImageGraphicsItem::startPending()
{
    m_runningGenerator = m_pendingGenerator;
    m_pendingGenerator = nullptr;
    // Connected before the start, so that an early result cannot be missed.
    connect(m_runningGenerator, &QImageGenerator::qImageGenerated, this, &PImageGraphicsItem::onImageGenerated);
    m_runningGenerator->start();
}

void PImageGraphicsItem::onImageGenerated()
{
    if (m_runningGenerator) {
        // boundingRect() follows the size of m_displayedImage, and the scene must hear of a
        // geometry change before it happens.
        prepareGeometryChange();
        m_displayedImage = m_runningGenerator->image();
        delete m_runningGenerator;
        // Emptied before startPending(), which stores the next generator in the same field.
        m_runningGenerator = nullptr;
        if (m_pendingGenerator)
            startPending();
    }
    update();
    emit displayedImageChanged();
}

QRectF PImageGraphicsItem::boundingRect() const
{
    return QRectF(0, 0, m_displayedImage.width(), m_displayedImage.height());
}

// The far corner gets one extra pixel for partly covered ones, then the image limits the result.
// With a 2x zoom, a 100 x 80 device and a 40 x 200 image, the corner maps to (50, 40) and the
// result is 40 x 41 at (0, 0). An image scrolled out of view gives a negative size, which paint()
// rejects.
QRect PImageGraphicsItem::visibleRect(const QTransform& deviceToItem, const QSize& deviceSize, const QSize& imageSize)
{
    const QPointF topLeft = deviceToItem.map(QPointF(0, 0));
    const QPointF bottomRight = deviceToItem.map(QPointF(deviceSize.width(), deviceSize.height()));
    const int left = std::max(0, int(topLeft.x()));
    const int top = std::max(0, int(topLeft.y()));
    const int width = std::min(imageSize.width() - left, int(bottomRight.x() + 1) - left);
    const int height = std::min(imageSize.height() - top, int(bottomRight.y() + 1) - top);
    return QRect(left, top, width, height);
}

void PImageGraphicsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (m_displayedImage.isNull() || !painter->device())
        return;
    bool invertible = false;
    const QTransform deviceToItem = painter->transform().inverted(&invertible);
    if (!invertible)
        return;
    const QRect source = visibleRect(deviceToItem, QSize(painter->device()->width(), painter->device()->height()),
                                     m_displayedImage.size());
    if (source.isValid())
        painter->drawImage(source, m_displayedImage, source);
}

} // namespace Tev::Graphics

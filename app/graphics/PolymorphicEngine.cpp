/*
 * Forwards the drawing calls of a QPainter to a second, short-lived QPainter on the framebuffer of
 * a polymorphic image. Between begin() and end(), updateState() collects the painter state, and
 * every primitive passes through paint(), which locks the framebuffer, replays the state, draws
 * and unlocks. Primitives with a cheaply known extent pass it on, so that the other forms of the
 * image are refreshed just there; the rest count as a change of the whole image.
 */
#include "graphics/PolymorphicEngine.h"

#include "graphics/GLContextManager.h"
#include "graphics/PolymorphicImage.h"

#include <QGLFramebufferObject>
#include <QPainterPath>

namespace Tev::Graphics {

namespace {

// Antialiasing, TextAntialiasing and the old HighQualityAntialiasing bit.
constexpr int AntialiasingHints = 0x0B;

} // namespace

// Claiming all features keeps QPainter from emulating any of them: primitives arrive in logical
// coordinates, with the transform delivered separately through updateState().
PolymorphicEngine::PolymorphicEngine()
    : QPaintEngine(QPaintEngine::AllFeatures)
{
}

PolymorphicEngine::~PolymorphicEngine() = default;

bool PolymorphicEngine::begin(QPaintDevice* device)
{
    // The cast gives null for another kind of device; begin() still succeeds and paint() then
    // ignores the primitives.
    m_image = dynamic_cast<PolymorphicImage*>(device);
    // Starts without dirty flags, so nothing set in an earlier painting session is replayed in
    // this one.
    m_state = State();
    return true;
}

bool PolymorphicEngine::end()
{
    m_image = nullptr;
    return true;
}

void PolymorphicEngine::updateState(const QPaintEngineState& state)
{
    const QPaintEngine::DirtyFlags flags = state.state();
    if (flags & DirtyTransform)
        m_state.transform = state.transform();
    if (flags & DirtyBackground)
        m_state.backgroundBrush = state.backgroundBrush();
    if (flags & DirtyBackgroundMode)
        m_state.backgroundMode = state.backgroundMode();
    if (flags & DirtyBrush)
        m_state.brush = state.brush();
    if (flags & DirtyBrushOrigin)
        m_state.brushOrigin = state.brushOrigin();
    if (flags & DirtyCompositionMode)
        m_state.compositionMode = state.compositionMode();
    if (flags & DirtyFont)
        m_state.font = state.font();
    if (flags & DirtyHints)
        m_state.renderHints = state.renderHints();
    if (flags & DirtyPen)
        m_state.pen = state.pen();
    if (flags & DirtyOpacity)
        m_state.opacity = state.opacity();
    // The flags add up until the next begin() instead of being cleared after a draw. Each
    // primitive gets a fresh QPainter, which needs all state set so far and not just the latest
    // change.
    m_state.dirty |= flags;
}

template <class Draw>
void PolymorphicEngine::paint(const QRectF& bounds, Draw draw)
{
    // Painting on a device that is not a polymorphic image draws nothing.
    if (!m_image)
        return;
    // Keeps one context scope open over the lock, the painting and the unlock.
    GLContextScope scope;
    // Any of the three hints asks for 4 samples: Antialiasing (1) matches the mask, while
    // SmoothPixmapTransform (4) alone gives 0. When the count differs from that of the stored
    // framebuffer, the lock copies the picture into a new one, so alternating hints between
    // primitives costs a full copy each time.
    const int samples = (int(m_state.renderHints) & AntialiasingHints) ? 4 : 0;
    // ReadWrite keeps the pixels already there, since a primitive covers just part of the picture.
    QGLFramebufferObject* fbo =
        m_image->lockFramebuffer(PolymorphicImage::ReadWrite, QRect(), samples, QGLFramebufferObject::NoAttachment);
    if (!fbo)
        return;
    m_painter = std::make_unique<QPainter>(fbo);
    const QPaintEngine::DirtyFlags dirty = m_state.dirty;
    // State that was never set is left at the defaults of the new painter.
    if (dirty & DirtyTransform)
        m_painter->setTransform(m_state.transform, false);
    if (dirty & DirtyBackground)
        m_painter->setBackground(m_state.backgroundBrush);
    if (dirty & DirtyBackgroundMode)
        m_painter->setBackgroundMode(m_state.backgroundMode);
    if (dirty & DirtyBrush)
        m_painter->setBrush(m_state.brush);
    if (dirty & DirtyBrushOrigin)
        m_painter->setBrushOrigin(m_state.brushOrigin);
    if (dirty & DirtyCompositionMode)
        m_painter->setCompositionMode(m_state.compositionMode);
    if (dirty & DirtyFont)
        m_painter->setFont(m_state.font);
    if (dirty & DirtyHints)
        m_painter->setRenderHints(m_state.renderHints, true);
    if (dirty & DirtyPen)
        m_painter->setPen(m_state.pen);
    if (dirty & DirtyOpacity)
        m_painter->setOpacity(m_state.opacity);
    draw(*m_painter);
    // The painter must end before the unlock, which may copy from the framebuffer or replace the
    // stored one.
    m_painter.reset();
    // A null box makes unlock() drop the other forms, to be rebuilt on their next use; a box
    // merely marks that region stale in them. Coordinates are rounded to whole pixels: x 10.6 and
    // width 20.7 become 11 and 21.
    if (bounds.isNull())
        m_image->unlock();
    else
        m_image->unlock(QRect(int(bounds.x() + 0.5), int(bounds.y() + 0.5), int(bounds.width() + 0.5),
                              int(bounds.height() + 0.5)));
}

// No extent is worked out for the array, so the null box reports the whole image as changed.
void PolymorphicEngine::drawRects(const QRectF* rects, int count)
{
    paint(QRectF(), [&](QPainter& p) { p.drawRects(rects, count); });
}

void PolymorphicEngine::drawRects(const QRect* rects, int count)
{
    paint(QRectF(), [&](QPainter& p) { p.drawRects(rects, count); });
}

void PolymorphicEngine::drawLines(const QLineF* lines, int count)
{
    paint(QRectF(), [&](QPainter& p) { p.drawLines(lines, count); });
}

void PolymorphicEngine::drawLines(const QLine* lines, int count)
{
    paint(QRectF(), [&](QPainter& p) { p.drawLines(lines, count); });
}

// The box is mapped by the recorded transform because the image counts in device pixels while
// `rect` is in logical ones. Scaled by 2, a box at (5, 5) of 10 x 10 is reported as (10, 10) and
// 20 x 20.
void PolymorphicEngine::drawEllipse(const QRect& rect)
{
    paint(QRectF(m_state.transform.mapRect(rect)), [&](QPainter& p) { p.drawEllipse(rect); });
}

void PolymorphicEngine::drawEllipse(const QRectF& rect)
{
    paint(m_state.transform.mapRect(rect), [&](QPainter& p) { p.drawEllipse(rect); });
}

void PolymorphicEngine::drawPath(const QPainterPath& path)
{
    paint(m_state.transform.mapRect(path.boundingRect()), [&](QPainter& p) { p.drawPath(path); });
}

void PolymorphicEngine::drawPoints(const QPoint* points, int count)
{
    paint(QRectF(), [&](QPainter& p) { p.drawPoints(points, count); });
}

void PolymorphicEngine::drawPoints(const QPointF* points, int count)
{
    paint(QRectF(), [&](QPainter& p) { p.drawPoints(points, count); });
}

void PolymorphicEngine::drawPolygon(const QPoint* points, int count, PolygonDrawMode mode)
{
    // A convex outline fills the same under either rule, so ConvexMode needs no case of its own.
    const Qt::FillRule rule = mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill;
    paint(QRectF(), [&](QPainter& p) { p.drawPolygon(points, count, rule); });
}

void PolymorphicEngine::drawPolygon(const QPointF* points, int count, PolygonDrawMode mode)
{
    const Qt::FillRule rule = mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill;
    paint(QRectF(), [&](QPainter& p) { p.drawPolygon(points, count, rule); });
}

// The target alone decides the changed region; `source` is in the pixmap's own coordinates.
void PolymorphicEngine::drawPixmap(const QRectF& target, const QPixmap& pixmap, const QRectF& source)
{
    paint(m_state.transform.mapRect(target), [&](QPainter& p) { p.drawPixmap(target, pixmap, source); });
}

void PolymorphicEngine::drawTextItem(const QPointF& position, const QTextItem& item)
{
    paint(QRectF(), [&](QPainter& p) { p.drawTextItem(position, item); });
}

void PolymorphicEngine::drawTiledPixmap(const QRectF& rect, const QPixmap& pixmap, const QPointF& offset)
{
    paint(m_state.transform.mapRect(rect), [&](QPainter& p) { p.drawTiledPixmap(rect, pixmap, offset); });
}

void PolymorphicEngine::drawImage(const QRectF& target, const QImage& image, const QRectF& source,
                                  Qt::ImageConversionFlags flags)
{
    paint(m_state.transform.mapRect(target), [&](QPainter& p) { p.drawImage(target, image, source, flags); });
}

QPaintEngine::Type PolymorphicEngine::type() const { return QPaintEngine::User; }

} // namespace Tev::Graphics

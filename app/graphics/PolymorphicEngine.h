// The paint engine that lets a plain QPainter draw on a polymorphic image: it
// records the painter state Qt hands it and draws each primitive with a
// QPainter of its own on the image's framebuffer form, replaying that state,
// then tells the image which region became stale in its other forms.
// Clipping is not replayed. Used by the thread that paints the image.
#pragma once

#include <QPaintEngine>
#include <QPainter>

#include <memory>

namespace Tev::Graphics {

class PolymorphicImage;

class PolymorphicEngine : public QPaintEngine {
public:
    PolymorphicEngine();
    ~PolymorphicEngine() override;

    bool begin(QPaintDevice* device) override;
    bool end() override;
    void updateState(const QPaintEngineState& state) override;

    void drawRects(const QRectF* rects, int count) override;
    void drawRects(const QRect* rects, int count) override;
    void drawLines(const QLineF* lines, int count) override;
    void drawLines(const QLine* lines, int count) override;
    void drawEllipse(const QRect& rect) override;
    void drawEllipse(const QRectF& rect) override;
    void drawPath(const QPainterPath& path) override;
    void drawPoints(const QPoint* points, int count) override;
    void drawPoints(const QPointF* points, int count) override;
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override;
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override;
    void drawPixmap(const QRectF& target, const QPixmap& pixmap, const QRectF& source) override;
    void drawTextItem(const QPointF& position, const QTextItem& item) override;
    void drawTiledPixmap(const QRectF& rect, const QPixmap& pixmap, const QPointF& offset) override;
    void drawImage(const QRectF& target, const QImage& image, const QRectF& source,
                   Qt::ImageConversionFlags flags) override;
    Type type() const override;

private:
    struct State {
        QBrush backgroundBrush;
        Qt::BGMode backgroundMode = Qt::TransparentMode;
        QBrush brush;
        QPointF brushOrigin;
        QPainter::CompositionMode compositionMode = QPainter::CompositionMode_SourceOver;
        QFont font;
        QPainter::RenderHints renderHints;
        QPen pen;
        QTransform transform;
        qreal opacity = 1.0;
        QPaintEngine::DirtyFlags dirty;
    };

    // Opens a painter on the image's framebuffer, replays the state, lets
    // `draw` paint, and releases the access with `bounds` (device
    // coordinates) as modified region, or the whole image when it is null.
    template <class Draw>
    void paint(const QRectF& bounds, Draw draw);

    PolymorphicImage* m_image = nullptr;
    State m_state;
    std::unique_ptr<QPainter> m_painter;
};

} // namespace Tev::Graphics

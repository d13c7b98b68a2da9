// Paints brush strokes straight into the GPU texture of an image surface (the
// masks of the 2D view's texture tools). A painted item rendering into a
// framebuffer object the size of the surface: each repaint copies the
// surface's texture in, draws the strokes made since the last commit and, when
// a commit is due, copies the result back and emits textureContentUpdated.
// Setters and invokables on the GUI thread; paint on the render thread while
// the GUI thread waits, so the state needs no lock.
#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QVariant>
#include <QVector2D>

namespace Tev::CrucGUI {

class QQBrushWidgetPrivate;

class QQBrushWidget : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QVariant texture READ texture WRITE setTexture NOTIFY textureChanged)
    Q_PROPERTY(bool continuousTextureUpdate READ continuousTextureUpdate WRITE setContinuousTextureUpdate
                   NOTIFY continuousTextureUpdateChanged)
    Q_PROPERTY(uint brushSize READ brushSize WRITE setBrushSize NOTIFY brushSizeChanged)
    Q_PROPERTY(QColor brushColor READ brushColor WRITE setBrushColor NOTIFY brushColorChanged)
public:
    explicit QQBrushWidget(QQuickItem* parent = nullptr);
    ~QQBrushWidget() override;

    // Registers "QQBrushWidget" of "QQCrucivel" 1.0.
    static void registerQmlType();

    // Invalid without a surface, else a CrucSurfaceSPtr.
    QVariant texture() const;
    // A value that is no GPU surface leaves the widget without one (a CPU
    // surface with a warning).
    void setTexture(const QVariant& texture);
    bool continuousTextureUpdate() const;
    void setContinuousTextureUpdate(bool continuous);
    uint brushSize() const;
    void setBrushSize(uint size);
    QColor brushColor() const;
    void setBrushColor(const QColor& color);

    // Points in item coordinates from 0 to 1.
    Q_INVOKABLE void moveTo(const QVector2D& pointUV01);
    Q_INVOKABLE void lineTo(const QVector2D& pointUV01);
    // Commits the pending strokes into the surface at the next repaint.
    Q_INVOKABLE void endDraw();
    // Writes the surface's content as PNG at the next repaint.
    Q_INVOKABLE void saveToFile(const QString& stringURL);
    // Fills the whole surface with the colour at the next repaint, dropping
    // the pending strokes.
    Q_INVOKABLE void fillWithColor(const QColor& color);

    void paint(QPainter* painter) override;

signals:
    void textureChanged();
    void brushSizeChanged();
    void brushColorChanged();
    void textureContentUpdated();
    void continuousTextureUpdateChanged();

protected:
    void releaseResources() override;

private:
    QQBrushWidgetPrivate* d;
};

} // namespace Tev::CrucGUI

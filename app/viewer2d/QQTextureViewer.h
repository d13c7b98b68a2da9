// The 2D view's item: draws one GL texture (a rendered channel held by a GPU
// surface) as a tile of a chosen width in item pixels, shifted from the
// item's centre, optionally repeated, shown in grey or stretched over the
// item, and publishes the shown surface's size and pixel format. Properties
// and setTextureSurface on the GUI thread; the paint node on the render
// thread while the GUI thread waits.
#pragma once

#include <QQuickItem>
#include <QString>
#include <QVariant>
#include <QVector2D>

namespace Tev::CrucGUI {

class QQTextureViewerPrivate;

class QQTextureViewer : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(uint textureName READ textureName WRITE setTextureName NOTIFY textureNameChanged)
    Q_PROPERTY(float textureScale READ textureScale WRITE setTextureScale NOTIFY textureScaleChanged)
    Q_PROPERTY(bool repeat READ repeat WRITE setRepeat NOTIFY repeatChanged)
    Q_PROPERTY(bool grayscale READ grayscale WRITE setGrayscale NOTIFY grayscaleChanged)
    Q_PROPERTY(QVector2D offset READ offset WRITE setOffset NOTIFY offsetChanged)
    Q_PROPERTY(bool fitToItem READ fitToItem WRITE setFitToItem NOTIFY fitToItemChanged)
    Q_PROPERTY(QString pixelFormat READ pixelFormat NOTIFY pixelFormatChanged)
    Q_PROPERTY(int textureWidth READ textureWidth NOTIFY textureWidthChanged)
    Q_PROPERTY(int textureHeight READ textureHeight NOTIFY textureHeightChanged)
public:
    explicit QQTextureViewer(QQuickItem* parent = nullptr);
    ~QQTextureViewer() override;

    // Registers "QQTextureViewer" of "QQCrucivel" 1.0.
    static void registerQmlType();

    // Writes emit and repaint every time, also with the same value.
    uint textureName() const;
    void setTextureName(uint name);
    float textureScale() const;
    void setTextureScale(float scale);
    bool repeat() const;
    void setRepeat(bool repeat);
    bool grayscale() const;
    void setGrayscale(bool grayscale);
    QVector2D offset() const;
    void setOffset(const QVector2D& offset);
    bool fitToItem() const;
    void setFitToItem(bool fit);
    // "<format name>, <bits>bpc" of the held surface; empty after anything
    // but a surface view.
    QString pixelFormat() const;
    int textureWidth() const;
    int textureHeight() const;

    // Holds the surface of a CrucSurfaceView (keeping its texture alive) and
    // describes it; textureName is set by the caller from the same view.
    Q_INVOKABLE void setTextureSurface(const QVariant& surfaceViewVariant);

signals:
    void textureNameChanged();
    void textureScaleChanged();
    void grayscaleChanged();
    void repeatChanged();
    void offsetChanged();
    void fitToItemChanged();
    void pixelFormatChanged();
    void textureWidthChanged();
    void textureHeightChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

private:
    QQTextureViewerPrivate* d;
};

} // namespace Tev::CrucGUI

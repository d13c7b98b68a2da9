// Shows a Qt Quick item tree (the 3D view's Scene3D and its overlays) that
// renders in a window of its own, off screen, driven by this item: a frame
// of that window is rendered only while its inputs change or an effect has
// not converged, and the window shows the last finished image. The 3D
// render is so never part of the window's own frames: Qt 3D's Scene3D asks
// for a frame in every frame it draws, which would keep the whole window
// redrawing for ever, and a slow 3D frame would hold every other item's.
// Mouse, wheel, hover and key events over the item go on to the hidden
// window. GUI thread only; the paint node is made on the window's render
// thread from the last image.
#pragma once

#include <QImage>
#include <QQuickItem>
#include <QStringList>
#include <QTimer>

#include <memory>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QQuickRenderControl;
class QQuickWindow;

namespace Tev::CrucGUI {

class QQOffscreenSceneHost : public QQuickItem {
    Q_OBJECT
    // The item tree shown; it is moved into the hidden window.
    Q_PROPERTY(QQuickItem* content READ content WRITE setContent NOTIFY contentChanged)
    // While true, frames follow one another (a drag, an accumulation that
    // has not converged, the first frames of the scene).
    Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY busyChanged)
    // False while the scene cannot render yet (its environment is not made):
    // no frame is rendered, the frames asked for wait.
    Q_PROPERTY(bool sceneReady READ sceneReady WRITE setSceneReady NOTIFY sceneReadyChanged)
    // Frames rendered so far.
    Q_PROPERTY(int renderedFrames READ renderedFrames NOTIFY frameRendered)
    // The hidden window's surface, for the scene's render surface selector.
    Q_PROPERTY(QObject* surface READ surface CONSTANT)
public:
    explicit QQOffscreenSceneHost(QQuickItem* parent = nullptr);
    ~QQOffscreenSceneHost() override;

    // "QQOffscreenSceneHost" in the QML module "QQCrucivel" 1.0.
    static void registerQmlType();

    QQuickItem* content() const;
    void setContent(QQuickItem* content);
    bool busy() const;
    void setBusy(bool busy);
    int renderedFrames() const;
    bool sceneReady() const;
    void setSceneReady(bool ready);
    QObject* surface() const;

    // The next `count` frames are rendered even when nothing is busy: what
    // a change needs until the scene has taken it in.
    Q_INVOKABLE void requestFrames(int count = 4);
    // Every change of a notifying property of `object` (but those named in
    // `except`) asks for frames.
    Q_INVOKABLE void watch(QObject* object, const QStringList& except = {});
    // The last image shown (empty before the first frame).
    Q_INVOKABLE QImage lastImage() const;

signals:
    void contentChanged();
    void busyChanged();
    void sceneReadyChanged();
    // After each frame, on the GUI thread, with the hidden window's context
    // current: the image is ready.
    void frameRendered();
    // Before each frame, with the hidden window's context current.
    void aboutToRender();

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;
    void geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private slots:
    void onWatchedChange();

private:
    bool ensureContext();
    void resizeScene();
    void scheduleFrame();
    void renderFrame();
    void forward(QEvent* event);

    std::unique_ptr<QQuickRenderControl> m_control;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QOpenGLContext> m_context;
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
    QQuickItem* m_content = nullptr;
    QTimer m_frameTimer;
    bool m_busy = false;
    bool m_sceneReady = true;
    bool m_initialized = false;
    // A frame is being made: whatever turns the event loop inside it (a
    // handler of the scene's signals waiting for a file) must not start the
    // next frame there, where the scene's renderer waits for the frame it
    // runs inside and the program freezes.
    bool m_inFrame = false;
    QPointF m_lastHover{-1, -1};
    int m_pendingFrames = 4;
    int m_renderedFrames = 0;
    int m_lastFrameMs = 0;
    // Written on the GUI thread; updatePaintNode reads it on the render
    // thread while the GUI thread waits in the window's synchronisation.
    QImage m_image;
    bool m_imageChanged = false;
};

} // namespace Tev::CrucGUI

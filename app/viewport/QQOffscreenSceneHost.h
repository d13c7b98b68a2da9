// Shows a Qt Quick item tree (the 3D view's Scene3D and its overlays) that
// renders in a window of its own, off screen, driven by this item: a frame
// of that window is rendered only while its inputs change or an effect has
// not converged, and the window shows the last finished image. The 3D
// render is so never part of the window's own frames: Qt 3D's Scene3D asks
// for a frame in every frame it draws, which would keep the whole window
// redrawing for ever, and a slow 3D frame would hold every other item's.
// The hidden window renders on a thread of its own: the GUI thread polishes
// the scene and waits only while it is synchronised, then goes on answering
// the user while the frame renders (a software rasteriser takes a second for
// some); the finished image comes back to the GUI thread.
// Mouse, wheel, hover and key events over the item go on to the hidden
// window. The item's own API is for the GUI thread; the paint node is made
// on the window's render thread from the last image.
#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class QOffscreenSurface;
class QQuickRenderControl;
class QQuickWindow;
class QThread;

namespace Tev::OGLBase {
class GLGateTurn;
}

namespace Tev::CrucGUI {

class SceneFrameRenderer;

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
    // The milliseconds the last frame held the driver: its drawing, up to
    // its pixels read, its waits for the OpenGL gate aside. Every other
    // context's work waits so long behind it (the window's frames, the
    // engine's steps); what the scene draws is bounded by it.
    Q_PROPERTY(int lastDrawMilliseconds READ lastDrawMilliseconds NOTIFY frameRendered)
    // A frame renders on the render thread now; it ends with frameRendered
    // (or without, when it could not render).
    Q_PROPERTY(bool frameInFlight READ frameInFlight NOTIFY frameInFlightChanged)
    // The milliseconds a frame may hold the driver before the view lowers
    // its work: 150, or the positive whole number SORBEX_CRUCIVEL_FRAME_BUDGET_MS
    // holds (the end-to-end tests that compare the view's pictures give it
    // one no frame reaches, so that what they compare does not follow the
    // machine's load).
    Q_PROPERTY(int frameBudgetMilliseconds READ frameBudgetMilliseconds CONSTANT)
    // The hidden window's surface, for the scene's render surface selector.
    Q_PROPERTY(QObject* surface READ surface CONSTANT)
    // Its `waitForOutputs()` is called before each frame on the render
    // thread, with the hidden window's context current and the GUI thread
    // waiting: the textures the frame samples are made in other contexts.
    Q_PROPERTY(QObject* fenceWaiter READ fenceWaiter WRITE setFenceWaiter NOTIFY fenceWaiterChanged)
    // True (the default): frames render on a thread of the view's own. False:
    // on the GUI thread, each frame's GL work within the event that asks for
    // it; for a view nobody looks at, whose captures Qt 3D answers only so.
    // Taken into account until the first frame.
    Q_PROPERTY(bool ownThread READ ownThread WRITE setOwnThread NOTIFY ownThreadChanged)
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
    int lastDrawMilliseconds() const;
    static int frameBudgetMilliseconds();
    bool frameInFlight() const;
    bool sceneReady() const;
    void setSceneReady(bool ready);
    QObject* surface() const;
    bool ownThread() const;
    void setOwnThread(bool own);
    QObject* fenceWaiter() const;
    void setFenceWaiter(QObject* waiter);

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
    void fenceWaiterChanged();
    void ownThreadChanged();
    void frameInFlightChanged();
    // After each frame, on the GUI thread: the image is ready.
    void frameRendered();
    // Before each frame, on the GUI thread, before the scene is polished.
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
    void resizeScene();
    void scheduleFrame();
    void renderFrame();
    // A place ahead at the OpenGL gate whose keeping calls onGateKept.
    std::unique_ptr<Tev::OGLBase::GLGateTurn> newGateTurn();
    // The gate is kept for the frame that waits for it: it begins.
    void onGateKept();
    void onFrameDone(const QImage& image, int milliseconds, int drawMilliseconds, bool rendered);
    // Runs `call` where the renderer lives: at once without a thread of its
    // own, else queued to it, waiting for its end when `wait`.
    void onRenderThread(const std::function<void()>& call, bool wait);
    // As onRenderThread, waiting at most `timeoutMs`: false if the call has
    // not ended by then.
    bool onRenderThreadWithin(const std::function<void()>& call, int timeoutMs);
    // Leaves the render thread and everything it renders to the end of the
    // process: a frame that never ends must not hold the program's quit.
    void abandonRenderThread();
    void forward(QEvent* event);

    std::unique_ptr<QQuickRenderControl> m_control;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QOffscreenSurface> m_surface;
    // Lives on m_thread: the context, the target and the render calls.
    std::unique_ptr<SceneFrameRenderer> m_renderer;
    std::unique_ptr<QThread> m_thread;
    // The next frame's place at the gate, taken when it was asked for.
    std::unique_ptr<Tev::OGLBase::GLGateTurn> m_gateTurn;
    QPointer<QObject> m_fenceWaiter;
    QQuickItem* m_content = nullptr;
    QTimer m_frameTimer;
    bool m_busy = false;
    bool m_sceneReady = true;
    bool m_failed = false;
    bool m_ownThread = true;
    // The render thread has a frame: the next one waits for its image, and
    // the hidden window keeps its size until then.
    bool m_frameInFlight = false;
    bool m_resizePending = false;
    // A frame is being started: whatever turns the event loop inside it (a
    // handler of aboutToRender waiting for a file) must not start the next
    // frame there.
    bool m_inFrame = false;
    QPointF m_lastHover{-1, -1};
    int m_pendingFrames = 4;
    int m_renderedFrames = 0;
    int m_lastFrameMs = 0;
    int m_lastDrawMs = 0;
    // Written on the GUI thread; updatePaintNode reads it on the render
    // thread while the GUI thread waits in the window's synchronisation.
    QImage m_image;
    bool m_imageChanged = false;
};

} // namespace Tev::CrucGUI

#include "viewport/QQOffscreenSceneHost.h"

#include "update/CrucGuiLogger.h"

#include "core/ScopedCallback.h"

#include "oglbase/GLGate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickRenderControl>
#include <QQuickWindow>
#include <QSemaphore>
#include <QThread>
#include <QSGSimpleTextureNode>
#include <QWheelEvent>
#include <QtCore/private/qthread_p.h>
#include <QtQml>

#include <algorithm>
#include <memory>

namespace Tev::CrucGUI {

namespace {
const char* const kTag = "QQOffscreenSceneHost";
// How long the end of the view waits for a frame still rendering. Frames of a
// software rasteriser under the sanitizer take seconds; one that has not ended
// after this does not end.
constexpr int kReleaseTimeoutMs = 30000;

// The scene graph samples texture unit 0 and relies on it being the active
// one; Qt 3D renders into the same context and leaves another unit active.
void activateSceneGraphTextureUnit()
{
    if (QOpenGLContext* context = QOpenGLContext::currentContext())
        context->functions()->glActiveTexture(GL_TEXTURE0);
}
// Qt 3D's renderer, in the frame that sets it up on a render thread, queues
// to this (the GUI) thread the making of the surface its shutdown frees its
// OpenGL resources on, a call that reads the renderer. A view that goes before
// this thread has turned since (Quit, a closed project, a view dropped right
// after it came) would leave the call to a deleted renderer, and its shutdown
// without the surface: the calls queued so far are made now, while the
// renderer is there. Only Qt's own thread data lists the events by receiver.
void makeQueuedQt3DSurfaces()
{
    QThreadData* const data = QThreadData::get2(QThread::currentThread());
    QVector<QObject*> helpers;
    {
        const QMutexLocker lock(&data->postEventList.mutex);
        for (const QPostEvent& posted : qAsConst(data->postEventList)) {
            if (posted.event && posted.event->type() == QEvent::MetaCall &&
                posted.receiver->inherits("Qt3DRender::Render::OffscreenSurfaceHelper") &&
                !helpers.contains(posted.receiver))
                helpers.append(posted.receiver);
        }
    }
    for (QObject* helper : qAsConst(helpers))
        QCoreApplication::sendPostedEvents(helper, QEvent::MetaCall);
}
// The program's format, with the stencil the scene graph clips with.
QSurfaceFormat sceneFormat()
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setStencilBufferSize(8);
    return format;
}
} // namespace

// The hidden window's OpenGL side: its context, its target and the calls
// that render into them, all on the render thread.
class SceneFrameRenderer : public QObject {
public:
    SceneFrameRenderer(QQuickRenderControl* control, QQuickWindow* window, QOffscreenSurface* surface)
        : m_control(control)
        , m_window(window)
        , m_surface(surface)
    {
    }

    // With the GUI thread waiting: the target at the scene's size, the
    // textures of other contexts waited for, and the scene synchronised.
    // The gate is entered with `turn`, kept for it, so the GUI thread does
    // not wait for it here; should it have gone back to a thread entering
    // ahead meanwhile, this waits ahead of the others: the scene polished
    // must be synchronised (Qt 3D's next polish waits for this frame).
    bool synchronise(const QSize& size, QObject* fenceWaiter, Tev::OGLBase::GLGateTurn& turn)
    {
        if (!turn.enterIfKept())
            Tev::OGLBase::GLGate::enterAhead();
        const Tev::Core::ScopedCallback gate([] { Tev::OGLBase::GLGate::leave(); });
        if (!ensureContext() || !m_context->makeCurrent(m_surface))
            return false;
        m_duration.start();
        if (!m_fbo || m_fbo->size() != size) {
            m_fbo = std::make_unique<QOpenGLFramebufferObject>(size, QOpenGLFramebufferObject::CombinedDepthStencil);
            m_window->setRenderTarget(m_fbo.get());
        }
        if (fenceWaiter)
            QMetaObject::invokeMethod(fenceWaiter, "waitForOutputs", Qt::DirectConnection);
        m_control->sync();
        return true;
    }

    // The frame synchronised last; its finished image goes to the host.
    void render(const QPointer<QQOffscreenSceneHost>& host,
                void (QQOffscreenSceneHost::*done)(const QImage&, int, int, bool))
    {
        QImage image;
        bool rendered = false;
        GLsync drawn = nullptr;
        QElapsedTimer held;
        qint64 drawMilliseconds = 0;
        if (const Tev::OGLBase::GLGateScope gate; m_context && m_context->makeCurrent(m_surface)) {
            held.start();
            m_control->render();
            drawn = m_context->extraFunctions()->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            // The flush also lets the software driver free the textures
            // deleted in other contexts of the share group since the last
            // frame: it keeps them while this context holds views of them,
            // and this context lets go of those only at a flush. It never
            // swaps and reading its pixels does not flush it: without this,
            // every material the view ever showed stays in memory.
            m_context->functions()->glFlush();
            drawMilliseconds += held.elapsed();
            rendered = true;
        }
        if (rendered) {
            // The software rasteriser takes most of a frame's time after its
            // calls have returned: the other threads draw meanwhile. Reading
            // the pixels then finds them done; the window shows only
            // finished images.
            held.restart();
            if (drawn)
                m_context->extraFunctions()->glClientWaitSync(drawn, 0, GL_TIMEOUT_IGNORED);
            drawMilliseconds += held.elapsed();
            const Tev::OGLBase::GLGateScope gate;
            held.restart();
            image = m_fbo->toImage();
            if (drawn)
                m_context->extraFunctions()->glDeleteSync(drawn);
            drawMilliseconds += held.elapsed();
        }
        const int milliseconds = static_cast<int>(m_duration.elapsed());
        const int drawnMs = static_cast<int>(drawMilliseconds);
        // Through the application, on the GUI thread: a host that left its
        // render thread to a frame that did not end may be gone by now.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [host, done, image, milliseconds, drawnMs, rendered] {
                if (host)
                    (host.data()->*done)(image, milliseconds, drawnMs, rendered);
            },
            Qt::QueuedConnection);
    }

    // The scene graph of the hidden window (and with it Qt 3D's renderer)
    // goes while its context is current, on the thread it rendered on.
    void release()
    {
        const Tev::OGLBase::GLGateScope gate;
        if (m_context && m_context->makeCurrent(m_surface)) {
            m_control->invalidate();
            m_fbo.reset();
            m_context->doneCurrent();
        }
        m_context.reset();
    }

private:
    bool ensureContext()
    {
        if (m_context)
            return true;
        auto context = std::make_unique<QOpenGLContext>();
        context->setFormat(sceneFormat());
        // The material's textures and the environment are made in other
        // contexts of the program's share group.
        if (QOpenGLContext* shared = QOpenGLContext::globalShareContext())
            context->setShareContext(shared);
        if (!context->create() || !context->makeCurrent(m_surface)) {
            crucGuiLogger().error(kTag) << "Tev::CrucGUI::QQOffscreenSceneHost::ensureContext(): cannot make an "
                                           "OpenGL context for the 3D view";
            return false;
        }
        m_context = std::move(context);
        m_control->initialize(m_context.get());
        return true;
    }

    QQuickRenderControl* m_control;
    QQuickWindow* m_window;
    QOffscreenSurface* m_surface;
    std::unique_ptr<QOpenGLContext> m_context;
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
    QElapsedTimer m_duration;
};

QQOffscreenSceneHost::QQOffscreenSceneHost(QQuickItem* parent)
    : QQuickItem(parent)
    , m_control(std::make_unique<QQuickRenderControl>())
    , m_window(std::make_unique<QQuickWindow>(m_control.get()))
{
    setFlag(ItemHasContents);
    setAcceptedMouseButtons(Qt::AllButtons);
    setAcceptHoverEvents(true);
    m_window->setColor(Qt::transparent);
    m_frameTimer.setSingleShot(true);
    connect(&m_frameTimer, &QTimer::timeout, this, &QQOffscreenSceneHost::renderFrame);
    // Every frame Scene3D draws asks for the next one: these only say the
    // hidden scene would like one, whether it comes is decided here.
    connect(m_control.get(), &QQuickRenderControl::sceneChanged, this, &QQOffscreenSceneHost::scheduleFrame);
    connect(m_control.get(), &QQuickRenderControl::renderRequested, this, &QQOffscreenSceneHost::scheduleFrame);
    connect(m_window.get(), &QQuickWindow::beforeRenderPassRecording, this, &activateSceneGraphTextureUnit,
            Qt::DirectConnection);
    surface();
}

QQOffscreenSceneHost::~QQOffscreenSceneHost()
{
    m_frameTimer.stop();
    // The release below passes the gate: none of it is kept for this view.
    m_gateTurn.reset();
    // Before the scene's shutdown, which needs the surfaces.
    makeQueuedQt3DSurfaces();
    if (SceneFrameRenderer* renderer = m_renderer.get()) {
        // Queued behind a frame still rendering, so it ends that frame first.
        if (!onRenderThreadWithin([renderer] { renderer->release(); }, kReleaseTimeoutMs)) {
            abandonRenderThread();
            return;
        }
        if (m_thread) {
            m_thread->quit();
            m_thread->wait();
        }
    }
    m_renderer.reset();
    if (m_content) {
        // And the calls of a frame that was rendering, before the renderers go
        // with the content.
        makeQueuedQt3DSurfaces();
        m_content->setParentItem(nullptr);
        // The scene's surface selector watches the surface: the content goes
        // before it, not with this item's children after it.
        if (m_content->parent() == this)
            delete m_content;
        m_content = nullptr;
    }
    m_window.reset();
    m_control.reset();
}

void QQOffscreenSceneHost::registerQmlType()
{
    qmlRegisterType<QQOffscreenSceneHost>("QQCrucivel", 1, 0, "QQOffscreenSceneHost");
}

QQuickItem* QQOffscreenSceneHost::content() const
{
    return m_content;
}

void QQOffscreenSceneHost::setContent(QQuickItem* content)
{
    if (content == m_content)
        return;
    if (m_content)
        m_content->setParentItem(nullptr);
    m_content = content;
    if (m_content) {
        m_content->setParentItem(m_window->contentItem());
        resizeScene();
    }
    emit contentChanged();
    requestFrames();
}

bool QQOffscreenSceneHost::busy() const
{
    return m_busy;
}

void QQOffscreenSceneHost::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit busyChanged();
    // The frame that shows the end of the busy state too.
    requestFrames(2);
}

bool QQOffscreenSceneHost::sceneReady() const
{
    return m_sceneReady;
}

void QQOffscreenSceneHost::setSceneReady(bool ready)
{
    if (ready == m_sceneReady)
        return;
    m_sceneReady = ready;
    emit sceneReadyChanged();
    scheduleFrame();
}

int QQOffscreenSceneHost::renderedFrames() const
{
    return m_renderedFrames;
}

int QQOffscreenSceneHost::frameBudgetMilliseconds()
{
    static const int budget = [] {
        bool ok = false;
        const int given = qEnvironmentVariableIntValue("SORBEX_CRUCIVEL_FRAME_BUDGET_MS", &ok);
        return ok && given > 0 ? given : 150;
    }();
    return budget;
}

int QQOffscreenSceneHost::lastDrawMilliseconds() const
{
    return m_lastDrawMs;
}

bool QQOffscreenSceneHost::frameInFlight() const
{
    return m_frameInFlight;
}

bool QQOffscreenSceneHost::ownThread() const
{
    return m_ownThread;
}

void QQOffscreenSceneHost::setOwnThread(bool own)
{
    // Chosen once, before the first frame makes the renderer.
    if (own == m_ownThread || m_renderer)
        return;
    m_ownThread = own;
    emit ownThreadChanged();
}

QObject* QQOffscreenSceneHost::fenceWaiter() const
{
    return m_fenceWaiter.data();
}

void QQOffscreenSceneHost::setFenceWaiter(QObject* waiter)
{
    if (waiter == m_fenceWaiter)
        return;
    m_fenceWaiter = waiter;
    emit fenceWaiterChanged();
}

QObject* QQOffscreenSceneHost::surface() const
{
    // Made at once: the scene's surface selector binds to it when created.
    auto* self = const_cast<QQOffscreenSceneHost*>(this);
    if (!self->m_surface) {
        self->m_surface = std::make_unique<QOffscreenSurface>();
        self->m_surface->setFormat(sceneFormat());
        self->m_surface->create();
    }
    return m_surface.get();
}

void QQOffscreenSceneHost::requestFrames(int count)
{
    m_pendingFrames = std::max(m_pendingFrames, count);
    scheduleFrame();
}

void QQOffscreenSceneHost::watch(QObject* object, const QStringList& except)
{
    if (!object)
        return;
    const QMetaObject* meta = object->metaObject();
    const int slot = metaObject()->indexOfSlot("onWatchedChange()");
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (!property.hasNotifySignal() || except.contains(QString::fromLatin1(property.name())))
            continue;
        QMetaObject::connect(object, property.notifySignalIndex(), this, slot, Qt::UniqueConnection);
    }
}

QImage QQOffscreenSceneHost::lastImage() const
{
    return m_image;
}

void QQOffscreenSceneHost::onWatchedChange()
{
    requestFrames();
}

void QQOffscreenSceneHost::resizeScene()
{
    // The render thread reads the window's size while it renders.
    if (m_frameInFlight) {
        m_resizePending = true;
        return;
    }
    m_resizePending = false;
    const QSize size(std::max(1, qRound(width())), std::max(1, qRound(height())));
    m_window->setGeometry(QRect(QPoint(0, 0), size));
    m_window->contentItem()->setSize(size);
    if (m_content)
        m_content->setSize(size);
}

void QQOffscreenSceneHost::scheduleFrame()
{
    // The end of the frame on the render thread schedules again.
    if (m_frameInFlight || !window() || !isVisible() || !m_sceneReady)
        return;
    if (m_pendingFrames > 0) {
        // A change or an input waits for its frame: at once.
        if (!m_frameTimer.isActive() || m_frameTimer.interval() > 0)
            m_frameTimer.start(0);
    } else if (m_busy && !m_frameTimer.isActive()) {
        // Frames that only carry on (the first frames, an accumulation)
        // leave the processors as long again for the window's other work.
        m_frameTimer.start(std::min(m_lastFrameMs, 100));
    }
}

std::unique_ptr<Tev::OGLBase::GLGateTurn> QQOffscreenSceneHost::newGateTurn()
{
    // Told on the thread that let the gate go; the frame begins on this one.
    return std::make_unique<Tev::OGLBase::GLGateTurn>([host = QPointer<QQOffscreenSceneHost>(this)] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [host] {
                if (host)
                    host->onGateKept();
            },
            Qt::QueuedConnection);
    });
}

void QQOffscreenSceneHost::onGateKept()
{
    if (m_gateTurn && m_gateTurn->isKept())
        renderFrame();
}

void QQOffscreenSceneHost::renderFrame()
{
    if (!window() || !isVisible() || !m_sceneReady || m_failed) {
        // A gate kept for a frame that does not come would only hold it.
        m_gateTurn.reset();
        return;
    }
    if (m_inFrame || m_frameInFlight) {
        // Asked for from inside a frame: it follows that frame.
        m_pendingFrames = std::max(m_pendingFrames, 1);
        return;
    }
    // The GUI thread waits while the scene synchronises (and without a
    // thread of the view's own while it renders), never for the gate too:
    // behind another thread's long unit (a frame of the 3D view's on a loaded
    // software rasteriser, an engine's step) it would stand still for
    // seconds. The frame begins once the gate is kept for it; meanwhile the
    // view shows its last image and the window goes on.
    if (!m_gateTurn)
        m_gateTurn = newGateTurn();
    // Claimed: the scene polished below must be synchronised, and Qt 3D's
    // next polish waits for that frame.
    if (!m_gateTurn->claimIfKept())
        return;
    const std::unique_ptr<Tev::OGLBase::GLGateTurn> turn = std::move(m_gateTurn);
    m_inFrame = true;
    const Tev::Core::ScopedCallback frameDone([this] { m_inFrame = false; });
    m_pendingFrames = std::max(0, m_pendingFrames - 1);
    if (m_resizePending)
        resizeScene();
    if (!m_renderer) {
        m_renderer = std::make_unique<SceneFrameRenderer>(m_control.get(), m_window.get(), m_surface.get());
        if (m_ownThread) {
            m_thread = std::make_unique<QThread>();
            m_thread->setObjectName(QStringLiteral("3D view render"));
            m_renderer->moveToThread(m_thread.get());
            m_control->prepareThread(m_thread.get());
            m_thread->start();
        }
    }
    emit aboutToRender();
    m_control->polishItems();
    const QSize size = m_window->size();
    QObject* const waiter = m_fenceWaiter.data();
    SceneFrameRenderer* const renderer = m_renderer.get();
    // Without a thread of the view's own the whole frame is one unit of this
    // thread's, entered with the turn (ahead of the threads waiting, should
    // the turn have gone back to a thread entering ahead meanwhile).
    const bool wholeFrame = !m_thread;
    if (wholeFrame && !turn->enterIfKept())
        Tev::OGLBase::GLGate::enterAhead();
    const Tev::Core::ScopedCallback leaveGate([wholeFrame] {
        if (wholeFrame)
            Tev::OGLBase::GLGate::leave();
    });
    bool synchronised = false;
    onRenderThread([&] { synchronised = renderer->synchronise(size, waiter, *turn); }, true);
    if (!synchronised) {
        // Without a context no frame ever comes: asking again would only spin.
        m_failed = true;
        return;
    }
    m_frameInFlight = true;
    emit frameInFlightChanged();
    const QPointer<QQOffscreenSceneHost> host(this);
    onRenderThread([renderer, host] { renderer->render(host, &QQOffscreenSceneHost::onFrameDone); }, false);
}

void QQOffscreenSceneHost::onRenderThread(const std::function<void()>& call, bool wait)
{
    if (!m_thread) {
        call();
        return;
    }
    if (!wait) {
        QMetaObject::invokeMethod(m_renderer.get(), call, Qt::QueuedConnection);
        return;
    }
    // The render thread's call passes the gate: this thread must not hold it
    // while it waits there.
    const Tev::OGLBase::GLGateOpening opening;
    QMetaObject::invokeMethod(m_renderer.get(), call, Qt::BlockingQueuedConnection);
}

bool QQOffscreenSceneHost::onRenderThreadWithin(const std::function<void()>& call, int timeoutMs)
{
    if (!m_thread) {
        call();
        return true;
    }
    auto finished = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        m_renderer.get(),
        [call, finished] {
            call();
            finished->release();
        },
        Qt::QueuedConnection);
    const Tev::OGLBase::GLGateOpening opening;
    return finished->tryAcquire(1, timeoutMs);
}

void QQOffscreenSceneHost::abandonRenderThread()
{
    crucGuiLogger().error(kTag) << "Tev::CrucGUI::QQOffscreenSceneHost::~QQOffscreenSceneHost(): the 3D view's frame "
                                   "has not ended after "
                                << kReleaseTimeoutMs / 1000
                                << " s; its render thread and scene are left to the end of the program";
    // The render thread still uses all of these: deleting any of them under it
    // would crash where waiting for it would hold the program for ever.
    if (m_content) {
        m_content->setParent(nullptr);
        m_content = nullptr;
    }
    static_cast<void>(m_renderer.release());
    static_cast<void>(m_thread.release());
    static_cast<void>(m_window.release());
    static_cast<void>(m_control.release());
    static_cast<void>(m_surface.release());
}

void QQOffscreenSceneHost::onFrameDone(const QImage& image, int milliseconds, int drawMilliseconds, bool rendered)
{
    m_frameInFlight = false;
    emit frameInFlightChanged();
    if (rendered) {
        m_image = image;
        m_imageChanged = true;
        m_lastFrameMs = milliseconds;
        m_lastDrawMs = drawMilliseconds;
        ++m_renderedFrames;
        update();
        emit frameRendered();
    }
    if (m_resizePending)
        resizeScene();
    // The scene asked for its next frame while this one rendered: the pause
    // of a carried-on frame counts from now.
    m_frameTimer.stop();
    scheduleFrame();
}

QSGNode* QQOffscreenSceneHost::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    auto* node = static_cast<QSGSimpleTextureNode*>(oldNode);
    if (m_image.isNull()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = new QSGSimpleTextureNode;
        node->setOwnsTexture(true);
        m_imageChanged = true;
    }
    if (m_imageChanged) {
        node->setTexture(window()->createTextureFromImage(m_image));
        m_imageChanged = false;
    }
    node->setRect(QRectF(0, 0, m_image.width(), m_image.height()));
    return node;
}

void QQOffscreenSceneHost::geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChanged(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        resizeScene();
        requestFrames();
    }
}

void QQOffscreenSceneHost::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemVisibleHasChanged || change == ItemSceneChange)
        requestFrames();
}

void QQOffscreenSceneHost::forward(QEvent* event)
{
    // Qt 3D's input reads the events in the frame that follows them.
    requestFrames();
    QCoreApplication::sendEvent(m_window.get(), event);
}

namespace {
QMouseEvent copyOf(const QMouseEvent* event)
{
    return QMouseEvent(event->type(), event->localPos(), event->localPos(), event->screenPos(), event->button(),
                       event->buttons(), event->modifiers());
}
} // namespace

void QQOffscreenSceneHost::mousePressEvent(QMouseEvent* event)
{
    QMouseEvent copy = copyOf(event);
    forward(&copy);
    // Taken whatever the scene does with it, so that the move and the
    // release of its drag come here too.
    event->accept();
}

void QQOffscreenSceneHost::mouseMoveEvent(QMouseEvent* event)
{
    QMouseEvent copy = copyOf(event);
    forward(&copy);
    event->accept();
}

void QQOffscreenSceneHost::mouseReleaseEvent(QMouseEvent* event)
{
    QMouseEvent copy = copyOf(event);
    forward(&copy);
    event->accept();
}

void QQOffscreenSceneHost::mouseDoubleClickEvent(QMouseEvent* event)
{
    QMouseEvent copy = copyOf(event);
    forward(&copy);
    event->accept();
}

void QQOffscreenSceneHost::hoverMoveEvent(QHoverEvent* event)
{
    // The window sends a hover again after each of its frames in which an
    // item changed: one that does not move asks for no frame, or every frame
    // of the scene would ask for the next.
    event->ignore();
    if (event->posF() == m_lastHover)
        return;
    m_lastHover = event->posF();
    QMouseEvent move(QEvent::MouseMove, event->posF(), event->posF(), mapToGlobal(event->posF()), Qt::NoButton,
                     Qt::NoButton, event->modifiers());
    forward(&move);
}

void QQOffscreenSceneHost::wheelEvent(QWheelEvent* event)
{
    QWheelEvent copy(event->position(), event->globalPosition(), event->pixelDelta(), event->angleDelta(),
                     event->buttons(), event->modifiers(), event->phase(), event->inverted(), event->source());
    forward(&copy);
    event->setAccepted(copy.isAccepted());
}

void QQOffscreenSceneHost::keyPressEvent(QKeyEvent* event)
{
    QKeyEvent copy(*event);
    copy.setAccepted(false);
    forward(&copy);
    event->setAccepted(copy.isAccepted());
}

void QQOffscreenSceneHost::keyReleaseEvent(QKeyEvent* event)
{
    QKeyEvent copy(*event);
    copy.setAccepted(false);
    forward(&copy);
    event->setAccepted(copy.isAccepted());
}

void QQOffscreenSceneHost::focusInEvent(QFocusEvent* event)
{
    QQuickItem::focusInEvent(event);
    QFocusEvent copy(QEvent::FocusIn, event->reason());
    forward(&copy);
}

void QQOffscreenSceneHost::focusOutEvent(QFocusEvent* event)
{
    QQuickItem::focusOutEvent(event);
    QFocusEvent copy(QEvent::FocusOut, event->reason());
    forward(&copy);
}

} // namespace Tev::CrucGUI

#include "viewport/QQOffscreenSceneHost.h"

#include "update/CrucGuiLogger.h"

#include "core/ScopedCallback.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickRenderControl>
#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QWheelEvent>
#include <QtQml>

#include <algorithm>

namespace Tev::CrucGUI {

namespace {
const char* const kTag = "QQOffscreenSceneHost";

// The scene graph samples texture unit 0 and relies on it being the active
// one; Qt 3D renders into the same context and leaves another unit active.
void activateSceneGraphTextureUnit()
{
    if (QOpenGLContext* context = QOpenGLContext::currentContext())
        context->functions()->glActiveTexture(GL_TEXTURE0);
}
// The program's format, with the stencil the scene graph clips with.
QSurfaceFormat sceneFormat()
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setStencilBufferSize(8);
    return format;
}
} // namespace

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
}

QQOffscreenSceneHost::~QQOffscreenSceneHost()
{
    m_frameTimer.stop();
    // The scene graph of the hidden window (and with it Qt 3D's renderer)
    // goes while its context is current.
    if (m_context && m_surface && m_context->makeCurrent(m_surface.get())) {
        m_control->invalidate();
        m_fbo.reset();
        m_context->doneCurrent();
    }
    if (m_content)
        m_content->setParentItem(nullptr);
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

bool QQOffscreenSceneHost::ensureContext()
{
    if (m_initialized)
        return true;
    surface();
    m_context = std::make_unique<QOpenGLContext>();
    m_context->setFormat(sceneFormat());
    // The material's textures and the environment are made in other
    // contexts of the program's share group.
    if (QOpenGLContext* shared = QOpenGLContext::globalShareContext())
        m_context->setShareContext(shared);
    if (!m_context->create() || !m_context->makeCurrent(m_surface.get())) {
        crucGuiLogger().error(kTag) << "Tev::CrucGUI::QQOffscreenSceneHost::ensureContext(): cannot make an "
                                       "OpenGL context for the 3D view";
        m_context.reset();
        return false;
    }
    m_control->initialize(m_context.get());
    m_initialized = true;
    return true;
}

void QQOffscreenSceneHost::resizeScene()
{
    const QSize size(std::max(1, qRound(width())), std::max(1, qRound(height())));
    m_window->setGeometry(QRect(QPoint(0, 0), size));
    m_window->contentItem()->setSize(size);
    if (m_content)
        m_content->setSize(size);
}

void QQOffscreenSceneHost::scheduleFrame()
{
    if (!window() || !isVisible() || !m_sceneReady)
        return;
    if (m_pendingFrames > 0) {
        // A change or an input waits for its frame: at once.
        if (!m_frameTimer.isActive() || m_frameTimer.interval() > 0)
            m_frameTimer.start(0);
    } else if (m_busy && !m_frameTimer.isActive()) {
        // Frames that only carry on (the first frames, an accumulation)
        // leave the GUI thread as long again for the window's other work.
        m_frameTimer.start(std::min(m_lastFrameMs, 100));
    }
}

void QQOffscreenSceneHost::renderFrame()
{
    if (!window() || !isVisible() || !m_sceneReady || !ensureContext())
        return;
    if (m_inFrame) {
        // Asked for from inside a frame: it follows that frame.
        m_pendingFrames = std::max(m_pendingFrames, 1);
        return;
    }
    if (!m_context->makeCurrent(m_surface.get()))
        return;
    m_inFrame = true;
    const Tev::Core::ScopedCallback frameDone([this] { m_inFrame = false; });
    m_pendingFrames = std::max(0, m_pendingFrames - 1);
    QElapsedTimer duration;
    duration.start();
    const QSize size(std::max(1, qRound(width())), std::max(1, qRound(height())));
    if (!m_fbo || m_fbo->size() != size) {
        m_fbo = std::make_unique<QOpenGLFramebufferObject>(size, QOpenGLFramebufferObject::CombinedDepthStencil);
        m_window->setRenderTarget(m_fbo.get());
    }
    emit aboutToRender();
    m_control->polishItems();
    m_control->sync();
    m_control->render();
    // Reading the pixels waits for the frame: the window shows only finished
    // images, and never samples a target this thread is drawing into.
    m_image = m_fbo->toImage();
    m_imageChanged = true;
    m_lastFrameMs = static_cast<int>(duration.elapsed());
    ++m_renderedFrames;
    update();
    emit frameRendered();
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

#include "qmlhost/QuickWindowGate.h"

#include "oglbase/GLGate.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QPlatformSurfaceEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRunnable>
#include <QThread>
#include <QTimer>

#include <cstdint>
#include <unordered_map>

namespace Tev::CrucGUI {

namespace {
const char* const kHookedProperty = "_sorbexGlGateHooked";
const char* const kReleaseWatchedProperty = "_sorbexGlGateReleaseWatched";
const char* const kReleaseMarkName = "_sorbexGlGateReleaseMark";

using Tev::OGLBase::GLGate;

// The gate levels this thread holds for windows' frames, one a window, each
// with the number of the frame that holds it now. A frame is held from its
// rendering to its swap; a frame that is never swapped (a grab renders and
// reads one) is let go when its thread goes back to its events, and a thread
// that ends lets go of all it still holds.
class FrameHolds {
public:
    ~FrameHolds()
    {
        for (std::size_t i = 0; i < m_open.size(); ++i)
            GLGate::leave();
    }

    // A window's frame begins: a hold still open for the window (its last
    // frame was never swapped) goes on for this one. `ahead` for a thread
    // that the GUI thread waits for meanwhile.
    void begin(const QQuickWindow* window, bool ahead = false)
    {
        const auto [hold, opened] = m_open.try_emplace(window, 0);
        if (opened) {
            if (ahead)
                GLGate::enterAhead();
            else
                GLGate::enter();
        }
        hold->second = ++m_frames;
    }

    // The frame that holds for the window now; 0 for none.
    std::uint64_t current(const QQuickWindow* window) const
    {
        const auto hold = m_open.find(window);
        return hold == m_open.end() ? 0 : hold->second;
    }

    // Ends the window's hold if `frame` holds it still (any frame for 0).
    void end(const QQuickWindow* window, std::uint64_t frame = 0)
    {
        const auto hold = m_open.find(window);
        if (hold == m_open.end() || (frame != 0 && hold->second != frame))
            return;
        m_open.erase(hold);
        GLGate::leave();
    }

private:
    // Windows are only told apart here, never reached through.
    std::unordered_map<const QQuickWindow*, std::uint64_t> m_open;
    std::uint64_t m_frames = 0;
};

thread_local FrameHolds t_holds;
// A window's synchronisation holds on past its end: right after it the
// render loop deletes the textures its items let go of meanwhile (an
// image's, when its source changes), before it lets the GUI thread go on.
// The hold ends where the frame's rendering begins, which then waits its
// turn as before, or once the thread is back at its events when the
// synchronisation rendered nothing.
thread_local FrameHolds t_syncTails;
// A window's scene graph stops (the window is hidden or goes) with the GUI
// thread waiting: when the window goes, its render thread then deletes the
// nodes' textures, the renderer's buffers, the glyph caches and, after the
// deferred deletes, the context itself. The hold begins where the scene
// graph stops and ends with the context. A window only hidden keeps its
// scene graph and its context: the hold ends once the thread is back at its
// events. A thread that ends lets go of all anyway.
thread_local FrameHolds t_releases;

// Ends a hold on the render thread, in the render loop's own queue.
class EndFrameJob : public QRunnable {
public:
    EndFrameJob(FrameHolds& (*holds)(), const QQuickWindow* window, std::uint64_t frame)
        : m_holds(holds)
        , m_window(window)
        , m_frame(frame)
    {
    }
    void run() override { m_holds().end(m_window, m_frame); }

private:
    FrameHolds& (*m_holds)();
    const QQuickWindow* m_window;
    std::uint64_t m_frame;
};

FrameHolds& frameHolds()
{
    return t_holds;
}

FrameHolds& syncTails()
{
    return t_syncTails;
}

FrameHolds& releases()
{
    return t_releases;
}

// Ends the window's release hold on the thread that deletes the context
// current here, once the driver's context is gone.
void endReleaseWithCurrentContext(const QQuickWindow* key)
{
    QOpenGLContext* const context = QOpenGLContext::currentContext();
    if (!context || context->property(kReleaseWatchedProperty).toBool())
        return;
    context->setProperty(kReleaseWatchedProperty, true);
    QObject::connect(context, &QObject::destroyed, [key] { t_releases.end(key); });
}

// An empty item, the first child of a window's root item, that the render
// thread tells as it begins to release the window's scene graph when the
// window goes: that release comes with no signal of the window's before it
// deletes the nodes' textures and the renderer's buffers (the window's
// sceneGraphAboutToStop came when it was hidden, maybe long before). The
// render thread reaches the items' slot of this name in the items' order,
// with the window's context current, before the nodes of the items after it
// go; the hold then lasts up to the context's end.
class SceneGraphReleaseMark : public QQuickItem {
    Q_OBJECT
public:
    SceneGraphReleaseMark(QQuickWindow* window, QQuickItem* root)
        : QQuickItem(root)
        , m_window(window)
    {
        setObjectName(QString::fromLatin1(kReleaseMarkName));
        // Only items with contents are told of the release; this one has
        // no size and makes no node.
        setFlag(ItemHasContents, true);
        setParentItem(root);
        const QList<QQuickItem*> children = root->childItems();
        if (!children.isEmpty() && children.constFirst() != this)
            stackBefore(children.constFirst());
    }

public slots:
    void invalidateSceneGraph()
    {
        const QQuickWindow* const key = m_window;
        t_releases.begin(key, true);
        endReleaseWithCurrentContext(key);
        // The GUI thread's render loop keeps its context for its other
        // windows: the hold ends with the release, back at the events.
        if (QThread::currentThread() == thread())
            QTimer::singleShot(0, [key] { t_releases.end(key); });
    }

private:
    // Only told apart, never reached through from the render thread.
    const QQuickWindow* const m_window;
};

// After a frame's rendering (and alike after a synchronisation, whose frame
// may not follow). Its swap and frameSwapped follow in the same
// call of the render loop, so a swapped frame has let go before any of
// these runs. An idle render thread reads only its render loop's queue:
// the job goes there for a window shown, and for a window not shown (whose
// frames only a grab renders, and which takes no jobs) the request of a
// frame wakes the thread, which renders none and goes through its other
// events. Without either, the thread would sleep with the gate until a next
// frame that a GUI thread waiting for the gate never asks for. The GUI
// thread (the basic render loop; it renders some frames it never swaps)
// goes back to its events after each frame.
void endLater(FrameHolds& (*holds)(), QQuickWindow* window)
{
    const std::uint64_t frame = holds().current(window);
    if (frame == 0)
        return;
    const QQuickWindow* const key = window;
    if (QThread::currentThread() != window->thread()) {
        if (window->isExposed())
            window->scheduleRenderJob(new EndFrameJob(holds, key, frame), QQuickWindow::NoStage);
        else
            window->update();
    }
    QTimer::singleShot(0, [holds, key, frame] { holds().end(key, frame); });
}
// A window's render thread waits ahead from now on; the GUI thread of the
// basic render loop keeps its turns as they were.
void goAheadOnARenderThread(const QQuickWindow* window)
{
    if (QThread::currentThread() != window->thread())
        GLGate::goAheadOnThisThread();
}
} // namespace

QuickWindowGate::QuickWindowGate(QObject* parent)
    : QObject(parent)
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

QuickWindowGate::~QuickWindowGate()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

void QuickWindowGate::hook(QQuickWindow* window)
{
    if (!window || window->property(kHookedProperty).toBool())
        return;
    window->setProperty(kHookedProperty, true);
    // The GUI thread waits while the scene synchronises, so the render
    // thread enters the gate only after the GUI thread has stopped (the GUI
    // thread never holds it then), and before the threads that only wait
    // their turn. The textures the synchronisation let go of are deleted
    // after its end: it holds on over them, up to the frame's rendering,
    // whose hold takes it over without letting the gate go in between, or
    // for a synchronisation that changed nothing and renders no frame, until
    // the thread is back at its events.
    // A render thread of its own draws the frames the GUI thread's next
    // synchronisation waits for (a click's answer, a save's): every entry
    // of that thread goes ahead of the 3D views' and the engine's frames,
    // which would otherwise each come before it, one after another, on a
    // loaded software renderer for seconds.
    connect(
        window, &QQuickWindow::beforeSynchronizing, window,
        [window] {
            goAheadOnARenderThread(window);
            GLGate::enterAhead();
        },
        Qt::DirectConnection);
    const QQuickWindow* const key = window;
    connect(
        window, &QQuickWindow::afterSynchronizing, window,
        [window, key] {
            // The synchronisation's level goes on as its tail's.
            t_syncTails.begin(key);
            GLGate::leave();
            endLater(syncTails, window);
        },
        Qt::DirectConnection);
    connect(
        window, &QQuickWindow::beforeRendering, window,
        [window, key] {
            goAheadOnARenderThread(window);
            t_holds.begin(key);
            t_syncTails.end(key);
        },
        Qt::DirectConnection);
    connect(window, &QQuickWindow::afterRendering, window, [window] { endLater(frameHolds, window); },
            Qt::DirectConnection);
    connect(window, &QQuickWindow::frameSwapped, window, [key] { t_holds.end(key); }, Qt::DirectConnection);
    connect(
        window, &QQuickWindow::sceneGraphAboutToStop, window,
        [window, key] {
            t_releases.begin(key, true);
            endReleaseWithCurrentContext(key);
            endLater(releases, window);
        },
        Qt::DirectConnection);
    // The scene graph is being released: the hold goes on past the thread's
    // next events (the release itself goes through them before its deferred
    // deletes), up to the context's end.
    connect(window, &QQuickWindow::sceneGraphInvalidated, window, [key] { t_releases.begin(key, true); },
            Qt::DirectConnection);
    if (QQuickItem* const root = window->contentItem())
        new SceneGraphReleaseMark(window, root);
}

bool QuickWindowGate::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::PlatformSurface
        && static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType()
            == QPlatformSurfaceEvent::SurfaceCreated) {
        if (auto* window = qobject_cast<QQuickWindow*>(watched))
            hook(window);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Tev::CrucGUI

#include "QuickWindowGate.moc"

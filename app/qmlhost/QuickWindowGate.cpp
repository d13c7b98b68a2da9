#include "qmlhost/QuickWindowGate.h"

#include "oglbase/GLGate.h"

#include <QCoreApplication>
#include <QPlatformSurfaceEvent>
#include <QQuickWindow>
#include <QRunnable>
#include <QThread>
#include <QTimer>

#include <cstdint>
#include <unordered_map>

namespace Tev::CrucGUI {

namespace {
const char* const kHookedProperty = "_sorbexGlGateHooked";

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
    // frame was never swapped) goes on for this one.
    void begin(const QQuickWindow* window)
    {
        const auto [hold, opened] = m_open.try_emplace(window, 0);
        if (opened)
            GLGate::enter();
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

// Ends a frame's hold on the render thread, in the render loop's own queue.
class EndFrameJob : public QRunnable {
public:
    EndFrameJob(const QQuickWindow* window, std::uint64_t frame)
        : m_window(window)
        , m_frame(frame)
    {
    }
    void run() override { t_holds.end(m_window, m_frame); }

private:
    const QQuickWindow* m_window;
    std::uint64_t m_frame;
};

// After a frame's rendering. Its swap and frameSwapped follow in the same
// call of the render loop, so a swapped frame has let go before any of
// these runs. An idle render thread reads only its render loop's queue:
// the job goes there for a window shown, and for a window not shown (whose
// frames only a grab renders, and which takes no jobs) the request of a
// frame wakes the thread, which renders none and goes through its other
// events. Without either, the thread would sleep with the gate until a next
// frame that a GUI thread waiting for the gate never asks for. The GUI
// thread (the basic render loop; it renders some frames it never swaps)
// goes back to its events after each frame.
void endUnswappedFrameLater(QQuickWindow* window)
{
    const std::uint64_t frame = t_holds.current(window);
    if (frame == 0)
        return;
    const QQuickWindow* const key = window;
    if (QThread::currentThread() != window->thread()) {
        if (window->isExposed())
            window->scheduleRenderJob(new EndFrameJob(key, frame), QQuickWindow::NoStage);
        else
            window->update();
    }
    QTimer::singleShot(0, [key, frame] { t_holds.end(key, frame); });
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
    // their turn. A synchronisation that changed nothing renders no frame:
    // the gate is left after it either way.
    connect(window, &QQuickWindow::beforeSynchronizing, window, [] { GLGate::enterAhead(); },
            Qt::DirectConnection);
    connect(window, &QQuickWindow::afterSynchronizing, window, [] { GLGate::leave(); }, Qt::DirectConnection);
    const QQuickWindow* const key = window;
    connect(window, &QQuickWindow::beforeRendering, window, [key] { t_holds.begin(key); }, Qt::DirectConnection);
    connect(window, &QQuickWindow::afterRendering, window, [window] { endUnswappedFrameLater(window); },
            Qt::DirectConnection);
    connect(window, &QQuickWindow::frameSwapped, window, [key] { t_holds.end(key); }, Qt::DirectConnection);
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

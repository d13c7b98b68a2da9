// Makes each frame of every Qt Quick window of the program units of GL work
// that pass the process-wide gate (oglbase/GLGate.h): the window's scene
// synchronisation, and its rendering up to after the swap; a frame that is
// never swapped (a grab) keeps the gate until its thread is back at its
// events. The frame an update asks for begins once the gate is kept for it,
// so that the GUI thread, which waits for the frame's synchronisation, does
// not wait for the gate too. One object, made on the GUI thread before the
// first window; the hooks run on the windows' render threads.
#pragma once

#include <QObject>

#include <atomic>
#include <memory>
#include <unordered_map>

class QQuickWindow;

namespace Tev::OGLBase {
class GLGateTurn;
}

namespace Tev::CrucGUI {

class QuickWindowGate : public QObject {
    Q_OBJECT
public:
    // Watches the application for windows that get a surface of their own.
    explicit QuickWindowGate(QObject* parent = nullptr);
    ~QuickWindowGate() override;

    // Hooks one window, once. A window rendered through a render control is
    // left alone: whoever drives it holds the gate around its frames, and it
    // never swaps.
    static void hook(QQuickWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether the frame of an update of the window may begin now, with the
    // gate kept for it; else it is asked for again once the gate is.
    bool frameMayBegin(QQuickWindow* window);

    // A hooked window's place at the gate for its next frame, and whether
    // an update waits for it.
    struct FrameTurn {
        std::unique_ptr<Tev::OGLBase::GLGateTurn> turn;
        std::shared_ptr<std::atomic<bool>> deferred;
    };
    std::unordered_map<QQuickWindow*, FrameTurn> m_frameTurns;
};

} // namespace Tev::CrucGUI

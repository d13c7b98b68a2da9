// Makes each frame of every Qt Quick window of the program units of GL work
// that pass the process-wide gate (oglbase/GLGate.h): the window's scene
// synchronisation with the texture deletes that follow it, and its
// rendering up to after the swap; a frame that is never swapped (a grab)
// keeps the gate until its thread is back at its events. A window that goes,
// shown or hidden before, releases its scene graph within the gate too, up
// to its context's end. One object, made on the GUI thread before the first window; the
// hooks run on the windows' render threads.
#pragma once

#include <QObject>

class QQuickWindow;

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
};

} // namespace Tev::CrucGUI

// Runs the two render callbacks of the main window (before the scene graph
// synchronises, after it rendered) on the thread that renders the window.
// The callbacks are replaced on the main thread, possibly while the window
// renders already: `m_mutex` guards them. The window renders only when
// something in it changes; `requestFrame` asks for one from any thread.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <mutex>

class QQuickWindow;

namespace Tev::CrucGUI {

class GUI;

class EventManager : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void()>;

    // A null host is refused (ParameterException code 0).
    explicit EventManager(GUI* gui);
    ~EventManager() override;

    void connectWindow(QQuickWindow* window);
    void setCallbacks(Callback synchronize, Callback render);
    // A frame of the connected window, so that both callbacks run soon;
    // callable from any thread while the manager lives.
    void requestFrame();

private slots:
    void slot_Synchronize();
    void slot_Render();

private:
    GUI* m_gui;
    QPointer<QQuickWindow> m_window; // main thread only
    std::mutex m_mutex; // guards m_synchronize and m_render
    Callback m_synchronize;
    Callback m_render;
};

} // namespace Tev::CrucGUI

/*
 * Forwards two stages of a window's frame to replaceable callbacks and lets other threads ask for
 * a new frame.
 */
#include "qmlhost/EventManager.h"

#include "update/CrucGuiLogger.h"

#include "core/Exception.h"

#include <QQuickWindow>

namespace Tev::CrucGUI {

EventManager::EventManager(GUI* gui)
    : m_gui(gui), m_synchronize([] {}), m_render([] {})
{
    if (!m_gui)
        Tev::Exception::throwParameterException<0>(
            crucGuiLogger(), "EventManager",
            "Tev::CrucGUI::EventManager::EventManager(): Null GUI given to the Event Manager");
}

EventManager::~EventManager() = default;

void EventManager::connectWindow(QQuickWindow* window)
{
    if (!window)
        return;
    m_window = window;
    // A direct connection runs the slot on the emitting thread, within that stage of the frame; a
    // queued one would run too late.
    connect(window, &QQuickWindow::beforeSynchronizing, this, &EventManager::slot_Synchronize,
            Qt::DirectConnection);
    connect(window, &QQuickWindow::afterRendering, this, &EventManager::slot_Render, Qt::DirectConnection);
}

void EventManager::setCallbacks(Callback synchronize, Callback render)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty callback becomes a no-op, so the slots can call without a check.
    m_synchronize = synchronize ? std::move(synchronize) : Callback([] {});
    m_render = render ? std::move(render) : Callback([] {});
}

void EventManager::requestFrame()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_window)
                m_window->update();
        },
        Qt::QueuedConnection);
}

void EventManager::slot_Synchronize()
{
    // The lock is held during the call, so a callback must not call setCallbacks: the mutex is not
    // recursive.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_synchronize();
}

void EventManager::slot_Render()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_render();
}

} // namespace Tev::CrucGUI

// Waiting for a window's next frame from the thread that owns the window.
#pragma once

#include <QEventLoop>
#include <QObject>
#include <QQuickWindow>
#include <QTimer>

namespace Tev::Test {

// The render thread announces each swapped frame: the announcement is queued
// to a loop of this thread. (A signal spy would record it on the render
// thread, into a spy that may already be gone.) True once a frame asked for
// now has been swapped, false after `timeoutMs`.
inline bool waitForNextFrame(QQuickWindow* window, int timeoutMs)
{
    QEventLoop loop;
    bool swapped = false;
    const QMetaObject::Connection connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, &loop,
        [&] {
            swapped = true;
            loop.quit();
        },
        Qt::QueuedConnection);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    window->update();
    loop.exec();
    QObject::disconnect(connection);
    return swapped;
}

} // namespace Tev::Test

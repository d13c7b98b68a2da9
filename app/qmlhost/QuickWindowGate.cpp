#include "qmlhost/QuickWindowGate.h"

#include "oglbase/GLGate.h"

#include <QCoreApplication>
#include <QPlatformSurfaceEvent>
#include <QQuickWindow>

namespace Tev::CrucGUI {

namespace {
const char* const kHookedProperty = "_sorbexGlGateHooked";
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
    using Tev::OGLBase::GLGate;
    // The GUI thread waits while the scene synchronises, so the render
    // thread enters the gate only after the GUI thread has stopped (the GUI
    // thread never holds it then), and before the threads that only wait
    // their turn. A synchronisation that changed nothing renders no frame:
    // the gate is left after it either way.
    connect(window, &QQuickWindow::beforeSynchronizing, window, [] { GLGate::enterAhead(); },
            Qt::DirectConnection);
    connect(window, &QQuickWindow::afterSynchronizing, window, [] { GLGate::leave(); }, Qt::DirectConnection);
    connect(window, &QQuickWindow::beforeRendering, window, [] { GLGate::enter(); }, Qt::DirectConnection);
    connect(window, &QQuickWindow::frameSwapped, window, [] { GLGate::leave(); }, Qt::DirectConnection);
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

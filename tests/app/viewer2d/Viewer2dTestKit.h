// What the 2D view's tests share: a window of the program's OpenGL format
// whose frames drive the surface service, surfaces uploaded through that
// service, and image comparisons with a per-pixel tolerance.
#pragma once

#include "renderablebase/CrucSurface.h"
#include "renderablebase/CrucSurfaceService.h"

#include <QImage>
#include <QQuickWindow>

#include <functional>
#include <memory>

namespace Viewer2dTest {

class SurfaceWindow {
public:
    SurfaceWindow(int width, int height);
    ~SurfaceWindow();

    bool exposed() const { return m_exposed; }
    QQuickWindow& window() { return *m_window; }
    QQuickItem* root() { return m_window->contentItem(); }

    // A GPU surface holding the image (uploaded by the service in a frame),
    // without CPU pixels; null on time-out.
    Tev::RenderableBase::CrucSurfaceSPtr upload(const QImage& image);
    // The surface's texture read back by the service, top row first.
    QImage readBack(const Tev::RenderableBase::CrucSurfaceSPtr& surface);
    // Renders frames until `done` or the time is up.
    bool waitFor(const std::function<bool()>& done, int milliseconds = 20000);
    QImage grab();

private:
    Tev::RenderableBase::CrucSurfaceService m_service;
    std::unique_ptr<QQuickWindow> m_window;
    bool m_exposed = false;
};

// The share of pixels whose channels differ from the expected by more than
// `tolerance`, expected pixels of alpha 0 left out; 1 when the sizes differ.
double differingShare(const QImage& actual, const QImage& expected, int tolerance);

// Collects Qt warnings while it lives.
class WarningLog {
public:
    WarningLog();
    ~WarningLog();
    const QStringList& warnings() const;
};

} // namespace Viewer2dTest

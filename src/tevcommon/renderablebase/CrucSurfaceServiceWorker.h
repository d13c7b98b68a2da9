// Drives the surface service from a context of its own, every 16 ms, in the
// thread that made it (whose event loop runs its timer): the driver of a
// process without a Qt Quick window. Made on the GUI thread, which its
// offscreen surface needs.
#pragma once

#include <QObject>

#include <memory>

class QOffscreenSurface;
class QOpenGLContext;
class QTimer;

namespace Tev::RenderableBase {

class CrucSurfaceService;

class CrucSurfaceServiceWorker : public QObject {
    Q_OBJECT
public:
    CrucSurfaceServiceWorker(CrucSurfaceService* service, QObject* parent = nullptr);
    ~CrucSurfaceServiceWorker() override;

public slots:
    // synchronize, make the context current, render, glFinish, release.
    void slot_Render();

private:
    CrucSurfaceService* m_service;
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLContext> m_context;
    std::unique_ptr<QTimer> m_timer;
};

} // namespace Tev::RenderableBase

/*
 * Runs the service's queues from a timer tick or a direct call to the slot, in a context that
 * shares with the global one. A pass that cannot make its context current leaves the jobs in the
 * service's working queues for a later pass.
 */
#include "renderablebase/CrucSurfaceServiceWorker.h"

#include "renderablebase/CrucSurfaceService.h"
#include "renderablebase/RenderableBaseLogger.h"

#include "oglbase/GLGate.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTimer>

namespace Tev::RenderableBase {

CrucSurfaceServiceWorker::CrucSurfaceServiceWorker(CrucSurfaceService* service, QObject* parent)
    : QObject(parent), m_service(service), m_timer(std::make_unique<QTimer>())
{
    m_context = std::make_unique<QOpenGLContext>();
    m_context->setShareContext(QOpenGLContext::globalShareContext());
    if (!m_context->create())
        renderableBaseLogger().error("CrucSurfaceService") << "The surface service worker cannot create its context";
    m_surface = std::make_unique<QOffscreenSurface>();
    // Read after create(), when format() reports what the context really got, so that the two
    // match.
    m_surface->setFormat(m_context->format());
    m_surface->create();
    connect(m_timer.get(), &QTimer::timeout, this, &CrucSurfaceServiceWorker::slot_Render);
    m_timer->start(16);
}

CrucSurfaceServiceWorker::~CrucSurfaceServiceWorker()
{
    m_timer->stop();
}

void CrucSurfaceServiceWorker::slot_Render()
{
    m_service->synchronize();
    // Held until the slot returns, so it also covers switching back to the earlier context.
    const Tev::OGLBase::GLGateScope gate;
    // A context the thread had current before the pass is current again after it.
    QOpenGLContext* previous = QOpenGLContext::currentContext();
    QSurface* previousSurface = previous ? previous->surface() : nullptr;
    if (!m_context->isValid() || !m_context->makeCurrent(m_surface.get())) {
        renderableBaseLogger().error("CrucSurfaceService") << "The surface service worker cannot make its context current";
        return;
    }
    m_service->render();
    // Blocks until the GPU has completed the commands of this pass, before the context is let go.
    m_context->functions()->glFinish();
    m_context->doneCurrent();
    if (previous && previousSurface)
        previous->makeCurrent(previousSurface);
}

} // namespace Tev::RenderableBase

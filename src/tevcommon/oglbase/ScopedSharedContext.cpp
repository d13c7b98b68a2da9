/*
 * Makes a temporary context with an offscreen surface, keeps it current on the calling thread for
 * the object's lifetime and then tears both down. A failed set-up is logged and leaves the
 * functions null, so callers must test them before any GL call.
 */
#include "oglbase/ScopedSharedContext.h"

#include "oglbase/OGLBaseLogger.h"

#include "core/Exception.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>

namespace Tev::OGLBase {

struct ScopedSharedContext::Impl {
    Impl()
    {
        // The destructor leaves the thread with no current context instead of restoring an earlier
        // one, so an earlier one may not exist.
        if (QOpenGLContext::currentContext())
            Tev::Exception::throwInternalException<0>(
                oglBaseLogger(), "ScopedSharedContext",
                "Impl_(): A context is already current, no need for ScopedSharedContext.");
        context = std::make_unique<QOpenGLContext>();
        context->setShareContext(QOpenGLContext::globalShareContext());
        surface = std::make_unique<QOffscreenSurface>();
        surface->setFormat(context->format());
        surface->create();
        // A context or surface that cannot be made leaves no functions: the
        // callers' GL work is skipped rather than run without a context.
        if (!context->create() || !surface->isValid() || !context->makeCurrent(surface.get())) {
            oglBaseLogger().error("ScopedSharedContext") << "Cannot create a shared OpenGL context";
            return;
        }
        functions = context->versionFunctions<QOpenGLFunctions_3_3_Core>();
        if (functions && !functions->initializeOpenGLFunctions())
            functions = nullptr;
        if (!functions)
            oglBaseLogger().error("ScopedSharedContext") << "The shared context has no OpenGL 3.3 core functions";
    }

    ~Impl()
    {
        // Finishing has to come before doneCurrent, while the context still takes commands; it
        // completes what was created here before other contexts use it. A context that is no
        // longer current is left alone.
        if (context && QOpenGLContext::currentContext() == context.get()) {
            if (functions)
                functions->glFinish();
            context->doneCurrent();
        }
        surface.reset();
        context.reset();
    }

    std::unique_ptr<QOpenGLContext> context;
    std::unique_ptr<QOffscreenSurface> surface;
    // Belongs to the context and dies with it, so it is never deleted here.
    QOpenGLFunctions_3_3_Core* functions = nullptr;
};

ScopedSharedContext::ScopedSharedContext()
    : m_impl(std::make_unique<Impl>())
{
}

ScopedSharedContext::~ScopedSharedContext() = default;

QOpenGLFunctions_3_3_Core* ScopedSharedContext::functions() const
{
    return m_impl->functions;
}

} // namespace Tev::OGLBase

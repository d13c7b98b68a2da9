#include "viewport/OpacityCoverageCheck.h"

#include "update/CrucGuiLogger.h"

#include "oglbase/GLGate.h"
#include "oglbase/TextureUtils.h"

#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QPointer>
#include <QThread>

namespace Tev::CrucGUI {

namespace {
const char* const kTag = "OpacityCoverageCheck";
// How long the end of the check waits for a read still running: one behind
// a frame that never ends must not hold the program's quit.
constexpr unsigned long kEndTimeoutMs = 30000;
} // namespace

// Lives on the check's thread, with the context it reads through.
class OpacityCoverageReader : public QObject {
public:
    explicit OpacityCoverageReader(QOffscreenSurface* surface)
        : m_surface(surface)
    {
    }

    bool hidesNothing(const Tev::RenderableBase::CrucSurface& surface)
    {
        const Tev::OGLBase::GLGateScope gate;
        if (!ensureContext() || !m_context->makeCurrent(m_surface))
            return false;
        QOpenGLFunctions_3_3_Core* gl = m_context->versionFunctions<QOpenGLFunctions_3_3_Core>();
        bool one = false;
        if (gl) {
            const GLsync fence = surface.getFence();
            if (fence && gl->glIsSync(fence))
                gl->glWaitSync(fence, 0, GL_TIMEOUT_IGNORED);
            one = Tev::OGLBase::firstChannelIsOneEverywhere(surface.getTextureId(), gl);
        }
        m_context->doneCurrent();
        return one;
    }

    // The context goes on the thread it was current on.
    void release()
    {
        const Tev::OGLBase::GLGateScope gate;
        m_context.reset();
    }

private:
    bool ensureContext()
    {
        if (m_context)
            return true;
        auto context = std::make_unique<QOpenGLContext>();
        context->setShareContext(QOpenGLContext::globalShareContext());
        if (!context->create() || !context->versionFunctions<QOpenGLFunctions_3_3_Core>()) {
            crucGuiLogger().error(kTag) << "Tev::CrucGUI::OpacityCoverageCheck: cannot make an OpenGL context to "
                                           "read the opacity: it is drawn as one that hides something";
            return false;
        }
        m_context = std::move(context);
        return true;
    }

    QOffscreenSurface* m_surface;
    std::unique_ptr<QOpenGLContext> m_context;
};

OpacityCoverageCheck::OpacityCoverageCheck(QObject* parent)
    : QObject(parent)
    , m_surface(std::make_unique<QOffscreenSurface>())
    , m_thread(std::make_unique<QThread>())
{
    m_surface->setFormat(QOpenGLContext::globalShareContext() ? QOpenGLContext::globalShareContext()->format()
                                                              : QSurfaceFormat::defaultFormat());
    m_surface->create();
    m_reader = std::make_unique<OpacityCoverageReader>(m_surface.get());
    m_thread->setObjectName(QStringLiteral("Opacity check"));
    m_reader->moveToThread(m_thread.get());
    m_thread->start();
}

OpacityCoverageCheck::~OpacityCoverageCheck()
{
    cancel();
    // Behind the reads still queued, the context goes on its own thread,
    // then the thread ends.
    OpacityCoverageReader* reader = m_reader.get();
    QMetaObject::invokeMethod(
        reader,
        [reader] {
            reader->release();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    // The thread may wait for the gate behind a long unit of another's; one
    // that never ends is left to the end of the program with its reader.
    if (!m_thread->wait(kEndTimeoutMs)) {
        crucGuiLogger().error(kTag) << "Tev::CrucGUI::OpacityCoverageCheck::~OpacityCoverageCheck(): the read of "
                                       "an opacity has not ended after "
                                    << kEndTimeoutMs / 1000 << " s; its thread is left to the end of the program";
        static_cast<void>(m_reader.release());
        static_cast<void>(m_thread.release());
        static_cast<void>(m_surface.release());
        return;
    }
    m_reader.reset();
}

void OpacityCoverageCheck::ask(const Tev::RenderableBase::CrucSurfaceSPtr& surface, std::function<void(bool)> answer)
{
    const std::uint64_t question = ++m_question;
    m_answer = std::move(answer);
    OpacityCoverageReader* reader = m_reader.get();
    const QPointer<OpacityCoverageCheck> self(this);
    QMetaObject::invokeMethod(
        reader,
        [reader, surface, question, self] {
            const bool one = surface && reader->hidesNothing(*surface);
            // Back through the application: the check may be gone by then.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, question, one] {
                    if (self)
                        self->onAnswer(question, one);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void OpacityCoverageCheck::cancel()
{
    ++m_question;
    m_answer = nullptr;
}

void OpacityCoverageCheck::onAnswer(std::uint64_t question, bool hidesNothing)
{
    if (question != m_question || !m_answer)
        return;
    const std::function<void(bool)> answer = std::move(m_answer);
    m_answer = nullptr;
    answer(hidesNothing);
}

} // namespace Tev::CrucGUI

#include "viewport/OpacityCoverageCheck.h"

#include "update/CrucGuiLogger.h"

#include "core/async/ShutdownBudget.h"
#include "oglbase/GLGate.h"
#include "oglbase/TextureUtils.h"

#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QPointer>
#include <QThread>

#include <chrono>
#include <memory>

namespace Tev::CrucGUI {

namespace {
const char* const kTag = "OpacityCoverageCheck";
// How long the end of the check waits for a read still running: one behind
// a frame that never ends must not hold the program's quit, and within the
// quit the wait takes no more than is left of the quit's bound.
constexpr std::chrono::milliseconds kEndTimeout{30000};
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
    // that does not end in time runs on with its reader, which go once it
    // has ended (never, when it outlives the event loop).
    const Tev::Core::ShutdownBudget::Wait wait(kEndTimeout);
    if (m_thread->wait(static_cast<unsigned long>(wait.bound().count()))) {
        m_reader.reset();
        return;
    }
    crucGuiLogger().error(kTag) << "Tev::CrucGUI::OpacityCoverageCheck::~OpacityCoverageCheck(): the read of "
                                   "an opacity has not ended after "
                                << wait.bound().count() << " ms; its thread is left running";
    QThread* thread = m_thread.release();
    static_cast<void>(m_reader.release());
    QOffscreenSurface* surface = m_surface.release();
    if (!QCoreApplication::instance())
        return;
    // On this thread, which made the surface: the finished signal's queued
    // call, or the thread found ended here, whichever comes first.
    auto reaped = std::make_shared<bool>(false);
    const auto reap = [thread, reader, surface, reaped] {
        if (*reaped)
            return;
        *reaped = true;
        thread->wait();
        delete reader;
        delete surface;
        delete thread;
        crucGuiLogger().info(kTag) << "Tev::CrucGUI::OpacityCoverageCheck: the read of an opacity left running "
                                      "has ended";
    };
    QObject::connect(thread, &QThread::finished, QCoreApplication::instance(), reap, Qt::QueuedConnection);
    if (thread->isFinished())
        reap();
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

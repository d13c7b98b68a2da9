#include "oglbase/GLGate.h"

#include "oglbase/OGLBaseLogger.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QRegularExpression>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Tev::OGLBase {

namespace {

const char* const kTag = "GLGate";

// A ticket lock: each thread that asks takes the next ticket and goes in when
// its ticket is served, so a thread that leaves and asks again at once (the
// engine between its steps) queues behind the threads already waiting.
struct Turns {
    std::mutex mutex;
    std::condition_variable served;
    std::uint64_t nextTicket = 0;
    std::uint64_t nowServing = 0;
};

// Never destroyed: threads that draw may still pass the gate while the
// process ends.
Turns& turns()
{
    static Turns* const instance = new Turns;
    return *instance;
}

std::atomic<int> g_decision{-1};
thread_local int t_levels = 0;

void takeTurn()
{
    Turns& t = turns();
    std::unique_lock<std::mutex> lock(t.mutex);
    const std::uint64_t ticket = t.nextTicket++;
    t.served.wait(lock, [&] { return t.nowServing == ticket; });
}

void passTurn()
{
    Turns& t = turns();
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        ++t.nowServing;
    }
    t.served.notify_all();
}

// Tickets taken and not yet served, the one being served included.
std::uint64_t ticketsOut()
{
    Turns& t = turns();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.nextTicket - t.nowServing;
}

} // namespace

bool GLGate::needsGate(const QString& renderer, const QString& version)
{
    if (!renderer.startsWith(QLatin1String("llvmpipe")))
        return false;
    static const QRegularExpression mesa(QStringLiteral("Mesa (\\d+)\\."));
    const QRegularExpressionMatch match = mesa.match(version);
    // A software renderer whose version cannot be read is taken for one of
    // the affected: the gate costs some speed, its lack the program.
    return !match.hasMatch() || match.captured(1).toInt() < 23;
}

void GLGate::decide(const QString& renderer, const QString& version)
{
    if (g_decision.load() != -1)
        return;
    const QByteArray override = qgetenv("SORBEX_CRUCIVEL_GL_GATE");
    bool on = needsGate(renderer, version);
    if (override == "on")
        on = true;
    else if (override == "off")
        on = false;
    int undecided = -1;
    if (!g_decision.compare_exchange_strong(undecided, on ? 1 : 0))
        return;
    oglBaseLogger().info(kTag) << (on ? "The threads' OpenGL work passes one thread at a time (renderer "
                                      : "The threads' OpenGL work runs at once (renderer ")
                               << renderer << ", version " << version
                               << (override.isEmpty() ? ")" : ", set by SORBEX_CRUCIVEL_GL_GATE)");
}

void GLGate::decideForCurrentContext()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context)
        return;
    QOpenGLFunctions* gl = context->functions();
    auto text = [gl](GLenum name) {
        const GLubyte* value = gl->glGetString(name);
        return value ? QString::fromLatin1(reinterpret_cast<const char*>(value)) : QString();
    };
    decide(text(GL_RENDERER), text(GL_VERSION));
}

bool GLGate::isOn()
{
    return g_decision.load(std::memory_order_acquire) == 1;
}

void GLGate::enter()
{
    if (t_levels > 0) {
        ++t_levels;
        return;
    }
    if (!isOn())
        return;
    takeTurn();
    t_levels = 1;
}

void GLGate::leave()
{
    if (t_levels == 0)
        return;
    if (--t_levels == 0)
        passTurn();
}

void GLGate::yieldToWaiting()
{
    if (t_levels == 0 || ticketsOut() <= 1)
        return;
    passTurn();
    takeTurn();
}

int GLGate::levelsHeldHere()
{
    return t_levels;
}

int GLGate::waitingThreads()
{
    const std::uint64_t out = ticketsOut();
    // The ticket being served is its holder's, when a thread holds the gate.
    return int(out > 0 ? out - 1 : 0);
}

GLGateScope::GLGateScope()
{
    GLGate::enter();
}

GLGateScope::~GLGateScope()
{
    GLGate::leave();
}

GLGateOpening::GLGateOpening()
    : m_levels(t_levels)
{
    if (m_levels == 0)
        return;
    t_levels = 0;
    passTurn();
}

GLGateOpening::~GLGateOpening()
{
    if (m_levels == 0)
        return;
    takeTurn();
    t_levels = m_levels;
}

} // namespace Tev::OGLBase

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

// Two ticket queues: each thread that asks takes the next ticket of its queue
// and goes in when its ticket is at the head and the gate is free, so a
// thread that leaves and asks again at once (the engine between its steps)
// queues behind the threads already waiting. The threads in the first queue
// go before every thread of the second: a window's render thread whose
// synchronisation holds the GUI thread.
struct Turns {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    std::uint64_t nextTicket[2] = {0, 0};
    std::uint64_t nowServing[2] = {0, 0};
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

enum Queue { Ahead = 0, InTurn = 1 };

void takeTurn(Queue queue)
{
    Turns& t = turns();
    std::unique_lock<std::mutex> lock(t.mutex);
    const std::uint64_t ticket = t.nextTicket[queue]++;
    t.changed.wait(lock, [&] {
        const bool nobodyAhead = queue == Ahead || t.nowServing[Ahead] == t.nextTicket[Ahead];
        return !t.held && t.nowServing[queue] == ticket && nobodyAhead;
    });
    t.held = true;
    ++t.nowServing[queue];
}

void passTurn()
{
    Turns& t = turns();
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        t.held = false;
    }
    t.changed.notify_all();
}

// The threads waiting in both queues, the holder not among them.
std::uint64_t waiting()
{
    Turns& t = turns();
    std::lock_guard<std::mutex> lock(t.mutex);
    return (t.nextTicket[Ahead] - t.nowServing[Ahead]) + (t.nextTicket[InTurn] - t.nowServing[InTurn]);
}

void enterQueue(Queue queue)
{
    if (t_levels > 0) {
        ++t_levels;
        return;
    }
    if (!GLGate::isOn())
        return;
    takeTurn(queue);
    t_levels = 1;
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
    enterQueue(InTurn);
}

void GLGate::enterAhead()
{
    enterQueue(Ahead);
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
    if (t_levels == 0 || waiting() == 0)
        return;
    passTurn();
    takeTurn(InTurn);
}

int GLGate::levelsHeldHere()
{
    return t_levels;
}

int GLGate::waitingThreads()
{
    return int(waiting());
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
    takeTurn(InTurn);
    t_levels = m_levels;
}

} // namespace Tev::OGLBase

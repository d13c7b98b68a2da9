#include "oglbase/GLGate.h"

#include "oglbase/OGLBaseLogger.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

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
    // Who holds the gate and since when, for the report of a long wait; the
    // holder's levels change on its own thread without the lock.
    std::string holderName;
    long holderId = 0;
    std::chrono::steady_clock::time_point heldSince;
    std::atomic<int> holderLevels{0};
};

// A wait this long is reported, once, with the holder: a unit of GL work
// takes milliseconds, so a holder of seconds is one that does not let go or
// waits for something else while it holds the gate.
constexpr std::chrono::seconds kLongWait{3};

// Never destroyed: threads that draw may still pass the gate while the
// process ends.
Turns& turns()
{
    static Turns* const instance = new Turns;
    return *instance;
}

std::atomic<int> g_decision{-1};
thread_local int t_levels = 0;

// Only threads that pass the gate set their levels, so only with it on.
void setLevels(int levels)
{
    t_levels = levels;
    turns().holderLevels.store(levels, std::memory_order_relaxed);
}

// This thread's name as the system shows it (a debugger's list of threads),
// read once.
const std::string& threadName()
{
    thread_local const std::string name = [] {
        char buffer[16] = {};
        if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) != 0)
            return std::string("?");
        return std::string(buffer);
    }();
    return name;
}

long threadId()
{
    thread_local const long id = static_cast<long>(syscall(SYS_gettid));
    return id;
}

double secondsBetween(std::chrono::steady_clock::time_point since, std::chrono::steady_clock::time_point until)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(until - since).count() / 1000.0;
}

// Said once a wait, outside the lock, of what the gate waits for. An
// information and no warning: a loaded machine makes such waits, and the
// window's tests take a warning for a fault of the action they judge.
void reportLongWait(double waited, const std::string& holderName, long holderId, int levels, double held)
{
    auto line = oglBaseLogger().info(kTag);
    line << "Thread " << threadName() << " (" << threadId() << ") has waited " << waited
         << " s for the OpenGL gate; ";
    if (holderName.empty())
        line << "nobody holds it: the threads ahead have not taken it yet";
    else
        line << "thread " << holderName << " (" << holderId << ") holds it with " << levels
             << (levels == 1 ? " level" : " levels") << " since " << held << " s";
}

enum Queue { Ahead = 0, InTurn = 1 };

void takeTurn(Queue queue)
{
    Turns& t = turns();
    std::unique_lock<std::mutex> lock(t.mutex);
    const std::uint64_t ticket = t.nextTicket[queue]++;
    const auto myTurn = [&] {
        const bool nobodyAhead = queue == Ahead || t.nowServing[Ahead] == t.nextTicket[Ahead];
        return !t.held && t.nowServing[queue] == ticket && nobodyAhead;
    };
    const auto asked = std::chrono::steady_clock::now();
    if (!t.changed.wait_until(lock, asked + kLongWait, myTurn)) {
        const auto now = std::chrono::steady_clock::now();
        const std::string holderName = t.held ? t.holderName : std::string();
        const long holderId = t.holderId;
        const int levels = t.holderLevels.load(std::memory_order_relaxed);
        const double held = secondsBetween(t.heldSince, now);
        lock.unlock();
        reportLongWait(secondsBetween(asked, now), holderName, holderId, levels, held);
        lock.lock();
        t.changed.wait(lock, myTurn);
        // How long the wait was in all, told outside the lock once the gate is this thread's.
        const double total = secondsBetween(asked, std::chrono::steady_clock::now());
        lock.unlock();
        oglBaseLogger().info(kTag) << "Thread " << threadName() << " (" << threadId() << ") took the OpenGL gate after "
                                   << total << " s";
        lock.lock();
    }
    t.held = true;
    ++t.nowServing[queue];
    t.holderName = threadName();
    t.holderId = threadId();
    t.heldSince = std::chrono::steady_clock::now();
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
        setLevels(t_levels + 1);
        return;
    }
    if (!GLGate::isOn())
        return;
    takeTurn(queue);
    setLevels(1);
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
    setLevels(t_levels - 1);
    if (t_levels == 0)
        passTurn();
}

void GLGate::yieldToWaiting()
{
    if (t_levels == 0 || waiting() == 0)
        return;
    passTurn();
    takeTurn(InTurn);
    setLevels(t_levels);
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
    setLevels(0);
    passTurn();
}

GLGateOpening::~GLGateOpening()
{
    if (m_levels == 0)
        return;
    takeTurn(InTurn);
    setLevels(m_levels);
}

} // namespace Tev::OGLBase

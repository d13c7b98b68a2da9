#include "oglbase/GLGate.h"

#include "oglbase/OGLBaseLogger.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Tev::OGLBase {

// A place taken without waiting (GLGateTurn), in a queue of the gate.
struct GLGateTurnPlace {
    enum class State { Waiting, Kept, Entered, GivenUp };
    std::function<void()> kept;
    std::string ownerName;
    long owner = 0;
    int queue = 0;
    std::uint64_t ticket = 0;
    State state = State::Waiting;
    // Kept for a thread about to enter: only those the GUI thread may wait
    // for take it back.
    bool claimed = false;
};

namespace {

const char* const kTag = "GLGate";

// Two ticket queues: each thread that asks takes the next ticket of its queue
// and goes in when its ticket is at the head and the gate is free, so a
// thread that leaves and asks again at once (the engine between its steps)
// queues behind the threads already waiting. The threads in the first queue
// go before every thread of the second: a window's render thread, whose
// synchronisation holds the GUI thread and whose frames the next one waits
// for, waits there for no more than the unit in hand and those ahead.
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
    // The places of GLGateTurn by their queue and ticket, and the one the
    // gate is kept for (held meanwhile) with the moment it was kept.
    std::map<std::pair<int, std::uint64_t>, std::shared_ptr<GLGateTurnPlace>> places;
    std::shared_ptr<GLGateTurnPlace> keptFor;
    std::chrono::steady_clock::time_point keptSince;
};

// A wait this long is reported, once, with the holder: a unit of GL work
// takes milliseconds, so a holder of seconds is one that does not let go or
// waits for something else while it holds the gate.
constexpr std::chrono::seconds kLongWait{3};
// How long a gate kept for a place nobody has entered with yet holds off the
// threads waiting in turn: about what the GUI thread takes to come to the
// call that enters on a loaded machine, and short beside a unit of GL work.
constexpr std::chrono::milliseconds kKeptForAPlace{100};

// Never destroyed: threads that draw may still pass the gate while the
// process ends.
Turns& turns()
{
    static Turns* const instance = new Turns;
    return *instance;
}

std::atomic<int> g_decision{-1};
thread_local int t_levels = 0;
// Set on a thread the GUI thread may wait for whenever it draws.
thread_local bool t_ahead = false;

// The test build's audit of GL calls made outside the gate, when it is
// preloaded, learns each thread's levels here; looked up once, at the
// decision, and null otherwise.
using AuditHook = void (*)(int levels);
std::atomic<AuditHook> g_auditHook{nullptr};

// Only threads that pass the gate set their levels, so only with it on.
void setLevels(int levels)
{
    t_levels = levels;
    turns().holderLevels.store(levels, std::memory_order_relaxed);
    if (const AuditHook hook = g_auditHook.load(std::memory_order_relaxed))
        hook(levels);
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

// The queue this thread waits in when it only asks its turn.
Queue ownQueue()
{
    return t_ahead ? Ahead : InTurn;
}

// With the lock: when the gate is free and the queue's head (the first
// queue's before the second's) is a place, the gate is kept for it, over the
// places given up. What is to be called for the place, outside the lock.
std::function<void()> keepForThePlaceAtTheHead(Turns& t)
{
    while (!t.held) {
        const int queue = t.nowServing[Ahead] != t.nextTicket[Ahead] ? Ahead : InTurn;
        const auto found = t.places.find({queue, t.nowServing[queue]});
        // Nobody waits, or a thread waits with the head's ticket.
        if (found == t.places.end())
            return {};
        const std::shared_ptr<GLGateTurnPlace> place = found->second;
        t.places.erase(found);
        ++t.nowServing[queue];
        if (place->state == GLGateTurnPlace::State::GivenUp)
            continue;
        place->state = GLGateTurnPlace::State::Kept;
        t.held = true;
        t.keptFor = place;
        t.keptSince = std::chrono::steady_clock::now();
        t.holderName = "kept for a turn of " + place->ownerName;
        t.holderId = place->owner;
        t.heldSince = t.keptSince;
        t.holderLevels.store(0, std::memory_order_relaxed);
        return place->kept;
    }
    return {};
}

// With the lock: the place the gate is kept for waits again, at the end of
// `queue`, and the gate is free.
void giveTheKeptGateBack(Turns& t, Queue queue)
{
    const std::shared_ptr<GLGateTurnPlace> place = std::move(t.keptFor);
    t.keptFor.reset();
    place->state = GLGateTurnPlace::State::Waiting;
    place->claimed = false;
    place->queue = queue;
    place->ticket = t.nextTicket[queue]++;
    t.places.emplace(std::make_pair(int(queue), place->ticket), place);
    t.held = false;
}

// Waits with the lock until it is this thread's turn (true) or `until`
// (false). A gate kept for a place that nobody enters with comes back to
// this thread at once when it enters ahead or took the place itself, else
// once the place has had its while.
template <typename MyTurn>
bool waitTurn(std::unique_lock<std::mutex>& lock, Queue queue, const MyTurn& myTurn,
              std::optional<std::chrono::steady_clock::time_point> until)
{
    Turns& t = turns();
    for (;;) {
        if (myTurn())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (until && now >= *until)
            return false;
        if (!t.keptFor) {
            if (until)
                t.changed.wait_until(lock, *until);
            else
                t.changed.wait(lock);
            continue;
        }
        const auto due = t.keptSince + kKeptForAPlace;
        if (t.keptFor->claimed && queue != Ahead && t.keptFor->owner != threadId()) {
            if (until)
                t.changed.wait_until(lock, *until);
            else
                t.changed.wait(lock);
            continue;
        }
        if (queue == Ahead || t.keptFor->owner == threadId() || now >= due) {
            giveTheKeptGateBack(t, queue);
            const std::function<void()> kept = keepForThePlaceAtTheHead(t);
            t.changed.notify_all();
            if (kept) {
                lock.unlock();
                kept();
                lock.lock();
            }
            continue;
        }
        t.changed.wait_until(lock, until ? std::min(*until, due) : due);
    }
}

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
    if (!waitTurn(lock, queue, myTurn, asked + kLongWait)) {
        const auto now = std::chrono::steady_clock::now();
        const std::string holderName = t.held ? t.holderName : std::string();
        const long holderId = t.holderId;
        const int levels = t.holderLevels.load(std::memory_order_relaxed);
        const double held = secondsBetween(t.heldSince, now);
        lock.unlock();
        reportLongWait(secondsBetween(asked, now), holderName, holderId, levels, held);
        lock.lock();
        waitTurn(lock, queue, myTurn, std::nullopt);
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
    std::function<void()> kept;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        t.held = false;
        kept = keepForThePlaceAtTheHead(t);
    }
    t.changed.notify_all();
    if (kept)
        kept();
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
    if (on)
        g_auditHook.store(reinterpret_cast<AuditHook>(dlsym(RTLD_DEFAULT, "tev_gl_gate_audit_levels")));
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
    enterQueue(ownQueue());
}

void GLGate::enterAhead()
{
    enterQueue(Ahead);
}

void GLGate::goAheadOnThisThread()
{
    t_ahead = true;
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
    takeTurn(ownQueue());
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

GLGateTurn::GLGateTurn(std::function<void()> kept)
{
    if (!GLGate::isOn())
        return;
    m_place = std::make_shared<GLGateTurnPlace>();
    m_place->kept = std::move(kept);
    m_place->ownerName = threadName();
    m_place->owner = threadId();
    m_place->queue = Ahead;
    Turns& t = turns();
    std::lock_guard<std::mutex> lock(t.mutex);
    m_place->ticket = t.nextTicket[Ahead]++;
    t.places.emplace(std::make_pair(int(Ahead), m_place->ticket), m_place);
    // Kept at once when the gate is free: nobody is told.
    keepForThePlaceAtTheHead(t);
}

GLGateTurn::~GLGateTurn()
{
    if (!m_place)
        return;
    Turns& t = turns();
    std::function<void()> kept;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        if (m_place->state == GLGateTurnPlace::State::Entered)
            return;
        if (t.keptFor == m_place) {
            t.keptFor.reset();
            t.held = false;
        }
        m_place->state = GLGateTurnPlace::State::GivenUp;
        kept = keepForThePlaceAtTheHead(t);
    }
    t.changed.notify_all();
    if (kept)
        kept();
}

bool GLGateTurn::isKept() const
{
    if (m_used)
        return false;
    if (!m_place)
        return true;
    Turns& t = turns();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.keptFor == m_place;
}

bool GLGateTurn::claimIfKept()
{
    if (m_used)
        return false;
    if (!m_place)
        return true;
    Turns& t = turns();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.keptFor != m_place)
        return false;
    m_place->claimed = true;
    return true;
}

bool GLGateTurn::enterIfKept()
{
    if (m_used)
        return false;
    if (!m_place) {
        m_used = true;
        return true;
    }
    if (t_levels > 0) {
        // This thread holds the gate already: the place is not needed.
        setLevels(t_levels + 1);
        Turns& t = turns();
        {
            std::lock_guard<std::mutex> lock(t.mutex);
            m_place->state = GLGateTurnPlace::State::GivenUp;
        }
        m_used = true;
        return true;
    }
    Turns& t = turns();
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        if (t.keptFor != m_place)
            return false;
        t.keptFor.reset();
        m_place->state = GLGateTurnPlace::State::Entered;
        t.holderName = threadName();
        t.holderId = threadId();
        t.heldSince = std::chrono::steady_clock::now();
    }
    m_used = true;
    setLevels(1);
    return true;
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
    takeTurn(ownQueue());
    setLevels(m_levels);
}

} // namespace Tev::OGLBase

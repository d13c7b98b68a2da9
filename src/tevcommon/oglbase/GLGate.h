// The one gate every thread's OpenGL work passes through, one thread at a
// time, where the driver cannot take work from several threads at once; used
// from every thread that draws.
//
// Mesa's software renderer before 23 answers each texture upload, read-back,
// mipmap build, blit, swap and texture bind for a draw by asking every
// context of the screen whether one of its pending frames still uses that
// texture, and reads each context's lists for it without that context's lock
// while the context's own thread links and frees their blocks. All contexts
// of the program share one screen, so two threads drawing at once could end
// the program inside the driver. With the gate on, a thread holds it for
// each unit of its GL work (from making its context current to after its
// flush or swap); with it off (every other driver) entering and leaving cost
// a read of one flag.
//
// The gate is recursive on its thread and fair: the threads waiting for it
// get it in the order they asked, those the GUI thread waits for first. A
// thread holding it never waits for another thread that draws: it leaves the
// gate for that wait (`GLGateOpening`).
#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace Tev::OGLBase {

class GLGate {
public:
    // Whether the driver with these GL_RENDERER and GL_VERSION strings needs
    // the gate: the software renderer "llvmpipe" of a Mesa before 23.
    static bool needsGate(const QString& renderer, const QString& version);

    // Decides once for the process, before the threads that draw start, from
    // the strings of a current context. The variable
    // SORBEX_CRUCIVEL_GL_GATE set to "on" or "off" overrides the strings
    // (for tests and for a driver that is known better than its version).
    // Later calls change nothing; the decision is logged.
    static void decide(const QString& renderer, const QString& version);
    // As decide, from the strings of the context current on this thread;
    // nothing without one.
    static void decideForCurrentContext();
    // True once decided on; false before any decision.
    static bool isOn();

    // Enters the gate for this thread (waits its turn unless it holds it
    // already); each enter pairs with one leave on the same thread. Without
    // the gate on, nothing.
    static void enter();
    // As enter, before every thread that waits by enter: for a thread that
    // the GUI thread waits for meanwhile.
    static void enterAhead();
    // For a thread the GUI thread may wait for whenever it draws (a window's
    // render thread, whose frame the window's next synchronisation waits
    // for): from now on every enter of this thread's goes ahead, the returns
    // of `GLGateOpening` and `yieldToWaiting` too, so that it never waits
    // behind the threads in turn.
    static void goAheadOnThisThread();
    // Leaves one level; the last level lets the next thread in. Without a
    // level held by this thread, nothing.
    static void leave();
    // Between two parts of a long unit (a step of the engine): when another
    // thread waits, the gate goes to the threads that wait and then comes
    // back, with this thread's levels as they were.
    static void yieldToWaiting();
    // How many levels this thread holds.
    static int levelsHeldHere();
    // How many threads wait for the gate now.
    static int waitingThreads();
};

struct GLGateTurnPlace;

// A place ahead in the gate's queue (as `enterAhead` takes) for a thread that
// must not wait for the gate: the GUI thread, before the work of a frame it
// waits for. The place is taken without waiting; once its turn comes the
// gate is kept for it and `kept` is called, on the thread that let the gate
// go and outside the gate's lock, and one thread may then enter with it at
// once. A gate kept for a place nobody enters with goes back to the threads
// that wait for it: at once to one entering ahead (the GUI thread may be
// waiting for that one) or to the thread that took the place, to the others
// after a fraction of a second; the place then waits behind them and `kept`
// is called again. With the gate off the place is kept from the start.
class GLGateTurn {
public:
    // `kept` is called each time the gate is kept for the place later than
    // its taking, never from the constructor.
    explicit GLGateTurn(std::function<void()> kept);
    // Gives the place, or the gate kept for it, back.
    ~GLGateTurn();
    GLGateTurn(const GLGateTurn&) = delete;
    GLGateTurn& operator=(const GLGateTurn&) = delete;

    // Whether the gate is kept for the place now (with the gate off: until
    // it is entered with).
    bool isKept() const;
    // As isKept; a gate kept stays so for the place until it is entered
    // with or given up, but for a thread entering ahead or the place's own:
    // for a thread that is about to enter.
    bool claimIfKept();
    // When the gate is kept for the place: this thread enters it with one
    // level (left with GLGate::leave), the place is used up, true. Otherwise
    // nothing, false; the place waits on.
    bool enterIfKept();

private:
    std::shared_ptr<GLGateTurnPlace> m_place;
    bool m_used = false;
};

// Holds the gate for its lifetime.
class GLGateScope {
public:
    GLGateScope();
    ~GLGateScope();
    GLGateScope(const GLGateScope&) = delete;
    GLGateScope& operator=(const GLGateScope&) = delete;
};

// Leaves every level this thread holds for its lifetime, for a wait on
// another thread that draws, and takes them back at its end.
class GLGateOpening {
public:
    GLGateOpening();
    ~GLGateOpening();
    GLGateOpening(const GLGateOpening&) = delete;
    GLGateOpening& operator=(const GLGateOpening&) = delete;

private:
    int m_levels = 0;
};

} // namespace Tev::OGLBase

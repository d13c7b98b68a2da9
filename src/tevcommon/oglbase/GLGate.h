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

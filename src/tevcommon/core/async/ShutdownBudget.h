// The time the program's end may spend waiting for work that does not end
// (an export or a render whose engine does not come back). Every bounded
// wait of the shutdown draws on it, so that waits one after the other on the
// same hung work do not add up to one bound each; waits that overlap (one
// turning the event loop inside another, or on two threads) draw once for
// the time they overlap. Outside a shutdown each wait has its own bound.
// Thread-safe.
#pragma once

#include <chrono>

namespace Tev::Core {

class ShutdownBudget {
public:
    static constexpr std::chrono::milliseconds Total{10000};
    // What a wait gets however little is left, so that work that does end at
    // once (a render that stops at its cancel) still ends within it.
    static constexpr std::chrono::milliseconds Least{250};

    // The shutdown begins: from here on waits draw on `total`. No change
    // while one runs.
    static void begin(std::chrono::milliseconds total = Total);
    // Back to one bound per wait.
    static void end();

    // One bounded wait, from its construction to its destruction.
    class Wait {
    public:
        explicit Wait(std::chrono::milliseconds ownBound);
        ~Wait();
        Wait(const Wait&) = delete;
        Wait& operator=(const Wait&) = delete;

        // Its own bound; within a shutdown, what is left of the budget when
        // that is shorter (at least Least).
        std::chrono::milliseconds bound() const { return m_bound; }
        std::chrono::steady_clock::time_point deadline() const { return m_deadline; }

    private:
        std::chrono::milliseconds m_bound;
        std::chrono::steady_clock::time_point m_deadline;
        bool m_draws = false;
    };
};

} // namespace Tev::Core

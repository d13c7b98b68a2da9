#include "core/async/ShutdownBudget.h"

#include <algorithm>
#include <mutex>

namespace Tev::Core {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Budget {
    std::mutex mutex;
    bool running = false;
    milliseconds left{0};
    // The waits drawing now, and since when the first of them runs.
    int waits = 0;
    Clock::time_point since;
};

Budget& budget()
{
    static Budget state;
    return state;
}

milliseconds elapsedSince(Clock::time_point start, Clock::time_point now)
{
    return std::chrono::duration_cast<milliseconds>(now - start);
}

} // namespace

void ShutdownBudget::begin(milliseconds total)
{
    Budget& state = budget();
    const std::lock_guard<std::mutex> lock(state.mutex);
    if (state.running)
        return;
    state.running = true;
    state.left = total;
}

void ShutdownBudget::end()
{
    Budget& state = budget();
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.running = false;
}

ShutdownBudget::Wait::Wait(milliseconds ownBound)
    : m_bound(ownBound)
{
    Budget& state = budget();
    const Clock::time_point now = Clock::now();
    {
        const std::lock_guard<std::mutex> lock(state.mutex);
        if (state.running) {
            const milliseconds left = state.left - (state.waits > 0 ? elapsedSince(state.since, now) : milliseconds(0));
            m_bound = std::min(ownBound, std::max(Least, left));
            if (state.waits++ == 0)
                state.since = now;
            m_draws = true;
        }
    }
    m_deadline = now + m_bound;
}

ShutdownBudget::Wait::~Wait()
{
    if (!m_draws)
        return;
    Budget& state = budget();
    const std::lock_guard<std::mutex> lock(state.mutex);
    if (--state.waits == 0 && state.running)
        state.left = std::max(milliseconds(0), state.left - elapsedSince(state.since, Clock::now()));
}

} // namespace Tev::Core

// What the machine gave a test over a span, to tell a slow program from a
// crowded machine. A thread that only sleeps, in short steps, is woken late
// when the machine cannot answer (busy processors, memory short, the process
// stopped): its lateness is the time nothing of the process could run. The
// processor time of the process is the work it was given meanwhile.
//
// A time a test bounds is judged against it: the program is slow only where
// the control was not late, and a bound that only ends a hang counts the
// time the machine answered in (`answered()`), not the wall clock.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

namespace Tev::Test {

class Control {
public:
    using Clock = std::chrono::steady_clock;
    using Ms = std::chrono::milliseconds;

    explicit Control(Ms step = Ms(10))
        : m_step(step)
        , m_start(Clock::now())
        , m_cpuStart(processCpu())
        , m_thread([this] { sleepInSteps(); })
    {
    }
    ~Control() { stop(); }
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // Ends the span; what it measured stays readable.
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopped)
                return;
            m_stopped = true;
            m_end = Clock::now();
            m_cpuEnd = processCpu();
        }
        m_wake.notify_all();
        m_thread.join();
    }

    Ms wall() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::chrono::duration_cast<Ms>((m_stopped ? m_end : Clock::now()) - m_start);
    }
    // The longest the sleeping thread was woken late, the sleep it is in now
    // counted as far as it has gone past its end.
    Ms longestLateness() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::max(m_longest, currentLateness());
    }
    Ms totalLateness() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_total + currentLateness();
    }
    // The wall time of the span less the time the machine did not answer.
    Ms answered() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Ms wall = std::chrono::duration_cast<Ms>((m_stopped ? m_end : Clock::now()) - m_start);
        return wall - m_total - currentLateness();
    }
    // Processor time of the whole process over the span.
    Ms processorTime() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::chrono::duration_cast<Ms>((m_stopped ? m_cpuEnd : processCpu()) - m_cpuStart);
    }

    // For a failure's message.
    std::string describe() const
    {
        char text[256];
        std::snprintf(text, sizeof text,
                      "over %lld ms a thread that only sleeps in %lld ms steps was woken up to %lld ms late "
                      "(%lld ms in all), and the process had %lld ms of processor time",
                      static_cast<long long>(wall().count()), static_cast<long long>(m_step.count()),
                      static_cast<long long>(longestLateness().count()),
                      static_cast<long long>(totalLateness().count()),
                      static_cast<long long>(processorTime().count()));
        return text;
    }

    static Ms processCpu()
    {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return Ms(static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
    }

private:
    // Under m_mutex.
    Ms currentLateness() const
    {
        if (m_stopped || !m_sleeping)
            return Ms(0);
        return std::max(Ms(0), std::chrono::duration_cast<Ms>(Clock::now() - m_due));
    }

    void sleepInSteps()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Each step is due a step after the last wake-up was read, so that a
        // stop between two sleeps counts as one inside a sleep does.
        Clock::time_point woke = Clock::now();
        while (!m_stopped) {
            m_due = woke + m_step;
            m_sleeping = true;
            // Woken early only by the end of the span, which measures nothing.
            if (m_wake.wait_until(lock, m_due, [this] { return m_stopped; }))
                break;
            m_sleeping = false;
            woke = Clock::now();
            const Ms late = std::chrono::duration_cast<Ms>(woke - m_due);
            if (late > Ms(0)) {
                m_total += late;
                m_longest = std::max(m_longest, late);
            }
        }
        m_sleeping = false;
    }

    const Ms m_step;
    const Clock::time_point m_start;
    const Ms m_cpuStart;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopped = false;
    bool m_sleeping = false;
    Clock::time_point m_due;
    Clock::time_point m_end;
    Ms m_cpuEnd{0};
    Ms m_total{0};
    Ms m_longest{0};
    std::thread m_thread;
};

} // namespace Tev::Test

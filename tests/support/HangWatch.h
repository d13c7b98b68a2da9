// Ends the test program with a failure when a step it watches has not ended
// within its bound: a step that never returns (a shutdown waiting on a
// render that never ends, a thread waiting on a condition destroyed under
// it) must fail its test rather than hang the whole run, and what it uses
// cannot be taken down while it is still running.
#pragma once

#include "FailureReport.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace Tev::Test {

class HangWatch {
public:
    HangWatch(std::chrono::milliseconds limit, std::string what)
        : m_what(std::move(what))
        , m_thread([this, limit] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_ended.wait_for(lock, limit, [this] { return m_done; }))
                return;
            std::fflush(stdout);
            std::fflush(stderr);
            // Told on the program's own stderr with every thread's stack,
            // where the step hangs: the step may be capturing stderr.
            const std::string why = "Failure: " + m_what + " did not end within " +
                                    std::to_string(limit.count()) + " ms";
            reportEveryThreadsStack(why.c_str());
            std::_Exit(1);
        })
    {
    }
    ~HangWatch()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_ended.notify_all();
        m_thread.join();
    }
    HangWatch(const HangWatch&) = delete;
    HangWatch& operator=(const HangWatch&) = delete;

private:
    std::string m_what;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace Tev::Test

// Helpers of the network tests: the process-wide network service made once,
// a proxy-free environment, and waiting on a condition with the event loop
// running.
#pragma once

#include "network/NetworkService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace Tev::NetTest {

// Removes the proxy variables that the system proxy reads, so requests to
// the local test server go straight to it.
inline void clearProxyEnvironment()
{
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"})
        qunsetenv(name);
}

inline Tev::NetUtils::NetworkService* ensureNetworkService()
{
    clearProxyEnvironment();
    return Tev::NetUtils::NetworkService::create();
}

// Runs the event loop until `condition` holds or `timeoutMs` passes.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Runs the event loop for `ms` milliseconds.
inline void spin(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

} // namespace Tev::NetTest

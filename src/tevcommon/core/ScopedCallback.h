// Runs a function when a scope ends, however it ends.
#pragma once

#include <functional>
#include <utility>

namespace Tev::Core {

class ScopedCallback {
public:
    explicit ScopedCallback(std::function<void()> callback = {}) : m_callback(std::move(callback)) {}
    ~ScopedCallback()
    {
        if (m_callback)
            m_callback();
    }
    ScopedCallback(const ScopedCallback&) = delete;
    ScopedCallback& operator=(const ScopedCallback&) = delete;

private:
    std::function<void()> m_callback;
};

} // namespace Tev::Core

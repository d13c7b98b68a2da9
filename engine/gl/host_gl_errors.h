// The OpenGL errors pending on the host's context when the engine starts
// using it: taken out before the engine's own error checks (which drain
// what they find) and raised again when the engine is done, so that the
// host finds its error state as it left it. Render thread only.
#pragma once

#include <cstdint>

namespace sorbex {

class host_gl_errors {
public:
    host_gl_errors() = default;
    host_gl_errors(const host_gl_errors&) = delete;
    host_gl_errors& operator=(const host_gl_errors&) = delete;
    ~host_gl_errors() { give_back(); }

    // Drains the pending errors; on the first call only.
    void take();
    // Raises each taken error again, in the order they were read. Errors
    // that no call without side effects can raise (out of memory, stack
    // overflow) are not raised again.
    void give_back();

private:
    static constexpr unsigned capacity = 8;
    uint32_t m_errors[capacity] = {};
    unsigned m_count = 0;
    bool m_taken = false;
};

// Makes the current context record `error` through a call that changes no
// other state; false for the errors no such call raises.
bool raise_gl_error(uint32_t error);

} // namespace sorbex

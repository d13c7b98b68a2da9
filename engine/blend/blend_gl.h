// The blending engines' own OpenGL context: a headless EGL context (Mesa's
// llvmpipe where there is no GPU) that the engine makes current around its
// work on whatever thread calls it, putting the caller's context back after.
#pragma once

#include <epoxy/egl.h>

#include <mutex>

namespace sorbex::blend {

// What is current on a thread: the context with its display and surfaces.
struct egl_binding {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLSurface draw = EGL_NO_SURFACE;
    EGLSurface read = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;

    bool empty() const { return context == EGL_NO_CONTEXT; }
};

egl_binding current_binding();
// Makes the binding current on the calling thread; an empty binding leaves
// the thread without a context.
bool make_current(const egl_binding& binding, EGLDisplay fallbackDisplay);

// One surfaceless OpenGL 3.3 core context. Its display is shared with the
// rest of the process, so it is never terminated.
class private_context {
public:
    private_context() = default;
    private_context(const private_context&) = delete;
    private_context& operator=(const private_context&) = delete;
    ~private_context() { destroy(); }

    bool create();
    void destroy();
    bool valid() const { return m_context != EGL_NO_CONTEXT; }
    egl_binding binding() const;
    EGLDisplay display() const { return m_display; }

private:
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
};

// Holds the engine's lock and keeps the private context current on the
// calling thread for its lifetime. Scopes nest on one thread (a host callback
// may call the engine again); only the outermost one switches contexts, and
// it remembers what the caller had current so that the engine can read the
// caller's textures.
class context_scope {
public:
    context_scope(std::recursive_mutex& lock, const private_context& context);
    context_scope(const context_scope&) = delete;
    context_scope& operator=(const context_scope&) = delete;
    ~context_scope();

    // False when the private context could not be made current.
    bool ok() const { return m_ok; }
    // What the calling thread had current when its outermost scope began.
    static const egl_binding& caller();
    // Makes the private context current again, after host code that may have
    // changed it; false when that failed.
    static bool reassert();
    // Runs `read` with the caller's context current, then comes back; false
    // when the caller had no context or a switch failed.
    template <typename Read>
    static bool with_caller_context(Read&& read)
    {
        if (caller().empty() || !switch_to_caller())
            return false;
        read();
        return reassert();
    }

private:
    static bool switch_to_caller();

    std::unique_lock<std::recursive_mutex> m_guard;
    bool m_outer = false;
    bool m_ok = false;
};

} // namespace sorbex::blend

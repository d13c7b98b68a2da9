/*
 * Switches whichever thread enters the engine to a private EGL context and gives it back its
 * former binding on leaving. A context_scope takes the lock, then counts nesting in a thread-local
 * record; the outermost scope stores both bindings there and switches, while inner ones only check
 * that the private context is still current. The static calls read the same record, so they have
 * bindings to work with only while a scope is open on that thread. A private_context must be
 * created first, or the scope reports not ok.
 */
#include "engine/blend/blend_gl.h"

namespace sorbex::blend {

namespace {

// Both bindings are meaningful only while depth is above zero: the outermost scope fills them and
// clears them again.
struct thread_state {
    int depth = 0;
    egl_binding caller;
    egl_binding own;
};
// In the static thread-local block that the C library keeps for libraries
// loaded at run time, not in a block of its own allocated on each thread's
// first call: every rendering thread passes here, and a sanitizer build's
// leak check misreads the bounds of such allocated blocks (see
// tests/CMakeLists.txt). Also one load where the default model makes a call.
thread_local thread_state t_state __attribute__((tls_model("initial-exec")));

} // namespace

egl_binding current_binding()
{
    egl_binding b;
    b.context = eglGetCurrentContext();
    if (b.context == EGL_NO_CONTEXT)
        return b;
    b.display = eglGetCurrentDisplay();
    b.draw = eglGetCurrentSurface(EGL_DRAW);
    b.read = eglGetCurrentSurface(EGL_READ);
    return b;
}

bool make_current(const egl_binding& binding, EGLDisplay fallbackDisplay)
{
    // Letting go of a context still takes a display: the thread's current one, else the fallback.
    // With neither, nothing is current and the call succeeds.
    if (binding.empty()) {
        const EGLDisplay display = eglGetCurrentDisplay();
        if (display == EGL_NO_DISPLAY && fallbackDisplay == EGL_NO_DISPLAY)
            return true;
        return eglMakeCurrent(display != EGL_NO_DISPLAY ? display : fallbackDisplay, EGL_NO_SURFACE,
                              EGL_NO_SURFACE, EGL_NO_CONTEXT) == EGL_TRUE;
    }
    return eglMakeCurrent(binding.display, binding.draw, binding.read, binding.context) == EGL_TRUE;
}

bool private_context::create()
{
    destroy();
    const EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor))
        return false;
    if (!eglBindAPI(EGL_OPENGL_API))
        return false;
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    const EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT)
        return false;
    // The members are set only after the last step succeeded, so a failed create leaves valid()
    // false.
    m_display = display;
    m_context = context;
    return true;
}

void private_context::destroy()
{
    if (m_context == EGL_NO_CONTEXT)
        return;
    eglDestroyContext(m_display, m_context);
    m_context = EGL_NO_CONTEXT;
    m_display = EGL_NO_DISPLAY;
}

egl_binding private_context::binding() const
{
    egl_binding b;
    b.display = m_display;
    b.context = m_context;
    return b;
}

context_scope::context_scope(std::recursive_mutex& lock, const private_context& context) : m_guard(lock)
{
    thread_state& s = t_state;
    m_outer = s.depth++ == 0;
    if (!m_outer) {
        // A nested scope ignores its own context argument and stays with the outermost one's. Host
        // code may have switched contexts since, hence the check.
        m_ok = eglGetCurrentContext() == s.own.context || reassert();
        return;
    }
    s.caller = current_binding();
    s.own = context.binding();
    m_ok = context.valid() && (s.caller.context == s.own.context || make_current(s.own, s.own.display));
}

context_scope::~context_scope()
{
    thread_state& s = t_state;
    --s.depth;
    if (!m_outer)
        return;
    // A caller that already had the private context current was not switched, so nothing is put
    // back.
    if (s.caller.context != s.own.context)
        make_current(s.caller, s.own.display);
    s.caller = egl_binding{};
    s.own = egl_binding{};
}

const egl_binding& context_scope::caller()
{
    return t_state.caller;
}

bool context_scope::reassert()
{
    const thread_state& s = t_state;
    if (s.own.empty())
        return false;
    if (eglGetCurrentContext() == s.own.context)
        return true;
    return make_current(s.own, s.own.display);
}

bool context_scope::switch_to_caller()
{
    return make_current(t_state.caller, t_state.own.display);
}

} // namespace sorbex::blend

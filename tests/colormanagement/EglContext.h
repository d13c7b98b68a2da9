// A headless OpenGL context (EGL surfaceless platform, Mesa) in which tests
// compile the generated GLSL.
#pragma once

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <string>

namespace Tev::ColorManagement::Test {

// Sets up a desktop OpenGL context without a window and makes it current on the constructing
// thread, so that shaders can be compiled there. The constructor stops at the first failing step
// and records it in m_error, which is what isValid() tests. compileFragmentShader() is static and
// works on whichever context is current, so a valid EglContext must be alive on the calling
// thread.
class EglContext {
public:
    EglContext()
    {
        m_display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (m_display == EGL_NO_DISPLAY) {
            m_error = "no surfaceless EGL display";
            return;
        }
        if (!eglInitialize(m_display, nullptr, nullptr)) {
            m_error = "eglInitialize failed";
            // Nothing was initialised, so the reset makes the destructor skip its teardown. Later
            // failures keep the display, which then still has to be terminated.
            m_display = EGL_NO_DISPLAY;
            return;
        }
        // Must precede eglCreateContext, which creates a context for the bound API; the default is
        // OpenGL ES.
        eglBindAPI(EGL_OPENGL_API);
        const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        // eglChooseConfig also succeeds when nothing matches, so the count is checked too.
        if (!eglChooseConfig(m_display, configAttributes, &config, 1, &count) || count == 0) {
            m_error = "no EGL configuration for desktop OpenGL";
            return;
        }
        m_context = eglCreateContext(m_display, config, EGL_NO_CONTEXT, nullptr);
        if (m_context == EGL_NO_CONTEXT) {
            m_error = "eglCreateContext failed";
            return;
        }
        if (!eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context))
            m_error = "eglMakeCurrent failed";
    }

    ~EglContext()
    {
        if (m_display == EGL_NO_DISPLAY)
            return;
        // A context that is still current is only marked for deletion, so it is released first.
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (m_context != EGL_NO_CONTEXT)
            eglDestroyContext(m_display, m_context);
        eglTerminate(m_display);
    }

    // A copy would destroy the same context and terminate the same display a second time.
    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;

    bool isValid() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }

    // Compiles a fragment shader; returns the info log on failure, empty on success.
    static std::string compileFragmentShader(const std::string& source)
    {
        const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
        const char* text = source.c_str();
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        GLint status = GL_FALSE;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
        std::string log;
        if (status != GL_TRUE) {
            GLint length = 0;
            glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
            // At least one character, so &log[0] is valid and log[0] is '\0' if the driver writes
            // nothing.
            log.resize(static_cast<size_t>(length > 1 ? length : 1));
            glGetShaderInfoLog(shader, length, nullptr, &log[0]);
            // An empty string means success to the caller, so a failure without a log needs a text
            // of its own.
            if (log.empty() || log[0] == '\0')
                log = "compile failed without a log";
        }
        glDeleteShader(shader);
        return log;
    }

private:
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
    std::string m_error;
};

} // namespace Tev::ColorManagement::Test

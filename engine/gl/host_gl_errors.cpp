#include "engine/gl/host_gl_errors.h"

#include <epoxy/gl.h>

namespace sorbex {

void host_gl_errors::take()
{
    if (m_taken)
        return;
    m_taken = true;
    // A context records each kind of error once until it is read, so a
    // handful of reads empties it; the bound keeps a lost context (which
    // may report an error on every read) from holding us here.
    for (unsigned i = 0; i < 64; ++i) {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR)
            break;
        if (m_count < capacity)
            m_errors[m_count++] = error;
    }
}

void host_gl_errors::give_back()
{
    if (!m_taken)
        return;
    m_taken = false;
    for (unsigned i = 0; i < m_count; ++i)
        raise_gl_error(m_errors[i]);
    m_count = 0;
}

bool raise_gl_error(uint32_t error)
{
    switch (error) {
    case GL_INVALID_ENUM: {
        GLint ignored = 0;
        glGetIntegerv(0, &ignored);
        return true;
    }
    case GL_INVALID_VALUE:
        glGetStringi(GL_EXTENSIONS, 0xFFFFFFFFu);
        return true;
    case GL_INVALID_OPERATION:
        // A name no one generated: binding it is refused and binds nothing.
        glBindVertexArray(0xFFFFFFFFu);
        return true;
    case GL_INVALID_FRAMEBUFFER_OPERATION: {
        // A clear of nothing into a framebuffer without attachments.
        GLint previous = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
        GLuint empty = 0;
        glGenFramebuffers(1, &empty);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, empty);
        glClear(0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previous));
        glDeleteFramebuffers(1, &empty);
        return true;
    }
    default:
        return false;
    }
}

} // namespace sorbex

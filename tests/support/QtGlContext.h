// A Qt OpenGL context of the application's share group on an offscreen
// surface, for the tests of GL code written against Qt (under xvfb with
// Mesa's llvmpipe). Made on the GUI thread.
#pragma once

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>

#include <memory>
#include <string>

namespace Tev::Test {

class QtGlContext {
public:
    QtGlContext()
    {
        m_context.setShareContext(QOpenGLContext::globalShareContext());
        if (!m_context.create()) {
            m_error = "cannot create an OpenGL context";
            return;
        }
        m_surface.setFormat(m_context.format());
        m_surface.create();
        if (!m_surface.isValid()) {
            m_error = "cannot create an offscreen surface";
            return;
        }
        makeCurrent();
        m_functions = m_context.versionFunctions<QOpenGLFunctions_3_3_Core>();
        if (!m_functions || !m_functions->initializeOpenGLFunctions()) {
            m_functions = nullptr;
            m_error = "no OpenGL 3.3 core functions";
        }
    }
    ~QtGlContext()
    {
        if (QOpenGLContext::currentContext() == &m_context)
            m_context.doneCurrent();
    }
    QtGlContext(const QtGlContext&) = delete;
    QtGlContext& operator=(const QtGlContext&) = delete;

    // Empty when the context is usable.
    const std::string& error() const { return m_error; }
    QOpenGLFunctions_3_3_Core* gl() const { return m_functions; }
    QOpenGLContext& context() { return m_context; }
    bool makeCurrent() { return m_context.makeCurrent(&m_surface); }
    void doneCurrent() { m_context.doneCurrent(); }

private:
    QOpenGLContext m_context;
    QOffscreenSurface m_surface;
    QOpenGLFunctions_3_3_Core* m_functions = nullptr;
    std::string m_error;
};

} // namespace Tev::Test

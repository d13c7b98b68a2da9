// The one OpenGL context in which every framebuffer of every polymorphic
// image lives: the context of a hidden 2 x 2 widget, owned by a component of
// the process-wide registry. GLContextScope makes it current for one
// operation and then restores exactly what was current before. Both are used
// on the GUI thread.
#pragma once

#include "oglbase/GLGate.h"

#include <QObject>
#include <QSharedPointer>

#include <memory>

class QGLContext;
class QGLWidget;
class QOpenGLContext;
class QOpenGLShaderProgram;
class QSurface;

namespace Tev::Graphics {

class GLContextManager : public QObject {
    Q_OBJECT
public:
    explicit GLContextManager(QObject* parent = nullptr);
    ~GLContextManager() override;

    QGLWidget* widget() const { return m_widget.get(); }

    // The programs of the transfers, built once in this manager's context on
    // first use (the caller has the context current); null when the driver
    // refused to compile or link them, which is logged with its text.
    QOpenGLShaderProgram* readBackProgram();
    QOpenGLShaderProgram* premultiplyProgram();

private:
    struct Programs;
    std::unique_ptr<QGLWidget> m_widget;
    std::unique_ptr<Programs> m_programs;
};

// Entered on the stack around every GL operation of the image classes. When
// no manager is registered the scope logs an error and stays inactive; the
// operation is then refused.
class GLContextScope {
public:
    GLContextScope();
    ~GLContextScope();
    GLContextScope(const GLContextScope&) = delete;
    GLContextScope& operator=(const GLContextScope&) = delete;

    // True when the manager's context is current for the scope's duration.
    bool isActive() const { return m_active; }

private:
    // First: held from before the context is made current until after the
    // previous one is current again.
    Tev::OGLBase::GLGateScope m_gate;
    QGLWidget* m_widget = nullptr;
    QGLContext* m_previousContext = nullptr;
    QOpenGLContext* m_previousOpenGLContext = nullptr;
    QSurface* m_previousSurface = nullptr;
    bool m_active = false;
};

// The registered manager, or null.
QSharedPointer<GLContextManager> currentContextManager();

} // namespace Tev::Graphics

#include "graphics/GLContextManager.h"

#include "core/components/ComponentsTable.h"
#include "graphics/GraphicsLogger.h"

#include <QGLContext>
#include <QGLFormat>
#include <QGLWidget>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>

namespace Tev::Graphics {

namespace {

const char* const ReadBackVertexShader =
    "void main()\n{\n\t gl_TexCoord[0].x = gl_MultiTexCoord0.x;\n\t gl_TexCoord[0].y = 1.0 - gl_MultiTexCoord0.y;\n"
    "\t gl_Position = vec4(2.0*gl_Vertex.xy-1.0, 0.0, 1.0);\n}\n";

const char* const ReadBackFragmentShader =
    "uniform bool premult_output;\nuniform sampler2D src_tex;\nvoid main()\n{\n"
    "  vec4 tex_lookup = texture2D(src_tex, gl_TexCoord[0].xy);\n"
    "  if(!premult_output && tex_lookup.a != 0.0) {\n\t   tex_lookup.rgb /= tex_lookup.a;\n  }\n"
    "  gl_FragColor = tex_lookup.bgra;\n}\n";

// gl_VertexID needs GLSL 1.30; the compatibility profile keeps gl_FragColor
// and the other built-ins at that version.
const char* const PremultiplyVertexShader =
    "#version 130\n"
    "#define TEV_SAMPLER(name) uniform sampler2D name; \nvec3 hnormalize(vec4 v) { return v.xyz/v.w; } \n"
    "#ifdef TEV_SL_330 \n#define TEV_IN(type,name) in type name; \n#define TEV_OUT(type,name) out type name; \n"
    "#define TEV_SAMPLE(smp,uv) texture(smp,uv) \n#else \n#define TEV_IN(type,name) attribute type name; \n"
    "#define TEV_OUT(type,name) varying type name; \n#define TEV_SAMPLE(smp,uv) texture2D(smp,uv) \n#endif \n"
    "TEV_OUT(vec2,vuv0) \nvoid main() \n{ \n"
    "vec2 uv0 = vec2(gl_VertexID==2 ? 2.0 : 0.0,gl_VertexID==1 ? 2.0 : 0.0); \n"
    "gl_Position = vec4(uv0*2.0-vec2(1.0),0.0,1.0); \nvuv0 = uv0; \n} \n";

const char* const PremultiplyFragmentShader =
    "#version 130\n"
    "void main()\n{\n  gl_FragColor = vec4(0.0,0.0,0.0,2e-30);\n}\n";

// Null (and logged with the driver's text) when compiling or linking fails.
std::unique_ptr<QOpenGLShaderProgram> buildProgram(const char* name, const char* vertex, const char* fragment)
{
    auto program = std::make_unique<QOpenGLShaderProgram>();
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, vertex)
        || !program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragment) || !program->link()) {
        graphicsLogger().error("GLContextManager")
            << "The " << name << " program cannot be built: " << program->log().trimmed();
        return nullptr;
    }
    return program;
}

// The hidden widget only lends its context. QGLWidget's own resize and paint
// handling would make that context current from the event loop and leave it
// so, behind the back of every scope.
class HiddenGLWidget : public QGLWidget {
public:
    explicit HiddenGLWidget(const QGLFormat& format) : QGLWidget(format) {}

protected:
    void resizeEvent(QResizeEvent*) override {}
    void paintEvent(QPaintEvent*) override {}
};

} // namespace

struct GLContextManager::Programs {
    std::unique_ptr<QOpenGLShaderProgram> readBack;
    std::unique_ptr<QOpenGLShaderProgram> premultiply;
    bool readBackTried = false;
    bool premultiplyTried = false;
};

GLContextManager::GLContextManager(QObject* parent)
    : QObject(parent)
    , m_programs(std::make_unique<Programs>())
{
    QGLFormat format;
    format.setDepth(false);
    format.setDoubleBuffer(false);
    format.setStencil(false);
    m_widget = std::make_unique<HiddenGLWidget>(format);
    m_widget->resize(2, 2);
}

GLContextManager::~GLContextManager()
{
    // The programs belong to the widget's context: delete them while it is current.
    if (m_programs->readBack || m_programs->premultiply) {
        GLContextScope scope;
        m_programs.reset();
    }
}

QOpenGLShaderProgram* GLContextManager::readBackProgram()
{
    if (!m_programs->readBackTried) {
        m_programs->readBackTried = true;
        m_programs->readBack = buildProgram("read-back", ReadBackVertexShader, ReadBackFragmentShader);
    }
    return m_programs->readBack.get();
}

QOpenGLShaderProgram* GLContextManager::premultiplyProgram()
{
    if (!m_programs->premultiplyTried) {
        m_programs->premultiplyTried = true;
        m_programs->premultiply = buildProgram("premultiply", PremultiplyVertexShader, PremultiplyFragmentShader);
    }
    return m_programs->premultiply.get();
}

QSharedPointer<GLContextManager> currentContextManager()
{
    return Tev::Core::firstComponent<GLContextManager>();
}

GLContextScope::GLContextScope()
{
    QGLContext* current = const_cast<QGLContext*>(QGLContext::currentContext());
    {
        // Only the widget is kept: the registry may drop the manager later.
        const QSharedPointer<GLContextManager> manager = currentContextManager();
        if (!manager) {
            graphicsLogger().error("GLContextScope") << "No GL context manager is registered: the GL operation is refused";
            return;
        }
        m_widget = manager->widget();
    }
    m_active = true;
    if (current && current == m_widget->context()) {
        m_widget = nullptr; // already current: nothing to do now or at the end
        return;
    }
    // Qt wraps any current QOpenGLContext in a QGLContext without a paint
    // device; only a context with a device can be made current again as one.
    if (current && current->device()) {
        m_previousContext = current;
    } else {
        m_previousOpenGLContext = QOpenGLContext::currentContext();
        if (m_previousOpenGLContext)
            m_previousSurface = m_previousOpenGLContext->surface();
    }
    m_widget->makeCurrent();
}

GLContextScope::~GLContextScope()
{
    if (m_widget)
        m_widget->doneCurrent();
    if (m_previousContext)
        m_previousContext->makeCurrent();
    if (m_previousOpenGLContext && m_previousSurface)
        m_previousOpenGLContext->makeCurrent(m_previousSurface);
}

} // namespace Tev::Graphics

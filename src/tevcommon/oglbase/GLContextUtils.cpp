/*
 * Sets the surface format that later contexts ask for by default, fetches the 3.3 core functions
 * of the current context and describes a context beside that requested format.
 */
#include "oglbase/GLContextUtils.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_3_3_Core>
#include <QSurfaceFormat>

#include <sstream>

namespace Tev::OGLBase {

void setDefaultOpenGLFormat()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Qt reads these attributes while constructing the application object, so setting them later
    // has no effect.
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
    QSurfaceFormat format;
    format.setVersion(4, 1);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setAlphaBufferSize(8);
    format.setSamples(1);
    format.setDepthBufferSize(0);
    format.setColorSpace(QSurfaceFormat::sRGBColorSpace);
    QSurfaceFormat::setDefaultFormat(format);
}

QOpenGLFunctions_3_3_Core* currentFunctions()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context)
        return nullptr;
    // Two failures end in null: the context may offer no such function set, or the set may fail to
    // initialise.
    auto* functions = context->versionFunctions<QOpenGLFunctions_3_3_Core>();
    if (functions && !functions->initializeOpenGLFunctions())
        return nullptr;
    return functions;
}

namespace {
std::string glText(QOpenGLContext* context, unsigned name)
{
    // glGetString may return null, which must not reach the std::string constructor.
    const GLubyte* text = context->functions()->glGetString(name);
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}
} // namespace

std::string describeContext(QOpenGLContext* context, bool withStrings)
{
    if (!context)
        return "Context is null";
    const QSurfaceFormat format = context->format();
    // A context may get another version than it asked for, so both are printed; the expected one
    // follows the default format. The profile's 1 is Qt's value for CoreProfile.
    const QSurfaceFormat expected = QSurfaceFormat::defaultFormat();
    std::ostringstream text;
    text << format.majorVersion() << "." << format.minorVersion() << "(Exp:" << expected.majorVersion() << "."
         << expected.minorVersion() << ")"
         << " Core Profile: " << int(format.profile()) << " (Exp:" << 1 << ")";
    if (withStrings) {
        text << " GL_VERSION=" << glText(context, GL_VERSION);
        text << " GL_SHADING_LANGUAGE_VERSION=" << glText(context, GL_SHADING_LANGUAGE_VERSION);
    }
    return text.str();
}

} // namespace Tev::OGLBase

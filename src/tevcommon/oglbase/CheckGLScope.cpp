#include "oglbase/CheckGLScope.h"

#include "oglbase/OGLBaseLogger.h"

#include <QOpenGLFunctions_3_3_Core>

namespace Tev::OGLBase {

CheckGLScope::ErrorNotification::~ErrorNotification() = default;

CheckGLScope::CheckGLScope(const std::string& name, QOpenGLFunctions_3_3_Core* functions, ErrorNotification* notifier)
    : m_functions(functions), m_name(name), m_notifier(notifier)
{
    check("One error before scope");
}

CheckGLScope::~CheckGLScope()
{
    check("One Error during scope");
}

void CheckGLScope::check(const std::string& message)
{
    const GLenum error = m_functions->glGetError();
    if (error == GL_NO_ERROR)
        return;
    if (m_notifier) {
        m_notifier->notify(message);
        return;
    }
    oglBaseLogger().error("CheckGLScope") << "[" << m_name << "] " << message << " : " << error;
}

bool CheckGLScope::hasError()
{
    return m_functions->glGetError() != GL_NO_ERROR;
}

void check(CheckGLScope& scope, const std::string& message)
{
    scope.check(message);
}

} // namespace Tev::OGLBase

/*
 * Reads the GL error state when a scope opens, on request and when it closes, and passes an error
 * to the scope's notifier or, without one, to the log. Scopes opened while the process-wide switch
 * is on also enter a list of their thread, from which openCheckScopes takes the names.
 */
#include "oglbase/CheckGLScope.h"

#include "oglbase/OGLBaseLogger.h"

#include <QOpenGLFunctions_3_3_Core>

#include <algorithm>
#include <atomic>

namespace Tev::OGLBase {

namespace {

std::atomic<bool> g_checkScopesEnabled{false};

// Each thread lists only its own scopes: no lock.
std::vector<const CheckGLScope*>& threadScopes()
{
    thread_local std::vector<const CheckGLScope*> scopes;
    return scopes;
}

} // namespace

void setCheckScopesEnabled(bool enabled)
{
    g_checkScopesEnabled = enabled;
}

bool checkScopesEnabled()
{
    return g_checkScopesEnabled;
}

std::vector<std::string> openCheckScopes()
{
    std::vector<std::string> names;
    for (const CheckGLScope* scope : threadScopes())
        names.push_back(scope->name());
    return names;
}

CheckGLScope::ErrorNotification::~ErrorNotification() = default;

// The switch is read once and remembered in m_tracked: a scope listed here still removes itself if
// tracking is turned off before it closes.
CheckGLScope::CheckGLScope(const std::string& name, QOpenGLFunctions_3_3_Core* functions, ErrorNotification* notifier)
    : m_functions(functions), m_name(name), m_notifier(notifier), m_tracked(g_checkScopesEnabled)
{
    if (m_tracked)
        threadScopes().push_back(this);
    check("One error before scope");
}

CheckGLScope::~CheckGLScope()
{
    check("One Error during scope");
    if (m_tracked) {
        // Usually the last one; a scope made on the heap may close out of order.
        std::vector<const CheckGLScope*>& scopes = threadScopes();
        const auto found = std::find(scopes.rbegin(), scopes.rend(), this);
        // The search runs backwards, and a reverse iterator's base() points one past its element;
        // advancing first makes base() name the found entry.
        if (found != scopes.rend())
            scopes.erase(std::next(found).base());
    }
}

void CheckGLScope::check(const std::string& message)
{
    // glGetError clears the error it returns, so this takes one error per call.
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

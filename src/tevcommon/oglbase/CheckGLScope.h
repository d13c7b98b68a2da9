// Names a block of GL calls and reports the GL errors pending when it opens
// and raised inside it; GL errors are reported, never thrown. Used on the
// thread whose context the functions belong to.
#pragma once

#include <string>
#include <vector>

class QOpenGLFunctions_3_3_Core;

namespace Tev::OGLBase {

class CheckGLScope {
public:
    // Receives an error's message in place of the log.
    class ErrorNotification {
    public:
        virtual ~ErrorNotification();
        virtual void notify(const std::string& message) = 0;
    };

    CheckGLScope(const std::string& name, QOpenGLFunctions_3_3_Core* functions, ErrorNotification* notifier = nullptr);
    virtual ~CheckGLScope();
    CheckGLScope(const CheckGLScope&) = delete;
    CheckGLScope& operator=(const CheckGLScope&) = delete;

    // Reads one pending GL error and reports it with `message`.
    void check(const std::string& message);
    // Consumes one pending error without reporting it.
    bool hasError();
    void setErrorNotification(ErrorNotification* notifier) { m_notifier = notifier; }
    const std::string& name() const { return m_name; }

private:
    QOpenGLFunctions_3_3_Core* m_functions;
    std::string m_name;
    ErrorNotification* m_notifier;
    bool m_tracked = false;
};

void check(CheckGLScope& scope, const std::string& message);

// The process-wide registry of open check scopes. While it is on, every
// scope is listed from its opening to its closing on the thread that opened
// it; while it is off (the default), scopes are not tracked. The program
// switches it on as it starts and off as it ends.
void setCheckScopesEnabled(bool enabled);
bool checkScopesEnabled();
// The names of the scopes open on the calling thread, outermost first.
std::vector<std::string> openCheckScopes();

} // namespace Tev::OGLBase

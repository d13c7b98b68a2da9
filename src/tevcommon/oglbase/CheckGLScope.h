// Names a block of GL calls and reports the GL errors pending when it opens
// and raised inside it; GL errors are reported, never thrown. Used on the
// thread whose context the functions belong to.
#pragma once

#include <string>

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

private:
    QOpenGLFunctions_3_3_Core* m_functions;
    std::string m_name;
    ErrorNotification* m_notifier;
};

void check(CheckGLScope& scope, const std::string& message);

} // namespace Tev::OGLBase
